// Catalogue lookups and listings: entries by media name, the songs of a song folder, the sidecar of a
// music/video file, the archive of a parc file, and the listing lines of the cloud push.
#include "foundation/base/sysutils.h"
#include "foundation/commands/command.h"
#include "foundation/config/name_value_list.h"
#include "foundation/platform/paths.h"
#include "foundation/strings/string_list.h"
#include "foundation/strings/string_list_routines.h"
#include "library/catalogue/catalogue_work.h"
#include "library/catalogue/dj_catalogue.h"
#include "library/cloud/cloud_source.h"

namespace zp {

namespace {

// Scans from the front, so the first of several equal names wins. The index holds for this array
// only, not for one published later.
NativeInt IndexOfName(const TDeetsArrayPtr& deets, UnicodeStringView name) {
  return deets->Read([&](const std::vector<TSongID3Deets>& all) -> NativeInt {
    for (size_t i = 0; i < all.size(); ++i)
      if (SameText(all[i].fileWithAlias, name)) return static_cast<NativeInt>(i);
    return -1;
  });
}

// Leaves out archives, cloud entries and entries whose id is 0 or less.
bool LocalSong(const TSongID3Deets& d) {
  return !d.isPArc && d.paramfileid > 0 && d.paramfileid < CLOUD_PARAM_ID_BASE;
}

// The listing line of an entry: its id, ":" and its media name without folder and last extension.
UnicodeString ListingLine(const TSongID3Deets& d) {
  UnicodeString name = ExtractFileName(d.fileWithAlias);
  const size_t dot = name.rfind(u'.');
  // Only the last extension goes: id 12 with "Song.v2.mp4" gives "12:Song.v2". A name whose only
  // dot is its first character is kept whole.
  if (dot != UnicodeString::npos && dot > 0) name.resize(dot);
  return IntToStr(d.paramfileid) + u":" + name;
}

}  // namespace

NativeInt TzpDJCatalogue::IndexOfKaraokeFile(UnicodeStringView name) {
  return IndexOfName(GetKaraokeDeets(), name);
}

bool TzpDJCatalogue::HasKaraokeFile(UnicodeStringView name) {
  return IndexOfKaraokeFile(name) >= 0;
}

NativeInt TzpDJCatalogue::IndexOfParcFile(UnicodeStringView name) {
  return IndexOfName(GetParcDeets(), name);
}

bool TzpDJCatalogue::HasParcFile(UnicodeStringView name) {
  return IndexOfParcFile(name) >= 0;
}

// Uses the same test as KaraokeFilesForSource, so on an unchanged array it equals the number of
// lines listed there with afterID 0.
LongInt TzpDJCatalogue::KaraokeCountForSource(LongInt sourceID) {
  return GetKaraokeDeets()->Read([&](const std::vector<TSongID3Deets>& all) {
    LongInt n = 0;
    for (const TSongID3Deets& d : all)
      if (d.SourceID == sourceID && LocalSong(d)) ++n;
    return n;
  });
}

UnicodeString TzpDJCatalogue::FindParamsFile(const UnicodeString& sFile) {
  // The local pointer keeps this list alive and the loop on one list even if VideoFiles is
  // replaced meanwhile.
  const TFileListPtr files = VideoFiles;
  if (!files) return {};
  const UnicodeString name = ExtractFilePath(sFile).empty() ? sFile : ExtractFileName(sFile);
  // For "song.mp4" the sidecar may be "song.params" or "song.mp4.params".
  const UnicodeString altA = ChangeFileExt(name, u".params");
  const UnicodeString altB = name + u".params";
  UnicodeString found;
  for (const TFileInfoPtr& f : *files) {
    if (SameText(f->FullName, sFile)) return f->FullName;
    const UnicodeString own = f->GetName();
    // A sidecar match does not end the loop, so an exact path further on still wins; of several
    // sidecars the last one is returned.
    if (SameText(own, altA) || SameText(own, altB)) found = f->FullName;
  }
  return found;
}

UnicodeString TzpDJCatalogue::GetZipfromArcFile(const UnicodeString& sArcFile) {
  auto parc = NVPFil(sArcFile);
  // The path is joined from two values of the parc file, and its existence is not tested.
  return Slash(parc->o()->GetItemEx(u"BaseDir", u"")) + parc->o()->GetItemEx(u"RelativeFileName", u"");
}

IPtr<IHolder<TStringList>> TzpDJCatalogue::KaraokeFilesAsStringList(NativeInt startIndex) {
  auto result = NewStringListH();
  TStringList* lines = result->o();
  SetCommandStatus(u"Exporting...");
  GetKaraokeDeets()->Read([&](const std::vector<TSongID3Deets>& all) {
    lines->SetCapacity(static_cast<NativeInt>(all.size()));
    const Int64 count = static_cast<Int64>(all.size());
    // A negative start lists from the beginning; a start at or past the end gives an empty list.
    for (Int64 i = startIndex < 0 ? 0 : startIndex; i < count; ++i) {
      if (i % 1024 == 0) SetCommandProgress(i, count);
      const TSongID3Deets& d = all[static_cast<size_t>(i)];
      if (!d.isPArc && d.SourceID == 0 && d.paramfileid < CLOUD_PARAM_ID_BASE) lines->Add(ListingLine(d));
    }
    return 0;
  });
  return result;
}

IPtr<IHolder<TStringList>> TzpDJCatalogue::KaraokeFilesForSource(LongInt sourceID, Int64 afterID,
                                                                 Int64& maxID) {
  // Starts at afterID so that an empty result leaves the caller's mark where it was, and maxID can
  // be passed back as the next afterID.
  maxID = afterID;
  auto result = NewStringListH();
  TStringList* lines = result->o();
  GetKaraokeDeets()->Read([&](const std::vector<TSongID3Deets>& all) {
    for (const TSongID3Deets& d : all)
      if (d.SourceID == sourceID && LocalSong(d) && d.paramfileid > afterID) {
        lines->Add(ListingLine(d));
        // Entries are not assumed to be in id order. With afterID 10 and ids 15, 9, 12 the lines
        // are 15 and 12, and maxID ends at 15.
        if (d.paramfileid > maxID) maxID = d.paramfileid;
      }
    return 0;
  });
  return result;
}

}  // namespace zp
