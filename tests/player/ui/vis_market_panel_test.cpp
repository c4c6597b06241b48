// The Visualizers tab against a fake marketplace table, on a surface drawn by the software renderer.
// The tab's background steps are queued by a hand-run work hook, so a test decides when each step and
// its finishing step run (and in which order): late answers, stopped jobs and stale loads are shown
// exactly. Covered: the store list (empty, unreachable, the visualizer in use selected, late list and
// cover loads dropped), the row's cover and the gallery's hero picture edge to edge, the detail page's
// late screenshots, the versions box and the Use button's states, install with Stop and resume, use,
// remove, the channels, the publish page and the publisher's screenshot and description tools.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>

#include "audio/media/media_process.h"
#include "data/backend/kj_session.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "gui/controls/buttons.h"
#include "gui/controls/combo_box.h"
#include "gui/controls/edit.h"
#include "gui/controls/list_box.h"
#include "gui/controls/memo.h"
#include "gui/controls/panel_label.h"
#include "gui/lcl/dialogs.h"
#include "gui/lcl/file_dialog.h"
#include "gui/lcl/lcl_fixture.h"
#include "player/startup/startup_screen.h"
#include "player/ui/mkt_gallery.h"
#include "player/ui/vis_market_panel.h"
#include "support/gui_test_surface.h"
#include "support/test_env.h"

namespace zp::test {
namespace {

namespace fs = std::filesystem;
using vistab::TMktInstalled;
using vistab::TMktMedia;
using vistab::TMktPublishRequest;
using vistab::TMktRelease;
using vistab::TMktVisualizer;

UnicodeString U(const fs::path& p) {
  return UTF8ToString(p.string());
}

// A solid picture written by ffmpeg.
void MakeSolid(const fs::path& file, const char* colour, const char* size) {
  TMediaRun run;
  run.App = u"/usr/bin/ffmpeg";
  run.Args = {
      u"-hide_banner", u"-loglevel",
      u"error",        u"-y",
      u"-f",           u"lavfi",
      u"-i",           u"color=c=" + UTF8ToString(colour) + u":size=" + UTF8ToString(size) + u",format=rgb24",
      u"-frames:v",    u"1",
      U(file)};
  RunMediaProgram(run);
  ASSERT_EQ(run.ExitStatus, 0) << file;
}

// The fake marketplace: records in memory, every call counted, and a hook inside the install that
// lets a test press Stop while it runs.
struct TFakeMarket {
  std::vector<TMktVisualizer> Vis;
  std::map<Int64, std::vector<TMktRelease>> Rel;
  std::map<Int64, LongInt> Unfinished;
  std::map<Int64, std::vector<TMktMedia>> Shots;
  std::map<Int64, UnicodeString> Files;  // mediaid -> picture
  std::vector<TMktInstalled> Inst;
  UnicodeString Followed = u"stable";
  UnicodeString Unreachable;  // the store's error while not empty
  std::function<void(Int64 done)> DuringInstall;
  LongInt Installs = 0, InstallCalls = 0;
  std::vector<std::pair<Int64, UnicodeString>> ChannelMoves;
  std::vector<Int64> Removed, RemovedShots;
  std::vector<UnicodeString> Added;
  UnicodeString AddFails;
  std::vector<std::pair<Int64, UnicodeString>> Descriptions;
  std::vector<TMktPublishRequest> Published;
  UnicodeString PublishFails;

