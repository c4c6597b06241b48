// The song book's token index over generated catalogues on a private MariaDB server through the stand-in
// back end, side by side with two full-text indexes over the same rows: SQLite FTS5 (tokenizer
// "unicode61 remove_diacritics 2", ranked by bm25) and an InnoDB FULLTEXT index on the same server
// (natural language mode, ranked by its relevance).
//
// The catalogues: 100,000 and 1,000,000 songs in one run (ZP_TOKEN_BENCH_SONGS, a comma list, says
// otherwise). Titles of one to four words drawn by Zipf-like ranks (English song words first, accented
// words among them, made-up words after), one artist for every eight songs drawn by Zipf-like ranks too
// (a fifth of the names with an accented letter; family names are made of other syllables than title
// words, one in twenty an English song word), and a featured artist on 15 % of the songs.
//
// 1,000 queries of six kinds, each made from one song of the catalogue (the song it is meant to find):
// the title; artist and title; the artist's family name and one title word; artist and title with one
// typo in the title's longest word; artist and title typed without their accents (songs that have one);
// the featured artist and one title word. For each kind and engine: the top-10 recall of the song meant,
// and over all queries the p50 and p99 latency. Further rows: the builds (ours reads the database,
// makes the index and writes its cache files; FTS5 inserts the same texts in one transaction; FULLTEXT
// is added to a table of them), the load from the cache files with the memory the loaded index takes
// (bytes allocated by the load, and the resident size it adds), and the process's peak resident size.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "data/middleware/backend_environment.h"
#include "foundation/base/utf.h"
#include "foundation/commands/parallel_loops.h"
#include "foundation/files/folder_operations.h"
#include "kvnx_standin.h"
#include "songbook/vospa_base.h"
#include "support/mariadb_bench_env.h"
#include "support/mariadb_instance.h"
#include "support/test_env.h"

