/*
 * Finds and loads the reference profiles for mastering and produces the analysis of the track to
 * be matched. AnalyzeRemasterTarget stamps the source with FileStamp, tries LoadTarget on the
 * cache and, if that fails, feeds the whole track at 44100 Hz through a streaming analyzer and
 * stores the result with SaveTarget. Profiles and cache files are read field by field in the order
 * they were written, so loader and saver must change together. PitchShiftedTarget adapts a
 * finished analysis to a transposed track.
 */
#include "audio/mastering/reference_profiles.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "audio/sources/stream_oscillator.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"
#include "foundation/base/utf.h"
#include "foundation/files/file_find.h"
#include "foundation/platform/paths.h"
#include "foundation/strings/date_calc.h"

namespace zp::mastering {

namespace {

constexpr Int64 MAX_CACHE_ARRAY = 10000000;
constexpr Int64 MAX_CACHE_PIECES = 100000;

bool HasProfileFile(const UnicodeString& folder) {
  TFindScope scope;
  ResetEasyFind(scope);
  TSearchRec sr;
  const bool found = EasyFindFile(scope, folder + u"/*.mref", 0, 0, sr);
  CloseEasyFind(scope, sr);
  return found;
}

// Drops "." items and folds ".." into the item before it.
UnicodeString Normalise(const UnicodeString& path) {
  // The empty item before a leading slash is kept as the first item, which keeps the path
  // absolute; later empty items vanish. "/app/bin/../Resources/remaster" becomes
  // "/app/Resources/remaster", and a ".." with nothing to fold into stays.
  std::vector<UnicodeString> items;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find(u'/', start);
    if (slash == UnicodeString::npos) slash = path.size();
    const UnicodeString item = path.substr(start, slash - start);
    if (item == u"..") {
      if (!items.empty() && !items.back().empty() && items.back() != u"..")
        items.pop_back();
      else
        items.push_back(item);
    } else if (item != u"." && !(item.empty() && !items.empty())) {
      items.push_back(item);
    }
    start = slash + 1;
  }
  UnicodeString out;
  for (size_t i = 0; i < items.size(); i++) out += (i ? u"/" : u"") + items[i];
  return out.empty() ? u"/" : out;
}

void CheckMagic(TStream& s, const char* magic, bool& ok) {
  char m[4];
  s.ReadBuffer(m, 4);
  ok = std::equal(m, m + 4, magic);
}

// The packed date and time of the classic file search: date in the high word, time in two-second
// steps in the low word.
LongInt PackedFileTime(TDateTime t) {
  // Seconds are halved, so 10:30:44 and 10:30:45 both pack to 10 * 2048 + 30 * 32 + 22 = 21462.
  // The clamp keeps the year within its seven bits; offsets of 64 and more set the sign bit, so
  // the result can be negative.
  const datecalc::TDateParts p = datecalc::DecodeDateTime(t);
  const int year = std::clamp(static_cast<int>(p.year) - 1980, 0, 127);
  const UInt64 date = static_cast<UInt64>(year << 9 | p.month << 5 | p.day);
  const UInt64 time = static_cast<UInt64>(p.hour << 11 | p.minute << 5 | p.second / 2);
  return static_cast<LongInt>(static_cast<LongWord>(date << 16 | time));
}

}  // namespace

// Maps one profile name, in any mix of ASCII upper and lower case, to "optimal"; other names pass
// unchanged.
UnicodeString CurrentRemasterName(const UnicodeString& name) {
  if (name.size() == 7) {
    bool same = true;
    const char16_t* want = u"dubstep";
    for (size_t i = 0; i < 7 && same; i++) {
      char16_t c = name[i];
      if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
      same = c == want[i];
    }
    if (same) return u"optimal";
  }
  return name;
}

UnicodeString RemasterReferenceDirFrom(const UnicodeString& exeFolder) {
  UnicodeString base = exeFolder;
  if (base.empty() || base.back() != u'/') base += u'/';
  const UnicodeString candidates[] = {Normalise(base + u"remaster"),
                                      Normalise(base + u"../Resources/remaster"),
                                      Normalise(base + u"../../../remaster")};
  for (const auto& c : candidates)
    if (HasProfileFile(c)) return c;
  // With no profile in any candidate the first is still returned, so callers get a path that may
  // hold no profiles or not exist.
  return candidates[0];
}

