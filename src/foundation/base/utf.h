// Conversions between the system's UTF-16 text and UTF-8 at the edges (files, sockets, the OS).
#pragma once

#include "foundation/base/types.h"

namespace zp {

// Decodes UTF-8; malformed sequences become U+FFFD. Code points above U+FFFF become surrogate pairs.
UnicodeString UTF8ToString(std::string_view s);
// UTF8ToString into out, which keeps its room: for readers that decode many values one after another.
void AssignUTF8(UnicodeString& out, std::string_view s);
// Encodes UTF-16 as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string StringToUTF8(UnicodeStringView s);
// Appends s to out as UTF-8 (an unpaired surrogate as U+FFFD), reusing out's room: for writers that
// build one buffer from many pieces.
void AppendUTF8(std::string& out, UnicodeStringView s);
// For writers that size their buffer first: the most bytes s takes as UTF-8 (three per unit outside
// ASCII), and s written as UTF-8 at out, which has that much room; returns the end. The bytes are
// those of AppendUTF8.
size_t UTF8Room(UnicodeStringView s);
char* PutUTF8(char* out, UnicodeStringView s);

// Short forms used when building messages.
inline UnicodeString U(std::string_view s) {
  return UTF8ToString(s);
}
inline std::string U8(UnicodeStringView s) {
  return StringToUTF8(s);
}

}  // namespace zp