namespace zp {
namespace {

std::vector<int> Sizes() {
  std::vector<int> out;
  if (const char* e = std::getenv("ZP_TOKEN_BENCH_SONGS")) {
    std::string s = e;
    for (size_t at = 0; at <= s.size();) {
      const size_t comma = std::min(s.find(',', at), s.size());
      const int n = std::atoi(s.substr(at, comma - at).c_str());
      if (n > 0) out.push_back(n);
      at = comma + 1;
    }
  }
  if (out.empty()) out = {100000, 1000000};
  return out;
}

double Ms(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// Bytes handed out by malloc and not freed (the heap and mapped blocks).
double AllocatedMiB() {
  const struct mallinfo2 m = mallinfo2();
  return static_cast<double>(m.uordblks + m.hblkhd) / 1048576.0;
}

// The process's resident size now and its peak, in KiB.
Int64 StatusKiB(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string k = key;
  while (std::getline(in, line))
    if (line.rfind(k, 0) == 0) return std::atoll(line.c_str() + k.size());
  return 0;
}
Int64 ResidentKiB() {
  return StatusKiB("VmRSS:");
}
Int64 PeakResidentKiB() {
  return StatusKiB("VmHWM:");
}

// ---- the generated catalogue ----

// Ranks drawn with probability proportional to 1 / (rank + 1)^s.
class TZipf {
 public:
  TZipf(size_t n, double s) : FCdf(n) {
    double sum = 0;
    for (size_t r = 0; r < n; ++r) FCdf[r] = sum += 1.0 / std::pow(static_cast<double>(r + 1), s);
    for (double& c : FCdf) c /= sum;
  }
  size_t operator()(std::mt19937& rng) const {
    const double u = std::uniform_real_distribution<double>(0, 1)(rng);
    return std::min(FCdf.size() - 1,
                    static_cast<size_t>(std::lower_bound(FCdf.begin(), FCdf.end(), u) - FCdf.begin()));
  }

 private:
  std::vector<double> FCdf;
};

// Accented letters and their plain forms (UTF-8).
const std::pair<const char*, const char*> kAccents[] = {{"é", "e"}, {"á", "a"}, {"ó", "o"}, {"ü", "u"},
                                                        {"í", "i"}, {"ñ", "n"}, {"è", "e"}, {"ö", "o"},
                                                        {"ç", "c"}, {"â", "a"}};

std::string StripAccents(std::string s) {
  for (const auto& [from, to] : kAccents)
    for (size_t at; (at = s.find(from)) != std::string::npos;) s.replace(at, std::strlen(from), to);
  return s;
}
bool HasAccent(const std::string& s) {
  for (unsigned char c : s)
    if (c >= 0x80) return true;
  return false;
}

// One plain vowel (or n) of the word, past its first letter, replaced by an accented form.
std::string Accented(std::string w, std::mt19937& rng) {
  std::vector<size_t> at;
  for (size_t i = 1; i < w.size(); ++i)
    if (std::strchr("eaouinc", w[i])) at.push_back(i);
  if (at.empty()) return w;
  const size_t i = at[rng() % at.size()];
  std::vector<const char*> forms;
  for (const auto& [accented, plain] : kAccents)
    if (plain[0] == w[i]) forms.push_back(accented);
  w.replace(i, 1, forms[rng() % forms.size()]);
  return w;
}

std::string Capital(std::string w) {
  if (!w.empty() && w[0] >= 'a' && w[0] <= 'z') w[0] = static_cast<char>(w[0] - 'a' + 'A');
  return w;
}

// Pronounceable made-up words of two or three syllables: title words, and (from other syllables)
// family names.
std::string MadeUp(std::mt19937& rng, int syllables) {
  static const char* kParts[] = {"ka",  "lo",  "mir", "tes", "van", "qui", "dor", "pel", "zu", "rag",
                                 "nof", "bel", "tri", "sam", "ox",  "wen", "gal", "fyr", "hu", "jot",
                                 "ber", "sil", "mon", "ta",  "ri",  "den", "cor", "lu",  "ne", "vis"};
  std::string w;
  for (int i = 0; i < syllables; ++i) w += kParts[rng() % 30];
  return w;
}
std::string MadeUpName(std::mt19937& rng, int syllables) {
  static const char* kParts[] = {"stro", "ham", "ler",  "ski",  "mann", "son", "ver", "gre", "al",  "bro",
                                 "wick", "ton", "ford", "ez",   "ing",  "ric", "sch", "mo",  "dal", "fie",
                                 "pra",  "kow", "ley",  "hart", "ov",   "ber", "ton", "gus", "pe",  "wald"};
  std::string w;
  for (int i = 0; i < syllables; ++i) w += kParts[rng() % 30];
  return w;
}

const char* const kSongWords[] = {
    "love",     "you",      "me",      "baby",     "heart",     "night",    "time",      "girl",
    "life",     "way",      "day",     "world",    "dance",     "home",     "money",     "island",
    "alone",    "someone",  "fire",    "rain",     "dream",     "tonight",  "forever",   "again",
    "light",    "eyes",     "soul",    "free",     "crazy",     "blue",     "summer",    "good",
    "feeling",  "never",    "kiss",    "sweet",    "wild",      "young",    "rock",      "road",
    "river",    "city",     "star",    "sun",      "moon",      "angel",    "devil",     "lonely",
    "remember", "together", "goodbye", "hello",    "beautiful", "broken",   "little",    "heaven",
    "smile",    "tears",    "body",    "hold",     "shine",     "black",    "gold",      "story",
    "magic",    "morning",  "lady",    "man",      "woman",     "boy",      "song",      "music",
    "party",    "fever",    "war",     "peace",    "run",       "stay",     "fall",      "rise",
    "wonder",   "mother",   "father",  "brother",  "sister",    "friend",   "christmas", "winter",
    "wind",     "ocean",    "train",   "tomorrow", "yesterday", "paradise", "secret",    "shadow",
    "thunder",  "diamond",  "flower",  "rose",     "operator",  "smooth",   "mountain",  "highway",
    "memory",   "midnight", "dancing", "falling",  "burning",   "running",  "rolling",   "shake",
    "fly",      "cry",      "touch",   "wish",     "tender",    "honey",    "sugar",     "cherry"};
const char* const kAccentedWords[] = {"café",    "corazón", "déjà",   "niño",     "señorita", "mañana",
                                      "canción", "noël",    "fiancé", "jalapeño", "über",     "résumé",
                                      "piñata",  "été",     "soirée", "naïve",    "cliché",   "adiós"};
const char* const kFirstNames[] = {
    "john",  "mary",   "david",  "sarah",   "james", "linda", "robert", "karen", "michael", "lisa",
    "peter", "anna",   "paul",   "emma",    "mark",  "laura", "tom",    "kate",  "chris",   "nina",
    "jose",  "renee",  "zoe",    "bjorn",   "chloe", "andre", "ines",   "lucia", "marco",   "elena",
    "sofia", "carlos", "miguel", "isabel",  "ana",   "luis",  "jorge",  "marta", "pablo",   "rosa",
    "kevin", "amy",    "brian",  "jessica", "eric",  "helen", "frank",  "grace", "sam",     "alex"};

struct TSong {
  std::string Title;
  int Artist = 0;     // index into Artists
  int Featured = -1;  // index into Artists, -1 for none
};

struct TCatalogue {
  std::vector<std::string> Artists, Families;
  std::vector<TSong> Songs;
  std::vector<std::string> Vocabulary;

  explicit TCatalogue(int songs) {
    std::mt19937 rng(20261228u + static_cast<unsigned>(songs));
    // The vocabulary by rank: the English song words first, an accented word at every 40th rank of the
    // first thousand (and every 400th after), made-up words in between.
    size_t english = 0, accented = 0;
    for (size_t r = 0; r < 40000; ++r) {
      if (english < std::size(kSongWords) && r % 40 != 39)
        Vocabulary.push_back(kSongWords[english++]);
      else if ((r < 1000 ? r % 40 == 39 : r % 400 == 0) && accented < std::size(kAccentedWords))
        Vocabulary.push_back(kAccentedWords[accented++]);
      else if (r % 400 == 7)
        Vocabulary.push_back(Accented(MadeUp(rng, 3), rng));
      else
        Vocabulary.push_back(MadeUp(rng, 2 + static_cast<int>(rng() % 2)));
    }
    const TZipf word(Vocabulary.size(), 0.9);
    const int artists = std::max(1, songs / 8);
    for (int a = 0; a < artists; ++a) {
      // One family name in twenty is an English song word (Young, Rose, Summer...), as names and titles meet.
      std::string family = rng() % 20 == 0 ? std::string(kSongWords[rng() % std::size(kSongWords)])
                                           : MadeUpName(rng, 2 + static_cast<int>(rng() % 2));
      std::string name;
      if (rng() % 5 == 0) {
        name = "The " + Capital(family);  // a band
      } else {
        std::string first = kFirstNames[rng() % std::size(kFirstNames)];
        if (rng() % 10 == 0) first = Accented(first, rng);
        name = Capital(first) + " ";
        name += Capital(family);
      }
      if (rng() % 6 == 0) {
        family = Accented(family, rng);
        name = name.substr(0, name.rfind(' ') + 1) + Capital(family);
      }
      Artists.push_back(name);
      Families.push_back(Capital(family));
    }
    const TZipf artist(Artists.size(), 0.7);
    for (int s = 0; s < songs; ++s) {
      TSong song;
      const auto shape = rng() % 20;
      const int words = shape < 5 ? 1 : shape < 12 ? 2 : shape < 17 ? 3 : 4;
      if (rng() % 12 == 0) song.Title = "The";
      for (int w = 0; w < words; ++w)
        song.Title += (song.Title.empty() ? "" : " ") + Capital(Vocabulary[word(rng)]);
      song.Artist = static_cast<int>(artist(rng));
      if (rng() % 100 < 15) {
        song.Featured = static_cast<int>(rng() % Artists.size());
        if (song.Featured == song.Artist)
          song.Featured = (song.Featured + 1) % static_cast<int>(Artists.size());
      }
      Songs.push_back(std::move(song));
    }
  }
};

// ---- the queries ----

constexpr int kKinds = 6;
const char* const kKindNames[kKinds] = {"title", "artist+title", "family+word",
                                        "typo",  "no_accents",   "featured"};

struct TQuery {
  int Kind = 0;
  std::string Text;
  Int64 SongID = 0;  // the song it is meant to find
};

std::vector<std::string> Split(const std::string& s) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t e = s.find(' ', start);
    out.push_back(s.substr(start, e == std::string::npos ? std::string::npos : e - start));
    if (e == std::string::npos) return out;
    start = e + 1;
  }
}

// One typo in the word: a letter replaced, dropped or swapped with the one before it, anywhere but the
// first letter.
std::string Typo(const std::string& word, std::mt19937& rng) {
  UnicodeString w = UTF8ToString(word);
  if (w.size() < 2) return word;
  const size_t at = 1 + rng() % (w.size() - 1);
  switch (rng() % 3) {
    case 0: {
      char16_t c;
      do c = static_cast<char16_t>(u'a' + rng() % 26);
      while (c == w[at]);
      w[at] = c;
      break;
    }
    case 1:
      w.erase(at, 1);
      break;
    default:
      if (at >= 2)
        std::swap(w[at], w[at - 1]);
      else
        w[at] = w[at] == u'x' ? u'y' : u'x';
  }
  return StringToUTF8(w);
}

std::vector<TQuery> MakeQueries(const TCatalogue& c, int count) {
  std::mt19937 rng(4711);
  std::vector<TQuery> out;
  std::vector<size_t> accented, featured;
  for (size_t s = 0; s < c.Songs.size(); ++s) {
    if (HasAccent(c.Songs[s].Title) || HasAccent(c.Artists[static_cast<size_t>(c.Songs[s].Artist)]))
      accented.push_back(s);
    if (c.Songs[s].Featured >= 0) featured.push_back(s);
  }
  for (int i = 0; i < count; ++i) {
    const int kind = i % kKinds;
    const std::vector<size_t>* from = kind == 4 ? &accented : kind == 5 ? &featured : nullptr;
    const size_t s = from ? (*from)[rng() % from->size()] : rng() % c.Songs.size();
    const TSong& song = c.Songs[s];
    const std::string& artist = c.Artists[static_cast<size_t>(song.Artist)];
    const std::vector<std::string> words = Split(song.Title);
    // The title word a query names is one of its words other than a leading "The".
    const size_t first = words.size() > 1 && words[0] == "The" ? 1 : 0;
    const std::string& anyWord = words[first + rng() % (words.size() - first)];
    TQuery q{kind, {}, static_cast<Int64>(s + 1)};
    switch (kind) {
      case 0:
        q.Text = song.Title;
        break;
      case 1:
        q.Text = artist + " " + song.Title;
        break;
      case 2:
        q.Text = c.Families[static_cast<size_t>(song.Artist)] + " " + anyWord;
        break;
      case 3: {
        size_t longest = 0;
        for (size_t w = 1; w < words.size(); ++w)
          if (words[w].size() > words[longest].size()) longest = w;
        std::string text = artist;
        for (size_t w = 0; w < words.size(); ++w)
          text += " " + (w == longest ? Typo(words[w], rng) : words[w]);
        q.Text = text;
        break;
      }
      case 4:
        q.Text = StripAccents(artist + " " + song.Title);
        break;
      default:
        q.Text = c.Artists[static_cast<size_t>(song.Featured)] + " " + anyWord;
    }
    out.push_back(std::move(q));
  }
  return out;
}

int QueryCount() {
  const char* e = std::getenv("ZP_TOKEN_BENCH_QUERIES");
  return e && std::atoi(e) > 0 ? std::atoi(e) : 1000;
}

// Rounds over the queries per query row (the recall is taken from the first).
int Rounds() {
  const char* e = std::getenv("ZP_TOKEN_BENCH_ROUNDS");
  return e && std::atoi(e) > 0 ? std::atoi(e) : 3;
}

// ---- one catalogue on the server ----

// What a query row found: per kind the queries whose song was among the first ten, and the times.
struct TEngineRun {
  std::array<int, kKinds> Found{}, Asked{};
  std::vector<double> Ms;
  double P50 = 0, P99 = 0, Max = 0;
  bool Ran = false;
  void Finish() {
    std::sort(Ms.begin(), Ms.end());
    const auto at = [&](double p) {
      return Ms[std::min(Ms.size() - 1, static_cast<size_t>(p * static_cast<double>(Ms.size())))];
    };
    P50 = at(0.5);
    P99 = at(0.99);
    Max = Ms.back();
    Ran = true;
  }
  double Recall(int kind) const { return Asked[kind] ? 100.0 * Found[kind] / Asked[kind] : 0; }
};

struct TTokenBench {
  int Songs;
  TCatalogue Catalogue;
  std::vector<TQuery> Queries;
  std::string DB;
  standin::TMariaDBLink Link;
  standin::TKVNXStandIn Server;
  TOwned<TzpVospaBase> Z;
  sqlite3* Lite = nullptr;
  double BuildMs = 0, LiteBuildMs = 0, FullTextBuildMs = 0, IndexMiB = 0, IndexResidentMiB = 0;
  TEngineRun Ours, Lite5, FullText;