UnicodeString RemasterReferenceDir() {
  return RemasterReferenceDirFrom(DLLPath());
}

std::vector<UnicodeString> RemasterReferenceNamesIn(const UnicodeString& folder) {
  std::vector<UnicodeString> names;
  TFindScope scope;
  ResetEasyFind(scope);
  TSearchRec sr;
  while (EasyFindFile(scope, folder + u"/*.mref", 0, 0, sr)) names.push_back(ChangeFileExt(sr.Name, u""));
  CloseEasyFind(scope, sr);
  // Makes the list independent of the order the search delivers; names that differ only in case
  // keep that order.
  std::stable_sort(names.begin(), names.end(),
                   [](const UnicodeString& a, const UnicodeString& b) { return CompareText(a, b) < 0; });
  return names;
}

std::vector<UnicodeString> RemasterReferenceNames() {
  return RemasterReferenceNamesIn(RemasterReferenceDir());
}

bool LoadRemasterReferenceFrom(const UnicodeString& folder, const UnicodeString& name, TSideAnalysis& side) {
  // Cleared first, and filled only from a fully loaded local profile, so a failure leaves it empty
  // rather than half read.
  side = TSideAnalysis{};
  if (name.empty()) return false;
  const UnicodeString path = folder + u"/" + CurrentRemasterName(name) + u".mref";
  try {
    TReferenceProfile profile;
    if (!profile.LoadFromFile(path)) return false;
    side = std::move(profile.Side);
    return true;
  } catch (const std::exception& e) {
    const auto* ze = dynamic_cast<const Exception*>(&e);
    Log(u"[REMASTER] reference " + name + u" unreadable: " + (ze ? ze->Message() : UTF8ToString(e.what())));
    return false;
  }
}

bool LoadRemasterReference(const UnicodeString& name, TSideAnalysis& side) {
  return LoadRemasterReferenceFrom(RemasterReferenceDir(), name, side);
}

// False means a missing file, a wrong magic or version, or a mid spectrum of the wrong size.
// Exceptions while reading pass to the caller; LoadRemasterReferenceFrom logs them and returns
// false.
bool TReferenceProfile::LoadFromFile(const UnicodeString& path) {
  if (!FileExistsEx(path)) return false;
  TFileStream f(path, fmOpenRead | fmShareDenyWrite);
  bool ok;
  CheckMagic(f, "MNR1", ok);
  if (!ok || ReadInt(f) != 1) return false;
  Title = ReadText(f);
  Description = ReadText(f);
  Info = ReadInt(f);
  Side.LoadFromStream(f);
  return Side.MidSpectrum.size() == SPECTRUM_BINS;
}

void TReferenceProfile::SaveToFile(const UnicodeString& path) const {
  const UnicodeString tmp = path + u".tmp";
  {
    // The inner scope closes the stream before the rename, so the complete file is what takes the
    // final name.
    TFileStream f(tmp, fmCreate);
    f.WriteBuffer("MNR1", 4);
    WriteInt(f, 1);
    WriteText(f, Title);
    WriteText(f, Description);
    WriteInt(f, Info);
    Side.SaveToStream(f);
  }
  RenameFile_Verify(tmp, path, 1);
}

bool FileStamp(const UnicodeString& path, Int64& size, LongInt& time) {
  TFindScope scope;
  ResetEasyFind(scope);
  TSearchRec sr;
  const bool found = EasyFindFile(scope, path, 0, 0, sr);
  CloseEasyFind(scope, sr);
  // A missing file gets size -1 and time 0.
  size = found ? sr.Size : -1;
  time = found ? PackedFileTime(sr.Time) : 0;
  return found;
}

