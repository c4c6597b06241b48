/*
 * Shows a borderless start-up window and an About box, both painted by one view control from a
 * TSplashState that its window owns. A decoder thread reads the PNG; TakeSplashPicture waits for
 * it and hands the pixels over, FitSplashPicture shrinks them, and the view turns them into a
 * texture at its first paint, so LoadImage has to run before that. SplashShow builds the window,
 * SplashStep changes the state and repaints at once, and SplashHide queues the end. Three global
 * pointers hold the decoder, the splash and the About box, and each BeginDetach clears the pointer
 * to its own window.
 */
#include "player/startup/splash.h"

#include <SDL2/SDL.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"
#include "foundation/base/utf.h"
#include "foundation/config/app_params.h"
#include "foundation/objects/orderly_init.h"
#include "foundation/platform/media_files.h"
#include "foundation/platform/paths.h"
#include "foundation/platform/platform_thread.h"
#include "foundation/strings/date_calc.h"
#include "foundation/system/debug_log.h"
#include "graphics/png_object.h"
#include "gui/render/canvas.h"
#include "gui/render/renderer_soft.h"
#include "gui/render/fonts.h"
#include "foundation/commands/anon_command.h"

namespace zp {

namespace {

constexpr TZDColor kBackground = ZDRGB(0x20, 0x1A, 0x14);
constexpr TZDColor kTrack = ZDRGB(0x26, 0x1C, 0x14);
constexpr TZDColor kBar = ZDRGB(0xFF, 0xB0, 0x66);
constexpr TZDColor kBright = ZDRGB(0xF2, 0xF2, 0xF2);
constexpr TZDColor kSoft = ZDRGB(0xD8, 0xC8, 0xB8);
constexpr TZDColor kHint = ZDRGB(0x90, 0x88, 0x80);
constexpr TZDColor kShadow = ZDRGB(0, 0, 0);
// The one size used for the window, the drawing surface, the view and, in the splash, the target
// of the picture fit. These have to agree, because the splash is copied to its window pixel for
// pixel.
constexpr LongInt kWidth = 836, kHeight = 470;

// Execute writes Picture with no lock, so another thread may read it only after WaitFor has
// returned. The thread does nothing until Start is called.
class TSplashDecoder : public TThread {
 public:
  explicit TSplashDecoder(UnicodeString path) : TThread(DefaultStackSize), Path(std::move(path)) {}
  UnicodeString Path;
  std::unique_ptr<TSplashPicture> Picture;

 protected:
  void Execute() override { Picture = DecodeSplash(Path); }
};

// Plain pointers without a lock: the functions that read and change them have to run on one
// thread. The decoder thread itself touches none of them.
TSplashScreen* gSplash = nullptr;
TSplashForm* gAbout = nullptr;
TSplashDecoder* gDecoder = nullptr;

// The picture the start-up decoder read (waiting for it and freeing it), else one decoded now; nullptr
// when there is no picture.
std::unique_ptr<TSplashPicture> TakeSplashPicture() {
  std::unique_ptr<TSplashPicture> pic;
  if (gDecoder) {
    // WaitFor blocks until the file has been decoded, and only then is Picture complete. Clearing
    // gDecoder afterwards means that a later caller, such as the About box, decodes the file again
    // on its own thread.
    gDecoder->WaitFor();
    pic = std::move(gDecoder->Picture);
    delete gDecoder;
    gDecoder = nullptr;
  }
  // Also reached when the decoder thread ran but produced nothing, so a failed decode is tried a
  // second time here.
  if (!pic) pic = DecodeSplash(SplashFile());
  return pic;
}

UnicodeString ClockText() {
  const datecalc::TDateParts p = datecalc::DecodeDateTime(LogNow());
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02u:%02u:%02u.%03u", p.hour, p.minute, p.second, p.msec);
  return UTF8ToString(buf);
}

// "Zelto.Player  ·  build yyyy-mm-dd hh:nn" from the executable's file date (local time).
UnicodeString MakeTitleLine() {
  const Int64 ns = FileModifiedNs(DLLName());
  // Without a usable file time the line is just the name, with no build date.
  if (ns <= 0) return u"Zelto.Player";
  const std::time_t t = std::time_t(ns / 1000000000);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min);
  return u"Zelto.Player  \u00B7  build " + UTF8ToString(buf);
}

// Ties go to the even number in the default rounding mode: 2.5 gives 2 and 3.5 gives 4.
LongInt RoundHalfEven(Double v) {
  return LongInt(std::nearbyint(v));
}

}  // namespace

