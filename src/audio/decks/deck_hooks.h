// What the decks call of code that lives above them (the catalogue and cloud cache of the library
// layer) or beside them in their own units (cues, characters, colour and turbulence tracks, output
// settings, the character server). Each is a hook installed at start-up by the owner of that code;
// an empty hook does nothing (or answers the neutral value named beside it).
#pragma once

#include <functional>

#include "foundation/base/types.h"

namespace zp {

class TPlaybackTrack;
class TzpDecks;

struct TDeckHooks {
  // Catalogue: makes a track's files available before a load (a cloud track is fetched and its
  // Cloud* keys written into the params file); raises on failure.
  std::function<void(const UnicodeString& paramsFile, bool karaoke)> PrepareCachedTrack;
  // Catalogue: queues a generated file of the track for upload.
  std::function<void(const UnicodeString& paramsFile, const UnicodeString& file, bool karaoke,
                     const UnicodeString& role)>
      PublishGeneratedFile;

  // Per-track data of the deck.
  std::function<void(TPlaybackTrack&)> LoadCues;
  std::function<void(TPlaybackTrack&)> SaveCues;
  std::function<void(TPlaybackTrack&)> LoadCharacter;
  std::function<void(TPlaybackTrack&)> PrepareHuestogram;
  std::function<void(TPlaybackTrack&)> LoadHuestograms;
  std::function<void(TPlaybackTrack&)> ClearHues;

  // Controller services: the output settings, the network-audio and output-buffer compensation
  // (seconds; 0 when empty) and the one-byte character server.
  std::function<void(TzpDecks&)> LoadUDPSettings;
  std::function<double(TzpDecks&)> NetAudioCompensation;
  std::function<double(TzpDecks&)> OutputBufferCompensation;
  std::function<void(TzpDecks&)> StartCharacterServer;
  std::function<void(TzpDecks&)> StopCharacterServer;
};

// A copy of the installed hooks (taken under a lock; any thread).
TDeckHooks GetDeckHooks();
void SetDeckHooks(const TDeckHooks& hooks);

}  // namespace zp
