// The host's rotation actions: push back and strike out a singer who does not come, reinstate one,
// set a singer's VIP level, remove a singer, the missed call when the decks move on without the singer,
// the rotation options of the Settings tab, and the delayed save that writes the rotation file and
// publishes the rotation 10 s after the last change.
//
// Each action takes the performer's id on the GUI thread and the background step finds the performer
// again by it: the rotation reloads every 30 s and after every online request, so a row index taken at
// the click may name someone else by the time the step runs.
#include "data/backend/kj_session.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"
#include "gui/audio_widgets/frame_list_view.h"
#include "gui/controls/list_view.h"
#include "gui/lcl/dialogs.h"
#include "gui/lcl/input_query.h"
#include "player/ui/main_window.h"
#include "player/ui/virtual_list_models.h"
#include "show/rotation/rotation.h"

namespace zp {

using lcl::woNeverCancel;
using lcl::woSerialize;

namespace {

// The performer id of a rotation index (0 outside the rotation or without a rotation).
Int64 PerfIDAt(TzpRotation* r, LongInt index) {
  return r && index >= 0 ? r->GetSelectedPerfID(index) : 0;
}

// Push back and strike out: the sender is disabled while the action on the first performer (its id
// taken at the click) and the reload run in the background; the refresh enables it again.
void NoShowAction(TfrmZUZIzidaVuvid& w, TObject* sender,
                  std::function<void(TzpRotation*, Int64 perfID, TCommand*)> action) {
  TzpRotation* r = w.Rotation();
  if (!r) return;
  auto* button = dynamic_cast<TZDControl*>(sender);
  if (button) button->SetEnabled(false);
  const Int64 perfID = PerfIDAt(r, 0);
  w.LazyWork(
      [r, perfID, action = std::move(action)](TCommand* c) {
        action(r, perfID, c);
        r->DB_LoadRotation(KJSess);
      },
      [&w, button] {
        w.UpdateState_KJ();
        if (button && IsLiveObject(button)) button->SetEnabled(true);
      },
      {woNeverCancel});
}

}  // namespace

void TfrmZUZIzidaVuvid::InitRotationActions() {
  if (tmDelaySaveRotation) {
    tmDelaySaveRotation->SetEnabled(false);
    tmDelaySaveRotation->OnTimer = [this](TObject* s) { tmDelaySaveRotationTimer(s); };
  }
  if (btnNoShow) btnNoShow->OnClick = [this](TZDControl* c) { btnNoShowClick(c); };
  if (btnStrikeOut) btnStrikeOut->OnClick = [this](TZDControl* c) { btnStrikeOutClick(c); };
  if (btnReinstate) btnReinstate->OnClick = [this](TZDControl*) { btnReinstateClick(this); };
  if (btnDeletePerformer)
    btnDeletePerformer->OnClick = [this](TZDControl*) { btnDeletePerformerClick(this); };
  if (btnVIPLevel) btnVIPLevel->OnClick = [this](TZDControl*) { btnVIPLevelClick(this); };
  struct TOption {
    TZDCheckBox* Box;
    void (TfrmZUZIzidaVuvid::*Handler)(TObject*);
  };
  for (const TOption& o :
       {TOption{cbSortSingersWithoutSongsLast, &TfrmZUZIzidaVuvid::cbSortSingersWithoutSongsLastClick},
        TOption{cbHideComingUp, &TfrmZUZIzidaVuvid::cbHideComingUpClick},
        TOption{cbHideNowPerforming, &TfrmZUZIzidaVuvid::cbHideNowPerformingClick},
        TOption{cbFlagSingers, &TfrmZUZIzidaVuvid::cbFlagSingersClick},
        TOption{cbHideNoSong, &TfrmZUZIzidaVuvid::cbHideNoSongClick},
        TOption{cbPenalizeOnFinish, &TfrmZUZIzidaVuvid::cbPenalizeOnFinishClick}})
    if (o.Box) o.Box->OnChange = [this, h = o.Handler](TZDControl*) { (this->*h)(this); };
  if (edQR) edQR->OnChange = [this](TZDControl*) { edQRChange(this); };
  // The hidden "New Slip for Performer" beside the other singer tools, and the old song list.
  if (btnNoShow && btnNoShow->Parent && !btnNewSlipForSelectedPerformer) {
    btnNewSlipForSelectedPerformer = NewControl<TZDButton>(btnNoShow->Parent);
    btnNewSlipForSelectedPerformer->SetName(u"btnNewSlipForSelectedPerformer");
    btnNewSlipForSelectedPerformer->SetCaption(u"New Slip for Performer");
    btnNewSlipForSelectedPerformer->OnClick = [this](TZDControl*) {
      btnNewSlipForSelectedPerformerClick(this);
    };
  }
  if (tabSearch && !tabSearch->FindByName(u"lvSongSearch")) {
    auto* oldList = NewControl<TZDListView>(tabSearch);
    oldList->SetName(u"lvSongSearch");
    oldList->SetVisible(false);
    for (const char16_t* caption : {u"paramfileid", u"Song"}) oldList->Columns->Add()->SetCaption(caption);
  }
  if (flvRotation && !popPerformer) {
    popPerformer = NewComponent<TZDPopupMenu>(this);
    popPerformer->Add(u"&Change Name", [this](TObject*) { ChangeName1Click(this); });
    popPerformer->Add(u"&Strike out", [this](TObject*) { Strikeout1Click(this); });
    flvRotation->SetPopupMenu(popPerformer);
  }
}

// ---- push back, strike out, reinstate -----------------------------------------------------------

void TfrmZUZIzidaVuvid::btnNoShowClick(TObject* sender) {
  NoShowAction(*this, sender, [](TzpRotation* r, Int64 perfID, TCommand* c) {
    if (c) c->SetStatus(u"NoShowPushBack");
    if (perfID != 0) r->NoShowPushBackByID(perfID, KJSess);
  });
}

void TfrmZUZIzidaVuvid::btnStrikeOutClick(TObject* sender) {
  NoShowAction(*this, sender, [](TzpRotation* r, Int64 perfID, TCommand* c) {
    if (c) c->SetStatus(u"NoShowStrikeOut");
    if (perfID != 0) r->NoShowStrikeOutByID(perfID, KJSess);
    if (c) c->SetStatus(u"DB_LoadRotation");
  });
}

void TfrmZUZIzidaVuvid::AfterRotationChange() {
  SelectRotationRow(-1);
  DelaySaveRotation();
  UpdateState_KJ();
  LW_CheckForNewSlips(nullptr);
}

void TfrmZUZIzidaVuvid::Strikeout1Click(TObject*) {
  TzpRotation* r = Rotation();
  const Int64 perfID = PerfIDAt(r, RotationSelectedIndex());
  if (perfID == 0) return;
  LazyWork(
      [r, perfID](TCommand* c) {
        if (c) c->SetStatus(u"NoShowStrikeOut");
        r->NoShowStrikeOutByID(perfID, KJSess);
        if (c) c->SetStatus(u"DB_LoadRotation");
        r->DB_LoadRotation(KJSess);
      },
      [this] { UpdateState_KJ(); }, {woNeverCancel});
}

void TfrmZUZIzidaVuvid::btnReinstateClick(TObject*) {
  TzpRotation* r = Rotation();
  const Int64 perfID = PerfIDAt(r, RotationSelectedIndex());
  if (perfID == 0) return;
  LazyWork(
      [r, perfID](TCommand* c) {
        if (c) c->SetStatus(u"Reinstate");
        r->ReinstateByID(perfID, KJSess);
      },
      [this] { AfterRotationChange(); }, {woNeverCancel});
}

// ---- VIP level and removal ------------------------------------------------------------------------

void TfrmZUZIzidaVuvid::btnVIPLevelClick(TObject*) {
  TzpRotation* r = Rotation();
  const LongInt i = RotationSelectedIndex();
  if (!r || i < 0) return;
  Int64 id = 0, level = 0;
  {
    auto l = r->LockI();
    if (i >= LongInt(r->FPerformers.size())) return;
    id = r->FPerformers[size_t(i)].PerfID;
    level = r->FPerformers[size_t(i)].UnspentTips;
  }
  UnicodeString answer = IntToStr(level);
  if (!lcl::InputQueryU(u"Set VIP Level", u"LEVEL", answer)) return;
  Int64 v = 0;
  // Not a whole number: nothing changes and nothing is said.
  if (!TryStrToInt64(Trim(answer), v)) return;
  {
    auto l = r->LockI();
    if (PPerformer p = r->FindExistingPerformerByPerfIDP(id)) p->UnspentTips = v;
  }
  LazyWork(
      [r, id, v](TCommand* c) {
        if (c) c->SetStatus(u"DB_SetUnspentTips");
        r->DB_SetUnspentTips(KJSess, id, v);
      },
      [this] { UpdateState_KJ(); }, {woSerialize});
}

void TfrmZUZIzidaVuvid::btnDeletePerformerClick(TObject*) {
  DeletePerformerAsk(RotationSelectedIndex());
}

void TfrmZUZIzidaVuvid::btnPerfDeleteClick(TObject* sender) {
  DeletePerformerAsk(SelectRotationRowOf(dynamic_cast<TZDControl*>(sender)));
}

void TfrmZUZIzidaVuvid::DeletePerformerAsk(LongInt index) {
  TzpRotation* r = Rotation();
  if (!r || index < 0) return;
  Int64 id = 0;
  UnicodeString name;
  {
    auto l = r->LockI();
    if (index >= LongInt(r->FPerformers.size())) return;
    id = r->FPerformers[size_t(index)].PerfID;
    name = r->FPerformers[size_t(index)].BestShortName();
  }
  if (lcl::MessageDlg(u"Remove " + name + u" from the rotation?", lcl::mtConfirmation,
                      {lcl::mbYes, lcl::mbNo}) != lcl::mrYes)
    return;
  LazyWork(
      [r, id](TCommand* c) {
        if (c) c->SetStatus(u"DeletePerformer");
        r->DeletePerformerByPerfID(id, KJSess);
      },
      [this] { AfterRotationChange(); }, {woNeverCancel});
}

// ---- the missed call ------------------------------------------------------------------------------

// The decks moved on without the singer: the performance ends as a missed call and the singer's turn
// is over. Memory changes now; the back end gets the penalty and what the rotation changed (the wait
// start and the spent tips) once, in the background, so that the next reload keeps the new order.
void TfrmZUZIzidaVuvid::GUI_Rotate() {
  SelectSongRow(-1);
  SelectRotationRow(-1);
  TzpRotation* r = Rotation();
  if (!r) return;
  Int64 perfID = 0, slipID = 0;
  bool hadSong = false;
  TDateTime waitStart = 0;
  {
    auto l = r->LockI();
    r->PerformanceLock = false;
    if (!r->FPerformers.empty()) {
      r->SaveLastPerformance();
      TPerformer& first = r->FPerformers[0];
      first.UnspentTips = 0;
      perfID = first.PerfID;
      hadSong = first.HasSong();
      if (hadSong) slipID = first.Songs[0].SlipID;
      r->ClearOnStage();
      r->Rotate();
      if (PPerformer p = r->FindExistingPerformerByPerfIDP(perfID)) waitStart = p->WaitStart;
    }
  }
  SyncKaraokeTrackToRotation();
  UpdateState_KJ();
  DelaySaveRotation();
  if (perfID == 0) return;
  LazyWork(
      [r, perfID, slipID, hadSong, waitStart](TCommand* c) {
        if (c) c->SetStatus(u"PerformanceFinished");
        if (hadSong) r->DB_PerformanceFinished(KJSess, perfID, slipID, pfMissedCall);
        if (c) c->SetStatus(u"Rotate");
        r->DB_SetWaitStart(perfID, waitStart);
        r->DB_SetUnspentTips(KJSess, perfID, 0);
      },
      [] {}, {woNeverCancel});
}

void TfrmZUZIzidaVuvid::btnJustRotateClick(TObject*) {
  TzpRotation* r = Rotation();
  if (!r) return;
  {
    auto l = r->LockI();
    r->DontRotate = false;
    r->PerformanceLock = false;
  }
  LazyWork(
      [r](TCommand* c) {
        if (c) c->SetStatus(u"Rotate");
        r->PerformanceFinished(pfNormal, KJSess);
      },
      [this] { LW_CheckForNewSlips(nullptr); });
}

void TfrmZUZIzidaVuvid::btnOutClick(TObject*) {
  SyncControlsFromTrackParams();
}

// ---- the delayed save -----------------------------------------------------------------------------

void TfrmZUZIzidaVuvid::DelaySaveRotation() {
  if (!tmDelaySaveRotation) return;
  tmDelaySaveRotation->SetEnabled(false);
  tmDelaySaveRotation->SetEnabled(true);
}

void TfrmZUZIzidaVuvid::tmDelaySaveRotationTimer(TObject*) {
  const Int64 started = GetTicker();
  if (tmDelaySaveRotation) tmDelaySaveRotation->SetEnabled(false);
  TzpRotation* r = Rotation();
  if (!r) return;
  const UnicodeString path = RotationFileOverride.empty() ? RotationFilePath() : RotationFileOverride;
  try {
    r->SaveRotation(path);
  } catch (const Exception& e) {
    Log(u"[ROTATION] the rotation file was not saved: " + e.Message());
  }
  const bool published = r->PublishRotation(KJSess.VenueID());
  Log(u"[ROTATION] saved to " + path + (published ? u" and publishing" : u", not published"));
  CheckGUIStall(u"tmDelaySaveRotation", started);
}

// ---- the rotation options -------------------------------------------------------------------------

void TfrmZUZIzidaVuvid::cbSortSingersWithoutSongsLastClick(TObject*) {
  if (TzpRotation* r = Rotation(); r && cbSortSingersWithoutSongsLast)
    r->SetNoSongSortedLast(cbSortSingersWithoutSongsLast->GetChecked());
  DelaySaveState();
}

namespace {
void SetFlag(TzpRotation* r, bool TzpRotation::*flag, TZDCheckBox* box) {
  if (!r || !box) return;
  auto l = r->LockI();
  r->*flag = box->GetChecked();
}
}  // namespace

void TfrmZUZIzidaVuvid::cbHideComingUpClick(TObject*) {
  SetFlag(Rotation(), &TzpRotation::FHideComingUp, cbHideComingUp);
  DelaySaveState();
}
void TfrmZUZIzidaVuvid::cbHideNowPerformingClick(TObject*) {
  SetFlag(Rotation(), &TzpRotation::FHidePerforming, cbHideNowPerforming);
  DelaySaveState();
}
void TfrmZUZIzidaVuvid::cbFlagSingersClick(TObject*) {
  SetFlag(Rotation(), &TzpRotation::FFlagSingers, cbFlagSingers);
  DelaySaveState();
}
void TfrmZUZIzidaVuvid::cbHideNoSongClick(TObject*) {
  SetFlag(Rotation(), &TzpRotation::FHideNoSong, cbHideNoSong);
  DelaySaveState();
}
void TfrmZUZIzidaVuvid::cbPenalizeOnFinishClick(TObject*) {
  const bool on = cbPenalizeOnFinish && cbPenalizeOnFinish->GetChecked();
  Log(on ? u"[FINPEN] penalize-on-finish turned ON" : u"[FINPEN] penalize-on-finish turned OFF");
  DelaySaveState();
}

void TfrmZUZIzidaVuvid::edQRChange(TObject*) {
  if (TzpDecks* d = Decks.load(); d && edQR) d->QRText.Set(edQR->GetText());
  DelaySaveState();
}

}  // namespace zp