// The control that paints the whole window: the picture (or the plain colour), the texts and the bar.
class TSplashView : public TZDControl {
  ZP_CLASS(TSplashView, TZDControl)
 public:
  // Points into the FState of the window that owns this view. It must be set before the first
  // paint, key or click, since the methods use it unchecked.
  TSplashState* State = nullptr;
  // About mode: a key or click that closes the box.
  std::function<void()> OnCloseRequest;
  void Init() override {
    inherited::Init();
    TabStop = true;
  }
  void BeginDetach() override {
    // The texture came from the canvas's renderer, so it is given up here, before the rest of the
    // control is taken down.
    FreeAndNil(FTexture);
    inherited::BeginDetach();
  }
  void Paint(TZDCanvas* canvas) override;
  void KeyDown(Word& key, TZDShiftState) override {
    // The splash shares this view but not this behaviour: outside About mode keys pass through
    // unchanged.
    if (State->AboutMode && (key == 13 || key == 27 || key == 32)) {
      key = 0;
      if (OnCloseRequest) OnCloseRequest();
    }
  }
  void MouseDown(TZDMouseButton, Single, Single, TZDShiftState) override { State->MousePressed = true; }
  void MouseUp(TZDMouseButton, Single, Single, TZDShiftState) override {
    // A release counts only after a press on this view, so letting go of a button that was pressed
    // elsewhere does not close the box.
    if (State->MousePressed && State->AboutMode && OnCloseRequest) OnCloseRequest();
  }

 private:
  TZDTexture* FTexture = nullptr;
};

void TSplashView::Paint(TZDCanvas* canvas) {
  const TZDRect r = LocalRect();
  const TSplashPicture* pic = State->Picture.get();
  // The texture is made once and then kept. A picture put into State after that would not appear,
  // which is why both windows load the picture before they are first painted.
  if (pic && pic->Width > 0 && canvas->Renderer && !FTexture) {
    FTexture = canvas->Renderer->CreateTexture(pic->Width, pic->Height);
    if (FTexture) FTexture->Upload(pic->Pixels.data(), pic->Width * 4);
  }
  if (FTexture)
    canvas->DrawTexture(FTexture, r, 0xFFFFFFFFu);
  else
    canvas->FillRect(r, kBackground);
  // "default" at size 9 (points): 12 pixels.
  TZDFont* font = ThemeFont(12, {});
  // Without a font the paint ends here, with the background alone.
  if (!font) return;
  const Single lineH = font->LineHeight > 0 ? font->LineHeight : 14;
  // Draws the text twice, first in black one unit to the right and below, so that it stays
  // readable on a bright picture.
  auto shadowed = [&](Single x, Single y, const UnicodeString& text, TZDColor colour) {
    canvas->DrawText(font, text, x + 1, y + 1, kShadow);
    canvas->DrawText(font, text, x, y, colour);
  };
  if (!State->AboutMode) {
    // Laid out upwards from the bottom edge: 3 units of bar, a 14 unit margin, the step text, then
    // the title above it. At height 470 and a line height of 14 the step is at 439 and the title
    // at 423.
    const Single y = r.Bottom - 3 - 14 - lineH;
    shadowed(r.Left + 14, y, State->StepText, kBright);
    shadowed(r.Left + 14, y - lineH - 2, State->TitleLine, kSoft);
    canvas->FillRect(r.Left, r.Bottom - 3, r.Right, r.Bottom, kTrack);
    // The fraction is limited to 0 to 1 only here, and the width is rounded to a whole unit: half
    // of 836 gives 418.
    const Single w = Single(RoundHalfEven((r.Right - r.Left) * std::clamp<Single>(State->Fraction, 0, 1)));
    canvas->FillRect(r.Left, r.Bottom - 3, r.Left + w, r.Bottom, kBar);
  } else {
    Single y = r.Bottom - 14 - lineH;
    const auto& lines = State->ExtraLines;
    // Walks the lines from last to first while y moves up, so they read in their given order with
    // the last one at the bottom and the title above them all.
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
      shadowed(r.Left + 14, y, *it, kSoft);
      y -= lineH + 2;
    }
    shadowed(r.Left + 14, y, State->TitleLine, kBright);
    const UnicodeString hint = u"Click or press Esc to close";
    canvas->DrawText(font, hint, r.Right - 14 - font->TextWidth(hint), r.Bottom - 14 - lineH, kHint);
  }
}

