// The marketplace tab's job: run as a real window's while-open background work, its progress shown by
// the 250 ms tick (stepped by hand here) in the status line, the bar and, for installs only, the Use
// button; screenshot uploads counted in files; Stop reaching the work through the cancel adapter; an
// exception becoming the finishing step's error; the idle tick bringing the buttons up to date once a
// second; and no finishing step once the window has gone.
#include <gtest/gtest.h>

#include <atomic>

#include "foundation/base/exceptions.h"
#include "foundation/base/sysutils.h"
#include "foundation/commands/command_processor.h"
#include "gui/lcl/form_app_base.h"
#include "gui/lcl/lcl_fixture.h"
#include "player/ui/vis_market_job.h"
#include "support/test_env.h"

namespace zp::test {
namespace {

// A size text of the marketplace's shape (KB below 1 MiB, MB below 1 GiB, else GB).
UnicodeString SizeTextForTest(Int64 bytes) {
  if (bytes < 1048576) return IntToStr(Round(Double(bytes) / 1024)) + u" KB";
  if (bytes < 1073741824) return IntToStr(Round(Double(bytes) / 1048576)) + u" MB";
  return IntToStr(Round(Double(bytes) * 10 / 1073741824) / 10) + u" GB";
}

class VisMarketJobTest : public lcl::test::FormsTest {
 protected:
  void SetUp() override {
    FormsTest::SetUp();
    if (IsSkipped()) return;
    Form = lcl::CreateForm<lcl::TfrmVUR2Oduz>();
    Runner = std::make_unique<TMktJobRunner>();
    Runner->SetWorkForm(Form);
    TMktJobView& v = Runner->View;
    v.SetStatus = [this](const UnicodeString& s, bool error) {
      Status = s;
      StatusError = error;
    };
    v.SetProgressPosition = [this](LongInt p) { Position = p; };
    v.InvalidateProgress = [this] { ++ProgressPaints; };
    v.SetUseCaption = [this](const UnicodeString& s) { UseCaption = s; };
    v.ShowPage = [this] { PagesBusy.push_back(Runner->Busy()); };
    v.UpdateButtons = [this] { ++ButtonUpdates; };
    v.SizeText = SizeTextForTest;
  }
  void TearDown() override {
    Open = true;
    lcl::test::PumpUntil([] { return BGCmd()->GetCommandCount() == 0; });
    Runner.reset();
    FormsTest::TearDown();
  }
  // Starts a job whose work runs body and then waits until the test opens the gate.
  void Start(TMktJobKind kind, const UnicodeString& caption, std::function<void(const IMktJob&)> body) {
    Runner->StartJob(
        caption, kind,
        [this, body](const IMktJob& job) {
          if (body) body(job);
          Reported = true;
          while (!Open.load()) Sleep(1);
          if (job->o()->Cancelled) throw Exception(u"Stopped");
        },
        [this](const UnicodeString& error) {
          Error = error;
          ++Dones;
        });
  }
  bool Finish() {
    Open = true;
    return lcl::test::PumpUntil([this] {
      Form->FatMessageTimer();
      return Dones > 0;
    });
  }

