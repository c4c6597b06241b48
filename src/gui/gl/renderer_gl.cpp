#include "gui/gl/renderer_gl.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "foundation/base/log.h"
#include "foundation/base/utf.h"

namespace zp {

std::string ZDOpenGLLibraryPath = "libGL.so.1";
const char* ZDGLFragmentShaderOverride = nullptr;

const char* const ZDGLVertexShaderSource =
    "attribute vec3 aPos;\n"
    "attribute vec4 aColor;\n"
    "attribute vec2 aUV;\n"
    "uniform vec2 uHalf;\n"
    "varying vec4 vColor;\n"
    "varying vec2 vUV;\n"
    "void main() {\n"
    "  gl_Position = vec4(aPos.x / uHalf.x - 1.0, 1.0 - aPos.y / uHalf.y, 0.0, 1.0);\n"
    "  vColor = vec4(aColor.zyx, aColor.w);\n"
    "  vUV = aUV;\n"
    "}";

// The colour attribute arrives as the bytes B, G, R, A of a 0xAARRGGBB word: the vertex shader swaps it
// back, so the fragment shader is the plain product of texel and colour. Swapped per fragment instead,
// Mesa's llvmpipe (22.3) dropped the swap in the tiles it draws with its 8-bit "linear" rasteriser.
const char* const ZDGLFragmentShaderSource =
    "#ifdef GL_ES\n"
    "#ifdef GL_FRAGMENT_PRECISION_HIGH\n"
    "precision highp float;\n"
    "#else\n"
    "precision mediump float;\n"
    "#endif\n"
    "#endif\n"
    "uniform sampler2D uTex;\n"
    "varying vec4 vColor;\n"
    "varying vec2 vUV;\n"
    "void main() {\n"
    "  vec4 t = texture2D(uTex, vUV);\n"
    "  gl_FragColor = t * vColor;\n"
    "}";

// The program for triangles whose three corners sample the same texel (untextured shapes, which all
// sample the atlas's white block): the texel is fetched once per corner instead of once per pixel,
// which a software rasteriser such as llvmpipe pays for dearly. The product equals the main program's.
const char* const ZDGLUniformVertexShaderSource =
    "attribute vec3 aPos;\n"
    "attribute vec4 aColor;\n"
    "attribute vec2 aUV;\n"
    "uniform vec2 uHalf;\n"
    "uniform sampler2D uTex;\n"
    "varying vec4 vColor;\n"
    "void main() {\n"
    "  gl_Position = vec4(aPos.x / uHalf.x - 1.0, 1.0 - aPos.y / uHalf.y, 0.0, 1.0);\n"
    "  vColor = texture2DLod(uTex, aUV, 0.0) * vec4(aColor.zyx, aColor.w);\n"
    "}";

const char* const ZDGLUniformFragmentShaderSource =
    "#ifdef GL_ES\n"
    "precision mediump float;\n"
    "#endif\n"
    "varying vec4 vColor;\n"
    "void main() {\n"
    "  gl_FragColor = vColor;\n"
    "}";

const char* const ZDGLPlainFragmentShaderSource =
    "#ifdef GL_ES\n"
    "precision mediump float;\n"
    "#endif\n"
    "uniform sampler2D uTex;\n"
    "varying vec2 vUV;\n"
    "void main() {\n"
    "  gl_FragColor = texture2D(uTex, vUV);\n"
    "}";

namespace {

// True when every vertex of the batch maps its texture one texel to one pixel, moved only by whole
// pixels (dx, dy: where the texture's corner lands): each pixel then shows one texel as it is.
bool OneToOne(const TZDVertex* v, LongInt n, LongInt w, LongInt h, double& dx, double& dy) {
  if (n < 3 || w < 1 || h < 1) return false;
  constexpr double eps = 1.0 / 64;
  dx = std::round(double(v[0].X) - double(v[0].U) * double(w));
  dy = std::round(double(v[0].Y) - double(v[0].V) * double(h));
  for (LongInt i = 0; i < n; ++i)
    if (std::abs(double(v[i].X) - double(v[i].U) * double(w) - dx) > eps ||
        std::abs(double(v[i].Y) - double(v[i].V) * double(h) - dy) > eps)
      return false;
  return true;
}

}  // namespace

// Textures --------------------------------------------------------------------------------------------

TZDRendererGL* TZDTextureGL::Owner() const {
  // The renderer is asked only while it lives and is the one that made the texture.
  if (!Renderer || !IsLiveObject(Renderer) || Renderer->Serial != RendererSerial) return nullptr;
  return static_cast<TZDRendererGL*>(Renderer);
}

TZDTextureGL::~TZDTextureGL() {
  if (Name == 0) return;
  if (TZDRendererGL* r = Owner()) r->QueueTextureDelete(Name);
  Name = 0;
}

void TZDTextureGL::Reallocate(LongInt w, LongInt h) {
  Width = w;
  Height = h;
  TZDRendererGL* r = Owner();
  if (!r || !r->LibraryLoaded()) return;
  const TZDGLEntryPoints& gl = r->GL;
  if (Name != 0) gl.glDeleteTextures(1, &Name);
  Name = 0;
  gl.glGenTextures(1, &Name);
  gl.glBindTexture(GL_TEXTURE_2D, Name);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, std::max<LongInt>(w, 1), std::max<LongInt>(h, 1), 0, GL_BGRA,
                  GL_UNSIGNED_BYTE, nullptr);
  r->ForgetBinding();
}

