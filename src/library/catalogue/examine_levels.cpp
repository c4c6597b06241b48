// Examine levels: a params or parc file is raised stage by stage (tags 10, media checksum 20, 50,
// companion checksums 102, cloud copy 103, params text in the warehouse 104), skipping what its stored
// ExamineLevel says is done.
//
// An archive member below level 20 reads only what its stages need from the archive: the member itself
// and its audio and video partners, each decoded once into a temporary folder of its own; the rest of
// the archive is not unpacked.
#include "library/catalogue/examine_levels.h"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <optional>
#include <vector>

#include "data/backend/kj_session.h"
#include "data/rowset/row_set.h"
#include "foundation/base/exceptions.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/commands/command.h"
#include "foundation/commands/parallel_loops.h"
#include "foundation/config/app_params.h"
#include "foundation/config/name_value_list.h"
#include "foundation/files/folder_operations.h"
#include "foundation/formats/zip_routines.h"
#include "foundation/platform/paths.h"
#include "foundation/strings/conversions.h"
#include "foundation/strings/validation.h"
#include "library/catalogue/catalogue_work.h"
#include "library/catalogue/dj_catalogue.h"
#include "library/catalogue/params_files.h"
#include "library/catalogue/params_folder_reader.h"
#include "library/catalogue/params_save_batch.h"

