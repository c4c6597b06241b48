// The Visualizers tab on the real marketplace (the stand-in back end and warehouse): a tiny ".zvis"
// build published from the tab's publish page is listed and selected; another user's install from the
// tab is stopped midway, then carries on with the files already there, reaches the end and hands the
// launch file over; a release the publisher moves to beta from the tab is picked once this computer
// follows Beta; and removing the install deletes its folder. The tab's background steps run in order
// on the test's thread, so Stop is pressed at a known point of the install.
#include <gtest/gtest.h>

#include <deque>

#include "gui/controls/buttons.h"
#include "gui/controls/combo_box.h"
#include "gui/controls/edit.h"
#include "gui/controls/list_box.h"
#include "gui/controls/panel_label.h"
#include "gui/controls/value_controls.h"
#include "gui/host/window_system.h"
#include "gui/lcl/application.h"
#include "gui/lcl/dialogs.h"
#include "market_fixture.h"
#include "player/startup/startup_screen.h"
#include "player/ui/vis_market_panel.h"
#include "programs/zeltoplayer/vis_market_link.h"
#include "support/gui_test_surface.h"

namespace zp::test {
namespace {

class VisMarketTab : public MarketFixture {
 protected:
  void SetUp() override {
    MarketFixture::SetUp();
    ZDSetVideoDriver("offscreen");
    if (!ZDVideoStart()) GTEST_SKIP() << "no SDL video driver";
    MktSetPartSize(65536);
    // One part at a time: a stop asked for from the progress then lands between two parts.
    MktSetLaneCount(1);
    Saved = VisMarketCalls();
    InstallVisMarketCalls(VisMarketCalls());
    Surface = std::make_unique<TGuiSurfaceFixture>(1100, 700);
    Panel = NewControl<TVisualizerMarketPanel>(Surface->Root());
    Panel->RunWork = [this](std::function<void()> work, std::function<void()> finish) {
      Queue.emplace_back(std::move(work), std::move(finish));
    };
    Panel->SignedIn = [] { return KJSess.UserID() > 0; };
    Panel->SignIn = [] { return false; };
    Panel->Setup(
        nullptr, [this] { return Path; }, [] { return false; },
        [this](const UnicodeString& p) { Used.push_back(p); });
    Panel->SetBounds(0, 0, 1100, 700);
  }
  void TearDown() override {
    if (Panel) Panel->DropTextures();
    Surface.reset();
    VisMarketCalls() = Saved;
    lcl::SetMessageDlgResponder(nullptr);
    for (lcl::TForm* f : std::vector<lcl::TForm*>(lcl::Application().Forms())) f->Free();
    lcl::Application().ProcessMessages();
    MarketFixture::TearDown();
  }
  void RunAll() {
    while (!Queue.empty()) {
      auto [work, finish] = std::move(Queue.front());
      Queue.pop_front();
      work();
      finish();
    }
  }
  bool SelectSlug(const UnicodeString& slug) {
    for (size_t i = 0; i < Panel->Visualizers.size(); ++i)
      if (Panel->Visualizers[i].slug == slug) {
        Panel->VisList->SetItemIndex(LongInt(i));
        RunAll();
        return true;
      }
    return false;
  }
  LongInt VersionIndex(const UnicodeString& version) {
    for (size_t i = 0; i < Panel->Releases.size(); ++i)
      if (Panel->Releases[i].version == version) return LongInt(i);
    return -1;
  }
  UnicodeString Status() const { return Panel->StatusLine->GetCaption(); }

