// One run of a program with its standard input given: the input arrives, output and error are joined,
// arguments pass as they are, a child that never reads its input or floods its output ends normally, and
// the time limit ends a child that does not.
#include <gtest/gtest.h>

#include <string>

#include "foundation/platform/process.h"

namespace zp {
namespace {

TEST(RunWithInput, InputArrivesAndOutputAndErrorAreJoined) {
  const TInputRun r =
      RunWithInput("/bin/sh", {"-c", "read a; echo got:$a; echo oops >&2; exit 3"}, "secret\n");
  EXPECT_EQ(r.Output, "got:secret\noops\n");
  EXPECT_EQ(r.WaitStatus, 3 * 256);
  EXPECT_FALSE(r.TimedOut);
}

TEST(RunWithInput, ArgumentsPassAsTheyAreAndTheWorkingFolderIsUsed) {
  const TInputRun r = RunWithInput(
      "/bin/sh", {"-c", "printf '[%s]' \"$@\"; pwd", "sh", "a b", "\"q\" \"1000", "$HOME;x"}, "", "/tmp");
  EXPECT_EQ(r.Output, "[a b][\"q\" \"1000][$HOME;x]/tmp\n");
}

// A megabyte each way: the input is written while the output is read, so neither pipe blocks the other.
TEST(RunWithInput, LargeInputAndOutputFlowTogether) {
  std::string input(1 << 20, 'x');
  for (size_t i = 0; i < input.size(); i += 1000) input[i] = '\n';
  const TInputRun r = RunWithInput("cat", {}, input);
  EXPECT_EQ(r.WaitStatus, 0);
  EXPECT_EQ(r.Output, input);
}

TEST(RunWithInput, AChildThatNeverReadsItsInputEnds) {
  const TInputRun r = RunWithInput("/bin/sh", {"-c", "echo done"}, std::string(1 << 20, 'y'));
  EXPECT_EQ(r.Output, "done\n");
  EXPECT_EQ(r.WaitStatus, 0);
}

TEST(RunWithInput, TheTimeLimitEndsTheChildsGroup) {
  const TInputRun r = RunWithInput("/bin/sh", {"-c", "echo started; sleep 600"}, "", "", 200);
  EXPECT_TRUE(r.TimedOut);
  EXPECT_NE(r.WaitStatus, 0);
}

TEST(RunWithInput, AProgramThatCannotStartRaises) {
  EXPECT_THROW(RunWithInput("/nonexistent/program", {}, ""), EProcessError);
}

}  // namespace
}  // namespace zp
