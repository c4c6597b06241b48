#include "library/catalogue/source_scan_skip.h"

#include "foundation/base/sysutils.h"
#include "foundation/platform/paths.h"
#include "library/sources/song_sources.h"

namespace zp {

namespace {

bool StartsTextAt(UnicodeStringView text, UnicodeStringView prefix) {
  return text.size() >= prefix.size() && SameText(text.substr(0, prefix.size()), prefix);
}

// The last element of a folder path that ends with the separator.
UnicodeString LastElement(const UnicodeString& slashed) {
  UnicodeString s = slashed;
  while (!s.empty() && s.back() == u'/') s.pop_back();
  const size_t at = s.rfind(u'/');
  return at == UnicodeString::npos ? s : s.substr(at + 1);
}

}  // namespace

bool SourceScanSkipsFolder(LongInt sourceID, UnicodeStringView root, UnicodeStringView folder,
                           UnicodeStringView karaokePath) {
  const UnicodeString r = Slash(root);
  const UnicodeString f = Slash(folder);
  // A nested source is scanned on its own.
  for (const TSongSource& s : SongSources()) {
    if (s.id == sourceID || s.root.empty()) continue;
    const UnicodeString other = Slash(s.root);
    if (other.size() > r.size() && StartsTextAt(other, r) && StartsTextAt(f, other)) return true;
  }
  if (sourceID <= 0) return false;
  const UnicodeString name = LastElement(f);
  if (StartsTextAt(name, u"$") || SameText(name, u"RECYCLER") ||
      SameText(name, u"System Volume Information") || StartsTextAt(name, u".Trash") ||
      StartsTextAt(name, u"extracted-"))
    return true;
  // The karaoke folder inside a source is the catalogue's own.
  if (!karaokePath.empty()) {
    const UnicodeString k = Slash(karaokePath);
    if (k.size() > r.size() && StartsTextAt(k, r) && StartsTextAt(f, k)) return true;
  }
  return false;
}

}  // namespace zp
