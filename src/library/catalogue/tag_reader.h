// Tags of media files, read with TagLib. Only the types the catalogue reads tags of are opened (mp3,
// flac, ogg, ape, wv, mpc, tta, wma, wav, extension case ignored); every other file, a missing file and
// a file TagLib cannot read give no tags. Safe to call from many threads at once (each call reads its
// own file).
#pragma once

#include "foundation/base/types.h"

namespace zp {

struct TFileTags {
  bool found = false;  // a tag reader opened the file
  UnicodeString title;
  UnicodeString artist;
  UnicodeString genre;
  UnicodeString year;  // empty for year 0
};

TFileTags ReadFileTags(UnicodeStringView path);
// Whether ReadFileTags opens files of this extension (with its dot, case ignored).
bool TagReaderKnowsExtension(UnicodeStringView ext);

}  // namespace zp