  void Install(TVisMarketCalls& c) {
    c.Visualizers = [this] {
      if (!Unreachable.empty()) throw Exception(Unreachable);
      return Vis;
    };
    c.Installs = [this] {
      ++Installs;
      return Inst;
    };
    c.Releases = [this](Int64 visid, const UnicodeString& platform) {
      EXPECT_EQ(platform, u"linux");
      return Rel[visid];
    };
    c.UnfinishedReleases = [this](Int64 visid, const UnicodeString&) { return Unfinished[visid]; };
    c.Media = [this](Int64 visid) { return Shots[visid]; };
    c.MediaFile = [this](const TMktMedia& m) {
      if (!Files.count(m.mediaid)) throw Exception(u"No such screenshot");
      return Files[m.mediaid];
    };
    c.InstallForPath = [this](const UnicodeString& path, TMktInstalled& inst) {
      for (const TMktInstalled& i : Inst)
        if (i.LaunchFile == path) {
          inst = i;
          return true;
        }
      return false;
    };
    c.Install = [this](const TMktRelease& rel, const TMktProgressProc& progress,
                       const TMktCancelFunc& cancel) {
      ++InstallCalls;
      const Int64 total = 3000000;
      for (Int64 done = 0; done <= total; done += 500000) {
        if (cancel && cancel()) throw Exception(u"Stopped");
        if (progress) progress(u"Downloading " + rel.visname, done, total);
        if (DuringInstall) DuringInstall(done);
      }
      TMktInstalled inst;
      inst.releaseid = rel.releaseid;
      inst.slug = rel.slug;
      inst.name = rel.visname;
      inst.version = rel.version;
      inst.origin = u"download";
      inst.folder = u"/installs/" + rel.slug + u"/" + rel.version;
      inst.LaunchFile = inst.folder + u"/" + rel.visname + u".zvis/" + rel.visname;
      Inst.push_back(inst);
      return inst;
    };
    c.RemoveInstall = [this](const TMktInstalled& inst) {
      Removed.push_back(inst.releaseid);
      std::erase_if(Inst, [&](const TMktInstalled& i) { return i.releaseid == inst.releaseid; });
    };
    c.SetChannel = [this](Int64 releaseid, const UnicodeString& channel) {
      ChannelMoves.emplace_back(releaseid, channel);
    };
    c.Publish = [this](const TMktPublishRequest& r, const TMktProgressProc&, const TMktCancelFunc&) {
      if (!PublishFails.empty()) throw Exception(PublishFails);
      Published.push_back(r);
      TMktVisualizer v;
      v.visid = 100 + Int64(Vis.size());
      v.slug = r.slug;
      v.name = r.name;
      Vis.push_back(v);
      TMktRelease rel;
      rel.releaseid = 900;
      rel.slug = r.slug;
      rel.visname = r.name;
      rel.version = r.version;
      rel.channel = r.channel;
      rel.total_bytes = 3072;
      return rel;
    };
    c.AddScreenshot = [this](Int64, const UnicodeString& path) {
      if (!AddFails.empty() && path.find(AddFails) != UnicodeString::npos)
        throw Exception(u"Too big: " + path);
      Added.push_back(path);
    };
    c.RemoveScreenshot = [this](Int64 mediaid) { RemovedShots.push_back(mediaid); };
    c.SetDescription = [this](Int64 visid, const UnicodeString& text) {
      Descriptions.emplace_back(visid, text);
    };
    c.Newest = [](const std::vector<TMktRelease>& rels, const UnicodeString& channel, TMktRelease& newest) {
      const LongInt follow = channel == u"alpha" ? 2 : channel == u"beta" ? 1 : 0;
      for (const TMktRelease& r : rels) {
        const LongInt rank = r.channel == u"alpha" ? 2 : r.channel == u"beta" ? 1 : 0;
        if (rank <= follow) {
          newest = r;
          return true;
        }
      }
      return false;
    };
    c.NormalizeSlug = [](const UnicodeString& text) {
      UnicodeString s;
      for (char16_t ch : LowerCase(text)) s += ch == u' ' ? u'-' : ch;
      return s;
    };
    c.SizeText = [](Int64 bytes) { return IntToStr(bytes / 1000) + u" KB"; };
    c.FollowedChannel = [this] { return Followed; };
    c.SetFollowedChannel = [this](const UnicodeString& ch) { Followed = ch; };
    c.ChannelRank = [](const UnicodeString& ch) -> LongInt {
      return ch == u"stable" ? 0 : ch == u"beta" ? 1 : ch == u"alpha" ? 2 : -1;
    };
    c.ThisPlatform = [] { return UnicodeString(u"linux"); };
    c.PlatformName = [](const UnicodeString& p) { return p == u"linux" ? UnicodeString(u"Linux") : p; };
  }
};

TMktVisualizer Vis(Int64 id, const UnicodeString& slug, const UnicodeString& name, Int64 publisher = 7) {
  TMktVisualizer v;
  v.visid = id;
  v.slug = slug;
  v.name = name;
  v.description = name + u" draws the music.";
  v.publisher_userid = publisher;
  v.publisher = u"pub" + IntToStr(publisher);
  return v;
}

TMktMedia Shot(Int64 mediaid, Int64 visid) {
  TMktMedia m;
  m.mediaid = mediaid;
  m.visid = visid;
  return m;
}

TMktRelease Rel(Int64 id, Int64 visid, const UnicodeString& version, const UnicodeString& channel) {
  TMktRelease r;
  r.releaseid = id;
  r.visid = visid;
  r.version = version;
  r.channel = channel;
  r.visname = u"Vis" + IntToStr(visid);
  r.slug = u"vis" + IntToStr(visid);
  r.platform = u"linux";
  r.total_bytes = 3000000;
  r.notes = u"Notes of " + version;
  r.published_text = u"2026-10-01";
  return r;
}

TMktInstalled Inst(const TMktRelease& r, const UnicodeString& launch,
                   const UnicodeString& origin = u"download") {
  TMktInstalled i;
  i.releaseid = r.releaseid;
  i.slug = r.slug;
  i.name = r.visname;
  i.version = r.version;
  i.origin = origin;
  i.folder = u"/installs/" + r.slug;
  i.LaunchFile = launch;
  return i;
}

class VisMarketPanelTest : public lcl::test::FormsTest {
 protected:
  static void SetUpTestSuite() {
    Dir = new fs::path(MakeTempDir("vispanel"));
    MakeSolid(*Dir / "blue.png", "0x3366CC", "640x360");
    MakeSolid(*Dir / "red.png", "0xCC2200", "1280x720");
  }
  static void TearDownTestSuite() {
    delete Dir;
    Dir = nullptr;
  }
  void SetUp() override {
    FormsTest::SetUp();
    if (IsSkipped()) return;
    Saved = VisMarketCalls();
    VisMarketCalls() = {};
    Fake.Install(VisMarketCalls());
    KJSess.SetUserID(7);
    KJSess.SetUserNick(u"pub7");
  }
  void TearDown() override {
    if (Panel) Panel->DropTextures();
    Surface.reset();
    VisMarketCalls() = Saved;
    KJSess.SetUserID(0);
    lcl::SetMessageDlgResponder(nullptr);
    FormsTest::TearDown();
  }
  // The panel on a 1100 x 700 surface; its background steps wait in Queue until run.
  void Make() {
    Surface = std::make_unique<TGuiSurfaceFixture>(1100, 700);
    Panel = NewControl<TVisualizerMarketPanel>(Surface->Root());
    Panel->RunWork = [this](std::function<void()> work, std::function<void()> finish) {
      Queue.emplace_back(std::move(work), std::move(finish));
    };
    Panel->TodayText = [] { return UnicodeString(u"2026.10.28"); };
    Panel->SignedIn = [this] { return SignedIn; };
    Panel->SignIn = [this] { return SignedIn; };
    Panel->Setup(
        nullptr, [this] { return Path; }, [this] { return Running; },
        [this](const UnicodeString& p) { Used.push_back(p); });
    Panel->SetBounds(0, 0, 1100, 700);
  }
  // Runs queued steps, each with its finishing step, first to last (new ones included).
  void RunAll() {
    while (!Queue.empty()) RunOne(0);
  }
  void RunOne(size_t index) {
    auto [work, finish] = std::move(Queue[index]);
    Queue.erase(Queue.begin() + LongInt(index));
    work();
    finish();
  }
  void Open() {
    Make();
    Panel->Shown();
    RunAll();
  }
  void Select(LongInt row) {
    Panel->VisList->SetItemIndex(row);
    RunAll();
  }
  UnicodeString Status() const { return Panel->StatusLine->GetCaption(); }
  bool StatusIsError() const { return Panel->StatusLine->TextColor == 0xFFFF7A5Cu; }
  std::vector<UnicodeString> VersionItems() const {
    std::vector<UnicodeString> items;
    for (LongInt i = 0; i < Panel->VersionCombo->GetItems()->GetCount(); ++i)
      items.push_back(Panel->VersionCombo->GetItems()->GetItem(i));
    return items;
  }

