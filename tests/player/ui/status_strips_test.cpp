// The main window's status strips and layout helpers on the headless window: the requests and "That
// Was" strips, the stage styles, the fader column's glide, the needs-file blink and the Settings
// columns, and the fader bank the window builds and drives.
#include "player/ui/status_strips.h"

#include <cmath>

#include "gui/controls/scroll_group_box.h"
#include "gui/controls/theme.h"
#include "gui/controls/zelto_brand.h"
#include "audio/decks/deck_test_util.h"
#include "audio/effects/equalisers.h"
#include "audio/media/track_package.h"
#include "main_window_fixture.h"
#include "player/ui/deck_faders.h"

namespace zp::test {
namespace {

using StatusStripsTest = MainWindowTest;

TZDColor Alpha(TZDColor c) {
  return c >> 24;
}

TEST_F(StatusStripsTest, TheRequestsStripFollowsTheToggle) {
  auto* w = Make();
  ASSERT_NE(w->btnTakingTickets, nullptr);
  for (bool open : {true, false, true}) {
    w->btnTakingTickets->SetDown(open);
    w->SyncShowStrip();
    EXPECT_EQ(w->lblTicketsState->GetCaption(), open ? u"Requests: OPEN" : u"Requests: CLOSED");
    EXPECT_EQ(w->lblTicketsState->TextColor, open ? REQUESTS_OPEN_COLOR : REQUESTS_CLOSED_COLOR);
  }
}

TEST_F(StatusStripsTest, AFinishedPerformanceFlashesTheThatWasStripEvery300msFor30s) {
  auto* w = Make();
  TVirtualClock ticker;
  w->SyncShowStrip();
  EXPECT_FALSE(w->panPrevious->Visible);  // nothing to show yet
  w->panthatWas->SetVisible(true);
  w->ThatWasFlashUntil = GetTicker() + 30000;
  int dim = 0, bright = 0;
  for (Int64 t = 0; t < 31000; t += 50) {
    w->SyncShowStrip();
    ASSERT_TRUE(w->panPrevious->Visible);
    const Int64 now = GetTicker();
    const bool flashing = t < 30000 && (now / 300) % 2 != 0;
    const TZDColor c1 = RainbowColor(double(now) / 1200), c2 = RainbowColor(double(now) / 1200 + 0.33);
    EXPECT_EQ(Alpha(w->lblThatWas->TextColor), flashing ? 89u : 255u) << t;
    EXPECT_EQ(w->lblThatWas->TextColor & 0xFFFFFF, c1 & 0xFFFFFF) << t;
    EXPECT_EQ(w->Label7->TextColor, w->lblThatWas->TextColor);
    EXPECT_EQ(w->lblThatWasSong->TextColor & 0xFFFFFF, c2 & 0xFFFFFF) << t;
    (flashing ? dim : bright) += 1;
    ticker.Advance(50);
  }
  EXPECT_EQ(w->ThatWasFlashUntil, 0);
  EXPECT_GT(dim, 90);
  EXPECT_GT(bright, 110);
  w->panthatWas->SetVisible(false);
  w->SyncShowStrip();
  EXPECT_FALSE(w->panPrevious->Visible);
}

TEST_F(StatusStripsTest, TheStageIsStyledOnceAndTheCurrentSingerFollowsTheTheme) {
  auto* w = Make();
  w->SyncStageStyle();
  EXPECT_EQ(w->Panel12->Color, STAGE_FILL);
  EXPECT_EQ(w->Panel12->BorderColor, STAGE_RED);
  EXPECT_EQ(w->Label1->GetCaption(), u"\u25CF  ON STAGE");
  EXPECT_EQ(w->Label1->TextColor, STAGE_RED);
  const TZDColor selection = w->ZDPanel1->GetTheme()->Colors[ztcSelection] | 0xFF000000u;
  EXPECT_EQ(w->ZDPanel1->Color, selection);
  EXPECT_EQ(w->Panel10->BorderColor, selection);
  w->Label1->SetCaption(u"changed");
  w->SyncStageStyle();
  EXPECT_EQ(w->Label1->GetCaption(), u"changed");  // the on-stage panel is not restyled
  w->ApplyUITheme(u"midnight");
  w->SyncStageStyle();
  const TZDColor next = w->ZDPanel1->GetTheme()->Colors[ztcSelection] | 0xFF000000u;
  ASSERT_NE(next, selection);
  EXPECT_EQ(w->ZDPanel1->Color, next);
  EXPECT_EQ(w->Panel10->BorderColor, next);
}

TEST_F(StatusStripsTest, FoldingTheAdvancedPanelGlidesTheFaderColumnToItsContentAndBack) {
  auto* w = Make();
  w->Show();
  TVirtualClock ticker;
  w->SyncFaderColumn();
  EXPECT_EQ(w->FaderColumnBaseWidth, 350);
  double content = w->Panel25->PaddingLeft + w->Panel25->PaddingRight + w->panFaderBank->PaddingLeft +
                   w->panFaderBank->PaddingRight;
  for (const TZDControl* c : w->panFaderBank->Children)
    if (c->Visible) content += c->Width;
  ASSERT_LT(content, 350);
  ASSERT_GE(content, 40);
  w->ZDCollapsiblePanel1->SetExpanded(false);
  double expected = 350;
  for (int i = 0; i < 12; ++i) {
    ticker.Advance(64);
    w->SyncFaderColumn();
    expected = content + (expected - content) * std::exp(-64.0 / 70);
    if (std::abs(expected - content) < 0.5) expected = content;
    EXPECT_NEAR(w->Panel25->Width, expected, 0.5) << i;
  }
  EXPECT_TRUE(w->dxFaders->HideStems);
  EXPECT_EQ(w->Panel25->Width, std::round(content));
  w->ZDCollapsiblePanel1->SetExpanded(true);
  ticker.Advance(1000);  // a long pause moves the column by at most 100 ms of glide
  w->SyncFaderColumn();
  EXPECT_NEAR(w->Panel25->Width, 350 + (content - 350) * std::exp(-100.0 / 70), 0.5);
  for (int i = 0; i < 20; ++i) {
    ticker.Advance(64);
    w->SyncFaderColumn();
  }
  EXPECT_EQ(w->Panel25->Width, 350);
  EXPECT_FALSE(w->dxFaders->HideStems);
}

TEST_F(StatusStripsTest, OnlyTheFirstThreeRotationRowsBlinkForAMissingFile) {
  auto* w = Make();
  for (int r = 0; r < 4; ++r)
    w->vlvRotation->Items->Add()->SetVal(IntToStr(r), std::vector<UnicodeString>(19, u"0"));
  w->vlvRotation->GetItem(3)->SubItems->SetStrings(15, u"1");    // the fourth row needs a file
  w->vlvRotation->GetItem(0)->SetVal(u"0", {u"short", u"row"});  // too few sub-items: skipped
  w->bindRotation->SyncFromVirtual();
  // Each rebind of the list binds its four rows again.
  int binds = 0;
  w->bindRotation->BindRow = [&](TZDListRow*, TVirtualListItem*, TZDVirtualListBinder*) { ++binds; };
  const auto rebinds = [&] { return binds / 4; };
  TVirtualClock ticker;
  for (int i = 0; i < 6; ++i) {
    ticker.Advance(450);
    w->BlinkNeedsFile();
  }
  EXPECT_EQ(rebinds(), 0);
  w->vlvRotation->GetItem(1)->SubItems->SetStrings(15, u"1");
  const bool before = GNeedsFileBlink;
  w->BlinkNeedsFile();  // the same phase: nothing
  EXPECT_EQ(rebinds(), 0);
  for (int i = 0; i < 5; ++i) {
    ticker.Advance(450);
    w->BlinkNeedsFile();
    EXPECT_EQ(GNeedsFileBlink, i % 2 == 0 ? !before : before);
  }
  EXPECT_EQ(rebinds(), 5);
  const auto lines = LinesWith(u"[NEEDSFILE]");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find(u"[NEEDSFILE] flashing row 1 phase=" + UnicodeString(before ? u"False" : u"True")),
            UnicodeString::npos);
}

TEST_F(StatusStripsTest, SettingsColumnsStandSideBySideAtTheirNaturalHeights) {
  auto* w = Make();
  w->Show();
  auto* scroll = NewControl<TZDScrollBox>(w->tabSettings);
  scroll->SetAlign(zalClient);
  w->scrollSettings = scroll;
  std::vector<TZDPanel*> columns;
  for (Single width : {300.0f, 240.0f, 280.0f}) {
    auto* col = NewControl<TZDPanel>(scroll->Content());
    col->SetAlign(zalLeft);
    col->SetWidth(width);
    col->SetPadding({4, 6, 4, 8});
    for (Single h : {30.0f, 50.0f}) {
      auto* c = NewControl<TZDPanel>(col);
      c->SetAlign(zalTop);
      c->SetHeight(h);
      c->SetMargins({0, 2, 0, 3});
    }
    auto* free = NewControl<TZDPanel>(col);  // not aligned top or bottom: not counted
    free->SetBounds(0, 0, 10, 400);
    columns.push_back(col);
  }
  columns[1]->SetVisible(false);
  w->tabControlMain->SetActivePage(w->tabSettings);
  w->FitSettingsColumns();
  const Single height = 6 + 8 + 30 + 50 + 2 * 5;
  EXPECT_EQ(columns[0]->Align, zalNone);
  for (auto [col, left] : {std::pair{columns[0], 0.0f}, {columns[2], 300.0f}}) {
    EXPECT_EQ(col->Left, left);
    EXPECT_EQ(col->Top, 0);
    EXPECT_EQ(col->Height, height);
  }
  EXPECT_EQ(columns[1]->Align, zalLeft);  // hidden columns are left alone
  w->scrollSettings = nullptr;
}

TEST_F(StatusStripsTest, TheWindowBuildsTheFaderBankOverItsDecksAndTheHeartbeatDrivesIt) {
  auto* w = Make();
  ASSERT_NE(w->dxFaders, nullptr);
  ASSERT_EQ(w->dxFaders->Tracks.size(), 4u);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(w->dxFaders->Tracks[i].PT, Decks.load()->Tracks[i].get());
  EXPECT_EQ(w->dxFaders->Faders[4], w->fdrMaster);
  for (TZDKnob* k : w->dxFaders->Knobs) ASSERT_NE(k, nullptr);
  EXPECT_EQ(w->dxFaders->StemsButton, w->btnStems);
  ASSERT_NE(w->panFaderBank->FindByName(u"foldDeckFaders"), nullptr);
  ASSERT_NE(w->panFaderBank->FindByName(u"stripStem3_other"), nullptr);
  EXPECT_FALSE(w->panFaderBank->FindByName(u"stripStem0_vocals")->Visible);
  w->Show();
  THandTicker ticker;
  w->tmGUITimer(w);
  EXPECT_NE(w->dxFaders->LastTick, 0);
  EXPECT_EQ(w->fdrVid1->CaptionColor, DECK_COLOR_ACTIVE);
  EXPECT_FALSE(w->btnStems->Enabled);  // no deck on air holds a track
}

// The number of pixels of the window's frame inside the control that have exactly the colour.
LongInt PixelsOf(TfrmZUZIzidaVuvid* w, const TZDControl* c, const TZDRect& local, TZDColor colour) {
  LongInt width = 0, height = 0;
  const std::vector<LongWord> px = w->SnapPixels(width, height);
  // Without a rendered picture (a video driver that draws nothing) there are no pixels to count.
  if (px.size() < size_t(width) * size_t(height)) {
    ADD_FAILURE() << "the window gave no picture of " << width << "x" << height;
    return 0;
  }
  const double scale = double(width) / double(w->Root()->Width);
  const TZDPoint o = c->LocalToAbsolute(local.Left, local.Top);
  LongInt n = 0;
  for (LongInt y = LongInt(o.Y * scale); y < LongInt((o.Y + local.Height()) * scale) && y < height; ++y)
    for (LongInt x = LongInt(o.X * scale); x < LongInt((o.X + local.Width()) * scale) && x < width; ++x)
      if ((px[size_t(y) * size_t(width) + size_t(x)] | 0xFF000000u) == (colour | 0xFF000000u)) ++n;
  return n;
}

TEST_F(StatusStripsTest, TheWindowsFadersCarryTheDeckColoursReloadTheirEQAndThenNeedNoFrames) {
  const auto media = MakeTempDir("stripmedia");
  MakeClip(media / "song.mp4", 3);
  std::filesystem::create_directories(media / "vmq_metadata");
  SetHueTrackBuilder([](const UnicodeString&, const UnicodeString&, const UnicodeString& base) {
    WriteFileBytes(StringToUTF8(base + u".hue"), "hue");
  });
  VideoToZADVideo(false, PathText(media / "song.mp4"), PathText(media / "vmq_metadata/song.mp4"));
  APPut(u"RemasterReference", u"");
  // The karaoke backdrop shows (nobody is selected, so the editing pages are hidden) and would animate
  // its picture on every frame; still, so that only the heartbeat's own frames are counted.
  APPut(u"karaoke_backdrop_animate", u"0");
  Decks_.reset();
  Decks_ = std::make_unique<TControllerFixture>(PathText(media));
  TzpDecks* d = Decks.load();
  for (int i : {0, 1}) {
    d->Tracks[size_t(i)]->BeginLoad(u"song.mp4.params", false);
    d->Tracks[size_t(i)]->LoadFromFile(u"song.mp4.params");
    ASSERT_TRUE(d->Tracks[size_t(i)]->Loaded.load());
  }
  d->ActiveIndex = 0;
  d->InactiveIndex = 1;
  auto* w = Make();
  w->Show();
  w->tmGUITimer(w);
  ASSERT_EQ(w->dxFaders->EQLink.TrackNumber, 0);
  for (auto [fader, colour] : {std::pair{w->fdrVid1, DECK_COLOR_ACTIVE},
                               {w->fdrVid2, DECK_COLOR_NEXT},
                               {w->fdrKaraoke, DECK_COLOR_OTHER}}) {
    EXPECT_EQ(fader->CaptionColor, colour);
    EXPECT_GT(PixelsOf(w, fader, fader->LabelRect(), colour), 20) << StringToUTF8(fader->GetCaption());
  }
  // The deck's EQ changed behind the equaliser's back: shown again only once the link is marked stale.
  std::shared_ptr<Tmodosc_MultiBandEQ> eq;
  {
    std::lock_guard<std::mutex> g(d->Tracks[0]->ChainLock);
    eq = d->Tracks[0]->MultiBandEQ;
  }
  ASSERT_NE(eq, nullptr);
  eq->SetBands(1, 1.7f);
  w->tmGUITimer(w);
  EXPECT_NE(w->eqDeck->GetGain(1), 1.7f);
  w->MarkFaderEQStale();
  EXPECT_EQ(w->dxFaders->EQLink.TrackNumber, -1);
  w->tmGUITimer(w);
  EXPECT_FLOAT_EQ(w->eqDeck->GetGain(1), 1.7f);
  // Idle decks: once the window has settled, a heartbeat changes nothing that needs a frame.
  TZDSurface* surface = w->Host()->GetSurface();
  for (int i = 0; i < 10; ++i) {
    w->tmGUITimer(w);
    surface->Update(64);
    w->Host()->RenderNow();
  }
  for (int i = 0; i < 5; ++i) {
    w->tmGUITimer(w);
    EXPECT_FALSE(surface->NeedsRender()) << i;
  }
  // The decks hold their analyses (finished commands of the processor) until they go.
  w->Free();
  Decks_.reset();
  SetHueTrackBuilder(nullptr);
}

}  // namespace
}  // namespace zp::test
