// Cascading deletes of songs and artists, the deferred song deletes and the orphan sweeps. The master's
// foreign keys null a filing's song and delete a song's book songs and credits when the song goes, so
// the cascades delete the filings first: a raw entry is never left filed under a song that is gone.
#include <algorithm>

#include "data/rowset/row_set.h"
#include "foundation/base/exceptions.h"
#include "foundation/strings/string_list.h"
#include "songbook/curation/curation_sql.h"
#include "songbook/quandrel.h"

namespace zp {

using curation::Dtf;
using curation::I;
using curation::Joined;

// Reads the first column of the result as integers, so a query must select the id first. It runs
// on the connection passed in, which lets "for update" lock rows within the caller's transaction.
// No rows give an empty list.
std::vector<Int64> curation::IdsOf(Tkvnxdb* c, const UnicodeString& query) {
  IPtr<IHolder<TSERowSet>> h = c->ReadQueryH(query);
  TSERowSet* rs = h->o();
  std::vector<Int64> ids;
  ids.reserve(static_cast<size_t>(rs->GetRowCount()));
  for (Int64 y = 0; y < rs->GetRowCount(); ++y) ids.push_back(rs->GetValues(0, y).AsInt64());
  return ids;
}

namespace {

// The song cascade's statements for the songs whose ids the condition on s.songid (or m.songid, ...)
// selects: where is " in (ids)" or "=" + id.
void SongCascadeStatements(TzpVospaBase& z, Tkvnxdb* c, const UnicodeString& where) {
  // The order of these statements matters: rows that point to the song go first and the song last.
  c->WriteQuery(u"delete from feat where songid" + where);
  c->WriteQuery(u"delete from raw_file where songid" + where);
  // Finds the files through their match rows, so it has to run before the next statement deletes
  // those.
  c->WriteQuery(u"update raw_book_file f join raw_file_match2 m on m.filename=f.filename set f.dtf=" +
                Dtf(z) + u",f.impid=-1 where m.songid" + where);
  c->WriteQuery(u"delete from raw_file_match2 where songid" + where);
  c->WriteQuery(u"delete from filings where songid" + where);
  c->WriteQuery(u"delete from booksong where songid" + where);
  c->WriteQuery(u"delete from song where songid" + where);
}

}  // namespace

// Opens no transaction; the caller wraps it in one, so that a failure can't leave the song half
// deleted.
void TzpVospaBase::DeleteSongCascadeOn(Tkvnxdb* c, Int64 songid) {
  SongCascadeStatements(*this, c, u"=" + I(songid));
}

// Reaches the rows of the artist's songs by joining song, so the songs can go only after them, and
// the artist row goes last. Like the song cascade, it leaves the transaction to the caller.
void TzpVospaBase::DeleteArtistCascadeOn(Tkvnxdb* c, Int64 artistid) {
  const UnicodeString a = I(artistid);
  // These are the artist's credits, including those on other artists' songs. The later delete
  // through the join removes other artists' credits on this artist's songs.
  c->WriteQuery(u"delete from feat where artistid=" + a);
  // Needs the match rows and the songs still in place to find the files, hence its position before
  // both deletes.
  c->WriteQuery(
      u"update raw_book_file f join raw_file_match2 m on m.filename=f.filename join song s on "
      u"s.songid=m.songid set f.dtf=" +
      Dtf(*this) + u",f.impid=-1 where s.artistid=" + a);
  c->WriteQuery(u"delete m from raw_file_match2 m join song s on s.songid=m.songid where s.artistid=" + a);
  c->WriteQuery(u"delete rf from raw_file rf join song s on s.songid=rf.songid where s.artistid=" + a);
  c->WriteQuery(u"delete f from filings f join song s on s.songid=f.songid where s.artistid=" + a);
  c->WriteQuery(u"delete bs from booksong bs join song s on s.songid=bs.songid where s.artistid=" + a);
  c->WriteQuery(u"delete ft from feat ft join song s on s.songid=ft.songid where s.artistid=" + a);
  c->WriteQuery(u"delete from song where artistid=" + a);
  c->WriteQuery(u"delete from artist where artistid=" + a);
}

void TzpVospaBase::DeleteSongCascade(Int64 songid) {
  {
    // The inner block gives the connection back after the commit, before the mirror takes
    // connections of its own.
    TDBHolder c = NeedRWH(nrBookBuilding, 20);
    c->o()->Transact([&] { DeleteSongCascadeOn(c->o(), songid); });
  }
  // The song no longer exists in the master, so the mirror removes its copies and inserts nothing.
  MirrorSongsToColumnStore({songid});
}

void TzpVospaBase::DeleteArtistCascade(Int64 artistid) {
  std::vector<Int64> songs;
  {
    TDBHolder c = NeedRWH(nrBookBuilding, 20);
    c->o()->Transact([&] {
      // Read before the cascade, since the ids can't be found once the songs are deleted. The lock
      // keeps these rows from being changed by others until the commit.
      songs =
          curation::IdsOf(c->o(), u"select songid from song where artistid=" + I(artistid) + u" for update");
      DeleteArtistCascadeOn(c->o(), artistid);
    });
  }
  MirrorSongsToColumnStore(songs);
}

// For callers whose work is already done in the master: a failure here doesn't reach them.
// MirrorSongsToColumnStoreOrRaise is the variant that lets the exception through.
void TzpVospaBase::MirrorSongsToColumnStore(const std::vector<Int64>& songids) {
  if (songids.empty()) return;
  // The master has committed: a column-store failure is logged and leaves the copies to the next
  // refresh of the column-store cache.
  try {
    MirrorSongsToColumnStoreOrRaise(songids);
  } catch (const Exception& e) {
    Log(u"column-store copies of " + I(static_cast<Int64>(songids.size())) +
        u" songs not brought up to date: " + e.Message());
  }
}

// Brings the copies of feat, filings and booksong in line with the master by deleting the songs'
// rows and inserting the current ones. This serves changed and deleted songs alike, as a deleted
// song has no rows to insert. Running it again for the same ids repeats the replacement.
void TzpVospaBase::MirrorSongsToColumnStoreOrRaise(const std::vector<Int64>& songids) {
  TDBHolder my = NeedRWH(nrBookBuilding, 20);
  TDBHolder ch = NeedCH_DBH(nrBookBuilding, -2);
  // Works in slices to bound the length of the statements. If CurationBatch were 100, 250 ids
  // would take three rounds.
  for (size_t at = 0; at < songids.size(); at += static_cast<size_t>(CurationBatch)) {
    const UnicodeString ids = Joined(songids, at, at + static_cast<size_t>(CurationBatch));
    // The outside suggestions of the songs that are gone go with them.
    const std::vector<Int64> kept =
        curation::IdsOf(my->o(), u"select songid from song where songid in (" + ids + u")");
    // Ids that the master no longer returns. The search through kept is linear, but kept covers
    // one slice at most.
    std::vector<Int64> gone;
    for (size_t i = at; i < songids.size() && i < at + static_cast<size_t>(CurationBatch); ++i)
      if (std::find(kept.begin(), kept.end(), songids[i]) == kept.end()) gone.push_back(songids[i]);
    if (!gone.empty())
      ch->o()->WriteQuery(u"alter table ext_n on cluster sar delete where songid in (" +
                          Joined(gone, 0, gone.size()) + u")");
    for (const char16_t* t : {u"feat", u"filings", u"booksong"}) {
      const UnicodeString table(t);
      // The old copies are deleted before the insert, otherwise a song's rows would stand there
      // twice.
      ch->o()->WriteQuery(u"alter table " + table + u"_n on cluster sar delete where songid in (" + ids +
                          u")");
      IPtr<IHolder<TSERowSet>> rows =
          my->o()->ReadQueryH(u"select * from " + table + u" where songid in (" + ids + u")");
      TSERowSet* rs = rows->o();
      UnicodeString values;
      // A comma goes before each row but the first, so the rows form one insert per table and
      // slice.
      for (Int64 y = 0; y < rs->GetRowCount(); ++y) values += (y ? u"," : u"") + rs->RowToMYSQLValues(y);
      // Without rows there would be nothing after "values", so the insert is left out.
      if (!values.empty()) ch->o()->WriteQuery(u"insert into " + table + u"_n values " + values);
    }
  }
}

// Queues the id and runs the whole queue once it holds more than the limit.
void TzpVospaBase::DeleteSongLater(Int64 songid) {
  bool flush = false;
  {
    std::lock_guard<std::mutex> g(DeferredSongDeletesLock);
    // The list is created on demand, because ProcessDeferredSongDeletes leaves a null behind when
    // it takes the list.
    if (!DeferredSongDeletes) DeferredSongDeletes = MakeHolder(New<TStringList>());
    DeferredSongDeletes->o()->Add(I(songid));
    flush = DeferredSongDeletes->o()->GetCount() > DeferredSongDeletesLimit;
  }
  // Runs after the lock is released: the method takes the same std::mutex, which a thread can't
  // lock twice.
  if (flush) ProcessDeferredSongDeletes();
}

void TzpVospaBase::ProcessDeferredSongDeletes() {
  IPtr<IHolder<TStringList>> taken;
  {
    // The list is swapped out under the lock and worked on outside it. Other threads can queue ids
    // meanwhile, in a new list, and two callers can't get the same list.
    std::lock_guard<std::mutex> g(DeferredSongDeletesLock);
    taken = DeferredSongDeletes;
    DeferredSongDeletes = nullptr;
  }
  if (!taken || taken->o()->GetCount() == 0) return;
  std::vector<Int64> ids;
  for (NativeInt i = 0; i < taken->o()->GetCount(); ++i) ids.push_back(StrToInt64((*taken->o())[i]));
  // std::unique removes neighbours alone, so the ids are sorted first: 9, 4, 9 becomes 4, 9.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  for (size_t at = 0; at < ids.size(); at += static_cast<size_t>(CurationBatch)) {
    const UnicodeString where = u" in (" + Joined(ids, at, at + static_cast<size_t>(CurationBatch)) + u")";
    TDBHolder c = NeedRWH(nrBookBuilding, 20);
    // A transaction per slice, so that its size and locks don't grow with the queue.
    c->o()->Transact([&] { SongCascadeStatements(*this, c->o(), where); });
  }
  MirrorSongsToColumnStore(ids);
}