  static fs::path* Dir;
  TVisMarketCalls Saved;
  TFakeMarket Fake;
  std::unique_ptr<TGuiSurfaceFixture> Surface;
  TVisualizerMarketPanel* Panel = nullptr;
  std::deque<std::pair<std::function<void()>, std::function<void()>>> Queue;
  UnicodeString Path;
  bool Running = false, SignedIn = true;
  std::vector<UnicodeString> Used;
};
fs::path* VisMarketPanelTest::Dir = nullptr;

// ---- the store list ----

TEST_F(VisMarketPanelTest, EmptyAndUnreachableStoresThenRefreshKeepsTheSelection) {
  Open();
  EXPECT_EQ(Panel->VisList->GetItemIndex(), -1);
  EXPECT_FALSE(Panel->TitleLabel->Visible);
  EXPECT_FALSE(Panel->UseButton->Visible);
  EXPECT_EQ(Status(), u"Nothing has been published yet. Publish a visualizer to be the first.");
  EXPECT_FALSE(StatusIsError());

  Fake.Vis = {Vis(1, u"aurora", u"Aurora"), Vis(2, u"bloom", u"Bloom")};
  Fake.Unreachable = u"Connection refused";
  Panel->RefreshClick();
  EXPECT_EQ(Status(), u"Looking up the visualizers...");
  RunAll();
  EXPECT_EQ(Status(), u"The marketplace could not be reached: Connection refused");
  EXPECT_TRUE(StatusIsError());
  EXPECT_EQ(Panel->VisList->GetItems()->GetCount(), 0);

  Fake.Unreachable.clear();
  Panel->RefreshClick();
  RunAll();
  EXPECT_EQ(Status(), u"");
  EXPECT_EQ(Panel->VisList->GetItems()->GetCount(), 2);
  EXPECT_EQ(Panel->VisList->GetItemIndex(), 0);
  EXPECT_TRUE(Panel->TitleLabel->Visible);
  EXPECT_EQ(Panel->TitleLabel->GetCaption(), u"Aurora");
  Select(1);
  Panel->RefreshClick();
  RunAll();
  EXPECT_EQ(Panel->VisList->GetItemIndex(), 1);  // Refresh asks for the selected one again
  // Shown again: the list is not read a second time.
  Panel->Shown();
  EXPECT_TRUE(Queue.empty());
}

TEST_F(VisMarketPanelTest, TheVisualizerInUseIsSelectedWhenNoSlugIsAsked) {
  Fake.Vis = {Vis(1, u"aurora", u"Aurora"), Vis(2, u"bloom", u"Bloom"), Vis(3, u"comet", u"Comet")};
  Fake.Rel[3] = {Rel(30, 3, u"1.0", u"stable")};
  Fake.Rel[3][0].slug = u"comet";
  Fake.Inst = {Inst(Fake.Rel[3][0], u"/installs/comet/Comet.zvis/Comet")};
  Path = u"  /INSTALLS/comet/Comet.zvis/Comet\n";  // blanks trimmed, letter case ignored
  Open();
  EXPECT_EQ(Panel->VisList->GetItemIndex(), 2);
  bool inUse = false;
  EXPECT_TRUE(Panel->InstalledSlug(u"COMET", inUse));
  EXPECT_TRUE(inUse);
  EXPECT_FALSE(Panel->InstalledSlug(u"aurora", inUse));
  Path = u"/somewhere/else";
  EXPECT_TRUE(Panel->InstalledSlug(u"comet", inUse));
  EXPECT_FALSE(inUse);    // the row reads "INSTALLED"
  Panel->RefreshClick();  // keeps comet, which is selected
  RunAll();
  EXPECT_EQ(Panel->VisList->GetItemIndex(), 2);
  Panel->LoadList(u"");
  RunAll();
  EXPECT_EQ(Panel->VisList->GetItemIndex(), 0);  // nothing in use: row 0
}

TEST_F(VisMarketPanelTest, LateListAndCoverLoadsChangeNothing) {
  Fake.Vis = {Vis(1, u"aurora", u"Aurora")};
  Fake.Shots[1] = {Shot(11, 1)};
  Fake.Files[11] = U(*Dir / "blue.png");
  Make();
  Panel->LoadList(u"");  // the older load
  Fake.Vis.push_back(Vis(2, u"bloom", u"Bloom"));
  Panel->LoadList(u"");  // the newer one, with two visualizers
  ASSERT_EQ(Queue.size(), 2u);
  RunOne(1);
  ASSERT_EQ(Panel->Visualizers.size(), 2u);
  RunOne(0);  // the older answer arrives last: dropped
  EXPECT_EQ(Panel->Visualizers.size(), 2u);
  EXPECT_EQ(Panel->VisList->GetItems()->GetCount(), 2);

  // A cover load started for two visualizers ends after the list shrank to one: nothing is set.
  RunAll();
  ASSERT_NE(Panel->Covers[0], nullptr);
  Panel->LoadCovers();
  Fake.Vis.pop_back();
  Panel->LoadList(u"");
  // The list load (queued second) finishes first; then the cover load of two.
  RunOne(1);
  ASSERT_EQ(Panel->Covers.size(), 1u);
  EXPECT_EQ(Panel->Covers[0], nullptr);
  RunOne(0);
  EXPECT_EQ(Panel->Covers[0], nullptr);
}

TEST_F(VisMarketPanelTest, SolidCoverAndScreenshotFillTheirBoxesEdgeToEdge) {
  Fake.Vis = {Vis(1, u"aurora", u"Aurora"), Vis(2, u"bloom", u"Bloom")};
  Fake.Rel[1] = {Rel(10, 1, u"1.0", u"stable")};
  Fake.Rel[1][0].slug = u"aurora";
  Fake.Inst = {Inst(Fake.Rel[1][0], u"/installs/aurora/A")};
  Fake.Shots[1] = {Shot(11, 1)};
  Fake.Files[11] = U(*Dir / "blue.png");
  Path = u"/installs/aurora/A";
  Open();
  ASSERT_NE(Panel->Covers[0], nullptr);
  EXPECT_EQ(Panel->Covers[1], nullptr);  // no screenshots: the first letter
  bool inUse = false;
  EXPECT_TRUE(Panel->InstalledSlug(u"aurora", inUse) && inUse);  // the row's badge reads "IN USE"
  Surface->Tick(0);
  Surface->Surface->Render();
  // The row's picture box: the card is the row inset by 3 and 4, the box 6 inside it, 16:9.
  const TZDRect row = Panel->VisList->ItemRect(0);
  const TZDPoint o = Panel->VisList->LocalToAbsolute(row.Left, row.Top);
  const Single boxH = 92 - 8 - 12, boxW = boxH * 16 / 9;
  const LongInt x0 = LongInt(o.X) + 3 + 6, y0 = LongInt(o.Y) + 4 + 6;
  LongInt blue = 0, total = 0;
  for (LongInt y = y0 + 1; y < y0 + LongInt(boxH) - 1; ++y)
    for (LongInt x = x0 + 1; x < x0 + LongInt(boxW) - 1; ++x) {
      ++total;
      if ((Surface->PixelAt(x, y) & 0xFFFFFF) == 0x3366CC) ++blue;
    }
  EXPECT_EQ(blue, total);
  EXPECT_NE(Surface->PixelAt(x0 - 2, y0 + 10) & 0xFFFFFF, 0x3366CCu);  // and not beyond it
  // The gallery's hero picture.
  const TZDRect hero = Panel->Gallery->HeroRect();
  const TZDPoint h = Panel->Gallery->LocalToAbsolute(hero.Left, hero.Top);
  blue = total = 0;
  for (LongInt y = LongInt(h.Y) + 8; y < LongInt(h.Y + hero.Height()) - 8; y += 3)
    for (LongInt x = LongInt(h.X) + 8; x < LongInt(h.X + hero.Width()) - 8; x += 3) {
      ++total;
      if ((Surface->PixelAt(x, y) & 0xFFFFFF) == 0x3366CC) ++blue;
    }
  EXPECT_EQ(blue, total);

  // Open and idle, the tab draws no frame: one picture does not animate, and the job timer's idle
  // ticks, which bring the buttons up to date, change nothing on screen.
  Surface->Tick(16);
  const LongInt frames = Surface->Renderer()->Frames;
  for (int i = 0; i < 40; ++i) {
    Panel->WorkTimer();
    Surface->Tick(250);
  }
  EXPECT_EQ(Surface->Renderer()->Frames, frames);
}

TEST_F(VisMarketPanelTest, LateScreenshotsOfThePreviousRowAreDropped) {
  Fake.Vis = {Vis(1, u"aurora", u"Aurora"), Vis(2, u"bloom", u"Bloom"), Vis(3, u"comet", u"Comet")};
  Fake.Shots[1] = {Shot(11, 1)};
  Fake.Shots[2] = {Shot(21, 2)};  // its file cannot be fetched: logged, left out
  Fake.Files[11] = U(*Dir / "red.png");
  Make();
  Panel->Shown();
  RunOne(0);  // the list: selecting row 0 starts a page, the list's own end another, then the covers
  RunOne(0);  // the first page: superseded, nothing happens
  RunOne(0);  // aurora's page: it starts its screenshot
  ASSERT_EQ(Queue.size(), 2u);  // the covers and aurora's screenshot, still waiting
  Panel->VisList->SetItemIndex(1);
  RunOne(2);  // bloom's page arrives first; aurora's screenshot comes after it
  ASSERT_EQ(Panel->Gallery->Textures.size(), 1u);
  RunAll();
  EXPECT_EQ(Panel->Gallery->Textures[0], nullptr);  // aurora's picture dropped, bloom's could not be read
  EXPECT_EQ(Panel->Gallery->EmptyText, u"Loading...");
  Select(2);
  EXPECT_EQ(Panel->Gallery->Textures.size(), 0u);
  EXPECT_EQ(Panel->Gallery->EmptyText, u"No screenshots yet");
}

// ---- versions, install and use ----

TEST_F(VisMarketPanelTest, VersionsFollowTheChannelAndTheReleaseInUse) {
  Fake.Vis = {Vis(1, u"aurora", u"Aurora")};
  Fake.Rel[1] = {Rel(12, 1, u"b2", u"beta"), Rel(11, 1, u"s1", u"stable")};
  Open();
  EXPECT_EQ(VersionItems(), (std::vector<UnicodeString>{u"b2   \u00B7   Beta   \u00B7   3000 KB",
                                                        u"s1   \u00B7   Stable   \u00B7   3000 KB"}));
  EXPECT_EQ(Panel->VersionCombo->GetItemIndex(), 1);  // following stable: s1
  EXPECT_EQ(Panel->UseHint->GetCaption(), u"Downloads 3000 KB first, then switches the screens to it.");
  EXPECT_EQ(Panel->InfoLabel->GetCaption(),
            u"Publisher   pub7\nVersion   s1  (Stable)\nSize   3000 KB   \u00B7   "
            u"Linux\nReleased   2026-10-01");
  Panel->FollowCombo->SetItemIndex(1);
  EXPECT_EQ(Status(), u"This computer now takes updates from Beta (and Stable).");
  EXPECT_EQ(Fake.Followed, u"beta");
  EXPECT_EQ(Panel->VersionCombo->GetItemIndex(), 0);  // b2
  EXPECT_EQ(Panel->NewsHeading->GetCaption(), u"WHAT'S NEW IN b2");

  // The release in use wins over the followed channel; another install is marked installed.
  Fake.Inst = {Inst(Fake.Rel[1][1], u"/i/s1"), Inst(Fake.Rel[1][0], u"/i/b2", u"local")};
  Path = u"/i/s1";
  Panel->RefreshClick();
  RunAll();
  EXPECT_EQ(Panel->VersionCombo->GetItemIndex(), 1);
  EXPECT_EQ(VersionItems()[0], u"b2   \u00B7   Beta   \u00B7   3000 KB   (installed)");
  EXPECT_EQ(VersionItems()[1], u"s1   \u00B7   Stable   \u00B7   3000 KB   (in use)");
  EXPECT_EQ(Panel->UseButton->GetCaption(), u"Put it on the screens");
  EXPECT_EQ(Panel->UseHint->GetCaption(), u"It is the visualizer; it is not running.");
  EXPECT_FALSE(Panel->RemoveButton->Visible);  // in use
  Panel->UseClick();                           // in use, not running: used again without an install
  EXPECT_EQ(Used, std::vector<UnicodeString>{u"/i/s1"});
  EXPECT_EQ(Fake.InstallCalls, 0);
  EXPECT_EQ(Status(), u"Vis1 s1 is going on the screens.");
  Running = true;
  Panel->UpdateButtons();
  EXPECT_EQ(Panel->UseButton->GetCaption(), u"On the screens  \u2713");
  EXPECT_FALSE(Panel->UseButton->Enabled);
  EXPECT_EQ(Panel->UseHint->GetCaption(), u"This is what the screens show.");
  // b2 was installed by other means: never offered for removal.
  Panel->VersionCombo->SetItemIndex(0);
  EXPECT_EQ(Panel->UseHint->GetCaption(), u"On this computer. Switches the screens to it.");
  EXPECT_FALSE(Panel->RemoveButton->Visible);
}

TEST_F(VisMarketPanelTest, WithoutABuildForThisPlatformTheButtonIsOff) {
  struct Case {
    LongInt unfinished;
    const char16_t* hint;
  } cases[] = {{0, u"No Linux build of it yet."}, {1, u"Its Linux build is still being published."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unfinished);
    Fake.Vis = {Vis(1, u"aurora", u"Aurora")};
    Fake.Unfinished[1] = c.unfinished;
    Open();
    EXPECT_FALSE(Panel->UseButton->Enabled);
    EXPECT_EQ(Panel->UseButton->GetCaption(), u"Use this visualizer");
    EXPECT_EQ(Panel->UseHint->GetCaption(), c.hint);
    Panel->DropTextures();
    Surface.reset();
    Panel = nullptr;
  }
}

TEST_F(VisMarketPanelTest, InstallStoppedMidwayThenUseAgainFinishesAndHandsOverTheLaunchFile) {
  Fake.Vis = {Vis(1, u"aurora", u"Aurora", 9)};
  Fake.Rel[1] = {Rel(11, 1, u"1.0", u"stable")};
  Open();
  Fake.DuringInstall = [this](Int64 done) {
    if (done != 1500000) return;
    Panel->WorkTimer();  // the 250 ms tick while the worker is half way
    EXPECT_EQ(Panel->UseButton->GetCaption(), u"Installing...  50%");
    EXPECT_EQ(Status(), u"Downloading Vis1   1500 KB of 3000 KB");
    EXPECT_FALSE(Panel->PublishButton->Visible);
    EXPECT_TRUE(Panel->StopButton->Visible);
    Panel->StopClick();
    EXPECT_EQ(Status(), u"Stopping...");
  };
  Panel->UseClick();
  EXPECT_TRUE(Panel->Busy());
  Panel->UseClick();  // busy: nothing more starts
  RunAll();
  EXPECT_FALSE(Panel->Busy());
  EXPECT_EQ(Status(), u"Stopped. Click it again to carry on from where it was.");
  EXPECT_FALSE(StatusIsError());
  EXPECT_TRUE(Used.empty());
  EXPECT_TRUE(Panel->PublishButton->Visible);

  Fake.DuringInstall = nullptr;
  Panel->UseClick();
  RunAll();
  EXPECT_EQ(Fake.InstallCalls, 2);
  ASSERT_EQ(Used.size(), 1u);
  EXPECT_EQ(Used[0], u"/installs/vis1/1.0/Vis1.zvis/Vis1");
  EXPECT_EQ(Status(), u"Vis1 1.0 is installed and going on the screens.");
  EXPECT_EQ(Panel->Installs.size(), 1u);
  EXPECT_EQ(VersionItems()[0],
            u"1.0   \u00B7   Stable   \u00B7   3000 KB   (installed)");  // not yet the path
  Path = Used[0];
  Panel->FillVersions();
  EXPECT_EQ(VersionItems()[0], u"1.0   \u00B7   Stable   \u00B7   3000 KB   (in use)");

  // An install error is shown red; not signed in (and the dialog cancelled) starts nothing.
  Fake.Rel[1].push_back(Rel(10, 1, u"0.9", u"stable"));
  Panel->LoadPage();
  RunAll();
  Panel->VersionCombo->SetItemIndex(1);
  VisMarketCalls().Install = [](const TMktRelease&, const TMktProgressProc&,
                                const TMktCancelFunc&) -> TMktInstalled {
    throw Exception(u"The release is missing C.zvis/a");
  };
  Panel->UseClick();
  RunAll();
  EXPECT_EQ(Status(), u"Not installed: The release is missing C.zvis/a");
  EXPECT_TRUE(StatusIsError());
  SignedIn = false;
  Panel->UseClick();
  EXPECT_TRUE(Queue.empty());
  EXPECT_EQ(Status(), u"Sign in to " + ZeltoBrandName + u" to get visualizers.");
}

TEST_F(VisMarketPanelTest, RemoveAsksAndIsRefusedForTheOneInUse) {
  Fake.Vis = {Vis(1, u"aurora", u"Aurora")};
  Fake.Rel[1] = {Rel(12, 1, u"2.0", u"stable"), Rel(11, 1, u"1.0", u"stable")};
  Fake.Inst = {Inst(Fake.Rel[1][0], u"/i/2"), Inst(Fake.Rel[1][1], u"/i/1")};
  Path = u"/i/2";
  Open();
  EXPECT_EQ(Panel->VersionCombo->GetItemIndex(), 0);
  Panel->RemoveClick();
  EXPECT_EQ(Status(), u"That one is in use. Use another one first.");
  EXPECT_TRUE(StatusIsError());
  EXPECT_TRUE(Queue.empty());

  Panel->VersionCombo->SetItemIndex(1);
  EXPECT_TRUE(Panel->RemoveButton->Visible);
  std::vector<UnicodeString> asked;
  UnicodeString answer = u"No";
  lcl::SetMessageDlgResponder([&](const lcl::TMessageDlgInfo& info) {
    asked.push_back(info.Caption + u" | " + info.Message);
    return answer;
  });
  Panel->RemoveClick();
  EXPECT_TRUE(Queue.empty());
  answer = u"Yes";
  Panel->RemoveClick();
  RunAll();
  EXPECT_EQ(asked.back(), u"Remove Vis1 1.0 | Delete it from this computer? (/installs/vis1)");
  EXPECT_EQ(Fake.Removed, std::vector<Int64>{11});
  EXPECT_EQ(Status(), u"Removed.");
  EXPECT_EQ(VersionItems()[1], u"1.0   \u00B7   Stable   \u00B7   3000 KB");
  EXPECT_FALSE(Panel->RemoveButton->Visible);
}

TEST_F(VisMarketPanelTest, ThePublisherMovesAReleaseToAnotherChannel) {
  Fake.Vis = {Vis(1, u"aurora", u"Aurora", 7), Vis(2, u"bloom", u"Bloom", 8)};
  Fake.Rel[1] = {Rel(11, 1, u"1.0", u"stable")};
  Fake.Rel[2] = {Rel(21, 2, u"2.0", u"stable")};
  Open();
  EXPECT_TRUE(Panel->RelChannelCombo->Visible);
  EXPECT_TRUE(Panel->PublisherHeading->Visible);
  ASSERT_EQ(Panel->RelChannelCombo->GetItemIndex(), 0);
  Panel->RelChannelChange();  // the channel it has: no job
  EXPECT_TRUE(Queue.empty());
  Panel->RelChannelCombo->SetItemIndex(1);
  EXPECT_EQ(Status(), u"Moving 1.0 to Beta...");
  Fake.Rel[1][0].channel = u"beta";
  RunAll();
  EXPECT_EQ(Fake.ChannelMoves, (std::vector<std::pair<Int64, UnicodeString>>{{11, u"beta"}}));
  EXPECT_EQ(Status(), u"1.0 is Beta now.");
  // Following stable, the page now offers no release a stable follower takes: the first one.
  EXPECT_EQ(Panel->VersionCombo->GetItemIndex(), 0);
  EXPECT_EQ(Panel->RelChannelCombo->GetItemIndex(), 1);
  Select(1);  // someone else's visualizer: no publisher's tools
  EXPECT_FALSE(Panel->RelChannelCombo->Visible);
  EXPECT_FALSE(Panel->AddShotsButton->Visible);
  EXPECT_FALSE(Panel->EditDescButton->Visible);
}

// ---- publishing and store page editing ----

TEST_F(VisMarketPanelTest, ThePublishFormFillsItselfFromWhatIsKnown) {
  Fake.Vis = {Vis(1, u"aurora", u"Aurora", 8)};
  Fake.Rel[1] = {Rel(11, 1, u"1.0", u"stable")};
  Fake.Inst = {Inst(Fake.Rel[1][0], u"/i/Aurora.zvis/Aurora")};
  Path = u"/i/Aurora.zvis/Aurora";
  Open();
  SignedIn = false;
  Panel->PublishClick();
  EXPECT_EQ(Status(), u"Sign in to " + ZeltoBrandName + u" to publish.");
  EXPECT_FALSE(Panel->Publishing);
  SignedIn = true;
  Panel->PublishClick();
  EXPECT_TRUE(Panel->Publishing);
  EXPECT_TRUE(Panel->PublishPage->Visible);
  EXPECT_FALSE(Panel->VisList->Visible);
  EXPECT_EQ(Panel->PubTitle->GetCaption(), u"Publish a visualizer");
  EXPECT_EQ(Panel->PubPathEdit->GetText(), u"/i/Aurora.zvis/Aurora");
  EXPECT_EQ(Panel->PubNameEdit->GetText(), u"Vis1");  // from the install
  EXPECT_EQ(Panel->PubSlugEdit->GetText(), u"vis1");
  EXPECT_EQ(Panel->PubVersionEdit->GetText(), u"2026.10.28");
  EXPECT_EQ(Panel->PubNote->GetCaption().substr(0, 19), u"Signed in as pub7: ");

  // A build that matches no install and is no visualizer of mine: named after itself.
  Panel->PubPathEdit->SetText(u"/builds/My Vis.zvis/");
  Panel->PubSlugEdit->SetText(u"");
  Panel->FillPublish();
  EXPECT_EQ(Panel->PubNameEdit->GetText(), u"My Vis");
  EXPECT_EQ(Panel->PubSlugEdit->GetText(), u"my-vis");
  // A short id of a listed visualizer brings its description into an empty field.
  Panel->PubSlugEdit->SetText(u"AURORA");
  Panel->FillPublish();
  EXPECT_EQ(Trim(Panel->PubDescMemo->GetText()), u"Aurora draws the music.");
  Panel->BackClick();
  RunAll();
  EXPECT_FALSE(Panel->Publishing);
  EXPECT_TRUE(Panel->VisList->Visible);
}

TEST_F(VisMarketPanelTest, PublishingReportsErrorsStopsAndSuccess) {
  Open();
  Panel->PublishClick();
  Panel->PubPathEdit->SetText(u" /builds/Dots.zvis ");
  Panel->FillPublish();
  Panel->PubVersionEdit->SetText(u"1.0");
  Panel->PubChannelCombo->SetItemIndex(1);
  Panel->PubNotesMemo->SetText(u"First.\n");

  Fake.PublishFails = u"1.0 is already published";
  Panel->DoPublishClick();
  EXPECT_FALSE(Panel->DoPublishButton->Enabled);  // busy
  RunAll();
  EXPECT_EQ(Status(), u"Not published: 1.0 is already published");
  EXPECT_TRUE(StatusIsError());
  EXPECT_TRUE(Panel->Publishing);  // the form stays filled
  EXPECT_EQ(Panel->PubNameEdit->GetText(), u"Dots");

  Fake.PublishFails = u"Stopped";
  Panel->DoPublishClick();
  RunAll();
  EXPECT_EQ(Status(), u"Stopped. Publish the same version again to carry on from where it was.");
  EXPECT_FALSE(StatusIsError());

  Fake.PublishFails.clear();
  Panel->DoPublishClick();
  RunOne(0);
  ASSERT_EQ(Fake.Published.size(), 1u);
  const TMktPublishRequest& r = Fake.Published[0];
  EXPECT_EQ(r.folder, u"/builds/Dots.zvis");
  EXPECT_EQ(r.name, u"Dots");
  EXPECT_EQ(r.slug, u"dots");
  EXPECT_EQ(r.channel, u"beta");
  EXPECT_EQ(r.notes, u"First.");
  EXPECT_FALSE(Panel->Publishing);
  EXPECT_EQ(Status(), u"Looking up the visualizers...");  // the list reload after the success text
  RunAll();
  ASSERT_EQ(Panel->Visualizers.size(), 1u);
  EXPECT_EQ(Panel->VisList->GetItemIndex(), 0);
  EXPECT_TRUE(Panel->VisList->Visible);
}

TEST_F(VisMarketPanelTest, ScreenshotToolsWorkOnTheRightFilesAndPicture) {
  Fake.Vis = {Vis(1, u"aurora", u"Aurora", 7)};
  Fake.Shots[1] = {Shot(11, 1), Shot(12, 1)};
  Fake.Files[11] = Fake.Files[12] = U(*Dir / "red.png");
  Open();
  EXPECT_TRUE(Panel->DelShotButton->Visible);
  std::vector<UnicodeString> pick = {u"/p/a.png", u"/p/b.jpg", u"/p/c.png"};
  Panel->PickScreenshots = [&](const UnicodeString& title) {
    EXPECT_EQ(title, u"Screenshots of Aurora");
    return pick;
  };
  // Stop while the second file is sent: the third is not sent, and the stop is not called success.
  VisMarketCalls().AddScreenshot = [this](Int64, const UnicodeString& path) {
    Fake.Added.push_back(path);
    if (path == u"/p/b.jpg") {
      Panel->WorkTimer();
      EXPECT_EQ(Status(), u"Uploading b.jpg   2 of 3 files");
      EXPECT_EQ(Panel->UseButton->GetCaption(), u"Use this visualizer");  // only installs write it
      Panel->StopClick();
    }
  };
  Panel->AddShotsClick();
  EXPECT_EQ(Status(), u"Adding 3 screenshot(s)...");
  RunAll();
  EXPECT_EQ(Fake.Added, (std::vector<UnicodeString>{u"/p/a.png", u"/p/b.jpg"}));
  EXPECT_EQ(Status(), u"Stopped. The screenshots sent before it are on the store page.");

  Fake.Install(VisMarketCalls());
  Fake.Added.clear();
  Fake.AddFails = u"b.jpg";
  Panel->AddShotsClick();
  RunAll();
  EXPECT_EQ(Fake.Added, std::vector<UnicodeString>{u"/p/a.png"});
  EXPECT_EQ(Status(), u"Not all added: Too big: /p/b.jpg");
  EXPECT_TRUE(StatusIsError());

  // Removing takes the picture the gallery shows.
  lcl::SetMessageDlgResponder([](const lcl::TMessageDlgInfo& info) {
    EXPECT_EQ(info.Message, u"Take it off the store page?");
    return UnicodeString(u"Yes");
  });
  Panel->Gallery->Go(1);
  Panel->DelShotClick();
  RunAll();
  EXPECT_EQ(Fake.RemovedShots, std::vector<Int64>{12});
  EXPECT_EQ(Status(), u"Removed from the store page.");
}

TEST_F(VisMarketPanelTest, OnePickOfTheOpenDialogAddsSeveralScreenshots) {
  Fake.Vis = {Vis(1, u"aurora", u"Aurora", 7)};
  Open();
  Panel->PickScreenshots = nullptr;
  std::vector<lcl::TFileDialogInfo> seen;
  const std::vector<UnicodeString> picked = {U(*Dir / "red.png"), U(*Dir / "blue.png")};
  lcl::SetFileDialogResponder([&](const lcl::TFileDialogInfo& i) {
    seen.push_back(i);
    return lcl::TFileDialogAnswer{u"OK", lcl::JoinFileNames(picked)};
  });
  Panel->AddShotsClick();
  lcl::SetFileDialogResponder(nullptr);
  RunAll();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0].MultiSelect);
  EXPECT_EQ(seen[0].Title, u"Screenshots of Aurora");
  EXPECT_EQ(Fake.Added, picked);
  EXPECT_EQ(Status(), u"Screenshots added.");
}