  explicit TTokenBench(int songs)
      : Songs(songs), Catalogue(songs), Queries(MakeQueries(Catalogue, QueryCount())) {
    auto& server = test::TMariaDBInstance::Shared();
    DB = server.CreateDatabase("tokens");
    server.Connect(Link, DB);
    const char* const charset = " DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci";
    Link.Execute(
        std::string("CREATE TABLE artist (artistid BIGINT PRIMARY KEY, name VARCHAR(255), verified INT)") +
        charset);
    Link.Execute(std::string("CREATE TABLE song (songid BIGINT PRIMARY KEY, artistid BIGINT, name "
                             "VARCHAR(255), verified INT)") +
                 charset);
    Link.Execute("CREATE TABLE feat (songid BIGINT, artistid BIGINT, ranking BIGINT, KEY (songid))");
    Link.Execute(
        std::string(
            "CREATE TABLE songtext (songid BIGINT PRIMARY KEY, artist VARCHAR(255), featured VARCHAR(255), "
            "title VARCHAR(255)) ENGINE=InnoDB") +
        charset);
    std::string values;
    const auto& artists = Catalogue.Artists;
    for (size_t a = 0; a < artists.size(); ++a) {
      values +=
          (values.empty() ? "(" : ",(") + std::to_string(a + 1) + "," + Link.Literal(artists[a]) + ",1)";
      if ((a + 1) % 5000 == 0 || a + 1 == artists.size()) {
        Link.Execute("INSERT INTO artist VALUES " + values);
        values.clear();
      }
    }
    std::string feats, texts;
    for (size_t s = 0; s < Catalogue.Songs.size(); ++s) {
      const TSong& song = Catalogue.Songs[s];
      const std::string id = std::to_string(s + 1), artist = std::to_string(song.Artist + 1);
      values += (values.empty() ? "(" : ",(") + id + "," + artist + "," + Link.Literal(song.Title) + ",1)";
      feats += (feats.empty() ? "(" : ",(") + id + "," + artist + ",-1)";
      if (song.Featured >= 0) feats += ",(" + id + "," + std::to_string(song.Featured + 1) + ",1)";
      texts += (texts.empty() ? "(" : ",(") + id + "," +
               Link.Literal(artists[static_cast<size_t>(song.Artist)]) + "," +
               Link.Literal(song.Featured >= 0 ? artists[static_cast<size_t>(song.Featured)] : "") + "," +
               Link.Literal(song.Title) + ")";
      if ((s + 1) % 5000 == 0 || s + 1 == Catalogue.Songs.size()) {
        Link.Execute("INSERT INTO song VALUES " + values);
        Link.Execute("INSERT INTO feat VALUES " + feats);
        Link.Execute("INSERT INTO songtext VALUES " + texts);
        values.clear();
        feats.clear();
        texts.clear();
      }
    }
    GEnvMySQLLive = u"live.db";
    Server.MariaDB = {server.Socket(), server.User(), server.Password(), {{"live.db/roke2", DB}}};
    Server.RecordRequests = false;
    Server.Start();
    GCHSearchEnabled = false;
    Z.reset(NewModel());
  }
  ~TTokenBench() {
    Z.reset();
    if (Lite) sqlite3_close(Lite);
    DeleteFolder(TokenFolder(), true);
    try {
      Link.Execute("DROP DATABASE " + DB);
    } catch (...) {
    }
  }
  TzpVospaBase* NewModel() {
    TzpVospaBase* z = New<TzpVospaBase>();
    z->Settings.Endpoint = IntToStr(Server.Port());
    return z;
  }
};

std::unique_ptr<TTokenBench> gBench;
TTokenBench& Bench(int songs) {
  if (!gBench || gBench->Songs != songs) {
    gBench.reset();
    malloc_trim(0);
    gBench = std::make_unique<TTokenBench>(songs);
  }
  return *gBench;
}

int SongsOf(const benchmark::State& state) {
  return static_cast<int>(state.range(0));
}

// ---- builds ----

void BM_Build_TokenIndex(benchmark::State& state) {
  TTokenBench& b = Bench(SongsOf(state));
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    b.Z->BuildTokenList(nullptr, false, 0);
    b.BuildMs = Ms(std::chrono::steady_clock::now() - t0);
  }
  state.counters["songs"] = b.Songs;
  state.counters["associations"] = static_cast<double>(CountTokenIndex(b.Z->TokenLists).Associations);
}

