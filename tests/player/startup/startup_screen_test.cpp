// The start-up screen (offscreen) with a scripted station and a fixed clock: the window and its
// theme, the rows as drawn by the software renderer, every page's choices, the keys, the sign-in
// callback after the screen has gone, the venue search (debounce, stale results, new-place row), the
// show's times and summary, and beginning a show (pending, another DJ, a new regular show).
#include "player/startup/startup_screen.h"

#include <SDL2/SDL.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "foundation/base/utf.h"
#include "foundation/config/app_params.h"
#include "foundation/strings/date_calc.h"
#include "gui/controls/zelto_brand.h"
#include "gui/lcl/dialogs.h"
#include "gui/lcl/lcl_fixture.h"
#include "player/startup/startup_times.h"
#include "support/test_env.h"

namespace zp::test {
namespace {

constexpr TZDColor kError = 0xFFFF7A5Cu;

// Saturday 19 December 2026.
TDateTime At(int day, int hour, int minute) {
  return datecalc::EncodeDateTime(2026, 12, day, hour, minute, 0, 0);
}

class StartupScreenTest : public lcl::test::FormsTest {
 protected:
  void SetUp() override {
    lcl::test::FormsTest::SetUp();
    if (IsSkipped()) return;
    APPut(u"ui_theme", u"", true);
    gZeltoPalette = Brand();
    TStartupStation s;
    s.Now = [this] { return Clock; };
    s.Offline = [this] { return Offline; };
    s.SetOffline = [this](bool v) {
      Offline = v;
      OfflineCalls.push_back(v);
    };
    s.SignedIn = [this] { return SignedIn; };
    s.SignIn = [this] {
      ++SignIns;
      SignedIn = SignInWorks;
    };
    s.SignInThen = [this](std::function<void()> done) { PendingSignIn = std::move(done); };
    s.UserNick = [] { return UnicodeString(u"Kim"); };
    s.RegularShows = [this] {
      if (!ShowsError.empty()) throw Exception(ShowsError);
      return Shows;
    };
    s.NextStart = [this](const TStationRegularShow&) { return NextStart; };
    s.Locate = [] {
      TStationLocation l;
      l.Valid = true;
      l.Source = lsAddress;
      l.City = u"Springfield";
      return l;
    };
    s.NearbyVenues = [this](const UnicodeString& search, LongInt, Double, Double) {
      const int call = ++NearbyCalls;
      if (call == 1 && HoldFirstSearch) {
        std::unique_lock l(Gate);
        GateCV.wait(l, [this] { return Released; });
      }
      std::vector<TStationVenue> v = Venues;
      if (!search.empty()) v.push_back({77, u"Found by " + search, 0, u"", false, u"", 3.0});
      ++NearbyReturned;
      return v;
    };
    s.ShowAt = [this](Int64) { return OpenShow; };
    s.SaveRegularShow = [this](const TStationRegularShow& r) {
      Saved.push_back(r);
      return Int64(555);
    };
    s.BeginShow = [this](const TStationPlan& p) {
      Begun.push_back(p);
      return OpenNow;
    };
    SetStartupStation(s);
    lcl::SetMessageDlgResponder([this](const lcl::TMessageDlgInfo& info) {
      Dialogs.push_back(info);
      return Answer;
    });
  }
  void TearDown() override {
    Release();
    SetStartupStation({});
    lcl::SetMessageDlgResponder(nullptr);
    lcl::test::FormsTest::TearDown();
  }
  void Release() {
    std::lock_guard l(Gate);
    Released = true;
    GateCV.notify_all();
  }
  static LongInt RowOf(TfrmStartup* f, UnicodeStringView caption) {
    for (size_t i = 0; i < f->Rows().size(); ++i)
      if (f->Rows()[i].Caption == caption) return LongInt(i);
    return -1;
  }
  static std::vector<UnicodeString> Captions(TfrmStartup* f) {
    std::vector<UnicodeString> c;
    for (const TChoiceRow& r : f->Rows()) c.push_back(r.Caption);
    return c;
  }
  // Selects the row and presses Next.
  static void Choose(TfrmStartup* f, UnicodeStringView caption) {
    const LongInt i = RowOf(f, caption);
    ASSERT_GE(i, 0) << StringToUTF8(caption);
    f->List->SetItemIndex(i);
    f->NextClick();
  }
  static bool Settled(TfrmStartup* f) {
    return lcl::test::PumpUntil([f] {
      return !f->Busy() && !f->HasLazyWork() && f->CountLaneLive(u"StartupVenues") == 0 &&
             f->CountLaneQueue(u"StartupVenues") == 0 && f->CountLaneLive(u"StartupShows") == 0 &&
             f->CountLaneQueue(u"StartupShows") == 0;
    });
  }
  // Signed in, on the when page of a pop-up show at "The Rose".
  TfrmStartup* AtWhenPage(TChoiceKind kind = ckPopup) {
    SignedIn = true;
    Venues = {{12, u"The Rose", 9, u"", false, u"", 1.609344}};
    TfrmStartup* f = TfrmStartup::CreateAt(spShows, false);
    EXPECT_TRUE(Settled(f));
    Choose(f, kind == ckNewRegular ? u"New regular show" : u"New pop-up show");
    EXPECT_TRUE(Settled(f));
    Choose(f, u"The Rose");
    EXPECT_EQ(f->Page(), spWhen);
    return f;
  }

