// The cloud karaoke merge: the signed-in user's cached cloud karaoke metadata (the personal libraries
// of "personal-libraries.txt", then the shared karaoke library) matched against the local entries, and
// the outcome appended after the local entries of the catalogue.
#include <strings.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <iterator>
#include <map>
#include <unordered_map>

#include "audio/media/media_names.h"
#include "data/backend/kj_session.h"
#include "foundation/base/exceptions.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/commands/parallel_loops.h"
#include "foundation/config/app_params.h"
#include "foundation/config/name_value_list.h"
#include "foundation/platform/file_system.h"
#include "foundation/platform/paths.h"
#include "library/catalogue/dj_catalogue.h"
#include "library/catalogue/params_files.h"
#include "library/cloud/cloud_cache.h"
#include "library/cloud/cloud_routines.h"

namespace zp {

namespace {

// A local entry as the merge sees it: views of the entry's own strings (pass 1's entries, or the copy
// taken of the array), which stay put while the merge runs.
struct TLocalSide {
  Int64 ID = 0;
  size_t Index = 0;
  UnicodeStringView Name;  // fileWithAlias
  UnicodeStringView Relative;
  UnicodeStringView MD5;
  LongInt SourceID = 0;
};

UnicodeString Folded(UnicodeStringView s) {
  return LowerCase(Trim(s));
}

std::vector<UnicodeString> TextLines(const UnicodeString& text) {
  std::vector<UnicodeString> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of(u"\r\n", start);
    if (end == UnicodeString::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    // CR LF ends one line.
    start = end + (end + 1 < text.size() && text[end] == u'\r' && text[end + 1] == u'\n' ? 2 : 1);
  }
  return lines;
}

Int64 NumberOr0(UnicodeStringView text) {
  Int64 v = 0;
  return TryStrToInt64(Trim(text), v) ? v : 0;
}

// The name of "CloudOriginalName" without folder and extension, read as a 64-bit integer.
Int64 OriginalLocalID(const UnicodeString& original) {
  UnicodeString name = ExtractFileName(original);
  const size_t slash = name.find_last_of(u"\\");
  if (slash != UnicodeString::npos) name = name.substr(slash + 1);
  const size_t dot = name.rfind(u'.');
  if (dot != UnicodeString::npos) name.resize(dot);
  return NumberOr0(name);
}

// The "MD5" value of a params file (the key's letter case ignored, the first line that has it): the one
// key the merge needs, read without building the whole name=value list. The file is read whole with the
// platform's reads into one buffer that holds a params file in the first read.
UnicodeString ParamsFileMD5(const UnicodeString& file) {
  const int fd = fsys::Open(StringToUTF8(file), fsys::ofRead);
  if (fd < 0) {
    if (!FileExistsEx(file)) return {};  // no params file: no checksum
    throw EFOpenError(u"Cannot open file \"" + file + u"\".");
  }
  std::string bytes(size_t{64} << 10, '\0');
  size_t size = 0;
  for (;;) {
    if (size == bytes.size()) bytes.resize(bytes.size() * 2);
    const Int64 got = fsys::Read(fd, bytes.data() + size, static_cast<Int64>(bytes.size() - size));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EISDIR && size == 0) break;  // a folder: no params file, no checksum
    if (got < 0) {
      fsys::Close(fd);
      throw EReadError(u"Cannot read file \"" + file + u"\".");
    }
    if (got == 0) break;
    size += static_cast<size_t>(got);
  }
  fsys::Close(fd);
  bytes.resize(size);
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find_first_of("\r\n", start);
    if (end == std::string::npos) end = bytes.size();
    const std::string_view line(bytes.data() + start, end - start);
    const size_t eq = line.find('=');
    if (eq != std::string_view::npos) {
      std::string_view key = line.substr(0, eq);
      while (!key.empty() && (key.front() == ' ' || key.front() == '\t')) key.remove_prefix(1);
      while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.remove_suffix(1);
      if (key.size() == 3 && ::strncasecmp(key.data(), "md5", 3) == 0)
        return UTF8ToString(std::string(line.substr(eq + 1)));
    }
    start = end + 1;
  }
  return {};
}

