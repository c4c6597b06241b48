// TzpTarn's writes: venues and saved shows under fresh ids, song-request submission, slip answers and
// the pushes of the station's karaoke files into its book.
#include <filesystem>
#include <fstream>

#include "data/backend/tarn_station.h"
#include "data/rowset/sql_literals.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/commands/parallel_loops.h"
#include "foundation/strings/date_text.h"
#include "foundation/system/debug_log.h"
#include "foundation/threads/managed_thread.h"

namespace zp {

namespace {

// Turns an id into literal text through gvs, so the statements below are built with one kind of
// literal for numbers and text alike.
UnicodeString I(Int64 v) {
  return gvs(Variant(v));
}

// The last push statement, for looking at by hand: in the log folder; a failure is ignored.
void SaveLastPush(const UnicodeString& statement) {
  // Each call replaces the file's former content, so only the newest statement is kept. The catch
  // swallows everything because a full disk or missing folder must not stop the push itself.
  try {
    const std::filesystem::path path = std::filesystem::path(StringToUTF8(LogPath())) / "q.txt";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << StringToUTF8(statement);
  } catch (...) {
  }
}

}  // namespace

// Draws ids until one has no row in the table. If the sequence gives 41 and a row with 41 exists,
// the clash is logged and 42 is tried. The table and column names go into the SQL as they are, not
// through gvs, so callers must pass fixed names and no user text.
Int64 TzpTarn::FreeID(Tkvnxdb* db, const UnicodeString& sequence, const UnicodeString& table,
                      const UnicodeString& column, const UnicodeString& caller) {
  Int64 id = 0;
  for (int tries = 0; tries < IDTries; ++tries) {
    id = db->GetNextID(sequence, 1);
    if (db->FunctionQuery(u"SELECT COUNT(*) FROM " + table + u" WHERE " + column + u" = " + I(id),
                          Int64(0)) == 0)
      return id;
    Log(caller + u": " + column + u" " + IntToStr(id) + u" is taken, next");
  }
  // Every id tried was taken: the last one is used and the insert fails on the primary key.
  return id;
}

Int64 TzpTarn::StationInsertVenue(const UnicodeString& name, Double lat, Double lon) {
  TDBHolder h = Live();
  const Int64 id = FreeID(h->o(), u"venueid", u"venue", u"venueid", u"StationInsertVenue");
  // chKeys(id) fills the first three columns (chdate, dtf, shard), so it has to stay in front of
  // the id in the value list.
  h->o()->WriteQuery(u"INSERT INTO venue (chdate, dtf, shard, venueid, name, lat, lon) VALUES (" +
                     chKeys(id) + u"," + I(id) + u"," + gvs(Variant(Trim(name))) + u"," + gvs(Variant(lat)) +
                     u"," + gvs(Variant(lon)) + u")");
  return id;
}

Int64 TzpTarn::StationSaveMyShow(Int64 showID, Int64 userID, Int64 venueID, Int64 bookID,
                                 const UnicodeString& config) {
  TDBHolder h = Live();
  // An id below 1 means a show not saved before: it gets a fresh id, which is returned so that the
  // caller can update the same row next time.
  if (showID < 1) {
    const Int64 id = FreeID(h->o(), u"showid", u"myshows", u"showid", u"StationSaveMyShow");
    h->o()->WriteQuery(u"INSERT INTO myshows (showid, userid, venueid, bookid, config) VALUES (" + I(id) +
                       u"," + I(userID) + u"," + I(venueID) + u"," + IdOrNull(bookID) + u"," +
                       gvs(Variant(config)) + u")");
    return id;
  }
  // The user id is part of the condition, so a show of another user is left unchanged. The method
  // returns showID in that case too; it does not tell whether a row was matched.
  h->o()->WriteQuery(u"UPDATE myshows SET venueid = " + I(venueID) + u", bookid = " + IdOrNull(bookID) +
                     u", config = " + gvs(Variant(config)) + u" WHERE showid = " + I(showID) +
                     u" AND userid = " + I(userID));
  return showID;
}

void TzpTarn::OpenTicketSubmission(bool open, Double hours) {
  TDBHolder h = Live();
  const Int64 venue = Session->VenueID();
  // The old row goes first in both cases: closing is nothing more than this delete, and reopening
  // replaces the earlier end time instead of adding a second row for the venue.
  h->o()->WriteQuery(u"delete from venuestatus where venueid=" + I(venue));
  if (!open) return;
  // The end is reckoned from the database's clock, not the station's. 1.5 hours become 90 minutes;
  // 0.375 hours are 22.5 minutes and become 22.
  h->o()->WriteQuery(u"insert into venuestatus (venueid, submissionsOpenUntil, bookid, djuserid) values(" +
                     I(venue) + u",now()+INTERVAL " + IntToStr(Round(hours * 60)) + u" MINUTE," +
                     I(Session->BookID()) + u"," + I(Session->UserID()) + u")");
}

void TzpTarn::AcceptSlip(Int64 slipID) {
  // Received is set together with the answer, here and in RejectSlip, and that takes the slip out
  // of what GetNewSlips fetches. The temporary connection holder lives until the end of the full
  // statement, so the query runs while it is held.
  Live()->o()->WriteQuery(u"update slip set received=1,accepted=1 where slipid=" + I(slipID));
}

void TzpTarn::RejectSlip(Int64 slipID, const UnicodeString& reason) {
  Live()->o()->WriteQuery(u"update slip set received=1,accepted=0,reason=" + gvs(Variant(reason)) +
                          u" where slipid=" + I(slipID));
}

void TzpTarn::ResetBookData() {
  // Clears only the raw file rows of the session's book; PushFilesToCloud with deleteFirst also
  // clears raw_book and booksong.
  NeedRWH(nrBookBuilding, 20)
      ->o()
      ->WriteQuery(u"delete from raw_book_file where bookid=" + I(Session->BookID()));
}

void TzpTarn::PushBooks(const std::vector<UnicodeString>& lines) {
  const Int64 book = Session->BookID();
  // Checked before the hook is looked at, so an import never starts without a positive book id.
  if (book <= 0) throw ECritical(u"bookid not set");
  const TTarnHooks h = GetTarnHooks();
  if (!h.PushCompuHostFile) throw ECritical(u"PushBooks: the song book's import is not installed");
  h.PushCompuHostFile(lines, book);
}

void TzpTarn::PushMyBook() {
  // The configuration has to be there before the catalogue is asked for its lines. PushBooks then
  // makes its own checks, so a missing book id shows only after the CSV has been built.
  CheckOrLoadConfig();
  const TTarnHooks h = GetTarnHooks();
  if (!h.KaraokeFilesToCSV) throw ECritical(u"PushMyBook: the karaoke catalogue is not installed");
  PushBooks(h.KaraokeFilesToCSV());
}

void TzpTarn::PushFilesToCloud(const std::vector<UnicodeString>& files, bool deleteFirst, Int64 bookID) {
  // Zero stands for the session's book; other values are used as given.
  const Int64 book = bookID == 0 ? Session->BookID() : bookID;
  // This holder stays alive for the whole push and carries all the inserts, while each delete
  // below asks for a holder of its own.
  TDBHolder kept = NeedRWH(nrBookBuilding, 20);
  if (deleteFirst) {
    NeedRWH(nrBookBuilding, 20)->o()->WriteQuery(u"delete from raw_book_file where bookid=" + I(book));
    NeedRWH(nrBookBuilding, 20)->o()->WriteQuery(u"delete from raw_book where bookid=" + I(book));
    NeedRWH(nrBookBuilding, 20)->o()->WriteQuery(u"delete from booksong where bookid=" + I(book));
  }
  std::vector<UnicodeString> tuples;
  Int64 counter = 0;
  const UnicodeString b = I(book);
  auto write = [&] {
    // Both the loop and the final call may come here with nothing gathered, and an insert without
    // tuples would be invalid SQL.
    if (tuples.empty()) return;
    UnicodeString q =
        u"insert ignore into raw_book_file (chdate, dtf, shard, bookid, filename, impid, paramfileid, "
        u"DateAdded) values ";
    for (size_t i = 0; i < tuples.size(); ++i) {
      if (i) q += u",";
      q += tuples[i];
    }
    counter += 200;
    Log(u"writing records " + IntToStr(counter));
    // Saved before it is run, so that the file holds the failing statement when WriteQuery raises.
    SaveLastPush(q);
    kept->o()->WriteQuery(q);
    Log(u"wrote records" + IntToStr(counter));
    tuples.clear();
  };
  const Int64 n = static_cast<Int64>(files.size());
  // A shutdown ends the gathering early, but the rows gathered so far are still written by the
  // last call after the loop.
  for (Int64 i = 0; i < n && !ApplicationShutdown; ++i) {
    const UnicodeString& line = files[static_cast<size_t>(i)];
    // Only the first colon separates, so a file name may contain colons: "12:C:\a.zip" gives the
    // id 12 and the name "C:\a.zip".
    const size_t colon = line.find(u':');
    // A line without a colon or with nothing after it writes no row.
    if (colon != UnicodeString::npos && colon + 1 < line.size()) {
      const Int64 paramFileID = StrToInt64(line.substr(0, colon));
      const TDateTime now = LocalNow();
      // The order follows the column list above. The moment is written twice, as a date and as a
      // number, and the book id twice, as shard and as bookid.
      tuples.push_back(u"(" + gvs(Variant::FromDate(now)) + u"," + gvs(Variant(static_cast<Double>(now))) +
                       u"," + b + u"," + b + u"," + gvs(Variant(line.substr(colon + 1))) + u",-1," +
                       I(paramFileID) + u",now())");
    }
    // Counts input lines, not tuples: a statement has at most 200 rows, and fewer when lines were
    // passed over. With 450 good lines the loop writes 200 and 200, and the call below the
    // remaining 50.
    if ((i + 1) % 200 == 0) write();
  }
  write();
}

}  // namespace zp