void BM_Build_SQLiteFTS5(benchmark::State& state) {
  TTokenBench& b = Bench(SongsOf(state));
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    if (b.Lite) sqlite3_close(b.Lite);
    sqlite3_open(":memory:", &b.Lite);
    if (sqlite3_exec(b.Lite,
                     "CREATE VIRTUAL TABLE songs USING fts5(artist, featured, title, tokenize = 'unicode61 "
                     "remove_diacritics 2')",
                     nullptr, nullptr, nullptr) != SQLITE_OK) {
      state.SkipWithError("this SQLite has no FTS5");
      return;
    }
    sqlite3_exec(b.Lite, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(b.Lite, "INSERT INTO songs(rowid, artist, featured, title) VALUES (?, ?, ?, ?)", -1,
                       &ins, nullptr);
    static const std::string none;
    for (size_t s = 0; s < b.Catalogue.Songs.size(); ++s) {
      const TSong& song = b.Catalogue.Songs[s];
      const std::string& artist = b.Catalogue.Artists[static_cast<size_t>(song.Artist)];
      const std::string& featured =
          song.Featured >= 0 ? b.Catalogue.Artists[static_cast<size_t>(song.Featured)] : none;
      sqlite3_bind_int64(ins, 1, static_cast<sqlite3_int64>(s + 1));
      sqlite3_bind_text(ins, 2, artist.data(), static_cast<int>(artist.size()), SQLITE_STATIC);
      sqlite3_bind_text(ins, 3, featured.data(), static_cast<int>(featured.size()), SQLITE_STATIC);
      sqlite3_bind_text(ins, 4, song.Title.data(), static_cast<int>(song.Title.size()), SQLITE_STATIC);
      sqlite3_step(ins);
      sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    sqlite3_exec(b.Lite, "COMMIT", nullptr, nullptr, nullptr);
    b.LiteBuildMs = Ms(std::chrono::steady_clock::now() - t0);
  }
  if (b.BuildMs > 0) state.counters["ours/fts5"] = b.BuildMs / b.LiteBuildMs;
}

void BM_Build_MariaDBFullText(benchmark::State& state) {
  TTokenBench& b = Bench(SongsOf(state));
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    b.Link.Execute("ALTER TABLE songtext ADD FULLTEXT INDEX ft (artist, featured, title)");
    b.FullTextBuildMs = Ms(std::chrono::steady_clock::now() - t0);
  }
  if (b.BuildMs > 0) state.counters["ours/fulltext"] = b.BuildMs / b.FullTextBuildMs;
}