UnicodeString SplashFile() {
  const UnicodeString exeDir = DLLPath();
  std::vector<UnicodeString> candidates;
  candidates.push_back(exeDir + u"splash.png");
  std::error_code ec;
  // The error_code form of absolute does not throw. Normalising removes the dots, so a folder
  // /a/b/c/d/ gives /a/splash.png; on an error the unresolved path is tried instead.
  const auto up =
      std::filesystem::absolute(std::filesystem::path(StringToUTF8(exeDir + u"../../../splash.png")), ec)
          .lexically_normal();
  candidates.push_back(ec ? exeDir + u"../../../splash.png" : UTF8ToString(up.string()));
  candidates.push_back(exeDir + u"splash.png");
  for (const UnicodeString& c : candidates)
    if (FileExistsEx(c)) return c;
  // The path returned here names no existing file. Callers can still use it in a log line, and
  // DecodeSplash checks for the file itself.
  return candidates.back();
}

// Runs on the decoder thread or on the caller's, and works only on its own objects. A failure is
// logged and becomes nullptr, so no standard exception leaves the thread through here.
std::unique_ptr<TSplashPicture> DecodeSplash(const UnicodeString& path) {
  if (!FileExistsEx(path)) return nullptr;
  try {
    TOwned<TPngObject> png(New<TPngObject>());
    png->LoadFromFile(path);
    auto pic = std::make_unique<TSplashPicture>();
    pic->Width = png->GetWidth();
    pic->Height = png->GetHeight();
    if (pic->Width <= 0 || pic->Height <= 0) return nullptr;
    pic->Pixels.resize(size_t(pic->Width) * size_t(pic->Height));
    const bool alpha = png->HasAlphaPlane();
    for (LongInt y = 0; y < pic->Height; ++y) {
      const LongWord* row = png->GetPixelRow(y);
      const Byte* a = alpha ? png->GetAlphaScanline(y) : nullptr;
      LongWord* out = pic->Pixels.data() + size_t(y) * size_t(pic->Width);
      for (LongInt x = 0; x < pic->Width; ++x) {
        const LongWord c = row[x];  // red in the low byte
        const LongWord r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
        // Swaps red and blue and puts alpha on top: a source word 0x00332211 without an alpha
        // plane becomes 0xFF112233.
        out[x] = LongWord(a ? a[x] : 0xFF) << 24 | r << 16 | g << 8 | b;
      }
    }
    return pic;
  } catch (const std::exception& e) {
    Log(u"SPLASH: cannot decode " + path + u": " + AnonExceptionMessage(e));
    return nullptr;
  }
}

