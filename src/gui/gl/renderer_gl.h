// The OpenGL renderer: draws draw lists with OpenGL 2.x through one small shader program (and a
// second one for large runs of untextured triangles), reading the vertices straight from the list
// (client-side arrays), and keeps textures in video memory. The OpenGL
// library and every entry point are resolved by name at run time; anything missing fails softly with
// a log line and IsReady false. The renderer is made and used while the host's OpenGL context is
// current; it never makes one current itself.
//
// Textures are deleted on the GPU: a dying texture hands its name to its renderer (when that renderer
// still lives), which deletes it at its next BeginFrame, when the context is current; the renderer
// deletes its program, its white texture and what is still queued when it goes.
#pragma once

#include <string>
#include <vector>

#include <GL/gl.h>

#include "foundation/platform/dynlib.h"
#include "gui/core/renderer.h"

namespace zp {

// The entry points the renderer uses, in the order they are resolved.
#define ZD_GL_ENTRY_POINTS(X)                                                                            \
  X(glCreateShader, GLuint, (GLenum))                                                                    \
  X(glShaderSource, void, (GLuint, GLsizei, const GLchar* const*, const GLint*))                         \
  X(glCompileShader, void, (GLuint))                                                                     \
  X(glGetShaderiv, void, (GLuint, GLenum, GLint*))                                                       \
  X(glGetShaderInfoLog, void, (GLuint, GLsizei, GLsizei*, GLchar*))                                      \
  X(glDeleteShader, void, (GLuint))                                                                      \
  X(glCreateProgram, GLuint, ())                                                                         \
  X(glAttachShader, void, (GLuint, GLuint))                                                              \
  X(glBindAttribLocation, void, (GLuint, GLuint, const GLchar*))                                         \
  X(glLinkProgram, void, (GLuint))                                                                       \
  X(glGetProgramiv, void, (GLuint, GLenum, GLint*))                                                      \
  X(glUseProgram, void, (GLuint))                                                                        \
  X(glGetUniformLocation, GLint, (GLuint, const GLchar*))                                                \
  X(glUniform2f, void, (GLint, GLfloat, GLfloat))                                                        \
  X(glUniform1i, void, (GLint, GLint))                                                                   \
  X(glEnableVertexAttribArray, void, (GLuint))                                                           \
  X(glDisableVertexAttribArray, void, (GLuint))                                                          \
  X(glVertexAttribPointer, void, (GLuint, GLint, GLenum, GLboolean, GLsizei, const void*))               \
  X(glDrawArrays, void, (GLenum, GLint, GLsizei))                                                        \
  X(glGenTextures, void, (GLsizei, GLuint*))                                                             \
  X(glDeleteTextures, void, (GLsizei, const GLuint*))                                                    \
  X(glBindTexture, void, (GLenum, GLuint))                                                               \
  X(glTexImage2D, void, (GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*))    \
  X(glTexSubImage2D, void, (GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*)) \
  X(glTexParameteri, void, (GLenum, GLenum, GLint))                                                      \
  X(glPixelStorei, void, (GLenum, GLint))                                                                \
  X(glBlendFunc, void, (GLenum, GLenum))                                                                 \
  X(glEnable, void, (GLenum))                                                                            \
  X(glDisable, void, (GLenum))                                                                           \
  X(glViewport, void, (GLint, GLint, GLsizei, GLsizei))                                                  \
  X(glClearColor, void, (GLfloat, GLfloat, GLfloat, GLfloat))                                            \
  X(glClear, void, (GLbitfield))                                                                         \
  X(glGetIntegerv, void, (GLenum, GLint*))                                                               \
  X(glScissor, void, (GLint, GLint, GLsizei, GLsizei))                                                   \
  X(glGetString, const GLubyte*, (GLenum))

struct TZDGLEntryPoints {
#define ZD_GL_MEMBER(name, ret, args) ret(*name) args = nullptr;
  ZD_GL_ENTRY_POINTS(ZD_GL_MEMBER)
#undef ZD_GL_MEMBER
};

// The OpenGL library the renderer loads.
extern std::string ZDOpenGLLibraryPath;
// The two shader sources the program is built from.
extern const char* const ZDGLVertexShaderSource;
extern const char* const ZDGLFragmentShaderSource;
// The sources of the program for triangles that sample one texel throughout.
extern const char* const ZDGLUniformVertexShaderSource;
extern const char* const ZDGLUniformFragmentShaderSource;
// The fragment shader of the program for textured triangles whose corners are all white (a picture
// drawn as it is): the texel alone, which a CPU rasteriser (llvmpipe) draws without any arithmetic.
extern const char* const ZDGLPlainFragmentShaderSource;
// When set, compiled instead of the fragment shader source (tests of a driver that rejects it).
extern const char* ZDGLFragmentShaderOverride;

class TZDRendererGL;

class TZDTextureGL : public TZDTexture {
  ZP_CLASS(TZDTextureGL, TZDTexture)
 public:
  // Hands the texture name to the owning renderer, which deletes it at its next frame.
  ~TZDTextureGL() override;
  void UploadRect(LongInt x, LongInt y, LongInt w, LongInt h, const void* data, LongInt strideBytes) override;
  void Reallocate(LongInt w, LongInt h) override;
  bool IsValid() override { return Name != 0; }

  TZDRendererGL* Owner() const;
  GLuint Name = 0;

