// The track probe (in and out points, the measured out point, the files it builds) and the servable
// files (the bounds of a chunk request, the reset, and reads racing the closing of the list).
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "audio/decks/deck_test_util.h"
#include "audio/decks/track_info.h"
#include "audio/media/media_process.h"
#include "audio/media/track_package.h"
#include "foundation/base/utf.h"

namespace zp {
namespace {

namespace fs = std::filesystem;

// Probes a generated three-second clip with Tcmd_GetTrackInfo, then reads files out of a
// TPlaybackTrack in chunks. The probe tests write a params file, run the command to its end, and
// compare the reported times and the files left in the metadata folder. The servable tests add a
// file, request chunks by index and offset, and close the list, once in sequence and once with a
// second thread reading all the while.
void Ffmpeg(const std::vector<std::string>& args) {
  TMediaRun run;
  run.App = u"/usr/bin/ffmpeg";
  run.Args = {u"-hide_banner", u"-loglevel", u"error", u"-y"};
  for (const std::string& a : args) run.Args.push_back(UTF8ToString(a));
  ASSERT_NO_THROW(RunMediaProgram(run)) << StringToUTF8(run.Output);
}

struct TrackInfo : ::testing::Test {
  fs::path Media = test::MakeTempDir("probe");
  fs::path Meta = Media / "vmq_metadata";
  void SetUp() override {
    // This replaces the colour build with a tiny file, so the probe finds a .hue file without any
    // frames being rendered. The builder is shared state, hence the reset in TearDown.
    SetHueTrackBuilder([](const UnicodeString&, const UnicodeString&, const UnicodeString& base) {
      test::WriteFileBytes(StringToUTF8(base + u".hue"), "hue");
    });
    Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=30", "-f", "lavfi", "-i",
            "sine=frequency=440:sample_rate=44100", "-t", "3", "-pix_fmt", "yuv420p", "-ac", "2",
            (Media / "clip.mp4").string()});
  }
  void TearDown() override { SetHueTrackBuilder(nullptr); }
  // Runs a probe of the track as the setlist does.
  TOwned<Tcmd_GetTrackInfo> Probe(const UnicodeString& name) {
    TOwned<Tcmd_GetTrackInfo> c(New<Tcmd_GetTrackInfo>());
    c->MediaPathBase = test::PathText(Media);
    c->SetFileName(name);
    c->Start();
    // A failed probe raises its error from this wait, so a caller of Probe gets a command back
    // only when the probe did not fail.
    c->WaitFor(-1);
    return c;
  }
};

TEST_F(TrackInfo, MeasuresAndStoresAMissingOutPointAndBuildsTheFiles) {
  // The converted files are missing: the probe's load builds them.
  auto c = Probe(u"clip.mp4.params");
  EXPECT_TRUE(c->Success.load());
  for (const char* ext : {".mp4", ".mp3", ".hue", ".turb"})
    EXPECT_TRUE(fs::exists(Meta / (std::string("clip.mp4") + ext))) << ext;
  EXPECT_NEAR(c->OutTime.load(), 3.0, 0.1);
  // Without an "In" value the length counts from 0 and equals the out point.
  EXPECT_NEAR(c->GetIntoOutLength(), c->OutTime.load(), 1e-6);
  // Only the start of the value is matched, so a stored Out=3.02 passes as well.
  EXPECT_NE(test::ReadFileBytes(Meta / "clip.mp4.params").find("Out=3"), std::string::npos);

  // Known in and out points are reported and the params file is left as it was.
  const std::string params = "In=10\nOut=70\n";
  test::WriteFileBytes(Meta / "clip.mp4.params", params);
  test::WriteFileBytes(Meta / "clip.mp4.txt", "script line\n");
  auto again = Probe(u"clip.mp4.params");
  // 70 - 10 = 60 s is far longer than the 3 s clip, which shows that the stored points are used
  // and the audio is not measured.
  EXPECT_EQ(again->GetIntoOutLength(), 60.0f);
  EXPECT_EQ(test::ReadFileBytes(Meta / "clip.mp4.params"), params);

  // With "In" but no "Out" the out point is measured; the track's script survives the save.
  test::WriteFileBytes(Meta / "clip.mp4.params", "In=1\n");
  auto third = Probe(u"clip.mp4.params");
  // The measured end at about 3 s less the in point of 1 s leaves 2 s.
  EXPECT_NEAR(third->GetIntoOutLength(), 2.0, 0.1);
  EXPECT_EQ(test::ReadFileBytes(Meta / "clip.mp4.txt"), "script line\n");
}

