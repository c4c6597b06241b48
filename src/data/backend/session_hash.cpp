/*
 * Packs a number and a list of tier ids into session text and reads them back. Encode and Decode
 * do the work for both lengths and must agree on offsets, digit count and masks; the public
 * functions pick 8 or 13 digits and, where the caller gives none, a random XOR byte. Pair reads
 * every two-character group, so the tier ids can be had without decoding the number. The XOR byte
 * travels in the string itself, so a reader needs nothing beyond the text and the mask tables.
 */
#include "data/backend/session_hash.h"

#include <random>

#include "foundation/base/exceptions.h"
#include "foundation/base/sysutils.h"
#include "foundation/objects/numbers.h"
#include "foundation/platform/system_info.h"

namespace zp {

namespace {

// Per-position XOR masks over the digit characters. Every party that reads these strings uses the same
// tables; entries stay below 1024 so that a masked code fits two base-32 digits.
constexpr char16_t kScramble32[12] = {0x2F5, 0x1A3, 0x0C7, 0x36E, 0x259, 0x11D,
                                      0x3B2, 0x08A, 0x1E4, 0x2C1, 0x05F, 0x398};
constexpr Byte kScramble64[16] = {0xA7, 0x3C, 0x91, 0x5E, 0xD2, 0x18, 0x6B, 0xF4,
                                  0x27, 0xC9, 0x83, 0x4D, 0xB6, 0x72, 0x0E, 0xE5};

// Each thread seeds its own generator on first use, so drawing from it needs no lock.
std::mt19937_64& Rng() {
  thread_local std::mt19937_64 rng = [] {
    UInt64 seed = 0;
    GetRandomBytes(&seed, sizeof seed);
    return std::mt19937_64(seed);
  }();
  return rng;
}

// Either case is accepted, up to V for 31; anything else gives -1, which the callers turn into an
// error.
int Digit32(WideChar c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'v') return c - u'a' + 10;
  if (c >= u'A' && c <= u'V') return c - u'A' + 10;
  return -1;
}

int DigitHex(WideChar c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Two characters at a zero-based index read in the base; EConvertError when they are not digits of it.
Integer Pair(UnicodeStringView s, size_t at, bool hex) {
  if (at + 2 > s.size())
    throw EConvertError(u"'" + UnicodeString(s) + u"' ends before position " + IntToStr(at + 1));
  const int a = hex ? DigitHex(s[at]) : Digit32(s[at]);
  const int b = hex ? DigitHex(s[at + 1]) : Digit32(s[at + 1]);
  if (a < 0 || b < 0)
    throw EConvertError(u"'" + UnicodeString(s.substr(at, 2)) + u"' is not a valid " +
                        (hex ? u"hexadecimal" : u"base-32") + u" number");
  // The base matters: "1A" is 26 in hexadecimal and 42 in base 32.
  return hex ? a * 16 + b : a * 32 + b;
}

UnicodeString Junk() {
  UnicodeString s;
  for (int i = 0; i < 4; ++i) s += static_cast<WideChar>(u'A' + Rng()() % 26);
  return s;
}

Byte RandomXor() {
  return static_cast<Byte>(Rng()() % 255);
}

UnicodeString Encode(const TDataTierIDs& ids, Byte xorByte, Int64 number, int digits, bool junk) {
  if (ids.size() < 2) throw Exception(u"Hash must have at least two databases");
  // The count is read back as hexadecimal: beyond 15 ids the string could not be read.
  if (ids.size() > 15) throw Exception(u"Hash can carry at most 15 databases");
  // Up to 15 the two bases write the count alike: 15 is "0F" in both, but 16 would be "0G", which
  // DigitHex rejects.
  UnicodeString s = IntToDec32(static_cast<LongInt>(ids.size()), 2);
  for (const Integer id : ids) s += IntToDec32(static_cast<LongInt>(id), 2);
  s += IntToDec32(static_cast<LongInt>(xorByte), 2);
  const UnicodeString text = IntToDec32(number, digits);
  for (int i = 0; i < digits; ++i) {
    const unsigned mask = digits == 8 ? kScramble32[i] : kScramble64[i % 16];
    // The digit's character code, not its value, is masked. Decode applies the same two XORs
    // again, which restores the character.
    s += IntToDec32(static_cast<LongInt>((text[static_cast<size_t>(i)] ^ xorByte) ^ mask), 2);
  }
  if (junk) s += Junk();
  return s;
}

Int64 Decode(UnicodeStringView sHash, int digits) {
  if (sHash.empty()) return 0;
  try {
    const size_t n = static_cast<size_t>(Pair(sHash, 0, true));
    // With two tier ids the XOR byte stands at index 6 and the first digit group at 8.
    const size_t start = 2 * n + 2;
    const Integer xorByte = Pair(sHash, start, false);
    Int64 value = 0;
    for (int i = 0; i < digits; ++i) {
      const unsigned mask = digits == 8 ? kScramble32[i] : kScramble64[i % 16];
      const Integer code = Pair(sHash, start + 2 + 2 * static_cast<size_t>(i), false);
      const unsigned c = (static_cast<unsigned>(code) ^ static_cast<unsigned>(xorByte)) ^ mask;
      const int d = c < 0x10000 ? Digit32(static_cast<WideChar>(c)) : -1;
      if (d < 0) throw EConvertError(u"not a base-32 digit");
      // Thirteen base-32 digits can hold 65 bits, more than an Int64 takes, so each step is
      // checked.
      if (__builtin_mul_overflow(value, 32, &value) || __builtin_add_overflow(value, d, &value))
        throw EIntOverflow(u"Integer overflow");
    }
    // Eight digits can hold 40 bits, so the 32-bit limit needs a test of its own.
    if (digits == 8 && (value > 2147483647)) throw EIntOverflow(u"Integer overflow");
    return value;
  } catch (const Exception&) {
    // A short string, a bad digit and an overflow all end in this one message, which quotes the
    // whole text.
    throw Exception(UnicodeString(sHash) + u" is not a valid ID");
  }
}

}  // namespace

UnicodeString Int32ToHash(const TDataTierIDs& DataTierIDs, Byte xorByte, Integer iNumber, bool bJunk) {
  return Encode(DataTierIDs, xorByte, static_cast<Int64>(static_cast<LongInt>(iNumber)), 8, bJunk);
}

UnicodeString Int32ToHash(const TDataTierIDs& DataTierIDs, Integer iNumber) {
  return Int32ToHash(DataTierIDs, RandomXor(), iNumber, true);
}

UnicodeString Int64ToHash(const TDataTierIDs& DataTierIDs, Byte xorByte, Int64 iNumber, bool bJunk) {
  return Encode(DataTierIDs, xorByte, iNumber, 13, bJunk);
}

UnicodeString Int64ToHash(const TDataTierIDs& DataTierIDs, Int64 iNumber) {
  return Int64ToHash(DataTierIDs, RandomXor(), iNumber, true);
}

UnicodeString IntToHash(const TDataTierIDs& DataTierIDs, Byte xorByte, Int64 iNumber, bool bJunk) {
  if (iNumber < -2147483648LL || iNumber > 2147483647LL)
    return Int64ToHash(DataTierIDs, xorByte, iNumber, bJunk);
  return Int32ToHash(DataTierIDs, xorByte, static_cast<Integer>(iNumber), bJunk);
}

UnicodeString IntToHash(const TDataTierIDs& DataTierIDs, Int64 iNumber) {
  return IntToHash(DataTierIDs, RandomXor(), iNumber, true);
}

Integer HashToInt32(UnicodeStringView sHash) {
  return static_cast<Integer>(Decode(sHash, 8));
}

Int64 HashToInt64(UnicodeStringView sHash) {
  return Decode(sHash, 13);
}

Int64 HashToInt(UnicodeStringView sHash) {
  UnicodeStringView s = sHash;
  const size_t eq = s.find(u'=');
  // From "sessionid=X&x#y" this and the next two cuts leave X. A mark that is absent leaves the
  // text whole.
  if (eq != UnicodeStringView::npos) s = s.substr(eq + 1);
  s = s.substr(0, s.find(u'&'));
  s = s.substr(0, s.find(u'#'));
  if (s.size() <= 5) return 0;
  Integer n = 0;
  try {
    n = Pair(s, 0, true);
  } catch (const Exception&) {
    throw Exception(UnicodeString(s) + u" is not a valid ID");
  }
  const size_t prefix = 2 * static_cast<size_t>(n) + 2;
  // Past the count and the ids, the 8-digit form has 18 characters, or 22 with the padding
  // letters, and the 13-digit form 28 or 32. Any limit from 22 to 27 tells them apart, padded or
  // not.
  if (s.size() > prefix && s.size() - prefix > 24) return HashToInt64(s);
  return HashToInt32(s);
}

Integer GetDataTierCount(UnicodeStringView sHash) {
  if (sHash.empty()) return 0;
  return Pair(sHash, 0, true);
}

TDataTierIDs HashToDataTierIDs(UnicodeStringView sHash) {
  TDataTierIDs ids;
  if (sHash.empty()) return ids;
  const Integer n = GetDataTierCount(sHash);
  for (Integer i = 0; i < n; ++i) ids.push_back(Pair(sHash, 2 * static_cast<size_t>(i) + 2, false));
  return ids;
}

// The index counts from zero. An empty string gives 0, and a string that ends before the requested
// id gives 255 instead of an exception.
Integer HashToDataTierID(UnicodeStringView sHash, Integer index) {
  if (sHash.empty()) return 0;
  const Integer n = GetDataTierCount(sHash);
  if (index >= n)
    throw Exception(u"Session has " + IntToStr(n) + u" databases defined.  Expecting " + IntToStr(index));
  const size_t at = 2 * static_cast<size_t>(index) + 2;
  if (at + 2 > sHash.size()) return 255;
  try {
    return Pair(sHash, at, false);
  } catch (const Exception&) {
    throw Exception(u"Could not extract valid destination from session ID.  SessionID is corrupt.");
  }
}

UnicodeString MorphHash(UnicodeStringView sHash) {
  // The number is read and written in whichever form the string has, so 64-bit ids survive.
  const TDataTierIDs ids = HashToDataTierIDs(sHash);
  // IntToHash chooses the form by the size of the number, so a small number that came in 13 digits
  // goes out in 8. An empty string yields no ids, and Encode throws for it.
  const Int64 number = HashToInt(sHash);
  UnicodeString result(sHash);
  while (result == sHash) result = IntToHash(ids, number);
  return result;
}

Integer ReadStringByte(UnicodeStringView s, Integer position) {
  return Pair(s, static_cast<size_t>(position - 1), true);
}

Integer ReadStringByteDec32(UnicodeStringView s, Integer position) {
  return Pair(s, static_cast<size_t>(position - 1), false);
}

}  // namespace zp
