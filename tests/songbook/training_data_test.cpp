// The name matcher's training data on the upgraded schema: the pairs BuildTrainingData writes and what a
// failure leaves, the feature file (its header, its lines per pair, the values the network is fed), the
// training run of the project's own script installing a network that separates its training pairs and
// that the song suggestion then answers from, the failing runs that leave the installed weights, and the
// upkeep of raw book files around automatic filing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

#include "curation_fixture.h"
#include "data/backend/name_pair_features.h"
#include "data/backend/neural_network.h"
#include "data/backend/song_names.h"
#include "foundation/config/app_params.h"
#include "foundation/platform/paths.h"
#include "foundation/strings/similarity.h"
#include "foundation/strings/string_clean.h"

namespace zp::test {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream s(text);
  for (std::string l; std::getline(s, l);) out.push_back(l);
  return out;
}

std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> out;
  std::stringstream s(line);
  for (std::string c; std::getline(s, c, ',');) out.push_back(c);
  return out;
}

// A single's bits, so that values compare exactly.
std::string Bits(float v) {
  std::uint32_t b;
  std::memcpy(&b, &v, sizeof b);
  return std::to_string(b);
}

const char* const Header =
    "lev,levr,levtok,levrtok,lenratio,invlenratio,s0,ss0,s1,ss1,s2,ss2,s3,ss3,s4,ss4,s5,ss5,s6,ss6,s7,ss7,"
    "ns0,nss0,ns1,nss1,ns2,nss2,ns3,nss3,ns4,nss4,ns5,nss5,ns6,nss6,ns7,nss7,Affirm";

class TrainingData : public CurationFixture {
 protected:
  void SetUp() override {
    CurationFixture::SetUp();
    // The suite's own catalogue only.
    MasterLink.Execute("UPDATE song SET verified=0");
    MasterLink.Execute("DELETE FROM train");
    MasterLink.Execute("DELETE FROM analstreak");
    Weights = MakeTempDir("weights");
    Q->WeightsFolder = UTF8ToString(Weights.string()) + u"/";
    APPut(u"training_command", u"");
  }
  void TearDown() override {
    APPut(u"training_command", u"");
    CurationFixture::TearDown();
  }
  // A filing of the song in the book under the filed artist and song texts.
  void FiledAs(Int64 book, Int64 song, const std::string& artist, const std::string& title) {
    MasterLink.Execute(
        "INSERT INTO filings (chdate, dtf, shard, bookid, songid, artist, song, importstatus, impid) VALUES "
        "(now(), 1, " +
        N(book) + ", " + N(book) + ", " + N(song) + ", " + MasterLink.Literal(artist) + ", " +
        MasterLink.Literal(title) + ", 1, " + N(NewId()) + ")");
  }
  void TrainRow(Int64 id, const std::string& candidate, const std::string& library, int affirm) {
    MasterLink.Execute("INSERT INTO train VALUES (now(), 1, " + N(id) + ", " + N(id) + ", " +
                       MasterLink.Literal(candidate) + ", " + MasterLink.Literal(library) + ", " +
                       std::to_string(affirm) + ", 1, NULL)");
  }
  // The seeded picks of the negative rows (the workers draw from one generator).
  void SeedPicks(unsigned seed) {
    auto state = std::make_shared<std::pair<std::mutex, std::mt19937_64>>();
    state->second.seed(seed);
    Q->TrainingRandom = [state](Int64 below) {
      std::lock_guard<std::mutex> g(state->first);
      return static_cast<Int64>(state->second() % static_cast<UInt64>(below));
    };
  }
  void OldWeights() {
    for (const char* name : {"weights.json", "weights.txt"}) {
      std::ofstream f(Weights / name);
      f << R"({"weights": [[[0.5]]], "biases": [[0.25]]})";
    }
  }
  std::string Installed() {
    return ReadAll(Weights / "weights.json") + "|" + ReadAll(Weights / "weights.txt");
  }
  fs::path Weights;
};

TEST_F(TrainingData, OneFilingGivesOneAffirmingRowAndNoNegative) {
  const Int64 book = NewBook();
  const Int64 song = SongOf(Artist("Cu Solo Artist"), "Only Song", 1);
  FiledAs(book, song, "cu solo artist", "only song");
  SeedPicks(1);
  Q->BuildTrainingData();
  EXPECT_EQ(Cells("SELECT Candidate, Library, Affirm, Auto, songid FROM train"),
            "cu solo artist only song|Cu Solo Artist - Only Song|1|1|" + N(song));
  EXPECT_EQ(Cells("SELECT COUNT(*) FROM train WHERE trainid=shard AND chdate IS NOT NULL"), "1");
}

