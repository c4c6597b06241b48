// The cloud copy of a track's sidecar file: another extension of the track's cloud name, looked up in
// its library (or one the user may read) and fetched through the cache.
#include "foundation/base/exceptions.h"
#include "foundation/base/sysutils.h"
#include "library/cloud/cloud_cache.h"
#include "library/cloud/cloud_internal.h"
#include "library/cloud/cloud_routines.h"

namespace zp {

using namespace cloud;

namespace {
// A dot before the last slash belongs to a folder: "a.b/song" with ".x" gives "a.b/song.x", while
// "a/song.mp3" gives "a/song.x". The ext must bring its own dot.
UnicodeString ChangeExt(const UnicodeString& name, const UnicodeString& ext) {
  const size_t slash = name.find_last_of(u"/\\");
  const size_t dot = name.rfind(u'.');
  if (dot == UnicodeString::npos || (slash != UnicodeString::npos && dot < slash)) return name + ext;
  return name.substr(0, dot) + ext;
}
}  // namespace

UnicodeString TCloudLibraryCache::ResolveSidecar(const UnicodeString& paramsFile, const UnicodeString& ext) {
  TNVList params = NewNVList();
  params->LoadFromString(CloudReadText(paramsFile), false);
  const Int64 WHID = params->GetItemEx(u"CloudWHID", Int64(0));
  UnicodeString name = params->GetItemEx(u"CloudOriginalName", u"");
  // Metadata without a library or name, or a cache without a source, has no sidecar to look for;
  // the answer is empty, not an error.
  if (WHID < 1 || name.empty() || !Source) return u"";
  name = ChangeExt(name, ext);
  const UnicodeString leaf = UnicodeLower(CloudLeaf(name));
  for (const TCloudLibraryFile& c : Source->Candidates(WHID, name, u"")) {
    UnicodeString candidateLeaf;
    // One candidate whose name CloudLeaf refuses must not end the search for the others.
    try {
      candidateLeaf = UnicodeLower(CloudLeaf(c.Name));
    } catch (const ECloudLibrary&) {
      continue;
    }
    // The leaf is compared again, without case, so a candidate with another file name is never
    // fetched.
    if (candidateLeaf != leaf || (c.WHID != WHID && !Source->CanReadLibrary(c.WHID))) continue;
    // The first candidate that can be cached wins; a failure is logged and the next one is tried.
    try {
      const UnicodeString path = CacheAsset(c);
      MarkUsed(path);
      CloudLog(u"[CLOUD] resolved sidecar library=" + IntToStr(c.WHID) + u" name=" + name + u" file=" +
               IntToStr(c.FileID));
      return path;
    } catch (const std::exception& e) {
      CloudLog(u"[CLOUD] sidecar candidate failed file=" + IntToStr(c.FileID) + u" name=" + name +
               u" reason=" + Redacted(ExceptionMessage(e)));
    }
  }
  return u"";
}

}  // namespace zp
