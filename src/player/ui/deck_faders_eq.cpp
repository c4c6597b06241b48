// The fader bank's equaliser side: which EQ the equaliser edits (the deck on air, or a stem the user
// clicked), filling the control from the engine and writing the user's edits back, the highlight of
// the EQ target, the badge, the live spectrum and the stems toggle with its status line.
#include <algorithm>
#include <cmath>

#include "audio/decks/deck_controller.h"
#include "audio/effects/equalisers.h"
#include "audio/io/sound_device_portaudio.h"
#include "audio/stems/stem_mix.h"
#include "audio/stems/track_stems.h"
#include "foundation/commands/anon_command.h"
#include "gui/controls/zelto_brand.h"
#include "gui/render/canvas.h"
#include "gui/render/fonts.h"
#include "player/ui/deck_faders.h"

namespace zp {

// Decides which EQ stage the equaliser control edits and keeps the two in step. CurrentEQ makes
// the choice from StemEQDeck and StemEQStem, falling back to the deck on air, and the polling,
// edit, highlight and spectrum routines each ask it afresh, so they follow one rule. Engine values
// reach the control through PollActiveEQTrack and SyncFromEQ while Syncing is set, which makes
// EQChange ignore them; the user's changes travel the other way through EQChange, and EQChangeEnd
// closes the edit. SyncHighlights turns the target into the lit fields that FaderPaint, EQPaint
// and BadgeText read.
TZDColor EqLink() {
  return gZeltoPalette.Accent;
}

namespace {
// Scales the top byte only and leaves the colour bytes alone: alpha 255 at f = 0.2 becomes 51.
// Keep f within 0..1, since an alpha above 255 would lose its high bits in the shift.
TZDColor ScaleAlpha(TZDColor c, double f) {
  const auto a = static_cast<TZDColor>(std::lround(double(c >> 24) * f));
  return (c & 0x00FFFFFFu) | (a << 24);
}

// The deck a stems action applies to: the EQ deck when it is loaded with a stream (a deck whose
// track lock is held is loading: it is only tried).
TPlaybackTrack* StemDeck(TPlaybackTrack* t) {
  if (!t) return nullptr;
  const TTrackState s = t->TrackState.load();
  // TryLock stands last in the condition, so no path returns from here with the lock held.
  if (s == tsLoading || s == tsFailedToLoad || !t->TransitionLock.TryLock()) return nullptr;
  // The lock is only a probe and is given back at once; the caller gets a deck that was not
  // loading at that moment, not a hold on it.
  t->TransitionLock.Unlock();
  const auto osc = t->GetOsc();
  return osc && osc->LengthInSeconds() > 0 ? t : nullptr;
}
}  // namespace

// Returns -1 without a controller, for an index outside 0..3 and for a deck with no track bound,
// so callers may use any other result as an index into Tracks and Faders unchecked.
LongInt TZDDeckFaders::ActiveEQTrack() {
  TzpDecks* d = Decks.load();
  if (!d) return -1;
  const auto a = LongInt(d->ActiveIndex.load());
  return a >= 0 && a <= 3 && size_t(a) < Tracks.size() && Tracks[size_t(a)].PT ? a : -1;
}

// Fills deck and stem along with the stage. A stem of -1 means the deck's own EQ, and a deck of -1
// means no target; the holder can still be empty with a valid deck, so callers test both.
TEQStageHolder TZDDeckFaders::CurrentEQ(LongInt& deck, LongInt& stem) {
  TEQStageHolder h;
  if (StemEQDeck >= 0 && StemEQDeck <= 3) {
    TPlaybackTrack* t =
        size_t(StemEQDeck) < Tracks.size() ? StemDeck(Tracks[size_t(StemEQDeck)].PT) : nullptr;
    // A chosen stem loses the equaliser while its deck is not playing stems, but StemEQDeck is
    // left as it is, so the stem takes over again once they are engaged.
    if (t && t->StemsEngaged()) {
      h.StemEQ = t->StemEQ(StemEQStem);
      // When there is no stage for the stem the search goes on to the deck on air. Get looks at
      // DeckEQ first, so an empty StemEQ left in h does not hide it.
      if (h) {
        deck = StemEQDeck;
        stem = StemEQStem;
        return h;
      }
    }
  }
  stem = -1;
  deck = ActiveEQTrack();
  if (deck >= 0) {
    TPlaybackTrack* t = Tracks[size_t(deck)].PT;
    // The chain lock covers just the copy of the handle; the copy then keeps the stage alive for
    // the caller.
    std::lock_guard<std::mutex> g(t->ChainLock);
    h.DeckEQ = t->MultiBandEQ;
  }
  return h;
}

void TZDDeckFaders::PollActiveEQTrack() {
  LongInt deck = -1, stem = -1;
  TEQStageHolder h = CurrentEQ(deck, stem);
  // Comparing the deck alone would miss a move from a deck's EQ to one of its own stems. ShownEQ
  // still holds the old stage, so a new one cannot turn up at the same address.
  if (deck == EQLink.TrackNumber && h.Get() == ShownEQ.Get()) return;
  EQLink.TrackNumber = deck;
  // Must be set before SyncFromEQ, which reads its stage from here.
  ShownEQ = h;
  SyncFromEQ();
}

void TZDDeckFaders::SyncFromEQ() {
  Tmodosc_MultiBandEQ* stage = ShownEQ.Get();
  if (!EQ || !stage) return;
  Syncing = true;
  try {
    // The control and the stage may differ in band count, so only the bands both have are copied.
    const LongInt n = std::min(LongInt(stage->GetBandCount()), EQ->GetBandCount());
    for (LongInt i = 0; i < n; ++i)
      if (EQ->GetGain(i) != stage->GetBands(i)) EQ->SetGain(i, stage->GetBands(i));
    // n bands have n - 1 crossovers between them, hence the shorter loop.
    for (LongInt i = 0; i + 1 < n; ++i)
      if (EQ->GetCrossover(i) != stage->GetCrossovers(i)) EQ->SetCrossover(i, stage->GetCrossovers(i));
  } catch (...) {
    // A flag left set would make EQChange drop the user's edits from then on.
    Syncing = false;
    throw;
  }
  Syncing = false;
}

void TZDDeckFaders::EQChange(TZDControl*, TZDEQPart part, LongInt index) {
  if (Syncing || !EQ || part == zepNone) return;
  TzpDecks* d = Decks.load();
  if (part == zepSalt) {
    // The salt level belongs to the controller and not to a track, so it is handled before a stage
    // is looked up and works with no deck on air.
    if (d) d->SetSaltLevel(std::clamp(EQ->GetSalt(), -1.0f, 6.0f));
    return;
  }
  LongInt deck = -1, stem = -1;
  TEQStageHolder h = CurrentEQ(deck, stem);
  Tmodosc_MultiBandEQ* stage = h.Get();
  TPlaybackTrack* t = deck >= 0 ? Tracks[size_t(deck)].PT : nullptr;
  if (!stage || !t) return;
  // Stem settings share the track's params with the deck's own, so their keys carry the stem's
  // name: "eq_band2" for the deck, "stem_<name>_eq_band2" for a stem.
  const UnicodeString prefix =
      stem >= 0 ? u"stem_" + UnicodeString(STEM_NAMES[size_t(stem)]) + u"_" : UnicodeString();
  if (part == zepBand && index >= 0 && index < LongInt(stage->GetBandCount())) {
    const Single v = EQ->GetGain(index);
    if (stage->GetBands(index) != v) stage->SetBands(index, v);
    const UnicodeString key = prefix + u"eq_band" + IntToStr(index);
    // The default v + 1 differs from v, so a key that is not there yet counts as changed and is
    // written; a key that already holds v is left alone.
    if (t->GetParam(key, v + 1) != v) t->SetParam(key, v, false);
  } else if (part == zepCrossover && index >= 0 && index + 1 < LongInt(stage->GetBandCount())) {
    const Single v = EQ->GetCrossover(index);
    if (stage->GetCrossovers(index) != v) {
      stage->SetCrossovers(index, v);
      // Runs after the new value is in the stage, and only when a crossover really changed.
      stage->RecalcCrossovers();
    }
    const UnicodeString key = prefix + u"eq_xover" + IntToStr(index);
    if (t->GetParam(key, v + 1) != v) t->SetParam(key, v, false);
  }
}

void TZDDeckFaders::EQChangeEnd(TZDControl*) {
  LongInt deck = -1, stem = -1;
  TEQStageHolder h = CurrentEQ(deck, stem);
  TPlaybackTrack* t = deck >= 0 ? Tracks[size_t(deck)].PT : nullptr;
  if (!h || !t) return;
  // A stem edit is handed to the track to deal with; a deck edit starts its save right here,
  // without the delay of the knobs.
  if (stem >= 0) {
    t->StemSettingsChanged();
    return;
  }
  StartSave(t, LoadedParamsFile(t));
}

void TZDDeckFaders::SyncHighlights() {
  for (LongInt d = 0; d < 4; ++d) {
    TZDFader* f = Faders[size_t(d)];
    if (!f) continue;
    const TZDColor c = DeckColor(d);
    if (f->CaptionColor != c) {
      f->CaptionColor = c;
      f->Invalidate();
    }
  }
  LongInt deck = -1, stem = -1;
  CurrentEQ(deck, stem);
  // The key is "1:-1" for deck 1's own EQ and "1:0" for its first stem. EQKey starts empty, so the
  // first call always sets the lit fields.
  const UnicodeString key = IntToStr(deck) + u":" + IntToStr(stem);
  if (key == EQKey) return;
  EQKey = key;
  // Either the deck or the stem fields are set and the others go to -1, so two faders are never
  // lit together.
  if (stem < 0) {
    EQDeckLit = deck;
    StemLitDeck = StemLitStem = -1;
  } else {
    EQDeckLit = -1;
    StemLitDeck = deck;
    StemLitStem = stem;
  }
  RepaintAll();
}

void TZDDeckFaders::FaderPaint(TZDControl* sender, TZDCanvas* canvas) {
  const bool lit = (EQDeckLit >= 0 && sender == Faders[size_t(EQDeckLit)] && sender->GetTag() == EQDeckLit) ||
                   (StemLitDeck >= 0 && StemLitStem >= 0 &&
                    sender == StemFaders[size_t(StemLitDeck)][size_t(StemLitStem)]);
  if (!lit) return;
  canvas->FrameRoundRect(ZDRect(1, 1, sender->Width - 1, sender->Height - 1), 4, EqLink(), 2);
}

UnicodeString TZDDeckFaders::BadgeText() {
  if (EQDeckLit >= 0 && Faders[size_t(EQDeckLit)]) return u"EQ: " + Faders[size_t(EQDeckLit)]->GetCaption();
  if (StemLitDeck >= 0 && StemLitStem >= 0 && Faders[size_t(StemLitDeck)])
    return u"EQ: " + UnicodeString(STEM_CAPTIONS[size_t(StemLitStem)]) + u" (" +
           Faders[size_t(StemLitDeck)]->GetCaption() + u")";
  return {};
}

void TZDDeckFaders::EQPaint(TZDControl* sender, TZDCanvas* canvas) {
  const UnicodeString text = BadgeText();
  if (text.empty()) return;
  const Single w = sender->Width, h = sender->Height;
  // Under the pointer the badge falls to a fifth of its alpha and lets the curve show through; the
  // frame keeps its full colour.
  const double fade = BadgeHot ? 0.2 : 1.0;
  canvas->FrameRoundRect(ZDRect(1, 1, w - 1, h - 1), 4, EqLink(), 2);
  TZDFont* font = sender->GetFont();
  if (!font) return;
  const Single tw = font->TextWidth(text);
  const Single lh = font->LineHeight;
  // With w = 400, tw = 80 and a line height of 14 the badge spans 300..394 by 5..21 and the text
  // starts at 307, leaving 7 on either side. EQMouseMove tests against this rectangle, so hovering
  // follows the last paint.
  BadgeRect = ZDRect(w - tw - 20, 5, w - 6, lh + 7);
  canvas->FillRoundRect(BadgeRect, 3, ScaleAlpha(EqLink(), fade));
  canvas->DrawText(font, text, w - tw - 13, 6, ScaleAlpha(gZeltoPalette.AccentText, fade));
}

void TZDDeckFaders::EQMouseMove(Single x, Single y) {
  const bool hot = !BadgeRect.IsEmpty() && x >= BadgeRect.Left - 6 && x <= BadgeRect.Right + 6 &&
                   y >= BadgeRect.Top - 6 && y <= BadgeRect.Bottom + 6;
  if (hot == BadgeHot) return;
  BadgeHot = hot;
  if (EQ) EQ->Invalidate();
}

void TZDDeckFaders::EQMouseLeave() {
  if (!BadgeHot) return;
  BadgeHot = false;
  if (EQ) EQ->Invalidate();
}

void TZDDeckFaders::StemsButtonClick(TZDControl*) {
  const LongInt deck = ActiveEQTrack();
  TPlaybackTrack* t = deck >= 0 ? StemDeck(Tracks[size_t(deck)].PT) : nullptr;
  if (!t) {
    // The click may already have moved the toggle; with no usable deck this puts it back up and
    // disables it.
    SyncStemsButton();
    return;
  }
  t->ToggleStems();
}

void TZDDeckFaders::SyncStemsButton() {
  if (!StemsButton) return;
  const LongInt deck = ActiveEQTrack();
  TPlaybackTrack* t = deck >= 0 ? StemDeck(Tracks[size_t(deck)].PT) : nullptr;
  if (StemsButton->Enabled != (t != nullptr)) StemsButton->SetEnabled(t != nullptr);
  // Set silently, so that showing the engine's state is not taken for a press.
  ZDSetDownSilently(StemsButton, t && t->StemsWanted());
  if (!StemsLabel) return;
  UnicodeString text;
  if (t && t->StemsWanted()) {
    text = t->StemStatus();
    const Single progress = t->StemProgress();
    if (t->StemState() == stmGenerating && progress >= 0)
      text += u" " + IntToStr(LongInt(std::lround(progress * 100))) + u"%";
    // The general hint appears only when the track has no status of its own to report.
    if (text.empty() && t->StemsEngaged() && Faders[size_t(deck)])
      text = Faders[size_t(deck)]->GetCaption() + u": vocals, drums, bass, other on the faders";
  }
  if (StemsLabel->GetCaption() != text) StemsLabel->SetCaption(text);
}

void TZDDeckFaders::PollSpectrum() {
  if (!EQ) return;
  LongInt deck = -1, stem = -1;
  TEQStageHolder h = CurrentEQ(deck, stem);
  TPlaybackTrack* t = deck >= 0 ? Tracks[size_t(deck)].PT : nullptr;
  // A deck at rest counts as having no stage, so the next test clears the picture once and the
  // routine then stops early.
  if (!t || !t->GetIsPlaying()) h = {};
  if (h.Get() != SpectrumEQ.Get()) {
    EQ->ClearSpectrum();
    SpectrumEQ = h;
    // Resetting the stamp lets the new stage's spectrum through even if its sequence number equals
    // the last one shown.
    SpectrumStamp = 0;
  }
  Tmodosc_MultiBandEQ* stage = h.Get();
  if (!stage) return;
  TzpDecks* d = Decks.load();
  TSoundDevice_PortAudio* device = d ? d->Device : nullptr;
  if (!device) return;
  const Double lag = t->TotalLagCompensation() - d->Output.OutputBufferCompensation();
  if (lag != SpectrumLag) {
    SpectrumLag = lag;
    EQ->ClearSpectrum();
    SpectrumStamp = 0;
  }
  const Double rate = stage->SampleRate();
  if (rate <= 0) return;
  // The device position counts samples: 96000 at a rate of 48000 is 2 s, to which the lag is added
  // to ask for the spectrum being heard.
  const Double time = Double(device->GetPlayPosition()) / rate + lag;
  TEQSpectrum spectrum;
  // A sequence number already shown means no new analysis, so the control is not given the same
  // bins twice.
  if (!stage->TryReadSpectrum(time, spectrum) || Int64(spectrum.sequence) == SpectrumStamp) return;
  SpectrumStamp = Int64(spectrum.sequence);
  const Single gain = t->TotalGainCompensation();
  if (gain != 1)
    for (Single& b : spectrum.Bins) b *= gain;
  EQ->SetSpectrum(std::span<const Single>(spectrum.Bins.data(), spectrum.Bins.size()), 20.0, 20000.0);
}

}  // namespace zp