void TZDTextureGL::UploadRect(LongInt x, LongInt y, LongInt w, LongInt h, const void* data,
                              LongInt strideBytes) {
  TZDRendererGL* r = Owner();
  // Without data the driver would read from address 0.
  if (Name == 0 || w < 1 || h < 1 || !data || !r || !r->LibraryLoaded()) return;
  const TZDGLEntryPoints& gl = r->GL;
  gl.glBindTexture(GL_TEXTURE_2D, Name);
  gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  const void* pixels = data;
  const size_t row = size_t(w) * 4;
  if (strideBytes != LongInt(row)) {
    FPacked.resize(row * size_t(h));
    for (LongInt i = 0; i < h; ++i)
      std::memcpy(FPacked.data() + size_t(i) * row,
                  static_cast<const Byte*>(data) + size_t(i) * size_t(strideBytes), row);
    pixels = FPacked.data();
  }
  gl.glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, w, h, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
  r->ForgetBinding();
}

// Creation --------------------------------------------------------------------------------------------

void TZDRendererGL::Init() {
  inherited::Init();
  Width = std::max<LongInt>(FInitialW, 1);
  Height = std::max<LongInt>(FInitialH, 1);
  if (!Load()) return;
  BuildProgram();
  if (FProgram == 0) {
    FFailed = true;
    return;
  }
  FHalfLoc = GL.glGetUniformLocation(FProgram, "uHalf");
  FTexLoc = GL.glGetUniformLocation(FProgram, "uTex");
  BuildUniformProgram();
  BuildPlainProgram();
  // OpenGL 3.0's framebuffer calls, for picture blits; a driver without them draws every picture.
  auto resolve = [this](auto& fn, const char* name) {
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(FLibrary.Symbol(name));
  };
  resolve(FBlit.GenFramebuffers, "glGenFramebuffers");
  resolve(FBlit.DeleteFramebuffers, "glDeleteFramebuffers");
  resolve(FBlit.BindFramebuffer, "glBindFramebuffer");
  resolve(FBlit.FramebufferTexture2D, "glFramebufferTexture2D");
  resolve(FBlit.CheckFramebufferStatus, "glCheckFramebufferStatus");
  resolve(FBlit.BlitFramebuffer, "glBlitFramebuffer");
  GL.glGenTextures(1, &FWhite);
  GL.glBindTexture(GL_TEXTURE_2D, FWhite);
  GL.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  GL.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  const TZDColor white = 0xFFFFFFFFu;
  GL.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  GL.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_BGRA, GL_UNSIGNED_BYTE, &white);
  FCurrentTexture = nullptr;
  FBlend = zbAlpha;
  FBlendValid = false;
}