// A song stays if it has a filing with a nonzero impid or a row in raw_file_match2; filings with
// impid 0 don't keep it. An artistid of 0 searches the songs of all artists.
void TzpVospaBase::DeleteSongsWithoutFilings(Int64 artistid) {
  std::vector<Int64> ids;
  {
    TDBHolder c = NeedRWH(nrBookBuilding, 20);
    ids = curation::IdsOf(c->o(),
                          u"select s.songid from song s where not exists (select 1 from filings f where "
                          u"f.songid=s.songid and f.impid<>0) and not exists (select 1 from "
                          u"raw_file_match2 m where m.songid=s.songid)" +
                              (artistid != 0 ? u" and s.artistid=" + I(artistid) : UnicodeString()));
  }
  // Runs after the connection above is given back, as each cascade takes its own and commits by
  // itself.
  for (Int64 id : ids) DeleteSongCascade(id);
}

// Deletes book songs whose song has no filing at all. Unlike DeleteSongsWithoutFilings, it counts
// a filing with impid 0 as one.
void TzpQuandrel::DeleteOrphanedRecords() {
  const Int64 n = NeedRWH(nrBookBuilding, 20)
                      ->o()
                      ->FunctionQuery(
                          u"select count(*) from booksong bs where not exists (select 1 from filings f "
                          u"where f.songid=bs.songid)",
                          Int64(0));
  // The count is read first, so that a run with nothing to delete issues no delete.
  if (n <= 0) {
    Log(u"DeleteOrphanedRecords: 0 orphaned booksong rows -- skipping the delete entirely");
    return;
  }
  Log(u"DeleteOrphanedRecords: deleting " + I(n) + u" orphaned booksong rows");
  try {
    MyMutate(
        u"delete bs from booksong bs where not exists (select 1 from filings f where f.songid=bs.songid)");
  } catch (const Exception& e) {
    Log(u"DeleteOrphanedRecords: delete FAILED, continuing anyway (cleanup only): " + e.Message());
  }
}

