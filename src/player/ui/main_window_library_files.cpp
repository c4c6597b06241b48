// The main window's library file operations: tags, set numbers, status marks, played marks, the media
// variant, the audio options, renaming, cleaning the extracted audio, exports and unfiling a wrongly
// matched karaoke file. They act on a track's params file or on the catalogue, then refresh the lists.
#include <algorithm>

#include "audio/decks/deck_controller.h"
#include "data/backend/kj_session.h"
#include "data/backend/tarn_station.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/commands/command.h"
#include "foundation/config/app_params.h"
#include "foundation/config/name_value_list.h"
#include "foundation/files/file_information.h"
#include "foundation/platform/paths.h"
#include "gui/controls/list_view.h"
#include "gui/controls/tree_nodes.h"
#include "gui/controls/tree_view.h"
#include "gui/lcl/dialogs.h"
#include "gui/lcl/input_query.h"
#include "gui/lcl/list_helpers_db.h"
#include "gui/lcl/list_helpers_virtual.h"
#include "player/ui/library_side_hooks.h"
#include "player/ui/main_window.h"
#include "player/ui/song_queue_model.h"
#include "player/ui/virtual_list_models.h"
#include "data/rowset/row_set.h"
#include "foundation/objects/variant.h"

namespace zp {

namespace {
// Menu handlers find their target from the selection, store the change, and then patch the row's
// cells or rebuild the list. A library row resolves to its params path, while a setlist row passes
// its caption as the file. Values are stored through optional library hooks, through the deck
// controller's params cache, or by editing the params file directly; a direct edit must first
// flush and empty the cache. Sub-item numbers differ between the lists: the set number is 4 in
// both, but tags are 7 in the library and 6 in the setlist, where the library keeps its params
// path.
void SetSubItem(TVirtualListItem* item, NativeInt k, const UnicodeString& v) {
  // Missing cells are padded first: writing k = 7 to a row with five sub-items adds 5, 6 and 7 as
  // empty strings, then fills 7.
  TStringList* s = item->GetSubItems();
  while (s->GetCount() <= k) s->Add(u"");
  s->SetStrings(k, v);
}

// The first row whose caption is caption, or nullptr.
TVirtualListItem* RowWithCaption(TVirtualListView* model, const UnicodeString& caption) {
  // A null model simply finds nothing, so callers can pass either list without checking it.
  if (!model) return nullptr;
  for (NativeInt i = 0; i < model->GetItemCount(); ++i)
    if (model->GetItem(i)->GetCaption() == caption) return model->GetItem(i);
  return nullptr;
}

// Menu captions can carry "&" shortcut marks, and the variant items use their caption as a file
// extension, so "&.mpeg" has to become ".mpeg".
UnicodeString WithoutAmpersands(const UnicodeString& s) {
  UnicodeString out;
  for (char16_t c : s)
    if (c != u'&') out += c;
  return out;
}

// Null while no deck controller exists. The pointer leads into the controller itself, so callers
// use it at once and neither keep nor free it.
TParamsCache* Cache() {
  TzpDecks* d = Decks.load();
  return d ? &d->ParamsCache : nullptr;
}

// Without a deck controller the caller's default is returned, as if the setting were absent.
UnicodeString QuickGet(const UnicodeString& file, UnicodeStringView name, const UnicodeString& def) {
  TParamsCache* c = Cache();
  return c ? c->QuickGetParam(file, name, def) : def;
}

// Goes through the same cache that QuickGet reads, so a value set here is what the popup asks for
// next. Without a deck controller nothing is stored.
void QuickSet(const UnicodeString& file, UnicodeStringView name, const UnicodeString& value) {
  if (TParamsCache* c = Cache()) c->QuickSetParam(file, name, value);
}

// Accepts both spellings used here: "-1", which the menu click writes, and "true", which the popup
// passes as a default. Case and outer spaces are ignored, so " Yes " is true; an empty string or
// "2" is false.
bool ReadsTrue(const UnicodeString& v) {
  const UnicodeString s = LowerCase(Trim(v));
  return s == u"true" || s == u"-1" || s == u"1" || s == u"yes";
}

// The setting's folder, slashed; the default lies under the user's Documents folder.
UnicodeString ExportFolder(const char16_t* key, const char16_t* leaf) {
  return Slash(APGet(key, Slash(GetHomeRoot() + u"Documents") + leaf));
}
}  // namespace

// ---- the popup ----

void TfrmZUZIzidaVuvid::popfilesPopup(TObject*) {
  if (!vlvFiles || !vlvFiles->SelectedItem()) return;
  const UnicodeString file = GetSelectedFileNameFromDJCatalogue();
  // The two defaults differ: a track with no stored setting shows alternate extraction as on and
  // the high-resolution hue file as off.
  if (menuUseAlternateAudioExtraction)
    menuUseAlternateAudioExtraction->Checked =
        ReadsTrue(QuickGet(file, u"UseAlternateAudioExtraction", u"true"));
  if (UseHighResHueFile1)
    UseHighResHueFile1->Checked = ReadsTrue(QuickGet(file, u"UseHighResHueFile", u"false"));
}

// ---- tags and sets ----

void TfrmZUZIzidaVuvid::EditTags1Click(TObject*) {
  // One menu item serves both lists, and keyboard focus decides which selection is edited.
  const bool queue = flvQueue && flvQueue->GetFocused();
  TVirtualListView* model = queue ? static_cast<TVirtualListView*>(vlvQueue) : vlvFiles;
  if (!model) return;
  TVirtualListItem* item = model->SelectedItem();
  if (!item) return;
  const UnicodeString caption = item->GetCaption();
  // A library caption may be a display title built from artist and title, so the params path comes
  // from the row's own sub-item. A setlist caption is used as the file directly.
  const UnicodeString file = queue ? caption : LibraryRowParamsFile(item);
  TLibrarySideHooks& h = LibrarySideHooks();
  UnicodeString tags = h.GetTags ? h.GetTags(file) : UnicodeString();
  // The box opens with the stored tags. Cancelling it leaves both the stored tags and the rows as
  // they were.
  if (lcl::InputQueryU(caption, u"Tags", tags)) {
    if (h.SetTags) h.SetTags(file, tags);
    // The same track can be shown in both lists, so each is searched by caption and its first
    // match is patched, whichever list the edit began in.
    if (TVirtualListItem* row = RowWithCaption(vlvFiles, caption)) {
      SetSubItem(row, 7, tags);
      row->Changed = true;
    }
    if (TVirtualListItem* row = RowWithCaption(vlvQueue, caption)) {
      SetSubItem(row, 6, tags);
      row->Changed = true;
    }
  }
  VLVSyncFiles();
}

void TfrmZUZIzidaVuvid::N01Click(TObject* sender) {
  const auto* mi = dynamic_cast<lcl::TMenuItem*>(sender);
  if (!mi || !vlvFiles) return;
  // The set number is the menu item's Tag, so one handler can serve a menu item for each set.
  const LongInt set = LongInt(mi->Tag);
  TLibrarySideHooks& h = LibrarySideHooks();
  bool changed = false;
  for (NativeInt i = 0; i < vlvFiles->GetItemCount(); ++i) {
    TVirtualListItem* row = vlvFiles->GetItem(i);
    if (!row->Selected) continue;
    // The hook stores the number and the cell is patched by hand, so the new set shows without
    // rereading the params file.
    if (h.SetFileSet) h.SetFileSet(LibraryRowParamsFile(row), set);
    SetSubItem(row, 4, IntToStr(Int64(set)));
    row->Changed = true;
    changed = true;
  }
  if (changed) VLVSyncFiles();
  if (flvQueue && bindQueue) bindQueue->SyncFromVirtual();
}

void TfrmZUZIzidaVuvid::N0DontPlay1Click(TObject* sender) {
  const auto* mi = dynamic_cast<lcl::TMenuItem*>(sender);
  if (!mi || !vlvQueue) return;
  const LongInt set = LongInt(mi->Tag);
  TLibrarySideHooks& h = LibrarySideHooks();
  for (NativeInt i = 0; i < vlvQueue->GetItemCount(); ++i) {
    TVirtualListItem* row = vlvQueue->GetItem(i);
    if (!row->Selected) continue;
    // Unlike N01Click, which passes a params path, this passes the setlist caption as the file.
    if (h.SetFileSet) h.SetFileSet(row->GetCaption(), set);
    SetSubItem(row, 4, IntToStr(Int64(set)));
    row->Changed = true;
    // Mirrors the number into the library row with the same caption; a track not listed there is
    // skipped.
    if (TVirtualListItem* lib = RowWithCaption(vlvFiles, row->GetCaption())) {
      SetSubItem(lib, 4, IntToStr(Int64(set)));
      lib->Changed = true;
    }
  }
  if (flvQueue && bindQueue) bindQueue->SyncFromVirtual();
  VLVSyncFiles();
}

// ---- status marks ----

void TfrmZUZIzidaVuvid::Bad1Click(TObject*) {
  SetFileStatus(u"BAD");
}
void TfrmZUZIzidaVuvid::BasicShow1Click(TObject*) {
  SetFileStatus(u"BS");
}
void TfrmZUZIzidaVuvid::FullShow1Click(TObject*) {
  SetFileStatus(u"FS");
}
// Stores an empty status rather than removing the entry. ReadTrackRow then shows the location
// alone, for example "local" instead of "local BAD".
void TfrmZUZIzidaVuvid::Untouched1Click(TObject*) {
  SetFileStatus(u"");
}

// Marks each selected library row, finding its file by row index, so LibraryFiles and the list
// must stay in the same order. The single rebuild at the end resets the status cells to "--",
// which makes the comb read the new marks from disk.
void TfrmZUZIzidaVuvid::SetFileStatus(const UnicodeString& status) {
  if (vlvFiles)
    for (NativeInt i = 0; i < vlvFiles->GetItemCount(); ++i)
      if (vlvFiles->GetItem(i)->Selected) SetFileStatus(LibraryRowFile(i), status);
  GetFiles();
}

void TfrmZUZIzidaVuvid::SetFileStatus(const UnicodeString& file, const UnicodeString& status) {
  if (file.empty()) return;
  const UnicodeString params = ChangeFileExt(file, u".params");
  // The deck controller's cached copy of this file would write its old "status" back later.
  if (TParamsCache* c = Cache(); c && c->QuickParams && c->QuickParamsFile == params) {
    // The flush must come before the load below: it puts the cache's other pending values on disk,
    // where the load picks them up instead of the save wiping them out.
    c->FlushQuickParams();
    c->QuickParams.reset();
    c->QuickParamsFile.clear();
  }
  TOwned<TNameValuePairList> list(New<TNameValuePairList>());
  // With no params file yet, the list starts empty and the save creates a file holding the status.
  if (FileExistsEx(params)) list->LoadFromFile(params);
  list->FileName = params;
  list->AutoAdd = true;
  list->GetItem(u"status")->SetValue(status);
  list->SaveToFile(params);
}

// ---- played marks and errors (the setlist) ----

void TfrmZUZIzidaVuvid::MarkasPlayed1Click(TObject*) {
  // An ItemIndex of -1 means no current row, and the upper check covers an index past the end of
  // the list. The mark goes to this one row, not to each selected row.
  if (!vlvQueue || vlvQueue->ItemIndex < 0 || vlvQueue->ItemIndex >= vlvQueue->GetItemCount()) return;
  // Sub-item 5 of a setlist row is the played mark: "1" for played, "0" for unplayed.
  SetSubItem(vlvQueue->GetItem(vlvQueue->ItemIndex), 5, u"1");
  VLVSyncPlaylist();
}

void TfrmZUZIzidaVuvid::MarkasUnplayed1Click(TObject*) {
  if (!vlvQueue || vlvQueue->ItemIndex < 0 || vlvQueue->ItemIndex >= vlvQueue->GetItemCount()) return;
  SetSubItem(vlvQueue->GetItem(vlvQueue->ItemIndex), 5, u"0");
  VLVSyncPlaylist();
}

void TfrmZUZIzidaVuvid::DeclareErrorFileswillberebuiltonnextload1Click(TObject*) {
  if (vlvQueue)
    if (TVirtualListItem* item = vlvQueue->SelectedItem())
      if (TzpDecks* d = Decks.load()) d->DeclareFileError(item->GetCaption());
  VLVSyncPlaylist();
}

// ---- audio options and variants ----

void TfrmZUZIzidaVuvid::menuUseAlternateAudioExtractionClick(TObject*) {
  if (!menuUseAlternateAudioExtraction) return;
  menuUseAlternateAudioExtraction->Checked = !menuUseAlternateAudioExtraction->Checked;
  const UnicodeString file = GetSelectedFileNameFromDJCatalogue();
  if (file.empty()) return;
  // ReadsTrue understands both values: "-1" reads as on and "0" as off.
  QuickSet(file, u"UseAlternateAudioExtraction", menuUseAlternateAudioExtraction->Checked ? u"-1" : u"0");
}

void TfrmZUZIzidaVuvid::CleanAudio1Click(TObject*) {
  Cease();
  CleanExtractedAudio(GetSelectedFileNameFromDJCatalogue());
}

void TfrmZUZIzidaVuvid::CleanExtractedAudio(const UnicodeString& file) {
  if (file.empty()) return;
  // The extracted audio and the turbulence sit beside the params file under the media name N
  // ("N.mp3", "N.turb"), so a params path loses its ".params" first.
  UnicodeString n = file;
  // Seven is the length of ".params". "Song.mp4.params" becomes "Song.mp4", so the files looked
  // for are "Song.mp4.mp3" and "Song.mp4.turb". The strict ">" keeps a file named just ".params"
  // from shrinking to an empty name.
  if (n.size() > 7 && SameText(n.substr(n.size() - 7), u".params")) n.resize(n.size() - 7);
  for (const char16_t* ext : {u".mp3", u".turb"})
    if (FileExistsEx(n + ext)) DeleteFile(n + ext);
}

void TfrmZUZIzidaVuvid::mpeg2Click(TObject* sender) {
  const auto* mi = dynamic_cast<lcl::TMenuItem*>(sender);
  const UnicodeString file = GetSelectedFileNameFromDJCatalogue();
  if (!mi || file.empty()) return;
  // The caption is itself the new extension, and only the last extension is replaced:
  // "Song.mp4.params" with ".mpeg" stores "Song.mp4.mpeg" in the params file's folder.
  QuickSet(file, u"FileName", ChangeFileExt(file, WithoutAmpersands(mi->Caption)));
}

// The item is checked when it names the extension of the media file the track plays (its "FileName",
// so ".mpeg" for a ".safe.mpeg" file) and enabled only when the variant mpeg2Click would choose exists.
void TfrmZUZIzidaVuvid::mpeg2DrawItem(TObject* sender) {
  auto* mi = dynamic_cast<lcl::TMenuItem*>(sender);
  if (!mi) return;
  const UnicodeString file = GetSelectedFileNameFromDJCatalogue();
  const UnicodeString ext = WithoutAmpersands(mi->Caption);
  const UnicodeString played =
      ExtractFileName(file.empty() ? UnicodeString() : QuickGet(file, u"FileName", u""));
  const size_t dot = played.rfind(u'.');
  // Only the file's extension is lower-cased, so the caption must be lower-case to match:
  // "Song.safe.MPEG" gives ".mpeg". A name without a dot leaves the item unchecked.
  mi->Checked = dot != UnicodeString::npos && ext == LowerCase(played.substr(dot));
  mi->Enabled = !file.empty() && FileExistsEx(ChangeFileExt(file, ext));
}

// ---- rename ----

void TfrmZUZIzidaVuvid::Rename1Click(TObject*) {
  const UnicodeString params = GetSelectedFileNameFromDJCatalogue();
  TzpDecks* d = Decks.load();
  if (params.empty() || !d) return;
  // N is the media name the whole family of files shares (the params name without ".params").
  const UnicodeString n = ChangeFileExt(ExtractFileName(params), u"");
  // For "Artist - Song.mp4.params", n is "Artist - Song.mp4" (17 characters) and its stem has 13,
  // so mediaExt is ".mp4" and old is "Artist - Song". The user edits only old; the extension is
  // put back afterwards.
  const UnicodeString mediaExt = n.substr(std::min(n.size(), ChangeFileExt(n, u"").size()));
  const UnicodeString old = ChangeFileExt(n, u"");
  UnicodeString fresh = old;
  if (!lcl::InputQueryU(u"Rename", u"New Name", fresh)) return;
  fresh = Trim(fresh);
  if (fresh.empty() || fresh == old) return;
  // The name is joined onto folder paths below, so a separator would turn the rename into a move
  // to another folder.
  if (fresh.find(u'/') != UnicodeString::npos || fresh.find(u'\\') != UnicodeString::npos ||
      fresh.find(u"..") != UnicodeString::npos) {
    lcl::ShowMessage(u"A new name may not contain a folder separator or \"..\".");
    return;
  }
  const UnicodeString newN = fresh + mediaExt;
  const UnicodeString meta = ExtractFilePath(params);
  const UnicodeString newParams = meta + newN + u".params";
  // The cache's pending change of the old file is written before the move, and the cache forgets it.
  if (TParamsCache* c = &d->ParamsCache; c->QuickParams) {
    // Done whichever file the cache holds, whereas SetFileStatus first checks that it is the file
    // being changed.
    c->FlushQuickParams();
    c->QuickParams.reset();
    c->QuickParamsFile.clear();
  }
  // 2: the family N.* of the metadata folder (exactly: N followed by a dot).
  std::vector<UnicodeString> family;
  {
    auto dir = TDirectory::CreateH(meta, u"*");
    for (const TFileInfoPtr& f : dir->o()->Files) {
      const UnicodeString name = f->GetName();
      // The dot test keeps neighbours out: for "Song.mp4" it takes "Song.mp4.params" and
      // "Song.mp4.turb" but not "Song.mp42.params". The params file is itself part of the family.
      if (name.size() > n.size() && name.compare(0, n.size(), n) == 0 && name[n.size()] == u'.')
        family.push_back(name);
    }
  }
  try {
    // 4: each sidecar moves to newN + its own suffix.
    for (const UnicodeString& name : family)
      RenameFile_Verify(meta + name, meta + newN + name.substr(n.size()));
    // 5: the media file of the media folder.
    const UnicodeString media = Slash(d->MediaPath.Get());
    // The media file may lie elsewhere, so its absence from the media folder is not an error.
    if (FileExistsEx(media + n)) RenameFile_Verify(media + n, media + newN);
    // 3: "FileName" and "WebFileName" go straight into the renamed params file.
    if (FileExistsEx(newParams)) {
      // Works on the new name because the sidecar loop has already moved the params file.
      TOwned<TNameValuePairList> list(New<TNameValuePairList>());
      list->LoadFromFile(newParams);
      for (const char16_t* key : {u"FileName", u"WebFileName"}) {
        const UnicodeString v = list->GetItemEx(key, u"");
        if (v.empty()) continue;
        const UnicodeString name = ExtractFileName(v);
        // Keeps everything after the old stem, so double extensions survive: with old "Song" and
        // fresh "Tune", "Song.safe.mpeg" becomes "Tune.safe.mpeg". A name that does not start with
        // the old stem keeps only its last extension. The folder part is unchanged.
        const UnicodeString ext = name.size() > old.size() && name.compare(0, old.size(), old) == 0
                                      ? name.substr(old.size())
                                      : name.substr(std::min(name.size(), ChangeFileExt(name, u"").size()));
        list->GetItem(key)->SetValue(ExtractFilePath(v) + fresh + ext);
      }
      list->SaveToFile(newParams);
    }
  } catch (const std::exception& e) {
    Log(u"Rename " + n + u" to " + newN + u": " + ExceptionText(e));
  }
  // Also reached after a logged failure, so the list is rebuilt from the names now on disk.
  GetFiles();
}

// ---- the online search tree: a wrong file match ----

void TfrmZUZIzidaVuvid::misfile2Click(TObject*) {
  if (!tvOnlineSearch) return;
  TZDTreeNode* node = tvOnlineSearch->Selected;
  // Only a node that carries file data and sits under a parent can be unfiled.
  if (!node || !node->Data || !node->GetParent()) return;
  const UnicodeString text = node->GetText();
  const auto* file = static_cast<const TParamFileInfo*>(node->Data);
  // The IDs and the text are copied out before the node is deleted, because the background work
  // runs later and must not touch the node.
  const Int64 paramsID = file->ParamFileID, songID = file->SongID;
  const Int64 book = KJSess.BookID();
  // The node disappears at once, without waiting for the unfiling to finish.
  node->Delete();
  LazyWork(
      [text, paramsID, songID, book](TCommand* c) {
        if (c) c->SetStatus(u"UnfileSong");
        if (TzpTarn* t = Tarn.load()) t->UnfileSong(book, songID, paramsID, text);
      },
      nullptr, {lcl::woSerialize});
}

// ---- exports ----

void TfrmZUZIzidaVuvid::Original1Click(TObject*) {
  if (!vlvQueue) return;
  // Captions are copied here so that the copying work never touches the list model.
  std::vector<UnicodeString> captions;
  for (NativeInt i = 0; i < vlvQueue->GetItemCount(); ++i)
    captions.push_back(vlvQueue->GetItem(i)->GetCaption());
  const UnicodeString target = ExportFolder(u"export_playlist_folder", u"Playlist Export");
  const UnicodeString source = ExportFolder(u"export_playlist_source_folder", u"Playlist Sources");
  ForceDirectories(target);
  HardWork(
      [captions, target, source] {
        const size_t n = captions.size();
        for (size_t i = 0; i < n; ++i) {
          // Drops the last extension, so a caption "Song.mp4.params" copies the media file
          // "Song.mp4".
          const UnicodeString name = ChangeFileExt(captions[i], u"");
          // The count starts at zero, so three files show "0 of 2" to "2 of 2".
          SetCommandStatus(source + captions[i] + u" (" + IntToStr(Int64(i)) + u" of " +
                           IntToStr(Int64(n > 0 ? n - 1 : 0)) + u")");
          // Existing files are kept as they are, so a repeated export adds only what is missing,
          // and a track queued twice is copied once.
          if (FileExistsEx(target + name)) continue;
          try {
            CopyFile(source + name, target + name);
          } catch (const std::exception&) {
            // A failed copy is skipped; the next file follows.
          }
        }
      },
      nullptr, nullptr, {lcl::woSerialize});
}

void TfrmZUZIzidaVuvid::Export1Click(TObject*) {
  // Runs only while lvSongSearch2 is the list that last received results.
  if (!lvSongSearch2 || LastResultList != lvSongSearch2) return;
  TZDListItem* row = lvSongSearch2->GetSelected();
  // The ID is read from sub-item 3, so the row needs at least four.
  if (!row || row->SubItems()->GetCount() < 4) return;
  const Int64 id = StrToInt64Def(row->SubItems()->GetItem(3), 0);
  const UnicodeString target = ExportFolder(u"export_karaoke_folder", u"Karaoke Exports");
  HardWork(
      [id, target] {
        // A missing file gives an empty list, so the lookups below fall back to their defaults.
        auto read = [](const UnicodeString& f) {
          TOwned<TNameValuePairList> l(New<TNameValuePairList>());
          if (FileExistsEx(f)) l->LoadFromFile(f);
          return l;
        };
        TLibrarySideHooks& h = LibrarySideHooks();
        if (!h.ParamsFileOfID) return;
        TOwned<TNameValuePairList> p = read(h.ParamsFileOfID(id));
        const UnicodeString arc = p->GetItemEx(u"Arcfile", u"");
        // An "Arcfile" entry redirects the lookup: the list read from that file replaces the first
        // one, and "fullfilename" comes from there.
        if (!arc.empty()) p = read(arc);
        const UnicodeString full = p->GetItemEx(u"fullfilename", u"");
        // Returns before the export folder is created, so a song without a media path leaves
        // nothing behind.
        if (full.empty()) return;
        ForceDirectories(target);
        CopyFile(full, target + ExtractFileName(full));
      },
      nullptr, nullptr, {lcl::woSerialize});
}

void TfrmZUZIzidaVuvid::btnSaveDeetsToCSVClick(TObject*) {}

void TfrmZUZIzidaVuvid::DeleteVideoAndRelated() {}

void TfrmZUZIzidaVuvid::LW_GetFileAssociations() {
  if (!vlvNextPerformerSongs) return;
  const Int64 songID = StrToInt64Def(vlvNextPerformerSongs->GetSelectedColumnValue(u"songid"), 0);
  // Zero stands for no usable song ID, including a cell that is not a number.
  if (songID == 0) return;
  const Int64 book = KJSess.BookID();
  // Carries the result from the background step to the GUI step; both lambdas share the holder,
  // which keeps it alive between them.
  auto rows = std::make_shared<IPtr<IHolder<TSERowSet>>>();
  LazyWork(
      [rows, book, songID](TCommand* c) {
        if (c) c->SetStatus(u"GetfileAssociations");
        TLibrarySideHooks& h = LibrarySideHooks();
        if (h.GetFileAssociations) *rows = h.GetFileAssociations(book, songID);
      },
      [this, rows] {
        // The holder stays empty when the hook is not set, and then the list keeps its present
        // rows.
        if (*rows && (*rows)->o() && lvFileAssociations)
          lcl::ZDSyncRowSetToListView((*rows)->o(), lvFileAssociations);
      },
      {lcl::woCanCancel});
}

}  // namespace zp
