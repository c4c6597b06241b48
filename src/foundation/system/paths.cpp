#include "foundation/system/paths.h"

#include <unistd.h>

#include <climits>
#include <string>

#include "foundation/strings/sysutils.h"
#include "foundation/strings/utf.h"

namespace zp {

UnicodeString DLLName() {
  char buf[PATH_MAX + 1];
  const ssize_t n = readlink("/proc/self/exe", buf, PATH_MAX);
  if (n <= 0) return u"";
  return UTF8ToString(std::string_view(buf, static_cast<size_t>(n)));
}

UnicodeString PackageName() {
  return DLLName();
}

UnicodeString DLLPath() {
  UnicodeString name = DLLName();
  const auto p = name.rfind(u'/');
  return p == UnicodeString::npos ? UnicodeString(u"/") : name.substr(0, p + 1);
}

bool IsDLL() {
  const UnicodeString name = DLLName();
  const auto slash = name.rfind(u'/');
  const auto dot = name.rfind(u'.');
  if (dot == UnicodeString::npos || (slash != UnicodeString::npos && dot < slash)) return false;
  return SameText(UnicodeStringView(name).substr(dot), u".so");
}

}  // namespace zp