namespace {

// Runs statement + " (" + ids + ")" per batch of the ids on the connection.
void InBatches(Tkvnxdb* c, const std::vector<Int64>& ids, const UnicodeString& statement) {
  // The statement text must end in "in", as the bracketed ids are appended to it. An empty id list
  // sends nothing.
  for (size_t at = 0; at < ids.size(); at += static_cast<size_t>(TzpVospaBase::CurationBatch))
    c->WriteQuery(statement + u" (" + Joined(ids, at, at + static_cast<size_t>(TzpVospaBase::CurationBatch)) +
                  u")");
}

}  // namespace

void TzpVospaBase::DeleteBSFURecordsNotInBSTable() {
  TDBHolder c = NeedRWH(nrBookBuilding, 20);
  // A filing is selected when no booksong row has both its song and its book; the left join then
  // yields a null songid. Rows with impid 0 are left alone.
  const std::vector<Int64> ids =
      curation::IdsOf(c->o(),
                      u"select f.impid from filings f left join booksong bs on (f.songid=bs.songid and "
                      u"f.bookid=bs.bookid) where bs.songid is null and f.impid<>0");
  // The ids come from the master and are used for both stores, so the same filings disappear from
  // each.
  InBatches(c->o(), ids, u"delete from filings where impid in");
  InBatches(NeedCH_DBH(nrBookBuilding, -2)->o(), ids,
            u"alter table filings_n on cluster sar delete where impid in");
}

