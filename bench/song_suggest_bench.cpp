// The song suggestion and its network:
// - SuggestSongAI for 100 generated karaoke file names over 100,000 verified songs on a private MariaDB
//   server through the stand-in back end, against the same candidate queries alone (captured from the
//   stand-in's request log and sent again on the same kind of connection): scoring must stay cheap next
//   to the query;
// - FeedForward of a 38-input network with two hidden layers (38-24-12-1) against a plain loop of the
//   same multiply-adds and tanh in single precision.
#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/backend/name_pair_features.h"
#include "data/backend/neural_network.h"
#include "data/backend/tarn_base.h"
#include "data/middleware/backend_environment.h"
#include "foundation/base/utf.h"
#include "kvnx_standin.h"
#include "support/mariadb_bench_env.h"
#include "support/mariadb_instance.h"
#include "support/test_env.h"

namespace zp {
namespace {

// Both table sizes have to be multiples of 5,000, because the fill loops send their rows only when
// the counter reaches such a multiple. With 20,000 artists each one gets 5 songs.
constexpr int kSongs = 100000;
constexpr int kArtists = 20000;
constexpr int kNames = 100;

// Pronounceable made-up words, so that a search word matches a few songs rather than all of them.
std::string Word(std::mt19937& rng, int syllables) {
  // The draw below takes its remainder by 20, the number of parts here, so the two have to change
  // together. Each part starts with a lower-case ASCII letter, which the capitalising step relies
  // on.
  static const char* kParts[] = {"ka",  "lo",  "mir", "tes", "van", "qui", "dor", "pel", "zu", "rag",
                                 "nof", "bel", "tri", "sam", "ox",  "wen", "gal", "fyr", "hu", "jot"};
  std::string w;
  for (int i = 0; i < syllables; ++i) w += kParts[rng() % 20];
  w[0] = static_cast<char>(w[0] - 'a' + 'A');
  return w;
}

// Builds the JSON text of a network with random weights and biases. Each weight matrix has one row
// per input and one column per neuron, so sizes 38, 24, 12, 1 give matrices of 38x24, 24x12 and
// 12x1 and bias lists of 24, 12 and 1.
std::string NetworkDocument(std::mt19937& rng, const std::vector<int>& sizes) {
  std::uniform_real_distribution<double> d(-0.3, 0.3);
  std::string weights, biases;
  for (size_t k = 1; k < sizes.size(); ++k) {
    std::string m, b;
    for (int j = 0; j < sizes[k - 1]; ++j) {
      std::string row;
      for (int i = 0; i < sizes[k]; ++i) row += (i ? "," : "") + std::to_string(d(rng));
      m += (j ? ",[" : "[") + row + "]";
    }
    for (int i = 0; i < sizes[k]; ++i) b += (i ? "," : "") + std::to_string(d(rng));
    weights += (k > 1 ? ",[" : "[") + m + "]";
    biases += (k > 1 ? ",[" : "[") + b + "]";
  }
  return "{\"weights\": [" + weights + "], \"biases\": [" + biases + "]}";
}

// Member order matters at destruction: Tarn is declared after Server and Link, so it goes first,
// while the server it talks to still exists.
struct TSuggestBackEnd {
  std::string DB;
  standin::TMariaDBLink Link;
  standin::TKVNXStandIn Server;
  TOwned<TzpTarnBase> Tarn;
  std::vector<UnicodeString> Names;
  std::vector<UnicodeString> Queries;