TEST_F(TrackInfo, MissingAudioWithoutAnOutPointFails) {
  fs::create_directories(Meta);
  test::WriteFileBytes(Meta / "gone.mp4.params", "CloudFileID=3\nCloudAudioFile=/nonexistent/a.mp3\n");
  // The command is made here instead of through Probe, because the wait throws and Success still
  // has to be read from the object afterwards.
  TOwned<Tcmd_GetTrackInfo> c(New<Tcmd_GetTrackInfo>());
  c->MediaPathBase = test::PathText(Media);
  c->SetFileName(u"gone.mp4.params");
  c->Start();
  EXPECT_THROW(c->WaitFor(-1), Exception);
  EXPECT_FALSE(c->Success.load());
}

TEST(ServableFiles, ChunkBoundsAndReset) {
  const fs::path dir = test::MakeTempDir("serve");
  std::string bytes(1000, '\0');
  // Steps of 7 repeat only every 256 bytes, so a chunk read from a slightly wrong offset does not
  // match.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  test::WriteFileBytes(dir / "v.mp4", bytes);
  TPlaybackTrack d(0);
  d.AddServable(test::PathText(dir / "v.mp4"));
  // A file that cannot be added leaves no entry behind: index 1 is refused in the first case
  // below.
  EXPECT_THROW(d.AddServable(test::PathText(dir / "missing.mp4")), Exception);
  std::vector<char> buf(65000);
  struct TCase {
    Int64 Index, Offset, Max, Result, Size;
  };
  // A bad index, a negative offset or a zero maximum gives -1 and size 0. An offset right at the
  // end is valid and gives 0 bytes with the real size, and a request for 65000 bytes at 900 is cut
  // to the 100 that remain.
  const TCase cases[] = {{1, 0, 100, -1, 0},  {-1, 0, 100, -1, 0},     {0, -1, 100, -1, 0},
                         {0, 0, 0, -1, 0},    {0, 1000, 100, 0, 1000}, {0, 900, 65000, 100, 1000},
                         {0, 0, 10, 10, 1000}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Index << "/" << c.Offset << "/" << c.Max);
    // The start value of -5 shows that the call sets the size even when it refuses the request.
    Int64 size = -5;
    EXPECT_EQ(d.GetServableFileChunk(buf.data(), c.Index, c.Offset, c.Max, size), c.Result);
    EXPECT_EQ(size, c.Size);
    if (c.Result > 0) {
      EXPECT_EQ(std::string(buf.data(), static_cast<size_t>(c.Result)),
                bytes.substr(static_cast<size_t>(c.Offset), static_cast<size_t>(c.Result)));
    }
  }
  // Both fields are moved off their reset values first, so the checks after CloseServables can see
  // them return to 65000 and -1.
  d.ServeChunkSize = 40000;
  d.ServeLastOffset = 5;
  d.CloseServables();
  Int64 size = -5;
  EXPECT_EQ(d.GetServableFileChunk(buf.data(), 0, 0, 100, size), -1);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(d.ServeChunkSize.load(), 65000);
  EXPECT_EQ(d.ServeLastOffset.load(), -1);
}

TEST(ServableFiles, ReadsRacingCloseStayValid) {
  const fs::path dir = test::MakeTempDir("serverace");
  std::string bytes(200000, '\0');
  // The pattern repeats every 251 bytes, which does not divide 65000, so a chunk taken from a
  // neighbouring position would differ.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 251);
  test::WriteFileBytes(dir / "v.mp4", bytes);
  TPlaybackTrack d(1);
  std::atomic<bool> stop{false};
  std::atomic<int> served{0}, wrong{0};
  std::thread reader([&] {
    std::vector<char> buf(65000);
    Int64 offset = 0;
    while (!stop) {
      Int64 size = 0;
      const Int64 n = d.GetServableFileChunk(buf.data(), 0, offset, 65000, size);
      // Nothing is served while the list is closed; the reader then tries the same offset again.
      // Successful reads advance by 65000 three times, then by the last 5000, and wrap to 0.
      if (n > 0) {
        ++served;
        if (std::memcmp(buf.data(), bytes.data() + offset, static_cast<size_t>(n)) != 0) ++wrong;
        offset = (offset + n) % static_cast<Int64>(bytes.size());
      }
    }
  });
  for (int i = 0; i < 300; ++i) {
    d.AddServable(test::PathText(dir / "v.mp4"));
    d.CloseServables();
  }
  // The file stays open this time, so the reader gets data even if each of its earlier requests
  // met a closed list.
  d.AddServable(test::PathText(dir / "v.mp4"));
  ASSERT_TRUE(test::PollFor([&] { return served.load() > 0; }));
  stop = true;
  reader.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace zp
