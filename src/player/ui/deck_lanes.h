// The waveform lanes of the main window: one horizontal lane per deck (Music A, Music B, Karaoke)
// that scrolls the deck's waveform past a fixed play-head, shows its cues, marks and timed
// characters as markers, counts down to its out cues, names the file with its load or stem state,
// and lets the user scrub, drag markers (on the lane under cue editing), record timed characters and
// switch the deck's stems. Idle lanes fold away in the "show only the deck that is playing" mode;
// while one deck's cues are edited only its lane shows, filling the panel. Under the lanes a strip
// reports the song catalogue's indexing.
//
// TZDDeckScrubber holds the lanes; one TZDDeckLane per deck binds a TZDWaveScrubber to the deck's
// TPlaybackTrack. GUI thread only. Times shown on a lane are audible times (track time plus the
// deck's lag compensation); times the user sets on it are converted back.
#pragma once
#include <array>
#include <atomic>
#include <functional>
#include <span>
#include <vector>

#include "audio/analysis/turbulence.h"
#include "audio/decks/playback_track.h"
#include "gui/audio_widgets/wave_scrubber.h"
#include "gui/controls/buttons.h"
#include "gui/controls/panel_label.h"
#include "gui/controls/value_controls.h"
#include "library/catalogue/catalogue_entry.h"

namespace zp {

class TZDDeckScrubber;
class TZDFolder;

// The captions of the three marks (groups 0, 1, 2).
inline constexpr const char16_t* MARK_CAPTIONS[3] = {u"Drop", u"Vox", u"2ndV"};

// The lane colours: the active deck, the inactive music deck that plays next, every other deck.
inline constexpr TZDColor LANE_ACTIVE = 0xFF2FBF4F, LANE_NEXT = 0xFFFFD60A, LANE_OTHER = 0xFFE0402A;

// Failed lane syncs of this run (the first ten are logged).
extern std::atomic<LongInt> GSYNCERRORS;

// The catalogue's karaoke load state (the catalogue's own TKaraokeLoadState) and counters, as the
// lanes' status strip reads them.
struct TKaraokeLoadInfo {
  TKaraokeLoadState State = klsNotLoaded;
  Int64 Indexed = 0, Hashed = 0, Synced = 0, Total = 0, ParcsDone = 0, ParcsTotal = 0;
  // The ready-progress snapshot: finished steps and the fractions (0..1) of the passes in progress.
  Int64 FinishedSteps = 0;
  std::vector<Single> PassesInProgress;
};

// The text and progress (-1: none) of the status strip for a load state.
void CatalogueStatus(const TKaraokeLoadInfo& info, UnicodeString& text, Single& progress);

// The three band envelopes of a track's turbulence records: per record the band's own level (the
// frame's summary) times the gain compensation, capped at 1, written to low, mid and high (as many
// values as the shortest of them and the records hold). The records are read in place.
void BuildLaneBands(std::span<const TTurbulenceRecord> records, Single gain, std::span<Single> low,
                    std::span<Single> mid, std::span<Single> high);
// The same from the levels the analysis keeps beside its records (Tcmd_GenerateTurbulenceData::
// Levels), the same values bit for bit from 12 bytes a record.
void BuildLaneBands(std::span<const TTurbulenceLevels> levels, Single gain, std::span<Single> low,
                    std::span<Single> mid, std::span<Single> high);

// The layout of lanes for count decks under the lanes panel: per deck "panDeck" N holding
// "waveDeck" N, its countdown labels, and its bar "barDeck" N with the Edit, Play, cue and mark
// buttons.
void BuildDeckLaneDesign(TZDControl* lanesPanel, LongInt count);

struct TZDDeckLane {
  TPlaybackTrack* PT = nullptr;  // not owned
  TZDDeckScrubber* Owner = nullptr;
  TZDWaveScrubber* Wave = nullptr;
  TZDPanel* Bar = nullptr;
  std::array<TZDLabel*, 3> CueLabels{};
  TZDButton *EditButton = nullptr, *PlayButton = nullptr;
  TZDButton *InRed = nullptr, *OutRed = nullptr, *InYellow = nullptr, *OutYellow = nullptr,
            *InGreen = nullptr, *OutGreen = nullptr;
  TZDButton *DropButton = nullptr, *VoxButton = nullptr, *Verse2Button = nullptr;
  TZDButton* StemsButton = nullptr;
  UnicodeString WaveKey;
  const void* WaveSource = nullptr;
  Single WaveGain = 0;
  UnicodeString FileCaption;
  UnicodeString MarkerKey;

  void SetPT(TPlaybackTrack* track) { PT = track; }
  // The mouse is over the wave, the bar or a control in the bar.
  bool Hovered() const;
  // The wave shows 30 seconds.
  void ZoomStandard();
  void TrackLoaded() { ZoomStandard(); }
};

class TZDDeckScrubber : public TComponent {
  ZP_CLASS(TZDDeckScrubber, TComponent)
 public:
  // Binds every "waveDeck" N under root and builds the fold container of the lanes.
  void Setup(TZDControl* root, TZDPanel* statusPanel, TZDLabel* statusLabel, TZDProgressBar* statusBar);
  void BindLane(LongInt index, TZDWaveScrubber* wave);
  // Every heartbeat: each lane (its failures contained), the status strip, the folds.
  void UpdatePhysics(Double elapsed);
  void Draw() {}
  void SyncLane(LongInt index);
  void SyncMarkers(LongInt index);
  void SyncStatus();
  void SyncFolds();
  void UnloadTrack(LongInt index);
  LongInt LaneOf(TZDControl* control) const;
  LongInt ButtonGroup(TZDControl* control) const;
  LongInt LaneCount() const { return LongInt(Lanes.size()); }
  // Whether the lane's deck is ready to show: the wave has frames, the deck is neither loading nor
  // failed, and its stream has samples.
  bool LaneReady(LongInt index) const;

  void WaveScrub(TZDControl* sender);
  void WaveFrame(TZDControl* sender);
  void WaveMarkerChanged(TZDControl* sender, TZDWaveMarker* marker);
  void WaveKeyDown(TZDControl* sender, Word& key, TZDShiftState shift);
  void WaveKeyPress(TZDControl* sender, WideChar& key);
  void StemsClick(TZDControl* sender);

  TZDControl* Root = nullptr;
  TZDPanel* StatusPanel = nullptr;
  TZDLabel* StatusLabel = nullptr;
  TZDProgressBar* StatusBar = nullptr;
  TZDFolder* Folder = nullptr;
  std::vector<TZDControl*> Pans;
  std::vector<TZDDeckLane> Lanes;
  bool ActiveDeckOnly = false;
  LongInt SoloLane = -1;
  // The catalogue's load state (unset: no catalogue, no strip).
  std::function<bool(TKaraokeLoadInfo& info)> CatalogueLoadState;

 private:
  TZDDeckLane* LaneOfSender(TZDControl* sender);
  void RebuildWaveform(TZDDeckLane& lane);
  void DropWaveform(TZDDeckLane& lane);
  void FollowDeck(TZDDeckLane& lane);
  // The cue or mark a marker stands for, set to track time t under the deck's exclusive access.
  void SetCueTime(TPlaybackTrack& track, TZDWaveMarkerKind kind, LongInt group, double t);
};

}  // namespace zp
