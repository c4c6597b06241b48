/*
 * Exercises the Subversion helpers against a real repository that is created on disk for each
 * test. The fixture makes the repository with svnadmin and checks it out twice, so that a commit
 * from one working copy can be observed by updating the other. Results are read from the file
 * system and from svn itself, run directly with an argument vector. The DisableSVN flag outlives a
 * test, so it has to be false again before the next one starts.
 */
#include "net/http/svn_client.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "foundation/base/utf.h"
#include "foundation/process/run_exe.h"
#include "support/gtest_printers.h"
#include "support/test_env.h"

namespace zp {
namespace {

namespace fs = std::filesystem;

UnicodeString U16(const fs::path& p) {
  return UTF8ToString(p.string());
}

// Runs the client directly with an argument vector and returns what it printed.
UnicodeString Svn(const TSVNArgs& args) {
  // The output is copied before Free, because the command object is gone afterwards.
  auto* c = New<Tcmd_RunSVN>();
  c->App = FindSVN();
  c->Arguments = args;
  c->Start();
  c->WaitFor();
  const UnicodeString out = c->Output;
  c->Free();
  return out;
}

struct SvnClientTest : ::testing::Test {
  fs::path root, repo, wc, wc2;
  void SetUp() override {
    // A skip here also keeps the test body from running. TearDown still runs, and it touches only
    // the flag, not the unset paths.
    if (FindSVN().empty() || !fs::exists(StringToUTF8(FindSVN()))) GTEST_SKIP() << "no svn program";
    root = test::MakeTempDir("svn");
    repo = root / "repo";
    // The space in this name makes argument quoting matter in every command that names this
    // working copy.
    wc = root / "work copy";
    wc2 = root / "second";
    RunExeAndCapture(u"/usr/bin/svnadmin", u"create " + U16(repo));
    const UnicodeString url = u"file://" + U16(repo);
    SVNCommand({u"checkout"}, {url, U16(wc), u"--non-interactive"});
    SVNCommand({u"checkout"}, {url, U16(wc2), u"--non-interactive"});
  }
  void TearDown() override { DisableSVN = false; }
};

TEST_F(SvnClientTest, AddCommitUpdateAndIgnoresOnPathsWithSpacesAndQuotes) {
  const fs::path folder = wc / "my \"quoted\" folder's name";
  ForceSVNDirectory(U16(folder) + u"/");
  ForceSVNDirectory(U16(folder));  // already versioned: no failure
  const fs::path song = folder / "song one.txt";
  std::ofstream(song) << "la la\n";
  SVNAdd(U16(song));
  SVNCommit(U16(wc) + u"/", u"first \"real\" commit");
  // The message was committed with double quotes around "real" but is looked up without them, so
  // the helper is expected to drop them.
  EXPECT_NE(Svn({u"log", u"-l", u"1", u"file://" + U16(repo)}).find(u"first real commit"),
            UnicodeString::npos);

  SVNUpdate(U16(wc2));
  const fs::path copied = wc2 / "my \"quoted\" folder's name" / "song one.txt";
  ASSERT_TRUE(fs::exists(copied));

  const fs::path ignores = root / "ignore list.txt";
  std::ofstream(ignores) << "*.tmp\n";
  SVNSetIgnores(U16(wc), U16(ignores));
  // The ignore list was set on the root of the working copy and is read from a subfolder, so it
  // must have been applied recursively. One newline comes from the list file and propget prints
  // the second.
  EXPECT_EQ(Svn({u"propget", u"svn:ignore", U16(folder)}), u"*.tmp\n\n");

  // A begun command ends through TryEndSVNCommand once it is complete.
  std::ofstream(folder / "two.txt") << "2";
  Tcmd_RunExe* c = BeginSVNAdd(nullptr, U16(folder / "two.txt"), true);
  ASSERT_NE(c, nullptr);
  // Waiting first makes the command complete, so a single TryEndSVNCommand call is enough. That
  // call also resets the caller's pointer to null.
  c->WaitFor();
  EXPECT_TRUE(TryEndSVNCommand(c));
  EXPECT_EQ(c, nullptr);
  EXPECT_EQ(Svn({u"status", U16(folder / "two.txt")}).substr(0, 1), u"A");

  // The file disappears from disk at once, while status shows D because the deletion is only
  // scheduled until a commit.
  SVNDelete(U16(song));
  EXPECT_FALSE(fs::exists(song));
  EXPECT_EQ(Svn({u"status", U16(song)}).substr(0, 1), u"D");
}

TEST_F(SvnClientTest, ClientFailuresReachTheWaitingThread) {
  // The file lies beside the working copies, not inside one, which makes svn add exit with a
  // failure status.
  const fs::path outside = root / "not a working copy.txt";
  std::ofstream(outside) << "x";
  try {
    SVNAdd(U16(outside));
    FAIL();
  } catch (const Exception& e) {
    EXPECT_NE(e.Message().find(u"exited with status"), UnicodeString::npos) << U8(e.Message());
  }
}

TEST_F(SvnClientTest, DisabledClientStartsNothing) {
  DisableSVN = true;
  const fs::path file = wc / "left alone.txt";
  std::ofstream(file) << "x";
  EXPECT_EQ(BeginSVNCommand(nullptr, {u"add"}, {U16(file)}, true), nullptr);
  SVNAdd(U16(file));
  SVNCommit(U16(wc), u"nothing");
  // A null command, which is what a disabled begin returns, counts as already finished for both
  // ending calls.
  Tcmd_RunExe* none = nullptr;
  EXPECT_TRUE(TryEndSVNCommand(none));
  EXPECT_TRUE(EndSVNCommand(none));
  DisableSVN = false;
  EXPECT_EQ(Svn({u"status", U16(file)}).substr(0, 1), u"?") << "the file was never added";
  // The local step of a delete still happens.
  DisableSVN = true;
  SVNDelete(U16(file));
  EXPECT_FALSE(fs::exists(file));
}

TEST(SvnClient, UncPathCheck) {
  EXPECT_FALSE(IsAppOnUNCPath());
}

}  // namespace
}  // namespace zp
