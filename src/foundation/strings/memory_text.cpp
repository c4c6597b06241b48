#include "foundation/strings/memory_text.h"

#include <unicode/ucnv.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "foundation/base/exceptions.h"
#include "foundation/strings/string_split.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"

namespace zp {

namespace {

char16_t* DumbRamChars(const TDumbRamString* p) {
  return reinterpret_cast<char16_t*>(reinterpret_cast<Byte*>(const_cast<TDumbRamString*>(p)) +
                                     sizeof(Integer));
}

int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

struct TConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};

}  // namespace

bool IsValidUTF8(const Byte* b, size_t n) {
  size_t i = 0;
  while (i < n) {
    const Byte c = b[i];
    size_t len;
    uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > n) return false;
    for (size_t k = 1; k < len; ++k) {
      if ((b[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (b[i + k] & 0x3F);
    }
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  return true;
}

PDumbRamString StringToDumbRam(UnicodeStringView s) {
  const size_t bytes = sizeof(Integer) + s.size() * sizeof(char16_t);
  auto* p = static_cast<TDumbRamString*>(std::malloc(bytes));
  if (p == nullptr) throw EOutOfMemory(u"Out of memory");
  p->n = static_cast<Integer>(s.size());
  if (!s.empty()) std::memcpy(DumbRamChars(p), s.data(), s.size() * sizeof(char16_t));
  return p;
}

UnicodeString DumbRamToString(const TDumbRamString* p) {
  if (p == nullptr) return UnicodeString();
  UnicodeString out(static_cast<size_t>(p->n < 0 ? 0 : p->n), u'\0');
  if (!out.empty()) std::memcpy(out.data(), DumbRamChars(p), out.size() * sizeof(char16_t));
  return out;
}

void FreeDumbRamString(PDumbRamString& p) {
  if (p == nullptr) return;
  std::free(p);
  p = nullptr;
}

Integer StrSize(UnicodeStringView s) {
  return static_cast<Integer>(s.size() * 2);
}

UnicodeString MemoryToString(const void* p, Int64 l) {
  static const char16_t kHex[] = u"0123456789ABCDEF";
  UnicodeString out;
  if (p == nullptr || l <= 0) return out;
  out.reserve(static_cast<size_t>(l) * 2);
  const Byte* b = static_cast<const Byte*>(p);
  for (Int64 i = 0; i < l; ++i) {
    out.push_back(kHex[b[i] >> 4]);
    out.push_back(kHex[b[i] & 15]);
  }
  return out;
}

UnicodeString memtext::MemoryToHex(const void* p, Int64 l) {
  return MemoryToString(p, l);
}

UnicodeString MemoryToString(const TBytes& bytes) {
  return MemoryToString(bytes.data(), static_cast<Int64>(bytes.size()));
}

TBytes StringToMemory(UnicodeStringView s) {
  if (s.size() % 2 != 0) throw ECritical(u"StringToMemory requires an even number of bytes");
  TBytes out(s.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) {
    const int hi = HexValue(s[2 * i]), lo = HexValue(s[2 * i + 1]);
    if (hi < 0 || lo < 0)
      throw EConvertError(u"'$" + UnicodeString(s.substr(2 * i, 2)) + u"' is not a valid integer value");
    out[i] = static_cast<Byte>(hi * 16 + lo);
  }
  return out;
}

TStringList* StringListFromNullTerminatedStrings(const void* p, Int64 sz) {
  TOwned<TStringList> list(New<TStringList>());
  const char* bytes = static_cast<const char*>(p);
  std::string current;
  for (Int64 i = 0; p != nullptr && i < sz; ++i) {
    if (bytes[i] != 0) {
      current.push_back(bytes[i]);
      continue;
    }
    if (!current.empty()) list->Add(UTF8ToString(current));
    current.clear();
  }
  return list.release();
}

UnicodeString StringsFromMemory(const void* p, Int64 sz) {
  TOwned<TStringList> list(StringListFromNullTerminatedStrings(p, sz));
  return list->GetText();
}

UnicodeString PAddr(const void* o) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "@%llX",
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(o)));
  return UnicodeString(buf, buf + std::strlen(buf));
}

TBytes StringToBytes(UnicodeStringView s) {
  const std::string u8 = StringToUTF8(s);
  return TBytes(u8.begin(), u8.end());
}

UnicodeString BytesToString(const TBytes& b, bool bRaiseExceptions) {
  if (!IsValidUTF8(b.data(), b.size()) && bRaiseExceptions)
    throw EConvertError(u"No mapping for the Unicode character exists in the target multi-byte code page");
  return UTF8ToString(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
}

UnicodeString ConsoleBytesToString(const TBytes& b) {
  if (b.empty()) return UnicodeString();
  UErrorCode err = U_ZERO_ERROR;
  std::unique_ptr<UConverter, TConverterCloser> conv(ucnv_open("ibm-437", &err));
  if (U_FAILURE(err)) throw EConvertError(u"Code page 437 is not available");
  // Every byte of code page 437 maps to exactly one BMP character.
  UnicodeString out(b.size() + 1, u'\0');
  const int32_t n =
      ucnv_toUChars(conv.get(), reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                    reinterpret_cast<const char*>(b.data()), static_cast<int32_t>(b.size()), &err);
  if (U_FAILURE(err)) throw EConvertError(u"Cannot decode code page 437 text");
  out.resize(static_cast<size_t>(n));
  return out;
}

TBytes AnsiStringToBytes(const AnsiString& a) {
  return TBytes(a.begin(), a.end());
}
TBytes AnsiStringToTBytes(const AnsiString& a) {
  return AnsiStringToBytes(a);
}
AnsiString BytesToAnsiString(const TBytes& b) {
  return AnsiString(b.begin(), b.end());
}

TBytes IPToBytes(UnicodeStringView s) {
  UnicodeString a, b, c, d, rest;
  SplitString(s, u".", a, rest);
  SplitString(rest, u".", b, rest);
  SplitString(rest, u".", c, d);
  TBytes out(4);
  const UnicodeString* pieces[4] = {&a, &b, &c, &d};
  for (size_t k = 0; k < 4; ++k) out[k] = static_cast<Byte>(StrToInt(*pieces[k]) & 0xFF);
  return out;
}

Cardinal IPToInt32(UnicodeStringView s) {
  const TBytes b = IPToBytes(s);
  return (Cardinal{b[0]} << 24) | (Cardinal{b[1]} << 16) | (Cardinal{b[2]} << 8) | Cardinal{b[3]};
}

bool IsIPv6(UnicodeStringView s) {
  return s.find(u':') != UnicodeStringView::npos;
}

bool StrIsBinary(UnicodeStringView s) {
  if (s.empty()) return false;
  size_t n = 0;
  for (char16_t c : s)
    if (c <= 8) ++n;
  const float ratio = static_cast<float>(n) / static_cast<float>(s.size());
  return ratio > 0.01f;
}

}  // namespace zp
