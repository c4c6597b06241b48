// The run-program command on a processor: a subclass builds its command line and sees the capture,
// failures reach the waiting thread, and the should-kill callback ends the program.
#include <gtest/gtest.h>

#include "foundation/commands/command_processor.h"
#include "foundation/commands/run_exe_command.h"
#include "foundation/base/utf.h"
#include "support/test_env.h"

namespace zp {
namespace {

class TEchoCommand : public Tcmd_RunExe {
  ZP_CLASS(TEchoCommand, Tcmd_RunExe)
 public:
  UnicodeString Seen;
  void BuildCommandLine() override {
    App = u"/bin/sh";
    Params = u"-c \"echo one; echo two\"";
  }
  void CC(TConsoleCaptureStatus status, const UnicodeString& text) override {
    if (status == ccProgress) Seen += text;
    inherited::CC(status, text);
  }
};

struct RunExeCommandTest : ::testing::Test {
  TCommandProcessor* p = nullptr;
  void SetUp() override { p = New<TCommandProcessor>(nullptr, u"runexe"); }
  void TearDown() override { p->Free(); }
};

TEST_F(RunExeCommandTest, SubclassBuildsCommandLineAndSeesOutput) {
  auto* c = New<TEchoCommand>();
  c->Start(p);
  EXPECT_TRUE(c->WaitFor(60000));
  EXPECT_TRUE(c->GetFinished());
  EXPECT_EQ(c->Output, u"one\ntwo\n");
  EXPECT_EQ(c->Seen, c->Output);
  EXPECT_EQ(c->DrainConsole(), c->Output);
  EXPECT_EQ(c->DrainConsole(), u"");
  EXPECT_EQ(c->GetProcessID(), 0);
  c->Free();
}

TEST_F(RunExeCommandTest, NonZeroExitReachesTheWaiter) {
  auto* c = New<Tcmd_RunExe>();
  c->App = u"/bin/sh";
  c->Params = u"-c \"echo bad; exit 2\"";
  c->Start(p);
  const UnicodeString text = test::MessageOf([&] { c->WaitFor(60000); });
  EXPECT_NE(text.find(u"/bin/sh exited with status 512: bad"), UnicodeString::npos) << StringToUTF8(text);
  EXPECT_FALSE(c->GetFinished());
  c->Free();
}

TEST_F(RunExeCommandTest, ShouldKillEndsTheRunningProgram) {
  auto* c = New<Tcmd_RunExe>();
  c->App = u"/bin/sleep";
  c->Params = u"30";
  std::atomic<bool> kill{false};
  c->ShouldKill = [&kill] { return kill.load(); };
  c->Start(p);
  ASSERT_TRUE(test::WaitUntil([&] { return c->GetProcessID() != 0; }));
  kill = true;
  EXPECT_THROW(c->WaitFor(60000), ECommandException);
  EXPECT_TRUE(c->Hung);
  EXPECT_EQ(c->GetProcessID(), 0);
  c->Free();
}

// Terminate from another thread ends a program that ignores the terminate request, and what it
// started: the run kills the group after the grace period and reaps the child.
TEST_F(RunExeCommandTest, TerminateEndsAProgramThatIgnoresTheRequest) {
  auto* c = New<Tcmd_RunExe>();
  c->App = u"/bin/sh";
  c->Params = u"-c \"trap '' TERM; sleep 30\"";
  c->Start(p);
  ASSERT_TRUE(test::WaitUntil([&] { return c->GetProcessID() != 0; }));
  c->Terminate();
  EXPECT_THROW(c->WaitFor(60000), ECommandException);
  EXPECT_EQ(c->GetProcessID(), 0);
  c->Free();
}

}  // namespace
}  // namespace zp
