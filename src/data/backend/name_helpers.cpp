/*
 * Reduces names to a small lower-case alphabet, builds SQL conditions from pieces of a name, and
 * holds two small settings for threads. Both name filters run through one loop that lowers ASCII
 * capitals and then asks a per-character test, and the two Is tests compare a text with its own
 * filtered form. The thread-limit table is shared by all threads and is read and replaced under
 * one mutex. The console colour is kept per thread and needs no lock.
 */
#include "data/backend/name_helpers.h"

#include <unicode/ustring.h>

#include <mutex>
#include <random>

#include "data/rowset/sql_literals.h"
#include "foundation/strings/string_parse.h"
#include "foundation/system/systemx.h"

namespace zp {

thread_local Byte ThreadColor = 0;

namespace {

constexpr char16_t kAnumeric[] = u"aeiouy0123456789 &bcdfghjklmnpqrstvwxz";
constexpr char16_t kLCAlpha[] = u"aeiouybcdfghjklmnpqrstvwxz";

bool InClass(char16_t c, bool anumeric) {
  if (c >= u'a' && c <= u'z') return true;
  return anumeric && ((c >= u'0' && c <= u'9') || c == u' ' || c == u'&');
}

// Whether the full lower-case form of the character is one character of the class. ASCII is
// decided at once; another character is lowered by ICU (a few, like the Kelvin sign, lower to a
// letter of the class; the character itself is what the filter keeps).
bool Keeps(char16_t c, bool anumeric) {
  if (c < 0x80) return InClass(c, anumeric);
  // Half of a surrogate pair is no character by itself, so characters outside the basic plane are
  // dropped.
  if (c >= 0xD800 && c <= 0xDFFF) return false;
  // One character can lower to several: the dotted capital I (U+0130) gives "i" and a combining
  // dot, so n is 2 and it is dropped.
  UChar out[4];
  UErrorCode err = U_ZERO_ERROR;
  const UChar in = c;
  const int32_t n = u_strToLower(out, 4, &in, 1, "", &err);
  return U_SUCCESS(err) && n == 1 && InClass(out[0], anumeric);
}

// "AC/DC & Co" becomes "acdc & co" with anumeric set and "acdcco" without it.
UnicodeString Limit(UnicodeStringView s, bool anumeric) {
  UnicodeString r;
  r.reserve(s.size());
  for (char16_t c : s) {
    const char16_t t = (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
    if (Keeps(t, anumeric)) r += t;
  }
  return r;
}

UnicodeString LowerASCII(UnicodeStringView s) {
  UnicodeString r(s);
  for (char16_t& c : r)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  return r;
}

UnicodeString ReplaceAll(UnicodeString s, UnicodeStringView what, UnicodeStringView by) {
  size_t at = 0;
  while ((at = s.find(what, at)) != UnicodeString::npos) {
    s.replace(at, what.size(), by);
    // The search goes on behind the inserted text, so a replacement that contains the searched
    // text is not replaced again. The searched text must not be empty, since an empty one is found
    // at every position and the loop would not end.
    at += by.size();
  }
  return s;
}

std::mutex gLimitsLock;
std::vector<std::pair<UnicodeString, int>> gLimits;

}  // namespace

static_assert(sizeof(kAnumeric) / sizeof(char16_t) - 1 == 38 &&
              sizeof(kLCAlpha) / sizeof(char16_t) - 1 == 26);

UnicodeString LimitToAnumeric(UnicodeStringView s) {
  return Limit(s, true);
}

UnicodeString LimitToLCAlpha(UnicodeStringView s) {
  return Limit(s, false);
}

bool IsAnumeric(UnicodeStringView s) {
  return LimitToAnumeric(s) == s;
}

bool IsLCAlpha(UnicodeStringView s) {
  return LimitToLCAlpha(s) == s;
}

UnicodeString CharClusterQuery(UnicodeStringView field, UnicodeStringView s) {
  const UnicodeString f(field);
  if (s.size() < 4)
    return u" (lcase(" + f + u") like " + gvs(Variant(u"%" + UnicodeString(s) + u"%")) + u") ";
  UnicodeString r;
  // The window moves by one character, giving size minus 3 terms: "Hello" is searched as "hell" or
  // "ello". Writing the test as i + 4 avoids subtracting from an unsigned size.
  for (size_t i = 0; i + 4 <= s.size(); ++i)
    r = AOR(r, u" or ",
            u"(lcase(" + f + u") like " + gvs(Variant(u"%" + LowerASCII(s.substr(i, 4)) + u"%")) + u") ");
  return r;
}

UnicodeString FixMBString(UnicodeStringView s) {
  static const UnicodeString kShort = u"\u00C3\u0152\u00C2\u00B5";
  static const UnicodeString kLong = u"\u00C3\u00A2\u00E2\u201A\u00AC\u00E2\u201E\u00A2";
  return ReplaceAll(ReplaceAll(UnicodeString(s), kShort, u"'"), kLong, u"'");
}

// The new table replaces the old one as a whole; entries are not merged.
void SetMachineThreadLimits(std::vector<std::pair<UnicodeString, int>> limits) {
  std::lock_guard<std::mutex> g(gLimitsLock);
  gLimits = std::move(limits);
}

TForXOptions MachineLimitFor(const UnicodeString& computer) {
  std::lock_guard<std::mutex> g(gLimitsLock);
  for (const auto& [name, limit] : gLimits)
    if (name == computer) {
      // An entry with another number than 8 or 12 is ignored, and the search goes on to a later
      // entry of the same name.
      if (limit == 8) return {fxLimit8Threads};
      if (limit == 12) return {fxLimit12Threads};
    }
  return {};
}

TForXOptions GetMachineLimit() {
  return MachineLimitFor(GetComputerName());
}

LongInt PickThreadColor() {
  // The starting value 0 lies outside the range, so a thread's first call gets past this line and
  // draws a colour.
  if (ThreadColor >= 1 && ThreadColor <= 15) return ThreadColor;
  thread_local std::minstd_rand rng{std::random_device{}()};
  // The draw of 0 to 13 plus 1 gives 1 to 14; 15 is kept if it was stored, but is not drawn.
  ThreadColor = static_cast<Byte>(1 + std::uniform_int_distribution<int>(0, 13)(rng));
  return ThreadColor;
}

}  // namespace zp