bool TZDRendererGL::Load() {
  // Drivers keep threads and state of their own: the library stays mapped after it is let go.
  if (!FLibrary.Open(ZDOpenGLLibraryPath, true)) {
    Log(this, u"OpenGL library not found");
    FFailed = true;
    return false;
  }
  bool missing = false;
#define ZD_GL_RESOLVE(name, ret, args)                             \
  GL.name = reinterpret_cast<ret(*) args>(FLibrary.Symbol(#name)); \
  if (!GL.name) missing = true;
  ZD_GL_ENTRY_POINTS(ZD_GL_RESOLVE)
#undef ZD_GL_RESOLVE
  if (missing) {
    Log(this, u"OpenGL: missing 2.x entry points");
    FFailed = true;
    return false;
  }
  return true;
}

GLuint TZDRendererGL::Compile(GLenum type, const char* source) {
  const GLuint shader = GL.glCreateShader(type);
  if (shader == 0) return 0;
  GL.glShaderSource(shader, 1, &source, nullptr);
  GL.glCompileShader(shader);
  GLint ok = 0;
  GL.glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok) return shader;
  char info[512] = {};
  GL.glGetShaderInfoLog(shader, 511, nullptr, info);
  Log(this, u"shader compile failed: " + UTF8ToString(info));
  GL.glDeleteShader(shader);
  return 0;
}

void TZDRendererGL::BuildProgram() {
  FProgram = Link(ZDGLVertexShaderSource,
                  ZDGLFragmentShaderOverride ? ZDGLFragmentShaderOverride : ZDGLFragmentShaderSource);
}

GLuint TZDRendererGL::Link(const char* vertexSource, const char* fragmentSource) {
  const GLuint vs = Compile(GL_VERTEX_SHADER, vertexSource);
  if (vs == 0) return 0;
  const GLuint fs = Compile(GL_FRAGMENT_SHADER, fragmentSource);
  if (fs == 0) {
    GL.glDeleteShader(vs);
    return 0;
  }
  GLuint program = GL.glCreateProgram();
  GL.glAttachShader(program, vs);
  GL.glAttachShader(program, fs);
  GL.glBindAttribLocation(program, 0, "aPos");
  GL.glBindAttribLocation(program, 1, "aColor");
  GL.glBindAttribLocation(program, 2, "aUV");
  GL.glLinkProgram(program);
  GL.glDeleteShader(vs);
  GL.glDeleteShader(fs);
  GLint ok = 0;
  GL.glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (!ok) {
    Log(this, u"program link failed");
    DeleteProgram(program);
    program = 0;
  }
  return program;
}

void TZDRendererGL::DeleteProgram(GLuint program) {
  // Deleted through the shader entry points' sibling only when the driver has it.
  using TDeleteProgram = void (*)(GLuint);
  if (program == 0) return;
  if (auto del = reinterpret_cast<TDeleteProgram>(FLibrary.Symbol("glDeleteProgram"))) del(program);
}

void TZDRendererGL::BuildUniformProgram() {
  // Only where vertex shaders can read textures; a replaced fragment shader stands for every draw.
  if (ZDGLFragmentShaderOverride) return;
  GLint vertexUnits = 0;
  GL.glGetIntegerv(GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS, &vertexUnits);
  if (vertexUnits < 1) return;
  FUniformProgram = Link(ZDGLUniformVertexShaderSource, ZDGLUniformFragmentShaderSource);
  if (FUniformProgram == 0) return;
  FUniformHalfLoc = GL.glGetUniformLocation(FUniformProgram, "uHalf");
  FUniformTexLoc = GL.glGetUniformLocation(FUniformProgram, "uTex");
}

void TZDRendererGL::BuildPlainProgram() {
  // A replaced fragment shader stands for every draw.
  if (ZDGLFragmentShaderOverride) return;
  FPlainProgram = Link(ZDGLVertexShaderSource, ZDGLPlainFragmentShaderSource);
  if (FPlainProgram == 0) return;
  FPlainHalfLoc = GL.glGetUniformLocation(FPlainProgram, "uHalf");
  FPlainTexLoc = GL.glGetUniformLocation(FPlainProgram, "uTex");
}

void TZDRendererGL::BeginDetach() {
  if (FLibrary.IsOpen() && !FFailed) {
    DeleteQueued();
    if (FWhite != 0) GL.glDeleteTextures(1, &FWhite);
    FWhite = 0;
    if (FBlitFbo != 0) FBlit.DeleteFramebuffers(1, &FBlitFbo);
    FBlitFbo = 0;
    if (FProgram != 0) {
      GL.glUseProgram(0);
      DeleteProgram(FProgram);
      DeleteProgram(FUniformProgram);
      DeleteProgram(FPlainProgram);
    }
    FProgram = 0;
    FUniformProgram = 0;
    FPlainProgram = 0;
  }
  FDeleteQueue.clear();
  FLibrary.Close();
  inherited::BeginDetach();
}

LongInt TZDRendererGL::GetMaxTextureSize() {
  if (!FLibrary.IsOpen() || FFailed) return 2048;
  GLint size = 0;
  GL.glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
  return size > 0 ? size : 2048;
}

TZDTexture* TZDRendererGL::CreateTexture(LongInt w, LongInt h) {
  auto* t = New<TZDTextureGL>();
  t->Renderer = this;
  t->RendererSerial = Serial;
  t->Width = w;
  t->Height = h;
  if (IsReady()) t->Reallocate(w, h);
  return t;
}

void TZDRendererGL::Resize(LongInt w, LongInt h) {
  Width = std::max<LongInt>(w, 1);
  Height = std::max<LongInt>(h, 1);
  FHoldsFrame = false;
}

// Frames ----------------------------------------------------------------------------------------------

void TZDRendererGL::DeleteQueued() {
  if (!FDeleteQueue.empty()) GL.glDeleteTextures(GLsizei(FDeleteQueue.size()), FDeleteQueue.data());
  FDeleteQueue.clear();
}

void TZDRendererGL::BeginFrame(TZDColor clearColor) {
  if (!IsReady()) return;
  DeleteQueued();
  GL.glViewport(0, 0, Width, Height);
  GL.glClearColor(Single(ZDColorR(clearColor)) / 255.0f, Single(ZDColorG(clearColor)) / 255.0f,
                  Single(ZDColorB(clearColor)) / 255.0f, Single(ZDColorA(clearColor)) / 255.0f);
  EndScissor();
  FHoldsFrame = true;
  PrepareFrame();
  // Into the window the clear waits for the frame's first drawing: a picture copied over the whole
  // window leaves nothing of it to see (and a CPU rasteriser would clear every pixel first).
  FClearPending = true;
  if (!FBlitTarget) ClearIfPending();
}

void TZDRendererGL::ClearIfPending() {
  if (!FClearPending) return;
  FClearPending = false;
  GL.glClear(GL_COLOR_BUFFER_BIT);
}

void TZDRendererGL::BeginPartialFrame(TZDColor clearColor, const TZDRect& deviceRect) {
  if (!CanDrawPartialFrames()) return BeginFrame(clearColor);
  // The rectangle in whole device pixels, grown outwards and kept on the target; the scissor counts
  // rows from the bottom, the lists from the top.
  const LongInt x0 = std::clamp<LongInt>(LongInt(std::floor(deviceRect.Left)), 0, Width);
  const LongInt y0 = std::clamp<LongInt>(LongInt(std::floor(deviceRect.Top)), 0, Height);
  const LongInt x1 = std::clamp<LongInt>(LongInt(std::ceil(deviceRect.Right)), x0, Width);
  const LongInt y1 = std::clamp<LongInt>(LongInt(std::ceil(deviceRect.Bottom)), y0, Height);
  DeleteQueued();
  GL.glViewport(0, 0, Width, Height);
  GL.glClearColor(Single(ZDColorR(clearColor)) / 255.0f, Single(ZDColorG(clearColor)) / 255.0f,
                  Single(ZDColorB(clearColor)) / 255.0f, Single(ZDColorA(clearColor)) / 255.0f);
  GL.glEnable(GL_SCISSOR_TEST);
  FScissor = true;
  GL.glScissor(GLint(x0), GLint(Height - y1), GLsizei(x1 - x0), GLsizei(y1 - y0));
  GL.glClear(GL_COLOR_BUFFER_BIT);
  PrepareFrame();
}

void TZDRendererGL::EndScissor() {
  if (!FScissor) return;
  GL.glDisable(GL_SCISSOR_TEST);
  FScissor = false;
}

void TZDRendererGL::PrepareFrame() {
  GL.glDisable(GL_BLEND);
  if (FUniformProgram != 0) {
    GL.glUseProgram(FUniformProgram);
    GL.glUniform2f(FUniformHalfLoc, Single(Width) * 0.5f, Single(Height) * 0.5f);
    GL.glUniform1i(FUniformTexLoc, 0);
  }
  if (FPlainProgram != 0) {
    GL.glUseProgram(FPlainProgram);
    GL.glUniform2f(FPlainHalfLoc, Single(Width) * 0.5f, Single(Height) * 0.5f);
    GL.glUniform1i(FPlainTexLoc, 0);
  }
  GL.glUseProgram(FProgram);
  FActiveProgram = FProgram;
  GL.glUniform2f(FHalfLoc, Single(Width) * 0.5f, Single(Height) * 0.5f);
  GL.glUniform1i(FTexLoc, 0);
  if (!FArraysEnabled) {
    for (GLuint i = 0; i < 3; ++i) GL.glEnableVertexAttribArray(i);
    FArraysEnabled = true;
  }
  FCurrentTexture = nullptr;
  FTextureKnown = false;
  FBlendValid = false;
  GLint target = -1, samples = -1;
  if (FBlit.BlitFramebuffer && FBlit.GenFramebuffers && FBlit.DeleteFramebuffers && FBlit.BindFramebuffer &&
      FBlit.FramebufferTexture2D && FBlit.CheckFramebufferStatus) {
    GL.glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &target);
    GL.glGetIntegerv(GL_SAMPLE_BUFFERS, &samples);
  }
  FBlitTarget = target == 0 && samples == 0;
}