// Raises slot to at least v (the largest value any thread gave counts).
void RaiseTo(std::atomic<size_t>& slot, size_t v) {
  size_t cur = slot.load(std::memory_order_relaxed);
  while (cur < v && !slot.compare_exchange_weak(cur, v, std::memory_order_relaxed)) {
  }
}

struct TForeignCopy {
  UnicodeString Name;  // empty once the id is conflicting
  Int64 FileID = 0;
  Int64 CloudID = 0;
};

}  // namespace

TCloudKaraokeLibraries TzpDJCatalogue::ReadCloudKaraokeLibraries() {
  TCloudKaraokeLibraries out;
  out.User = KJSess.UserID();
  if (out.User < 1) {
    out.User = 0;
    return out;
  }
  // The files kept by the last read (none when it was somebody else's), and those this read keeps.
  std::shared_ptr<const TCloudMetadataKept::TFiles> kept;
  {
    std::lock_guard g(FCloudKept.Lock);
    if (FCloudKept.User == out.User) kept = FCloudKept.Files;
  }
  auto keeping = std::make_shared<TCloudMetadataKept::TFiles>();
  // A file modified less than this long before its read is read again the next time.
  const Int64 keepBefore = static_cast<Int64>(std::time(nullptr)) - 2;
  try {
    TCloudLibraryCache cache(CloudCacheRoot(), out.User, nullptr);
    // The libraries: the personal ones, then the shared karaoke library.
    std::vector<UnicodeString> libraries;
    const UnicodeString listFile = cache.Root + u"/personal-libraries.txt";
    if (CloudFileExists(listFile)) libraries = TextLines(CloudReadText(listFile));
    out.PersonalCount = libraries.size();
    libraries.push_back(IntToStr(APGet(u"cloud_karaoke_library_id", Int64(1))));
    for (size_t k = 0; k < libraries.size(); ++k) {
      const Int64 whid = NumberOr0(libraries[k]);
      if (whid < 1) continue;
      TCloudKaraokeLibraries::TLibrary& library = out.Libraries.emplace_back();
      library.Personal = k < out.PersonalCount;
      // The library's metadata files read on the parallel loop; the merge's decisions take them in order.
      const std::vector<UnicodeString> paths = cache.MetadataFiles(whid);
      library.Files.resize(paths.size());
      std::vector<std::shared_ptr<const TCloudMetadataKept::TFile>> keep(paths.size());
      ForX(0, static_cast<Int64>(paths.size()), 64, 1024,
           [&](Int64 j) {
             TCloudMetadataRead& r = library.Files[static_cast<size_t>(j)];
             try {
               const UnicodeString& path = paths[static_cast<size_t>(j)];
               // The status is taken before the read: a file changed after it reads differently next
               // time, so it is read again then.
               fsys::TFileStatus st;
               const bool stated = fsys::Stat(CloudOS(path), st) && st.Kind == fsys::fkRegular;
               if (stated && kept) {
                 const auto it = kept->find(path);
                 if (it != kept->end()) {
                   const TCloudMetadataKept::TFile& f = *it->second;
                   if (f.Device == st.Device && f.Inode == st.Inode && f.Size == st.Size &&
                       f.Seconds == st.Modified.Seconds && f.Nanoseconds == st.Modified.Nanoseconds) {
                     r = f.Read;
                     keep[static_cast<size_t>(j)] = it->second;
                     return;
                   }
                 }
               }
               TOwned<TNameValuePairList> list(New<TNameValuePairList>());
               list->LoadFromString(CloudReadText(path), false);
               r.Deet = CloudKaraokeDeet(list.get(), path);
               r.CloudFileID = list->GetItemEx(u"CloudFileID", Int64(0));
               r.Original = list->GetItemEx(u"CloudOriginalName", u"");
               r.FullName = list->GetItemEx(u"FullFileName", u"");
               r.LowerFullName = LowerCase(r.FullName);
               r.FoldedMD5 = Folded(r.Deet.MD5);
               r.OriginalID = OriginalLocalID(r.Original);
               if (stated && st.Modified.Seconds < keepBefore) {
                 auto f = std::make_shared<TCloudMetadataKept::TFile>();
                 f->Device = st.Device;
                 f->Inode = st.Inode;
                 f->Size = st.Size;
                 f->Seconds = st.Modified.Seconds;
                 f->Nanoseconds = st.Modified.Nanoseconds;
                 f->Read = r;
                 keep[static_cast<size_t>(j)] = std::move(f);
               }
             } catch (...) {
               r.Failure = std::current_exception();
             }
           },
           {fxLimit32Threads});
      for (size_t j = 0; j < paths.size(); ++j)
        if (keep[j]) keeping->emplace(paths[j], std::move(keep[j]));
    }
  } catch (...) {
    out.Failure = std::current_exception();
  }
  {
    std::lock_guard g(FCloudKept.Lock);
    FCloudKept.User = out.User;
    FCloudKept.Files = std::move(keeping);
  }
  return out;
}