// Works in whole source pixels: each destination pixel gets a box of columns and rows, sums the
// four channels over it and divides by the pixel count. An empty target gives an empty picture,
// and an empty source gives an all-zero one.
TSplashPicture Downscale(const TSplashPicture& source, LongInt width, LongInt height) {
  TSplashPicture out;
  out.Width = std::max<LongInt>(width, 0);
  out.Height = std::max<LongInt>(height, 0);
  out.Pixels.assign(size_t(out.Width) * size_t(out.Height), 0);
  if (out.Width == 0 || out.Height == 0 || source.Width <= 0 || source.Height <= 0) return out;
  const Int64 sw = source.Width, sh = source.Height;
  std::vector<LongInt> x0(size_t(out.Width)), x1(size_t(out.Width));
  for (LongInt x = 0; x < out.Width; ++x) {
    // Neighbouring boxes meet without gap or overlap when shrinking: 5 source columns onto 2 give
    // 0 to 2 and 2 to 5, end excluded. When enlarging, a box would be empty, so it is widened to
    // one column and source columns repeat.
    x0[size_t(x)] = LongInt(sw * x / out.Width);
    x1[size_t(x)] = std::max<LongInt>(LongInt(sw * (x + 1) / out.Width), x0[size_t(x)] + 1);
    x1[size_t(x)] = std::min<LongInt>(x1[size_t(x)], LongInt(sw));
  }
  // Four sums for each destination column, reused for every destination row and therefore cleared
  // at its start. At 32 bits, a sum has room for about 16.8 million source pixels of value 255.
  std::vector<LongWord> acc(size_t(out.Width) * 4);
  for (LongInt y = 0; y < out.Height; ++y) {
    const LongInt y0 = LongInt(sh * y / out.Height);
    const LongInt y1 =
        std::min<LongInt>(std::max<LongInt>(LongInt(sh * (y + 1) / out.Height), y0 + 1), LongInt(sh));
    std::fill(acc.begin(), acc.end(), 0);
    for (LongInt sy = y0; sy < y1; ++sy) {
      const LongWord* row = source.Pixels.data() + size_t(sy) * size_t(sw);
      for (LongInt x = 0; x < out.Width; ++x) {
        LongWord* a = &acc[size_t(x) * 4];
        for (LongInt sx = x0[size_t(x)]; sx < x1[size_t(x)]; ++sx) {
          const LongWord p = row[sx];
          for (int k = 0; k < 4; ++k) a[k] += (p >> (8 * k)) & 0xFF;
        }
      }
    }
    LongWord* dst = out.Pixels.data() + size_t(y) * size_t(out.Width);
    for (LongInt x = 0; x < out.Width; ++x) {
      // Never zero, because both sides of the box were forced to at least one pixel.
      const LongWord n = LongWord((x1[size_t(x)] - x0[size_t(x)]) * (y1 - y0));
      LongWord p = 0;
      for (int k = 0; k < 4; ++k) p |= (acc[size_t(x) * 4 + size_t(k)] / n) << (8 * k);
      dst[x] = p;
    }
  }
  return out;
}

void PumpDisplay(TSplashScreen* splash, bool waitVisible) {
  const Int64 start = GetTicker();
  SDL_Event events[32];
  // Stays 0 without a splash; the loop tests the pointer as well, so events then go only to the
  // forms.
  const LongWord id = splash ? splash->WindowID() : 0;
  for (;;) {
    SDL_PumpEvents();
    // Takes window events only. Keys, clicks and other events stay in SDL's queue for the normal
    // loop, so input made during start-up is not lost.
    const int n = SDL_PeepEvents(events, 32, SDL_GETEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT);
    for (int i = 0; i < n; ++i) {
      if (splash && events[i].window.windowID == id) {
        splash->HandleWindowEvent(&events[i]);
        continue;
      }
      // Goes through a copy of the form list, because a handler may open or close forms. The loop
      // is left right after the call, so a form that may be gone is not touched again.
      for (lcl::TForm* f : std::vector<lcl::TForm*>(lcl::Application().Forms()))
        if (f->WindowID() == events[i].window.windowID) {
          f->HandleEvent(&events[i]);
          break;
        }
    }
    // An empty queue ends the pump unless the caller waits for a splash that has not appeared yet;
    // then it sleeps briefly and looks again.
    if (n <= 0) {
      if (!waitVisible || !splash || splash->Exposed()) return;
      SDL_Delay(4);
    }
    // Checked after busy rounds too, so a steady stream of events cannot hold up start-up.
    if (GetTicker() - start > 300) return;
  }
}