TEST_F(TrainingData, NegativesPairOtherSongsAndAFailureLeavesTrainAsItWas) {
  const Int64 book = NewBook();
  const Int64 a = Artist("Cu Pair One");
  const Int64 s1 = SongOf(a, "First Tune", 1), s2 = SongOf(a, "Second Tune", 1);
  const Int64 s3 = SongOf(Artist("Cu Pair Two"), "Third Tune", 1);
  for (Int64 s : {s1, s2, s3}) FiledAs(book, s, "filed " + N(s), "title " + N(s));
  FiledAs(NewBook(), s1, "filed again", "first tune");
  FiledAs(Book(10), s2, "book ten", "is left out");
  SeedPicks(2);
  Q->BuildTrainingData();
  EXPECT_EQ(Cells("SELECT COUNT(*) FROM train WHERE Affirm=1"), "4");
  EXPECT_EQ(Cells("SELECT COUNT(*) FROM train WHERE Candidate LIKE 'book ten%'"), "0");
  // No negative row pairs two texts of one song: the song of each side, by the texts the build uses.
  std::map<std::string, Int64> songOf = {{"filed again first tune", s1},
                                         {"filed again - first tune", s1},
                                         {"Cu Pair One - First Tune", s1},
                                         {"Cu Pair One - Second Tune", s2},
                                         {"Cu Pair Two - Third Tune", s3}};
  for (Int64 s : {s1, s2, s3}) {
    songOf["filed " + N(s) + " title " + N(s)] = s;
    songOf["filed " + N(s) + " - title " + N(s)] = s;
  }
  const auto negatives = MasterLink.Query("SELECT Candidate, Library, songid FROM train WHERE Affirm=0").Rows;
  EXPECT_FALSE(negatives.empty());
  for (const auto& row : negatives) {
    ASSERT_TRUE(songOf.count(*row[0]) && songOf.count(*row[1])) << *row[0] << " / " << *row[1];
    EXPECT_NE(songOf[*row[0]], songOf[*row[1]]) << *row[0] << " / " << *row[1];
    EXPECT_FALSE(row[2].has_value());
  }

  // Every write is on the build's transaction: an affirming insert that fails leaves the rows before.
  const std::string before = Cells("SELECT trainid, Candidate, Affirm FROM train ORDER BY trainid");
  Injected fail(MasterLink, "train", "BEFORE INSERT", "NEW.Affirm = 1");
  SeedPicks(3);
  EXPECT_THROW(Q->BuildTrainingData(), Exception);
  EXPECT_EQ(Cells("SELECT trainid, Candidate, Affirm FROM train ORDER BY trainid"), before);
}

TEST_F(TrainingData, TheOlderGeneratorWritesTrainsOwnLayoutAfterEmptyingIt) {
  TrainRow(500, "Left Over", "Left - Over", 1);
  const Int64 book = NewBook();
  const Int64 a = SongOf(Artist("Cu Old Gen"), "Old Tune", 1),
              b = SongOf(Artist("Cu Old Other"), "New Tune", 1);
  FiledAs(book, a, "old gen", "old tune");
  FiledAs(book, b, "old other", "new tune");
  SeedPicks(5);
  Q->GenerateTrainingData();
  EXPECT_EQ(Cells("SELECT COUNT(*) FROM train WHERE trainid=500"), "0");
  EXPECT_EQ(
      Cells("SELECT Candidate, Library, Affirm, Auto, songid FROM train WHERE Affirm=1 ORDER BY songid"),
      "old gen old tune|Cu Old Gen Old Tune|1|0|" + N(a) + ";old other new tune|Cu Old Other New Tune|1|0|" +
          N(b));
  // The pick below n - 1 is always the first row read: the other row gets ten negatives against it.
  EXPECT_EQ(
      Cells("SELECT COUNT(*), COUNT(DISTINCT Candidate), MAX(Auto), COUNT(songid) FROM train WHERE Affirm=0"),
      "10|1|0|0");
  const std::string pair = Cells("SELECT DISTINCT Candidate, Library FROM train WHERE Affirm=0");
  EXPECT_TRUE(pair == "old gen old tune|Cu Old Other New Tune" ||
              pair == "old other new tune|Cu Old Gen Old Tune")
      << pair;
}

