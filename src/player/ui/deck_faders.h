// The fader bank: the right-hand mixing desk of the main window. Four deck faders (Music A, Music B,
// Karaoke, Tech) and the master, each with a meter; a crossover equaliser that edits the EQ of the
// deck on air or of one stem of it; four gain knobs; a stems toggle with its status line; and, beside
// each deck fader, four stem strips (fader and mute) that open while the deck plays its stems.
//
// The bank owns no audio. A user's change goes to the deck (boost, gain, stem gains and mutes, EQ
// bands) or to the output's master level; every heartbeat (UpdatePhysics) reads the engine back into
// the controls the user is not holding. Meters read the deck's stored analysis through a precomputed
// envelope, not the live audio. Knob and stem edits are saved with the track 800 ms after the user
// lets go, and only while the deck still holds the track that was edited. GUI thread only.
#pragma once
#include <array>
#include <vector>

#include "audio/decks/playback_track.h"
#include "foundation/commands/anon_command.h"
#include "gui/audio_widgets/crossover_eq.h"
#include "gui/audio_widgets/fader.h"
#include "gui/controls/buttons.h"
#include "gui/controls/panel_label.h"
#include "gui/controls/value_controls.h"
#include "player/ui/deck_folder.h"

namespace zp {

class Tmodosc_MultiBandEQ;

// Fader position against level: unity at 0.75, +10 dB at the top.
inline constexpr std::array<Single, 5> TAPER_POS{0.05f, 0.25f, 0.5f, 0.75f, 1.0f};
inline constexpr std::array<Single, 5> TAPER_DB{-60, -30, -10, 0, 10};

// Deck colours of the deck panels: on air, the music deck that plays next, every other deck.
inline constexpr TZDColor DECK_COLOR_ACTIVE = 0xFF2FBF4F;
inline constexpr TZDColor DECK_COLOR_NEXT = 0xFFFFD60A;
inline constexpr TZDColor DECK_COLOR_OTHER = 0xFFE0402A;

// 10^(db/20).
Single DbToGain(Single db);
// The fader taper: position 0..1 to a linear gain (a straight line to silence below 0.05).
Single ZDFaderToGain(Single pos);
// Its inverse, clamped to 0..1.
Single ZDGainToFader(Single gain);
// The meter taper: a linear peak to 0..1 through -60, -24, -12, -3 and 0 dB.
Single MeterFromPeak(Single peak);
// The colour of everything that shows the EQ link: the current palette's accent.
TZDColor EqLink();

// Where a meter read starts so that no peak between two heartbeats is missed: the stem meters from
// the last read position (seconds) unless the deck jumped (back, or 0.5 s or more ahead); the deck
// meters from the record after the last one read unless more than 64 records lie between.
Double StemReadFrom(Double last, Double pos);
LongInt EnvelopeReadFrom(LongInt cursor, LongInt k);

// The colour of a deck's caption: green on air, yellow for the music deck that plays next, red else.
TZDColor DeckColor(LongInt deck);

struct TZDFaderTrack {
  TPlaybackTrack* PT = nullptr;  // not owned
  void SetPT(TPlaybackTrack* t) { PT = t; }
};

// The deck whose EQ the equaliser shows; SetTrackNumber marks it stale (whatever the argument), so
// the next heartbeat reads the EQ from the engine again.
struct TZDEQLink {
  LongInt TrackNumber = -1;
  void SetTrackNumber(LongInt) { TrackNumber = -1; }
};

// An EQ stage kept alive while shown: a deck's own (held by its chain) or a stem's (held by its holder).
struct TEQStageHolder {
  TChainH<Tmodosc_MultiBandEQ> DeckEQ;
  IPtr<IHolder<Tmodosc_MultiBandEQ>> StemEQ;
  Tmodosc_MultiBandEQ* Get() const { return DeckEQ ? DeckEQ.get() : StemEQ ? StemEQ->GetHolding() : nullptr; }
  explicit operator bool() const { return Get() != nullptr; }
};

class TZDDeckFaders : public TComponent {
  ZP_CLASS(TZDDeckFaders, TComponent)
 public:
  static constexpr Int64 SaveDelayMs = 800;
  static constexpr Double MeterHalfLifeMs = 180;
  static constexpr Int64 MaxStepMs = 250;

  // Binds the equaliser and the five faders (Music A, Music B, Karaoke, Tech, master), the knobs,
  // stems button and label found beside the equaliser, makes the fold container and the stem strips.
  // The controls stay the window's; the bank goes with the window before its controls are used again.
  void Setup(TZDCrossoverEQ* eq, const std::array<TZDFader*, 5>& faders);
  // Waits for the saves still running: they use the decks.
  void BeginDetach() override;