// ---- the splash window ----------------------------------------------------------------------------

TSplashScreen* TSplashScreen::Create() {
  // The window's creation counts in the shown time.
  const Int64 start = GetTicker();
  // Owned until the release at the end, so an exception on the way frees the half-built splash.
  TOwned<TSplashScreen> s(New<TSplashScreen>());
  s->FState.StartTick = start;
  // The fallback area has the size of the window itself, which puts it at 0, 0 when the display's
  // bounds are unknown. With a usable area of 1920 x 1040 it goes to 542, 285.
  TRect area{0, 0, kWidth, kHeight};
  SDL_Rect usable;
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0)
    area = {usable.x, usable.y, usable.x + usable.w, usable.y + usable.h};
  SDL_Window* w = SDL_CreateWindow(
      "Zelto.Player", area.Left + (area.Width() - kWidth) / 2, area.Top + (area.Height() - kHeight) / 2,
      kWidth, kHeight,
      SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALWAYS_ON_TOP | SDL_WINDOW_SKIP_TASKBAR);
  if (!w) throw Exception(u"the splash window cannot be made: " + UTF8ToString(SDL_GetError()));
  // Stored at once, so that BeginDetach can destroy the window if a later step throws.
  s->FWindow = w;
  s->FSurface = New<TZDSurface>();
  s->FSurface->Resize(kWidth, kHeight);
  // PaintNow casts the surface's renderer to this class without a check, so no other kind may be
  // set here.
  s->FSurface->SetRenderer(New<TZDRendererSoft>(kWidth, kHeight));
  s->FView = NewControl<TSplashView>(s->FSurface->Root);
  s->FView->State = &s->FState;
  s->FView->SetAlign(zalClient);
  s->FView->SetBounds(0, 0, kWidth, kHeight);
  s->FState.TitleLine = MakeTitleLine();
  return s.release();
}

// The surface goes first, while the window and the state its view points to still exist; the
// picture goes last. The global is cleared before that, so GSplash no longer returns a splash that
// is being taken down.
void TSplashScreen::BeginDetach() {
  if (gSplash == this) gSplash = nullptr;
  FreeAndNil(FSurface);
  if (FWindow) SDL_DestroyWindow(static_cast<SDL_Window*>(FWindow));
  FWindow = nullptr;
  FState.Picture.reset();
  inherited::BeginDetach();
}

LongWord TSplashScreen::WindowID() const {
  return FWindow ? SDL_GetWindowID(static_cast<SDL_Window*>(FWindow)) : 0;
}

TPoint TSplashScreen::ScreenOrigin() const {
  int x = 0, y = 0;
  if (FWindow) SDL_GetWindowPosition(static_cast<SDL_Window*>(FWindow), &x, &y);
  return {x, y};
}

// May block until the decoder thread is done. Without a picture the state stays empty and the view
// paints the plain colour.
void TSplashScreen::LoadImage() {
  std::unique_ptr<TSplashPicture> pic = TakeSplashPicture();
  if (!pic) {
    Log(u"SPLASH: no image at " + SplashFile() + u" -- plain window");
    return;
  }
  // The window is drawn at one device pixel per unit.
  FState.Picture = FitSplashPicture(std::move(pic), kWidth, kHeight, 1.0);
}

void TSplashScreen::Show() {
  SDL_ShowWindow(static_cast<SDL_Window*>(FWindow));
  SDL_RaiseWindow(static_cast<SDL_Window*>(FWindow));
}

