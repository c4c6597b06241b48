// Turbulence and hue lookups by time, the turbulence hand-over, loading the hue file with its damped
// bins, and building a missing hue file with the real ffmpeg from a generated clip.
#include <gtest/gtest.h>

#include <cstring>

#include "audio/analysis/turbulence.h"
#include "audio/decks/deck_test_util.h"
#include "audio/decks/hue_render.h"
#include "audio/decks/hue_turbulence.h"
#include "audio/decks/playback_track.h"
#include "audio/media/media_process.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/platform/stream.h"
#include "support/test_env.h"

namespace zp {
namespace {

namespace fs = std::filesystem;

// Checks how a deck finds turbulence records (45 a second) and hue entries (30 a second) for a
// playback time, and how hue files are loaded and built. The turbulence tests hand analyses made
// here to SetTurb and ask with play states made by At. The hue tests write histogram records to a
// memory stream, save that to a temporary file and read it back with LoadHuestograms. The build
// tests work in a temporary media folder, where params files decide whether a track gets a hue
// file and ffmpeg supplies short clips to build from.
TTurbHolder Analysis(NativeInt count, bool complete) {
  auto* t = New<Tcmd_GenerateTurbulenceData>();
  t->SetRecordCount(count);
  if (complete) t->SetIsComplete(true);
  return MakeHolder(t);
}

// A state in which lookups work; the tests clear one flag at a time from it to see each one stop
// the lookup.
TDeckPlayState At(double position, double lag = 0) {
  TDeckPlayState s;
  s.HasStream = true;
  s.StreamReady = true;
  s.Position = position;
  s.LagCompensation = lag;
  return s;
}

TEST(DeckTurbulence, RecordIndexByTime) {
  TDeckHueTurbulence d;
  EXPECT_EQ(d.GetCurrentTurbRecordIdx(false, At(2)), 0) << "no analysis";
  d.SetTurb(Analysis(200, true));
  TTurbulenceRecord* first = d.TurbH()->o()->GetRecord(0);
  // The index is the time in seconds times 45, rounded half to even, with the lag added first when
  // lagged: (2.0 + 0.5) * 45 = 112.5 gives 112, and 3/90 * 45 = 1.5 gives 2. It is capped at the
  // last record (100 s gives 199 of 200) but not at zero: (1 - 2) * 45 stays -45.
  struct {
    double position, lag;
    bool lagged;
    NativeInt index;
    bool hasRecord;
  } const cases[] = {
      {2.0, 0, false, 90, true},     {2.0, 0.5, false, 90, true},
      {2.0, 0.5, true, 112, true},   {100, 0, false, 199, true},
      {0.0111, 0, false, 0, true},   {1.0 / 90, 0, false, 0, true},  // 0.5 to even
      {3.0 / 90, 0, false, 2, true}, {1, -2, true, -45, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(d.GetCurrentTurbRecordIdx(c.lagged, At(c.position, c.lag)), c.index) << c.position;
    // GetCurrentTurbRecord has no lag switch and applies the lag itself, so it is compared with
    // the lagged rows.
    if (c.lagged) {
      TTurbulenceRecord* r = d.GetCurrentTurbRecord(At(c.position, c.lag));
      // An index below zero must give no record instead of reading ahead of the first one.
      EXPECT_EQ(r != nullptr, c.hasRecord) << c.position;
      if (r) {
        // The records lie in one array, so the distance from record 0 is the index that was used.
        EXPECT_EQ(r - first, c.index);
      }
    }
  }
  TDeckPlayState noStream = At(2);
  noStream.HasStream = false;
  // Index 0 is also the answer when nothing can be looked up, so it does not prove that a record
  // exists; a null record does tell.
  EXPECT_EQ(d.GetCurrentTurbRecordIdx(false, noStream), 0);
  TDeckPlayState notReady = At(2);
  notReady.StreamReady = false;
  EXPECT_EQ(d.GetCurrentTurbRecord(notReady), nullptr);

  // Records exist, but the analysis has not completed yet.
  d.SetTurb(Analysis(200, false));
  EXPECT_EQ(d.GetCurrentTurbRecord(At(2)), nullptr);
  EXPECT_EQ(d.GetCurrentTurbRecordIdx(false, At(2)), 0);
}

// SetTurb moves the current holder to the previous slot and lets go of the one that was there. A
// pointer taken from an analysis therefore outlives one replacement, but not two.
TEST(DeckTurbulence, ReplacedAnalysisStaysUntilTheNextReplacement) {
  TDeckHueTurbulence d;
  // The holder owns the command; this raw pointer is kept just to ask whether the object is still
  // alive.
  auto* firstCmd = New<Tcmd_GenerateTurbulenceData>();
  d.SetTurb(MakeHolder(firstCmd));
  d.SetTurb(Analysis(10, true));
  EXPECT_TRUE(IsLiveObject(firstCmd)) << "kept as the previous holder";
  EXPECT_TRUE(d.HasPreviousTurb());
  d.SetTurb(nullptr);
  // Setting nothing is a replacement too: the 10-record analysis becomes the previous one and
  // pushes the first command out.
  EXPECT_FALSE(IsLiveObject(firstCmd));
  EXPECT_FALSE(d.TurbH());
  EXPECT_TRUE(d.HasPreviousTurb());
}

// A hue record whose only weights are the given bins.
void WriteHue(TStream* s, std::initializer_list<std::pair<int, double>> weights) {
  TOwned<THuestogram> h(New<THuestogram>());
  for (const auto& [bin, w] : weights) h->Bins[bin].Weight = w;
  // The leading colours are worked out here from the undamped weights, before any damping that
  // loading applies.
  h->CalcPrimes();
  h->SaveToStream(s);
}

// Shown colours carry a full top byte, so even a black bin would differ from TColor(0), the answer
// for no entry.
TColor Shown(int bin) {
  return TColor(HueBinColors[bin] | 0xFF000000u);
}

struct DeckHues : ::testing::Test {
  fs::path dir = test::MakeTempDir("hues");
  // Writes the stream's bytes plus any extra tail to the same t.hue, replacing what an earlier
  // call saved. The stream is left as it was and can be saved again.
  UnicodeString Save(TMemoryStream* s, const std::string& extra = "") {
    std::string bytes(reinterpret_cast<const char*>(s->GetMemory()), static_cast<size_t>(s->GetSize()));
    test::WriteFileBytes(dir / "t.hue", bytes + extra);
    return test::PathText(dir / "t.hue");
  }
};

TEST_F(DeckHues, LookupByTimeNeverGivesTheLastEntry) {
  TOwned<TMemoryStream> s(New<TMemoryStream>());
  // Entry 299 alone leads with bin 3, so a lookup that is off by one shows up as bin 0. Bin 5 is
  // second in all entries.
  for (int i = 0; i < 301; ++i) WriteHue(s.get(), {{i == 299 ? 3 : 0, 5.0}, {5, 1.0}});
  TDeckHueTurbulence d;
  UnicodeString logged;
  d.LoadHuestograms(Save(s.get()), [&](const UnicodeString& t) { logged = t; });
  EXPECT_EQ(logged, u"301 hues loaded.");
  EXPECT_EQ(d.GetHueRecord(9.98f).Primary, Shown(3)) << "entry 299";
  EXPECT_EQ(d.GetHueRecord(9.98f).Secondary, Shown(5));
  EXPECT_EQ(d.GetHueRecord(0).Primary, Shown(0));
  // Time 10.0 is index 300, the last of 301 entries, and counts as past the end just like 11.0;
  // -0.1 lies before the start.
  for (Single t : {10.0f, 11.0f, -0.1f}) {
    EXPECT_EQ(d.GetHueRecord(t).Primary, TColor(0)) << t;
    EXPECT_EQ(d.GetHueRecord(t).Secondary, TColor(0)) << t;
  }
  d.ClearHues();
  EXPECT_EQ(d.HueCount(), 0);
  EXPECT_EQ(d.GetHueRecord(1).Primary, TColor(0));
}

TEST_F(DeckHues, LoadingDampsOrangeYellowAndWhite) {
  TOwned<TMemoryStream> s(New<TMemoryStream>());
  WriteHue(s.get(), {{8, 10}, {5, 2}});  // white 10 -> 1: blue leads
  WriteHue(s.get(), {{2, 10}, {3, 2}});  // yellow 10 -> 1: green leads
  WriteHue(s.get(), {{1, 10}, {0, 2}});  // orange 10 -> 1: red leads
  WriteHue(s.get(), {{6, 10}, {0, 2}});  // violet is kept
  // An empty fifth record, needed because the last entry is never given out: without it the violet
  // one could not be looked up.
  WriteHue(s.get(), {});
  TDeckHueTurbulence d;
  d.LoadHuestograms(Save(s.get()), nullptr);
  ASSERT_EQ(d.HueCount(), 5);
  // The bins expected to lead after damping, in record order. White at 10 drops to 1, below blue's
  // 2, so the leader has to be chosen again after the weights change.
  const int expected[] = {5, 3, 0, 6};
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(d.GetHueRecord(static_cast<Single>(i) / 30.0f).Primary, Shown(expected[i])) << i;
}

TEST_F(DeckHues, FileEdges) {
  TDeckHueTurbulence d;
  UnicodeString logged;
  auto log = [&](const UnicodeString& t) { logged = t; };
  d.LoadHuestograms(test::PathText(dir / "missing.hue"), log);
  // A missing file is not an error: it loads as an empty list and is still logged.
  EXPECT_EQ(logged, u"0 hues loaded.");

  TOwned<TMemoryStream> s(New<TMemoryStream>());
  WriteHue(s.get(), {{0, 1}});
  WriteHue(s.get(), {{0, 1}});
  d.LoadHuestograms(Save(s.get(), "x"), log);
  // Two records and one byte make 233 bytes, which load as 2 entries; ten extra bytes make 242 and
  // load as 3. The second load replaces the first, or the count would be 5.
  EXPECT_EQ(d.HueCount(), 2) << "a single trailing byte is ignored";
  d.LoadHuestograms(Save(s.get(), "0123456789"), log);
  EXPECT_EQ(d.HueCount(), 3) << "a record cut short still gives an entry";
}

struct HueBuild : ::testing::Test {
  fs::path root = test::MakeTempDir("huebuild");
  // The media path and params name are set before GetParamsFile is asked for the path to load. No
  // media file is made here; a test that needs one creates it in root.
  std::unique_ptr<TPlaybackTrack> Track(const std::string& media, const std::string& params) {
    auto t = std::make_unique<TPlaybackTrack>(0);
    t->MediaPathBase = test::PathText(root);
    t->ParamsFileName = UTF8ToString(media) + u".params";
    test::WriteFileBytes(root / "vmq_metadata" / (media + ".params"), params);
    t->Params->LoadFromFile(t->GetParamsFile());
    return t;
  }
};

TEST_F(HueBuild, OnlyForVideoTracksWithoutAHueFile) {
  std::vector<UnicodeString> debug;
  auto note = [&](const UnicodeString& t) { debug.push_back(t); };
  auto audio = Track("song.mp3", "FileName=song.mp3\n");
  EXPECT_FALSE(TDeckHueTurbulence::CanBuildHueFile(*audio));
  // Without a "FileName" key the media file the params are named after decides.
  EXPECT_FALSE(TDeckHueTurbulence::CanBuildHueFile(*Track("bare.mp3", "")));
  EXPECT_TRUE(TDeckHueTurbulence::CanBuildHueFile(*Track("bare.mp4", "")));
  TDeckHueTurbulence::PrepareHuestogram(*audio, note);

  auto cloud = Track("cloud.mp4", "FileName=cloud.mp4\nCloudFileID=12\n");
  // Being allowed to build is not enough: this track passes the check, yet PrepareHuestogram must
  // not announce a build for it.
  EXPECT_TRUE(TDeckHueTurbulence::CanBuildHueFile(*cloud));
  TDeckHueTurbulence::PrepareHuestogram(*cloud, note);

  auto present = Track("here.mp4", "FileName=here.mp4\n");
  test::WriteFileBytes(StringToUTF8(present->GetHueFile()), "x");
  TDeckHueTurbulence::PrepareHuestogram(*present, note);
  // A build notes "Building hue file" first, so an empty list shows that none of the three calls
  // started one.
  EXPECT_TRUE(debug.empty());
}

TEST_F(HueBuild, BuildsTheHueFileFromAGeneratedClip) {
  test::MakeClip(root / "clip.mp4", 2);
  auto track = Track("clip.mp4", "FileName=clip.mp4\n");
  std::vector<UnicodeString> debug;
  TDeckHueTurbulence::PrepareHuestogram(*track, [&](const UnicodeString& t) { debug.push_back(t); });
  ASSERT_FALSE(debug.empty());
  EXPECT_EQ(debug.front(), u"Building hue file");
  const fs::path hue = StringToUTF8(track->GetHueFile());
  // The file is looked for right after the call, so PrepareHuestogram has to return only when the
  // build is done.
  ASSERT_TRUE(fs::exists(hue));
  const auto records = fs::file_size(hue) / 116;
  EXPECT_EQ(fs::file_size(hue) % 116, 0u);
  // The nominal count is 2 * 30 = 60; the range leaves room for a few pictures more or less at the
  // ends of the clip.
  EXPECT_GE(records, 55u);  // 2 s at 30 pictures a second
  EXPECT_LE(records, 62u);
  // The safe video and the frames are gone; only the params file and the hue file remain.
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(root / "vmq_metadata"))
    left.push_back(e.path().filename().string());
  // Directory order is unspecified, so the names are sorted before comparing.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"clip.mp4.hue", "clip.mp4.params"}));

  TDeckHueTurbulence d;
  d.LoadHuestograms(track->GetHueFile(), nullptr);
  EXPECT_EQ(static_cast<size_t>(d.HueCount()), records);
  // 0.5 s is entry 15, well inside the clip, so a real colour must come back.
  EXPECT_NE(d.GetHueRecord(0.5f).Primary, TColor(0));
}

TEST_F(HueBuild, ColourTrackOfTheTrackPackage) {
  test::MakeClip(root / "work.mp4", 1);
  fs::create_directories(root / "frames");
  // The last argument is a base name: ".hue" is appended to it, giving out.hue.
  RenderHueTrack(test::PathText(root / "frames"), test::PathText(root / "work.mp4"),
                 test::PathText(root / "out"));
  const auto size = fs::file_size(root / "out.hue");
  EXPECT_EQ(size % 116, 0u);
  // One second is nominally 30 records; the lower bound tolerates a few lost ones.
  EXPECT_GE(size / 116, 25u);
  EXPECT_TRUE(fs::is_empty(root / "frames")) << "the frame folder below it is removed";
  // A sound-only source builds nothing.
  RenderHueTrack(test::PathText(root / "frames"), test::PathText(root / "work.mp3"),
                 test::PathText(root / "none"));
  EXPECT_FALSE(fs::exists(root / "none.hue"));
}

}  // namespace
}  // namespace zp
