// The window layer under the toolkit's host windows, on SDL2: SDL's video started once, one
// process-wide OpenGL context shared by every window (so textures stay valid across windows and
// across a window being made again), the framebuffer-object calls the hosts draw into, the GUI
// thread's timers, and the event pump that runs them. Everything here runs on the GUI thread.
//
// A test or a program that has no display sets the "offscreen" video driver (ZDSetVideoDriver)
// before the first window; SDL then gives a GL context over EGL without an X server.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "foundation/base/types.h"
#include "foundation/objects/better_object.h"

namespace zp {

// Chooses SDL's video driver ("offscreen", "x11"); only before the video system is started.
void ZDSetVideoDriver(const char* name);
// Starts SDL's video system once; false (and a log line) when no driver works.
bool ZDVideoStart();
bool ZDVideoStarted();
// Ends the video system: the shared OpenGL context, its window and SDL's video go, and with the
// display connection the driver's threads. Runs by itself when the program exits; windows left
// open then are closed by SDL.
void ZDVideoStop();
// The name of the running video driver ("offscreen", "x11"), empty when not started.
std::string ZDVideoDriverName();

// The monitors of the running video system (0 without one). ZDMonitorInfo fills bounds (screen
// coordinates), name and refresh rate (0 when unknown) of monitor `index` (from 0); false without it.
LongInt ZDMonitorCount();
bool ZDMonitorInfo(LongInt index, LongInt& x, LongInt& y, LongInt& w, LongInt& h, std::string& name,
                   LongInt& refreshHz);
// Full screen: no border, not sizeable, above the other windows; otherwise a sizeable bordered window.
void ZDSetWindowFullScreenFrame(void* sdlWindow, bool fullScreen);
// Shows or hides the mouse cursor over the program's windows.
void ZDShowCursor(bool visible);
// True once the video system was asked to quit (SIGINT or SIGTERM reach SDL as a quit request).
bool ZDQuitRequested();

// The OpenGL calls the hosts and forms use besides the renderer's, resolved from the shared context.
struct TZDHostGL {
  using GLuintT = unsigned int;
  void (*GenFramebuffers)(int, GLuintT*) = nullptr;
  void (*DeleteFramebuffers)(int, const GLuintT*) = nullptr;
  void (*BindFramebuffer)(unsigned, GLuintT) = nullptr;
  void (*FramebufferTexture2D)(unsigned, unsigned, unsigned, GLuintT, int) = nullptr;
  unsigned (*CheckFramebufferStatus)(unsigned) = nullptr;
  void (*BlitFramebuffer)(int, int, int, int, int, int, int, int, unsigned, unsigned) = nullptr;
  void (*GenTextures)(int, GLuintT*) = nullptr;
  void (*DeleteTextures)(int, const GLuintT*) = nullptr;
  void (*BindTexture)(unsigned, GLuintT) = nullptr;
  void (*TexImage2D)(unsigned, int, int, int, int, int, unsigned, unsigned, const void*) = nullptr;
  void (*TexParameteri)(unsigned, unsigned, int) = nullptr;
  void (*ReadPixels)(int, int, int, int, unsigned, unsigned, void*) = nullptr;
  void (*PixelStorei)(unsigned, int) = nullptr;
  void (*Viewport)(int, int, int, int) = nullptr;
  void (*ClearColor)(float, float, float, float) = nullptr;
  void (*Clear)(unsigned) = nullptr;
  void (*Finish)() = nullptr;
  // The copy of a framebuffer into a window as one textured quad (TZDFramebuffer::CopyTo).
  GLuintT (*CreateShader)(unsigned) = nullptr;
  void (*ShaderSource)(GLuintT, int, const char* const*, const int*) = nullptr;
  void (*CompileShader)(GLuintT) = nullptr;
  void (*DeleteShader)(GLuintT) = nullptr;
  GLuintT (*CreateProgram)() = nullptr;
  void (*AttachShader)(GLuintT, GLuintT) = nullptr;
  void (*BindAttribLocation)(GLuintT, GLuintT, const char*) = nullptr;
  void (*LinkProgram)(GLuintT) = nullptr;
  void (*GetProgramiv)(GLuintT, unsigned, int*) = nullptr;
  void (*UseProgram)(GLuintT) = nullptr;
  int (*GetUniformLocation)(GLuintT, const char*) = nullptr;
  void (*Uniform4f)(int, float, float, float, float) = nullptr;
  void (*Uniform1i)(int, int) = nullptr;
  void (*EnableVertexAttribArray)(GLuintT) = nullptr;
  void (*DisableVertexAttribArray)(GLuintT) = nullptr;
  void (*VertexAttribPointer)(GLuintT, int, unsigned, unsigned char, int, const void*) = nullptr;
  void (*DrawArrays)(unsigned, int, int) = nullptr;
  void (*Disable)(unsigned) = nullptr;
  // A present that copies only the rectangles that changed.
  void (*Enable)(unsigned) = nullptr;
  void (*Scissor)(int, int, int, int) = nullptr;
  bool Loaded = false;
  bool QuadLoaded = false;
  bool ScissorLoaded = false;
};

// The shared context's calls (resolved when the context is made).
TZDHostGL& ZDHostGL();
// The shared context, made with the first window that asks (nullptr when it cannot be made).
void* ZDSharedGLContext(void* sdlWindow);
// Makes the shared context current on the window; false when it cannot.
bool ZDMakeCurrent(void* sdlWindow);
// Whether a window's back buffer still holds the last present after a swap, so that a present may
// redraw only what changed: true on SDL's offscreen driver, whose windows draw into EGL pixel
// buffers that a swap leaves as they are. A window of a window system may hand over a buffer of
// any age at a swap, so its presents stay whole.
bool ZDWindowKeepsBackBuffer();
// Whether a window can be given a program's pixels directly (the X11 driver's window surface).
bool ZDSoftwarePresentAvailable();

// A framebuffer object with one colour texture (8 bits a channel) of a device size. The texture keeps
// its pixels in the window's byte order (B, G, R, A): a CPU rasteriser then draws into it and copies it
// into the window without converting each pixel.
class TZDFramebuffer {
 public:
  ~TZDFramebuffer() { Release(); }
  // (Re)allocates for w × h (each at least 1) while the shared context is current; false when the
  // framebuffer is incomplete.
  bool Ensure(LongInt w, LongInt h);
  // Deletes the GL objects (the shared context must be current, or be gone).
  void Release();
  void Bind() const;
  // Copies the frame 1:1 into the bound draw framebuffer (targetW × targetH) with its lower left
  // corner at x, y (GL's rows, from the bottom), replacing what is there (within the caller's
  // scissor, when it set one). Drawn as one textured
  // quad: a CPU rasteriser (llvmpipe) copies that row by row, where a framebuffer blit between two
  // formats (the window's has no alpha) converts every pixel in a shader.
  void CopyTo(int x, int y, int targetW, int targetH) const;
  // The pixels as 0xAARRGGBB, rows from the top (the context must be current).
  std::vector<LongWord> ReadPixels() const;
  bool Valid() const { return FFbo != 0; }
  LongInt Width() const { return FW; }
  LongInt Height() const { return FH; }
  unsigned Name() const { return FFbo; }

