/*
 * Drives the progress window through its free functions and checks the result on the global
 * frmProgress. BeginProgress creates the window on first use and opens a nested bracket,
 * EndProgress closes one, and the window hides at depth zero but stays allocated. The watch
 * functions keep the GUI loop running while a command works on another thread, so calls queued
 * beforehand run inside the watch. Several tests rely on that to open a gate or close the window
 * at the right moment.
 */
#include "player/tool_forms/progress_form.h"

#include <gtest/gtest.h>

#include <atomic>

#include "foundation/base/utf.h"
#include "foundation/commands/anon_command.h"
#include "gui/lcl/lcl_fixture.h"
#include "player/tool_forms/thread_watcher_frame.h"
#include "support/test_env.h"

namespace zp::lcl {
namespace {

class ProgressTest : public test::FormsTest {
 protected:
  void SetUp() override {
    FormsTest::SetUp();
    // A skip in the base SetUp returns only from that function, so without this test the form
    // would still be created.
    if (IsSkipped()) return;
    // A main form of its own, so that the progress window never ends the loop.
    main = CreateForm<TForm>();
    main->Show();
  }
  void TearDown() override {
    // The window outlives the brackets that opened it, so it is freed here to let the next test
    // start with a null global.
    if (frmProgress) frmProgress->Free();
    EXPECT_EQ(frmProgress, nullptr) << "destroying the window clears the global";
    FormsTest::TearDown();
  }
  TForm* main = nullptr;
};

// A started command that runs until the gate opens.
TCommand* GatedCommand(std::atomic<bool>& gate) {
  // The gate is captured by reference and must outlive the command, so a test has to open it and
  // see the command end before leaving its scope.
  return InlineProc([&gate] {
    while (!gate.load()) std::this_thread::yield();
  });
}

TEST_F(ProgressTest, BracketsStackPairsAndHideAtZero) {
  EndProgress();  // no window yet: nothing happens
  EXPECT_EQ(frmProgress, nullptr);
  EXPECT_EQ(BeginProgress(), 1);
  ASSERT_NE(frmProgress, nullptr);
  EXPECT_TRUE(frmProgress->Shown());
  EXPECT_EQ(frmProgress->Bars.size(), 1u);
  EXPECT_EQ(BeginProgress(), 2);
  EXPECT_EQ(BeginProgress(), 3);
  ASSERT_EQ(frmProgress->Bars.size(), 3u);
  ASSERT_EQ(frmProgress->Labels.size(), 3u);
  // The pitch is measured between the second and third pairs, the two added by nested brackets.
  EXPECT_EQ(frmProgress->Labels[2]->Top - frmProgress->Labels[1]->Top, PROGRESS_PAIR_PITCH);
  EXPECT_EQ(frmProgress->Bars[2]->Top - frmProgress->Bars[1]->Top, PROGRESS_PAIR_PITCH);
  EXPECT_EQ(frmProgress->Bars[1]->Top - frmProgress->Labels[1]->Top, 32);
  EndProgress();
  EndProgress();
  EXPECT_EQ(frmProgress->Bars.size(), 1u);
  EXPECT_TRUE(frmProgress->Shown());
  EndProgress();
  EXPECT_FALSE(frmProgress->Shown()) << "hidden once the last bracket closes";
  EXPECT_EQ(main, Application().MainForm());
  zp::test::TLogCapture log(u"less than ZERO");
  // One EndProgress too many, with the window present, is logged and leaves the depth at 0 instead
  // of going negative.
  EndProgress();
  EXPECT_EQ(frmProgress->Depth(), 0);
  EXPECT_EQ(log.Lines().size(), 1u);
}

TEST_F(ProgressTest, ShowProgressTextAndMarquee) {
  ShowProgress(u"Loading", 0, 10, 3);
  ASSERT_NE(frmProgress, nullptr);
  EXPECT_EQ(frmProgress->lbl->GetCaption(), u"Loading");
  EXPECT_EQ(frmProgress->CurrentPB()->GetPosition(), 3);
  EXPECT_FALSE(frmProgress->CurrentPB()->Marquee());
  ShowProgress(0, 1);
  EXPECT_EQ(frmProgress->lbl->GetCaption(), u"Loading") << "\"--\" keeps the text";
  EXPECT_TRUE(frmProgress->CurrentPB()->Marquee());
  // Of several console lines the last one with text is shown; the closing line break does not
  // blank the label.
  frmProgress->ExeConsole(ccProgress, u"first\nsecond line\n");
  EXPECT_EQ(frmProgress->lbl->GetCaption(), u"second line");
}

TEST_F(ProgressTest, SingleCommandWatches) {
  // Timeout 0: the watch lasts until the command completes, and frees it.
  std::atomic<bool> gate{false};
  TCommand* c = GatedCommand(gate);
  // Queued before the watch starts, this runs only once the watch pumps the GUI loop. A watch that
  // merely blocked would never see the gate open.
  Application().QueueAsyncCall([&gate] { gate = true; });
  EXPECT_TRUE(WatchSingleCommand(true, c, 0));
  EXPECT_FALSE(frmProgress->Shown());
  EXPECT_FALSE(IsLiveObject(c));

  // A timeout on a longer command: false, the window stays, and the command is not freed while it runs.
  std::atomic<bool> gate2{false};
  TCommand* d = GatedCommand(gate2);
  EXPECT_FALSE(WatchSingleCommand(true, d, 200));
  EXPECT_TRUE(frmProgress->Shown());
  EXPECT_TRUE(IsLiveObject(d));
  gate2 = true;
  // After a timeout the command is still freed without the caller's help, so the test must not
  // free it as well.
  EXPECT_TRUE(zp::test::WaitUntil([&] { return !IsLiveObject(d); })) << "freed once it has ended";

  // Closing the window during the watch ends it; the command still runs, so the answer is false.
  std::atomic<bool> gate3{false};
  TCommand* e = GatedCommand(gate3);
  Application().QueueAsyncCall([] { frmProgress->Close(); });
  EXPECT_FALSE(WatchSingleCommand(false, e, 0));
  EXPECT_FALSE(frmProgress->Shown()) << "a window closed by the user stays closed";
  // The window lets go of the command and stops its timer, so a later tick cannot reach a command
  // that its owner has freed.
  EXPECT_EQ(frmProgress->CmdWatching, nullptr);
  EXPECT_FALSE(frmProgress->TimerWatchCommand->Enabled());
  gate3 = true;
  // After a watch ended by closing the window, the command is still the caller's: wait for it to
  // end, then free it.
  e->WaitFor(-1);
  e->Free();
}

TEST_F(ProgressTest, WatchRefusalsAndErrors) {
  TCommand* ff = InlineProcUnstarted([] {});
  ff->SetFireForget(true);
  EXPECT_NE(StringToUTF8(zp::test::MessageOf([&] {
              WatchSingleCommand(true, ff, 0);
            })).find("You cannot watch a fireforget command"),
            std::string::npos);
  // A refused watch must not leave a bracket open, or the window would stay up.
  EXPECT_EQ(frmProgress->Depth(), 0);
  EXPECT_TRUE(IsLiveObject(ff)) << "a fire-and-forget command is never freed by the watch";
  ff->Free();
  TCommand* ff2 = InlineProcUnstarted([] {});
  ff2->SetFireForget(true);
  EXPECT_THROW(frmProgress->WatchSingleCommand_NonModal(ff2), EClassException);
  ff2->Free();
  // A stored command error reaches the caller of the watch.
  TCommand* bad = InlineProc([] { throw Exception(u"broken"); });
  EXPECT_NE(StringToUTF8(zp::test::MessageOf([&] { WatchSingleCommand(true, bad, 0); })).find("broken"),
            std::string::npos);
  EXPECT_FALSE(frmProgress->Shown());
  EXPECT_TRUE(WatchSingleCommand(false, nullptr, 0)) << "no command: nothing to watch";
}

TEST_F(ProgressTest, HideProgressFromAWorkerThread) {
  BeginProgress();
  ASSERT_TRUE(frmProgress->Shown());
  // WaitFor does not pump the GUI loop here, so the worker finishes while the close it asked for
  // is still pending; PumpUntil then lets it happen.
  TCommand* c = InlineProc([] { HideProgress(); });
  c->WaitFor(-1);
  c->Free();
  EXPECT_TRUE(frmProgress->Shown()) << "the close waits for the GUI loop";
  EXPECT_TRUE(test::PumpUntil([] { return !frmProgress->Shown(); }));
  EXPECT_FALSE(frmProgress->Timer2->Enabled()) << "closing stops the height timer";
  EXPECT_EQ(Application().MainForm(), main);
  EndProgress();
}

TEST_F(ProgressTest, ListWatchFreesFinishedCommands) {
  TCommandList<TCommand> list;
  // The watch sets the list's slots to null, so the addresses are kept here to check that the
  // commands themselves were freed.
  std::vector<TCommand*> started;
  for (int i = 0; i < 3; ++i) started.push_back(InlineProc([] {}));
  for (TCommand* c : started) list.Add(c);
  EXPECT_TRUE(WatchCommandList(true, &list, 0));
  for (NativeInt i = 0; i < list.GetCount(); ++i) EXPECT_EQ(list.GetItem(i), nullptr);
  for (TCommand* c : started) EXPECT_FALSE(IsLiveObject(c));
}

TEST_F(ProgressTest, DoubleClickOpensTheThreadWatcher) {
  BeginProgress();
  const LongInt h = frmProgress->Height();
  frmProgress->frmBaseDblClick();
  ASSERT_NE(frmProgress->ThreadWatcher, nullptr);
  EXPECT_TRUE(frmProgress->panBG->Visible);
  auto* w = dynamic_cast<TfrmBGThreadWatcher*>(frmProgress->ThreadWatcher);
  ASSERT_NE(w, nullptr);
  // Called by hand to fill the rows at once instead of waiting for the timer.
  w->Timer1Timer();
  EXPECT_GT(w->lvBackground->Items->GetCount(), 0) << "one row per managed thread";
  EXPECT_EQ(size_t(w->lvBackground->Items->GetCount()), w->Watcher()->ThreadRows.size());
  // 510 stalls are logged to pass the limit: the memo keeps 500 lines.
  for (int i = 0; i < 510; ++i) w->LogGUIStall(u"paint", i);
  EXPECT_EQ(w->memGUIStalls->GetLines()->GetCount(), 500);
  frmProgress->frmBaseDblClick();
  EXPECT_EQ(frmProgress->ThreadWatcher, nullptr);
  EXPECT_FALSE(frmProgress->panBG->Visible);
  // The second double click takes the watcher away again, and the window must return to its
  // earlier height, give or take a pixel of growth.
  EXPECT_LE(frmProgress->Height(), h + 1);
  EndProgress();
}

}  // namespace
}  // namespace zp::lcl
