#include "gui/host/window_system.h"

#include <SDL2/SDL.h>

#include <GL/gl.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

#include "foundation/base/log.h"
#include "foundation/base/tick_count.h"
#include "foundation/base/utf.h"
#include "foundation/platform/dynlib.h"
#include "gui/gl/renderer_gl.h"

namespace zp {

namespace {

// Read by threads that wake the GUI loop, so it is atomic.
std::atomic<bool> gVideoStarted{false};
SDL_GLContext gContext = nullptr;
SDL_Window* gAnchor = nullptr;
TZDHostGL gGL;
std::vector<TZDTimer*> gTimers;
std::vector<IZDEventSink*> gSinks;

// Mesa's CPU rasteriser llvmpipe draws a 64 × 64 tile that holds only rectangles (text, filled
// rectangles) with a faster 8-bit "linear" rasteriser, whose blending differs by one or two in a
// channel from its general one. A partial frame leaves out the shapes of a tile that lie outside its
// part, so the same tile would come out through the other rasteriser and differ from a whole frame:
// the linear one is turned off, beside whatever else the user asked of the driver. The driver reads
// this when it starts; it is set while the program starts, before any thread that could read the
// environment runs.
bool TurnLinearRasteriserOff() {
  const char* set = std::getenv("LP_PERF");
  std::string flags = set ? set : "";
  if (flags.find("no_rast_linear") != std::string::npos) return true;
  flags += flags.empty() ? "no_rast_linear" : ",no_rast_linear";
  return setenv("LP_PERF", flags.c_str(), 1) == 0;
}
[[maybe_unused]] const bool gLinearRasteriserOff = TurnLinearRasteriserOff();

bool gQuitRequested = false;
// The keyboard's modifier state as of the last key event the pump dispatched: the state the events
// after it in the queue happened in, whenever they are handled.
LongWord gEventMods = 0;

// Loads every shared library the process has mapped once more, never to be unloaded.
void KeepLoadedLibraries() {
  std::ifstream maps("/proc/self/maps");
  std::set<std::string> seen;
  for (std::string line; std::getline(maps, line);) {
    const size_t slash = line.find('/');
    if (slash == std::string::npos) continue;
    const std::string path = line.substr(slash);
    if (path.find(".so") == std::string::npos || !seen.insert(path).second) continue;
    TDynamicLibrary pin;
    pin.Open(path, true);
  }
}

template <class F>
void Resolve(F& fn, const char* name) {
  fn = reinterpret_cast<F>(SDL_GL_GetProcAddress(name));
}

void LoadHostGL() {
  Resolve(gGL.GenFramebuffers, "glGenFramebuffers");
  Resolve(gGL.DeleteFramebuffers, "glDeleteFramebuffers");
  Resolve(gGL.BindFramebuffer, "glBindFramebuffer");
  Resolve(gGL.FramebufferTexture2D, "glFramebufferTexture2D");
  Resolve(gGL.CheckFramebufferStatus, "glCheckFramebufferStatus");
  Resolve(gGL.BlitFramebuffer, "glBlitFramebuffer");
  Resolve(gGL.GenTextures, "glGenTextures");
  Resolve(gGL.DeleteTextures, "glDeleteTextures");
  Resolve(gGL.BindTexture, "glBindTexture");
  Resolve(gGL.TexImage2D, "glTexImage2D");
  Resolve(gGL.TexParameteri, "glTexParameteri");
  Resolve(gGL.ReadPixels, "glReadPixels");
  Resolve(gGL.PixelStorei, "glPixelStorei");
  Resolve(gGL.Viewport, "glViewport");
  Resolve(gGL.ClearColor, "glClearColor");
  Resolve(gGL.Clear, "glClear");
  Resolve(gGL.Finish, "glFinish");
  Resolve(gGL.CreateShader, "glCreateShader");
  Resolve(gGL.ShaderSource, "glShaderSource");
  Resolve(gGL.CompileShader, "glCompileShader");
  Resolve(gGL.DeleteShader, "glDeleteShader");
  Resolve(gGL.CreateProgram, "glCreateProgram");
  Resolve(gGL.AttachShader, "glAttachShader");
  Resolve(gGL.BindAttribLocation, "glBindAttribLocation");
  Resolve(gGL.LinkProgram, "glLinkProgram");
  Resolve(gGL.GetProgramiv, "glGetProgramiv");
  Resolve(gGL.UseProgram, "glUseProgram");
  Resolve(gGL.GetUniformLocation, "glGetUniformLocation");
  Resolve(gGL.Uniform4f, "glUniform4f");
  Resolve(gGL.Uniform1i, "glUniform1i");
  Resolve(gGL.EnableVertexAttribArray, "glEnableVertexAttribArray");
  Resolve(gGL.DisableVertexAttribArray, "glDisableVertexAttribArray");
  Resolve(gGL.VertexAttribPointer, "glVertexAttribPointer");
  Resolve(gGL.DrawArrays, "glDrawArrays");
  Resolve(gGL.Disable, "glDisable");
  Resolve(gGL.Enable, "glEnable");
  Resolve(gGL.Scissor, "glScissor");
  gGL.ScissorLoaded = gGL.Enable && gGL.Scissor && gGL.Disable;
  gGL.QuadLoaded = gGL.CreateShader && gGL.ShaderSource && gGL.CompileShader && gGL.DeleteShader &&
                   gGL.CreateProgram && gGL.AttachShader && gGL.BindAttribLocation && gGL.LinkProgram &&
                   gGL.GetProgramiv && gGL.UseProgram && gGL.GetUniformLocation && gGL.Uniform4f &&
                   gGL.Uniform1i && gGL.EnableVertexAttribArray && gGL.DisableVertexAttribArray &&
                   gGL.VertexAttribPointer && gGL.DrawArrays && gGL.Disable;
  gGL.Loaded = gGL.GenFramebuffers && gGL.DeleteFramebuffers && gGL.BindFramebuffer &&
               gGL.FramebufferTexture2D && gGL.CheckFramebufferStatus && gGL.BlitFramebuffer &&
               gGL.GenTextures && gGL.DeleteTextures && gGL.BindTexture && gGL.TexImage2D &&
               gGL.TexParameteri && gGL.ReadPixels && gGL.PixelStorei && gGL.Viewport && gGL.ClearColor &&
               gGL.Clear && gGL.Finish;
  if (!gGL.Loaded) Log(u"Window layer: OpenGL framebuffer objects are not available");
}

}  // namespace

void ZDSetVideoDriver(const char* name) {
  if (!gVideoStarted) SDL_SetHint(SDL_HINT_VIDEODRIVER, name);
}

bool ZDVideoStart() {
  if (gVideoStarted) return true;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    Log(u"Window layer: no video: " + UTF8ToString(SDL_GetError()));
    return false;
  }
  gVideoStarted = true;
  // The video system ends with the program, before anything checks what the process still holds:
  // closing the display ends the threads of the OpenGL driver and the window system's client.
  static bool stopAtExit = [] { return std::atexit(ZDVideoStop) == 0; }();
  (void)stopAtExit;
  // A GL 2.1 compatibility context, double-buffered; the hosts draw into framebuffer objects.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  // Everything is drawn in 2D without depth or stencil tests: the windows get neither buffer.
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  // A click on a window that is given the keyboard by that click (a click-to-focus window manager,
  // or a press in another of our windows) is the user's click: SDL drops a press that it handles
  // within 10 ms of the window's focus change unless told to pass it through.
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  // A window's own pixels are the X server's (shared memory), not a texture drawn through OpenGL.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  return true;
}

