// The export of unverified artists on the schema the upgrade makes: the chunk rules, the quoting, the
// publishing that replaces the whole set, and a failure while writing that leaves the set as it was.
#include <gtest/gtest.h>

#include <algorithm>

#include "ai/review/artist_csv_checks.h"
#include "ai/review/artist_csv_export.h"
#include "foundation/base/utf.h"
#include "songbook/service_fixture.h"

namespace zp {
namespace {

namespace fs = std::filesystem;

class ArtistExport : public test::ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    MasterLink.Execute("DELETE FROM artist WHERE verified=0 OR verified IS NULL");
    Folder = fs::path(StringToUTF8(ArtistExportFolder()));
    fs::remove_all(Folder);
  }
  // Adds unverified artists (name std::nullopt for a null name) with ids from the next free one.
  void Add(const std::vector<std::optional<std::string>>& names) {
    static Int64 next = 5000000;
    std::string sql = "INSERT INTO artist (artistid, name, verified) VALUES ";
    for (size_t i = 0; i < names.size(); ++i)
      sql += (i ? "," : "") + std::string("(") + std::to_string(++next) + "," +
             (names[i] ? MasterLink.Literal(*names[i]) : std::string("NULL")) + ",0)";
    MasterLink.Execute(sql);
  }
  std::vector<std::string> Files(const std::string& suffix = ".csv") {
    std::vector<std::string> out;
    if (!fs::exists(Folder)) return out;
    for (const auto& e : fs::directory_iterator(Folder)) {
      const std::string n = e.path().filename().string();
      if (e.is_regular_file() && n.size() >= suffix.size() &&
          n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0)
        out.push_back(n);
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  // The data lines of a published chunk.
  std::vector<std::string> Lines(const std::string& name) {
    std::vector<std::string> out;
    const std::string text = test::ReadFileBytes(Folder / name);
    size_t at = 0;
    while (at < text.size()) {
      const size_t nl = text.find('\n', at);
      out.push_back(text.substr(at, nl - at));
      at = nl + 1;
    }
    return out;
  }
  fs::path Folder;
};

TEST_F(ArtistExport, ChunksFollowTheBoundaryRuleAndQuoteEveryField) {
  std::vector<std::optional<std::string>> names = {std::nullopt};
  for (int i = 1; i <= 18; ++i) names.push_back("A" + std::string(i < 10 ? "0" : "") + std::to_string(i));
  for (int i = 0; i < 30; ++i) names.push_back("Same");  // rows 20 to 49
  for (int i = 1; i <= 24; ++i) names.push_back("T" + std::string(i < 10 ? "0" : "") + std::to_string(i));
  names.push_back("TCASE");  // the 25th row of chunk 2
  names.push_back("Tcase");  // differs only in letter case: chunk 3
  names.push_back("Ub \"Boss\" Band");
  Add(names);

  EXPECT_EQ(ExportArtistsToQuotedCSV(*Q), 76);
  ASSERT_EQ(Files(),
            (std::vector<std::string>{"artists_000001.csv", "artists_000002.csv", "artists_000003.csv"}));
  EXPECT_TRUE(Files(".tmp").empty());
  const auto c1 = Lines("artists_000001.csv"), c2 = Lines("artists_000002.csv"),
             c3 = Lines("artists_000003.csv");
  ASSERT_EQ(c1.size(), 50u);
  EXPECT_EQ(c1[0], "\"artistid\",\"name\",\"verified\"");
  EXPECT_EQ(c1[1].substr(c1[1].find(',')), ",\"\",\"0\"");
  EXPECT_EQ(c1[49].substr(c1[49].find(',')), ",\"Same\",\"0\"");
  ASSERT_EQ(c2.size(), 26u);
  EXPECT_EQ(c2[0], c1[0]);
  EXPECT_EQ(c2[25].substr(c2[25].find(',')), ",\"TCASE\",\"0\"");
  ASSERT_EQ(c3.size(), 3u);
  EXPECT_EQ(c3[1].substr(c3[1].find(',')), ",\"Tcase\",\"0\"");
  EXPECT_EQ(c3[2].substr(c3[2].find(',')), ",\"Ub \"\"Boss\"\" Band\",\"0\"");
  // The file ends with a line break and has no byte-order mark.
  const std::string bytes = test::ReadFileBytes(Folder / "artists_000003.csv");
  EXPECT_EQ(bytes.back(), '\n');
  EXPECT_EQ(bytes.substr(0, 1), "\"");

  // A second run with fewer artists leaves no stale chunk.
  MasterLink.Execute("DELETE FROM artist WHERE verified=0 AND name LIKE 'T%'");
  EXPECT_EQ(ExportArtistsToQuotedCSV(*Q), 50);
  EXPECT_EQ(Files(), (std::vector<std::string>{"artists_000001.csv", "artists_000002.csv"}));
  // And none at all leaves an empty folder.
  MasterLink.Execute("DELETE FROM artist WHERE verified=0 OR name IS NULL");
  EXPECT_EQ(ExportArtistsToQuotedCSV(*Q), 0);
  EXPECT_TRUE(Files().empty());
}

TEST_F(ArtistExport, TenThousandArtistsPassTheStrictChecksInTheDatabasesOrder) {
  std::vector<std::optional<std::string>> names;
  for (int i = 0; i < 10000; ++i) {
    // Repeats, letter cases, quotes, commas and non-ASCII names.
    const int k = (i * 7919) % 3000;
    std::string n = "Artist " + std::to_string(k);
    if (k % 5 == 0) n = "artist " + std::to_string(k);
    if (k % 11 == 0) n += " \"The\" , Band";
    if (k % 13 == 0) n += " Bj\xC3\xB6rk \xE2\x98\x85";
    names.push_back(n);
  }
  Add(names);
  EXPECT_EQ(ExportArtistsToQuotedCSV(*Q), 10000);
  std::vector<std::string> exported;
  for (const auto& f : Files()) {
    UnicodeString error;
    TCSVLinesPtr lines = ValidateOriginalCSV(test::PathText(Folder / f), error);
    ASSERT_TRUE(lines) << f << ": " << StringToUTF8(error);
    for (size_t i = 1; i < lines->size(); ++i) {
      std::vector<UnicodeString> fields;
      ASSERT_TRUE(ParseStrictQuotedCSVLine((*lines)[i], fields, error));
      exported.push_back(StringToUTF8(fields[0]) + "|" + StringToUTF8(fields[1]) + "|" +
                         StringToUTF8(fields[2]));
    }
  }
  std::vector<std::string> expected;
  for (const auto& row : MasterLink
                             .Query("select artistid,name,verified from artist where verified=0 order by "
                                    "name,binary name,artistid")
                             .Rows)
    expected.push_back(*row[0] + "|" + *row[1] + "|" + *row[2]);
  EXPECT_EQ(exported, expected);
}

TEST_F(ArtistExport, AFailureWhileWritingKeepsThePublishedSet) {
  std::vector<std::optional<std::string>> names;
  for (int i = 0; i < 60; ++i) names.push_back("Name " + std::to_string(1000 + i));
  Add(names);
  ASSERT_EQ(ExportArtistsToQuotedCSV(*Q), 60);
  const auto before = Files();
  ASSERT_EQ(before.size(), 3u);
  const std::string first = test::ReadFileBytes(Folder / before[0]);

  // Chunk 2 cannot be created: a folder holds its temporary name.
  fs::create_directory(Folder / "artists_000002.csv.tmp");
  MasterLink.Execute("DELETE FROM artist WHERE verified=0 AND name='Name 1000'");
  EXPECT_THROW(ExportArtistsToQuotedCSV(*Q), Exception);
  EXPECT_EQ(Files(), before);
  EXPECT_EQ(test::ReadFileBytes(Folder / before[0]), first);
  EXPECT_TRUE(Files(".tmp").empty());
}

}  // namespace
}  // namespace zp