// ---- loading the cache ----

void BM_Load_TokenIndexFromCache(benchmark::State& state) {
  TTokenBench& b = Bench(SongsOf(state));
  double loadMs = 0;
  for (auto _ : state) {
    b.Z.reset(b.NewModel());  // the built index goes first, so that the sizes are the loaded one's
    malloc_trim(0);
    const double before = AllocatedMiB();
    const Int64 residentBefore = ResidentKiB();
    const auto t0 = std::chrono::steady_clock::now();
    if (!b.Z->LoadTokenLists(nullptr)) state.SkipWithError("the cache did not load");
    loadMs = Ms(std::chrono::steady_clock::now() - t0);
    // The time is the load alone: freeing the index built before is not part of it.
    state.SetIterationTime(loadMs / 1000.0);
    malloc_trim(0);
    b.IndexMiB = AllocatedMiB() - before;
    b.IndexResidentMiB = static_cast<double>(ResidentKiB() - residentBefore) / 1024;
  }
  state.counters["index_MiB"] = b.IndexMiB;
  state.counters["index_resident_MiB"] = b.IndexResidentMiB;
  state.counters["resident_MiB"] = static_cast<double>(ResidentKiB()) / 1024;
  state.counters["rebuild/load"] = b.BuildMs / loadMs;
}

