#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "audio/analysis/turbulence.h"
#include "audio_test_util.h"
#include "foundation/base/utf.h"
#include "support/test_env.h"

namespace zp {
namespace {

namespace fs = std::filesystem;

// Runs an analysis as the deck does: started on the background processor and waited for.
void Analyse(Tcmd_GenerateTurbulenceData* c) {
  c->Start();
  c->WaitFor(-1);
}

struct TurbFixture : ::testing::Test {
  Tcmd_GenerateTurbulenceData* cmd = New<Tcmd_GenerateTurbulenceData>();
  void TearDown() override { cmd->Free(); }

  static std::string P(const UnicodeString& s) { return StringToUTF8(s); }
  // A stereo track: f(frame) gives (left, right) as 16-bit values.
  template <class F>
  UnicodeString Track(const std::string& name, Int64 frames, F f) {
    std::vector<std::int16_t> samples;
    samples.reserve(static_cast<size_t>(frames * 2));
    for (Int64 i = 0; i < frames; ++i) {
      const auto [l, r] = f(i);
      samples.push_back(l);
      samples.push_back(r);
    }
    return test::MakeOku3(name, samples);
  }
  // Bursts: 0.1 s of a 2 kHz-ish square at the given amplitude every half second.
  UnicodeString Beats(Int64 seconds) {
    return Track("beats", seconds * 44100, [](Int64 i) {
      const Int64 inBeat = i % 22050;
      const std::int16_t v = inBeat < 4410 ? static_cast<std::int16_t>(((i / 11) % 2) ? 16000 : -16000) : 200;
      return std::pair<std::int16_t, std::int16_t>{v, static_cast<std::int16_t>(v / 2)};
    });
  }
  Int64 FileSize(const UnicodeString& f) { return static_cast<Int64>(fs::file_size(P(f))); }
};

TEST_F(TurbFixture, SilentMinuteRecordsAndSidecar) {
  cmd->FileName = Track("silent", 60 * 44100, [](Int64) {
    return std::pair<std::int16_t, std::int16_t>{0, 0};
  });
  cmd->NoFilter = true;
  Analyse(cmd);
  EXPECT_TRUE(cmd->GetFinished());
  ASSERT_EQ(cmd->GetCount(), 2701);
  // Progress over the six passes, the track as status, the sound icon.
  EXPECT_EQ(cmd->GetStepCount(), 2701 * 6);
  EXPECT_EQ(cmd->GetStep(), cmd->GetStepCount());
  EXPECT_EQ(cmd->GetStatus(), cmd->FileName);
  EXPECT_EQ(cmd->GetIcon(), &CMD_ICON_SOUND);
  EXPECT_EQ(cmd->GetRecord(0)->StartSample, 0);
  EXPECT_EQ(cmd->GetRecord(0)->EndSample, 979);
  EXPECT_EQ(cmd->GetRecord(2700)->EndSample, 60 * 44100 - 1);
  for (LongInt i = 0; i < 2701; i += 50)
    for (int band = 0; band < 3; ++band) {
      const auto& c = cmd->GetRecord(i)->Collections[band];
      for (int k = 0; k < 6; ++k) EXPECT_EQ(c.Summaries[k].Level, 0.0f);
      EXPECT_EQ(c.Summaries[0].TriggerCount, 0);
      EXPECT_EQ(c.Reach, 2700);
      EXPECT_EQ(c.Modulation, 0.0f);
    }
  EXPECT_EQ(FileSize(cmd->TurbFileName()), 2701 * 904);
  EXPECT_TRUE(fs::exists(P(cmd->TurbFileName() + u".native-eq-v2")));
  EXPECT_FALSE(fs::exists(P(cmd->TurbFileName() + u".tmp")));
  EXPECT_EQ(cmd->GetRecord(2701 + 5), cmd->GetRecord(2700));
  EXPECT_EQ(cmd->GetRecord(-1), nullptr);
}

TEST_F(TurbFixture, GoldenRecordBytes) {
  // A constant +0.5 / -0.25 track (16384 and -8192): one second.
  cmd->FileName = Track("dc", 44100, [](Int64) {
    return std::pair<std::int16_t, std::int16_t>{16384, -8192};
  });
  cmd->NoFilter = true;
  Analyse(cmd);
  ASSERT_EQ(cmd->GetCount(), 46);
  const Byte* p = reinterpret_cast<const Byte*>(cmd->GetRecord(1));
  // StartSample round(44100/46) = 959, EndSample round(2 x 44100/46) - 1 = 1916, then band 0's frame
  // summary: spans 0 (constant), mins/maxes 16384/32767 = 0x3F000100 and -8192/32767 = 0xBE800100.
  const char* golden =
      "bf03000000000000"
      "7c07000000000000"
      "00000000"
      "00000000"
      "00000000"
      "00000000"
      "0001003f"
      "0001003f"
      "000180be"
      "000180be"
      "00000000"
      "00000000"
      "00000000"
      "00"
      "000000";
  std::string hex;
  for (int i = 0; i < 16 + 48; ++i) {
    char b[3];
    std::snprintf(b, sizeof b, "%02x", p[i]);
    hex += b;
  }
  EXPECT_EQ(hex, golden);
  // Summary 1 of frame 2 rolls up frames 0..2 (clipped at 0).
  EXPECT_EQ(cmd->GetRecord(2)->Collections[0].Summaries[1].Count, 3.0f);
  EXPECT_EQ(cmd->GetRecord(10)->Collections[0].Summaries[1].Count, 4.0f);
  EXPECT_EQ(cmd->GetRecord(10)->Collections[0].Summaries[5].Count, 46.0f);
}

TEST_F(TurbFixture, TriggersReachAndModulationMatchTheDirectScans) {
  cmd->FileName = Beats(12);
  Analyse(cmd);  // through the band filter
  const LongInt n = static_cast<LongInt>(cmd->GetCount());
  for (int band = 0; band < 3; ++band) {
    SCOPED_TRACE(band);
    for (LongInt i = 0; i < n; ++i) {
      const auto& c = cmd->GetRecord(i)->Collections[band];
      Int64 from = -1;
      ASSERT_EQ(c.Reach, cmd->FindTurbulenceReach(i, band, from)) << i;
      EXPECT_EQ(from, i);
      ASSERT_EQ(c.Modulation, cmd->FindTurbulenceModulation(i, c.Reach, band)) << i;
      for (int k = 1; k < 5; ++k) EXPECT_EQ(c.Summaries[k].TriggerCount, c.Summaries[0].TriggerCount);
    }
  }
  // Every burst in the highs starts at least one trigger.
  EXPECT_GE(cmd->GetRecord(n - 1)->Collections[2].Summaries[0].TriggerCount, 24);
  // The bass band sees almost nothing of a 2 kHz square; the highs see most of it.
  EXPECT_LT(cmd->GetRecord(3)->Collections[0].Summaries[0].Level, 0.1f);
  EXPECT_GT(cmd->GetRecord(3)->Collections[2].Summaries[0].Level, 0.2f);
}

// The records of a short track, byte for byte, with and without the band filter, as the analysis made
// them when it took the three bands one after another, each in a pass of its own over the track (the
// digests were taken from that analysis). The track is not a whole number of blocks long and its end
// is loud, so the blocks that reach past the end count too; its parts lie in each band.
TEST_F(TurbFixture, RecordsMatchTheBandByBandAnalysis) {
  const UnicodeString track = Track("mix", 3 * 44100 + 777, [](Int64 i) {
    const double t = static_cast<double>(i) / 44100;
    const double beat = std::fmod(t, 0.37);
    const double v = 0.5 * std::exp(-beat * 9) * std::sin(2 * M_PI * 70 * t) +
                     0.2 * std::sin(2 * M_PI * 480 * t) * (i % 30000 < 15000 ? 1 : 0.1) +
                     0.15 * std::sin(2 * M_PI * 2500 * t) * std::fmod(t, 1.0);
    return std::pair<std::int16_t, std::int16_t>{static_cast<std::int16_t>(std::lround(v * 32767)),
                                                 static_cast<std::int16_t>(std::lround(v * 0.6 * 32767))};
  });
  struct TCase {
    bool NoFilter;
    std::uint64_t Digest;
  };
  for (const TCase c : {TCase{false, 0xff05f4a818a52b79ull}, TCase{true, 0xb1e99f370f77ef35ull}}) {
    SCOPED_TRACE(c.NoFilter ? "without the filter" : "through the band filter");
    auto* run = New<Tcmd_GenerateTurbulenceData>();
    run->FileName = track;
    run->ForceRebuild = true;
    run->NoFilter = c.NoFilter;
    Analyse(run);
    const TDynTurbulenceArray records = run->ExportRecords();
    run->Free();
    ASSERT_EQ(records.size(), 137u);
    // FNV-1a over the records' bytes.
    std::uint64_t h = 0xcbf29ce484222325ull;
    const auto* b = reinterpret_cast<const Byte*>(records.data());
    for (size_t i = 0; i < records.size() * sizeof(TTurbulenceRecord); ++i) h = (h ^ b[i]) * 0x100000001b3ull;
    EXPECT_EQ(h, c.Digest) << std::hex << h;
  }
}

// The rollup summaries equal RollupFrames over each window (limited), also past 16 s where every
// window lies wholly in the track. The track stays below full scale, so limiting a frame's own summary
// changes nothing and the windows can be rolled up again afterwards.
TEST_F(TurbFixture, RollupSummariesMatchRollupFrames) {
  cmd->FileName = Beats(20);
  cmd->NoFilter = true;
  Analyse(cmd);
  const LongInt n = static_cast<LongInt>(cmd->GetCount());
  ASSERT_GT(n, 800);
  const Int64 windows[4] = {3, 22, 90, 720};
  for (int band = 0; band < 3; ++band)
    for (LongInt i = 0; i < n; ++i)
      for (int k = 0; k < 4; ++k) {
        TVUSummary want = cmd->RollupFrames(i - windows[k], i, band);
        want.ValidateLimits();
        const TVUSummary& got = cmd->GetRecord(i)->Collections[band].Summaries[k + 1];
        want.TriggerCount = got.TriggerCount;
        want.Trigger = got.Trigger;
        ASSERT_EQ(std::memcmp(&got, &want, sizeof want), 0)
            << "band " << band << " frame " << i << " level " << k + 1;
      }
}

// Each band is rendered through the filter set to that band's crossovers; a block the filter kept from
// the band before would carry that band's filtering. The track is short enough that every block of one
// band stays in the filter's pool, so every record would show it.
TEST_F(TurbFixture, EachBandHearsOnlyItsOwnPart) {
  // Three parts of 0.8 s: 60 Hz, 500 Hz and 3 kHz sines at half scale, one in each band.
  static constexpr double tones[3] = {60, 500, 3000};
  static constexpr Int64 part = 35280;
  cmd->FileName = Track("bands", 3 * part, [](Int64 i) {
    const double hz = tones[std::min<Int64>(i / part, 2)];
    const auto v = static_cast<std::int16_t>(
        std::lround(16384 * std::sin(2 * M_PI * hz * static_cast<double>(i) / 44100)));
    return std::pair<std::int16_t, std::int16_t>{v, v};
  });
  Analyse(cmd);
  ASSERT_EQ(cmd->GetCount(), 109);  // 36 records a part, one more at the end
  for (int p = 0; p < 3; ++p)
    for (int band = 0; band < 3; ++band)
      // The middle of the part, away from blocks that reach into the neighbouring part.
      for (LongInt i = p * 36 + 10; i < p * 36 + 26; ++i) {
        const Single level = cmd->GetRecord(i)->Collections[band].Summaries[0].Level;
        if (band == p)
          EXPECT_GT(level, 0.45f) << "part " << p << " band " << band << " record " << i;
        else
          EXPECT_LT(level, 0.1f) << "part " << p << " band " << band << " record " << i;
      }
  // (Measured: a band's own part at 0.49 or more, the other parts at 0.07 or less: the block filter
  // leaks a little across its brick walls. With the blocks of the band before kept, every band reads
  // as band 0.)
}

// The same for a track so short that the analysis filter's few blocks hold all of it: a 3 kHz tone
// is heard by the highs only, in every band's pass.
TEST_F(TurbFixture, ABandPassOfAShortTrackDoesNotReadTheBandBefore) {
  cmd->FileName = Track("short", 6615, [](Int64 i) {
    const auto v = static_cast<std::int16_t>(
        std::lround(16384 * std::sin(2 * M_PI * 3000 * static_cast<double>(i) / 44100.0)));
    return std::pair<std::int16_t, std::int16_t>{v, v};
  });
  Analyse(cmd);
  ASSERT_EQ(cmd->GetCount(), 8);
  for (LongInt i = 2; i < 6; ++i) {
    const auto& r = *cmd->GetRecord(i);
    EXPECT_LT(r.Collections[0].Summaries[0].Level, 0.1f) << i;
    EXPECT_LT(r.Collections[1].Summaries[0].Level, 0.1f) << i;
    EXPECT_GT(r.Collections[2].Summaries[0].Level, 0.45f) << i;
  }
}

TEST_F(TurbFixture, SidecarReuseRebuildAndMarker) {
  cmd->FileName = Beats(2);
  cmd->NoFilter = true;
  Analyse(cmd);
  const auto first = cmd->ExportRecords();
  const UnicodeString turb = cmd->TurbFileName();
  const Int64 size = FileSize(turb);
  ASSERT_EQ(size, static_cast<Int64>(first.size() * 904));

  // With the marker the sidecar is loaded as it is.
  {
    test::TLogCapture log;
    Tcmd_GenerateTurbulenceData* again = New<Tcmd_GenerateTurbulenceData>();
    again->FileName = cmd->FileName;
    again->NoFilter = true;
    Analyse(again);
    EXPECT_EQ(again->GetCount(), static_cast<NativeInt>(first.size()));
    EXPECT_EQ(std::memcmp(again->ExportRecords().data(), first.data(), static_cast<size_t>(size)), 0);
    again->Free();
  }
  // A cut sidecar is rebuilt.
  fs::resize_file(P(turb), static_cast<std::uintmax_t>(size - 100));
  {
    test::TLogCapture log;
    Tcmd_GenerateTurbulenceData* again = New<Tcmd_GenerateTurbulenceData>();
    again->FileName = cmd->FileName;
    again->NoFilter = true;
    Analyse(again);
    EXPECT_TRUE(log.Contains(u"[TURB] rebuilding unusable local sidecar"));
    EXPECT_TRUE(log.Contains(u"Invalid turbulence record size"));
    EXPECT_EQ(FileSize(turb), size);
    again->Free();
  }
  // Without the marker an existing sidecar is ignored and rebuilt, and the marker comes back.
  {
    std::ofstream(P(turb), std::ios::binary) << std::string(904 * 3, '\0');
    fs::remove(P(turb + u".native-eq-v2"));
    Tcmd_GenerateTurbulenceData* again = New<Tcmd_GenerateTurbulenceData>();
    again->FileName = cmd->FileName;
    again->NoFilter = true;
    Analyse(again);
    EXPECT_EQ(again->GetCount(), static_cast<NativeInt>(first.size()));
    EXPECT_EQ(FileSize(turb), size);
    EXPECT_TRUE(fs::exists(P(turb + u".native-eq-v2")));
    again->Free();
  }
}

// A caller that asks for a rebuild gets the fresh analysis even when a usable sidecar is there.
TEST_F(TurbFixture, RebuildFlagReplacesAUsableSidecar) {
  cmd->FileName = Beats(2);
  cmd->NoFilter = true;
  Analyse(cmd);
  const auto fresh = cmd->ExportRecords();
  ASSERT_EQ(fresh.size(), 91u);
  const size_t bytes = fresh.size() * sizeof(TTurbulenceRecord);
  const UnicodeString turb = cmd->TurbFileName();
  const std::string good(reinterpret_cast<const char*>(fresh.data()), bytes);
  std::ofstream(P(turb), std::ios::binary | std::ios::trunc) << std::string(bytes, '\1');
  ASSERT_TRUE(fs::exists(P(turb + u".native-eq-v2")));
  Tcmd_GenerateTurbulenceData* again = New<Tcmd_GenerateTurbulenceData>();
  again->FileName = cmd->FileName;
  again->NoFilter = true;
  again->Rebuild = true;
  Analyse(again);
  ASSERT_EQ(again->GetCount(), 91);
  EXPECT_EQ(std::memcmp(again->ExportRecords().data(), fresh.data(), bytes), 0);
  std::ifstream in(P(turb), std::ios::binary);
  const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(saved == good);
  again->Free();
}

// The levels kept beside the records hold every record's own levels, band by band, after a build and
// after a load; records set up anew have none until their writer says they changed.
TEST_F(TurbFixture, TheLevelsBesideTheRecordsFollowEveryBuildLoadAndRecount) {
  const auto expectLevels = [](Tcmd_GenerateTurbulenceData* c, const char* when) {
    const std::span<const TTurbulenceLevels> levels = c->Levels();
    ASSERT_EQ(static_cast<NativeInt>(levels.size()), c->GetCount()) << when;
    for (LongInt i = 0; i < static_cast<LongInt>(c->GetCount()); ++i)
      for (int band = 0; band < 3; ++band)
        ASSERT_EQ(std::bit_cast<std::uint32_t>(levels[static_cast<size_t>(i)].Band[band]),
                  std::bit_cast<std::uint32_t>(c->GetRecord(i)->Collections[band].Summaries[0].Level))
            << when << ", record " << i << ", band " << band;
  };
  cmd->FileName = Beats(2);
  Analyse(cmd);
  ASSERT_EQ(cmd->GetCount(), 91);
  expectLevels(cmd, "built");
  // The bands differ (a mixed-up band shows).
  bool differ = false;
  for (const TTurbulenceLevels& l : cmd->Levels()) differ = differ || l.Band[0] != l.Band[2];
  EXPECT_TRUE(differ);

  Tcmd_GenerateTurbulenceData* loaded = New<Tcmd_GenerateTurbulenceData>();
  loaded->LoadFromFile(cmd->TurbFileName());
  expectLevels(loaded, "loaded");
  // A refused file leaves records and levels as they were.
  const auto dir = test::MakeTempDir("turb-levels");
  std::ofstream((dir / "odd.turb").string(), std::ios::binary) << std::string(905, '\1');
  EXPECT_THROW(loaded->LoadFromFile(UTF8ToString((dir / "odd.turb").string())), Exception);
  expectLevels(loaded, "after a refused file");
  // Records set up anew: no levels until their writer has written them and says so.
  loaded->SetRecordCount(5);
  EXPECT_TRUE(loaded->Levels().empty());
  for (LongInt i = 0; i < 5; ++i)
    for (int band = 0; band < 3; ++band)
      loaded->GetRecord(i)->Collections[band].Summaries[0].Level = static_cast<Single>(i * 3 + band) / 16;
  EXPECT_TRUE(loaded->Levels().empty());
  loaded->RecordsChanged();
  expectLevels(loaded, "written by hand");
  loaded->AllocateRecords();
  EXPECT_TRUE(loaded->Levels().empty());
  loaded->Free();
}

TEST_F(TurbFixture, LoadChecksTheSizeAndCloudSidecarWins) {
  const auto dir = test::MakeTempDir("turb");
  std::ofstream((dir / "ten.turb").string(), std::ios::binary) << std::string(9040, '\1');
  std::ofstream((dir / "odd.turb").string(), std::ios::binary) << std::string(905, '\1');
  std::ofstream((dir / "empty.turb").string(), std::ios::binary);
  // No records yet: nothing to read, nothing to export.
  EXPECT_EQ(cmd->GetRecord(0), nullptr);
  EXPECT_TRUE(cmd->ExportRecords().empty());
  cmd->LoadFromFile(UTF8ToString((dir / "ten.turb").string()));
  EXPECT_EQ(cmd->GetCount(), 10);
  for (const char* bad : {"odd.turb", "empty.turb"}) {
    try {
      cmd->LoadFromFile(UTF8ToString((dir / bad).string()));
      ADD_FAILURE() << bad;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), u"Invalid turbulence record size");
    }
  }
  EXPECT_EQ(cmd->GetCount(), 10);  // a refused file changes nothing

