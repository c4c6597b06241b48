// Catalogue exports, tags and song links: tags of media files, the tags of music/video sidecars, the tag
// CSV of the karaoke songs, the metadata files as row sets and CSV files, the link of a karaoke file to a
// song of a song book, and the download of a video by link.
#include <mutex>

#include "audio/decks/deck_controller.h"
#include "audio/media/video_downloads.h"
#include "data/rowset/csv.h"
#include "data/rowset/row_set.h"
#include "data/rowset/sql_literals.h"
#include "foundation/base/exceptions.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/commands/parallel_loops.h"
#include "foundation/config/name_value_list.h"
#include "foundation/platform/paths.h"
#include "foundation/strings/encoding.h"
#include "foundation/strings/string_list.h"
#include "foundation/strings/string_list_routines.h"
#include "library/catalogue/catalogue_exports.h"
#include "library/catalogue/catalogue_work.h"
#include "library/catalogue/dj_catalogue.h"
#include "library/catalogue/params_files.h"
#include "library/catalogue/tag_reader.h"

namespace zp {

namespace {

// Guards both hooks, so AddYT cannot copy one while SetVideoDownloadHooks is replacing it.
std::mutex GDownloadHookLock;
TVideoDownloadHook GKaraokeDownload, GMusicDownload;

// Cuts at the last dot only: "12.params" gives "12" and "a.b.mp3" gives "a.b". A name whose only
// dot comes first, such as ".params", is kept whole.
UnicodeString NameWithoutLastExt(UnicodeStringView path) {
  UnicodeString name = ExtractFileName(path);
  const size_t dot = name.rfind(u'.');
  return dot == UnicodeString::npos || dot == 0 ? name : name.substr(0, dot);
}

// The listing of a folder, files and sub-folders; links to folders are kept out of the walk.
void RowSetOfFolder(TzpDJCatalogue* catalogue, const UnicodeString& folder, const UnicodeString& ext,
                    TSERowSet* rowSet) {
  TOwned<TDirectory> listing(New<TDirectory>(folder, u"*"));
  listing->ResetIndex();
  TFileInfoPtr f;
  while (listing->GetNextFile(f)) {
    if (!SameText(FileExtOf(f->FullName), ext)) continue;
    auto list = NVPFil(f->FullName);
    Int64 key = 0;
    // The file's number is its key in the row set; a name that is not a number is filed under 0.
    if (!TryStrToInt64(NameWithoutLastExt(f->FullName), key)) key = 0;
    AddNVPLToRowSetHetero(list->o(), rowSet, u"paramfileid", key);
  }
  std::vector<TFileInfoPtr> folders;
  while (listing->GetNextFolder(f)) folders.push_back(f);
  for (const TFileInfoPtr& sub : folders) {
    // A link could lead back to a folder above, and following it would make the recursion endless.
    if (sub->Attributes.Contains(faSymLink)) continue;
    Log(ext + u" " + sub->FullName);
    // The same row set is handed down, so the whole tree ends up in one table.
    RowSetOfFolder(catalogue, Slash(sub->FullName), ext, rowSet);
  }
}

}  // namespace

// Replaces both hooks together; an empty one makes AddYT fall back to the built-in download for
// that kind.
void SetVideoDownloadHooks(TVideoDownloadHook karaoke, TVideoDownloadHook music) {
  std::lock_guard g(GDownloadHookLock);
  GKaraokeDownload = std::move(karaoke);
  GMusicDownload = std::move(music);
}

// Writes one name/value list as one row, adding a column for each name the set does not have yet,
// so files with different names fit one table. An existing row with the key is updated instead of
// a second one being added. The row is looked for at the first pair, so an empty list adds
// nothing.
void AddNVPLToRowSetHetero(TNameValuePairList* list, TSERowSet* rowSet, const UnicodeString& keyField,
                           Int64 keyValue) {
  // Both locks are held to the end, the row set's before the list's. Code that needs both should
  // take them in this order, as the opposite order could deadlock.
  TObjectLockGuard g(rowSet);
  TObjectLockGuard gl(list);
  Int64 row = -1;
  bool added = false;
  for (LongInt i = 0; i < list->GetItemCount(); ++i) {
    const TNameValuePair* pair = list->GetItemByIndex(i);
    if (row < 0) {
      // The search expects rows sorted on the key, which the sort at the end keeps true: after
      // keys 3 and 7, adding 9 needs no sort, while adding 5 does because 7 stands before it. The
      // first row of a new set finds no key column yet, hence the test ahead of it.
      if (rowSet->IndexOfField(keyField) >= 0) row = rowSet->FindValue_Presorted(keyField, Variant(keyValue));
      if (row < 0) {
        row = rowSet->AddRow();
        added = true;
        rowSet->Cursor = row;
        rowSet->SetOrAddColumn(keyField, Variant(keyValue));
      }
    }
    rowSet->Cursor = row;
    rowSet->SetOrAddColumn(pair->Name, Variant(pair->Value));
  }
  // The set is kept sorted on the key, so its highest key is that of the row before a new last row:
  // keys that arrive in ascending order never cause a sort.
  if (added && row > 0 && rowSet->GetValuesByFieldName_Int(keyField, row - 1) > keyValue)
    rowSet->SortVariant(keyField);
}

TSongID3Deets TzpDJCatalogue::GetFileID3Deets(const UnicodeString& file) {
  TSongID3Deets d;
  const TFileTags tags = ReadFileTags(file);
  // Without tags the entry comes back empty, fileWithAlias included, which is how a caller can
  // tell.
  if (!tags.found) return d;
  d.title = tags.title;
  d.artist = tags.artist;
  d.genre = tags.genre;
  d.year = tags.year;
  d.fileWithAlias = file;
  return d;
}

void TzpDJCatalogue::SetTags(const UnicodeString& sFile, const UnicodeString& sTags) {
  const UnicodeString sidecar = FindParamsFile(sFile);
  // A media file without a sidecar is left alone; none is created for the tags.
  if (sidecar.empty()) return;
  auto list = NVPFil(sidecar);
  // Must be set before GetItem, whose result is used at once, so that a sidecar without a "tags"
  // item gets one.
  list->o()->AutoAdd = true;
  list->o()->GetItem(u"tags")->SetValue(sTags);
  list->o()->SaveToFile();
}

IPtr<IHolder<TStringList>> TzpDJCatalogue::KaraokeFilesToCSV() {
  auto result = NewStringListH();
  TStringList* lines = result->o();
  // The walk uses its own pointer to the list, so it stays on one list even if ParamsFiles is
  // pointed at another meanwhile.
  const TFileListPtr files = ParamsFiles;
  if (!files) return result;
  for (const TFileInfoPtr& f : *files) {
    try {
      // The tags of the entry's media file (the params file itself holds no tags).
      const UnicodeString media = ParamsValue(f->FullName, u"FullFileName");
      if (media.empty()) continue;
      const TFileTags tags = ReadFileTags(media);
      if (!tags.found) continue;
      const UnicodeString line = Quote(tags.title) + u"," + Quote(tags.artist) + u"," +
                                 Quote(NameWithoutLastExt(media)) + u"," + tags.genre + u",'," + tags.year;
      Log(line);
      lines->Add(line);
    } catch (...) {
      // An item that cannot be read is left out; the rest of the list is still made.
    }
  }
  return result;
}

IPtr<IHolder<TSERowSet>> TzpDJCatalogue::ConvertParamsToRowSet(const UnicodeString& folder,
                                                               const UnicodeString& ext,
                                                               IPtr<IHolder<TSERowSet>> rowSet) {
  // A caller's row set is added to, so several folders can be gathered into one; null starts a new
  // one.
  if (!rowSet) rowSet = MakeHolder(New<TSERowSet>());
  RowSetOfFolder(this, Slash(folder), ext, rowSet->o());
  return rowSet;
}

void TzpDJCatalogue::ConvertParamsAndParcsToCSVs() {
  const UnicodeString folder = KaraokeParamsPath;
  // The two jobs can run side by side because each fills its own row set and writes its own file.
  // The folder is captured by value, so neither depends on this function's local.
  Concur({[this, folder] {
            auto rows = ConvertParamsToRowSet(folder, u".params", nullptr);
            RowSetToCSV(rows->o(), folder + u"params.csv");
          },
          [this, folder] {
            auto rows = ConvertParamsToRowSet(folder, u".parc", nullptr);
            RowSetToCSV(rows->o(), folder + u"parc.csv");
          }});
}

void TzpDJCatalogue::AssociateParamFileWithSong(Int64 bookID, Int64 paramFileID, Int64 songID,
                                                const UnicodeString& fileName) {
  TDBHolder db = NeedRWH(nrBookBuilding, 20);
  // The same id goes into the impid column and to AddFiling below, which ties the file's row to
  // its filing under the song.
  const Int64 id = GetNextIDCached(2);  // the "rawbook" sequence
  // Old rows for this file in the book go first. With "insert ignore", a row that clashed with a
  // unique key would be skipped silently and the old association would stay.
  db->o()->WriteQuery(u"delete from raw_book_file where bookid=" + gvs(Variant(bookID)) + u" and filename=" +
                      gvs(Variant(fileName)));
  const UnicodeString insert =
      u"insert ignore into raw_book_file (chdate,dtf,shard,bookid,filename,impid,paramfileid) values (" +
      chKeys(bookID) + u"," + gvs(Variant(bookID)) + u"," + gvs(Variant(fileName)) + u"," + gvs(Variant(id)) +
      u"," + gvs(Variant(paramFileID)) + u")";
  Log(insert);
  db->o()->WriteBehind(insert, false);
  AddFiling(bookID, songID, id, u"", fileName);
  AddBookSong(bookID, songID);
}

IPtr<IHolder<TSERowSet>> TzpDJCatalogue::GetFileAssociations(Int64 bookID, Int64 songID) {
  TDBHolder db = NeedRWH(nrBookBuilding, 20);
  // The tables are joined on the file name, so each file filed under the song comes back with the
  // paramfileid stored for that name in the book.
  return db->o()->ReadQueryH(
      u"select raw_book_file.paramfileid, raw_book_file.filename from raw_book_file join raw_file_match2 on "
      u"raw_book_file.filename=raw_file_match2.filename where raw_book_file.bookid=" +
      gvs(Variant(bookID)) + u" and raw_file_match2.songid=" + gvs(Variant(songID)));
}

UnicodeString TzpDJCatalogue::AddYT(const UnicodeString& sURL, bool bKaraoke) {
  UnicodeString url = sURL;
  // Cuts the list parameter and everything after it, so that the link names one video and not a
  // playlist: "v=a&list=b&t=5" becomes "v=a".
  const size_t list = url.find(u"&list=");
  if (list != UnicodeString::npos) url.resize(list);
  TVideoDownloadHook karaoke, music;
  {
    // The hooks are copied under the lock and called after it is released, so a long download does
    // not hold up SetVideoDownloadHooks.
    std::lock_guard g(GDownloadHookLock);
    karaoke = GKaraokeDownload;
    music = GMusicDownload;
  }
  if (bKaraoke) {
    const UnicodeString folder = GetKaraokeAlaCartePath();
    const UnicodeString file = karaoke ? karaoke(url, folder) : GetKaraokeVideo(url, folder);
    if (!file.empty() && FileExistsEx(file)) {
      // The params file is made only after the download is seen on disk, so that no entry is
      // created for a missing video.
      CreateSingleKaraokeParam(file, KaraokePath, false);
      return file;
    }
    // Only the karaoke road raises when there is no file; the music road below returns whatever
    // name its download gives.
    throw ECritical(u"YouTube karaoke download produced no file for " + url +
                    u" (the [YTDL] log lines name the step that failed)");
  }
  TzpDecks* decks = Decks.load();
  // Without decks the folder is an empty string, and the download is called with that.
  const UnicodeString folder = decks ? decks->MediaPath.Get() : UnicodeString();
  return music ? music(url, folder) : GetMusicVideo(url, folder);
}

}  // namespace zp
