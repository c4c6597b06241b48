/*
 * Finds unverified artists whose name is a verified artist's name turned around its comma, merges
 * them into that artist, and supplies name comparison, record and tally helpers.
 * ArtistStageMergeFlipped reads one row for each verified target, then worker threads hand the
 * rows to MergeTarget, which checks both sides again before it merges. The threads share the
 * status callback and the atomic tallies, so the callback must bear concurrent calls. The result
 * is the growth of a process-wide tally, not a local count.
 */
#include "ai/review/artist_stage.h"

#include <algorithm>

#include "data/rowset/row_set.h"
#include "foundation/base/exceptions.h"
#include "foundation/base/sysutils.h"
#include "foundation/strings/similarity.h"
#include "foundation/strings/string_clean.h"
#include "songbook/songbook_sql.h"

namespace zp {

using songbook_sql::I;
using songbook_sql::S;

std::atomic<Int64> ArtistStageTallyFlipMerged{0};
std::atomic<Int64> ArtistStageTallyVerified{0};
std::atomic<Int64> ArtistStageTallyRenamed{0};
std::atomic<Int64> ArtistStageTallyMerged{0};
std::atomic<Int64> ArtistStageTallyLeft{0};

// "Beatles, The" and "The Beatles" both give "beatles", and "Simon & Garfunkel" and "Garfunkel and
// Simon" both give "garfunkel simon", so word order and punctuation between words do not matter.
UnicodeString ArtistStageNameKey(UnicodeStringView s) {
  UnicodeString t = OStripAccents(s);
  for (char16_t& c : t) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    // Characters above U+007F stay, so a name in a non-Latin script still yields a key.
    const bool keep = (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c > 0x7F;
    if (!keep) c = u' ';
  }
  std::vector<UnicodeString> words;
  size_t at = 0;
  while (at < t.size()) {
    size_t end = t.find(u' ', at);
    if (end == UnicodeString::npos) end = t.size();
    UnicodeString w = Trim(UnicodeStringView(t).substr(at, end - at));
    if (!w.empty() && w != u"the" && w != u"and") words.push_back(std::move(w));
    at = end + 1;
  }
  std::stable_sort(words.begin(), words.end(),
                   [](const UnicodeString& a, const UnicodeString& b) { return CompareText(a, b) < 0; });
  UnicodeString key;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i) key += u' ';
    key += words[i];
  }
  return key;
}

double ArtistStageNameSimilarity(UnicodeStringView a, UnicodeStringView b) {
  const UnicodeString ka = ArtistStageNameKey(a), kb = ArtistStageNameKey(b);
  // A name made up only of "the", "and" or punctuation has no key and scores 0, even against
  // itself.
  if (ka.empty() || kb.empty()) return 0;
  if (ka == kb) return 1;
  // The keys "abba" and "abbas" are one edit apart over five characters, so they score 1 - 1/5 =
  // 0.8.
  const double d = static_cast<double>(CalcLevenshtein(ka, kb));
  const double m = static_cast<double>(std::max(ka.size(), kb.size()));
  return std::max(0.0, 1 - d / m);
}

// "Last, First" becomes "First Last". Without a comma both halves are the whole text ("X" gives "X
// X"), so the caller must filter on the comma. col enters the SQL unquoted and must be a column
// expression.
UnicodeString ArtistStageFlipSQL(const UnicodeString& col) {
  return u"trim(concat(trim(substring_index(" + col + u",',',-1)),' ',trim(substring_index(" + col +
         u",',',1))))";
}

Int64 ArtistStageSongOverlap(TzpVospaBase& z, Int64 a, Int64 b) {
  return z.NeedRWH(nrBookBuilding, 20)
      ->o()
      ->FunctionQuery(u"select count(*) from song s1 join song s2 on s2.artistid=" + I(b) +
                          u" and s2.name=s1.name " + u"where s1.artistid=" + I(a),
                      Int64(0));
}

UnicodeString ArtistStageCut255(const UnicodeString& s) {
  if (s.size() <= 255) return s;
  size_t n = 255;
  // When unit 255 is the first half of a surrogate pair, only 254 units are kept.
  if (s[n - 1] >= 0xD800 && s[n - 1] <= 0xDBFF) --n;
  return s.substr(0, n);
}

void ArtistStageMark(TzpVospaBase& z, Int64 artistid, const UnicodeString& outcome,
                     const UnicodeString& proposed, const UnicodeString& note) {
  // The values are positional, so their order must match the columns of the table.
  z.MyMutate(u"replace into artistaitest values (" + I(artistid) + u",now()," + S(outcome) + u"," +
             S(ArtistStageCut255(proposed)) + u"," + S(ArtistStageCut255(note)) + u")");
}