void TZDRendererGL::ApplyBlend(TZDBlend blend) {
  if (FBlendValid && blend == FBlend) return;
  FBlend = blend;
  FBlendValid = true;
  switch (blend) {
    case zbNone:
      GL.glDisable(GL_BLEND);
      break;
    case zbAdditive:
      GL.glEnable(GL_BLEND);
      GL.glBlendFunc(GL_SRC_ALPHA, GL_ONE);
      break;
    case zbMultiply:
      GL.glEnable(GL_BLEND);
      GL.glBlendFunc(GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA);
      break;
    default:
      GL.glEnable(GL_BLEND);
      GL.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
      break;
  }
}

void TZDRendererGL::DrawList(TZDDrawList* list) {
  if (!IsReady() || !list) return;
  const Byte* base = reinterpret_cast<const Byte*>(list->Vertices.data());
  for (LongInt i = 0; i < list->BatchCount; ++i) {
    const TZDBatch& b = list->Batches[size_t(i)];
    // Mesh batches carry no vertices here; a batch whose range leaves the array is never read.
    if (b.Count < 3 || b.Mesh || b.First < 0 || b.First + b.Count > list->VertexCount) continue;
    // After BeginFrame or an upload the bound texture is unknown: the first batch always binds.
    const bool changed = !FTextureKnown || b.Texture != FCurrentTexture;
    // A texture of another renderer (or another kind) is drawn as white, never cast.
    const bool ownTexture = b.Texture && b.Texture->RendererSerial == Serial && b.Texture->IsValid();
    if (changed) {
      FCurrentTexture = b.Texture;
      FTextureKnown = true;
      GL.glBindTexture(GL_TEXTURE_2D, ownTexture ? static_cast<TZDTextureGL*>(b.Texture)->Name : FWhite);
    }
    ApplyBlend(b.Blend);
    const Byte* first = base + size_t(b.First) * sizeof(TZDVertex);
    GL.glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(TZDVertex), first);
    GL.glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(TZDVertex), first + 12);
    GL.glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(TZDVertex), first + 16);
    const LongInt n = (b.Count / 3) * 3;
    const TZDVertex* v = list->Vertices.data() + b.First;
    // A picture whose corners are all white is its texels as they are: drawn without the product.
    // An opaque one drawn at its own size into the window is copied there instead.
    auto* texture = ownTexture ? static_cast<TZDTextureGL*>(b.Texture) : nullptr;
    const bool plain =
        texture && std::all_of(v, v + n, [](const TZDVertex& x) { return x.Color == 0xFFFFFFFFu; });
    if (plain && b.Blend == zbNone && FBlitTarget && BlitPicture(texture, v, n)) {
      ++PictureBlits;
    } else if (plain && FPlainProgram != 0) {
      ClearIfPending();
      UseProgram(FPlainProgram);
      GL.glDrawArrays(GL_TRIANGLES, 0, n);
    } else {
      ClearIfPending();
      DrawBatchRuns(v, n);
    }
    StatsCountBatch(n, changed);
  }
}

