// Whether an artist or song name is in the catalogue, under which spelling and how often, and finding or
// adding an artist. The database forms run one statement each on the book-building master, every name
// joined as its literal; "=" compares as the columns' collation does (letter case and trailing blanks
// ignored). The "Local" forms answer from the name statistics while UseMemoryLookups is on, searching
// each list with the comparison it is sorted by.
#include <unicode/ustring.h>

#include "data/rowset/row_set.h"
#include "data/rowset/sql_literals.h"
#include "data/rowset/storage_engine_types.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/objects/named_locks.h"
#include "foundation/strings/conversions.h"
#include "foundation/strings/string_clean.h"
#include "foundation/strings/string_list_routines.h"
#include "songbook/vospa_base.h"

namespace zp {

namespace {

// Gives the text as the SQL literal that the statements below join, so callers add no quotes of
// their own around it.
UnicodeString S(const UnicodeString& v) {
  return gvs(Variant(v));
}

// The first entry of a statistics list equal to text (A-Z folded); -1 when none.
Int64 FirstEqual(const TStringList* list, UnicodeStringView text) {
  // With equal neighbours the search may land on any of them. In ABBA, Abba, abba, Beck a hit at
  // index 2 steps back to 0, so the same entry answers each time. A miss is -1 and skips the loop.
  Int64 i = BinarySearchStringList(list, text, true);
  while (i > 0 && CompareText(list->GetStrings(static_cast<NativeInt>(i - 1)), text) == 0) --i;
  return i;
}

// How many rows the statistics count for text in one list.
Int64 CountIn(const IPtr<IHolder<TStringList>>& list, const std::vector<Int64>& counts,
              UnicodeStringView text) {
  // The counts run parallel to the list, so the entry's index also picks its count. A name not
  // listed, or an index past the end of counts, gives 0.
  const Int64 i = FirstEqual(list->o(), text);
  return i < 0 || static_cast<size_t>(i) >= counts.size() ? 0 : counts[static_cast<size_t>(i)];
}

// The name in full Unicode lower case.
UnicodeString LowerUnicode(const UnicodeString& s) {
  if (s.empty()) return s;
  // Lower case can be longer than its source: U+0130 becomes two units. The eight spare units take
  // small growth without a second pass.
  UnicodeString out(s.size() + 8, u'\0');
  for (;;) {
    // Must be reset on each pass, because ICU does nothing when it is handed a code that already
    // holds a failure.
    UErrorCode err = U_ZERO_ERROR;
    const int32_t n =
        u_strToLower(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                     reinterpret_cast<const UChar*>(s.data()), static_cast<int32_t>(s.size()), "", &err);
    // On overflow n is the length needed, so the second pass fits. Nine U+0130 need 18 units but
    // the first buffer has 17; it is enlarged to 18 and the conversion repeated. An exactly full
    // buffer yields only a warning, which U_FAILURE does not count.
    if (err == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<size_t>(n), u'\0');
      continue;
    }
    if (U_FAILURE(err)) return LowerCase(s);
    out.resize(static_cast<size_t>(n));
    return out;
  }
}

}  // namespace

UnicodeString TzpVospaBase::ExistingArtistExactAnyCase(const UnicodeString& art) {
  // No matching row gives the empty string, so callers read empty as "not found".
  return NeedRWH(nrBookBuilding, 20)
      ->o()
      ->FunctionQuery(u"select name from artist where (name) = (" + S(art) + u") limit 1", UnicodeString());
}

UnicodeString TzpVospaBase::ExistingArtistExactAnyCaseOrSame(const UnicodeString& art) {
  // Reads the statistics whatever UseMemoryLookups says. The holder stays in a local because names
  // is a plain pointer into what it holds.
  IPtr<IHolder<TSongAndArtistStats>> stats = NeedSongAndArtistStats();
  const TStringList* names = stats->o()->ArtistNames->o();
  const Int64 i = FirstEqual(names, art);
  return i < 0 ? art : names->GetStrings(static_cast<NativeInt>(i));
}

UnicodeString TzpVospaBase::__ExistingSongExactAnyCase(const UnicodeString& song) {
  return NeedRWH(nrBookBuilding, 20)
      ->o()
      ->FunctionQuery(u"select name from song where (name) = (" + S(song) + u") limit 1", UnicodeString());
}

UnicodeString TzpVospaBase::__ExistingSongExactAnyCaseLocal(const UnicodeString& song) {
  // Both paths search main names only, not altname, and both report a miss as an empty string.
  if (!UseMemoryLookups) return __ExistingSongExactAnyCase(song);
  IPtr<IHolder<TSongAndArtistStats>> stats = NeedSongAndArtistStats();
  const TStringList* names = stats->o()->SongNames->o();
  const Int64 i = FirstEqual(names, song);
  return i < 0 ? UnicodeString() : names->GetStrings(static_cast<NativeInt>(i));
}

UnicodeString TzpVospaBase::__ExistingSongExactAnyCaseOrSame(const UnicodeString& song) {
  // Goes through the Local form, so UseMemoryLookups decides here too whether the database or the
  // statistics answer.
  const UnicodeString found = __ExistingSongExactAnyCaseLocal(song);
  return found.empty() ? song : found;
}

UnicodeString TzpVospaBase::__ExistingSongExactAnyCaseOrSameLocal(const UnicodeString& song) {
  return __ExistingSongExactAnyCaseOrSame(song);
}

