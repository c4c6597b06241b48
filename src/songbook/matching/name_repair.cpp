/*
 * Undoes wrong decodings in a name, in a fixed order. RepairName first peels off layers of UTF-8
 * with DecodeUtf8Once, then mends a lone "Š", and only if the text still has no Latin-1 letter
 * does it map single characters through the code page 437 table. Both ways out end in CleanUp. The
 * strict flag of AsByte separates the two uses: decoding accepts every Windows-1252 character, the
 * code page step only a few.
 */
#include "songbook/matching/name_repair.h"

#include <unicode/uchar.h>

#include "foundation/base/sysutils.h"
#include "foundation/strings/encoding.h"

namespace zp {

namespace {

// Windows-1252 characters of the bytes 0x80 to 0x9F; 0 where the byte has none.
constexpr char16_t kWin1252[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                   0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                   0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                   0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Code page 437 characters of the bytes 0x80 to 0xA5.
constexpr char16_t kCP437[38] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1};

// These bytes limit what the code page 437 step may rewrite: typographic characters such as “
// (0x93) or – (0x96) are not among them, so they stay in the name.
bool IsStrictByte(Integer b) {
  switch (b) {
    case 0x82:
    case 0x83:
    case 0x84:
    case 0x86:
    case 0x87:
    case 0x88:
    case 0x89:
    case 0x8B:
      return true;
    default:
      return false;
  }
}

bool IsLetter(char16_t c) {
  return (U_GET_GC_MASK(c) & U_GC_L_MASK) != 0;
}

bool IsLowerLetter(char16_t c) {
  return u_charType(c) == U_LOWERCASE_LETTER;
}

constexpr char16_t kNoBreakSpace = 0x00A0;

// The clean-up every repaired name goes through.
UnicodeString CleanUp(UnicodeString s) {
  // No-break spaces become blanks first so that the collapsing and trimming below also catch them.
  for (char16_t& c : s)
    if (c == kNoBreakSpace) c = u' ';
  UnicodeString out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    if (i + 5 <= s.size() && SameText(UnicodeStringView(s).substr(i, 5), u"&amp;")) {
      out += u'&';
      i += 5;
    } else {
      out += s[i++];
    }
  }
  while (out.find(u"  ") != UnicodeString::npos) out = ReplaceAll(out, u"  ", u" ");
  // Blanks are already single here, so one replacement is enough: "a  , b" became "a , b" and now
  // becomes "a, b".
  return Trim(ReplaceAll(out, u" ,", u","));
}

}  // namespace

Integer Win1252Byte(WideChar c, bool strict) {
  // Zero marks the unused slots of the table; without this test a NUL character would match the
  // first of them and come back as 0x81.
  if (c == 0) return -1;
  for (Integer i = 0; i < 32; ++i)
    if (kWin1252[i] == c) {
      const Integer b = 0x80 + i;
      return !strict || IsStrictByte(b) ? b : -1;
    }
  return -1;
}

// Strict has no effect below 256: a character U+0082 is returned as 0x82 without a look at the
// table.
Integer AsByte(WideChar c, bool strict) {
  return c < 256 ? static_cast<Integer>(c) : Win1252Byte(c, strict);
}

bool IsLetterAt(UnicodeStringView s, Int64 i) {
  return i >= 1 && i <= static_cast<Int64>(s.size()) && IsLetter(s[static_cast<size_t>(i - 1)]);
}

bool IsAIsHat(UnicodeStringView s, Int64 i) {
  if (i < 1 || i > static_cast<Int64>(s.size())) return false;
  switch (s[static_cast<size_t>(i - 1)]) {
    case u'A':
    case u'a':
    case 0x00C1:  // Á
    case 0x00E0:  // à
    case 0x00E1:  // á
    case 0x00E2:  // â
      return true;
    default:
      return false;
  }
}

bool HasLatin1Letters(UnicodeStringView s) {
  for (char16_t c : s)
    if (c >= 192 && c <= 255 && c != 215 && c != 247) return true;
  return false;
}

