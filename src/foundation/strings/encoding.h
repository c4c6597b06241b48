// Quoting, escaping and encoding: turning text into a form another syntax accepts, and back. Every
// routine is a pure function of its arguments.
#pragma once

#include "foundation/objects/holders.h"
#include "foundation/objects/variant.h"
#include "foundation/strings/string_list.h"

namespace zp {

// Quoting.
UnicodeString Quote(UnicodeStringView s, UnicodeStringView sQuote = u"\"");
UnicodeString CommaQuote(UnicodeStringView s);
UnicodeString Unquote(UnicodeStringView s, UnicodeStringView quote = u"\"");
// Splits at the first quote, then at the next: before, between and after; true when both splits succeed.
bool SplitQuote(UnicodeStringView s, UnicodeStringView quote, UnicodeString& before, UnicodeString& after,
                UnicodeString& between);
// Replaces every item of the list by its double-quoted form, in place; returns the list's text.
UnicodeString Quote(TStrings* sl);
// Splits s at delimiter outside single- and double-quoted stretches (quotes stay in the parts; an
// empty part between two delimiters stays, a trailing empty one does not). With trimAndUnquote every
// part is trimmed and unquoted. The escape character has no effect. The caller owns the list.
TStringList* ParseStringMultiQuoted(UnicodeStringView s, bool trimAndUnquote, UnicodeStringView delimiter,
                                    WideChar escapeChar = u'\\');
IPtr<IHolder<TStringList>> ParseStringMultiQuotedH(UnicodeStringView s, bool trimAndUnquote,
                                                   UnicodeStringView delimiter, WideChar escapeChar = u'\\');

// JSON string escaping (no surrounding quotes).
UnicodeString JSEscape(UnicodeStringView s);
// A variant as a JSON value: NULL, quoted escaped text (texts, dates and other non-numeric kinds),
// 1/0 for Booleans, bare numbers (and the empty text for an empty variant).
UnicodeString VArtoJSONStorage(const Variant& v);

// SQL string literals: the caller puts the result between single quotes.
UnicodeString SQLEscape(UnicodeStringView s);
UnicodeString SQLUnescape(UnicodeStringView s);

// Percent-encoding of the UTF-8 bytes; the 71 URL-safe characters are copied, a space is "%20".
std::string UrlEncode(UnicodeStringView s);
UnicodeString FileNameEncode(UnicodeStringView s);

// HTML and XML character references.
UnicodeString HTMLDecode(UnicodeStringView s);
UnicodeString AmpDecode(UnicodeStringView s);
UnicodeString AmpEncode(UnicodeStringView s);
UnicodeString UnicodeToHTML(UnicodeStringView s);
UnicodeString ReplaceXMLCharacters(UnicodeStringView s);

// Hexadecimal forms.
UnicodeString StringTohex(UnicodeStringView s);
// Raises EConvertError at the first pair that is not a hexadecimal number.
UnicodeString HextoString(UnicodeStringView sHexString);
// Two-line dump of the code units (character line, code line).
UnicodeString HexEncode(UnicodeStringView s);

// Backquote escapes of templates and console texts.
UnicodeString cEnc(UnicodeStringView s);
UnicodeString CleanInjection(UnicodeStringView s);
UnicodeString UnCleanInjection(UnicodeStringView s);
// Displayed length (UTF-8 bytes) of a text whose backquote-delimited stretches are control codes.
NativeInt GetUnescapedLength(UnicodeStringView s, UnicodeStringView delimiter = u"`");
UnicodeString RichEsc(UnicodeStringView s);

// Light scramblers (each its own inverse) and identities.
UnicodeString SimpleOb(UnicodeStringView s);
UnicodeString DifferentOb(UnicodeStringView s);
UnicodeString Scramble(UnicodeStringView s);
UnicodeString Unscramble(UnicodeStringView s);
UnicodeString MakeThreadSafe(UnicodeStringView s);

// MD5 of the UTF-8 bytes as 32 lower-case hexadecimal digits.
UnicodeString HashOf(UnicodeStringView S);

// Replaces every occurrence of `from` (non-empty) in s by `to`, left to right, in one pass.
UnicodeString ReplaceAll(UnicodeStringView s, UnicodeStringView from, UnicodeStringView to);

}  // namespace zp
