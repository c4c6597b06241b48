// Private helpers of the files area: the symbolic-link test and the guard that keeps recursive walks from
// visiting one folder twice (link cycles).
#pragma once

#include <set>
#include <utility>

#include "foundation/base/types.h"
#include "foundation/base/utf.h"
#include "foundation/platform/file_system.h"
#include "foundation/platform/paths.h"

namespace zp::files_detail {

inline bool IsSymLink(UnicodeStringView name) {
  UnicodeString n(name);
  while (n.size() > 1 && n.back() == u'/') n.pop_back();
  fsys::TFileStatus st;
  return fsys::LinkStat(StringToUTF8(n), st) && st.IsLink();
}

// Remembers the folders a walk entered, by device and inode, so that a link cycle ends the walk.
class TWalkGuard {
 public:
  // False when the folder was entered before (or cannot be examined).
  bool Enter(UnicodeStringView folder) {
    fsys::TFileStatus st;
    if (!fsys::Stat(StringToUTF8(folder), st)) return true;  // a missing folder lists as empty
    return FSeen.insert({st.Device, st.Inode}).second;
  }

 private:
  std::set<std::pair<QWord, QWord>> FSeen;
};

}  // namespace zp::files_detail
