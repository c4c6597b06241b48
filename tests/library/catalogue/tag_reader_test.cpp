/*
 * Encodes one-second tones with ffmpeg and checks what ReadFileTags gives back for them.
 * MakeTagged writes the same four tags into every file it makes, so the tests can compare against
 * fixed texts whatever the codec. The cases cover the supported formats, many readers at once, and
 * files that must yield no tags. The program at /usr/bin/ffmpeg has to exist with the encoders
 * named here, or the tests fail while making their files.
 */
#include "library/catalogue/tag_reader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/media/media_process.h"
#include "foundation/commands/parallel_loops.h"
#include "foundation/base/utf.h"
#include "support/test_env.h"

namespace zp {
namespace {

namespace fs = std::filesystem;

// A second of sine tone in the file's format, with the four tags.
void MakeTagged(const fs::path& out, const std::vector<std::string>& codec) {
  TMediaRun run;
  run.App = u"/usr/bin/ffmpeg";
  std::vector<std::string> args = {
      "-hide_banner", "-loglevel", "error", "-y",
      "-f",           "lavfi",     "-i",    "sine=frequency=440:sample_rate=44100:duration=1"};
  // These follow the input, so ffmpeg applies them to the output file; a case can also add
  // metadata of its own this way.
  args.insert(args.end(), codec.begin(), codec.end());
  // The two bytes c3 a9 are UTF-8 for one letter, which the reader must return as the single
  // character U+00E9.
  for (const char* m : {"title=Bohemian Rhapsody", "artist=Queen \xc3\xa9", "genre=Rock", "date=1999"}) {
    args.push_back("-metadata");
    args.push_back(m);
  }
  args.push_back(out.string());
  for (const std::string& a : args) run.Args.push_back(UTF8ToString(a));
  // A failed ASSERT leaves only this helper, not the calling test, which then goes on to read a
  // missing file.
  ASSERT_NO_THROW(RunMediaProgram(run)) << U8(run.Output);
  ASSERT_TRUE(fs::exists(out)) << U8(run.Output);
}

TEST(TagReaderTest, TheKnownTypesGiveTheirTags) {
  const fs::path dir = test::MakeTempDir("tags");
  struct Case {
    std::string name;
    std::vector<std::string> codec;
  };
  // The last case has its extension in capitals, so matching must ignore case.
  const Case cases[] = {
      {"a.mp3", {"-c:a", "libmp3lame"}},
      {"a.flac", {"-c:a", "flac"}},
      {"a.ogg", {"-c:a", "libvorbis"}},
      // ffmpeg writes the year of these two only under their own key names.
      {"a.wma", {"-c:a", "wmav2", "-metadata", "WM/Year=1999"}},
      {"a.wv", {"-c:a", "wavpack", "-metadata", "year=1999"}},
      {"UPPER.MP3", {"-c:a", "libmp3lame", "-f", "mp3"}},
  };
  for (const Case& c : cases) {
    MakeTagged(dir / c.name, c.codec);
    const TFileTags t = ReadFileTags(test::PathText(dir / c.name));
    EXPECT_TRUE(t.found) << c.name;
    EXPECT_EQ(t.title, u"Bohemian Rhapsody") << c.name;
    EXPECT_EQ(t.artist, u"Queen \u00e9") << c.name;
    EXPECT_EQ(t.genre, u"Rock") << c.name;
    EXPECT_EQ(t.year, u"1999") << c.name;
  }
}

TEST(TagReaderTest, ManyThreadsReadAtOnce) {
  const fs::path dir = test::MakeTempDir("tagthreads");
  MakeTagged(dir / "a.mp3", {"-c:a", "libmp3lame"});
  MakeTagged(dir / "a.flac", {"-c:a", "flac"});
  std::atomic<int> good{0};
  std::vector<TProc> readers;
  for (int w = 0; w < 8; ++w)
    readers.push_back([&, w] {
      for (int i = 0; i < 25; ++i) {
        // Neighbouring threads start on different formats and each alternates, so both kinds are
        // read side by side: thread 0 begins with the flac, thread 1 with the mp3.
        const TFileTags t = ReadFileTags(test::PathText(dir / ((w + i) % 2 ? "a.mp3" : "a.flac")));
        if (t.found && t.title == u"Bohemian Rhapsody" && t.year == u"1999") ++good;
      }
    });
  Concur(readers);
  // 8 threads times 25 reads; one wrong or missing tag lowers the count.
  EXPECT_EQ(good.load(), 200);
}

TEST(TagReaderTest, OtherFilesGiveNoTags) {
  const fs::path dir = test::MakeTempDir("notags");
  MakeTagged(dir / "a.m4a", {"-c:a", "aac"});  // TagLib could read it, the catalogue does not
  test::WriteFileBytes(dir / "a.cdg", std::string(24 * 300, '\x09'));
  test::WriteFileBytes(dir / "broken.mp3", "not an mp3 at all");
  TMediaRun run;
  run.App = u"/usr/bin/ffmpeg";
  for (const char* a : {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                        "sine=frequency=440:sample_rate=44100:duration=1", "-c:a", "libmp3lame"})
    run.Args.push_back(UTF8ToString(a));
  run.Args.push_back(test::PathText(dir / "untagged.mp3"));
  ASSERT_NO_THROW(RunMediaProgram(run));
  struct Case {
    std::string name;
    bool found;
  };
  // An untagged MP3 still counts as found: the flag tells that the file was read, not that it
  // holds tags.
  for (const Case& c :
       {Case{"a.m4a", false}, Case{"a.cdg", false}, Case{"missing.mp3", false}, Case{"untagged.mp3", true}}) {
    const TFileTags t = ReadFileTags(test::PathText(dir / c.name));
    EXPECT_EQ(t.found, c.found) << c.name;
    // The joined text is empty only if all four fields are.
    EXPECT_EQ(t.title + t.artist + t.genre + t.year, u"") << c.name;
  }
  // Only the title is checked here; whether such a file counts as found is left open.
  const TFileTags broken = ReadFileTags(test::PathText(dir / "broken.mp3"));
  EXPECT_EQ(broken.title, u"");
  EXPECT_TRUE(TagReaderKnowsExtension(u".WV"));
  EXPECT_FALSE(TagReaderKnowsExtension(u".mp4"));
}

}  // namespace
}  // namespace zp
