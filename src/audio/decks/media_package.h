// The existing files that make up one media item, found from its params file: the params file, the
// media and everything derived from it (music and video items), or the karaoke media, its companion
// audio and its archive (karaoke items). Used to back a track up and to upload its files.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/config/name_value_list.h"
#include "foundation/platform/file_system.h"

namespace zp {

// True for "C:..."-style drive paths, "\\server" paths and paths beginning with "/".
bool IsAbsolutePath(UnicodeStringView path);

// The names in the folders a run of package look-ups visits (a backup pass over a library), so that a
// file a folder does not hold is known missing without a look of its own: a karaoke folder of thousands
// of songs holds no ".wma", ".wav" or ".ogg" beside most ".cdg" files, and the file system's first look
// for each missing name searches the whole folder. A folder is listed on its second visit (one visited
// once costs nothing more), and only when it was left unchanged for two seconds before (a change within
// a coarse folder time would not show). A listing answers while its folder's status (device, inode and
// modification time) is the one taken before the listing: every package build takes that status once
// per folder, so a file added or removed since shows as a changed folder and is looked at itself.
// A file the listing names is still looked at (its status is wanted); only "missing" is answered here.
// Shared by the threads of a run. With folder handles (one per thread), each folder whose status a visit
// took is expected there with that status's identity, so that the files in it are looked at relative to
// it; a folder whose status was not taken in the visit is reached by path.
class TMediaFolderNames {
  struct TListing;

 public:
  // The folders one package build asked about, each with the listing that held when it first asked.
  class TVisit {
   public:
    explicit TVisit(TMediaFolderNames& names, fsys::TFolderHandles* folders = nullptr)
        : FNames(names), FHandles(folders) {}
    // False when the file (a UTF-8 path as the OS takes it) is known missing from its folder.
    bool MayExist(const std::string& path);

   private:
    TMediaFolderNames& FNames;
    fsys::TFolderHandles* FHandles;
    std::vector<std::pair<std::string, std::shared_ptr<const TListing>>> FFolders;
  };

  // Folder listings taken so far (a folder's listing is used while it holds, not taken again).
  Int64 Listings() const;

 private:
  struct TFolder {
    Int64 Visits = 0;
    std::shared_ptr<const TListing> Listing;
    bool Busy = false;  // a thread is listing the folder
  };
  // The listing of folder that holds now, or none (the folder's files are looked at). Seen: the folder's
  // status as taken here (kind fkUnknown when none was taken).
  std::shared_ptr<const TListing> Current(const std::string& folder, fsys::TFileStatus& seen);
  mutable std::mutex FLock;
  std::unordered_map<std::string, TFolder> FFolders;
  Int64 FListings = 0;
};

struct TMediaPackage {
  UnicodeString ParamsFile;
  // In discovery order, each once (compared without case).
  std::vector<UnicodeString> Files;
  // The status each file of Files had when it was found, in the same order (the params file's is of
  // kind fkUnknown when the package was built from its read list: it was not looked at again).
  std::vector<fsys::TFileStatus> Statuses;
  bool IsDJ = false;
  bool IsKaraoke = false;

  // Never raises for a missing or unreadable params file.
  static TMediaPackage FromParamsFile(const UnicodeString& paramsFile);
  // The same package from the params file's list as the caller has just read it from that file (so the
  // file exists): the file is neither looked for nor read again. Logs the same lines.
  static TMediaPackage FromParamsList(const UnicodeString& paramsFile, const TNameValuePairList& list);
  // The same, with names answering the look-ups for files a folder does not hold (no names: each file
  // is looked at).
  static TMediaPackage FromParamsList(const UnicodeString& paramsFile, const TNameValuePairList& list,
                                      TMediaFolderNames* names);
  // The same, the files looked at through the calling thread's folder handles (see TMediaFolderNames).
  static TMediaPackage FromParamsList(const UnicodeString& paramsFile, const TNameValuePairList& list,
                                      TMediaFolderNames* names, fsys::TFolderHandles* folders);
  void AddFileIfExists(const UnicodeString& file);
  void AddCompanionAudio(const UnicodeString& baseName);
  void AddArchiveZip(const UnicodeString& archiveMetadataFile);

 private:
  // Set while the params file is known to exist (it was read): adding it needs no look.
  bool FParamsRead = false;
  // While the package is built with folder names: the folders asked about so far.
  TMediaFolderNames::TVisit* FVisit = nullptr;
  fsys::TFolderHandles* FHandles = nullptr;
  // FileExistsEx, answered "no" at once for a file the folder names know missing.
  bool Exists(const UnicodeString& file);
  void Discover(const TNameValuePairList& list);
  void AddParamsFile();
  void DiscoverDJFiles(const TNameValuePairList& list);
  void DiscoverKaraokeFiles(const TNameValuePairList& list);
};

}  // namespace zp