UnicodeString DecodeUtf8Once(UnicodeStringView s) {
  UnicodeString out;
  out.reserve(s.size());
  size_t pos = 0;
  while (pos < s.size()) {
    const Integer b = AsByte(s[pos], false);
    size_t n = 0;
    if (b >= 0xC2 && b <= 0xDF)
      n = 1;
    else if (b >= 0xE0 && b <= 0xEF)
      n = 2;
    else if (b >= 0xF0 && b <= 0xF4)
      n = 3;
    bool accepted = false;
    Cardinal cp = 0;
    // The whole sequence must lie inside the text; one cut off at the end is copied unchanged.
    if (n > 0 && pos + n < s.size()) {
      // The mask keeps the payload bits of the lead byte. For "Ã©" the bytes are 0xC3 and 0xA9:
      // 0xC3 & 0x1F is 3, and 3 * 64 + 0x29 is 233, which is "é".
      cp = static_cast<Cardinal>(b) & (0x3Fu >> n);
      accepted = true;
      for (size_t k = 1; k <= n; ++k) {
        const Integer c = AsByte(s[pos + k], false);
        // A character without a byte value gives -1 and fails here too.
        if (c < 0x80 || c > 0xBF) {
          accepted = false;
          break;
        }
        cp = cp * 64 + (static_cast<Cardinal>(c) & 0x3Fu);
      }
      if (accepted && ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
                       (cp >= 0xD800 && cp <= 0xDFFF)))
        accepted = false;
    }
    if (!accepted) {
      // Only one character is passed over, so a valid sequence may begin right behind a rejected
      // lead byte.
      out += s[pos++];
      continue;
    }
    if (cp > 0xFFFF) {
      out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    pos += n + 1;
  }
  return out;
}

UnicodeString RepairName(UnicodeStringView s) {
  UnicodeString text(s);
  for (int pass = 0; pass < 3; ++pass) {
    UnicodeString next = DecodeUtf8Once(text);
    if (next == text) break;
    text = std::move(next);
  }
  // A lone "Š" between lower-case letters stands for an "ä".
  for (size_t i = 1; i + 1 < text.size(); ++i)
    if (text[i] == 0x0160 && IsLowerLetter(text[i - 1]) && IsLowerLetter(text[i + 1])) text[i] = 0x00E4;
  // A Latin-1 letter is taken as a sign that the text is now read correctly. The "ä" put in for
  // "Š" counts as well, so such a name skips the code page step.
  if (HasLatin1Letters(text)) return CleanUp(std::move(text));
  // Letters of code page 437 read as Windows-1252 or Latin-1: only right after a letter.
  UnicodeString out;
  out.reserve(text.size());
  const Int64 length = static_cast<Int64>(text.size());
  for (Int64 pos = 1; pos <= length; ++pos) {
    const char16_t c = text[static_cast<size_t>(pos - 1)];
    const Integer d = AsByte(c, true);
    // This also drops the -1 of AsByte, and because a letter must come before, pos is at least 2
    // and prev can be read.
    if (d < 0x80 || d > 0xA5 || !IsLetterAt(text, pos - 1)) {
      out += c;
      continue;
    }
    const char16_t prev = text[static_cast<size_t>(pos - 2)];
    // An "A" that does not follow a letter and the 0x81 behind it merge into one "Á": the "A"
    // already copied to out is overwritten, so the result is one character shorter.
    if (d == 0x81 && prev == u'A' && !IsLetterAt(text, pos - 2)) {
      out.back() = 0x00C1;  // Á
      continue;
    }
    // 0xA0 is "á" in code page 437 but a no-break space in Latin-1, so the neighbours decide. In
    // "M", 0xA0, "s" it becomes "á"; between "a" and "b" it is kept, and CleanUp turns it into a
    // blank.
    if (d == 0xA0) {
      const bool nextLowerAscii =
          pos < length && text[static_cast<size_t>(pos)] >= u'a' && text[static_cast<size_t>(pos)] <= u'z';
      if (nextLowerAscii && !IsAIsHat(text, pos - 1) && !IsAIsHat(text, pos + 1))
        out += kCP437[0xA0 - 0x80];
      else if (IsLetterAt(text, pos + 1) || IsLetterAt(text, pos - 2))
        out += c;
      else
        out += kCP437[0xA0 - 0x80];
      continue;
    }
    if (d == 0x8D || (d == 0xA4 && (prev == u'N' || prev == u'n'))) {
      out += c;
      continue;
    }
    // For example "Caf‚" ends in U+201A, byte 0x82, and slot 2 of the table makes it "Café".
    out += kCP437[d - 0x80];
  }
  return CleanUp(std::move(out));
}

bool NeedsNameRepair(UnicodeStringView s) {
  return RepairName(s) != s;
}

}  // namespace zp
