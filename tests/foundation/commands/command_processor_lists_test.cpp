// The processor's bookkeeping that runs per command: the walk of completed commands (which looks only at
// those completed since the last walk unless a completed command changed), a command's name (the class
// name until set) as its child thread takes it, a command's resources made on first use, and a wait for
// all commands on the GUI thread, which serves the GUI calls they wait for, and a wait for all that lets
// go of a command before the thread that started it frees it.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "foundation/commands/command_processor.h"
#include "foundation/commands/command_threads.h"
#include "foundation/threads/gui_queue.h"
#include "foundation/system/systemx.h"
#include "support/test_env.h"

namespace zp {
namespace {

using test::WaitUntil;

std::atomic<int> gFreed{0};
class TFreedCounted : public TEmptyCommand {
  ZP_CLASS(TFreedCounted, TEmptyCommand)
 public:
  ~TFreedCounted() override { ++gFreed; }
};

struct ProcessorLists : ::testing::Test {
  TCommandProcessor* p = nullptr;
  void SetUp() override { p = New<TCommandProcessor>(nullptr, u"lists"); }
  void TearDown() override { p->Free(); }

  // A command run to completion and then passed by a walk of completed commands.
  TFreedCounted* CompletedAndWalked() {
    auto* c = New<TFreedCounted>();
    c->SetStepCount(4);
    c->Start(p);
    EXPECT_TRUE(c->WaitFor(-1));
    p->ProcessCompletedCommands();
    EXPECT_EQ(c->GetStep(), 4);
    return c;
  }
};

// A change to a completed command that an earlier walk has passed is still acted on by the next walk:
// a fire-and-forget flag set late frees the command, a step moved afterwards is put back to the count.
TEST_F(ProcessorLists, WalkSeesChangesToCommandsItHasPassed) {
  // Commands completed around the changed one, before and after it, so the changed one sits in the
  // middle of the completed list rather than at its end.
  std::vector<TFreedCounted*> others;
  others.push_back(CompletedAndWalked());

  struct TCase {
    const char* Name;
    std::function<void(TFreedCounted*)> Change;
    std::function<bool(TFreedCounted*)> Done;  // after a walk
    bool Freed;
  };
  const TCase cases[] = {
      {"step moved back", [](TFreedCounted* c) { c->SetStep(1); },
       [](TFreedCounted* c) { return c->GetStep() == 4; }, false},
      {"step count raised", [](TFreedCounted* c) { c->SetStepCount(9); },
       [](TFreedCounted* c) { return c->GetStep() == 9; }, false},
      {"fire-and-forget set late", [](TFreedCounted* c) { c->SetFireForget(true); }, nullptr, true},
  };
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.Name);
    TFreedCounted* c = CompletedAndWalked();
    others.push_back(CompletedAndWalked());
    const int freed = gFreed.load();
    k.Change(c);
    if (k.Freed) {
      // Freed once its thread has let go of it, which a walk may find still to come.
      EXPECT_TRUE(WaitUntil([&] {
        p->ProcessCompletedCommands();
        return gFreed.load() == freed + 1;
      }));
    } else {
      p->ProcessCompletedCommands();
      EXPECT_TRUE(k.Done(c));
      EXPECT_EQ(gFreed.load(), freed);
      c->Free();
    }
  }
  for (auto* c : others) {
    EXPECT_EQ(c->GetStep(), 4);
    c->Free();
  }
  EXPECT_EQ(p->GetCommandCount(), 0);
}

// Records the name its child thread carries while the body runs.
class TNameProbe : public TCommand {
  ZP_CLASS(TNameProbe, TCommand)
 public:
  UnicodeString ThreadName;

 protected:
  void DoExecute() override { ThreadName = GetThread()->TManagedThread::GetName(); }
};

TEST_F(ProcessorLists, ThreadTakesTheCommandsNameWhichIsTheClassNameUntilSet) {
  struct TCase {
    UnicodeString Set;  // empty: left alone
    UnicodeString Expected;
  };
  const TCase cases[] = {
      {u"", u"TNameProbe"}, {u"loading the song book", u"loading the song book"}, {u"", u"TNameProbe"}};
  for (const TCase& k : cases) {
    auto* c = New<TNameProbe>();
    if (!k.Set.empty()) {
      c->SetName(k.Set);
      EXPECT_TRUE(c->GetNameChanged());
    }
    EXPECT_EQ(c->GetName(), k.Expected);
    EXPECT_FALSE(c->GetNameChanged());
    c->Start(p);
    ASSERT_TRUE(c->WaitFor(-1));
    EXPECT_EQ(c->ThreadName, k.Expected);
    UnicodeString into = u"a longer text that was here before";
    c->GetNameInto(into);
    EXPECT_EQ(into, k.Expected);
    c->Free();
  }
}

