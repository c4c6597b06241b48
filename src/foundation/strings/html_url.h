// Web text routines that work without a full parser: removing style blocks, comments, tag pairs and
// tags, reading one attribute of a tag, page names and query parameters of URLs, MIME classification,
// MAC addresses and a pattern test at a position. Positions here are one-based. Pure functions.
#pragma once

#include "foundation/objects/holders.h"
#include "foundation/base/types.h"
#include "foundation/strings/string_list.h"

namespace zp {

// The links of s: its lines (CR or CR LF separated) from the last to the first; in each line every
// "https://…" link, then (unless secureOnly) every "http://…" link, each ending at the next double
// quote. A link without a closing double quote ends the search of its line. terminator is accepted for
// callers but links always end at the double quote.
IPtr<IHolder<TStringList>> ExtractLinksFromText(UnicodeStringView s, bool secureOnly,
                                                WideChar terminator = u'"');
// Replaces every "<style" (any case) through the next "/style>" (exact case) by one space; without an
// end marker everything from "<style" on becomes the space.
UnicodeString QuickStyleRemoval(UnicodeStringView s);
// Deletes every StartTag (any case) through the first EndTag (any case) at or after it; without one only
// the start tag. Linear time for tags of a few characters.
UnicodeString RemoveTagContent(UnicodeStringView S, UnicodeStringView StartTag, UnicodeStringView EndTag);
// Deletes every "<!--" through the first "-->" after it; without one only the "<!--". Linear time.
UnicodeString RemoveComments(UnicodeStringView S);
// Drops every "<" through the next ">" and any stray ">".
UnicodeString StripHTMLTags(UnicodeStringView S);
// The value of attribute Attr (any case) in the attribute text of a tag, entity-decoded; "" when it is
// missing or has no value.
UnicodeString ExtractAttr(UnicodeStringView TagText, UnicodeStringView Attr);
// The text without its tags (the eight-bit toolkit's tag stripper).
UnicodeString HTMLToPlainText(UnicodeStringView html);
// Runs of spaces collapsed to one, then blanks trimmed at both ends.
UnicodeString AmazonHEaderTrim(UnicodeStringView s);
// The text after the last "/" (the whole text without one).
UnicodeString GetPageNameFromURL(UnicodeStringView sURL);
// Appends a parameter with "?" or "&" as fits (see the implementation notes).
UnicodeString AppendURLParam(bool bStandAlone, UnicodeStringView sURLorExistingParams,
                             UnicodeStringView sParam);
// "&" becomes "and", LF is removed, CR becomes "&".
UnicodeString PairsToParams(UnicodeStringView sPairs);
// False for "image…", "audio…" and anything containing "octet" (any case).
bool IsTextMime(UnicodeStringView s);
// "0A-1B-2C-3D-4E-5F" from 11 or 12 hex digits (with or without "-").
UnicodeString ExpandMacAddress(UnicodeStringView sMac);
// True when s holds sPattern exactly at one-based iPos.
bool AtPattern(Int64 iPos, UnicodeStringView sPattern, UnicodeStringView s);

}  // namespace zp