void ZDVideoStop() {
  if (!gVideoStarted) return;
  // Ending the video makes SDL and the OpenGL driver unload the libraries they opened, and what
  // those still hold would go unnamed in the leak check that follows the program's end: every
  // library mapped now stays mapped until the process is gone.
  KeepLoadedLibraries();
  if (gContext) SDL_GL_DeleteContext(gContext);
  gContext = nullptr;
  gGL.Loaded = false;
  if (gAnchor) SDL_DestroyWindow(gAnchor);
  gAnchor = nullptr;
  gVideoStarted = false;
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  SDL_Quit();
}

bool ZDVideoStarted() {
  return gVideoStarted;
}

std::string ZDVideoDriverName() {
  const char* name = gVideoStarted ? SDL_GetCurrentVideoDriver() : nullptr;
  return name ? name : "";
}

bool ZDWindowKeepsBackBuffer() {
  // eglSwapBuffers has no effect on a pixel buffer (EGL 1.4, 3.9.3).
  return ZDVideoDriverName() == "offscreen";
}

bool ZDSoftwarePresentAvailable() {
  return gVideoStarted && ZDVideoDriverName() == "x11";
}

LongInt ZDMonitorCount() {
  return gVideoStarted ? std::max(SDL_GetNumVideoDisplays(), 0) : 0;
}

