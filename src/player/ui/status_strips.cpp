// The status strips and layout helpers of the main window: the requests and "That Was" strips, the
// on-stage and current-singer panels, the needs-file blink of the rotation, the glide of the fader
// column and the Settings columns. Every step compares before it changes a control, so an idle
// window causes no layout and no redraw.
#include "player/ui/status_strips.h"
#include "player/ui/row_painters.h"

#include <algorithm>
#include <cmath>

#include "foundation/base/log.h"
#include "foundation/base/tick_count.h"
#include "gui/controls/scroll_group_box.h"
#include "gui/controls/theme.h"
#include "player/ui/deck_faders.h"
#include "player/ui/main_window.h"

namespace zp {

// BlinkNeedsFile writes this. It starts false, so a first call that falls in a true phase already
// counts as a flip.
bool GNeedsFileBlink = false;

// The fraction of x is split into six sectors, and within each one a single channel ramps while
// the other two hold still. For x = 0.25, s is 1.5, so sector 1 with t = 0.5 gives r = 0.5, g = 1,
// b = 0, which packs to 0xFF9FFF40.
TZDColor RainbowColor(double x) {
  const double f = x - std::floor(x);
  const double s = 6 * f;
  const auto sector = static_cast<int>(std::floor(s));
  const double t = s - sector;
  double r = 0, g = 0, b = 0;
  switch (sector) {
    case 0:
      r = 1, g = t, b = 0;
      break;
    case 1:
      r = 1 - t, g = 1, b = 0;
      break;
    case 2:
      r = 0, g = 1, b = t;
      break;
    case 3:
      r = 0, g = 1 - t, b = 1;
      break;
    case 4:
      r = t, g = 0, b = 1;
      break;
    default:
      r = 1, g = 0, b = 1 - t;
      break;
  }
  // Lifts 0 to 64 (63.75 rounded) and keeps 1 at 255, so no hue gets a fully dark channel.
  const auto channel = [](double v) { return static_cast<TZDColor>(std::lround((0.25 + 0.75 * v) * 255)); };
  return 0xFF000000u | channel(r) << 16 | channel(g) << 8 | channel(b);
}

namespace {
// size is applied across the docked edge: width for left and right, height for the rest. For
// zalClient it is ignored, which is why those calls pass 0.
template <class T>
T* Part(TZDControl* parent, const UnicodeString& name, TZDAlign align, Single size) {
  T* c = NewControl<T>(parent);
  c->SetName(name);
  if (align == zalLeft || align == zalRight)
    c->SetWidth(size);
  else if (align != zalClient)
    c->SetHeight(size);
  c->SetAlign(align);
  return c;
}

// Scales the alpha byte and keeps the colour bits. With f = 0.35 an alpha of 255 becomes 89, so
// 0xFF40FFFF turns into 0x5940FFFF.
TZDColor WithAlpha(TZDColor c, double f) {
  return (c & 0x00FFFFFFu) | static_cast<TZDColor>(std::lround(double(c >> 24) * f)) << 24;
}

// TextColor is a plain field, so the redraw has to be requested here; comparing first keeps a
// steady colour from redrawing on every step.
void SetTextColor(TZDLabel* l, TZDColor c) {
  if (l && l->TextColor != c) {
    l->TextColor = c;
    l->Invalidate();
  }
}
}  // namespace

// Without its two parent controls nothing is built, and the Sync steps then return early on the
// null pointers.
void TfrmZUZIzidaVuvid::BuildStatusStripsDesign() {
  if (!tabKaraoke || !Panel13) return;
  // The requests strip and the "That Was" strip above the karaoke page.
  panShowStrip = Part<TZDPanel>(tabKaraoke, u"panShowStrip", zalTop, 40);
  panShowStrip->BorderVisible = false;
  btnTakingTickets = Part<TZDButton>(panShowStrip, u"btnTakingTickets", zalLeft, 40);
  btnTakingTickets->Toggle = true;
  btnTakingTickets->Hint = u"Take song requests online";
  lblTicketsState = Part<TZDLabel>(panShowStrip, u"lblTicketsState", zalLeft, 200);
  lblTicketsState->SetMargins({8, 0, 0, 0});
  panPrevious = Part<TZDPanel>(panShowStrip, u"panPrevious", zalRight, 560);
  panPrevious->SetVisible(false);
  Label7 = Part<TZDLabel>(panPrevious, u"Label7", zalLeft, 90);
  Label7->SetCaption(u"That Was:");
  panthatWas = Part<TZDPanel>(panPrevious, u"panthatWas", zalClient, 0);
  panthatWas->BorderVisible = false;
  // This flag is the one to switch when the strip should appear: SyncShowStrip copies it to
  // panPrevious on its next run.
  panthatWas->SetVisible(false);
  lblThatWas = Part<TZDLabel>(panthatWas, u"lblThatWas", zalLeft, 220);
  lblThatWasSong = Part<TZDLabel>(panthatWas, u"lblThatWasSong", zalClient, 0);
  // The on-stage panel and the current-singer panel beside the singer tools.
  Panel12 = NewControl<TZDPanel>(Panel13);
  Panel12->SetName(u"Panel12");
  Panel12->SetBounds(1300, 16, 420, 48);
  Label1 = Part<TZDLabel>(Panel12, u"Label1", zalClient, 0);
  Label1->SetMargins({10, 0, 0, 0});
  Panel10 = NewControl<TZDPanel>(Panel13);
  Panel10->SetName(u"Panel10");
  Panel10->SetBounds(1300, 76, 420, 220);
  ZDPanel1 = Part<TZDPanel>(Panel10, u"ZDPanel1", zalTop, 28);
  if (tabControlMain) tabControlMain->OnChange = [this](TZDControl* s) { tabControlMainChange(s); };
}

void TfrmZUZIzidaVuvid::SyncShowStrip() {
  if (btnTakingTickets && lblTicketsState) {
    const bool open = btnTakingTickets->GetDown();
    const UnicodeString text = open ? u"Requests: OPEN" : u"Requests: CLOSED";
    // The caption doubles as the record of the last state shown, so text and colour must change
    // together here.
    if (lblTicketsState->GetCaption() != text) {
      lblTicketsState->SetCaption(text);
      lblTicketsState->TextColor = open ? REQUESTS_OPEN_COLOR : REQUESTS_CLOSED_COLOR;
    }
  }
  const Int64 now = GetTicker();
  // ThatWasFlashUntil is a tick count, with 0 meaning no flash. It is reset once passed, before
  // the visibility checks, so it also runs out while the strip is hidden.
  const Int64 remaining = ThatWasFlashUntil != 0 ? ThatWasFlashUntil - now : 0;
  if (remaining <= 0) ThatWasFlashUntil = 0;
  if (!panPrevious || !panthatWas) return;
  if (panPrevious->Visible != panthatWas->Visible) panPrevious->SetVisible(panthatWas->Visible);
  if (!panthatWas->Visible) return;
  // Alternates in 300 ms halves: at tick 600 the quotient is 2 and the colours stay full, at 900
  // it is 3 and they are dimmed.
  const bool flash = remaining > 0 && (now / 300) % 2 != 0;
  // One hue turn takes 1200 ms; the song runs a third of a turn ahead of the singer, so the two
  // labels differ in colour.
  TZDColor c1 = RainbowColor(double(now) / 1200), c2 = RainbowColor(double(now) / 1200 + 0.33);
  if (flash) {
    c1 = WithAlpha(c1, 0.35);
    c2 = WithAlpha(c2, 0.35);
  }
  SetTextColor(Label7, c1);
  SetTextColor(lblThatWas, c1);
  SetTextColor(lblThatWasSong, c2);
}

void TfrmZUZIzidaVuvid::SyncStageStyle() {
  if (!Panel12 || !Panel10 || !ZDPanel1 || !Label1) return;
  // The border colour marks the panel as styled, so this block runs again only if something else
  // changes that colour.
  if (Panel12->BorderColor != STAGE_RED) {
    Panel12->Color = STAGE_FILL;
    Panel12->BorderColor = STAGE_RED;
    Panel12->BorderVisible = true;
    Label1->SetCaption(u"\u25CF  ON STAGE");
    Label1->TextColor = STAGE_RED;
    Panel12->Invalidate();
  }
  TZDTheme* theme = ZDPanel1->GetTheme();
  // The alpha is forced to opaque, so without a theme the result is solid black.
  const TZDColor c = (theme ? theme->Colors[ztcSelection] : 0) | 0xFF000000u;
  if (ZDPanel1->Color != c) {
    ZDPanel1->Color = c;
    ZDPanel1->Invalidate();
  }
  if (Panel10->BorderColor != c) {
    Panel10->BorderColor = c;
    Panel10->BorderVisible = true;
    Panel10->Invalidate();
  }
}

// Works out the width the column should have now, then moves the current width part of the way
// there. It has to be called repeatedly for the glide to finish.
void TfrmZUZIzidaVuvid::SyncFaderColumn() {
  if (!Panel25 || !panFaderBank || !ZDCollapsiblePanel1) return;
  // The width found on the first run becomes the base for all later targets.
  if (FaderColumnBaseWidth <= 0) FaderColumnBaseWidth = FaderColumnWidth = Panel25->Width;
  const bool expanded = ZDCollapsiblePanel1->GetExpanded();
  Single strips = 0;
  if (dxFaders) {
    dxFaders->HideStems = !expanded;
    strips = dxFaders->StripWidth;
  }
  double content =
      Panel25->PaddingLeft + Panel25->PaddingRight + panFaderBank->PaddingLeft + panFaderBank->PaddingRight;
  for (const TZDControl* c : panFaderBank->Children)
    if (c->Visible) content += c->Width;
  double target = 0;
  if (expanded) {
    target = FaderColumnBaseWidth;
    // Expanded, the column never gets narrower than its base: with base 300, content of 340 gives
    // 340 and content of 250 gives 300.
    if (strips > 0 && content >= FaderColumnBaseWidth) target = content;
  } else {
    target = std::max(content, 40.0);
    // While no strip width is known, the collapsed target is capped at the base, so content of 500
    // with base 300 gives 300.
    if (strips <= 0 && FaderColumnBaseWidth < target) target = FaderColumnBaseWidth;
  }
  const Int64 now = GetTicker();
  // The first run counts as no time passed, and a long pause as 100 ms at most, so the column does
  // not jump to its target after a stall.
  const Int64 elapsed = FaderColumnTick == 0 ? 0 : std::min<Int64>(now - FaderColumnTick, 100);
  FaderColumnTick = now;
  // The gap shrinks by a factor of e every 70 ms, whatever the call rate. From 300 towards 100, 70
  // ms leave about 173.6.
  FaderColumnWidth = target + (FaderColumnWidth - target) * std::exp(-double(elapsed) / 70);
  // The exponential approaches the target without landing on it, so the last half pixel is
  // snapped.
  if (std::abs(FaderColumnWidth - target) < 0.5) FaderColumnWidth = target;
  // FaderColumnWidth keeps the fraction while the control gets whole pixels, so small steps add up
  // without a layout for each.
  if (std::abs(Panel25->Width - FaderColumnWidth) >= 0.5)
    Panel25->SetWidth(Single(std::lround(FaderColumnWidth)));
}

void TfrmZUZIzidaVuvid::BlinkNeedsFile() {
  const bool phase = (GetTicker() / 450) % 2 == 0;
  // The step may run many times per phase, but the work below happens once per flip.
  if (phase == GNeedsFileBlink) return;
  GNeedsFileBlink = phase;
  // The first three rows the rotation list shows; their painter draws the blink.
  if (!bindRotation) return;
  for (LongInt row = 0; row < 3; ++row) {
    if (SubItemOr(bindRotation->VisibleItem(row), ROT_NEEDSFILE) != u"1") continue;
    // One rebind refreshes the list, so the search ends at the first marked row.
    flvRotation->RebindRows();
    if (NeedsFileLogCount < 3) {
      ++NeedsFileLogCount;
      Log(u"[NEEDSFILE] flashing row " + IntToStr(row) + u" phase=" + (phase ? u"True" : u"False"));
    }
    return;
  }
}

void TfrmZUZIzidaVuvid::FitSettingsColumns() {
  if (!scrollSettings || !tabSettings || !tabSettings->Visible) return;
  TZDControl* content = scrollSettings->Content();
  if (!content) return;
  Single x = 0;
  for (TZDControl* column : content->Children) {
    if (!column->Visible) continue;
    // Only visible top- or bottom-aligned children add height: paddings of 8 and 8 with two
    // children of 100, each with margins 4 and 4, give 232.
    Single height = column->PaddingTop + column->PaddingBottom;
    for (const TZDControl* c : column->Children)
      if (c->Visible && (c->Align == zalTop || c->Align == zalBottom))
        height += c->Height + c->MarginTop + c->MarginBottom;
    // Alignment is switched off first, since an aligned column would be placed by its parent and
    // not by the bounds set below.
    if (column->Align != zalNone) column->SetAlign(zalNone);
    if (column->Left != x || column->Top != 0 || std::abs(column->Height - height) > 0.5)
      column->SetBounds(x, 0, column->Width, height);
    // Hidden columns were skipped above, so they leave no gap: visible widths of 300 and 320 put
    // the columns at 0 and 300.
    x += column->Width;
  }
}

void TfrmZUZIzidaVuvid::tabControlMainChange(TObject*) {
  if (!tabControlMain) return;
  TZDTabPage* page = tabControlMain->GetActivePage();
  // The page test matters because the tab pointers may be null too, and a null page would
  // otherwise match one of them.
  if (page && page == tabKaraoke)
    tabKaraokeShow(this);
  else if (page && page == tabDebug)
    tabDebugShow(this);
  else if (page && page == VisualizersPage)
    VisMarketTabShown();
}

}  // namespace zp
