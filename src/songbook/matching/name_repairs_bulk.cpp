// Whole-table repairs of artist and song names: names spoilt by a wrong decoding repaired through
// approved corrections, song titles capitalised word by word, names trimmed of blanks, and the matching
// key altname recomputed. Every write changes rows in place: no artist or song row is deleted, so no
// foreign key (corrections, artist relations, training labels) fires.
#include <mutex>
#include <random>

#include "data/backend/name_helpers.h"
#include "data/backend/song_names.h"
#include "data/rowset/row_set.h"
#include "foundation/base/sysutils.h"
#include "songbook/matching/matching_sql.h"
#include "songbook/matching/name_repair.h"

namespace zp {

using matching::Dtf;
using matching::I;
using matching::Int;
using matching::S;
using matching::Text;

namespace {

// The characters that UTF-8 read as Windows-1252 leaves behind (U+0080 to U+00BF and the eight
// Windows-1252 letters of the 0x80-0x9F row), as the database's regular expression reads them.
const char16_t* const kMisencodedClass =
    u" regexp '[\\\\x{0080}-\\\\x{00BF}\\\\x{0192}\\\\x{02C6}\\\\x{201A}\\\\x{201E}\\\\x{2020}\\\\x{2021}"
    u"\\\\x{2030}\\\\x{2039}]' or name like '%&amp;%'";

// Gives a number from 0 to below - 1, so below must be at least 1. The generator is shared by the
// process and is not synchronised itself; the lock is needed because the worker threads of
// FixSongCase call this.
Int64 ProcessRandom(Int64 below) {
  static std::mutex lock;
  static std::mt19937_64 generator{std::random_device{}()};
  std::lock_guard<std::mutex> g(lock);
  return std::uniform_int_distribution<Int64>(0, below - 1)(generator);
}

}  // namespace

// The database pattern only preselects candidates; RepairName decides whether a name changes. The
// result counts the corrections submitted, artists and songs together.
LongInt TzpVospaBase::RepairMisencodedNames(const std::function<void(const UnicodeString&)>& say) {
  const auto report = [&](const UnicodeString& line) {
    Log(line);
    if (say) say(line);
  };
  LongInt count = 0;
  const auto repair = [&](const UnicodeString& query, const UnicodeString& what, bool songs) {
    IPtr<IHolder<TSERowSet>> h = NeedRWH(nrBookBuilding, 20)->o()->ReadQueryH(query);
    TSERowSet* rs = h->o();
    // The rows are copied out before the first correction is submitted. The three vectors run in
    // parallel, which is why artists gets a 0 for artist rows, where it is not used.
    std::vector<Int64> ids, artists;
    std::vector<UnicodeString> names;
    for (Int64 y = 0; y < rs->GetRowCount(); ++y) {
      ids.push_back(Int(rs->GetValuesByFieldName(u"id", y)));
      artists.push_back(songs ? Int(rs->GetValuesByFieldName(u"artistid", y)) : 0);
      names.push_back(Text(rs->GetValuesByFieldName(u"name", y)));
    }
    for (size_t i = 0; i < ids.size(); ++i) {
      const UnicodeString fixed = RepairName(names[i]);
      // A name made up only of no-break spaces matches the pattern but repairs to nothing; it is
      // skipped so that no row ends up with an empty name.
      if (fixed == names[i] || fixed.empty()) continue;
      report(what + u" " + I(ids[i]) + u": \"" + names[i] + u"\" -> \"" + fixed + u"\"");
      const Byte flags = static_cast<Byte>(cfApproved | cfApply);
      if (songs)
        SubmitSongCorrection(artists[i], names[i], fixed, flags);
      else
        SubmitArtistCorrection(ids[i], names[i], fixed, flags);
      ++count;
    }
  };
  repair(u"select artistid as id, name from artist where name" + UnicodeString(kMisencodedClass), u"artist",
         false);
  repair(u"select songid as id, artistid, name from song where name" + UnicodeString(kMisencodedClass),
         u"song", true);
  report(u"RepairMisencodedNames: " + I(count) + u" name(s) repaired");
  return count;
}

// Raises the first letter of each blank-separated word, or the letter after an opening bracket,
// and leaves the rest alone: "love (live) at home" becomes "Love (Live) At Home". Only a to z are
// raised, so a word starting with "é" or an apostrophe stays as it is.
UnicodeString TzpVospaBase::SongCaseOf(const UnicodeString& title) {
  const auto lower = [](char16_t c) { return c >= u'a' && c <= u'z'; };
  UnicodeString out = title;
  size_t start = 0;
  while (start <= out.size()) {
    size_t end = out.find(u' ', start);
    if (end == UnicodeString::npos) end = out.size();
    // Doubled blanks and a blank at the end produce empty words, and start may equal the length of
    // the title; this test keeps out[start] from being read for them.
    if (!Trim(UnicodeStringView(out).substr(start, end - start)).empty()) {
      if (lower(out[start]))
        out[start] = static_cast<char16_t>(out[start] - 32);
      else if (out[start] == u'(' && start + 1 < end && lower(out[start + 1]))
        out[start + 1] = static_cast<char16_t>(out[start + 1] - 32);
    }
    start = end + 1;
  }
  return out;
}

void TzpVospaBase::FixSongCase() {
  IPtr<IHolder<TSERowSet>> h =
      NeedRWH(nrBookBuilding, 20)->o()->ReadQueryH(u"select songid,name from song order by name");
  TSERowSet* rs = h->o();
  rs->IterateMT(64, 10000,
                [&](Int64 y) {
                  const UnicodeString title = Text(rs->GetValues(1, y));
                  const UnicodeString fixed = SongCaseOf(title);
                  if (fixed == title) {
                    // ProcessRandom(1000) yields 0 to 999 and only 991 to 999 pass, so about 9 in
                    // 1000 unchanged titles are logged as a sample. NameRepairRandom, when set,
                    // supplies the number instead.
                    if ((NameRepairRandom ? NameRepairRandom(1000) : ProcessRandom(1000)) > 990)
                      Log(u"not changed: " + title);
                    return;
                  }
                  // The update names a single songid, and each worker asks for its own connection,
                  // so the threads do not share one while writing.
                  const UnicodeString q = u"update song set name=" + S(fixed) + u", chdate=now(), dtf=" +
                                          Dtf(*this) + u" where songid=" + I(Int(rs->GetValues(0, y)));
                  Log(q);
                  NeedRWH(nrBookBuilding, 20)->o()->WriteQuery(q);
                },
                {fxLimit256Threads, fxRaiseExceptions});
}

// filings and raw_book carry song and artist as text of their own and are trimmed alongside the
// catalogue tables. A blank at the edge of either column selects the row and both columns are then
// written, which leaves an already trimmed one as it was. Only blanks are removed, not tabs or
// other white space.
void TzpVospaBase::FixUnidacTrimming() {
  MyMutate(u"update artist set name=trim(BOTH ' ' from name) where (name like ' %') or (name like '% ')");
  MyMutate(
      u"update filings set song=trim(BOTH ' ' from song),artist=trim(BOTH ' ' from artist) where (song like "
      u"' %') or (song like '% ') or (artist like ' %') or artist like '% '    ");
  MyMutate(
      u"update raw_book set song=trim(BOTH ' ' from song),artist=trim(BOTH ' ' from artist) where song like "
      u"' %' or song like '% ' or artist like ' %' or artist like '% '    ");
  MyMutate(u"update song set name=trim(BOTH ' ' from name) where name like ' %' or name like '% '");
}

namespace {

// altname of every row of the table recomputed from its name and written in place, AltNameBatch rows to
// a statement.
void FixAltNames(TzpVospaBase& z, const UnicodeString& table, const UnicodeString& key) {
  // table and key go into the statements unquoted, as identifiers, so they must be fixed names
  // like those the two callers below pass, not text from data.
  IPtr<IHolder<TSERowSet>> h =
      z.NeedRWH(nrBookBuilding, 20)->o()->ReadQueryH(u"select " + key + u",name from " + table);
  TSERowSet* rs = h->o();
  const Int64 n = rs->GetRowCount();
  // The names are scrubbed in parallel, each row into its own slot; the writing afterwards is done
  // by this thread alone.
  std::vector<UnicodeString> alt(static_cast<size_t>(n));
  rs->IterateMT(16384,
                [&](Int64 y) { alt[static_cast<size_t>(y)] = AIStringScrub(Text(rs->GetValues(1, y))); },
                {fxRaiseExceptions});
  // Taken once, so that all batches of a run carry the same dtf.
  const UnicodeString dtf = Dtf(z);
  // With 25 rows and batches of 10 the ranges would be 0 to 9, 10 to 19 and 20 to 24. An empty
  // table sends no statement, so the id list below is never empty.
  for (Int64 at = 0; at < n; at += TzpVospaBase::AltNameBatch) {
    const Int64 to = std::min(n, at + TzpVospaBase::AltNameBatch);
    UnicodeString cases, ids;
    for (Int64 y = at; y < to; ++y) {
      const UnicodeString id = I(Int(rs->GetValues(0, y)));
      cases += u" when " + id + u" then " + S(alt[static_cast<size_t>(y)]);
      ids += (y > at ? u"," : u"") + id;
    }
    // The id list must name exactly the ids that have a "when" arm: a case without an else yields
    // null, which would wipe the altname of any other row. Rows whose altname comes out the same
    // are written too, so chdate moves for the whole table.
    z.MyMutate(u"update " + table + u" set altname=case " + key + cases + u" end, chdate=now(), dtf=" + dtf +
               u" where " + key + u" in (" + ids + u")");
  }
}

}  // namespace

void TzpVospaBase::FixArtistAltNames() {
  FixAltNames(*this, u"artist", u"artistid");
}

void TzpVospaBase::FixSongAltNames() {
  FixAltNames(*this, u"song", u"songid");
}

}  // namespace zp
