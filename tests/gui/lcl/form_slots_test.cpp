// The form base's extension slots, its token and manager, the count of its running commands, the
// front-of-queue place of hard work and of lazy work with woAddFirst, and the wake-up that delivers a
// posted message to a form that has no work of its own.
#include <atomic>
#include <mutex>

#include "foundation/commands/anon_command.h"
#include "foundation/commands/command_processor.h"
#include "foundation/config/app_params.h"
#include "gui/lcl/form_base.h"
#include "lcl_fixture.h"
#include "support/test_env.h"

namespace zp::lcl::test {
namespace {

// Records which slots ran.
class TSlotForm : public TfrmBase {
  ZP_CLASS(TSlotForm, TfrmBase)
 public:
  void SetManager(TForm* form) override {
    Calls.push_back(form ? u"SetManager(form)" : u"SetManager(nil)");
    inherited::SetManager(form);
  }
  void LoadLateState() override { Calls.push_back(u"LoadLateState"); }
  void UpdateCommandProgress(const UnicodeString& t, const TProgress&, NativeInt, NativeInt) override {
    Calls.push_back(u"UpdateCommandProgress " + t);
  }
  bool DoWatchCommands() override {
    Calls.push_back(u"DoWatchCommands");
    return true;
  }
  void ShowSecondaryDock() override { Calls.push_back(u"ShowSecondaryDock"); }
  void HideSecondaryDock() override { Calls.push_back(u"HideSecondaryDock"); }
  bool IsSecondaryDockShowing() override { return true; }
  void DoUpdateState() override { Calls.push_back(u"DoUpdateState"); }
  void DelaySaveState() override { Calls.push_back(u"DelaySaveState"); }
  void DisableNonessentialTimers() override { Calls.push_back(u"DisableNonessentialTimers"); }
  bool HandleFatMessage(TFatMessageQueue*, const IFatMessage& m) override {
    std::lock_guard g(SeenLock);
    Seen.push_back(m->o()->Name);
    return true;
  }
  std::vector<UnicodeString> Calls;
  std::mutex SeenLock;
  std::vector<UnicodeString> Seen;
};

// Every new slot reached through a base pointer runs the descendant's override.
TEST_F(FormsTest, DescendantOverridesOfTheSlotsRun) {
  auto* f = CreateForm<TSlotForm>();
  auto* other = CreateForm<TfrmBase>();
  TfrmBase* b = f;
  b->SetManager(other);
  b->SetManager(other);  // unchanged: stored once, but the override still sees the call
  EXPECT_EQ(f->Manager(), other);
  b->LoadLateState();
  b->UpdateCommandProgress(u"step", TProgress{}, 1, 2);
  EXPECT_TRUE(b->DoWatchCommands());
  b->ShowSecondaryDock();
  b->HideSecondaryDock();
  EXPECT_TRUE(b->IsSecondaryDockShowing());
  b->UpdateState();  // the base's UpdateState calls DoUpdateState
  b->DelaySaveState();
  b->DisableNonessentialTimers();
  EXPECT_EQ(f->Calls,
            (std::vector<UnicodeString>{u"SetManager(form)", u"SetManager(form)", u"LoadLateState",
                                        u"UpdateCommandProgress step", u"DoWatchCommands",
                                        u"ShowSecondaryDock", u"HideSecondaryDock", u"DoUpdateState",
                                        u"DelaySaveState", u"DisableNonessentialTimers"}));
  // The base's own answers.
  EXPECT_FALSE(other->DoWatchCommands());
  EXPECT_FALSE(other->IsSecondaryDockShowing());
  // Destruction clears the manager first.
  f->Calls.clear();
  std::vector<UnicodeString>* calls = &f->Calls;
  std::vector<UnicodeString> seen;
  f->OnDestroy = [&](TObject*) { seen = *calls; };
  f->Free();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), u"SetManager(nil)");
}

// Detach (the object model's tear-down) clears the manager before the rest of the tear-down.
TEST_F(FormsTest, DetachClearsTheManager) {
  auto* f = CreateForm<TSlotForm>();
  auto* other = CreateForm<TfrmBase>();
  f->SetManager(other);
  std::vector<UnicodeString>* calls = &f->Calls;
  std::vector<UnicodeString> seen;
  f->OnDestroy = [&](TObject*) { seen = *calls; };
  f->DetachAndFree();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), u"SetManager(form)");
  EXPECT_EQ(seen.back(), u"SetManager(nil)");
}

