// Editing the selected singer: which editing page shows below the song list, renaming a singer, a
// slip's display name, adding a song from a karaoke params file, setting a slip's file from the file
// associations, and the singer-name rows of the New Slip page, where the singers of one request (a
// group) are typed one per row.
//
// The GUI thread changes memory only; each back-end write runs once, in the background step.
#include <algorithm>

#include "data/backend/kj_session.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "gui/audio_widgets/frame_list_view.h"
#include "gui/controls/combo_box.h"
#include "gui/controls/list_view.h"
#include "gui/lcl/input_query.h"
#include "gui/lcl/list_helpers.h"
#include "gui/lcl/list_helpers_virtual.h"
#include "player/ui/main_window.h"
#include "player/ui/virtual_list_models.h"
#include "show/rotation/rotation.h"

namespace zp {

using lcl::woNeverCancel;
using lcl::woSerialize;

namespace {

// Sets the name unconditionally, so callers must pass a different one for each control.
template <class T>
T* Made(TZDControl* parent, const UnicodeString& name, Single left, Single top, Single width, Single height) {
  T* c = NewControl<T>(parent);
  c->SetName(name);
  c->SetBounds(left, top, width, height);
  return c;
}

// The quotes make an empty search text, or one with spaces at its ends, visible in the log.
UnicodeString Quoted(const UnicodeString& s) {
  return u"\"" + s + u"\"";
}

// The lowest position of one of the separators in lower-cased text; at equal positions the earlier
// separator wins. Returns the position and the separator's length (0 when none).
std::pair<size_t, size_t> FirstSeparator(const UnicodeString& lower) {
  // "claire and sally" gives position 6 and length 5, while "sandy" gives no match because " and "
  // includes its spaces. Length 0 is the sign for no match, as the position is then npos and must
  // not be used.
  size_t best = UnicodeString::npos, length = 0;
  for (const char16_t* sep : {u"+", u"&", u",", u" and "}) {
    const size_t at = lower.find(sep);
    if (at != UnicodeString::npos && at < best) {
      best = at;
      length = std::char_traits<char16_t>::length(sep);
    }
  }
  return {best, length};
}

}  // namespace

// ---- the pages --------------------------------------------------------------------------------------

void TfrmZUZIzidaVuvid::BuildPerformerEditPages() {
  // tabNewSlip doubles as the mark that the pages exist, so a second call returns without adding
  // them again.
  if (!tabPerformerEdit || tabNewSlip) return;
  // The song search may have made its "Search" page already; the pages keep this order.
  if (!tabSearch) {
    tabSearch = tabPerformerEdit->AddTab(u"Search");
    tabSearch->SetName(u"tabSearch");
  }
  // The order of the AddTab calls matters: SetPerformerEditMode selects the pages by number, 0 for
  // Search and 1 for File Associations.
  tabFileAssociations = tabPerformerEdit->AddTab(u"File Associations");
  tabFileAssociations->SetName(u"tabFileAssociations");
  tabNewSlip = tabPerformerEdit->AddTab(u"New Slip");
  tabNewSlip->SetName(u"tabNewSlip");
  tabPerformerEdit->OnChange = [this](TZDControl*) { tabPerformerEditChange(this); };
  // The pages start hidden, which matches the closed mode peNone; SetPerformerEditMode shows them
  // when a mode needs them.
  tabPerformerEdit->SetVisible(false);

  TouchButton3 = Made<TZDButton>(tabFileAssociations, u"TouchButton3", 8, 8, 120, 32);
  TouchButton3->SetCaption(u"Set File");
  TouchButton3->OnClick = [this](TZDControl*) { TouchButton3Click(this); };
  // The params files linked to the selected slip's song: a row number, then the row set's fields
  // ("paramfileid", "filename"), filled by LW_GetFileAssociations.
  lvFileAssociations = Made<TZDListView>(tabFileAssociations, u"lvFileAssociations", 8, 48, 572, 220);
  lvFileAssociations->SetAnchors({zaLeft, zaTop, zaRight, zaBottom});
  lvFileAssociations->Columns->Add()->SetCaption(u"#");

  lblNewSlip = Made<TZDLabel>(tabNewSlip, u"lblNewSlip", 8, 8, 130, 30);
  lblNewSlip->SetCaption(u"Performer:");
  edPerformerName = Made<TZDEdit>(tabNewSlip, u"edPerformerName", 140, 8, 440, 30);
  edPerformerName->SetAnchors({zaLeft, zaTop, zaRight});
  lblSong = Made<TZDLabel>(tabNewSlip, u"lblSong", 8, 42, 130, 30);
  lblSong->SetCaption(u"Song&Artist:");
  // The song field already exists elsewhere in the window and is moved here, not created, so its
  // contents and handlers come along.
  if (edSong) {
    edSong->SetParent(tabNewSlip);
    edSong->SetBounds(140, 42, 440, 30);
  }
  btnAddToRotation = Made<TZDButton>(tabNewSlip, u"btnAddToRotation", 140, 82, 170, 36);
  btnAddToRotation->SetCaption(u"Add to Rotation");
  btnAddToRotation->OnClick = [this](TZDControl*) { btnAddToRotationClick(this); };
  btnClearPerformer = Made<TZDButton>(tabNewSlip, u"btnClearPerformer", 318, 82, 140, 36);
  btnClearPerformer->SetCaption(u"Clear/Cancel");
  btnClearPerformer->OnClick = [this](TZDControl*) { btnClearPerformerClick(this); };
  btnAddNew = Made<TZDButton>(tabNewSlip, u"btnAddNew", 466, 82, 56, 36);
  btnAddNew->SetCaption(u"New");
  btnAddNew->SetVisible(false);
  btnAddNew->OnClick = [this](TZDControl*) { btnAddNewClick(this); };
  btnAddExisting = Made<TZDButton>(tabNewSlip, u"btnAddExisting", 526, 82, 64, 36);
  btnAddExisting->SetCaption(u"Existing");
  btnAddExisting->SetVisible(false);
  btnAddExisting->OnClick = [this](TZDControl*) { btnAddExistingClick(this); };
}

// The New Slip page's extra singer rows and the controls below them that move with them.
namespace {
constexpr const char16_t* PartnerPlaceholder = u"Next singer  (backspace in an empty one removes it)";
}

void TfrmZUZIzidaVuvid::SetPerformerEditMode(LongInt modeNumber, const UnicodeString& search) {
  // A number outside the enumeration is pulled to the nearest mode, so -1 closes the pages just as
  // peNone does.
  const auto mode = TPerformerEditMode(std::clamp<LongInt>(modeNumber, peNone, peFilesForSongID));
  // Accepts null and skips controls that are already in the wanted state, so that selecting one
  // singer after another does not set the same visibility again and again.
  auto show = [](TZDControl* c, bool v) {
    if (c && c->Visible != v) c->SetVisible(v);
  };
  auto setSearch = [this, &search] {
    if (edSong2) edSong2->SetText(search);
  };
  // The details panel shows in the editing pages' place while they are hidden, and covers nothing else.
  if (panPerformerDetails && tabPerformerEdit && panPerformerDetails->Align != zalNone &&
      panPerformerDetails->Parent == tabPerformerEdit->Parent) {
    // The bounds are copied from the editing pages, which works because both controls have the
    // same parent. Alignment has to go first, or the layout would override them. As the outer test
    // asks for an aligned panel, later calls leave the bounds alone.
    panPerformerDetails->SetAlign(zalNone);
    panPerformerDetails->SetBounds(tabPerformerEdit->Left, tabPerformerEdit->Top, tabPerformerEdit->Width,
                                   tabPerformerEdit->Height);
  }
  switch (mode) {
    case peNone:
      show(panPerfEditButtons, false);
      // The search is reset when the pages close; while they are closed there is nothing to reset (every
      // mode that opens them resets it first), so a selection of a singer starts no search work.
      if (tabPerformerEdit && tabPerformerEdit->Visible) SubState_ResetSearch();
      show(tabPerformerEdit, false);
      if (btnPickDifferentFile) btnPickDifferentFile->SetCaption(u"");
      break;
    case peAddToPerformer:
      show(panPerfEditButtons, false);
      show(tabPerformerEdit, true);
      show(btnTreeAddSong, true);
      show(btnTreeChangeSong, false);
      // The order is reset, then text, then search: the reset comes first so that it cannot wipe
      // the new text, and the search comes last so that it runs with it.
      SubState_ResetSearch();
      setSearch();
      Log(u"SLIP-SEARCH: peAddToPerformer auto-search srch=" + Quoted(search));
      GUI_DoOnlineSearch();
      if (btnPickDifferentFile) btnPickDifferentFile->SetCaption(u"");
      if (cbSongPitch) {
        BeginAutomationUpdate();
        // The list covers -12 to +12 semitones, so index 12 is the original key. A new song starts
        // there, whatever the last one used.
        cbSongPitch->SetItemIndex(12);
        cbSongPitch->SetEnabled(true);
        EndAutomationUpdate();
      }
      break;
    case peChangeRequest: {
      show(panPerfEditButtons, false);
      show(tabPerformerEdit, true);
      if (tabPerformerEdit) tabPerformerEdit->SetTabIndex(0);
      show(btnTreeAddSong, false);
      show(btnTreeChangeSong, true);
      SubState_ResetSearch();
      setSearch();
      Log(u"SLIP-SEARCH: peChangeRequest auto-search srch=" + Quoted(search));
      GUI_DoOnlineSearch();
      // Changing a request searches offline as well as online, whereas adding a song starts just
      // the online search.
      GUI_DoOfflineSearch();
      TzpRotation* r = Rotation();
      const LongInt p = RotationSelectedIndex(), s = SongSelectedIndex();
      if (cbSongPitch && r && p >= 0 && s >= 0) {
        // The pitch is copied out under the lock, and the list is set after the lock is released,
        // so no control is touched while the rotation is held. inRange separates a slip with pitch
        // 0 from a slip that is no longer there.
        double pitch = 0;
        bool inRange = false;
        {
          auto l = r->LockI();
          // The indexes were read before the lock was taken and the rotation may have shrunk
          // since, so both are checked again here, the singer before the singer's songs.
          if (p < LongInt(r->FPerformers.size()) && s < LongInt(r->FPerformers[size_t(p)].Songs.size())) {
            inRange = true;
            pitch = r->FPerformers[size_t(p)].Songs[size_t(s)].PitchSemitones;
          }
        }
        if (inRange) {
          BeginAutomationUpdate();
          // Rounded, limited and shifted by 12: -3 gives index 9, 2.4 gives 14, and 15 is held at
          // 12 and gives 24, the last entry.
          cbSongPitch->SetItemIndex(LongInt(std::clamp<Int64>(Round(pitch), -12, 12) + 12));
          cbSongPitch->SetEnabled(true);
          EndAutomationUpdate();
        }
      }
      break;
    }
    case peFilesForSongID:
      // This mode opens the File Associations page. It fills in the search text but starts no
      // search.
      if (tabPerformerEdit) tabPerformerEdit->SetTabIndex(1);
      show(panPerfEditButtons, false);
      show(tabPerformerEdit, true);
      show(btnTreeAddSong, false);
      show(btnTreeChangeSong, true);
      SubState_ResetSearch();
      setSearch();
      break;
  }
  SyncSelectedSinger(RotationSelectedIndex());
}

void TfrmZUZIzidaVuvid::btnAddDifferentClick(TObject*) {
  // The page has to be picked here because peAddToPerformer, unlike the other two open modes, does
  // not choose one itself and would leave File Associations or New Slip in front.
  if (tabPerformerEdit) tabPerformerEdit->SetTabIndex(0);
  SubState_ResetSearch();
  SetPerformerEditMode(peAddToPerformer, u"");
}

// ---- renaming and display names ---------------------------------------------------------------------

void TfrmZUZIzidaVuvid::ChangeName1Click(TObject*) {
  Int64 id = 0;
  if (!TryStrToInt64(Trim(lcl::ListViewGetSelectedColumnValue(vlvRotation, u"perfid")), id)) return;
  TzpRotation* r = Rotation();
  if (!r) return;
  UnicodeString name;
  {
    auto l = r->LockI();
    // The pointer is used only while the lock is held. The name is copied for the dialog and the
    // singer is known by id from then on, because the rotation may change while the dialog is
    // open.
    PPerformer p = r->FindExistingPerformerByPerfIDP(id);
    if (!p) return;
    name = p->Name;
  }
  if (!lcl::InputQueryU(u"Change Name", u"New Name:", name)) return;
  // The rename and the reload run in one background step, in that order, so the reload picks up
  // the new name. The window is refreshed afterwards. r is captured as a plain pointer, so the
  // rotation must outlive the queued work.
  HardWork(
      [r, id, name] {
        r->ChangePerformerName(id, name);
        r->DB_LoadRotation(KJSess);
      },
      [this] { UpdateState_KJ(); }, nullptr, {woSerialize});
}

void TfrmZUZIzidaVuvid::EdAddCustomNameKeyPress(TObject*, WideChar& key) {
  if (key != 13) return;
  // Clearing the key marks Enter as handled, so the edit does not process it further.
  key = 0;
  btnUpdateDisplayNameClick(this);
}

void TfrmZUZIzidaVuvid::btnUpdateDisplayNameClick(TObject*) {
  Int64 slip = 0;
  if (!TryStrToInt64(Trim(SelectedSongColumn(u"slipid")), slip)) return;
  TzpRotation* r = Rotation();
  if (!r) return;
  // Without the edit the text is empty, and the slip is updated with that empty display name. The
  // text is read here because the background step must not touch controls.
  const UnicodeString text = edAddcustomName ? edAddcustomName->GetText() : UnicodeString();
  HardWork(
      [r, slip, text] {
        r->ChangePerformerDisplayName(slip, text);
        r->DB_LoadRotation(KJSess);
      },
      [this] { UpdateState_KJ(); }, nullptr, {woSerialize});
}

// ---- a slip's file ----------------------------------------------------------------------------------

void TfrmZUZIzidaVuvid::GUI_AddParamFileToPerformer(NativeInt index, Int64 paramFileID) {
  TzpRotation* r = Rotation();
  if (!r || paramFileID <= 0 || index < 0) return;
  Int64 id = 0;
  {
    auto l = r->LockI();
    if (index >= NativeInt(r->FPerformers.size())) return;
    // The row index is exchanged for the singer's id at once. By the time the background step
    // runs, singers may have moved, and the index could point to somebody else.
    id = r->FPerformers[size_t(index)].PerfID;
  }
  const UnicodeString display = edAddcustomName ? edAddcustomName->GetText() : UnicodeString();
  // The inverse of the list's index: 15 means +3 semitones and 9 means -3. No list or no selection
  // counts as 0, the original key.
  const double pitch =
      cbSongPitch && cbSongPitch->GetItemIndex() >= 0 ? double(cbSongPitch->GetItemIndex() - 12) : 0.0;
  // Shared ownership keeps the slip alive until the background step is done with it, after this
  // method has returned.
  auto slip = std::make_shared<TPerformerSong>();
  slip->Init();
  slip->SetParamFileID(paramFileID);
  slip->PitchSemitones = pitch;
  DelaySaveRotation();
  LazyWork(
      [r, id, paramFileID, display, pitch, slip](TCommand* c) {
        // The song book's look-up of the file's song runs here, not on the GUI thread.
        r->ResolvePerformerSongBest(*slip);
        if (c) c->SetStatus(u"DB_AddPaperSlipFromParamFile");
        // The database write comes first because it supplies the slip's id; added earlier, the
        // song would sit in the rotation without one.
        slip->SlipID = r->DB_AddPaperSlipFromParamFile(id, paramFileID, display, pitch);
        if (c) c->SetStatus(u"AddSong");
        // The lock is taken after the look-up and the write, so other users of the rotation do not
        // wait for them. The singer is searched again by id and may be gone by now, in which case
        // nothing is added in memory.
        auto l = r->LockI();
        if (PPerformer p = r->FindExistingPerformerByPerfIDP(id)) p->AddSong(*slip);
      },
      [this] {
        UpdateState_KJ();
        // The pages close after the song has been added and the window refreshed, not at the
        // click.
        SetPerformerEditMode(peNone, u"");
      },
      {woNeverCancel});
}

void TfrmZUZIzidaVuvid::TouchButton3Click(TObject*) {
  TzpRotation* r = Rotation();
  if (!r) return;
  Int64 fileID = 0;
  if (!TryStrToInt64(Trim(lcl::ListViewGetSelectedColumnValue(lvFileAssociations, u"paramfileid")), fileID))
    return;
  // The selected slip by its ids; the memory change now, the write once in the background.
  const LongInt p = RotationSelectedIndex(), s = SongSelectedIndex();
  if (p < 0 || s < 0) return;
  TPerformerSong saved;
  {
    auto l = r->LockI();
    if (p >= LongInt(r->FPerformers.size()) || s >= LongInt(r->FPerformers[size_t(p)].Songs.size())) return;
    TPerformerSong& slip = r->FPerformers[size_t(p)].Songs[size_t(s)];
    slip.SetParamFileID(fileID);
    // The background step writes this copy, taken under the lock, so it needs neither the lock nor
    // a reference into Songs, which could become invalid when the list changes.
    saved = slip;
  }
  DelaySaveRotation();
  LazyWork(
      [r, saved](TCommand* c) {
        if (c) c->SetStatus(u"DB_SaveSongSlip");
        r->DB_SaveSongSlip(saved);
      },
      [] {}, {woNeverCancel});
  // The window can be refreshed without waiting for the write, since the slip in memory already
  // has its new file.
  UpdateState_KJ();
  SetPerformerEditMode(peNone, u"");
}

// ---- the singer rows of the New Slip page ----------------------------------------------------------

LongInt TfrmZUZIzidaVuvid::PartnerIndexOf(TObject* control) const {
  // Gives -1 for edPerformerName as well as for unknown controls. Callers use that: -1 + 1 is 0,
  // the first extra row, which is the one after the main name.
  for (size_t i = 0; i < edPartnerNames.size(); ++i)
    if (edPartnerNames[i] && control == edPartnerNames[i]) return LongInt(i);
  return -1;
}

void TfrmZUZIzidaVuvid::edPerformerNameChange(TObject* sender) {
  // The handler changes the text it is reacting to. The guard stops the changes it makes itself
  // from starting it again.
  if (FNameEditGuard) return;
  auto* edit = dynamic_cast<TZDEdit*>(sender);
  if (!edit) return;
  UnicodeString text = edit->GetText();
  size_t lead = 0;
  while (lead < text.size() && text[lead] <= u' ') ++lead;
  if (lead > 0) {
    // The caret moves left with the removed characters: in "  Claire" with the caret at 5, two are
    // cut and it ends at 3. It cannot go below 0 when it stood inside the removed part.
    const LongInt caret = std::max<LongInt>(0, edit->Caret() - LongInt(lead));
    text.erase(0, lead);
    FNameEditGuard = true;
    edit->SetText(text);
    FNameEditGuard = false;
    edit->SetSelection(caret, 0);
  }
  // Once all extra rows are in use, text is no longer split here and a separator stays in the
  // field; NewSlipSingerNames passes it on with the rest.
  if (FPartnerCount >= LongInt(edPartnerNames.size())) return;
  // The position is found in the lower-cased text and used to cut the original, so both must have
  // the same length.
  const auto [at, length] = FirstSeparator(LowerCase(text));
  if (length == 0) return;
  // "Claire + Sally" has its separator at 7 with length 1, which leaves "Claire" and "Sally" after
  // trimming. "Claire+" leaves an empty right part and so opens an empty row to type in.
  const UnicodeString left = Trim(text.substr(0, at)), right = Trim(text.substr(at + length));
  FNameEditGuard = true;
  edit->SetText(left);
  FNameEditGuard = false;
  // With a name on the left, the rest moves to a new row directly below. With nothing on the left,
  // as in "+Sally", no row is opened and the rest goes back into the same field; the guard is off
  // by then, so further separators in it are handled too.
  if (!left.empty())
    InsertPartner(PartnerIndexOf(sender) + 1, right);
  else
    edit->SetText(right);
}

void TfrmZUZIzidaVuvid::InsertPartner(LongInt position, const UnicodeString& text) {
  if (FPartnerCount >= LongInt(edPartnerNames.size()) || position < 0) return;
  // A position past the last used row is pulled back to the first free one, so the used rows stay
  // without gaps.
  position = std::min(position, FPartnerCount);
  ++FPartnerCount;
  FNameEditGuard = true;
  // Runs from the bottom up, so a text is copied before its row is overwritten. Inserting at 1
  // into "B", "C" moves "C" to row 2 and frees row 1.
  for (LongInt k = FPartnerCount - 1; k > position; --k)
    if (edPartnerNames[size_t(k)] && edPartnerNames[size_t(k - 1)])
      edPartnerNames[size_t(k)]->SetText(edPartnerNames[size_t(k - 1)]->GetText());
  if (TZDEdit* e = edPartnerNames[size_t(position)]) e->SetText(u"");
  FNameEditGuard = false;
  // The row has to be visible and in place before it is asked to take the focus below.
  LayoutNewSlip();
  TZDEdit* e = edPartnerNames[size_t(position)];
  if (!e) return;
  if (e->CanFocus()) e->SetFocus();
  // Set with the guard off on purpose, so the change handler sees the text. For "A+B+C" the first
  // new row receives "B+C", which splits again and opens a row for "C".
  e->SetText(text);
  e->SetSelection(LongInt(e->GetText().size()), 0);
}

void TfrmZUZIzidaVuvid::RemovePartner(LongInt position) {
  if (position < 0 || position >= FPartnerCount) return;
  FNameEditGuard = true;
  // Runs from the top down, the reverse of InsertPartner, so each text moves up before its own row
  // is overwritten.
  for (LongInt k = position; k + 1 < FPartnerCount; ++k)
    if (edPartnerNames[size_t(k)] && edPartnerNames[size_t(k + 1)])
      edPartnerNames[size_t(k)]->SetText(edPartnerNames[size_t(k + 1)]->GetText());
  --FPartnerCount;
  // After the decrement FPartnerCount is the index of the row just given up. Emptying it keeps an
  // old name from showing when that row is used again.
  if (TZDEdit* e = edPartnerNames[size_t(FPartnerCount)]) e->SetText(u"");
  FNameEditGuard = false;
  LayoutNewSlip();
}

void TfrmZUZIzidaVuvid::SingerNameKeyDown(TObject* sender, Word& key, TZDShiftState) {
  const LongInt i = PartnerIndexOf(sender);
  auto focusEnd = [](TZDEdit* e) {
    if (!e) return;
    if (e->CanFocus()) e->SetFocus();
    e->SetSelection(LongInt(e->GetText().size()), 0);
  };
  // Backspace removes a row only if it is already empty; otherwise it deletes a character as
  // usual. The main name field has index -1 and is never removed.
  if (key == ZDKeyBackspace && i >= 0 && edPartnerNames[size_t(i)] &&
      edPartnerNames[size_t(i)]->GetText().empty()) {
    key = 0;
    RemovePartner(i);
    // The focus goes to the end of the row above, or to the main name when the first extra row was
    // removed, so holding or repeating the key continues there.
    focusEnd(i == 0 ? edPerformerName : edPartnerNames[size_t(i - 1)]);
    return;
  }
  if (key == ZDKeyReturn) {
    key = 0;
    // Enter walks down the names and then to the song. From the main name i is -1, so the next row
    // is 0 if one is in use.
    focusEnd(i + 1 < FPartnerCount ? edPartnerNames[size_t(i + 1)] : edSong);
  }
}

void TfrmZUZIzidaVuvid::LayoutNewSlip() {
  // FNewSlipRows is filled by InitNewSlipSingerRows; before that there are no rows to place.
  if (FNewSlipRows.empty() || !edPerformerName) return;
  for (size_t k = 0; k < edPartnerNames.size(); ++k) {
    const bool shown = LongInt(k) < FPartnerCount;
    // Extra row k lies k + 1 steps below the main name, so row 0 is one step down and does not
    // cover it.
    const Single step = NewSlipRowStep * Single(k + 1);
    if (TZDEdit* e = edPartnerNames[k]) {
      if (shown)
        e->SetBounds(edPerformerName->Left, edPerformerName->Top + step, edPerformerName->Width,
                     edPerformerName->Height);
      if (e->Visible != shown) e->SetVisible(shown);
    }
    if (TZDLabel* l = lblPartnerNames[k]) {
      if (shown && lblSong && lblNewSlip)
        l->SetBounds(lblSong->Left, lblNewSlip->Top + step, lblSong->Width, lblNewSlip->Height);
      if (l->Visible != shown) l->SetVisible(shown);
    }
  }
  for (size_t k = 0; k < FNewSlipRows.size(); ++k) {
    TZDControl* c = FNewSlipRows[k];
    // Computed from the stored top and not from the current one, so repeated layouts do not add
    // up. Two extra singers move the controls two steps down, and removing both brings them back
    // exactly.
    c->SetBounds(c->Left, FNewSlipRowTops[k] + NewSlipRowStep * Single(FPartnerCount), c->Width, c->Height);
  }
}

std::vector<UnicodeString> TfrmZUZIzidaVuvid::NewSlipSingerNames() {
  UnicodeString text = edPerformerName ? edPerformerName->GetText() : UnicodeString();
  // Only rows in use are joined. "Claire" and "Sally" become "Claire+Sally", and the shared
  // splitter then also divides separators that were left inside a field.
  for (LongInt k = 0; k < FPartnerCount; ++k)
    if (TZDEdit* e = edPartnerNames[size_t(k)]) text += u"+" + e->GetText();
  return TzpRotation::SplitPerformerNames(text);
}

// Made by InitRotationGroups: the five extra singer rows, and the controls that move below them.
void TfrmZUZIzidaVuvid::InitNewSlipSingerRows() {
  // The handlers below capture this reference and so refer to the window itself, which must live
  // as long as the controls that hold them.
  TfrmZUZIzidaVuvid& w = *this;
  if (!w.tabNewSlip || !w.edPerformerName) return;
  w.edPerformerName->Placeholder = u"Name  (+ adds a singer: Claire + Sally)";
  w.edPerformerName->OnChange = [&w](TZDControl* c) { w.edPerformerNameChange(c); };
  w.edPerformerName->OnKeyDown = [&w](TZDControl* c, Word& key, TZDShiftState s) {
    w.SingerNameKeyDown(c, key, s);
  };
  for (size_t k = 0; k < w.edPartnerNames.size(); ++k) {
    auto* l = NewControl<TZDLabel>(w.tabNewSlip);
    l->SetName(u"lblPartnerNames" + IntToStr(Int64(k)));
    l->SetCaption(u"and:");
    l->HAlign = zhaCenter;
    l->FontSize = 16;
    l->SetVisible(false);
    w.lblPartnerNames[k] = l;
    auto* e = NewControl<TZDEdit>(w.tabNewSlip);
    e->SetName(u"edPartnerNames" + IntToStr(Int64(k)));
    e->Style->SetFontSize(0, 16);
    e->Placeholder = PartnerPlaceholder;
    // The extra rows use the same change and key handlers as the main name, which tell the fields
    // apart by the sender through PartnerIndexOf.
    e->OnChange = [&w](TZDControl* c) { w.edPerformerNameChange(c); };
    e->OnKeyDown = [&w](TZDControl* c, Word& key, TZDShiftState s) { w.SingerNameKeyDown(c, key, s); };
    e->SetAnchors(w.edPerformerName->Anchors);
    e->SetVisible(false);
    w.edPartnerNames[k] = e;
  }
  w.FNewSlipRows.clear();
  w.FNewSlipRowTops.clear();
  // The tops recorded here are the layout without extra singers, so this has to run while none are
  // shown. Controls that do not exist are skipped, which keeps both lists equally long for
  // LayoutNewSlip.
  for (TZDControl* c : std::initializer_list<TZDControl*>{w.lblSong, w.edSong, w.btnAddToRotation,
                                                          w.btnClearPerformer, w.btnAddNew, w.btnAddExisting,
                                                          w.lblNewSlipPitch, w.cbNewSlipPitch}) {
    if (!c) continue;
    w.FNewSlipRows.push_back(c);
    w.FNewSlipRowTops.push_back(c->Top);
  }
  for (TZDControl* c :
       std::initializer_list<TZDControl*>{w.edSong, w.btnAddToRotation, w.btnAddNew, w.btnAddExisting,
                                          w.btnClearPerformer, w.cbNewSlipPitch})
    if (c) c->BringToFront();
}

}  // namespace zp
