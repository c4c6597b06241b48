// JSON text: the lenient reader (the writer is in json_print.cpp). The reader never rejects a document
// for a missing or extra comma or for text after the value; it refuses nesting deeper than
// JSONMaxDepth.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <type_traits>

#include "foundation/formats/json.h"
#include "foundation/formats/json_blocks.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/platform/file_system.h"
#include "foundation/platform/paths.h"

namespace zp {

namespace {

inline bool IsBlank(char16_t c) {
  return c == u'\t' || c == u'\n' || c == u'\r' || c == u' ';
}

inline int HexVal(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

template <class C>
bool EqualsNoCase(std::basic_string_view<C> s, const char* lower) {
  size_t i = 0;
  for (; lower[i]; ++i) {
    if (i >= s.size()) return false;
    char16_t c = static_cast<char16_t>(s[i]);
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    if (c != static_cast<char16_t>(lower[i])) return false;
  }
  return i == s.size();
}

// Types an unquoted literal: null, true, false (any case), 64-bit integers, other numbers (exponent
// forms and integers beyond 64 bits included) as doubles, anything else as text. A number that no
// double can hold (its magnitude overflows to infinity or underflows to zero) stays text exactly as
// written, so that no value silently turns into another one; long digit strings are numbers too.
// The document's text from either form as UTF-16.
inline void AppendText(UnicodeString& out, const char16_t* p, size_t n) {
  out.append(p, n);
}
// True when the n bytes at p are all ASCII (checked eight at a time).
inline bool AllASCII(const char8_t* p, size_t n) {
  std::uint64_t high = 0;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    high |= w;
  }
  for (; i < n; ++i) high |= p[i];
  return (high & 0x8080808080808080ull) == 0;
}
inline void AppendText(UnicodeString& out, const char8_t* p, size_t n) {
  if (n == 0) return;
  // ASCII (the common case) is widened in place, anything else decoded apart.
  if (AllASCII(p, n)) {
    const size_t at = out.size();
    out.resize(at + n);
    std::copy(p, p + n, out.begin() + static_cast<std::ptrdiff_t>(at));
    return;
  }
  const std::string_view bytes(reinterpret_cast<const char*>(p), n);
  if (out.empty())
    out = UTF8ToString(bytes);
  else
    out += UTF8ToString(bytes);
}
inline UnicodeString MakeText(const char16_t* p, size_t n) {
  return UnicodeString(p, n);
}
inline UnicodeString MakeText(const char8_t* p, size_t n) {
  if (AllASCII(p, n)) return UnicodeString(p, p + n);
  return UTF8ToString(std::string_view(reinterpret_cast<const char*>(p), n));
}

template <class C>
Variant TypeLiteral(std::basic_string_view<C> s) {
  if (s.empty()) return Variant(UnicodeString());
  if (s.size() <= 5) {
    if (EqualsNoCase(s, "null")) return Variant::Null();
    if (EqualsNoCase(s, "true")) return Variant(true);
    if (EqualsNoCase(s, "false")) return Variant(false);
  }
  // Literals are short: their bytes go to the stack unless they are long.
  char small[64];
  std::string large;
  char* buf = small;
  if (s.size() > sizeof small) {
    large.resize(s.size());
    buf = large.data();
  }
  bool digit = false, intOnly = true;
  for (size_t i = 0; i < s.size(); ++i) {
    const char16_t c = static_cast<char16_t>(s[i]);
    if (c >= u'0' && c <= u'9')
      digit = true;
    else if (c == u'-') {
    } else if (c == u'.' || c == u'e' || c == u'E' || c == u'+')
      intOnly = false;
    else
      return Variant(MakeText(s.data(), s.size()));
    buf[i] = static_cast<char>(c);
  }
  if (!digit) return Variant(MakeText(s.data(), s.size()));
  const char* begin = buf;
  const char* end = begin + s.size();
  if (intOnly) {
    Int64 v = 0;
    auto r = std::from_chars(begin, end, v);
    if (r.ec == std::errc() && r.ptr == end) return Variant(v);
    if (r.ec != std::errc::result_out_of_range || r.ptr != end) return Variant(MakeText(s.data(), s.size()));
  }
  double d = 0;
  auto r = std::from_chars(begin, end, d);
  if (r.ptr == end && r.ec == std::errc()) return Variant(d);
  return Variant(MakeText(s.data(), s.size()));
}

UnicodeString Excerpt(UnicodeStringView s, NativeInt p) {
  // 20 characters before position p (1-based), a marker, 20 characters from p on.
  UnicodeString before;
  if (p <= 20)
    before = UnicodeString(s.substr(0, 20));
  else
    before = UnicodeString(s.substr(static_cast<size_t>(p - 21), 20));
  const size_t from = static_cast<size_t>(p - 1);
  return before + u"^here^" + UnicodeString(from < s.size() ? s.substr(from, 20) : UnicodeStringView());
}

}  // namespace

UnicodeString DemonstrateErrorPosition(UnicodeStringView s, NativeInt p) {
  // p is 1-based; characters from max(2, p-19) through p, the marker, then p+1 through p+20.
  const NativeInt n = static_cast<NativeInt>(s.size());
  const NativeInt from = std::max<NativeInt>(2, p - 19);
  UnicodeString out;
  for (NativeInt k = from; k <= p && k <= n; ++k) out += s[static_cast<size_t>(k - 1)];
  out += u"*ERR*";
  for (NativeInt k = p + 1; k <= p + 20 && k <= n; ++k) out += s[static_cast<size_t>(k - 1)];
  return out;
}

UnicodeString JSONArrayToCCode(const TJSON* n) {
  UnicodeString out = u"{";
  for (NativeInt i = 0; i < n->GetICount(); ++i) {
    if (const TJSON* e = n->ElementAt(i))
      e->WriteJSON(out);
    else
      out += u"\"\"";
    out += u',';
  }
  return out + u"}";
}

void TJSON::LogJSONParseFailure(UnicodeStringView message, UnicodeStringView json) {
  try {
    // Beside the executable when that folder is writable, else in the data folder.
    std::filesystem::path base(StringToUTF8(DLLPath()));
    if (!fsys::IsWritable(base.string())) {
      const char* x = std::getenv("XDG_DATA_HOME");
      const char* h = std::getenv("HOME");
      base = x && *x ? std::filesystem::path(x) : std::filesystem::path(h ? h : "/tmp") / ".local" / "share";
      base /= std::filesystem::path(StringToUTF8(DLLPath())).parent_path().filename();
    }
    const std::time_t t = std::time(nullptr);
    std::tm local;
    fsys::LocalCalendarTime(static_cast<Int64>(t), local);
    char name[64];
    std::snprintf(name, sizeof name, "%04d%02d%02d-%02d%02d%02d%02d.json", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, local.tm_min);
    const std::filesystem::path folder = base / "FailedJSON";
    std::filesystem::create_directories(folder);
    size_t files = 0;
    for (auto it = std::filesystem::directory_iterator(folder); it != std::filesystem::directory_iterator();
         ++it)
      if (++files >= JSONFailureDumpMaxFiles) return;
    UnicodeStringView head = json.substr(0, std::min(json.size(), JSONFailureDumpMaxChars));
    // A surrogate pair cut in two would end the dump with a broken character.
    if (head.size() < json.size() && !head.empty() && head.back() >= 0xD800 && head.back() <= 0xDBFF)
      head.remove_suffix(1);
    std::ofstream f(folder / name, std::ios::binary | std::ios::trunc);
    f << StringToUTF8(message) << '\n' << "---------------" << '\n' << StringToUTF8(head);
  } catch (...) {
    // A dump that cannot be written is no reason to hide the parse error.
  }
}

// ---- reading -------------------------------------------------------------------------------------

// What one reading needs besides the text: the store its nodes come from, and lists in which the
// members and elements of the containers being read wait until their container ends, so that each
// container gets its list in one allocation of the right size.
struct TJSONParseScratch {
  explicit TJSONParseScratch(TJSONArena& arena) : Arena(arena) {}
  TJSONArena& Arena;
  std::vector<TJSON::TMember> Members;
  std::vector<TJSON*> Elements;
};

namespace {

// Objects with more members than this take further members one by one through the name index.
constexpr size_t kPendingMembersMax = 16;

// The reader takes UTF-16 text and UTF-8 text alike. Every character that gives a document its shape
// is ASCII, and UTF-8 decoding maps each ASCII byte to itself and every run of other bytes on its own,
// so reading the bytes gives the same document as reading the decoded text; only texts, names and
// literals are decoded, one at a time. The few places where a count of characters (not bytes)
// decides what is read, and every error (whose message gives positions in characters), give the
// reading of UTF-8 up: the caller then decodes the whole text and reads that.
struct TUTF8Detour {};

template <class C>
constexpr bool kUTF8 = std::is_same_v<C, char8_t>;

// Reads the escape after a backslash at s[i] (i is past the backslash and inside the text) and adds
// what it stands for to out. inName: a name, where "\0" is not an escape.
template <class C>
void ReadEscape(std::basic_string_view<C> s, NativeInt& i, UnicodeString& out, bool inName) {
  const NativeInt n = static_cast<NativeInt>(s.size());
  const char16_t e = static_cast<char16_t>(s[static_cast<size_t>(i++)]);
  if constexpr (kUTF8<C>) {
    if (e >= 0x80) {
      // A backslash before a character of several bytes stays as written; the character is read with
      // the text that follows.
      out += u'\\';
      --i;
      return;
    }
  }
  switch (e) {
    case u'"':
    case u'\\':
    case u'/':
      out += e;
      return;
    case u'n':
      out += u'\n';
      return;
    case u'r':
      out += u'\r';
      return;
    case u't':
      out += u'\t';
      return;
    case u'b':
      out += u'\b';
      return;
    case u'f':
      out += u'\f';
      return;
    case u'0':
      if (inName) break;
      out += u'\0';
      return;
    case u'u': {
      const NativeInt take = std::min<NativeInt>(4, n - i);
      unsigned v = 0;
      bool ok = take == 4;
      for (NativeInt k = 0; ok && k < 4; ++k) {
        const int h = HexVal(static_cast<char16_t>(s[static_cast<size_t>(i + k)]));
        if (h < 0) ok = false;
        v = v * 16 + static_cast<unsigned>(h < 0 ? 0 : h);
      }
      if (ok) {
        out += static_cast<char16_t>(v);
        i += 4;
      } else if (inName) {
        // In a name a broken escape stays as written.
        out += u'\\';
        out += e;
      } else {
        // The next four characters as written.
        if constexpr (kUTF8<C>) {
          for (NativeInt k = 0; k < take; ++k)
            if (s[static_cast<size_t>(i + k)] >= 0x80) throw TUTF8Detour();
        }
        AppendText(out, s.data() + i, static_cast<size_t>(take));
        i += take;
      }
      return;
    }
    default:
      break;
  }
  out += u'\\';
  out += e;
}

// Index of the first double quote or backslash at or after i, or n.
inline NativeInt PlainRunEnd(const char16_t* p, NativeInt i, NativeInt n) {
  while (i < n && p[i] != u'"' && p[i] != u'\\') ++i;
  return i;
}
inline NativeInt PlainRunEnd(const char8_t* p, NativeInt i, NativeInt n) {
  // Eight bytes at a time: a byte of w equal to '"' or '\' gives a zero byte in w ^ the repeated
  // character, which (x - 0x01..) & ~x & 0x80.. finds.
  constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  while (n - i >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    const std::uint64_t q = w ^ (kOnes * '"'), b = w ^ (kOnes * '\\');
    if (((q - kOnes) & ~q & kHigh) | ((b - kOnes) & ~b & kHigh)) break;
    i += 8;
  }
  while (i < n && p[i] != u8'"' && p[i] != u8'\\') ++i;
  return i;
}

}  // namespace

void TJSON::FromString(UnicodeStringView text) {
  ClearAndFree();
  KindHint = khNone;
  NativeInt i = 0;
  TJSONParseScratch scratch(OwnArena());
  ParseValueD(text, i, 0, scratch);
}

void TJSON::FromUTF8(std::string_view text) {
  ClearAndFree();
  KindHint = khNone;
  try {
    NativeInt i = 0;
    TJSONParseScratch scratch(OwnArena());
    ParseValueD(std::u8string_view(reinterpret_cast<const char8_t*>(text.data()), text.size()), i, 0,
                scratch);
    return;
  } catch (const TUTF8Detour&) {
  }
  FromString(UTF8ToString(text));
}

void TJSON::Parse(UnicodeStringView s, NativeInt& i) {
  TJSONParseScratch scratch(OwnArena());
  ParseValueD(s, i, 0, scratch);
}
void TJSON::ParseObject(UnicodeStringView s, NativeInt& i) {
  TJSONParseScratch scratch(OwnArena());
  ParseObjectD(s, i, 1, scratch);
}
void TJSON::ParseArray(UnicodeStringView s, NativeInt& i) {
  TJSONParseScratch scratch(OwnArena());
  ParseArrayD(s, i, 1, scratch);
}
void TJSON::ParseConstant(UnicodeStringView s, NativeInt& i) {
  TJSONParseScratch scratch(OwnArena());
  ParseConstantD(s, i, scratch);
}

template <class C>
void TJSON::ParseValueD(std::basic_string_view<C> s, NativeInt& i, int depth, TJSONParseScratch& scratch) {
  const NativeInt n = static_cast<NativeInt>(s.size());
  while (i < n) {
    const char16_t c = static_cast<char16_t>(s[static_cast<size_t>(i)]);
    if (c == u'{' || c == u'[') {
      if (depth >= JSONMaxDepth) {
        if constexpr (kUTF8<C>) throw TUTF8Detour();
        throw Exception(u"JSON nesting deeper than " + IntToStr(JSONMaxDepth) + u" levels at position" +
                        IntToStr(i + 1));
      }
      ++i;
      if (c == u'{')
        ParseObjectD(s, i, depth + 1, scratch);
      else
        ParseArrayD(s, i, depth + 1, scratch);
      return;
    }
    if (IsBlank(c) || c == u',') {
      ++i;
      continue;
    }
    ParseConstantD(s, i, scratch);
    return;
  }
}

template <class C>
void TJSON::ParseObjectD(std::basic_string_view<C> s, NativeInt& i, int depth, TJSONParseScratch& scratch) {
  KindHint = khObject;
  const NativeInt n = static_cast<NativeInt>(s.size());
  const C* p = s.data();
  // Members wait in the scratch list while this node has none of its own; a name read twice replaces
  // the earlier member in its place.
  std::vector<TMember>& pending = scratch.Members;
  const size_t base = pending.size();
  const auto flush = [&] {
    if (pending.size() > base) AppendNewMembers(pending.data() + base, pending.data() + pending.size());
    pending.resize(base);
  };
  const auto put = [&](UnicodeString&& name, TJSON* child) {
    if (!FMembers.empty()) {
      PutMember(std::move(name), child);
      return;
    }
    for (size_t k = base; k < pending.size(); ++k) {
      if (pending[k].Name == name) {
        TJSON* old = pending[k].Node;
        pending[k].Node = child;
        old->Free();
        return;
      }
    }
    pending.push_back({std::move(name), child});
    if (pending.size() - base > kPendingMembersMax) flush();
  };
  enum { waitName, afterValue } state = waitName;
  UnicodeString name;
  try {
    while (i < n) {
      const char16_t c = static_cast<char16_t>(p[i]);
      if (state == afterValue) {
        ++i;
        if (c == u'}') break;
        if (c == u',') {
          name.clear();
          state = waitName;
        }
        continue;
      }
      // Waiting for a name.
      if (c == u'}') {
        ++i;
        break;
      }
      if (c == u',') {
        if constexpr (kUTF8<C>) {
          throw TUTF8Detour();
        } else {
          LogJSONParseFailure(u"expecting a colon got a comma in ", s);
          throw Exception(u"expecting a colon got a comma at position" + IntToStr(i + 1) + u" near " +
                          Excerpt(s, i + 1));
        }
      }
      if (c == u'"') {
        // A quoted name; a second quoted part before the colon is appended to it.
        ++i;
        while (i < n) {
          const NativeInt run = PlainRunEnd(p, i, n);
          AppendText(name, p + i, static_cast<size_t>(run - i));
          i = run;
          if (i >= n) break;
          const char16_t d = static_cast<char16_t>(p[i++]);
          if (d == u'"') break;
          if (i >= n) {
            name += d;
            continue;
          }
          ReadEscape(s, i, name, true);
        }
        continue;
      }
      if (c == u':') {
        ++i;
        TJSON* child = NewStoredChild(scratch.Arena);
        try {
          child->ParseValueD(s, i, depth, scratch);
        } catch (...) {
          put(std::move(name), child);
          throw;
        }
        put(std::move(name), child);
        name.clear();
        state = afterValue;
        continue;
      }
      ++i;  // an unquoted name contributes nothing
    }
  } catch (...) {
    flush();
    throw;
  }
  flush();
}

template <class C>
void TJSON::ParseArrayD(std::basic_string_view<C> s, NativeInt& i, int depth, TJSONParseScratch& scratch) {
  KindHint = khArray;
  for (TJSON* e : FElements)
    if (e) e->Free();
  FElements.clear();
  const NativeInt n = static_cast<NativeInt>(s.size());
  const C* p = s.data();
  // Elements wait in the scratch list and move into the node in one step.
  std::vector<TJSON*>& pending = scratch.Elements;
  const size_t base = pending.size();
  const auto flush = [&] {
    FElements.assign(pending.begin() + static_cast<std::ptrdiff_t>(base), pending.end());
    pending.resize(base);
    for (size_t k = 0; k < FElements.size(); ++k) Attach(FElements[k], plElement, k);
  };
  try {
    bool waitElement = true;
    for (;;) {
      if (i >= n) {
        if constexpr (kUTF8<C>) {
          throw TUTF8Detour();
        } else {
          throw Exception(u"array not terminated @" + DemonstrateErrorPosition(s, i + 1));
        }
      }
      const char16_t c = static_cast<char16_t>(p[i]);
      if (waitElement) {
        if (c == u']') break;
        // Only blanks and commas up to a "]": the array ends without another element.
        NativeInt k = i;
        while (k < n && (IsBlank(static_cast<char16_t>(p[k])) || p[k] == u',')) ++k;
        if (k < n && p[k] == u']') {
          i = k;
          break;
        }
        TJSON* child = NewStoredChild(scratch.Arena);
        pending.push_back(child);
        child->ParseValueD(s, i, depth, scratch);
        waitElement = false;
        continue;
      }
      if (c == u']') break;
      if (c == u',') waitElement = true;
      ++i;
    }
  } catch (...) {
    flush();
    throw;
  }
  flush();
  ++i;  // past "]"
}

template <class C>
void TJSON::ParseConstantD(std::basic_string_view<C> s, NativeInt& i, TJSONParseScratch&) {
  const NativeInt n = static_cast<NativeInt>(s.size());
  const C* p = s.data();
  NativeInt at = i;
  // Fast path: a plain quoted text without escapes.
  if (at < n && p[at] == u'"') {
    const NativeInt k = PlainRunEnd(p, at + 1, n);
    if (k < n && p[k] == u'"') {
      Value = Variant(MakeText(p + at + 1, static_cast<size_t>(k - at - 1)));
      i = k + 1;
      return;
    }
  }
  UnicodeString buf;
  const NativeInt startUnquoted = at;
  bool plain = true;  // buffer equals s[startUnquoted, at)
  while (at < n) {
    const char16_t c = static_cast<char16_t>(p[at]);
    if (IsBlank(c) || c == u',' || c == u':' || c == u'[' || c == u']' || c == u'{' || c == u'}') break;
    if (c != u'"') {
      if (!plain) {
        if constexpr (kUTF8<C>) {
          if (c >= 0x80) throw TUTF8Detour();
        }
        buf += c;
      }
      ++at;
      continue;
    }
    // A quoted part: what came before it stays in the buffer.
    if (plain) {
      // Room for the quoted text as written (escapes only shorten it).
      NativeInt end = at + 1;
      while (end < n && p[end] != u'"') end += p[end] == u'\\' ? 2 : 1;
      buf.reserve(static_cast<size_t>(std::min(end, n) - startUnquoted));
      AppendText(buf, p + startUnquoted, static_cast<size_t>(at - startUnquoted));
      plain = false;
    }
    ++at;
    bool closed = false;
    while (at < n) {
      const NativeInt run = PlainRunEnd(p, at, n);
      AppendText(buf, p + at, static_cast<size_t>(run - at));
      at = run;
      if (at >= n) break;
      const char16_t d = static_cast<char16_t>(p[at++]);
      if (d == u'"') {
        closed = true;
        break;
      }
      if (at >= n) {
        buf += d;
        break;
      }
      ReadEscape(s, at, buf, false);
    }
    i = at;
    // The text ended inside the quotes: the collected text is typed like an unquoted literal.
    Value = closed ? Variant(std::move(buf)) : TypeLiteral(UnicodeStringView(buf));
    return;
  }
  i = at;
  if (plain)
    Value =
        TypeLiteral(s.substr(static_cast<size_t>(startUnquoted), static_cast<size_t>(at - startUnquoted)));
  else
    Value = TypeLiteral(UnicodeStringView(buf));
}

}  // namespace zp
