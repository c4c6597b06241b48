/*
 * Finds a track's in and out times with a temporary deck, as a command. Execution first lets a
 * hook prepare the track's files, then loads the params alone and reads both times from them.
 * Without a stored out time it takes the audio's length and saves that to the params, so a later
 * run need not measure again.
 */
#include "audio/decks/track_info.h"

#include <algorithm>
#include <memory>

#include "audio/decks/deck_controller.h"
#include "audio/decks/deck_hooks.h"
#include "foundation/commands/command_resources.h"
#include "foundation/platform/stream.h"
#include "foundation/system/systemx.h"

namespace zp {

void Tcmd_GetTrackInfo::Init() {
  TCommand::Init();
  FileName.clear();
  Karaoke = false;
  InTime = 0;
  OutTime = 0;
}

// With 8 processors the share is 0.5/8 = 0.0625, or 4/8 = 0.5 during shutdown; with 2 the shutdown
// share of 2 is capped at 1.
void Tcmd_GetTrackInfo::InitExpense() {
  SetCPUExpense(0);
  const double cpus = std::max<double>(1, static_cast<double>(XGetProcessorCount()));
  TzpDecks* d = Decks.load();
  const double share = d != nullptr && d->ShuttingDown.load() ? 4.0 / cpus : 0.5 / cpus;
  Resources()->SetResourceUsage(ClassName(), static_cast<Single>(std::min(share, 1.0)), false);
}

bool Tcmd_GetTrackInfo::BuildTrackFilesIfNeeded() {
  if (auto prepare = GetDeckHooks().PrepareCachedTrack) prepare(FileName, Karaoke);
  return true;
}

void Tcmd_GetTrackInfo::DoExecute() {
  Log(u"Tcmd_GetTrackInfo.Execute");
  Success = true;
  try {
    Success = BuildTrackFilesIfNeeded();
    auto deck = std::make_unique<TPlaybackTrack>(-1);
    TzpDecks* d = Decks.load();
    deck->MediaPathBase = !MediaPathBase.empty() ? MediaPathBase
                          : d != nullptr         ? d->MediaPath.Get()
                                                 : UnicodeString();
    deck->ParamsFileName = FileName;
    deck->SyncLoad(true, false, false, false, Karaoke);
    InTime = deck->GetParam(u"In", 0.0f);
    OutTime = deck->GetParam(u"Out", -1.0f);
    // The default -1 marks a missing out time; it is exact in single precision, so comparing for
    // equality works.
    if (OutTime.load() == -1.0f) {
      Single length = 0;
      if (const auto osc = deck->GetOsc()) {
        length = osc->LengthInSeconds();
      } else {
        TSoundStream stream(deck->FullMp3FileName(), static_cast<Word>(fmOpenRead | fmShareDenyWrite));
        length = stream.LengthInSeconds();
      }
      OutTime = length;
      deck->SetParam(u"Out", length, true);
      // Only the params: the probe did not read the script, so writing it would empty it.
      deck->SaveParams();
    }
  } catch (...) {
    Success = false;
    throw;
  }
}

}  // namespace zp
