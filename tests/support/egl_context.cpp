/*
 * Builds an offscreen OpenGL target in stages: library, EGL entry points, display, context, then a
 * framebuffer object backed by one renderbuffer. Open fills the shared state as it goes, and the
 * destructor releases whatever was reached, so a failed Open needs no cleanup by the caller. The
 * context is current only on the thread that called Open, so reading, finishing and destruction
 * belong on that thread too. The framebuffer stays bound after Open, and both pixel readers rely
 * on that binding.
 */
#include "support/egl_context.h"

#define EGL_NO_X11
#define MESA_EGL_NO_X11_HEADERS
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>

#include "foundation/platform/dynlib.h"

namespace zp::test {

// Handles start at their "none" values and function pointers at null. The destructor and the
// readers test these to tell how far Open came.
struct TEglContext::TState {
  TDynamicLibrary Lib;
  EGLDisplay Display = EGL_NO_DISPLAY;
  EGLContext Context = EGL_NO_CONTEXT;
  GLuint Fbo = 0, Rbo = 0;
  PFNEGLGETPROCADDRESSPROC GetProc = nullptr;
  PFNEGLTERMINATEPROC Terminate = nullptr;
  PFNEGLMAKECURRENTPROC MakeCurrent = nullptr;
  PFNEGLDESTROYCONTEXTPROC DestroyContext = nullptr;
  void (*ReadPixels)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*) = nullptr;
  void (*Finish)() = nullptr;
  const GLubyte* (*GetString)(GLenum) = nullptr;
  PFNGLDELETEFRAMEBUFFERSPROC DeleteFramebuffers = nullptr;
  PFNGLDELETERENDERBUFFERSPROC DeleteRenderbuffers = nullptr;

  // Needs GetProc to be set first. On failure fn is left null, which the later null checks rely
  // on.
  template <class T>
  bool Get(T& fn, const char* name) {
    fn = reinterpret_cast<T>(GetProc(name));
    return fn != nullptr;
  }
};

TEglContext::TEglContext() : F(std::make_unique<TState>()) {}