  lcl::TfrmVUR2Oduz* Form = nullptr;
  std::unique_ptr<TMktJobRunner> Runner;
  std::atomic<bool> Open{false}, Reported{false};
  UnicodeString Status, UseCaption = u"Use", Error = u"(none)";
  bool StatusError = false;
  LongInt Position = -1, ProgressPaints = 0, ButtonUpdates = 0, Dones = 0;
  std::vector<bool> PagesBusy;
};

TEST_F(VisMarketJobTest, AJobWithoutATotalShowsItsCaptionAndEndsWithTheErrorOfItsWork) {
  Start(mjkChannel, u"Moving 1.2 to Beta...", nullptr);
  EXPECT_TRUE(Runner->Busy());
  EXPECT_EQ(Status, u"Moving 1.2 to Beta...");
  EXPECT_EQ(Position, 0);
  ASSERT_EQ(PagesBusy, std::vector<bool>{true});
  ASSERT_TRUE(WaitUntil([this] { return Reported.load(); }));
  for (int i = 0; i < 8; ++i) Runner->WorkTimer();
  EXPECT_EQ(Status, u"Moving 1.2 to Beta...");
  EXPECT_EQ(Position, 0);
  EXPECT_EQ(UseCaption, u"Use");
  EXPECT_EQ(ButtonUpdates, 0);  // not while a job runs
  ASSERT_TRUE(Finish());
  EXPECT_EQ(Error, u"");
  EXPECT_FALSE(Runner->Busy());
  EXPECT_EQ(PagesBusy, (std::vector<bool>{true, false}));
  // An exception in the work becomes the finishing step's error; nothing reaches the GUI thread raised.
  Dones = 0;
  Open = false;
  Runner->StartJob(
      u"Saving the description...", mjkDescription,
      [](const IMktJob&) { throw ECritical(u"no such visualizer"); },
      [this](const UnicodeString& error) {
        Error = error;
        ++Dones;
      });
  ASSERT_TRUE(Finish());
  EXPECT_EQ(Error, u"no such visualizer");
}

TEST_F(VisMarketJobTest, AnInstallShowsBytesAndPercentAndStopEndsItWithStopped) {
  Start(mjkInstall, u"Installing Aurora 1.0...",
        [](const IMktJob& job) { JobProgress(job)(u"Downloading scene.bin", 1500000, 3000000); });
  ASSERT_TRUE(WaitUntil([this] { return Reported.load(); }));
  Runner->WorkTimer();
  EXPECT_EQ(Position, 500);
  EXPECT_EQ(Status, u"Downloading scene.bin   1 MB of 3 MB");
  EXPECT_EQ(UseCaption, u"Installing...  50%");
  EXPECT_EQ(ProgressPaints, 1);
  // Halves round to even: 2.5 % of the way reads 2 %.
  Runner->Job->o()->SetProgress(u"Downloading scene.bin", 75000, 3000000);
  Runner->WorkTimer();
  EXPECT_EQ(Position, 25);
  EXPECT_EQ(UseCaption, u"Installing...  2%");
  // Stop: the flag the marketplace's cancel function reads, and the status says so until the next tick.
  const TMktCancelFunc cancel = JobCancel(Runner->Job);
  EXPECT_FALSE(cancel());
  Runner->StopClick();
  EXPECT_TRUE(cancel());
  EXPECT_EQ(Status, u"Stopping...");
  ASSERT_TRUE(Finish());
  EXPECT_EQ(Error, u"Stopped");
  EXPECT_FALSE(Runner->Busy());
  // Stop with nothing running does nothing.
  Status = u"unchanged";
  Runner->StopClick();
  EXPECT_EQ(Status, u"unchanged");
}

TEST_F(VisMarketJobTest, PublishAndScreenshotJobsLeaveTheUseButtonAlone) {
  Start(mjkPublish, u"Publishing Aurora 2.0...",
        [](const IMktJob& job) { JobProgress(job)(u"Uploading scene.bin", 2 * 1048576, 4 * 1048576); });
  ASSERT_TRUE(WaitUntil([this] { return Reported.load(); }));
  Runner->WorkTimer();
  EXPECT_EQ(Position, 500);
  EXPECT_EQ(Status, u"Uploading scene.bin   2 MB of 4 MB");
  EXPECT_EQ(UseCaption, u"Use");
  ASSERT_TRUE(Finish());
  // A screenshot upload reports the index of the file being sent and the number of files.
  Dones = 0;
  Open = false;
  Reported = false;
  Start(mjkScreenshots, u"Adding 3 screenshot(s)...",
        [](const IMktJob& job) { job->o()->SetProgress(u"Uploading b.png", 1, 3); });
  ASSERT_TRUE(WaitUntil([this] { return Reported.load(); }));
  Runner->WorkTimer();
  EXPECT_EQ(Status, u"Uploading b.png   2 of 3 files");
  EXPECT_EQ(Position, 333);
  EXPECT_EQ(UseCaption, u"Use");
  ASSERT_TRUE(Finish());
}

TEST_F(VisMarketJobTest, IdleTicksUpdateTheButtonsOnceASecondAndAGoneWindowSkipsTheFinish) {
  for (int i = 0; i < 12; ++i) Runner->WorkTimer();
  EXPECT_EQ(ButtonUpdates, 3);
  // The window goes while the job runs: the work ends, its finishing step never runs.
  Start(mjkRemove, u"Removing Aurora 1.0...", nullptr);
  ASSERT_TRUE(WaitUntil([this] { return Reported.load(); }));
  Form->Free();
  Form = nullptr;
  Open = true;
  ASSERT_TRUE(lcl::test::PumpUntil([] { return BGCmd()->GetCommandCount() == 0; }));
  EXPECT_EQ(Dones, 0);
  // A runner given no background work ends the job at once with an error rather than failing.
  TMktJobRunner bare;
  UnicodeString bareError;
  bare.StartJob(
      u"Removing Aurora 1.0...", mjkRemove, [](const IMktJob&) {},
      [&](const UnicodeString& e) { bareError = e; });
  EXPECT_FALSE(bare.Busy());
  EXPECT_EQ(bareError, u"No background work for the job: Removing Aurora 1.0...");
}

}  // namespace
}  // namespace zp::test
