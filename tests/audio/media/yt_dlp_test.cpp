// yt-dlp downloads: listing parsing, link checks, the temporary folder and the move, with a stand-in
// and with the real yt-dlp against a loopback HTTP server.
#include <gtest/gtest.h>

#include "audio/media/media_test_util.h"
#include "audio/media/yt_dlp.h"
#include "foundation/base/exceptions.h"
#include "foundation/base/utf.h"
#include "foundation/platform/process.h"
#include "support/test_env.h"

namespace zp {
namespace {

namespace fs = std::filesystem;

// The text is a printf format: its one %s takes the rule line that separates the column header
// from the rows, so a literal percent sign added here has to be doubled.
const char* kListing =
    "[info] Available formats for abc:\n"
    "ID  EXT   RESOLUTION FPS CH |   FILESIZE   TBR PROTO | VCODEC          VCODEC ACODEC\n"
    "%s\n"
    "140 m4a   audio only      2 |    3.28MiB  130k https | audio only          mp4a.40.2 130k 44k [en] "
    "medium\n"
    "251 webm  audio only      2 |    3.50MiB  160k https | audio only          opus 160k 48k [en] medium\n"
    "137 mp4   1920x1080   30    |   50.00MiB 4000k https | avc1.640028   4000k video only   1080p\n"
    "96  mp4   1920x1080   30    | ~ 60.00MiB 4500k m3u8  | avc1.640028        mp4a.40.2\n";

std::string Listing(const std::string& underline, bool finalBreak) {
  char buf[2048];
  std::snprintf(buf, sizeof buf, kListing, underline.c_str());
  std::string s = buf;
  // The listing ends in exactly one line break, so this drops only that break and leaves the text
  // of the last row whole.
  if (!finalBreak) s.pop_back();
  return s;
}

TEST(YtDlp, LinksAndWords) {
  EXPECT_EQ(CleanYTURL(u"https://x.test/watch?v=abc&list=PL1&t=3"), u"https://x.test/watch?v=abc");
  EXPECT_EQ(CleanYTURL(u"https://x.test/v"), u"https://x.test/v");
  // A link that starts with a dash could be taken for an option by yt-dlp, here one that runs a
  // command. Other schemes such as file: are refused too, while the scheme's letter case does not
  // matter.
  EXPECT_THROW(CheckDownloadLink(u"--exec=touch /tmp/x"), EUnsupportedLink);
  EXPECT_THROW(CheckDownloadLink(u"file:///etc/passwd"), EUnsupportedLink);
  EXPECT_NO_THROW(CheckDownloadLink(u"HTTPS://x.test/v"));
  // NextWord takes its position by reference and moves it on, so each call resumes where the last
  // one ended; runs of blanks are skipped, and the end of the text gives an empty word.
  Int64 pos = 0;
  const UnicodeString text = u"  ab  cd";
  EXPECT_EQ(NextWord(text, pos), u"ab");
  EXPECT_EQ(NextWord(text, pos), u"cd");
  EXPECT_EQ(NextWord(text, pos), u"");
}

TEST(YtDlp, ListingWithTheStandIn) {
  test::TStandInFolder fake("fake_yt_dlp", "yt-dlp");
  // Both rules are 60 bytes long, but the second is 20 characters of three UTF-8 bytes each, so
  // the parser has to recognise either kind of line.
  for (const std::string& underline : {std::string(60, '-'), [] {
                                         std::string s;
                                         for (int i = 0; i < 20; ++i) s += "\xE2\x94\x80";  // U+2500
                                         return s;
                                       }()}) {
    test::WriteFileBytes(fake.Dir / "listing.txt", Listing(underline, true));
    const auto rows = GetFormats(u"https://x.test/watch?v=abc");
    // The info line, the header and the rule yield no rows, and the four formats keep their
    // listing order.
    ASSERT_EQ(rows.size(), 4u) << underline;
    EXPECT_EQ(rows[0].Code, u"140");
    EXPECT_EQ(rows[0].Extension, u"m4a");
    EXPECT_EQ(rows[0].AudioBitrate, 130);
    EXPECT_EQ(rows[0].Protocol, u"https");
    // Searching backwards from position 0 can only match at the start, so this checks that the
    // note begins with the text after the second bar.
    EXPECT_EQ(rows[0].Note.rfind(u"audio only", 0), 0u);
    EXPECT_EQ(rows[1].AudioBitrate, 160);
    EXPECT_EQ(rows[2].Width, 1920);
    EXPECT_EQ(rows[2].Height, 1080);
    // The 4000k of row 137 is a video rate, so it must not be counted as audio.
    EXPECT_EQ(rows[2].AudioBitrate, 0);
    // The size of this row is written "~ 60.00MiB", one word more than in the other rows, and the
    // protocol must still be found.
    EXPECT_EQ(rows[3].Protocol, u"m3u8");
    EXPECT_FALSE(rows[3].IsDirectDownload());
  }
  // Without a final line break the last row is lost.
  test::WriteFileBytes(fake.Dir / "listing.txt", Listing(std::string(60, '-'), false));
  EXPECT_EQ(GetFormats(u"https://x.test/watch?v=abc").size(), 3u);
  // The link always follows "--".
  const auto args = fake.Args();
  EXPECT_EQ(args[args.size() - 2], "--");
  EXPECT_EQ(args.back(), "https://x.test/watch?v=abc");
}

TEST(YtDlp, DownloadMovesTheLastFileAndFailuresDoNotRetry) {
  test::TStandInFolder fake("fake_yt_dlp", "yt-dlp");
  const fs::path dest = test::MakeTempDir("dest");
  // No files.txt has been written yet, so the result is the destination folder with a slash and no
  // file name.
  EXPECT_EQ(GetVideoEx(u"https://x.test/v", u"", test::PathText(dest)), test::PathText(dest) + u"/");
  test::WriteFileBytes(fake.Dir / "files.txt", "a video.mp4\nb subtitle.vtt\n");
  const UnicodeString got =
      GetVideoEx(u"https://x.test/v", u"18", test::PathText(dest), u"%(title)s.%(ext)s");
  EXPECT_EQ(got, test::PathText(dest / "b subtitle.vtt"));
  EXPECT_TRUE(fs::exists(dest / "b subtitle.vtt"));
  const auto args = fake.Args();
  // Only the last six arguments are compared, which leaves the options before them free to change.
  EXPECT_EQ(std::vector<std::string>(args.end() - 6, args.end()),
            (std::vector<std::string>{"-f", "18", "-o", "%(title)s.%(ext)s", "--", "https://x.test/v"}));

  // The log grows with each run; without removing it, the runs of the two calls above would be
  // counted below as well.
  fs::remove(fake.Dir / "args.log");
  test::WriteFileBytes(fake.Dir / "fail", "");
  EXPECT_NE(test::MessageOf([&] {
              GetVideoEx(u"https://x.test/v", u"18", test::PathText(dest));
            }).find(u"exited with status"),
            UnicodeString::npos);
  const auto runs = fake.Args();
  EXPECT_EQ(std::count(runs.begin(), runs.end(), "--run--"), 1);  // no second attempt
}

TEST(YtDlp, RealYtDlpOverLoopback) {
  if (!fs::exists("/usr/bin/yt-dlp")) GTEST_SKIP() << "yt-dlp is not installed";
  const fs::path served = test::MakeTempDir("served");
  test::MakeClip(served / "clip.mp4", 160, 96, 1, "-ac 1 -c:a aac");
  TProcess server;
  server.Executable = "/usr/bin/python3";
  // Port 0 lets the system pick a free port, which is then read from the banner; -u stops Python
  // from buffering that banner in the pipe.
  server.Arguments = {"-u", "-m", "http.server", "--bind", "127.0.0.1", "--directory", served.string(), "0"};
  server.UsePipes = true;
  server.Start();
  std::string banner;
  int port = 0;
  ASSERT_TRUE(test::WaitUntil([&] {
    char buf[512];
    const Int64 n = server.ReadOutput(buf, sizeof buf);
    if (n > 0) banner.append(buf, static_cast<size_t>(n));
    const size_t p = banner.find(" port ");
    // The banner may arrive in pieces, so the number is parsed only once a blank follows it: after
    // " port 43" the port could still turn out to be 43210. The 6 is the length of " port ".
    if (p == std::string::npos || banner.find(' ', p + 6) == std::string::npos) return false;
    port = std::stoi(banner.substr(p + 6));
    return true;
  })) << banner;
  const UnicodeString url = u"http://127.0.0.1:" + UTF8ToString(std::to_string(port)) + u"/clip.mp4";
  const auto rows = GetFormats(url);
  ASSERT_FALSE(rows.empty());
  const fs::path dest = test::MakeTempDir("ytdest");
  const UnicodeString got = GetVideoEx(url, rows.front().Code, test::PathText(dest));
  // Title and id both come from the served name clip.mp4, hence the doubled word.
  EXPECT_EQ(got, test::PathText(dest / "clip [clip].mp4"));
  EXPECT_EQ(test::ReadFileBytes(dest / "clip [clip].mp4"), test::ReadFileBytes(served / "clip.mp4"));
  // The HTTP server runs until it is stopped.
  server.Terminate();
}

}  // namespace
}  // namespace zp
