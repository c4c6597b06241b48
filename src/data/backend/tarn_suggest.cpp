// The data object's song suggestion for a karaoke file name, its look-up of one song and its paced HTTP.
#include <cstdio>

#include "data/backend/neural_network.h"
#include "data/backend/song_names.h"
#include "data/backend/tarn_base.h"
#include "data/rowset/sql_literals.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/platform/paths.h"
#include "foundation/strings/conversions.h"
#include "foundation/strings/encoding.h"
#include "foundation/strings/string_clean.h"
#include "foundation/streams/text_files.h"

namespace zp {

namespace {

// Both limits are compared with ">", so a score of exactly 0.9 is no suggestion and one of exactly
// 0.985 does not end the search.
constexpr double SuggestThreshold = 0.9;
constexpr double EarlyStopThreshold = 0.985;
// Shorter words are left out of the SQL search; with none long enough there is no search at all.
constexpr size_t MinSearchWord = 5;

UnicodeString Fixed8(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.8f", v);
  return UTF8ToString(buf);
}

// The text without its first blank-separated word; empty for one word.
UnicodeString WithoutFirstWord(const UnicodeString& s) {
  const size_t blank = s.find(u' ');
  return blank == UnicodeString::npos ? UnicodeString() : s.substr(blank + 1);
}

}  // namespace

// Works in two stages: a broad SQL search by single words gathers candidates, then the neural
// network scores each against four forms of the name. The best score above the threshold wins;
// without one the result comes back as it was constructed. The id plays no part.
TArtAndSong TzpTarnBase::SuggestSongAI(Int64 /*id*/, const UnicodeString& name) {
  TArtAndSong result;
  const UnicodeString scrubbed = AIStringScrub(name);

  const UnicodeString folder = WeightsFolder.empty() ? DLLPath() : WeightsFolder;
  const UnicodeString weightsFile = Slash(folder) + u"weights.txt";
  // The weights are read anew on each call and before the words are looked at, so a missing file
  // raises even for a name that would give no search.
  if (!FileExistsEx(weightsFile)) throw EFOpenError(u"Cannot open file \"" + weightsFile + u"\".");
  TNeuralNetwork net;
  net.ConfigureFromKerasOutput(LoadFileAsString(weightsFile));

  // Underscores become blanks so that the words separate: "the_blue_river" gives "the", "blue" and
  // "river", of which only "river" has the five characters needed.
  UnicodeString spaced = name;
  for (auto& c : spaced)
    if (c == u'_') c = u' ';
  UnicodeString conditions;
  for (const UnicodeString& word : SplitAtBlanks(spaced)) {
    if (word.size() < MinSearchWord) continue;
    const UnicodeString like = gvs(Variant(u"%" + AIStringScrub(word) + u"%"));
    if (!conditions.empty()) conditions += u" or ";
    // One matching word in either the artist's or the song's name is enough to make a candidate;
    // precision is left to the scoring.
    conditions += u" (a.name) like " + like + u" or (s.name) like " + like;
  }
  // Without this return the statement would end in "and ()", which is not valid SQL.
  if (conditions.empty()) return result;

  // The word conditions are joined with "or": in parentheses, so that the verified rule binds every
  // one of them and not only the first.
  IPtr<IHolder<TSERowSet>> candidates;
  {
    // The inner block lets go of the connection holder before the slow scoring starts; the rows
    // live on in their own holder.
    TDBHolder db = NeedRWH(nrSocial, 0);
    candidates = db->o()->ReadQueryH(
        u"select s.songid as songid, a.name as aname, s.name as sname from song s join artist a on "
        u"s.artistid=a.artistid where a.verified=1 and s.verified=1 and (" +
        conditions + u")");
  }
  TSERowSet* rows = candidates->o();
  const Int64 count = rows->GetRowCount();
  Log(name + u" has " + IntToStr(count) + u" quick matches");

  const UnicodeString second = WithoutFirstWord(scrubbed);
  // For a name of one word the second form is empty, as WithoutFirstWord finds no blank.
  const UnicodeString variants[4] = {scrubbed, second, IgnoreParens(scrubbed), IgnoreParens(second)};
  // Each variant and each candidate is scrubbed and prepared once, not once per pair.
  TPairName prepared[4];
  for (size_t i = 0; i < 4; ++i) prepared[i] = TPairName::Make(variants[i], true);
  TTrainingData features;
  double best = 0;
  for (Int64 y = 0; y < count; ++y) {
    const UnicodeString aname = rows->GetValuesByFieldName(u"aname", y).AsString();
    const UnicodeString sname = rows->GetValuesByFieldName(u"sname", y).AsString();
    const UnicodeString candidate = aname + u" - " + sname;
    const TPairName other = TPairName::Make(candidate, false);
    double score = 0;
    // Points into variants and serves the log line only; the score decides.
    const UnicodeString* winner = &variants[0];
    for (size_t i = 0; i < 4; ++i) {
      Log(variants[i] + u" vs. " + candidate);
      features.Calc(prepared[i], other);
      features.ToNeuralNet(net, AnalStreaks);
      const double s = net.FeedForward();
      if (s > score) {
        score = s;
        winner = &variants[i];
      }
    }
    // A tie keeps the earlier row, and the query sets no order. With scores 0.93, 0.91, 0.96 and
    // 0.99 in turn, the first is taken, the second passed over, the third replaces the first, and
    // the fourth replaces that and ends the loop.
    if (score > best && score > SuggestThreshold) {
      best = score;
      result.Artist = aname;
      result.Song = sname;
      result.SongID = rows->GetValuesByFieldName(u"songid", y).AsInt64();
      result.Certainty = score;
      Log(u">>better>> " + Fixed8(score) + u" " + *winner + u" = " + candidate);
      if (best > EarlyStopThreshold) break;
    }
  }
  Log(name + u" has finished checking quick matches");
  return result;
}

IPtr<IHolder<TSERowSet>> TzpTarnBase::GetArtistAndSong(Int64 songID) {
  TDBHolder db = NeedRWH(nrLiveShow, 0);
  // The inner join gives no row for an unknown id or for a song whose artist row is missing.
  // Unlike the suggestion, it does not ask for verified entries.
  return db->o()->ReadQueryH(
      u"select s.songid as songid,a.artistid as artistid, s.name as song,  a.name as artist, featnames  from "
      u"song s join artist a on s.artistid=a.artistid where s.songid = " +
      IntToStr(songID));
}

namespace {

// Logs the size of the answer but not its content. It is shared by Get and Post, which call it
// while they still hold the lock.
void LogAnswer(TzpTarnBase& tarn, const THTTPResults& r) {
  if (!r.Cookies.empty()) {
    tarn.Log(u"---cookies---");
    for (const auto& cookie : r.Cookies) tarn.Log(u" " + cEnc(cookie));
  }
  tarn.Log(IntToStr(r.ResultCode));
  tarn.Log(u"size: " + Commaize(static_cast<Int64>(r.Content.size())));
}

}  // namespace

THTTPResults TzpTarnBase::Get(const UnicodeString& url) {
  // The pacing wait comes before the lock, so a waiting Get never holds up a Post.
  if (GetIntervalMs > 0 && FLastGetTime > 0) {
    // The difference of two date values is in days, hence the 86400000 milliseconds. With an
    // interval of 1000 and 300 elapsed the pause is 700. A clock set back makes elapsed negative;
    // it then counts as 0, so the pause never exceeds the interval.
    const auto elapsed = static_cast<Int64>((LocalNow() - FLastGetTime) * 86400000.0);
    if (elapsed < GetIntervalMs) Pause(GetIntervalMs - std::max<Int64>(elapsed, 0));
  }
  // Stamped before the request is sent, so the time the request itself takes counts towards the
  // next interval.
  FLastGetTime = LocalNow();
  auto lock = LockI();
  // Created on first use under the lock, so Get and Post share one browser and its state.
  if (!FBrowser) FBrowser = TStatefulBrowser::CreateH();
  Log(u"GET " + cEnc(url));
  THTTPResults r;
  FBrowser->o()->Get(r, url);
  LogAnswer(*this, r);
  return r;
}

// Neither waits for the Get interval nor restarts it. The content type announces form encoding, so
// the caller passes data already in that form.
THTTPResults TzpTarnBase::Post(const UnicodeString& url, const UnicodeString& data) {
  auto lock = LockI();
  if (!FBrowser) FBrowser = TStatefulBrowser::CreateH();
  Log(u"POST " + cEnc(url));
  Log(u"data " + cEnc(data));
  THTTPResults r;
  FBrowser->o()->Post(r, url, data, u"application/x-www-form-urlencoded");
  LogAnswer(*this, r);
  return r;
}

}  // namespace zp
