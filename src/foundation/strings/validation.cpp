#include "foundation/strings/validation.h"

#include <openssl/evp.h>

#include <memory>
#include <vector>

#include "foundation/base/exceptions.h"
#include "foundation/strings/conversions.h"
#include "foundation/base/utf.h"
#include "foundation/platform/stream.h"

namespace zp {

namespace {
UnicodeString LowerAZ(UnicodeStringView s) {
  UnicodeString r(s);
  for (auto& c : r)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  return r;
}

UnicodeString DigestHex(const unsigned char* digest, unsigned len) {
  static constexpr char kHex[] = "0123456789abcdef";
  UnicodeString out;
  for (unsigned i = 0; i < len; ++i) {
    out.push_back(static_cast<char16_t>(kHex[digest[i] >> 4]));
    out.push_back(static_cast<char16_t>(kHex[digest[i] & 15]));
  }
  return out;
}

struct TMDCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
}  // namespace

bool ContainsLetters(UnicodeStringView s) {
  for (char16_t c : s)
    if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')) return true;
  return false;
}

bool IsCardinal(UnicodeStringView s) {
  if (s.empty()) return false;
  for (char16_t c : s)
    if (c < u'0' || c > u'9') return false;
  return true;
}

namespace validation {
bool IsInteger(UnicodeStringView s) {
  if (s.empty()) return false;
  for (char16_t c : s)
    if ((c < u'0' || c > u'9') && c != u'-') return false;
  return true;
}
}  // namespace validation

UnicodeString RestricttoHex(UnicodeStringView s) {
  UnicodeString out;
  for (char16_t c : s) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    if ((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F')) out.push_back(c);
  }
  return out;
}

LongInt CountSpaces(UnicodeStringView s, LongInt iUpTo) {
  LongInt n = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (iUpTo != 0 && static_cast<LongInt>(i + 1) >= iUpTo) break;
    if (s[i] == u' ') ++n;
  }
  return n;
}

bool ContainsAbbreviation(UnicodeStringView sLine, UnicodeStringView sAbbrev, LongInt& iPos) {
  const UnicodeString line = LowerAZ(sLine), abbr = LowerAZ(sAbbrev);
  iPos = 0;
  const size_t inner = line.find(u" " + abbr + u" ");
  if (inner != UnicodeString::npos) {
    iPos = static_cast<LongInt>(inner + 2);
  } else {
    const UnicodeString tail = u" " + abbr, head = abbr + u" ";
    if (line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
      iPos = static_cast<LongInt>(line.size() - abbr.size() + 1);
    if (line.compare(0, head.size(), head) == 0) iPos = 1;
  }
  return iPos > 0;
}

bool ReplaceAbbreviation(UnicodeString& sLine, UnicodeStringView sAbbrev, UnicodeStringView sReplacement) {
  bool result = false;
  LongInt iPos = 0;
  while (ContainsAbbreviation(sLine, sAbbrev, iPos)) {
    sLine = sLine.substr(0, static_cast<size_t>(iPos - 1)) + UnicodeString(sReplacement) +
            sLine.substr(static_cast<size_t>(iPos - 1) + sAbbrev.size());
    result = true;
  }
  return result;
}

UnicodeString FixCockpitErrors(UnicodeStringView s) {
  static const std::pair<const char16_t*, const char16_t*> kFixes[] = {
      {u"St", u"St."}, {u"ln", u"Ln."}, {u"Rd", u"Rd."},   {u"apt", u"Apt."},
      {u"mr", u"Mr."}, {u"ms", u"Ms."}, {u"mrs", u"Mrs."},
  };
  UnicodeString r(s);
  for (const auto& [abbr, repl] : kFixes) ReplaceAbbreviation(r, abbr, repl);
  return r;
}

UnicodeString MD5Bytes(const void* data, size_t size) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data, size, digest, &len, EVP_md5(), nullptr);
  return DigestHex(digest, len);
}

UnicodeString MD5Text(UnicodeStringView S) {
  const std::string bytes = StringToUTF8(S);
  return MD5Bytes(bytes.data(), bytes.size());
}

UnicodeString MD5File(UnicodeStringView fileName) {
  // Raises EFOpenError "Cannot open file "<name>". <reason>".
  TFileStream file(UnicodeString(fileName), fmOpenRead);
  std::unique_ptr<EVP_MD_CTX, TMDCtxFree> ctx(EVP_MD_CTX_new());
  EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr);
  // One read buffer a thread, kept between files: a fresh one would be cleared and faulted in for
  // each file, a cost beside the hashing of a file of a few megabytes.
  constexpr Int64 kBuffer = 262144;
  thread_local const std::unique_ptr<unsigned char[]> buf(new unsigned char[kBuffer]);
  for (;;) {
    const Int64 n = file.Read(buf.get(), kBuffer);
    if (n == 0) break;
    if (n < 0) throw EReadError(u"MD5File: read failed: " + UnicodeString(fileName));
    EVP_DigestUpdate(ctx.get(), buf.get(), static_cast<size_t>(n));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &len);
  return DigestHex(digest, len);
}

void EndianSwap(void* p, NativeInt size) {
  if (size > 32) throw Exception(u"Endian Swap does not support this type");
  auto* b = static_cast<Byte*>(p);
  for (NativeInt i = 0, j = size - 1; i < j; ++i, --j) std::swap(b[i], b[j]);
}

UnicodeString GetTextBar(Single pct) {
  const Single P = pct * 100.0f;
  const auto full = static_cast<Int64>(P / 10.0f);
  UnicodeString bar = u"`cF``b0`";
  for (Int64 i = 0; i < full; ++i) bar += u"\u2588";
  if (full < 10) {
    const double rem = P - static_cast<double>(static_cast<Int64>(P / 10.0f)) * 10.0;
    const double a = rem - static_cast<double>(static_cast<Int64>(rem / 10)) * 10;
    const double t = 3.3333333333333335;
    const double b = a - static_cast<double>(static_cast<Int64>(a / t)) * t;
    const auto colour = static_cast<Int64>(a / 10 * 3);
    const auto shadeStep = static_cast<Int64>(b / t * 4);
    const char16_t* shade = shadeStep == 0   ? u"\u2591"
                            : shadeStep == 1 ? u"\u2592"
                            : shadeStep == 2 ? u"\u2593"
                            : shadeStep == 3 ? u"\u2588"
                                             : u"x";
    switch (colour) {
      case 0:
        bar += u"`c8``b0`" + UnicodeString(shade);
        break;
      case 1:
        bar += u"`c7``b8`" + UnicodeString(shade);
        break;
      case 2:
        bar += u"`cF``b7`" + UnicodeString(shade);
        break;
      case 3:
        bar += u"`cF`" + UnicodeString(shade);
        break;
      default:
        bar += u"!";
    }
  }
  bar += u"`c8``b0`";
  for (Int64 i = 0; i < 10 - (full + 1); ++i) bar += u".";
  return u"`cE``b0`[" + bar + u"`cE``b0`]";
}

UnicodeString RenderProgressText(const TProgress& p) {
  return u"`r``cA`" + FloatPrecision(p.PercentComplete() * 100.0, 0) + u"% " +
         GetTextBar(p.PercentComplete()) + u"`cF`";
}

}  // namespace zp
