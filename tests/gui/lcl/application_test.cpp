// The application object and forms on SDL's offscreen driver: timers on the GUI thread, calls queued
// from other threads, modal loops (answered by the dialog responder, and nested loops that keep timers
// running while the other forms are disabled), close queries and actions, numbered messages, and the
// screen's monitors.
#include <SDL2/SDL.h>

#include <atomic>
#include <thread>

#include "foundation/base/utf.h"
#include "foundation/threads/gui_queue.h"
#include "gui/lcl/dialogs.h"
#include "lcl_fixture.h"
#include "support/test_env.h"

namespace zp::lcl::test {
namespace {

using ApplicationTest = FormsTest;

TEST_F(ApplicationTest, TimerFiresOnTheGUIThreadNoSoonerThanItsInterval) {
  // The ticker moves only by hand: each pass of the loop sees exactly the time the test set.
  zp::test::THandTicker clock;
  TForm* f = CreateForm<TForm>();
  auto* t = NewComponent<TTimer>(f);
  std::vector<Int64> ticks;
  bool allOnGUI = true;
  t->SetInterval(30);
  t->OnTimer = [&](TObject* sender) {
    allOnGUI = allOnGUI && IsGUIThread() && sender == t;
    ticks.push_back(GetTicker());
  };
  const Int64 start = GetTicker();
  t->SetEnabled(true);
  // Each interval: 29 ms later nothing fires, 1 ms more fires the timer once.
  for (size_t i = 0; i < 3; ++i) {
    clock.Advance(29);
    Application().ProcessMessages();
    EXPECT_EQ(ticks.size(), i) << i;
    clock.Advance(1);
    Application().ProcessMessages();
    ASSERT_EQ(ticks.size(), i + 1) << i;
  }
  t->SetEnabled(false);
  EXPECT_TRUE(allOnGUI);
  EXPECT_GE(ticks[0] - start, 30);
  for (size_t i = 1; i < ticks.size(); ++i) EXPECT_GE(ticks[i] - ticks[i - 1], 30) << i;
  // A disabled timer stays quiet.
  clock.Advance(100);
  for (int i = 0; i < 5; ++i) Application().ProcessMessages();
  EXPECT_EQ(ticks.size(), 3u);
}

TEST_F(ApplicationTest, CallsQueuedFromAnotherThreadRunOnTheGUIThread) {
  std::atomic<int> ran{0};
  std::atomic<bool> onGUI{false};
  std::thread worker([&] {
    Application().QueueAsyncCall([&] {
      onGUI = IsGUIThread();
      ++ran;
    });
  });
  worker.join();
  ASSERT_TRUE(PumpUntil([&] { return ran.load() == 1; }));
  EXPECT_TRUE(onGUI.load());
}

TEST_F(ApplicationTest, HandlerExceptionsReachTheExceptionHook) {
  UnicodeString seen;
  Application().OnException = [&](TObject*, const std::exception& e) { seen = UTF8ToString(e.what()); };
  Application().QueueAsyncCall([] { throw Exception(u"boom in a handler"); });
  Application().ProcessMessages();
  EXPECT_NE(seen.find(u"boom in a handler"), UnicodeString::npos);
}

class TRaisingForm : public TForm {
  ZP_CLASS(TRaisingForm, TForm)
 protected:
  void DoCreate() override { throw Exception(u"the form's data is not there"); }
};

// A form whose creation step raises is destroyed by its creator: it is no longer one of the
// application's forms (freeing those at the end would free it twice), and the error is shown.
TEST_F(ApplicationTest, AFormWhoseCreationRaisesLeavesTheFormsAndItsErrorIsShown) {
  TForm* kept = CreateForm<TForm>();
  UnicodeString seen;
  Application().OnException = [&](TObject*, const std::exception& e) { seen = UTF8ToString(e.what()); };
  Application().QueueAsyncCall([] { CreateForm<TRaisingForm>(); });
  Application().ProcessMessages();
  EXPECT_NE(seen.find(u"the form's data is not there"), UnicodeString::npos);
  EXPECT_EQ(Application().Forms(), std::vector<TForm*>{kept});
}

TEST_F(ApplicationTest, MessageDialogIsAnsweredByTheResponderWhileModal) {
  TForm* other = CreateForm<TForm>();
  other->Show();
  TMessageDlgInfo seen;
  bool otherDisabled = false;
  LongInt level = 0;
  SetMessageDlgResponder([&](const TMessageDlgInfo& info) {
    seen = info;
    otherDisabled = !other->Enabled();
    level = Application().ModalLevel();
    return UnicodeString(u"No");
  });
  const TModalResult r = MessageDlg(u"Delete the list?", mtConfirmation, {mbYes, mbNo, mbCancel});
  SetMessageDlgResponder(nullptr);
  EXPECT_EQ(r, mrNo);
  EXPECT_EQ(seen.Message, u"Delete the list?");
  EXPECT_EQ(seen.Caption, u"Confirm");
  EXPECT_EQ(seen.Buttons, (std::vector<UnicodeString>{u"Yes", u"No", u"Cancel"}));
  EXPECT_TRUE(otherDisabled);
  EXPECT_EQ(level, 1);
  EXPECT_TRUE(other->Enabled());
  EXPECT_EQ(Application().ModalLevel(), 0);
  // The dialog form is gone again.
  EXPECT_EQ(Application().Forms().size(), 1u);
}

TEST_F(ApplicationTest, UnknownResponderAnswerClosesTheDialogAsCancel) {
  SetMessageDlgResponder([](const TMessageDlgInfo&) { return UnicodeString(u"Maybe"); });
  EXPECT_EQ(MessageDlg(u"x", mtWarning, {mbOK}), mrCancel);
  SetMessageDlgResponder(nullptr);
}

TEST_F(ApplicationTest, NestedModalLoopKeepsTimersRunning) {
  TForm* owner = CreateForm<TForm>();
  owner->Show();
  auto* ownerTimer = NewComponent<TTimer>(owner);
  int ownerTicks = 0;
  ownerTimer->SetInterval(10);
  ownerTimer->OnTimer = [&](TObject*) { ++ownerTicks; };
  ownerTimer->SetEnabled(true);
  TForm* dlg = CreateForm<TForm>();
  auto* t = NewComponent<TTimer>(dlg);
  t->SetInterval(10);
  // The modal form closes itself once the other form's timer has run three times inside its loop.
  t->OnTimer = [&](TObject*) {
    if (ownerTicks >= 3) dlg->ModalResult = mrOk;
  };
  t->SetEnabled(true);
  EXPECT_EQ(dlg->ShowModal(), mrOk);
  EXPECT_GE(ownerTicks, 3);
  EXPECT_FALSE(dlg->Shown() && dlg->Visible());
}

TEST_F(ApplicationTest, CloseQueryAndCloseActions) {
  TForm* main = CreateForm<TForm>();
  main->Show();
  ASSERT_EQ(Application().MainForm(), main);
  TForm* f = CreateForm<TForm>();
  bool allow = false;
  int closes = 0;
  TCloseAction wanted = caHide;
  f->OnCloseQuery = [&](TObject*, bool& can) { can = allow; };
  f->OnClose = [&](TObject*, TCloseAction& a) {
    ++closes;
    EXPECT_EQ(a, caHide);
    a = wanted;
  };
  f->Show();
  f->Close();
  EXPECT_EQ(closes, 0);
  EXPECT_TRUE(f->Shown());
  allow = true;
  wanted = caNone;
  f->Close();
  EXPECT_EQ(closes, 1);
  EXPECT_TRUE(f->Shown());
  wanted = caHide;
  f->Close();
  EXPECT_FALSE(f->Shown());
  f->Show();
  wanted = caFree;
  f->Close();
  // Freed in a later pass, not inside Close.
  EXPECT_EQ(Application().Forms().size(), 2u);
  Application().ProcessMessages();
  EXPECT_EQ(Application().Forms().size(), 1u);
  EXPECT_FALSE(Application().Terminated());
  // Closing the main form ends the program's loop.
  main->Close();
  EXPECT_TRUE(Application().Terminated());
}

TEST_F(ApplicationTest, CloseBoxAsksTheFormToClose) {
  TForm* f = CreateForm<TForm>();
  int queries = 0;
  f->OnCloseQuery = [&](TObject*, bool& can) {
    ++queries;
    can = false;
  };
  f->Show();
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = SDL_WINDOWEVENT_CLOSE;
  e.window.windowID = f->WindowID();
  SDL_PushEvent(&e);
  ASSERT_TRUE(PumpUntil([&] { return queries == 1; }));
  EXPECT_TRUE(f->Shown());
}

TEST_F(ApplicationTest, NumberedMessagesSentAndPosted) {
  TForm* f = CreateForm<TForm>();
  std::vector<NativeInt> got;
  f->SetMessageHandler(LM_USER + 100, [&](TLMessage& m) {
    got.push_back(m.WParam * 10 + m.LParam);
    m.Result = 42;
  });
  EXPECT_EQ(f->Perform(LM_USER + 100, 1, 2), 42);
  EXPECT_EQ(f->Perform(LM_USER + 101, 1, 2), 0);  // no handler
  std::thread worker([&] { f->PostMessage(LM_USER + 100, 3, 4); });
  worker.join();
  EXPECT_EQ(got, (std::vector<NativeInt>{12}));
  ASSERT_TRUE(PumpUntil([&] { return got.size() == 2; }));
  EXPECT_EQ(got[1], 34);
  // A message posted to a form that is freed before delivery is dropped.
  f->PostMessage(LM_USER + 100, 5, 6);
  f->Free();
  Application().ProcessMessages();
  EXPECT_EQ(got.size(), 2u);
}

TEST_F(ApplicationTest, PixelsPerInchFollowsTheBackingScale) {
  TForm* f = CreateForm<TForm>();
  EXPECT_EQ(f->PixelsPerInch(), 96);
  f->BackingScaleOverride = 1.5;
  EXPECT_EQ(f->PixelsPerInch(), 144);
}

TEST_F(ApplicationTest, ScreenReportsSDLDisplaysOrTheOverride) {
  EXPECT_GE(Screen().MonitorCount(), 1);
  TMonitor m;
  EXPECT_TRUE(Screen().PrimaryMonitor(m));
  EXPECT_GT(m.BoundsRect.Width(), 0);
  Screen().SetOverride({});
  EXPECT_FALSE(Screen().PrimaryMonitor(m));
  Screen().ClearOverride();
}

}  // namespace
}  // namespace zp::lcl::test
