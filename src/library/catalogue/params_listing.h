// The listing of the catalogue's metadata files (".params", ".parc") below the params folder, as the
// loading passes read them: every file of the extension in the folder and its subfolders, sorted by full
// path with ASCII case ignored. The folder's own subfolders are walked on the parallel loop.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/base/types.h"
#include "foundation/files/directory.h"

namespace zp {

// Says whether a listed file (its full name) belongs in the listing.
using TListingFilter = std::function<bool(const UnicodeString& fullName)>;

// What a listing keeps for the next listing of the same folder: the files below each of its subfolders
// with the status of every folder walked for them. A subfolder is walked again when any of those
// folders changed (device, inode, size or modification time), when its walk met a link or an entry of
// unknown kind (a link's target can change while its folder stays as it was), or when one of its
// folders had been modified not well before the walk (a change in the same tick of the clock leaves
// the time as it was).
struct TListingKept {
  struct TFolder {
    std::string Path;
    QWord Device = 0, Inode = 0;
    Int64 Size = 0, Seconds = 0, Nanoseconds = 0;
  };
  struct TPiece {
    std::vector<TFolder> Folders;
    TFileInfoList Files;
    LongInt Dropped = 0;
  };
  std::mutex Lock;
  std::string Key;  // the folder, the extension and the filter the pieces were listed with
  std::map<std::string, std::shared_ptr<const TPiece>> Pieces;  // by subfolder name
};

// The files whose names end with ext (ASCII case ignored) below folder, subfolders included, sorted by
// full path with ASCII case ignored (byte order otherwise). A symbolic link is never followed into
// another folder (a link loop cannot recurse); a link to a file counts as that file. With keep given,
// only the files it accepts are listed, in the same order, and *dropped (when given) counts the others.
std::shared_ptr<TFileInfoList> ListMetadataFiles(const UnicodeString& folder, std::string_view ext,
                                                 const TListingFilter& keep = nullptr,
                                                 LongInt* dropped = nullptr);
// The same, with the subfolders unchanged since the listing kept (for the same folder, ext and
// filterKey, which names the filter) taken from it; it then keeps this listing's.
std::shared_ptr<TFileInfoList> ListMetadataFiles(const UnicodeString& folder, std::string_view ext,
                                                 const TListingFilter& keep, LongInt* dropped,
                                                 TListingKept& kept, const std::string& filterKey);

}  // namespace zp
