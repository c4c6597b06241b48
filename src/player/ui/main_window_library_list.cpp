// The main window's song library list (vlvFiles): built in the background from the media folder's
// params files and the cloud video library's metadata files, applied on the GUI thread, and its row
// details read afterwards in small background batches (the comb).
#include <algorithm>
#include <memory>
#include <unordered_set>

#include "audio/decks/deck_controller.h"
#include "audio/decks/params_cache.h"
#include "audio/media/media_names.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/commands/command.h"
#include "foundation/config/app_params.h"
#include "foundation/config/name_value_list.h"
#include "foundation/files/file_information.h"
#include "foundation/platform/directory_reader.h"
#include "foundation/platform/paths.h"
#include "foundation/strings/conversions.h"
#include "foundation/strings/string_list.h"
#include "gui/audio_widgets/frame_list_view.h"
#include "gui/lcl/list_helpers_virtual.h"
#include "library/catalogue/cloud_backup.h"
#include "library/catalogue/cloud_video.h"
#include "net/lightshow/lightshow_server.h"
#include "player/ui/library_side_hooks.h"
#include "player/ui/main_window.h"
#include "player/ui/virtual_list_models.h"

namespace zp {

namespace {
constexpr LongInt LibrarySubItems = 8;
constexpr NativeInt CombBatch = 64;

// The cell of sub-item k, empty when the row has fewer.
UnicodeString SubItem(const TVirtualListItem* item, NativeInt k) {
  TStringList* s = item->GetSubItems();
  return s && s->GetCount() > k ? s->GetStrings(k) : UnicodeString();
}

// The extension of a file name from its last dot ("" when it has none).
UnicodeString FileExt(const UnicodeString& file) {
  const UnicodeString name = ExtractFileName(file);
  const size_t dot = name.rfind(u'.');
  return dot == UnicodeString::npos ? UnicodeString() : name.substr(dot);
}

bool NeedsRead(const TVirtualListItem* item) {
  const UnicodeString s = SubItem(item, 0);
  return s == u"--" || s == u"---";
}

// Name=value list of a params file, empty when it does not exist.
IPtr<IHolder<TNameValuePairList>> ReadParams(const UnicodeString& file) {
  auto h = MakeHolder(New<TNameValuePairList>());
  if (FileExistsEx(file)) h->o()->LoadFromFile(file);
  return h;
}

UnicodeString TwoDecimals(const UnicodeString& text) {
  // A value that is no number raises (EConvertError); the comb logs it and leaves the row to read again.
  return FloatPrecision(StrToFloat(Trim(text)), 2);
}

LongInt CountLines(const UnicodeString& file) {
  if (!FileExistsEx(file)) return 0;
  TStringList lines;
  lines.LoadFromFile(file);
  return LongInt(lines.GetCount());
}

}  // namespace

// ---- rebuild ----

void TfrmZUZIzidaVuvid::GetFiles() {
  GetFilesAfter(nullptr, true);
}

void TfrmZUZIzidaVuvid::GetFilesAfter(std::function<void()> after, bool checkAvailability) {
  struct TBuild {
    bool Built = false;
    TFileInfoList Files;
    std::vector<UnicodeString> Names;
  };
  auto build = std::make_shared<TBuild>();
  LazyWork(
      [build](TCommand* c) {
        if (c) c->SetStatus(u"GetFiles");
        TzpDecks* d = Decks.load();
        if (!d) return;
        TParamsCache::CreateParamsFiles(d->MediaPath.Get());
        BuildParamsFileList(d->MetaPathBase(), build->Files, build->Names);
        build->Built = true;
      },
      [this, build, after, checkAvailability] {
        if (!build->Built) return;
        TFileInfoList kept;
        ApplyParamsFileList(vlvFiles, build->Files, build->Names, kept);
        LibraryFiles = std::make_shared<TFileInfoList>(std::move(kept));
        if (LibrarySideHooks().SetVideoFiles)
          LibrarySideHooks().SetVideoFiles(std::make_shared<const TFileInfoList>(*LibraryFiles));
        VLVSyncFiles();
        KaraokeCombIndex = 0;
        if (checkAvailability) StartCloudAvailabilityCheck();
        if (after) after();
      },
      // Cancellable: a close cancels it (the rows stay as they are), and an uncancellable one would hold
      // the close's wait for the background work.
      {lcl::woSerialize, lcl::woCanCancel});
}

void TfrmZUZIzidaVuvid::BuildParamsFileList(const UnicodeString& folder, TFileInfoList& files,
                                            std::vector<UnicodeString>& names) {
  files.clear();
  names.clear();
  // 1-2: the local candidates.
  std::vector<UnicodeString> local;
  const bool fillerAudio = APGet(u"filler_audio", true);
  {
    // The folder's own listing: its entry types rule out folders, and only an entry of unknown type or
    // a link is looked up (a link to a file counts, a dangling one does not), so a folder of params
    // files costs no look-up per file. Names end in ".params" exactly, as the listing's "*.params".
    const UnicodeString slashed = Slash(folder);
    const std::string folder8 = StringToUTF8(slashed);
    fsys::TDirectoryReader dir(folder8);
    fsys::TDirectoryEntry e;
    constexpr size_t kExtLength = 7;  // ".params"
    while (dir.IsOpen() && dir.Next(e)) {
      if (e.Kind == fsys::fkDirectory) continue;
      const size_t length = std::char_traits<char>::length(e.Name);
      if (length < kExtLength ||
          std::char_traits<char>::compare(e.Name + length - kExtLength, ".params", kExtLength) != 0)
        continue;
      if (e.Kind != fsys::fkRegular) {
        fsys::TFileStatus st;
        if (!fsys::StatAt(dir.Handle(), e.Name, true, st) || st.IsDirectory()) continue;
      }
      const UnicodeString file = UTF8ToString(std::string_view(e.Name, length));
      const UnicodeString name = file.substr(0, file.size() - kExtLength);
      if (IsAudioOnlyMedia(name) && (IsTranscodeName(name) || !fillerAudio)) continue;
      if (SameText(FileExt(ChangeFileExt(name, u"")), u".safe")) continue;
      local.push_back(slashed + file);
    }
  }
  // 3-5: the cloud candidates and the merge.
  const auto& cloudOf = LibrarySideHooks().CloudVideoMetadata;
  const std::vector<UnicodeString> cloud = cloudOf ? cloudOf() : std::vector<UnicodeString>();
  std::vector<UnicodeString> cloudKeys;
  // Without cloud candidates the merge keeps every local file that names its media or has it beside
  // (one read per file, no second look at the disk); with them the catalogue's merge decides.
  std::vector<UnicodeString> merged;
  if (cloud.empty()) {
    merged.reserve(local.size());
    std::unordered_set<UnicodeString> seen;
    seen.reserve(local.size());
    // One list read again for each file (the read clears it first).
    TOwned<TNameValuePairList> params(New<TNameValuePairList>());
    for (const UnicodeString& p : local) {
      params->LoadFromFile(p);
      if (Trim(params->GetItemEx(u"FileName", u"")).empty() && !LocalMediaExists(p)) continue;
      if (!seen.insert(LowerCase(ExtractFileName(p))).second) continue;
      merged.push_back(p);
    }
  } else {
    merged = MergeVideoMetadata(local, cloud, cloudKeys);
  }
  Log(u"[CATALOGUE] video rows local=" + IntToStr(Int64(local.size())) + u" cloud=" +
      IntToStr(Int64(cloud.size())) + u" merged=" + IntToStr(Int64(merged.size())));
  // 6-7: one file a path, and its display name. Only the cloud's metadata files carry a cloud id, so only
  // they are read again here (a local row, one of the metadata folder's, shows its file name).
  const UnicodeString localFolder = Slash(folder);
  struct TRow {
    UnicodeString Key, Name;
    TFileInfoPtr Info;
  };
  std::vector<TRow> rows;
  rows.reserve(merged.size());
  for (const UnicodeString& p : merged) {
    auto info = std::make_shared<TFileInformation>();
    info->SetFullName(p);
    UnicodeString name = ChangeFileExt(ExtractFileName(p), u"");
    const bool isLocal = p.size() > localFolder.size() &&
                         p.compare(0, localFolder.size(), localFolder) == 0 &&
                         p.find(u'/', localFolder.size()) == UnicodeString::npos;
    if (!isLocal) {
      auto h = ReadParams(p);
      TNameValuePairList* params = h->o();
      if (params->GetItemEx(u"CloudFileID", Int64(0)) != 0) {
        UnicodeString title = params->GetItemEx(u"Title", u"");
        if (title.empty()) title = params->GetItemEx(u"CloudOriginalName", u"");
        if (!title.empty()) name = title;
        const UnicodeString artist = params->GetItemEx(u"Artist", u"");
        if (!artist.empty()) name = artist + u" - " + name;
      }
    }
    UnicodeString key = LowerCase(name);
    rows.push_back({std::move(key), std::move(name), std::move(info)});
  }
  // 8: sorted by display name, case ignored, duplicates kept (in their merged order).
  std::stable_sort(rows.begin(), rows.end(), [](const TRow& a, const TRow& b) { return a.Key < b.Key; });
  files.reserve(rows.size());
  names.reserve(rows.size());
  for (TRow& r : rows) {
    names.push_back(std::move(r.Name));
    files.push_back(std::move(r.Info));
  }
}

void TfrmZUZIzidaVuvid::ApplyParamsFileList(TVirtualListView* model, TFileInfoList& files,
                                            const std::vector<UnicodeString>& names, TFileInfoList& kept) {
  ++LibraryGeneration;
  kept = std::move(files);
  files.clear();
  if (!model) return;
  lcl::SyncListView(model, LongInt(kept.size()), LibrarySubItems);
  TLightshowServerSharedData* lsd = LSD();
  if (lsd) lsd->Lock();
  try {
    if (lsd && lsd->Files) lsd->Files->Clear();
    const NativeInt n = std::min<NativeInt>(
        std::min<NativeInt>(NativeInt(kept.size()), model->GetItemCount()), NativeInt(names.size()));
    for (NativeInt i = 0; i < n; ++i) {
      TVirtualListItem* item = model->GetItem(i);
      item->SetCaption(names[i]);
      TStringList* s = item->GetSubItems();
      s->SetStrings(0, u"--");
      if (s->GetCount() > 6) s->SetStrings(6, ChangeFileExt(kept[i]->GetFullName(), u".params"));
      if (lsd && lsd->Files) lsd->Files->Add(names[i]);
    }
  } catch (...) {
    if (lsd) lsd->Unlock();
    throw;
  }
  if (lsd) lsd->Unlock();
}

// ---- the comb ----

void TfrmZUZIzidaVuvid::CombKaraoke() {
  // The karaoke file list of the Karaoke Library tab is never filled, so there is nothing to load.
}

void TfrmZUZIzidaVuvid::CombFiles() {
  if (CombBusy || !vlvFiles) return;
  const NativeInt count = vlvFiles->GetItemCount();
  if (count == 0) return;
  if (CombCursor >= count) CombCursor = 0;
  struct TBatch {
    std::vector<NativeInt> Rows;
    std::vector<UnicodeString> Paths;
    std::vector<TTrackRowData> Read;
  };
  auto batch = std::make_shared<TBatch>();
  while (CombCursor < count && NativeInt(batch->Rows.size()) < CombBatch) {
    const TVirtualListItem* item = vlvFiles->GetItem(CombCursor);
    if (item->GetSubItems()->GetCount() > 6 && NeedsRead(item)) {
      batch->Rows.push_back(CombCursor);
      batch->Paths.push_back(SubItem(item, 6));
    }
    ++CombCursor;
  }
  if (batch->Rows.empty()) return;
  CombBusy = true;
  const LongInt generation = LibraryGeneration;
  LazyWork(
      [batch] {
        batch->Read.resize(batch->Paths.size());
        for (size_t i = 0; i < batch->Paths.size(); ++i) {
          try {
            batch->Read[i] = ReadTrackRow(batch->Paths[i]);
          } catch (const std::exception& e) {
            Log(u"CombFiles ReadTrackRow " + batch->Paths[i] + u" " + ExceptionText(e));
            batch->Read[i] = {};
          }
        }
      },
      [this, batch, generation] {
        CombBusy = false;
        if (generation != LibraryGeneration || !vlvFiles) return;
        bool applied = false;
        for (size_t i = 0; i < batch->Rows.size() && i < batch->Read.size(); ++i) {
          const NativeInt r = batch->Rows[i];
          if (r >= vlvFiles->GetItemCount()) continue;
          TVirtualListItem* item = vlvFiles->GetItem(r);
          if (item->GetSubItems()->GetCount() <= 6 || SubItem(item, 6) != batch->Paths[i]) continue;
          if (batch->Read[i].Status.empty()) continue;
          ApplyTrackRow(item, batch->Read[i]);
          item->Changed = true;
          applied = true;
        }
        if (applied) VLVSyncFiles();
      },
      // Cancellable: a close cancels it (the rows stay as they are), and an uncancellable one would hold
      // the close's wait for the background work.
      {lcl::woSerialize, lcl::woCanCancel});
}

TfrmZUZIzidaVuvid::TTrackRowData TfrmZUZIzidaVuvid::ReadTrackRow(const UnicodeString& paramsFile) {
  TTrackRowData row;
  row.FileName = paramsFile;
  const UnicodeString file = ChangeFileExt(paramsFile, u".params");
  auto h = ReadParams(file);
  TNameValuePairList* p = h->o();
  UnicodeString location;
  if (p->GetItemEx(u"CloudFileID", Int64(0)) != 0) {
    location = u"cloud";
  } else {
    const UnicodeString state = CloudBackupState(file);
    location = state == u"verified" ? u"local/cloud" : state == u"pending" ? u"local (syncing)" : u"local";
  }
  const UnicodeString status = p->GetItemEx(u"status", u"");
  row.Status = status.empty() ? location : location + u" " + status;
  row.ScriptSize = IntToStr(Int64(CountLines(ChangeFileExt(paramsFile, u".txt"))));
  row.Normalize = TwoDecimals(p->GetItemEx(u"NormalizeLevel_New", u"0.0"));
  row.GainDB = TwoDecimals(p->GetItemEx(u"gain_db", u"0.0"));
  row.SetNo = p->GetItemEx(u"Set", u"0");
  row.Tags = p->GetItemEx(u"Tags", u"");
  return row;
}

void TfrmZUZIzidaVuvid::ApplyTrackRow(TVirtualListItem* item, const TTrackRowData& row) {
  if (!item) return;
  TStringList* s = item->GetSubItems();
  while (s->GetCount() < LibrarySubItems) s->Add(u"");
  auto put = [s](NativeInt k, const UnicodeString& v) {
    if (s->GetStrings(k) != v) s->SetStrings(k, v);
  };
  put(0, row.Status);
  put(1, row.ScriptSize);
  put(2, row.Normalize);
  put(3, row.GainDB);
  put(4, row.SetNo);
  put(7, row.Tags);
}

bool TfrmZUZIzidaVuvid::SyncTrackListSubItems(TVirtualListItem* item) {
  if (!item || !NeedsRead(item)) return false;
  ApplyTrackRow(item, ReadTrackRow(SubItem(item, 6)));
  return true;
}

// ---- row files and selection ----

UnicodeString TfrmZUZIzidaVuvid::LibraryRowParamsFile(const TVirtualListItem* item) {
  if (!item) return {};
  const UnicodeString p = SubItem(item, 6);
  return item->GetSubItems()->GetCount() > 6 && !p.empty() ? p : item->GetCaption();
}

UnicodeString TfrmZUZIzidaVuvid::GetSelectedFileNameFromDJCatalogue() {
  if (!vlvFiles) return {};
  const NativeInt i = vlvFiles->ItemIndex;
  if (i < 0) return {};
  return LibraryRowFile(i);
}

UnicodeString TfrmZUZIzidaVuvid::LibraryRowFile(NativeInt i) {
  if (!LibraryFiles || i < 0 || i >= NativeInt(LibraryFiles->size())) return {};
  return (*LibraryFiles)[size_t(i)]->GetFullName();
}

// ---- filter, sync, region ----

void TfrmZUZIzidaVuvid::FilterVJFiles(const UnicodeString& text) {
  if (!vlvFiles) return;
  vlvFiles->DeselectAll();
  const UnicodeString filter = LowerCase(Trim(text));
  for (NativeInt i = 0; i < vlvFiles->GetItemCount(); ++i) {
    TVirtualListItem* item = vlvFiles->GetItem(i);
    const bool visible = filter.empty() ||
                         LowerCase(item->GetCaption()).find(filter) != UnicodeString::npos ||
                         LowerCase(SubItem(item, 7)).find(filter) != UnicodeString::npos;
    item->SetVisible(visible);
  }
  VLVSyncFiles();
}

void TfrmZUZIzidaVuvid::VLVSyncFiles() {
  if (flvFiles && bindFiles) bindFiles->SyncFromVirtual();
}

void TfrmZUZIzidaVuvid::edDJSearchKeyUp(TObject*, Word&) {
  if (edDJSearch) FilterVJFiles(edDJSearch->GetText());
}

void TfrmZUZIzidaVuvid::edDJSearchKeyPress(TObject*, WideChar& key) {
  if (key == 13) key = 0;
}

void TfrmZUZIzidaVuvid::LibraryFileDblClick(TObject*) {
  SpeedButton2Click(SpeedButton2);
}

void TfrmZUZIzidaVuvid::LibraryRegionChange(TObject*) {
  if (!Panel34) return;
  const bool open = Panel34->GetExpanded();
  Log(UnicodeString(u"Intermission: song library ") + (open ? u"open" : u"folded"));
  for (TZDButton* b : {SpeedButton1, SpeedButton2}) {
    if (!b) continue;
    b->SetVisible(open);
    b->SetEnabled(open);
  }
  UPPut(StateKey(Panel34->GetName() + u"_expanded"), open);
}

}  // namespace zp