void TSplashScreen::Hide() {
  if (FWindow) SDL_HideWindow(static_cast<SDL_Window*>(FWindow));
}

void TSplashScreen::HandleWindowEvent(const void* sdlEvent) {
  const auto& e = *static_cast<const SDL_Event*>(sdlEvent);
  if (e.type != SDL_WINDOWEVENT) return;
  // Either event counts as being on screen. The flag stays set from then on, and it is what ends
  // the wait in PumpDisplay.
  if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SHOWN)
    FState.Exposed = true;
}

// Draws a whole frame in memory, converts it to the window's pixel format and then pumps events so
// that the window system can act on it. It does all this on the calling thread, without the GUI
// loop.
void TSplashScreen::PaintNow(bool waitVisible) {
  if (!FWindow || !FSurface) return;
  FView->Invalidate();
  FSurface->Render();
  auto* renderer = static_cast<TZDRendererSoft*>(FSurface->Renderer);
  // The window system's own framebuffer (shared memory or a plain image transfer): an accelerated one
  // would start an OpenGL renderer first, which is what the splash must not wait for.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // Asked for again at each paint, since SDL may replace the window's surface, for example after a
  // size change.
  SDL_Surface* target = SDL_GetWindowSurface(static_cast<SDL_Window*>(FWindow));
  if (target && renderer && renderer->PixelPtr()) {
    // The smaller of both sizes, so the copy neither reads past the renderer's pixels nor writes
    // past the window's.
    const int w = std::min<int>(target->w, int(renderer->GetWidth()));
    const int h = std::min<int>(target->h, int(renderer->GetHeight()));
    if (SDL_MUSTLOCK(target)) SDL_LockSurface(target);
    SDL_ConvertPixels(w, h, SDL_PIXELFORMAT_ARGB8888, renderer->PixelPtr(), int(renderer->GetWidth()) * 4,
                      target->format->format, target->pixels, target->pitch);
    if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
    SDL_UpdateWindowSurface(static_cast<SDL_Window*>(FWindow));
  }
  PumpDisplay(this, waitVisible);
}

// ---- the About box --------------------------------------------------------------------------------

TSplashForm* TSplashForm::CreateSplash(bool about) {
  const Int64 start = GetTicker();
  auto* f = lcl::CreateForm<TSplashForm>();
  try {
    f->FState.AboutMode = about;
    f->FState.StartTick = start;
    if (f->Window()) {
      SDL_SetWindowBordered(static_cast<SDL_Window*>(f->Window()), SDL_FALSE);
      SDL_SetWindowResizable(static_cast<SDL_Window*>(f->Window()), SDL_FALSE);
    }
    // Closing frees the form, and BeginDetach then clears gAbout, so the next AboutShow builds a
    // new box.
    if (about) f->OnClose = [](TObject*, lcl::TCloseAction& action) { action = lcl::caFree; };
    f->SetCaption(u"Zelto.Player");
    f->SetBounds(f->Left(), f->Top(), kWidth, kHeight);
    TRect area = f->WorkAreaAt({0, 0});
    lcl::TForm* main = lcl::Application().MainForm();
    // Centres the box over the main form when that is on screen, else in the work area. The test
    // against f matters because the new form may itself have become the main form.
    if (about && main && main != f && main->Shown() && main->Visible())
      area = TRect{main->Left(), main->Top(), main->Left() + main->Width(), main->Top() + main->Height()};
    f->SetLeftTop(area.Left + (area.Width() - kWidth) / 2, area.Top + (area.Height() - kHeight) / 2);
    f->FState.TitleLine = MakeTitleLine();
    if (TZDControl* root = f->Root()) {
      f->FView = NewControl<TSplashView>(root);
      f->FView->State = &f->FState;
      // Goes through Input instead of closing directly, because this runs inside the view's own
      // key or mouse handler and closing frees that view.
      f->FView->OnCloseRequest = [f] { f->Input(true); };
      f->FView->SetAlign(zalClient);
      f->FView->SetBounds(0, 0, kWidth, kHeight);
    }
    return f;
  } catch (...) {
    f->Free();
    throw;
  }
}