TEST_F(FormsTest, TokenNamesTheStateKeys) {
  auto* f = CreateForm<TfrmBase>();
  f->SetName(u"frmX");
  EXPECT_EQ(f->GetToken(), u"frmX");
  auto* root = f->Root();
  ASSERT_NE(root, nullptr);
  auto* panel = NewControl<TZDPanel>(root);
  panel->SetName(u"panLeft");
  panel->SetAlign(zalLeft);
  panel->SetWidth(120);
  auto* sp = NewControl<TZDSplitter>(root);
  sp->SetAlign(zalLeft);
  const std::vector<TSplitterRef> refs = f->Splitters();
  ASSERT_EQ(refs.size(), 1u);
  EXPECT_NE(f->SplitterStateKey(refs[0]).find(u"STATE_frmX->panLeft["), UnicodeString::npos);
  f->SetToken(u"second");
  EXPECT_EQ(f->GetToken(), u"second");
  EXPECT_NE(f->SplitterStateKey(refs[0]).find(u"STATE_second->panLeft["), UnicodeString::npos);
  f->SetToken(u"");
  EXPECT_EQ(f->GetToken(), u"frmX");
}

class FrontOfQueueTest : public FormsTest {
 protected:
  void TearDown() override {
    Open = true;
    PumpUntil([] { return BGCmd()->GetCommandCount() == 0; });
    FormsTest::TearDown();
  }
  std::atomic<bool> Open{false};
  std::mutex OrderLock;
  std::vector<int> Order;
  void Ran(int i) {
    std::lock_guard g(OrderLock);
    Order.push_back(i);
  }
  void Hold() {
    while (!Open.load()) Sleep(1);
  }
};

// With serialized lazy work running and more queued, a woAddFirst command starts before the work
// queued earlier; hard work is always put at the front, so a later HardWork starts before an earlier
// one that still waits. The form counts the commands that have not completed.
TEST_F(FrontOfQueueTest, AddFirstAndHardWorkStartBeforeQueuedWork) {
  auto* f = CreateForm<TfrmBase>();
  std::atomic<bool> lazyRunning{false}, hardRunning{false};
  f->LazyWork(
      [&] {
        lazyRunning = true;
        Hold();
      },
      nullptr, {woSerialize});
  f->HardWork(
      [&] {
        hardRunning = true;
        Hold();
      },
      nullptr, nullptr);
  ASSERT_TRUE(zp::test::WaitUntil([&] { return lazyRunning.load() && hardRunning.load(); }));
  f->LazyWork([&] { Ran(1); }, nullptr, {woSerialize});
  f->LazyWork([&] { Ran(2); }, nullptr, {woSerialize, woAddFirst});
  f->HardWork([&] { Ran(3); }, nullptr, nullptr);
  f->HardWork([&] { Ran(4); }, nullptr, nullptr);
  EXPECT_EQ(f->ActiveCommands(), 6);
  Open = true;
  ASSERT_TRUE(PumpUntil([&] {
    f->FatMessageTimer();
    f->CommandWatchTimer();
    return f->ActiveCommands() == 0;
  }));
  std::vector<int> lazy, hard;
  for (int i : Order) (i <= 2 ? lazy : hard).push_back(i);
  EXPECT_EQ(lazy, (std::vector<int>{2, 1}));
  EXPECT_EQ(hard, (std::vector<int>{4, 3}));
}

// A message posted from a worker reaches a form without work in the loop's next pass; many posts
// share one wake-up and are all handled in that pass.
TEST_F(FormsTest, PostedMessagesWakeTheLoopOnceAndAreHandledInOnePass) {
  auto* f = CreateForm<TSlotForm>();
  ASSERT_NE(f->SubQueue(), nullptr);
  EXPECT_FALSE(f->HasLazyWork());
  EXPECT_FALSE(f->MessageTimer()->Enabled());
  Application().ProcessMessages();
  const Int64 before = Application().PendingAsyncCalls();
  std::atomic<bool> posted{false};
  TFatMessageQueue* q = f->SubQueue();
  TAnonymousFunctionCommand* c = InlineProc(TProc([&] {
    for (int i = 0; i < 50; ++i) q->QuickPost(u"Msg" + IntToStr(i));
    posted = true;
  }));
  ASSERT_TRUE(zp::test::WaitUntil([&] { return posted.load(); }));
  c->WaitForThenFree();
  EXPECT_EQ(Application().PendingAsyncCalls(), before + 1);
  Application().HandleMessage(0);
  {
    std::lock_guard g(f->SeenLock);
    ASSERT_EQ(f->Seen.size(), 50u);
    EXPECT_EQ(f->Seen.front(), u"Msg0");
    EXPECT_EQ(f->Seen.back(), u"Msg49");
    f->Seen.clear();
  }
  // The main queue wakes the loop as well; the main form's tick offers its messages to every form.
  Application().SetMainForm(f);
  IFatMessageQueue main = MMQ();
  ASSERT_TRUE(main);
  posted = false;
  c = InlineProc(TProc([&] {
    main->o()->QuickPost(u"ToEveryone");
    posted = true;
  }));
  ASSERT_TRUE(zp::test::WaitUntil([&] { return posted.load(); }));
  c->WaitForThenFree();
  Application().HandleMessage(0);
  std::lock_guard g(f->SeenLock);
  EXPECT_EQ(f->Seen, (std::vector<UnicodeString>{u"ToEveryone"}));
}

}  // namespace
}  // namespace zp::lcl::test
