// The song book's name tests and corrected names, each beside the plain way of doing the same work:
// - CountSimilarNames over 1,000 x 1,000 catalogue-like names (titles of one to four words, a fifth of
//   them near spellings of another), per pair, against a textbook two-row edit distance of the same
//   pairs lower-cased beforehand;
// - GetCorrectedSong with 10,000 stored song corrections (five per artist, most of them whole-title
//   renames, the others wildcards) through the stand-in back end on a private MariaDB server (schema by
//   UpgradeDB, the catalogue look-ups answered from the name statistics), per call, against a linear
//   scan of the same corrections in stored order that tests each with u16string::find before its
//   wildcard rule. Argument 0 names the artist (its rules apply), 1 names none (every rule applies).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/strings/encoding.h"
#include "songbook/curation/corrections.h"
#include "songbook/quandrel.h"
#include "support/mariadb_bench_env.h"
#include "support/mariadb_instance.h"
#include "support/songbook_standin.h"

namespace zp {
namespace {

const char* const kWords[] = {
    "love",  "night", "heart",  "fire",   "rain",    "summer", "dance",    "blue",     "river",   "dream",
    "light", "road",  "home",   "time",   "girl",    "baby",   "world",    "star",     "moon",    "sun",
    "wild",  "sweet", "lonely", "crazy",  "golden",  "broken", "midnight", "train",    "city",    "highway",
    "angel", "devil", "heaven", "shadow", "thunder", "ocean",  "winter",   "forever",  "tonight", "yesterday",
    "rock",  "roll",  "soul",   "fever",  "kiss",    "tears",  "smile",    "memory",   "silver",  "diamond",
    "storm", "wind",  "desert", "garden", "window",  "mirror", "letter",   "stranger", "harbor",  "lady"};

UnicodeString Capitalised(const std::string& w) {
  UnicodeString s = UTF8ToString(w);
  if (!s.empty() && s[0] >= u'a' && s[0] <= u'z') s[0] = static_cast<char16_t>(s[0] - 32);
  return s;
}

// Titles of one to four words, now and then with a leading article or a version suffix; every fifth a
// near spelling (one letter changed, dropped or doubled) of an earlier one.
std::vector<UnicodeString> CatalogueNames(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<UnicodeString> out;
  while (out.size() < n) {
    if (out.size() >= 5 && out.size() % 5 == 0) {
      UnicodeString s = out[rng() % out.size()];
      const size_t at = rng() % s.size();
      switch (rng() % 3) {
        case 0:
          s[at] = static_cast<char16_t>(u'a' + rng() % 26);
          break;
        case 1:
          s.erase(at, 1);
          break;
        default:
          s.insert(at, 1, s[at]);
      }
      out.push_back(s);
      continue;
    }
    UnicodeString s;
    if (rng() % 8 == 0) s = u"The ";
    const size_t words = 1 + rng() % 4;
    for (size_t i = 0; i < words; ++i)
      s += (i ? u" " : u"") + Capitalised(kWords[rng() % (sizeof kWords / sizeof kWords[0])]);
    if (rng() % 12 == 0) s += u" (Radio Edit)";
    out.push_back(s);
  }
  return out;
}

struct TNamePairs {
  std::vector<UnicodeString> First = CatalogueNames(1000, 1), Second = CatalogueNames(1000, 2);
  std::vector<UnicodeString> FirstLower, SecondLower;
  TOwned<TzpQuandrel> Z;
  TNamePairs() {
    for (const auto& s : First) FirstLower.push_back(LowerCase(s));
    for (const auto& s : Second) SecondLower.push_back(LowerCase(s));
    Z.reset(New<TzpQuandrel>());
  }
};

TNamePairs& Pairs() {
  static TNamePairs p;
  return p;
}

void BM_CountSimilarNames(benchmark::State& state) {
  TNamePairs& p = Pairs();
  Int64 similar = 0;
  for (auto _ : state) {
    similar = p.Z->CountSimilarNames(p.First, p.Second, 0.85);
    benchmark::DoNotOptimize(similar);
  }
  state.counters["similar pairs"] = static_cast<double>(similar);
  state.counters["per pair"] =
      benchmark::Counter(1e6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CountSimilarNames)->Unit(benchmark::kMillisecond)->UseRealTime();

// The textbook edit distance: two rows of the table, allocated per pair.
size_t TwoRowDistance(const UnicodeString& a, const UnicodeString& b) {
  std::vector<size_t> prev(b.size() + 1), cur(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) prev[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    cur[0] = i;
    for (size_t j = 1; j <= b.size(); ++j)
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
    std::swap(prev, cur);
  }
  return prev[b.size()];
}

void BM_TwoRowEditDistance(benchmark::State& state) {
  TNamePairs& p = Pairs();
  size_t sum = 0;
  for (auto _ : state) {
    sum = 0;
    for (const auto& x : p.FirstLower)
      for (const auto& y : p.SecondLower) sum += TwoRowDistance(x, y);
    benchmark::DoNotOptimize(sum);
  }
  state.counters["per pair"] =
      benchmark::Counter(1e6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TwoRowEditDistance)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- corrected song names ----

constexpr size_t kArtists = 2000, kRulesPerArtist = 5;

struct TCorrectedBackEnd : bench::TSongbookStandIn {
  std::vector<TSongCorrection> Rules;  // as stored, in order
  std::vector<UnicodeString> ArtistNames;
  std::vector<std::pair<size_t, UnicodeString>> Calls;  // artist index, raw song name
  TCorrectedBackEnd() {
    Z->UpgradeDB();
    std::mt19937 rng(7);
    const std::vector<UnicodeString> titles = CatalogueNames(kArtists * kRulesPerArtist, 3);
    TDBHolder db = Z->NeedRWH(nrBookBuilding, 20);
    UnicodeString artists, songs, rules;
    Int64 cid = 9000000;  // above the upgraded schema's own rules
    for (size_t a = 0; a < kArtists; ++a) {
      const Int64 id = 5000000 + static_cast<Int64>(a);
      ArtistNames.push_back(u"Bench Artist " + IntToStr(static_cast<Int64>(a)));
      artists += UnicodeString(artists.empty() ? u"" : u",") + u"(" + IntToStr(id) + u",'" +
                 ArtistNames.back() + u"')";
      songs += UnicodeString(songs.empty() ? u"" : u",") + u"(" + IntToStr(id) + u"," + IntToStr(id) + u",'" +
               titles[a * kRulesPerArtist] + u"')";
      for (size_t r = 0; r < kRulesPerArtist; ++r) {
        const UnicodeString& title = titles[a * kRulesPerArtist + r];
        TSongCorrection c{ArtistNames.back(), title, title + u" (Fixed)", false, false};
        switch (rng() % 10) {
          case 0:
            c = {ArtistNames.back(), u".mp3", u"", false, true};
            break;
          case 1:
            c = {ArtistNames.back(), u"Duet ", u"", true, false};
            break;
          case 2:
            c = {ArtistNames.back(), u" feat", u" ft.", true, true};
            break;
          default:
            break;
        }
        Rules.push_back(c);
        ++cid;
        rules += UnicodeString(rules.empty() ? u"" : u",") + u"(CURDATE()," + IntToStr(cid - 8954000) +
                 u",0," + IntToStr(cid) + u",'song','" + ReplaceAll(c.fixin, u"'", u"''") + u"','" +
                 ReplaceAll(c.fixout, u"'", u"''") + u"',1," + IntToStr(id) + u"," +
                 (c.leftWild ? u"1" : u"0") + u"," + (c.rightWild ? u"1" : u"0") + u",0,0)";
      }
    }
    db->o()->WriteQuery(u"insert into artist (artistid, name) values " + artists);
    db->o()->WriteQuery(u"insert into song (songid, artistid, name) values " + songs);
    db->o()->WriteQuery(u"insert into correction values " + rules);
    Z->UseMemoryLookups = true;
    Z->NeedSongAndArtistStats();
    Z->NeedCorrections();
    // Raw names as song books give them: a stored title, one with a file extension or a duet prefix,
    // and one no rule touches.
    for (size_t i = 0; i < 1000; ++i) {
      const size_t a = rng() % kArtists;
      const UnicodeString& t = titles[a * kRulesPerArtist + rng() % kRulesPerArtist];
      switch (i % 4) {
        case 0:
          Calls.emplace_back(a, t);
          break;
        case 1:
          Calls.emplace_back(a, t + u".mp3");
          break;
        case 2:
          Calls.emplace_back(a, u"Duet " + t);
          break;
        default:
          Calls.emplace_back(a, t + u" Live");
      }
    }
  }
};

std::unique_ptr<TCorrectedBackEnd> gBackEnd;

TCorrectedBackEnd& BackEnd() {
  if (!gBackEnd) gBackEnd = std::make_unique<TCorrectedBackEnd>();
  return *gBackEnd;
}

void BM_GetCorrectedSong(benchmark::State& state) {
  TCorrectedBackEnd& b = BackEnd();
  const bool anyArtist = state.range(0) == 1;
  size_t i = 0;
  for (auto _ : state) {
    const auto& call = b.Calls[i++ % b.Calls.size()];
    Int64 status = 0;
    benchmark::DoNotOptimize(
        b.Z->GetCorrectedSong(anyArtist ? UnicodeString() : b.ArtistNames[call.first], call.second, status));
  }
  state.counters["stored corrections"] = static_cast<double>(b.Rules.size());
}
BENCHMARK(BM_GetCorrectedSong)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The stored corrections walked one by one: the artist compared, the text looked for with find, then the
// wildcard rule tested and applied.
UnicodeString LinearScan(const std::vector<TSongCorrection>& rules, const UnicodeString& artist,
                         UnicodeString r) {
  for (const TSongCorrection& c : rules) {
    if (!artist.empty() && c.artistname != artist) continue;
    if (c.fixin.empty()) continue;
    const size_t at = r.find(c.fixin);
    if (at == UnicodeString::npos) continue;
    if (c.leftWild && c.rightWild)
      r = ReplaceAll(r, c.fixin, c.fixout);
    else if (c.leftWild) {
      if (at == 0) r = c.fixout + r.substr(c.fixin.size());
    } else if (c.rightWild) {
      if (r.size() >= c.fixin.size() && r.compare(r.size() - c.fixin.size(), c.fixin.size(), c.fixin) == 0)
        r = r.substr(0, r.size() - c.fixin.size()) + c.fixout;
    } else if (r == c.fixin) {
      r = c.fixout;
    }
  }
  return r;
}

void BM_LinearScanCorrections(benchmark::State& state) {
  TCorrectedBackEnd& b = BackEnd();
  const bool anyArtist = state.range(0) == 1;
  size_t i = 0;
  for (auto _ : state) {
    const auto& call = b.Calls[i++ % b.Calls.size()];
    benchmark::DoNotOptimize(
        LinearScan(b.Rules, anyArtist ? UnicodeString() : b.ArtistNames[call.first], call.second));
  }
  state.counters["stored corrections"] = static_cast<double>(b.Rules.size());
}
BENCHMARK(BM_LinearScanCorrections)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zp

int main(int argc, char** argv) {
  return zp::bench::RunMariaDBBenchmarks(argc, argv, [] { zp::gBackEnd.reset(); });
}