TZDControl* TSplashForm::View() const {
  return FView;
}

void TSplashForm::BeginDetach() {
  if (gAbout == this) gAbout = nullptr;
  FState.Picture.reset();
  inherited::BeginDetach();
}

bool TSplashForm::HandleEvent(const void* sdlEvent) {
  const auto& e = *static_cast<const SDL_Event*>(sdlEvent);
  if (e.type == SDL_WINDOWEVENT && e.window.windowID == WindowID() &&
      e.window.event == SDL_WINDOWEVENT_FOCUS_LOST && FState.AboutMode && Shown()) {
    // Losing focus closes the About box (after the event is handled: closing frees the form).
    const bool r = inherited::HandleEvent(sdlEvent);
    Input(true);
    return r;
  }
  return inherited::HandleEvent(sdlEvent);
}

void TSplashForm::Input(bool close) {
  if (!close || !FState.AboutMode) return;
  // Closing frees the window; the close runs after the current event has been handled.
  auto alive = AliveFlag();
  // Two requests can be queued, such as a click and then a loss of focus. The first one frees the
  // form, and the shared flag stops the second from using it.
  lcl::Application().QueueAsyncCall([this, alive] {
    if (alive->load()) Close();
  });
}

void TSplashForm::LoadImage() {
  std::unique_ptr<TSplashPicture> pic = TakeSplashPicture();
  if (!pic) {
    Log(u"ABOUT: no image at " + SplashFile() + u" -- plain window");
    return;
  }
  FState.Picture = FitSplashPicture(std::move(pic), ClientWidth(), ClientHeight(), BackingScale());
}

std::unique_ptr<TSplashPicture> FitSplashPicture(std::unique_ptr<TSplashPicture> pic, LongInt clientWidth,
                                                 LongInt clientHeight, double scale) {
  if (!pic) return pic;
  if (scale <= 0) scale = 1;
  const LongInt pw = RoundHalfEven(clientWidth * scale), ph = RoundHalfEven(clientHeight * scale);
  // A picture up to 853 wide is kept for a target of 836 and stretched slightly when drawn, while
  // one 1672 wide is reduced to 836 x 470. Smaller pictures are never enlarged here.
  if (pw < 0.98 * pic->Width && pw > 0 && ph > 0)
    return std::make_unique<TSplashPicture>(Downscale(*pic, pw, ph));
  return pic;
}

void StartSplashDecoder() {
  if (gDecoder) return;
  const UnicodeString path = SplashFile();
  gDecoder = new TSplashDecoder(path);
  Log(u"SPLASH: decoding " + path + u" from " + ClockText());
  gDecoder->Start();
}

// Covers the cases where nobody took the picture or the splash was never hidden. The thread has to
// end before its object is deleted.
void StopSplashDecoder() {
  if (gDecoder) {
    gDecoder->WaitFor();
    delete gDecoder;
    gDecoder = nullptr;
  }
  // Freeing also resets gSplash, through BeginDetach.
  if (gSplash) gSplash->Free();
}

void SplashShow() {
  if (gSplash) return;
  TSplashScreen* f = nullptr;
  try {
    f = TSplashScreen::Create();
    // Set before the picture is loaded and painted, so the handler below has to clear it again if
    // one of those steps throws. Start-up goes on without a splash, as the failure is only logged.
    gSplash = f;
    f->LoadImage();
    f->Show();
    f->PaintNow(true);
    Log(u"SPLASH: shown at " + ClockText() + u" in " + IntToStr(GetTicker() - f->StartTick()) + u" ms");
  } catch (const std::exception& e) {
    Log(u"SPLASH: failed to show: " + UTF8ToString(typeid(e).name()) + u": " + AnonExceptionMessage(e));
    gSplash = nullptr;
    if (f) f->Free();
  }
}