bool ZDMonitorInfo(LongInt index, LongInt& x, LongInt& y, LongInt& w, LongInt& h, std::string& name,
                   LongInt& refreshHz) {
  SDL_Rect b;
  if (index < 0 || index >= ZDMonitorCount() || SDL_GetDisplayBounds(int(index), &b) != 0) return false;
  x = b.x;
  y = b.y;
  w = b.w;
  h = b.h;
  const char* n = SDL_GetDisplayName(int(index));
  name = n ? n : "";
  SDL_DisplayMode mode;
  refreshHz = SDL_GetCurrentDisplayMode(int(index), &mode) == 0 ? mode.refresh_rate : 0;
  return true;
}

void ZDSetWindowFullScreenFrame(void* sdlWindow, bool fullScreen) {
  auto* w = static_cast<SDL_Window*>(sdlWindow);
  if (!w) return;
  SDL_SetWindowBordered(w, fullScreen ? SDL_FALSE : SDL_TRUE);
  SDL_SetWindowResizable(w, fullScreen ? SDL_FALSE : SDL_TRUE);
  SDL_SetWindowAlwaysOnTop(w, fullScreen ? SDL_TRUE : SDL_FALSE);
}

void ZDShowCursor(bool visible) {
  if (gVideoStarted) SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}

bool ZDQuitRequested() {
  return gQuitRequested;
}

TZDHostGL& ZDHostGL() {
  return gGL;
}

void* ZDSharedGLContext(void* sdlWindow) {
  if (!gContext && sdlWindow) {
    // The context lives on a hidden window of its own: SDL lets the OpenGL library go when its last
    // OpenGL window closes, which would take the context (and every texture) with it.
    if (!gAnchor)
      gAnchor =
          SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS);
    if (!gAnchor) {
      Log(u"Window layer: no OpenGL window: " + UTF8ToString(SDL_GetError()));
      return nullptr;
    }
    gContext = SDL_GL_CreateContext(gAnchor);
    if (!gContext) {
      Log(u"Window layer: no OpenGL context: " + UTF8ToString(SDL_GetError()));
      return nullptr;
    }
    SDL_GL_SetSwapInterval(0);
    LoadHostGL();
  }
  return gContext;
}

bool ZDMakeCurrent(void* sdlWindow) {
  if (!sdlWindow || !ZDSharedGLContext(sdlWindow)) return false;
  return SDL_GL_MakeCurrent(static_cast<SDL_Window*>(sdlWindow), gContext) == 0 && gGL.Loaded;
}

bool TZDFramebuffer::Ensure(LongInt w, LongInt h) {
  w = std::max<LongInt>(w, 1);
  h = std::max<LongInt>(h, 1);
  if (!gGL.Loaded) return false;
  if (FFbo && FW == w && FH == h) return true;
  if (!FFbo) {
    gGL.GenFramebuffers(1, &FFbo);
    gGL.GenTextures(1, &FTex);
  }
  gGL.BindTexture(GL_TEXTURE_2D, FTex);
  gGL.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gGL.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  gGL.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
  gGL.BindTexture(GL_TEXTURE_2D, 0);
  gGL.BindFramebuffer(GL_FRAMEBUFFER, FFbo);
  gGL.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, FTex, 0);
  const bool complete = gGL.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  FW = w;
  FH = h;
  if (!complete) {
    Release();
    return false;
  }
  return true;
}