TCloudKaraokeMerge TzpDJCatalogue::ExamineCloudKaraoke() {
  return ExamineCloudKaraokeOf(nullptr);
}

TCloudKaraokeMerge TzpDJCatalogue::ExamineCloudKaraokeOf(
    const std::vector<TSongID3Deets>* entries, const std::vector<std::optional<UnicodeString>>* checksums,
    TCloudKaraokeLibraries* cloud, const std::vector<UnicodeString>* lowerNames) {
  TCloudKaraokeMerge merge;
  merge.CloudShadows = std::make_shared<const std::unordered_map<Int64, LongInt>>();
  const Int64 user = KJSess.UserID();
  if (user < 1) return merge;
  // Libraries read for someone else (the user changed meanwhile), or none given, are read now.
  TCloudKaraokeLibraries readNow;
  if (!cloud || cloud->User != user) {
    readNow = ReadCloudKaraokeLibraries();
    cloud = &readNow;
  }
  if (cloud->Failure) std::rethrow_exception(cloud->Failure);

  // The local side: views of the entries given (pass 1's, not shared yet; slot i is entry i, filled on
  // the parallel loop below, ID 0 when it is no local song), else of a copy of three strings of each
  // local entry of the array as it stands, taken under its lock (the params files are read outside it).
  struct TLocalCopy {
    UnicodeString Name, Relative, MD5;
  };
  std::vector<TLocalCopy> taken;
  std::vector<TLocalSide> locals;
  auto local = [](const TSongID3Deets& d) {
    return d.paramfileid > 0 && d.paramfileid < CLOUD_PARAM_ID_BASE;
  };
  if (entries) {
    locals.resize(entries->size());
  } else {
    GetKaraokeDeets()->Read([&](const std::vector<TSongID3Deets>& deets) {
      taken.reserve(deets.size());
      locals.reserve(deets.size());
      for (size_t i = 0; i < deets.size(); ++i) {
        const TSongID3Deets& d = deets[i];
        if (!local(d)) continue;
        taken.push_back({d.fileWithAlias, d.relative_file_name, d.MD5});
        locals.push_back({d.paramfileid, i, {}, {}, {}, d.SourceID});
      }
      return 0;
    });
    for (size_t k = 0; k < locals.size(); ++k) {
      locals[k].Name = taken[k].Name;
      locals[k].Relative = taken[k].Relative;
      locals[k].MD5 = taken[k].MD5;
    }
  }
  // The cloud files' lower-cased names and checksums, each distinct one with a slot. Of local entries
  // with the same name or checksum the last one counts: the slot keeps the last local entry (1 + its
  // position in locals) found to have it, by any thread of the loop below.
  std::unordered_map<UnicodeStringView, size_t> nameSlots, sumSlots;
  size_t cloudFiles = 0;
  for (const TCloudKaraokeLibraries::TLibrary& library : cloud->Libraries) {
    cloudFiles += library.Files.size();
    for (const TCloudMetadataRead& r : library.Files) {
      if (!r.LowerFullName.empty()) nameSlots.try_emplace(r.LowerFullName, nameSlots.size());
      if (!r.FoldedMD5.empty()) sumSlots.try_emplace(r.FoldedMD5, sumSlots.size());
    }
  }
  std::vector<std::atomic<size_t>> lastNamed(nameSlots.size()), lastSummed(sumSlots.size());
  // On the parallel loop: each local name lower-cased (unless given) and looked for among the cloud
  // names, and the checksum of each song-folder entry (as given, else read from its params file) among
  // the cloud checksums. A local entry's file is item i of the pass's listing when that names its id,
  // else the id's own path.
  TFileListPtr listing;
  {
    TObjectLockGuard lock(this);
    listing = ParamsFiles;
  }
  const bool named = entries && lowerNames && lowerNames->size() >= entries->size();
  ForX(0, static_cast<Int64>(locals.size()), 64, 1024,
       [&](Int64 j) {
         const size_t k = static_cast<size_t>(j);
         TLocalSide& l = locals[k];
         if (entries) {
           const TSongID3Deets& d = (*entries)[k];
           if (!local(d)) return;
           l = {d.paramfileid, k, d.fileWithAlias, d.relative_file_name, d.MD5, d.SourceID};
         }
         if (!l.Name.empty()) {
           UnicodeString lowered;
           if (!named) lowered = LowerCase(l.Name);
           const auto at = nameSlots.find(named ? UnicodeStringView((*lowerNames)[l.Index]) : lowered);
           if (at != nameSlots.end()) RaiseTo(lastNamed[at->second], k + 1);
         }
         if (l.SourceID <= 0 || sumSlots.empty()) return;
         UnicodeString sum;
         if (checksums && l.Index < checksums->size() && (*checksums)[l.Index]) {
           sum = Folded(*(*checksums)[l.Index]);
         } else {
           try {
             UnicodeString file;
             Int64 listed = 0;
             if (listing && l.Index < listing->size() && (*listing)[l.Index] &&
                 ParamsFileID((*listing)[l.Index]->FullName, listed) && listed == l.ID)
               file = (*listing)[l.Index]->FullName;
             else
               file = ParamsIDToFilename(l.ID, u".params");
             sum = Folded(ParamsFileMD5(file));
           } catch (const std::exception& e) {
             zp::Log(u"ExamineCloudKaraoke: #" + IntToStr(l.ID) + u" not read: " + ExceptionMessage(e));
           }
         }
         if (sum.empty()) return;
         const auto at = sumSlots.find(sum);
         if (at != sumSlots.end()) RaiseTo(lastSummed[at->second], k + 1);
       },
       {fxLimit32Threads});
  // Every local id with its position, sorted: an id stands for the last local entry that has it.
  std::vector<std::pair<Int64, size_t>> ids;
  ids.reserve(locals.size());
  for (size_t k = 0; k < locals.size(); ++k)
    if (locals[k].ID != 0) ids.emplace_back(locals[k].ID, k);
  std::sort(ids.begin(), ids.end());
  auto lastWithID = [&](Int64 id) -> const TLocalSide* {
    const auto after = std::upper_bound(ids.begin(), ids.end(), std::make_pair(id, SIZE_MAX));
    if (after == ids.begin() || std::prev(after)->first != id) return nullptr;
    return &locals[std::prev(after)->second];
  };
  auto lastOf = [&](const std::unordered_map<UnicodeStringView, size_t>& slots,
                    const std::vector<std::atomic<size_t>>& last,
                    const UnicodeString& key) -> const TLocalSide* {
    if (key.empty()) return nullptr;
    const auto at = slots.find(key);
    if (at == slots.end()) return nullptr;
    const size_t found = last[at->second].load(std::memory_order_relaxed);
    return found > 0 ? &locals[found - 1] : nullptr;
  };
  const size_t personalCount = cloud->PersonalCount;

  std::vector<TCloudCandidate> candidates;
  candidates.reserve(cloudFiles);
  std::unordered_map<Int64, size_t> shadowSlots;        // local id -> candidate standing in for it
  std::unordered_map<UnicodeString, size_t> cloudSums;  // checksum -> candidate of a personal library
  std::map<Int64, bool> matchedLocals;
  std::map<Int64, TForeignCopy> foreign;
  LongInt conflicts = 0;

  for (TCloudKaraokeLibraries::TLibrary& library : cloud->Libraries) {
    const bool personal = library.Personal;
    for (TCloudMetadataRead& r : library.Files) {
      if (r.Failure) std::rethrow_exception(r.Failure);
      TCloudCandidate c;
      c.Deet = std::move(r.Deet);
      c.CloudFileID = r.CloudFileID;
      c.Personal = personal;
      Int64 localID = r.OriginalID;
      const UnicodeString& md5 = r.FoldedMD5;

      bool matched = false;
      const TLocalSide* byID = localID > 0 ? lastWithID(localID) : nullptr;
      if (byID) {
        const TLocalSide& l = *byID;
        if (Trim(l.MD5).empty() || md5.empty()) {
          const UnicodeString localName = KaraokeMediaName(l.Relative.empty() ? l.Name : l.Relative);
          matched = !localName.empty() && SameText(localName, KaraokeMediaName(c.Deet.relative_file_name));
        } else {
          matched = SameText(Trim(l.MD5), md5);
        }
      }
      if (!matched) {
        if (const TLocalSide* byName = lastOf(nameSlots, lastNamed, r.LowerFullName)) {
          matched = true;
          localID = byName->ID;
        }
      }
      if (!matched) {
        if (const TLocalSide* bySum = lastOf(sumSlots, lastSummed, md5)) {
          matched = true;
          localID = bySum->ID;
        }
      }
      if (!matched && localID > 0 && !byID && !c.Deet.isPArc) {
        // Uploaded from another computer's song of that id.
        const UnicodeString name = LowerCase(KaraokeMediaName(c.Deet.relative_file_name));
        Int64 cloudID = c.Deet.paramfileid;
        if (cloudID < CLOUD_PARAM_ID_BASE && c.CloudFileID > 0) cloudID = CLOUD_PARAM_ID_BASE + c.CloudFileID;
        if (!name.empty() && cloudID >= CLOUD_PARAM_ID_BASE) {
          const auto f = foreign.find(localID);
          if (f == foreign.end()) {
            foreign[localID] = {name, c.CloudFileID, cloudID};
          } else if (!f->second.Name.empty()) {
            if (f->second.Name == name) {
              if (c.CloudFileID > f->second.FileID) {
                f->second.FileID = c.CloudFileID;
                f->second.CloudID = cloudID;
              }
            } else {
              f->second.Name.clear();
              f->second.CloudID = 0;
              ++conflicts;
            }
          }
        }
      }
      if (!matched) {
        if (c.Deet.isPArc) continue;
        if (!md5.empty()) {
          const auto reg = cloudSums.find(md5);
          if (!personal) {
            if (reg != cloudSums.end()) continue;  // a personal library holds this song
          } else if (reg != cloudSums.end()) {
            TCloudCandidate& earlier = candidates[reg->second];
            if (c.CloudFileID <= earlier.CloudFileID) continue;
            earlier.Keep = false;
          }
          // Only personal candidates are registered: the shared library's own duplicates stay.
          if (personal) cloudSums[md5] = candidates.size();
        }
      } else {
        matchedLocals[localID] = true;
        c.ShadowSource = lastWithID(localID)->SourceID;
        if (c.ShadowSource < 1 || c.Deet.isPArc) continue;
        const auto slot = shadowSlots.find(localID);
        if (slot != shadowSlots.end()) {
          TCloudCandidate& earlier = candidates[slot->second];
          if (earlier.Personal && !personal) continue;
          if (earlier.Personal == personal && c.CloudFileID <= earlier.CloudFileID) continue;
          earlier.Keep = false;
        }
        shadowSlots[localID] = candidates.size();
      }
      c.Keep = true;
      candidates.push_back(std::move(c));
    }
  }

  auto shadows = std::make_shared<std::unordered_map<Int64, LongInt>>();
  merge.Deets.reserve(candidates.size());
  for (TCloudCandidate& c : candidates) {
    if (!c.Keep) continue;
    if (c.ShadowSource > 0) (*shadows)[c.Deet.paramfileid] = c.ShadowSource;
    if (c.Personal) merge.PersonalCloudIDs.push_back(c.Deet.paramfileid);
    merge.Deets.push_back(std::move(c.Deet));
  }
  merge.CloudShadows = shadows;
  SortInt64s(merge.PersonalCloudIDs);
  for (const auto& [id, yes] : matchedLocals)
    if (yes) merge.LocalIDsInCloud.push_back(id);
  std::map<Int64, Int64> copies;
  for (const auto& [id, f] : foreign)
    if (!f.Name.empty() && f.CloudID >= CLOUD_PARAM_ID_BASE) copies[id] = f.CloudID;

  zp::Log(u"ExamineCloudKaraoke: " + IntToStr(static_cast<Int64>(merge.Deets.size())) + u" cloud entries, " +
          IntToStr(static_cast<Int64>(merge.PersonalCloudIDs.size())) + u" of them from " +
          IntToStr(static_cast<Int64>(personalCount)) + u" private libraries and " +
          IntToStr(static_cast<Int64>(shadows->size())) + u" standing in for song-folder songs; " +
          IntToStr(static_cast<Int64>(merge.LocalIDsInCloud.size())) + u" local songs have a cloud copy");
  zp::Log(u"ExamineCloudKaraoke: " + IntToStr(static_cast<Int64>(copies.size())) +
          u" other computers' songs play from their cloud copy (" + IntToStr(conflicts) +
          u" ids name different songs and are left out)");
  SetCloudCopiesOfForeignIDs(std::move(copies));
  return merge;
}

