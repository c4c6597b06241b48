// The streak table analstreak: how many verified songs share each run of characters of their master
// names, built from the catalogue and loaded once per service object for the name-pair features.
#include "songbook/matching/streak_table.h"

#include <algorithm>
#include <unordered_map>

#include "data/backend/song_names.h"
#include "data/rowset/row_set.h"
#include "foundation/base/utf.h"
#include "foundation/commands/parallel_loops.h"
#include "foundation/strings/conversions.h"
#include "foundation/strings/encoding.h"
#include "songbook/matching/matching_sql.h"

namespace zp {

using matching::I;

namespace {

// A streak as an SQL literal, its blanks kept (the storage-string routine trims texts, and a streak
// differs from the same run without its blanks).
UnicodeString StreakLiteral(const UnicodeString& streak) {
  return u"'" + MySQLLiteralEscape(streak) + u"'";
}

// The longest streak the table's key holds.
constexpr size_t MaxStreakLength = 600;

// Whether the song counts for the streak in this name: it occurs, and not first at the name's start.
bool CountsIn(const UnicodeString& name, const UnicodeString& streak) {
  const size_t at = name.find(streak);
  return at != UnicodeString::npos && at >= 1;
}

struct TStreakCount {
  // Songs whose names hold the streak anywhere after their first character, and songs for which it
  // counts (it is not only at the start of a name); the last song each was counted for.
  Int64 Inner = 0;
  Int64 Counted = 0;
  Int64 LastInner = -1;
  Int64 LastCounted = -1;
};

}  // namespace

std::vector<std::pair<UnicodeString, Int64>> CountSharedStreaks(const std::vector<TlocalSong>& masters) {
  // Level by level over the streak length. A streak that counts for a song occurs after the first
  // character of one of its names, and so does every run inside it; a streak of length L can thus be
  // shared by two songs only when both its runs of length L - 1 occur after the first character in the
  // names of two songs. Each level looks only at the windows whose two shorter runs passed that test,
  // so the long runs that one song alone has are never counted.
  struct TWindow {
    const UnicodeString* Name;
    Int64 Song;
    size_t Start;
    // The window's first L characters are also the name's first L characters.
    bool Prefix;
  };
  std::vector<TWindow> windows;
  for (size_t k = 0; k < masters.size(); ++k)
    for (const UnicodeString& name : masters[k].Names)
      for (size_t i = 1; i < name.size(); ++i) windows.push_back({&name, static_cast<Int64>(k), i, true});

  std::vector<std::pair<UnicodeString, Int64>> rows;
  std::unordered_map<UnicodeStringView, TStreakCount> level, previous;
  for (size_t L = 1; !windows.empty() && L <= MaxStreakLength; ++L) {
    level.clear();
    level.reserve(windows.size() / 2 + 16);
    std::vector<TWindow> next;
    next.reserve(windows.size());
    for (TWindow& w : windows) {
      const UnicodeString& name = *w.Name;
      if (w.Start + L > name.size()) continue;
      const UnicodeStringView run(name.data() + w.Start, L);
      if (L > 1) {
        const auto shorter = previous.find(UnicodeStringView(name.data() + w.Start + 1, L - 1));
        if (shorter == previous.end()) continue;
      }
      w.Prefix = w.Prefix && name[L - 1] == name[w.Start + L - 1];
      TStreakCount& c = level[run];
      if (c.LastInner != w.Song) {
        c.LastInner = w.Song;
        ++c.Inner;
      }
      next.push_back(w);
    }
    // A song counts for the streak unless every name of it that holds the streak begins with it.
    for (const TWindow& w : next) {
      if (w.Prefix) continue;
      TStreakCount& c = level[UnicodeStringView(w.Name->data() + w.Start, L)];
      if (c.LastCounted != w.Song) {
        c.LastCounted = w.Song;
        ++c.Counted;
      }
    }
    // The windows of the next level: those whose run here is held by two songs (the run one character
    // longer needs that of its first L characters; its last L are checked through previous).
    windows.clear();
    previous.clear();
    for (auto& [run, c] : level) {
      if (c.Counted > 1) rows.emplace_back(UnicodeString(run), c.Counted);
      if (c.Inner > 1) previous.emplace(run, c);
    }
    for (const TWindow& w : next)
      if (previous.count(UnicodeStringView(w.Name->data() + w.Start, L))) windows.push_back(w);
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

// ---- the service object's routines ----

TAnalStreakData TzpVospaBase::NeedAnalStreaks() {
  if (AnalStreaks.Rows) return AnalStreaks;
  try {
    IPtr<IHolder<TSERowSet>> rows;
    Int64 maxCount = 0;
    {
      TDBHolder c = NeedRWH(nrBookBuilding, 20);
      rows = c->o()->ReadQueryH(u"select * from analstreak order by streak");
      maxCount = c->o()->FunctionQuery(u"select max(cnt) from analstreak", Int64(1));
    }
    // The look-ups search the rows by halving with the row set's own cell order, which is not the
    // database's collation: sorted again here with that order.
    TSERowSet* rs = rows->o();
    const Integer x = rs->IndexOfField(u"streak");
    if (x < 0) throw ECritical(u"analstreak has no column streak");
    rs->SortAnon([x](const TSERow& a, const TSERow& b) {
      return static_cast<NativeInt>(
          VarOrder(a.Values[static_cast<size_t>(x)], b.Values[static_cast<size_t>(x)]));
    });
    AnalStreaks.MaxCount = maxCount;
    AnalStreaks.Rows = rows;
    AnalStreaks.BuildIndex();
  } catch (const std::exception& e) {
    Log(u"NeedAnalStreaks FAILED: " + UTF8ToString(e.what()));
  }
  return AnalStreaks;
}

std::vector<TlocalSong> TzpVospaBase::FetchMasterSongNames() {
  std::vector<TlocalSong> masters;
  Concur({[&] {
    Log(u"Fetching master song list");
    IPtr<IHolder<TSERowSet>> h = NeedRWH(nrBookBuilding, 20)
                                     ->o()
                                     ->ReadQueryH(
                                         u"select s.name as songname, a.name as artistname, a.verified as "
                                         u"aver, s.verified as sver, s.songid from song s join feat f on "
                                         u"f.songid=s.songid join artist a on f.artistid=a.artistid where "
                                         u"a.verified=1 and s.verified=1 order by s.songid, "
                                         u"f.ranking,artistname,songname");
    TSERowSet* rs = h->o();
    const Int64 n = rs->GetRowCount();
    masters.resize(static_cast<size_t>(n));
    Log(u"Adjusting song names");
    Int64 slot = -1, previous = 0;
    UnicodeString artists;
    for (Int64 y = 0; y < n; ++y) {
      const Int64 songid = matching::Int(rs->GetValuesByFieldName(u"songid", y));
      if (slot < 0 || songid != previous) {
        ++slot;
        artists.clear();
      }
      previous = songid;
      const UnicodeString artist = matching::Text(rs->GetValuesByFieldName(u"artistname", y));
      artists += (artists.empty() ? u"" : u" ") + artist;
      TlocalSong& song = masters[static_cast<size_t>(slot)];
      song.ID = songid;
      song.Names.push_back(
          AIStringScrub(artists + u" - " + matching::Text(rs->GetValuesByFieldName(u"songname", y))));
    }
    Log(u"FINISHED master song list");
  }});
  return masters;
}

void TzpVospaBase::MakeAnalStreaks() {
  const std::vector<TlocalSong> masters = FetchMasterSongNames();
  Log(u"Loading Existing Streaks");
  Log(u"Streaks Loaded");
  // Every streak of every master name is examined once, as MakeStreaksOfSong does name by name; the
  // counts come from one pass over the names instead of a scan of every name per streak.
  const std::vector<std::pair<UnicodeString, Int64>> rows = CountSharedStreaks(masters);
  Log(u"found " + Commaize(static_cast<Int64>(rows.size())) + u" shared streaks in " +
      Commaize(static_cast<Int64>(masters.size())) + u" songs");
  std::vector<Int64> batches;
  for (size_t b = 0; b < rows.size(); b += StreakInsertRows) batches.push_back(static_cast<Int64>(b));
  ForX(
      0, static_cast<Int64>(batches.size()) - 1, 1,
      [&](Int64 k) {
        const size_t from = static_cast<size_t>(batches[static_cast<size_t>(k)]);
        const size_t to = std::min(rows.size(), from + StreakInsertRows);
        UnicodeString q = u"INSERT ignore analstreak VALUES ";
        for (size_t i = from; i < to; ++i)
          q += (i > from ? u"," : u"") +
               (u"(" + StreakLiteral(rows[i].first) + u"," + I(rows[i].second) + u")");
        NeedRWH(nrBookBuilding, 20)->o()->WriteQuery(q);
      },
      TForXOptions{fxRaiseExceptions, fxEndInclusive, fxLimit8Threads});
}

void TzpVospaBase::MakeStreaksOfSong(const UnicodeString& name, const std::vector<TlocalSong>& masters,
                                     TSeenStreaks& seen) {
  if (name.empty()) return;
  if (seen.Holds(name)) {
    Log(u"already checked  `cE`" + cEnc(name));
    return;
  }
  MakeStreaksOfSongPart(name, masters, seen);
  const Int64 len = static_cast<Int64>(name.size());
  ForX(
      0, len - 1, 1,
      [&](Int64 i) {
        for (Int64 L = len - 1; L >= 1; --L) {
          if (i + L > len) continue;
          const UnicodeString part = name.substr(static_cast<size_t>(i), static_cast<size_t>(L));
          if (seen.Holds(part)) break;
          MakeStreaksOfSongPart(part, masters, seen);
        }
      },
      TForXOptions{fxRaiseExceptions, fxNoCPUExpense, fxEndInclusive});
}

void TzpVospaBase::MakeStreaksOfSongPart(const UnicodeString& streak, const std::vector<TlocalSong>& masters,
                                         TSeenStreaks& seen) {
  if (streak.empty()) return;
  if (seen.Holds(streak)) {
    Log(u"already checked  `cE`" + cEnc(streak));
    return;
  }
  Int64 count = 0;
  for (const TlocalSong& song : masters)
    if (std::any_of(song.Names.begin(), song.Names.end(),
                    [&](const UnicodeString& n) { return CountsIn(n, streak); }))
      ++count;
  if (count > 1 && streak.size() <= MaxStreakLength) {
    Log(u"found " + I(count) + u" instances of `cE`" + cEnc(streak));
    NeedRWH(nrBookBuilding, 20)
        ->o()
        ->WriteQuery(u"INSERT ignore analstreak VALUES (" + StreakLiteral(streak) + u"," + I(count) + u") ");
  }
  seen.Add(streak);
}

}  // namespace zp