  TDateTime Clock = At(19, 21, 7), NextStart = 0;
  bool Offline = false, SignedIn = false, SignInWorks = false, OpenNow = true;
  int SignIns = 0;
  std::vector<bool> OfflineCalls;
  std::function<void()> PendingSignIn;
  std::vector<TStationRegularShow> Shows;
  UnicodeString ShowsError;
  std::vector<TStationVenue> Venues;
  TStationShow OpenShow;
  std::vector<TStationRegularShow> Saved;
  std::vector<TStationPlan> Begun;
  std::vector<lcl::TMessageDlgInfo> Dialogs;
  UnicodeString Answer = u"Yes";
  std::atomic<int> NearbyCalls{0}, NearbyReturned{0};
  bool HoldFirstSearch = false, Released = false;
  std::mutex Gate;
  std::condition_variable GateCV;
};

TEST_F(StartupScreenTest, TheWindowItsLayoutAndTheThemeThatPersists) {
  TfrmStartup* f = TfrmStartup::CreateAt(spMode, false);
  EXPECT_EQ(f->Width(), 1080);
  EXPECT_EQ(f->Height(), 680);
  EXPECT_EQ(f->Caption(), u"ZeltoPlayer");
  // First use: the brand palette is in force and selected.
  EXPECT_EQ(gZeltoPalette.Key, u"zelto");
  EXPECT_EQ(f->ThemeBox->GetItemIndex(), 0);
  EXPECT_EQ(f->Title->TextColor, 0xFFF4B740u);
  EXPECT_EQ(f->Kicker->GetCaption(), u"WELCOME");
  EXPECT_FALSE(f->BackButton->Visible);
  EXPECT_FALSE(f->Search->Visible);
  EXPECT_EQ(f->List->Top, 168);
  EXPECT_EQ(f->List->Bottom(), 530);
  f->Show();
  const TRect wa = f->WorkAreaAt({f->Left(), f->Top()});
  EXPECT_EQ(f->Left(), wa.Left + std::max<LongInt>(0, (wa.Width() - 1080) / 2));
  EXPECT_EQ(f->Top(), wa.Top + std::max<LongInt>(0, (wa.Height() - 680) / 2));
  // The background drifts frame by frame.
  ASSERT_TRUE(lcl::test::PumpUntil([f] { return f->Back->Time > 0; }));

  // Another palette recolours at once and is stored; an error status keeps its colour.
  f->SetStatus(u"Something failed", true);
  const std::vector<TZeltoPalette> all = ZeltoPalettes();
  const TZeltoPalette& other = all[3];
  TLogCapture log(u"Startup: theme ");
  f->ThemeBox->SetItemIndex(3);
  EXPECT_EQ(gZeltoPalette.Key, other.Key);
  EXPECT_EQ(APGet(u"ui_theme", u""), other.Key);
  EXPECT_EQ(log.Lines().size(), 1u);
  EXPECT_TRUE(log.Contains(u"Startup: theme " + other.Name));
  EXPECT_EQ(f->Title->TextColor, other.Accent);
  EXPECT_EQ(f->Subtitle->TextColor, other.Text);
  EXPECT_EQ(f->ThemeLabel->TextColor, other.TextDim);
  EXPECT_EQ(f->WindowColour(), other.Background);
  EXPECT_EQ(f->Status->TextColor, kError);
  // Choosing it again changes nothing; a plain status then takes the new dimmed colour.
  f->ThemeChange();
  EXPECT_EQ(log.Lines().size(), 1u);
  f->SetStatus(u"Looking...", false);
  f->ThemeBox->SetItemIndex(4);
  EXPECT_EQ(f->Status->TextColor, all[4].TextDim);
  f->Free();

  // A later start begins with the stored palette.
  gZeltoPalette = Brand();
  TfrmStartup* again = TfrmStartup::CreateAt(spMode, false);
  EXPECT_EQ(gZeltoPalette.Key, all[4].Key);
  EXPECT_EQ(again->ThemeBox->GetItemIndex(), 4);
  again->Free();
}

TEST_F(StartupScreenTest, RowsAsDrawnSelectedInThePalettesAmberHotAlwaysTheSameBrown) {
  TfrmStartup* f = TfrmStartup::CreateAt(spMode, false);
  f->Host()->SetRendererKind(zrkSoftware);
  f->Host()->SetAutoRender(false);
  f->Show();
  ASSERT_EQ(f->Host()->GetRendererName(), u"Software");
  // A point near the bottom right of a row, clear of the text, the dot and the sheen.
  const auto spot = [f](LongInt row) {
    const TZDRect r = f->List->ItemRect(row);
    return f->List->LocalToAbsolute(r.Right - 40, r.Bottom - 8);
  };
  const auto pixel = [f](TZDPoint p) {
    f->Host()->RenderNow();
    const std::vector<LongWord> px = f->Host()->ReadPixels();
    return px.at(size_t(LongInt(p.Y)) * size_t(f->Host()->DeviceWidth()) + size_t(LongInt(p.X))) & 0xFFFFFFu;
  };
  const auto near = [](LongWord got, LongWord want, int tol) {
    for (int shift : {0, 8, 16})
      if (std::abs(int(got >> shift & 0xFF) - int(want >> shift & 0xFF)) > tol) return false;
    return true;
  };
  const TZDPoint hotSpot = spot(1);
  f->Host()->MouseMove({}, LongInt(hotSpot.X), LongInt(hotSpot.Y));
  ASSERT_EQ(f->List->HotRow(), 1);
  for (LongInt theme : {0, 5}) {
    f->ThemeBox->SetItemIndex(theme);
    const LongWord selected = pixel(spot(0)), hot = pixel(hotSpot);
    EXPECT_TRUE(near(selected, gZeltoPalette.Highlight & 0xFFFFFFu, 2)) << std::hex << selected;
    EXPECT_TRUE(near(hot, 0x3A2614u, 6)) << std::hex << hot;
  }
  // Not under the mouse: the palette's card colour.
  f->Host()->MouseMove({}, 10, 10);
  f->ThemeBox->SetItemIndex(0);
  EXPECT_TRUE(near(pixel(hotSpot), 0x2A1B0Fu, 6));
}

// The background is left out under the opaque art strip: the frame does not change by it (beyond rounding).
TEST_F(StartupScreenTest, LeavingOutTheBackgroundUnderTheArtStripLeavesTheFrameAsItWas) {
  TfrmStartup* f = TfrmStartup::CreateAt(spMode, false);
  f->Host()->SetRendererKind(zrkSoftware);
  f->Host()->SetAutoRender(false);
  f->Show();
  ASSERT_EQ(f->Host()->GetRendererName(), u"Software");
  ASSERT_EQ(f->Back->CoveredLeft, 430);
  // Still frames: nothing moves between the two.
  for (TZDControl* c : std::initializer_list<TZDControl*>{f->Back, f->Art, f->NextButton, f->BackButton})
    c->StopAnimation();
  f->Host()->RenderNow();
  const std::vector<LongWord> clipped = f->Host()->ReadPixels();
  f->Back->CoveredLeft = 0;
  f->Back->Invalidate();
  f->Host()->RenderNow();
  const std::vector<LongWord> full = f->Host()->ReadPixels();
  ASSERT_EQ(clipped.size(), size_t(1080) * 680);
  // The cut glow triangles interpolate their colours from new corners: a rounding step at most.
  int most = 0;
  for (size_t i = 0; i < full.size(); ++i)
    for (int shift : {0, 8, 16, 24})
      most = std::max(most, std::abs(int(clipped[i] >> shift & 0xFF) - int(full[i] >> shift & 0xFF)));
  EXPECT_LE(most, 1);
}

TEST_F(StartupScreenTest, ModePageOfflineOnlineAndTheSignInStep) {
  TfrmStartup* f = TfrmStartup::CreateAt(spMode, false);
  EXPECT_EQ(Captions(f), (std::vector<UnicodeString>{u"Online", u"Offline"}));
  EXPECT_EQ(f->Rows()[0].Detail,
            u"Sign in to " + WebServiceName() + u": your shows, song requests, cloud library and file sync");
  EXPECT_EQ(f->List->GetItemIndex(), 0);
  // Escape on the first page is not the page's.
  Word key = 27;
  f->PageKeyDown(key);
  EXPECT_EQ(key, 27);

  // Online without a session: the background sign-in runs; Enter meanwhile does nothing.
  f->PageKeyDown(key = 13);
  EXPECT_EQ(key, 0);
  EXPECT_EQ(OfflineCalls, std::vector<bool>{false});
  EXPECT_TRUE(f->Busy());
  EXPECT_FALSE(f->NextButton->Enabled);
  EXPECT_EQ(f->Status->GetCaption(), u"Signing in...");
  ASSERT_TRUE(PendingSignIn);
  auto first = std::exchange(PendingSignIn, nullptr);
  f->PageKeyDown(key = 13);
  EXPECT_EQ(key, 0);
  EXPECT_FALSE(PendingSignIn) << "no second sign-in";
  first();
  EXPECT_FALSE(f->Busy());
  EXPECT_TRUE(f->NextButton->Enabled);
  EXPECT_EQ(f->Page(), spMode);
  EXPECT_EQ(f->Status->GetCaption(), u"Not signed in. Sign in to play online, or pick Offline.");
  EXPECT_TRUE(f->StatusIsError());

  // Signed in by the callback: the purpose page, and Escape goes back.
  f->NextClick();
  SignedIn = true;
  std::exchange(PendingSignIn, nullptr)();
  EXPECT_EQ(f->Page(), spPurpose);
  EXPECT_EQ(f->Title->GetCaption(), u"Hi, Kim!");
  EXPECT_EQ(f->Kicker->GetCaption(), u"SIGNED IN");
  EXPECT_TRUE(f->SwitchLink->Visible);
  EXPECT_EQ(f->SwitchLink->GetCaption(), u"Not Kim? Sign in as someone else");
  EXPECT_TRUE(f->BackButton->Visible);
  f->PageKeyDown(key = 27);
  EXPECT_EQ(key, 0);
  EXPECT_EQ(f->Page(), spMode);

  // A sign-in that answers after the screen has gone touches nothing.
  SignedIn = false;
  f->NextClick();
  ASSERT_TRUE(PendingSignIn);
  f->Free();
  SignedIn = true;
  std::exchange(PendingSignIn, nullptr)();

  // Offline ends the screen with its choice.
  TfrmStartup* g = TfrmStartup::CreateAt(spMode, false);
  TLogCapture log(u"Startup: 1 ");
  Choose(g, u"Offline");
  EXPECT_EQ(g->Choice(), scOffline);
  EXPECT_TRUE(Offline);
  EXPECT_TRUE(log.Contains(u"Startup: 1 (0 closed, 1 offline, 2 playing, 3 library, 4 show)"));
  g->Free();
}

TEST_F(StartupScreenTest, SwitchingUserSignsOutAndInAgainOrFallsBackToTheFirstPage) {
  SignedIn = true;
  int signOuts = 0;
  TStartupStation s = StartupStation();
  s.SignOut = [&] {
    ++signOuts;
    SignedIn = false;
    throw Exception(u"Database error");
  };
  SetStartupStation(s);
  TfrmStartup* f = TfrmStartup::CreateAt(spMode, false);
  Choose(f, u"Online");
  Choose(f, u"Start my show");
  ASSERT_TRUE(Settled(f));
  ASSERT_EQ(f->Page(), spShows);
  // Signed in again as someone else: the same page for the new user; a failed sign-out is only logged.
  SignInWorks = true;
  TLogCapture log(u"Startup: sign-out: ");
  f->SwitchClick();
  EXPECT_TRUE(f->Busy());
  ASSERT_TRUE(Settled(f));
  EXPECT_EQ(signOuts, 1);
  EXPECT_EQ(SignIns, 1);
  EXPECT_TRUE(log.Contains(u"Startup: sign-out: Database error"));
  EXPECT_EQ(f->Page(), spShows);
  EXPECT_EQ(f->History().size(), 2u);
  // The sign-in box cancelled: back on the first page with no way back.
  SignInWorks = false;
  f->SwitchClick();
  ASSERT_TRUE(Settled(f));
  EXPECT_EQ(f->Page(), spMode);
  EXPECT_TRUE(f->History().empty());
  EXPECT_FALSE(f->BackButton->Visible);
  EXPECT_EQ(f->Status->GetCaption(), u"Not signed in. Sign in to play online, or pick Offline.");
  f->Free();
}

TEST_F(StartupScreenTest, EntryPointsClosedWindowsAndShowSetupFirstSignsIn) {
  // The close box on any page gives scClosed.
  lcl::Application().QueueAsyncCall([] {
    for (lcl::TForm* w : lcl::Application().Forms())
      if (auto* f = dynamic_cast<TfrmStartup*>(w)) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = f->WindowID();
        e.window.event = SDL_WINDOWEVENT_CLOSE;
        f->HandleEvent(&e);
      }
  });
  EXPECT_EQ(RunStartup(), scClosed);
  EXPECT_TRUE(lcl::Application().Forms().empty());
  // Purpose page choices end the screen.
  SignedIn = true;
  lcl::Application().QueueAsyncCall([] {
    for (lcl::TForm* w : lcl::Application().Forms())
      if (auto* f = dynamic_cast<TfrmStartup*>(w)) {
        Choose(f, u"Online");
        Choose(f, u"Manage my library and files");
      }
  });
  EXPECT_EQ(RunStartup(), scLibrary);