Int64 TzpVospaBase::__CountExistingSongExactAnyCase(bool verifiedOnly, const UnicodeString& song) {
  const UnicodeString s = S(song);
  // The count comes back as a single row, so "limit 1" does not cap it. A row whose name and
  // altname both match is counted once, since the two tests are joined by "or".
  return NeedRWH(nrBookBuilding, 20)
      ->o()
      ->FunctionQuery(u"select count(*) from song where " +
                          UnicodeString(verifiedOnly ? u" verified=1 and " : u"") + u" ((name) = (" + s +
                          u") or  (altname) = (" + s + u")) limit 1",
                      Int64(0));
}

Int64 TzpVospaBase::__CountExistingSongExactAnyCaseLocal(bool verifiedOnly, const UnicodeString& song) {
  if (!UseMemoryLookups) return __CountExistingSongExactAnyCase(verifiedOnly, song);
  IPtr<IHolder<TSongAndArtistStats>> h = NeedSongAndArtistStats();
  const TSongAndArtistStats* st = h->o();
  // Names and alternative names are kept in separate lists, each with its own counts, so the
  // answer is the sum of two lookups within either the verified or the full set.
  return verifiedOnly ? CountIn(st->SongNamesVerified, st->SongNameCountsVerified, song) +
                            CountIn(st->SongAltNamesVerified, st->SongAltNameCountsVerified, song)
                      : CountIn(st->SongNames, st->SongNameCounts, song) +
                            CountIn(st->SongAltNames, st->SongAltNameCounts, song);
}

Int64 TzpVospaBase::__CountExistingArtistExactAnyCase(bool verifiedOnly, const UnicodeString& art,
                                                      const UnicodeString& alt) {
  // An empty alt is replaced by art, which repeats the same tests and leaves the count unchanged.
  // Joined as it is, it would match rows whose altname is blank.
  const UnicodeString a = S(art), b = S(alt.empty() ? art : alt);
  return NeedRWH(nrBookBuilding, 20)
      ->o()
      ->FunctionQuery(u"select count(*) from artist where " +
                          UnicodeString(verifiedOnly ? u" verified=1 and " : u"") + u" ((name) = (" + a +
                          u") or  (altname) = (" + a + u") or (name) = (" + b + u") or  (altname) = (" + b +
                          u")) limit 1",
                      Int64(0));
}

Int64 TzpVospaBase::__CountExistingArtistExactAnyCaseLocal(bool verifiedOnly, const UnicodeString& art,
                                                           const UnicodeString& alt) {
  if (!UseMemoryLookups) return __CountExistingArtistExactAnyCase(verifiedOnly, art, alt);
  IPtr<IHolder<TSongAndArtistStats>> h = NeedSongAndArtistStats();
  const TSongAndArtistStats* st = h->o();
  const auto count = [&](const UnicodeString& name) {
    return verifiedOnly ? CountIn(st->ArtistNamesVerified, st->ArtistNameCountsVerified, name) +
                              CountIn(st->ArtistAltNamesVerified, st->ArtistAltNameCountsVerified, name)
                        : CountIn(st->ArtistNames, st->ArtistNameCounts, name) +
                              CountIn(st->ArtistAltNames, st->ArtistAltNameCounts, name);
  };
  // An empty alt adds nothing and is not looked up, in keeping with the database form.
  return count(art) + (alt.empty() ? 0 : count(alt));
}

TRecordMatch TzpVospaBase::FindMatchingArtist(const UnicodeString& name) {
  const UnicodeString s = S(name);
  IPtr<IHolder<TSERowSet>> rows = NeedRWH(nrBookBuilding, 20)
                                      ->o()
                                      ->ReadQueryH(u"select * from artist where (name)=(" + s +
                                                   u") or (altname)=(" + s + u") order by name");
  // Returned as constructed when no row matches.
  TRecordMatch r;
  if (rows->o()->GetRowCount() > 0) {
    // Several rows can match, by name or by altname; the first in name order supplies the id. The
    // name returned is the text asked for, not the stored spelling.
    r.id = rows->o()->GetValuesByFieldName(u"artistid", 0).AsInt64();
    r.name = name;
  }
  return r;
}

Int64 TzpVospaBase::FindOrAddArtist(const UnicodeString& name, const UnicodeString& classification) {
  // The database compares names without letter case or trailing blanks, and stores them trimmed: one
  // lock per name as the database tells names apart.
  TNamedLockHold hold(u"findoraddartist " + LowerUnicode(Trim(name)));
  // The lock is held until the function returns, so the select and the insert act as one step for
  // callers of the same name: "ABBA " and "abba" both lock on "abba", and the second caller finds
  // the first one's row instead of adding another.
  TDBHolder h = NeedRWH(nrBookBuilding, 20);
  // If several rows carry the name, the lowest artistid is taken. The default of -1 marks a miss,
  // which the test below relies on.
  Int64 id = h->o()->FunctionQuery(
      u"select artistid from artist where name=" + S(name) + u" order by artistid", Int64(-1));
  if (id < 0) {
    // An id is drawn only after a miss, so looking up a known artist uses none up.
    id = GetNextIDCached(0);
    const UnicodeString alias = Abbreviate(name, true, false);
    // The insert names no columns, so the values must match the artist table's columns in number
    // and order; a change to the table has to be made here as well. The new id is written twice,
    // in adjacent columns.
    const UnicodeString q = u"insert into artist values (now()," +
                            gss(varDouble, Variant(static_cast<double>(LocalNow()))) + u"," + IntToStr(id) +
                            u"," + IntToStr(id) + u"," + S(name) + u"," + S(alias) + u",0,0," +
                            S(classification) + u",'')";
    // Logged before it runs, so the statement is in the log even if the write raises.
    zp::Log(q);
    h->o()->WriteQuery(q);
  }
  zp::Log(name + u" is " + IntToStr(id));
  return id;
}

}  // namespace zp
