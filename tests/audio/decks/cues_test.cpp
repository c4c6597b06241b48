// Cue points: defaults from the stream and the turbulence analysis, the out-point limits, writing back
// only into the file they came from, and the position a cue start moves to.
#include <gtest/gtest.h>

#include "audio/analysis/turbulence.h"
#include "audio/decks/cues.h"
#include "audio/decks/playback_track.h"
#include "foundation/base/exceptions.h"
#include "foundation/base/utf.h"
#include "foundation/config/name_value_list.h"
#include "support/test_env.h"

namespace zp {
namespace {

namespace fs = std::filesystem;

// An analysis of count records at 45 a second whose band-0 level is loud from record first to last.
TOwned<Tcmd_GenerateTurbulenceData> Turbulence(NativeInt count, NativeInt first, NativeInt last) {
  TOwned<Tcmd_GenerateTurbulenceData> t(New<Tcmd_GenerateTurbulenceData>());
  t->SetRecordCount(count);
  for (NativeInt i = 0; i < count; ++i)
    t->GetRecord(static_cast<LongInt>(i))->Collections[0].Summaries[0].Level =
        (i >= first && i <= last) ? 0.5f : 0.01f;
  return t;
}

struct Cues : ::testing::Test {
  fs::path root = test::MakeTempDir("cues");
  fs::path paramsFile = root / "vmq_metadata" / "song.mp4.params";
  std::unique_ptr<TPlaybackTrack> Track(LongInt deck, const std::string& params) {
    auto t = std::make_unique<TPlaybackTrack>(deck);
    t->MediaPathBase = test::PathText(root);
    t->ParamsFileName = u"song.mp4.params";
    test::WriteFileBytes(paramsFile, params);
    t->Params->LoadFromFile(test::PathText(paramsFile));
    return t;
  }
};

TEST_F(Cues, InAndOutPointDefaults) {
  // 200 records, loud from 1.0 s (record 45) to 2.0 s (record 90).
  auto turb = Turbulence(200, 45, 90);
  struct {
    const char* name;
    LongInt deck;
    std::string params;
    bool withTurbulence;
    double length;
    TCuePair pair0, pair1;
  } const cases[] = {
      {"karaoke starts at the first loud record", 2, "", true, 10, {1.0, 2.0}, {1.0, 2.0}},
      {"music deck keeps 0", 0, "", true, 10, {0, 2.0}, {0, 2.0}},
      {"stored in point wins on karaoke", 2, "Cue0.In=0.5\n", true, 10, {0.5, 2.0}, {1.0, 2.0}},
      {"no turbulence: out at length - 0.1", 0, "", false, 10, {0, 9.9}, {0, 9.9}},
      {"out beyond the track is cut", 0, "Cue1.Out=500\n", false, 10, {0, 9.9}, {0, 9.9}},
      {"out stored as 0 is the whole track", 0, "Cue1.Out=0\n", false, 10, {0, 9.9}, {0, 10}},
      {"stored points kept", 0, "Cue1.In=3\nCue1.Out=7.5\n", true, 10, {0, 2.0}, {3, 7.5}},
  };
  for (const auto& c : cases) {
    auto track = Track(c.deck, c.params);
    TTrackCues cues;
    cues.LoadCues(*track, true, c.length, c.withTurbulence ? turb.get() : nullptr);
    EXPECT_NEAR(cues.Cues[0].In, c.pair0.In, 1e-6) << c.name;
    EXPECT_NEAR(cues.Cues[0].Out, c.pair0.Out, 1e-5) << c.name;
    EXPECT_NEAR(cues.Cues[1].In, c.pair1.In, 1e-6) << c.name;
    EXPECT_NEAR(cues.Cues[1].Out, c.pair1.Out, 1e-5) << c.name;
    EXPECT_EQ(cues.CuesSourceFile, track->GetParamsFile()) << c.name;
  }

  // Without a loud record the karaoke deck starts at 0 and ends at the last record.
  auto quiet = Turbulence(90, 1000, 1000);
  auto track = Track(2, "");
  TTrackCues cues;
  cues.LoadCues(*track, true, 10, quiet.get());
  EXPECT_EQ(cues.Cues[0].In, 0);
  EXPECT_NEAR(cues.Cues[0].Out, 89.0 / 45, 1e-5);
}

TEST_F(Cues, ValidityAndNoStream) {
  auto track = Track(0, "Cue0.In=4\nMark1=2.5\n");
  TTrackCues cues;
  cues.LoadCues(*track, false, 10, nullptr);
  EXPECT_EQ(cues.Cues[0].In, 0) << "nothing is read without a stream";
  EXPECT_TRUE(cues.CuesSourceFile.empty());
  EXPECT_FALSE(cues.CuesValid(0));

  cues.LoadCues(*track, true, 10, nullptr);
  EXPECT_EQ(cues.Cues[0].In, 4);
  EXPECT_FLOAT_EQ(cues.Marks[1], 2.5f);
  EXPECT_TRUE(cues.CuesValid(0));
  EXPECT_FALSE(cues.CuesValid(-1));
  EXPECT_FALSE(cues.CuesValid(4));

  // A track shorter than 0.1 s gets negative out points.
  cues.LoadCues(*track, true, 0.05, nullptr);
  EXPECT_LT(cues.Cues[0].Out, 0);
  EXPECT_FALSE(cues.CuesValid(0));

  // A value that is not a number stops the load with a conversion error.
  auto bad = Track(0, "Cue2.In=soon\n");
  EXPECT_THROW(cues.LoadCues(*bad, true, 10, nullptr), EConvertError);
}

TEST_F(Cues, SavingWritesPairsZeroToTwoIntoTheirOwnFile) {
  auto track = Track(0, "Cue3.In=1.25\nCue3.Out=6.5\nOther=x\n");
  TTrackCues cues;
  cues.LoadCues(*track, true, 10, nullptr);
  cues.Cues[0] = {1.5, 8};
  cues.Cues[2] = {0.25, 5};
  cues.Cues[3] = {2, 3};  // the editor never changes pair 3, and it is not written
  cues.Marks[2] = 4.5f;
  cues.SaveCues(*track, true);
  auto saved = NVPFil(test::PathText(paramsFile));
  EXPECT_EQ(saved->o()->GetItemEx(u"Cue0.In", u""), u"1.5");
  EXPECT_EQ(saved->o()->GetItemEx(u"Cue0.Out", u""), u"8");
  EXPECT_EQ(saved->o()->GetItemEx(u"Cue2.In", u""), u"0.25");
  EXPECT_EQ(saved->o()->GetItemEx(u"Mark2", u""), u"4.5");
  EXPECT_EQ(saved->o()->GetItemEx(u"Cue3.In", u""), u"1.25");
  EXPECT_EQ(saved->o()->GetItemEx(u"Cue3.Out", u""), u"6.5");
  EXPECT_EQ(saved->o()->GetItemEx(u"Other", u""), u"x");

  // Another track's params file on the deck: the old cues are not written into it.
  track->ParamsFileName = u"other.mp4.params";
  cues.Cues[0].In = 9;
  cues.SaveCues(*track, true);
  EXPECT_EQ(track->GetParamStr(u"Cue0.In", u""), u"1.5");
  EXPECT_FALSE(fs::exists(root / "vmq_metadata" / "other.mp4.params"));

  // The same file named in another letter case still matches.
  track->ParamsFileName = u"SONG.MP4.params";
  cues.CuesSourceFile = track->GetParamsFile();
  track->ParamsFileName = u"song.mp4.params";
  cues.SaveCues(*track, true);
  EXPECT_EQ(NVPFil(test::PathText(paramsFile))->o()->GetItemEx(u"Cue0.In", u""), u"9");
}

TEST_F(Cues, PositionOfACueStart) {
  TTrackCues cues;
  cues.Cues[0].In = 10;
  cues.Cues[1].In = 20;
  EXPECT_FLOAT_EQ(cues.CuePosition(-1, 2, -1, 0.5), -2.0f) << "no active pair";
  EXPECT_FLOAT_EQ(cues.CuePosition(-1, 2, 1, 0.5), 18.5f) << "the active pair";
  EXPECT_FLOAT_EQ(cues.CuePosition(0, 0, 1, -0.25), 9.75f) << "an explicit pair";
  EXPECT_THROW(cues.CuePosition(4, 0, 0, 0), ERangeError);
}

}  // namespace
}  // namespace zp
