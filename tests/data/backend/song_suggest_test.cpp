// The name-pair features, the song suggestion over verified catalogue songs on MariaDB (through the
// stand-in) scored by a weight document of the test's own, the song look-up, and the object's HTTP with
// its pacing, against a loopback HTTP peer.
#include <gtest/gtest.h>

#include <atomic>
#include <bit>

#include "data/backend/name_pair_features.h"
#include "data/backend/neural_network.h"
#include "foundation/base/utf.h"
#include "support/http_test_peer.h"
#include "tarn_fixture.h"

namespace zp::test {
namespace {

// Two names with no run in common pin down the input layout: 0 to 5 hold the distances and length
// ratios, 6 to 21 hold the eight runs of s as pairs of length and frequency, and the pairs for ns
// start at 22.
TEST(NamePairFeatures, NamesThatShareNothingGiveEmptyRunsAndZeroFrequencies) {
  const TTrainingData d = TTrainingData::Compare(u"qqqq", u"zzz");
  for (const auto& s : d.s) EXPECT_TRUE(s.empty());
  EXPECT_EQ(d.levtok, 0);
  const TAnalStreakData empty;
  const auto v = d.Inputs(empty);
  EXPECT_EQ(v[0], static_cast<Single>(d.lev));
  EXPECT_EQ(v[1], d.levr);
  EXPECT_EQ(v[2], 0.0f);
  EXPECT_EQ(v[3], d.levrtok);
  EXPECT_EQ(v[4], d.lenratio);
  EXPECT_EQ(v[5], d.invlenratio);
  for (size_t k = 0; k < 8; ++k) {
    EXPECT_EQ(v[6 + 2 * k], 0.0f);
    EXPECT_EQ(v[7 + 2 * k], 1.0f) << "a run shorter than 3 characters counts as 1.0";
  }
  // An empty ns[0] would leave the frequency check below with only the short-run case, so the test
  // stops here instead.
  ASSERT_FALSE(d.ns[0].empty());
  EXPECT_EQ(v[22], static_cast<Single>(d.ns[0].size()));
  EXPECT_EQ(v[23], d.ns[0].size() < 3 ? 1.0f : 0.0f) << "no statistics: frequency 0";

  // A scrubbed name that comes out empty: the ratio that divides by its length is 0.
  const TTrainingData e = TTrainingData::Compare(u"", u"abc");
  EXPECT_EQ(e.lenratio, 0.0f);
  EXPECT_EQ(e.invlenratio, 0.0f);

  TNeuralNetwork net;
  d.ToNeuralNet(net, empty);
  // Each input neuron takes one feature as its Inputs[0]. The count is asserted first because
  // Neurons[22] is indexed next.
  ASSERT_EQ(net.Layers[0].GetNeuronCount(), 38);
  EXPECT_EQ(net.Layers[0].Neurons[22].Inputs[0], v[22]);
}

// The rows go in already in ascending streak order (abc, mno, xyz), which the look-up counts on. A
// streak that is not found counts as 1, not 0.
TEST(NamePairFeatures, StreakFrequenciesComeFromTheSortedRows) {
  TAnalStreakData stats;
  auto* rs = New<TSERowSet>();
  rs->AddField()->Name = u"streak";
  rs->AddField()->Name = u"cnt";
  const std::pair<const char16_t*, Int64> rows[] = {{u"abc", 5}, {u"mno", 7}, {u"xyz", 2}};
  for (size_t i = 0; i < 3; ++i) {
    rs->AddRow(false);
    // MarshalValues takes the column first and then the row: column 0 is the streak, column 1 its
    // count.
    rs->MarshalValues(0, static_cast<Int64>(i), Variant(UnicodeString(rows[i].first)));
    rs->MarshalValues(1, static_cast<Int64>(i), Variant(rows[i].second));
  }
  EXPECT_EQ(stats.GetStreakFreq(u"abc"), 1) << "no rows yet";
  stats.Rows = MakeHolder(rs);
  // MaxCount is the divisor of the normalized frequency: abc has 5 of 10, so 0.5.
  stats.MaxCount = 10;
  EXPECT_EQ(stats.GetStreakFreq(u"mno"), 7);
  EXPECT_EQ(stats.GetStreakFreq(u"xyz"), 2);
  EXPECT_EQ(stats.GetStreakFreq(u"nope"), 1);
  EXPECT_DOUBLE_EQ(stats.GetStreakFreqNormalized(u"abc"), 0.5);
  // A MaxCount of 0 must give 0 rather than a division by zero.
  stats.MaxCount = 0;
  EXPECT_EQ(stats.GetStreakFreqNormalized(u"abc"), 0.0);
}

// A network of the 38 inputs whose weights are all 0: every pair scores NeuralTanh(bias).
std::string FlatNetwork(double bias) {
  std::string rows;
  // One row per input, each with a single weight for the single output neuron; the comma precedes
  // every row but the first.
  for (int i = 0; i < 38; ++i) rows += std::string(i ? "," : "") + "[0]";
  return "{\"weights\": [[" + rows + "]], \"biases\": [[" + std::to_string(bias) + "]]}";
}

// Only song 10 can be suggested: song 11 is unverified itself, and song 12 belongs to an
// unverified artist. SetUp names the weight folder but writes no document, so a test must call
// Weights before it asks for a suggestion, or the file cannot be opened.
class SongSuggest : public TarnFixture {
 protected:
  void SetUp() override {
    TarnFixture::SetUp();
    Start();
    Folder = MakeTempDir("weights");
    Tarn->WeightsFolder = PathText(Folder);
    Tarn->OnLog = [this](const UnicodeString& line) {
      // The lock is shared with Count, so a line logged from another thread cannot change Lines
      // while it is being searched.
      std::lock_guard<std::mutex> g(LogLock);
      Lines.push_back(line);
    };
    MasterLink.Execute("CREATE TABLE artist (artistid BIGINT PRIMARY KEY, name VARCHAR(255), verified INT)");
    MasterLink.Execute(
        "CREATE TABLE song (songid BIGINT PRIMARY KEY, artistid BIGINT, name VARCHAR(255), verified INT, "
        "featnames VARCHAR(255))");
    MasterLink.Execute("INSERT INTO artist VALUES (1, 'Doctor Quill', 1), (2, 'Quill Unverified', 0)");
    MasterLink.Execute(
        "INSERT INTO song VALUES (10, 1, 'Night Fall', 1, 'feat. Nobody'), (11, 1, 'Night Fall Demo', 0, "
        "''), "
        "(12, 2, 'Night Fall', 1, '')");
  }
  // A second call replaces the document, and the next suggestion is scored with the new bias; the
  // low-score test depends on that.
  void Weights(double bias) { WriteFileBytes(Folder / "weights.txt", FlatNetwork(bias)); }
  // Counts lines, not occurrences: a line that holds the text twice adds 1.
  size_t Count(UnicodeStringView containing) {
    std::lock_guard<std::mutex> g(LogLock);
    size_t n = 0;
    for (const auto& l : Lines) n += l.find(containing) != UnicodeString::npos ? 1 : 0;
    return n;
  }
  std::filesystem::path Folder;
  std::mutex LogLock;
  std::vector<UnicodeString> Lines;
};

TEST_F(SongSuggest, AVerifiedSongIsSuggestedWithTheNetworksCertainty) {
  Weights(1.8318);
  // The underscore and the trailing "(karaoke)" must not keep the words from finding the catalogue
  // song.
  const TArtAndSong r = Tarn->SuggestSongAI(0, u"Doctor_Quill - Night Fall (karaoke)");
  EXPECT_EQ(r.SongID, 10);
  EXPECT_EQ(r.Artist, u"Doctor Quill");
  EXPECT_EQ(r.Song, u"Night Fall");
  // The certainty is a single-precision result widened to double. The expected value takes the
  // same path from 1.8318f, so exact equality holds.
  EXPECT_EQ(r.Certainty, static_cast<double>(NeuralTanh(1.8318f)));
  EXPECT_EQ(Statements(u"from song s join artist a").size(), 1u);
  EXPECT_EQ(Count(u">>better>> 0.95000190"), 1u);
  EXPECT_EQ(Count(u"has 1 quick matches"), 1u) << "the unverified song and artist take no part";
  EXPECT_EQ(Count(u"has finished checking quick matches"), 1u);
}

TEST_F(SongSuggest, ShortWordsMakeNoQueryAndLowScoresSuggestNothing) {
  Weights(1.8318);
  // The longest word here has four letters, and no song query is sent at all. The weights are in
  // place, so the empty result comes from the search and not from a score.
  const TArtAndSong none = Tarn->SuggestSongAI(0, u"Abba - My Way");
  EXPECT_EQ(none.SongID, 0);
  EXPECT_TRUE(none.Artist.empty());
  EXPECT_TRUE(Statements(u"from song s join artist a").empty());

  Weights(1.0);  // NeuralTanh(1) is about 0.76: below the 0.9 a suggestion needs
  EXPECT_EQ(Tarn->SuggestSongAI(0, u"Doctor_Quill - Night Fall").SongID, 0);
}

TEST_F(SongSuggest, AScoreAboveTheEarlyStopEndsTheScan) {
  MasterLink.Execute("INSERT INTO song VALUES (13, 1, 'Nightfall Again', 1, '')");
  Weights(2.65);  // about 0.990, above 0.985
  const TArtAndSong r = Tarn->SuggestSongAI(0, u"Doctor Quill - Nightfall");
  // Either candidate may be read first and both score the same, so no particular id is expected.
  EXPECT_NE(r.SongID, 0);
  EXPECT_EQ(Count(u"has 2 quick matches"), 1u);
  // Scoring one candidate logs four comparisons, so a scan that went on to the second would log
  // more than 4.
  EXPECT_EQ(Count(u" vs. "), 4u) << "the second candidate is never scored";
}

TEST_F(SongSuggest, AMissingWeightDocumentRaises) {
  EXPECT_THROW(Tarn->SuggestSongAI(0, u"Doctor_Quill - Night Fall"), EFOpenError);
  // The file now opens, but it has no biases and a single weight, so the failure moves from
  // opening the file to building the network.
  WriteFileBytes(Folder / "weights.txt", "{\"weights\": [[[1]]]}");
  EXPECT_THROW(Tarn->SuggestSongAI(0, u"Doctor_Quill - Night Fall"), ENeuralNetwork);
}

TEST_F(SongSuggest, OneSongWithItsArtist) {
  IPtr<IHolder<TSERowSet>> r = Tarn->GetArtistAndSong(10);
  ASSERT_EQ(r->o()->GetRowCount(), 1);
  EXPECT_EQ(r->o()->GetValuesByFieldName(u"artist", 0).AsString(), u"Doctor Quill");
  EXPECT_EQ(r->o()->GetValuesByFieldName(u"song", 0).AsString(), u"Night Fall");
  EXPECT_EQ(r->o()->GetValuesByFieldName(u"artistid", 0).AsInt64(), 1);
  EXPECT_EQ(r->o()->GetValuesByFieldName(u"featnames", 0).AsString(), u"feat. Nobody");
}

TEST_F(SongSuggest, HttpIsLoggedAndPacedOnTheObjectsClock) {
  THttpPeer peer;
  // The handlers run on the peer's threads while the test body reads seen, so both sides take this
  // lock.
  std::mutex seenLock;
  std::vector<std::string> seen;
  peer.S().Get("/page", [&](const httplib::Request&, httplib::Response& res) {
    res.set_header("Set-Cookie", "sid=abc; Path=/");
    res.set_content("hello", "text/plain");
    std::lock_guard<std::mutex> g(seenLock);
    seen.push_back("GET");
  });
  peer.S().Post("/form", [&](const httplib::Request& req, httplib::Response& res) {
    // 1500 bytes make the logged size long enough to need a thousands separator, checked as
    // "1,500" below.
    res.set_content(std::string(1500, 'x'), "text/plain");
    std::lock_guard<std::mutex> g(seenLock);
    seen.push_back("POST " + req.get_header_value("Content-Type") + " " + req.body);
  });
  peer.Start();

  Tarn->GetIntervalMs = 200;
  THTTPResults a = Tarn->Get(peer.URL("/page?x=`1`"));
  EXPECT_EQ(a.ResultCode, 200);
  EXPECT_EQ(a.Content, u"hello");
  EXPECT_TRUE(Sleeps.empty()) << "the first get waits for nothing";
  Tarn->Get(peer.URL("/page"));
  EXPECT_EQ(Sleeps, std::vector<Int64>{200}) << "the clock stood still: the whole interval is waited";
  // Now counts in days, so 1/86400 is 1000 ms, well past the 200 ms interval.
  Now += 1.0 / 86400.0;  // one second later no wait is due
  Tarn->Get(peer.URL("/page"));
  EXPECT_EQ(Sleeps.size(), 1u);

  THTTPResults p = Tarn->Post(peer.URL("/form"), u"a=1&b=two");
  EXPECT_EQ(p.ResultCode, 200);
  {
    std::lock_guard<std::mutex> g(seenLock);
    // Three gets and one post make four entries, which puts the post at index 3.
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[3], "POST application/x-www-form-urlencoded a=1&b=two");
  }
  EXPECT_EQ(Count(u"GET http://"), 3u);
  EXPECT_EQ(Count(u"x=``1``"), 1u) << "backquotes are doubled for the console";
  // Only /page sets a cookie, so the post adds no cookie block to the three from the gets.
  EXPECT_EQ(Count(u"---cookies---"), 3u);
  EXPECT_EQ(Count(u" sid=abc; Path=/"), 3u);
  EXPECT_EQ(Count(u"data a=1&b=two"), 1u);
  EXPECT_EQ(Count(u"size: 1,500"), 1u);
}

}  // namespace
}  // namespace zp::test