// ---- queries ----

// Runs the queries Rounds() times; top10 gives the ids of a query's first ten results.
template <class F>
void RunQueries(benchmark::State& state, TTokenBench& b, TEngineRun& run, F&& top10) {
  run = TEngineRun();
  for (auto _ : state)
    for (int r = 0; r < Rounds(); ++r)
      for (const TQuery& q : b.Queries) {
        const auto t0 = std::chrono::steady_clock::now();
        const std::vector<Int64> ids = top10(q);
        run.Ms.push_back(Ms(std::chrono::steady_clock::now() - t0));
        if (r > 0) continue;
        ++run.Asked[q.Kind];
        if (std::find(ids.begin(), ids.end(), q.SongID) != ids.end()) ++run.Found[q.Kind];
      }
  run.Finish();
  state.counters["p50_ms"] = run.P50;
  state.counters["p99_ms"] = run.P99;
  state.counters["max_ms"] = run.Max;
  for (int k = 0; k < kKinds; ++k) state.counters[std::string("recall_") + kKindNames[k]] = run.Recall(k);
}

// ZP_TOKEN_BENCH_MISSES=n prints the first n queries of each kind whose song ours did not rank among the
// first ten, with the song meant and the first three results (song, score, words).
void PrintMiss(const TTokenBench& b, const TQuery& q, const TKSearchResults& res) {
  const char* e = std::getenv("ZP_TOKEN_BENCH_MISSES");
  static std::array<int, kKinds> printed{};
  if (!e || printed[q.Kind] >= std::atoi(e)) return;
  ++printed[q.Kind];
  const auto name = [&](Int64 id) {
    if (id < 1 || id > static_cast<Int64>(b.Catalogue.Songs.size())) return std::string("?");
    const TSong& s = b.Catalogue.Songs[static_cast<size_t>(id - 1)];
    return b.Catalogue.Artists[static_cast<size_t>(s.Artist)] + " - " + s.Title +
           (s.Featured >= 0 ? " (feat " + b.Catalogue.Artists[static_cast<size_t>(s.Featured)] + ")" : "");
  };
  NativeInt rank = -1;
  for (NativeInt i = 0; i < res.Count; ++i)
    if (res.Results[static_cast<size_t>(i)].SongID == q.SongID) rank = i;
  std::fprintf(stderr, "miss %-12s \"%s\" meant %s, ranked %ld of %ld\n", kKindNames[q.Kind], q.Text.c_str(),
               name(q.SongID).c_str(), static_cast<long>(rank), static_cast<long>(res.Count));
  if (rank >= 0) {
    const TKSearchResult& r = res.Results[static_cast<size_t>(rank)];
    std::fprintf(stderr, "      meant: %.1f %ld %c\n", r.Score, static_cast<long>(r.Words),
                 static_cast<char>(r.Kind));
  }
  for (NativeInt i = 0; i < res.Count && i < 3; ++i) {
    const TKSearchResult& r = res.Results[static_cast<size_t>(i)];
    std::fprintf(stderr, "      %.1f %ld %c %s\n", r.Score, static_cast<long>(r.Words),
                 static_cast<char>(r.Kind), name(r.SongID).c_str());
  }
}

