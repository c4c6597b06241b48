/*
 * Decides whether a music video's metadata belongs to its file and whether its video and audio can
 * be had. CheckVideoAvailability reads the params file, checks its library and user, then hands
 * the original name to CheckVideoMetadataIdentity, which tries the declared name as it stands and
 * once more after UndoubleUTF8. Only after that are the two assets looked for. Mismatches are
 * raised as ECloudLibrary, while pending, incomplete or unavailable metadata and assets come back
 * as status text.
 */
#include "library/cloud/cloud_identity.h"

#include <string>

#include "foundation/base/utf.h"
#include "foundation/config/name_value_list.h"
#include "library/cloud/cloud_cache.h"
#include "library/cloud/cloud_internal.h"
#include "library/cloud/cloud_routines.h"

namespace zp {

using namespace cloud;

namespace {

// The characters Windows-1252 gives the bytes 0x80 .. 0x9F; its five unassigned bytes stand for the
// characters of the same number.
constexpr char16_t kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char16_t UpperAscii(char16_t c) {
  return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

bool SameAscii(UnicodeStringView a, UnicodeStringView b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  return true;
}

// Cuts at the last dot wherever it stands, so a leaf of ".mp4" gives an empty stem.
UnicodeString WithoutExt(const UnicodeString& leaf) {
  const size_t dot = leaf.rfind(u'.');
  return dot == UnicodeString::npos ? leaf : leaf.substr(0, dot);
}

}  // namespace

// Turns each character back into one byte, then checks the bytes as UTF-8 before decoding them.
// The two characters 0x00C3 0x00A9 become the bytes C3 A9 and come back as the single character
// 0x00E9.
UnicodeString UndoubleUTF8(UnicodeStringView s) {
  std::string bytes;
  bytes.reserve(s.size());
  for (const char16_t c : s) {
    if (c < 256) {
      bytes.push_back(static_cast<char>(c));
      continue;
    }
    size_t i = 0;
    while (i < 32 && kCp1252High[i] != c) ++i;
    // A character that no single byte stands for rules out a wrong decoding, so the whole text is
    // kept.
    if (i == 32) return UnicodeString(s);
    bytes.push_back(static_cast<char>(0x80 + i));
  }
  bool multi = false;
  for (size_t i = 0; i < bytes.size();) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    size_t n = 1;
    if (b < 0x80)
      n = 1;
    else if (b >= 0xC2 && b <= 0xDF)
      n = 2;
    else if (b >= 0xE0 && b <= 0xEF)
      n = 3;
    else if (b >= 0xF0 && b <= 0xF4)
      n = 4;
    else
      return UnicodeString(s);
    // A correct name ending in 0x00E9 stops here: E9 announces three bytes but is the last one, so
    // the name stays as it was.
    if (i + n > bytes.size()) return UnicodeString(s);
    for (size_t k = 1; k < n; ++k) {
      const auto f = static_cast<unsigned char>(bytes[i + k]);
      if (f < 0x80 || f > 0xBF) return UnicodeString(s);
    }
    if (n > 1) multi = true;
    i += n;
  }
  return multi ? UTF8ToString(bytes) : UnicodeString(s);
}

bool CloudNameFlattened(UnicodeStringView flat, UnicodeStringView name) {
  size_t i = 0, j = 0;
  bool met = false;
  while (i < name.size() && j < flat.size()) {
    if (flat[j] > 127) return false;
    const char16_t c = name[i];
    if (c > 127) {
      // Skips the first half of a surrogate pair, so that the pair uses up one character of flat.
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < name.size()) ++i;
      met = true;
    } else if (UpperAscii(c) != UpperAscii(flat[j])) {
      return false;
    }
    ++i;
    ++j;
  }
  // Both texts must end together. Equal plain ASCII names give false, which is why the caller
  // tries SameAscii first.
  return met && i == name.size() && j == flat.size();
}

void CheckVideoMetadataIdentity(TNameValuePairList* params, UnicodeStringView fileName) {
  UnicodeString declared = params->GetItemEx(u"FileName", u"");
  if (declared.empty()) return;
  declared = CloudLeaf(declared);
  const UnicodeString stem = WithoutExt(CloudLeaf(fileName));
  auto sameTrack = [&](const UnicodeString& leaf) {
    // The file's name is the flattened side: a declared "Caf" + 0x00E9 + ".mp4" matches the file
    // "Caf_.mp4".
    for (const char16_t* suffix : {u"", u".mp4", u".mp3"}) {
      const UnicodeString candidate = stem + suffix;
      if (SameAscii(leaf, candidate) || CloudNameFlattened(candidate, leaf)) return true;
    }
    return false;
  };
  if (sameTrack(declared)) return;
  declared = UndoubleUTF8(declared);
  if (sameTrack(declared)) return;
  throw ECloudLibrary(u"Cloud metadata names a different track: " + UnicodeString(fileName) + u" declares " +
                      declared);
}

UnicodeString TCloudLibraryCache::CheckVideoAvailability(const UnicodeString& paramsFile) {
  TNVList params = NewNVList();
  params->LoadFromString(CloudReadText(paramsFile), false);
  // Absent keys read as 0 and -1, so metadata without a library is refused like metadata of
  // another user.
  const Int64 WHID = params->GetItemEx(u"CloudWHID", Int64(0));
  if (WHID < 1 || params->GetItemEx(u"CloudUserID", Int64(-1)) != UserID)
    throw ECloudLibrary(u"Cloud metadata identity mismatch");
  if (params->GetItemEx(u"CloudMetadataPending", false)) return u"Cloud unknown: metadata unavailable";
  const UnicodeString o = params->GetItemEx(u"CloudOriginalName", u"");
  if (o.empty()) return u"Cloud unknown: metadata incomplete";
  if (Source && Source->Progress) Source->Progress->SetCurrent(o);
  CheckVideoMetadataIdentity(params.get(), o);
  auto available = [&](const UnicodeString& name) {
    const UnicodeString hash = params->GetItemEx(u"FileChecksum_" + CloudLeaf(name), u"");
    if (Source) {
      for (const TCloudLibraryFile& c : Source->Candidates(WHID, name, hash)) {
        // Tested before the candidate is accepted, so a file in an unreadable library raises an
        // error instead of counting as available.
        if (c.WHID != WHID && !Source->CanReadLibrary(c.WHID))
          throw ECloudLibrary(u"Cloud availability crossed library boundary");
        if (c.FileID > 0 && c.Size > 0) return true;
      }
      return !Source->LocalFile(name, hash).empty();
    }
    return false;
  };
  const UnicodeString stem = WithoutExt(o);
  UnicodeString missing;
  auto checkAsset = [&](const char16_t* ext, const char16_t* kind) {
    if (available(stem + ext)) return;
    if (!missing.empty()) missing += u" and ";
    missing += kind;
  };
  checkAsset(u".mp4", u"video");
  checkAsset(u".mp3", u"audio");
  if (missing.empty()) return u"Cloud ready";
  // With "Song.mp4" present and "Song.mp3" absent the answer is "Cloud conversion needed: audio";
  // with only "Song.mp3" present it is unavailable, missing video.
  if (available(stem) || available(stem + u".mp4")) return u"Cloud conversion needed: " + missing;
  return u"Cloud unavailable: missing " + missing + u"; main source unavailable";
}

}  // namespace zp