  // A usable cloud sidecar is taken without the track (which is not even needed to be there).
  test::TLogCapture log;
  cmd->FileName = UTF8ToString((dir / "missing-track.oku").string());
  cmd->CloudSidecar = UTF8ToString((dir / "ten.turb").string());
  Analyse(cmd);
  EXPECT_EQ(cmd->GetCount(), 10);
  EXPECT_TRUE(log.Contains(u"[TURB] loaded cloud sidecar"));
  EXPECT_TRUE(log.Contains(u"records=10"));
}

TEST_F(TurbFixture, UndecodableTrackFailsThroughWaitFor) {
  const auto dir = test::MakeTempDir("turb");
  cmd->FileName = UTF8ToString((dir / "nothing.oku").string());
  cmd->Start();
  const UnicodeString raised = test::MessageOf([&] { cmd->WaitFor(-1); });
  EXPECT_EQ(raised.rfind(u"ECommandException: Tcmd_GenerateTurbulenceData encountered an exception: ", 0), 0u)
      << StringToUTF8(raised);
  EXPECT_FALSE(cmd->GetFinished());
  EXPECT_FALSE(fs::exists(P(cmd->TurbFileName())));
}

TEST(VUSummary, RollupAndLimits) {
  TVUSummary a;
  a.Level = 0.2f;
  a.Balance = 0.4f;
  TVUSummary b = a;
  b.Level = 0.6f;
  b.Balance = -0.1f;
  a.BeginRollup();
  a.RollupWith(b);
  a.RollupWith(b);
  a.FinishRollup();
  EXPECT_FLOAT_EQ(a.Count, 3);
  EXPECT_FLOAT_EQ(a.MeanLevel, 0.4f);  // frame a's own level is left out of the sum
  EXPECT_FLOAT_EQ(a.Level, 0.6f);
  EXPECT_FLOAT_EQ(a.Balance, (0.4f - 0.2f) / 3);
  TVUSummary v;
  v.Level = 3;
  v.MeanLevel = std::nanf("");
  v.Balance = -7;
  v.ValidateLimits();
  EXPECT_EQ(v.Level, 1.0f);
  EXPECT_EQ(v.MeanLevel, 0.0f);
  EXPECT_EQ(v.Balance, -1.0f);
}

}  // namespace
}  // namespace zp
