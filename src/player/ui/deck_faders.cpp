// The fader bank: curves, construction, the per-heartbeat physics, meters, stem strips and the
// deferred saves. The EQ target, highlights, spectrum and stems toggle are in deck_faders_eq.cpp.
#include "player/ui/deck_faders.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "audio/analysis/turbulence.h"
#include "audio/decks/deck_controller.h"
#include "audio/effects/fade_gain.h"
#include "audio/io/sound_device_portaudio.h"
#include "audio/stems/stem_mix.h"
#include "foundation/base/tick_count.h"
#include "foundation/commands/anon_command.h"

namespace zp {

// Computes 10^(db/20) through the exponential: 0 dB gives 1, -20 dB gives 0.1 and 6 dB about 2.
Single DbToGain(Single db) {
  return std::exp(db * std::log(10.0f) / 20);
}

// Interpolates in decibels between the taper points, so equal travel within a segment gives equal
// dB steps. ZDGainToFader is the inverse and has to change together with this curve.
Single ZDFaderToGain(Single pos) {
  if (pos <= 0) return 0;
  if (pos >= 1) return DbToGain(TAPER_DB[4]);
  // Below the first point the gain itself is linear, because a straight line in decibels would not
  // reach silence. At TAPER_POS[0] it equals DbToGain(TAPER_DB[0]), so the two parts join without
  // a jump.
  if (pos < TAPER_POS[0]) return DbToGain(TAPER_DB[0]) * pos / TAPER_POS[0];
  for (size_t i = 1; i < TAPER_POS.size(); ++i)
    if (pos <= TAPER_POS[i]) {
      // The fraction of the segment covered: halfway between two points gives the mean of their
      // decibels, not of their gains.
      const Single f = (pos - TAPER_POS[i - 1]) / (TAPER_POS[i] - TAPER_POS[i - 1]);
      return DbToGain(TAPER_DB[i - 1] + f * (TAPER_DB[i] - TAPER_DB[i - 1]));
    }
  return DbToGain(TAPER_DB[4]);
}

// Maps a gain back to a position over the same taper. A gain above the top point is reported as 1,
// so it does not survive a round trip through the fader.
Single ZDGainToFader(Single gain) {
  if (gain <= 0) return 0;
  const Single floorGain = DbToGain(TAPER_DB[0]);
  // Mirrors the linear foot of ZDFaderToGain. Zero and negative gains have already returned, so
  // the logarithm below gets a positive number.
  if (gain <= floorGain) return TAPER_POS[0] * gain / floorGain;
  const Single db = 20 * std::log10(gain);
  if (db >= TAPER_DB[4]) return 1;
  for (size_t i = 1; i < TAPER_DB.size(); ++i)
    if (db <= TAPER_DB[i]) {
      const Single f = (db - TAPER_DB[i - 1]) / (TAPER_DB[i] - TAPER_DB[i - 1]);
      return TAPER_POS[i - 1] + f * (TAPER_POS[i] - TAPER_POS[i - 1]);
    }
  return 1;
}

Single MeterFromPeak(Single peak) {
  // 0.001 is -60 dB, the bottom of the scale; returning here also keeps zero away from the
  // logarithm.
  if (peak <= 0.001f) return 0;
  const Single db = 20 * std::log10(peak);
  if (db >= 0) return 1;
  static constexpr std::array<std::pair<Single, Single>, 5> points{
      {{-60.0f, 0.0f}, {-24.0f, 0.25f}, {-12.0f, 0.5f}, {-3.0f, 0.75f}, {0.0f, 1.0f}}};
  if (db <= points[0].first) return 0;
  for (size_t i = 1; i < points.size(); ++i)
    if (db <= points[i].first) {
      // A peak of 0.5 is about -6 dB, between -12 and -3: the fraction is about 0.66, and the
      // meter shows about 0.67.
      const Single f = (db - points[i - 1].first) / (points[i].first - points[i - 1].first);
      return points[i - 1].second + f * (points[i].second - points[i - 1].second);
    }
  return 1;
}

Double StemReadFrom(Double last, Double pos) {
  // Picks the start of the span to meter. With last 10.00 and position 10.02 it is 10.00, so
  // nothing between two heartbeats is missed. A step back, a gap of half a second or more, or no
  // earlier position (-1) starts at the current position, so a seek is not metered as one long
  // span.
  return last >= 0 && last < pos && pos - last < 0.5 ? last : pos;
}

LongInt EnvelopeReadFrom(LongInt cursor, LongInt k) {
  // The cursor's frame was read last time, so reading resumes one after it: cursor 100 and frame
  // 103 give 101. An unchanged frame, a step back or a jump of more than 64 frames reads frame k
  // alone.
  return cursor >= 0 && cursor < k && k - cursor <= 64 ? cursor + 1 : k;
}

TZDColor DeckColor(LongInt deck) {
  TzpDecks* d = Decks.load();
  // The active deck is tested first, so a deck that is both active and inactive index gets the
  // active colour.
  if (d && d->ActiveIndex.load() == deck) return DECK_COLOR_ACTIVE;
  if (d && d->InactiveIndex.load() == deck) return DECK_COLOR_NEXT;
  return DECK_COLOR_OTHER;
}

UnicodeString LoadedParamsFile(TPlaybackTrack* t) {
  // An empty result means there is no track whose params may be saved; SameTrack and StartSave
  // both refuse an empty name.
  if (!t || !t->Loaded.load() || !t->GetOsc() || t->TrackState.load() == tsUnloading) return {};
  return t->ParamsFileName.Get();
}

namespace {
// A smoothed meter: rises at once, falls with a half-life; settles exactly on the target once within
// a thousandth, so that an idle bank stops asking for frames.
Single FollowMeter(Single meter, Single target, Double stepMs) {
  // A rise is taken over whole. A fall halves the distance to the target per half-life: 0.8
  // towards 0 becomes 0.4 after one. A step of 0 ms leaves the meter where it was.
  if (target >= meter) return target;
  const auto next =
      static_cast<Single>(target + (meter - target) * std::pow(0.5, stepMs / TZDDeckFaders::MeterHalfLifeMs));
  return next - target < 0.001f ? target : next;
}

UnicodeString StemText(LongInt stem, bool caption) {
  return UnicodeString(caption ? STEM_CAPTIONS[static_cast<size_t>(stem)]
                               : STEM_NAMES[static_cast<size_t>(stem)]);
}
}  // namespace

TPlaybackTrack* TZDDeckFaders::Track(LongInt deck) const {
  // Out-of-range decks give null, the same answer as an empty slot, so callers need one test.
  if (deck < 0 || static_cast<size_t>(deck) >= Tracks.size()) return nullptr;
  return Tracks[static_cast<size_t>(deck)].PT;
}

TPlaybackTrack* TZDDeckFaders::ReadyTrack(LongInt deck) const {
  TPlaybackTrack* t = Track(deck);
  // The lock is a probe: it is released at once and the caller does not hold it. A null result
  // means the track is absent, loading or in transition at this moment, and callers skip it for
  // this pass.
  if (!t || t->TrackState.load() == tsLoading || !t->TransitionLock.TryLock()) return nullptr;
  t->TransitionLock.Unlock();
  return t;
}

void TZDDeckFaders::Setup(TZDCrossoverEQ* eq, const std::array<TZDFader*, 5>& faders) {
  EQ = eq;
  Faders = faders;
  // -1 stands for no deck or stem, here as in the rest of the bank.
  EQDeckLit = StemEQDeck = StemEQStem = StemLitDeck = StemLitStem = -1;
  EQLink.TrackNumber = -1;
  if (EQ) {
    EQ->OnChange = [this](TZDControl* s, TZDEQPart part, LongInt index) { EQChange(s, part, index); };
    EQ->OnChangeEnd = [this](TZDControl* s) { EQChangeEnd(s); };
    EQ->OnPaint = [this](TZDControl* s, TZDCanvas* c) { EQPaint(s, c); };
    EQ->OnMouseMove = [this](TZDControl*, Single x, Single y, TZDShiftState) { EQMouseMove(x, y); };
    EQ->OnMouseLeave = [this](TZDControl*) { EQMouseLeave(); };
  }
  for (size_t i = 0; i < Faders.size(); ++i) {
    TZDFader* f = Faders[i];
    if (!f) continue;
    // The tag is the index FaderChange hands to SetFaderPos: 0 to 3 for the decks, 4 for the
    // master.
    f->SetTag(NativeInt(i));
    f->OnChange = [this](TZDControl* s) { FaderChange(s); };
    f->UnityValue = 0.75f;
    f->Default = 0.75f;
    if (i < 4) f->OnPaint = [this](TZDControl* s, TZDCanvas* c) { FaderPaint(s, c); };
  }
  TZDControl* eqParent = EQ ? EQ->Parent : nullptr;
  for (LongInt d = 0; d < 4; ++d) {
    TZDControl* c = eqParent ? eqParent->FindByName(u"knbGain" + IntToStr(d)) : nullptr;
    // The class check has to come before the static_cast. A missing or different control leaves
    // the slot null, which SyncGainKnobs skips.
    if (!c || !c->InheritsFrom(TZDKnob::StaticClass())) continue;
    auto* k = static_cast<TZDKnob*>(c);
    k->SetTag(d);
    k->OnChange = [this](TZDControl* s) { GainChange(s); };
    Knobs[static_cast<size_t>(d)] = k;
  }
  TZDControl* bank = Faders[0] ? Faders[0]->Parent : nullptr;
  if (bank) {
    Folder = NewControl<TZDFolder>(bank);
    Folder->SetName(u"foldDeckFaders");
    for (size_t d = 0; d < 4; ++d) Folder->Add(Faders[d], false);
    for (TZDKnob* k : Knobs) Folder->Add(k, false);
  }
  // Has to follow the creation of Folder, since the new strips are added to it there.
  CreateStemFaders();
  if (eqParent) {
    if (TZDControl* b = eqParent->FindByName(u"btnStems"); b && b->InheritsFrom(TZDButton::StaticClass())) {
      StemsButton = static_cast<TZDButton*>(b);
      StemsButton->OnClick = [this](TZDControl* s) { StemsButtonClick(s); };
    }
    if (TZDControl* l = eqParent->FindByName(u"lblStems"); l && l->InheritsFrom(TZDLabel::StaticClass()))
      StemsLabel = static_cast<TZDLabel*>(l);
  }
}

// Builds four strips for each of the four decks, a mute button above a fader, then puts the bank's
// children in order. Without a first deck fader there is no bank to build in, and the stem arrays
// stay as they were.
void TZDDeckFaders::CreateStemFaders() {
  TZDControl* bank = Faders[0] ? Faders[0]->Parent : nullptr;
  if (!bank) return;
  for (LongInt d = 0; d < 4; ++d) {
    for (LongInt s = 0; s < 4; ++s) {
      const UnicodeString suffix = IntToStr(d) + u"_" + StemText(s, false);
      const UnicodeString caption = StemText(s, true);
      auto* strip = NewControl<TZDPanel>(bank);
      strip->SetName(u"stripStem" + suffix);
      strip->SetAlign(zalLeft);
      strip->SetWidth(64);
      strip->SetPadding({0, 0, 0, 0});
      strip->BorderVisible = false;
      strip->Radius = 0;
      auto* mute = NewControl<TZDButton>(strip);
      mute->SetName(u"btnMuteStem" + suffix);
      mute->SetAlign(zalTop);
      mute->SetHeight(24);
      mute->SetMargins({8, 2, 8, 2});
      mute->TabStop = false;
      mute->Toggle = true;
      mute->SetCaption(u"M");
      mute->FontStyle.Include(zfsBold);
      mute->Color = 0xFF3A3A3A;
      mute->DownColor = 0xFFFFA000;
      mute->Hint = u"Mute " + caption + u" (saved with the track)";
      mute->OnClick = [this](TZDControl* sender) { StemMuteClick(sender); };
      auto* fader = NewControl<TZDFader>(strip);
      fader->SetName(u"fdrStem" + suffix);
      fader->SetAlign(zalClient);
      // Stem controls are recognised by pointer in StemFaderOf, not by tag; -1 keeps them apart
      // from the deck indexes.
      fader->SetTag(-1);
      fader->SetCaption(caption);
      fader->UnityValue = 0.75f;
      if (Faders[static_cast<size_t>(d)]) fader->UnitySnap = Faders[static_cast<size_t>(d)]->UnitySnap;
      fader->Default = 0.75f;
      // Set before OnChange is attached, so the starting value does not reach StemFaderChange.
      fader->SetValue(0.75f);
      fader->LedColor = 0xFFB46CFF;
      fader->ThemeColors = true;
      fader->Hint = caption + u" (saved with the track). Click to EQ this stem; double-click: 0 dB.";
      fader->OnChange = [this](TZDControl* sender) { StemFaderChange(sender); };
      fader->OnPaint = [this](TZDControl* sender, TZDCanvas* c) { FaderPaint(sender, c); };
      fader->OnMouseDown = [this](TZDControl* sender, TZDMouseButton, Single, Single, TZDShiftState) {
        FaderMouseDown(sender);
      };
      StemStrips[size_t(d)][size_t(s)] = strip;
      StemMutes[size_t(d)][size_t(s)] = mute;
      StemFaders[size_t(d)][size_t(s)] = fader;
    }
    // No earlier position yet: the first StemReadFrom then starts at the current one.
    StemPos[size_t(d)] = -1;
  }
  // The bank's order: each deck fader followed by its strips, the master last.
  const auto append = [bank](TZDControl* c) {
    if (!c) return;
    // Taking a child out and adding it again moves it behind the others, so appending the controls
    // in turn sorts the bank.
    bank->RemoveChild(c);
    bank->AddChild(c);
  };
  for (size_t d = 0; d < 4; ++d) {
    if (TZDFader* f = Faders[d]) {
      // Deck faders share the stem faders' handler, so that pressing one clears the stem chosen
      // for the EQ.
      f->OnMouseDown = [this](TZDControl* sender, TZDMouseButton, Single, Single, TZDShiftState) {
        FaderMouseDown(sender);
      };
      append(f);
    }
    for (TZDPanel* strip : StemStrips[d]) append(strip);
  }
  append(Faders[4]);
  if (Folder)
    for (auto& row : StemStrips)
      for (TZDPanel* strip : row) {
        // Strips start closed; SyncStemFaders opens them once the deck's stems are engaged.
        Folder->Add(strip, false);
        Folder->Jump(strip, false);
      }
}

bool TZDDeckFaders::StemFaderOf(const TZDControl* control, LongInt& deck, LongInt& stem) const {
  for (LongInt d = 0; d < 4; ++d)
    for (LongInt s = 0; s < 4; ++s)
      if (control &&
          (StemFaders[size_t(d)][size_t(s)] == control || StemMutes[size_t(d)][size_t(s)] == control)) {
        deck = d;
        stem = s;
        return true;
      }
  deck = stem = -1;
  return false;
}

// Runs once per heartbeat and measures the time itself, ignoring its argument. The order matters:
// the deck loop fills Peak and Level, the fader loop reads them (the master through MasterVU), and
// the stem meters then fall by the same step.
void TZDDeckFaders::UpdatePhysics(Double) {
  TzpDecks* d = Decks.load();
  if (!d) return;
  PollActiveEQTrack();
  SyncHighlights();
  SyncFolds();
  SyncGainKnobs();
  PollSpectrum();
  // While the mouse holds the EQ the user's salt wins. Otherwise the decks' value is pushed, with
  // Syncing raised to mark a change that does not come from the user.
  if (EQ && !ZDMouseHolds(EQ)) {
    const Single salt = std::clamp(d->SaltLevel.load(), -1.0f, 6.0f);
    if (EQ->GetSalt() != salt) {
      Syncing = true;
      EQ->SetSalt(salt);
      Syncing = false;
    }
  }
  TSoundDevice_PortAudio* device = d->Device;
  for (LongInt i = 0; i < 4; ++i) {
    Peak[size_t(i)] = DeckPeak(i);
    Level[size_t(i)] = 0;
    TPlaybackTrack* t = Track(i);
    const auto fade = t ? t->GetFade() : nullptr;
    if (Peak[size_t(i)] > 0 && fade) {
      // With a device the fade is taken at the position being played, otherwise at its current
      // value. A peak of 0.8 with boost 0.5 and fade 0.5 gives a level of 0.2.
      const Single at = device ? fade->FaderAt(device->GetPlayPosition()) : fade->GetFCur();
      Level[size_t(i)] = Peak[size_t(i)] * t->GetBoost() * at;
    }
  }
  const Int64 now = GetTicker();
  // The first heartbeat counts as 0 ms, and the cap keeps a long pause from dropping the meters in
  // one go.
  const Int64 step = LastTick == 0 ? 0 : std::min<Int64>(now - LastTick, MaxStepMs);
  LastTick = now;
  for (size_t i = 0; i < Faders.size(); ++i) {
    TZDFader* f = Faders[i];
    if (!f) continue;
    // A fader the user holds is left alone; otherwise it follows the track's or the device's gain,
    // wherever that was changed.
    if (!ZDUserHolds(f)) {
      const Single pos = std::clamp(GetFaderPos(LongInt(i)), 0.0f, 1.0f);
      if (f->GetValue() != pos) f->SetValue(pos);
    }
    // Deck meters show the peak before boost and fade, the master what is left after them.
    const Single target = std::min(1.0f, i < 4 ? Peak[i] : MasterVU());
    Meter[i] = FollowMeter(Meter[i], target, Double(step));
    f->SetLevel(Meter[i]);
  }
  SyncStemFaders(Double(step));
  SyncStemsButton();
}

Single TZDDeckFaders::GetFaderPos(LongInt index) {
  TzpDecks* d = Decks.load();
  // Without a device or track the fader rests at 0.75, the same position as its default.
  if (index == 4) return d && d->Device ? ZDGainToFader(d->Device->Volume.load()) : 0.75f;
  TPlaybackTrack* t = Track(index);
  return t ? ZDGainToFader(t->GetBoost()) : 0.75f;
}

void TZDDeckFaders::SetFaderPos(LongInt index, Single pos) {
  TzpDecks* d = Decks.load();
  if (index == 4) {
    if (d && d->Device) d->Device->Volume = ZDFaderToGain(pos);
    return;
  }
  // A track that is not loaded ignores the fader, and the next UpdatePhysics after release moves
  // it back to the track's own boost.
  if (TPlaybackTrack* t = Track(index); t && t->Loaded.load()) {
    const Single gain = ZDFaderToGain(pos);
    if (t->GetBoost() != gain) t->SetBoost(gain);
  }
}

void TZDDeckFaders::FaderChange(TZDControl* sender) {
  auto* f = static_cast<TZDFader*>(sender);
  // Positions set by UpdatePhysics stop here, so they are not written back to the track through
  // the curve.
  if (!ZDUserHolds(f)) return;
  SetFaderPos(LongInt(f->GetTag()), f->GetValue());
}

Single TZDDeckFaders::MasterVU() {
  TzpDecks* d = Decks.load();
  const Single volume = d && d->Device ? d->Device->Volume.load() : 1.0f;
  // The loudest deck counts, not the sum: two decks at 0.6 give 0.6 times the volume. The result
  // may exceed 1, and UpdatePhysics caps it for the meter.
  return *std::max_element(Level.begin(), Level.end()) * volume;
}

// Reads the peak from an envelope cached per deck, built from the track's analysis, instead of
// measuring audio. The envelope is rebuilt when the analysis or the gain changes; the cursor
// remembers the last frame read, so consecutive calls cover the frames between them.
Single TZDDeckFaders::DeckPeak(LongInt deck) {
  TPlaybackTrack* t = Track(deck);
  if (!t) return 0;
  const size_t i = size_t(deck);
  const TTrackState state = t->TrackState.load();
  const auto osc = t->GetOsc();
  if (state == tsLoading || state == tsFailedToLoad || !osc || osc->LengthInSeconds() <= 0) {
    EnvCursor[i] = -1;
    return 0;
  }
  const TTurbHolder turb = t->TurbH();
  Tcmd_GenerateTurbulenceData* analysis = turb ? turb->GetHolding() : nullptr;
  if (analysis) {
    const Double gain = t->TotalGainCompensation();
    // The lock is tried, so a track in transition does not stall the heartbeat; the rebuild is
    // attempted again on the next call.
    if ((analysis != EnvSource[i] || std::abs(gain - EnvGain[i]) > 0.0001) && t->TransitionLock.TryLock()) {
      try {
        const Single length = t->LengthInSeconds();
        // An incomplete analysis or a zero length leaves the cache and its source unchanged, so
        // the test above asks for a rebuild again. The length is also the divisor for the rate
        // below.
        if (analysis->IsComplete() && length > 0) {
          // The levels the analysis keeps side by side (12 bytes a frame) when it has them; the
          // records themselves (904 bytes a frame, copied out under the analysis' lock) otherwise.
          std::vector<Single>& env = Envelope[i];
          // Each frame's loudest band times the gain, capped at 1.
          const auto put = [&](size_t k, const auto& bandLevels) {
            Single amp = 0;
            for (const Single level : bandLevels) amp = std::max(amp, level);
            env[k] = std::min(1.0f, Single(gain * amp));
          };
          const std::span<const TTurbulenceLevels> levels = analysis->Levels();
          if (!levels.empty()) {
            env.resize(levels.size());
            for (size_t k = 0; k < levels.size(); ++k) put(k, levels[k].Band);
          } else {
            const TDynTurbulenceArray records = analysis->ExportRecords();
            env.resize(records.size());
            for (size_t k = 0; k < records.size(); ++k) {
              const TTurbulenceCollection* c = records[k].Collections;
              put(k, std::array<Single, 3>{c[0].Summaries[0].Level, c[1].Summaries[0].Level,
                                           c[2].Summaries[0].Level});
            }
          }
          // Frames per second of track: 18000 frames over 180 seconds give 100, so second 12.345
          // falls in frame 1234.
          EnvRate[i] = Double(env.size()) / length;
          EnvSource[i] = analysis;
          EnvGain[i] = gain;
          EnvCursor[i] = -1;
        }
      } catch (...) {
        t->TransitionLock.Unlock();
        throw;
      }
      t->TransitionLock.Unlock();
    }
  }
  // Comparing the source keeps an envelope of an earlier analysis from being read for this one
  // when the rebuild had to be put off.
  if (analysis && analysis == EnvSource[i] && !Envelope[i].empty() && t->GetIsPlaying()) {
    const std::vector<Single>& env = Envelope[i];
    const Double time = t->GetPositionInSeconds() + t->TotalLagCompensation();
    const auto last = LongInt(env.size()) - 1;
    // The lag compensation can push the time before the start or past the end; the clamp keeps the
    // index valid, and the envelope is known not to be empty.
    const LongInt k = std::clamp(LongInt(std::trunc(time * EnvRate[i])), LongInt(0), last);
    const LongInt from = EnvelopeReadFrom(EnvCursor[i], k);
    EnvCursor[i] = k;
    // The range includes frame k and holds at least one frame, since from does not exceed k.
    // Cursor 100 and k 103 read frames 101 to 103.
    return *std::max_element(env.begin() + from, env.begin() + k + 1);
  }
  // Forgets the cursor, so playback resumes at its current frame; the 0 lets the meter fall at its
  // usual rate.
  EnvCursor[i] = -1;
  return 0;
}

void TZDDeckFaders::SyncFolds() {
  if (!Folder) return;
  for (LongInt d = 0; d < 4; ++d) {
    // Fader and gain knob fold together. Without ActiveDeckOnly the four decks stay open.
    const bool open = !ActiveDeckOnly || ZDDeckInUse(d);
    Folder->SetOpen(Faders[size_t(d)], open);
    Folder->SetOpen(Knobs[size_t(d)], open);
  }
}

bool TZDDeckFaders::SameTrack(LongInt deck, const UnicodeString& file) const {
  return !file.empty() && LoadedParamsFile(Track(deck)) == file;
}

void TZDDeckFaders::SaveTrackLater(LongInt deck, const UnicodeString& file) {
  TPlaybackTrack* t = Track(deck);
  // The name was noted at the time of the edit. If the deck holds another track by now, the
  // request is dropped instead of saving the wrong one.
  if (!t || !SameTrack(deck, file)) return;
  StartSave(t, file);
}

void TZDDeckFaders::StartSave(TPlaybackTrack* t, const UnicodeString& file) {
  if (!t || file.empty()) return;
  ++SavesStarted;
  // The job keeps its own copy of the file name but a plain pointer to the track, which is why
  // BeginDetach waits for the jobs.
  auto job = InlineProcH(TProc([t, file] {
    // Checked again on the worker: the deck may have changed track since the command was queued.
    try {
      if (LoadedParamsFile(t) == file) t->SaveToFile();
    } catch (const std::exception& e) {
      Log(u"Fader bank: the track's params were not saved: " + ExceptionText(e));
    }
  }));
  // Finished saves are dropped before the new one is added, so the list does not grow with the
  // number of edits.
  std::erase_if(FSaves,
                [](const auto& h) { return !h || !h->GetHolding() || h->GetHolding()->IsComplete(); });
  FSaves.push_back(std::move(job));
}

void TZDDeckFaders::BeginDetach() {
  // Waits for pending saves before the inherited detach goes on, because they still use the
  // tracks. Catching inside the loop lets one failed save pass without skipping the wait for the
  // rest.
  for (const auto& h : FSaves)
    if (h && h->GetHolding()) {
      try {
        h->GetHolding()->WaitFor(-1);
      } catch (const std::exception&) {
        // The save logged its failure.
      }
    }
  FSaves.clear();
  inherited::BeginDetach();
}

void TZDDeckFaders::GainChange(TZDControl* sender) {
  auto* k = static_cast<TZDKnob*>(sender);
  const LongInt d = LongInt(k->GetTag());
  TPlaybackTrack* t = d >= 0 && d < 4 ? ReadyTrack(d) : nullptr;
  if (!t || !t->Loaded.load()) return;
  // A knob moved by SyncGainKnobs already equals the track's gain and ends here, so it is not
  // taken for an edit and does not cause a save.
  if (std::abs(k->GetValue() - t->GetGainDB()) < 0.001f) return;
  t->SetGainDB(k->GetValue());
  // Each change restarts the delay, so one turn of the knob ends in one save.
  GainEdited[size_t(d)] = GetTicker();
  GainEditedFile[size_t(d)] = LoadedParamsFile(t);
}

void TZDDeckFaders::SyncGainKnobs() {
  const Int64 now = GetTicker();
  for (size_t d = 0; d < 4; ++d) {
    TZDKnob* k = Knobs[d];
    TPlaybackTrack* t = ReadyTrack(LongInt(d));
    if (!k || !t) continue;
    const bool held = ZDUserHolds(k);
    if (!held && t->Loaded.load() && k->GetValue() != t->GetGainDB()) k->SetValue(t->GetGainDB());
    // Saves once the knob is released and the delay has run out; 0 means nothing is pending. A
    // track that is not ready was skipped above, so its edit waits for a later pass.
    if (GainEdited[d] != 0 && !held && now - GainEdited[d] > SaveDelayMs) {
      GainEdited[d] = 0;
      SaveTrackLater(LongInt(d), GainEditedFile[d]);
    }
  }
}

void TZDDeckFaders::SyncStemFaders(Double step) {
  const Int64 now = GetTicker();
  Single width = 0;
  for (size_t d = 0; d < 4; ++d) {
    TPlaybackTrack* t = ReadyTrack(LongInt(d));
    const bool engaged = t && t->StemsEngaged();
    // Strips need engaged stems, must not be hidden, and with ActiveDeckOnly the deck must be in
    // use.
    const bool show = engaged && !HideStems && (!ActiveDeckOnly || ZDDeckInUse(LongInt(d)));
    // -1 means nothing to meter: the peaks become 0, and storing it in StemPos makes the next
    // playback start afresh.
    Double pos = -1;
    if (engaged && t->GetIsPlaying()) {
      const auto osc = t->GetOsc();
      if (osc && osc->LengthInSeconds() > 0) pos = t->GetPositionInSeconds() + t->TotalLagCompensation();
    }
    const Double from = StemReadFrom(StemPos[d], pos);
    StemPos[d] = pos;
    bool anyHeld = false;
    for (size_t s = 0; s < 4; ++s) {
      TZDPanel* strip = StemStrips[d][s];
      TZDFader* fader = StemFaders[d][s];
      if (!strip || !fader) continue;
      if (Folder) Folder->SetOpen(strip, show);
      // Counted after the folder update, so StripWidth reflects the strips visible at this point,
      // margins included.
      if (strip->Visible) width += strip->Width + strip->MarginLeft + strip->MarginRight;
      if (Faders[d] && fader->CaptionColor != Faders[d]->CaptionColor) {
        fader->CaptionColor = Faders[d]->CaptionColor;
        fader->Invalidate();
      }
      const bool held = ZDUserHolds(fader);
      anyHeld = anyHeld || held;
      // Folding, width and colour apply to closed strips too. From here on the track is used, and
      // engaged guarantees that it is not null.
      if (!engaged) continue;
      if (!held) {
        const Single v = std::clamp(ZDGainToFader(t->GetStemGain(LongInt(s))), 0.0f, 1.0f);
        if (fader->GetValue() != v) fader->SetValue(v);
      }
      // Set silently because StemMuteClick has no test for a held control and would stamp this as
      // an edit.
      ZDSetDownSilently(StemMutes[d][s], t->GetStemMute(LongInt(s)));
      const Single peak = pos < 0 ? 0.0f : std::min(1.0f, t->StemPeakBetween(LongInt(s), from, pos));
      StemMeter[d][s] = FollowMeter(StemMeter[d][s], peak, step);
      fader->SetLevel(StemMeter[d][s]);
    }
    // The delay is shared by the deck's four stems, and holding one of their faders puts it off.
    // The track is told once after the edits, provided the deck still has the file they were made
    // on.
    if (StemEdited[d] != 0 && !anyHeld && now - StemEdited[d] > SaveDelayMs) {
      StemEdited[d] = 0;
      if (t && SameTrack(LongInt(d), StemEditedFile[d])) t->StemSettingsChanged();
    }
    // A deck whose stems are no longer engaged cannot remain the EQ's stem target.
    if (StemEQDeck == LongInt(d) && !engaged) StemEQDeck = StemEQStem = -1;
  }
  StripWidth = width;
}

void TZDDeckFaders::StemFaderChange(TZDControl* sender) {
  auto* f = static_cast<TZDFader*>(sender);
  // Ignores values SyncStemFaders writes, so only moves by the user reach the track and start the
  // save delay.
  if (!ZDUserHolds(f)) return;
  LongInt d = -1, s = -1;
  if (!StemFaderOf(f, d, s)) return;
  TPlaybackTrack* t = ReadyTrack(d);
  if (!t || !t->Loaded.load()) return;
  const Single gain = ZDFaderToGain(f->GetValue());
  if (t->GetStemGain(s) != gain) t->SetStemGain(s, gain);
  StemEdited[size_t(d)] = GetTicker();
  StemEditedFile[size_t(d)] = LoadedParamsFile(t);
}

void TZDDeckFaders::StemMuteClick(TZDControl* sender) {
  auto* b = static_cast<TZDButton*>(sender);
  LongInt d = -1, s = -1;
  if (!StemFaderOf(b, d, s)) return;
  TPlaybackTrack* t = ReadyTrack(d);
  if (!t || !t->Loaded.load()) return;
  // The button has already toggled when the click arrives, so its state is copied to the track
  // rather than inverted.
  if (t->GetStemMute(s) != b->GetDown()) t->SetStemMute(s, b->GetDown());
  StemEdited[size_t(d)] = GetTicker();
  StemEditedFile[size_t(d)] = LoadedParamsFile(t);
}

void TZDDeckFaders::FaderMouseDown(TZDControl* sender) {
  LongInt d = -1, s = -1;
  // Pressing a stem fader makes that stem the EQ's target; another fader sharing this handler
  // clears the choice.
  if (StemFaderOf(sender, d, s)) {
    StemEQDeck = d;
    StemEQStem = s;
  } else {
    StemEQDeck = StemEQStem = -1;
  }
}

void TZDDeckFaders::RepaintAll() {
  for (TZDFader* f : Faders)
    if (f) f->Invalidate();
  for (auto& row : StemFaders)
    for (TZDFader* f : row)
      if (f) f->Invalidate();
  if (EQ) EQ->Invalidate();
}

}  // namespace zp
