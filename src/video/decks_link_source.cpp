/*
 * Answers the display link's questions from the live player. Output timing and texts are read
 * straight from the shared controller, while a deck's sync and audio readings are copied under its
 * transition lock. Calls that take a deck number first check for 0..3 and a track in that slot,
 * and otherwise report failure. Animation times and character stamps travel the other way, into
 * the player. The controller is borrowed and must outlive this object; the rotation hook is shared
 * by all instances.
 */
#include "video/decks_link_source.h"

#include <algorithm>

#include "audio/analysis/turbulence.h"
#include "audio/decks/deck_controller.h"
#include "audio/decks/jukebox.h"
#include "audio/graph/audio_clock.h"
#include "audio/io/sound_device_portaudio.h"

namespace zp {

namespace {

std::mutex RotationHookLock;
std::function<TLinkRotation()> RotationHook;

// Holds a deck's transition lock taken by a successful try.
struct TTriedLock {
  // Build it only after TryLock has succeeded: it takes no lock itself, and its destructor unlocks
  // on every return path.
  TReentrantLock& L;
  ~TTriedLock() { L.Unlock(); }
};

}  // namespace

// A call of the former hook may still be running when this returns, so what that hook uses must
// stay valid beyond the swap.
void TDecksLinkSource::SetRotationHook(std::function<TLinkRotation()> hook) {
  std::lock_guard<std::mutex> g(RotationHookLock);
  RotationHook = std::move(hook);
}

Int64 TDecksLinkSource::ActiveDeck() {
  return FDecks->ActiveIndex.load();
}
bool TDecksLinkSource::Hurrying() {
  return zp::Hurrying(*FDecks);
}
double TDecksLinkSource::VideoSyncOffset() {
  return FDecks->Output.VideoSync.load();
}
double TDecksLinkSource::NetAudioCompensation() {
  return FDecks->Output.NetAudioCompensation();
}
double TDecksLinkSource::OutputBufferCompensation() {
  return FDecks->Output.OutputBufferCompensation();
}

TLinkOutputClock TDecksLinkSource::OutputClock() {
  TLinkOutputClock c;
  if (TAbstractSoundDevice* dev = FDecks->Output.Device.load()) {
    // For example, 882 samples at 44100 a second are 20 ms.
    c.LeadMs = static_cast<double>(dev->RenderLeadSamples()) * 1000.0 / 44100.0;
    c.Remote = dev->Remote.load();
  }
  c.Clock = SoundNowSeconds();
  return c;
}

bool TDecksLinkSource::TryReadDeckSync(int deck, TLinkDeckSync& out) {
  if (deck < 0 || deck > 3 || !FDecks->Tracks[static_cast<size_t>(deck)]) return false;
  TPlaybackTrack& t = *FDecks->Tracks[static_cast<size_t>(deck)];
  if (!t.TransitionLock.TryLock()) return false;
  TTriedLock held{t.TransitionLock};
  out.Playing = t.GetIsPlaying();
  out.CurrentTime = t.CurrentTime();
  out.Fader = t.AudibleFader();
  out.ScreenFile = t.ScreenVideoFileName();
  out.UsesStandIn = t.UsesStandIn();
  out.StandInOffset = t.StandInOffset.load();
  return true;
}

bool TDecksLinkSource::TryReadDeckAudio(int deck, TLinkDeckAudio& out) {
  if (deck < 0 || deck > 3 || !FDecks->Tracks[static_cast<size_t>(deck)]) return false;
  TPlaybackTrack& t = *FDecks->Tracks[static_cast<size_t>(deck)];
  if (!t.TransitionLock.TryLock()) return false;
  TTriedLock held{t.TransitionLock};
  // Clears values of an earlier pass, because the returns below can answer true without data: the
  // deck was read, but HasData was never set.
  out = TLinkDeckAudio{};
  if (!t.GetOsc()) return true;
  // The analysis holder is kept while the record is read, so a replacement cannot free it meanwhile.
  const TTurbHolder turb = t.TurbH();
  const TTurbulenceRecord* rec = t.GetCurrentTurbRecord();
  const auto fade = t.GetFade();
  if (!turb || rec == nullptr || !fade) return true;
  out.HasData = true;
  out.Boost = t.GetBoost();
  out.Fader = t.AudibleFader();
  const TVUSummary& first = rec->Collections[0].Summaries[0];
  // Half the peak-to-peak span: a maximum of 0.6 and a minimum of -0.4 give 0.5.
  out.LeftAmplitude = (first.LeftMax - first.LeftMin) / 2.0;
  out.RightAmplitude = (first.RightMax - first.RightMin) / 2.0;
  out.TriggerCount = rec->Collections[0].Summaries[2].TriggerCount;
  out.Position = t.GetPositionInSeconds();
  // With position 60, compensation 0.2, sync 0.5 and ZADSync 0.1, the hue is taken at 60.2 and the
  // character at 59.6.
  const double time = out.Position + FDecks->Output.OutputBufferCompensation();
  const THueResult hue = t.HueTurb.GetHueRecord(static_cast<Single>(time));
  out.Hue1 = static_cast<LongWord>(hue.Primary);
  out.Hue2 = static_cast<LongWord>(hue.Secondary);
  out.Character =
      t.Characters.CharacterAtTime(static_cast<Single>(time - (t.GetSync() + FDecks->Output.ZADSync.load())));
  return true;
}

UnicodeString TDecksLinkSource::AnnounceText() {
  return FDecks->AnnounceText.Get();
}
UnicodeString TDecksLinkSource::EventTitle() {
  return FDecks->ShowTitle.Get();
}
UnicodeString TDecksLinkSource::VenueName() {
  return FDecks->VenueName.Get();
}
UnicodeString TDecksLinkSource::DJName() {
  return FDecks->DJName.Get();
}
UnicodeString TDecksLinkSource::QRText() {
  return FDecks->QRText.Get();
}

TLinkRotation TDecksLinkSource::Rotation() {
  // The hook is copied and then called outside the lock, so a slow hook does not hold up
  // SetRotationHook and one that calls it does not deadlock.
  std::function<TLinkRotation()> hook;
  {
    std::lock_guard<std::mutex> g(RotationHookLock);
    hook = RotationHook;
  }
  return hook ? hook() : TLinkRotation{};
}

void TDecksLinkSource::SetAnimationTimeRemaining(Single seconds) {
  FDecks->SetAnimationTimeRemaining(seconds);
}
void TDecksLinkSource::SetTotalAnimationTime(Single seconds) {
  FDecks->SetTotalAnimationTime(seconds);
}

bool TDecksLinkSource::ServeState(int deck, TLinkServeState& out) {
  if (deck < 0 || deck > 3 || !FDecks->Tracks[static_cast<size_t>(deck)]) return false;
  TPlaybackTrack& t = *FDecks->Tracks[static_cast<size_t>(deck)];
  // These point into the track itself: changes made through them last between calls, and the
  // pointers are good only while the track exists.
  out.LastOffset = &t.ServeLastOffset;
  out.LastLength = &t.ServeLastLength;
  out.ChunkSize = &t.ServeChunkSize;
  out.InOrderStreak = &t.ServeSequential;
  out.Repeats = &t.ServeRepeated;
  return true;
}

Int64 TDecksLinkSource::ReadServableChunk(int deck, void* buffer, Int64 index, Int64 offset, Int64 maxCount,
                                          Int64& fileSize) {
  // Set first, so that a refusal does not leave the caller an old size.
  fileSize = 0;
  if (deck < 0 || deck > 3 || !FDecks->Tracks[static_cast<size_t>(deck)]) return -1;
  return FDecks->Tracks[static_cast<size_t>(deck)]->GetServableFileChunk(buffer, index, offset, maxCount,
                                                                         fileSize);
}

bool TDecksLinkSource::StampCharacterOnAudibleDeck(Byte code) {
  TPlaybackTrack* t = FDecks->AudibleTrack();
  // On false the lighting link does not remember the character as received, so it suppresses no
  // echo of it.
  if (t == nullptr) return false;
  t->SetCharacterAtNowTime(code);
  return true;
}

}  // namespace zp
