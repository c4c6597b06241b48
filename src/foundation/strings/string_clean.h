// Tidying text: trimming of several kinds, collapsing repeats, removing characters, repairing
// mis-decoded punctuation, abbreviating, padding, text progress bars, case fixes, "Last, First"
// swaps and backslash path adjustments.
//
// White space: TrimStr removes tab, LF, CR and space; the standard trim (Trim) every character up
// to the space; TrimStrOld the space only. Whole-text case changes touch A-Z/a-z only.
#pragma once

#include <vector>

#include "foundation/base/types.h"

namespace zp {

// ---- trimming and collapsing ----

UnicodeString TrimStr(UnicodeStringView s);
UnicodeString TrimStrOld(UnicodeStringView s);
// Removes the text sChar from the front as often as it repeats there; an empty sChar raises
// ECritical.
UnicodeString TrimCharsFromFront(UnicodeStringView sString, UnicodeStringView sChar);
// Collapses runs of tabs, spaces and line breaks, drops blank lines; every line ends with LF.
UnicodeString TrimInner(UnicodeStringView s);
UnicodeString RemoveDoubleSpaces(UnicodeStringView s);
// Collapses every run of c into one c.
UnicodeString RemoveDoubles(UnicodeStringView s, WideChar c);
// Cuts out parenthesised stretches (each replaced by a space; an unclosed one ends the text), then
// trims.
UnicodeString IgnoreParens(UnicodeStringView s);

// ---- removing characters ----

UnicodeString CleanString(UnicodeStringView s);
// Removes every character equal to the one-character text s (a longer s removes nothing).
UnicodeString StripLineOfChar(UnicodeStringView src, UnicodeStringView s);
UnicodeString StripPhone(UnicodeStringView sPhone);
UnicodeString StripPhone2(UnicodeStringView sPhone);
// Removes every character with a code of 256 or more.
UnicodeString StripUnicode(UnicodeStringView s);
// ASCII only: accented letters lose their accents, other non-ASCII characters become "?" (a
// surrogate pair gives one "?").
UnicodeString OStripAccents(UnicodeStringView aStr);
// Repairs typographic quotes and ellipses whose UTF-8 bytes were read as Windows-1252, backquotes,
// and (bIncludeHyphenation) removes hyphens.
UnicodeString FixWordGarbage(UnicodeStringView s, bool bIncludeHyphenation);

// ---- shortening, padding and building ----

UnicodeString Abbreviate(UnicodeStringView s, bool bReplaceCommonCombos, bool bRemoveVowels = false);
// The letter combinations Abbreviate(s, true) shortens (matched in any letter case), in the order it
// replaces them; every replacement is shorter than what it replaces.
struct TTextCombo {
  const char16_t* From;
  const char16_t* To;
};
const std::vector<TTextCombo>& AbbreviateCombos();
UnicodeString PadString(UnicodeStringView sSource, UnicodeStringView sPadChar, Int64 iWidth);
UnicodeString PadStringRight(UnicodeStringView sSource, UnicodeStringView sPadChar, Int64 iWidth);
UnicodeString StringRepeat(UnicodeStringView s, Int64 iCount);
// cap1 + bar x round(rPercent x length) + space x round((1 - rPercent) x length) + cap2 (ties to
// even).
UnicodeString stringProgress(double rPercent, Integer length, UnicodeStringView cap1 = u"[",
                             UnicodeStringView cap2 = u"]", UnicodeStringView bar = u"|",
                             UnicodeStringView space = u" ");

// ---- case ----

UnicodeString Capitalize(UnicodeStringView s);
UnicodeString CapitalizeAfterParen(UnicodeStringView s);
UnicodeString LowerAscii(UnicodeStringView S);
// Copies the letter case of sSource onto sTarget position by position (the last source character
// serves the positions beyond it); an empty source raises Exception.
UnicodeString MatchCase(UnicodeStringView sSource, UnicodeStringView sTarget);
// "Last, First Rest" becomes "First Last Rest".
UnicodeString SwapAtComma(UnicodeStringView a);

// ---- backslash paths (text only; real file paths use the platform path helpers) ----

UnicodeString LinuxPath(UnicodeStringView s);
UnicodeString WinPath(UnicodeStringView s);
UnicodeString AdjustFolderPath(UnicodeStringView sPath);
UnicodeString AdjustFileName(UnicodeStringView sName, UnicodeStringView sExt);
UnicodeString CleanupParentsInPath(UnicodeStringView sPath);

// ---- character buffers ----

// The zero-terminated UTF-8 text at pc (empty for nullptr).
UnicodeString StrPasEx(const char* pc);
UnicodeString PcharToString(const WideChar* Pchar, Int64 length);
std::vector<WideChar> StringToCharArray(UnicodeStringView s);
UnicodeString CharArrayToString(const std::vector<WideChar>& a);

namespace detail {
// Replaces every occurrence of oldText (A-Z folded when ignoreCase), scanning left to right.
UnicodeString ReplaceAllText(UnicodeStringView s, UnicodeStringView oldText, UnicodeStringView newText,
                             bool ignoreCase);
}  // namespace detail

}  // namespace zp
