// Private helpers of the files area: the symbolic-link test and the guard that keeps recursive walks from
// visiting one folder twice (link cycles).
#pragma once

#include <sys/stat.h>

#include <set>
#include <utility>

#include "foundation/base/types.h"
#include "foundation/base/utf.h"
#include "foundation/platform/paths.h"

namespace zp::files_detail {

inline bool IsSymLink(UnicodeStringView name) {
  UnicodeString n(name);
  while (n.size() > 1 && n.back() == u'/') n.pop_back();
  struct stat st;
  return ::lstat(StringToUTF8(n).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Remembers the folders a walk entered, by device and inode, so that a link cycle ends the walk.
class TWalkGuard {
 public:
  // False when the folder was entered before (or cannot be examined).
  bool Enter(UnicodeStringView folder) {
    struct stat st;
    if (::stat(StringToUTF8(folder).c_str(), &st) != 0) return true;  // a missing folder lists as empty
    return FSeen.insert({st.st_dev, st.st_ino}).second;
  }

 private:
  std::set<std::pair<dev_t, ino_t>> FSeen;
};

}  // namespace zp::files_detail