// Cleans up in two directions: filings whose impid has no raw_book row, then import statuses whose
// raw_book row has no filing.
void TzpVospaBase::DeleteBSFURecordsNotInRawBook() {
  TDBHolder c = NeedRWH(nrBookBuilding, 20);
  const std::vector<Int64> filings =
      curation::IdsOf(c->o(),
                      u"select bsfu.impid from filings bsfu left join raw_book rb on bsfu.impid=rb.impid "
                      u"where rb.impid is null and bsfu.impid<>0");
  InBatches(c->o(), filings, u"delete from filings where impid in");
  InBatches(NeedCH_DBH(nrBookBuilding, -2)->o(), filings,
            u"alter table filings_n on cluster sar delete where impid in");
  // The inner join with impstatus limits the result to ids that have a status row to delete.
  const std::vector<Int64> statuses =
      curation::IdsOf(c->o(),
                      u"select rb.impid as impid from raw_book rb left join filings bsfu on "
                      u"bsfu.impid=rb.impid join impstatus ims on rb.impid=ims.impid where bsfu.impid is "
                      u"null and rb.impid<>0");
  InBatches(c->o(), statuses, u"delete from impstatus where impid in");
}

// Compares the column store's copies with each other and deletes there alone; the master is
// neither read nor changed.
void TzpVospaBase::DeleteBSFURecordsNotInSongTable() {
  TDBHolder ch = NeedCH_DBH(nrBookBuilding, -2);
  const std::vector<Int64> ids = curation::IdsOf(
      ch->o(),
      u"select distinct bsfu.songid from filings_n bsfu where bsfu.songid not in (select songid from "
      u"song_n)");
  InBatches(ch->o(), ids, u"alter table filings_n on cluster sar delete where songid in");
}

void TzpVospaBase::DeleteBSRecordsNotInSongTable() {
  TDBHolder ch = NeedCH_DBH(nrBookBuilding, -2);
  // The same check for booksong_n. Distinct song ids are enough, since the delete removes all rows
  // of a song.
  const std::vector<Int64> ids = curation::IdsOf(
      ch->o(),
      u"select distinct bs.songid from booksong_n bs where bs.songid not in (select songid from song_n)");
  InBatches(ch->o(), ids, u"alter table booksong_n on cluster sar delete where songid in");
}

}  // namespace zp
