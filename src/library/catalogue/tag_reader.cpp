/*
 * Turns TagLib's view of a file into UnicodeString fields. The extension check comes first, so a
 * path with another ending never reaches TagLib, and a file that gives no tags returns the default
 * TFileTags with found false.
 */
#include "library/catalogue/tag_reader.h"

#include <taglib/fileref.h>
#include <taglib/tag.h>
#include <taglib/tstring.h>

#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"

namespace zp {

namespace {

UnicodeString ExtensionOf(UnicodeStringView path) {
  const size_t dot = path.rfind(u'.');
  const size_t slash = path.find_last_of(u"/\\");
  // A dot before the last separator belongs to a folder: "/a.b/song" gives no extension,
  // "/a.b/song.mp3" gives ".mp3".
  if (dot == UnicodeStringView::npos || (slash != UnicodeStringView::npos && dot < slash)) return u"";
  return UnicodeString(path.substr(dot));
}

UnicodeString FromTagLib(const TagLib::String& s) {
  // The argument true asks TagLib for UTF-8; its default is Latin-1, which would lose other
  // letters.
  return UTF8ToString(s.to8Bit(true));
}

}  // namespace

bool TagReaderKnowsExtension(UnicodeStringView ext) {
  static const char16_t* const kKnown[] = {u".mp3", u".flac", u".ogg", u".ape", u".wv",
                                           u".mpc", u".tta",  u".wma", u".wav"};
  for (const char16_t* k : kKnown)
    if (SameText(ext, k)) return true;
  return false;
}

TFileTags ReadFileTags(UnicodeStringView path) {
  TFileTags tags;
  if (!TagReaderKnowsExtension(ExtensionOf(path))) return tags;
  const std::string name = StringToUTF8(path);
  // No audio properties: only the tags are read.
  TagLib::FileRef ref(name.c_str(), false);
  if (ref.isNull() || !ref.tag()) return tags;
  const TagLib::Tag* t = ref.tag();
  tags.found = true;
  tags.title = FromTagLib(t->title());
  tags.artist = FromTagLib(t->artist());
  tags.genre = FromTagLib(t->genre());
  if (t->year() != 0) tags.year = IntToStr(static_cast<Int64>(t->year()));
  return tags;
}

}  // namespace zp