  TSuggestBackEnd() {
    auto& server = test::TMariaDBInstance::Shared();
    DB = server.CreateDatabase("suggest");
    server.Connect(Link, DB);
    GEnvMySQLLive = u"live.db";
    Server.MariaDB = {server.Socket(), server.User(), server.Password(), {{"live.db/roke2", DB}}};
    Server.Start();
    Tarn.reset(New<TzpTarnBase>());
    Tarn->Settings.Endpoint = IntToStr(Server.Port());
    const auto folder = test::MakeTempDir("weights");
    Tarn->WeightsFolder = UTF8ToString(folder.string());
    // One fixed-seed generator feeds the weights, the names and the choice of songs in turn, so an
    // added or removed draw changes everything generated after it.
    std::mt19937 rng(7);
    {
      // The inner scope closes the file, and so writes it out in full, before the first suggestion
      // is asked for.
      std::ofstream out(folder / "weights.txt");
      out << NetworkDocument(rng, {38, 24, 12, 1});
      if (!out) throw std::runtime_error("cannot write " + (folder / "weights.txt").string());
    }

    Link.Execute("CREATE TABLE artist (artistid BIGINT PRIMARY KEY, name VARCHAR(255), verified INT)");
    Link.Execute(
        "CREATE TABLE song (songid BIGINT PRIMARY KEY, artistid BIGINT, name VARCHAR(255), verified INT, "
        "featnames VARCHAR(255))");
    std::vector<std::string> artists;
    std::string values;
    for (int a = 1; a <= kArtists; ++a) {
      artists.push_back(Word(rng, 3) + " " + Word(rng, 3));
      // Generated names hold only letters and a blank, so they can stand in SQL quotes without
      // escaping.
      values += (values.empty() ? "(" : ",(") + std::to_string(a) + ",'" + artists.back() + "',1)";
      if (a % 5000 == 0) {
        Link.Execute("INSERT INTO artist VALUES " + values);
        values.clear();
      }
    }
    std::vector<std::string> titles;
    for (int s = 1; s <= kSongs; ++s) {
      titles.push_back(Word(rng, 3) + " " + Word(rng, 2));
      // Song s belongs to artist 1 + s % 20,000: song 1 to artist 2, song 20,000 to artist 1. The
      // remainder keeps the id within 1 to 20,000.
      values += (values.empty() ? "(" : ",(") + std::to_string(s) + "," + std::to_string(1 + s % kArtists) +
                ",'" + titles.back() + "',1,'')";
      if (s % 5000 == 0) {
        Link.Execute("INSERT INTO song VALUES " + values);
        values.clear();
      }
    }
    // File names of catalogue songs, written as karaoke files are: underscores, a "(karaoke)" tag.
    for (int i = 0; i < kNames; ++i) {
      const int s = 1 + static_cast<int>(rng() % kSongs);
      // The artist id less one is s % kArtists, the index in the zero-based vector, while the
      // title of song s is at s - 1. Both have to follow the id formula of the insert above, or
      // the file name would pair an artist with another artist's song.
      std::string artist = artists[static_cast<size_t>(s % kArtists)];
      for (char& c : artist)
        if (c == ' ') c = '_';
      Names.push_back(UTF8ToString(artist + " - " + titles[static_cast<size_t>(s - 1)] + " (karaoke)"));
    }
    // One untimed pass over the names puts their candidate queries in the request log. The loop
    // after it keeps the requests whose first value contains the song and artist join.
    for (const auto& n : Names) Tarn->SuggestSongAI(0, n);
    for (const auto& q : Server.Requests())
      if (!q.Values.empty() &&
          q.Values[0].AsString().find(u"from song s join artist a") != UnicodeString::npos)
        Queries.push_back(q.Values[0].AsString());
  }
};

std::unique_ptr<TSuggestBackEnd> gBackEnd;

// Builds the back end on first use, which happens ahead of the timed loops, and shares it between
// the two database benchmarks. A run of the network benchmarks alone never fills the tables.
TSuggestBackEnd& BackEnd() {
  if (!gBackEnd) gBackEnd = std::make_unique<TSuggestBackEnd>();
  return *gBackEnd;
}

void BM_SuggestSongAI(benchmark::State& state) {
  TSuggestBackEnd& b = BackEnd();
  Int64 found = 0;
  for (auto _ : state)
    for (const auto& n : b.Names) found += b.Tarn->SuggestSongAI(0, n).SongID != 0 ? 1 : 0;
  state.SetItemsProcessed(state.iterations() * kNames);
  // Average number of names per pass that got a non-zero SongID, at most 100: 300 hits over 4
  // passes give 75.
  state.counters["suggested"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SuggestSongAI)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_CandidateQueriesAlone(benchmark::State& state) {
  TSuggestBackEnd& b = BackEnd();
  // The comparison holds only with one query for each name. On any other count the error keeps the
  // timed loop from running.
  if (b.Queries.size() != static_cast<size_t>(kNames)) state.SkipWithError("the queries were not captured");
  Int64 rows = 0;
  for (auto _ : state)
    for (const auto& q : b.Queries) {
      // The connection holder is taken anew for each query, so the cost of getting it is part of
      // the measured time.
      TDBHolder db = b.Tarn->NeedRWH(nrSocial, 0);
      rows += db->o()->ReadQueryH(q)->o()->GetRowCount();
    }
  state.SetItemsProcessed(state.iterations() * kNames);
  // Rows of all 100 queries together, averaged per pass, not rows per query.
  state.counters["candidates"] = static_cast<double>(rows) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_CandidateQueriesAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// Shared by the two network benchmarks. The first size has to match the 38 inputs of the plain
// loop.
const std::vector<int> kShape = {38, 24, 12, 1};

void BM_FeedForward(benchmark::State& state) {
  std::mt19937 rng(11);
  TNeuralNetwork net;
  net.ConfigureFromKerasOutput(UTF8ToString(NetworkDocument(rng, kShape)));
  const TTrainingData d = TTrainingData::Compare(u"Doctor Quill - Night Fall", u"Doctor Quil - Nightfall");
  // The inputs are set once, outside the timing, so the loop measures repeated forward passes over
  // the same values.
  d.ToNeuralNet(net, TAnalStreakData{});
  for (auto _ : state) benchmark::DoNotOptimize(net.FeedForward());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FeedForward);

// The same layers as flat arrays: one float multiply-add per weight and tanhf per neuron.
void BM_PlainLoopReference(benchmark::State& state) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> dist(-0.3f, 0.3f);
  std::vector<std::vector<float>> w(kShape.size()), b(kShape.size());
  for (size_t k = 1; k < kShape.size(); ++k) {
    // One flat block per layer, 912, 288 and 12 weights, or 1,212 multiply-adds and 37 tanh calls
    // a pass. Index 0 stays empty because the input layer has no weights.
    w[k].resize(static_cast<size_t>(kShape[k] * kShape[k - 1]));
    for (auto& x : w[k]) x = dist(rng);
    b[k].resize(static_cast<size_t>(kShape[k]));
    for (auto& x : b[k]) x = dist(rng);
  }
  std::vector<float> in(38), out;
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(i % 7) * 0.25f;
  for (auto _ : state) {
    std::vector<float>* cur = &in;
    std::vector<float> layer;
    for (size_t k = 1; k < kShape.size(); ++k) {
      const size_t n = cur->size(), m = static_cast<size_t>(kShape[k]);
      out.assign(m, 0.0f);
      for (size_t i = 0; i < m; ++i) {
        float s = b[k][i];
        // The weights of neuron i lie side by side from i * n on, so the inner loop reads memory
        // in order.
        for (size_t j = 0; j < n; ++j) s += w[k][i * n + j] * (*cur)[j];
        out[i] = std::tanh(s);
      }
      // Results are written to out while cur is still being read; the swap then makes them the
      // next layer's input. The vector in is never written, so each pass starts from the same
      // values.
      layer.swap(out);
      cur = &layer;
    }
    benchmark::DoNotOptimize((*cur)[0]);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainLoopReference);

}  // namespace
}  // namespace zp

// The callback destroys the back end explicitly instead of leaving it to static destruction. If no
// benchmark built it, the reset does nothing.
int main(int argc, char** argv) {
  return zp::bench::RunMariaDBBenchmarks(argc, argv, [] { zp::gBackEnd.reset(); });
}
