// Texts into string lists and back: the ParseString family, the quote-aware parser, trimming and
// numeric-range parsers, line splitters and the TrustyText forms, incremental extraction, joining,
// field isolation, character groups, short-message packing and delimiter helpers.
//
// A routine returning a TStringList* hands it to the caller; the H forms return it in a holder.
#pragma once

#include <vector>

#include "foundation/objects/holders.h"
#include "foundation/strings/string_list.h"

namespace zp {

// ---- by separator ----

// Clears list and adds the pieces between occurrences of c: empty pieces stay, a trailing c gives a
// trailing empty piece, an empty text gives no piece.
void ParseString(UnicodeStringView s, WideChar c, TStrings* list);
TStringList* ParseString(UnicodeStringView s, WideChar c);
IPtr<IHolder<TStringList>> ParseStringH(UnicodeStringView s, WideChar c);
// The string form: a one-character separator uses the character form; a longer one gives one empty
// piece for an empty text. An empty separator gives the whole text as one piece.
void ParseString(UnicodeStringView s, UnicodeStringView sSep, TStrings* list);
TStringList* ParseString(UnicodeStringView s, UnicodeStringView sSep);
IPtr<IHolder<TStringList>> ParseStringH(UnicodeStringView s, UnicodeStringView sSep);
// Clears list; adds the trimmed pieces that are not empty (a non-empty last rest is added trimmed
// even when the trim empties it).
void ParseString2(UnicodeStringView s, UnicodeStringView sSep, TStrings* list);
// As ParseString2 without clearing, expanding pieces with a hyphen by ParseNumericRange.
void ParseNumericStringWithRanges(UnicodeStringView s, UnicodeStringView sSep, TStrings* list);
// Adds every integer from the number before the first hyphen to the one after it (nothing when the
// second is smaller). A bound that is not an integer raises EConvertError; so does a range of more
// than 1,000,000 numbers, before anything is added.
void ParseNumericRange(UnicodeStringView s, UnicodeStringView sSep, TStrings* list);
// Without clearing: every piece between occurrences of c and the (possibly empty) rest; nothing for
// an empty text.
void CrackDelimitedString(UnicodeStringView s, WideChar c, TStrings* list);
// Pieces between separators outside quoted stretches: quote characters stay in the pieces, the
// escape character inside quotes is removed, a trailing separator adds nothing.
TStringList* ParseStringNotIn(UnicodeStringView s, WideChar cSep, WideChar cQuote, WideChar cEscape);
IPtr<IHolder<TStringList>> ParseStringNotInH(UnicodeStringView s, WideChar cSep, WideChar cQuote,
                                             WideChar cEscape);
// ParseStringNotIn with the double quote and the backslash; the third argument is not used.
TStringList* SplitStringIntoStringList(UnicodeStringView s, WideChar cDelimiter = u' ',
                                       WideChar bRespectQuote = 0);
// Superseded splitter: cuts at cDelimiter outside stretches between cQuote characters, trims the
// last piece and removes the enclosing quote characters of a quoted piece.
TStringList* SplitStringIntoStringList_BAD(UnicodeStringView s, WideChar cDelimiter, WideChar cQuote);

// ---- lines ----

// CR, LF or CR LF: the line break that s uses (CR when it has none).
UnicodeString DetectNewLineDelimiter(UnicodeStringView s);
// Pieces between occurrences of sDelim, found by halving passes; with CR as delimiter an LF directly
// after a CR goes with it. An empty text gives one empty piece.
TStringList* ParseString_Quick(UnicodeStringView s, UnicodeStringView sDelim);
// ParseString_Quick(s, CR).
TStringList* StringToStringList(UnicodeStringView s);
IPtr<IHolder<TStringList>> StringToStringListH_Quick(UnicodeStringView s);
// A new list whose TrustyText is s.
IPtr<IHolder<TStringList>> StringToStringListH(UnicodeStringView s);
IPtr<IHolder<TStringList>> StringArrayToStringListH(const std::vector<UnicodeString>& a);

// TrustyText: reading gives the list's text (every line followed by LF). Writing turns CR LF and
// then CR into LF and replaces the lines: a TStringList is filled by ParseString(text, LF), so a
// final line break gives an empty last line; any other TStrings gets no line for a final break.
UnicodeString GetTrustyText(const TStrings* sl);
void SetTrustyText(TStringList* sl, UnicodeStringView text);
void SetTrustyText(TStrings* sl, UnicodeStringView text);

// ---- extraction and joining ----

// From iPos: the piece up to the next sDelim (iPos moves past it) or the rest (iPos = len(s));
// false with an empty piece when iPos >= len(s).
bool ZExtractDelimitedString(UnicodeStringView s, UnicodeStringView sDelim, Int64& iPos,
                             UnicodeString& sPiece);
UnicodeString UnParseString(const TStrings* sl);
// Joins items iStartIdx .. iStartIdx + iLength - 1 (the rest when iLength is negative or too long);
// bEvenOnly skips odd indexes of the whole list. The result is sized once.
UnicodeString UnParseString(UnicodeStringView sDelimiter, const TStrings* sl, bool bEvenOnly = false,
                            bool bNoMultithread = false, bool bAllowMultithread = false, Int64 iStartIdx = 0,
                            Int64 iLength = -1);
// The parallel join of long lists (at least 500 strings), installed by the unit that owns the global
// multi-queue; without one every join is serial. It receives the range already checked.
using TParallelJoinHook = UnicodeString (*)(UnicodeStringView sDelimiter, const TStrings* sl, Int64 iStartIdx,
                                            Int64 cnt);
void SetParallelJoinHook(TParallelJoinHook hook);
// The pieces rangestart..rangeEnd (in either order) of sLine joined again. A range start beyond the
// pieces raises the list index error.
UnicodeString IsolateDelimited(UnicodeStringView sLine, Int64 rangestart, Int64 rangeEnd,
                               UnicodeStringView sDelimiter = u",");
// Every run of n consecutive characters, in order (a surrogate pair counts as one character).
IPtr<IHolder<TStringList>> CascadeIntoCharGroups(UnicodeStringView s, Int64 n);
// The words of the lines packed into pieces of at most 170 characters.
IPtr<IHolder<TStringList>> SplitIntoTweets(const TStrings* sl);
// The text before the first character 0.
UnicodeString FindZeroEnd(UnicodeStringView s);

// ---- appending with a delimiter ----

UnicodeString AppendOrReplace(UnicodeStringView sBase, UnicodeStringView sDelimit, UnicodeStringView sAppend,
                              bool bDelimitOnlyIfAppendSet = false);
UnicodeString AOR(UnicodeStringView sBase, UnicodeStringView sDelimit, UnicodeStringView sAppend);
UnicodeString AORifSet(UnicodeStringView sBase, UnicodeStringView sDelimit, UnicodeStringView sAppend);
UnicodeString DelimitIfValue(UnicodeStringView sDelimit, UnicodeStringView val);
UnicodeString DIfV(UnicodeStringView sDelimit, UnicodeStringView val);
UnicodeString DelimitIfNotEmpty(UnicodeStringView sInput, UnicodeStringView sDelimiter);

}  // namespace zp