  TVisMarketCalls Saved;
  std::unique_ptr<TGuiSurfaceFixture> Surface;
  TVisualizerMarketPanel* Panel = nullptr;
  std::deque<std::pair<std::function<void()>, std::function<void()>>> Queue;
  UnicodeString Path;
  std::vector<UnicodeString> Used;
};

TEST_F(VisMarketTab, PublishListInstallStoppedAndResumedUseFollowBetaAndRemove) {
  const std::string name = "Tab" + std::to_string(Publisher.UserID);
  const UnicodeString slug = UTF8ToString("tab" + std::to_string(Publisher.UserID));
  const mfs::path build = Build(name, Noise(300 * 1024, 5));  // five parts of 64 KiB

  // Published from the publish page: the list comes back with it selected.
  Panel->Shown();
  RunAll();
  Panel->PublishClick();
  ASSERT_TRUE(Panel->Publishing);
  Panel->PubPathEdit->SetText(PathText(build));
  Panel->PubSlugEdit->SetText(u"");
  Panel->FillPublish();
  EXPECT_EQ(Panel->PubNameEdit->GetText(), UTF8ToString(name));
  EXPECT_EQ(Panel->PubSlugEdit->GetText(), slug);
  Panel->PubVersionEdit->SetText(u"1.0");
  Panel->DoPublishClick();
  RunAll();
  ASSERT_FALSE(Panel->Publishing) << U8(Status());
  vistab::TMktVisualizer vis;
  ASSERT_TRUE(Panel->SelVis(vis));
  EXPECT_EQ(vis.slug, slug);
  ASSERT_EQ(Panel->Releases.size(), 1u);
  const Int64 firstRelease = Panel->Releases[0].releaseid;
  // As if published from another computer: this one holds no copy of the build.
  mfs::remove(Root / "installed" / (std::to_string(firstRelease) + ".txt"));

  // Another user installs it from the tab; Stop is pressed once the second part has arrived.
  const TMarketUser other = SignIn();
  Panel->RefreshClick();
  RunAll();
  ASSERT_TRUE(SelectSlug(slug));
  EXPECT_EQ(Panel->UseHint->GetCaption(), u"Downloads " + MktSizeText(Panel->Releases[0].total_bytes) +
                                              u" first, then switches the screens to it.");
  const TVisMarketCalls real = VisMarketCalls();
  bool stop = true;
  LongInt lastPosition = -1;
  VisMarketCalls().Install = [&](const vistab::TMktRelease& rel, const TMktProgressProc& progress,
                                 const TMktCancelFunc& cancel) {
    return real.Install(
        rel,
        [&](const UnicodeString& text, Int64 done, Int64 total) {
          progress(text, done, total);
          Panel->WorkTimer();
          lastPosition = LongInt(Panel->Progress->GetPosition());
          if (stop && done >= 2 * 65536) {
            stop = false;
            Panel->StopClick();
          }
        },
        cancel);
  };
  const size_t chunksBefore = Count(FnWHGetChunk);
  Panel->UseClick();
  RunAll();
  EXPECT_EQ(Status(), u"Stopped. Click it again to carry on from where it was.");
  EXPECT_TRUE(Used.empty());
  const size_t firstRun = Count(FnWHGetChunk) - chunksBefore;
  // Six chunks in all: the launch script's one and the data file's five parts.
  EXPECT_GE(firstRun, 2u);
  EXPECT_LT(firstRun, 6u);

  Panel->UseClick();  // Use again: carries on from where it was
  RunAll();
  EXPECT_EQ(lastPosition, 1000);
  EXPECT_EQ(Count(FnWHGetChunk) - chunksBefore, 6u);  // no part was fetched twice
  ASSERT_EQ(Used.size(), 1u) << U8(Status());
  EXPECT_EQ(Status(), UTF8ToString(name) + u" 1.0 is installed and going on the screens.");
  const mfs::path launch = mfs::path(U8(Used[0]));
  // The launch file of a ".zvis" build is the folder; the script inside it runs.
  EXPECT_EQ(launch.filename(), name + ".zvis");
  EXPECT_EQ(ReadBytes(launch / name), "#!/bin/sh\necho " + name + "\n");
  EXPECT_NE(mfs::status(launch / name).permissions() & mfs::perms::owner_exec, mfs::perms::none);
  Path = Used[0];
  Panel->FillVersions();
  Panel->UpdateButtons();  // as the idle timer does about once a second
  EXPECT_NE(Panel->VersionCombo->GetText().find(u"(in use)"), UnicodeString::npos);
  EXPECT_EQ(Panel->UseButton->GetCaption(), u"Put it on the screens");

  // The publisher publishes 2.0 and moves it to beta from the tab.
  Become(Publisher);
  WriteBytes(build / "data" / "more.txt", "more");
  Publish(build, U8(slug), "2.0");
  Panel->LoadPage();
  RunAll();
  ASSERT_EQ(Panel->Releases.size(), 2u);
  Panel->VersionCombo->SetItemIndex(VersionIndex(u"2.0"));
  ASSERT_TRUE(Panel->RelChannelCombo->Visible);
  Panel->RelChannelCombo->SetItemIndex(1);
  RunAll();
  EXPECT_EQ(Status(), u"2.0 is Beta now.");

  // This computer: not using it, following stable it offers 1.0; following Beta, 2.0.
  Become(other);
  Path = u"";
  Panel->FollowCombo->SetItemIndex(0);
  Panel->LoadPage();
  RunAll();
  EXPECT_EQ(Panel->VersionCombo->GetItemIndex(), VersionIndex(u"1.0"));
  Panel->FollowCombo->SetItemIndex(1);
  EXPECT_EQ(MktFollowedChannel(), u"beta");
  EXPECT_EQ(Panel->VersionCombo->GetItemIndex(), VersionIndex(u"2.0"));

  // Removing 1.0 deletes its install.
  Panel->VersionCombo->SetItemIndex(VersionIndex(u"1.0"));
  ASSERT_TRUE(Panel->RemoveButton->Visible);
  lcl::SetMessageDlgResponder([](const lcl::TMessageDlgInfo&) { return UnicodeString(u"Yes"); });
  TMktInstalled installed;
  ASSERT_TRUE(MktInstallOf(firstRelease, installed));
  ASSERT_TRUE(mfs::exists(U8(installed.folder)));
  Panel->RemoveClick();
  RunAll();
  EXPECT_EQ(Status(), u"Removed.");
  EXPECT_FALSE(mfs::exists(U8(installed.folder)));
  EXPECT_FALSE(MktInstallOf(firstRelease, installed));
  MktSetFollowedChannel(u"stable");
}

}  // namespace
}  // namespace zp::test