 private:
  std::vector<Byte> FPacked;
};

class TZDRendererGL : public TZDRenderer {
  ZP_CLASS(TZDRendererGL, TZDRenderer)
 public:
  TZDRendererGL() = default;
  // Made with zp::New<TZDRendererGL>(w, h); creation runs in Init: check IsReady afterwards.
  TZDRendererGL(LongInt w, LongInt h) : FInitialW(w), FInitialH(h) {}
  void Init() override;
  // Deletes the program, the white texture and the queued texture names (the context must be
  // current), then lets go of the library.
  void BeginDetach() override;

  LongInt GetMaxTextureSize() override;
  UnicodeString GetProviderName() override { return u"OpenGL"; }
  TZDTexture* CreateTexture(LongInt w, LongInt h) override;
  void Resize(LongInt w, LongInt h) override;
  void BeginFrame(TZDColor clearColor) override;
  // The target holds a whole frame drawn since the last Resize: a partial frame clears and draws only
  // its rectangle (a scissor) and the rest stays.
  bool CanDrawPartialFrames() override { return IsReady() && FHoldsFrame; }
  void BeginPartialFrame(TZDColor clearColor, const TZDRect& deviceRect) override;
  void DrawList(TZDDrawList* list) override;
  // Ends a partial frame's scissor: the host draws the window with the same context.
  void EndFrame() override {
    ClearIfPending();
    EndScissor();
  }
  bool IsReady() override { return FLibrary.IsOpen() && !FFailed && FProgram != 0; }
  // The target no longer holds the last frame (a window's back buffer after a swap): the next frame
  // is drawn whole.
  void ForgetFrame() { FHoldsFrame = false; }

  bool LibraryLoaded() const { return FLibrary.IsOpen(); }
  // Queues a texture name for deletion at the next frame.
  void QueueTextureDelete(GLuint name) { FDeleteQueue.push_back(name); }
  size_t QueuedDeletes() const { return FDeleteQueue.size(); }
  GLuint WhiteTexture() const { return FWhite; }
  // A texture upload bound another texture: the next batch binds its own again.
  void ForgetBinding() { FTextureKnown = false; }

  // The resolved entry points; tests may wrap them to count calls.
  TZDGLEntryPoints GL;
  // Pictures copied into the window with a framebuffer blit instead of being drawn (see DrawList).
  LongInt PictureBlits = 0;

 private:
  bool Load();
  GLuint Compile(GLenum type, const char* source);
  void BuildProgram();
  void ApplyBlend(TZDBlend blend);
  void DeleteQueued();
  GLuint Link(const char* vertexSource, const char* fragmentSource);
  void DeleteProgram(GLuint program);
  void BuildUniformProgram();
  void BuildPlainProgram();
  void UseProgram(GLuint program);
  // The frame's set-up after its clear (blend, programs, arrays, bindings).
  void PrepareFrame();
  void EndScissor();
  // A whole frame's clear waits for the frame's first drawing, which may cover the whole target.
  void ClearIfPending();
  // Draws the n vertices of a batch whose attribute arrays start at v.
  void DrawBatchRuns(const TZDVertex* v, LongInt n);
  // Copies the picture batch v (six vertices) with a framebuffer blit when it is one rectangle drawn
  // at the texture's own size on the pixel grid; false when it is not (the caller draws it).
  bool BlitPicture(TZDTextureGL* t, const TZDVertex* v, LongInt n);

  // Pixels a run of same-texel triangles must cover to get a draw call of its own.
  static constexpr double kUniformRunMinPixels = 8192;

  TDynamicLibrary FLibrary;
  bool FFailed = false;
  GLuint FProgram = 0;
  GLint FHalfLoc = -1, FTexLoc = -1;
  // The program for same-texel triangles; 0 when the driver cannot read textures in vertex shaders.
  GLuint FUniformProgram = 0;
  GLint FUniformHalfLoc = -1, FUniformTexLoc = -1;
  // The program for white textured triangles; 0 when it could not be made.
  GLuint FPlainProgram = 0;
  GLint FPlainHalfLoc = -1, FPlainTexLoc = -1;
  GLuint FActiveProgram = 0;
  GLuint FWhite = 0;
  TZDTexture* FCurrentTexture = nullptr;
  bool FTextureKnown = false;
  TZDBlend FBlend = zbAlpha;
  bool FBlendValid = false;
  bool FArraysEnabled = false;
  std::vector<GLuint> FDeleteQueue;
  LongInt FInitialW = 1, FInitialH = 1;
  // A whole frame was drawn since the last Resize.
  bool FHoldsFrame = false;
  bool FScissor = false;
  // The framebuffer entry points a picture blit needs (null when the driver lacks them), the read
  // framebuffer the pictures are attached to, and whether this frame's target takes blits: the
  // window's own single-sampled buffer, which drivers keep top row first, so that the blit (which
  // turns the picture's rows over into OpenGL's bottom-up order) is a plain row copy for a CPU
  // rasteriser such as llvmpipe, where drawing the picture runs its shader over every pixel.
  struct TBlitEntryPoints {
    void (*GenFramebuffers)(GLsizei, GLuint*) = nullptr;
    void (*DeleteFramebuffers)(GLsizei, const GLuint*) = nullptr;
    void (*BindFramebuffer)(GLenum, GLuint) = nullptr;
    void (*FramebufferTexture2D)(GLenum, GLenum, GLenum, GLuint, GLint) = nullptr;
    GLenum (*CheckFramebufferStatus)(GLenum) = nullptr;
    void (*BlitFramebuffer)(GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLbitfield,
                            GLenum) = nullptr;
  } FBlit;
  GLuint FBlitFbo = 0;
  bool FBlitTarget = false;
  bool FClearPending = false;
};

}  // namespace zp
