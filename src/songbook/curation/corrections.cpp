/*
 * Holds artist and song corrections in memory and applies them to names in a fixed order. A rule's
 * position in its list is its number: the index files it under that number in buckets keyed by a
 * few code units of its text, and finds the first matching rule from a given number on. Artist
 * names, and song names without an artist, pass through this index, while a song with a known
 * artist walks that artist's own rules. Adding a correction takes the write lock and reading takes
 * the read lock, but the initial load takes none. A separate result object lets threads wait for a
 * load to end and read its outcome.
 */
#include "songbook/curation/corrections.h"

#include <algorithm>
#include <climits>
#include <functional>

#include "data/db/database_dictionary.h"
#include "data/rowset/row_set.h"
#include "foundation/base/exceptions.h"
#include "foundation/strings/conversions.h"
#include "foundation/strings/encoding.h"

namespace zp {

namespace {

// Bucket keys: one code unit (marked by bit 32) or two.
UInt64 Key1(char16_t a) {
  // Two-unit keys fit into 32 bits, so bit 32 keeps the two kinds apart: "a" gives 0x100000061 and
  // "ab" gives 0x00610062.
  return (UInt64(1) << 32) | a;
}
UInt64 Key2(char16_t a, char16_t b) {
  return (UInt64(a) << 16) | b;
}
UInt64 KeyOf(UnicodeStringView s) {
  // Two texts may share a hash; that does no harm, as Scan compares the text itself.
  return static_cast<UInt64>(std::hash<UnicodeStringView>{}(s));
}

// rightOnly is the match for a right wildcard alone, where artist and song rules differ.
TCorrectionMatch MatchOf(const UnicodeString& fixin, bool leftWild, bool rightWild,
                         TCorrectionMatch rightOnly) {
  // An empty text begins, ends and is contained in any name, so such a rule is made to match
  // nothing.
  if (fixin.empty()) return cmNone;
  if (leftWild && rightWild) return cmContains;
  if (leftWild) return cmBegins;
  if (rightWild) return rightOnly;
  return cmExact;
}

// Null and empty count as not set, so a missing wildcard value means no wildcard.
bool Flag(const Variant& v) {
  return !v.IsNull() && !v.IsEmpty() && v.AsInt64() != 0;
}

UnicodeString Text(const Variant& v) {
  return v.IsNull() || v.IsEmpty() ? UnicodeString() : v.AsString();
}

}  // namespace

TCorrectionMatch ArtistCorrectionMatch(const TArtistCorrection& c) {
  return MatchOf(c.fixin, c.leftWild, c.rightWild, cmBegins);
}

// A right wildcard alone on "live" therefore matches "Song live" and not "live Song".
TCorrectionMatch SongCorrectionMatch(const TSongCorrection& c) {
  return MatchOf(c.fixin, c.leftWild, c.rightWild, cmEnds);
}

// Compares code units, so case matters. cmNone falls to the default and matches nothing.
bool CorrectionMatches(TCorrectionMatch m, UnicodeStringView fixin, UnicodeStringView name) {
  switch (m) {
    case cmExact:
      return name == fixin;
    case cmBegins:
      return name.starts_with(fixin);
    case cmEnds:
      return name.ends_with(fixin);
    case cmContains:
      return name.find(fixin) != UnicodeStringView::npos;
    default:
      return false;
  }
}

// Expects that the rule matches the name; for cmEnds a shorter name would make the subtraction
// wrap around. With cmBegins, "Teh " to "The " turns "Teh Who" into "The Who".
UnicodeString ApplyCorrectionRule(TCorrectionMatch m, UnicodeStringView fixin, UnicodeStringView fixout,
                                  UnicodeStringView name) {
  switch (m) {
    case cmExact:
      return UnicodeString(fixout);
    case cmBegins:
      return UnicodeString(fixout) + UnicodeString(name.substr(fixin.size()));
    case cmEnds:
      return UnicodeString(name.substr(0, name.size() - fixin.size())) + UnicodeString(fixout);
    case cmContains:
      // Replaces the text wherever it occurs in the name, not just at the first place.
      return ReplaceAll(name, fixin, fixout);
    default:
      return UnicodeString(name);
  }
}

// Stored texts may stand between bars, which keeps blanks at their ends: "|abc |" gives "abc ".
// Just the first unit is tested, and the last is cut whatever it is. "|" and "||" give an empty
// text; the size test also stops size - 2 from wrapping for a lone bar.
UnicodeString UnwrapCorrectionText(UnicodeStringView s) {
  if (s.empty() || s[0] != u'|') return UnicodeString(s);
  return s.size() <= 2 ? UnicodeString() : UnicodeString(s.substr(1, s.size() - 2));
}

// ---- TCorrectionIndex ----

void TCorrectionIndex::Add(Integer index, TCorrectionMatch m, const UnicodeString& fixin) {
  // The rule is stored even if its text is empty, so that numbers here and in the owner's list
  // agree. Rules must be added with rising numbers, because Scan searches the buckets as sorted
  // lists.
  if (static_cast<size_t>(index) >= FRules.size()) FRules.resize(static_cast<size_t>(index) + 1);
  FRules[static_cast<size_t>(index)] = TRule{m, fixin};
  if (fixin.empty()) return;
  const size_t n = fixin.size();
  switch (m) {
    case cmExact:
      FExact[KeyOf(fixin)].push_back(index);
      break;
    case cmBegins:
      // A longer text is filed under its first two units, "Teh" under "Te"; a text of one unit has
      // a key of its own kind.
      FBegins[n == 1 ? Key1(fixin[0]) : Key2(fixin[0], fixin[1])].push_back(index);
      break;
    case cmEnds:
      // Filed by the last units, as FindFirst looks these rules up by the end of the name.
      FEnds[n == 1 ? Key1(fixin[0]) : Key2(fixin[n - 2], fixin[n - 1])].push_back(index);
      break;
    case cmContains:
      FContains[n == 1 ? Key1(fixin[0]) : Key2(fixin[0], fixin[1])].push_back(index);
      break;
    default:
      break;
  }
}

// The rules of one bucket in ascending order: the first at or after from (and below best) whose text
// stands in name as its match says; for a contained text, at position at.
void TCorrectionIndex::Scan(const TBuckets& buckets, UInt64 key, UnicodeStringView name, size_t at,
                            Integer from, Integer& best) const {
  const auto it = buckets.find(key);
  if (it == buckets.end()) return;
  const std::vector<Integer>& rules = it->second;
  // Stops at best, since a higher number can't improve on a match already found in another bucket.
  for (auto k = std::lower_bound(rules.begin(), rules.end(), from); k != rules.end() && *k < best; ++k) {
    const TRule& r = FRules[static_cast<size_t>(*k)];
    // The key says just that the first units stand at position at, so the whole text is compared
    // there. Other positions get their own call.
    const bool hit = r.Match == cmContains ? name.substr(at).starts_with(r.FixIn)
                                           : CorrectionMatches(r.Match, r.FixIn, name);
    if (hit) {
      best = *k;
      return;
    }
  }
}

// Tries the buckets the name can fall into and keeps the lowest matching number, or gives -1. If
// exact rule 5 and contained rule 2 both match, best drops from 5 to 2.
Integer TCorrectionIndex::FindFirst(UnicodeStringView name, Integer from) const {
  Integer best = INT_MAX;
  const size_t n = name.size();
  if (!FExact.empty()) Scan(FExact, KeyOf(name), name, 0, from, best);
  // An empty name has no units to form a key from, and no indexed rule has an empty text.
  if (n > 0) {
    if (!FBegins.empty()) {
      Scan(FBegins, Key1(name[0]), name, 0, from, best);
      // Both keys are tried, because rules of one unit and longer ones lie in different buckets.
      if (n > 1) Scan(FBegins, Key2(name[0], name[1]), name, 0, from, best);
    }
    if (!FEnds.empty()) {
      Scan(FEnds, Key1(name[n - 1]), name, 0, from, best);
      if (n > 1) Scan(FEnds, Key2(name[n - 2], name[n - 1]), name, 0, from, best);
    }
    if (!FContains.empty())
      for (size_t at = 0; at < n; ++at) {
        Scan(FContains, Key1(name[at]), name, at, from, best);
        // The last position has no following unit, so one-unit rules alone are looked up there.
        if (at + 1 < n) Scan(FContains, Key2(name[at], name[at + 1]), name, at, from, best);
      }
  }
  return best == INT_MAX ? -1 : best;
}

// ---- TCorrections ----

void TCorrections::AddArtist(const TArtistCorrection& c) {
  // The size before the push is the new rule's position, which ties the list to the index. No lock
  // is taken here; AddArtistCorrection holds it around the call.
  const Integer i = static_cast<Integer>(artistCorrections.size());
  artistCorrections.push_back(c);
  FArtistIndex.Add(i, ArtistCorrectionMatch(c), c.fixin);
}

void TCorrections::AddSong(const TSongCorrection& c) {
  const Integer i = static_cast<Integer>(songCorrections.size());
  songCorrections.push_back(c);
  FSongIndex.Add(i, SongCorrectionMatch(c), c.fixin);
  // Lets CorrectSong reach one artist's rules directly. Rules without a text can't match and are
  // left out.
  if (!c.fixin.empty()) FSongsOfArtist[c.artistname].push_back(i);
}

void TCorrections::LoadCorrections(const TDBHolder& db) {
  {
    // The order by dtf becomes the order in which the rules apply. The join leaves out corrections
    // whose artist doesn't exist. As no lock is taken, other threads must not use the object
    // during the load.
    IPtr<IHolder<TSERowSet>> rows = db->o()->ReadQueryH(
        u"select c.*,a.name as artistname from correction c join artist a on (c.artistid=a.artistid) where "
        u"approved=1 and tbl in ('song','song_auto') order by dtf");
    TSERowSet* rs = rows->o();
    const Integer artist = rs->IndexOfField(u"artistname"), in = rs->IndexOfField(u"fixin"),
                  out = rs->IndexOfField(u"fixout"), left = rs->IndexOfField(u"leftwild"),
                  right = rs->IndexOfField(u"rightwild");
    for (Int64 y = 0; y < rs->GetRowCount(); ++y)
      AddSong(TSongCorrection{Text(rs->GetValues(artist, y)),
                              UnwrapCorrectionText(Text(rs->GetValues(in, y))),
                              UnwrapCorrectionText(Text(rs->GetValues(out, y))), Flag(rs->GetValues(left, y)),
                              Flag(rs->GetValues(right, y))});
  }
  IPtr<IHolder<TSERowSet>> rows = db->o()->ReadQueryH(
      u"select * from correction where approved=1 and  tbl in ('artist','artist_auto') order by dtf");
  TSERowSet* rs = rows->o();
  const Integer in = rs->IndexOfField(u"fixin"), out = rs->IndexOfField(u"fixout"),
                left = rs->IndexOfField(u"leftwild"), right = rs->IndexOfField(u"rightwild");
  for (Int64 y = 0; y < rs->GetRowCount(); ++y)
    AddArtist(TArtistCorrection{UnwrapCorrectionText(Text(rs->GetValues(in, y))),
                                UnwrapCorrectionText(Text(rs->GetValues(out, y))),
                                Flag(rs->GetValues(left, y)), Flag(rs->GetValues(right, y))});
}

void TCorrections::AddArtistCorrection(const TArtistCorrection& c) {
  // Adding may reallocate the vectors that readers are walking through, so it needs the lock
  // exclusively.
  TWriteLockGuard hold(this);
  AddArtist(c);
}

void TCorrections::AddSongCorrection(const TSongCorrection& c) {
  TWriteLockGuard hold(this);
  AddSong(c);
}

// Returns a copy made under the lock, which stays valid when the list grows later. An index out of
// range raises ERangeError.
TArtistCorrection TCorrections::GetArtCorection(NativeInt i) {
  TReadLockGuard hold(this);
  if (i < 0 || static_cast<size_t>(i) >= artistCorrections.size())
    throw ERangeError(u"artist correction " + IntToStr(static_cast<Int64>(i)) + u" out of range");
  return artistCorrections[static_cast<size_t>(i)];
}

TSongCorrection TCorrections::GetSongCorrection(NativeInt i) {
  TReadLockGuard hold(this);
  if (i < 0 || static_cast<size_t>(i) >= songCorrections.size())
    throw ERangeError(u"song correction " + IntToStr(static_cast<Int64>(i)) + u" out of range");
  return songCorrections[static_cast<size_t>(i)];
}

// The highest valid index, so -1 for an empty list.
NativeInt TCorrections::GetHighArt() {
  TReadLockGuard hold(this);
  return static_cast<NativeInt>(artistCorrections.size()) - 1;
}

NativeInt TCorrections::GetHighSong() {
  TReadLockGuard hold(this);
  return static_cast<NativeInt>(songCorrections.size()) - 1;
}

// Applies each rule once at most, in rising order, and later rules see the name as already
// changed. With rule 0 "Teh " to "The " at the beginning and rule 1 exactly "The Who" to "Who",
// "Teh Who" ends as "Who". Going on from j + 1 also ensures an end when two rules undo each other.
UnicodeString TCorrections::CorrectArtist(UnicodeStringView name,
                                          std::vector<std::pair<UnicodeString, UnicodeString>>* changes) {
  TReadLockGuard hold(this);
  UnicodeString r(name);
  for (Integer j = FArtistIndex.FindFirst(r, 0); j >= 0; j = FArtistIndex.FindFirst(r, j + 1)) {
    const TArtistCorrection& c = artistCorrections[static_cast<size_t>(j)];
    UnicodeString next = ApplyCorrectionRule(ArtistCorrectionMatch(c), c.fixin, c.fixout, r);
    // A rule that matches but leaves the name as it is isn't reported.
    if (next == r) continue;
    r = std::move(next);
    if (changes) changes->emplace_back(c.fixin + u"->" + c.fixout, r);
  }
  return r;
}

UnicodeString TCorrections::CorrectSong(UnicodeStringView artist, UnicodeStringView name) {
  TReadLockGuard hold(this);
  UnicodeString r(name);
  // Without an artist the song rules of all artists apply, found through the index.
  if (artist.empty()) {
    for (Integer j = FSongIndex.FindFirst(r, 0); j >= 0; j = FSongIndex.FindFirst(r, j + 1)) {
      const TSongCorrection& c = songCorrections[static_cast<size_t>(j)];
      r = ApplyCorrectionRule(SongCorrectionMatch(c), c.fixin, c.fixout, r);
    }
    return r;
  }
  // The artist must be spelled exactly as in the correction's artist name; an unknown one leaves
  // the song name unchanged.
  const auto it = FSongsOfArtist.find(UnicodeString(artist));
  if (it == FSongsOfArtist.end()) return r;
  for (Integer j : it->second) {
    const TSongCorrection& c = songCorrections[static_cast<size_t>(j)];
    const TCorrectionMatch m = SongCorrectionMatch(c);
    // The match is tested against the current name at each step, since an earlier rule may have
    // changed it.
    if (CorrectionMatches(m, c.fixin, r)) r = ApplyCorrectionRule(m, c.fixin, c.fixout, r);
  }
  return r;
}

// ---- TCorrectionsLoadResult ----

void TCorrectionsLoadResult::Finish(bool loaded, const UnicodeString& error) {
  {
    std::lock_guard<std::mutex> g(FLock);
    FFinished = true;
    FLoaded = loaded;
    FError = error;
  }
  // Notifies after the lock is released, so that a woken thread doesn't run straight into it.
  FDone.notify_all();
}

bool TCorrectionsLoadResult::WaitFor(Int64 ms) {
  std::unique_lock<std::mutex> g(FLock);
  // The predicate covers a load that finished before the wait began, and stray wake-ups. False
  // means the time ran out; true says that the load ended, not that it succeeded, which IsLoaded
  // tells.
  return FDone.wait_for(g, std::chrono::milliseconds(ms), [this] { return FFinished; });
}

bool TCorrectionsLoadResult::IsFinished() {
  std::lock_guard<std::mutex> g(FLock);
  return FFinished;
}

bool TCorrectionsLoadResult::IsLoaded() {
  std::lock_guard<std::mutex> g(FLock);
  return FLoaded;
}

UnicodeString TCorrectionsLoadResult::GetError() {
  // The text is copied under the lock, as Finish may be writing it in another thread.
  std::lock_guard<std::mutex> g(FLock);
  return FError;
}

}  // namespace zp
