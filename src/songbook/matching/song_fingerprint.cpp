// Song fingerprints: the raw artist names that look like a name and share its songs, the filings' vote
// over those songs, and the catalogue artist of a close name whose songs overlap most.
#include "songbook/matching/song_fingerprint.h"

#include <algorithm>
#include <unordered_map>

#include "data/rowset/row_set.h"
#include "foundation/base/sysutils.h"
#include "foundation/strings/conversions.h"
#include "foundation/strings/encoding.h"
#include "foundation/strings/similarity.h"
#include "foundation/strings/string_list_routines.h"
#include "songbook/matching/matching_sql.h"

namespace zp {

using matching::Int;
using matching::Text;

// Looks for a better artist name by comparing songs as well as spelling. One path gathers the
// songs of raw artists with a similar name into a fingerprint and lets the filings vote on it; the
// other measures catalogue names by edit distance, reads the songs filed under the close ones and
// ranks them by shared songs, then by the smaller distance. Both drop an artist with fewer songs
// than the name being checked. The artist lists are shared state, taken under the object's lock
// and then walked without it.
const TPotentialMatch* BestPotentialMatch(const std::vector<TPotentialMatch>& candidates) {
  const TPotentialMatch* best = nullptr;
  for (const TPotentialMatch& c : candidates)
    if (!best || c.Matches > best->Matches || (c.Matches == best->Matches && c.LevRatio < best->LevRatio))
      best = &c;
  return best;
}

namespace {

// Edits per character of the searched name: "abba" against "abbey" takes 2 edits, so 2 / 4 = 0.5.
// The result can exceed 1 for a much longer other name. lowerName must not be empty, and both
// callers return early for an empty name.
double LevRatio(const UnicodeString& lowerName, const UnicodeString& other) {
  return static_cast<double>(CalcLevenshtein(lowerName, other)) / static_cast<double>(lowerName.size());
}

// The ratio to two decimals, without trailing zeros ("0.3", "1").
UnicodeString RatioText(double ratio) {
  UnicodeString t = FloatPrecision(ratio, 2);
  // A text without a point must leave here, or the trimming below would turn "10" into "1".
  if (t.find(u'.') == UnicodeString::npos) return t;
  while (!t.empty() && t.back() == u'0') t.pop_back();
  // "1.00" has become "1." by now and loses its point.
  if (!t.empty() && t.back() == u'.') t.pop_back();
  return t;
}

}  // namespace

// Artists without filed songs get no entry, so look them up with find. No IDs means no query,
// which also avoids an empty "in ()" list. A song carried by several filings is listed once for
// each.
std::unordered_map<Int64, std::vector<UnicodeString>> TzpVospaBase::FiledSongsOfArtists(
    const std::vector<Int64>& artistids) {
  std::unordered_map<Int64, std::vector<UnicodeString>> out;
  for (size_t from = 0; from < artistids.size(); from += FiledSongsBatch) {
    UnicodeString list;
    // Each batch builds its own list, so the comma test compares with from and not with 0.
    for (size_t i = from; i < std::min(artistids.size(), from + FiledSongsBatch); ++i)
      list += (i > from ? u"," : u"") + IntToStr(artistids[i]);
    IPtr<IHolder<TSERowSet>> rows =
        NeedRWH(nrBookBuilding, 20)
            ->o()
            ->ReadQueryH(
                u"select s.artistid as artistid, s.name as name from filings f join song s on "
                u"f.songid=s.songid where s.artistid in (" +
                list + u") order by s.artistid, s.name");
    TSERowSet* rs = rows->o();
    for (Int64 y = 0; y < rs->GetRowCount(); ++y)
      out[Int(rs->GetValues(0, y))].push_back(Text(rs->GetValues(1, y)));
  }
  return out;
}

std::shared_ptr<const TzpVospaBase::TArtistNameColumns> TzpVospaBase::NeedMasterArtistColumns() {
  IPtr<IHolder<TSERowSet>> list = NeedMasterArtistList();
  auto lock = LockI();
  // Rebuilt when the master list has been replaced by another object. Source keeps the old list
  // alive, so a new list cannot turn up at the same address and pass for it. Earlier callers keep
  // their own const columns.
  if (!MasterArtistColumns || MasterArtistColumns->Source != list) {
    auto columns = std::make_shared<TArtistNameColumns>();
    columns->Source = list;
    TSERowSet* rs = list->o();
    const Integer nameField = rs->IndexOfField(u"name");
    const Integer idField = rs->IndexOfField(u"artistid");
    const Int64 n = rs->GetRowCount();
    columns->Names.reserve(static_cast<size_t>(n));
    columns->Ids.reserve(static_cast<size_t>(n));
    for (Int64 y = 0; y < n; ++y) {
      columns->Names.push_back(Text(rs->GetValues(nameField, y)));
      columns->Ids.push_back(Int(rs->GetValues(idField, y)));
    }
    MasterArtistColumns = std::move(columns);
  }
  return MasterArtistColumns;
}

IPtr<IHolder<TStringList>> TzpVospaBase::GetSongFingerprint(const UnicodeString& aname, Int64 aid) {
  IPtr<IHolder<TStringList>> result = MakeHolder(New<TStringList>());
  NeedMasterArtistList();
  NeedRawMasterArtistList();
  Log(u"fingerprint: " + cEnc(aname) + u" #" + cEnc(IntToStr(aid)));
  const std::vector<UnicodeString> songs = GetRawSongsFiledUnder(aname);
  // Must come before the loop, since LevRatio divides by the name's length.
  if (songs.empty() || aname.empty()) return result;
  IPtr<IHolder<TSERowSet>> raw;
  {
    // Only the reference is copied under the lock; the long walk and its queries then run on that
    // list even if the member is replaced.
    auto lock = LockI();
    raw = RawMasterArtistList;
  }
  TSERowSet* rs = raw->o();
  const Integer nameField = rs->IndexOfField(u"name");
  const UnicodeString lower = LowerCase(aname);
  for (Int64 y = 0; y < rs->GetRowCount(); ++y) {
    const UnicodeString name = Text(rs->GetValues(nameField, y));
    const double ratio = LevRatio(lower, name);
    if (!AreNamesRoughlySimilar(aname, name)) continue;
    Log(cEnc(aname) + u" might be:" + cEnc(name));
    const std::vector<UnicodeString> theirs = GetArtistSongsFU(name);
    // An artist with 4 songs cannot account for a name with 5, so it is dropped before the
    // costlier comparison.
    if (theirs.size() < songs.size()) continue;
    const Int64 count = CountSimilarNames(songs, theirs, 0.85);
    if (count == 0) continue;
    Log(u"  potential:" + RatioText(ratio) + u" " + IntToStr(count) + u" " + cEnc(name));
    // The artist's whole song list goes in, not just the shared songs, and songs of several
    // artists repeat.
    for (const UnicodeString& s : theirs) result->o()->Add(s);
  }
  return result;
}

UnicodeString TzpVospaBase::SuggestArtistNameFromFingerprint(const UnicodeString& aname, Int64 aid) {
  IPtr<IHolder<TStringList>> fingerprint = GetSongFingerprint(aname, aid);
  // Counted before duplicates are removed: two similar artists with the same single song give 2,
  // which is enough to accept the winner below without a name check.
  const NativeInt n = fingerprint->o()->GetCount();
  if (n == 0) return aname;
  IPtr<IHolder<TStringList>> copy = MakeHolder(New<TStringList>());
  for (NativeInt i = 0; i < n; ++i) copy->o()->Add(fingerprint->o()->GetStrings(i));
  RemoveDuplicatesFromStringList(copy->o());
  const UnicodeString winner = GetMostPopularArtistNameFromSongFingerprint(aname, copy->o()).Artist;
  // Songs that no filing carries elect nobody: the name stays.
  if (winner.empty()) return aname;
  if (n > 1) return winner;
  // A fingerprint of one entry is thin evidence, so the winner is taken only if its name is also
  // close; otherwise the given name stays.
  if (AreNamesSimilar(aname, winner, 0.85f)) {
    if (winner != aname)
      Log(u"`cD`Using " + cEnc(aname) + u"->" + cEnc(winner) +
          u" because similar, but fingerprint only has one song.`cF`");
    return winner;
  }
  if (winner != aname)
    Log(u"`cE`Fingerprint doesn't have enough songs to suggest " + cEnc(aname) + u" -> " + cEnc(winner));
  return aname;
}

TRecordMatch TzpVospaBase::SuggestMatchingArtist(const UnicodeString& aname, Int64 aid, bool deep) {
  TRecordMatch result;
  result.id = -1;
  if (aname.empty()) return result;
  // A shallow search is content with a direct match; the song comparison runs when there is none,
  // or at once when deep is set.
  if (!deep) {
    result = FindMatchingArtist(aname);
    if (result.id >= 0) return result;
  }
  Log(u"Deep Search for matching artist: " + aname);
  const std::shared_ptr<const TArtistNameColumns> master = NeedMasterArtistColumns();
  // A negative ID means the artist is not in the catalogue yet, so the songs are looked up by
  // name.
  const std::vector<UnicodeString> songs = aid < 0 ? GetRawSongs(aname) : GetRawSongsFiledUnder(aid);
  if (songs.empty()) return result;
  const UnicodeString lower = LowerCase(aname);
  // The close names first, in list order; then the songs filed under them, read together.
  std::vector<TPotentialMatch> close;
  for (size_t y = 0; y < master->Names.size(); ++y) {
    const double ratio = LevRatio(lower, master->Names[y]);
    // For a name of 10 characters, 5 edits (0.5) pass and 6 edits (0.6) do not.
    if (!(ratio < 0.6)) continue;
    // The artist being checked would match its own songs best, so it is left out.
    if (master->Ids[y] == aid) continue;
    close.push_back(TPotentialMatch{master->Ids[y], master->Names[y], ratio, 0});
  }
  std::vector<Int64> ids;
  for (const TPotentialMatch& c : close) ids.push_back(c.ArtistID);
  const std::unordered_map<Int64, std::vector<UnicodeString>> filed = FiledSongsOfArtists(ids);
  std::vector<TPotentialMatch> candidates;
  // A lasting empty list lets theirs be a reference in both cases, without copying the songs
  // found.
  static const std::vector<UnicodeString> none;
  for (TPotentialMatch& c : close) {
    const auto it = filed.find(c.ArtistID);
    const std::vector<UnicodeString>& theirs = it == filed.end() ? none : it->second;
    if (theirs.size() < songs.size()) continue;
    c.Matches = CountSimilarNames(songs, theirs, 0.85);
    if (c.Matches <= 0) continue;
    candidates.push_back(c);
    Log(u"  levratio:" + RatioText(c.LevRatio) + u" matches:" + IntToStr(c.Matches) + u" artist:" +
        cEnc(c.Name));
  }
  // Points into candidates, which must not change while best is in use. With 3 matches each, a
  // ratio of 0.2 beats 0.4; a full tie keeps the earlier name.
  const TPotentialMatch* best = BestPotentialMatch(candidates);
  if (!best)
    Log(u"no potential");
  else if (best->Name != aname)
    Log(u"`cE`Corrected: `cF`" + cEnc(aname) + u" -> " + cEnc(best->Name));
  return result;
}

}  // namespace zp