void TZDFramebuffer::Release() {
  if (FFbo && gContext && gGL.Loaded) {
    gGL.DeleteFramebuffers(1, &FFbo);
    gGL.DeleteTextures(1, &FTex);
  }
  FFbo = FTex = 0;
  FW = FH = 0;
}

void TZDFramebuffer::Bind() const {
  if (gGL.Loaded) gGL.BindFramebuffer(GL_FRAMEBUFFER, FFbo);
}

namespace {

// The copy's program: the quad's corners (0 or 1 each way) placed by uRect (left, bottom, right, top
// in clip space) and sampling the whole texture with the renderer's plain fragment shader (the texel
// alone). Made once with the shared context; 0 when it cannot be made (the copy is then a framebuffer
// blit).
const char* const kCopyVertexShader =
    "attribute vec2 aCorner;\n"
    "uniform vec4 uRect;\n"
    "varying vec2 vUV;\n"
    "void main() {\n"
    "  vUV = aCorner;\n"
    "  gl_Position = vec4(mix(uRect.xy, uRect.zw, aCorner), 0.0, 1.0);\n"
    "}";
unsigned gCopyProgram = 0;
int gCopyRectLoc = -1;
bool gCopyTried = false;
void* gCopyContext = nullptr;

unsigned CopyShader(unsigned type, const char* source) {
  const unsigned s = gGL.CreateShader(type);
  if (s == 0) return 0;
  gGL.ShaderSource(s, 1, &source, nullptr);
  gGL.CompileShader(s);
  return s;
}

unsigned CopyProgram() {
  // A new shared context (the video started again) needs a program of its own.
  if (gCopyContext != gContext) {
    gCopyContext = gContext;
    gCopyTried = false;
    gCopyProgram = 0;
  }
  if (gCopyTried) return gCopyProgram;
  gCopyTried = true;
  if (!gGL.QuadLoaded) return 0;
  const unsigned vs = CopyShader(GL_VERTEX_SHADER, kCopyVertexShader);
  const unsigned fs = CopyShader(GL_FRAGMENT_SHADER, ZDGLPlainFragmentShaderSource);
  if (vs == 0 || fs == 0) {
    if (vs) gGL.DeleteShader(vs);
    if (fs) gGL.DeleteShader(fs);
    return 0;
  }
  const unsigned p = gGL.CreateProgram();
  gGL.AttachShader(p, vs);
  gGL.AttachShader(p, fs);
  gGL.BindAttribLocation(p, 0, "aCorner");
  gGL.LinkProgram(p);
  gGL.DeleteShader(vs);
  gGL.DeleteShader(fs);
  int ok = 0;
  gGL.GetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) {
    Log(u"Window layer: the framebuffer copy program does not link; blitting instead");
    return 0;
  }
  gCopyRectLoc = gGL.GetUniformLocation(p, "uRect");
  gGL.UseProgram(p);
  gGL.Uniform1i(gGL.GetUniformLocation(p, "uTex"), 0);
  gCopyProgram = p;
  return p;
}

}  // namespace

void TZDFramebuffer::CopyTo(int x, int y, int targetW, int targetH) const {
  if (!FFbo || !gGL.Loaded || targetW < 1 || targetH < 1) return;
  const unsigned program = CopyProgram();
  if (program == 0) {
    gGL.BindFramebuffer(GL_READ_FRAMEBUFFER, FFbo);
    gGL.BlitFramebuffer(0, 0, FW, FH, x, y, x + FW, y + FH, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    gGL.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return;
  }
  // The texture replaces the pixels (no blending; the caller's scissor, if any, limits them), its
  // texels sampled nearest at the
  // pixels' centres: an exact copy. Only the corner array is enabled for the draw; the renderers'
  // three arrays are enabled again after it (they set their pointers and the rest of their state
  // for each frame).
  gGL.Viewport(0, 0, targetW, targetH);
  gGL.UseProgram(program);
  gGL.Disable(GL_BLEND);
  gGL.BindTexture(GL_TEXTURE_2D, FTex);
  gGL.Uniform4f(gCopyRectLoc, 2.0f * float(x) / float(targetW) - 1, 2.0f * float(y) / float(targetH) - 1,
                2.0f * float(x + FW) / float(targetW) - 1, 2.0f * float(y + FH) / float(targetH) - 1);
  static const float kCorners[8] = {0, 0, 1, 0, 0, 1, 1, 1};
  gGL.DisableVertexAttribArray(1);
  gGL.DisableVertexAttribArray(2);
  gGL.EnableVertexAttribArray(0);
  gGL.VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, kCorners);
  gGL.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  gGL.EnableVertexAttribArray(1);
  gGL.EnableVertexAttribArray(2);
  gGL.BindTexture(GL_TEXTURE_2D, 0);
}

