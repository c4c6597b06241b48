// The waveform lanes: binding, the per-heartbeat sync of each lane with its deck (waveform, caption,
// colour, play-head, markers, countdowns), the user's edits on a lane and the catalogue strip.
#include "player/ui/deck_lanes.h"

#include <cmath>
#include <cstddef>

#include "audio/decks/deck_controller.h"
#include "audio/decks/jukebox.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"
#include "foundation/base/log.h"
#include "foundation/platform/paths.h"
#include "player/ui/deck_folder.h"

namespace zp {

// Builds the waveform lanes, binds their controls and keeps each lane in step with its deck.
// BuildDeckLaneDesign names the controls by the same pattern that Setup and BindLane search for,
// so the names must change together. On each heartbeat UpdatePhysics syncs every lane, then the
// status strip and the folds, while WaveFrame moves the play-head between heartbeats. WaveKey and
// MarkerKey remember what was last drawn, so waveform and markers are rebuilt only on a change.
// Times gain the lag compensation on their way to the wave and lose it on the way back. This
// counter of failed lane syncs is shared by all lanes and limits the log.
std::atomic<LongInt> GSYNCERRORS{0};

namespace {
// The order is shared with the rows of kButtonColors and the fields table in BindLane, and the
// first two entries are the toggles; moving a name means moving all of them.
constexpr const char16_t* kLaneButtons[11] = {u"Edit",     u"Play",      u"InRed",   u"OutRed",
                                              u"InYellow", u"OutYellow", u"InGreen", u"OutGreen",
                                              u"Drop",     u"Vox",       u"Verse2"};
// Colour and down colour of the bar's buttons (Edit and Play take the bar's own look).
constexpr TZDColor kButtonColors[11][2] = {{0, 0},
                                           {0, 0},
                                           {0xFF800000, 0xFFFF0000},
                                           {0xFF800000, 0xFFFF0000},
                                           {0xFF808000, 0xFFFFFF00},
                                           {0xFF808000, 0xFFFFFF00},
                                           {0xFF008000, 0xFF00FF00},
                                           {0xFF008000, 0xFF00FF00},
                                           {0xFF444444, 0xFFCCCCCC},
                                           {0xFF7F007F, 0xFFFF00FF},
                                           {0xFF1F007F, 0xFF3F00FF}};

template <class T>
T* Named(TZDControl* parent, const UnicodeString& name) {
  T* c = NewControl<T>(parent);
  c->SetName(name);
  return c;
}

// A failed load counts as busy as well: in neither state does a lane use the deck's stream.
bool TrackBusy(TTrackState s) {
  return s == tsLoading || s == tsFailedToLoad;
}

// Holds the deck's exclusive access for a cue write and the save that follows.
struct TExclusive {
  // The destructor gives the access back even when the save raises. T is a reference, so the track
  // must outlive this object.
  explicit TExclusive(TPlaybackTrack& t) : T(t) { T.NeedExclusive(); }
  ~TExclusive() { T.NoNeedExclusive(); }
  TPlaybackTrack& T;
};
}  // namespace

// Makes count lanes under lanesPanel, each with a wave, three countdown labels and a button bar
// that stays hidden until SyncLane finds the lane hovered.
void BuildDeckLaneDesign(TZDControl* lanesPanel, LongInt count) {
  for (LongInt i = 0; i < count; ++i) {
    const UnicodeString deck = u"Deck" + IntToStr(i);
    auto* pan = Named<TZDPanel>(lanesPanel, u"pan" + deck);
    // Three lanes fill the deck area above the status strip without the last one's bottom cut off.
    pan->SetHeight(138);
    pan->SetAlign(zalTop);
    auto* cues = Named<TZDPanel>(pan, u"panCues" + deck);
    cues->SetWidth(64);
    cues->SetAlign(zalRight);
    for (LongInt c = 0; c < 3; ++c) {
      auto* l = Named<TZDLabel>(cues, u"lbl" + deck + u"Cue" + IntToStr(c));
      // The labels stand 26 apart: tops at 8, 34 and 60.
      l->SetBounds(4, 8 + Single(c) * 26, 56, 22);
      // Red, yellow and green for groups 0, 1 and 2, in line with the In and Out buttons of the
      // bar.
      l->Color = c == 0 ? 0xFFE0402A : c == 1 ? 0xFFFFD60A : 0xFF2FBF4F;
      l->SetVisible(false);
    }
    // The lane's standard zoom is set before the wave is on a surface, so it starts there instead of
    // gliding to it from the control's default.
    auto* wave = New<TZDWaveScrubber>();
    wave->SetName(u"wave" + deck);
    wave->SetVisibleSeconds(30);
    wave->SetParent(pan);
    wave->SetAlign(zalClient);
    auto* bar = Named<TZDPanel>(pan, u"bar" + deck);
    bar->SetBounds(6, 18, 0, 26);
    Single width = 0;
    for (LongInt b = 0; b < 11; ++b) {
      auto* btn = Named<TZDButton>(bar, u"btn" + deck + kLaneButtons[b]);
      btn->SetCaption(kLaneButtons[b]);
      btn->SetWidth(b < 2 ? 54 : 60);
      btn->SetAlign(zalLeft);
      btn->SetTag(i);
      btn->Toggle = b < 2;
      // A colour of 0 in the table means the button keeps its default look.
      if (kButtonColors[b][0] != 0) {
        btn->Color = kButtonColors[b][0];
        btn->DownColor = kButtonColors[b][1];
      }
      width += btn->Width;
    }
    // The bar is exactly as wide as its buttons: 2 * 54 + 9 * 60 = 648.
    bar->SetWidth(width);
    bar->SetVisible(false);
    // The bar overlaps the wave, its sibling, and has to lie above it to be seen and clicked.
    bar->BringToFront();
  }
}

// ---- the lane ----------------------------------------------------------------------------------

bool TZDDeckLane::Hovered() const {
  if (Wave && Wave->GetMouseOver()) return true;
  if (!Bar) return false;
  if (Bar->GetMouseOver()) return true;
  // The buttons are asked one by one so that the bar, which is shown only while the lane is
  // hovered, does not vanish when the pointer moves onto one of them.
  for (TZDControl* c : Bar->Children)
    if (c->GetMouseOver()) return true;
  return false;
}

void TZDDeckLane::ZoomStandard() {
  if (Wave) Wave->SetVisibleSeconds(30);
}

// ---- the strip and the bands ---------------------------------------------------------------------

void CatalogueStatus(const TKaraokeLoadInfo& info, UnicodeString& text, Single& progress) {
  text.clear();
  // A progress of -1 means there is nothing to measure, and SyncStatus then hides the bar.
  progress = -1;
  if (info.State == klsIndexing) {
    text = u"* Indexing Karaoke * " + IntToStr(info.Indexed) + u" / " + IntToStr(info.Total) + u" files";
    double fractions = 0;
    for (Single f : info.PassesInProgress) fractions += f;
    // Passes under way count by their finished fraction: 4 finished steps and two passes at 0.5
    // and 0.25 give 4.75 / 6 = 0.79. With no steps at all the division is skipped and progress
    // stays -1.
    const double steps = double(info.FinishedSteps) + double(info.PassesInProgress.size());
    if (steps > 0) progress = Single((double(info.FinishedSteps) + fractions) / steps);
  } else if (info.State == klsUsable || info.State == klsSyncing) {
    text = IntToStr(info.Indexed) + u" indexed";
    if (info.Hashed > 0) text += u" | " + IntToStr(info.Hashed) + u" hashed";
    if (info.Total > 0) text += u" | " + IntToStr(info.Synced) + u"/" + IntToStr(info.Total) + u" synced";
    if (info.ParcsTotal > 0)
      text += u" | " + IntToStr(info.ParcsDone) + u"/" + IntToStr(info.ParcsTotal) + u" parcs";
    // Syncing has the first claim on the bar; the parcs drive it otherwise, and only until they
    // are all done.
    if (info.State == klsSyncing && info.Total > 0)
      progress = Single(double(info.Synced) / double(info.Total));
    else if (info.ParcsTotal > 0 && info.ParcsDone < info.ParcsTotal)
      progress = Single(double(info.ParcsDone) / double(info.ParcsTotal));
  }
  // Only a real progress is clamped, since clamping -1 would turn "no bar" into an empty one.
  if (progress >= 0) progress = std::clamp(progress, 0.0f, 1.0f);
}

namespace {
// The byte offset of a band's own level (the frame's summary) in a record. The three lie in cache
// lines of their own and the records lie 904 bytes apart: a walk over the records needs three lines
// a record.
constexpr size_t LevelOffset(size_t band) {
  // The sum leads to Summaries[0].Level, the very field that put reads below. If one changes the
  // other must follow, or the prefetch fetches lines that are not used.
  return offsetof(TTurbulenceRecord, Collections) + band * sizeof(TTurbulenceCollection) +
         offsetof(TTurbulenceCollection, Summaries) + offsetof(TVUSummary, Level);
}
// Records whose lines are requested ahead of the one read. A 6-minute track's records (14.6 MB) are
// seldom in the cache by the time its waveform is built, and the walk waits on memory; requesting
// the lines 16 records ahead took about a sixth off it.
constexpr size_t kPrefetchAhead = 16;
}  // namespace

// Writes one value per band and record, scaled by gain. The caller provides the storage; nothing
// is written past the shortest of the four spans.
void BuildLaneBands(std::span<const TTurbulenceRecord> records, Single gain, std::span<Single> low,
                    std::span<Single> mid, std::span<Single> high) {
  const size_t n = std::min({records.size(), low.size(), mid.size(), high.size()});
  const TTurbulenceRecord* r = records.data();
  Single* lo = low.data();
  Single* mi = mid.data();
  Single* hi = high.data();
  // Loud records are cut off at full height: a level of 0.8 at a gain of 1.5 would be 1.2 and
  // becomes 1.
  const auto put = [&](size_t i) {
    lo[i] = std::min(1.0f, r[i].Collections[0].Summaries[0].Level * gain);
    mi[i] = std::min(1.0f, r[i].Collections[1].Summaries[0].Level * gain);
    hi[i] = std::min(1.0f, r[i].Collections[2].Summaries[0].Level * gain);
  };
  // The prefetch loop stops 16 records early so that its look-ahead stays inside the array: with
  // 100 records it runs for 0..83, and the last one requests record 99. With 16 records or fewer
  // it does not run.
  const size_t lead = n > kPrefetchAhead ? n - kPrefetchAhead : 0;
  size_t i = 0;
  for (; i < lead; ++i) {
    const char* ahead = reinterpret_cast<const char*>(r + i + kPrefetchAhead);
    __builtin_prefetch(ahead + LevelOffset(0));
    __builtin_prefetch(ahead + LevelOffset(1));
    __builtin_prefetch(ahead + LevelOffset(2));
    put(i);
  }
  // Carries on with the same i, so the tail is filled exactly once.
  for (; i < n; ++i) put(i);
}

// The compact form needs no prefetch. Its cap and its cut to the shortest span must stay as in the
// overload above, because RebuildWaveform may use either for a track.
void BuildLaneBands(std::span<const TTurbulenceLevels> levels, Single gain, std::span<Single> low,
                    std::span<Single> mid, std::span<Single> high) {
  const size_t n = std::min({levels.size(), low.size(), mid.size(), high.size()});
  const TTurbulenceLevels* r = levels.data();
  Single* lo = low.data();
  Single* mi = mid.data();
  Single* hi = high.data();
  for (size_t i = 0; i < n; ++i) {
    lo[i] = std::min(1.0f, r[i].Band[0] * gain);
    mi[i] = std::min(1.0f, r[i].Band[1] * gain);
    hi[i] = std::min(1.0f, r[i].Band[2] * gain);
  }
}

// ---- binding ------------------------------------------------------------------------------------

void TZDDeckScrubber::Setup(TZDControl* root, TZDPanel* statusPanel, TZDLabel* statusLabel,
                            TZDProgressBar* statusBar) {
  // Finds the lanes by name, binds them, then creates the folder that opens and shuts their
  // panels. Without a root no lane is bound and there is no folder, which SyncFolds allows for.
  Root = root;
  StatusPanel = statusPanel;
  StatusLabel = statusLabel;
  StatusBar = statusBar;
  SoloLane = -1;
  if (!Root) return;
  std::vector<TZDWaveScrubber*> waves;
  // The number of lanes is found by probing waveDeck0, waveDeck1 and so on. The first gap ends the
  // search: with 0, 1 and 3 present, two lanes are bound.
  for (;;) {
    auto* w = dynamic_cast<TZDWaveScrubber*>(Root->FindByName(u"waveDeck" + IntToStr(LongInt(waves.size()))));
    if (!w) break;
    waves.push_back(w);
  }
  // The vector gets its full size before any lane is bound, so elements do not move while BindLane
  // fills them.
  Lanes.resize(waves.size());
  for (size_t i = 0; i < waves.size(); ++i) BindLane(LongInt(i), waves[i]);
  Folder = NewControl<TZDFolder>(Root);
  Folder->SetName(u"foldDeckLanes");
  for (size_t i = 0; i < waves.size(); ++i) {
    TZDControl* pan = Root->FindByName(u"panDeck" + IntToStr(LongInt(i)));
    // Without a panel of its own the wave itself is folded. One entry is added for every lane,
    // which keeps the index in Pans equal to the lane number, as SyncFolds needs.
    if (!pan) pan = waves[i];
    Pans.push_back(pan);
    Folder->Add(pan, true);
  }
}

// Wires one wave's events to this object and fetches the lane's other controls. NeedControl raises
// on a missing one, so a lane that is bound has all its labels and buttons.
void TZDDeckScrubber::BindLane(LongInt index, TZDWaveScrubber* wave) {
  TZDDeckLane& l = Lanes[size_t(index)];
  const UnicodeString deck = u"Deck" + IntToStr(index);
  l.Owner = this;
  l.Wave = wave;
  // The handlers capture this object and not the lane; each finds its lane again from the sender
  // through LaneOf. The object has to outlive the events of the wave.
  wave->OnScrub = [this](TZDControl* s) { WaveScrub(s); };
  wave->OnFrame = [this](TZDControl* s) { WaveFrame(s); };
  wave->OnMarkerChanged = [this](TZDControl* s, TZDWaveMarker* m) { WaveMarkerChanged(s, m); };
  wave->OnKeyDown = [this](TZDControl* s, Word& k, TZDShiftState sh) { WaveKeyDown(s, k, sh); };
  wave->OnKeyPress = [this](TZDControl* s, WideChar& k) { WaveKeyPress(s, k); };
  l.ZoomStandard();
  for (LongInt c = 0; c < 3; ++c)
    l.CueLabels[size_t(c)] = NeedControl<TZDLabel>(Root, u"lbl" + deck + u"Cue" + IntToStr(c));
  l.Bar = NeedControl<TZDPanel>(Root, u"bar" + deck);
  // Must list the fields in the order of kLaneButtons, as the loop below pairs them by index.
  TZDButton** fields[11] = {&l.EditButton, &l.PlayButton, &l.InRed,       &l.OutRed,
                            &l.InYellow,   &l.OutYellow,  &l.InGreen,     &l.OutGreen,
                            &l.DropButton, &l.VoxButton,  &l.Verse2Button};
  for (LongInt b = 0; b < 11; ++b) *fields[b] = NeedControl<TZDButton>(Root, u"btn" + deck + kLaneButtons[b]);
  // Cue editing happens in the cue-edit panel: the bar keeps only its Edit button.
  for (LongInt b = 1; b < 11; ++b) {
    TZDButton* btn = *fields[b];
    // Only a button still visible gives up its width, so one already hidden is not subtracted
    // twice. From the design's 648 this leaves 54, the Edit button.
    if (btn->Visible) {
      l.Bar->SetWidth(l.Bar->Width - btn->Width);
      btn->SetVisible(false);
    }
  }
  auto* s = NewControl<TZDButton>(l.Bar);
  s->SetName(u"btn" + deck + u"Stems");
  s->SetTag(index);
  s->SetAlign(zalLeft);
  s->SetWidth(54);
  s->TabStop = false;
  s->Color = 0xFF5A2D82;
  s->DownColor = 0xFFB46CFF;
  s->Toggle = true;
  s->SetCaption(u"Stems");
  s->FontStyle = TZDFontStyles{zfsBold};
  s->Hint =
      u"Split this track into vocals, drums, bass and other, each on its own fader with its own EQ (made "
      u"once, "
      u"then cached and shared through the cloud; Settings > Stems). Press again for the track as it is.";
  s->OnClick = [this](TZDControl* c) { StemsClick(c); };
  // Stays hidden until SyncLane first finds a track in the lane.
  s->SetVisible(false);
  l.StemsButton = s;
}

// ---- the heartbeat -------------------------------------------------------------------------------

void TZDDeckScrubber::UpdatePhysics(Double) {
  // The try stands inside the loop, so a lane that raises does not keep the others, the status
  // strip or the folds from being updated.
  for (LongInt i = 0; i < LaneCount(); ++i) {
    try {
      SyncLane(i);
    } catch (const std::exception& e) {
      // The count is raised before the test, so ten failures are logged in total and later ones
      // are only counted.
      if (++GSYNCERRORS <= 10) {
        const auto* ex = dynamic_cast<const Exception*>(&e);
        Log(u"ZDDecks.SyncLane(" + IntToStr(i) + u") raised " + (ex ? ex->ClassName() : u"Exception") +
            u": " + ExceptionMessage(e) + u" " + u"in TZDDeckScrubber::SyncLane");
      }
    }
  }
  SyncStatus();
  SyncFolds();
}

// SyncLane and WaveFrame ask this before FollowDeck and SyncMarkers, which use the track without a
// test of their own. The state is read before the stream, so a loading deck is turned away first.
bool TZDDeckScrubber::LaneReady(LongInt index) const {
  const TZDDeckLane& l = Lanes[size_t(index)];
  if (!l.PT || !l.Wave || l.Wave->FrameCount() < 1) return false;
  if (TrackBusy(l.PT->TrackState.load())) return false;
  return l.PT->PlayState().StreamReady;
}

// Forgets the key and the source with the picture; if they stayed, RebuildWaveform would take the
// same track for already drawn and leave the lane empty.
void TZDDeckScrubber::DropWaveform(TZDDeckLane& l) {
  if (l.Wave->FrameCount() > 0) l.Wave->ClearWaveform();
  l.WaveKey.clear();
  l.WaveSource = nullptr;
  l.FileCaption.clear();
}

// Redraws the lane from the deck's analysis when the track, the analysis or the gain changed.
// SyncLane calls it with a track and a wave in place. Any early return leaves the keys such that
// the next heartbeat tries again.
void TZDDeckScrubber::RebuildWaveform(TZDDeckLane& l) {
  TPlaybackTrack& t = *l.PT;
  const TTrackState state = t.TrackState.load();
  if (state == tsLoading) {
    // The test keeps a loading deck from clearing an already empty lane on every heartbeat.
    if (l.Wave->FrameCount() > 0 || !l.WaveKey.empty()) DropWaveform(l);
    return;
  }
  const TTurbHolder turb = t.TurbH();
  Tcmd_GenerateTurbulenceData* analysis = turb ? turb->o() : nullptr;
  if (!analysis) {
    if (l.Wave->FrameCount() > 0 || !l.WaveKey.empty()) DropWaveform(l);
    return;
  }
  const UnicodeString key = t.ParamsFileName.Get();
  const Single gain = t.TotalGainCompensation();
  // The analysis object is compared as well as the file, since a track can be analysed anew. A
  // gain moving from 1 to 1.00005 is ignored, while a move to 1.01 redraws.
  if (key == l.WaveKey && analysis == l.WaveSource && std::fabs(gain - l.WaveGain) <= 0.0001f) return;
  // The loader holds this lock for a whole load: the GUI never waits for it.
  if (!t.TransitionLock.TryLock()) return;
  try {
    const double length = t.LengthInSeconds();
    // The state is read again under the lock because it may have changed since the first look. An
    // unfinished analysis, no stream or a zero length leaves the old key, so the work is retried.
    if (t.TrackState.load() != tsLoading && analysis->IsComplete() && analysis->GetCount() > 0 &&
        t.PlayState().StreamReady && length > 0) {
      // The bands are written straight into the wave's own storage, from the levels the analysis
      // keeps beside its records where it has them (a walk over the records reads three cache lines
      // of every 904-byte record and waits on memory for most of it).
      const std::span<const TTurbulenceRecord> records = analysis->Records();
      const std::span<const TTurbulenceLevels> levels = analysis->Levels();
      // The second argument is records per second: 3600 records over 180 s make 20. It ties the
      // picture to the track's time.
      l.Wave->FillWaveform(LongInt(records.size()), double(records.size()) / length,
                           [&](std::span<Single> low, std::span<Single> mid, std::span<Single> high) {
                             // The compact levels serve only when there is one for each record;
                             // otherwise the wave's frames would not all be filled.
                             if (levels.size() == records.size())
                               BuildLaneBands(levels, gain, low, mid, high);
                             else
                               BuildLaneBands(records, gain, low, mid, high);
                           });
      l.FileCaption = ExtractFileName(t.Karaoke.load() ? t.MainKaraokeFile() : t.GetVideoFileFromParams());
      // The key, source and gain are noted only once the waveform is in place, so a fill that
      // raises is tried again.
      l.WaveKey = key;
      l.WaveSource = analysis;
      l.WaveGain = gain;
      // A new waveform needs its markers laid out again, even where their times happen to match
      // the old ones.
      l.MarkerKey.clear();
    }
  } catch (...) {
    // The loader needs this lock, so it is released before the exception travels on to
    // UpdatePhysics.
    t.TransitionLock.Unlock();
    throw;
  }
  t.TransitionLock.Unlock();
}

// Brings one lane up to date. The waveform comes first, because the caption uses the file name it
// stores and LaneReady wants its frames. Setters are mostly called only on a difference, so an
// idle lane is not redrawn.
void TZDDeckScrubber::SyncLane(LongInt index) {
  TZDDeckLane& l = Lanes[size_t(index)];
  TPlaybackTrack* t = l.PT;
  TZDWaveScrubber* w = l.Wave;
  if (!w) return;
  const bool showBar = t != nullptr && l.Hovered();
  if (l.Bar && l.Bar->Visible != showBar) l.Bar->SetVisible(showBar);
  if (!t) {
    if (!w->GetCaption().empty()) w->SetCaption(u"");
    return;
  }
  RebuildWaveform(l);
  const TTrackState state = t->TrackState.load();
  UnicodeString caption;
  if (state == tsLoading)
    caption = u"Loading...";
  else if (state == tsFailedToLoad)
    caption = u"Error: " + t->LoadErrorText.Get();
  else
    caption = l.FileCaption;
  // The stem status follows the file name in brackets; while stems are being made a progress of
  // 0.456 adds "46%", and a negative one adds nothing.
  if (state != tsLoading && t->StemsWanted()) {
    UnicodeString status = t->StemStatus();
    if (!status.empty()) {
      const Single p = t->StemProgress();
      if (t->StemState() == stmGenerating && p >= 0) status += u" " + IntToStr(Round(p * 100)) + u"%";
      caption += u"     [" + status + u"]";
    }
  }
  if (w->GetCaption() != caption) w->SetCaption(caption);
  ZDSetDownSilently(l.StemsButton, t->StemsWanted());
  // Edit shows as pressed only on the lane that is alone on show, whichever way it got there.
  ZDSetDownSilently(l.EditButton, SoloLane == index);
  if (l.StemsButton && !l.StemsButton->Visible) l.StemsButton->SetVisible(true);
  // Markers can be moved only while this lane is the solo lane.
  w->MarkersLocked = SoloLane != index;
  TzpDecks* d = Decks.load();
  TZDColor color = LANE_OTHER;
  if (d) {
    // The inactive music deck is the other of the two music decks while one of them is on the air
    // (the controller's own field follows only once the transition has run out).
    const Int64 active = d->ActiveIndex.load();
    // With deck 0 on air the next is 1, and the reverse; with deck 2 or 3 on air the controller's
    // own choice is used.
    const Int64 next = active == 0 || active == 1 ? 1 - active : d->InactiveIndex.load();
    if (active == index)
      color = LANE_ACTIVE;
    else if (next == index)
      color = LANE_NEXT;
  }
  if (w->GetLaneColor() != color) w->SetLaneColor(color);
  const bool ready = LaneReady(index);
  if (ready) {
    FollowDeck(l);
    SyncMarkers(index);
  } else if (w->GetPlaying()) {
    // Without a usable stream the wave is stopped, so its play-head does not run on by itself.
    w->SetPlaying(false);
  }
  // The countdowns: the last minute blinks (a wave of about 0.94 s) while the deck plays; a deck at
  // rest shows it steady, so an idle window draws nothing.
  const double blink = t->GetIsPlaying() ? (std::sin(double(GetTicker()) / 150.0) + 1) / 2 : 1.0;
  for (LongInt c = 0; c < 3; ++c) {
    TZDLabel* label = l.CueLabels[size_t(c)];
    const double r = ready ? double(t->TimeToOut(c)) : -1;
    // Hidden for a cue already passed, for one more than 10000 s away and for a lane that is not
    // ready, whose r is -1. In the last 60 s the label is also hidden for the dark half of each
    // blink; at rest blink is 1, so it stays.
    const bool hide = r < 0.0001 || r > 10000 || (r <= 60 && blink < 0.5);
    if (hide) {
      if (label->Visible) label->SetVisible(false);
      continue;
    }
    const Int64 secs = Int64(r);
    const Int64 s = secs % 60;
    // Fractions are cut off and the seconds padded: 125.9 s reads "-2:05".
    const UnicodeString text = u"-" + IntToStr(secs / 60) + (s < 10 ? u":0" : u":") + IntToStr(s);
    if (label->GetCaption() != text) label->SetCaption(text);
    if (!label->Visible) label->SetVisible(true);
  }
  // Play already shows as pressed while a transition is heading for this deck, before it is heard.
  const bool towards = d && d->Jukebox.FadeState != fsNormal && d->Jukebox.Pending.Deck == index;
  ZDSetDownSilently(l.PlayButton, t->GetIsPlaying() || towards);
}

// Called from the heartbeat and from every wave frame, so it only reads the deck and moves the
// play-head. The lag is added because the whole lane, markers included, is shown in compensated
// time.
void TZDDeckScrubber::FollowDeck(TZDDeckLane& l) {
  const TDeckPlayState st = l.PT->PlayState();
  const bool playing = l.PT->GetIsPlaying();
  if (l.Wave->GetPlaying() != playing) l.Wave->SetPlaying(playing);
  l.Wave->Follow(st.Position + st.LagCompensation);
}

void TZDDeckScrubber::SyncMarkers(LongInt index) {
  TZDDeckLane& l = Lanes[size_t(index)];
  TPlaybackTrack& t = *l.PT;
  TZDWaveScrubber* w = l.Wave;
  // A rebuild clears the list and would take away the marker the user is dragging, so it waits
  // until the drag is over.
  if (w->DragMode() != 0 || w->DraggedMarker()) return;
  const double lag = t.TotalLagCompensation();
  // One copy serves both the key and the markers, so the two describe the same characters.
  const std::vector<TTrackCharacter> chars = t.Characters.GetCharacter();
  // The key spells out everything the markers depend on, so a change made anywhere, including a
  // new lag, is noticed by comparing text.
  UnicodeString key = FloatToStr(lag);
  for (LongInt g = 0; g < 3; ++g)
    key += u"|" + FloatToStr(t.Cues.Cues[g].In) + u"," + FloatToStr(t.Cues.Cues[g].Out) + u"," +
           FloatToStr(t.Cues.Marks[g]);
  for (const TTrackCharacter& c : chars) key += u";" + FloatToStr(c.Time) + u"=" + IntToStr(c.Code);
  if (key == l.MarkerKey) return;
  l.MarkerKey = key;
  TZDWaveMarkers* m = w->GetMarkers();
  // BeginUpdate has to be matched by EndUpdate on every way out, which is why the catch below
  // calls it too.
  m->BeginUpdate();
  try {
    m->Clear();
    for (LongInt g = 0; g < 3; ++g) {
      m->Add(t.Cues.Cues[g].In + lag, wmkIn, g, 0);
      m->Add(t.Cues.Cues[g].Out + lag, wmkOut, g, 0);
      // A mark of 0 means none is set and gets no marker; In and Out are added whatever their
      // value.
      if (t.Cues.Marks[g] != 0)
        m->Add(double(t.Cues.Marks[g]) + lag, wmkMarker, g, 0)->SetCaption(MARK_CAPTIONS[g]);
    }
    for (const TTrackCharacter& c : chars) {
      // The low four bits are the value, held within 1..10, and bit 0x40 is the flash: code 0x43
      // gives a flashing 3, and code 0 gives 1.
      const LongInt value = std::min<LongInt>(10, std::max<LongInt>(1, LongInt(c.Code & 15)));
      m->Add(c.Time + lag, wmkLight, 0, value)->SetFlash((c.Code & 0x40) != 0);
    }
  } catch (...) {
    m->EndUpdate();
    throw;
  }
  m->EndUpdate();
}

void TZDDeckScrubber::SyncStatus() {
  if (!StatusPanel) return;
  TKaraokeLoadInfo info;
  UnicodeString text;
  Single progress = -1;
  // Without a callback, or when it returns false, the text stays empty and progress stays -1, so
  // the whole strip is hidden.
  if (CatalogueLoadState && CatalogueLoadState(info)) CatalogueStatus(info, text, progress);
  if (StatusLabel && StatusLabel->GetCaption() != text) StatusLabel->SetCaption(text);
  if (StatusBar) {
    const bool show = progress >= 0;
    // Progress is mapped onto the bar's own range: 0.25 on a bar from 0 to 100 is 25.
    if (show && StatusBar->GetPosition() != progress * (StatusBar->Max - StatusBar->Min) + StatusBar->Min)
      StatusBar->SetPosition(progress * (StatusBar->Max - StatusBar->Min) + StatusBar->Min);
    if (StatusBar->Visible != show) StatusBar->SetVisible(show);
  }
  const bool strip = !text.empty() || progress >= 0;
  if (StatusPanel->Visible != strip) StatusPanel->SetVisible(strip);
}

// Opens and shuts the lanes for the present mode. It runs on every heartbeat and leaves it to the
// folder to ignore requests that change nothing.
void TZDDeckScrubber::SyncFolds() {
  if (!Folder) return;
  for (LongInt i = 0; i < LongInt(Pans.size()); ++i) {
    // A solo lane overrides everything else and shuts the others even if they play. Without one,
    // every lane is open unless ActiveDeckOnly is set, and then only the decks in use are.
    const bool open = SoloLane == -1 ? (!ActiveDeckOnly || ZDDeckInUse(i)) : SoloLane == i;
    Folder->SetOpen(Pans[size_t(i)], open);
  }
  Folder->SetFillHeight(ActiveDeckOnly || SoloLane != -1);
  Folder->Sync();
}

void TZDDeckScrubber::UnloadTrack(LongInt index) {
  if (index < 0 || index >= LaneCount()) return;
  if (TzpDecks* d = Decks.load()) d->UnloadTrack(index);
  // Giving the track an empty analysis makes RebuildWaveform drop the picture on the next
  // heartbeat.
  if (TPlaybackTrack* t = Lanes[size_t(index)].PT) t->SetTurb(TTurbHolder());
}

// Knows a lane by its wave or by a direct child of its bar, and returns -1 for anything else. Bar
// is tested first, so a control without a parent does not match a lane without a bar.
LongInt TZDDeckScrubber::LaneOf(TZDControl* control) const {
  if (!control) return -1;
  for (LongInt i = 0; i < LaneCount(); ++i) {
    const TZDDeckLane& l = Lanes[size_t(i)];
    if (l.Wave == control || (l.Bar && control->Parent == l.Bar)) return i;
  }
  return -1;
}

// Group 1 is yellow with Vox and group 2 is green with Verse2; the red buttons, Drop and any
// unknown control give 0.
LongInt TZDDeckScrubber::ButtonGroup(TZDControl* control) const {
  for (const TZDDeckLane& l : Lanes) {
    if (control == l.InYellow || control == l.OutYellow || control == l.VoxButton) return 1;
    if (control == l.InGreen || control == l.OutGreen || control == l.Verse2Button) return 2;
  }
  return 0;
}

// ---- the user's edits ------------------------------------------------------------------------------

TZDDeckLane* TZDDeckScrubber::LaneOfSender(TZDControl* sender) {
  const LongInt i = LaneOf(sender);
  return i < 0 ? nullptr : &Lanes[size_t(i)];
}

// Takes the track's own time, with the lag already removed, and a group within 0..2, which the
// callers clamp. Exclusive access is held over both the write and the save, so the two belong
// together. Any kind other than a marker or In is written as Out.
void TZDDeckScrubber::SetCueTime(TPlaybackTrack& t, TZDWaveMarkerKind kind, LongInt group, double time) {
  TExclusive hold(t);
  if (kind == wmkMarker)
    t.Cues.Marks[group] = Single(time);
  else if (kind == wmkIn)
    t.Cues.Cues[group].In = time;
  else
    t.Cues.Cues[group].Out = time;
  t.SaveCues();
}

void TZDDeckScrubber::WaveMarkerChanged(TZDControl* sender, TZDWaveMarker* marker) {
  TZDDeckLane* l = LaneOfSender(sender);
  if (!l || !l->PT || !marker) return;
  const TZDWaveMarkerKind kind = marker->GetKind();
  // The light markers come from the track's characters and are not cues, so moving one writes
  // nothing here.
  if (kind != wmkMarker && kind != wmkIn && kind != wmkOut) return;
  const LongInt group = std::clamp<LongInt>(marker->GetGroup(), 0, 2);
  // Takes off the lag that SyncMarkers added: a marker dropped at 61.25 with a lag of 0.05 is
  // stored as 61.2.
  SetCueTime(*l->PT, kind, group, marker->GetTime() - l->PT->TotalLagCompensation());
  // Forces the next heartbeat to lay the markers out from the stored values, even if these come
  // out as they were.
  l->MarkerKey.clear();
}

void TZDDeckScrubber::WaveScrub(TZDControl* sender) {
  TZDDeckLane* l = LaneOfSender(sender);
  if (!l || !l->PT) return;
  // The wave's position includes the lag, so it is taken off before the deck is moved; otherwise
  // each scrub would land late by that amount.
  l->PT->ScrubToPlaybackPositionInSeconds(l->Wave->GetPosition() - l->PT->TotalLagCompensation());
}

// Runs for every drawn frame, so it does only the play-head and leaves the rest to the heartbeat.
void TZDDeckScrubber::WaveFrame(TZDControl* sender) {
  const LongInt i = LaneOf(sender);
  if (i < 0) return;
  TZDDeckLane& l = Lanes[size_t(i)];
  try {
    if (l.PT && LaneReady(i))
      FollowDeck(l);
    else if (l.Wave->GetPlaying())
      l.Wave->SetPlaying(false);
  } catch (...) {
    // The exception ends here, unlogged, so a failing deck does not break the drawing; SyncLane
    // tries again on the next heartbeat.
    l.Wave->SetPlaying(false);
  }
}

void TZDDeckScrubber::WaveKeyDown(TZDControl* sender, Word& key, TZDShiftState) {
  TZDDeckLane* l = LaneOfSender(sender);
  if (!l || !l->PT) return;
  if (key == 46) {
    l->PT->Characters.DeleteNearestCharacterToTime(*l->PT, double(l->PT->CurrentTime()));
    // Zeroing the key marks the press as used up.
    key = 0;
  }
}

void TZDDeckScrubber::WaveKeyPress(TZDControl* sender, WideChar& key) {
  const LongInt i = LaneOf(sender);
  if (i < 0 || !Lanes[size_t(i)].PT) return;
  TZDDeckLane& l = Lanes[size_t(i)];
  TPlaybackTrack& t = *l.PT;
  if (key >= u'0' && key <= u'9') {
    // The digits 1 to 9 stand for themselves and 0 for 10, which gives the 1..10 that SyncMarkers
    // draws.
    t.SetCharacterAtNowTime(key == u'0' ? 10 : NativeInt(key - u'0'));
    key = 0;
  } else if (key == u'I' || key == u'i' || key == u'O' || key == u'o') {
    const bool in = key == u'I' || key == u'i';
    key = 0;
    if (SoloLane != i) return;
    // The cue group chosen on the wave picks which In or Out is set; clamping keeps it a valid
    // index into the cues.
    const LongInt group = std::clamp<LongInt>(l.Wave->ActiveCueGroup, 0, 2);
    SetCueTime(t, in ? wmkIn : wmkOut, group, t.GetPlaybackTimeInSeconds());
    l.MarkerKey.clear();
  } else if (key == u'M' || key == u'm') {
    key = 0;
  }
}

void TZDDeckScrubber::StemsClick(TZDControl* sender) {
  const LongInt i = LaneOf(sender);
  if (i < 0) return;
  TZDDeckLane& l = Lanes[size_t(i)];
  TPlaybackTrack* t = l.PT;
  // Without a stream to split the click is undone: the button returns to what the track wants, or
  // up when there is no track.
  if (!t || TrackBusy(t->TrackState.load()) || !t->PlayState().HasStream) {
    ZDSetDownSilently(l.StemsButton, t != nullptr && t->StemsWanted());
    return;
  }
  t->ToggleStems();
}

}  // namespace zp