TEST_F(TrainingData, TheFeatureFileHoldsTheNetworkInputsOfEveryPair) {
  MasterLink.Execute("INSERT INTO analstreak VALUES ('ello', 3), ('orld', 6), ('llo w', 2)");
  TrainRow(100, "Hello World", "Hello - World", 1);
  TrainRow(101, "Hello World (Ocean Blue)", "Hello - World (Ocean Green)", 0);
  TrainRow(200, "Odd Pair", "Other - Thing", -1);
  const UnicodeString file = Q->SavePythonTrainingData(false);
  const std::vector<std::string> lines = Lines(ReadAll(StringToUTF8(file)));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], Header);

  struct TPair {
    UnicodeString Candidate, Library;
    int Affirm;
  };
  const TPair rows[] = {{u"Hello World", u"Hello - World", 1},
                        {u"Hello World (Ocean Blue)", u"Hello - World (Ocean Green)", 0},
                        {u"Odd Pair", u"Other - Thing", -1}};
  std::vector<std::string> expected;
  for (const TPair& r : rows) {
    const UnicodeString c = AIStringScrub(r.Candidate), l = AIStringScrub(r.Library);
    std::vector<UnicodeString> cv{c}, lv{l};
    if (IgnoreParens(c) != c) cv.push_back(IgnoreParens(c));
    if (IgnoreParens(l) != l) lv.push_back(IgnoreParens(l));
    for (const UnicodeString& a : cv)
      for (const UnicodeString& b : lv) {
        // What the song suggestion writes into the network's input layer for this pair.
        TNeuralNetwork net;
        TTrainingData::Compare(a, b).ToNeuralNet(net, Q->AnalStreaks);
        std::string line;
        for (const TPerceptron& n : net.Layers[0].Neurons) line += Bits(n.Inputs[0]) + ",";
        expected.push_back(line + std::to_string(r.Affirm));
      }
  }
  // The scrub keeps letters, digits and blanks only, so no pair has a variant without its parentheses:
  // one line per row.
  ASSERT_EQ(expected.size(), 3u);
  std::vector<std::string> got;
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::vector<std::string> cells = Split(lines[i]);
    ASSERT_EQ(cells.size(), 39u) << lines[i];
    std::string line;
    for (size_t k = 0; k < 38; ++k) {
      char* end = nullptr;
      const float v = std::strtof(cells[k].c_str(), &end);
      ASSERT_EQ(*end, '\0') << cells[k];
      // Fixed notation with at least 8 decimals for the run frequencies.
      if (k >= 7 && k % 2 == 1) {
        EXPECT_GE(cells[k].size() - cells[k].find('.') - 1, 8u) << cells[k];
      }
      line += Bits(v) + ",";
    }
    got.push_back(line + cells[38]);
  }
  std::sort(expected.begin(), expected.end());
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, expected);
  // Sampling keeps the rows whose id is a multiple of 100.
  EXPECT_EQ(Lines(ReadAll(StringToUTF8(Q->SavePythonTrainingData(true)))).size(), 3u);
}

// The resolver's inputs, taken straight from prepared names with the runs as views and the counts
// from the streak table's hash index, are bit for bit those of Calc and Inputs with the table searched,
// for hand-picked and generated pairs whose runs are partly in the table.
TEST_F(TrainingData, PreparedPairInputsAreThoseOfThePlainFeatures) {
  std::vector<std::pair<UnicodeString, UnicodeString>> pairs = {
      {u"Hello World", u"Hello - World"},
      {u"SC1234 - Queen - Bohemian Rhapsody (Live)", u"Queen - Bohemian Rhapsody"},
      {u"", u"Queen - Bohemian Rhapsody"},
      {u"Musical", u"Standard"},
      {u"The Beatles - Let It Be [Karaoke]", u"Beatles, The - Let It Be"},
      {u"Bj\u00f6rk - J\u00f3ga", u"Bjork - Joga"},
      {u"a", u"ab"}};
  std::mt19937 random(29);
  const char* const syllables[] = {"lo", "ve", "ri", "ver", "an", "the", "(live)", "s", "-", "x"};
  auto name = [&] {
    std::string n;
    for (int k = 1 + static_cast<int>(random() % 6); k > 0; --k)
      n += std::string(syllables[random() % 10]) + (random() % 3 ? "" : " ");
    return UTF8ToString(n);
  };
  for (int k = 0; k < 150; ++k) pairs.emplace_back(name(), name());
  // Streak rows for some runs of the pairs, so that the look-ups find rows and miss them.
  std::set<UnicodeString> runs;
  for (const auto& [a, b] : pairs)
    for (const UnicodeString& r : GetCharacterStreaks(AIStringScrub(a), AIStringScrub(b)))
      if (r.size() >= TTrainingData::MinStreakLength && random() % 2) runs.insert(r);
  std::string values;
  for (const UnicodeString& r : runs)
    values += (values.empty() ? "(" : ",(") + MasterLink.Literal(StringToUTF8(r)) + ", " +
              std::to_string(2 + random() % 9) + ")";
  ASSERT_FALSE(values.empty());
  MasterLink.Execute("INSERT IGNORE INTO analstreak VALUES " + values);
  const TAnalStreakData indexed = Q->NeedAnalStreaks();
  ASSERT_TRUE(indexed.Index);
  TAnalStreakData searched = indexed;
  searched.Index.reset();
  for (const auto& [a, b] : pairs) {
    const TPairName first = TPairName::Make(a, true), second = TPairName::Make(b, false);
    const std::array<Single, 38> fast = TTrainingData::PairInputs(first, second, indexed);
    const std::array<Single, 38> plain = TTrainingData::Compare(a, b).Inputs(searched);
    for (size_t k = 0; k < fast.size(); ++k)
      EXPECT_EQ(Bits(fast[k]), Bits(plain[k]))
          << StringToUTF8(a) << " / " << StringToUTF8(b) << " input " << k;
  }
}