  // The heartbeat's work (the argument is not used: the bank measures its own step) and drawing (the
  // host draws on its own frame timer, so nothing).
  void UpdatePhysics(Double elapsed);
  void Draw() {}

  Single GetFaderPos(LongInt index);
  void SetFaderPos(LongInt index, Single pos);
  Single DeckPeak(LongInt deck);
  Single MasterVU();

  LongInt ActiveEQTrack();
  TEQStageHolder CurrentEQ(LongInt& deck, LongInt& stem);
  void PollActiveEQTrack();
  void SyncFromEQ();
  void SyncFolds();
  void SyncHighlights();
  void SyncGainKnobs();
  void SyncStemFaders(Double step);
  void SyncStemsButton();
  void PollSpectrum();
  void CreateStemFaders();
  bool StemFaderOf(const TZDControl* control, LongInt& deck, LongInt& stem) const;

  // Event handlers.
  void FaderChange(TZDControl* sender);
  void FaderMouseDown(TZDControl* sender);
  void FaderPaint(TZDControl* sender, TZDCanvas* canvas);
  void GainChange(TZDControl* sender);
  void StemFaderChange(TZDControl* sender);
  void StemMuteClick(TZDControl* sender);
  void StemsButtonClick(TZDControl* sender);
  void EQChange(TZDControl* sender, TZDEQPart part, LongInt index);
  void EQChangeEnd(TZDControl* sender);
  void EQPaint(TZDControl* sender, TZDCanvas* canvas);
  void EQMouseMove(Single x, Single y);
  void EQMouseLeave();
  // The badge text over the equaliser ("EQ: Music B", "EQ: Vocals (Music B)"); empty when nothing is lit.
  UnicodeString BadgeText();

  TZDCrossoverEQ* EQ = nullptr;
  std::array<TZDFader*, 5> Faders{};
  std::array<TZDKnob*, 4> Knobs{};
  TZDButton* StemsButton = nullptr;
  TZDLabel* StemsLabel = nullptr;
  TZDFolder* Folder = nullptr;
  std::vector<TZDFaderTrack> Tracks;
  TZDEQLink EQLink;
  bool ActiveDeckOnly = false;
  bool HideStems = false;
  Single StripWidth = 0;
  std::array<std::array<TZDFader*, 4>, 4> StemFaders{};
  std::array<std::array<TZDPanel*, 4>, 4> StemStrips{};
  std::array<std::array<TZDButton*, 4>, 4> StemMutes{};
  LongInt StemEQDeck = -1, StemEQStem = -1;
  LongInt EQDeckLit = -1, StemLitDeck = -1, StemLitStem = -1;
  UnicodeString EQKey;
  TEQStageHolder ShownEQ, SpectrumEQ;
  Int64 SpectrumStamp = 0;
  Double SpectrumLag = 0;
  bool Syncing = false;
  TZDRect BadgeRect;
  bool BadgeHot = false;
  std::array<Single, 4> Peak{}, Level{};
  std::array<Single, 5> Meter{};
  std::array<std::array<Single, 4>, 4> StemMeter{};
  std::array<std::vector<Single>, 4> Envelope;
  std::array<const void*, 4> EnvSource{};
  std::array<Double, 4> EnvGain{}, EnvRate{};
  std::array<LongInt, 4> EnvCursor{-1, -1, -1, -1};
  std::array<Double, 4> StemPos{-1, -1, -1, -1};
  std::array<Int64, 4> GainEdited{}, StemEdited{};
  Int64 LastTick = 0;
  // The params file of the track each pending save belongs to (a deck that changed track since is
  // not saved).
  std::array<UnicodeString, 4> GainEditedFile, StemEditedFile;
  // The saves handed to the background processor (one command each, not waited for); counted for tests.
  LongInt SavesStarted = 0;
  // Saves the track's params in the background when the deck still holds the track of file.
  void StartSave(TPlaybackTrack* t, const UnicodeString& file);

 private:
  TPlaybackTrack* Track(LongInt deck) const;
  // The deck's track unless it is loading: the loader holds the track lock for a whole load, and the
  // GUI only tries it, never waits.
  TPlaybackTrack* ReadyTrack(LongInt deck) const;
  // Saves the deck's params in the background when it still holds the track of file.
  void SaveTrackLater(LongInt deck, const UnicodeString& file);
  bool SameTrack(LongInt deck, const UnicodeString& file) const;
  void RepaintAll();
  std::vector<IPtr<IHolder<TAnonymousCommand<bool>>>> FSaves;
};

// The track's identity for the deferred saves: its params file while it is loaded, else empty.
UnicodeString LoadedParamsFile(TPlaybackTrack* t);

}  // namespace zp
