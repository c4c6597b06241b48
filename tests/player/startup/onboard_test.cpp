// Onboarding (offscreen) with a scripted station and folder picker: the pages and their buttons, the
// folder counts and their texts, a stale scan, a stored folder found in the background, storing the
// folders (and a storing failure kept open), the show page's "Take over?" question, and how the window
// ends (done, "Just open", close box).
#include "player/startup/onboard.h"

#include <SDL2/SDL.h>

#include <fstream>

#include "foundation/base/utf.h"
#include "foundation/config/app_params.h"
#include "gui/lcl/dialogs.h"
#include "gui/lcl/lcl_fixture.h"
#include "gui/lcl/select_directory.h"
#include "support/test_env.h"

namespace zp::test {
namespace {

namespace fs = std::filesystem;

// Holds the arguments of one SetLibraryFolders call. The member order matches the braces in the
// recording lambda, so the two must change together.
struct TStored {
  UnicodeString Karaoke, Filler;
  bool NoKaraoke = false, NoFiller = false;
};

// Scripts everything the window asks of the outside: the station's callbacks record into Stored
// and Went and answer from Venues and Show, while the folder picker answers from Pick. Tests call
// the window's click methods directly, then pump messages until the background work has shown its
// result.
class OnboardTest : public lcl::test::FormsTest {
 protected:
  void SetUp() override {
    lcl::test::FormsTest::SetUp();
    if (IsSkipped()) return;
    Root = MakeTempDir("onboard");
    // Empty paths keep a new window from starting with a folder. A test that wants a stored one
    // puts it before CreateFor.
    APPut(u"karaoke_path", u"");
    APPut(u"media_path", u"");
    TOnboardStation s;
    s.SetLibraryFolders = [this](const UnicodeString& k, const UnicodeString& f, bool nk, bool nf) {
      // Throws before recording, so Stored holds successful calls only.
      if (!StoreError.empty()) throw Exception(StoreError);
      Stored.push_back({k, f, nk, nf});
    };
    s.SignedIn = [] { return true; };
    s.VenuesToPick = [this](const UnicodeString&, bool& own) {
      own = true;
      return Venues;
    };
    // Show is read at the time of the call, so a test can change it between two clicks on Go.
    s.ShowAt = [this](Int64) { return Show; };
    s.Go = [this](Int64 venue, Int64, Double hours, const UnicodeString&) {
      Went.emplace_back(venue, hours);
    };
    SetOnboardStation(s);
    SetSelectDirectory([this](const UnicodeString&, const UnicodeString&, UnicodeString& chosen) {
      // An empty Pick plays a cancelled picker.
      if (Pick.empty()) return false;
      chosen = Pick;
      return true;
    });
  }
  void TearDown() override {
    // The station and picker lambdas capture this fixture, so they are taken out before it is
    // destroyed.
    SetOnboardStation({});
    SetSelectDirectory(nullptr);
    lcl::SetMessageDlgResponder(nullptr);
    lcl::test::FormsTest::TearDown();
  }
  // Makes a folder with the given number of .cdg files, each of which counts as one song; with 0
  // it exists but is empty. The returned path has no trailing slash, whereas the window reports
  // its folder with one.
  UnicodeString Folder(const std::string& name, int files) {
    const fs::path p = Root / name;
    fs::create_directories(p);
    for (int i = 0; i < files; ++i) std::ofstream(p / ("song" + std::to_string(i) + ".cdg")) << "x";
    return UTF8ToString(p.string());
  }
  bool Choose(TfrmOnboard* f, const UnicodeString& folder) {
    Pick = folder;
    f->ChooseClick();
    // The caption leaves the "Looking" text only when the scan's answer is shown, so a true result
    // means the count can be read.
    return lcl::test::PumpUntil([&] { return f->lblInfo->GetCaption() != u"Looking in this folder..."; });
  }
  bool Settled(TfrmOnboard* f) {
    // Busy alone is not enough, because lazy background work can still be waiting to change the
    // page.
    return lcl::test::PumpUntil([&] { return !f->Busy() && !f->HasLazyWork(); });
  }
  fs::path Root;
  UnicodeString Pick, StoreError;
  std::vector<TStored> Stored;
  std::vector<TStationVenue> Venues;
  TStationShow Show;
  std::vector<std::pair<Int64, Double>> Went;
};

TEST(OnboardPluralTest, SingularAndGroupedCounts) {
  EXPECT_EQ(Plural(1, u"karaoke song", u"karaoke songs"), u"1 karaoke song");
  EXPECT_EQ(Plural(0, u"song", u"songs"), u"0 songs");
  EXPECT_EQ(Plural(1234, u"song", u"songs"), u"1,234 songs");
  // Groups are counted from the right, so six digits make exactly two groups and must not begin
  // with a comma.
  EXPECT_EQ(Plural(100000, u"song", u"songs"), u"100,000 songs");
  EXPECT_EQ(Plural(1234567, u"song", u"songs"), u"1,234,567 songs");
}

// A control's place in its window: its rectangle from the window's top left corner.
TZDRect InWindow(TZDControl* c) {
  Single x = 0, y = 0;
  // Left and Top are relative to the parent, so the offsets are summed up the chain, starting with
  // the control itself. A button at 24, 18 in a row whose top is 464 comes out at 24, 482.
  for (TZDControl* p = c; p; p = p->Parent) {
    x += p->Left;
    y += p->Top;
  }
  return ZDRect(x, y, x + c->Width, y + c->Height);
}

TEST_F(OnboardTest, TheShownWindowPlacesItsBodyAndButtonsByTheirMargins) {
  TfrmOnboard* f = TfrmOnboard::CreateFor({obKaraokeFolder, obVideoFolder});
  f->Show();
  // The body 32 in from the sides and 28 below the top, the buttons' row the bottom 76: Back 100 x 40
  // 24 in and 18 below the row's top, Next 170 x 50 24 in from the right and 12 below the row's top.
  struct TCase {
    const char* Name;
    TZDControl* Control;
    TZDRect Want;
  };
  // Back is hidden on the first page, so it is switched on here to be laid out with the rest.
  f->btnBack->SetVisible(true);
  // The numbers belong to a 640 x 540 area: the body ends at 640 - 32 = 608 and 540 - 76 = 464.
  // Next ends at 640 - 24 = 616, starts at 616 - 170 = 446, and its top is 464 + 12 = 476.
  const TCase cases[] = {{"body", f->pnlBody, ZDRect(32, 28, 608, 464)},
                         {"title", f->lblTitle, ZDRect(32, 28, 608, 100)},
                         {"Back", f->btnBack, ZDRect(24, 482, 124, 522)},
                         {"Next", f->btnNext, ZDRect(446, 476, 616, 526)}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TZDRect r = InWindow(c.Control);
    EXPECT_EQ(r.Left, c.Want.Left);
    EXPECT_EQ(r.Top, c.Want.Top);
    EXPECT_EQ(r.Right, c.Want.Right);
    EXPECT_EQ(r.Bottom, c.Want.Bottom);
  }
}

TEST_F(OnboardTest, EmptyStepSetShowsNothing) {
  // Starts as true so that the check below proves the call wrote false.
  bool closed = true;
  EXPECT_FALSE(RunOnboarding({}, closed));
  EXPECT_FALSE(closed);
  EXPECT_TRUE(lcl::Application().Forms().empty());
}

TEST_F(OnboardTest, KaraokeOnlyNeedsAFolderOrADeclineAndCountsWhatItFinds) {
  TfrmOnboard* f = TfrmOnboard::CreateFor({obKaraokeFolder});
  EXPECT_EQ(f->btnNext->GetCaption(), u"Done");
  EXPECT_FALSE(f->btnNext->Enabled);
  EXPECT_FALSE(f->btnBack->Visible);
  EXPECT_EQ(f->lblTitle->GetCaption(), u"Where are your karaoke files?");
  EXPECT_EQ(f->lblPath->GetCaption(), u"No folder chosen yet.");
  struct Case {
    int Files;
    const char16_t* Info;
  };
  const Case cases[] = {{1, u"Found 1 karaoke song in it."},
                        {0,
                         u"This folder is empty for now. That's fine: put your karaoke songs in it whenever "
                         u"you're ready."},
                        {3, u"Found 3 karaoke songs in it."}};
  // The same window takes all three choices, so each text also has to replace the one before it.
  for (const Case& c : cases) {
    const UnicodeString folder = Folder("k" + std::to_string(c.Files), c.Files);
    ASSERT_TRUE(Choose(f, folder));
    EXPECT_EQ(f->lblInfo->GetCaption(), c.Info);
    EXPECT_EQ(f->lblPath->GetCaption(), folder);
    EXPECT_EQ(f->KaraokeFolder(), folder + u"/");
    EXPECT_EQ(f->lblTitle->GetCaption(), u"Your karaoke files");
    EXPECT_EQ(f->btnChoose->GetCaption(), u"Change...");
    EXPECT_TRUE(f->btnNext->Enabled);
  }
  // Declining stores "no karaoke files" and ends the window as done.
  f->SkipClick();
  ASSERT_TRUE(lcl::test::PumpUntil([&] { return f->Done(); }));
  EXPECT_EQ(f->ModalResult, lcl::mrOk);
  // One entry, although three folders were chosen: choosing stores nothing, only finishing does.
  ASSERT_EQ(Stored.size(), 1u);
  EXPECT_TRUE(Stored[0].NoKaraoke);
  // Declining also drops the folder chosen last, so no path goes out together with the "no
  // karaoke" flag.
  EXPECT_TRUE(Stored[0].Karaoke.empty());
}

TEST_F(OnboardTest, WithoutAStationHookTheFoldersGoToTheSettings) {
  // A station without callbacks replaces the scripted one, so the window has to write the settings
  // itself.
  TOnboardStation none;
  SetOnboardStation(none);
  TfrmOnboard* f = TfrmOnboard::CreateFor({obKaraokeFolder, obVideoFolder});
  EXPECT_EQ(f->btnNext->GetCaption(), u"Next");
  const UnicodeString k = Folder("karaoke", 2);
  ASSERT_TRUE(Choose(f, k));
  f->NextClick();
  EXPECT_EQ(f->StepIndex(), 1);
  EXPECT_TRUE(f->btnBack->Visible);
  EXPECT_EQ(f->btnNext->GetCaption(), u"Done");
  EXPECT_EQ(f->lblTitle->GetCaption(), u"Where is your filler music?");
  // Nothing is stored between folder pages.
  EXPECT_EQ(APGet(u"karaoke_path", u""), u"");
  f->SkipClick();
  ASSERT_TRUE(lcl::test::PumpUntil([&] { return f->Done(); }));
  EXPECT_EQ(APGet(u"karaoke_path", u""), k + u"/");
  // Both defaults are the opposite of the expected value, so a flag that was never written fails
  // the check: no_filler_videos falls back to false and no_karaoke_files to true.
  EXPECT_EQ(APGet(u"no_filler_videos", false), true);
  EXPECT_EQ(APGet(u"no_karaoke_files", true), false);
}

TEST_F(OnboardTest, AStaleScanIsDroppedAndAStoredFolderIsFoundInTheBackground) {
  const UnicodeString stored = Folder("stored", 4);
  APPut(u"karaoke_path", stored);
  TfrmOnboard* f = TfrmOnboard::CreateFor({obKaraokeFolder});
  ASSERT_TRUE(
      lcl::test::PumpUntil([&] { return f->lblInfo->GetCaption() == u"Found 4 karaoke songs in it."; }));
  EXPECT_EQ(f->KaraokeFolder(), stored + u"/");
  // Two choices in a row: only the newest scan's answer is shown.
  const UnicodeString big = Folder("big", 30), empty = Folder("empty", 0);
  // No messages are pumped between the two choices, so the answer for the 30 files cannot be shown
  // before the empty folder is picked.
  Pick = big;
  f->ChooseClick();
  Pick = empty;
  f->ChooseClick();
  ASSERT_TRUE(Settled(f));
  // Waits until the overtaken scan has ended as well; the message run after it delivers any late
  // answer before the captions are checked.
  ASSERT_TRUE(lcl::test::PumpUntil([&] { return f->CountLaneLive(u"OnboardFolder") == 0; }));
  lcl::Application().ProcessMessages();
  EXPECT_EQ(f->lblPath->GetCaption(), empty);
  EXPECT_TRUE(f->lblInfo->GetCaption().starts_with(u"This folder is empty for now."));
  // A declined step is not filled from the settings.
  TfrmOnboard* g = TfrmOnboard::CreateFor({obKaraokeFolder, obVideoFolder});
  // karaoke_path still names the stored folder, and the step is declined before any messages are
  // pumped. A background lookup that ignored the decline would fill the page again, which going
  // back would reveal.
  g->SkipClick();
  ASSERT_TRUE(Settled(g));
  g->BackClick();
  EXPECT_TRUE(g->KaraokeFolder().empty());
  EXPECT_EQ(g->lblPath->GetCaption(), u"No folder chosen yet.");
}

TEST_F(OnboardTest, AStoringFailureIsShownAndNothingIsReportedDone) {
  TfrmOnboard* f = TfrmOnboard::CreateFor({obKaraokeFolder});
  ASSERT_TRUE(Choose(f, Folder("k", 1)));
  StoreError = u"the settings disk is full";
  f->NextClick();
  ASSERT_TRUE(Settled(f));
  EXPECT_FALSE(f->Done());
  EXPECT_EQ(f->ModalResult, lcl::mrNone);
  EXPECT_EQ(f->lblStatus->GetCaption(), u"Could not save the folders: the settings disk is full");
  EXPECT_TRUE(f->btnNext->Enabled);
  // Cleared only after the window has settled, when no storing call can still be reading it.
  StoreError.clear();
  // The same window is tried again without a new choice, so the chosen folder must have survived
  // the failure.
  f->NextClick();
  ASSERT_TRUE(lcl::test::PumpUntil([&] { return f->Done(); }));
}

TEST_F(OnboardTest, FoldersAreStoredBeforeTheShowPageAndAnotherDJsShowAsks) {
  Venues = {{11, u"The Anchor", 5, u"", false, u"Thursdays"}, {12, u"Bluebird", 6, u"", true, u""}};
  TfrmOnboard* f = TfrmOnboard::CreateFor({obKaraokeFolder, obPickShow});
  const UnicodeString k = Folder("k", 1);
  ASSERT_TRUE(Choose(f, k));
  f->NextClick();
  // The page change and the venue list arrive separately, so both are awaited before the list is
  // read.
  ASSERT_TRUE(lcl::test::PumpUntil([&] { return f->StepIndex() == 1 && f->VenueLoadsShown() == 1; }));
  // The folders are already stored here, before Go is pressed, unlike between two folder pages.
  ASSERT_EQ(Stored.size(), 1u);
  EXPECT_EQ(Stored[0].Karaoke, k + u"/");
  EXPECT_EQ(f->btnNext->GetCaption(), u"Go!");
  EXPECT_EQ(f->lbShows->GetItems()->GetCount(), 2);
  EXPECT_EQ(f->lbShows->GetItemIndex(), 0);
  // Another DJ is on: No leaves the window open with an empty status.
  Show.Open = true;
  Show.DJName = u"DJ Bo";
  // The value counts days, so 21.0 / 24 is 9 PM and 7.5 / 1440 is seven and a half minutes. The
  // expected "9:07 PM" shows that the seconds are cut off and not rounded up to 9:08.
  Show.Until = 46000.0 + 21.0 / 24 + 7.5 / 1440;  // 9:07:30 PM
  std::vector<lcl::TMessageDlgInfo> asked;
  UnicodeString answer = u"No";
  // The lambda holds answer by reference, so assigning "Yes" later changes the reply without
  // installing a new responder.
  lcl::SetMessageDlgResponder([&](const lcl::TMessageDlgInfo& info) {
    asked.push_back(info);
    return answer;
  });
  f->GoClick();
  ASSERT_TRUE(Settled(f));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].Caption, u"Another DJ is on");
  EXPECT_EQ(asked[0].Message, u"DJ Bo is running a show at The Anchor until 9:07 PM.\n\nTake over the show?");
  // No must stop before the station's Go is called, not merely keep the window open.
  EXPECT_TRUE(Went.empty());
  EXPECT_FALSE(f->lblStatus->Visible);
  EXPECT_FALSE(f->Done());
  answer = u"Yes";
  f->lbShows->SetItemIndex(1);
  f->GoClick();
  ASSERT_TRUE(lcl::test::PumpUntil([&] { return f->Done(); }));
  ASSERT_EQ(Went.size(), 1u);
  // Venue 12 is the second row. The test never sets the hours, so 4.5 is what the window offers by
  // itself.
  EXPECT_EQ(Went[0], std::make_pair(Int64(12), 4.5));
}

