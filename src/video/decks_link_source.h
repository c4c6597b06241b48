// The display link's view of the player's deck controller. Every deck read tries the deck's transition
// lock (held by the loader for a whole load) and copies what the link needs while it holds it; a deck
// whose lock is taken answers "busy" and is skipped for that pass. The rotation comes from a hook that
// the show layer installs; without it the screens get an empty rotation ("Maybe You! Sign Up!" lines).
#pragma once

#include <functional>
#include <mutex>

#include "video/link_source.h"

namespace zp {

class TzpDecks;

class TDecksLinkSource : public IVideoLinkSource {
 public:
  explicit TDecksLinkSource(TzpDecks* decks) : FDecks(decks) {}

  Int64 ActiveDeck() override;
  bool Hurrying() override;
  double VideoSyncOffset() override;
  double NetAudioCompensation() override;
  double OutputBufferCompensation() override;
  TLinkOutputClock OutputClock() override;
  bool TryReadDeckSync(int deck, TLinkDeckSync& out) override;
  bool TryReadDeckAudio(int deck, TLinkDeckAudio& out) override;
  UnicodeString AnnounceText() override;
  UnicodeString EventTitle() override;
  UnicodeString VenueName() override;
  UnicodeString DJName() override;
  UnicodeString QRText() override;
  TLinkRotation Rotation() override;
  void SetAnimationTimeRemaining(Single seconds) override;
  void SetTotalAnimationTime(Single seconds) override;
  bool ServeState(int deck, TLinkServeState& out) override;
  Int64 ReadServableChunk(int deck, void* buffer, Int64 index, Int64 offset, Int64 maxCount,
                          Int64& fileSize) override;
  bool StampCharacterOnAudibleDeck(Byte code) override;

  // Installed by the show layer: a copy of the singer rotation.
  static void SetRotationHook(std::function<TLinkRotation()> hook);

 private:
  TzpDecks* FDecks;
};

}  // namespace zp