TEST_F(TrainingData, AnAffirmAboveOneStopsTheExportAndWritesNoFile) {
  TrainRow(300, "Some Name", "Some - Name", 1);
  const std::string earlier = ReadAll(StringToUTF8(Q->SavePythonTrainingData(false)));
  TrainRow(301, "Other Name", "Other - Name", 2);
  EXPECT_EQ(MessageOf([&] { Q->SavePythonTrainingData(false); }), u"ECritical: 2");
  EXPECT_EQ(ReadAll(StringToUTF8(TzpVospaBase::TrainingDataFile())), earlier);
}

// Names of made-up words, so that each song's words are its own.
std::string Word(std::mt19937& random) {
  static const char* const parts[] = {"zor",  "blax", "quin", "tel", "mar",  "vost", "dren", "nix", "pel",
                                      "sand", "kor",  "lum",  "mir", "thau", "gex",  "bry",  "wob", "fen"};
  std::string w;
  for (int i = 0; i < 3; ++i) w += parts[random() % 18];
  w[0] = static_cast<char>(w[0] - 'a' + 'A');
  return w;
}

TEST_F(TrainingData, TheTrainingRunInstallsANetworkThatSeparatesItsPairs) {
  std::mt19937 random(11);
  const Int64 book = NewBook(), other = NewBook();
  struct TSong {
    Int64 ID;
    std::string Artist, Title;
  };
  std::vector<TSong> songs;
  for (int k = 0; k < 200; ++k) {
    TSong s{0, Word(random) + " " + Word(random), Word(random) + " " + Word(random)};
    s.ID = SongOf(Artist(s.Artist), s.Title, 1);
    songs.push_back(s);
    // Two spellings: as the catalogue has it, and lower-cased with one letter dropped.
    FiledAs(book, s.ID, s.Artist, s.Title);
    std::string artist = s.Artist, title = s.Title;
    for (char& ch : artist) ch = static_cast<char>(std::tolower(ch));
    title.erase(title.size() / 2, 1);
    FiledAs(other, s.ID, artist, title);
  }
  Q->MakeAnalStreaks();
  SeedPicks(4);
  // No weights yet: the suggestion cannot answer.
  EXPECT_THROW(Q->SuggestSongAI(0, UTF8ToString(songs[0].Artist + " - " + songs[0].Title)), Exception);

  Q->BuildTrainingData();
  const UnicodeString file = Q->SavePythonTrainingData(false);
  Q->TrainAI(false, false);

  TNeuralNetwork net;
  net.ConfigureFromKerasOutput(UTF8ToString(ReadAll(Weights / "weights.txt")));
  EXPECT_EQ(ReadAll(Weights / "weights.json"), ReadAll(Weights / "weights.txt"));
  const std::vector<std::string> lines = Lines(ReadAll(StringToUTF8(file)));
  size_t right = 0, affirming = 0;
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::vector<std::string> cells = Split(lines[i]);
    net.Layers[0].SetNeuronCount(38);
    for (size_t k = 0; k < 38; ++k) {
      TPerceptron& n = net.Layers[0].Neurons[k];
      n.Inputs.assign(1, std::strtof(cells[k].c_str(), nullptr));
      n.Weights.assign(1, 1.0f);
      n.Linear = true;
    }
    const bool same = cells[38] == "1";
    affirming += same;
    if ((net.FeedForward() > 0.5f) == same) ++right;
  }
  const size_t pairs = lines.size() - 1;
  EXPECT_GE(affirming, 400u);
  EXPECT_GT(pairs, affirming);
  EXPECT_GE(static_cast<double>(right), 0.95 * static_cast<double>(pairs)) << right << " of " << pairs;

  // The suggestion answers from the installed network.
  const TSong& s = songs[7];
  std::string title = s.Title;
  title.erase(1, 1);
  const TArtAndSong found = Q->SuggestSongAI(0, UTF8ToString(s.Artist + " - " + title));
  EXPECT_EQ(found.SongID, s.ID);
  EXPECT_GT(found.Certainty, 0.9);
}

