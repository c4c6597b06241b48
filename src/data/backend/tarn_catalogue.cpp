// Catalogue writes and reads of the back-end data object, its join dictionary and the small name
// helpers of the catalogue. Every value enters SQL text through the literal routines (gvs).
#include <algorithm>
#include <exception>

#include "data/backend/tarn_base.h"
#include "data/middleware/live_rowset.h"
#include "data/rowset/sql_literals.h"
#include "data/sql/join_dictionary.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"
#include "foundation/commands/anon_command.h"
#include "foundation/strings/string_parse.h"
#include "foundation/system/debug_log.h"

namespace zp {

namespace {

// Whole numbers enter SQL as bare digits. Text must go through S instead, which has gvs turn it
// into a literal.
UnicodeString I(Int64 v) {
  return IntToStr(v);
}

UnicodeString S(const UnicodeString& v) {
  return gvs(Variant(v));
}

// The words of a text split at every single blank (an empty word where blanks meet or end the text).
std::vector<UnicodeString> Words(UnicodeStringView text) {
  std::vector<UnicodeString> out;
  // The holder owns the parsed list, so the words are copied out before it is released.
  IPtr<IHolder<TStringList>> h = ParseStringH(text, u' ');
  for (NativeInt i = 0; i < h->o()->GetCount(); ++i) out.push_back(h->o()->GetStrings(i));
  return out;
}

// Moves the last word to the front with a comma and keeps the order of the rest: the words "one",
// "two", "three" give "three, one two". The list must not be empty, because back() needs an
// element.
UnicodeString LastWordFirst(const std::vector<UnicodeString>& words) {
  UnicodeString r = words.back() + u",";
  for (size_t i = 0; i + 1 < words.size(); ++i) r += u" " + words[i];
  return r;
}

}  // namespace

// Builds the three leading values that AddBookSong and AddFiling put before a row's own values:
// the server's now(), LogNow() as a plain number, and the shard id. The text has neither
// parentheses nor a trailing comma; the caller adds both.
UnicodeString chKeys(Int64 shard) {
  return u"now()," + gvs(Variant(static_cast<double>(LogNow()))) + u"," + I(shard);
}

UnicodeString QuickReverse(const UnicodeString& name) {
  const size_t amp = name.find(u'&');
  if (amp != UnicodeString::npos) {
    const std::vector<UnicodeString> words = Words(UnicodeStringView(name).substr(0, amp));
    return LastWordFirst(words) + u" &" + name.substr(amp + 1);
  }
  const std::vector<UnicodeString> words = Words(name);
  // A name of fewer than two words is returned unchanged; LastWordFirst would turn "Solo" into
  // "Solo,".
  if (words.size() < 2) return name;
  return LastWordFirst(words);
}

// The book id appears twice in the row, first as the shard value of chKeys and then as a value of
// its own. The insert names no columns, so the order and number of values must match the booksong
// table. With "insert ignore", a row that clashes with a unique key is dropped without an error.
void TzpTarnBase::AddBookSong(Int64 bookid, Int64 songid) {
  TDBHolder db = NeedRWH(nrBookBuilding, 20);
  // The write is sent behind: a failure is not reported here but on the connection's next request.
  db->o()->WriteBehind(u"insert ignore into booksong values(" + chKeys(bookid) + u"," + I(bookid) + u"," +
                           I(songid) + u"," + gvs(Variant::FromDate(LocalNow())) + u",0)",
                       false);
}

// The import id is used twice, as the shard value and again near the end of the row. Unlike
// AddBookSong this is a plain insert, so a clash with a unique key is an error, and one that
// surfaces late because the statement is sent behind.
void TzpTarnBase::AddFiling(Int64 bookid, Int64 songid, Int64 importID, const UnicodeString& first,
                            const UnicodeString& second) {
  TDBHolder db = NeedRWH(nrBookBuilding, 20);
  const UnicodeString q = u"insert into filings values (" + chKeys(importID) + u"," + I(bookid) + u"," +
                          I(songid) + u"," + S(first) + u"," + S(second) + u",-1," + I(importID) + u",'')";
  // Logging comes before sending, so the log holds the full statement even if the write fails
  // later.
  Log(q);
  db->o()->WriteBehind(q, false);
}

// Takes the new id before the insert and returns it, so nothing has to be read back. The id fills
// both the shard place and the song's own id, and the name is also written twice. WriteQuery is
// used rather than WriteBehind, so a failure is raised here and not after the caller has begun to
// use the id.
Int64 TzpTarnBase::AddSongToArtist(Int64 artist, const UnicodeString& name) {
  const Int64 id = GetNextIDCached(1);
  TDBHolder db = NeedDBH(nrBookBuilding, 20);
  db->o()->WriteQuery(u"insert into song values (now()," + FloatToStr(LocalNow()) + u"," + I(id) + u"," +
                      I(id) + u"," + S(name) + u"," + S(name) + u"," + I(artist) + u",1,'','',0,0,0)");
  return id;
}

// Looks for the name under this artist alone; the same title under another artist is no match.
// Whether letter case matters depends on the collation of the name column.
Int64 TzpTarnBase::FindOrAddSongToArtist(Int64 artist, const UnicodeString& name) {
  Int64 id;
  {
    // The inner block gives this connection back before AddSongToArtist asks for its own, so one
    // call does not hold two at once.
    TDBHolder db = NeedDBH(nrBookBuilding, 20);
    id = db->o()->FunctionQuery(
        u"select songid from song where artistid=" + I(artist) + u" and name = " + S(name), Int64(-1));
  }
  // -1 is the default for "no row"; testing for less than 1 also treats a stored id of 0 as not
  // found.
  if (id < 1) id = AddSongToArtist(artist, name);
  return id;
}

// Removes the file's row for one book, then sets human and certainty on the matches of that file.
// The update filters by file name only, so it touches each raw_file_match2 row with that name,
// whatever the book.
void TzpTarnBase::UnfileSong(Int64 bookid, Int64, Int64 paramfileid, UnicodeString filename) {
  TDBHolder h = NeedDBH(nrBookBuilding, 20);
  Tkvnxdb* db = h->o();
  // The name must be looked up before the delete, because the deleted row is the one that holds
  // it.
  if (filename.empty())
    filename = db->FunctionQuery(u"select filename from raw_book_file where paramfileid=" + I(paramfileid) +
                                     u" and bookid=" + I(bookid),
                                 UnicodeString());
  db->WriteQuery(u"delete from raw_book_file where bookid=" + I(bookid) + u" and paramfileid=" +
                 I(paramfileid));
  db->WriteQuery(u"update raw_file_match2 set human=1,certainty = -1.0 where filename=" + S(filename));
}

// The join to liveperformer only serves to find the rows: the delete names the alias lps, so rows
// go from liveperformersong while those of liveperformer stay.
void TzpTarnBase::DeleteSlip(Int64 venueid, Int64 userid, Int64 slipid) {
  TDBHolder db = NeedRWH(nrLiveShow, 0);
  db->o()->WriteQuery(
      u"delete lps from liveperformer lp join liveperformersong lps on lp.perfid=lps.perfid where userid=" +
      I(userid) + u" and venueid=" + I(venueid) + u" and slipid=" + I(slipid));
}

// The two lists run in parallel, entry i of one belonging to entry i of the other, and surplus
// entries of the longer list are ignored. The pairs need no outer parentheses, since AND binds
// tighter than OR in SQL.
IPtr<IHolder<TSERowSet>> TzpTarnBase::GetFileReports(const std::vector<UnicodeString>& fileNames,
                                                     const std::vector<UnicodeString>& checksums) {
  UnicodeString where;
  for (size_t i = 0; i < std::min(fileNames.size(), checksums.size()); ++i) {
    if (!where.empty()) where += u" or ";
    where += u"(filename=" + S(fileNames[i]) + u") and (checksum=" + S(checksums[i]) + u")";
  }
  // Without pairs the condition is 0, which matches nothing: the caller still gets a row set, only
  // without rows. An empty condition would be a syntax error.
  if (where.empty()) where = u"0";
  TDBHolder db = NeedRWH(nrSocial, 0);
  return db->o()->ReadQueryH(u"select * from file_report_aggregate where " + where);
}

// Reaches the reports through the files matched to each song. The joins are inner, so a pair
// without a matched file or report gives no row, while a song with several files gives several.
// Rows come sorted by file name and checksum, not in the order of the input.
IPtr<IHolder<TSERowSet>> TzpTarnBase::GetFileReports(const std::vector<Int64>& bookIDs,
                                                     const std::vector<Int64>& songIDs) {
  const size_t n = std::min(bookIDs.size(), songIDs.size());
  UnicodeString where;
  // Pairs that all name one book become one list of songs: MariaDB plans hundreds of OR'ed pairs
  // twenty times slower than the same rows asked for with an in-list.
  const bool oneBook = n > 1 && std::all_of(bookIDs.begin(), bookIDs.begin() + static_cast<std::ptrdiff_t>(n),
                                            [&](Int64 b) { return b == bookIDs[0]; });
  // Book 5 with songs 7, 8 and 9 gives (bs.bookid=5) and (bs.songid in (7,8,9)). A single pair has
  // n = 1 and takes the loop below.
  if (oneBook) {
    UnicodeString ids;
    for (size_t i = 0; i < n; ++i) ids += (i ? u"," : u"") + I(songIDs[i]);
    where = u"(bs.bookid=" + I(bookIDs[0]) + u") and (bs.songid in (" + ids + u"))";
  }
  // The oneBook test in the loop condition keeps the pairs from being appended to a finished
  // in-list.
  for (size_t i = 0; !oneBook && i < n; ++i) {
    if (!where.empty()) where += u" or ";
    where += u"(bs.bookid=" + I(bookIDs[i]) + u") and (bs.songid=" + I(songIDs[i]) + u")";
  }
  if (where.empty()) where = u"0";
  TDBHolder db = NeedRWH(nrSocial, 0);
  return db->o()->ReadQueryH(
      u" select bs.songid,fra.* from  booksong bs  join raw_file_match2 rfm on bs.songid=rfm.songid  join "
      u"file_report_aggregate fra on rfm.filename=fra.filename  where " +
      where + u" order by fra.filename, fra.checksum ");
}

// Asks each table for its highest dtf in a command with a connection of its own, then takes the
// largest answer. Each command writes only its own slot of the values array, so no lock is needed.
TDateTime TzpTarnBase::GetNewestRecord() {
  static const char16_t* const tables[] = {u"song",  u"booksong",      u"filings",  u"raw_book",
                                           u"feat",  u"raw_book_file", u"raw_file", u"raw_file_match2",
                                           u"artist"};
  constexpr size_t n = std::size(tables);
  double values[n] = {};
  std::vector<TAnonymousFunctionCommand*> commands;
  // The index is captured by value, because the loop moves on while the commands may still run;
  // the array is captured by reference and must outlive them.
  for (size_t i = 0; i < n; ++i)
    commands.push_back(InlineProc(TProc([this, &values, i] {
      TDBHolder db = NeedRWH(nrBookBuilding, 20);
      values[i] = db->o()->FunctionQuery(u"select max(dtf) from " + UnicodeString(tables[i]), 0.0);
    })));
  // Every command is waited for before anything is raised: they write into this frame.
  WaitForAndFreeAll(commands);
  // Starting at 0 means that the result is 0 when no table yields a later value.
  double newest = 0;
  for (double v : values) newest = std::max(newest, v);
  return newest;
}

// Sends the statement exactly as given, so the values in it must already be SQL literals.
void TzpTarnBase::MyMutate(const UnicodeString& statement) {
  TDBHolder db = NeedRWH(nrBookBuilding, 20);
  db->o()->WriteQuery(statement);
}

// Builds a new dictionary on each call and hands over a raw pointer that the caller must free.
// NeedDictionaryH puts the same result into a holder that does so.
TDBJoinDictionary* TzpTarnBase::NeedDictionary() const {
  struct TJoin {
    const char16_t* T1;
    const char16_t* T2;
    const char16_t* Clause;
    bool Both;
  };
  // The last two entries have Both set to false because artist and feata are joined on a different
  // column in each direction: artistid from artist to feata, fartistid from feata to artist.
  static const TJoin joins[] = {
      {u"artist", u"song", u"artist.artistid=song.artistid", true},
      {u"artist", u"altname", u"artist.artistid=altname.artistid", true},
      {u"artist", u"quality", u"(artist.name=quality.name and song.nametyp=\"artist\")", true},
      {u"artist", u"correction", u"(artist.artistid=correction.artistid)", true},
      {u"song", u"artist", u"artist.artistid=song.artistid", true},
      {u"song", u"quality", u"(song.name=quality.name and song.nametyp=\"song\")", true},
      {u"book", u"booksong", u"(book.bookid=booksong.bookid)", true},
      {u"booksong", u"song", u"(booksong.songid=song.songid)", true},
      {u"user", u"favorite", u"(user.userid=favorite.userid)", true},
      {u"favorite", u"song", u"(favorite.songid=song.songid)", true},
      {u"song", u"feat", u"(song.songid=feat.songid)", true},
      {u"feat", u"artist", u"(feat.artistid=artist.artistid)", true},
      {u"book", u"filings", u"(book.bookid=filings.bookid)", true},
      {u"filings", u"song", u"(filings.songid=song.songid)", true},
      {u"filings", u"impstatus", u"(filings.impid=impstatus.impid)", true},
      {u"liveperformer", u"user", u"(liveperformer.userid=user.userid)", true},
      {u"liveperformer", u"venue", u"(liveperformer.venueid=venue.venueid)", true},
      {u"liveperformer", u"book", u"(liveperformer.bookid=book.bookid)", true},
      {u"liveperformer", u"liveperformersong", u"(liveperformer.perfid=liveperformersong.perfid)", true},
      {u"liveperformersong", u"song", u"(liveperformersong.songid=song.songid)", true},
      {u"myshows", u"user", u"(myshows.userid=user.userid)", true},
      {u"myshows", u"venue", u"(myshows.venueid=venue.venueid)", true},
      {u"raw_book", u"book", u"(raw_book.bookid=book.bookid)", true},
      {u"book", u"raw_book_file", u"(book.bookid=raw_book_file.bookid)", true},
      {u"raw_file", u"song", u"(raw_file.songid=song.songid)", true},
      {u"raw_file_match2", u"song", u"(raw_file_match2.songid=song.songid)", true},
      {u"role", u"user", u"(role.roleid=user.userid)", true},
      {u"rotation", u"song", u"(rotation.songid=song.songid)", true},
      {u"secret", u"venue", u"(secret.venueid=venue.venueid)", true},
      {u"secret", u"book", u"(secret.bookid=book.bookid)", true},
      {u"secret", u"provider", u"(secret.providerid=provider.providerid)", true},
      {u"session", u"user", u"(session.userid=user.userid)", true},
      {u"slip", u"user", u"(slip.userid=user.userid)", true},
      {u"slip", u"venue", u"(slip.venueid=venue.venueid)", true},
      {u"venue", u"book", u"(venue.bookid=book.bookid)", true},
      {u"venue", u"venuestatus", u"(venue.venueid=venuestatus.venueid)", true},
      {u"artist", u"feata", u"(artist.artistid=feata.artistid)", false},
      {u"feata", u"artist", u"(feata.fartistid=artist.artistid)", false},
  };
  auto* d = New<TDBJoinDictionary>();
  const UnicodeString db = MySQLDatabaseName();
  for (const TJoin& j : joins) d->RegisterJoin(db, j.T1, j.T2, j.Clause, j.Both);
  return d;
}

IPtr<IHolder<TDBJoinDictionary>> TzpTarnBase::NeedDictionaryH() const {
  return MakeHolder(NeedDictionary());
}

// Reads use the plain table name, writes the _n table across the cluster: for song the target is
// "song_n on cluster sar ". The row set keeps callbacks that use this object, so it must not
// outlive it.
IPtr<IHolder<TLiveRowset_Clickhouse>> TzpTarnBase::NeedLiveRS(const UnicodeString& table,
                                                              const UnicodeString& keyField,
                                                              const UnicodeString& filter) {
  auto* rs = New<TLiveRowset_Clickhouse>();
  // The holder takes the row set at once, so it is freed if Refresh throws.
  IPtr<IHolder<TLiveRowset_Clickhouse>> h = MakeHolder(rs);
  rs->SourceTable = table;
  rs->WriteTarget = table + u"_n on cluster sar ";
  rs->KeyField = keyField;
  rs->Filter = filter;
  rs->Clock = [this] { return LocalNow(); };
  // The write target is a column-store local table, so the reads and the writes go to the column store.
  rs->ConnectionProvider = [this] { return NeedCH_DBH(nrBookBuilding, -1); };
  // Refresh comes last because it depends on the table, filter and connection provider set above.
  rs->Refresh();
  return h;
}

// Works on the real song table: each row whose name equals one of the markers, ignoring letter
// case, is flagged, and Commit then carries out the deletions.
void TzpTarnBase::TestLiveDataset() {
  static const char16_t* const markers[] = {u"~live row set test marker 1~", u"~live row set test marker 2~"};
  IPtr<IHolder<TLiveRowset_Clickhouse>> live = NeedLiveRS(u"song", u"songid", u"");
  TSERowSet* rs = live->o()->O();
  const Int64 n = rs->GetRowCount();
  // A first pass reads each name and discards it before the clock starts, so only the second pass
  // is timed.
  for (Int64 y = 0; y < n; ++y) (void)rs->GetValuesByFieldName(u"name", y);
  const Int64 started = GetTicker();
  for (Int64 y = 0; y < n; ++y) {
    const UnicodeString name = rs->GetValuesByFieldName_Str(u"name", y);
    for (const char16_t* m : markers)
      if (SameText(name, m)) rs->FlagForDelete(y);
  }
  Log(u"scanned in " + IntToStr(GetTicker() - started));
  live->o()->Commit();
  // Keeps the row set alive for another 30 seconds after the commit, before its holder releases
  // it.
  Pause(30000);
}

}  // namespace zp