bool TZDRendererGL::BlitPicture(TZDTextureGL* t, const TZDVertex* v, LongInt n) {
  if (n != 6 || t->Name == 0) return false;
  // One rectangle: two triangles of three of its corners each, split along a diagonal.
  const Single x0 = std::min({v[0].X, v[1].X, v[2].X, v[3].X, v[4].X, v[5].X});
  const Single x1 = std::max({v[0].X, v[1].X, v[2].X, v[3].X, v[4].X, v[5].X});
  const Single y0 = std::min({v[0].Y, v[1].Y, v[2].Y, v[3].Y, v[4].Y, v[5].Y});
  const Single y1 = std::max({v[0].Y, v[1].Y, v[2].Y, v[3].Y, v[4].Y, v[5].Y});
  int missing[2] = {0, 0};
  for (int k = 0; k < 2; ++k) {
    int corners = 0;
    for (int i = 3 * k; i < 3 * k + 3; ++i) {
      if ((v[i].X != x0 && v[i].X != x1) || (v[i].Y != y0 && v[i].Y != y1)) return false;
      corners |= 1 << (int(v[i].X == x1) | int(v[i].Y == y1) << 1);
    }
    if (__builtin_popcount(unsigned(corners)) != 3) return false;
    missing[k] = __builtin_ctz(unsigned(~corners & 15));
  }
  if ((missing[0] ^ missing[1]) != 3) return false;
  // At the texture's own size, on whole pixels, and inside it (the edge's clamping is not copied).
  double dx = 0, dy = 0;
  if (!OneToOne(v, n, t->Width, t->Height, dx, dy)) return false;
  constexpr double eps = 1.0 / 64;
  const double px[4] = {x0, y0, x1, y1};
  GLint r[4];
  for (int i = 0; i < 4; ++i) {
    if (std::abs(px[i] - std::round(px[i])) > eps) return false;
    r[i] = GLint(std::lround(px[i]));
  }
  const GLint sx0 = r[0] - GLint(dx), sy0 = r[1] - GLint(dy), sx1 = r[2] - GLint(dx), sy1 = r[3] - GLint(dy);
  if (sx0 < 0 || sy0 < 0 || sx1 > t->Width || sy1 > t->Height) return false;
  if (FBlitFbo == 0) FBlit.GenFramebuffers(1, &FBlitFbo);
  if (FBlitFbo == 0) return false;
  // A copy over the whole target leaves nothing of a pending clear to see.
  if (r[0] > 0 || r[1] > 0 || r[2] < Width || r[3] < Height) ClearIfPending();
  GLint read = 0;
  GL.glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
  FBlit.BindFramebuffer(GL_READ_FRAMEBUFFER, FBlitFbo);
  FBlit.FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t->Name, 0);
  const bool complete = FBlit.CheckFramebufferStatus(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  // The texture's first row is the picture's top; the target counts its rows from the bottom.
  if (complete)
    FBlit.BlitFramebuffer(sx0, sy0, sx1, sy1, r[0], GLint(Height) - r[1], r[2], GLint(Height) - r[3],
                          GL_COLOR_BUFFER_BIT, GL_NEAREST);
  // Let go of the texture, so a freed one keeps no storage alive through the attachment.
  FBlit.FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  FBlit.BindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(read));
  if (complete) FClearPending = false;
  return complete;
}