TEST_F(OnboardTest, CloseBoxAndJustOpenEndWithoutDone) {
  // The close box on the modal window: false, closed.
  lcl::Application().QueueAsyncCall([] {
    // RunOnboarding returns only when its window has ended, so the action is queued beforehand and
    // runs inside the modal loop. The window is looked up among the open forms because the caller
    // never gets a pointer to it.
    for (lcl::TForm* w : lcl::Application().Forms())
      if (auto* f = dynamic_cast<TfrmOnboard*>(w)) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = f->WindowID();
        e.window.event = SDL_WINDOWEVENT_CLOSE;
        f->HandleEvent(&e);
      }
  });
  bool closed = false;
  EXPECT_FALSE(RunOnboarding({obVideoFolder}, closed));
  EXPECT_TRUE(closed);
  // "Just open ZeltoPlayer" on the show page: false, not closed.
  lcl::Application().QueueAsyncCall([] {
    for (lcl::TForm* w : lcl::Application().Forms())
      if (auto* f = dynamic_cast<TfrmOnboard*>(w)) f->JustOpenClick();
  });
  // closed is still true from the first run, so the check after this one proves that the call
  // resets it.
  EXPECT_FALSE(RunOnboarding({obPickShow}, closed));
  EXPECT_FALSE(closed);
  EXPECT_TRUE(Stored.empty());
}