TEST_F(ProcessorLists, ResourcesAreMadeOnceWhenFirstAskedFor) {
  auto* c = New<TEmptyCommand>();
  EXPECT_EQ(c->ResourcesIfMade(), nullptr);
  // A command that names no resource is admitted and run without them.
  c->Start(p);
  ASSERT_TRUE(c->WaitFor(-1));
  EXPECT_EQ(c->ResourcesIfMade(), nullptr);

  // Threads asking at once all get the one object.
  std::atomic<bool> go{false};
  std::vector<TCommandResources*> seen(8, nullptr);
  std::vector<std::thread> ts;
  for (size_t i = 0; i < seen.size(); ++i)
    ts.emplace_back([&, i] {
      while (!go.load()) std::this_thread::yield();
      seen[i] = c->Resources();
    });
  go = true;
  for (auto& t : ts) t.join();
  for (auto* r : seen) EXPECT_EQ(r, c->ResourcesIfMade());
  ASSERT_NE(c->ResourcesIfMade(), nullptr);
  c->Resources()->SetResourceUsage(u"Disk", 0.5f, false);
  EXPECT_FLOAT_EQ(c->Resources()->GetResourceUsage(u"disk").Usage, 0.5f);
  c->Free();
}

// Hands a call to the GUI thread from its body, as a command's finish does; fire and forget.
class TGUIHandingCommand : public TCommand {
  ZP_CLASS(TGUIHandingCommand, TCommand)
 public:
  std::atomic<bool>* Entered = nullptr;
  std::atomic<bool>* GUICallRan = nullptr;

 protected:
  void DoExecute() override {
    *Entered = true;
    GUIHandOver([this] { *GUICallRan = true; });
  }
};

// The GUI thread waiting for all commands (as the program does on its way out) serves the GUI calls they
// wait for: a fire-and-forget command whose body waits for the GUI thread ends, and the wait with it.
TEST_F(ProcessorLists, WaitingForAllOnTheGUIThreadRunsTheGUICallsCommandsWaitFor) {
  ASSERT_TRUE(IsGUIThread());
  std::atomic<bool> entered{false}, ran{false};
  auto* c = New<TGUIHandingCommand>();
  c->Entered = &entered;
  c->GUICallRan = &ran;
  c->SetFireForget(true);
  c->Start(p);
  // Listed and running: its call to the GUI thread is posted or about to be, and nobody serves it yet.
  ASSERT_TRUE(WaitUntil([&] { return entered.load(); }));
  p->WaitForAll();
  EXPECT_TRUE(ran.load());
  EXPECT_TRUE(WaitUntil([&] {
    p->ProcessCompletedCommands();
    return p->GetCommandCount() == 0;
  }));
}

// Runs for a moment (a few yields), so that a wait for all commands finds it still running.
class TBriefCommand : public TCommand {
  ZP_CLASS(TBriefCommand, TCommand)
 protected:
  void DoExecute() override {
    for (int i = 0; i < 64; ++i) std::this_thread::yield();
  }
};

// A thread that starts a command, waits for it and frees it (as a back-end read does with its parallel
// queries) while the GUI thread waits for all the processor's commands (as the close of the program
// does): the wait for all lets go of each command before it is freed (it touched freed commands, which
// AddressSanitizer reports as a heap use after free).
TEST_F(ProcessorLists, AWaitForAllLetsGoOfCommandsBeforeTheirOwnersFreeThem) {
  constexpr int kRounds = 400;
  std::atomic<int> done{0};
  std::thread owner([&] {
    for (int i = 0; i < kRounds; ++i) {
      auto* c = New<TBriefCommand>();
      c->Start(p);
      c->WaitFor(-1);
      c->Free();
      ++done;
    }
  });
  while (done.load() < kRounds) p->WaitForAll();
  owner.join();
  EXPECT_EQ(p->GetCommandCount(), 0);
}

}  // namespace
}  // namespace zp