namespace {

// The bound framebuffer's w × h pixels as 0xAARRGGBB, rows from the top.
std::vector<LongWord> ReadBound(LongInt w, LongInt h) {
  std::vector<LongWord> out;
  if (w < 1 || h < 1) return out;
  std::vector<Byte> rgba(size_t(w) * size_t(h) * 4);
  gGL.PixelStorei(GL_PACK_ALIGNMENT, 1);
  gGL.ReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  out.resize(size_t(w) * size_t(h));
  // GL rows run from the bottom; the result runs from the top.
  for (LongInt y = 0; y < h; ++y) {
    const Byte* src = rgba.data() + size_t(h - 1 - y) * size_t(w) * 4;
    LongWord* dst = out.data() + size_t(y) * size_t(w);
    for (LongInt x = 0; x < w; ++x, src += 4)
      dst[x] = LongWord(src[3]) << 24 | LongWord(src[0]) << 16 | LongWord(src[1]) << 8 | src[2];
  }
  return out;
}

}  // namespace

std::vector<LongWord> TZDFramebuffer::ReadPixels() const {
  if (!FFbo || !gGL.Loaded) return {};
  gGL.BindFramebuffer(GL_FRAMEBUFFER, FFbo);
  return ReadBound(FW, FH);
}

std::vector<LongWord> ZDReadWindowPixels(LongInt w, LongInt h) {
  if (!gGL.Loaded) return {};
  gGL.BindFramebuffer(GL_FRAMEBUFFER, 0);
  return ReadBound(w, h);
}

TZDTimer::TZDTimer() {
  gTimers.push_back(this);
}

TZDTimer::~TZDTimer() {
  std::erase(gTimers, this);
}

void TZDTimer::SetInterval(LongInt ms) {
  FInterval = std::max<LongInt>(ms, 1);
  if (FEnabled) FDeadline = GetTicker() + FInterval;
}

void TZDTimer::SetEnabled(bool value) {
  if (value == FEnabled) return;
  FEnabled = value;
  if (value) FDeadline = GetTicker() + FInterval;
}

Int64 TZDTimer::RunDue() {
  const Int64 now = GetTicker();
  // A handler may free timers or make new ones: work on a copy and re-check each one.
  const std::vector<TZDTimer*> snapshot = gTimers;
  for (TZDTimer* t : snapshot) {
    if (std::find(gTimers.begin(), gTimers.end(), t) == gTimers.end()) continue;
    if (!t->FEnabled || now < t->FDeadline) continue;
    t->FDeadline = now + t->FInterval;
    if (t->OnTimer) t->OnTimer();
  }
  Int64 next = -1;
  const Int64 after = GetTicker();
  for (TZDTimer* t : gTimers)
    if (t->FEnabled) {
      const Int64 wait = std::max<Int64>(0, t->FDeadline - after);
      next = next < 0 ? wait : std::min(next, wait);
    }
  return next;
}

void ZDAddEventSink(IZDEventSink* sink) {
  if (std::find(gSinks.begin(), gSinks.end(), sink) == gSinks.end()) gSinks.push_back(sink);
}

void ZDRemoveEventSink(IZDEventSink* sink) {
  std::erase(gSinks, sink);
}

