// The waveform lanes: binding from the layout, the waveform and caption of a deck, lane colours,
// markers (fingerprint, lights, dragging back to track time), countdowns, keys, stems and the
// catalogue strip.
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <thread>

#include "audio/decks/deck_test_util.h"
#include "audio/effects/fade_gain.h"
#include "deck_panels_fixture.h"
#include "player/ui/deck_folder.h"
#include "support/gui_test_surface.h"

namespace zp::test {
namespace {

TEST_F(DeckPanelsTest, TheLayoutGivesThreeLanesWhoseBarsKeepOnlyEditAndAHiddenStemsButton) {
  auto* w = Make();
  ASSERT_EQ(w->LaneCount(), 3);
  EXPECT_EQ(w->dxScrubber->Folder->Items.size(), 3u);
  for (LongInt i = 0; i < 3; ++i) {
    const TZDDeckLane& l = w->dxScrubber->Lanes[size_t(i)];
    EXPECT_EQ(l.PT, Ctl().Tracks[size_t(i)].get());
    EXPECT_EQ(l.Wave->GetVisibleSeconds(), 30);
    EXPECT_TRUE(l.EditButton->Visible);
    for (TZDButton* b : {l.PlayButton, l.InRed, l.OutGreen, l.DropButton, l.Verse2Button})
      EXPECT_FALSE(b->Visible);
    EXPECT_EQ(l.Bar->Width, l.EditButton->Width);  // the bar lost the width of every hidden button
    ASSERT_NE(l.StemsButton, nullptr);
    EXPECT_EQ(l.StemsButton->GetName(), u"btnDeck" + IntToStr(i) + u"Stems");
    EXPECT_EQ(l.StemsButton->GetTag(), i);
    EXPECT_FALSE(l.StemsButton->Visible);
    EXPECT_EQ(w->dxScrubber->LaneOf(l.Wave), i);
    EXPECT_EQ(w->dxScrubber->LaneOf(l.EditButton), i);
  }
  const TZDDeckLane& l0 = w->dxScrubber->Lanes[0];
  struct TCase {
    TZDButton* Button;
    LongInt Group;
  };
  for (const TCase& c : {TCase{l0.InRed, 0}, TCase{l0.Verse2Button, 2}, TCase{l0.VoxButton, 1},
                         TCase{l0.OutYellow, 1}, TCase{l0.DropButton, 0}, TCase{l0.InGreen, 2}})
    EXPECT_EQ(w->dxScrubber->ButtonGroup(c.Button), c.Group) << StringToUTF8(c.Button->GetName());
}

TEST(DeckLanesLayout, AMissingDeckPanelFoldsTheWaveAndAMissingLabelStopsTheBinding) {
  auto* root = New<TZDPanel>();
  BuildDeckLaneDesign(root, 2);
  // Lane 1 without its panel: the wave itself folds.
  TZDControl* pan1 = root->FindByName(u"panDeck1");
  pan1->SetName(u"somethingElse");
  auto* s = NewComponent<TZDDeckScrubber>(nullptr);
  s->Setup(root, nullptr, nullptr, nullptr);
  ASSERT_EQ(s->LaneCount(), 2);
  EXPECT_EQ(s->Pans[0], root->FindByName(u"panDeck0"));
  EXPECT_EQ(s->Pans[1], s->Lanes[1].Wave);
  s->Free();
  // Without deck 0's second countdown label the lane cannot be bound.
  root->FindByName(u"lblDeck0Cue1")->SetName(u"gone");
  auto* broken = NewComponent<TZDDeckScrubber>(nullptr);
  EXPECT_THROW(broken->Setup(root, nullptr, nullptr, nullptr), Exception);
  broken->Free();
  root->Free();
}

TEST_F(DeckPanelsTest, AReadyDeckGetsItsWaveformOnceAndFollowsTheAudiblePosition) {
  auto* w = Make();
  MakeReady(0, 4);
  Ctl().Output.ZADSync = 0.25f;
  TZDDeckLane& l = w->dxScrubber->Lanes[0];
  Tick(w);
  ASSERT_EQ(l.Wave->FrameCount(), 180);
  EXPECT_NEAR(l.Wave->FrameRate(), 45, 0.01);
  // Record 7 has level 0.7 in each band (times a gain compensation of 1).
  EXPECT_NEAR(l.Wave->Band(0)[7], 0.7f, 1e-5);
  EXPECT_NEAR(l.Wave->Band(2)[13], 0.3f, 1e-5);
  EXPECT_EQ(l.WaveKey, u"deck0.mp4.params");
  // The same file, analysis and gain: the waveform is not built again.
  const Single* data = l.Wave->Band(0).data();
  Tick(w);
  EXPECT_EQ(l.Wave->Band(0).data(), data);
  // The play-head: the deck's position plus its lag.
  Deck(0).SetPlaybackPositionInSeconds(2.0);
  Tick(w);
  const double lag = Deck(0).TotalLagCompensation();
  EXPECT_GE(lag, 0.25);
  EXPECT_NEAR(l.Wave->GetPosition() + l.Wave->PendingCorrection(), Deck(0).PlayState().Position + lag, 0.01);
  // Loading drops the waveform and says so; a failed load shows its error.
  Deck(0).TrackState = tsLoading;
  Tick(w);
  EXPECT_EQ(l.Wave->FrameCount(), 0);
  EXPECT_EQ(l.Wave->GetCaption(), u"Loading...");
  Deck(0).TrackState = tsFailedToLoad;
  Deck(0).LoadErrorText.Set(u"no such file");
  Tick(w);
  EXPECT_EQ(l.Wave->GetCaption(), u"Error: no such file");
  // A lane without a deck shows nothing.
  l.SetPT(nullptr);
  Tick(w);
  EXPECT_EQ(l.Wave->GetCaption(), u"");
}

// ---- the bands from the records ----

// A band's value as a plain walk over the records computes it: the frame's own level times the gain,
// capped at 1.
Single PlainBand(const TTurbulenceRecord& r, int band, Single gain) {
  return std::min(1.0f, r.Collections[band].Summaries[0].Level * gain);
}

std::uint32_t Bits(Single v) {
  return std::bit_cast<std::uint32_t>(v);
}

// Levels in and out of 0..1, zero of both signs, a denormal, NaN and the infinities.
constexpr Single kLevels[] = {0.0f, -0.0f,    0.25f,     0.7f,   1.0f,    1.5f,      40.0f, -0.3f,
                              NAN,  INFINITY, -INFINITY, 1e-40f, FLT_MAX, 0.999999f, 0.4f};

// Record i takes level kLevels[i + 5 b + phase] in band b (so a mixed-up band shows), and other
// values in the fields beside the frame's own level (so a wrong field shows).
void FillTable(std::span<TTurbulenceRecord> records, size_t phase) {
  for (size_t i = 0; i < records.size(); ++i)
    for (int b = 0; b < 3; ++b) {
      TTurbulenceCollection& c = records[i].Collections[b];
      c.Summaries[0].Level = kLevels[(i + 5 * size_t(b) + phase) % std::size(kLevels)];
      c.Summaries[0].MeanLevel = 0.11f;
      c.Summaries[1].Level = 0.5f;
    }
}

// The levels an analysis keeps beside these records.
std::vector<TTurbulenceLevels> LevelsOf(std::span<const TTurbulenceRecord> records) {
  std::vector<TTurbulenceLevels> levels(records.size());
  for (size_t i = 0; i < records.size(); ++i)
    for (int b = 0; b < 3; ++b) levels[i].Band[b] = records[i].Collections[b].Summaries[0].Level;
  return levels;
}

// The bands from the records read in place and from the levels kept beside them.
void BuildBandsFrom(bool fromLevels, std::span<const TTurbulenceRecord> records, Single gain,
                    std::span<Single> low, std::span<Single> mid, std::span<Single> high) {
  if (fromLevels)
    BuildLaneBands(std::span<const TTurbulenceLevels>(LevelsOf(records)), gain, low, mid, high);
  else
    BuildLaneBands(records, gain, low, mid, high);
}

TEST(DeckLaneBands, EachBandIsItsFramesLevelTimesTheGainCappedAtOneBitForBit) {
  for (const bool fromLevels : {false, true}) {
    // Counts below, at and past the records read ahead of the walk.
    for (const size_t n : {size_t(0), size_t(5), size_t(16), size_t(17), size_t(200)})
      for (const Single gain : {0.0f, 1.0f, 2.5f, 0.37f}) {
        std::vector<TTurbulenceRecord> records(n);
        FillTable(records, 0);
        std::vector<Single> bands[3] = {std::vector<Single>(n, -7), std::vector<Single>(n, -7),
                                        std::vector<Single>(n, -7)};
        BuildBandsFrom(fromLevels, records, gain, bands[0], bands[1], bands[2]);
        for (size_t i = 0; i < n; ++i)
          for (int b = 0; b < 3; ++b)
            ASSERT_EQ(Bits(bands[b][i]), Bits(PlainBand(records[i], b, gain)))
                << (fromLevels ? "levels" : "records") << " " << n << ", gain " << gain << ", record " << i
                << ", band " << b;
      }
    // Bands shorter than the records: as many values as the shortest band takes, nothing past them.
    std::vector<TTurbulenceRecord> records(40);
    FillTable(records, 3);
    std::vector<Single> low(40, -7), mid(40, -7), high(40, -7);
    BuildBandsFrom(fromLevels, records, 1, low, std::span<Single>(mid).first(30),
                   std::span<Single>(high).first(35));
    for (size_t i = 0; i < 40; ++i) {
      EXPECT_EQ(Bits(low[i]), Bits(i < 30 ? PlainBand(records[i], 0, 1) : -7.0f)) << fromLevels << " " << i;
      EXPECT_EQ(Bits(mid[i]), Bits(i < 30 ? PlainBand(records[i], 1, 1) : -7.0f)) << fromLevels << " " << i;
      EXPECT_EQ(Bits(high[i]), Bits(i < 30 ? PlainBand(records[i], 2, 1) : -7.0f)) << fromLevels << " " << i;
    }
  }
}

TEST_F(DeckPanelsTest, TheLaneShowsTheRecordsBandsTimesTheGainAndRebuildsThemInPlace) {
  auto* w = Make();
  MakeReady(0, 4);
  TPlaybackTrack& d = Deck(0);
  auto level = NewChainH<TModosc_Gain>();
  level->gain = 2.5f;
  {
    std::lock_guard<std::mutex> g(d.ChainLock);
    d.LevelGain = level;
  }
  // An analysis of records written by hand; with `levels` it keeps its levels beside them, as one
  // built or loaded does.
  const auto table = [](NativeInt count, size_t phase, bool levels = false) {
    auto* t = New<Tcmd_GenerateTurbulenceData>();
    t->SetRecordCount(count);
    t->AllocateRecords();
    FillTable(std::span<TTurbulenceRecord>(t->GetRecord(0), size_t(count)), phase);
    if (levels) t->RecordsChanged();
    t->SetIsComplete(true);
    return MakeHolder(t);
  };
  TZDDeckLane& l = w->dxScrubber->Lanes[0];
  // What the wave shows: the plain bands, kept to 0..1 as the wave keeps every waveform.
  const auto expectBands = [&](const TTurbHolder& turb, Single gain) {
    Tcmd_GenerateTurbulenceData& a = *turb->o();
    ASSERT_EQ(l.Wave->FrameCount(), a.GetCount());
    EXPECT_NEAR(l.Wave->FrameRate(), double(a.GetCount()) / d.LengthInSeconds(), 1e-9);
    for (LongInt i = 0; i < LongInt(a.GetCount()); ++i)
      for (int b = 0; b < 3; ++b) {
        const Single v = PlainBand(*a.GetRecord(i), b, gain);
        ASSERT_EQ(Bits(l.Wave->Band(b)[size_t(i)]), Bits(v == v ? std::clamp(v, 0.0f, 1.0f) : 0.0f))
            << "gain " << gain << ", record " << i << ", band " << b;
      }
  };
  const TTurbHolder first = table(180, 0);
  d.SetTurb(first);
  Tick(w);
  expectBands(first, 2.5f);
  // Another gain compensation: the bands are built again, over the same storage.
  const Single* storage = l.Wave->Band(0).data();
  level->gain = 0;
  Tick(w);
  expectBands(first, 0);
  EXPECT_EQ(l.Wave->Band(0).data(), storage);
  // A shorter analysis: its own records only, nothing of the longer one left behind.
  const TTurbHolder shorter = table(45, 7);
  d.SetTurb(shorter);
  level->gain = 1;
  Tick(w);
  expectBands(shorter, 1);
  // An analysis that keeps its levels: the same bands from them, after a gain change too.
  const TTurbHolder kept = table(180, 4, true);
  ASSERT_EQ(kept->o()->Levels().size(), 180u);
  d.SetTurb(kept);
  Tick(w);
  expectBands(kept, 1);
  level->gain = 2.5f;
  Tick(w);
  expectBands(kept, 2.5f);
}

TEST_F(DeckPanelsTest, TheGUINeverWaitsForADeckThatHoldsItsLoadLock) {
  auto* w = Make();
  MakeReady(1, 2);
  TPlaybackTrack& d = Deck(1);
  std::atomic<bool> held{false}, release{false};
  std::thread loader([&] {
    d.TransitionLock.Lock();
    held = true;
    while (!release) zp::Sleep(1);
    d.TransitionLock.Unlock();
  });
  ASSERT_TRUE(PollFor([&] { return held.load(); }));
  Tick(w);  // returns although the lock is held: no waveform yet
  EXPECT_EQ(w->dxScrubber->Lanes[1].Wave->FrameCount(), 0);
  release = true;
  loader.join();
  Tick(w);
  EXPECT_EQ(w->dxScrubber->Lanes[1].Wave->FrameCount(), 90);
}

TEST_F(DeckPanelsTest, LaneColoursFollowTheActiveAndTheNextMusicDeck) {
  auto* w = Make();
  struct TCase {
    Int64 Active, Inactive;
    TZDColor Colors[3];
  };
  // While a music deck is on the air the other one plays next, whatever the controller's field
  // says until its transition has run out; with the karaoke deck on the air the field counts.
  for (const TCase& c :
       {TCase{1, 0, {LANE_NEXT, LANE_ACTIVE, LANE_OTHER}}, TCase{1, 1, {LANE_NEXT, LANE_ACTIVE, LANE_OTHER}},
        TCase{0, 1, {LANE_ACTIVE, LANE_NEXT, LANE_OTHER}},
        TCase{2, 1, {LANE_OTHER, LANE_NEXT, LANE_ACTIVE}}}) {
    Ctl().ActiveIndex = c.Active;
    Ctl().InactiveIndex = c.Inactive;
    Tick(w);
    for (size_t i = 0; i < 3; ++i)
      EXPECT_EQ(w->dxScrubber->Lanes[i].Wave->GetLaneColor(), c.Colors[i])
          << c.Active << " " << c.Inactive << " " << i;
  }
}

TEST_F(DeckPanelsTest, MarkersShowCuesMarksAndLightsAtAudibleTimesAndAreRebuiltOnlyOnAChange) {
  auto* w = Make();
  MakeReady(0, 4);
  TPlaybackTrack& d = Deck(0);
  d.Cues.Cues[0] = {1.0, 3.0};
  d.Cues.Cues[1] = {1.5, 3.5};
  d.Cues.Cues[2] = {0.5, 2.5};
  d.Cues.Marks[1] = 2.0f;
  d.Characters.SetCharacterAtTime(d, 1.0, 0, false, 0);
  d.Characters.SetCharacterAtTime(d, 1.5, 20, false, 0);
  d.Characters.SetCharacterAtTime(d, 2.0, 70, false, 0);
  TZDDeckLane& l = w->dxScrubber->Lanes[0];
  Tick(w);
  const double lag = d.TotalLagCompensation();
  TZDWaveMarkers* m = l.Wave->GetMarkers();
  ASSERT_EQ(m->Count(), 6 + 1 + 3);
  EXPECT_NEAR(m->Find(wmkOut, 1)->GetTime(), 3.5 + lag, 1e-9);
  EXPECT_NEAR(m->Find(wmkIn, 2)->GetTime(), 0.5 + lag, 1e-9);
  TZDWaveMarker* vox = m->Find(wmkMarker, 1);
  ASSERT_NE(vox, nullptr);
  EXPECT_EQ(vox->GetCaption(), u"Vox");
  EXPECT_EQ(m->Find(wmkMarker, 0), nullptr);  // an unset mark has no marker
  // Lights: code 0 shows as 1, 20 as 4 (its low four bits), 70 flashes (bit 0x40).
  struct TLight {
    double Time;
    LongInt Value;
    bool Flash;
  };
  std::vector<TLight> lights;
  for (LongInt i = 0; i < m->Count(); ++i)
    if (m->GetItem(i)->GetKind() == wmkLight)
      lights.push_back(
          {m->GetItem(i)->GetTime() - lag, m->GetItem(i)->GetValue(), m->GetItem(i)->GetFlash()});
  ASSERT_EQ(lights.size(), 3u);
  struct TWant {
    LongInt Value;
    bool Flash;
  };
  const TWant want[3] = {{1, false}, {4, false}, {6, true}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(lights[i].Value, want[i].Value) << i;
    EXPECT_EQ(lights[i].Flash, want[i].Flash) << i;
  }
  // Unchanged cues keep the same markers; a changed cue rebuilds them.
  TZDWaveMarker* first = m->GetItem(0);
  Tick(w);
  EXPECT_EQ(m->GetItem(0), first);
  d.Cues.Cues[0].Out = 3.25;
  Tick(w);
  EXPECT_NEAR(m->Find(wmkOut, 0)->GetTime(), 3.25 + lag, 1e-9);
}

TEST_F(DeckPanelsTest, ADraggedMarkerStoresTrackTimeAndOnlyTheEditedLaneUnlocksItsMarkers) {
  auto* w = Make();
  MakeReady(0, 4);
  Ctl().Output.ZADSync = 0.25f;
  TZDDeckLane& l = w->dxScrubber->Lanes[0];
  Tick(w);
  EXPECT_TRUE(l.Wave->MarkersLocked);
  w->dxScrubber->SoloLane = 0;
  Tick(w);
  EXPECT_FALSE(l.Wave->MarkersLocked);
  EXPECT_TRUE(w->dxScrubber->Lanes[1].Wave->MarkersLocked);
  TZDWaveMarker* out = l.Wave->GetMarkers()->Find(wmkOut, 2);
  ASSERT_NE(out, nullptr);
  out->SetTime(100.0);
  w->dxScrubber->WaveMarkerChanged(l.Wave, out);
  EXPECT_NEAR(Deck(0).Cues.Cues[2].Out, 100.0 - Deck(0).TotalLagCompensation(), 1e-9);
  EXPECT_TRUE(l.MarkerKey.empty());
  // A light marker moved by the user changes no cue.
  const double before = Deck(0).Cues.Cues[0].In;
  TZDWaveMarker* light = l.Wave->GetMarkers()->Add(50, wmkLight, 0, 3);
  w->dxScrubber->WaveMarkerChanged(l.Wave, light);
  EXPECT_EQ(Deck(0).Cues.Cues[0].In, before);
}

TEST_F(DeckPanelsTest, KeysOnAWaveRecordCharactersAndSetCuesOnlyOnTheEditedLane) {
  auto* w = Make();
  MakeReady(0, 4);
  MakeReady(1, 4);
  Tick(w);
  Deck(0).SetPlaybackPositionInSeconds(1.5);
  Deck(1).SetPlaybackPositionInSeconds(1.5);
  TZDDeckScrubber* s = w->dxScrubber;
  s->SoloLane = 0;
  s->Lanes[0].Wave->ActiveCueGroup = 1;
  s->Lanes[1].Wave->ActiveCueGroup = 1;
  WideChar key = u'i';
  s->WaveKeyPress(s->Lanes[0].Wave, key);
  EXPECT_EQ(key, 0);
  EXPECT_NEAR(Deck(0).Cues.Cues[1].In, Deck(0).GetPlaybackTimeInSeconds(), 1e-6);
  EXPECT_GT(Deck(0).Cues.Cues[1].In, 1.0);
  key = u'O';
  s->WaveKeyPress(s->Lanes[1].Wave, key);
  EXPECT_EQ(key, 0);  // consumed, but lane 1 is not being edited
  EXPECT_EQ(Deck(1).Cues.Cues[1].Out, 0);
  // "3" records character 3 and "0" code 10; Delete removes the nearest one.
  key = u'3';
  s->WaveKeyPress(s->Lanes[1].Wave, key);
  key = u'0';
  s->WaveKeyPress(s->Lanes[1].Wave, key);
  auto chars = Deck(1).Characters.GetCharacter();
  ASSERT_EQ(chars.size(), 2u);
  EXPECT_EQ(chars[0].Code + chars[1].Code, 13);
  Word del = 46;
  s->WaveKeyDown(s->Lanes[1].Wave, del, {});
  EXPECT_EQ(del, 0);
  EXPECT_EQ(Deck(1).Characters.Count(), 1);
  key = u'x';
  s->WaveKeyPress(s->Lanes[1].Wave, key);
  EXPECT_EQ(key, u'x');  // other keys pass
}

TEST_F(DeckPanelsTest, CountdownsBlinkInTheLastMinuteAndHidePastTheCue) {
  auto* w = Make();
  TVirtualClock clock;
  MakeReady(0, 4);
  Deck(0).PreferredOutCue = 0;
  Deck(0).GetOsc()->Start();  // the output never pulls the stand-in's stream: the position stays put
  TZDLabel* red = w->dxScrubber->Lanes[0].CueLabels[0];
  // The blink is sin(ticker / 150): choose a ticker where it is at its low and one where it is high.
  auto setPhase = [&](double phase) {
    const double now = double(GetTicker());
    const double target = std::ceil(now / (2 * M_PI * 150)) * 2 * M_PI * 150 + phase * 150;
    clock.Advance(Int64(std::llround(target - now)));
  };
  struct TCase {
    double Out;  // seconds after the position (0)
    double Phase;
    bool Shown;
    const char16_t* Text;
  };
  for (const TCase& c : {TCase{61, 3 * M_PI / 2, true, u"-1:01"}, TCase{59, 3 * M_PI / 2, false, u""},
                         TCase{59, M_PI / 2, true, u"-0:59"}, TCase{75.9, 3 * M_PI / 2, true, u"-1:15"},
                         TCase{-1, M_PI / 2, false, u""}}) {
    // The last case: the out cue (1 s) lies 1 s behind the position (2 s).
    Deck(0).SetPlaybackPositionInSeconds(c.Out < 0 ? 2.0 : 0.0);
    Deck(0).Cues.Cues[0].Out = c.Out < 0 ? 1.0 : c.Out;
    setPhase(c.Phase);
    Tick(w);
    EXPECT_EQ(red->Visible, c.Shown) << c.Out;
    if (c.Shown) {
      EXPECT_EQ(red->GetCaption(), c.Text) << c.Out;
    }
  }
  // A deck at rest shows its last minute steady.
  Deck(0).GetOsc()->Pause();
  Deck(0).SetPlaybackPositionInSeconds(0);
  Deck(0).Cues.Cues[0].Out = 59;
  setPhase(3 * M_PI / 2);
  Tick(w);
  EXPECT_TRUE(red->Visible);
  EXPECT_EQ(red->GetCaption(), u"-0:59");
}

TEST_F(DeckPanelsTest, TheStemsButtonMirrorsTheDeckAndDoesNothingForADeckWithoutAStream) {
  auto* w = Make();
  TZDDeckLane& l = w->dxScrubber->Lanes[0];
  Tick(w);
  l.StemsButton->SetDown(true);
  w->dxScrubber->StemsClick(l.StemsButton);
  EXPECT_FALSE(l.StemsButton->GetDown());  // set up again: nothing to split
  EXPECT_FALSE(Deck(0).StemsWanted());
}

TEST(DeckLanesStrip, TheCatalogueStripReadsTheLoadState) {
  struct TCase {
    TKaraokeLoadInfo Info;
    const char16_t* Text;
    Single Progress;
  };
  auto info = [](TKaraokeLoadState s, Int64 indexed, Int64 hashed, Int64 synced, Int64 total, Int64 pd,
                 Int64 pt) {
    TKaraokeLoadInfo i;
    i.State = s;
    i.Indexed = indexed;
    i.Hashed = hashed;
    i.Synced = synced;
    i.Total = total;
    i.ParcsDone = pd;
    i.ParcsTotal = pt;
    return i;
  };
  TKaraokeLoadInfo indexing = info(klsIndexing, 120, 0, 0, 480, 0, 0);
  indexing.FinishedSteps = 1;
  indexing.PassesInProgress = {0.5f, 0.25f};
  for (const TCase& c : std::initializer_list<TCase>{
           {indexing, u"* Indexing Karaoke * 120 / 480 files", 1.75f / 3},
           {info(klsIndexing, 0, 0, 0, 0, 0, 0), u"* Indexing Karaoke * 0 / 0 files", -1},
           {info(klsUsable, 40, 0, 0, 0, 0, 0), u"40 indexed", -1},
           {info(klsUsable, 40, 12, 3, 10, 1, 4), u"40 indexed | 12 hashed | 3/10 synced | 1/4 parcs", 0.25f},
           {info(klsSyncing, 40, 0, 3, 10, 1, 4), u"40 indexed | 3/10 synced | 1/4 parcs", 0.3f},
           {info(klsReady, 40, 12, 3, 10, 1, 4), u"", -1},
           {info(klsNotLoaded, 0, 0, 0, 0, 0, 0), u"", -1}}) {
    UnicodeString text;
    Single progress = 0;
    CatalogueStatus(c.Info, text, progress);
    EXPECT_EQ(text, c.Text);
    EXPECT_NEAR(progress, c.Progress, 1e-6) << StringToUTF8(c.Text);
  }
}

TEST_F(DeckPanelsTest, TheStripShowsOnlyWithACatalogue) {
  auto* w = Make();
  Tick(w);
  EXPECT_FALSE(w->panDeckStatus->Visible);  // no catalogue hook: no strip
  MainWindowHooks().CatalogueKaraokeLoadState = [](TKaraokeLoadInfo& i) {
    i.State = klsIndexing;
    i.Indexed = 120;
    i.Total = 480;
    return true;
  };
  Tick(w);
  EXPECT_TRUE(w->panDeckStatus->Visible);
  EXPECT_EQ(w->lblDeckStatus->GetCaption(), u"* Indexing Karaoke * 120 / 480 files");
  EXPECT_FALSE(w->pbDeckStatus->Visible);  // no passes: no progress
}

TEST(DeckLanesDrawing, AnIdleLaneDrawsNothingOnceSettledAndAPlayingOneMoves) {
  TControllerFixture f;
  TGuiSurfaceFixture S{1200, 480};
  BuildDeckLaneDesign(S.Root(), 1);
  auto* s = NewComponent<TZDDeckScrubber>(nullptr);
  s->Setup(S.Root(), nullptr, nullptr, nullptr);
  TPlaybackTrack& d = *f.Ctl->Tracks[0];
  GiveChain(d, MakeTone(4));
  d.ParamsFileName.Set(u"deck0.mp4.params");
  d.SetTurb(DeckPanelsTest::Analysis(180));
  d.TrackState = tsPaused;
  s->Lanes[0].SetPT(&d);
  s->UpdatePhysics(0);
  ASSERT_EQ(s->Lanes[0].Wave->FrameCount(), 180);
  S.Tick(20000);  // the zoom has settled
  S.Tick(64);
  const LongInt frames = S.Renderer()->Frames;
  for (int i = 0; i < 5; ++i) {
    s->UpdatePhysics(0);
    S.Tick(64);
  }
  EXPECT_EQ(S.Renderer()->Frames, frames) << "an idle lane draws nothing";
  EXPECT_FALSE(S.Surface->IsAnimating());
  d.GetOsc()->Start();
  d.TrackState = tsPlaying;
  s->UpdatePhysics(0);
  S.Tick(64);
  EXPECT_GT(S.Renderer()->Frames, frames);
  EXPECT_TRUE(s->Lanes[0].Wave->GetPlaying());
  s->Free();
}

TEST(DeckLanesDrawing, TheBarShowsWhileThePointerIsOverTheLaneOrItsButtons) {
  TControllerFixture f;
  TGuiSurfaceFixture S{1200, 480};
  BuildDeckLaneDesign(S.Root(), 1);
  auto* s = NewComponent<TZDDeckScrubber>(nullptr);
  s->Setup(S.Root(), nullptr, nullptr, nullptr);
  TZDDeckLane& l = s->Lanes[0];
  l.SetPT(f.Ctl->Tracks[0].get());
  S.Tick(16);
  auto moveTo = [&](TZDControl* c) {
    const TZDPoint p = c->LocalToAbsolute(c->Width / 2, c->Height / 2);
    S.Surface->MouseMove(p.X, p.Y, {});
    s->UpdatePhysics(0);
    S.Tick(16);
  };
  moveTo(l.Wave);
  EXPECT_TRUE(l.Bar->Visible);
  moveTo(l.EditButton);  // the bar's button is over the wave
  EXPECT_TRUE(l.EditButton->GetMouseOver());
  EXPECT_TRUE(l.Bar->Visible);
  S.Surface->MouseMove(1199, 470, {});  // below the lane
  s->UpdatePhysics(0);
  EXPECT_FALSE(l.Bar->Visible);
  // A lane without a deck keeps its bar hidden.
  l.SetPT(nullptr);
  moveTo(l.Wave);
  EXPECT_FALSE(l.Bar->Visible);
  s->Free();
}

}  // namespace
}  // namespace zp::test
