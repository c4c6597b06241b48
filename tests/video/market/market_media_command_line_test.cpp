// Screenshots with their cache, descriptions, and the command-line mode, through the stand-in back end.
#include <gtest/gtest.h>

#include "foundation/base/utf.h"
#include "foundation/strings/validation.h"
#include "market_fixture.h"
#include "player/app/machine_config.h"

namespace zp::test {
namespace {

// Two fixtures drive the marketplace calls and read the results back from SQL, the back end's
// request counts, files on disk or captured output lines. MarketMedia publishes a visualizer
// before each test and hands out picture files made of noise; MarketCommandLine replaces the
// output, clock and arguments that MktRunCommandLine works with. Steps within a test build on each
// other: SignIn() switches the session to another user, so whatever needs the publisher's rights
// runs before it.
class MarketMedia : public MarketFixture {
 protected:
  void SetUp() override {
    MarketFixture::SetUp();
    // Static because gtest makes a new fixture object for each test: a plain member would restart,
    // and two tests would publish version 1.0 under the same slug.
    static int n = 0;
    Slug = "shots" + std::to_string(++n);
    Publish(Build("Shots", "x"), Slug, "1.0");
    ASSERT_TRUE(MktVisualizerBySlug(UTF8ToString(Slug), Vis));
  }
  // The same size and seed give the same bytes, so a test can compare content later by calling
  // Noise again. The bytes are no real image; only name, size and checksum matter here.
  UnicodeString Picture(const std::string& name, size_t size, unsigned seed) {
    WriteBytes(Builds / name, Noise(size, seed));
    return PathText(Builds / name);
  }
  std::string Slug;
  TMktVisualizer Vis;
};

TEST_F(MarketMedia, ScreenshotsAreCheckedStoredOnceListedAndHidden) {
  const UnicodeString jpg = Picture("shot.JPG", 1000, 1);
  const Int64 first = MktAddScreenshot(Vis.visid, jpg);
  const std::string md5 = StringToUTF8(MD5File(jpg));
  // The stored name comes from the slug and the picture's MD5, not from its local name, and the
  // extension is lowered: shot.JPG ends in .jpg.
  EXPECT_EQ(One("SELECT filename FROM wh_file WHERE fileid = (SELECT fileid FROM mkt_visualizer_media WHERE "
                "mediaid = " +
                std::to_string(first) + ")"),
            "visualizers/" + Slug + "/screenshots/" + md5 + ".jpg");
  // The limit is 25 * 1024 * 1024 = 26214400 bytes, so huge.png is one byte over. The empty file
  // exists on disk but is still reported as not found.
  struct {
    std::string Name;
    size_t Size;
    std::string Message;
  } refused[] = {
      {"shot.gif", 10, "A screenshot is a .png or .jpg: "},
      {"empty.png", 0, "Not found: "},
      {"huge.png", 26214401, "Too big (at most 25 MB): "},
  };
  for (const auto& c : refused) {
    const UnicodeString p = Picture(c.Name, c.Size, 2);
    EXPECT_EQ(Message([&] { MktAddScreenshot(Vis.visid, p); }), c.Message + StringToUTF8(p));
  }
  // Exactly 26214400 bytes is accepted: the limit is inclusive.
  const Int64 edge = MktAddScreenshot(Vis.visid, Picture("edge.png", 26214400, 3));
  // The same picture on a second visualizer is found in the warehouse by checksum and size.
  TMktVisualizer other;
  Publish(Build("Other", "y"), Slug + "b", "1.0");
  ASSERT_TRUE(MktVisualizerBySlug(UTF8ToString(Slug + "b"), other));
  // Cleared after the second publish, whose own uploads would otherwise be counted below.
  Files->ClearRequests();
  const Int64 again = MktAddScreenshot(other.visid, jpg);
  EXPECT_EQ(Count(FnWHPutStart), 0u);
  EXPECT_EQ(One("SELECT COUNT(DISTINCT fileid) FROM mkt_visualizer_media WHERE mediaid IN (" +
                std::to_string(first) + ", " + std::to_string(again) + ")"),
            "1");

  // Reads the list anew on each call and keeps its order, so the comparisons below check sorting
  // as well as membership.
  auto ids = [&] {
    std::vector<Int64> out;
    for (const auto& m : MktMedia(Vis.visid)) out.push_back(m.mediaid);
    return out;
  };
  EXPECT_EQ(ids(), (std::vector<Int64>{first, edge}));
  MktRemoveScreenshot(first);
  EXPECT_EQ(ids(), (std::vector<Int64>{edge}));
  // A new one sorts after the hidden one too.
  const Int64 last = MktAddScreenshot(Vis.visid, Picture("last.png", 10, 4));
  EXPECT_EQ(ids(), (std::vector<Int64>{edge, last}));
  EXPECT_EQ(Message([] { MktRemoveScreenshot(999999999); }), "No such screenshot");

  MktSetDescription(Vis.visid, u"  Dots that dance  ");
  // A fresh struct, because Vis still holds what SetUp read before the description changed.
  TMktVisualizer read;
  ASSERT_TRUE(MktVisualizerBySlug(UTF8ToString(Slug), read));
  EXPECT_EQ(read.description, u"Dots that dance");
  // From here the session is not the publisher's. Even jpg, which the warehouse already holds, is
  // refused below, while an unknown id is reported as missing rather than as someone else's.
  SignIn();
  EXPECT_EQ(Message([&] { MktSetDescription(Vis.visid, u"mine now"); }),
            "Only " + Slug + "'s publisher can change its screenshots.");
  EXPECT_EQ(Message([&] { MktAddScreenshot(Vis.visid, jpg); }),
            "Only " + Slug + "'s publisher can change its screenshots.");
  EXPECT_EQ(Message([] { MktSetDescription(999999999, u"x"); }), "No such visualizer");
}

TEST_F(MarketMedia, TheCacheFetchesOnceAndAgainWhenItsSizeIsWrong) {
  const UnicodeString png = Picture("p.png", 5000, 5);
  const Int64 id = MktAddScreenshot(Vis.visid, png);
  MasterLink.Execute("UPDATE mkt_visualizer_media SET filename = '' WHERE mediaid = " + std::to_string(id));
  // Read after the UPDATE so that m carries the changed file name.
  const TMktMedia m = MktMedia(Vis.visid).at(0);
  SignIn();
  Files->ClearRequests();
  const UnicodeString cached = MktMediaFile(m);
  EXPECT_EQ(cached, PathText(Root / "media" / (std::to_string(id) + ".jpg")));
  EXPECT_EQ(ReadBytes(Root / "media" / (std::to_string(id) + ".jpg")), Noise(5000, 5));
  EXPECT_EQ(MktMediaFile(m), cached);
  EXPECT_EQ(Count(FnWHGetChunk), 1u);
  // Five bytes instead of 5000: the wrong size makes the next call fetch again, taking the running
  // count from 1 to 2.
  WriteBytes(Root / "media" / (std::to_string(id) + ".jpg"), "short");
  MktMediaFile(m);
  EXPECT_EQ(Count(FnWHGetChunk), 2u);
  EXPECT_EQ(ReadBytes(Root / "media" / (std::to_string(id) + ".jpg")), Noise(5000, 5));
  // A file name from the database brings only a plain extension into the cache's file name.
  TMktMedia odd = m;
  // The text after the last dot is "/ng", which is no plain extension, so the path expected is the
  // same .jpg file as before.
  odd.filename = u"x.p/../../ng";
  EXPECT_EQ(MktMediaFile(odd), cached);
}

// The command-line mode with its arguments, output and clock set by the test.
class MarketCommandLine : public MarketFixture {
 protected:
  void SetUp() override {
    MarketFixture::SetUp();
    MktSetOutput([this](const UnicodeString& line) { Out.push_back(StringToUTF8(line)); });
    // The clock is read through Tick at each call, so a test moves time by adding milliseconds
    // instead of sleeping.
    MktSetTicker([this] { return Tick; });
  }
  void TearDown() override {
    // The output and ticker callbacks capture this fixture, so they must be gone before it is
    // destroyed.
    MktSetOutput(nullptr);
    MktSetTicker(nullptr);
    MktSetArguments({});
    MarketFixture::TearDown();
  }
  // Puts a program name first, since the first entry is never taken as an option. Out holds the
  // lines of the latest run only; the result is 0 for success, 1 for a failure and -1 when no
  // marketplace option is given.
  int Run(std::vector<std::string> args) {
    std::vector<UnicodeString> a{u"ZeltoPlayer"};
    for (const auto& s : args) a.push_back(UTF8ToString(s));
    MktSetArguments(a);
    Out.clear();
    return MktRunCommandLine();
  }
  std::vector<std::string> Out;
  Int64 Tick = 100000;
};

TEST_F(MarketCommandLine, ArgumentsAndTheRelaunchDecision) {
  MktSetArguments({u"ZeltoPlayer", u"--LIST-visualizers", u"--slug"});
  EXPECT_TRUE(MktIsCommandLine());
  EXPECT_FALSE(MktHasOwnLog());
  // An option as the very last argument has no value.
  EXPECT_EQ(ArgValue(u"--slug"), u"");
  MktSetArguments(
      {u"ZeltoPlayer", u"--version", u"-1", u"--log-file-prefix=market-", u"--install-visualizer"});
  // A single leading dash does not stop "-1" from being taken as the option's value.
  EXPECT_EQ(ArgValue(u"--version"), u"-1");
  EXPECT_TRUE(MktHasOwnLog());
  MktSetArguments({u"ZeltoPlayer", u"-LFP=x"});
  EXPECT_TRUE(MktHasOwnLog());
  EXPECT_FALSE(MktIsCommandLine());
  // The program's name is not an argument.
  MktSetArguments({u"--list-visualizers"});
  EXPECT_FALSE(MktIsCommandLine());
  EXPECT_EQ(MktRunCommandLine(), -1);
}

TEST_F(MarketCommandLine, ProgressPrintsANewStepAtOnceAndTheSameStepEveryTenSeconds) {
  const TMktProgressProc p = CmdProgress();
  Out.clear();
  // Printed at 100000; the same step at 101000 stays silent, but "Uploading a" is new and prints
  // at once. At 110999 only 9999 ms have passed since then, so nothing appears; at 111000 the full
  // 10000 have, and 2 MB is shown. A total of 0 leaves the amounts out.
  p(u"Checking a", 0, 0);
  Tick += 1000;
  p(u"Checking a", 1048576, 0);
  p(u"Uploading a", 1048576, 3145728);
  Tick += 9999;
  p(u"Uploading a", 2097152, 3145728);
  Tick += 1;
  p(u"Uploading a", 2097152, 3145728);
  EXPECT_EQ(Out, (std::vector<std::string>{"Checking a", "Uploading a  1 MB of 3 MB",
                                           "Uploading a  2 MB of 3 MB"}));
}

TEST_F(MarketCommandLine, PublishInstallListScreenshotsAndChannelEndInTheirExitCodes) {
  const mfs::path build = Build("Cmd", Noise(3000, 9));
  const std::string slug = "cmd" + std::to_string(Publisher.UserID);
  // Publish wins over list.
  ASSERT_EQ(
      Run({"--list-visualizers", "--publish-visualizer", build.string(), "--slug", slug, "--version", "1.0"}),
      0);
  // Stops the test before Out[0], Out[1] and back() could read past a shorter list.
  ASSERT_GE(Out.size(), 3u);
  EXPECT_EQ(Out[0], "Signed in as " + StringToUTF8(Publisher.Nick) + " (user " +
                        std::to_string(Publisher.UserID) + ")");
  EXPECT_EQ(Out[1], "Publishing " + build.string() + " as " + slug + " 1.0 (stable)");
  // rfind with position 0 tests for a prefix, as the release id that follows differs between runs.
  EXPECT_EQ(Out.back().rfind("Published " + slug + " 1.0 for Linux on stable: release ", 0), 0u)
      << Out.back();
  EXPECT_NE(Out.back().find(", 3 files, 3 KB"), std::string::npos) << Out.back();
  EXPECT_NE(ReadBytes(mfs::path(StringToUTF8(MachineSettingsDir())) / "visualizer_market.log")
                .find("  Published " + slug),
            std::string::npos);

  WriteBytes(Builds / "a.png", "png1");
  WriteBytes(Builds / "b.jpg", "jpg2");
  // "--slug" ends the list of files: x.png was never written, so taking it as a screenshot would
  // fail the run.
  ASSERT_EQ(Run({"--add-visualizer-screenshot", slug, (Builds / "a.png").string(),
                 (Builds / "b.jpg").string(), "--slug", (Builds / "x.png").string()}),
            0);
  EXPECT_EQ(Out.size(), 3u);
  EXPECT_EQ(Run({"--add-visualizer-screenshot"}), 1);
  EXPECT_EQ(Out.back(), "FAILED: No such visualizer: ");
  EXPECT_EQ(Run({"--add-visualizer-screenshot", slug, "--notes"}), 1);
  EXPECT_EQ(Out.back(), "FAILED: No screenshot files given");

  ASSERT_EQ(Run({"--set-visualizer-channel", slug, "--channel", "Beta"}), 0);
  EXPECT_EQ(Out.back(), slug + " 1.0 (Linux) is now beta");

  const TMarketUser other = SignIn();
  // Without --channel only stable is searched, and the sole release has just moved to beta. The
  // message ends in a space because no version was given.
  EXPECT_EQ(Run({"--install-visualizer", slug}), 1);
  EXPECT_EQ(Out.back(), "FAILED: No such release: " + slug + " ");
  ASSERT_EQ(Run({"--install-visualizer", slug, "--channel", "beta"}), 0);
  EXPECT_EQ(Out.back(), "Installed: " + (Root / slug / "linux" / "1.0" / "Cmd.zvis").string());
  ASSERT_EQ(Run({"--list-visualizers"}), 0);
  // Searched for among all lines, since the list can also hold what other tests published.
  bool line = false;
  for (const std::string& l : Out)
    line = line ||
           (l.rfind("    linux  1.0  beta  3 KB  ", 0) == 0 && l.find("  release ") != std::string::npos);
  EXPECT_TRUE(line);
  (void)other;

  // With the session reset, the failure is the whole output: no "Signed in as" line comes before
  // it.
  KJSess.Init();
  EXPECT_EQ(Run({"--list-visualizers"}), 1);
  EXPECT_EQ(Out,
            (std::vector<std::string>{
                "FAILED: Not signed in: start ZeltoPlayer once and sign in (the saved session is used)."}));
}

}  // namespace
}  // namespace zp::test
