#include "audio/decks/hue_turbulence.h"

#include "audio/analysis/turbulence.h"
#include "audio/decks/hue_render.h"
#include "audio/decks/playback_track.h"
#include "audio/media/media_names.h"
#include "audio/media/sound_conversions.h"
#include "foundation/base/exceptions.h"
#include "foundation/base/sysutils.h"
#include "foundation/platform/paths.h"
#include "foundation/platform/stream.h"
#include "foundation/threads/managed_thread.h"

namespace zp {

namespace {

// The bins that dominate ordinary video without saying much about its colour: orange (skin), yellow
// and white (grey, dark and pale pixels). Each is damped by its own value.
constexpr int kDampedBins[] = {1, 2, 8};

// The record index of the deck's time in a complete analysis (the caller holds the turbulence lock).
NativeInt IndexIn(Tcmd_GenerateTurbulenceData* cmd, bool lagged, const TDeckPlayState& deck) {
  double t = deck.Position;
  if (lagged) t += deck.LagCompensation;
  double x = t * TDeckHueTurbulence::TurbRate;
  const NativeInt count = cmd->GetCount();
  if (x >= static_cast<double>(count)) x = static_cast<double>(count - 1);
  return static_cast<NativeInt>(Round(x));
}

// The analysis whose records may be read: present and complete (its records no longer change).
Tcmd_GenerateTurbulenceData* CompleteCommand(const TTurbHolder& h) {
  Tcmd_GenerateTurbulenceData* cmd = h ? h->o() : nullptr;
  return cmd != nullptr && cmd->IsComplete() ? cmd : nullptr;
}

}  // namespace

TDeckHueTurbulence::~TDeckHueTurbulence() {
  ClearHues();
}

// ---- turbulence ----

TTurbHolder TDeckHueTurbulence::TurbH() const {
  std::lock_guard<std::mutex> g(FTurbLock);
  return FTurb;
}

void TDeckHueTurbulence::SetTurb(TTurbHolder holder) {
  TTurbHolder dropped;
  {
    std::lock_guard<std::mutex> g(FTurbLock);
    dropped = std::move(FPrevTurb);
    FPrevTurb = std::move(FTurb);
    FTurb = std::move(holder);
  }
  // Released here, outside the lock: the last reference destroys the analysis.
  dropped = nullptr;
}

bool TDeckHueTurbulence::HasPreviousTurb() const {
  std::lock_guard<std::mutex> g(FTurbLock);
  return static_cast<bool>(FPrevTurb);
}

NativeInt TDeckHueTurbulence::GetCurrentTurbRecordIdx(bool lagged, const TDeckPlayState& deck) const {
  std::lock_guard<std::mutex> g(FTurbLock);
  // An analysis still running has no record count to go by yet.
  Tcmd_GenerateTurbulenceData* cmd = CompleteCommand(FTurb);
  if (cmd == nullptr || !deck.HasStream) return 0;
  return IndexIn(cmd, lagged, deck);
}

TTurbulenceRecord* TDeckHueTurbulence::GetCurrentTurbRecord(const TDeckPlayState& deck) const {
  std::lock_guard<std::mutex> g(FTurbLock);
  Tcmd_GenerateTurbulenceData* cmd = CompleteCommand(FTurb);
  if (cmd == nullptr || !deck.HasStream || !deck.StreamReady) return nullptr;
  const NativeInt i = IndexIn(cmd, true, deck);
  if (i < 0 || i >= cmd->GetCount()) return nullptr;
  return cmd->GetRecord(static_cast<LongInt>(i));
}

// ---- hues ----

THueResult TDeckHueTurbulence::GetHueRecord(Single time) const {
  const Single x = time * HueRate;
  const Int64 frame = Round(x);
  std::lock_guard<std::mutex> g(FHueLock);
  if (frame >= 0 && frame < static_cast<Int64>(FHues.size()) - 1)
    return FHues[static_cast<size_t>(frame)]->GetResult();
  return THueResult{};
}

NativeInt TDeckHueTurbulence::HueCount() const {
  std::lock_guard<std::mutex> g(FHueLock);
  return static_cast<NativeInt>(FHues.size());
}

void TDeckHueTurbulence::ClearHues() {
  std::vector<TOwned<THuestogram>> old;
  {
    std::lock_guard<std::mutex> g(FHueLock);
    old.swap(FHues);
  }
}

void TDeckHueTurbulence::LoadHuestograms(const UnicodeString& hueFile, const TDeckTextProc& log) {
  std::vector<TOwned<THuestogram>> fresh;
  if (FileExistsEx(hueFile)) {
    TOwned<TMemoryStream> s(New<TMemoryStream>());
    s->LoadFromFile(hueFile);
    const Int64 size = s->GetSize();
    while (s->GetPosition() < size - 1 && !ApplicationShutdown) {
      const Int64 before = s->GetPosition();
      TOwned<THuestogram> h(New<THuestogram>());
      try {
        h->LoadFromStream(s.get());
        for (const int bin : kDampedBins) h->Bins[bin].Weight /= 10;
        h->CalcPrimes();
      } catch (const Exception&) {
        // A damaged record still takes its place, so later records keep their times.
      }
      fresh.push_back(std::move(h));
      if (s->GetPosition() <= before) break;
    }
  }
  const NativeInt count = static_cast<NativeInt>(fresh.size());
  {
    std::lock_guard<std::mutex> g(FHueLock);
    FHues.swap(fresh);
  }
  // The replaced entries go here, outside the lock.
  fresh.clear();
  if (log) log(IntToStr(count) + u" hues loaded.");
}

// ---- hue builds ----

bool TDeckHueTurbulence::CanBuildHueFile(const TPlaybackTrack& track) {
  // A track without a "FileName" key is judged by the media file its params file is named after, so a
  // sound-only track never gets a colour-track build (which cannot succeed and would fail its load).
  const UnicodeString file = track.GetVideoFileFromParams();
  return !IsAudioOnlyMedia(file.empty() ? track.FullBasisFileName() : file);
}

void TDeckHueTurbulence::PrepareHuestogram(TPlaybackTrack& track, const TDeckTextProc& setDebugText) {
  {
    std::lock_guard<std::recursive_mutex> g(track.ParamsLock);
    if (track.Params != nullptr && PlaybackUsesCache(*track.Params)) return;
  }
  if (!CanBuildHueFile(track) || FileExistsEx(track.GetHueFile())) return;
  auto debug = [&](const UnicodeString& text) {
    if (setDebugText) setDebugText(text);
  };
  debug(u"Building hue file");
  TOwned<Tcmd_RenderHuestogram_FromDir> cmd(New<Tcmd_RenderHuestogram_FromDir>());
  const UnicodeString safe = ChangeFileExt(track.FullParamsFileName(), u".safe.mpeg");
  EndVideoToSafeVideo(BeginVideoToSafeVideo(track.FullBasisFileName(), safe));
  cmd->SetFileName(safe);
  // The safe copy has no ".mp3" beside: its own duration is the track's length.
  cmd->LengthFromVideo = true;
  cmd->HighRes = track.GetParam(u"UseHighResHueFile", false);
  cmd->Start();
  const UnicodeString name = ExtractFileNamePart(track.GetParamsFile());
  while (!cmd->WaitFor(1000)) debug(name + u" - " + cmd->GetStatus());
  cmd->WaitFor();
  const UnicodeString built = cmd->HueFileName();
  if (FileExistsEx(built)) RenameFile_Verify(built, track.GetHueFile(), 1);
  if (FileExistsEx(safe)) {
    try {
      DeleteFile(safe);
    } catch (const Exception&) {
      // A safe video left behind is rebuilt over next time.
    }
  }
}

}  // namespace zp
