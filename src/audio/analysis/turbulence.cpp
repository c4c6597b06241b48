#include "audio/analysis/turbulence.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <deque>
#include <memory>

#include "audio/effects/equalisers.h"
#include "audio/sources/stream_oscillator.h"
#include "foundation/platform/stream.h"
#include "foundation/streams/stream_routines.h"
#include "foundation/base/sysutils.h"
#include "foundation/streams/text_files.h"
#include "foundation/platform/atomic_file.h"
#include "foundation/base/log.h"
#include "foundation/platform/paths.h"

namespace zp {

namespace {

// The blocks the three band filters share. The filters cut the track into the same blocks and walk
// it together, so each block's frames are read from the player once (in the order one filter alone
// would read them: the player's state, such as the end of the track, moves as it would then), and
// its forward transform, which is the same for every band, is made once. A few recent blocks are
// kept: the filters are never more than a block or two apart.
class TSharedBandBlocks {
 public:
  static constexpr size_t cKept = 8;

  TSoundStreamOscillator* Player = nullptr;

  // The player's frames of block b, read into the block's arrays.
  void Fetch(POscBufferInfo b) {
    TEntry& e = Entry(b);
    if (!e.HaveFrames) {
      if (e.Frames.size() < static_cast<size_t>(b->Length)) e.Frames.resize(static_cast<size_t>(b->Length));
      Player->RenderFrames(b->Start, b->Length, e.Frames.data());
      e.HaveFrames = true;
    }
    auto& l = b->Spatial[0];
    auto& r = b->Spatial[1];
    for (NativeInt i = 0; i < b->Length; ++i) {
      l[static_cast<size_t>(i)] = {e.Frames[static_cast<size_t>(i)].Left, 0.0f};
      r[static_cast<size_t>(i)] = {e.Frames[static_cast<size_t>(i)].Right, 0.0f};
    }
  }

  // The block's spectra (ToFrequencyFromSpatial of its frames).
  void Forward(POscBufferInfo b) {
    TEntry& e = Entry(b);
    const auto n = static_cast<size_t>(b->Length);
    if (!e.HaveSpectra) {
      b->ToFrequencyFromSpatial();
      for (int ch = 0; ch < 2; ++ch)
        e.Spectra[static_cast<size_t>(ch)].assign(
            b->Frequency[static_cast<size_t>(ch)].begin(),
            b->Frequency[static_cast<size_t>(ch)].begin() + static_cast<std::ptrdiff_t>(n));
      e.HaveSpectra = true;
      return;
    }
    for (int ch = 0; ch < 2; ++ch)
      std::copy_n(e.Spectra[static_cast<size_t>(ch)].begin(), n,
                  b->Frequency[static_cast<size_t>(ch)].begin());
  }

 private:
  struct TEntry {
    Int64 Start = -1;
    NativeInt Length = 0;
    bool HaveFrames = false;
    bool HaveSpectra = false;
    std::vector<TStereoSoundSample> Frames;
    std::array<std::vector<TComplex>, 2> Spectra;
  };
  // The entry of block b; a block not kept takes the oldest entry.
  TEntry& Entry(POscBufferInfo b) {
    for (TEntry& e : FEntries)
      if (e.Start == b->Start && e.Length == b->Length) return e;
    TEntry& e = FEntries[FNext];
    FNext = (FNext + 1) % cKept;
    e.Start = b->Start;
    e.Length = b->Length;
    e.HaveFrames = e.HaveSpectra = false;
    return e;
  }
  std::array<TEntry, cKept> FEntries;
  size_t FNext = 0;
};

// The band filter of the analysis: the equaliser with one band passed, its blocks taken from the
// shared blocks (one run of the player's frames per block, not one render call per frame). It
// measures no spectrum: nobody reads it.
class TTurbulenceBandFilter : public Tmodosc_MultiBandEQ {
  ZP_CLASS(TTurbulenceBandFilter, Tmodosc_MultiBandEQ)
 public:
  // The analysis asks for its frames in one forward walk: a few blocks serve it.
  TTurbulenceBandFilter() { FPoolBlocks = 8; }

  TSharedBandBlocks* Shared = nullptr;

  void Buffer_PreProcess_Sync(POscBufferInfo b) override {
    if (!Shared || Source != Shared->Player || !b || b->Length <= 0) {
      Tmodosc_MultiBandEQ::Buffer_PreProcess_Sync(b);
      return;
    }
    TObjectLockGuard g(this);
    Shared->Fetch(b);
  }

