// Pruning: the metadata files of karaoke-folder songs and archives whose media vanished are deleted,
// their entries leave the loaded arrays (new arrays, so readers keep theirs), and the removed songs are
// unlinked from a song book in the back end. A report lists every removed entry.
#include <vector>

#include "data/middleware/kvnx_db.h"
#include "data/rowset/sql_literals.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/commands/command.h"
#include "foundation/platform/paths.h"
#include "foundation/strings/string_list.h"
#include "foundation/strings/string_list_routines.h"
#include "library/catalogue/catalogue_work.h"
#include "library/catalogue/dj_catalogue.h"

namespace zp {

namespace {

const char16_t kMissingSuffix[] = u"** could not find parc file";

// Deletes the file; false when it was not there.
bool DeleteIfThere(const UnicodeString& file) {
  if (!FileExistsEx(file)) return false;
  DeleteFile(file);
  return true;
}

}  // namespace

void TzpDJCatalogue::DeleteInvalidKaraokeParams(Int64 bookID) {
  auto report = NewStringListH();
  TStringList* lines = report->o();

  // Archives, from the last to the first.
  std::vector<TSongID3Deets> parcs = GetParcDeets()->Copy();
  std::vector<TSongID3Deets> keptParcs;
  std::vector<bool> keepParc(parcs.size(), true);
  for (size_t n = parcs.size(); n-- > 0;) {
    SetCommandProgress(static_cast<Int64>(n), static_cast<Int64>(parcs.size()));
    const TSongID3Deets& d = parcs[n];
    if (d.SourceID != 0 || FileExistsEx(d.fileWithAlias)) continue;
    const bool had = DeleteIfThere(ParamsIDToFilename(d.paramfileid, u".parc"));
    lines->Add(IntToStr(d.paramfileid) + u".parc," + d.fileWithAlias + (had ? u"" : kMissingSuffix));
    keepParc[n] = false;
  }
  for (size_t i = 0; i < parcs.size(); ++i)
    if (keepParc[i]) keptParcs.push_back(parcs[i]);

  // Songs, from the last to the first.
  std::vector<TSongID3Deets> songs = GetKaraokeDeets()->Copy();
  std::vector<bool> keepSong(songs.size(), true);
  std::vector<Int64> removed;
  for (size_t n = songs.size(); n-- > 0;) {
    SetCommandProgress(static_cast<Int64>(n), static_cast<Int64>(songs.size()));
    const TSongID3Deets& d = songs[n];
    if (d.SourceID != 0) continue;
    UnicodeString media = d.fileWithAlias;
    if (IsArchiveMemberName(d.fileWithAlias)) {
      // The container's parc file, as written in the member name (never a lower-cased path).
      const UnicodeString container = d.ParcContainerPath();
      if (ParcZipExists(container)) continue;
      media = container.substr(0, container.size() - 5);
    } else if (FileExistsEx(d.fileWithAlias)) {
      continue;
    }
    const bool had = DeleteIfThere(ParamsIDToFilename(d.paramfileid, u".params"));
    lines->Add(IntToStr(d.paramfileid) + u".params," + media + (had ? u"" : kMissingSuffix));
    removed.push_back(d.paramfileid);
    keepSong[n] = false;
    Log(u"DeleteInvalidKaraokeParams: " + d.fileWithAlias);
  }
  if (!removed.empty()) {
    TDBHolder db = NeedRWH(nrBookBuilding, 20);
    for (Int64 id : removed)
      db->o()->WriteBehind(u"delete from raw_book_file where bookid=" + gvs(Variant(bookID)) +
                               u" and paramfileid=" + gvs(Variant(id)),
                           false);
  }
  std::vector<TSongID3Deets> keptSongs;
  for (size_t i = 0; i < songs.size(); ++i)
    if (keepSong[i]) keptSongs.push_back(songs[i]);
  // New arrays: readers that hold the old ones keep them whole.
  if (keptParcs.size() != parcs.size())
    SetParcDeets(MakeDeetsArray(std::move(keptParcs), LoadGeneration.load()));
  if (keptSongs.size() != songs.size())
    SetKaraokeDeets(MakeDeetsArray(std::move(keptSongs), LoadGeneration.load()));
  const UnicodeString reportFile = PruneReportFile();
  ForceDirectories(ExtractFilePath(reportFile));
  lines->SaveToFile(reportFile);
}

}  // namespace zp