// The size and time are those of the analysed source, not of the cache file. PieceRMS needs as
// many entries as PieceAutocorrelation, or LoadTarget rejects the file; a piece without a frame
// count is written with 0.
void SaveTarget(const UnicodeString& path, Int64 size, LongInt time, const TSideAnalysis& side) {
  const UnicodeString tmp = path + u".tmp";
  {
    TFileStream f(tmp, fmCreate);
    f.WriteBuffer("MNT1", 4);
    WriteInt(f, 1);
    WriteInt(f, size);
    WriteInt(f, time);
    side.SaveToStream(f);
    WriteDoubles(f, side.PieceRMS);
    WriteInt(f, static_cast<Int64>(side.PieceAutocorrelation.size()));
    for (size_t j = 0; j < side.PieceAutocorrelation.size(); j++) {
      WriteDoubles(f, side.PieceAutocorrelation[j]);
      WriteInt(f, j < side.PieceFrames.size() ? side.PieceFrames[j] : 0);
    }
  }
  // The replace is atomic: a reader sees the old cache or the new one, never a part.
  RenameFile_Verify(tmp, path, 1);
}

bool LoadTarget(const UnicodeString& path, Int64 size, LongInt time, TSideAnalysis& side) {
  side = TSideAnalysis{};
  if (!FileExistsEx(path)) return false;
  try {
    TFileStream f(path, fmOpenRead | fmShareDenyWrite);
    bool ok;
    CheckMagic(f, "MNT1", ok);
    // The tests read from the stream as they go, so their order is the file layout: version, size,
    // time. A different size or time means the source has changed and the cache no longer applies.
    if (!ok || ReadInt(f) != 1 || ReadInt(f) != size || ReadInt(f) != static_cast<Int64>(time)) return false;
    side.LoadFromStream(f);
    ReadDoubles(f, side.PieceRMS, MAX_CACHE_ARRAY);
    const Int64 pieces = static_cast<LongInt>(ReadInt(f));
    if (pieces < 0 || pieces > MAX_CACHE_PIECES) return false;
    if (side.MidSpectrum.size() != SPECTRUM_BINS || static_cast<Int64>(side.PieceRMS.size()) != pieces)
      return false;
    // Every piece takes at least its array count and its frame count: a count the rest of the file
    // cannot hold is corrupt, and nothing is reserved for it.
    if (pieces > (f.GetSize() - f.GetPosition()) / 16) throw EMastering(u"corrupt array length");
    side.PieceAutocorrelation.resize(static_cast<size_t>(pieces));
    side.PieceFrames.resize(static_cast<size_t>(pieces));
    for (size_t j = 0; j < static_cast<size_t>(pieces); j++) {
      ReadDoubles(f, side.PieceAutocorrelation[j], MAX_CACHE_ARRAY);
      side.PieceFrames[j] = ReadInt(f);
    }
    return true;
  } catch (const std::exception& e) {
    const auto* ze = dynamic_cast<const Exception*>(&e);
    Log(u"[REMASTER] ignoring unusable " + path + u": " + (ze ? ze->Message() : UTF8ToString(e.what())));
    return false;
  }
}

