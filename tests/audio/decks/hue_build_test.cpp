// The hue-file builder with the real ffmpeg on a generated 10 s video with its ".mp3" beside: one record
// per thirtieth of a second at 30 pictures a second, each picture repeated for the records it covers at
// 15 a second, and no colour track at all from a build that fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "audio/decks/hue_render.h"
#include "deck_test_util.h"
#include "graphics/huestogram.h"
#include "support/test_env.h"

namespace zp {
namespace {

namespace fs = std::filesystem;

constexpr size_t kRecord = 116;

std::string Bytes(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

struct HueBuilder : ::testing::Test {
  static fs::path Root() {
    static const fs::path root = [] {
      const fs::path r = test::MakeTempDir("huebuilder");
      test::MakeClip(r / "clip.mp4", 10);
      TMediaRun run;
      run.App = u"/usr/bin/ffmpeg";
      run.Args = {u"-hide_banner",
                  u"-loglevel",
                  u"error",
                  u"-y",
                  u"-f",
                  u"lavfi",
                  u"-i",
                  u"sine=frequency=440",
                  u"-t",
                  u"10",
                  u"-c:a",
                  u"libmp3lame",
                  test::PathText(r / "clip.mp4.mp3")};
      RunMediaProgram(run);
      return r;
    }();
    return root;
  }
  // A build of the clip into out + ".hue"; its error, or "" when it succeeded.
  UnicodeString Build(const fs::path& video, const fs::path& out, Integer rate, Double length = 0) {
    TOwned<Tcmd_RenderHuestogram_FromDir> cmd(New<Tcmd_RenderHuestogram_FromDir>());
    cmd->SetFileName(test::PathText(video));
    cmd->HueBase = test::PathText(out);
    cmd->FramesRoot = test::PathText(Frames);
    cmd->PicturesPerSecond = rate;
    cmd->Length = length;
    cmd->Start();
    return test::MessageOf([&] { cmd->WaitFor(); });
  }
  fs::path Frames = test::MakeTempDir("frames");
  fs::path Out = test::MakeTempDir("out");
};

TEST_F(HueBuilder, RecordsFollowThePicturesRateAndTheLengthFromTheMp3) {
  struct Case {
    Integer rate;
    size_t records;
    size_t repeat;  // records each picture covers but the last
  } cases[] = {{30, 300, 1}, {15, 299, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    const fs::path out = Out / ("r" + std::to_string(c.rate));
    EXPECT_EQ(Build(Root() / "clip.mp4", out, c.rate), u"<no exception>");
    const std::string bytes = Bytes(out.string() + ".hue");
    ASSERT_EQ(bytes.size(), c.records * kRecord);
    EXPECT_FALSE(fs::exists(out.string() + ".hue.tmp"));
    EXPECT_TRUE(fs::is_empty(Frames)) << "the frame folder is removed";
    // Each picture fills the records up to the next picture's.
    const auto record = [&](size_t k) { return bytes.substr(k * kRecord, kRecord); };
    if (c.repeat == 2) {
      EXPECT_EQ(record(0), record(1));
      EXPECT_EQ(record(296), record(297));
    }
    // The test picture moves: the colours change over the clip.
    EXPECT_NE(record(0), record(c.records - 1));
  }
}

TEST_F(HueBuilder, NamesAndSkippedFiles) {
  TOwned<Tcmd_RenderHuestogram_FromDir> cmd(New<Tcmd_RenderHuestogram_FromDir>());
  cmd->SetFileName(u"/media/videos/Song One.mp4");
  EXPECT_EQ(cmd->GetDirectory(), u"/media/videos/Song One.mp4.dir/");
  EXPECT_EQ(cmd->HueFileName(), u"/media/videos/Song One.mp4.hue");
  EXPECT_EQ(cmd->Mp3File(), u"/media/videos/Song One.mp4.mp3");
  cmd->FramesRoot = u"/tmp/frames";
  EXPECT_EQ(cmd->GetDirectory(), u"/tmp/frames/Song One.mp4.dir/");
  cmd->HueBase = u"/out/x";
  EXPECT_EQ(cmd->HueFileName(), u"/out/x.hue");

  // Sound-only files, in any letter case, and missing videos build nothing and raise nothing.
  for (const char* name : {"a.mp3", "b.WAV", "c.Mp3"}) {
    test::WriteFileBytes(Out / name, "not a video");
    EXPECT_EQ(Build(Out / name, Out / (std::string(name) + "-out"), 30), u"<no exception>");
    EXPECT_FALSE(fs::exists(Out / (std::string(name) + "-out.hue"))) << name;
  }
  EXPECT_EQ(Build(Out / "missing.mp4", Out / "missing", 30), u"<no exception>");
  EXPECT_FALSE(fs::exists(Out / "missing.hue"));
}

TEST_F(HueBuilder, AFailedBuildLeavesNoColourTrack) {
  // No length: the ".mp3" is not beside this copy. Its old side files go too.
  const fs::path dir = test::MakeTempDir("nolength");
  fs::copy_file(Root() / "clip.mp4", dir / "clip.mp4");
  for (const char* side : {"clip.rw0", "clip.rw1", "clip.hue"}) test::WriteFileBytes(dir / side, "old");
  EXPECT_EQ(
      Build(dir / "clip.mp4", dir / "clip.mp4", 30),
      u"ECommandException: Tcmd_RenderHuestogram_FromDir encountered an exception: No length available");
  for (const char* gone : {"clip.rw0", "clip.rw1", "clip.hue", "clip.mp4.hue", "clip.mp4.hue.tmp"})
    EXPECT_FALSE(fs::exists(dir / gone)) << gone;
  EXPECT_TRUE(fs::is_empty(Frames));

  // A picture that cannot be read raises where it is loaded ...
  test::WriteFileBytes(dir / "bad.jpg", "not a picture");
  EXPECT_NE(
      test::MessageOf([&] {
        FreeObject(Tcmd_RenderHuestogram_FromDir::GetHuestogramFromFile(test::PathText(dir / "bad.jpg")));
      }),
      u"<no exception>");
  // ... and where its frame is waited for in a build: the build stops, the frames go and no colour track
  // is left, not even the records written before it.
  TOwned<Tcmd_RenderHuestogram_FromDir> cmd(New<Tcmd_RenderHuestogram_FromDir>());
  cmd->SetFileName(test::PathText(Root() / "clip.mp4"));
  cmd->HueBase = test::PathText(dir / "bad");
  cmd->FramesRoot = test::PathText(Frames);
  size_t pictures = 0;
  cmd->AfterExtraction = [&](const UnicodeString& folder) {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(StringToUTF8(folder))) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    pictures = files.size();
    if (files.size() > 100) test::WriteFileBytes(files[100], "not a picture");
  };
  cmd->Start();
  EXPECT_NE(test::MessageOf([&] { cmd->WaitFor(); }), u"<no exception>");
  EXPECT_EQ(pictures, 300u);
  EXPECT_FALSE(fs::exists(dir / "bad.hue"));
  EXPECT_FALSE(fs::exists(dir / "bad.hue.tmp"));
  EXPECT_TRUE(fs::is_empty(Frames));
}

}  // namespace
}  // namespace zp
