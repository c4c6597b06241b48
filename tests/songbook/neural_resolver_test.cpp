/*
 * Follows a file name through the neural search: it is split into tokens, songs whose names
 * contain them become quick matches, these are sorted by hits and cut to 2000, and a network
 * scores each against four variants of the name. The first tests call the steps in the neural
 * namespace directly, the next ones read weights documents from a temporary folder, and the last
 * ones run the whole path through a TNeuralResolver over stored songs. There the weights and songs
 * must be in place before Make(), which sets the resolver up from them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "data/backend/song_names.h"
#include "foundation/base/utf.h"
#include "foundation/commands/parallel_loops.h"
#include "foundation/strings/conversions.h"
#include "foundation/strings/string_clean.h"
#include "neural_fixture.h"

namespace zp::test {
namespace {

using neural::BuildQuickMatches;
using neural::CutQuickMatches;
using neural::FileNameTokens;

// The expected words pass through the same scrubbing as the tokens, so the cases pin down which
// words are kept and how they are split, not what scrubbing does to them.
std::vector<UnicodeString> Scrubbed(const std::vector<UnicodeString>& words) {
  std::vector<UnicodeString> out;
  for (const UnicodeString& w : words) out.push_back(AIStringScrub(w));
  return out;
}

TEST(NeuralSearch, TokensOfAFileName) {
  struct Case {
    UnicodeString Name;
    std::vector<UnicodeString> Words;  // before scrubbing
  };
  // A token needs at least three bytes: "ab" and "cd" are both dropped, and so is the "AB" that
  // the underscore splits from "Cde". Doubled separators, as in the last case, must not produce
  // empty tokens.
  const Case cases[] = {
      {u"ab cd", {}},
      {u"AB_Cde", {u"Cde"}},
      // Tokens that scrub to nothing would be found in every name.
      {u"!!! ---- Verde", {u"Verde"}},
      // Bytes of UTF-8 count: "é" is two, "éa" three.
      {u"\u00e9 \u00e9a", {u"\u00e9a"}},
      {u"Rio__Verde  Sul", {u"Rio", u"Verde", u"Sul"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUTF8(c.Name));
    EXPECT_EQ(FileNameTokens(c.Name), Scrubbed(c.Words));
  }
}

TEST(NeuralSearch, ALaterNameOfASongCarriesTheHitsOfTheEarlierOnes) {
  // Song 11 scores one hit for "alba" in its first name. Its second name contains both tokens and
  // adds the earlier hit, 1 + 2 = 3. Song 12 has no hit and is left out, and song 13 starts again
  // from zero, so it has 1 and not 4.
  const std::vector<TlocalSong> masters = {
      {11, {u"cu alba - rio", u"cu alba cu brio - rio"}},
      {12, {u"zeta - verde"}},
      {13, {u"brio - canto"}},
  };
  std::vector<TQuickMatch> m = BuildQuickMatches({u"alba", u"brio"}, masters);
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0].SongID, 11);
  EXPECT_EQ(m[0].Hits, 1);
  EXPECT_EQ(m[1].Name, u"cu alba cu brio - rio");
  EXPECT_EQ(m[1].Hits, 3);
  EXPECT_EQ(m[2].SongID, 13);
  neural::SortQuickMatches(m);
  EXPECT_EQ(m[0].Name, u"cu alba cu brio - rio");
  // Equal hits keep their list order.
  EXPECT_EQ(m[1].SongID, 11);
  EXPECT_EQ(m[2].SongID, 13);
  // Without tokens there is nothing to look for, so no song matches; the result is not the whole
  // list.
  EXPECT_TRUE(BuildQuickMatches({}, masters).empty());
}

TEST(NeuralSearch, AtMost2000CandidatesAreSearched) {
  struct Case {
    size_t Count;
    const char16_t* Line;
  };
  const Case cases[] = {{2000, u"f.cdg has 2000 quick matches"},
                        {2001, u"f.cdg has 2001 quick matches (but we'll only search 2000)"}};
  for (const Case& c : cases) {
    std::vector<TQuickMatch> m(c.Count);
    // The marker sits on the last entry. With 2000 entries it survives, while with 2001 it is the
    // one cut off, and the new last entry shows the default id of -1.
    m.back().SongID = 99;
    std::vector<UnicodeString> lines;
    CutQuickMatches(u"f.cdg", m, [&](const UnicodeString& s) { lines.push_back(s); });
    EXPECT_EQ(m.size(), 2000u);
    EXPECT_EQ(m.back().SongID, c.Count == 2000 ? 99 : -1);
    EXPECT_EQ(lines, std::vector<UnicodeString>{c.Line});
  }
}

TEST(NeuralSearch, NameVariants) {
  // The four variants are the scrubbed name, the same without its first word, and both of these
  // again with IgnoreParens applied. Their order matters, since the winner is reported as an index
  // into Texts.
  const neural::TNameVariants v = neural::TNameVariants::Of(u"SC1234 Marlo (Live) Lane");
  const UnicodeString s = AIStringScrub(u"SC1234 Marlo (Live) Lane");
  const UnicodeString second = s.substr(s.find(u' ') + 1);
  EXPECT_EQ(v.Texts[0], s);
  EXPECT_EQ(v.Texts[1], second);
  EXPECT_EQ(v.Texts[2], IgnoreParens(s));
  EXPECT_EQ(v.Texts[3], IgnoreParens(second));
  // No blank: the second variant is the whole name.
  EXPECT_EQ(neural::TNameVariants::Of(u"Marlo").Texts[1], AIStringScrub(u"Marlo"));
}

class NeuralWeights : public ::testing::Test {
 protected:
  void Write(const std::string& json) { std::ofstream(File, std::ios::binary | std::ios::trunc) << json; }
  // Members are initialised in the order of their declaration, so Dir has to stay before File, and
  // File before Path.
  std::filesystem::path Dir = MakeTempDir("weights");
  std::filesystem::path File = Dir / "weights.json";
  UnicodeString Path = PathText(File);
};

TEST_F(NeuralWeights, AMissingOrBrokenDocumentIsOneClearError) {
  struct Case {
    const char* Json;  // nullptr: no file
    const char16_t* Says;
  };
  // The last document is valid JSON but describes a single layer with two inputs, so it must be
  // refused for its shape and not for its syntax.
  const Case cases[] = {
      {nullptr, u"are missing"},
      {"not json", u"is no valid weights document"},
      {"{\"weights\":[[[1],[2]]],\"biases\":[[0]]}", u"needs 38 inputs and one output"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Json ? c.Json : "no file");
    // The document of the previous case must not linger, as the case without a file relies on its
    // absence. Removing a file that does not exist is no error here.
    std::filesystem::remove(File);
    if (c.Json) Write(c.Json);
    try {
      neural::NeedWeights(Path);
      ADD_FAILURE() << "no error";
    } catch (const ENeuralNetwork& e) {
      EXPECT_NE(e.Message().find(Path), UnicodeString::npos) << e.what();
      EXPECT_NE(e.Message().find(c.Says), UnicodeString::npos) << e.what();
    }
  }
}

// While the file is unchanged, NeedWeights hands out the same object, which the pointer comparison
// shows. After a replacement it returns a new one, and the new score proves that the content was
// read again.
TEST_F(NeuralWeights, TheDocumentIsReadOnceAndAgainWhenReplaced) {
  Write(ConstantWeights(BiasFor(0.5f)));
  const auto first = neural::NeedWeights(Path);
  EXPECT_EQ(neural::NeedWeights(Path).get(), first.get());
  // Scoring runs on a copy of the network, so the shared document is left as it was read.
  TNeuralNetwork net = first->Net;
  EXPECT_FLOAT_EQ(neural::ScorePair(net, u"a", u"b", {}), 0.5f);
  // A replacement of the same length, a second later.
  Write(ConstantWeights(BiasFor(0.6f)));
  // With the length unchanged, only the time can give the replacement away. Moving it on by a
  // second keeps the test independent of how finely the file system records times.
  std::filesystem::last_write_time(File, std::filesystem::last_write_time(File) + std::chrono::seconds(1));
  const auto second = neural::NeedWeights(Path);
  EXPECT_NE(second.get(), first.get());
  net = second->Net;
  EXPECT_FLOAT_EQ(neural::ScorePair(net, u"a", u"b", {}), 0.6f);
}

TEST_F(NeuralWeights, ACandidateScoringNothingAboveZeroScoresZero) {
  // With a constant bias of -0.5, every variant scores tanh(-0.5), about -0.46. The best score
  // starts at zero and is never beaten, so the result is 0 and the winner is reset from 7 to the
  // first variant.
  Write(ConstantWeights(-0.5));
  TNeuralNetwork net = neural::ReadWeights(Path);
  size_t winner = 7;
  EXPECT_EQ(neural::ScoreCandidate(net, neural::TNameVariants::Of(u"x y"), u"x y", {}, &winner), 0.0f);
  EXPECT_EQ(winner, 0u);
}

// A candidate's score and winning variant are those of scoring all four variants in order (the first
// strictly higher score wins), whether or not some variants repeat earlier ones.
TEST_F(NeuralWeights, ACandidateScoresTheBestOfAllFourVariants) {
  // Mixed signs and sizes let the variants of a name score differently. For example, input 9 gets
  // 0.04 * 2 = 0.08 and input 10 gets -0.03 * 3 = -0.09; inputs 1 and 3 are then set by hand.
  std::array<double, 38> w{};
  for (size_t k = 0; k < w.size(); ++k) w[k] = (k % 3 == 0 ? 0.04 : -0.03) * static_cast<double>(k % 7);
  w[1] = 1.5;
  w[3] = 0.7;
  Write(WeightsJson(w, -0.4));
  TNeuralNetwork net = neural::ReadWeights(Path);
  // "Marlo" has neither a blank nor parentheses, so its variants repeat one another, and the empty
  // name covers the case with no text at all.
  const char16_t* const names[] = {u"SC1234 Marlo (Live) Lane",
                                   u"SC1234 Marlo Lane",
                                   u"Marlo",
                                   u"Marlo (Live)",
                                   u"(Live) Marlo Lane",
                                   u""};
  const char16_t* const candidates[] = {u"marlo lane", u"marlo lane live", u"sc1234 marlo", u"other song",
                                        u"m"};
  for (const char16_t* name : names)
    for (const char16_t* candidate : candidates) {
      SCOPED_TRACE(StringToUTF8(UnicodeString(name) + u" / " + candidate));
      const neural::TNameVariants v = neural::TNameVariants::Of(name);
      Single best = 0;
      size_t win = 0;
      for (size_t i = 0; i < 4; ++i) {
        const Single s = neural::ScorePair(net, v.Texts[i], candidate, {});
        // The comparison is strict, so on equal scores the earlier variant stays the winner, and
        // scores of zero or less leave the winner at 0.
        if (s > best) {
          best = s;
          win = i;
        }
      }
      // 9 is no valid index, so a winner that was not written would be noticed.
      size_t winner = 9;
      EXPECT_EQ(neural::ScoreCandidate(net, v, candidate, {}, &winner), best);
      EXPECT_EQ(winner, win);
    }
}

// Runs the resolver on weights whose score is tanh(3 * similarity), so an identical name reaches
// tanh(3), about 0.995. A test that needs other weights stores them before it calls Make().
class NeuralResolver : public NeuralFixture {
 protected:
  void SetUp() override {
    NeuralFixture::SetUp();
    Weights(SimilarityWeights(3, 0));
  }
  void TearDown() override {
    // The resolver has to go before the base fixture takes down what it was configured with. R is
    // null when a test made none or its set-up threw.
    if (R) R->Free();
    NeuralFixture::TearDown();
  }
  TNeuralResolver* Make() {
    R = New<TNeuralResolver>([this](TzpVospaBase* z) {
      Configure(z);
      z->WeightsFolder = PathText(Folder);
    });
    return R;
  }
  TQuickMatch Resolve(const UnicodeString& name) {
    return R->Resolve(name, [this](const UnicodeString& s) {
      // Resolves may run on several threads at once and share Logged, so each line is added under
      // the lock.
      std::lock_guard<std::mutex> g(LogLock);
      Logged.push_back(s);
    });
  }
  TNeuralResolver* R = nullptr;
};

TEST_F(NeuralResolver, TheMostSimilarVerifiedSongWins) {
  const Int64 lane = Verified("Qv Marlo", "Brightwater Lane");
  Verified("Qv Marlo", "Brightwater Road");
  SongOf(Artist("Qv Marlo"), "Brightwater Lane Live", 0);  // not verified: no candidate
  Make();
  const UnicodeString name = u"Qv Marlo - Brightwater Lane";
  // The expected certainty of tanh(3) holds only if the name compares as fully equal to itself, so
  // this is settled first.
  ASSERT_EQ(NamesSimilarity(AIStringScrub(name), AIStringScrub(name)), 1.0);
  const TQuickMatch m = Resolve(name);
  EXPECT_EQ(m.SongID, lane);
  EXPECT_EQ(m.Name, AIStringScrub(name));
  // tanh(3 * levr) with levr 1 for the identical first variant.
  EXPECT_EQ(m.Certainty, NeuralTanh(3.0f));
  EXPECT_TRUE(LoggedLine(name + u" has 2 quick matches"));
  EXPECT_TRUE(LoggedLine(u">>quick>> " + FloatPrecision(NeuralTanh(3.0f), 8) + u" " + AIStringScrub(name) +
                         u" = " + AIStringScrub(name)));
  EXPECT_TRUE(LoggedLine(name + u" has finished checking quick matches"));
}

TEST_F(NeuralResolver, NoTokenOfThreeBytesFindsNothing) {
  Verified("Qv Ab", "Cd");
  Make();
  // "Ab", "Cd" and "ef" have two bytes each, so no token is left, and the stored song is not found
  // although its name contains two of them.
  const TQuickMatch m = Resolve(u"Ab Cd_ef");
  EXPECT_EQ(m.SongID, -1);
  EXPECT_EQ(m.Certainty, 0.0f);
  EXPECT_TRUE(LoggedLine(u"Ab Cd_ef has 0 quick matches"));
}

TEST_F(NeuralResolver, ACandidateThatNeverScoresAboveZeroNeverWins) {
  Weights(ConstantWeights(-1));
  Verified("Qv Tamsin", "Orchard Gate");
  Make();
  // The song is found as a quick match but scores tanh(-1), about -0.76. That does not beat zero,
  // so the result stays an empty match with id -1.
  const TQuickMatch m = Resolve(u"Qv Tamsin - Orchard Gate");
  EXPECT_EQ(m.SongID, -1);
  EXPECT_TRUE(m.Name.empty());
  EXPECT_EQ(m.Hits, 0);
  EXPECT_TRUE(LoggedLine(u"Qv Tamsin - Orchard Gate has 1 quick matches"));
}

TEST_F(NeuralResolver, ASongOfTwoArtistsMatchesThroughEitherName) {
  const Int64 hymn = Verified("Qv Dorn", "Saltmarsh Hymn", {"Qv Pell"});
  Make();
  // A song with two artists can be found under the first name alone or under both together. Each
  // form equals a stored name exactly, hence the full certainty for both.
  for (const char16_t* name : {u"Qv Dorn - Saltmarsh Hymn", u"Qv Dorn Qv Pell - Saltmarsh Hymn"}) {
    const TQuickMatch m = Resolve(name);
    EXPECT_EQ(m.SongID, hymn) << StringToUTF8(name);
    EXPECT_EQ(m.Certainty, NeuralTanh(3.0f));
  }
}

TEST_F(NeuralResolver, AddNewSongFileExtendsAnEntryOrAddsOne) {
  const Int64 gate = Verified("Qv Yarrow", "Tinder Gate");
  Make();
  const size_t entries = R->MasterSongs.size();
  R->AddNewSongFile(gate, u"Qv Yarrow - Tinder Gate (Remix)");
  EXPECT_EQ(R->MasterSongs.size(), entries);
  const auto it = std::find_if(R->MasterSongs.begin(), R->MasterSongs.end(),
                               [&](const TlocalSong& s) { return s.ID == gate; });
  ASSERT_NE(it, R->MasterSongs.end());
  EXPECT_EQ(it->Names.back(), AIStringScrub(u"Qv Yarrow - Tinder Gate (Remix)"));
  // This id has no entry yet, so a new one is added, and the next resolve finds it without setting
  // the resolver up again.
  R->AddNewSongFile(gate + 1000000, u"Qv Yarrow - Kettle Moor");
  EXPECT_EQ(R->MasterSongs.size(), entries + 1);
  EXPECT_EQ(Resolve(u"Qv Yarrow - Kettle Moor").SongID, gate + 1000000);
}

TEST_F(NeuralResolver, ResolvesRunTogetherBesideAnAddedSong) {
  const Int64 lane = Verified("Qv Oriel", "Copper Lane");
  // The many similar names give each resolve a long candidate list, so that the resolves overlap
  // with the addition.
  for (int i = 0; i < 120; ++i) Verified("Qv Oriel", "Copper Lane Take " + std::to_string(i));
  Make();
  std::atomic<int> right{0};
  // The outer loop's commands wait for the inner evaluation commands of each resolve.
  ForX(0, 12, 1,
       [&](Int64 i) {
         if (i == 5) {
           R->AddNewSongFile(lane + 2000000, u"Qv Oriel - Copper Mill");
           return;
         }
         right += Resolve(u"Qv Oriel - Copper Lane").SongID == lane;
       },
       {fxNoCPUExpense, fxRaiseExceptions});
  // Of the twelve rounds one adds a song, which leaves eleven resolves, and each must still find
  // the exact name.
  EXPECT_EQ(right.load(), 11);
  EXPECT_EQ(Resolve(u"Qv Oriel - Copper Mill").SongID, lane + 2000000);
}

TEST_F(NeuralResolver, AMissingWeightsDocumentFailsTheSetUp) {
  std::filesystem::remove(Folder / "weights.json");
  // The exception leaves Make() before R is assigned, so TearDown has nothing to free.
  EXPECT_THROW(Make(), ENeuralNetwork);
  R = nullptr;
}

}  // namespace
}  // namespace zp::test
