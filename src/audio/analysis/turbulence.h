// Turbulence data: how a track's loudness moves, 45 frames a second, in three bands (bass 1..150 Hz,
// mids 250..750 Hz, highs 750..8000 Hz). Each record holds, per band, the level of the frame itself and
// of the last 1/16 s, 1/2 s, 2 s and 16 s, the whole track's figures, beat-like triggers with a running
// count, the distance to the next trigger and the modulation until then. The records are kept as a
// ".turb" sidecar beside the track: a bare little-endian array of 904-byte records.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <span>
#include <vector>

#include "audio/graph/sound_command.h"
#include "audio/graph/stereo_sample.h"

namespace zp {

class TSoundStreamOscillator;
class Tmodosc_MultiBandEQ;

#pragma pack(push, 1)
struct TVUSummary {
  Single MeanLevel = 0;
  Single Level = 0;
  Single LeftSpan = 0;
  Single RightSpan = 0;
  Single LeftMin = 0;
  Single LeftMax = 0;
  Single RightMin = 0;
  Single RightMax = 0;
  Single Balance = 0;
  Single Count = 0;
  LongInt TriggerCount = 0;
  Byte Trigger = 0;
  Byte Padding[3] = {0, 0, 0};

  void BeginRollup();
  void RollupWith(const TVUSummary& other);
  void FinishRollup();
  void CopyFrom(const TVUSummary& other) { *this = other; }
  void ValidateLimits();
};

struct TTurbulenceCollection {
  TVUSummary Summaries[6];
  LongInt Reach = 0;
  Single Modulation = 0;

  Single NormalizedTurbulence() const;
};

struct TTurbulenceRecord {
  Int64 StartSample = 0;
  Int64 EndSample = 0;
  TTurbulenceCollection Collections[3];
};
#pragma pack(pop)

static_assert(sizeof(TVUSummary) == 48);
static_assert(offsetof(TVUSummary, TriggerCount) == 40 && offsetof(TVUSummary, Trigger) == 44);
static_assert(sizeof(TTurbulenceCollection) == 296 && offsetof(TTurbulenceCollection, Reach) == 288);
static_assert(sizeof(TTurbulenceRecord) == 904 && offsetof(TTurbulenceRecord, Collections) == 16);

// The frames' own levels of one record, one a band (Collections[b].Summaries[0].Level).
struct TTurbulenceLevels {
  Single Band[3] = {0, 0, 0};
};
static_assert(sizeof(TTurbulenceLevels) == 12);

using PTurbulenceRecord = TTurbulenceRecord*;
using TDynTurbulenceArray = std::vector<TTurbulenceRecord>;

// Computes the records of one track, or loads them from its sidecar: a command started on a processor
// and waited for (WaitFor raises the analysis' error). Progress: count x 6 steps, the frames of all
// three bands in one pass, then each band's second pass; the status is the track's file name. Readers use
// GetRecord and ExportRecords once it has finished.
class Tcmd_GenerateTurbulenceData : public TSoundCommand {
  ZP_CLASS(Tcmd_GenerateTurbulenceData, TSoundCommand)
 public:
  static constexpr const char16_t* MARKER_EXT = u".native-eq-v2";

  void Init() override;
  void Detach() override;

  UnicodeString TurbFileName() const;
  PTurbulenceRecord GetRecord(LongInt i);
  NativeInt GetCount() const { return FCount; }
  // The records in place, for readers that walk all of them (GetCount of them).
  std::span<const TTurbulenceRecord> Records() const {
    return {FRecords.data(), std::min(FRecords.size(), static_cast<size_t>(std::max<NativeInt>(0, FCount)))};
  }
  // The frames' own levels of every record, kept side by side beside the records once they are built
  // or loaded (12 bytes a record, where the records hold them in three cache lines of 904 bytes).
  // Empty while they do not cover the records: records set up with SetRecordCount or AllocateRecords
  // have none until RecordsChanged.
  std::span<const TTurbulenceLevels> Levels() const {
    const std::span<const TTurbulenceRecord> records = Records();
    if (records.empty() || FLevels.size() != records.size()) return {};
    return FLevels;
  }
  // Takes the levels again from the records: a writer of records through GetRecord calls it once it
  // has written them, before readers use the levels.
  void RecordsChanged();
  void SetRecordCount(NativeInt n);
  void AllocateRecords();
  void CleanupRecords();
  TDynTurbulenceArray ExportRecords();
  // Replaces the records by the file's (an empty name: TurbFileName). A size of 0 or not a multiple of
  // the record raises "Invalid turbulence record size"; a refused file changes nothing.
  void LoadFromFile(const UnicodeString& name = u"");
  // The number of records of a track of `length` frames at `sampleRate` (44100 when unknown).
  NativeInt RecordCountFor(Int64 length, Int64 sampleRate) const;
  void SaveToFile();

  // The frames' own summaries (Summaries[0]) of every record in all three bands, in one walk over
  // the track.
  void BuildFrames();
  // The rest of a band's records from the frames' own summaries: rollups, the whole track, triggers,
  // reach and modulation.
  void FinishBand(int band);
  // The span of frames first .. last - 1 of the band (its filter's output, or without the filter the
  // player's frames).
  TVUSummary GetSSOSpan(Int64 first, Int64 last, int band);
  TVUSummary RollupFrames(Int64 a, Int64 b, int band);
  bool IsNewTrigger(Int64 frame, int band, int level, bool& armed);
  Int64 FindTurbulenceReach(Int64 frame, int band, Int64& from);
  Single FindTurbulenceModulation(Int64 from, Int64 reach, int band);
  // Reach and modulation of every frame of a band in linear time (the results of the per-frame
  // routines above).
  void BuildReachAndModulation(int band);
  // Summaries 1 to 4 of every frame of a band from the frames' own summaries, limited as BuildFrames
  // leaves them (RollupFrames' results; several frames at a time), and then the own summaries limited.
  void BuildRollups(int band);

  UnicodeString FileName;
  Single FramesPerSecond = 45.0f;
  bool Rebuild = false;
  bool ForceRebuild = false;
  bool NoFilter = false;
  UnicodeString CloudSidecar;

  // The track's length in frames as the analysis saw it.
  Int64 Length = 0;

 protected:
  void DoExecute() override;

 private:
  std::vector<TTurbulenceRecord> FRecords;
  std::vector<TTurbulenceLevels> FLevels;
  NativeInt FCount = 0;
  TSoundStreamOscillator* FPlayer = nullptr;
  // One band filter a band, fed from the same player.
  std::array<Tmodosc_MultiBandEQ*, 3> FFilters{};
  // The filtered frames of one run of a frame's span, sized before the walk.
  static constexpr NativeInt cFrameRun = 1024;
  std::vector<TStereoSoundSample> FFrames;
};

}  // namespace zp
