// The main window's fader bank: its controls in the design (the equaliser, gain knobs and stems toggle
// in the advanced panel, the five faders below), the bank made over them during construction and
// driven by the heartbeat, its four decks, and the reload of the equaliser from a track's params.
#include "audio/decks/deck_controller.h"
#include "gui/audio_widgets/crossover_eq.h"
#include "gui/audio_widgets/fader.h"
#include "gui/controls/value_controls.h"
#include "player/ui/deck_faders.h"
#include "player/ui/main_window.h"

namespace zp {

namespace {
template <class T>
T* Part(TZDControl* parent, const UnicodeString& name, TZDAlign align, Single size) {
  T* c = NewControl<T>(parent);
  c->SetName(name);
  if (align == zalLeft || align == zalRight)
    c->SetWidth(size);
  else if (align != zalClient)
    c->SetHeight(size);
  c->SetAlign(align);
  return c;
}
}  // namespace

void TfrmZUZIzidaVuvid::BuildFaderBankDesign() {
  if (!ZDCollapsiblePanel1 || !panFaderBank) return;
  TZDControl* advanced = ZDCollapsiblePanel1->StreamingChildParent();
  eqDeck = Part<TZDCrossoverEQ>(advanced, u"eqDeck", zalTop, 104);
  eqDeck->SetBandCount(4);
  eqDeck->ThemeColors = true;
  auto* knobs = Part<TZDPanel>(advanced, u"panGainKnobs", zalTop, 60);
  knobs->BorderVisible = false;
  for (LongInt d = 0; d < 4; ++d) {
    auto* k = Part<TZDKnob>(knobs, u"knbGain" + IntToStr(d), zalLeft, 64);
    k->Min = -12;
    k->Max = 26;
    k->Default = 0;
    k->Decimals = 1;
    k->Caption = u"GAIN dB";
    k->SetValue(0);
  }
  auto* stems = Part<TZDPanel>(advanced, u"panStems", zalTop, 28);
  stems->BorderVisible = false;
  // The row's own padding would leave the button too short for its caption's line.
  stems->SetPadding({0, 2, 0, 2});
  btnStems = Part<TZDButton>(stems, u"btnStems", zalLeft, 72);
  btnStems->Toggle = true;
  btnStems->SetCaption(u"Stems");
  btnStems->Hint = u"Play the deck on air as four stems (vocals, drums, bass, other)";
  lblStems = Part<TZDLabel>(stems, u"lblStems", zalClient, 0);
  lblStems->SetMargins({6, 0, 0, 0});
  struct TDeckFader {
    TZDFader** Field;
    const char16_t* Name;
    const char16_t* Caption;
  };
  for (const TDeckFader& f :
       {TDeckFader{&fdrVid1, u"fdrVid1", u"Music A"}, TDeckFader{&fdrVid2, u"fdrVid2", u"Music B"},
        TDeckFader{&fdrKaraoke, u"fdrKaraoke", u"Karaoke"}, TDeckFader{&fdrTech, u"fdrTech", u"Tech"},
        TDeckFader{&fdrMaster, u"fdrMaster", u"Master"}}) {
    *f.Field = Part<TZDFader>(panFaderBank, f.Name, zalLeft, 56);
    (*f.Field)->SetCaption(f.Caption);
    // A caption of seven letters fits the plate of a fader this narrow only in a smaller type.
    (*f.Field)->Style->SetFontSize(0, 10);
    (*f.Field)->ThemeColors = true;
  }
}

void TfrmZUZIzidaVuvid::CreateFaderBank() {
  if (!eqDeck || !fdrVid1 || !fdrVid2 || !fdrKaraoke || !fdrTech || !fdrMaster) return;
  dxFaders = NewComponent<TZDDeckFaders>(this);
  dxFaders->Setup(eqDeck, {fdrVid1, fdrVid2, fdrKaraoke, fdrTech, fdrMaster});
  dxFaders->ActiveDeckOnly = cbActiveDeckOnly && cbActiveDeckOnly->GetChecked();
  dxFaders->HideStems = ZDCollapsiblePanel1 && !ZDCollapsiblePanel1->GetExpanded();
  FadersTick = [this] {
    if (!dxFaders) return;
    dxFaders->UpdatePhysics(0);
    dxFaders->Draw();
  };
}

void TfrmZUZIzidaVuvid::BindFaderTracks() {
  if (!dxFaders) return;
  TzpDecks* d = Decks.load();
  dxFaders->Tracks.assign(4, {});
  for (size_t i = 0; i < 4; ++i) dxFaders->Tracks[i].SetPT(d ? d->Tracks[i].get() : nullptr);
}

void TfrmZUZIzidaVuvid::MarkFaderEQStale() {
  TzpDecks* d = Decks.load();
  TPlaybackTrack* t = d ? d->ActiveTrack() : nullptr;
  if (!dxFaders || !t || !t->Loaded.load()) return;
  bool hasEQ = false;
  {
    std::lock_guard<std::mutex> g(t->ChainLock);
    hasEQ = t->MultiBandEQ != nullptr;
  }
  if (hasEQ) dxFaders->EQLink.SetTrackNumber(LongInt(d->ActiveIndex.load()));
}

}  // namespace zp
