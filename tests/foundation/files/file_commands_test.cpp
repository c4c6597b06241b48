// File copy, move and delete commands run through a processor on real temporary trees: the volume
// weights they declare, what they do to the files, how failures are reported, and free file names.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>

#include "foundation/files/file_commands.h"
#include "foundation/base/utf.h"
#include "support/test_env.h"

namespace zp {
namespace {

namespace fs = std::filesystem;

using test::PathText;

// Frees a command when the test ends, after waiting for it.
struct TCmd {
  // Held as the base type, so one holder serves copy, move and delete commands alike. The holder
  // owns the command once it is set.
  TCommand* c;
  // The wait comes before Free because the processor may still be working on the command. A failed
  // ASSERT leaves the test body early, and this destructor still runs then.
  ~TCmd() {
    c->WaitFor(-1);
    c->Free();
  }
};

// Expected weights stay between 1/64 and 63/64: a size of 0 or -5 gives 0.015625 and 4000000 gives
// 0.984375. Latency lowers the weight, so 1000000 bytes weigh 0.5 at latency 0 and 0.25 at latency
// 100. A move of 4000000 weighs only 1/64.
TEST(FileCommandExpense, WeightsFollowSizeLatencyAndOperation) {
  struct Case {
    TFileOp op;
    Int64 size;
    LongWord latency;
    Single weight;
  } cases[] = {
      {foCopy, 1000000, 0, 0.5f},      {foCopy, 4000000, 0, 0.984375f}, {foCopy, 0, 0, 0.015625f},
      {foCopy, 2000000, 500, 0.125f},  {foCopy, 1000000, 100, 0.25f},   {foCopy, -5, 0, 0.015625f},
      {foMove, 4000000, 0, 0.015625f},
  };
  for (const Case& k : cases) {
    // The cast gives both branches one pointer type, so the same setters and checks run for a copy
    // and a move.
    auto* c =
        k.op == foMove ? static_cast<TFileCopyCommand*>(New<TfileMoveCommand>()) : New<TFileCopyCommand>();
    c->SetSource(u"/nowhere/a.wav");
    c->SetDest(u"/elsewhere/b.wav");
    // Naming the files can set the size too (the copy test below reads Size 10 without this call),
    // so the case's own size goes in after the paths.
    c->SetSize(k.size);
    c->SetLatency(k.latency);
    SCOPED_TRACE(testing::Message() << "size " << k.size << " latency " << k.latency << " op " << int(k.op));
    EXPECT_EQ(c->GetCPUExpense(), 0.0f);
    EXPECT_FLOAT_EQ(c->GetMemoryExpense(), 0.015625f);
    // Every path shares one root here, so source and destination each add the weight to it.
    EXPECT_FLOAT_EQ(c->Resources()->GetResourceUsage(u"/").Usage, 2 * k.weight);
    EXPECT_EQ(c->Resources()->Count(), 1);
    // The case with latency 500 must come out at 200 or less, so the value given is capped.
    EXPECT_LE(c->Latency, 200u);
    EXPECT_EQ(c->GetIcon(), k.op == foMove ? &CMD_ICON_FILE_MOVE : &CMD_ICON_FILE_COPY);
    // The command was never started, so it is freed directly, with no wait.
    c->Free();
  }
}

// The unit grows with the total. 50000000 in 5000 steps is 10000 bytes a step, so 25000000 is step
// 2500; 200000000 in 200 steps is 1000000 bytes a step, so 150000000 is step 150.
TEST(FileCommandProgress, StepUnitsDependOnTotalSize) {
  auto* c = New<TFileCopyCommand>();
  c->UpdateProgress(25000000, 50000000);
  EXPECT_EQ(c->GetStepCount(), 5000);
  EXPECT_EQ(c->GetStep(), 2500);
  c->UpdateProgress(150000000, 200000000);
  EXPECT_EQ(c->GetStepCount(), 200);
  EXPECT_EQ(c->GetStep(), 150);
  c->Free();
}

struct FileCommandTest : ::testing::Test {
  // GoogleTest builds a new fixture for each test, so no test sees another's files.
  fs::path dir = test::MakeTempDir("filecmd");
  // The processor exists only once the suite's units have been started, so it is loaded when a
  // test asks for it.
  TCommandProcessor* p() { return FileCommands.load(); }
};

TEST_F(FileCommandTest, CopyCreatesFoldersKeepsDateAndLeavesSource) {
  test::TLogCapture log;
  test::WriteFileBytes(dir / "a.wav", "0123456789");
  // The first entry is the access time and the second the modification time. A date far in the
  // past cannot be mistaken for the moment of copying.
  const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "a.wav").c_str(), old, 0), 0);
  auto* c = New<TFileCopyCommand>();
  TCmd hold{c};
  c->SetSource(PathText(dir / "a.wav"));
  c->SetDest(PathText(dir / "x" / "y" / "b.wav"));
  EXPECT_EQ(c->Size, 10);
  c->Start(p());
  ASSERT_TRUE(c->WaitFor(60000));
  EXPECT_TRUE(c->GetFinished());
  EXPECT_EQ(test::ReadFileBytes(dir / "x" / "y" / "b.wav"), "0123456789");
  EXPECT_EQ(test::ReadFileBytes(dir / "a.wav"), "0123456789");
  struct stat st;
  ASSERT_EQ(::stat((dir / "x" / "y" / "b.wav").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
  // A finished copy must leave no temporary file beside the target.
  EXPECT_FALSE(fs::exists(dir / "x" / "y" / "b.wav.tmp"));
  EXPECT_TRUE(log.Contains(u"Copy Finished " + PathText(dir / "a.wav")));
}

// Two ways to fail: a source that does not exist, with a target that does, and a file copied onto
// itself. In both the bytes already on disk must survive.
TEST_F(FileCommandTest, FailedCopiesClearSuccessAndLoseNothing) {
  test::WriteFileBytes(dir / "keep.wav", "old target");
  test::WriteFileBytes(dir / "self.wav", "only copy");
  struct Case {
    fs::path source, dest;
  } cases[] = {{dir / "missing.wav", dir / "keep.wav"}, {dir / "self.wav", dir / "self.wav"}};
  for (const Case& k : cases) {
    // A fresh capture for each case keeps the first case's message from satisfying the second.
    test::TLogCapture log;
    auto* c = New<TFileCopyCommand>();
    TCmd hold{c};
    c->SetSource(PathText(k.source));
    c->SetDest(PathText(k.dest));
    c->Start(p());
    ASSERT_TRUE(c->WaitFor(60000));  // never raises
    // WaitFor tells that the command ended, GetFinished that it succeeded, so a failed copy gives
    // true and then false.
    EXPECT_FALSE(c->GetFinished());
    EXPECT_TRUE(log.Contains(u"Copy FAILED! " + PathText(k.source) + u"->" + PathText(k.dest)));
  }
  EXPECT_EQ(test::ReadFileBytes(dir / "keep.wav"), "old target");
  EXPECT_EQ(test::ReadFileBytes(dir / "self.wav"), "only copy");
}

TEST_F(FileCommandTest, MoveRenamesOverTargetAndReportsMissingSource) {
  test::WriteFileBytes(dir / "m.wav", "moved");
  test::WriteFileBytes(dir / "sub" / "t.wav", "replaced");
  {
    test::TLogCapture log;
    // BeginMoveFile returns a command that is already on its way, so there is no Start call here.
    TCmd hold{BeginMoveFile(PathText(dir / "m.wav"), PathText(dir / "sub" / "t.wav"))};
    ASSERT_TRUE(hold.c->WaitFor(60000));
    EXPECT_TRUE(hold.c->GetFinished());
    EXPECT_FALSE(fs::exists(dir / "m.wav"));
    EXPECT_EQ(test::ReadFileBytes(dir / "sub" / "t.wav"), "moved");
    EXPECT_TRUE(log.Contains(u"move Finished "));
  }
  {
    test::TLogCapture log;
    // The first block moved m.wav away, so the same move now lacks its source. CreateMoveFile
    // leaves the starting to the caller.
    auto* c = CreateMoveFile(PathText(dir / "m.wav"), PathText(dir / "sub" / "t.wav"));
    TCmd hold{c};
    EXPECT_FALSE(c->GetStarted());
    c->Start(p());
    ASSERT_TRUE(c->WaitFor(60000));
    EXPECT_FALSE(c->GetFinished());
    EXPECT_TRUE(log.Contains(u"move FAILED! " + PathText(dir / "m.wav")));
    // The failed move must not have removed or emptied the existing target.
    EXPECT_EQ(test::ReadFileBytes(dir / "sub" / "t.wav"), "moved");
  }
}

// The destinations come as one text with a line break between them, and only one of them receives
// the file.
TEST_F(FileCommandTest, SeveralDestinationsPickTheFirstOnEqualLoad) {
  test::WriteFileBytes(dir / "s.wav", "abc");
  TCmd hold{BeginCopyFile(PathText(dir / "s.wav"),
                          PathText(dir / "one" / "s.wav") + u"\r\n" + PathText(dir / "two" / "s.wav"))};
  ASSERT_TRUE(hold.c->WaitFor(60000));
  auto* c = static_cast<TFileCopyCommand*>(hold.c);
  EXPECT_TRUE(c->GetFinished());
  // After the run GetDest gives the chosen path, no longer the whole list.
  EXPECT_EQ(c->GetDest(), PathText(dir / "one" / "s.wav"));
  EXPECT_EQ(test::ReadFileBytes(dir / "one" / "s.wav"), "abc");
  // Not even the folder of the destination passed over may be created.
  EXPECT_FALSE(fs::exists(dir / "two"));
}

TEST_F(FileCommandTest, DeleteRemovesFileAndIgnoresMissingOne) {
  test::WriteFileBytes(dir / "d.wav", "x");
  // The second name never existed. Deleting it still counts as finished, since the wanted state is
  // already reached.
  for (const char* name : {"d.wav", "gone.wav"}) {
    auto* c = New<TFileDeleteCommand>();
    TCmd hold{c};
    c->FileName = PathText(dir / name);
    EXPECT_EQ(c->GetCPUExpense(), 0.0f);
    c->Start(p());
    ASSERT_TRUE(c->WaitFor(60000));
    EXPECT_TRUE(c->GetFinished());
  }
  EXPECT_FALSE(fs::exists(dir / "d.wav"));
}

// The counter starts at 1 and goes up until the name is free: a.mp3 and a1.mp3 are taken, so the
// answer is a2.mp3. A free name comes back unchanged.
TEST_F(FileCommandTest, UniqueFileNameCountsBetweenNameAndExtension) {
  test::WriteFileBytes(dir / "a.mp3", "");
  test::WriteFileBytes(dir / "a1.mp3", "");
  test::WriteFileBytes(dir / "b.tar.gz", "");
  test::WriteFileBytes(dir / "plain", "");
  test::WriteFileBytes(dir / ".hidden", "");
  // A folder occupies a name just as a file does, so c.wav becomes c1.wav.
  fs::create_directories(dir / "c.wav");
  struct Case {
    const char* name;
    const char* expected;
  } cases[] = {{"new.mp3", "new.mp3"}, {"a.mp3", "a2.mp3"},     {"b.tar.gz", "b1.gz"},
               {"plain", "plain1"},    {".hidden", ".hidden1"}, {"c.wav", "c1.wav"}};
  for (const Case& k : cases)
    EXPECT_EQ(UniqueFileName(PathText(dir / k.name)), PathText(dir / k.expected)) << k.name;
}

}  // namespace
}  // namespace zp