void BM_Query_TokenIndex(benchmark::State& state) {
  TTokenBench& b = Bench(SongsOf(state));
  RunQueries(state, b, b.Ours, [&](const TQuery& q) {
    const TKSearchResults res = b.Z->TokenSearch(UTF8ToString(q.Text), false);
    std::vector<Int64> ids;
    for (NativeInt i = 0; i < res.Count && ids.size() < 10; ++i)
      ids.push_back(res.Results[static_cast<size_t>(i)].SongID);
    if (std::find(ids.begin(), ids.end(), q.SongID) == ids.end()) PrintMiss(b, q, res);
    return ids;
  });
}

void BM_Query_SQLiteFTS5_bm25(benchmark::State& state) {
  TTokenBench& b = Bench(SongsOf(state));
  if (!b.Lite) {
    state.SkipWithError("no FTS5 index");
    return;
  }
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(b.Lite, "SELECT rowid FROM songs WHERE songs MATCH ? ORDER BY bm25(songs) LIMIT 10", -1,
                     &st, nullptr);
  RunQueries(state, b, b.Lite5, [&](const TQuery& q) {
    // Every word a quoted string: all of them must match.
    std::string match;
    for (const auto& w : Split(q.Text)) match += (match.empty() ? "\"" : " \"") + w + "\"";
    sqlite3_bind_text(st, 1, match.data(), static_cast<int>(match.size()), SQLITE_TRANSIENT);
    std::vector<Int64> ids;
    while (sqlite3_step(st) == SQLITE_ROW) ids.push_back(sqlite3_column_int64(st, 0));
    sqlite3_reset(st);
    return ids;
  });
  sqlite3_finalize(st);
}

void BM_Query_MariaDBFullText(benchmark::State& state) {
  TTokenBench& b = Bench(SongsOf(state));
  RunQueries(state, b, b.FullText, [&](const TQuery& q) {
    const auto rows =
        b.Link.Query("SELECT songid FROM songtext WHERE MATCH(artist, featured, title) AGAINST (" +
                     b.Link.Literal(q.Text) + " IN NATURAL LANGUAGE MODE) LIMIT 10");
    std::vector<Int64> ids;
    for (const auto& row : rows.Rows)
      if (row[0]) ids.push_back(std::atoll(row[0]->c_str()));
    return ids;
  });
}

