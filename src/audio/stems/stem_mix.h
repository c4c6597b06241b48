// Live stem mixing on a deck: a source that plays one stem file in step with the deck, a loaded stem
// with its equaliser, level and meter envelope, the chain stage that crossfades between the deck's own
// audio and the sum of its stems, and the measurement that lines the stems up with the deck.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <string_view>
#include <vector>

#include "audio/effects/equalisers.h"
#include "audio/graph/oscillator.h"
#include "audio/sources/sound_stream.h"
#include "audio/sources/stream_oscillator.h"
#include "foundation/objects/holders.h"

namespace zp {

inline constexpr int STEM_COUNT = 4;
// The stem order, fixed everywhere: files, params keys, channels.
inline constexpr std::array<std::u16string_view, STEM_COUNT> STEM_NAMES{u"vocals", u"drums", u"bass",
                                                                        u"other"};
inline constexpr std::array<std::u16string_view, STEM_COUNT> STEM_CAPTIONS{u"Vocals", u"Drums", u"Bass",
                                                                           u"Other"};
// Default crossovers of a stem equaliser in Hz.
inline constexpr std::array<Single, STEM_COUNT> STEM_EQ_XOVER_DEFAULTS{50.0f, 425.0f, 900.0f, 4000.0f};

// Plays one stem file at the frame the deck is playing, so the stem follows the deck's starts, pauses
// and seeks.
class TStemSource : public TOscillatorObject {
  ZP_CLASS(TStemSource, TOscillatorObject)
 public:
  ~TStemSource() override;
  // Opens the stem (read, denying other writers) for the deck; raises when the file cannot be opened.
  static TStemSource* CreateFor(TSoundStreamOscillator* deck, const UnicodeString& fileName);

  NativeInt MasterStreamSampleRate() override;
  void o(ToscMessageType mt, TStereoSoundSample& sample, Int64 time) override;
  bool IsIdle() override;

  TSoundStreamOscillator* Deck = nullptr;  // not owned
  std::unique_ptr<TSoundStream> Stream;
  // Stem sample rate over the deck stream's rate (1 when either is unknown).
  double Ratio = 1.0;
  // Lag in stem frames added to every mapped position.
  double Offset = 0.0;
  Single Gain = 1.0f;
};

// One loaded stem: its source, a five-band equaliser attached to the source, the level the mix applies
// and a 10 ms peak envelope of the whole stem for the meters.
class TStemChannel : public TObject {
  ZP_CLASS(TStemChannel, TObject)
 public:
  TStemChannel();
  ~TStemChannel() override;
  // Takes ownership of source.
  static TStemChannel* Create(const UnicodeString& name, TStemSource* source);

  void BuildEnvelope();
  // The meter level between two deck times in seconds (at most 65 envelope values), times the level.
  Single PeakBetween(double t0, double t1) const;
  bool EQFlat() const;

  UnicodeString Name;
  TStemSource* Source = nullptr;  // owned
  IPtr<IHolder<Tmodosc_MultiBandEQ>> Equaliser;
  std::atomic<Single> Level{1.0f};
  std::atomic<bool> EqualiserFlat{true};
  std::vector<Single> Envelope;
};

// Channels owned by whoever holds the list.
using TStemChannels = std::vector<TOwned<TStemChannel>>;
// Channels seen by the mix stage, owned elsewhere.
using TStemChannelRefs = std::vector<TStemChannel*>;

// The deck's stem stage: passes the deck's audio through, or replaces it by the sum of the channels,
// with a 2205-sample crossfade whenever stems are switched on or off.
class Tmodosc_StemMix : public TSoundModifierOscillator {
  ZP_CLASS(Tmodosc_StemMix, TSoundModifierOscillator)
 public:
  static constexpr LongInt FADE_STEPS = 2205;
  static constexpr double FADE_STEP = 1.0 / FADE_STEPS;

  void Init() override;
  void o(ToscMessageType mt, TStereoSoundSample& sample, Int64 time) override;
  // Replaces the channel list (the old channels are not freed); an empty list drops to deck audio at
  // once. Called only under the deck's sampling lock.
  void SetChannels(const TStemChannelRefs& channels);
  const TStemChannelRefs& GetChannels() const { return Channels; }

  TStemChannelRefs Channels;
  std::atomic<bool> Engaged{false};
  // The crossfade position, 0 (deck audio) .. 1 (stem sum): MixSteps / 2205, counted in whole steps so
  // that a fade always takes exactly 2205 samples.
  Single Mix = 0.0f;
  LongInt MixSteps = 0;
};

// Compares the sum of the stems with the deck's own audio and gives the lag (stem frames), the
// least-squares gain and the normalised correlation of the best match.
void MeasureStemAlignment(TSoundStream* reference, const std::vector<TSoundStream*>& stems, double& lag,
                          double& gain, double& match, double ratio);

}  // namespace zp
