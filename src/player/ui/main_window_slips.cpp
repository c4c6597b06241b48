// Request slips: the New Slip page (opening and clearing it), adding a typed request for one singer or
// a group to the rotation with the file search for its song that follows, the reload that brings in
// online requests and every change made elsewhere, and the switch that opens and closes online
// requests together with the show.
//
// The request's texts are read on the GUI thread before the work starts; the background step only
// talks to the back end.
#include "data/backend/kj_session.h"
#include "data/backend/tarn_station.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "gui/audio_widgets/frame_list_view.h"
#include "gui/controls/combo_box.h"
#include "gui/lcl/dialogs.h"
#include "gui/lcl/input_query.h"
#include "gui/lcl/list_helpers_virtual.h"
#include "player/ui/main_window.h"
#include "player/ui/virtual_list_models.h"
#include "show/rotation/rotation.h"
#include "show/station/station_shows.h"

namespace zp {

using lcl::woCanCancel;
using lcl::woNeverCancel;
using lcl::woSerialize;

namespace {

// The pitch of a pitch box in semitones (item index - 12; 0 without a box or a chosen item).
double PitchOf(TZDComboBox* box) {
  // Item 12 stands for no shift, so item 15 gives 3.0 and item 0 gives -12.0. Without the index
  // test, a box with nothing chosen (index -1) would come out as -13.
  return box && box->GetItemIndex() >= 0 ? double(box->GetItemIndex() - 12) : 0.0;
}

// The program's own Exception already holds its text as a UnicodeString; any other std::exception
// offers only what(), whose bytes are read as UTF-8.
UnicodeString MessageOf(const std::exception& e) {
  if (auto* z = dynamic_cast<const Exception*>(&e)) return z->Message();
  return UTF8ToString(e.what());
}

}  // namespace

// ---- opening and clearing the page ----------------------------------------------------------------

void TfrmZUZIzidaVuvid::btnNewSlipClick(TObject*) {
  FNewSlipPerformerName.clear();
  GUI_NewSlip();
}

void TfrmZUZIzidaVuvid::btnNewSlipSelectedPerformerClick(TObject*) {
  // Cleared before anything is looked up, so with no rotation or no selected row the page opens
  // blank instead of with the name of an earlier slip.
  FNewSlipPerformerName.clear();
  const LongInt i = RotationSelectedIndex();
  if (TzpRotation* r = Rotation(); r && i >= 0) {
    auto l = r->LockI();
    // The index was taken from the list before the lock, and the rotation may have become shorter
    // since, so it is checked again here. The name is copied, and the lock ends with this block,
    // before GUI_NewSlip touches any control.
    if (i < LongInt(r->FPerformers.size())) FNewSlipPerformerName = r->FPerformers[size_t(i)].Name;
  }
  GUI_NewSlip();
}

void TfrmZUZIzidaVuvid::btnPerfNewSlipClick(TObject* sender) {
  // The button sits on a rotation row, so that row is selected first and the handler for the
  // selected singer then reads it. A negative result means no row was found, and the page stays
  // closed.
  if (SelectRotationRowOf(dynamic_cast<TZDControl*>(sender)) >= 0) btnNewSlipSelectedPerformerClick(this);
}

void TfrmZUZIzidaVuvid::btnNewSlipForSelectedPerformerClick(TObject*) {
  btnNewSlipSelectedPerformerClick(this);
}

void TfrmZUZIzidaVuvid::tabPerformerEditChange(TObject*) {
  if (tabPerformerEdit && tabNewSlip && tabPerformerEdit->GetActivePage() == tabNewSlip) TabNewSlipShow();
}

void TfrmZUZIzidaVuvid::TabNewSlipShow() {
  // There is no background work here, just the closing step, serialized like the adding of a
  // request. FNewSlipPerformerName is left as it is, so a page opened by its tab still shows a
  // remembered name.
  LazyWorkGS(nullptr, nullptr,
             [this] {
               GUI_NewSlip();
               UpdateState_KJ();
             },
             {woSerialize});
}

// The order matters: GUI_ClearSlip blanks the name field, so the remembered name is written after
// it, and the focus is set last, once the page is visible and its fields can take it.
void TfrmZUZIzidaVuvid::GUI_NewSlip() {
  GUI_ClearSlip();
  SetPerformerEditMode(peAddToPerformer, u"");
  if (tabPerformerEdit && tabNewSlip) {
    // Showing the page raises the page change, which must not open the page again.
    auto change = std::move(tabPerformerEdit->OnChange);
    // A moved-from handler is not guaranteed to be empty, so it is emptied explicitly. Otherwise
    // the page switch could reach tabPerformerEditChange, then TabNewSlipShow, and come back here.
    tabPerformerEdit->OnChange = nullptr;
    tabPerformerEdit->SetActivePage(tabNewSlip);
    tabNewSlip->SetVisible(true);
    tabPerformerEdit->OnChange = std::move(change);
  }
  if (edPerformerName) edPerformerName->SetVisible(true);
  if (edSong) edSong->SetText(u"");
  if (edPerformerName) edPerformerName->SetText(FNewSlipPerformerName);
  // With the singer known, typing goes on at the song; without a name it starts at the name.
  TZDEdit* focus = FNewSlipPerformerName.empty() ? edPerformerName : edSong;
  if (focus && focus->CanFocus()) focus->SetFocus();
}

// Blanks the fields but keeps FNewSlipPerformerName, because GUI_NewSlip calls this and needs the
// name afterwards. Callers that want the singer forgotten clear that field themselves.
void TfrmZUZIzidaVuvid::GUI_ClearSlip() {
  FNameEditGuard = true;
  if (edPerformerName) edPerformerName->SetText(u"");
  // The count goes to zero before LayoutNewSlip runs, so the page is not laid out for the partners
  // of the previous slip.
  FPartnerCount = 0;
  for (TZDEdit* e : edPartnerNames)
    if (e) e->SetText(u"");
  FNameEditGuard = false;
  LayoutNewSlip();
  if (edSong) edSong->SetText(u"");
  if (btnAddNew) btnAddNew->SetVisible(false);
  if (btnAddExisting) btnAddExisting->SetVisible(false);
  if (btnAddToRotation) {
    btnAddToRotation->SetVisible(true);
    // Takes back the disabling done by btnAddToRotationClick; after a successful add this is what
    // makes the button usable again.
    btnAddToRotation->SetEnabled(true);
  }
  if (cbNewSlipPitch) cbNewSlipPitch->SetItemIndex(12);
}

void TfrmZUZIzidaVuvid::btnClearPerformerClick(TObject*) {
  FNewSlipPerformerName.clear();
  GUI_ClearSlip();
}

// ---- adding the request ---------------------------------------------------------------------------

void TfrmZUZIzidaVuvid::btnAddToRotationClick(TObject*) {
  GUI_TryAddToRotation(1);
  // The add runs in the background while the typed texts are still on the page, so a second click
  // would queue the same request again. GUI_ClearSlip enables the button once the add has
  // finished.
  if (btnAddToRotation) btnAddToRotation->SetEnabled(false);
}
void TfrmZUZIzidaVuvid::btnAddExistingClick(TObject*) {
  GUI_TryAddToRotation(1);
}
void TfrmZUZIzidaVuvid::btnAddNewClick(TObject*) {
  // Mode 2 adds a new singer even when the name is already in the rotation; with mode 1 the lookup
  // by name decides.
  GUI_TryAddToRotation(2);
}

// Returns true once the work is queued, which does not mean that the request was saved. False
// means there is no rotation and nothing was started.
bool TfrmZUZIzidaVuvid::GUI_TryAddToRotation(NativeInt mode) {
  TzpRotation* r = Rotation();
  if (!r) return false;
  UnicodeString name = edPerformerName ? edPerformerName->GetText() : UnicodeString();
  const std::vector<UnicodeString> names = NewSlipSingerNames();
  // A single entry from NewSlipSingerNames replaces the raw text of the name field. With no entry
  // the raw text stays, and with two or more the group call takes the whole list, so the name then
  // serves just the lookup below.
  if (names.size() == 1) name = names[0];
  bool exists = r->FindExistingPerformer(name, 0) >= 0;
  if (mode == 2) exists = false;
  const UnicodeString song = edSong ? edSong->GetText() : UnicodeString();
  const double pitch = PitchOf(cbNewSlipPitch);
  // Carries the new ids from the background step to the closing step. Both run after this method
  // has returned, so a local variable could not hold them.
  auto added = std::make_shared<TPerfAndSlip>();
  LazyWork(
      [r, exists, name, names, song, pitch, added](TCommand* c) {
        if (c) c->SetStatus(u"AddToRotationPaper");
        // An empty list counts as a single singer too and goes in under the name field's text; a
        // group starts at two names.
        if (names.size() < 2)
          *added = r->AddToRotationPaper(KJSess, exists, name, u"", song, 0, pitch);
        else
          *added = r->AddToRotationGroup(KJSess, names, u"", song, pitch);
      },
      [this, added] {
        DelaySaveRotation();
        UpdateState_KJ();
        FNewSlipPerformerName.clear();
        GUI_ClearSlip();
        SetPerformerEditMode(peNone, u"");
        const TPerfAndSlip at = *added;
        // The selection waits for the reload, since reading the rotation again can change the
        // rows. That is also why the singer and the slip are found by their ids and not by a
        // remembered index.
        LW_CheckForNewSlips([this, at] {
          SelectRotationByColumn(u"perfid", IntToStr(at.PerfID));
          SelectSongByColumn(u"slipid", IntToStr(at.SlipID));
          // No selected song means the new slip did not turn up in the reloaded list, so there is
          // nothing to search a file for.
          if (SongSelectedIndex() < 0) return;
          const UnicodeString artist = SelectedSongColumn(u"Artist"), title = SelectedSongColumn(u"Song");
          if (artist.empty() && title.empty()) return;
          SubState_ResetSearch();
          if (tabPerformerEdit) tabPerformerEdit->SetTabIndex(0);
          // The search text is artist, space, title: "A" and "B" give "A B". The performer mode
          // was set to peNone above and becomes peChangeRequest here, so the file picked next
          // belongs to the selected slip.
          SetPerformerEditMode(peChangeRequest, artist + u" " + title);
        });
      },
      {woSerialize});
  return true;
}

// ---- the reload -----------------------------------------------------------------------------------

void TfrmZUZIzidaVuvid::btnRefreshSlipsClick(TObject*) {
  LW_CheckForNewSlips(nullptr);
}

void TfrmZUZIzidaVuvid::LW_CheckForNewSlips(std::function<void()> then) {
  TzpRotation* r = Rotation();
  // Without a venue the back end holds no rotation of this station to read.
  if (!r || KJSess.VenueID() <= 0) {
    // The continuation runs even when there is nothing to reload, at once and inside this call, so
    // callers must not count on it coming later.
    if (then) then();
    return;
  }
  LaneWork(
      lcl::lpIgnoreIfPending, u"RefreshSlips",
      [this] {
        if (btnRefreshSlips) btnRefreshSlips->SetEnabled(false);
      },
      [r](TCommand* c) {
        if (c) c->SetStatus(u"DB_LoadRotation");
        r->DB_LoadRotation(KJSess);
        if (c) c->SetStatus(u"DB_PushStageTimeEstimates");
        // The estimates are pushed after the load so that they are worked out from the rotation
        // just read.
        r->DB_PushStageTimeEstimates();
        if (c) c->SetStatus(u"Done");
      },
      [this, then] {
        if (btnRefreshSlips) btnRefreshSlips->SetEnabled(true);
        // The lists are refreshed before the continuation runs, because the continuation of
        // GUI_TryAddToRotation selects rows in them.
        UpdateState_KJ();
        if (then) then();
      },
      {woNeverCancel});
}

// ---- online requests and the show -----------------------------------------------------------------

void TfrmZUZIzidaVuvid::btnTakingTicketsClick(TObject*) {
  if (!btnTakingTickets) return;
  // The button has already toggled when this runs, so down means the host wants to open the show
  // and up means close it.
  const bool down = btnTakingTickets->GetDown();
  if (down && KJSess.UserID() <= 0) {
    // The button goes back up while sign-in is pending and is pressed again by the continuation,
    // which enters this method a second time with a user present. If sign-in fails the
    // continuation is not called and the button stays up.
    btnTakingTickets->SetDown(false);
    SyncShowStrip();
    SignIn([this] {
      if (!btnTakingTickets) return;
      btnTakingTickets->SetDown(true);
      btnTakingTicketsClick(this);
    });
    return;
  }
  // A call set on the form replaces the station's own. The copies made here go into the background
  // work, which therefore does not read these members while it runs.
  auto start =
      ShowStartCall ? ShowStartCall : std::function<void(Double)>([](Double h) { StationStartShow(h); });
  auto stop = ShowStopCall ? ShowStopCall : std::function<void()>([] { StationStopShow(); });
  auto status = SubmissionStatusCall ? SubmissionStatusCall : std::function<bool()>([] {
    TzpTarn* t = Tarn.load();
    // With no Tarn object the answer is false, so the switch shows online requests as closed.
    return t != nullptr && t->GetSubmissionStatus();
  });
  struct TOutcome {
    bool Open = false;
    UnicodeString Error;
  };
  auto outcome = std::make_shared<TOutcome>();
  // Builds the closing step shared by opening and closing; the two differ in the title of the
  // warning. The switch follows the state read back and not the click: if the start throws and the
  // status is false, the button goes up and the warning appears.
  auto finish = [this, outcome](const UnicodeString& title) {
    return [this, outcome, title] {
      if (btnTakingTickets) btnTakingTickets->SetDown(outcome->Open);
      SyncShowStrip();
      if (!outcome->Error.empty()) lcl::MessageDlg(title, outcome->Error, lcl::mtWarning, {lcl::mbOK});
      if (MainWindowHooks().StationNotifyChanged) MainWindowHooks().StationNotifyChanged();
    };
  };
  if (down) {
    UnicodeString answer = u"4.5";
    if (!lcl::InputQueryU(u"Accept Submissions for how many hours?", u"Hours:", answer)) return;
    // The answer must be a number above 0; anything else is refused with a message and the switch
    // shows the state the back end reports at the next status read.
    const double hours = StrToFloatDef(Trim(answer), 0);
    // Text that is no number becomes 0 through the default and is refused; "0.5" passes. Written
    // as a negation, the test also refuses a NaN, which a plain "hours <= 0" would let through.
    if (!(hours > 0)) {
      lcl::MessageDlg(u"Could not start the show", u"Enter the number of hours the show runs (more than 0).",
                      lcl::mtWarning, {lcl::mbOK});
      return;
    }
    // The switch has a lane of its own: a song search must never cancel an opening half-way.
    LaneWork(lcl::lpCancelActive, u"ShowSwitch", nullptr,
             [start, status, hours, outcome](TCommand* c) {
               SetCommandProgress(0, 2);
               if (c) c->SetStatus(u"Opening the show...");
               try {
                 start(hours);
               } catch (const std::exception& e) {
                 // The error is kept for the closing step instead of leaving the work, so the
                 // status below is still read and the switch can show what is really open.
                 outcome->Error = MessageOf(e);
               }
               if (c) c->SetStatus(u"Checking Ticket Status...");
               SetCommandProgress(1, 2);
               outcome->Open = status();
             },
             finish(u"Could not start the show"), {woCanCancel});
    return;
  }
  // Closing shares the lane "ShowSwitch" with opening, so the two are handled under one policy and
  // a later click replaces the work of an earlier one.
  LaneWork(lcl::lpCancelActive, u"ShowSwitch", nullptr,
           [stop, status, outcome](TCommand* c) {
             if (c) c->SetStatus(u"Closing the show...");
             try {
               stop();
             } catch (const std::exception& e) {
               outcome->Error = MessageOf(e);
             }
             if (c) c->SetStatus(u"GetSubmissionStatus");
             outcome->Open = status();
           },
           finish(u"Could not stop the show"), {woCanCancel});
}

void TfrmZUZIzidaVuvid::LW_CheckTicketSubmissionStatus() {
  auto status = SubmissionStatusCall ? SubmissionStatusCall : std::function<bool()>([] {
    TzpTarn* t = Tarn.load();
    return t != nullptr && t->GetSubmissionStatus();
  });
  // Without a signed-in session there is no venue to ask about.
  if (!SubmissionStatusCall && (KJSess.UserID() <= 0 || !Tarn.load())) return;
  // Written by the background step and read by the closing step. This method just reads the state
  // and sets the switch to it; it neither opens nor closes a show.
  auto open = std::make_shared<bool>(false);
  LaneWork(
      lcl::lpIgnoreIfPending, u"SubmissionStatus", nullptr,
      [status, open](TCommand* c) {
        if (c) c->SetStatus(u"GetSubmissionStatus");
        *open = status();
      },
      [this, open] {
        if (btnTakingTickets) btnTakingTickets->SetDown(*open);
        SyncShowStrip();
      },
      {woCanCancel});
}

void TfrmZUZIzidaVuvid::LW_AcceptSlip(Int64 slipID) {
  LazyWork(
      [slipID](TCommand* c) {
        if (c) c->SetStatus(u"AcceptSlip");
        // Without a Tarn object nothing is sent, yet the reload still follows, so the list shows
        // what the back end holds.
        if (TzpTarn* t = Tarn.load()) t->AcceptSlip(slipID);
      },
      [this] { LW_CheckForNewSlips(nullptr); });
}

void TfrmZUZIzidaVuvid::LW_RejectSlip(Int64 slipID, const UnicodeString& reason) {
  // The reason is captured by value, because the caller's string may be gone by the time the work
  // runs.
  LazyWork(
      [slipID, reason](TCommand* c) {
        if (c) c->SetStatus(u"RejectSlip");
        if (TzpTarn* t = Tarn.load()) t->RejectSlip(slipID, reason);
      },
      [this] { LW_CheckForNewSlips(nullptr); });
}

}  // namespace zp
