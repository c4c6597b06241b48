// The existing files that make up one media item, found from its params file: the params file, the
// media and everything derived from it (music and video items), or the karaoke media, its companion
// audio and its archive (karaoke items). Used to back a track up and to upload its files.
#pragma once

#include <vector>

#include "foundation/config/name_value_list.h"
#include "foundation/platform/file_system.h"

namespace zp {

// True for "C:..."-style drive paths, "\\server" paths and paths beginning with "/".
bool IsAbsolutePath(UnicodeStringView path);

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
  void AddFileIfExists(const UnicodeString& file);
  void AddCompanionAudio(const UnicodeString& baseName);
  void AddArchiveZip(const UnicodeString& archiveMetadataFile);

 private:
  // Set while the params file is known to exist (it was read): adding it needs no look.
  bool FParamsRead = false;
  void Discover(const TNameValuePairList& list);
  void AddParamsFile();
  void DiscoverDJFiles(const TNameValuePairList& list);
  void DiscoverKaraokeFiles(const TNameValuePairList& list);
};

}  // namespace zp
