/*
 * Generates a repeatable karaoke catalogue from a fixed word list and a fixed seed, then lets
 * benchmarks search it directly or through the window's search hooks. The constructor fills the
 * catalogue and keeps the file names in entry order. OnlineResults draws on those names, so its
 * made-up song-book results refer to files the catalogue holds. Installing hands out a pointer to
 * the catalogue, and the destructor clears the hooks before the catalogue goes.
 */
#include "bench_karaoke_catalogue.h"

#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "library/catalogue/dj_catalogue.h"
#include "player/ui/karaoke_search_hooks.h"

namespace zp::bench {

namespace {

// Entries must be non-empty and start with a lower-case ASCII letter, because Words capitalises by
// subtracting 32.
const char* const kWords[] = {
    "love",    "heart",   "night",   "dance",   "fire",   "rain",   "baby",   "dream",  "light", "summer",
    "river",   "road",    "home",    "sweet",   "blue",   "girl",   "boy",    "time",   "world", "wild",
    "money",   "party",   "crazy",   "angel",   "queen",  "king",   "golden", "star",   "moon",  "sun",
    "forever", "never",   "again",   "city",    "lonely", "rock",   "roll",   "soul",   "shine", "thunder",
    "magic",   "ocean",   "memory",  "highway", "shadow", "silver", "broken", "jolene", "hotel", "purple",
    "stop",    "believe", "imagine", "respect", "prayer", "mamma"};
constexpr size_t kWordCount = sizeof(kWords) / sizeof(kWords[0]);

// A xorshift step that updates the caller's state in place. The state must not be zero, since zero
// would stay zero.
unsigned Next(unsigned& x) {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return x;
}

UnicodeString Words(unsigned& x, int count) {
  UnicodeString s;
  for (int i = 0; i < count; ++i) {
    if (i) s += u' ';
    UnicodeString w = UTF8ToString(kWords[Next(x) % kWordCount]);
    // 'l' (108) becomes 'L' (76).
    w[0] = static_cast<char16_t>(w[0] - 32);
    s += w;
  }
  return s;
}

}  // namespace

struct TBenchKaraokeCatalogue::TImpl {
  TOwned<TzpDJCatalogue> Cat{New<TzpDJCatalogue>()};
  std::vector<UnicodeString> Files;
};

TBenchKaraokeCatalogue::TBenchKaraokeCatalogue(size_t count) : F(std::make_unique<TImpl>()) {
  std::vector<TSongID3Deets> all;
  unsigned x = 2463534242u;
  for (size_t i = 0; i < count; ++i) {
    TSongID3Deets d;
    d.paramfileid = Int64(i) + 1;
    d.artist = Words(x, 1 + int(Next(x) % 2));
    d.title = Words(x, 2 + int(Next(x) % 3));
    d.basedir = u"/media/karaoke/";
    // The index in brackets keeps file names distinct even when two entries draw the same artist
    // and title.
    d.relative_file_name = d.artist + u" - " + d.title + u" [ZK" + IntToStr(Int64(i)) + u"].cdg";
    d.fileWithAlias = d.basedir + d.relative_file_name;
    d.karaoke = true;
    F->Files.push_back(d.relative_file_name);
    all.push_back(std::move(d));
  }
  F->Cat->SetKaraokeDeets(MakeDeetsArray(std::move(all)));
  F->Cat->KaraokeFileSearch(u"");  // the first search builds the memo
}

// Resets the hooks even if Install was never called, so destroying one catalogue also disconnects
// another that is installed.
TBenchKaraokeCatalogue::~TBenchKaraokeCatalogue() {
  KaraokeSearchHooks() = {};
}

void TBenchKaraokeCatalogue::Install() {
  InstallKaraokeSearchCatalogue(F->Cat.get());
}

size_t TBenchKaraokeCatalogue::KaraokeFileSearch(const UnicodeString& query) {
  return F->Cat->KaraokeFileSearch(query).size();
}

void TBenchKaraokeCatalogue::ResolveOnlineSearch(TBookSearchResults& results) {
  F->Cat->ResolveOnlineSearch(results);
}

TBookSearchResults TBenchKaraokeCatalogue::OnlineResults(size_t songs, size_t files) {
  TBookSearchResults r;
  for (size_t s = 0; s < songs; ++s) {
    TBookSearchResult e;
    e.SongID = Int64(s) + 1;
    e.Artist = u"Artist " + IntToStr(Int64(s));
    e.Song = u"Song " + IntToStr(Int64(s));
    for (size_t k = 0; k < files; ++k) {
      TParamFileInfo f;
      f.BookID = 9;
      f.SongID = e.SongID;
      // Steps through the names 37 apart, wrapping at the end: with 3 files per song and 100
      // entries, song 1's file 2 takes (3 + 2) * 37 % 100 = 85. The catalogue must not be empty
      // here.
      f.FileName = F->Files[(s * files + k) * 37 % F->Files.size()];
      f.Flags.preferred = Int64(k);
      e.Files.push_back(f);
    }
    r.Entries.push_back(std::move(e));
  }
  return r;
}

}  // namespace zp::bench