TEST_F(VisMarketPanelTest, TheDescriptionIsSavedToTheVisualizerItWasEditedFor) {
  Fake.Vis = {Vis(1, u"aurora", u"Aurora", 7), Vis(2, u"bloom", u"Bloom", 7)};
  Open();
  Panel->EditDescClick();
  EXPECT_TRUE(Panel->EditingDesc);
  EXPECT_TRUE(Panel->DescMemo->Visible);
  EXPECT_FALSE(Panel->DescLabel->Visible);
  EXPECT_TRUE(Panel->CancelDescButton->Visible);
  EXPECT_EQ(Panel->EditDescButton->GetCaption(), u"Save description");

  // A failed save goes on editing.
  VisMarketCalls().SetDescription = [](Int64, const UnicodeString&) {
    throw Exception(u"No such visualizer");
  };
  Panel->DescMemo->SetText(u"  Waves of light.  ");
  Panel->EditDescClick();
  RunAll();
  EXPECT_EQ(Status(), u"Not saved: No such visualizer");
  EXPECT_TRUE(Panel->EditingDesc);
  EXPECT_TRUE(Panel->DescMemo->Visible);

  // The list changed before the save ended: the row it was edited at holds another visualizer now,
  // whose record is left alone.
  Fake.Install(VisMarketCalls());
  Panel->EditDescClick();
  Fake.Vis.insert(Fake.Vis.begin(), Vis(3, u"aardvark", u"Aardvark", 7));
  Panel->LoadList(u"");
  RunOne(1);
  RunAll();
  EXPECT_EQ(Fake.Descriptions, (std::vector<std::pair<Int64, UnicodeString>>{{1, u"Waves of light."}}));
  for (const TMktVisualizer& v : Panel->Visualizers)
    EXPECT_NE(v.description, u"Waves of light.") << U8(v.slug);
  Select(1);
  Panel->EditDescClick();
  Panel->DescMemo->SetText(u"Waves.");
  Panel->EditDescClick();
  RunAll();
  EXPECT_EQ(Panel->Visualizers[1].description, u"Waves.");
  EXPECT_EQ(Panel->DescLabel->GetCaption(), u"Waves.");
  EXPECT_EQ(Status(), u"Description saved.");
  EXPECT_FALSE(Panel->EditingDesc);
  Panel->EditDescClick();
  Panel->CancelDescClick();
  EXPECT_FALSE(Panel->DescMemo->Visible);
}

}  // namespace
}  // namespace zp::test