namespace zp {

namespace {

std::mutex GHooksLock;
TResolveSongIDParamFileID GResolveSongID;
TExamineCloud GExamineCloud;
std::once_flag GNoCloudLogged;

TExamineCloud ExamineCloud() {
  std::lock_guard g(GHooksLock);
  return GExamineCloud;
}

void LogNoCloudOnce() {
  std::call_once(GNoCloudLogged,
                 [] { Log(u"Examine levels 103 and 104 skipped: no file-service connection is installed"); });
}

bool SignedIn(Int64& sessionID) {
  sessionID = KJSess.SessionID();
  return KJSess.UserID() > 0 && sessionID > 0;
}

bool Mentions(UnicodeStringView text, UnicodeStringView part) {
  return LowerCase(text).find(LowerCase(part)) != UnicodeString::npos;
}

void SetKey(TNameValuePairList* list, UnicodeStringView key, const UnicodeString& value) {
  list->GetItem(key)->SetValue(value);
}

// The companion files of a params file that exist, in order: the params file itself (withSelf),
// ExtractedAudioFile, ExtractedVideoFile, ArcFile, then the ".hue" and ".turb" files named like it.
std::vector<UnicodeString> CompanionFiles(TNameValuePairList* list, const UnicodeString& paramsFile,
                                          bool withSelf) {
  std::vector<UnicodeString> files;
  auto add = [&](const UnicodeString& f) {
    if (!f.empty() && FileExistsEx(f)) files.push_back(f);
  };
  if (withSelf) add(paramsFile);
  add(list->GetItemEx(u"ExtractedAudioFile", u""));
  add(list->GetItemEx(u"ExtractedVideoFile", u""));
  add(list->GetItemEx(u"ArcFile", u""));
  add(ChangeFileExt(paramsFile, u".hue"));
  add(ChangeFileExt(paramsFile, u".turb"));
  return files;
}

// The file name without folder and without its last extension.
UnicodeString NameWithoutLastExt(UnicodeStringView path) {
  UnicodeString name = ExtractFileName(path);
  const size_t dot = name.rfind(u'.');
  return dot == UnicodeString::npos || dot == 0 ? name : name.substr(0, dot);
}

// The entry of the archive's directory whose name equals wanted ignoring ASCII case ("" when none).
UnicodeString EntryNamed(const std::vector<UnicodeString>& entries, const UnicodeString& wanted) {
  for (const UnicodeString& e : entries)
    if (e == wanted) return e;
  for (const UnicodeString& e : entries)
    if (SameText(e, wanted)) return e;
  return {};
}

// Decodes the member relative (and, for the tags of level 10, its ".mp3" and ".cdg" partners) of the
// archive into a new temporary folder, each at its relative path there, and answers the folder.
UnicodeString ExtractMemberToTemp(const UnicodeString& zipFile, const UnicodeString& relative, bool partners,
                                  UnicodeString& made) {
  const UnicodeString folder = Slash(GetUniqueTempPath());
  ForceDirectories(folder);
  made = folder;
  const std::vector<UnicodeString> entries = ZipEntryNames(zipFile);
  std::vector<UnicodeString> wanted{relative};
  if (partners)
    for (const char16_t* ext : {u".mp3", u".cdg"}) {
      const UnicodeString p = ChangeFileExt(relative, ext);
      if (!SameText(p, relative)) wanted.push_back(p);
    }
  for (const UnicodeString& w : wanted) {
    const UnicodeString entry = EntryNamed(entries, w);
    if (entry.empty()) continue;
    const UnicodeString target = folder + w;
    ForceDirectories(ExtractFilePath(target));
    UnzipFileMember(zipFile, entry, target);
  }
  return folder;
}

// The keys an examination reads, in ascending order: FindKeys reads them in one pass over the list.
enum TExamKey {
  ekArcFile,
  ekArtist,
  ekBad,
  ekCloudFileID,
  ekExamineLevel,
  ekFullFileName,
  ekGenre,
  ekKaraoke,
  ekMD5,
  ekSourceID,
  ekTitle,
  ekCount
};
constexpr UnicodeStringView kExamKeys[ekCount] = {u"arcfile",      u"artist",       u"bad",   u"cloudfileid",
                                                  u"examinelevel", u"fullfilename", u"genre", u"karaoke",
                                                  u"md5",          u"sourceid",     u"title"};
static_assert(std::is_sorted(std::begin(kExamKeys), std::end(kExamKeys)));

// The values of those keys in a list as it stands (views, valid until the list changes), read as the
// list's own typed reads with an empty, 0 or false default read them.
struct TExamValues {
  UnicodeStringView Value[ekCount];
  bool Found[ekCount];
  explicit TExamValues(const TNameValuePairList& list) { list.FindKeys(kExamKeys, ekCount, Value, Found); }
  UnicodeString Text(TExamKey k) const { return UnicodeString(Value[k]); }
  Int64 Number(TExamKey k) const { return Found[k] ? StrToInt64(Value[k]) : 0; }
  bool Flag(TExamKey k) const { return Found[k] && StrToBool(Value[k]); }
};

}  // namespace

void SetResolveSongIDParamFileID(TResolveSongIDParamFileID hook) {
  std::lock_guard g(GHooksLock);
  GResolveSongID = std::move(hook);
}

void SetExamineCloud(TExamineCloud cloud) {
  std::lock_guard g(GHooksLock);
  GExamineCloud = std::move(cloud);
}

TSongID3Deets TzpDJCatalogue::ExamineKaraokeFileIfRequired(Int64 id, LongInt level) {
  return ExamineKaraokeFileIfRequired(ParamsIDToFilename(id, u".params"), level);
}

TSongID3Deets TzpDJCatalogue::ExamineKaraokeFileIfRequired(const UnicodeString& paramsFile, LongInt level) {
  UnicodeString checksum;
  return ExamineKaraokeFileIfRequired(paramsFile, level, checksum);
}

TSongID3Deets TzpDJCatalogue::ExamineKaraokeFileIfRequired(const UnicodeString& paramsFile, LongInt level,
                                                           UnicodeString& checksum, TParamsSaveBatch* saves,
                                                           size_t tag, TParamsFolderReader* reader) {
  if (level == 0) level = MAX_EXAMINE_LEVEL;
  TSongID3Deets d;
  d.Init();
  auto holder = reader ? reader->Read(paramsFile) : NVPFil(paramsFile);
  TNameValuePairList* list = holder->o();
  std::optional<TExamValues> read(std::in_place, *list);
  if (read->Number(ekCloudFileID) != 0) return CloudKaraokeDeet(list, paramsFile);

  const LongInt current = static_cast<LongInt>(read->Number(ekExamineLevel));
  if (current < level) {
    const UnicodeString arcFile = read->Text(ekArcFile);
    const Int64 owner = SourceUploadOwner(ParamsSourceIDOf(read->Value[ekSourceID]));
    const UnicodeString name = ExtractFileName(paramsFile);
    read.reset();  // the stages change the list
    UnicodeString extracted;
    UnicodeString folder = list->GetItemEx(u"BaseDir", u"");
    bool failed = false;
    try {
      // A damaged archive is recorded like a failed stage: the level stays, the entry still comes back.
      if (!arcFile.empty() && level >= 20 && current < 20)
        folder = ExtractMemberToTemp(GetZipfromArcFile(arcFile), list->GetItemEx(u"RelativeFileName", u""),
                                     current < 10, extracted);
      if (current < 10) {
        SetKey(list, u"ExamineLevel", u"10");
        ExamineKaraokeFileLevel10(list, folder);
      }
      if (current < 20) {
        SetKey(list, u"ExamineLevel", u"20");
        ExamineKaraokeFileLevel20(list, folder);
      }
      if (level >= 50 && current < 50) {
        SetKey(list, u"ExamineLevel", u"50");
        ExamineKaraokeFileLevel50(list, folder);
      }
    } catch (const std::exception& e) {
      SetKey(list, u"Error", ExceptionText(e));
      failed = true;
    }
    if (!failed && level >= 102 && current < 102) {
      Log(u"ExamineLevel102: START " + name);
      try {
        ExamineKaraokeFileLevel102(list, paramsFile);
        SetKey(list, u"ExamineLevel", u"102");
        Log(u"ExamineLevel102: DONE " + name);
      } catch (const std::exception& e) {
        Log(u"ExamineLevel102: ERROR " + name + u": " + ExceptionText(e));
        SetKey(list, u"Error", ExceptionText(e));
        failed = true;
      }
    }
    if (!failed && owner >= 0) {
      const TExamineCloud cloud = ExamineCloud();
      Int64 session = 0;
      const bool signedIn = SignedIn(session);
      if (level >= 103 && current < 103) {
        try {
          if (!signedIn) {
            Log(u"Skipping cloud sync - no active session for: " + name);
          } else {
            const std::vector<UnicodeString> files = CompanionFiles(list, paramsFile, true);
            if (files.empty()) {
              Log(u"Cloud sync: No files to sync for " + paramsFile);
            } else if (!cloud.SyncFiles) {
              LogNoCloudOnce();
            } else {
              std::vector<UnicodeString> sums;
              for (const UnicodeString& f : files)
                sums.push_back(list->GetItemEx(u"FileChecksum_" + ExtractFileName(f), u""));
              if (cloud.SyncFiles(owner, session, files, sums)) SetKey(list, u"ExamineLevel", u"103");
            }
          }
        } catch (const std::exception& e) {
          const UnicodeString message = ExceptionText(e);
          if (!Mentions(message, u"circuit breaker")) {
            Log(u"Cloud sync error: " + message);
            if (cloud.TripBreaker) cloud.TripBreaker();
          }
        }
      }
      if (level >= 104 && current < 104 && signedIn) {
        try {
          if (!FileExistsEx(paramsFile)) {
            SetKey(list, u"ExamineLevel", u"104");
          } else {
            const UnicodeString text = ReadFileText(paramsFile);
            if (text.empty()) {
              SetKey(list, u"ExamineLevel", u"104");
            } else if (!cloud.PutParamsText) {
              LogNoCloudOnce();
            } else if (cloud.PutParamsText(session, name, text)) {
              SetKey(list, u"ExamineLevel", u"104");
            } else {
              Log(u"Level 104: WHPutParamsText returned false for " + name);
            }
          }
        } catch (const std::exception& e) {
          const UnicodeString message = ExceptionText(e);
          if (!Mentions(message, u"circuit breaker")) Log(u"Level 104 params upload error: " + message);
        }
      }
    }
    if (!extracted.empty()) {
      try {
        DeleteFolder(extracted, false);
      } catch (...) {
      }
    }
  }

  Int64 id = 0;
  if (!ParamsFileID(paramsFile, id))
    throw EConvertError(u"'" + NameWithoutLastExt(paramsFile) + u"' is not a valid integer value");
  if (!read) read.emplace(*list);
  d.paramfileid = id;
  d.title = read->Text(ekTitle);
  d.artist = read->Text(ekArtist);
  d.fileWithAlias = read->Text(ekFullFileName);
  d.genre = read->Text(ekGenre);
  d.bad = read->Flag(ekBad);
  d.isPArc = SameText(FileExtOf(paramsFile), u".parc");
  d.SourceID = ParamsSourceIDOf(read->Value[ekSourceID]);
  d.karaoke = LocalKaraokeFlag(read->Value[ekKaraoke]);
  checksum = read->Text(ekMD5);
  // The examine's own list is saved last (after an archive listing wrote the parc file's level 1).
  if (saves)
    saves->Stage(*list, tag);
  else
    list->SaveToFile();
  return d;
}

void TzpDJCatalogue::ExamineKaraokeFileLevel10(TNameValuePairList* list, const UnicodeString& workingFolder) {
  const UnicodeString relative = list->GetItemEx(u"RelativeFileName", u"");
  if (relative.empty()) return;
  const UnicodeString media = workingFolder + relative;
  if (SameText(FileExtOf(media), u".zip")) {
    CreateKaraokeParamsFilesFromArchiveListing(list->FileName, nullptr);
    return;
  }
  const UnicodeString audio = ChangeFileExt(media, u".mp3");
  const UnicodeString video = ChangeFileExt(media, u".cdg");
  TSongID3Deets tags = GetFileID3Deets(audio);
  if (tags.title.empty()) tags = GetFileID3Deets(video);
  if (tags.title.empty()) tags.title = NameWithoutLastExt(audio);
  SetKey(list, u"Title", tags.title);
  SetKey(list, u"Artist", tags.artist);
  SetKey(list, u"Genre", tags.genre);
  // Saved once, by the examine that runs this stage, when its sequence ends: one atomic replace (with its
  // syncs) per file instead of two.
}

void TzpDJCatalogue::ExamineKaraokeFileLevel20(TNameValuePairList* list, const UnicodeString& workingFolder) {
  const UnicodeString relative = list->GetItemEx(u"RelativeFileName", u"");
  if (!relative.empty()) SetKey(list, u"MD5", MD5File(workingFolder + relative));
}

void TzpDJCatalogue::ExamineKaraokeFileLevel50(TNameValuePairList*, const UnicodeString&) {}

void TzpDJCatalogue::ExamineKaraokeFileLevel102(TNameValuePairList* list, const UnicodeString& paramsFile) {
  const std::vector<UnicodeString> files = CompanionFiles(list, paramsFile, false);
  Log(u"ExamineLevel102: Checksumming " + IntToStr(static_cast<Int64>(files.size())) + u" files for " +
      ExtractFileName(paramsFile));
  for (const UnicodeString& f : files) SetKey(list, u"FileChecksum_" + ExtractFileName(f), MD5File(f));
  const UnicodeString audio = list->GetItemEx(u"ExtractedAudioFile", u"");
  if (!audio.empty() && FileExistsEx(audio))
    SetKey(list, u"FileChecksum", list->GetItemEx(u"FileChecksum_" + ExtractFileName(audio), u""));
}

void TzpDJCatalogue::ExamineKaraokeFileLevel5(TNameValuePairList* list, const UnicodeString&) {
  if (list->GetItemEx(u"RelativeFileName", u"").empty()) return;
  TResolveSongIDParamFileID resolve;
  {
    std::lock_guard g(GHooksLock);
    resolve = GResolveSongID;
  }
  if (!resolve) return;
  Int64 id = 0;
  if (!ParamsFileID(list->FileName, id)) return;
  IPtr<IHolder<TSERowSet>> rows = resolve(id);
  if (!rows || !rows->o() || rows->o()->GetRowCount() < 1) return;
  TSERowSet* r = rows->o();
  SetKey(list, u"songid", r->GetValuesByFieldName_Str(u"songid", 0));
  SetKey(list, u"artist", r->GetValuesByFieldName_Str(u"artistname", 0));
  SetKey(list, u"featuring", r->GetValuesByFieldName_Str(u"featnames", 0));
  SetKey(list, u"title", r->GetValuesByFieldName_Str(u"songname", 0));
  SetKey(list, u"syncdate", FloatToStr(LocalNow()));
}

UnicodeString TzpDJCatalogue::ExtractKaraokeZipToTemp(const UnicodeString& zipFile) {
  const UnicodeString folder = Slash(GetUniqueTempPath());
  ForceDirectories(folder);
  DeleteFolderContents(folder);
  UnzipFile(zipFile, folder);
  return folder;
}

void TzpDJCatalogue::ExamineKaraokeDeetsQuicker(NativeInt startIndex) {
  const TDeetsArrayPtr deets = GetKaraokeDeets();
  const Int64 count = static_cast<Int64>(deets->Size());
  for (Int64 i = startIndex; i < count; ++i) {
    if (i % 1024 == 0) SetCommandStatus(u"Load params - #" + IntToStr(i));
    const Int64 id = deets->Get(static_cast<size_t>(i)).paramfileid;
    StoreKaraokeDeet(deets, static_cast<size_t>(i),
                     ExamineKaraokeFileIfRequired(ParamsIDToFilename(id, u".params"), MAX_EXAMINE_LEVEL));
  }
}

bool TzpDJCatalogue::FindParcByID(Int64 id, TSongID3Deets& deet) {
  return GetParcDeets()->Read([&](const std::vector<TSongID3Deets>& parcs) {
    size_t lo = 0, hi = parcs.size();
    while (lo < hi) {
      const size_t mid = lo + (hi - lo) / 2;
      if (parcs[mid].paramfileid < id)
        lo = mid + 1;
      else
        hi = mid;
    }
    if (lo < parcs.size() && parcs[lo].paramfileid == id) {
      deet = parcs[lo];
      return true;
    }
    return false;
  });
}

}  // namespace zp
