// Creating params and parc files: the folder walk for media without a metadata file, the karaoke-folder
// pass, one added file, and the member files of karaoke archives (from the archive's entry list, or from
// its extracted contents).
//
// The walks never enter a folder that is a symbolic link (a link loop in a song folder would otherwise
// recurse without end), and the karaoke-folder pass tests each media file against hash sets of the
// names the catalogue knows, made once per pass, instead of a walk over the entry array per file.
#include <map>
#include <memory>
#include <vector>

#include "foundation/base/exceptions.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/commands/command.h"
#include "foundation/commands/parallel_loops.h"
#include "foundation/config/app_params.h"
#include "foundation/config/name_value_list.h"
#include "foundation/files/file_information.h"
#include "foundation/files/folder_operations.h"
#include "foundation/formats/zip_routines.h"
#include "foundation/platform/paths.h"
#include "library/catalogue/catalogue_work.h"
#include "library/catalogue/dj_catalogue.h"
#include "library/catalogue/params_files.h"
#include "library/catalogue/params_save_batch.h"
#include "library/catalogue/source_scan_skip.h"

namespace zp {

namespace {

// What one folder walk needs besides the listing: its arguments and, for the karaoke folder, the names
// the catalogue knows.
struct TParamsWalk {
  TzpDJCatalogue* Catalogue = nullptr;
  UnicodeString BaseFolder;
  bool IsArchive = false;
  UnicodeString Ext;  // with its dot
  LongInt SourceID = 0;
  // A song-source scan's list of media that already have a file.
  const TKnownFiles* Known = nullptr;
  // The karaoke folder: the catalogue's song and archive names (each file made joins them).
  TKnownFiles* KnownSongs = nullptr;
  TKnownFiles* KnownParcs = nullptr;
  std::vector<UnicodeString>* NewFiles = nullptr;
  // The listings of sub-folders made by an earlier walk of the same pass (the karaoke-folder pass walks
  // one tree four times and lists each folder once).
  std::map<UnicodeString, TOwned<TDirectory>>* Listings = nullptr;
  // The walk logs the files it leaves out for a line break in their names.
  bool ReportsBrokenNames = true;
  // The new files' saves, made durable together (see SaveNewFile); none: each saved on its own.
  TParamsSaveBatch* Saves = nullptr;
};

// The saves of the new files of a pass of walks: each file's text goes to a temporary file beside it at
// once, and every kWalkCommitEvery files (and at the end) the batch is synced and renamed into place
// together (each file, then each folder, synced once) instead of an atomic replace with two syncs per
// file. A crash leaves every file either absent or whole. A file whose save fails raises, as its own
// save would, once the others are in place; a walk that raises keeps the files it made before.
constexpr size_t kWalkCommitEvery = 512;

// Runs the walks with saves, then commits them (also when a walk raises, before passing that on).
template <class TWalks>
void WithWalkSaves(TParamsSaveBatch& saves, const TWalks& walks) {
  try {
    walks();
  } catch (...) {
    saves.Commit();
    throw;
  }
  saves.CommitOrRaise();
}

void SaveNewFile(const TParamsWalk& w, const UnicodeString& path, const UnicodeString& text) {
  if (!w.Saves) {
    SaveParamsText(path, text);
    return;
  }
  w.Saves->StageBytes(path, StringToUTF8(text), 0);
  if (w.Saves->Staged() >= kWalkCommitEvery) w.Saves->CommitOrRaise();
}

bool IsWalkedMediaExt(const UnicodeString& ext);

bool NeedsParamsFile(const TParamsWalk& w, const TFileInformation& f) {
  if (w.Known) return !StartsTextI(f.GetName(), u"._") && !w.Known->Has(f.FullName);
  return w.IsArchive ? !w.KnownParcs->Has(f.FullName) : !w.KnownSongs->Has(f.FullName);
}

void WriteNewParamsFile(const TParamsWalk& w, const UnicodeString& file, bool& archiveCreated) {
  const UnicodeString path =
      w.IsArchive ? w.Catalogue->NewKaraokePArcFile() : w.Catalogue->NewKaraokeParamsFile();
  if (w.IsArchive) archiveCreated = true;
  const UnicodeString relative = FullFileNameToRelative(Slash(w.BaseFolder), file);
  CheckMediaBeforeSave(file, Slash(w.BaseFolder) + relative);
  SaveNewFile(w, path, NewParamsFileText(w.BaseFolder, w.IsArchive, file, relative, w.SourceID));
  if (w.NewFiles) w.NewFiles->push_back(path);
  if (!w.Known) (w.IsArchive ? w.KnownParcs : w.KnownSongs)->Add(file);
}

bool WalkFolder(const TParamsWalk& w, TDirectory* listing, LongInt depth) {
  listing->ResetIndex();
  if (depth == 0) SetCommandStatus(u"searching " + w.Ext.substr(1) + u": " + listing->GetPath());
  bool archiveCreated = false;
  TFileInfoPtr f;
  // A name with a line break cannot be written as a line of the params text (it would be cut there
  // and name no file): such files are left out, with one log line for the folder (written by the
  // first of the folder's walks, which counts the media of every kind).
  Int64 broken = 0;
  while (listing->GetNextFile(f)) {
    const UnicodeString ext = FileExtOf(f->FullName);
    if (f->FullName.find_first_of(u"\r\n") != UnicodeString::npos) {
      if (w.ReportsBrokenNames && IsWalkedMediaExt(ext)) ++broken;
      continue;
    }
    if (SameText(ext, w.Ext) && NeedsParamsFile(w, *f)) WriteNewParamsFile(w, f->FullName, archiveCreated);
  }
  if (broken > 0)
    Log(u"Params files: " + IntToStr(broken) + u" file(s) left out, a line break in the name, in " +
        listing->GetPath());
  std::vector<TFileInfoPtr> folders;
  while (listing->GetNextFolder(f)) folders.push_back(f);
  Int64 done = 0;
  for (const TFileInfoPtr& folder : folders) {
    ++done;
    // A linked folder is never entered: a link loop would walk for ever.
    if (!folder->Attributes.Contains(faSymLink) &&
        !SourceScanSkipsFolder(w.SourceID, w.BaseFolder, folder->FullName, w.Catalogue->KaraokePath)) {
      TOwned<TDirectory> own;
      TDirectory* sub = nullptr;
      if (w.Listings) {
        TOwned<TDirectory>& kept = (*w.Listings)[folder->FullName];
        if (!kept) kept.reset(New<TDirectory>(folder->FullName, u"*"));
        sub = kept.get();
      } else {
        own.reset(New<TDirectory>(folder->FullName, u"*"));
        sub = own.get();
      }
      if (WalkFolder(w, sub, depth + 1)) archiveCreated = true;
    }
    if (depth == 0) SetCommandProgress(done, static_cast<Int64>(folders.size()));
  }
  listing->ResetIndex();
  return archiveCreated;
}

UnicodeString Dotted(const UnicodeString& ext) {
  return !ext.empty() && ext[0] == u'.' ? ext : u"." + ext;
}

// The four walks of a folder: the media kinds in their order, then the archives.
struct TWalkKind {
  const char16_t* Ext;
  bool Archive;
};
constexpr TWalkKind kWalkKinds[] = {{u".wmv", false}, {u".cdg", false}, {u".mp4", false}, {u".zip", true}};

bool IsWalkedMediaExt(const UnicodeString& ext) {
  for (const TWalkKind& k : kWalkKinds)
    if (SameText(ext, k.Ext)) return true;
  return false;
}

}  // namespace

void CheckMediaBeforeSave(const UnicodeString& file, const UnicodeString& rebuilt) {
  if (!FileExistsEx(file)) throw ECritical(u"trying to save arcfile that doesn't exist: " + file);
  if (!FileExistsEx(rebuilt))
    throw ECritical(u"trying to save arcfile that doesn't exist: " + file + rebuilt);
}

void KnownCatalogueNames(TzpDJCatalogue* catalogue, TKnownFiles& songs, TKnownFiles& parcs) {
  catalogue->GetKaraokeDeets()->Read([&](const std::vector<TSongID3Deets>& deets) {
    for (const TSongID3Deets& d : deets) songs.Add(d.fileWithAlias);
  });
  catalogue->GetParcDeets()->Read([&](const std::vector<TSongID3Deets>& deets) {
    for (const TSongID3Deets& d : deets) parcs.Add(d.fileWithAlias);
  });
}

namespace {

// The four walks of one tree with the given common settings, its new files' saves committed together
// before the caller reads them; true when an archive's file was made.
bool RunWalks(TParamsWalk common, TDirectory* listing) {
  bool archiveCreated = false;
  std::map<UnicodeString, TOwned<TDirectory>> listings;
  TParamsSaveBatch saves;
  common.Saves = &saves;
  common.Listings = &listings;
  WithWalkSaves(saves, [&] {
    for (const TWalkKind& k : kWalkKinds) {
      TParamsWalk w = common;
      w.IsArchive = k.Archive;
      w.Ext = k.Ext;
      w.ReportsBrokenNames = &k == &kWalkKinds[0];
      if (WalkFolder(w, listing, 0)) archiveCreated = true;
    }
  });
  return archiveCreated;
}

}  // namespace

bool KaraokeFolderWalks(TzpDJCatalogue* catalogue, TDirectory* listing, TKnownFiles& songs,
                        TKnownFiles& parcs, std::vector<UnicodeString>& newFiles) {
  TParamsWalk w;
  w.Catalogue = catalogue;
  w.BaseFolder = catalogue->KaraokePath;
  w.KnownSongs = &songs;
  w.KnownParcs = &parcs;
  w.NewFiles = &newFiles;
  return RunWalks(w, listing);
}

bool SourceFolderWalks(TzpDJCatalogue* catalogue, const UnicodeString& root, TDirectory* listing,
                       LongInt sourceID, const TKnownFiles& known, std::vector<UnicodeString>& newFiles) {
  TParamsWalk w;
  w.Catalogue = catalogue;
  w.BaseFolder = root;
  w.SourceID = sourceID;
  w.Known = &known;
  w.NewFiles = &newFiles;
  return RunWalks(w, listing);
}

bool TzpDJCatalogue::CreateKaraokeParamsFilesInner(const UnicodeString& baseFolder, bool isArchive,
                                                   const UnicodeString& ext, TDirectory* listing,
                                                   LongInt depth, LongInt sourceID,
                                                   const TKnownFiles* knownFiles,
                                                   std::vector<UnicodeString>* newFiles) {
  TParamsWalk w;
  w.Catalogue = this;
  w.BaseFolder = baseFolder;
  w.IsArchive = isArchive;
  w.Ext = Dotted(ext);
  w.SourceID = sourceID;
  w.Known = knownFiles;
  w.NewFiles = newFiles;
  TKnownFiles songs, parcs;
  if (!knownFiles) {
    KnownCatalogueNames(this, songs, parcs);
    w.KnownSongs = &songs;
    w.KnownParcs = &parcs;
  }
  return WalkFolder(w, listing, depth);
}

bool TzpDJCatalogue::CreateKaraokeParamsFiles() {
  // The pass compares the folder with the entries of the metadata files on the disk, so it loads them
  // itself (the caller readies the load; these loads refuse any other state): compared with whatever
  // happened to be loaded, or with nothing after an unload, every song would get a second file.
  LoadKaraokeParcs();
  LoadKaraokeDeets();
  if (!DirectoryExists(KaraokePath)) return false;
  TOwned<TDirectory> listing(New<TDirectory>(KaraokePath, u"*"));
  if (APGet(u"karaoke_alpha", false)) StageAlphaFiles();
  TKnownFiles songs, parcs;
  KnownCatalogueNames(this, songs, parcs);
  std::vector<UnicodeString> newFiles;
  bool anyArchive = false;
  for (int round = 0; round < 2; ++round) {
    const size_t first = newFiles.size();
    if (!KaraokeFolderWalks(this, listing.get(), songs, parcs, newFiles)) break;
    anyArchive = true;
    // The archives found now are listed at once, so that their songs get member files in this pass
    // (the loaded arrays learn of the new files with the next load).
    for (size_t i = first; i < newFiles.size(); ++i)
      if (SameText(FileExtOf(newFiles[i]), u".parc"))
        CreateKaraokeParamsFilesFromArchiveListing(newFiles[i], nullptr);
  }
  // An unchanged folder writes nothing, not even the exports: a second pass changes no file.
  if (!newFiles.empty() || !FileExistsEx(GetKaraokeRowsetFileName()) ||
      !FileExistsEx(GetKaraokeParcRowsetFileName()))
    ConvertParamsAndParcsToCSVs();
  return anyArchive;
}

bool TzpDJCatalogue::CreateSingleKaraokeParam(const UnicodeString& file, const UnicodeString& baseFolder,
                                              bool isArchive) {
  const UnicodeString folder = GetKaraokeAlaCartePath();
  ForceDirectories(folder);
  const UnicodeString target = folder + ExtractFileName(file);
  if (file != target) CopyFile(file, target);
  if (isArchive ? HasParcFile(target) : HasKaraokeFile(target)) return true;
  const UnicodeString path = isArchive ? NewKaraokePArcFile() : NewKaraokeParamsFile();
  const UnicodeString relative = FullFileNameToRelative(Slash(baseFolder), target);
  CheckMediaBeforeSave(target, Slash(baseFolder) + relative);
  SaveParamsText(path, NewParamsFileText(baseFolder, isArchive, target, relative, 0));
  const TSongID3Deets d = ExamineKaraokeFileIfRequired(path, 0);
  if (isArchive) {
    const size_t at = AppendParcDeet(d);
    ExpandKaraokeArchivesQuicker(static_cast<NativeInt>(at));
  } else {
    AppendKaraokeDeet(d);
  }
  return true;
}

void TzpDJCatalogue::CreateKaraokeParamsFilesFromArchiveListing(const UnicodeString& parcFile,
                                                                const TKnownFiles* knownFiles) {
  auto parc = NVPFil(parcFile);
  TNameValuePairList* list = parc->o();
  if (list->GetItemEx(u"ExamineLevel", Int64(0)) > 0) return;
  const UnicodeString zip = list->GetItemEx(u"FullFileName", u"");
  if (zip.empty()) return;
  const std::vector<UnicodeString> names = ZipEntryNames(zip);
  const LongInt sourceID = ParamsSourceID(list);
  CreateKaraokeParamsFilesFromArchiveListingInner(parcFile, u".cdg", names, sourceID, knownFiles);
  list->GetItem(u"ExamineLevel")->SetValue(u"1");
  list->SaveToFile();
}

void TzpDJCatalogue::CreateKaraokeParamsFilesFromArchiveListingInner(const UnicodeString& parcFile,
                                                                     const UnicodeString& ext,
                                                                     const std::vector<UnicodeString>& names,
                                                                     LongInt sourceID,
                                                                     const TKnownFiles* knownFiles) {
  const UnicodeString wanted = Dotted(ext);
  // The member files are made durable together, before the archive's file records them as listed.
  TParamsSaveBatch saves;
  WithWalkSaves(saves, [&] {
    for (const UnicodeString& entry : names) {
      if (!SameText(FileExtOf(entry), wanted)) continue;
      const UnicodeString member = ArchiveMemberName(parcFile, entry);
      if (knownFiles ? knownFiles->Has(member) : HasKaraokeFile(member)) continue;
      saves.StageBytes(NewKaraokeParamsFile(),
                       StringToUTF8(NewArchiveMemberFileText(parcFile, member, entry, sourceID)), 0);
      if (saves.Staged() >= kWalkCommitEvery) saves.CommitOrRaise();
    }
  });
}

void TzpDJCatalogue::CreateKaraokeParamsFilesFromArchive(const UnicodeString& parcFile) {
  const UnicodeString folder = GetUniqueTempPath();
  ForceDirectories(folder);
  DeleteFolderContents(folder);
  {
    TOwned<TDirectory> left(New<TDirectory>(folder, u"*"));
    const size_t count = left->ToFileList(true, false, true).size();
    if (count > 0)
      throw ECritical(u"temp folder " + folder + u" not empty... contains " +
                      IntToStr(static_cast<Int64>(count)) + u" files.");
  }
  auto parc = NVPFil(parcFile);
  TNameValuePairList* list = parc->o();
  if (list->GetItemEx(u"ExamineLevel", Int64(0)) > 0) return;
  const UnicodeString zip = list->GetItemEx(u"FullFileName", u"");
  if (zip.empty()) return;
  UnzipFile(zip, folder);
  {
    TOwned<TDirectory> listing(New<TDirectory>(folder, u"*"));
    CreateKaraokeParamsFilesFromArchiveInner(parcFile, u".cdg", folder, listing.get(), 0);
  }
  list->GetItem(u"ExamineLevel")->SetValue(u"1");
  list->SaveToFile();
  DeleteFolder(folder, false);
}

void TzpDJCatalogue::CreateKaraokeParamsFilesFromArchiveInner(const UnicodeString& parcFile,
                                                              const UnicodeString& ext,
                                                              const UnicodeString& folder,
                                                              TDirectory* listing, LongInt depth) {
  const UnicodeString wanted = Dotted(ext);
  listing->ResetIndex();
  TFileInfoPtr f;
  while (listing->GetNextFile(f)) {
    if (!SameText(FileExtOf(f->FullName), wanted)) continue;
    const UnicodeString entry = FullFileNameToRelative(Slash(folder), f->FullName);
    const UnicodeString member = ArchiveMemberName(parcFile, entry);
    if (HasKaraokeFile(member)) continue;
    SaveParamsText(NewKaraokeParamsFile(), NewArchiveMemberFileText(parcFile, member, entry, 0));
  }
  std::vector<TFileInfoPtr> folders;
  while (listing->GetNextFolder(f)) folders.push_back(f);
  for (const TFileInfoPtr& sub : folders) {
    if (sub->Attributes.Contains(faSymLink)) continue;
    TOwned<TDirectory> subListing(New<TDirectory>(sub->FullName, u"*"));
    CreateKaraokeParamsFilesFromArchiveInner(parcFile, ext, folder, subListing.get(), depth + 1);
  }
  listing->ResetIndex();
}

bool ParcZipExists(const UnicodeString& parcFile) {
  if (!FileExistsEx(parcFile)) return false;
  auto parc = NVPFil(parcFile);
  TNameValuePairList* list = parc->o();
  UnicodeString zip = list->GetItemEx(u"FullFileName", u"");
  if (zip.empty() || !FileExistsEx(zip)) {
    const UnicodeString base = list->GetItemEx(u"BaseDir", u"");
    const UnicodeString relative = list->GetItemEx(u"RelativeFileName", u"");
    if (!base.empty() && !relative.empty()) zip = Slash(base) + relative;
  }
  return !zip.empty() && FileExistsEx(zip);
}

void TzpDJCatalogue::ExpandKaraokeArchives() {
  ExpandKaraokeArchivesQuicker(0);
}

void TzpDJCatalogue::ExpandKaraokeArchivesQuicker(NativeInt startIndex) {
  SetCommandStatus(u"Load Deets - files");
  const TDeetsArrayPtr parcs = GetParcDeets();
  const Int64 count = static_cast<Int64>(parcs->Size());
  if (startIndex >= count) return;
  ForX(startIndex, count, 1024, 1024,
       [&](Int64 i) {
         if (i % 1024 == 0) SetCommandStatus(u"Load parc - #" + IntToStr(i));
         CreateKaraokeParamsFilesFromArchiveListing(
             ArcIDToFileName(parcs->Get(static_cast<size_t>(i)).paramfileid), nullptr);
       },
       {fxRaiseExceptions, fxLimit8Threads});
}

void TzpDJCatalogue::WipeKaraokeParamsFiles() {
  TObjectLockGuard g(this);
  DeleteFolderContents(KaraokeParamsPath);
  NextParamsID = 0;
  NextParcID = 0;
}

}  // namespace zp
