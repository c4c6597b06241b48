// The main window's calls as the program installs them over its catalogue: the karaoke load state and
// the load's counters, which the Karaoke tab's caption and the lanes' status strip read.
#include <gtest/gtest.h>

#include "cloud_library_catalogue.h"
#include "library/catalogue/dj_catalogue.h"
#include "player/ui/main_window.h"
#include "programs/zeltoplayer/main_window_link.h"

namespace zp::test {
namespace {

class MainWindowLink : public testing::Test {
 protected:
  void SetUp() override {
    MainWindowHooks() = TMainWindowHooks{};
    InstallMainWindowHooks(nullptr);
  }
  void TearDown() override {
    PutBackCatalogue();
    MainWindowHooks() = TMainWindowHooks{};
  }
};

TEST_F(MainWindowLink, TheKaraokeLoadStateAndItsCountersAreTheProgramsCatalogues) {
  const auto& read = MainWindowHooks().CatalogueKaraokeLoadState;
  ASSERT_TRUE(read);
  TKaraokeLoadInfo info;
  UseNoCatalogue();
  EXPECT_FALSE(read(info));

  UseFreshCatalogue();
  TzpDJCatalogue* c = DJCatalogue();
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(read(info));
  EXPECT_EQ(info.State, klsNotLoaded);
  c->Pass1Done = 120;
  c->PassHashed = 40;
  c->PassSynced = 30;
  c->EntryTotal = 480;
  c->ParcsSynced = 2;
  c->ParcTotal = 5;
  TProgressSnapshot ready;
  ready.Head = 1;
  ready.Items.resize(2);
  ready.Items[0].Step = 50;
  ready.Items[0].StepCount = 100;
  ready.Items[1].Step = 1;
  ready.Items[1].StepCount = 4;
  c->SetReadyProgressDetails(ready);

  // Each state as the strip shows it, read afresh from the catalogue.
  struct TCase {
    TKaraokeLoadState State;
    const char16_t* Text;
    Single Progress;
  };
  for (const TCase& k : {
           TCase{klsIndexing, u"* Indexing Karaoke * 120 / 480 files", Single((1 + 0.5 + 0.25) / 3)},
           TCase{klsUsable, u"120 indexed | 40 hashed | 30/480 synced | 2/5 parcs", 0.4f},
           TCase{klsSyncing, u"120 indexed | 40 hashed | 30/480 synced | 2/5 parcs", Single(30.0 / 480)},
           TCase{klsReady, u"", -1},
       }) {
    c->LoadState = k.State;
    info = {};
    ASSERT_TRUE(read(info));
    EXPECT_EQ(info.State, k.State);
    EXPECT_EQ(info.Indexed, 120);
    EXPECT_EQ(info.Hashed, 40);
    EXPECT_EQ(info.Synced, 30);
    EXPECT_EQ(info.Total, 480);
    EXPECT_EQ(info.ParcsDone, 2);
    EXPECT_EQ(info.ParcsTotal, 5);
    // The first pass's snapshot, which the strip shows only while indexing.
    if (k.State == klsIndexing) {
      EXPECT_EQ(info.FinishedSteps, 1);
      ASSERT_EQ(info.PassesInProgress.size(), 2u);
      EXPECT_FLOAT_EQ(info.PassesInProgress[0], 0.5f);
      EXPECT_FLOAT_EQ(info.PassesInProgress[1], 0.25f);
    } else {
      EXPECT_EQ(info.FinishedSteps, 0);
      EXPECT_TRUE(info.PassesInProgress.empty());
    }
    UnicodeString text;
    Single progress = 0;
    CatalogueStatus(info, text, progress);
    EXPECT_EQ(text, k.Text) << int(k.State);
    EXPECT_NEAR(progress, k.Progress, 1e-5) << int(k.State);
  }
}

}  // namespace
}  // namespace zp::test