// Without an installed picker the form layer's folder picker asks, and takes only an existing folder.
TEST_F(OnboardTest, TheFormLayersPickerTakesOnlyAnExistingFolder) {
  SetSelectDirectory(nullptr);
  const UnicodeString real = Folder("picked", 0);
  std::vector<UnicodeString> titles, errors;
  lcl::SetSelectDirectoryResponder([&](const lcl::TSelectDirectoryInfo& info) {
    titles.push_back(info.Title);
    errors.push_back(info.Error);
    // The first request has an empty Error and is answered with a missing folder; the second
    // carries the complaint and gets the real one. Hence two titles and two errors are recorded.
    return lcl::TSelectDirectoryAnswer{u"OK", info.Error.empty() ? real + u"/missing" : real};
  });
  UnicodeString chosen;
  ASSERT_TRUE(SelectDirectory(u"Where are the songs?", u"", chosen));
  EXPECT_EQ(chosen, real);
  EXPECT_EQ(titles, (std::vector<UnicodeString>{u"Where are the songs?", u"Where are the songs?"}));
  EXPECT_EQ(errors, (std::vector<UnicodeString>{u"", u"No such folder: " + real + u"/missing"}));
  lcl::SetSelectDirectoryResponder([](const lcl::TSelectDirectoryInfo&) {
    return lcl::TSelectDirectoryAnswer{u"Cancel", u""};
  });
  EXPECT_FALSE(SelectDirectory(u"Where are the songs?", real, chosen));
  // The fixture's TearDown does not reset this responder, so the test has to do it or later tests
  // would get its Cancel.
  lcl::SetSelectDirectoryResponder(nullptr);
}

}  // namespace
}  // namespace zp::test
