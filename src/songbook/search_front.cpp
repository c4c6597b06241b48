// The search operations the rest of the system calls: the host's online karaoke search (SearchKJ), the
// plain search of the AI review, the console search, the look-ups from results and params files to
// songs, artists and files, the throttle of repeated web look-ups and the searches flagged for review.
// All of them sit on TokenSearch. Database errors reach the caller.
#include <random>
#include <unordered_map>

#include "data/backend/song_names.h"
#include "data/rowset/row_set.h"
#include "data/rowset/sql_literals.h"
#include "foundation/base/sysutils.h"
#include "foundation/commands/parallel_loops.h"
#include "foundation/strings/conversions.h"
#include "songbook/vospa_base.h"

namespace zp {

namespace {

// Renders {4, 7} as "4,7" and an empty vector as an empty string. Because "in ()" is no valid
// MySQL list, a caller has to test for emptiness before building the condition.
UnicodeString IdList(const std::vector<Int64>& ids) {
  UnicodeString s;
  for (Int64 id : ids) s += (s.empty() ? u"" : u",") + gvs(Variant(id));
  return s;
}

// Entries with and without a song id, their ids rendered for an "in (...)" list.
UnicodeString InList(const TBookSearchResults& r, bool songs) {
  // With songs set, only entries with a positive SongID count and their song ids are listed.
  // Otherwise only entries whose SongID is exactly 0 count, and their artist ids are listed. An
  // entry with a negative SongID lands in neither list.
  UnicodeString s;
  for (const TBookSearchResult& e : r.Entries) {
    if (songs ? e.SongID <= 0 : e.SongID != 0) continue;
    s += (s.empty() ? u"" : u",") + gvs(Variant(songs ? e.SongID : e.ArtistID));
  }
  return s;
}

// The row of every id of a column (the first row of an id that comes twice).
std::unordered_map<Int64, Int64> RowsByID(TSERowSet* rs, UnicodeStringView column) {
  // A null row set gives an empty map, so SearchKJ can call this even when it skipped the query.
  std::unordered_map<Int64, Int64> out;
  if (!rs) return out;
  const Int64 n = rs->GetRowCount();
  for (Int64 y = 0; y < n; ++y) out.emplace(rs->GetValuesByFieldName_Int(column, y), y);
  return out;
}

// Null reads as an empty string. SearchKJ relies on that in its report keys, where a null checksum
// and an empty one must look the same.
UnicodeString Text(TSERowSet* rs, UnicodeStringView column, Int64 y) {
  const Variant v = rs->GetValuesByFieldName(column, y);
  return v.IsNull() ? UnicodeString() : v.AsString();
}

// Null counts as false, any non-zero number as true.
bool Flag(TSERowSet* rs, UnicodeStringView column, Int64 y) {
  const Variant v = rs->GetValuesByFieldName(column, y);
  return !v.IsNull() && v.AsInt64() != 0;
}

// Ends in "where ", so a condition has to follow directly. The joins are inner: a file without a
// match row, or whose song or artist row is gone, yields nothing.
const UnicodeString kFileJoin =
    u"from raw_book_file rbf join raw_file_match2 rfm on rbf.filename=rfm.filename join song s on "
    u"rfm.songid=s.songid join artist a on s.artistid=a.artistid where ";

// An id of 0 or below becomes the empty list, which ParamFilesOfSongsSQL takes as no book filter
// at all rather than as a book that matches nothing.
std::vector<Int64> OneBook(Int64 bookID) {
  return bookID > 0 ? std::vector<Int64>{bookID} : std::vector<Int64>{};
}

// The matched files of the songs the condition names, in the books when any are given.
UnicodeString ParamFilesOfSongsSQL(const std::vector<Int64>& bookIDs, const UnicodeString& songCondition) {
  // The column names are read back elsewhere: FileOfRow needs paramfileid, bookid and filename,
  // and SearchKJ groups the rows by songid. Rename them only together.
  UnicodeString q =
      u"select paramfileid, rbf.bookid as bookid, s.songid as songid, s.name as songname, a.name as "
      u"artistname, "
      u"s.featnames as featnames, rbf.filename " +
      kFileJoin + songCondition;
  // The filter is appended with a bare "and", so a songCondition containing an "or" would have to
  // bring its own parentheses.
  if (!bookIDs.empty()) q += u" and rbf.bookid in (" + IdList(bookIDs) + u")";
  return q;
}

// One file entry of a song from a row of the statement above.
TParamFileInfo FileOfRow(TSERowSet* rs, Int64 y, Int64 songID) {
  // The song id comes from the caller, not the row, and Flags is left untouched; SearchKJ fills it
  // in afterwards.
  TParamFileInfo f;
  f.ParamFileID = rs->GetValuesByFieldName_Int(u"paramfileid", y);
  f.BookID = rs->GetValuesByFieldName_Int(u"bookid", y);
  f.FileName = Text(rs, u"filename", y);
  f.SongID = songID;
  return f;
}

}  // namespace

// ---- the entries' query pieces ----

UnicodeString ArtistQuery(const TBookSearchResults& r) {
  // Only pure artist entries count; the artist of a song entry is not listed. The result expects
  // the artist table under the alias a, and is empty when there is nothing to ask for.
  const UnicodeString ids = InList(r, false);
  return ids.empty() ? UnicodeString() : u"(a.artistid in (" + ids + u"))";
}

// The counterpart for songs, expecting the song table under the alias s.
UnicodeString SongQuery(const TBookSearchResults& r) {
  const UnicodeString ids = InList(r, true);
  return ids.empty() ? UnicodeString() : u"(s.songid in (" + ids + u"))";
}

UnicodeString ArtAndSongQuery(const TBookSearchResults& r) {
  // Entries (artist 5, song 0) and (artist 6, song 9) give "((a.artistid in (5)) or (s.songid in
  // (9)))". The outer parentheses let a caller join further conditions with "and". With no usable
  // entry the result is empty and must not be joined to anything.
  const UnicodeString a = ArtistQuery(r), s = SongQuery(r);
  if (a.empty()) return s;
  if (s.empty()) return a;
  return u"(" + a + u" or " + s + u")";
}

// Needs the verified flags that ResolveSearchResults sets, so that call comes first. One verified
// side is enough: a song entry stays if its artist is verified even when the song is not. The
// order of the kept entries does not change.
void DropUnverified(TBookSearchResults& r) {
  std::vector<TBookSearchResult> kept;
  for (TBookSearchResult& e : r.Entries)
    if ((e.ArtistID != 0 && e.ArtistVerified) || (e.SongID != 0 && e.SongVerified))
      kept.push_back(std::move(e));
  r.Entries = std::move(kept);
}

// Song entries by the same artist are passed over; only an entry for the artist itself matches.
NativeInt IndexOfArtistID(const TBookSearchResults& r, Int64 id) {
  for (size_t i = 0; i < r.Entries.size(); ++i)
    if (r.Entries[i].ArtistID == id && r.Entries[i].SongID == 0) return static_cast<NativeInt>(i);
  return -1;
}

// Meant for ids above 0: an id of 0 would match the first artist entry, since those carry SongID
// 0.
NativeInt IndexOfSongID(const TBookSearchResults& r, Int64 id) {
  for (size_t i = 0; i < r.Entries.size(); ++i)
    if (r.Entries[i].SongID == id) return static_cast<NativeInt>(i);
  return -1;
}

// ---- the fronts ----

TBookSearchResults TzpVospaBase::Search(const UnicodeString& text, bool onlyArtists,
                                        const std::vector<Int64>& bookIDs) {
  // Returns ids only; names and verified flags are filled in by ResolveSearchResults.
  TKSearchResults results;
  TokenSearch(results, text, onlyArtists, bookIDs);
  TBookSearchResults out;
  // n is the last index, not a count: 5000 results give n = 2000 and so at most 2001 entries,
  // while no results give -1 and the loop never runs.
  const NativeInt n = std::min<NativeInt>(2000, results.Count - 1);
  for (NativeInt i = 0; i <= n; ++i) {
    const TKSearchResult& r = results.Results[static_cast<size_t>(i)];
    TBookSearchResult e;
    e.ArtistID = r.ArtistID;
    if (r.Kind == u's') {
      if (onlyArtists) {
        IPtr<IHolder<TSERowSet>> a = GetArtistRec(r.ArtistID);
        TSERowSet* rs = a ? a->o() : nullptr;
        // Drops the song only when its artist row is found and verified is null or 0. A missing
        // artist row lets the song through.
        if (rs && rs->GetRowCount() > 0 && !Flag(rs, u"verified", 0)) continue;
      }
      e.SongID = r.SongID;
    }
    out.Entries.push_back(std::move(e));
  }
  return out;
}

TBookSearchResults TzpVospaBase::SearchCon(const UnicodeString& text, bool onlyArtists) {
  TKSearchResults results = TokenSearch(text, onlyArtists);
  TBookSearchResults out;
  const NativeInt n = std::min<NativeInt>(2000, results.Count - 1);
  if (n < 0) return out;
  // Sized before the loop because the iterations run in parallel: each writes only its own slot,
  // and growing the vector meanwhile would move the entries under the others.
  out.Entries.resize(static_cast<size_t>(n) + 1);
  Log(u"resolving results (slow in console compared to web)");
  ForX(
      0, n, 1,
      [&](Int64 i) {
        const TKSearchResult& r = results.Results[static_cast<size_t>(i)];
        TBookSearchResult& e = out.Entries[static_cast<size_t>(i)];
        // Placeholders such as "artist#12" remain, with score 0, when the look-up finds no row, so
        // an orphaned result still shows up. An artist result keeps its "song#" text in any case.
        e.Artist = u"artist#" + IntToStr(r.ArtistID);
        e.Song = u"song#" + IntToStr(r.SongID);
        e.Score = 0;
        // Taken inside the iteration so that parallel iterations do not share one connection
        // holder.
        TDBHolder db = NeedDBH(nrBookBuilding, 20);
        if (r.Kind == u's') {
          IPtr<IHolder<TSERowSet>> h = db->o()->ReadQueryH(
              u"select s.name as song, a.name as artist from song s join artist a on a.artistid=s.artistid "
              u"where songid=" +
              IntToStr(r.SongID));
          if (h && h->o()->GetRowCount() > 0) {
            e.Artist = Text(h->o(), u"artist", 0);
            e.Song = Text(h->o(), u"song", 0);
            e.Score = r.Score;
          }
        } else {
          IPtr<IHolder<TSERowSet>> h =
              db->o()->ReadQueryH(u"select * from artist where artistid=" + IntToStr(r.ArtistID));
          if (h && h->o()->GetRowCount() > 0) {
            e.Artist = Text(h->o(), u"name", 0);
            e.Score = r.Score;
          }
        }
      },
      TForXOptions{fxEndInclusive, fxRaiseExceptions});
  return out;
}

TBookSearchResults TzpVospaBase::SearchKJ(const std::vector<Int64>& bookIDs, const UnicodeString& rawText,
                                          const TParamFileChecksum& checksum) {
  Log(u"SearchKJ ENTER: bookids=" + IdList(bookIDs) + u" s=\"" + rawText + u"\"");
  const UnicodeString text = AIStringScrub(rawText);
  // Reports are looked up for this one book only, although the search and the files cover all of
  // bookIDs; 0 stands for no book.
  const Int64 firstBook = bookIDs.empty() ? 0 : bookIDs.front();
  TKSearchResults results;
  TokenSearch(results, text, false, bookIDs);
  TBookSearchResults out;
  // Last index again, so at most 401 results are worked on.
  const NativeInt n = std::min<NativeInt>(400, results.Count - 1);
  if (n < 0) return out;
  const auto result = [&](NativeInt i) -> const TKSearchResult& {
    return results.Results[static_cast<size_t>(i)];
  };

  // Splitting the ids by kind lets one statement per table fetch all names. A kind without ids
  // skips its query, which would otherwise hold an empty list.
  std::vector<Int64> songIDs, artistIDs;
  for (NativeInt i = 0; i <= n; ++i)
    (result(i).Kind == u's' ? songIDs : artistIDs)
        .push_back(result(i).Kind == u's' ? result(i).SongID : result(i).ArtistID);
  IPtr<IHolder<TSERowSet>> songs, artists;
  if (!songIDs.empty())
    songs = NeedDBH(nrBookBuilding, 20)
                ->o()
                ->ReadQueryH(
                    u"select s.songid as songid,s.name as song, a.name as artist from song s join artist a "
                    u"on a.artistid=s.artistid where songid in (" +
                    IdList(songIDs) + u")");
  if (!artistIDs.empty())
    artists = NeedDBH(nrBookBuilding, 20)
                  ->o()
                  ->ReadQueryH(u"select * from artist where artistid in(" + IdList(artistIDs) + u")");
  // These raw pointers look into the holders above, which therefore have to stay alive until the
  // parallel loop has ended.
  TSERowSet* songRows = songs ? songs->o() : nullptr;
  TSERowSet* artistRows = artists ? artists->o() : nullptr;
  const auto songRow = RowsByID(songRows, u"songid");
  const auto artistRow = RowsByID(artistRows, u"artistid");

  // The params files of every song result in the books, read in one statement (a query per song cost
  // most of the call) and handed to each song in the order the rows come.
  IPtr<IHolder<TSERowSet>> files;
  if (!songIDs.empty()) files = ResolveParamFileIDsFromSongIDs(bookIDs, songIDs);
  TSERowSet* fileRows = files ? files->o() : nullptr;
  std::unordered_map<Int64, std::vector<Int64>> fileRowsOfSong;
  if (fileRows)
    for (Int64 y = 0; y < fileRows->GetRowCount(); ++y)
      fileRowsOfSong[fileRows->GetValuesByFieldName_Int(u"songid", y)].push_back(y);

  // The reports of every result's files in the first book, matched by file name and checksum exactly.
  std::vector<Int64> reportBooks, reportSongs;
  // The two vectors run in parallel, one pair per result: GetFileReports gets the first book at
  // every position beside that result's song id.
  for (NativeInt i = 0; i <= n; ++i) {
    reportBooks.push_back(firstBook);
    reportSongs.push_back(result(i).SongID);
  }
  IPtr<IHolder<TSERowSet>> reports = GetFileReports(reportBooks, reportSongs);
  TSERowSet* reportRows = reports ? reports->o() : nullptr;
  // The key joins file name and checksum with the character 1, so that "ab" with "c" and "a" with
  // "bc" stay apart. For a repeated pair the first row wins.
  std::unordered_map<UnicodeString, Int64> reportRow;
  if (reportRows)
    for (Int64 y = 0; y < reportRows->GetRowCount(); ++y)
      reportRow.emplace(Text(reportRows, u"filename", y) + u'\x01' + Text(reportRows, u"checksum", y), y);

  out.Entries.resize(static_cast<size_t>(n) + 1);
  ForX(
      0, n, 1,
      [&](Int64 i) {
        const TKSearchResult& r = result(static_cast<NativeInt>(i));
        TBookSearchResult& e = out.Entries[static_cast<size_t>(i)];
        if (r.Kind == u's') {
          const auto row = songRow.find(r.SongID);
          // Leaves the slot blank; its empty Song makes the filter after the loop remove it.
          if (row == songRow.end()) return;
          e.SongID = r.SongID;
          e.ArtistID = r.ArtistID;
          e.Artist = Text(songRows, u"artist", row->second);
          e.Song = Text(songRows, u"song", row->second);
          e.Score = r.Score;
          // Uses find rather than the index operator, which would insert missing songs into a map
          // that the other thread is reading.
          const auto own = fileRowsOfSong.find(r.SongID);
          if (own != fileRowsOfSong.end())
            for (Int64 y : own->second) e.Files.push_back(FileOfRow(fileRows, y, r.SongID));
          for (TParamFileInfo& f : e.Files) {
            // The callback runs on the loop's threads, so it has to bear concurrent calls. Without
            // a callback the sum is empty, and only reports with an empty or null checksum match.
            const UnicodeString sum = checksum ? checksum(f.ParamFileID) : UnicodeString();
            const auto report = reportRow.find(f.FileName + u'\x01' + sum);
            if (report == reportRow.end())
              f.Flags.Init();
            else
              f.Flags.FromRowSet(reportRows, report->second);
          }
        } else {
          const auto row = artistRow.find(r.ArtistID);
          if (row == artistRow.end()) return;
          e.ArtistID = r.ArtistID;
          e.Artist = Text(artistRows, u"name", row->second);
          e.Song.clear();
          e.Score = r.Score;
        }
      },
      TForXOptions{fxEndInclusive, fxRaiseExceptions, fxLimit2Threads});

  // Keeps only entries with a song name and at least one file whose first ParamFileID is above 0.
  // Artist results, whose Song was cleared, and blank slots drop out here, so fewer entries than
  // results can come back, in the order of the results.
  std::vector<TBookSearchResult> kept;
  for (TBookSearchResult& e : out.Entries)
    if (!e.Song.empty() && !e.Files.empty() && e.Files.front().ParamFileID > 0) kept.push_back(std::move(e));
  out.Entries = std::move(kept);
  return out;
}

TBookSearchResults TzpVospaBase::SearchKJ(Int64 bookID, const UnicodeString& text,
                                          const TParamFileChecksum& checksum) {
  return SearchKJ(OneBook(bookID), text, checksum);
}

// Fills names and verified flags from the ids. Where no row is found, the fields keep what they
// held before.
void TzpVospaBase::ResolveSearchResults(TBookSearchResults& results) {
  for (TBookSearchResult& e : results.Entries) {
    IPtr<IHolder<TSERowSet>> a = GetArtistRec(e.ArtistID);
    IPtr<IHolder<TSERowSet>> s = GetSongRec(e.SongID);
    if (s && s->o()->GetRowCount() > 0) {
      e.Song = Text(s->o(), u"name", 0);
      e.SongVerified = Flag(s->o(), u"verified", 0);
    }
    if (a && a->o()->GetRowCount() > 0) {
      e.Artist = Text(a->o(), u"name", 0);
      e.ArtistVerified = Flag(a->o(), u"verified", 0);
    }
  }
}

// ---- params files ----

IPtr<IHolder<TSERowSet>> TzpVospaBase::ResolveParamFileIDsFromSongID(const std::vector<Int64>& bookIDs,
                                                                     Int64 songID) {
  const UnicodeString q = ParamFilesOfSongsSQL(bookIDs, u"s.songid=" + IntToStr(songID));
  Log(q);
  return NeedDBH(nrBookBuilding, 20)->o()->ReadQueryH(q);
}

IPtr<IHolder<TSERowSet>> TzpVospaBase::ResolveParamFileIDsFromSongIDs(const std::vector<Int64>& bookIDs,
                                                                      const std::vector<Int64>& songIDs) {
  // songIDs must not be empty, or the statement would end in an empty list; SearchKJ checks this
  // before calling. Empty bookIDs are fine and mean every book.
  const UnicodeString q = ParamFilesOfSongsSQL(bookIDs, u"s.songid in (" + IdList(songIDs) + u")");
  Log(q);
  return NeedDBH(nrBookBuilding, 20)->o()->ReadQueryH(q);
}

IPtr<IHolder<TSERowSet>> TzpVospaBase::ResolveParamFileIDsFromSongID(Int64 bookID, Int64 songID) {
  return ResolveParamFileIDsFromSongID(OneBook(bookID), songID);
}

IPtr<IHolder<TSERowSet>> TzpVospaBase::ResolveSongIDParamFileID(Int64 bookID, Int64 paramFileID) {
  // The reverse look-up, from a params file to its song. The book id always takes part, so 0 does
  // not mean every book here, and no bookid column is selected, which FileOfRow would need.
  const UnicodeString q =
      u"select paramfileid, s.songid as songid, s.name as songname, a.name as artistname, s.featnames as "
      u"featnames, rbf.filename " +
      kFileJoin + u"paramfileid=" + IntToStr(paramFileID) + u" and rbf.bookid=" + IntToStr(bookID);
  Log(q);
  return NeedDBH(nrBookBuilding, 20)->o()->ReadQueryH(q);
}

bool TzpVospaBase::ResolveBSRParamFile(const std::vector<Int64>& bookIDs, TBookSearchResult& result) {
  IPtr<IHolder<TSERowSet>> rows = ResolveParamFileIDsFromSongID(bookIDs, result.SongID);
  TSERowSet* rs = rows ? rows->o() : nullptr;
  // Cleared before the null check, so a failed look-up leaves no files of an earlier call behind.
  // True means at least one file was found.
  result.Files.clear();
  if (!rs) return false;
  for (Int64 y = 0; y < rs->GetRowCount(); ++y) result.Files.push_back(FileOfRow(rs, y, result.SongID));
  return !result.Files.empty();
}

bool TzpVospaBase::ResolveBSRParamFile(Int64 bookID, TBookSearchResult& result) {
  return ResolveBSRParamFile(OneBook(bookID), result);
}

// ---- throttle and flags ----

void TzpVospaBase::RecordSearchThrottle(Int64 bookID, const UnicodeString& search) {
  Int64 spread;
  // A ThrottleSpread that is set replaces the random draw, which makes the time predictable.
  // Otherwise each thread draws from its own generator, so no lock is needed.
  if (ThrottleSpread) {
    spread = ThrottleSpread();
  } else {
    thread_local std::mt19937_64 random{std::random_device{}()};
    spread = std::uniform_int_distribution<Int64>(0, 1399)(random);
  }
  const TDateTime now = LocalNow();
  // The spread is in hundredths of a day: 700 puts the next time 7 days ahead, and the largest
  // draw, 1399, 13.99 days. Searches recorded together thus do not all fall due together.
  const double next = now + static_cast<double>(spread) / 100.0;
  // The insert names no columns, so the values have to follow the column order of searchthrottle,
  // with the book id written twice.
  NeedCH_DBH(nrBookBuilding, -2)
      ->o()
      ->WriteQuery(u"insert into searchthrottle values (now()," + gvs(Variant(now)) + u"," +
                   IntToStr(bookID) + u"," + IntToStr(bookID) + u"," + gvs(Variant(search)) + u"," +
                   gvs(Variant(next)) + u")");
}

TDateTime TzpVospaBase::GetTimeLastSearched(Int64 bookID, const UnicodeString& search) {
  // Finds a record only for the same book id and the same phrase that RecordSearchThrottle was
  // given; 0.0 is handed over as the default value.
  return NeedCH_DBH(nrBookBuilding, -2)
      ->o()
      ->FunctionQuery(u"select lastsearched from searchthrottle where bookid=" + IntToStr(bookID) +
                          u" and search=" + gvs(Variant(search)),
                      0.0);
}

void TzpVospaBase::FlagSearchForReview(Int64 bookID, const UnicodeString& phrase) {
  // Inserts without looking for an earlier flag, so flagging a phrase twice sends two inserts.
  NeedDBH(nrBookBuilding, 20)
      ->o()
      ->WriteQuery(u"INSERT INTO flaggedsearch (bookid, searchphrase, created) VALUES (" + IntToStr(bookID) +
                   u", " + gvs(Variant(phrase)) + u", NOW())");
}

void TzpVospaBase::FlagSearchForReview(const UnicodeString& phrase) {
  // A phrase without a book is stored under book id 0, not null.
  FlagSearchForReview(0, phrase);
}

}  // namespace zp