TEST_F(TrainingData, AFailedRunOrCopyRaisesAndLeavesTheInstalledWeights) {
  TrainRow(400, "Some Name", "Some - Name", 1);
  Q->SavePythonTrainingData(false);
  const UnicodeString stand_in = u"/usr/bin/python3 " + Slash(DLLPath()) + u"training/failing_trainer.py ";
  struct TCase {
    UnicodeString Command;
    const char16_t* Message;
  };
  const TCase cases[] = {
      {stand_in + u"exit", u"ended with status 1"},
      {stand_in + u"noweights", u"left no weights.json"},
      {stand_in + u"onlyjson", u"left no weights.txt"},
      {stand_in + u"garbage", u"is not a weight document"},
      {u"/nonexistent/trainer", u""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(StringToUTF8(c.Command));
    OldWeights();
    const std::string before = Installed();
    APPut(u"training_command", c.Command);
    const UnicodeString message = MessageOf([&] { Q->TrainAI(false, false); });
    EXPECT_NE(message, u"<no exception>");
    EXPECT_NE(message.find(c.Message), UnicodeString::npos) << StringToUTF8(message);
    EXPECT_EQ(Installed(), before);
    EXPECT_FALSE(fs::exists(Weights / "weights.json.new"));
  }
}

TEST_F(TrainingData, RawBookFilesAroundAutomaticFiling) {
  const Int64 book = NewBook();
  const Int64 song = SongOf(Artist("Cu Manual"), "By Hand", 1);
  MasterLink.Execute("INSERT INTO raw_book_file (bookid, filename, impid, paramfileid) VALUES (" + N(book) +
                     ", 'manual-a.cdg', 5, 71), (" + N(book) + ", 'manual-b.cdg', 0, 72), (" + N(book) +
                     ", 'manual-c.cdg', -1, 73)");
  // A book and params id with no file changes nothing.
  Server.ClearRequests();
  Q->ManualAIMatch(book, 999, song);
  EXPECT_EQ(Statements(u"insert").size() + Statements(u"delete").size(), 0u);

  Q->ManualAIMatch(book, 71, song);
  EXPECT_EQ(Cells("SELECT songid, certainty, human FROM raw_file_match2 WHERE filename='manual-a.cdg'"),
            N(song) + "|1.1|0");
  const std::string impid = Cells("SELECT impid FROM raw_book_file WHERE filename='manual-a.cdg'");
  EXPECT_NE(impid, "5");
  // The filing and the book song are written behind.
  EXPECT_TRUE(WaitUntil([&] {
    return Cells("SELECT songid, bookid FROM filings WHERE impid=" + impid) == N(song) + "|" + N(book);
  }));
  EXPECT_TRUE(WaitUntil([&] {
    return Cells("SELECT COUNT(*) FROM booksong WHERE bookid=" + N(book) + " AND songid=" + N(song)) == "1";
  }));

  EXPECT_EQ(Cells("SELECT filename FROM raw_book_file WHERE bookid=" + N(book) + " AND impid=-1"),
            "manual-c.cdg");
  EXPECT_EQ(Q->GetFailedAIFilings()->o()->GetRowCount(), 1);
  Server.ClearRequests();
  Q->WipeAIImports(true, true);
  EXPECT_EQ(Statements(u"update raw_book_file").size(), 2u);
  EXPECT_EQ(Cells("SELECT COUNT(*) FROM raw_book_file WHERE bookid=" + N(book) + " AND impid=-1"), "3");
  // The change time is the day number of the object's clock.
  EXPECT_EQ(Cells("SELECT DISTINCT dtf FROM raw_book_file WHERE bookid=" + N(book) +
                  " AND filename<>'manual-c.cdg'"),
            "46000.5");
}

}  // namespace
}  // namespace zp::test