  // Show set-up while offline leaves offline mode first; a cancelled sign-in shows no screen.
  Offline = true;
  SignedIn = false;
  OfflineCalls.clear();
  EXPECT_FALSE(RunShowSetup());
  EXPECT_EQ(OfflineCalls, std::vector<bool>{false});
  EXPECT_EQ(SignIns, 1);
  EXPECT_TRUE(lcl::Application().Forms().empty());
  // Signed in: the show pages with no way back; closing returns false.
  SignInWorks = true;
  bool sawShows = false;
  lcl::Application().QueueAsyncCall([&] {
    for (lcl::TForm* w : lcl::Application().Forms())
      if (auto* f = dynamic_cast<TfrmStartup*>(w)) {
        sawShows = f->Page() == spShows && !f->BackButton->Visible;
        f->Close();
      }
  });
  EXPECT_FALSE(RunShowSetup());
  EXPECT_TRUE(sawShows);
  EXPECT_EQ(SignIns, 2);
}

TEST_F(StartupScreenTest, ShowsPageRowsTodaysShowPreselectedAndALoadFailure) {
  SignedIn = true;
  TfrmStartup* f = TfrmStartup::CreateAt(spShows, false);
  ASSERT_TRUE(Settled(f));
  EXPECT_EQ(Captions(f), (std::vector<UnicodeString>{u"New pop-up show", u"New regular show"}));
  EXPECT_EQ(f->List->GetItemIndex(), 0);
  f->Free();

  TStationRegularShow fri{1, false, 10, 3, u"Friday Bar", u"", 5, 20 * 60, 60, 15};
  TStationRegularShow sat{2, false, 11, 3, u"Saturday Club", u"", 6, 21 * 60, -1, 15};
  TStationRegularShow guild{0, true, 12, 3, u"Guild Hall", u"The Singers", 6, -1, -1, 15};
  TStationRegularShow bare{3, false, 13, 3, u"Anytime Pub", u"", -1, -1, -1, 15};
  Shows = {fri, sat, guild, bare};
  f = TfrmStartup::CreateAt(spShows, false);
  ASSERT_TRUE(Settled(f));
  ASSERT_EQ(f->Rows().size(), 6u);
  EXPECT_EQ(f->Rows()[1].Detail, u"Fridays 8:00 PM - 1:00 AM");
  EXPECT_EQ(f->Rows()[3].Detail, u"Saturdays, The Singers");
  EXPECT_EQ(f->Rows()[4].Detail, u"Your regular show");
  EXPECT_EQ(f->List->GetItemIndex(), 2) << "the first show on today's weekday";
  f->Free();

  ShowsError = u"Database error";
  f = TfrmStartup::CreateAt(spShows, false);
  ASSERT_TRUE(Settled(f));
  EXPECT_EQ(f->Status->GetCaption(), u"Your regular shows could not be loaded: Database error");
  EXPECT_TRUE(f->StatusIsError());
  EXPECT_EQ(Captions(f), (std::vector<UnicodeString>{u"New pop-up show", u"New regular show"}));
  f->Free();
}

TEST_F(StartupScreenTest, WherePageSearchesAfterAPauseDropsStaleResultsAndOffersANewPlace) {
  SignedIn = true;
  Venues = {{12, u"The Rose", 9, u"", true, u"", 1.609344}, {13, u"Far Away Inn", 9, u"", false, u"", -1}};
  HoldFirstSearch = true;
  TfrmStartup* f = TfrmStartup::CreateAt(spShows, false);
  ASSERT_TRUE(Settled(f));
  Choose(f, u"New pop-up show");
  EXPECT_EQ(f->Page(), spWhere);
  EXPECT_TRUE(f->Search->Visible);
  EXPECT_EQ(f->List->Top, 218);
  EXPECT_EQ(f->List->Bottom(), 530);
  EXPECT_EQ(f->Subtitle->GetCaption(), u"Finding where this computer is...");
  EXPECT_EQ(f->Kicker->GetCaption(), u"YOUR SHOW  \u00B7  WHERE");
  const LongInt first = f->VenueRequest();
  ASSERT_TRUE(lcl::test::PumpUntil([this] { return NearbyCalls.load() == 1; }));
  // Typing restarts the pause; the search runs once the timer fires.
  f->Search->SetText(u"The R");
  f->Search->SetText(u"  the ROSE ");
  EXPECT_EQ(f->VenueRequest(), first);
  EXPECT_TRUE(f->SearchTimer->Enabled());
  ASSERT_TRUE(lcl::test::PumpUntil([&] { return f->VenueResultsShown() == 1; }));
  EXPECT_EQ(f->VenueRequest(), first + 1);
  EXPECT_FALSE(f->SearchTimer->Enabled());
  // The venue named like the search (letter case and spaces aside) adds no new-place row.
  EXPECT_EQ(Captions(f), (std::vector<UnicodeString>{u"The Rose", u"Far Away Inn", u"Found by the ROSE"}));
  EXPECT_EQ(f->Rows()[0].Detail, u"1.0 mi away. You have a show here");
  EXPECT_EQ(f->Rows()[1].Detail, u"");
  EXPECT_EQ(f->Subtitle->GetCaption(), u"Are you at The Rose? Pick the place, nearest first.");
  // The first search ends late: its venues are dropped.
  const std::vector<UnicodeString> shown = Captions(f);
  Release();
  ASSERT_TRUE(lcl::test::PumpUntil([this] { return NearbyReturned.load() == 2; }));
  ASSERT_TRUE(Settled(f));
  EXPECT_EQ(f->VenueResultsShown(), 1);
  EXPECT_EQ(Captions(f), shown);

  // Another name gets a new-place row near the place found; Yes adds it and moves on.
  f->Search->SetText(u"Rosie's");
  ASSERT_TRUE(lcl::test::PumpUntil([&] { return f->VenueResultsShown() == 2; }));
  const LongInt row = RowOf(f, u"Somewhere new: Rosie's");
  ASSERT_GE(row, 0);
  EXPECT_EQ(f->Rows()[size_t(row)].Detail, u"Add it as a new place (near Springfield)");
  TStartupStation s = StartupStation();
  s.AddVenue = [](const UnicodeString& name, Double, Double) {
    return TStationVenue{99, name, 0, u"", true, u"", 0};
  };
  SetStartupStation(s);
  Choose(f, u"Somewhere new: Rosie's");
  ASSERT_TRUE(Settled(f));
  ASSERT_EQ(Dialogs.size(), 1u);
  EXPECT_EQ(Dialogs[0].Caption, u"A new place");
  EXPECT_EQ(Dialogs[0].Message,
            u"Add \"Rosie's\" as a new place on " + WebServiceName() + u", near Springfield?");
  EXPECT_EQ(f->Page(), spWhen);
  EXPECT_EQ(f->Subtitle->GetCaption(), u"Pop-up show at Rosie's.");
  // Back returns to the where page, which looks the places up again; an empty name is refused.
  f->BackClick();
  ASSERT_TRUE(Settled(f));
  f->Search->SetText(u"");
  ASSERT_TRUE(lcl::test::PumpUntil([&] { return f->VenueResultsShown() == 4; }));
  Choose(f, u"Somewhere new");
  EXPECT_EQ(f->Status->GetCaption(), u"Type the name of the place first.");
  EXPECT_EQ(Dialogs.size(), 1u);
  f->Free();
}

TEST_F(StartupScreenTest, WhenPageTimesSummaryAndAPendingShow) {
  TfrmStartup* f = AtWhenPage();
  EXPECT_EQ(f->Kicker->GetCaption(), u"YOUR SHOW  \u00B7  WHEN");
  EXPECT_TRUE(f->WhenPanel->Visible);
  EXPECT_FALSE(f->List->Visible);
  EXPECT_EQ(f->StartBox->GetText(), u"Now (9:07 PM)");
  EXPECT_EQ(f->CloseBox->GetText(), u"Tomorrow 1:30 AM   (4 h 23 min)");
  EXPECT_EQ(f->OpenMinutes->GetValue(), 15);
  EXPECT_EQ(f->Summary->GetCaption(),
            u"Song requests open as soon as you start the show, and close at 1:30 AM.");
  EXPECT_EQ(f->NextButton->GetCaption(), u"Start the show!");
  // A later start keeps the show's length and schedules the requests.
  f->StartBox->SetItemIndex(4);
  EXPECT_EQ(f->StartBox->GetText(), u"Today 10:00 PM");
  EXPECT_EQ(f->CloseBox->GetText(), u"Tomorrow 2:30 AM   (4 h 30 min)");
  EXPECT_EQ(f->Summary->GetCaption(),
            u"Song requests open today at 9:45 PM and close at 2:30 AM. ZeltoPlayer opens "
            u"them by itself: leave it running.");
  EXPECT_EQ(f->NextButton->GetCaption(), u"Schedule it");
  // Stored as pending: confirmed by the "is set" message, and the screen ends with a show.
  OpenNow = false;
  f->NextClick();
  ASSERT_TRUE(lcl::test::PumpUntil([&] { return f->Choice() == scShow; }));
  ASSERT_EQ(Begun.size(), 1u);
  EXPECT_EQ(Begun[0].VenueID, 12);
  EXPECT_EQ(Begun[0].BookID, 0) << "the station picks the book";
  EXPECT_DOUBLE_EQ(Begun[0].Start, At(19, 22, 0));
  EXPECT_NEAR(Begun[0].Opens, At(19, 21, 45), 1e-9);
  EXPECT_DOUBLE_EQ(Begun[0].Closes, At(20, 2, 30));
  EXPECT_TRUE(Saved.empty());
  ASSERT_EQ(Dialogs.size(), 1u);
  EXPECT_EQ(Dialogs[0].Message,
            u"Your show at The Rose is set.\r\n\r\nSong requests open today at 9:45 PM. Leave "
            u"ZeltoPlayer running: it opens them by itself.");
  f->Free();
}

TEST_F(StartupScreenTest, AnotherDJsShowAskedBeforeTakingOverAndANewRegularShowIsSaved) {
  TfrmStartup* f = AtWhenPage();
  OpenShow = {};
  OpenShow.Open = true;
  OpenShow.Until = At(19, 23, 0);
  OpenShow.DJName = u"Alex";
  Answer = u"No";
  f->NextClick();
  ASSERT_TRUE(Settled(f));
  ASSERT_EQ(Dialogs.size(), 1u);
  EXPECT_EQ(Dialogs[0].Caption, u"Another DJ is on");
  EXPECT_EQ(Dialogs[0].Message,
            u"Alex is running a show at The Rose until 11:00 PM.\r\n\r\nTake over the show?");
  EXPECT_EQ(f->Page(), spWhen);
  EXPECT_TRUE(f->NextButton->Enabled);
  EXPECT_EQ(f->Status->GetCaption(), u"");
  EXPECT_TRUE(Begun.empty());
  // Yes opens the show now: no message, the screen ends with a show.
  Answer = u"Yes";
  f->NextClick();
  ASSERT_TRUE(lcl::test::PumpUntil([&] { return f->Choice() == scShow; }));
  EXPECT_EQ(Dialogs.size(), 2u);
  EXPECT_EQ(Begun.size(), 1u);
  f->Free();

  // A new regular show is saved from the plan (start on the nearest quarter hour) and begun under its id.
  OpenShow = {};
  f = AtWhenPage(ckNewRegular);
  EXPECT_EQ(f->Subtitle->GetCaption(), u"Your regular show at The Rose. It is saved for next time.");
  EXPECT_EQ(f->Summary->GetCaption(),
            u"Song requests open as soon as you start the show, and close at 1:30 "
            u"AM.\r\n\r\nSaved as your regular show: Saturdays at 9:00 PM.");
  f->OpenMinutes->SetValue(30);
  f->NextClick();
  ASSERT_TRUE(lcl::test::PumpUntil([&] { return f->Choice() == scShow; }));
  ASSERT_EQ(Saved.size(), 1u);
  EXPECT_EQ(Saved[0].VenueID, 12);
  EXPECT_EQ(Saved[0].Weekday, 6);
  EXPECT_EQ(Saved[0].StartMinute, 21 * 60);
  EXPECT_EQ(Saved[0].EndMinute, 90);
  EXPECT_EQ(Saved[0].OpenMinutes, 30);
  ASSERT_EQ(Begun.size(), 2u);
  EXPECT_EQ(Begun[1].ShowID, 555);
  f->Free();
}

TEST_F(StartupScreenTest, ARegularShowStartsAtItsNextStartAndRunsToItsEnd) {
  SignedIn = true;
  Clock = At(19, 17, 7);
  NextStart = At(19, 20, 0);
  Shows = {{2, false, 11, 3, u"Saturday Club", u"", 6, 20 * 60, 23 * 60, 20}};
  TfrmStartup* f = TfrmStartup::CreateAt(spShows, false);
  ASSERT_TRUE(Settled(f));
  Choose(f, u"Saturday Club");
  ASSERT_EQ(f->Page(), spWhen);
  EXPECT_EQ(f->Subtitle->GetCaption(), u"Your regular show at Saturday Club.");
  EXPECT_EQ(f->StartBox->GetText(), u"Today 8:00 PM");
  EXPECT_EQ(f->CloseBox->GetText(), u"Today 11:00 PM   (3 h)");
  EXPECT_EQ(f->OpenMinutes->GetValue(), 20);
  // Next on the when page without a closing time is refused.
  f->CloseBox->SetItemIndex(-1);
  f->NextClick();
  EXPECT_EQ(f->Status->GetCaption(), u"Pick when the show starts and closes.");
  EXPECT_TRUE(f->StatusIsError());
  f->Free();
}

}  // namespace
}  // namespace zp::test
