/*
 * Shows the one "Songs on this computer" dialog, which lists the song places and lets the user
 * add, remove or change the owner of one. What it knows and changes goes through gHooks, and a
 * hook that is not installed yields a neutral answer or no action. LoadRows rebuilds the list and
 * starts a background count, whose answer fills in song counts and the karaoke folder's owner and
 * presence. A timer compares three state values and reloads when one has changed. FBusy blocks a
 * second action while one is under way, and answers that arrive late check that the form is still
 * alive.
 */
#include "player/startup/song_sources.h"

#include <SDL2/SDL.h>

#include <memory>

#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "gui/lcl/dialogs.h"
#include "player/startup/onboard.h"
#include "foundation/commands/anon_command.h"

namespace zp {

namespace {

TSongSourcesHooks gHooks;
// The open dialog or null. BeginDetach clears it, so the pointer does not outlast the form.
TfrmSongSources* gForm = nullptr;

constexpr TZDColor kErrorColour = ZDRGB(255, 112, 96);
constexpr TZDColor kGreyText = 0xFF9A9A9Au;
constexpr TZDColor kDefaultText = 0xFFF2F2F2u;

// Drops one trailing slash for display: "/media/songs/" becomes "/media/songs", while the root "/"
// stays as it is.
UnicodeString StripSlash(const UnicodeString& p) {
  return p.size() > 1 && p.back() == u'/' ? p.substr(0, p.size() - 1) : p;
}

bool SignedIn() {
  return gHooks.SignedIn && gHooks.SignedIn();
}

// -1 stands for "no hook installed".
LongInt CatalogueState() {
  return gHooks.CatalogueState ? gHooks.CatalogueState() : -1;
}

LongInt Version() {
  return gHooks.SongSourcesVersion ? gHooks.SongSourcesVersion() : 0;
}

bool ScansWaiting() {
  return gHooks.SongSourceScansWaiting && gHooks.SongSourceScansWaiting();
}

UnicodeString Quoted(const UnicodeString& s) {
  return u"\"" + s + u"\"";
}

}  // namespace

void SetSongSourcesHooks(TSongSourcesHooks hooks) {
  gHooks = std::move(hooks);
}

TSongSourcesHooks SongSourcesHooks() {
  return gHooks;
}

UnicodeString PlaceName(const TSongPlace& p) {
  return p.Name.empty() ? UnicodeString(u"Songs") : p.Name;
}

// SourceID 0 is this computer's own karaoke folder, which has a row even before a folder has been
// chosen.
bool NoFolder(const TSongPlace& p) {
  return p.SourceID == 0 && p.RootFolder.empty();
}

UnicodeString WhereText(const TSongPlace& p) {
  if (NoFolder(p)) return u"No folder chosen yet";
  return (p.Removable ? u"USB drive " : u"") + StripSlash(p.RootFolder);
}

// The signed-in user is checked before the owner's name, so a DJ's own songs read "Yours" and not
// the DJ's name.
UnicodeString WhoseText(const TSongPlace& p) {
  if (p.OwnerUserID <= 0) return u"Everyone who uses this computer";
  if (gHooks.SignedInAs && gHooks.SignedInAs(p.OwnerUserID)) return u"Yours";
  if (!p.OwnerName.empty()) return p.OwnerName + u"'s";
  return u"Another DJ's";
}

UnicodeString StateText(const TSongPlace& p) {
  if (NoFolder(p)) return u"";
  if (p.Present && p.Removable) return u"Plugged in";
  if (p.Present) return u"Ready";
  if (p.Removable) return u"Not plugged in";
  return u"Folder not found";
}

// A waiting scan goes before a known count, since that count may be about to change. A negative
// SongCount means not counted yet, while 0 is a real answer.
UnicodeString SongsText(const TSongPlace& p) {
  if (NoFolder(p)) return u"";
  if (p.SourceID > 0 && gHooks.SongSourceScanWaiting && gHooks.SongSourceScanWaiting(p.SourceID))
    return u"Getting the songs ready...";
  if (p.SongCount >= 0) return Plural(p.SongCount, u"song", u"songs");
  return u"Counting the songs...";
}

// ---- the dialog -----------------------------------------------------------------------------------

void TfrmSongSources::DoCreate() {
  inherited::DoCreate();
  SetCaption(u"ZeltoPlayer");
  SetBounds(Left(), Top(), 780, 600);
  if (Window()) SDL_SetWindowResizable(static_cast<SDL_Window*>(Window()), SDL_FALSE);
  // Closing destroys the form instead of hiding it, so the next ShowSongSources builds a new one.
  OnClose = [](TObject*, lcl::TCloseAction& action) { action = lcl::caFree; };
  TZDControl* root = Root();
  if (!root) return;
  pnlButtons = NewControl<TZDPanel>(root);
  pnlButtons->BorderVisible = false;
  pnlButtons->SetAlign(zalBottom);
  pnlButtons->SetHeight(76);
  btnOwner = NewControl<TZDButton>(pnlButtons);
  btnOwner->SetName(u"btnOwner");
  btnOwner->SetAlign(zalLeft);
  btnOwner->SetBounds(0, 0, 230, 40);
  btnOwner->MarginLeft = 24;
  btnOwner->MarginTop = btnOwner->MarginBottom = 18;
  btnOwner->SetCaption(u"Make these mine");
  btnRemove = NewControl<TZDButton>(pnlButtons);
  btnRemove->SetName(u"btnRemove");
  btnRemove->SetAlign(zalLeft);
  btnRemove->SetBounds(0, 0, 240, 40);
  btnRemove->MarginLeft = 16;
  btnRemove->MarginTop = btnRemove->MarginBottom = 18;
  btnRemove->SetCaption(u"Remove from this computer");
  btnClose = NewControl<TZDButton>(pnlButtons);
  btnClose->SetName(u"btnClose");
  btnClose->SetAlign(zalRight);
  btnClose->SetBounds(0, 0, 150, 50);
  btnClose->MarginTop = 12;
  btnClose->MarginRight = 24;
  btnClose->MarginBottom = 14;
  btnClose->FontStyle.Include(zfsBold);
  btnClose->SetCaption(u"Close");
  pnlBody = NewControl<TZDPanel>(root);
  pnlBody->BorderVisible = false;
  pnlBody->SetAlign(zalClient);
  pnlBody->MarginLeft = pnlBody->MarginRight = 32;
  pnlBody->MarginTop = 28;
  lblTitle = NewControl<TZDLabel>(pnlBody);
  lblTitle->SetAlign(zalTop);
  lblTitle->SetHeight(40);
  lblTitle->FontSize = 27;
  lblTitle->FontStyle.Include(zfsBold);
  lblTitle->SetCaption(u"Songs on this computer");
  lblText = NewControl<TZDLabel>(pnlBody);
  lblText->SetAlign(zalTop);
  lblText->SetHeight(26);
  lblText->FontSize = 16;
  lblText->WordWrap = true;
  lblText->SetCaption(u"These are the karaoke songs ZeltoPlayer can use on this computer.");
  btnAdd = NewControl<TZDButton>(pnlBody);
  btnAdd->SetName(u"btnAdd");
  btnAdd->SetAlign(zalTop);
  btnAdd->SetHeight(52);
  btnAdd->MarginRight = 380;
  btnAdd->MarginTop = 4;
  btnAdd->MarginBottom = 14;
  btnAdd->SetCaption(u"Add a folder or USB drive...");
  lblStatus = NewControl<TZDLabel>(pnlBody);
  lblStatus->SetAlign(zalBottom);
  lblStatus->SetHeight(40);
  lblStatus->FontSize = 15;
  lblStatus->WordWrap = true;
  lblStatus->MarginTop = 8;
  lblStatus->MarginBottom = 4;
  lbSources = NewControl<TZDListBox>(pnlBody);
  lbSources->SetName(u"lbSources");
  lbSources->SetAlign(zalClient);
  lbSources->SetItemHeight(76);
  // Rows are painted from FPlaces and not from the list's strings, so a new count or owner needs
  // just an Invalidate to show up.
  lbSources->OnDrawItem = [this](TZDControl*, TZDCanvas* canvas, LongInt index, const TZDRect& r,
                                 bool selected, bool) {
    canvas->FillRect(r, selected ? ZDRGB(0x2A, 0x5D, 0x9F) : ZDRGB(0x22, 0x22, 0x22));
    // The list and FPlaces are filled one after the other, so an index without a matching place is
    // left as plain background.
    if (index < 0 || size_t(index) >= FPlaces.size()) return;
    const TSongPlace& p = FPlaces[size_t(index)];
    if (TZDFont* bold = lbSources->ThemeFont(13, TZDFontStyles{zfsBold}))
      canvas->DrawText(bold, PlaceName(p), r.Left + 12, r.Top + 6, selected ? 0xFFFFFFFFu : kDefaultText);
    if (TZDFont* small = lbSources->ThemeFont(10, {})) {
      const TZDColor c = selected ? 0xFFFFFFFFu : kGreyText;
      canvas->DrawText(small, WhereText(p) + u"      " + SongsText(p), r.Left + 12, r.Top + 31, c);
      canvas->DrawText(small, WhoseText(p) + u"      " + StateText(p), r.Left + 12, r.Top + 51, c);
    }
  };
  // LoadRows sets FLoading while it moves the selection itself; such a change must not count as
  // the user's.
  lbSources->OnSelect = [this](TZDControl*) { SelectionChange(!FLoading); };
  tmRefresh = New<lcl::TTimer>();
  tmRefresh->SetInterval(1000);
  tmRefresh->OnTimer = [this](TObject*) { RefreshTimer(); };
  tmRefresh->SetEnabled(true);
  btnOwner->OnClick = [this](TZDControl*) { OwnerClick(); };
  btnRemove->OnClick = [this](TZDControl*) { RemoveClick(); };
  btnAdd->OnClick = [this](TZDControl*) { AddClick(); };
  btnClose->OnClick = [this](TZDControl*) { Close(); };
  btnClose->OnKeyDown = [this](TZDControl*, Word& key, TZDShiftState) {
    // 27 is the Escape key.
    if (key == 27) Close();
  };
}

TfrmSongSources* TfrmSongSources::CreateIt() {
  auto* f = lcl::CreateForm<TfrmSongSources>();
  // Differs from the -1 that CatalogueState gives without a hook, so it means "not looked at yet"
  // until LoadRows stores the real value.
  f->FSeenStage = -2;
  // The karaoke folder is taken as present until the first count has looked, so its row does not
  // open with "Folder not found".
  f->FLocalPresent = true;
  if (gHooks.AddChangeListener) {
    // The listener holds a bare pointer to the form, which is why BeginDetach has to remove it.
    f->FListener = gHooks.AddChangeListener([f] {
      f->UpdateButtons();
      f->lbSources->Invalidate();
    });
    f->FHasListener = true;
  }
  f->SetDarkMode(true);
  f->SetStatus(u"", false);
  f->LoadRows();
  return f;
}

// Cuts what could still call into the form, the timer and the change listener, before the base
// class takes it down. Clearing gForm first lets a new dialog be opened from then on.
void TfrmSongSources::BeginDetach() {
  if (gForm == this) gForm = nullptr;
  FreeAndNil(tmRefresh);
  if (FHasListener && gHooks.RemoveChangeListener) gHooks.RemoveChangeListener(FListener);
  FHasListener = false;
  inherited::BeginDetach();
}

void TfrmSongSources::DoShow() {
  inherited::DoShow();
  const TRect wa = WorkAreaAt({Left(), Top()});
  // Centres the form in the work area: 780 by 600 in 1920 by 1080 starts 570 from the left and 240
  // from the top. The max keeps the top left corner inside when the form is larger than the area.
  SetLeftTop(wa.Left + std::max<LongInt>(0, (wa.Width() - Width()) / 2),
             wa.Top + std::max<LongInt>(0, (wa.Height() - Height()) / 2));
  if (lbSources->CanFocus()) lbSources->SetFocus();
}

void TfrmSongSources::SetStatus(const UnicodeString& text, bool isError) {
  lblStatus->SetCaption(text);
  lblStatus->TextColor = isError ? kErrorColour : kGreyText;
  // Without text the label is hidden instead of shown blank.
  lblStatus->SetVisible(!text.empty());
}

// Copies the row out, so callers can keep using it after the list has been rebuilt. With no valid
// selection, place is reset to a default TSongPlace.
bool TfrmSongSources::SelectedRow(TSongPlace& place) const {
  const LongInt i = lbSources->GetItemIndex();
  if (i < 0 || size_t(i) >= FPlaces.size()) {
    place = TSongPlace();
    return false;
  }
  place = FPlaces[size_t(i)];
  return true;
}

void TfrmSongSources::LoadRows() {
  // The three values are noted before the places are fetched, so a change that arrives during the
  // load still differs at the next timer tick and causes another load.
  FSeenVersion = Version();
  FSeenScans = ScansWaiting();
  FSeenStage = CatalogueState();
  TSongPlace sel;
  // The selection is remembered by SourceID because row numbers can shift. -1 means nothing was
  // selected.
  const Int64 selectedID = SelectedRow(sel) ? sel.SourceID : -1;
  const std::vector<TSongPlace> old = FPlaces;
  FPlaces = gHooks.SongPlaces ? gHooks.SongPlaces() : std::vector<TSongPlace>();
  // The first place is treated as the karaoke folder. Its owner and presence come from the last
  // background count, so they are put back here after each fetch.
  if (!FPlaces.empty()) {
    FPlaces[0].OwnerUserID = FLocalOwnerID;
    FPlaces[0].OwnerName = FLocalOwnerName;
    FPlaces[0].Present = FLocalPresent;
  }
  // Known counts carry over, so they do not flicker back to "Counting the songs...".
  for (TSongPlace& p : FPlaces)
    for (const TSongPlace& o : old)
      if (o.SourceID == p.SourceID) p.SongCount = o.SongCount;
  // Keeps SetItemIndex from being taken for a user's choice, which would replace the status line.
  FLoading = true;
  TZDStrings* items = lbSources->GetItems();
  items->BeginUpdate();
  items->Clear();
  for (const TSongPlace& p : FPlaces) items->Add(PlaceName(p));
  items->EndUpdate();
  // Falls back to the first row when the selected place is gone, or to -1 when the list is empty.
  LongInt pick = FPlaces.empty() ? -1 : 0;
  for (size_t i = 0; i < FPlaces.size(); ++i)
    if (FPlaces[i].SourceID == selectedID) pick = LongInt(i);
  lbSources->SetItemIndex(pick);
  FLoading = false;
  UpdateButtons();
  CountSongs();
}

void TfrmSongSources::CountSongs() {
  // Each count gets a new serial, and the newest one wins: if count 3 is still running when a
  // reload starts count 4, the answer to 3 is dropped.
  const LongInt serial = ++FCountSerial;
  std::vector<Int64> ids;
  for (const TSongPlace& p : FPlaces) ids.push_back(p.SourceID);
  // Shared by the two steps below: the background step writes it, the closing step reads it.
  auto answer = std::make_shared<TSongPlaceCounts>();
  // Background steps use the hooks as they were when the step was queued (the GUI thread may replace
  // them meanwhile).
  const auto count = gHooks.CountSongPlaces;
  // The first step works on copies and touches no form member; the second one updates the form's
  // fields.
  LazyWorkWhileOpen(
      [ids, answer, count] {
        if (count) *answer = count(ids);
      },
      [this, serial, ids, answer] {
        if (serial != FCountSerial) return;
        ++FCountsShown;
        FLocalPresent = answer->KaraokeFolderPresent;
        // An unknown owner leaves the last known one in place.
        if (answer->OwnerKnown) {
          FLocalOwnerID = answer->OwnerID;
          FLocalOwnerName = answer->OwnerName;
        }
        // Answers are matched by SourceID; Counts runs parallel to ids, and a place beyond its end
        // keeps the count it had.
        for (size_t i = 0; i < ids.size(); ++i)
          for (TSongPlace& p : FPlaces)
            if (p.SourceID == ids[i]) {
              if (i < answer->Counts.size()) p.SongCount = answer->Counts[i];
              // The karaoke folder's row also takes over the presence and owner just learned;
              // LoadRows reuses these fields at the next reload.
              if (p.SourceID == 0) {
                p.Present = FLocalPresent;
                p.OwnerUserID = FLocalOwnerID;
                p.OwnerName = FLocalOwnerName;
              }
            }
        lbSources->Invalidate();
      });
}

void TfrmSongSources::RefreshTimer() {
  // Compares before loading, so an idle dialog does not rebuild its list and recount the songs
  // every second.
  if (Version() != FSeenVersion || CatalogueState() != FSeenStage || ScansWaiting() != FSeenScans) LoadRows();
}

void TfrmSongSources::UpdateButtons() {
  TSongPlace p;
  // Only places with an id above 0 can be removed or change owner, so the karaoke folder's row
  // disables Remove and hides the owner button.
  const bool source = SelectedRow(p) && p.SourceID > 0;
  btnAdd->SetEnabled(!FBusy);
  btnRemove->SetEnabled(source && !FBusy);
  btnOwner->SetVisible(source);
  if (!source) return;
  bool makeMine = p.OwnerUserID <= 0;
  const bool allowed = gHooks.SongPlaceOwnerChange && gHooks.SongPlaceOwnerChange(p, makeMine);
  const bool in = SignedIn();
  btnOwner->SetCaption(!in ? (makeMine ? u"Sign in to make these mine" : u"Sign in to let everyone use these")
                           : (makeMine ? u"Make these mine" : u"Let everyone use these"));
  // Signed out, the button stays enabled whatever the hook says, because a click then leads to the
  // sign-in. For a place without an owner it reads "Sign in to make these mine".
  btnOwner->SetEnabled(!FBusy && (allowed || !in));
}

void TfrmSongSources::SayWhatTheRowIs() {
  TSongPlace p;
  // While an action runs, its progress text must stay, so selecting another row does not replace
  // it.
  if (FBusy || !SelectedRow(p)) return;
  if (p.SourceID == 0) {
    SetStatus(
        u"This computer's karaoke folder can't be removed here. To change it, use the Show menu: "
        u"\"Karaoke and filler music folders\".",
        false);
  } else if (p.OwnerUserID <= 0 || !SignedIn() || (gHooks.SignedInAs && gHooks.SignedInAs(p.OwnerUserID))) {
    SetStatus(u"", false);
  } else {
    SetStatus(u"These songs belong to " + (p.OwnerName.empty() ? UnicodeString(u"another DJ") : p.OwnerName) +
                  u". Only they can let everyone use them.",
              false);
  }
}

// After a reload byUser is false: the buttons follow the row, but a result such as "Added."
// remains readable.
void TfrmSongSources::SelectionChange(bool byUser) {
  UpdateButtons();
  if (byUser) SayWhatTheRowIs();
}

void TfrmSongSources::AddClick() {
  if (FBusy) return;
  UnicodeString chosen;
  if (!SelectDirectory(u"Where are the songs?", u"", chosen)) return;
  // The folder is handed on with a closing slash: "/media/usb" becomes "/media/usb/", and a path
  // that already ends in one is unchanged.
  const UnicodeString folder = !chosen.empty() && chosen.back() == u'/' ? chosen : chosen + u"/";
  FBusy = true;
  UpdateButtons();
  SetStatus(u"Looking at the songs in " + StripSlash(folder) + u"...", false);
  if (!gHooks.AddSongFolder) {
    FBusy = false;
    UpdateButtons();
    SetStatus(u"", false);
    return;
  }
  // The answer may come after the dialog has been closed and freed, so the token is checked before
  // a member is touched.
  lcl::IFormAlive token = AliveToken();
  gHooks.AddSongFolder(folder, [this, token](bool ok, const UnicodeString& message) {
    if (!token->o()->Alive) return;
    // Cleared before LoadRows, which refreshes the buttons and would otherwise leave them
    // disabled.
    FBusy = false;
    LoadRows();
    if (ok)
      SetStatus(u"Added. ZeltoPlayer is getting the songs ready: they show up in a minute or two.", false);
    else
      SetStatus(message, !message.empty());
  });
}

void TfrmSongSources::RemoveClick() {
  TSongPlace p;
  if (FBusy || !SelectedRow(p)) return;
  if (p.SourceID == 0) {
    SayWhatTheRowIs();
    return;
  }
  const UnicodeString text =
      u"Stop using " + Quoted(PlaceName(p)) + u" on this computer?\n\nNothing is deleted. " +
      (p.Removable ? u"The songs stay on the USB drive." : u"The songs stay in their folder.") +
      u" To use them here again, choose " + Quoted(u"Add a folder or USB drive...") + u".";
  // p is a copy taken before the question, so the removal concerns the place named in it even if
  // the list changes meanwhile.
  if (lcl::MessageDlg(u"Remove from this computer", text, lcl::mtConfirmation, {lcl::mbYes, lcl::mbNo}) !=
      lcl::mrYes)
    return;
  FBusy = true;
  UpdateButtons();
  SetStatus(u"Removing " + Quoted(PlaceName(p)) + u"...", false);
  if (!gHooks.RemoveSongSourceHere) {
    FBusy = false;
    UpdateButtons();
    return;
  }
  lcl::IFormAlive token = AliveToken();
  // Kept for the closing message, since the row may be gone from the list by then.
  const UnicodeString name = PlaceName(p);
  gHooks.RemoveSongSourceHere(p.SourceID, [this, token, name] {
    if (!token->o()->Alive) return;
    FBusy = false;
    LoadRows();
    SetStatus(Quoted(name) + u" is no longer used on this computer. Nothing was deleted.", false);
  });
}

void TfrmSongSources::OwnerClick() {
  TSongPlace p;
  if (FBusy || !SelectedRow(p) || p.SourceID <= 0) return;
  if (!SignedIn()) {
    if (!gHooks.SignInThen) return;
    lcl::IFormAlive token = AliveToken();
    const Int64 id = p.SourceID;
    // Once signed in, the click is repeated only if the same place is still selected and the hook
    // allows the change for this user; otherwise the status line explains the row.
    gHooks.SignInThen([this, token, id] {
      if (!token->o()->Alive || !SignedIn()) return;
      TSongPlace q;
      bool makeMine = false;
      if (SelectedRow(q) && q.SourceID == id && gHooks.SongPlaceOwnerChange &&
          gHooks.SongPlaceOwnerChange(q, makeMine))
        OwnerClick();
      else
        SayWhatTheRowIs();
    });
    return;
  }
  // The direction follows from the present owner: a place without one becomes the user's, an owned
  // one is opened to everyone.
  const bool makeMine = p.OwnerUserID <= 0;
  FBusy = true;
  UpdateButtons();
  SetStatus(u"Saving...", false);
  // Carries an error text from the background step to the closing step; left empty, it means the
  // change was saved.
  auto kept = std::make_shared<UnicodeString>();
  const Int64 id = p.SourceID;
  const auto setOwner = gHooks.StationSetSourceOwner;
  LazyWorkWhileOpen(
      [id, makeMine, kept, setOwner] {
        // The message of an EStation is shown to the user as it stands. Other exceptions go to the
        // log, and the user gets a general text.
        try {
          if (setOwner) setOwner(id, makeMine);
        } catch (const EStation& e) {
          *kept = e.Message();
        } catch (const std::exception& e) {
          Log(u"SongSources: whose songs source " + IntToStr(id) + u" holds: " + AnonExceptionMessage(e));
          *kept =
              u"That could not be saved right now. Check that this computer is on the internet, then try "
              u"again.";
        }
      },
      [this, kept, makeMine] {
        FBusy = false;
        // Fetches the new owner first; the result text follows, and the reload does not overwrite
        // it.
        LoadRows();
        if (!kept->empty())
          SetStatus(*kept, true);
        else
          SetStatus(makeMine ? u"These songs are yours now. Only you can use them, when you are signed in."
                             : u"Everyone who uses this computer can use these songs now.",
                    false);
      },
      {lcl::woNeverCancel});
}

void ShowSongSources() {
  // An open dialog is reused and brought to the front, so there is one at a time.
  if (!gForm) gForm = TfrmSongSources::CreateIt();
  // Read before Show, so that the former main form can be put back if showing this dialog changes
  // it.
  lcl::TForm* main = lcl::Application().MainForm();
  gForm->Show();
  // The dialog never becomes the form whose closing ends the program.
  if (lcl::Application().MainForm() == gForm) lcl::Application().SetMainForm(main == gForm ? nullptr : main);
  gForm->BringToFront();
}

TfrmSongSources* GSongSourcesForm() {
  return gForm;
}

}  // namespace zp
