// Karaoke pitch: whole semitones from -12 to +12 for the singer on stage (the panel's "-" and "+" on the
// karaoke transport bar, applied to the karaoke deck at once) and for each waiting slip (the slip's pitch
// box, the pitch label of a slip row with its menu). Pitches change in the rotation under its lock on the
// GUI thread; the back-end write runs in the lane "RefreshSlips", whose finishing step reloads the slips.
#include "gui/audio_widgets/frame_list_view.h"
#include "gui/controls/combo_box.h"
#include "player/ui/main_window.h"
#include "player/ui/virtual_list_models.h"
#include "show/rotation/rotation.h"

#include <algorithm>
#include <cmath>

namespace zp {

namespace {

UnicodeString PitchText(LongInt semitones) {
  return semitones > 0 ? u"+" + IntToStr(semitones) : IntToStr(semitones);
}

// The karaoke transport's pitch buttons and the new-slip box; the box items are those of every pitch box.
void FillPitchItems(TZDComboBox* box) {
  box->GetItems()->Clear();
  for (LongInt p = -12; p <= 12; ++p) box->GetItems()->Add(PitchText(p));
}

}  // namespace

void TfrmZUZIzidaVuvid::InitKaraokePitchControls() {
  if (panKaraokeTransport && !panPitch) {
    panPitch = NewControl<TZDPanel>(panKaraokeTransport);
    panPitch->SetName(u"panPitch");
    panPitch->SetAlign(zalLeft);
    panPitch->SetWidth(176);
    panPitch->SetMargins({16, 0, 0, 0});
    panPitch->BorderVisible = false;
    panPitch->SetPadding({0, 0, 0, 0});
    auto button = [this](const UnicodeString& name, TZDAlign align, const UnicodeString& caption,
                         const UnicodeString& hint, LongInt tag) {
      auto* b = NewControl<TZDTouchButton>(panPitch);
      b->SetName(name);
      b->SetAlign(align);
      b->SetCaption(caption);
      b->Hint = hint;
      b->SetTag(tag);
      b->SetWidth(50);
      b->SetMargins({0, 2, 0, 0});
      b->Style->SetFontSize(0, 26);
      b->TabStop = false;
      b->LongPressEnabled = false;
      b->OnClick = [this](TZDControl* sender) { PitchButtonClick(sender); };
      return b;
    };
    btnPitchDown = button(u"btnPitchDown", zalLeft, u"-", u"Karaoke pitch down a semitone", -1);
    btnPitchUp = button(u"btnPitchUp", zalRight, u"+", u"Karaoke pitch up a semitone", +1);
    lblPitchTitle = NewControl<TZDLabel>(panPitch);
    lblPitchTitle->SetName(u"lblPitchTitle");
    lblPitchTitle->SetAlign(zalTop);
    lblPitchTitle->SetHeight(18);
    lblPitchTitle->SetCaption(u"PITCH");
    lblPitchTitle->HAlign = zhaCenter;
    lblPitchTitle->FontSize = 12;
    lblPitchTitle->FontStyle = {zfsBold};
    lblPitchTitle->TextColor = 0xFFFFFF00;
    lblPitchValue = NewControl<TZDLabel>(panPitch);
    lblPitchValue->SetName(u"lblPitchValue");
    lblPitchValue->SetAlign(zalClient);
    lblPitchValue->HAlign = zhaCenter;
    lblPitchValue->FontSize = 24;
    lblPitchValue->FontStyle = {zfsBold};
    lblPitchValue->TextColor = 0xFFFFFF00;
  }
  // The New Slip page (when the layout has one) gets its pitch box.
  TZDTabPage* newSlip = nullptr;
  if (tabPerformerEdit)
    for (LongInt i = 0; i < tabPerformerEdit->GetPageCount(); ++i)
      if (tabPerformerEdit->GetPage(i)->GetName() == u"tabNewSlip") newSlip = tabPerformerEdit->GetPage(i);
  if (newSlip && !cbNewSlipPitch) {
    lblNewSlipPitch = NewControl<TZDLabel>(newSlip);
    lblNewSlipPitch->SetName(u"lblNewSlipPitch");
    lblNewSlipPitch->SetBounds(560, 120, 60, 31);
    lblNewSlipPitch->SetCaption(u"Pitch:");
    lblNewSlipPitch->FontSize = 19;
    cbNewSlipPitch = NewControl<TZDComboBox>(newSlip);
    cbNewSlipPitch->SetName(u"cbNewSlipPitch");
    cbNewSlipPitch->SetBounds(620, 120, 80, 31);
    cbNewSlipPitch->Style->SetFontSize(0, 19);
    FillPitchItems(cbNewSlipPitch);
    cbNewSlipPitch->SetItemIndex(12);
  }
  if (cbPerformerSongPitch)
    cbPerformerSongPitch->OnChange = [this](TZDControl*) {
      cbPerformerSongPitchChange(cbPerformerSongPitch);
    };
  ShowKaraokePitch(0);
  if (TComponent* stage = FindComponent(u"panStageControls"))
    if (auto* c = dynamic_cast<TZDControl*>(stage)) c->SetVisible(false);
}

void TfrmZUZIzidaVuvid::ShowKaraokePitch(LongInt semitones) {
  CurrentKaraokePitch = semitones;
  if (lblPitchValue) {
    const UnicodeString text = PitchText(semitones);
    if (lblPitchValue->GetCaption() != text) lblPitchValue->SetCaption(text);
  }
  if (btnPitchDown) btnPitchDown->SetEnabled(semitones >= -11);
  if (btnPitchUp) btnPitchUp->SetEnabled(semitones < 12);
}

void TfrmZUZIzidaVuvid::PitchButtonClick(TObject* sender) {
  auto* c = dynamic_cast<TZDControl*>(sender);
  if (!c) return;
  SetKaraokePitch(CurrentKaraokePitch + LongInt(c->GetTag()));
}

void TfrmZUZIzidaVuvid::SetKaraokePitch(LongInt semitones) {
  semitones = std::clamp<LongInt>(semitones, -12, 12);
  ShowKaraokePitch(semitones);
  if (TzpDecks* d = Decks.load())
    if (TPlaybackTrack* k = d->KaraokeTrack()) k->SetPitchSemitones(Single(semitones));
  TzpRotation* r = Rotation();
  if (!r) return;
  // The first slip of the singer on stage takes the pitch; the back end gets a copy of it.
  TPerformerSong slip;
  bool have = false;
  {
    auto lock = r->LockI();
    PPerformer p = r->CurrentPerformer();
    if (p && !p->Songs.empty()) {
      p->Songs[0].PitchSemitones = semitones;
      slip = p->Songs[0];
      have = true;
    }
  }
  if (!have) return;
  LaneWork(
      lcl::lpCancelActive, u"RefreshSlips",
      [this] {
        if (btnRefreshSlips) btnRefreshSlips->SetEnabled(false);
      },
      [r, slip](TCommand* c) {
        if (c) c->SetStatus(u"DB_UpdatePitch");
        r->DB_SaveSongSlip(slip);
      },
      [this] { LW_CheckForNewSlips(nullptr); }, {lcl::woNeverCancel});
}

void TfrmZUZIzidaVuvid::songPitchClick(TObject* sender) {
  if (auto* c = dynamic_cast<TZDControl*>(sender)) SelectSongRowOf(c);
  TzpRotation* r = Rotation();
  const LongInt pi = RotationSelectedIndex(), si = SongSelectedIndex();
  if (!r || pi < 0 || si < 0) return;
  LongInt current = 0;
  {
    auto lock = r->LockI();
    if (size_t(pi) >= r->FPerformers.size() || size_t(si) >= r->FPerformers[size_t(pi)].Songs.size()) return;
    current = LongInt(std::lround(r->FPerformers[size_t(pi)].Songs[size_t(si)].PitchSemitones));
  }
  if (!popSongPitch) popSongPitch = NewComponent<TZDPopupMenu>(this);
  popSongPitch->Close();
  popSongPitch->Items.clear();
  // +12 first, -12 last; the slip's pitch carries the check mark.
  for (LongInt n = 12; n >= -12; --n)
    popSongPitch->Add(PitchText(n), [this, n](TObject*) { SongPitchMenuClick(n); }).Checked = n == current;
  auto* at = dynamic_cast<TZDControl*>(sender);
  if (!at) at = flvNextPerformerSongs;
  if (!at) return;
  popSongPitch->SetPopupComponent(at);
  const TZDRect rect = at->AbsoluteRect();
  popSongPitch->Popup(LongInt(rect.Left), LongInt(rect.Bottom));
}

void TfrmZUZIzidaVuvid::SongPitchMenuClick(LongInt semitones) {
  if (!cbPerformerSongPitch) return;
  // The box reports a change made by code too: set it as an automation update, then save once.
  BeginAutomationUpdate();
  cbPerformerSongPitch->SetItemIndex(semitones + 12);
  EndAutomationUpdate();
  cbPerformerSongPitchChange(cbPerformerSongPitch);
  SubState_UpdatePerformerTab(-1);
}

void TfrmZUZIzidaVuvid::cbPerformerSongPitchChange(TObject*) {
  if (IsAutomationUpdate() || !cbPerformerSongPitch) return;
  TzpRotation* r = Rotation();
  const LongInt si = SongSelectedIndex(), pi = RotationSelectedIndex();
  if (!r || si < 0 || pi < 0 || cbPerformerSongPitch->GetItemIndex() < 0) return;
  const double pitch = cbPerformerSongPitch->GetItemIndex() - 12;
  // The slip is named by its singer's and its own id: the rotation may reload before the save runs.
  Int64 perfID = 0, slipID = 0;
  {
    auto lock = r->LockI();
    if (size_t(pi) >= r->FPerformers.size()) return;
    TPerformer& p = r->FPerformers[size_t(pi)];
    if (size_t(si) >= p.Songs.size()) return;
    p.Songs[size_t(si)].PitchSemitones = pitch;
    perfID = p.PerfID;
    slipID = p.Songs[size_t(si)].SlipID;
  }
  LaneWork(
      lcl::lpCancelActive, u"RefreshSlips",
      [this] {
        if (btnRefreshSlips) btnRefreshSlips->SetEnabled(false);
      },
      [r, perfID, slipID, pitch](TCommand* c) {
        if (c) c->SetStatus(u"DB_UpdatePitch");
        TPerformerSong slip;
        {
          auto lock = r->LockI();
          PPerformer p = r->FindExistingPerformerByPerfIDP(perfID);
          TPerformerSong* s = p ? p->FindSongWithSlipID(slipID) : nullptr;
          if (!s) {
            Log(u"[PITCH] save skipped: slip " + IntToStr(slipID) + u" of performer " + IntToStr(perfID) +
                u" is gone");
            return;
          }
          s->PitchSemitones = pitch;
          slip = *s;
        }
        r->DB_SaveSongSlip(slip);
      },
      [this] { LW_CheckForNewSlips(nullptr); }, {lcl::woNeverCancel});
}

}  // namespace zp
