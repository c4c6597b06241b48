// Folder paths and listings of the toolkit-drawn folder picker and open/save dialog (POSIX paths).
#pragma once

#include <functional>
#include <vector>

#include "foundation/base/types.h"

namespace zp::lcl {

// The path without trailing separators (the root stays "/").
UnicodeString TrimFolderPath(UnicodeString path);
// The folder above; "/" above a top folder, empty above the root or for a relative name.
UnicodeString ParentFolder(const UnicodeString& folder);
UnicodeString JoinFolder(const UnicodeString& folder, const UnicodeString& name);
// The visible entries of folder (no dot names), each list sorted: folders (links to folders included),
// and, when files is given, the other entries that keep passes.
void ListDialogFolder(const UnicodeString& folder, std::vector<UnicodeString>& folders,
                      std::vector<UnicodeString>* files = nullptr,
                      const std::function<bool(const UnicodeString&)>& keep = {});

}  // namespace zp::lcl
