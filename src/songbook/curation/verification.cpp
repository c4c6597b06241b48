// The verified flags of artists and songs: one row set or flipped, artists verified or unverified in
// bulk by their names' quality grades, artists and songs verified by the weight of the song books that
// list them, and the counts of both.
#include "data/rowset/row_set.h"
#include "foundation/base/log.h"
#include "foundation/base/utf.h"
#include "foundation/commands/command.h"
#include "foundation/commands/parallel_loops.h"
#include "songbook/curation/curation_sql.h"
#include "songbook/quandrel.h"

namespace zp {

using curation::I;
using curation::Int;
using curation::S;
using curation::Text;

namespace {

// Hands the ids to write in batches of GradeBatchSize, the last one shorter, never an empty one.
void InBatches(const std::vector<Int64>& ids, const std::function<void(const UnicodeString&)>& write) {
  const size_t size = static_cast<size_t>(TzpVospaBase::GradeBatchSize);
  // With a batch size of 100, 250 ids would start batches at 0, 100 and 200. The last call passes
  // 300 as its end, so Joined has to accept an end past the list. Progress is reported before each
  // write and so stays below the total.
  for (size_t from = 0; from < ids.size(); from += size) {
    SetCommandProgress(static_cast<Int64>(from), static_cast<Int64>(ids.size()));
    write(curation::Joined(ids, from, from + size));
  }
}

Int64 Count(Tkvnxdb* c, const UnicodeString& q) {
  return c->FunctionQuery(q, Int64(0));
}

}  // namespace

void TzpVospaBase::VerifyArtist(Int64 artistid, bool verified) {
  MyMutate(u"update artist set  dtf=" + curation::Dtf(*this) + u",verified=" + (verified ? u"1" : u"0") +
           u" where artistid=" + I(artistid));
}

// The flip happens inside the statement, so no earlier read can be out of date. A null flag counts
// as unverified: null and 0 become 1, and 1 becomes 0.
void TzpVospaBase::ToggleArtistVerified(Int64 artistid) {
  MyMutate(u"update artist set dtf=" + curation::Dtf(*this) +
           u",verified=if(coalesce(verified,0)=0,1,0) where artistid=" + I(artistid));
}

void TzpVospaBase::VerifySong(Int64 songid, bool verified) {
  MyMutate(u"update song set dtf=" + curation::Dtf(*this) + u",verified=" + (verified ? u"1" : u"0") +
           u" where songid=" + I(songid));
}

// Unlike the artist form, this also sets aitested back to 0; VerifySong leaves that column as it
// is.
void TzpVospaBase::ToggleSongVerified(Int64 songid) {
  MyMutate(u"update song set dtf=" + curation::Dtf(*this) +
           u",verified=if(coalesce(verified,0)=0,1,0),aitested=0 where songid=" + I(songid));
}

// Matches by name, so artists sharing a graded spelling are all verified. Grade 4 counts as good
// here but as poor in UnverifyPoorQuality, so the order of the two matters: running this one last
// leaves grade 4 artists verified, running it first leaves them unverified.
void TzpVospaBase::VerifyGoodQuality() {
  const std::vector<Int64> ids = curation::IdsOf(NeedRWH(nrBookBuilding, 20)->o(),
                                                 u"select a.artistid from artist a join quality q on "
                                                 u"q.name=a.name where nametyp='artist' and quality in "
                                                 u"(4,5)");
  InBatches(ids, [&](const UnicodeString& list) {
    NeedRWH(nrBookBuilding, 20)
        ->o()
        ->WriteQuery(u"update artist set  dtf=" + curation::Dtf(*this) + u",verified=1 where artistid in (" +
                     list + u")");
  });
}

// The pull must come first, because the grades are read from the copy it refreshes. Anything but 5
// is poor, including the 0 that PopulateQualityTable gives new names; an artist whose name has no
// grade row is left alone.
void TzpVospaBase::UnverifyPoorQuality() {
  PullQualityToCH();
  // The grades come from the column store's copy, the artists from the master, which keeps the flags;
  // the column store's copy of the artists is told the same change.
  IPtr<IHolder<TSERowSet>> poor = NeedCH_DBH(nrBookBuilding, -1)
                                      ->o()
                                      ->ReadQueryH(
                                          u"select distinct name from chquality where nametyp='artist' and "
                                          u"(quality<5 or quality>5)");
  std::vector<UnicodeString> names;
  for (Int64 y = 0; y < poor->o()->GetRowCount(); ++y) names.push_back(Text(poor->o()->GetValues(0, y)));
  std::vector<Int64> ids;
  const size_t size = static_cast<size_t>(GradeBatchSize);
  // Names are looked up in batches to keep each statement's list bounded. An id may turn up twice
  // if two spellings compare equal on the master; that does no harm, as setting the flag to 0
  // again changes nothing more.
  for (size_t from = 0; from < names.size(); from += size) {
    UnicodeString list;
    for (size_t i = from; i < names.size() && i < from + size; ++i)
      list += (i > from ? u"," : u"") + S(names[i]);
    for (Int64 id : curation::IdsOf(NeedRWH(nrBookBuilding, 20)->o(),
                                    u"select artistid from artist where name in (" + list + u")"))
      ids.push_back(id);
  }
  InBatches(ids, [&](const UnicodeString& list) {
    // The master is written before the column store, so a failure here stops the run before the
    // copy is told of a change that was not made.
    NeedRWH(nrBookBuilding, 20)
        ->o()
        ->WriteQuery(u"update artist set  dtf=" + curation::Dtf(*this) + u",verified=0 where artistid in (" +
                     list + u")");
    QuickMutate(u"alter table artist_n on cluster sar update verified=0 where artistid in (" + list + u")");
  });
}

// The counts taken first serve only the log. What decides is the summed weight of the books
// listing a song: books of weight 3 and 4 give 7. Songs without a book drop out in the joins and
// are never verified here.
void TzpVospaBase::AutoVerifySongs() {
  zp::Log(u"AutoVerifySongs: starting...");
  TDBHolder h = NeedRWH(nrBookBuilding, 20);
  Tkvnxdb* c = h->o();
  const Int64 unverified = Count(c, u"select count(*) as cnt from song where coalesce(verified,0)=0");
  const Int64 unlinked =
      Count(c,
            u"select count(*) as cnt from song s where coalesce(s.verified,0)=0 and not exists "
            u"(select 1 from booksong bs where bs.songid=s.songid)");
  zp::Log(u"AutoVerifySongs: " + I(unverified) + u" total unverified song(s); " + I(unlinked) +
          u" unverified song(s) with NO book links");
  const Int64 bsTotal = Count(c, u"select count(*) as cnt from booksong");
  const Int64 bsUnverified = Count(c,
                                   u"select count(distinct bs.songid) as cnt from booksong bs join song s on "
                                   u"bs.songid=s.songid where coalesce(s.verified,0)=0");
  const Int64 fTotal = Count(c, u"select count(*) as cnt from filings");
  const Int64 fUnverified = Count(c,
                                  u"select count(distinct f.songid) as cnt from filings f join song s on "
                                  u"f.songid=s.songid where coalesce(s.verified,0)=0");
  zp::Log(u"AutoVerifySongs: booksong total=" + I(bsTotal) + u", booksong linked to unverified songs=" +
          I(bsUnverified) + u", filings total=" + I(fTotal) + u", filings linked to unverified songs=" +
          I(fUnverified));
  IPtr<IHolder<TSERowSet>> rows = c->ReadQueryH(
      u"select sum(b.weight) as cnt,s.songid as songid from song s join booksong bs on s.songid=bs.songid "
      u"join "
      u"book b on bs.bookid=b.bookid where coalesce(s.verified,0)=0 group by songid order by cnt desc;");
  // Gives the connection back before the batches, which do their writing through MyMutate. The
  // pointer c must not be used after this; the row set has its own holder and remains usable.
  h = nullptr;
  TSERowSet* rs = rows->o();
  const Int64 candidates = rs->GetRowCount();
  zp::Log(u"AutoVerifySongs: " + I(candidates) + u" unverified candidate song(s) with book links");
  // The threshold is inclusive: a song whose weight equals AutoVerifyWeight qualifies.
  std::vector<Int64> ids;
  for (Int64 y = 0; y < candidates; ++y)
    if (Int(rs->GetValuesByFieldName(u"cnt", y)) >= AutoVerifyWeight)
      ids.push_back(Int(rs->GetValuesByFieldName(u"songid", y)));
  InBatches(ids, [&](const UnicodeString& list) {
    // Counts the ids by their commas: "4,9,12" has two, so three songs. This holds because
    // InBatches never passes an empty list.
    zp::Log(u"AutoVerifySongs: batch updating " +
            I(static_cast<Int64>(std::count(list.begin(), list.end(), u',') + 1)) + u" song(s)");
    MyMutate(u"update song set  dtf=" + curation::Dtf(*this) + u",verified=1 where songid in (" + list +
             u")");
  });
  zp::Log(u"AutoVerifySongs: finished. " + I(candidates) + u" candidate(s), " +
          I(static_cast<Int64>(ids.size())) + u" qualifying (>= " + I(AutoVerifyWeight) + u" weight)");
}

// A book's weight counts once for each of the artist's songs it lists, so two songs in a book of
// weight 3 give 6. An artist with many songs in a light book can therefore reach the threshold
// that a single song would miss.
void TzpVospaBase::AutoVerifyArtists() {
  SetCommandStatus(u"Auto Verify Artists");
  IPtr<IHolder<TSERowSet>> rows =
      NeedRWH(nrBookBuilding, 20)
          ->o()
          ->ReadQueryH(
              u"select sum(b.weight) as cnt,a.artistid as artistid from song s join "
              u"booksong bs on s.songid=bs.songid join book b on bs.bookid=b.bookid "
              u"join artist a on s.artistid=a.artistid where a.verified=0 group by "
              u"artistid order by cnt desc;");
  TSERowSet* rs = rows->o();
  // The ids are collected in full before the first update, so the writes cannot affect which
  // artists qualify.
  std::vector<Int64> ids;
  for (Int64 y = 0; y < rs->GetRowCount(); ++y)
    if (Int(rs->GetValuesByFieldName(u"cnt", y)) >= AutoVerifyWeight)
      ids.push_back(Int(rs->GetValuesByFieldName(u"artistid", y)));
  InBatches(ids, [&](const UnicodeString& list) {
    MyMutate(u"update artist set  dtf=" + curation::Dtf(*this) + u",verified=1 where artistid in (" + list +
             u")");
  });
  Log(u"done with AutoVerifyArtists");
}

TVerificationStats TzpQuandrel::GetVerificationStats() {
  TVerificationStats stats;
  stats.Init();
  // A group that does not occur leaves its field as Init set it, since only rows that come back
  // are stored.
  auto count = [this](const UnicodeString& table, TVerificationStat& into) {
    IPtr<IHolder<TSERowSet>> rows =
        NeedRWH(nrBookBuilding, 20)
            ->o()
            ->ReadQueryH(u"select count(*) as cnt, verified from " + table + u" group by verified");
    TSERowSet* rs = rows->o();
    for (Int64 y = 0; y < rs->GetRowCount(); ++y) {
      const Variant v = rs->GetValuesByFieldName(u"verified", y);
      // Rows with a null flag count on neither side. Groups of 5 null, 20 zero and 80 one give 80
      // verified and 20 unverified, so the two need not add up to the table's size.
      if (v.IsNull() || v.IsEmpty()) continue;
      if (v.AsInt64() == 1) into.verified = Int(rs->GetValuesByFieldName(u"cnt", y));
      if (v.AsInt64() == 0) into.unverified = Int(rs->GetValuesByFieldName(u"cnt", y));
    }
  };
  // The two counts may run side by side because each borrows its own connection and fills its own
  // part of stats. Both hold references to locals, so Concur must not return before they are done.
  Concur({[&] { count(u"artist", stats.artists); }, [&] { count(u"song", stats.songs); }});
  return stats;
}

}  // namespace zp