// The order matters: the GL objects are deleted while their context is still current, then the
// context is released and destroyed, and the display is terminated last. A context exists only
// after MakeCurrent and DestroyContext were found, so those two need no null check, while the GL
// delete functions are loaded later and do.
TEglContext::~TEglContext() {
  if (F->Context != EGL_NO_CONTEXT) {
    if (F->DeleteFramebuffers && F->Fbo) F->DeleteFramebuffers(1, &F->Fbo);
    if (F->DeleteRenderbuffers && F->Rbo) F->DeleteRenderbuffers(1, &F->Rbo);
    F->MakeCurrent(F->Display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    F->DestroyContext(F->Display, F->Context);
  }
  if (F->Display != EGL_NO_DISPLAY && F->Terminate) F->Terminate(F->Display);
}

// FW and FH are set only at the very end, so after a failed first Open the size is still 0 × 0 and
// ReadPixels returns an empty vector.
bool TEglContext::Open(LongInt w, LongInt h) {
  // The drivers stay mapped: unloading Mesa under a live process is not something it supports.
  if (!F->Lib.Open("libEGL.so.1", true)) {
    FError = "libEGL.so.1 cannot be loaded: " + F->Lib.GetError();
    return false;
  }
  F->GetProc = reinterpret_cast<PFNEGLGETPROCADDRESSPROC>(F->Lib.Symbol("eglGetProcAddress"));
  if (!F->GetProc) {
    FError = "libEGL.so.1 has no eglGetProcAddress";
    return false;
  }
  PFNEGLGETPLATFORMDISPLAYEXTPROC getDisplay = nullptr;
  PFNEGLINITIALIZEPROC initialize = nullptr;
  PFNEGLBINDAPIPROC bindApi = nullptr;
  PFNEGLCREATECONTEXTPROC createContext = nullptr;
  if (!F->Get(getDisplay, "eglGetPlatformDisplayEXT") || !F->Get(initialize, "eglInitialize") ||
      !F->Get(bindApi, "eglBindAPI") || !F->Get(createContext, "eglCreateContext") ||
      !F->Get(F->MakeCurrent, "eglMakeCurrent") || !F->Get(F->Terminate, "eglTerminate") ||
      !F->Get(F->DestroyContext, "eglDestroyContext")) {
    FError = "EGL lacks the platform-display entry points";
    return false;
  }
  F->Display = getDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  EGLint major = 0, minor = 0;
  if (F->Display == EGL_NO_DISPLAY || !initialize(F->Display, &major, &minor)) {
    // Forgetting the display keeps the destructor from terminating one that was never initialised.
    F->Display = EGL_NO_DISPLAY;
    FError = "EGL has no surfaceless display (Mesa's EGL_MESA_platform_surfaceless)";
    return false;
  }
  // EGL creates OpenGL ES contexts unless told otherwise, so the API must be bound before
  // createContext.
  if (!bindApi(EGL_OPENGL_API)) {
    FError = "EGL cannot bind desktop OpenGL";
    return false;
  }
  // No config is chosen because there is no EGL surface to match; the pixel format comes from the
  // renderbuffer below.
  F->Context = createContext(F->Display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, nullptr);
  if (F->Context == EGL_NO_CONTEXT ||
      !F->MakeCurrent(F->Display, EGL_NO_SURFACE, EGL_NO_SURFACE, F->Context)) {
    FError = "EGL gives no OpenGL context without a surface";
    return false;
  }
  PFNGLGENFRAMEBUFFERSPROC genFramebuffers = nullptr;
  PFNGLBINDFRAMEBUFFERPROC bindFramebuffer = nullptr;
  PFNGLGENRENDERBUFFERSPROC genRenderbuffers = nullptr;
  PFNGLBINDRENDERBUFFERPROC bindRenderbuffer = nullptr;
  PFNGLRENDERBUFFERSTORAGEPROC storage = nullptr;
  PFNGLFRAMEBUFFERRENDERBUFFERPROC attach = nullptr;
  PFNGLCHECKFRAMEBUFFERSTATUSPROC status = nullptr;
  // These are looked up once the context is current. The pointers kept in F serve the readers and
  // the destructor; the local ones are needed only for the setup below.
  if (!F->Get(genFramebuffers, "glGenFramebuffers") || !F->Get(bindFramebuffer, "glBindFramebuffer") ||
      !F->Get(genRenderbuffers, "glGenRenderbuffers") || !F->Get(bindRenderbuffer, "glBindRenderbuffer") ||
      !F->Get(storage, "glRenderbufferStorage") || !F->Get(attach, "glFramebufferRenderbuffer") ||
      !F->Get(status, "glCheckFramebufferStatus") || !F->Get(F->ReadPixels, "glReadPixels") ||
      !F->Get(F->Finish, "glFinish") || !F->Get(F->GetString, "glGetString") ||
      !F->Get(F->DeleteFramebuffers, "glDeleteFramebuffers") ||
      !F->Get(F->DeleteRenderbuffers, "glDeleteRenderbuffers")) {
    FError = "the OpenGL context lacks framebuffer objects";
    return false;
  }
  // With no surface there is no default framebuffer to draw into, so colour goes to this
  // renderbuffer. There is no depth or stencil attachment.
  genFramebuffers(1, &F->Fbo);
  bindFramebuffer(GL_FRAMEBUFFER, F->Fbo);
  genRenderbuffers(1, &F->Rbo);
  bindRenderbuffer(GL_RENDERBUFFER, F->Rbo);
  storage(GL_RENDERBUFFER, GL_RGBA8, GLsizei(w), GLsizei(h));
  attach(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, F->Rbo);
  if (status(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    FError = "the framebuffer object is incomplete";
    return false;
  }
  FW = w;
  FH = h;
  return true;
}

// Gives an empty string until Open has loaded glGetString.
std::string TEglContext::RendererName() const {
  const GLubyte* s = F->GetString ? F->GetString(GL_RENDERER) : nullptr;
  return s ? reinterpret_cast<const char*>(s) : "";
}

void TEglContext::Finish() const {
  if (F->Finish) F->Finish();
}

// The result has FW * FH words. BGRA bytes read as a little-endian word give 0xAARRGGBB, and four
// bytes a pixel leave no row padding under OpenGL's default pack alignment. With FH = 3, output
// row 0 comes from raw row 2 and row 2 from raw row 0.
std::vector<LongWord> TEglContext::ReadPixels() const {
  std::vector<LongWord> raw(size_t(FW) * size_t(FH)), rows(raw.size());
  if (!F->ReadPixels || raw.empty()) return rows;
  F->ReadPixels(0, 0, GLsizei(FW), GLsizei(FH), GL_BGRA, GL_UNSIGNED_BYTE, raw.data());
  // OpenGL reads from the bottom row up.
  for (LongInt y = 0; y < FH; ++y)
    for (LongInt x = 0; x < FW; ++x) rows[size_t(y * FW + x)] = raw[size_t((FH - 1 - y) * FW + x)];
  return rows;
}

// Takes y from the top like ReadPixels and flips it for OpenGL: with FH = 100, y = 0 reads row 99.
// The coordinates are not checked against the size. Returns 0 while glReadPixels is not loaded.
LongWord TEglContext::PixelAt(LongInt x, LongInt y) const {
  LongWord p = 0;
  if (F->ReadPixels) F->ReadPixels(GLint(x), GLint(FH - 1 - y), 1, 1, GL_BGRA, GL_UNSIGNED_BYTE, &p);
  return p;
}

}  // namespace zp::test