  void Buffer_Process_Sync(POscBufferInfo b, POscBufferInfo previous) override {
    if (!Shared || !b || b->Length <= 0) {
      Tmodosc_MultiBandEQ::Buffer_Process_Sync(b, previous);
      return;
    }
    Shared->Forward(b);
    DoEQ(b, 0);
    DoEQ(b, 1);
    b->ToSpatialFromFrequency();
  }
};

}  // namespace

// --- TVUSummary ----------------------------------------------------------------------------------------

void TVUSummary::BeginRollup() {
  Count = 1;
  MeanLevel = 0;
}

void TVUSummary::RollupWith(const TVUSummary& o) {
  Level = std::max(Level, o.Level);
  LeftSpan = std::max(LeftSpan, o.LeftSpan);
  RightSpan = std::max(RightSpan, o.RightSpan);
  LeftMax = std::max(LeftMax, o.LeftMax);
  RightMax = std::max(RightMax, o.RightMax);
  LeftMin = std::min(LeftMin, o.LeftMin);
  RightMin = std::min(RightMin, o.RightMin);
  MeanLevel += o.Level;
  Balance += o.Balance;
  Count += 1;
}

void TVUSummary::FinishRollup() {
  Balance /= Count;
  MeanLevel /= Count;
}

void TVUSummary::ValidateLimits() {
  for (Single* f : {&MeanLevel, &Level, &LeftSpan, &RightSpan}) {
    if (std::isnan(*f))
      *f = 0;
    else if (*f > 1)
      *f = 1;
  }
  if (std::isnan(Balance))
    Balance = 0;
  else
    Balance = std::clamp(Balance, -1.0f, 1.0f);
}

Single TTurbulenceCollection::NormalizedTurbulence() const {
  if (Reach == 0) return 0;
  return Summaries[2].Level - Summaries[2].MeanLevel;
}

// --- Tcmd_GenerateTurbulenceData -----------------------------------------------------------------------

void Tcmd_GenerateTurbulenceData::Init() {
  TSoundCommand::Init();
  FramesPerSecond = 45.0f;
  SetIcon(&CMD_ICON_SOUND);
}

// The command's own tear-down waits for a run in progress; the records go after it.
void Tcmd_GenerateTurbulenceData::Detach() {
  const bool first = !Detached;
  TSoundCommand::Detach();
  if (first) CleanupRecords();
}

UnicodeString Tcmd_GenerateTurbulenceData::TurbFileName() const {
  return ChangeFileExt(FileName, u".turb");
}

PTurbulenceRecord Tcmd_GenerateTurbulenceData::GetRecord(LongInt i) {
  if (i < 0 || FCount == 0) return nullptr;
  if (i > FCount - 1) i = static_cast<LongInt>(FCount - 1);
  return &FRecords[static_cast<size_t>(i)];
}

void Tcmd_GenerateTurbulenceData::SetRecordCount(NativeInt n) {
  CleanupRecords();
  FCount = n;
  AllocateRecords();
}

void Tcmd_GenerateTurbulenceData::RecordsChanged() {
  const std::span<const TTurbulenceRecord> records = Records();
  FLevels.resize(records.size());
  for (size_t i = 0; i < records.size(); ++i)
    for (int band = 0; band < 3; ++band)
      FLevels[i].Band[band] = records[i].Collections[band].Summaries[0].Level;
}

void Tcmd_GenerateTurbulenceData::AllocateRecords() {
  FLevels.clear();
  FRecords.assign(static_cast<size_t>(FCount), TTurbulenceRecord{});
  for (NativeInt i = 0; i < FCount; ++i) {
    auto& r = FRecords[static_cast<size_t>(i)];
    r.StartSample = Round(static_cast<double>(i) * static_cast<double>(Length) / static_cast<double>(FCount));
    r.EndSample =
        Round(static_cast<double>(i + 1) * static_cast<double>(Length) / static_cast<double>(FCount)) - 1;
  }
}

void Tcmd_GenerateTurbulenceData::CleanupRecords() {
  FRecords.clear();
  FRecords.shrink_to_fit();
  FLevels.clear();
  FLevels.shrink_to_fit();
  FCount = 0;
}

TDynTurbulenceArray Tcmd_GenerateTurbulenceData::ExportRecords() {
  TObjectLockGuard g(this);
  return FRecords;
}

void Tcmd_GenerateTurbulenceData::LoadFromFile(const UnicodeString& name) {
  const UnicodeString file = name.empty() ? TurbFileName() : name;
  auto fs = std::make_unique<TFileStream>(file, static_cast<Word>(fmOpenRead | fmShareDenyNone));
  const Int64 size = fs->GetSize();
  if (size == 0 || size % static_cast<Int64>(sizeof(TTurbulenceRecord)) != 0)
    throw Exception(u"Invalid turbulence record size");
  const Int64 count = size / static_cast<Int64>(sizeof(TTurbulenceRecord));
  std::vector<TTurbulenceRecord> records(static_cast<size_t>(count));
  Stream_GuaranteeRead(fs.get(), records.data(), size);
  TObjectLockGuard g(this);
  FRecords = std::move(records);
  FCount = static_cast<NativeInt>(FRecords.size());
  RecordsChanged();
}

NativeInt Tcmd_GenerateTurbulenceData::RecordCountFor(Int64 length, Int64 sampleRate) const {
  const double rate = sampleRate > 0 ? static_cast<double>(sampleRate) : 44100.0;
  return Round(static_cast<double>(length) / rate * FramesPerSecond + 1);
}

// Replaced atomically, so a reader never sees a half-written sidecar.
void Tcmd_GenerateTurbulenceData::SaveToFile() {
  const size_t size = FRecords.size() * sizeof(TTurbulenceRecord);
  WriteFileAtomic(TurbFileName(), std::string_view(reinterpret_cast<const char*>(FRecords.data()), size));
}

TVUSummary Tcmd_GenerateTurbulenceData::GetSSOSpan(Int64 first, Int64 last, int band) {
  first = std::max<Int64>(first, 0);
  last = std::min<Int64>(last, Length - 1);
  if (!FPlayer->IsPlaying()) FPlayer->Start();
  Single lmin = 1, lmax = -1, rmin = 1, rmax = -1;
  auto take = [&](const TStereoSoundSample& v) {
    lmin = std::min(lmin, v.Left);
    lmax = std::max(lmax, v.Left);
    rmin = std::min(rmin, v.Right);
    rmax = std::max(rmax, v.Right);
  };
  // The frames are the band filter's, or without it the player's own, taken a run at a time.
  Tmodosc_MultiBandEQ* filter = NoFilter ? nullptr : FFilters[static_cast<size_t>(band)];
  if (FFrames.size() < static_cast<size_t>(cFrameRun)) FFrames.resize(static_cast<size_t>(cFrameRun));
  for (Int64 t = first; t < last;) {
    const auto run = static_cast<NativeInt>(std::min<Int64>(cFrameRun, last - t));
    if (FPlayer->IsIdle())
      std::fill_n(FFrames.begin(), run, TStereoSoundSample{});
    else if (filter)
      filter->RenderFrames(t, run, FFrames.data());
    else
      FPlayer->RenderFrames(t, run, FFrames.data());
    for (NativeInt j = 0; j < run; ++j) take(FFrames[static_cast<size_t>(j)]);
    t += run;
  }
  TVUSummary r;
  r.LeftMin = lmin;
  r.LeftMax = lmax;
  r.RightMin = rmin;
  r.RightMax = rmax;
  r.LeftSpan = (lmax - lmin) / 2;
  r.RightSpan = (rmax - rmin) / 2;
  r.Level = (r.LeftSpan + r.RightSpan) / 2;
  r.Balance = r.RightSpan - r.LeftSpan;
  return r;
}

TVUSummary Tcmd_GenerateTurbulenceData::RollupFrames(Int64 a, Int64 b, int band) {
  a = std::max<Int64>(a, 0);
  b = std::min<Int64>(b, static_cast<Int64>(FCount) - 1);
  TVUSummary r;
  if (a > static_cast<Int64>(FCount) - 1) return r;
  r = FRecords[static_cast<size_t>(a)].Collections[band].Summaries[0];
  r.BeginRollup();
  for (Int64 j = a + 1; j <= b; ++j)
    r.RollupWith(FRecords[static_cast<size_t>(j)].Collections[band].Summaries[0]);
  r.FinishRollup();
  return r;
}

bool Tcmd_GenerateTurbulenceData::IsNewTrigger(Int64 i, int band, int /*level*/, bool& armed) {
  if (i == 0) return false;
  const TTurbulenceCollection& c = FRecords[static_cast<size_t>(i)].Collections[band];
  const Single level = c.Summaries[0].Level;
  const Single mean = c.Summaries[2].MeanLevel;
  const Single nt = c.NormalizedTurbulence();
  if (armed && level < (mean + nt) * 0.5f) armed = false;
  if (!armed && level > mean && level > nt) {
    armed = true;
    return true;
  }
  return false;
}

Int64 Tcmd_GenerateTurbulenceData::FindTurbulenceReach(Int64 i, int band, Int64& from) {
  from = i;
  const LongInt t = FRecords[static_cast<size_t>(i)].Collections[band].Summaries[0].TriggerCount;
  for (Int64 j = i; j < static_cast<Int64>(FCount); ++j)
    if (FRecords[static_cast<size_t>(j)].Collections[band].Summaries[0].TriggerCount != t) return j;
  return static_cast<Int64>(FCount) - 1;
}

Single Tcmd_GenerateTurbulenceData::FindTurbulenceModulation(Int64 from, Int64 reach, int band) {
  if (from == reach) return 0;
  Single lo = 1, hi = 0;
  for (Int64 j = from; j <= reach; ++j) {
    const Single v = FRecords[static_cast<size_t>(j)].Collections[band].Summaries[1].Level;
    if (v < lo) {
      lo = v;
      if (lo == 0) break;
    }
    if (v > hi) {
      hi = v;
      if (hi == 1) break;
    }
  }
  return std::max(hi - lo, 0.0f);
}

// Reach: one backward pass (the next frame whose trigger count differs, else the last frame).
// Modulation: the scan from a frame towards its reach stops at the first level of exactly 0 or 1, so
// every frame looks at a window [i, stop(i)] whose ends only move forward with i; two monotonic queues
// give the window's smallest and largest level. A band with a negative level (a frame that rendered
// no samples) takes the plain scan, whose early stops then differ.
void Tcmd_GenerateTurbulenceData::BuildReachAndModulation(int band) {
  const Int64 n = static_cast<Int64>(FCount);
  if (n == 0) return;
  auto col = [&](Int64 i) -> TTurbulenceCollection& {
    return FRecords[static_cast<size_t>(i)].Collections[band];
  };
  std::vector<Int64> reach(static_cast<size_t>(n));
  reach[static_cast<size_t>(n - 1)] = n - 1;
  for (Int64 i = n - 2; i >= 0; --i)
    reach[static_cast<size_t>(i)] = col(i + 1).Summaries[0].TriggerCount != col(i).Summaries[0].TriggerCount
                                        ? i + 1
                                        : reach[static_cast<size_t>(i + 1)];
  bool negative = false;
  for (Int64 i = 0; i < n && !negative; ++i) negative = col(i).Summaries[1].Level < 0;
  for (Int64 i = 0; i < n; ++i) col(i).Reach = static_cast<LongInt>(reach[static_cast<size_t>(i)]);
  if (negative) {
    for (Int64 i = 0; i < n; ++i) {
      col(i).Modulation = FindTurbulenceModulation(i, reach[static_cast<size_t>(i)], band);
      if (i % 100 == 0) SetStep(n * (3 + band) + i);
    }
    return;
  }
  std::vector<Int64> stopAt(static_cast<size_t>(n));
  Int64 next = n;  // no stopping level ahead
  for (Int64 i = n - 1; i >= 0; --i) {
    const Single v = col(i).Summaries[1].Level;
    if (v == 0 || v == 1) next = i;
    stopAt[static_cast<size_t>(i)] = next;
  }
  std::deque<Int64> mins, maxs;
  Int64 pushed = -1;
  for (Int64 i = 0; i < n; ++i) {
    const Int64 r = reach[static_cast<size_t>(i)];
    if (r == i) {
      col(i).Modulation = 0;
      continue;
    }
    const Int64 end = std::min(r, stopAt[static_cast<size_t>(i)]);
    while (pushed < end) {
      ++pushed;
      const Single v = col(pushed).Summaries[1].Level;
      while (!mins.empty() && col(mins.back()).Summaries[1].Level >= v) mins.pop_back();
      mins.push_back(pushed);
      while (!maxs.empty() && col(maxs.back()).Summaries[1].Level <= v) maxs.pop_back();
      maxs.push_back(pushed);
    }
    while (!mins.empty() && mins.front() < i) mins.pop_front();
    while (!maxs.empty() && maxs.front() < i) maxs.pop_front();
    const Single lo = std::min(1.0f, col(mins.front()).Summaries[1].Level);
    const Single hi = std::max(0.0f, col(maxs.front()).Summaries[1].Level);
    col(i).Modulation = std::max(hi - lo, 0.0f);
    if (i % 100 == 0) SetStep(n * (3 + band) + i);
  }
}

namespace {

// The fields of the frames' own summaries that rollups read, one array per field.
struct TSummaryFields {
  std::vector<Single> Level, LeftSpan, RightSpan, LeftMin, LeftMax, RightMin, RightMax, Balance;
  void Resize(size_t n) {
    for (auto* v : {&Level, &LeftSpan, &RightSpan, &LeftMin, &LeftMax, &RightMin, &RightMax, &Balance})
      v->resize(n);
  }
  void Set(size_t i, const TVUSummary& s) {
    Level[i] = s.Level;
    LeftSpan[i] = s.LeftSpan;
    RightSpan[i] = s.RightSpan;
    LeftMin[i] = s.LeftMin;
    LeftMax[i] = s.LeftMax;
    RightMin[i] = s.RightMin;
    RightMax[i] = s.RightMax;
    Balance[i] = s.Balance;
  }
};

typedef Single TRollLanes __attribute__((vector_size(16)));

inline TRollLanes LoadRoll(const std::vector<Single>& v, Int64 i) {
  TRollLanes x;
  __builtin_memcpy(&x, v.data() + i, sizeof x);
  return x;
}

}  // namespace

// RollupFrames(i - w, i) for every frame i, in the order BuildFrames made them one frame at a time: the
// own summaries of the frames before i were limited (ValidateLimits) by then, frame i's was not. The
// rollups of four frames whose windows lie wholly in the track go through vector lanes, one frame a
// lane, each lane doing RollupWith's operations in RollupWith's order, so every result is the same.
void Tcmd_GenerateTurbulenceData::BuildRollups(int band) {
  const Int64 n = static_cast<Int64>(FCount);
  if (n == 0) return;
  auto own = [&](Int64 i) -> TVUSummary& {
    return FRecords[static_cast<size_t>(i)].Collections[band].Summaries[0];
  };
  TSummaryFields raw, lim;
  raw.Resize(static_cast<size_t>(n));
  lim.Resize(static_cast<size_t>(n));
  for (Int64 i = 0; i < n; ++i) {
    TVUSummary s = own(i);
    raw.Set(static_cast<size_t>(i), s);
    s.ValidateLimits();
    lim.Set(static_cast<size_t>(i), s);
  }
  const Int64 windows[4] = {Round(45 * 0.0625), Round(45 * 0.5), Round(45 * 2.0), Round(45 * 16.0)};
  // One rollup of frames a..i (a <= i) from the field arrays.
  auto rollup = [&](Int64 a, Int64 i) {
    auto f = [&](Int64 j) -> const TSummaryFields& { return j < i ? lim : raw; };
    const auto at = [](const std::vector<Single>& v, Int64 j) { return v[static_cast<size_t>(j)]; };
    TVUSummary r = own(a);
    const TSummaryFields& s = f(a);
    r.Level = at(s.Level, a);
    r.LeftSpan = at(s.LeftSpan, a);
    r.RightSpan = at(s.RightSpan, a);
    r.LeftMin = at(s.LeftMin, a);
    r.LeftMax = at(s.LeftMax, a);
    r.RightMin = at(s.RightMin, a);
    r.RightMax = at(s.RightMax, a);
    r.Balance = at(s.Balance, a);
    r.MeanLevel = 0;
    r.Count = 1;
    for (Int64 j = a + 1; j <= i; ++j) {
      const TSummaryFields& o = f(j);
      r.Level = std::max(r.Level, at(o.Level, j));
      r.LeftSpan = std::max(r.LeftSpan, at(o.LeftSpan, j));
      r.RightSpan = std::max(r.RightSpan, at(o.RightSpan, j));
      r.LeftMax = std::max(r.LeftMax, at(o.LeftMax, j));
      r.RightMax = std::max(r.RightMax, at(o.RightMax, j));
      r.LeftMin = std::min(r.LeftMin, at(o.LeftMin, j));
      r.RightMin = std::min(r.RightMin, at(o.RightMin, j));
      r.MeanLevel += at(o.Level, j);
      r.Balance += at(o.Balance, j);
      r.Count += 1;
    }
    r.FinishRollup();
    r.ValidateLimits();
    return r;
  };
  Int64 i = 0;
  for (; i < n; ++i) {
    const bool lanes = i >= windows[3] && i + 3 < n;
    if (!lanes) {
      auto& c = FRecords[static_cast<size_t>(i)].Collections[band];
      for (int k = 0; k < 4; ++k) c.Summaries[k + 1] = rollup(std::max<Int64>(i - windows[k], 0), i);
      continue;
    }
    for (int k = 0; k < 4; ++k) {
      const Int64 w = windows[k];
      const Int64 a = i - w;
      // Lane L: frame i + L, its window a + L .. i + L; every element but the last is limited.
      TRollLanes level = LoadRoll(lim.Level, a), lspan = LoadRoll(lim.LeftSpan, a),
                 rspan = LoadRoll(lim.RightSpan, a), lmin = LoadRoll(lim.LeftMin, a),
                 lmax = LoadRoll(lim.LeftMax, a), rmin = LoadRoll(lim.RightMin, a),
                 rmax = LoadRoll(lim.RightMax, a), balance = LoadRoll(lim.Balance, a);
      TRollLanes mean = {0, 0, 0, 0}, count = {1, 1, 1, 1};
      const TRollLanes one = {1, 1, 1, 1};
      auto step = [&](const TSummaryFields& o, Int64 j) {
        const TRollLanes lv = LoadRoll(o.Level, j), ls = LoadRoll(o.LeftSpan, j),
                         rs = LoadRoll(o.RightSpan, j);
        const TRollLanes lx = LoadRoll(o.LeftMax, j), rx = LoadRoll(o.RightMax, j);
        const TRollLanes ln = LoadRoll(o.LeftMin, j), rn = LoadRoll(o.RightMin, j);
        // std::max(r, x) is r < x ? x : r; std::min(r, x) is x < r ? x : r.
        level = level < lv ? lv : level;
        lspan = lspan < ls ? ls : lspan;
        rspan = rspan < rs ? rs : rspan;
        lmax = lmax < lx ? lx : lmax;
        rmax = rmax < rx ? rx : rmax;
        lmin = ln < lmin ? ln : lmin;
        rmin = rn < rmin ? rn : rmin;
        mean += lv;
        balance += LoadRoll(o.Balance, j);
        count += one;
      };
      for (Int64 m = 1; m < w; ++m) step(lim, a + m);
      step(raw, i);
      balance /= count;
      mean /= count;
      for (int L = 0; L < 4; ++L) {
        TVUSummary r = own(a + L);
        r.Level = level[L];
        r.LeftSpan = lspan[L];
        r.RightSpan = rspan[L];
        r.LeftMin = lmin[L];
        r.LeftMax = lmax[L];
        r.RightMin = rmin[L];
        r.RightMax = rmax[L];
        r.Balance = balance[L];
        r.MeanLevel = mean[L];
        r.Count = count[L];
        r.ValidateLimits();
        FRecords[static_cast<size_t>(i + L)].Collections[band].Summaries[k + 1] = r;
      }
    }
    i += 3;
  }
  for (Int64 j = 0; j < n; ++j) own(j).ValidateLimits();
}

// The frames' own summaries of all three bands in one walk over the track: record by record, each
// band's filter renders the record's frames from the blocks the filters share. Without the filter the
// player's frames serve every band, read once.
void Tcmd_GenerateTurbulenceData::BuildFrames() {
  const Int64 n = static_cast<Int64>(FCount);
  SetStepCount(n * 6);
  SetStatus(FileName);
  FPlayer->SetStartAt(0);
  FPlayer->Start();
  for (Int64 i = 0; i < n; ++i) {
    auto& rec = FRecords[static_cast<size_t>(i)];
    if (NoFilter) {
      const TVUSummary s = GetSSOSpan(rec.StartSample, rec.EndSample, 0);
      for (auto& c : rec.Collections) c.Summaries[0] = s;
    } else {
      for (int band = 0; band < 3; ++band)
        rec.Collections[band].Summaries[0] = GetSSOSpan(rec.StartSample, rec.EndSample, band);
    }
    if (i % 100 == 0) SetStep(3 * i);
  }
}

void Tcmd_GenerateTurbulenceData::FinishBand(int band) {
  const Int64 n = static_cast<Int64>(FCount);
  BuildRollups(band);
  TVUSummary whole = RollupFrames(0, n - 1, band);
  whole.TriggerCount = 0;
  whole.Trigger = 0;
  for (Int64 i = 0; i < n; ++i) FRecords[static_cast<size_t>(i)].Collections[band].Summaries[5] = whole;
  // The trigger test does not depend on the summary level, so one pass serves all five.
  bool armed = false;
  LongInt count = 0;
  for (Int64 i = 0; i < n; ++i) {
    const bool trig = IsNewTrigger(i, band, 0, armed);
    if (trig) ++count;
    auto& c = FRecords[static_cast<size_t>(i)].Collections[band];
    for (int k = 0; k < 5; ++k) {
      c.Summaries[k].TriggerCount = count;
      c.Summaries[k].Trigger = trig ? 1 : 0;
    }
  }
  BuildReachAndModulation(band);
}

// A usable sidecar is taken without opening the track: a compressed track would have to be decoded
// whole just to learn its length. So the size is all that is checked of a sidecar (sidecars are
// written atomically, so our own are never cut). Only when the records are built is the track opened.
void Tcmd_GenerateTurbulenceData::DoExecute() {
  if (!ForceRebuild && !CloudSidecar.empty() && FileExistsEx(CloudSidecar)) {
    try {
      LoadFromFile(CloudSidecar);
      Log(u"[TURB] loaded cloud sidecar " + CloudSidecar + u" records=" + IntToStr(FCount));
      return;
    } catch (const Exception& e) {
      Log(u"[TURB] unusable cloud sidecar " + CloudSidecar + u": " + e.Message());
    }
  }
  const UnicodeString marker = TurbFileName() + MARKER_EXT;
  if (!FileExistsEx(marker)) ForceRebuild = true;
  // A sidecar that is to be rebuilt (no marker, or the caller's rebuild flag) is never loaded.
  if (!ForceRebuild && !Rebuild && FileExistsEx(TurbFileName())) {
    try {
      LoadFromFile();
      return;
    } catch (const Exception& e) {
      Log(u"[TURB] rebuilding unusable local sidecar " + TurbFileName() + u": " + e.Message());
      Rebuild = true;
    }
  }
  auto cleanup = [&] {
    for (auto*& f : FFilters) {
      if (!f) continue;
      f->SetSource(nullptr);
      f->Free();
      f = nullptr;
    }
    if (FPlayer) {
      FPlayer->Free();
      FPlayer = nullptr;
    }
    if (!FileExistsEx(marker)) ForceRebuild = true;
  };
  try {
    FPlayer = New<TSoundStreamOscillator>();
    FPlayer->SetFileName(FileName);
    FFrames.resize(static_cast<size_t>(cFrameRun));
    TSharedBandBlocks shared;
    shared.Player = FPlayer;
    static constexpr Single cross[3][2] = {{1, 150}, {250, 750}, {750, 8000}};
    for (size_t band = 0; band < FFilters.size(); ++band) {
      auto* filter = New<TTurbulenceBandFilter>();
      filter->Shared = &shared;
      FFilters[band] = filter;
      filter->SetBandCount(3);
      filter->SetBands(0, 0.0f);
      filter->SetBands(1, 1.0f);
      filter->SetBands(2, 0.0f);
      filter->SetSource(FPlayer);
      filter->SetCrossovers(0, cross[band][0]);
      filter->SetCrossovers(1, cross[band][1]);
      filter->RecalcCrossovers();
    }
    Length = FPlayer->Length;
    SetRecordCount(RecordCountFor(Length, FPlayer->SampleRate));
    BuildFrames();
    for (int band = 0; band < 3; ++band) FinishBand(band);
    RecordsChanged();
    SaveToFile();
    SaveStringAsFile(marker, u"2");
  } catch (...) {
    cleanup();
    throw;
  }
  cleanup();
}

}  // namespace zp