void ZDPumpEvents(Int64 waitMs) {
  if (!gVideoStarted) {
    TZDTimer::RunDue();
    return;
  }
  SDL_Event e;
  bool have = false;
  if (waitMs > 0) {
    const Int64 next = TZDTimer::RunDue();
    const Int64 wait = next < 0 ? waitMs : std::min(waitMs, next);
    have = SDL_WaitEventTimeout(&e, int(std::max<Int64>(wait, 1))) == 1;
  } else {
    have = SDL_PollEvent(&e) == 1;
  }
  while (have) {
    if (e.type == SDL_QUIT) gQuitRequested = true;
    if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) gEventMods = e.key.keysym.mod;
    const std::vector<IZDEventSink*> sinks = gSinks;
    for (IZDEventSink* s : sinks)
      if (std::find(gSinks.begin(), gSinks.end(), s) != gSinks.end() && s->HandleEvent(&e)) break;
    have = SDL_PollEvent(&e) == 1;
  }
  TZDTimer::RunDue();
  const std::vector<IZDEventSink*> sinks = gSinks;
  for (IZDEventSink* s : sinks)
    if (std::find(gSinks.begin(), gSinks.end(), s) != gSinks.end()) s->AfterPass();
}

LongWord ZDEventModState() {
  return gEventMods;
}

bool ZDPumpUntil(const std::function<bool()>& done, Int64 maxMs) {
  const Int64 start = GetTicker();
  while (!done()) {
    if (GetTicker() - start > maxMs) return false;
    ZDPumpEvents(5);
  }
  return true;
}

Word ZDVirtualKeyFromSDL(LongInt k) {
  if (k >= SDLK_a && k <= SDLK_z) return Word('A' + (k - SDLK_a));
  if (k >= SDLK_0 && k <= SDLK_9) return Word('0' + (k - SDLK_0));
  if (k >= SDLK_F1 && k <= SDLK_F12) return Word(112 + (k - SDLK_F1));
  if (k >= SDLK_KP_1 && k <= SDLK_KP_9) return Word(97 + (k - SDLK_KP_1));
  switch (k) {
    case SDLK_KP_0:
      return 96;
    case SDLK_KP_MULTIPLY:
      return 106;
    case SDLK_KP_PLUS:
      return 107;
    case SDLK_KP_MINUS:
      return 109;
    case SDLK_KP_PERIOD:
      return 110;
    case SDLK_KP_DIVIDE:
      return 111;
    case SDLK_KP_ENTER:
      return 13;
    case SDLK_BACKSPACE:
      return 8;
    case SDLK_TAB:
      return 9;
    case SDLK_RETURN:
      return 13;
    case SDLK_ESCAPE:
      return 27;
    case SDLK_SPACE:
      return 32;
    case SDLK_PAGEUP:
      return 33;
    case SDLK_PAGEDOWN:
      return 34;
    case SDLK_END:
      return 35;
    case SDLK_HOME:
      return 36;
    case SDLK_LEFT:
      return 37;
    case SDLK_UP:
      return 38;
    case SDLK_RIGHT:
      return 39;
    case SDLK_DOWN:
      return 40;
    case SDLK_INSERT:
      return 45;
    case SDLK_DELETE:
      return 46;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
      return 16;
    case SDLK_LCTRL:
    case SDLK_RCTRL:
      return 17;
    case SDLK_LALT:
    case SDLK_RALT:
      return 18;
    case SDLK_SEMICOLON:
      return 186;
    case SDLK_EQUALS:
      return 187;
    case SDLK_COMMA:
      return 188;
    case SDLK_MINUS:
      return 189;
    case SDLK_PERIOD:
      return 190;
    case SDLK_SLASH:
      return 191;
    case SDLK_BACKQUOTE:
      return 192;
    case SDLK_LEFTBRACKET:
      return 219;
    case SDLK_BACKSLASH:
      return 220;
    case SDLK_RIGHTBRACKET:
      return 221;
    case SDLK_QUOTE:
      return 222;
    default:
      return 0;
  }
}

}  // namespace zp
