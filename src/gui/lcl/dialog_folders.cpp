/*
 * Handles folder paths as text with "/" separators and reads a folder into sorted lists.
 * ListDialogFolder is the one that touches the disk, using JoinFolder for the paths it checks.
 */
#include "gui/lcl/dialog_folders.h"

#include <algorithm>

#include "foundation/base/utf.h"
#include "foundation/platform/directory_reader.h"
#include "foundation/platform/paths.h"

namespace zp::lcl {

UnicodeString TrimFolderPath(UnicodeString path) {
  while (path.size() > 1 && path.back() == u'/') path.pop_back();
  return path;
}

// "/a/b" gives "/a" and "/a" gives "/". Trim the path first: "/a/" would give "/a", the same
// folder.
UnicodeString ParentFolder(const UnicodeString& folder) {
  const size_t p = folder.find_last_of(u'/');
  if (p == UnicodeString::npos || folder == u"/") return {};
  return p == 0 ? UnicodeString(u"/") : folder.substr(0, p);
}

UnicodeString JoinFolder(const UnicodeString& folder, const UnicodeString& name) {
  return folder == u"/" ? u"/" + name : folder + u"/" + name;
}

void ListDialogFolder(const UnicodeString& folder, std::vector<UnicodeString>& folders,
                      std::vector<UnicodeString>* files,
                      const std::function<bool(const UnicodeString&)>& keep) {
  folders.clear();
  if (files) files->clear();
  fsys::TDirectoryReader reader(U8(folder));
  fsys::TDirectoryEntry e;
  while (reader.IsOpen() && reader.Next(e)) {
    if (!e.Name || e.Name[0] == '.') continue;
    const UnicodeString name = U(e.Name);
    // An entry that is neither a directory nor a regular file, such as a link, is looked up by its
    // path to see whether it leads to a folder; regular files skip that extra lookup.
    const bool dir = e.Kind == fsys::fkDirectory ||
                     (e.Kind != fsys::fkRegular && DirectoryExists(JoinFolder(folder, name)));
    if (dir)
      folders.push_back(name);
    else if (files && (!keep || keep(name)))
      files->push_back(name);
  }
  std::sort(folders.begin(), folders.end());
  if (files) std::sort(files->begin(), files->end());
}

}  // namespace zp::lcl
