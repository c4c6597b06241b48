// The main window's saved controls, and the station: sign-in, the show, the Show menu and the chat
// page.
#include "data/backend/session_hash.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/config/app_params.h"
#include "foundation/threads/managed_thread.h"
#include "gui/lcl/dialogs.h"
#include "player/startup/session.h"
#include "player/ui/main_window.h"

namespace zp {

// ---- saved state -----------------------------------------------------------------------------------

namespace {
void LoadCheck(TfrmZUZIzidaVuvid& w, TZDCheckBox* c) {
  // The control's present value is the default, so a setting that was never stored keeps the value
  // of the design. The key comes from the control's name: renaming a control loses its stored
  // value.
  if (c) c->SetChecked(UPGet(w.StateKey(c->GetName()), c->GetChecked()));
}
void SaveCheck(TfrmZUZIzidaVuvid& w, TZDCheckBox* c) {
  if (c) UPPut(w.StateKey(c->GetName()), c->GetChecked());
}
void LoadText(TfrmZUZIzidaVuvid& w, TZDEdit* e) {
  // As with the check boxes, a missing entry leaves the text that is already in the field.
  if (e) e->SetText(UPGet(w.StateKey(e->GetName()), e->GetText()));
}
void SaveText(TfrmZUZIzidaVuvid& w, TZDEdit* e) {
  if (e) UPPut(w.StateKey(e->GetName()), e->GetText());
}
UnicodeString OpenFolded(bool open) {
  return open ? u"open" : u"folded";
}
}  // namespace

void TfrmZUZIzidaVuvid::LoadState() {
  // The controls' change handlers see that their values are being restored, not changed by the user.
  struct TRestoring {
    // Lowered by the destructor, so the flag does not stay up when a load throws, which would make
    // later edits by the user look like restored values.
    bool& Flag;
    explicit TRestoring(bool& f) : Flag(f) { Flag = true; }
    ~TRestoring() { Flag = false; }
  } restoring{RestoringState};
  inherited::LoadState();
  for (TZDCheckBox* c : {cbHideNowPerforming, cbHideComingUp, cbHideNoSong, cbSortSingersWithoutSongsLast,
                         cbFlagSingers, cbPenalizeOnFinish})
    LoadCheck(*this, c);
  LoadCheck(*this, cbActiveDeckOnly);
  // The restored value is put into effect by an explicit call, so it does not depend on the check
  // box raising a change. The advanced controls below are handled the same way.
  ApplyActiveDeckOnly();
  LoadCheck(*this, cbAdvancedControls);
  ApplyAdvancedControls();
  if (Panel34) {
    const bool stored = UPGet(StateKey(u"Panel34_expanded"), Panel34->GetExpanded());
    Log(u"Intermission: song library saved " + OpenFolded(stored) + u", panel " +
        OpenFolded(Panel34->GetExpanded()));
    Panel34->SetExpanded(stored);
  }
  // Stored as a number and shown as text; 30 seconds is used when nothing is stored.
  if (edThatWasSecs) edThatWasSecs->SetText(FloatToStr(UPGet(StateKey(edThatWasSecs->GetName()), 30.0)));
  SyncTechSetting();
  SyncRemasterSetting();
  for (TZDEdit* e : {edQR, edVenue, edTitle, edDJ}) LoadText(*this, e);
  if (TzpDecks* d = Decks.load()) {
    // The decks hold their own copies of these texts, so the restored values are handed over here.
    // Later edits of title, venue and DJ reach them through the change handlers below.
    if (edTitle) d->ShowTitle.Set(edTitle->GetText());
    if (edVenue) d->VenueName.Set(edVenue->GetText());
    if (edDJ) d->DJName.Set(edDJ->GetText());
    if (edQR) d->QRText.Set(edQR->GetText());
  }
  LoadCheck(*this, cbJukeBox);
  LoadCheck(*this, chkAutoAdvanceKaraoke);
  if (rgTimeSource)
    rgTimeSource->SetItemIndex(
        LongInt(UPGet(StateKey(rgTimeSource->GetName()), Int64(rgTimeSource->GetItemIndex()))));
}

void TfrmZUZIzidaVuvid::SaveState() {
  // Nothing while the state loads, and nothing before it was loaded: a window freed before its first
  // activation would write its design values over the user's stored ones.
  if (InFirstActivation() || !StateLoaded()) return;
  inherited::SaveState();
  // UPBegin and UPEnd must stay paired. On an exception the catch block ends the group and then
  // passes the exception on, so a failed save does not leave the group open.
  UPBegin();
  try {
    for (TZDCheckBox* c : {cbHideNowPerforming, cbHideComingUp, cbHideNoSong, cbSortSingersWithoutSongsLast,
                           cbFlagSingers, cbPenalizeOnFinish, cbActiveDeckOnly})
      SaveCheck(*this, c);
    for (TZDEdit* e : {edQR, edVenue, edTitle, edDJ}) SaveText(*this, e);
    SaveCheck(*this, cbJukeBox);
    SaveCheck(*this, chkAutoAdvanceKaraoke);
    if (rgTimeSource) UPPut(StateKey(rgTimeSource->GetName()), Int64(rgTimeSource->GetItemIndex()));
    SaveWindowBounds();
  } catch (...) {
    UPEnd();
    throw;
  }
  UPEnd();
}

// Sets a mark and writes nothing itself, so typing in a field does not cause a save for each key.
// During the first activation the mark is not set, since the values are then being loaded and not
// edited.
void TfrmZUZIzidaVuvid::DelaySaveState() {
  if (InFirstActivation()) return;
  PendingStateSave = true;
}

void TfrmZUZIzidaVuvid::edTitleChange(TObject*) {
  // The field is used without a null test because its own event leads here; code calling this
  // handler directly must make sure that edTitle exists. The same goes for edVenue and edDJ in the
  // next two handlers.
  if (TzpDecks* d = Decks.load()) d->ShowTitle.Set(edTitle->GetText());
  DelaySaveState();
}

void TfrmZUZIzidaVuvid::edVenueChange(TObject*) {
  if (TzpDecks* d = Decks.load()) d->VenueName.Set(edVenue->GetText());
  DelaySaveState();
}

void TfrmZUZIzidaVuvid::edDJChange(TObject*) {
  if (TzpDecks* d = Decks.load()) d->DJName.Set(edDJ->GetText());
  DelaySaveState();
}

// ---- station, show and chat --------------------------------------------------------------------------

namespace {
// The venue and session the chat page was last opened for, shared by the whole process. Both start
// at 0, so a station change that still reports 0 and 0 does not navigate.
Int64 GChatVenue = 0, GChatSession = 0;
bool GPendingOpening = false;
// An unset hook counts as false, which lets the conditions below use hooks that may not be
// installed.
bool Hook(const std::function<bool()>& f) {
  return f ? f() : false;
}
}  // namespace

void TfrmZUZIzidaVuvid::SignIn(std::function<void()> then) {
  TMainWindowHooks& h = MainWindowHooks();
  if (!h.StationSignInThen) return;
  // The callback can arrive after the window is gone. It holds the token itself and must test it
  // first, because CloseRequested and the calls that follow need a living window.
  auto alive = AliveToken();
  h.StationSignInThen([this, alive, then] {
    if (!alive->o()->Alive || CloseRequested || ApplicationShutdown) return;
    if (!KJSess.LoggedIn()) return;
    // Without a continuation a successful sign-in leads on to the question about the show. A
    // caller that passes one, such as the ticket switch, gets just its own step.
    if (then)
      then();
    else
      AskForShow();
  });
}

void TfrmZUZIzidaVuvid::AskForShow() {
  auto status = std::make_shared<TStationShow>();
  // Tells an answer from no answer. After a failed read the default status could pass for a closed
  // show and bring up the setup, so nothing is asked unless this is true.
  auto read = std::make_shared<bool>(false);
  LazyWorkWhileOpen(
      [status, read] {
        try {
          TMainWindowHooks& h = MainWindowHooks();
          if (!h.StationShowStatus) return;
          *status = h.StationShowStatus();
          *read = true;
        } catch (const std::exception& e) {
          Log(u"AskForShow: " + ExceptionMessage(e));
          *read = false;
        }
      },
      [status, read] {
        TMainWindowHooks& h = MainWindowHooks();
        if (!*read || !KJSess.LoggedIn()) return;
        // An open show ends the matter here only if it is the user's own. One that is open but not
        // Mine goes on to StationShowOnHere, and the setup runs if that is false as well.
        if (status->Open && status->Mine) return;
        if (Hook(h.StationShowOnHere)) return;
        Hook(h.RunShowSetup);
      });
}

void TfrmZUZIzidaVuvid::WatchSignIn() {
  // Must come before the tests below: a waiting show needs a signed-in user, and for such a user
  // this method returns at the next check.
  WatchPendingShow();
  TMainWindowHooks& h = MainWindowHooks();
  // No station: offline.
  if (KJSess.LoggedIn() || !h.StationOffline || h.StationOffline()) return;
  // The switch is recognised as a plain first parameter and as a named one, and in both cases no
  // sign-in window opens.
  if (CommandLine.GetUnnamedParameter(0, u"") == u"--smoke-test" ||
      (CommandLine.NamedCount() > 0 && CommandLine.GetNamedParamByIdx(0).Name == u"--smoke-test"))
    return;
  if (h.StationRetrySavedSession) h.StationRetrySavedSession();
  // The order of the conditions counts: StationTakeSignInDue is asked last, and so is not called
  // while a modal dialog is up or a sign-in is already running.
  if (lcl::Application().ModalLevel() == 0 && !Hook(h.StationSigningIn) && Hook(h.StationTakeSignInDue))
    SignIn(nullptr);
}

void TfrmZUZIzidaVuvid::WatchPendingShow() {
  TMainWindowHooks& h = MainWindowHooks();
  if (GPendingOpening || !KJSess.LoggedIn() || !Hook(h.StationPendingShowDue)) return;
  // Raised before the work is queued, so another call of this watcher meanwhile does not start a
  // second opening. The closing step lowers it, whether or not the show opened.
  GPendingOpening = true;
  auto opened = std::make_shared<bool>(false);
  HardWork(
      [opened] {
        try {
          *opened = Hook(MainWindowHooks().StationOpenPendingShow);
        } catch (const std::exception& e) {
          // Caught inside the work, so a failure simply leaves the result false. The closing step
          // then returns early, and a later call may try again when the hook reports the show as
          // due.
          Log(u"WatchPendingShow: the waiting show could not open: " + ExceptionMessage(e));
        }
      },
      [this, opened] {
        GPendingOpening = false;
        if (!*opened) return;
        LW_CheckTicketSubmissionStatus();
        if (MainWindowHooks().StationNotifyChanged) MainWindowHooks().StationNotifyChanged();
      },
      nullptr, {lcl::woSerialize});
}

void TfrmZUZIzidaVuvid::ShowSignedIn() {
  if (!mnuStationSwitchDJ) return;
  const UnicodeString c = KJSess.LoggedIn() ? u"Sign in as &someone else..." : u"Sign &in...";
  // The caption is assigned only when it differs, so repeated calls with an unchanged sign-in
  // state leave the menu alone.
  if (mnuStationSwitchDJ->Caption != c) mnuStationSwitchDJ->Caption = c;
}

void TfrmZUZIzidaVuvid::StationMenuClick(TObject* sender) {
  auto* item = dynamic_cast<lcl::TMenuItem*>(sender);
  if (!item) return;
  TMainWindowHooks& h = MainWindowHooks();
  switch (item->Tag) {
    case 1:
      Hook(h.RunShowSetup);
      break;
    case 2:
      if (lcl::MessageDlg(u"Stop the show", u"Stop taking song requests?", lcl::mtConfirmation,
                          {lcl::mbYes, lcl::mbNo}) != lcl::mrYes)
        return;
      // A show still waiting to open is cancelled before the stop is queued; otherwise
      // WatchPendingShow could open it after the host had chosen to stop.
      if (h.StationCancelPendingShow) h.StationCancelPendingShow();
      LaneWork(lcl::lpCancelActive, u"SearchKaraoke", nullptr, lcl::TCommandWork([](TCommand* c) {
                 c->SetStatus(u"Closing the show...");
                 if (MainWindowHooks().StationStopShow) MainWindowHooks().StationStopShow();
               }),
               nullptr, {lcl::woCanCancel});
      break;
    case 3:
    case 5:
      ShowLibraryTab();
      break;
    case 4:
      if (KJSess.LoggedIn()) {
        HardWork(
            [] {
              try {
                if (MainWindowHooks().StationSignOut) MainWindowHooks().StationSignOut();
              } catch (const std::exception& e) {
                Log(u"Sign out: " + ExceptionMessage(e));
              }
            },
            [this] { SignIn(nullptr); }, nullptr, {lcl::woSerialize});
      } else {
        SignIn(nullptr);
      }
      break;
    default:
      break;
  }
}

void TfrmZUZIzidaVuvid::StationChanged(TObject*) {
  if (CloseRequested || ApplicationShutdown) return;
  ShowSignedIn();
  LW_CheckTicketSubmissionStatus();
  UpdateState_KJ();
  // Runs only after the libraries have been synced once, and then only if the user differs from
  // the one of that sync; a change of venue alone does not repeat it.
  if (CloudLibrariesSynced && LastCloudSyncUser != KJSess.UserID()) SyncCloudLibrariesInBackground(false);
  // Station changes can come without a new room. With venue 5 and session 7 already recorded,
  // another notice for 5 and 7 stops here, so the chat page is not loaded again under the host.
  if (KJSess.VenueID() == GChatVenue && KJSess.SessionID() == GChatSession) return;
  GChatVenue = KJSess.VenueID();
  GChatSession = KJSess.SessionID();
  NavigateToChatRoom();
}

void TfrmZUZIzidaVuvid::NavigateToChatRoom() {
  Int64 venue = KJSess.VenueID();
  // A venue of 0 means none is set; the address then uses venue 1.
  if (venue == 0) venue = 1;
  const UnicodeString head =
      GetVospaBaseURL() + u"/k_set_session.ms?myvenueid=" + IntToStr(venue) + u"&sessionid=";
  const UnicodeString address = head + IntToHash(TDataTierIDs{0, 0}, KJSess.SessionID());
  // The session id stays out of the log.
  Log(u"NavigateToChatRoom: " + head);
  if (edgeChatBrowser)
    edgeChatBrowser->Navigate(address);
  else
    Log(u"NavigateToChatRoom: edgeChatBrowser is NIL -- chat pane not streamed from the LFM");
}

void TfrmZUZIzidaVuvid::MaybeNavigateChat() {
  // The flag is raised only once the browser has its surface, so calls made too early change
  // nothing and a later one can still do the single replay.
  if (ChatReplayed || !edgeChatBrowser || !edgeChatBrowser->Surface) return;
  ChatReplayed = true;
  Log(u"MaybeNavigateChat: browser realized -- replaying the startup navigation");
  NavigateToChatRoom();
}

void TfrmZUZIzidaVuvid::edArtistKeyPress(TObject*, WideChar& key) {
  // Setting the key to 0 marks Enter (code 13) as handled, so the edit does not process it
  // further.
  if (key == 13) key = 0;
}

}  // namespace zp
