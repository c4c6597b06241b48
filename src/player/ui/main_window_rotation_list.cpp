// The rotation list of the Karaoke tab and the selected singer: the two list models (the singers, and
// the selected singer's slips), the two refresh steps the karaoke state refresh runs, the details
// panel of the selected singer, the karaoke deck following the first singer's song, reordering a
// singer's slips and the spoken call-outs.
//
// The rotation's lock is held only while a step copies what it shows: the performers are sorted and
// copied under it, and the rows are filled from the copy afterwards.
#include <algorithm>
#include <cmath>

#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"
#include "foundation/objects/recursion_guard.h"
#include "foundation/platform/paths.h"
#include "foundation/strings/conversions.h"
#include "foundation/strings/date_calc.h"
#include "gui/audio_widgets/frame_list_view.h"
#include "gui/controls/combo_box.h"
#include "gui/lcl/list_helpers_virtual.h"
#include "player/ui/main_window.h"
#include "player/ui/list_binder.h"
#include "player/ui/row_painters.h"
#include "player/ui/virtual_list_models.h"
#include "data/rowset/row_set.h"
#include "show/rotation/rotation.h"

namespace zp {

using lcl::woAddFirst;
using lcl::woNeverCancel;

// The rotation model's cells are written by position (row_painters.h names them): the row painter reads
// them by position. Three column names say less than their cells hold: "Pending" holds the first slip's
// video file name, "SongID" the number of slips without a song file, and "UserID" and "FileName" are
// written only as "****" for a singer without slips.
constexpr LongInt RotationSubItems = 19, SlipSubItems = 7;

namespace {

// h:nn:ss of a date-time's time of day.
UnicodeString ClockText(TDateTime t) {
  // The hour is left unpadded while minutes and seconds get two digits: five past nine and seven
  // seconds reads "9:05:07", midnight "0:00:00".
  const datecalc::TDateParts p = datecalc::DecodeDateTime(t);
  auto two = [](Word v) { return (v < 10 ? u"0" : u"") + IntToStr(v); };
  return IntToStr(p.hour) + u":" + two(p.minute) + u":" + two(p.second);
}

// The pitch as the slip list shows it: whole semitones (halves to even), "+" above 0.
UnicodeString PitchText(double semitones) {
  // The sign is chosen from the rounded number, so 0.4 and -0.4 both show as "0". 2.5 gives "+2"
  // and 3.5 gives "+4"; a negative pitch gets its minus from IntToStr.
  const Int64 n = Round(semitones);
  return n > 0 ? u"+" + IntToStr(n) : IntToStr(n);
}

// Compares before it writes, so a refresh that finds nothing new leaves the cells alone. Position
// k has to exist: both refresh steps call SyncListView with their number of cells before the first
// SetCell.
void SetCell(TVirtualListItem* item, NativeInt k, const UnicodeString& text) {
  TStrings* s = item->GetSubItems();
  if (s->GetStrings(k) != text) s->SetStrings(k, text);
}

// A null label is accepted, so callers need not test whether the control exists.
void SetLabel(TZDLabel* l, const UnicodeString& text) {
  if (l && l->GetCaption() != text) l->SetCaption(text);
}

// The links text of a singer (members of a group, the groups a singer belongs to).
UnicodeString LinksText(TzpRotation& r, const TPerformer& p) {
  // Reads other performers through the rotation, so the caller has to hold its lock;
  // SubState_UpdateRotationTab calls this inside its locked block.
  UnicodeString text;
  if (p.IsGroup()) {
    text = r.MemberNames(p);
    // A group named exactly after its members, ignoring case, would just repeat its own name here,
    // so that part is dropped.
    if (CompareText(text, p.Name) == 0) text.clear();
  }
  if (!p.GroupIDs.empty()) {
    // A performer can be a group and belong to other groups too. The separator is needed only if
    // the member part was kept.
    if (!text.empty()) text += u"; ";
    text += (p.IsLinkedOnly() ? u"sings in " : u"also in ") + r.GroupNames(p);
  }
  return text;
}

}  // namespace

// With one part empty the other stands alone, without the dash. With both empty the result is
// empty, which the on-deck label tests before it adds its colon.
UnicodeString PerformerSongText(const TPerformerSong& ps) {
  if (!ps.Song.empty() && !ps.Artist.empty()) return ps.Song + u" - " + ps.Artist;
  return ps.Song.empty() ? ps.Artist : ps.Song;
}

// Identifies a row by the id in its cell, not by its position. A null row, a row with too few
// cells and a text that is no number all give 0, which the drag and drop handlers take as "no
// singer".
Int64 RotationItemPerfID(TVirtualListItem* item) {
  if (!item || item->GetSubItems()->GetCount() < ROT_PERFID + 1) return 0;
  return StrToInt64Def(item->GetSubItems()->GetStrings(ROT_PERFID), 0);
}

// Goes through a cache keyed by ParamFileID, because the refresh steps ask for the same names
// again and again. An entry is reused until it is VideoNameMaxAgeMs old and then read anew into
// the same place. Both refresh steps call this with copied slips after releasing the rotation's
// lock, so the look-up does not hold it.
UnicodeString TfrmZUZIzidaVuvid::SlipVideoFileName(const TPerformerSong& slip) {
  if (slip.ParamFileID <= 0) return {};
  const Int64 now = GetTicker();
  auto it = FVideoNames.find(slip.ParamFileID);
  if (it != FVideoNames.end() && now - it->second.ReadAt < VideoNameMaxAgeMs) return it->second.Name;
  // Keeps the cache bounded by dropping it whole at 4096 entries. This has to come before the
  // reference below is taken, since clear() would leave that reference dangling.
  if (FVideoNames.size() >= 4096) FVideoNames.clear();
  TVideoName& e = FVideoNames[slip.ParamFileID];
  e.Name = slip.GetvideoFileName();
  e.ReadAt = now;
  return e.Name;
}

// ---- the models -----------------------------------------------------------------------------------

LongInt TfrmZUZIzidaVuvid::RotationSelectedIndex() const {
  return vlvRotation ? LongInt(vlvRotation->SelectedIndex()) : -1;
}
LongInt TfrmZUZIzidaVuvid::SongSelectedIndex() const {
  return vlvNextPerformerSongs ? LongInt(vlvNextPerformerSongs->SelectedIndex()) : -1;
}
LongInt TfrmZUZIzidaVuvid::RotationRowsShown() const {
  return vlvRotation ? LongInt(vlvRotation->GetItemCount()) : 0;
}
UnicodeString TfrmZUZIzidaVuvid::SelectedSongColumn(const UnicodeString& column) const {
  return lcl::ListViewGetSelectedColumnValue(vlvNextPerformerSongs, column);
}
void TfrmZUZIzidaVuvid::SetSongListEnabled(bool enabled) {
  if (bindNextPerformerSongs && bindNextPerformerSongs->GetEnabled() != enabled)
    bindNextPerformerSongs->SetEnabled(enabled);
}

// ---- selection -------------------------------------------------------------------------------------

void TfrmZUZIzidaVuvid::flvRotationSelectItem(TObject*) {
  RotationRowSelected(RotationSelectedIndex());
}

void TfrmZUZIzidaVuvid::RotationRowSelected(LongInt index) {
  // The refresh steps change the lists between BeginAutomationUpdate and EndAutomationUpdate. A
  // selection event raised by that ends here; otherwise a refresh could set off another state
  // refresh.
  if (IsAutomationUpdate() || index < 0) return;
  UpdateState_KJ();
  GUI_PerformerSelected(index);
}

// The index goes in as the override, so the details show the row the caller names, whatever the
// list reports as selected at that moment.
void TfrmZUZIzidaVuvid::GUI_PerformerSelected(NativeInt index) {
  SubState_UpdatePerformerTab(index);
  SetPerformerEditMode(0, u"");
}

void TfrmZUZIzidaVuvid::SelectRotationRow(LongInt index) {
  if (!vlvRotation) return;
  // The virtual list holds the selection, so it is set there first and the visible frame then
  // copies it. The index handed on is read back from the list, and a negative one ends in
  // RotationRowSelected without a refresh.
  vlvRotation->SelectIndex(index);
  SyncRotationFrame();
  RotationRowSelected(RotationSelectedIndex());
}

// Lets a button inside a row act on its own singer. Returns -1 when the control is in no row, the
// row has no index, or the row belongs to another list.
LongInt TfrmZUZIzidaVuvid::SelectRotationRowOf(TZDControl* control) {
  TZDListRow* row = ZDListRowOf(control);
  if (!row || row->Index < 0 || row->ListView != flvRotation || !flvRotation) return -1;
  // A row that is selected already is not selected again, which saves a full state refresh per
  // click.
  if (row->Index != RotationSelectedIndex()) SelectRotationRow(row->Index);
  return row->Index;
}

void TfrmZUZIzidaVuvid::SelectRotationByColumn(const UnicodeString& column, const UnicodeString& value) {
  if (!vlvRotation) return;
  // Used after a move, when the singer's old index no longer fits. Without a match the selection
  // stays as it is.
  const auto i = vlvRotation->IndexOfColumnValue(column, value);
  if (i >= 0) SelectRotationRow(LongInt(i));
}

void TfrmZUZIzidaVuvid::SyncRotationFrame() {
  if (bindRotation) bindRotation->SyncFromVirtual();
}
void TfrmZUZIzidaVuvid::SyncNextPerformerSongsFrame() {
  if (bindNextPerformerSongs) bindNextPerformerSongs->SyncFromVirtual();
}

void TfrmZUZIzidaVuvid::flvNextPerformerSongsSelectItem(TObject*) {
  SongRowSelected(SongSelectedIndex());
}

void TfrmZUZIzidaVuvid::PerformerSongDblClick(TObject*) {
  if (SongSelectedIndex() >= 0) btnChangeFileOrSongClick(btnChangeFileOrSong);
}

TPerformerSong* TfrmZUZIzidaVuvid::GetSelectedPerformerSong() {
  TzpRotation* r = Rotation();
  const LongInt p = RotationSelectedIndex(), s = SongSelectedIndex();
  if (!r || p < 0 || s < 0) return nullptr;
  auto l = r->LockI();
  if (p >= LongInt(r->FPerformers.size())) return nullptr;
  TPerformer& perf = r->FPerformers[size_t(p)];
  return s < LongInt(perf.Songs.size()) ? &perf.Songs[size_t(s)] : nullptr;
}

// Index 0 is the singer whose turn it is. 0 comes back for a missing or an empty rotation, and
// also for a first singer who is not stored in the back end yet.
Int64 TfrmZUZIzidaVuvid::FinishingPerformerID() {
  TzpRotation* r = Rotation();
  if (!r) return 0;
  auto l = r->LockI();
  return r->FPerformers.empty() ? 0 : r->FPerformers[0].PerfID;
}

void TfrmZUZIzidaVuvid::GUI_FocusCurrentPerfomer() {
  // The singer is selected first, because that fills the slip list with the singer's slips; the
  // count tested next then belongs to the first singer and not to the one selected before.
  if (RotationRowsShown() > 0) SelectRotationRow(0);
  if (vlvNextPerformerSongs && vlvNextPerformerSongs->GetItemCount() > 0) {
    SelectSongRow(0);
    UpdateState_KJ();
  }
}

void TfrmZUZIzidaVuvid::lblOnDeckPerformerSongClick(TObject*) {
  GUI_FocusCurrentPerfomer();
}

// ---- the two refresh steps -------------------------------------------------------------------------

void TfrmZUZIzidaVuvid::SubState_UpdateRotationTab() {
  // The guard goes by name: a call that arrives while this refresh is running is dropped, so the
  // rows are not rewritten from inside their own update.
  NoRecurse(u"Rotation", [this] {
    TzpRotation* r = Rotation();
    if (!r || !vlvRotation) return;
    struct TRow {
      TPerformer P;
      NativeInt Fair = 0;
      UnicodeString Links;
    };
    std::vector<TRow> rows;
    TDateTime now;
    BeginAutomationUpdate();
    try {
      {
        // Sorted and copied under the lock; the rows are written from the copies.
        auto l = r->LockI();
        // Sorting and copying share one lock, so position i means the same singer for the copy,
        // for FairnessDelta and for the row written later. One "now" serves all waiting times,
        // which keeps the rows comparable.
        r->SortPerformers();
        now = r->Now();
        rows.resize(r->FPerformers.size());
        for (size_t i = 0; i < rows.size(); ++i) {
          rows[i].P = r->FPerformers[i];
          rows[i].Fair = r->FairnessDelta(NativeInt(i));
          rows[i].Links = LinksText(*r, rows[i].P);
        }
      }
      // Fits the number of rows and cells to the copy before GetItem and SetCell address them by
      // position.
      lcl::SyncListView(vlvRotation, LongInt(rows.size()), RotationSubItems);
      for (size_t i = 0; i < rows.size(); ++i) {
        const TPerformer& p = rows[i].P;
        TVirtualListItem* item = vlvRotation->GetItem(NativeInt(i));
        // Counts from 0, so the singer whose turn it is shows as 0; the slip list below counts
        // from 1.
        const UnicodeString caption = IntToStr(Int64(i));
        if (item->GetCaption() != caption) item->SetCaption(caption);
        SetCell(item, ROT_PERFORMER, p.CombinedName());
        SetCell(item, ROT_EST_STAGE_TIME, ClockText(p.EstStageTime));
        SetCell(item, ROT_WAITING, p.TimeWaitingStr(now));
        SetCell(item, ROT_VIP, IntToStr(p.UnspentTips));
        SetCell(item, ROT_ADJUSTED_WAIT, p.AdjustedWaitTimeStr(now));
        if (p.Songs.empty()) {
          for (NativeInt k : {ROT_SONG, ROT_ARTIST, ROT_USERID, ROT_FILENAME}) SetCell(item, k, u"****");
        } else {
          const TPerformerSong& s = p.Songs[0];
          const UnicodeString video = SlipVideoFileName(s);
          // A slip without a title is shown by its video's file name without folder and extension:
          // "D:\Karaoke\My Song.mp4" gives "My Song".
          SetCell(item, ROT_SONG, !s.Song.empty() ? s.Song : ChangeFileExt(ExtractFileName(video), u""));
          SetCell(item, ROT_ARTIST, s.Artist);
          SetCell(item, ROT_PENDING, video);
        }
        SetCell(item, ROT_SONGID, IntToStr(Int64(p.UnlinkedSongCount())));
        SetCell(item, ROT_SONGS, IntToStr(Int64(p.Songs.size())));
        SetCell(item, ROT_PENALTIES, FloatToStr(p.TimePenalties));
        SetCell(item, ROT_PERFID, IntToStr(p.PerfID));
        SetCell(item, ROT_ONSTAGE, p.OnStage ? u"True" : u"False");
        // Set when the next slip has no file. A singer without slips gets "0", since there is
        // nothing to find a file for.
        SetCell(item, ROT_NEEDSFILE, !p.Songs.empty() && p.Songs[0].ParamFileID <= 0 ? u"1" : u"0");
        // A singer on stage, or one who sings only through a group, has no waiting place of their
        // own to judge, so the cell stays blank.
        SetCell(item, ROT_FAIR,
                p.OnStage || p.IsLinkedOnly() ? UnicodeString() : IntToStr(Int64(rows[i].Fair)));
        SetCell(item, ROT_LINKED, rows[i].Links);
        // Linked-only is tested before group, so a performer that is both shows "L".
        SetCell(item, ROT_KIND, p.IsLinkedOnly() ? u"L" : p.IsGroup() ? u"G" : u"");
      }
    } catch (...) {
      // Ends the update on the error path too. If it stayed open, RotationRowSelected would go on
      // ignoring the host's own clicks.
      EndAutomationUpdate();
      throw;
    }
    EndAutomationUpdate();
    // The frame is synced once, after all cells are written, so it does not take over half-filled
    // rows.
    SyncRotationFrame();
    SyncRotationTools();
  });
}

// A negative idxOverride means the row selected in the list. The on-deck labels follow the first
// singer in either case; the rest of the panel follows the chosen one.
void TfrmZUZIzidaVuvid::SubState_UpdatePerformerTab(NativeInt idxOverride) {
  bool ran = false;
  NoRecurse(u"Performer", [&] {
    ran = true;
    const LongInt index = idxOverride >= 0 ? LongInt(idxOverride) : RotationSelectedIndex();
    if (btnChangeFileOrSong) btnChangeFileOrSong->SetEnabled(SongSelectedIndex() >= 0);
    if (btnAddDifferent) btnAddDifferent->SetEnabled(RotationSelectedIndex() >= 0);
    TzpRotation* r = Rotation();
    // Both are copies, so the controls can be filled after the lock is released. s keeps its
    // default values when the index is out of range, and the early returns below stop before it is
    // used.
    TPerformer first, s;
    NativeInt count = 0;
    if (r) {
      auto l = r->LockI();
      count = NativeInt(r->FPerformers.size());
      if (count > 0) first = r->FPerformers[0];
      if (index >= 0 && index < count) s = r->FPerformers[size_t(index)];
    }
    if (count == 0) {
      if (lblPerformerOnDeck) lblPerformerOnDeck->SetCaption(u"");
      if (lblOnDeckPerformerSong) lblOnDeckPerformerSong->SetCaption(u"");
      SyncSelectedSinger(-1);
      return;
    }
    SetLabel(lblPerformerOnDeck, first.CombinedName());
    UnicodeString onDeck = first.CombinedName();
    if (!first.Songs.empty()) {
      const UnicodeString song = PerformerSongText(first.Songs[0]);
      if (!song.empty()) onDeck += u": " + song;
    }
    SetLabel(lblOnDeckPerformerSong, onDeck);
    // Nobody is selected though there are singers: the on-deck labels are already up to date, and
    // the details are hidden.
    if (index < 0) {
      SyncSelectedSinger(-1);
      return;
    }
    // The list can still show more rows than the rotation has. With row 4 selected and four
    // singers left (0 to 3), the controls for a selected singer are turned off instead of showing
    // empty data.
    if (index >= count) {
      if (btnVIPLevel) btnVIPLevel->SetEnabled(false);
      SetLabel(lblEditingPerformerName, u"(no performer selected)");
      for (TZDControl* c :
           std::initializer_list<TZDControl*>{btnNoShow, btnStrikeOut, btnStopKaraoke, btnKaraokeGO})
        if (c) c->SetEnabled(false);
      SyncSelectedSinger(-1);
      return;
    }
    SyncSelectedSinger(index);
    if (vlvNextPerformerSongs) {
      BeginAutomationUpdate();
      // Resized before SongSelectedIndex is asked below, so that the answer refers to this
      // singer's rows.
      lcl::SyncListView(vlvNextPerformerSongs, LongInt(s.Songs.size()), SlipSubItems);
      EndAutomationUpdate();
    }
    SetLabel(lblEditingPerformerName, s.Name);
    if (edAddcustomName) {
      edAddcustomName->SetEnabled(SongSelectedIndex() >= 0);
      // A refresh can come while the host is typing; the text of a focused field is left alone.
      if (!edAddcustomName->GetFocused()) edAddcustomName->SetText(s.BestShortName());
    }
    if (btnVIPLevel) {
      const UnicodeString vip = u"VIP " + IntToStr(s.UnspentTips);
      if (btnVIPLevel->GetCaption() != vip) btnVIPLevel->SetCaption(vip);
      btnVIPLevel->SetEnabled(true);
    }
    if (vlvNextPerformerSongs) {
      for (size_t k = 0; k < s.Songs.size(); ++k) {
        const TPerformerSong& slip = s.Songs[k];
        TVirtualListItem* item = vlvNextPerformerSongs->GetItem(NativeInt(k));
        const UnicodeString caption = IntToStr(Int64(k + 1));
        if (item->GetCaption() != caption) item->SetCaption(caption);
        SetCell(item, PSONG_SONG, slip.Song);
        SetCell(item, PSONG_ARTIST, slip.Artist);
        SetCell(item, PSONG_PITCH, PitchText(slip.PitchSemitones));
        // For a slip without a file this cell holds a prompt, so its text cannot be taken as a
        // file name; the ParamFileID cell tells the two apart.
        SetCell(item, PSONG_FILENAME,
                slip.ParamFileID < 1 ? UnicodeString(u"Choose file, or announce missing song")
                                     : SlipVideoFileName(slip));
        SetCell(item, PSONG_SONGID, IntToStr(slip.SongID));
        SetCell(item, PSONG_PARAMFILEID, IntToStr(slip.ParamFileID));
        // PerformerSongsReordered reads this cell back to know which slip was dragged.
        SetCell(item, PSONG_SLIPID, IntToStr(slip.SlipID));
      }
      SyncNextPerformerSongsFrame();
    }
    TVirtualListItem* sel = vlvNextPerformerSongs ? vlvNextPerformerSongs->SelectedItem() : nullptr;
    const LongInt selIndex = SongSelectedIndex();
    const bool songSelected = sel && sel->Selected;
    if (cbPerformerSongPitch) {
      const bool inRange = songSelected && selIndex >= 0 && selIndex < LongInt(s.Songs.size());
      cbPerformerSongPitch->SetEnabled(inRange);
      if (inRange) {
        // Turns semitones into an item index: -12 is item 0, 0 is item 12 and +12 is item 24. A
        // pitch of -3 selects item 9; 15 is clamped and selects item 24.
        const LongInt want =
            LongInt(std::clamp<Int64>(Round(s.Songs[size_t(selIndex)].PitchSemitones), -12, 12) + 12);
        if (cbPerformerSongPitch->GetItemIndex() != want) {
          BeginAutomationUpdate();
          cbPerformerSongPitch->SetItemIndex(want);
          EndAutomationUpdate();
        }
      }
    }
    if (btnPickDifferentFile) {
      // A song id of "0" is handled like no selection: the button loses its caption and is
      // disabled.
      if (songSelected && SelectedSongColumn(u"songid") != u"0") {
        const UnicodeString caption = u"Pick a Different file for " + SelectedSongColumn(u"artist") + u" - " +
                                      SelectedSongColumn(u"song");
        btnPickDifferentFile->SetEnabled(true);
        if (btnPickDifferentFile->GetCaption() != caption) btnPickDifferentFile->SetCaption(caption);
      } else {
        if (!btnPickDifferentFile->GetCaption().empty()) btnPickDifferentFile->SetCaption(u"");
        btnPickDifferentFile->SetEnabled(false);
      }
    }
  });
  if (!ran) Log(u"[KARAOKE] performer refresh skipped: one is running");
}

// ---- the selected singer's panels ------------------------------------------------------------------

void TfrmZUZIzidaVuvid::SyncSelectedSinger(LongInt index) {
  // Takes the lock and makes its own copy, since the rotation may have changed after the caller
  // looked. The index is checked again for that reason; -1 or one past the end hides the panels.
  if (!panPerformerDetails) return;
  TzpRotation* r = Rotation();
  TPerformer p;
  bool has = false;
  NativeInt fair = 0;
  UnicodeString members, groups;
  TDateTime now = 0;
  if (r && index >= 0) {
    auto l = r->LockI();
    if (index < LongInt(r->FPerformers.size())) {
      has = true;
      p = r->FPerformers[size_t(index)];
      fair = r->FairnessDelta(index);
      if (p.IsGroup()) members = r->MemberNames(p);
      if (!p.GroupIDs.empty()) groups = r->GroupNames(p);
      now = r->Now();
    }
  }
  for (TZDControl* c : std::initializer_list<TZDControl*>{ZDPanel1, Panel14, splitPerformerQueue})
    if (c && c->Visible != has) c->SetVisible(has);
  // The details give way to the edit tab while that is open. The backdrop is shown exactly when
  // the details are not, which is why equal states below mean it has to be switched.
  const bool details = has && !(tabPerformerEdit && tabPerformerEdit->Visible);
  if (panPerformerDetails->Visible != details) panPerformerDetails->SetVisible(details);
  if (KaraokeBackdrop && KaraokeBackdrop->Visible == details) KaraokeBackdrop->SetVisible(!details);
  if (!details) return;
  SetLabel(lblPerformerDetailsTitle, p.CombinedName());
  std::vector<UnicodeString> lines;
  // Being on stage comes before the position, so a first singer who is singing does not read "Up
  // next". The place counts from 1: index 3 reads 4.
  lines.push_back(p.OnStage    ? UnicodeString(u"On stage now")
                  : index == 0 ? UnicodeString(u"Up next")
                               : u"Place in the rotation: " + IntToStr(Int64(index) + 1));
  if (p.IsGroup()) lines.push_back(u"Singers: " + members);
  if (!p.GroupIDs.empty()) lines.push_back(u"Sings in: " + groups);
  if (!p.OnStage && !p.IsLinkedOnly()) {
    // One place off in either direction still counts as fair: -1, 0 and 1 read "fair", 2 reads "2
    // places later than fair" and -2 reads "2 places ahead of fair".
    if (fair >= 2)
      lines.push_back(u"Fairness: " + IntToStr(Int64(fair)) + u" places later than fair");
    else if (fair >= -1)
      lines.push_back(u"Fairness: fair");
    else
      lines.push_back(u"Fairness: " + IntToStr(Int64(-fair)) + u" places ahead of fair");
  }
  const UnicodeString waiting = p.TimeWaitingStr(now);
  lines.push_back(u"Waiting: " + (waiting.empty() ? UnicodeString(u"just got here") : waiting));
  lines.push_back(u"VIP level: " + IntToStr(p.UnspentTips));
  lines.push_back(u"Wait with VIP bonus and penalties: " + p.AdjustedWaitTimeStr(now));
  const Int64 unlinked = p.UnlinkedSongCount();
  lines.push_back(u"Songs: " + IntToStr(Int64(p.Songs.size())) +
                  (unlinked >= 1 ? u" (" + IntToStr(unlinked) + u" without a file)" : UnicodeString()));
  if (!p.Songs.empty()) lines.push_back(u"Next song: " + PerformerSongText(p.Songs[0]));
  lines.push_back(u"Times sung: " + IntToStr(p.TimesSung) + (p.IsNew() ? u" (new singer)" : u""));
  if (!p.LastSong.empty()) lines.push_back(u"Last song: " + p.LastSong);
  if (p.TimePenalties > 0) lines.push_back(u"Penalties: " + FriendlyTime(p.TimePenalties));
  if (p.BannedUntil > now)
    lines.push_back(u"Banned until " +
                    datecalc::FormatDateTimePattern(u"yyyy-mm-dd hh:nn:ss", p.BannedUntil));
  if (!p.Notes.empty()) lines.push_back(u"Notes: " + p.Notes);
  // The number of labels is fixed. Lines beyond it are not shown, so the order in which they were
  // added decides what is left out; labels without a line are emptied and hidden.
  for (size_t k = 0; k < lblPerformerDetailLines.size(); ++k) {
    TZDLabel* l = lblPerformerDetailLines[k];
    if (!l) continue;
    const UnicodeString text = k < lines.size() ? lines[k] : UnicodeString();
    SetLabel(l, text);
    if (l->Visible != !text.empty()) l->SetVisible(!text.empty());
  }
}

// ---- the karaoke deck follows the rotation ---------------------------------------------------------

void TfrmZUZIzidaVuvid::SyncKaraokeTrackToRotation() {
  TzpRotation* r = Rotation();
  TzpDecks* d = Decks.load();
  TPlaybackTrack* k = d ? d->KaraokeTrack() : nullptr;
  if (!r || !k) return;
  UnicodeString file;
  double pitch = 0;
  {
    // Only the path and the pitch are taken under the lock; the deck is called after it is
    // released. Without a first slip that has a file, the deck keeps what it has.
    auto l = r->LockI();
    const TPerformer* p = r->CurrentPerformer();
    if (!p || p->Songs.empty() || p->Songs[0].ParamFileID <= 0) return;
    file = p->Songs[0].ParamsFile;
    pitch = p->Songs[0].PitchSemitones;
  }
  if (file != FLastKaraokeFile) {
    // The path is noted when the load is requested, so the next refresh does not start the same
    // load again. The pitch is handed over before BeginLoad, for the load to find it.
    FLastKaraokeFile = file;
    k->PendingSemitones = pitch;
    k->BeginLoad(file, true);
  } else if (Single(pitch) != k->GetPitchSemitones()) {
    k->SetPitchSemitones(Single(pitch));
  }
}

// ---- reordering the selected singer's slips --------------------------------------------------------

void TfrmZUZIzidaVuvid::PerformerSongsReordered(TObject*, TVirtualListItem* item,
                                                TVirtualListItem* beforeItem) {
  TzpRotation* r = Rotation();
  const LongInt s = RotationSelectedIndex();
  if (!r || !vlvNextPerformerSongs || s < 0) return;
  auto indexOf = [this](TVirtualListItem* it) -> LongInt {
    for (NativeInt i = 0; it && i < vlvNextPerformerSongs->GetItemCount(); ++i)
      if (vlvNextPerformerSongs->GetItem(i) == it) return LongInt(i);
    return -1;
  };
  const LongInt from = indexOf(item);
  LongInt to = indexOf(beforeItem);
  // No row to drop before means the end of the list.
  if (to < 0) to = LongInt(vlvNextPerformerSongs->GetItemCount());
  if (from < 0) return;
  // Taking the slip out moves the later ones up by one. Of five slips, dragging 1 before 4 ends at
  // 3, dragging it to the end turns 5 into 4, and dragging 4 before 1 stays at 1.
  if (from < to) --to;
  Int64 perfID = 0;
  {
    auto l = r->LockI();
    if (s >= LongInt(r->FPerformers.size())) return;
    // Dropping a slip before itself or before its next neighbour changes nothing: from 2 before 3
    // gives 2 again.
    if (to == from || to < 0 || to >= LongInt(r->FPerformers[size_t(s)].Songs.size())) return;
    perfID = r->FPerformers[size_t(s)].PerfID;
  }
  const Int64 slip = item->GetSubItems()->GetCount() > PSONG_SLIPID
                         ? StrToInt64Def(item->GetSubItems()->GetStrings(PSONG_SLIPID), 0)
                         : 0;
  if (slip < 1) return;
  Log(u"[SLIP] reorder perfid=" + IntToStr(perfID) + u" slip=" + IntToStr(slip) + u" " + IntToStr(from) +
      u" -> " + IntToStr(to));
  {
    // Found again by its ids: the slip moves where it was dropped.
    auto l = r->LockI();
    // The lock was released in between, so the slip's place is looked up again and may differ from
    // the row index.
    TPerformer* p = r->FindExistingPerformerByPerfIDP(perfID);
    const NativeInt at = p ? p->IndexOfSongWithSlipID(slip) : -1;
    if (!p || at < 0 || to >= LongInt(p->Songs.size())) return;
    // Copied before erase destroys the original. Since "to" is below the old size, it is at most
    // the end after the erase: with five slips and "to" 4, four remain and the insert appends.
    TPerformerSong moved = p->Songs[size_t(at)];
    p->Songs.erase(p->Songs.begin() + at);
    p->Songs.insert(p->Songs.begin() + to, moved);
  }
  // The list shows the new order and selects the moved slip before the back end is asked, so the
  // host does not wait for the storing.
  SubState_UpdatePerformerTab(-1);
  SelectSongRow(to);
  // A singer not stored in the back end yet (id 0) changes only in memory.
  if (perfID == 0) return;
  LazyWork(
      [r, perfID, slip, to](TCommand* c) {
        if (c) c->SetStatus(u"DB_MoveSong");
        r->DB_MoveSong(perfID, slip, to);
      },
      [this] { UpdateState_KJ(); }, {woNeverCancel});
}

// ---- the spoken call-outs --------------------------------------------------------------------------

void TfrmZUZIzidaVuvid::lblPerformerOnDeckClick(TObject*) {
  UnicodeString text;
  if (TzpRotation* r = Rotation()) {
    auto l = r->LockI();
    // Called out only with at least two singers in the rotation. The text is built under the lock
    // and spoken after it is released.
    if (r->FPerformers.size() >= 2) text = u"Ladies and gentlemen... " + r->FPerformers[0].BestShortName();
  }
  if (!text.empty()) SpeakText(text);
}

void TfrmZUZIzidaVuvid::btnSpeakSingerClick(TObject*) {
  UnicodeString text;
  if (TzpRotation* r = Rotation()) {
    auto l = r->LockI();
    // The same condition as the call to the stage, but with the singer's spoken name in place of
    // the short one.
    if (r->FPerformers.size() >= 2) text = u"Still looking for " + r->FPerformers[0].BestSpokenName();
  }
  if (!text.empty()) SpeakText(text);
}

}  // namespace zp