// Returns false only when cancelled, with side left empty. A source without audio, one that is too
// short or one without loud pieces raises EMastering.
bool AnalyzeRemasterTarget(const UnicodeString& sourcePath, const UnicodeString& cachePath,
                           TSideAnalysis& side, const TCancelQuery& cancel) {
  side = TSideAnalysis{};
  Int64 size;
  LongInt time;
  FileStamp(sourcePath, size, time);
  if (!cachePath.empty() && LoadTarget(cachePath, size, time, side)) return true;
  // A rejected cache may have left side partly filled.
  side = TSideAnalysis{};
  const Int64 started = GetTicker();
  TOwned<TSoundStreamOscillator> osc(New<TSoundStreamOscillator>());
  osc->SetFileName(sourcePath);
  TSoundStream* stream = osc->GetStream();
  const Int64 count = stream ? stream->GetSampleCount() : 0;
  const Int64 rate = osc->SampleRate;
  if (count < 1 || rate < 1) throw EMastering(u"no audio in " + sourcePath);
  // Length after conversion to 44100 Hz: 480000 samples at 48000 Hz give n = 441000.
  const Int64 n =
      static_cast<Int64>(std::nearbyint(static_cast<double>(count) * 44100.0 / static_cast<double>(rate)));
  if (n <= 4096) throw EMastering(u"too short: " + sourcePath);
  osc->SetStartAt(0);
  osc->Start();
  auto analyzer = std::make_unique<TStreamingAnalyzer>(n, 131072);
  // Without an output device the oscillator plays the stream at its own rate; other rates than
  // 44100 are read from the stream at the 44100-Hz positions.
  const bool direct = rate == 44100;
  // At 48000 Hz the step is about 1.0884, so frame 1000 is read at source position 1088.4.
  const double step = static_cast<double>(rate) / 44100.0;
  TStereoSoundSample s;
  for (Int64 i = 0; i < n; i++) {
    // Polled at frame 0 and then every 65536 frames, about 1.5 seconds of audio, which keeps the
    // query cheap.
    if (i % 65536 == 0 && cancel && cancel()) return false;
    if (direct)
      osc->o(mtGetSample, s, i);
    else
      stream->GetResample(static_cast<double>(i) * step, s);
    analyzer->Push(s.Left, s.Right);
  }
  if (!analyzer->Snapshot(false, side)) throw EMastering(u"no loud pieces in " + sourcePath);
  analyzer.reset();
  osc.reset();
  Log(u"[REMASTER] analysed " + ExtractFileName(sourcePath) + u" in " + IntToStr(GetTicker() - started) +
      u" ms (" + IntToStr(side.LoudPieces) + u"/" + IntToStr(side.PieceCount) + u" loud pieces)");
  if (!cachePath.empty()) {
    // The cache only saves time later: a failed write is logged and the analysis still counts as a
    // success.
    try {
      SaveTarget(cachePath, size, time, side);
    } catch (const std::exception& e) {
      const auto* ze = dynamic_cast<const Exception*>(&e);
      Log(u"[REMASTER] could not cache " + cachePath + u": " + (ze ? ze->Message() : UTF8ToString(e.what())));
    }
  }
  return true;
}

// Interpolates linearly between neighbours: {10, 20} at 0.25 gives 12.5. Beyond the last index the
// result is the last value with clampHigh and otherwise 0, so position 1.5 gives 20 or 0. Empty
// input and negative positions give 0.
double ResampleAt(const TDoubleArray& values, double position, bool clampHigh) {
  if (values.empty() || position < 0) return 0;
  const size_t h = values.size() - 1;
  if (position > static_cast<double>(h)) return clampHigh ? values[h] : 0;
  const size_t i = static_cast<size_t>(std::trunc(position));
  if (i < h) {
    const double f = position - static_cast<double>(i);
    return values[i] * (1 - f) + values[i + 1] * f;
  }
  return values[h];
}

// Spectra stretch while autocorrelation lags shrink: 12 semitones up give ratio 2, so bin 100
// takes the old bin 50 and lag 10 the old lag 20. Shifts under 0.01 semitones return a plain copy,
// and the remaining fields are copied as they are.
TSideAnalysis PitchShiftedTarget(const TSideAnalysis& side, double semitones) {
  TSideAnalysis r = side;
  if (std::fabs(semitones) < 0.01) return r;
  // Spreading a spectrum over ratio times as many bins would raise its sum of squares; amp offsets
  // that, as 2 * 0.7071² is about 1.
  const double ratio = std::pow(2.0, semitones / 12), amp = 1 / std::sqrt(ratio);
  for (size_t i = 0; i < r.MidSpectrum.size(); i++)
    r.MidSpectrum[i] = ResampleAt(side.MidSpectrum, static_cast<double>(i) / ratio, true) * amp;
  for (size_t i = 0; i < r.SideSpectrum.size(); i++)
    r.SideSpectrum[i] = ResampleAt(side.SideSpectrum, static_cast<double>(i) / ratio, true) * amp;
  // Lags that fall past the end count as 0, whereas the spectra above repeat their last bin.
  for (size_t j = 0; j < r.PieceAutocorrelation.size(); j++)
    for (size_t i = 0; i < r.PieceAutocorrelation[j].size(); i++)
      r.PieceAutocorrelation[j][i] =
          ResampleAt(side.PieceAutocorrelation[j], static_cast<double>(i) * ratio, false);
  return r;
}

}  // namespace zp::mastering