void TzpDJCatalogue::AppendCloudKaraoke(const TCloudKaraokeMerge& merge) {
  TObjectLockGuard lock(this);
  const TDeetsArrayPtr old = GetKaraokeDeets();
  // The local part is copied and the arrays exchanged under the old array's lock, so a pass worker's
  // write into it lands either before the copy (and is carried over) or finds the new array.
  old->Update([&](std::vector<TSongID3Deets>& entries) {
    size_t local = entries.size();
    while (local > 0 && entries[local - 1].paramfileid >= CLOUD_PARAM_ID_BASE) --local;
    std::vector<TSongID3Deets> fresh;
    fresh.reserve(local + merge.Deets.size());
    fresh.insert(fresh.end(), entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(local));
    fresh.insert(fresh.end(), merge.Deets.begin(), merge.Deets.end());
    LocalIDsInCloud = merge.LocalIDsInCloud;
    CloudShadows = merge.CloudShadows;
    PersonalCloudIDs = merge.PersonalCloudIDs;
    EntryTotal = static_cast<LongInt>(fresh.size());
    SetKaraokeDeets(MakeDeetsArray(std::move(fresh), old->Generation()));
  });
}

void TzpDJCatalogue::AppendCloudKaraoke() {
  AppendCloudKaraoke(ExamineCloudKaraoke());
}

UnicodeString TzpDJCatalogue::KaraokeSource(Int64 paramfileid) {
  // The lists are replaced whole under the object lock; the binary search runs under it too.
  TObjectLockGuard lock(this);
  if (paramfileid >= CLOUD_PARAM_ID_BASE)
    return SortedIndexOf(PersonalCloudIDs, paramfileid) >= 0 ? u"my cloud" : u"cloud";
  return SortedIndexOf(LocalIDsInCloud, paramfileid) >= 0 ? u"local/cloud" : u"local";
}

}  // namespace zp