 private:
  unsigned FFbo = 0, FTex = 0;
  LongInt FW = 0, FH = 0;
};

// The bound window's back buffer (w × h) as 0xAARRGGBB pixels, rows from the top (the shared context
// must be current on the window).
std::vector<LongWord> ZDReadWindowPixels(LongInt w, LongInt h);

// A timer of the GUI thread, run by the event pump when its interval has passed on the ticker
// (GetTicker). Disabled timers cost nothing.
class TZDTimer {
 public:
  TZDTimer();
  ~TZDTimer();
  TZDTimer(const TZDTimer&) = delete;
  TZDTimer& operator=(const TZDTimer&) = delete;
  void SetInterval(LongInt ms);
  void SetEnabled(bool value);
  LongInt Interval() const { return FInterval; }
  bool Enabled() const { return FEnabled; }
  Int64 Deadline() const { return FDeadline; }
  std::function<void()> OnTimer;
  // Runs the timers that are due; answers the milliseconds until the next deadline (-1: none).
  static Int64 RunDue();

 private:
  LongInt FInterval = 1000;
  bool FEnabled = false;
  Int64 FDeadline = 0;
};

// One pass of the GUI loop: waits up to waitMs (0: not at all) for an SDL event or the next timer,
// dispatches every pending event to its window, runs the due timers, and lets every window with a
// new frame present it.
void ZDPumpEvents(Int64 waitMs = 0);
// SDL's modifier bits (KMOD_*) as they were when the event being handled happened: the state the
// last key event dispatched by the pump carried. Mouse events carry none of their own, and the
// keyboard's present state may already be past a quick Ctrl+wheel still in the queue.
LongWord ZDEventModState();
// Pumps until done() answers true (true) or maxMs passed on the ticker (false).
bool ZDPumpUntil(const std::function<bool()>& done, Int64 maxMs = 10000);

// Hooks the window layer calls on every pass (the forms register theirs).
class IZDEventSink {
 public:
  virtual ~IZDEventSink() = default;
  // An SDL event for this sink's window (the SDL_Event is passed as its address).
  virtual bool HandleEvent(const void* sdlEvent) = 0;
  // After the events and timers of a pass.
  virtual void AfterPass() = 0;
};
void ZDAddEventSink(IZDEventSink* sink);
void ZDRemoveEventSink(IZDEventSink* sink);

// Key codes: SDL key symbols to the window system's virtual-key codes (0 for keys without one).
Word ZDVirtualKeyFromSDL(LongInt sdlKey);

}  // namespace zp
