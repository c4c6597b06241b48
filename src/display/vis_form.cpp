#include "display/vis_form.h"

#include <algorithm>
#include <cmath>

#include "display/vis_screen.h"
#include "display/vis_video.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"
#include "foundation/base/utf.h"
#include "gui/controls/surface.h"
#include "gui/controls/theme.h"

namespace zp {

void PreciseSleep(Double seconds) {
  if (seconds <= 0) return;
  Sleep(std::max<Int64>(1, Round(seconds * 1000)));
}

TZDRect WindowedBounds(const TZDRect& m) {
  const LongInt mw = LongInt(m.Width()), mh = LongInt(m.Height());
  const LongInt w = std::min<LongInt>(mw - 80, 1280), h = w * 9 / 16;
  const Single left = m.Left + Single((mw - w) / 2), top = m.Top + Single((mh - h) / 2);
  return ZDRect(left, top, left + Single(w), top + Single(h));
}

TVisForm::TVisForm(std::vector<UnicodeString> args, IVisWindow* window) : FWindow(window) {
  Options = ParseVisOptions(args, VisDefaultPort());
  ApplyVisOptions(Options);
  Monitor = Options.Monitor;
  Debug = Options.Debug;
  FullScreen = Options.FullScreenFor(FWindow->MonitorCount());
  TZDRect bounds{};
  UnicodeString name;
  LongInt refresh = 0;
  FWindow->MonitorBounds(Monitor, bounds, name, refresh);
  MonitorRefresh = refresh;
  Log(u"ZeltoVis: starting, " + UnicodeString(FullScreen ? u"full screen" : u"windowed") + u" on monitor " +
      IntToStr(Monitor) + u" (" + name + u", " + IntToStr(refresh) + u" Hz), video up to " +
      IntToStr(VisMaxW) + u"x" + IntToStr(VisMaxH) + u" at " + FloatToStr(VisMaxFPS) + u" fps, hwaccel " +
      VisHWAccel + u", ffmpeg " + VisFFmpegPath());
  Log(u"ZeltoVis: window: " + FWindow->Kind());
  // The link and the decoders wake the loop's wait when they have news.
  SetVisWakeHook([w = FWindow] { w->Wake(); });
  Link = std::make_unique<TVisLink>(Options.Host, Options.Port);
  FWindow->ChooseRenderer(Options.Soft, Options.OpenGL);
  FWindow->OnSurfaceReady = [this] { SurfaceReady(); };
  FWindow->OnKeyDown = [this](Word key) { HostKeyDown(key); };
  FWindow->OnCloseRequest = [this] { FormClosed(); };
  Place();
}

TVisForm::~TVisForm() {
  FormClosed();
}

void TVisForm::Place() {
  TZDRect m{};
  UnicodeString name;
  LongInt refresh = 0;
  if (!FWindow->MonitorBounds(Monitor, m, name, refresh)) FWindow->MonitorBounds(1, m, name, refresh);
  FPlaced = FullScreen ? m : WindowedBounds(m);
  FWindow->Place(FPlaced, FullScreen);
}

void TVisForm::SurfaceReady() {
  if (Screen || FClosed) return;
  TZDSurface* s = FWindow->Surface();
  if (!s) return;
  s->Theme->Colors[ztcBackground] = 0xFF000000u;
  Screen = New<TVisScreen>();
  Screen->Link = Link.get();
  Screen->Debug = Debug;
  Screen->SetParent(s->Root);
  Log(u"ZeltoVis: drawing with " + FWindow->RendererName());
}

void TVisForm::AppIdle() {
  if (FClosed) return;
  if (!Screen || !FWindow->CanDraw()) {
    FWindow->WaitEvents(0.01);
    return;
  }
  const Double t0 = VisNow();
  // The picture reaches the screen once it is drawn and presented: the screen samples the decks for
  // that moment, from how long the recent passes took.
  Screen->PresentLead = PresentLead;
  Screen->Tick();
  const Double t1 = VisNow();
  // At most one picture per refresh of the monitor.
  const Double period = 1.0 / (MonitorRefresh >= 24 && MonitorRefresh <= 480 ? MonitorRefresh : 60);
  Double wake = Screen->NextLook();
  if (Screen->DrawWanted() && t1 < FNextPicture) {
    wake = FNextPicture;
  } else if (Screen->DrawWanted()) {
    FWindow->RenderNow();
    const Double t2 = VisNow();
    // The refresh counts from when the picture's frame became due (at most half a refresh back): a
    // 60 fps video on a 60 Hz screen otherwise keeps the lateness of one late wake-up in every frame
    // after it, until a frame is skipped, and its picture wanders up to a frame behind.
    FNextPicture = t0 + period - std::min(Screen->FrameLate(), period / 2);
    PresentLead = std::clamp(PresentLead + (t2 - t0 - PresentLead) * 0.1, 0.0, 0.1);
    ++FrameCount;
    TickSum += t1 - t0;
    RenderSum += t2 - t1;
    LongestTick = std::max(LongestTick, t1 - t0);
    LongestRender = std::max(LongestRender, t2 - t1);
    if (PrevIdleStart > 0) LongestGap = std::max(LongestGap, t0 - PrevIdleStart);
    PrevIdleStart = t0;
    // What the picture drew may change by itself (an animation), which it said while drawing.
    wake = std::max(Screen->NextLook(), FNextPicture);
  }
  if (WindowStart == 0) WindowStart = t0;
  if (t0 - WindowStart >= 5) {
    Log(VisFormat(
        "ZeltoVis: [FRAME] %.1f fps; tick avg %.1f max %.1f ms; render+present avg %.1f max %.1f ms; "
        "longest gap %.1f ms",
        FrameCount / (t0 - WindowStart), TickSum / std::max<LongInt>(FrameCount, 1) * 1000,
        LongestTick * 1000, RenderSum / std::max<LongInt>(FrameCount, 1) * 1000, LongestRender * 1000,
        LongestGap * 1000));
    WindowStart = t0;
    FrameCount = 0;
    TickSum = RenderSum = LongestTick = LongestRender = LongestGap = 0;
  }
  // Nothing to do until then, unless the window, the link or a decoder has news.
  FWindow->WaitEvents(wake - VisNow());
}

void TVisForm::HostKeyDown(Word key) {
  if (key == 27) {
    if (!FullScreen) FormClosed();
  } else if (key == 68) {
    if (Screen) Screen->Debug = !Screen->Debug;
  } else if (key == 122) {
    FullScreen = !FullScreen;
    Place();
  }
}

void TVisForm::FormClosed() {
  if (FClosed) return;
  FClosed = true;
  Log(u"ZeltoVis: closing");
  if (Screen) {
    Screen->SetParent(nullptr);
    Screen->Free();
    Screen = nullptr;
  }
  Link.reset();
  SetVisWakeHook(nullptr);
}

}  // namespace zp