void SplashStep(const UnicodeString& text, Single fraction) {
  TSplashScreen* f = gSplash;
  if (!f) return;
  // Logged only when the text changes, so repeated calls that just move the bar do not fill the
  // log.
  if (text != f->FState.StepText) Log(u"SPLASH: +" + IntToStr(GetTicker() - f->StartTick()) + u" ms " + text);
  try {
    f->FState.StepText = text;
    // The bar never moves back: 0.3 after 0.4 leaves it at 0.4.
    f->FState.Fraction = std::max(f->FState.Fraction, fraction);
    f->PaintNow(false);
  } catch (const std::exception& e) {
    Log(u"SPLASH: paint failed: " + AnonExceptionMessage(e));
  }
}

void SplashHide() {
  if (!gSplash) return;
  lcl::Application().QueueAsyncCall([] {
    // Read again when the queued call runs, because the splash may have been freed since, by a
    // second SplashHide or by StopSplashDecoder.
    TSplashScreen* f = gSplash;
    if (!f) return;
    Log(u"SPLASH: hidden after " + IntToStr(GetTicker() - f->StartTick()) + u" ms");
    try {
      // An error while hiding is swallowed so that the splash is still freed below.
      f->Hide();
    } catch (...) {
    }
    gSplash = nullptr;
    f->Free();
  });
}

UnicodeString AboutBuildLine() {
  SDL_version v;
  SDL_GetVersion(&v);
#if defined(__clang__)
  const UnicodeString compiler = u"clang " + IntToStr(__clang_major__) + u"." + IntToStr(__clang_minor__);
#else
  const UnicodeString compiler = u"g++ " + IntToStr(__GNUC__) + u"." + IntToStr(__GNUC_MINOR__);
#endif
  return u"Linux x86_64  \u00B7  " + compiler + u"  \u00B7  SDL " + IntToStr(v.major) + u"." +
         IntToStr(v.minor) + u"." + IntToStr(v.patch);
}

UnicodeString AboutWebAddress() {
  return APGet(u"about_web_address", u"https://zelto.player/");
}

void AboutShow(const std::vector<UnicodeString>& lines) {
  // An open box is only brought forward; it keeps its old lines and the new ones are ignored.
  if (gAbout) {
    gAbout->BringToFront();
    if (gAbout->Window()) SDL_RaiseWindow(static_cast<SDL_Window*>(gAbout->Window()));
    return;
  }
  TSplashForm* f = nullptr;
  try {
    f = TSplashForm::CreateSplash(true);
    gAbout = f;
    f->FState.ExtraLines = lines;
    // Added after the caller's lines, so the build line and the address end up lowest in the box.
    f->FState.ExtraLines.push_back(AboutBuildLine());
    f->FState.ExtraLines.push_back(AboutWebAddress());
    f->LoadImage();
    lcl::TForm* main = lcl::Application().MainForm();
    f->Show();
    // Showing the box can make it the application's main form. The earlier one is put back, or
    // none if the box already held that place, because this form frees itself on closing.
    if (lcl::Application().MainForm() == f) lcl::Application().SetMainForm(main == f ? nullptr : main);
    if (f->FView) f->FView->SetFocus();
  } catch (const std::exception& e) {
    Log(u"ABOUT: failed to show: " + UTF8ToString(typeid(e).name()) + u": " + AnonExceptionMessage(e));
    gAbout = nullptr;
    if (f) f->Free();
  }
}

TSplashScreen* GSplash() {
  return gSplash;
}

TSplashForm* GAbout() {
  return gAbout;
}

void RegisterUnit_Splash() {
  Init().RegisterProcs(u"Splash", &StartSplashDecoder, &StopSplashDecoder, u"ManagedThread");
}

}  // namespace zp