void TZDRendererGL::UseProgram(GLuint program) {
  if (program == FActiveProgram) return;
  GL.glUseProgram(program);
  FActiveProgram = program;
}

void TZDRendererGL::DrawBatchRuns(const TZDVertex* v, LongInt n) {
  if (FUniformProgram == 0) {
    UseProgram(FProgram);
    GL.glDrawArrays(GL_TRIANGLES, 0, n);
    return;
  }
  // Runs of same-texel triangles covering enough pixels to outweigh a draw call of their own go
  // through the uniform program; everything else, in between and in order, through the main one.
  LongInt pending = 0;  // first triangle vertex not yet drawn
  LongInt i = 0;
  while (i < n) {
    LongInt e = i;
    double area = 0;
    while (e < n && v[e].U == v[e + 1].U && v[e].U == v[e + 2].U && v[e].V == v[e + 1].V &&
           v[e].V == v[e + 2].V) {
      area += std::abs(double(v[e + 1].X - v[e].X) * double(v[e + 2].Y - v[e].Y) -
                       double(v[e + 1].Y - v[e].Y) * double(v[e + 2].X - v[e].X));
      e += 3;
    }
    // Twice the area, compared with twice the threshold.
    if (e > i && area >= 2.0 * kUniformRunMinPixels) {
      if (i > pending) {
        UseProgram(FProgram);
        GL.glDrawArrays(GL_TRIANGLES, GLint(pending), GLsizei(i - pending));
      }
      UseProgram(FUniformProgram);
      GL.glDrawArrays(GL_TRIANGLES, GLint(i), GLsizei(e - i));
      pending = e;
    }
    i = e > i ? e : i + 3;
  }
  if (n > pending) {
    UseProgram(FProgram);
    GL.glDrawArrays(GL_TRIANGLES, GLint(pending), GLsizei(n - pending));
  }
}

}  // namespace zp
