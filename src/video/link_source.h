// What the display link reads of the player: the decks' state, the screen texts and the singer rotation,
// and the few things it writes back (animation times, lighting characters). The video sync server reads
// only through this interface: the player binds it to the deck controller (decks_link_source.h), tests to
// a fake deck.
//
// Every deck read hands out a copy taken under the deck's own lock, which the source only tries: a busy
// deck answers false and the link skips it for that pass instead of waiting on the deck engine.
#pragma once

#include <atomic>
#include <vector>

#include "foundation/base/types.h"

namespace zp {

// A deck's state for its sync datagram.
struct TLinkDeckSync {
  bool Playing = false;
  // The deck's current time in seconds (before the link's offsets).
  double CurrentTime = 0;
  // 0 (silent) to 1 (full).
  double Fader = 0;
  // The video file the deck's screen shows (its own, or the fill-in video).
  UnicodeString ScreenFile;
  // The deck shows a fill-in video; StandInOffset (whole seconds) is added to the position.
  bool UsesStandIn = false;
  double StandInOffset = 0;
};

// A deck's state for its audio-information datagram.
struct TLinkDeckAudio {
  // The deck has a loaded track, a complete turbulence analysis at its position and a fade stage.
  bool HasData = false;
  double Fader = 0;
  double Boost = 1;
  // Of the turbulence record at the position: the first summary's amplitudes (0..1) and the third
  // summary's running trigger count.
  double LeftAmplitude = 0;
  double RightAmplitude = 0;
  Int64 TriggerCount = 0;
  // Hue colours at the position plus the output compensation, and the lighting character at the
  // position less the deck's and the lights' sync.
  LongWord Hue1 = 0;
  LongWord Hue2 = 0;
  NativeInt Character = 0;
  // The deck's position in seconds (the lighting link follows the active deck only from 0 on).
  double Position = 0;
};

struct TLinkPerformer {
  UnicodeString ShortName;
  bool IsNew = false;
  bool HasSongs = false;
  // The rotation keeps this performer at the end.
  bool KeptLast = false;
};

// A copy of the singer rotation, in turn order, with its display options.
struct TLinkRotation {
  std::vector<TLinkPerformer> Performers;
  bool FlagSingers = false;
  bool HideComingUp = false;
  bool HidePerforming = false;
  bool HideNoSong = false;
};

// A deck's track-file serving state: fields that a load resets on another thread, so each is atomic.
struct TLinkServeState {
  std::atomic<Int64>* LastOffset = nullptr;
  std::atomic<Int64>* LastLength = nullptr;
  std::atomic<Int64>* ChunkSize = nullptr;
  std::atomic<Int64>* InOrderStreak = nullptr;
  std::atomic<Int64>* Repeats = nullptr;
};

// The output device's timing, for the link's log lines.
struct TLinkOutputClock {
  double LeadMs = 0;    // the device's render lead in milliseconds
  bool Remote = false;  // the output goes to network audio
  double Clock = 0;     // the audio clock in seconds
};

class IVideoLinkSource {
 public:
  virtual ~IVideoLinkSource() = default;

  // ---- decks ----
  virtual Int64 ActiveDeck() = 0;
  // A hurried karaoke restart happened within the last 5 s.
  virtual bool Hurrying() = 0;
  // Seconds: the "VideoSync" offset and the two output compensations (not positive).
  virtual double VideoSyncOffset() = 0;
  virtual double NetAudioCompensation() = 0;
  virtual double OutputBufferCompensation() = 0;
  virtual TLinkOutputClock OutputClock() = 0;
  // False when the deck is busy (its lock taken) or does not exist.
  virtual bool TryReadDeckSync(int deck, TLinkDeckSync& out) = 0;
  virtual bool TryReadDeckAudio(int deck, TLinkDeckAudio& out) = 0;

  // ---- screen texts ----
  virtual UnicodeString AnnounceText() = 0;
  virtual UnicodeString EventTitle() = 0;
  virtual UnicodeString VenueName() = 0;
  virtual UnicodeString DJName() = 0;
  virtual UnicodeString QRText() = 0;
  virtual TLinkRotation Rotation() = 0;

  // ---- what peers send back ----
  virtual void SetAnimationTimeRemaining(Single seconds) = 0;
  virtual void SetTotalAnimationTime(Single seconds) = 0;

  // ---- track files ----
  // False for a deck without serving state.
  virtual bool ServeState(int deck, TLinkServeState& out) = 0;
  // Up to maxCount bytes of the deck's servable file index at offset: the count read, 0 at or past the
  // end (fileSize set), negative for no such file, a bad offset or no count.
  virtual Int64 ReadServableChunk(int deck, void* buffer, Int64 index, Int64 offset, Int64 maxCount,
                                  Int64& fileSize) = 0;

  // ---- lighting ----
  // Stamps a character that the lighting program sent into the audible deck at its current time; false
  // when no deck is audible.
  virtual bool StampCharacterOnAudibleDeck(Byte code) = 0;
};

}  // namespace zp
