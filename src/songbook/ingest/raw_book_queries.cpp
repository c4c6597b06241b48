// Read-only queries over the raw song-book entries and their filings, and the repairs of the filing
// tables. Every statement goes to the book-building master; texts enter as literals.
#include <functional>
#include <random>
#include <set>

#include "data/rowset/row_set.h"
#include "foundation/base/exceptions.h"
#include "foundation/strings/encoding.h"
#include "foundation/strings/string_list.h"
#include "songbook/curation/curation_sql.h"

namespace zp {

using curation::Dtf;
using curation::I;
using curation::Int;
using curation::S;
using curation::Text;

namespace {

std::vector<UnicodeString> Column(TSERowSet* rs, UnicodeStringView field) {
  std::vector<UnicodeString> out;
  out.reserve(static_cast<size_t>(rs->GetRowCount()));
  for (Int64 y = 0; y < rs->GetRowCount(); ++y) out.push_back(Text(rs->GetValuesByFieldName(field, y)));
  return out;
}

// Every occurrence of the placeholder, in any letter case, replaced.
UnicodeString ReplaceNoCase(UnicodeString s, const UnicodeString& placeholder, const UnicodeString& value) {
  const auto lower = [](UnicodeString t) {
    for (char16_t& ch : t)
      if (ch >= u'A' && ch <= u'Z') ch = static_cast<char16_t>(ch - u'A' + u'a');
    return t;
  };
  const UnicodeString p = lower(placeholder);
  for (size_t at = lower(s).find(p); at != UnicodeString::npos; at = lower(s).find(p, at + value.size()))
    s.replace(at, p.size(), value);
  return s;
}

// One diverged row in a thousand is named in the log.
bool SampleForLog() {
  thread_local std::minstd_rand rng{std::random_device{}()};
  return std::uniform_int_distribution<int>(0, 999)(rng) > 990;
}

}  // namespace

std::vector<UnicodeString> TzpVospaBase::GetRawSongs(const UnicodeString& artist) {
  IPtr<IHolder<TSERowSet>> rows =
      NeedRWH(nrBookBuilding, 20)
          ->o()
          ->ReadQueryH(u"select distinct * from raw_book where artist=" + S(artist) + u" order by song");
  return Column(rows->o(), u"song");
}

std::vector<UnicodeString> TzpVospaBase::GetRawSongsFiledUnder(const UnicodeString& artist) {
  IPtr<IHolder<TSERowSet>> rows =
      NeedRWH(nrBookBuilding, 20)
          ->o()
          ->ReadQueryH(u"select song from raw_book where (artist)=(" + S(artist) + u") " + u"order by song");
  TSERowSet* rs = rows->o();
  std::vector<UnicodeString> out(static_cast<size_t>(rs->GetRowCount()));
  rs->IterateMTQI(
      1, 0, [&](Int64 y) { out[static_cast<size_t>(y)] = Text(rs->GetValues(0, y)); }, {fxRaiseExceptions},
      nullptr);
  return out;
}

std::vector<UnicodeString> TzpVospaBase::GetRawSongsFiledUnder(Int64 artistid) {
  IPtr<IHolder<TSERowSet>> rows =
      NeedRWH(nrBookBuilding, 20)
          ->o()
          ->ReadQueryH(
              u"select distinct 0 as cnt, a.name as artistname, a.artistid as artistid, bs.songid as songid, "
              u"bs.song as songname from artist a join song s on (a.artistid=s.artistid) join filings bs on "
              u"(s.songid=bs.songid) where s.artistid=" +
              I(artistid) + u" order by songid, bs.song");
  TSERowSet* rs = rows->o();
  std::vector<UnicodeString> out(static_cast<size_t>(rs->GetRowCount()));
  rs->IterateMTQI(
      1, 0, [&](Int64 y) { out[static_cast<size_t>(y)] = Text(rs->GetValuesByFieldName(u"songname", y)); },
      {fxRaiseExceptions}, nullptr);
  return out;
}

IPtr<IHolder<TSERowSet>> TzpVospaBase::GetRawBookDiagnostic(const UnicodeString& pattern) {
  UnicodeString condition;
  if (!pattern.empty())
    condition =
        u" where (rb.artist) like (" + S(pattern) + u") " + u" or (rb.song) like (" + S(pattern) + u") ";
  const UnicodeString query =
      u"select    rb.impid as impid,     rb.artist as artist,   rb.song as song,   ims.impstat as impstat,   "
      u"s.name as fu_song,   a.name as fu_artist,   a.verified as a_verified,   s.verified as s_verified,   "
      u"b.bookid as bookid,   b.name as bookname from raw_book rb  left join impstatus ims on "
      u"rb.impid=ims.impid left join filings bsfu on rb.impid=bsfu.impid left join song s  on "
      u"s.songid=bsfu.songid left join artist a on s.artistid=a.artistid left join book b on "
      u"rb.bookid=b.bookid" +
      condition + u" order by (rb.artist), (rb.song),rb.dtf";
  Log(cEnc(query));
  return NeedRWH(nrBookBuilding, 20)->o()->ReadQueryH(query);
}

IPtr<IHolder<TSERowSet>> TzpVospaBase::GetImportsToVerify(Int64 level, Int64 limit) {
  UnicodeString query =
      u"select human,certainty,rbf.impid,a.name as artname, s.name as songname, "
      u"rbf.filename,rbf.paramfileid, bookid, rfm.songid  from raw_book_file rbf\n"
      u"join raw_file_match2 rfm on rbf.filename =rfm.filename\n"
      u"join song s on rfm.songid=s.songid\n"
      u"join artist a on s.artistid=a.artistid\n"
      u"where\n"
      u"human < $$$level$$$\n"
      u"order by\n"
      u"certainty,\n"
      u"rbf.impid desc,\n"
      u"rbf.DateAdded desc\n"
      u"limit $$$limit$$$";
  query = ReplaceNoCase(ReplaceNoCase(query, u"$$$level$$$", I(level)), u"$$$limit$$$", I(limit));
  return NeedRWH(nrBookBuilding, 20)->o()->ReadQueryH(query);
}

void TzpVospaBase::DeleteImpID(Int64 impid) {
  // Import id 0 marks every filing from before import ids: deleting "its" filing would delete them all.
  if (impid < 1) throw Exception(u"DeleteImpID needs an import id of 1 or more, not " + I(impid));
  TDBHolder db = NeedRWH(nrBookBuilding, 20);
  Tkvnxdb* c = db->o();
  IPtr<IHolder<TSERowSet>> filing =
      c->ReadQueryH(u"select bookid,songid from filings where impid=" + I(impid) + u" limit 1");
  const bool filed = filing->o()->GetRowCount() > 0;
  const Int64 book = filed ? Int(filing->o()->GetValues(0, 0)) : 0;
  const Int64 song = filed ? Int(filing->o()->GetValues(1, 0)) : 0;
  c->WriteQuery(u"delete from filings where impid=" + I(impid));
  // The book song of the deleted filing, when no other filing of that book and song is left.
  if (filed && song > 0)
    c->WriteQuery(UnicodeString(u"  DELETE bs\n"
                                u"  FROM booksong AS bs\n"
                                u"  LEFT JOIN filings AS f\n"
                                u"    ON f.bookid = bs.bookid AND f.songid = bs.songid\n"
                                u"  WHERE f.bookid IS NULL\n"
                                u"    AND bs.bookid = ") +
                  I(book) + u" AND bs.songid = " + I(song));
  c->WriteQuery(u"update raw_book_file set  dtf=" + Dtf(*this) + u",impid=-1 where impid=" + I(impid));
}

void TzpVospaBase::FixMissingImpIDsInBSFU() {
  // The row key (no reader sees it) lets each repaired row take the place of the filing it was read from.
  IPtr<IHolder<TSERowSet>> rows =
      NeedRWH(nrBookBuilding, 20)
          ->o()
          ->ReadQueryH(u"select rowkey, f.* from filings f where artist<>'' and impid=0");
  TSERowSet* rs = rows->o();
  const Int64 n = rs->GetRowCount();
  std::vector<Int64> found(static_cast<size_t>(n), 0);
  rs->IterateMT(1,
                [&](Int64 y) {
                  const UnicodeString artist = S(Text(rs->GetValuesByFieldName(u"artist", y)));
                  const UnicodeString song = S(Text(rs->GetValuesByFieldName(u"song", y)));
                  const UnicodeString q = u"select impid from raw_book where bookid=" +
                                          I(Int(rs->GetValuesByFieldName(u"bookid", y))) + u" and ((artist=" +
                                          artist + u" and song=" + song + u") or (song=" + artist +
                                          u" and artist=" + song + u"))";
                  Log(cEnc(q));
                  found[static_cast<size_t>(y)] =
                      NeedRWH(nrBookBuilding, 20)->o()->FunctionQuery(q, Int64(0));
                },
                {fxRaiseExceptions});
  UnicodeString columns;
  for (NativeInt x = 0; x < rs->GetFieldCount(); ++x) columns += (x ? u"," : u"") + rs->GetFieldDef(x)->Name;
  const Variant dtf(static_cast<double>(LocalNow()));
  std::vector<UnicodeString> batch;
  const auto flush = [&] {
    if (batch.empty()) return;
    UnicodeString values;
    for (size_t i = 0; i < batch.size(); ++i) values += (i ? u"," : u"") + batch[i];
    const UnicodeString statement = u"insert into filings (" + columns + u") values " + values +
                                    u" on duplicate key update dtf=VALUES(dtf),impid=VALUES(impid)";
    Log(cEnc(statement));
    NeedRWH(nrBookBuilding, 20)->o()->WriteQuery(statement);
    batch.clear();
  };
  // One filing per import id: an id that already has a filing, or that an earlier row of this run took,
  // is not given again (the statement would fail on the filings' key).
  std::set<Int64> taken;
  {
    std::vector<Int64> ids;
    for (Int64 id : found)
      if (id > 0) ids.push_back(id);
    for (size_t at = 0; at < ids.size(); at += static_cast<size_t>(CurationBatch))
      for (Int64 id :
           curation::IdsOf(NeedRWH(nrBookBuilding, 20)->o(),
                           u"select impid from filings where impid in (" +
                               curation::Joined(ids, at, at + static_cast<size_t>(CurationBatch)) + u")"))
        taken.insert(id);
  }
  for (Int64 y = 0; y < n; ++y) {
    if (found[static_cast<size_t>(y)] <= 0 || !taken.insert(found[static_cast<size_t>(y)]).second) continue;
    rs->SetValuesByFieldName(u"dtf", y, dtf);
    rs->SetValuesByFieldName(u"impid", y, Variant(found[static_cast<size_t>(y)]));
    batch.push_back(rs->RowToMYSQLValues(y));
    if (static_cast<Int64>(batch.size()) >= CurationBatch) flush();
  }
  flush();
}

void TzpVospaBase::ResetRawBookRecordsWithoutFilings() {
  MyMutate(
      u"update raw_book rb join impstatus i on rb.impid=i.impid left join filings f on rb.impid=f.impid set "
      u"i.impstat=0 where (isnull(f.impid)); ");
}

void TzpVospaBase::ResetRawBookImportsMissingFromBSFU() {
  ResetRawBookRecordsWithoutFilings();
}

void TzpVospaBase::ResolveArtists(const UnicodeString& artist, const UnicodeString& song) {
  Log(u"resolving " + cEnc(artist));
  const TBookSearchResults r = SearchCon(artist + u" " + song, true);
  if (!r.Entries.empty())
    Log(u"Resolved to:" + cEnc(r.Entries[0].Artist));
  else
    Log(u"****   not found!!");
  Pause(ResolveArtistsPauseMs);
}

void TzpVospaBase::RevertDivergedArtists() {
  Log(u"Reverting Diverged Artists...");
  IPtr<IHolder<TSERowSet>> rows =
      NeedRWH(nrBookBuilding, 20)
          ->o()
          ->ReadQueryH(
              u"select a.name as finalname, bsfu.artist as filedname, bsfu.song as song, s.songid as songid, "
              u"a.artistid as artistid, impid as impid from filings bsfu join song s on "
              u"(bsfu.songid=s.songid) "
              u"join artist a on (a.artistid=s.artistid) order by finalname,artistid,songid");
  TSERowSet* rs = rows->o();
  const Int64 n = rs->GetRowCount();
  std::vector<char> diverged(static_cast<size_t>(n), 0);
  for (Int64 y = 0; y < n; ++y) {
    const UnicodeString finalName = Text(rs->GetValuesByFieldName(u"finalname", y));
    const UnicodeString filedName = Text(rs->GetValuesByFieldName(u"filedname", y));
    diverged[static_cast<size_t>(y)] = finalName.find(u'&') == UnicodeString::npos &&
                                       filedName.find(u'&') == UnicodeString::npos &&
                                       !AreNamesSimilar(finalName, filedName, 0.85f);
  }
  const auto inBatches = [&](const std::function<UnicodeString(Int64)>& item,
                             const std::function<void(const UnicodeString&)>& send) {
    UnicodeString list;
    Int64 count = 0;
    for (Int64 y = 0; y < n; ++y) {
      if (!diverged[static_cast<size_t>(y)]) continue;
      const UnicodeString v = item(y);
      if (v.empty()) continue;
      list += (count ? u"," : u"") + v;
      if (++count >= CurationBatch) {
        send(list);
        list.clear();
        count = 0;
      }
    }
    if (count > 0) send(list);
  };
  Log(u"Reverting Impstatus");
  inBatches(
      [&](Int64 y) {
        const Int64 impid = Int(rs->GetValuesByFieldName(u"impid", y));
        if (SampleForLog())
          Log(u"DROPPING misfiled artist: " + cEnc(Text(rs->GetValuesByFieldName(u"finalname", y))) +
              u" which was originally filed under " + cEnc(Text(rs->GetValuesByFieldName(u"filedname", y))));
        // A filing from before import ids (0) cannot be named alone: its id names all of them.
        return impid > 0 ? I(impid) : UnicodeString();
      },
      [&](const UnicodeString& ids) {
        MyMutate(u"delete from impstatus where impid in (" + ids + u")");
        MyMutate(u"delete from filings where impid in (" + ids + u")");
      });
  Log(u"Reverting Correction");
  inBatches([&](Int64 y) { return S(Text(rs->GetValuesByFieldName(u"finalname", y))); },
            [&](const UnicodeString& names) {
              MyMutate(u"delete from correction where fixout in(" + names + u")");
            });
}

}  // namespace zp