namespace {

// The comma-separated ids of a group_concat, in order; pieces that are no number read as 0.
std::vector<Int64> SplitIds(const UnicodeString& list) {
  std::vector<Int64> ids;
  size_t at = 0;
  // The <= makes an empty list or a trailing comma yield a 0, which MergeTarget skips.
  while (at <= list.size()) {
    size_t end = list.find(u',', at);
    if (end == UnicodeString::npos) end = list.size();
    ids.push_back(StrToInt64Def(Trim(UnicodeStringView(list).substr(at, end - at)), 0));
    at = end + 1;
  }
  return ids;
}

// Handles the twins of one target. An exception is reported and ends this target only; merges
// already made for it stay made and counted.
void MergeTarget(TzpVospaBase& z, const TArtistStageStatus& status, bool dryRun, Int64 toid,
                 const UnicodeString& fromids) {
  try {
    TDBHolder h = z.NeedRWH(nrBookBuilding, 20);
    // The list was read before the merges began, so target and twin are both read again with their
    // verified flag, and a row that has changed or gone since is skipped.
    const UnicodeString target = h->o()->FunctionQuery(
        u"select name from artist where verified=1 and artistid=" + I(toid), UnicodeString());
    if (target.empty()) return;
    for (Int64 id : SplitIds(fromids)) {
      if (id == 0 || id == toid) continue;
      const UnicodeString twin = h->o()->FunctionQuery(
          u"select name from artist where verified=0 and artistid=" + I(id), UnicodeString());
      if (twin.empty()) continue;
      const Int64 songs =
          h->o()->FunctionQuery(u"select count(*) from song where artistid=" + I(id), Int64(0));
      if (dryRun) {
        status(u"DRY RUN stage 1: would merge \"" + twin + u"\" (" + I(songs) + u" songs) -> \"" + target +
               u"\"");
      } else {
        status(u"stage 1: merge inverted \"" + twin + u"\" (" + I(songs) + u" songs) -> \"" + target + u"\"");
        z.MergeArtists(id, toid, false);
        z.SubmitCorrection(toid, u"ai-artist", twin, target, false, false, 0);
      }
      ArtistStageTallyFlipMerged.fetch_add(1);
    }
  } catch (const std::exception& e) {
    status(u"artist stage 1 FAILED for target artistid " + I(toid) + u": " + ExceptionMessage(e));
  }
}

}  // namespace

Int64 ArtistStageMergeFlipped(TzpVospaBase& z, const TArtistStageStatus& status, bool dryRun,
                              NativeInt limit) {
  const Int64 before = ArtistStageTallyFlipMerged.load();
  // The inner query gives each twin its lowest matching verified id, and the outer one groups by
  // that id: twins 7 and 9 of target 3 become one row with fromids "7,9", so no two threads work
  // on the same target.
  UnicodeString q =
      u"select x.toid as toid, group_concat(x.fromid) as fromids from (select u.artistid as fromid, "
      u"min(v.artistid) as toid from artist u join artist v on v.verified=1 and "
      u"v.artistid<>u.artistid and v.name = " +
      ArtistStageFlipSQL(u"u.name") + u" " +
      u"where u.verified=0 and u.name like '%,%' and u.name not like '%,%,%' " + u"group by u.artistid" +
      u") x group by x.toid order by x.toid";
  if (limit > 0) q += u" limit " + I(limit);
  TDBHolder h = z.NeedRWH(nrBookBuilding, 20);
  // The twin list of one target must never be cut (the default cap is 1024 bytes).
  h->o()->WriteQuery(u"set session group_concat_max_len=4294967295");
  // Has to run on the connection whose session variable was just set; that connection is given
  // back before the workers ask for their own.
  IPtr<IHolder<TSERowSet>> rows = h->o()->ReadQueryH(q);
  h = nullptr;
  TSERowSet* r = rows->o();
  status(u"artist stage 1: " + I(r->GetRowCount()) +
         u" verified artist(s) have an inverted unverified twin (\"Last, First\" / \"Name, The\")");
  if (r->GetRowCount() > 0)
    r->IterateMT(1,
                 [&](Int64 y) {
                   MergeTarget(z, status, dryRun, r->GetValuesByFieldName_Int(u"toid", y),
                               r->GetValuesByFieldName_Str(u"fromids", y));
                 },
                 {fxLimit8Threads});
  return ArtistStageTallyFlipMerged.load() - before;
}

}  // namespace zp
