#include "library/catalogue/params_listing.h"

#include <strings.h>

#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "foundation/base/utf.h"
#include "foundation/commands/parallel_loops.h"
#include "foundation/platform/directory_reader.h"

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

// Collects the files whose names end with ext below the folder into out (unsorted).
void CollectFiles(const std::string& folder, std::string_view ext, std::vector<std::string>& out) {
  fsys::TDirectoryReader reader(folder);
  if (!reader.IsOpen()) return;
  fsys::TDirectoryEntry e;
  while (reader.Next(e)) {
    if (IsDotEntry(e.Name)) continue;
    std::string path = folder;
    path += '/';
    path += e.Name;
    const fsys::TFileKind kind = KindOf(e, path);
    if (kind == fsys::fkDirectory) {
      CollectFiles(path, ext, out);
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

std::shared_ptr<TFileInfoList> ListMetadataFiles(const UnicodeString& folder, std::string_view ext,
                                                 const TListingFilter& keep, LongInt* dropped) {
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
  // Each piece walked, sorted and made into records on the parallel loop.
  ForX(0, static_cast<Int64>(pieces.size()), 1, 1,
       [&](Int64 p) {
         TPiece& piece = pieces[static_cast<size_t>(p)];
         try {
           std::vector<std::string> paths;
           for (size_t i = piece.First; i < piece.First + piece.Count; ++i) {
             if (top[i].Folder)
               CollectFiles(top[i].Path, ext, paths);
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
  list->reserve(total);
  for (TPiece& piece : pieces)
    list->insert(list->end(), std::make_move_iterator(piece.Files.begin()),
                 std::make_move_iterator(piece.Files.end()));
  return list;
}

}  // namespace zp
