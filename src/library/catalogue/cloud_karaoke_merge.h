// The records of the cloud karaoke merge: what ExamineCloudKaraoke decides about the signed-in user's
// cached cloud karaoke files (a copy of a local song, a stand-in for a song-folder song, a duplicate or
// a song of its own) and what AppendCloudKaraoke puts into the catalogue (TzpDJCatalogue, whose
// members ExamineCloudKaraoke, AppendCloudKaraoke and KaraokeSource run the merge).
#pragma once

#include <exception>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "foundation/base/types.h"
#include "library/catalogue/catalogue_entry.h"
#include "library/catalogue/catalogue_ids.h"

namespace zp {

// The outcome of one examination of the cached cloud karaoke libraries.
struct TCloudKaraokeMerge {
  std::vector<TSongID3Deets> Deets;    // the cloud entries to append, in discovery order
  std::vector<Int64> LocalIDsInCloud;  // ascending: local ids with a recognised cloud copy
  TCloudShadows CloudShadows;  // kept cloud entry id -> source of the song-folder song it stands in for
  std::vector<Int64> PersonalCloudIDs;  // ascending: kept entries from personal libraries
};

// One cached cloud metadata file as read, before the merge decides about it.
struct TCloudMetadataRead {
  TSongID3Deets Deet;
  Int64 CloudFileID = 0;
  UnicodeString Original, FullName;
  // What the merge matches the file by, worked out as it is read: FullName lower-cased, the checksum of
  // Deet trimmed and lower-cased, and the local id its original name gives (0: none).
  UnicodeString LowerFullName, FoldedMD5;
  Int64 OriginalID = 0;
  std::exception_ptr Failure;  // the file could not be read: the merge fails with it
};

// The signed-in user's cached cloud karaoke libraries as read (the personal ones of
// "personal-libraries.txt", then the shared karaoke library), read apart from the merge's decisions so
// that a load can read them while its first pass reads the local files.
struct TCloudKaraokeLibraries {
  struct TLibrary {
    bool Personal = false;
    std::vector<TCloudMetadataRead> Files;
  };
  Int64 User = 0;  // whose cache was read; 0: nobody signed in, nothing read
  size_t PersonalCount = 0;
  std::vector<TLibrary> Libraries;
  std::exception_ptr Failure;  // the cache listing could not be read
};

// The cloud metadata files as the last reads found them, kept for the next read: a file whose status
// (device, inode, size, modification time) is the same as when it was read is not read again. Only a
// file last modified well before its read is kept (a write within the same tick of the clock would
// leave its modification time as it was).
struct TCloudMetadataKept {
  struct TFile {
    QWord Device = 0, Inode = 0;
    Int64 Size = 0, Seconds = 0, Nanoseconds = 0;
    TCloudMetadataRead Read;
  };
  using TFiles = std::unordered_map<UnicodeString, std::shared_ptr<const TFile>>;
  std::mutex Lock;
  Int64 User = 0;                       // whose files they are
  std::shared_ptr<const TFiles> Files;  // by path; replaced whole by each read
};

// One cloud file while the merge is worked out.
struct TCloudCandidate {
  TSongID3Deets Deet;
  Int64 CloudFileID = 0;     // the warehouse file id
  LongInt ShadowSource = 0;  // source of the local song it stands in for; 0 when none
  bool Personal = false;     // from a personal library
  bool Keep = false;         // survives into the merge
};

}  // namespace zp
