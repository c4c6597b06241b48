// The listing of the catalogue's metadata files (".params", ".parc") below the params folder, as the
// loading passes read them: every file of the extension in the folder and its subfolders, sorted by full
// path with ASCII case ignored. The folder's own subfolders are walked on the parallel loop.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "foundation/base/types.h"
#include "foundation/files/directory.h"

namespace zp {

// Says whether a listed file (its full name) belongs in the listing.
using TListingFilter = std::function<bool(const UnicodeString& fullName)>;

// The files whose names end with ext (ASCII case ignored) below folder, subfolders included, sorted by
// full path with ASCII case ignored (byte order otherwise). A symbolic link is never followed into
// another folder (a link loop cannot recurse); a link to a file counts as that file. With keep given,
// only the files it accepts are listed, in the same order, and *dropped (when given) counts the others.
std::shared_ptr<TFileInfoList> ListMetadataFiles(const UnicodeString& folder, std::string_view ext,
                                                 const TListingFilter& keep = nullptr,
                                                 LongInt* dropped = nullptr);

}  // namespace zp
