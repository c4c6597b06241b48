// Pruning: karaoke-folder entries whose media vanished lose their files and their song-book rows,
// song-source entries stay, archive members follow their archive, and a report lists what went.
#include <filesystem>

#include "library/catalogue/catalogue_backend.h"
#include "library/catalogue/catalogue_work.h"

namespace zp::test {
namespace {

class ParamsPruning : public CatalogueBackend {};

// Entries come in three kinds that part ways here: plain songs, a song with a song source, and
// archives with their members. Each kind that can go has a surviving twin, so deleting too much
// fails as surely as deleting too little.
TEST_F(ParamsPruning, VanishedMediaGoWithTheirRowsSongSourcesStay) {
  const fs::path k = Dir / "Karaoke";
  MakeCdg(k / "kept.cdg", 1);
  MakeCdg(k / "gone.cdg", 2);
  MakeCdg(k / "source-gone.cdg", 3);
  MakeZip(k / "kept.zip", {{"a.cdg", "a"}});
  MakeZip(k / "gone.zip", {{"b.cdg", "b"}});
  auto song = [&](const fs::path& media, LongInt source) {
    const UnicodeString f = Cat->NewKaraokeParamsFile();
    SaveParamsText(f, NewParamsFileText(Karaoke, false, U(media), ExtractFileName(U(media)), source));
    return f;
  };
  auto parc = [&](const fs::path& zip) {
    const UnicodeString f = Cat->NewKaraokePArcFile();
    SaveParamsText(f, NewParamsFileText(Karaoke, true, U(zip), ExtractFileName(U(zip)), 0));
    // Listing the archive gives its member a params file of its own, so each zip adds one song
    // entry beside its parc entry.
    Cat->CreateKaraokeParamsFilesFromArchiveListing(f, nullptr);
    return f;
  };
  const UnicodeString kept = song(k / "kept.cdg", 0), gone = song(k / "gone.cdg", 0),
                      fromSource = song(k / "source-gone.cdg", 9);
  const UnicodeString keptZip = parc(k / "kept.zip"), goneZip = parc(k / "gone.zip");
  LoadEntriesFromDisk(Cat, Dir / "params");
  // Three plain songs plus one member from each of the two zips make five; the archives themselves
  // are counted by GetParcDeets.
  ASSERT_EQ(Cat->GetKaraokeDeets()->Size(), 5u);
  // Held across the pruning, both to look up the member's ID below and to show at the end that the
  // pruning leaves this array alone.
  const TDeetsArrayPtr before = Cat->GetKaraokeDeets();
  fs::remove(k / "gone.cdg");
  fs::remove(k / "source-gone.cdg");
  fs::remove(k / "gone.zip");
  // The song's file vanished already: it is reported as not found.
  const UnicodeString goneMember = ArchiveMemberName(goneZip, u"b.cdg");
  Int64 goneMemberID = 0, goneID = 0, goneZipID = 0;
  // The listing created this params file, so its ID has to be found through the entry's alias.
  for (const TSongID3Deets& d : before->Copy())
    if (d.fileWithAlias == goneMember) goneMemberID = d.paramfileid;
  ASSERT_TRUE(ParamsFileID(gone, goneID));
  ASSERT_TRUE(ParamsFileID(goneZip, goneZipID));
  fs::remove(fs::path(StringToUTF8(ParamsIDToFilename(goneMemberID))));

  Cat->DeleteInvalidKaraokeParams(7);
  // The deletes are written behind the call, so the test waits for two of them before comparing.
  WaitForWritesBehind([&] { return Statements(u"delete from raw_book_file").size() >= 2; });

  EXPECT_TRUE(FileExistsEx(kept));
  EXPECT_TRUE(FileExistsEx(fromSource));
  EXPECT_TRUE(FileExistsEx(keptZip));
  EXPECT_FALSE(FileExistsEx(gone));
  EXPECT_FALSE(FileExistsEx(goneZip));
  std::set<UnicodeString> left;
  for (const TSongID3Deets& d : Cat->GetKaraokeDeets()->Copy()) left.insert(d.fileWithAlias);
  EXPECT_EQ(left, (std::set<UnicodeString>{U(k / "kept.cdg"), U(k / "source-gone.cdg"),
                                           ArchiveMemberName(keptZip, u"a.cdg")}));
  EXPECT_EQ(Cat->GetParcDeets()->Size(), 1u);
  // Readers of the old array keep it whole.
  EXPECT_EQ(before->Size(), 5u);

  // Sorting both lists keeps the check free of the order of the deletes. The archive's own ID is
  // not expected among them: only the song and the member lose a row.
  std::vector<UnicodeString> deletes = Statements(u"delete from raw_book_file");
  std::sort(deletes.begin(), deletes.end());
  std::vector<UnicodeString> expected{
      u"delete from raw_book_file where bookid=7 and paramfileid=" + IntToStr(goneID),
      u"delete from raw_book_file where bookid=7 and paramfileid=" + IntToStr(goneMemberID)};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(deletes, expected);

  const std::string report = ReadFileBytes(fs::path(StringToUTF8(PruneReportFile())));
  EXPECT_NE(report.find(std::to_string(goneZipID) + ".parc," + (k / "gone.zip").string()), std::string::npos);
  EXPECT_NE(report.find(std::to_string(goneID) + ".params," + (k / "gone.cdg").string()), std::string::npos);
  // Cutting five characters takes ".parc" off the path, so the member's line names its archive
  // without the extension.
  EXPECT_NE(report.find(std::to_string(goneMemberID) + ".params," +
                        StringToUTF8(goneZip).substr(0, StringToUTF8(goneZip).size() - 5) +
                        "** could not find parc file"),
            std::string::npos);
  EXPECT_EQ(report.find("source-gone"), std::string::npos);
}

}  // namespace
}  // namespace zp::test