// The figures of the rows above side by side, and whether the goals hold: top-10 recall of ours at
// least FTS5's on every kind but the typo kind (there at least 20 %), p99 at most FTS5's and 50 ms, p50
// at most 5 ms, the loaded index within 1 GiB, the build within 3 times FTS5's.
void BM_Summary(benchmark::State& state) {
  TTokenBench& b = Bench(SongsOf(state));
  for (auto _ : state) {
  }
  if (!b.Ours.Ran || !b.Lite5.Ran) {
    state.SkipWithError("the query rows did not run");
    return;
  }
  bool recall = true;
  std::fprintf(stderr, "\n%d songs, top-10 recall (%%) by kind: ours / FTS5 / FULLTEXT\n", b.Songs);
  for (int k = 0; k < kKinds; ++k) {
    std::fprintf(stderr, "  %-13s %6.1f %6.1f %6.1f\n", kKindNames[k], b.Ours.Recall(k), b.Lite5.Recall(k),
                 b.FullText.Recall(k));
    recall = recall && (k == 3 ? b.Ours.Recall(k) >= 20 : b.Ours.Recall(k) >= b.Lite5.Recall(k));
  }
  std::fprintf(stderr, "  p50 ms        %6.2f %6.2f %6.2f\n", b.Ours.P50, b.Lite5.P50, b.FullText.P50);
  std::fprintf(stderr, "  p99 ms        %6.2f %6.2f %6.2f\n", b.Ours.P99, b.Lite5.P99, b.FullText.P99);
  std::fprintf(stderr, "  build ms      %8.0f %8.0f %8.0f\n", b.BuildMs, b.LiteBuildMs, b.FullTextBuildMs);
  std::fprintf(stderr, "  index MiB %.0f allocated, %.0f resident; peak resident of the process %.0f MiB\n",
               b.IndexMiB, b.IndexResidentMiB, static_cast<double>(PeakResidentKiB()) / 1024);
  const bool latency = b.Ours.P99 <= b.Lite5.P99 && b.Ours.P99 <= 50 && b.Ours.P50 <= 5;
  const bool memory = b.IndexMiB <= 1024 && b.IndexResidentMiB <= 1024;
  const bool build = b.LiteBuildMs > 0 && b.BuildMs <= 3 * b.LiteBuildMs;
  std::fprintf(stderr, "  goals: recall %s, latency %s, memory %s, build %s\n", recall ? "held" : "MISSED",
               latency ? "held" : "MISSED", memory ? "held" : "MISSED", build ? "held" : "MISSED");
  state.counters["goal_recall"] = recall;
  state.counters["goal_latency"] = latency;
  state.counters["goal_memory"] = memory;
  state.counters["goal_build"] = build;
  state.counters["p99_ours/fts5"] = b.Ours.P99 / b.Lite5.P99;
  state.counters["build_ours/fts5"] = b.LiteBuildMs > 0 ? b.BuildMs / b.LiteBuildMs : 0;
  state.counters["peak_resident_MiB"] = static_cast<double>(PeakResidentKiB()) / 1024;
}

// Every row for one catalogue size, then every row for the next (one catalogue on the server at a time).
void RegisterAll() {
  for (const int songs : Sizes()) {
    const auto add = [&](const char* name, void (*fn)(benchmark::State&), bool manual = false) {
      auto* r =
          benchmark::RegisterBenchmark(name, fn)->Arg(songs)->Unit(benchmark::kMillisecond)->Iterations(1);
      if (manual)
        r->UseManualTime();
      else
        r->UseRealTime();
    };
    add("BM_Build_TokenIndex", BM_Build_TokenIndex);
    add("BM_Build_SQLiteFTS5", BM_Build_SQLiteFTS5);
    add("BM_Build_MariaDBFullText", BM_Build_MariaDBFullText);
    add("BM_Load_TokenIndexFromCache", BM_Load_TokenIndexFromCache, true);
    add("BM_Query_TokenIndex", BM_Query_TokenIndex);
    add("BM_Query_SQLiteFTS5_bm25", BM_Query_SQLiteFTS5_bm25);
    add("BM_Query_MariaDBFullText", BM_Query_MariaDBFullText);
    add("BM_Summary", BM_Summary);
  }
}

}  // namespace
}  // namespace zp

int main(int argc, char** argv) {
  zp::RegisterAll();
  return zp::bench::RunMariaDBBenchmarks(argc, argv, [] { zp::gBench.reset(); });
}
