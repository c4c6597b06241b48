// Choosing a file for a slip: a search result added to the selected singer or linked to the selected
// slip, the slip row's "find / change the file" button, picking a different file for a song, flagging a
// search for review, and the selection routines of the slip list. A link takes the singer's and the
// slip's ids on the GUI thread; its background step does the look-ups first and then applies the pick by
// those ids under the rotation's lock, so a reload in between neither loses it nor hits another slip.
#include "gui/audio_widgets/frame_list_view.h"
#include "gui/controls/list_view.h"
#include "gui/controls/tree_view.h"
#include "data/rowset/row_set.h"
#include "gui/lcl/list_helpers.h"
#include "player/ui/main_window.h"
#include "player/ui/virtual_list_models.h"
#include "show/rotation/rotation.h"

namespace zp {

namespace {

// The params file id in a local result row (sub-item 3); 0 when there is none.
Int64 RowParamFileID(TZDListItem* item) {
  if (!item || item->SubItems()->GetCount() < 4) return 0;
  Int64 id = 0;
  return TryStrToInt64(item->SubItems()->GetItem(3), id) ? id : 0;
}

UnicodeString ExceptionKind(const std::exception& e) {
  if (const auto* x = dynamic_cast<const Exception*>(&e)) return x->ClassName();
  return u"std::exception";
}

bool Usable(TZDButton* b) {
  return b && b->Visible && b->Enabled;
}

// The song id of the first row of the song book's answer (0: none, or not a number).
Int64 SongIDOfRows(const IPtr<IHolder<TSERowSet>>& rows) {
  if (!rows || !rows->o() || rows->o()->GetRowCount() == 0) return 0;
  const Integer x = rows->o()->IndexOfField(u"songid");
  if (x < 0) return 0;
  const Variant v = rows->o()->GetValues(x, 0);
  if (v.IsNull() || v.IsEmpty()) return 0;
  Int64 id = 0;
  return TryStrToInt64(Trim(v.AsString()), id) ? id : 0;
}

}  // namespace

// ---- the slip list's selection -------------------------------------------------------------------

void TfrmZUZIzidaVuvid::SelectSongRow(LongInt index) {
  if (!vlvNextPerformerSongs) return;
  vlvNextPerformerSongs->SelectIndex(index);
  SyncNextPerformerSongsFrame();
  SongRowSelected(LongInt(vlvNextPerformerSongs->SelectedIndex()));
}

LongInt TfrmZUZIzidaVuvid::SelectSongRowOf(TZDControl* control) {
  TZDListRow* row = ZDListRowOf(control);
  if (!row || row->Index < 0 || !flvNextPerformerSongs || row->ListView != flvNextPerformerSongs) return -1;
  SelectSongRow(row->Index);
  return row->Index;
}

void TfrmZUZIzidaVuvid::SelectSongByColumn(const UnicodeString& column, const UnicodeString& value) {
  if (!vlvNextPerformerSongs) return;
  const NativeInt i = vlvNextPerformerSongs->IndexOfColumnValue(column, value);
  if (i >= 0) SelectSongRow(LongInt(i));
}

void TfrmZUZIzidaVuvid::SongRowSelected(LongInt index) {
  if (index < 0 || IsAutomationUpdate()) return;
  if (TzpDecks* d = Decks.load())
    if (TPlaybackTrack* k = d->KaraokeTrack(); k && k->GetIsPlaying()) return;
  SubState_UpdatePerformerTab(-1);
  SetPerformerEditMode(0, u"");
}

// ---- choosing a result ---------------------------------------------------------------------------

void TfrmZUZIzidaVuvid::SongResultDblClick(TObject* sender) {
  if (sender == tvOnlineSearch) {
    if (!tvOnlineSearch || !tvOnlineSearch->Selected || !tvOnlineSearch->Selected->GetParent()) return;
  } else if (sender == lvSongSearch2) {
    if (!lvSongSearch2 || !lvSongSearch2->GetSelected()) return;
  } else {
    return;
  }
  LastResultList = dynamic_cast<TZDControl*>(sender);
  if (Usable(btnTreeChangeSong))
    btnTreeChooseFileForSongClick(btnTreeChangeSong);
  else if (Usable(btnTreeAddSong))
    btnTreeAddSongClick(btnTreeAddSong);
}

void TfrmZUZIzidaVuvid::btnTreeChooseFileForSongClick(TObject*) {
  Int64 paramFileID = 0, songID = 0;
  bool link = false;
  if (LastResultList && LastResultList == tvOnlineSearch) {
    TZDTreeNode* n = tvOnlineSearch->Selected;
    if (n && n->Data && n->GetParent()) {
      const auto* f = static_cast<const TParamFileInfo*>(n->Data);
      paramFileID = f->ParamFileID;
      songID = f->SongID;
      link = true;
    }
  } else if (LastResultList && LastResultList == lvSongSearch2) {
    if (TZDListItem* item = lvSongSearch2->GetSelected()) {
      paramFileID = RowParamFileID(item);
      link = true;
    }
  }
  if (link) GUI_LinkParamFileForQueuedSong(RotationSelectedIndex(), SongSelectedIndex(), paramFileID, songID);
  SetPerformerEditMode(0, u"");
}

void TfrmZUZIzidaVuvid::btnTreeAddSongClick(TObject*) {
  Int64 paramFileID = 0;
  if (LastResultList && LastResultList == tvOnlineSearch) {
    TZDTreeNode* n = tvOnlineSearch->Selected;
    if (n && n->Data && n->GetParent())
      paramFileID = static_cast<const TParamFileInfo*>(n->Data)->ParamFileID;
  } else if (LastResultList && LastResultList == lvSongSearch2) {
    paramFileID = RowParamFileID(lvSongSearch2->GetSelected());
  }
  if (paramFileID > 0) GUI_AddParamFileToPerformer(RotationSelectedIndex(), paramFileID);
  SetPerformerEditMode(0, u"");
}

// ---- linking a file to a slip --------------------------------------------------------------------

void TfrmZUZIzidaVuvid::GUI_LinkParamFileForQueuedSong(NativeInt perfIndex, Int64 songIndex,
                                                       Int64 paramFileID, Int64 songID) {
  TzpRotation* r = Rotation();
  if (!r || songIndex < 0 || perfIndex < 0) return;
  Int64 perfID = 0, slipID = 0;
  double pitch = 0;
  {
    auto lock = r->LockI();
    if (size_t(perfIndex) >= r->FPerformers.size()) return;
    TPerformer& p = r->FPerformers[size_t(perfIndex)];
    if (size_t(songIndex) >= p.Songs.size()) return;
    TPerformerSong& slip = p.Songs[size_t(songIndex)];
    pitch = cbSongPitch && cbSongPitch->GetItemIndex() >= 0 ? cbSongPitch->GetItemIndex() - 12
                                                            : slip.PitchSemitones;
    slipID = slip.SlipID;
    perfID = p.PerfID;
    slip.Init();
    slip.SlipID = slipID;
    slip.PitchSemitones = pitch;
    slip.SetParamFileID(paramFileID);
    slip.SongID = songID;
  }
  SetPerformerEditMode(0, u"");
  const LongInt generation = ++*LinkGeneration;
  r->PendingLink_Begin(slipID, paramFileID, songID, pitch);
  const std::shared_ptr<std::atomic<LongInt>> current = LinkGeneration;
  const UnicodeString pf = IntToStr(paramFileID);
  LazyWork(
      [r, perfID, slipID, paramFileID, songID, pitch, generation, current, pf](TCommand* c) mutable {
        if (c) c->SetStatus(u"GUI_LinkParamFileForQueuedSong");
        // The look-ups run before the locked block: they may wait on the network.
        if (songID < 1) {
          try {
            songID = r->DB_SongIDForParamFile(paramFileID);
            if (songID < 1 && !r->ResolveSongIDParamFileID)
              if (const auto& resolve = StationHooks().ResolveSongIDParamFileID)
                songID = SongIDOfRows(resolve(KJSess.BookID(), paramFileID));
          } catch (const std::exception& e) {
            Log(u"[SLIP] songid lookup failed for paramfileid=" + pf + u": " + ExceptionMessage(e));
          }
        }
        TPerformerSong resolved;
        {
          auto lock = r->LockI();
          PPerformer p = r->FindExistingPerformerByPerfIDP(perfID);
          TPerformerSong* s = p ? p->FindSongWithSlipID(slipID) : nullptr;
          if (!s) {
            Log(p ? u"[SLIP] link dropped: slip " + IntToStr(slipID) + u" gone, paramfileid=" + pf
                  : u"[SLIP] link dropped: performer " + IntToStr(perfID) + u" gone, paramfileid=" + pf);
            r->PendingLink_Drop(slipID, paramFileID);
            return;
          }
          resolved = *s;
        }
        if (resolved.ParamFileID != paramFileID) {
          // The rotation was reloaded meanwhile; a newer link of the window wins.
          if (current->load() != generation) return;
          Log(u"[SLIP] link re-applied after a reload: slip=" + IntToStr(slipID) + u" paramfileid=" + pf +
              u" (reloaded had " + IntToStr(resolved.ParamFileID) + u")");
          resolved.Init();
          resolved.SlipID = slipID;
          resolved.PitchSemitones = pitch;
          resolved.SetParamFileID(paramFileID);
        }
        if (songID > 0) resolved.SongID = songID;
        try {
          // The song and artist look-ups and the write run outside the lock (they may wait on the back
          // end); the slip is written back by its ids afterwards.
          if (c) c->SetStatus(u"ResolvePerformerSongBest");
          r->ResolvePerformerSongBest(resolved);
          // Without a song id no row can come back.
          if (resolved.SongID > 0)
            if (IPtr<IHolder<TSERowSet>> rows = r->GetArtistAndSong(resolved.SongID);
                rows && rows->o() && rows->o()->GetRowCount() > 0) {
              resolved.Song = rows->o()->GetValuesByFieldName(u"song", 0).AsString();
              resolved.Artist = rows->o()->GetValuesByFieldName(u"artist", 0).AsString();
            }
          {
            auto lock = r->LockI();
            PPerformer p = r->FindExistingPerformerByPerfIDP(perfID);
            if (TPerformerSong* s = p ? p->FindSongWithSlipID(slipID) : nullptr) *s = resolved;
          }
          r->DB_SaveSongSlip(resolved);
          r->PendingLink_Saved(slipID, paramFileID, resolved.SongID, resolved.Song, resolved.Artist);
          Log(u"[SLIP] linked slip=" + IntToStr(slipID) + u" paramfileid=" + pf + u" songid=" +
              IntToStr(resolved.SongID) + u" \"" + resolved.Artist + u" - " + resolved.Song + u"\"");
        } catch (const std::exception& e) {
          Log(u"!!![SLIP] link FAILED slip=" + IntToStr(slipID) + u" paramfileid=" + pf + u" songid=" +
              IntToStr(songID) + u": " + ExceptionKind(e) + u": " + ExceptionMessage(e));
          r->PendingLink_Drop(slipID, paramFileID);
        }
      },
      [this] {
        DelaySaveRotation();
        UpdateState_KJ();
        LW_CheckForNewSlips(nullptr);
      },
      {lcl::woNeverCancel, lcl::woAddFirst});
}

// ---- the slip row's buttons, a different file, flagging a search ---------------------------------

void TfrmZUZIzidaVuvid::btnChangeFileOrSongClick(TObject* sender) {
  auto* c = dynamic_cast<TZDControl*>(sender);
  if (!c || !c->Parent) return;
  SelectSongRowOf(c);
  const UnicodeString text = SelectedSongColumn(u"Artist") + u" " + SelectedSongColumn(u"Song");
  SubState_ResetSearch();
  if (tabPerformerEdit) tabPerformerEdit->SetTabIndex(0);
  SetPerformerEditMode(2, text);
  if (edSong2 && edSong2->IsShowing()) edSong2->SetFocus();
}

void TfrmZUZIzidaVuvid::btnPickDifferentFileClick(TObject*) {
  if (SongSelectedIndex() < 0) return;
  Int64 songID = 0;
  TryStrToInt64(SelectedSongColumn(u"songid"), songID);
  if (btnPickDifferentFile) {
    btnPickDifferentFile->SetCaption(u"Pick a Different file for " + SelectedSongColumn(u"artist") + u" - " +
                                     SelectedSongColumn(u"song"));
    btnPickDifferentFile->SetEnabled(true);
  }
  if (songID == 0) return;
  if (tabPerformerEdit) tabPerformerEdit->SetTabIndex(0);
  SetPerformerEditMode(3, u"");
  LW_GetFileAssociations();
}

void TfrmZUZIzidaVuvid::btnFlagSearchClick(TObject*) {
  if (!edSong2 || edSong2->GetText().empty()) return;
  const UnicodeString text = edSong2->GetText();
  // The search model may still be building and taking it waits until it is built: the flag is filed in
  // background work, and only once a model is ready.
  const TStationHooks hooks = StationHooks();
  if (!hooks.SearchIsReady || !hooks.SearchIsReady() || !hooks.FlagSearchForReview) {
    if (panCloudSearch)
      panCloudSearch->SetCaption(u"The online search is not ready yet; flag the search again later");
    return;
  }
  if (btnFlagSearch) {
    btnFlagSearch->SetEnabled(false);
    btnFlagSearch->SetCaption(u"Search Flagged");
  }
  const Int64 bookID = KJSess.BookID();
  LazyWork(
      [hooks, bookID, text](TCommand* c) {
        if (c) c->SetStatus(u"FlagSearchForReview");
        hooks.FlagSearchForReview(bookID, text);
      },
      nullptr);
}

}  // namespace zp
