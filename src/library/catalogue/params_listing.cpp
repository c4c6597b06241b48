#include "library/catalogue/params_listing.h"

#include <strings.h>

#include <algorithm>
#include <ctime>
#include <exception>
#include <string>
#include <vector>

#include "foundation/base/utf.h"
#include "foundation/commands/parallel_loops.h"
#include "foundation/platform/directory_reader.h"
#include "foundation/platform/file_system.h"

namespace zp {

namespace {

bool HasExtension(const char* name, std::string_view ext) {
  const size_t n = std::char_traits<char>::length(name);
  return n >= ext.size() && ::strncasecmp(name + n - ext.size(), ext.data(), ext.size()) == 0;
}

// The entry's kind: from the folder listing, else from lstat (fkUnknown when that fails too).
fsys::TFileKind KindOf(const fsys::TDirectoryEntry& e, const std::string& path) {
  if (e.Kind != fsys::fkUnknown) return e.Kind;
  fsys::TFileStatus st;
  return fsys::LinkStat(path, st) ? st.Kind : fsys::fkUnknown;
}

// A file entry that is listed: a regular file, or a link to one.
bool ListedFile(fsys::TFileKind kind, const std::string& path) {
  if (kind == fsys::fkLink) {
    fsys::TFileStatus st;
    return fsys::Stat(path, st) && st.Kind == fsys::fkRegular;
  }
  return kind == fsys::fkRegular;
}

bool IsDotEntry(const char* name) {
  return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// The folder's status as a kept listing compares it; false when it cannot be read.
bool FolderStatus(const std::string& path, TListingKept::TFolder& f) {
  fsys::TFileStatus st;
  if (!fsys::Stat(path, st) || !st.IsDirectory()) return false;
  f.Path = path;
  f.Device = st.Device;
  f.Inode = st.Inode;
  f.Size = st.Size;
  f.Seconds = st.Modified.Seconds;
  f.Nanoseconds = st.Modified.Nanoseconds;
  return true;
}

bool SameFolder(const TListingKept::TFolder& a, const TListingKept::TFolder& b) {
  return a.Device == b.Device && a.Inode == b.Inode && a.Size == b.Size && a.Seconds == b.Seconds &&
         a.Nanoseconds == b.Nanoseconds;
}

// What a walk records for a kept listing: every folder's status, taken before the folder is read (a
// change after it shows as a changed status next time), and whether the walk can be kept at all.
struct TWalkRecord {
  std::vector<TListingKept::TFolder> Folders;
  bool Keepable = true;
  Int64 KeepBefore = 0;  // a folder modified at or after this second is not kept
};

// Collects the files whose names end with ext below the folder into out (unsorted).
void CollectFiles(const std::string& folder, std::string_view ext, std::vector<std::string>& out,
                  TWalkRecord* record = nullptr) {
  if (record && record->Keepable) {
    TListingKept::TFolder f;
    if (FolderStatus(folder, f) && f.Seconds < record->KeepBefore)
      record->Folders.push_back(std::move(f));
    else
      record->Keepable = false;
  }
  fsys::TDirectoryReader reader(folder);
  if (!reader.IsOpen()) {
    if (record) record->Keepable = false;
    return;
  }
  fsys::TDirectoryEntry e;
  while (reader.Next(e)) {
    if (IsDotEntry(e.Name)) continue;
    std::string path = folder;
    path += '/';
    path += e.Name;
    if (record && e.Kind != fsys::fkDirectory && e.Kind != fsys::fkRegular) record->Keepable = false;
    const fsys::TFileKind kind = KindOf(e, path);
    if (kind == fsys::fkDirectory) {
      CollectFiles(path, ext, out, record);
      continue;
    }
    if (HasExtension(e.Name, ext) && ListedFile(kind, path)) out.push_back(std::move(path));
  }
}

bool PathBefore(const std::string& x, const std::string& y) {
  return ::strcasecmp(x.c_str(), y.c_str()) < 0;
}

// One entry of the listed folder itself: a file of the extension, or a subfolder.
struct TTopEntry {
  std::string Key;  // the name; a folder's with "/" after it
  std::string Path;
  bool Folder = false;
};

// A piece of the listing: top entries whose keys differ only in letter case (almost always one). The
// paths below two pieces never interleave in the sorted listing: they compare as the pieces' keys do.
struct TPiece {
  size_t First = 0, Count = 0;  // its top entries
  TFileInfoList Files;
  LongInt Dropped = 0;
  std::exception_ptr Failure;
};

}  // namespace

namespace {

std::shared_ptr<TFileInfoList> ListFiles(const UnicodeString& folder, std::string_view ext,
                                         const TListingFilter& keep, LongInt* dropped, TListingKept* kept,
                                         const std::string& filterKey) {
  if (dropped) *dropped = 0;
  auto list = std::make_shared<TFileInfoList>();
  std::string root = StringToUTF8(folder);
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  std::vector<TTopEntry> top;
  {
    fsys::TDirectoryReader reader(root);
    if (!reader.IsOpen()) return list;
    fsys::TDirectoryEntry e;
    while (reader.Next(e)) {
      if (IsDotEntry(e.Name)) continue;
      TTopEntry t;
      t.Path = root + '/' + e.Name;
      const fsys::TFileKind kind = KindOf(e, t.Path);
      t.Folder = kind == fsys::fkDirectory;
      if (!t.Folder && !(HasExtension(e.Name, ext) && ListedFile(kind, t.Path))) continue;
      t.Key = e.Name;
      if (t.Folder) t.Key += '/';
      top.push_back(std::move(t));
    }
  }
  // A full path compares as its top entry's key does against any path below another top entry, unless
  // the two keys differ only in letter case: such entries are listed together as one piece.
  std::sort(top.begin(), top.end(),
            [](const TTopEntry& x, const TTopEntry& y) { return PathBefore(x.Key, y.Key); });
  std::vector<TPiece> pieces;
  for (size_t i = 0; i < top.size(); ++i) {
    if (pieces.empty() || ::strcasecmp(top[i - 1].Key.c_str(), top[i].Key.c_str()) != 0)
      pieces.emplace_back().First = i;
    ++pieces.back().Count;
  }
  // The pieces the last listing of this folder kept (a piece of one subfolder can be kept), and those
  // this listing keeps.
  std::map<std::string, std::shared_ptr<const TListingKept::TPiece>> before, after;
  std::string keptKey;
  if (kept) {
    keptKey = root + '\n' + std::string(ext) + '\n' + filterKey;
    std::lock_guard g(kept->Lock);
    if (kept->Key == keptKey) before = kept->Pieces;
  }
  std::vector<std::shared_ptr<const TListingKept::TPiece>> keeping(kept ? pieces.size() : 0);
  const Int64 keepBefore = static_cast<Int64>(std::time(nullptr)) - 2;
  // Each piece walked, sorted and made into records on the parallel loop.
  ForX(0, static_cast<Int64>(pieces.size()), 1, 1,
       [&](Int64 p) {
         TPiece& piece = pieces[static_cast<size_t>(p)];
         try {
           const bool one = kept && piece.Count == 1 && top[piece.First].Folder;
           if (one) {
             const auto it = before.find(top[piece.First].Key);
             if (it != before.end()) {
               const TListingKept::TPiece& was = *it->second;
               bool same = true;
               for (const TListingKept::TFolder& f : was.Folders) {
                 TListingKept::TFolder now;
                 if (!FolderStatus(f.Path, now) || !SameFolder(f, now)) {
                   same = false;
                   break;
                 }
               }
               if (same) {
                 piece.Files = was.Files;
                 piece.Dropped = was.Dropped;
                 keeping[static_cast<size_t>(p)] = it->second;
                 return;
               }
             }
           }
           TWalkRecord record;
           record.KeepBefore = keepBefore;
           std::vector<std::string> paths;
           for (size_t i = piece.First; i < piece.First + piece.Count; ++i) {
             if (top[i].Folder)
               CollectFiles(top[i].Path, ext, paths, one ? &record : nullptr);
             else
               paths.push_back(top[i].Path);
           }
           std::sort(paths.begin(), paths.end(), PathBefore);
           piece.Files.reserve(paths.size());
           for (const std::string& path : paths) {
             auto info = std::make_shared<TFileInformation>();
             info->FullName = UTF8ToString(path);
             if (keep && !keep(info->FullName)) {
               ++piece.Dropped;
               continue;
             }
             piece.Files.push_back(std::move(info));
           }
           if (one && record.Keepable) {
             auto k = std::make_shared<TListingKept::TPiece>();
             k->Folders = std::move(record.Folders);
             k->Files = piece.Files;
             k->Dropped = piece.Dropped;
             keeping[static_cast<size_t>(p)] = std::move(k);
           }
         } catch (...) {
           piece.Failure = std::current_exception();
         }
       },
       {fxLimit32Threads});
  size_t total = 0;
  for (const TPiece& piece : pieces) {
    if (piece.Failure) std::rethrow_exception(piece.Failure);
    total += piece.Files.size();
    if (dropped) *dropped += piece.Dropped;
  }
  if (kept) {
    for (size_t p = 0; p < pieces.size(); ++p)
      if (keeping[p]) after.emplace(top[pieces[p].First].Key, std::move(keeping[p]));
    std::lock_guard g(kept->Lock);
    kept->Key = keptKey;
    kept->Pieces = std::move(after);
  }
  list->reserve(total);
  for (TPiece& piece : pieces)
    list->insert(list->end(), std::make_move_iterator(piece.Files.begin()),
                 std::make_move_iterator(piece.Files.end()));
  return list;
}

}  // namespace

std::shared_ptr<TFileInfoList> ListMetadataFiles(const UnicodeString& folder, std::string_view ext,
                                                 const TListingFilter& keep, LongInt* dropped) {
  return ListFiles(folder, ext, keep, dropped, nullptr, {});
}

std::shared_ptr<TFileInfoList> ListMetadataFiles(const UnicodeString& folder, std::string_view ext,
                                                 const TListingFilter& keep, LongInt* dropped,
                                                 TListingKept& kept, const std::string& filterKey) {
  return ListFiles(folder, ext, keep, dropped, &kept, filterKey);
}

}  // namespace zp
