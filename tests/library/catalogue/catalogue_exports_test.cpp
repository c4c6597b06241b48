// Catalogue exports and song links: the tag CSV read from the songs' media, the metadata folder as row
// sets and CSV files, the link of a file to a song of a book in the back end, and video downloads.
#include <filesystem>

#include "data/rowset/row_set.h"
#include "foundation/strings/encoding.h"
#include "library/catalogue/catalogue_backend.h"
#include "library/catalogue/catalogue_exports.h"

namespace zp::test {
namespace {

class CatalogueExports : public CatalogueBackend {
 protected:
  void TearDown() override {
    // The hooks are global and outlast a test body, while the ones set below capture that body's
    // local variables by reference. Clearing them here keeps a later call from reaching variables
    // that no longer exist.
    SetVideoDownloadHooks(nullptr, nullptr);
    CatalogueBackend::TearDown();
  }
};

TEST_F(CatalogueExports, TagLinesComeFromTheMediaAndUnreadableItemsAreLeftOut) {
  const fs::path k = Dir / "Karaoke";
  MakeTaggedMp3(k / "hit.mp3", "Hit \"Song\"", "Band", "Rock", "1999");
  MakeCdg(k / "hit.cdg", 1);
  auto files = std::make_shared<TFileInfoList>();
  // Three metadata files are made, but the CDG file carries no tags and missing.mp3 is never
  // created, so a single line is expected.
  for (const fs::path& media : {k / "hit.mp3", k / "hit.cdg", k / "missing.mp3"}) {
    const UnicodeString f = Cat->NewKaraokeParamsFile();
    SaveParamsText(f, NewParamsFileText(Karaoke, false, U(media), ExtractFileName(U(media)), 0));
    auto info = std::make_shared<TFileInformation>();
    info->FullName = f;
    files->push_back(info);
  }
  // Replaces the catalogue's list by hand, so the export reads exactly these three files.
  Cat->ParamsFiles = files;
  auto lines = Cat->KaraokeFilesToCSV();
  ASSERT_EQ(lines->o()->GetCount(), 1);
  const UnicodeString line = lines->o()->GetStrings(0);
  // The title contains quotation marks, so the expected start is built with Quote. The third
  // column is the media name without its extension. Only the two ends of the line are checked,
  // which leaves the columns between them open.
  EXPECT_TRUE(line.starts_with(Quote(u"Hit \"Song\"") + u",\"Band\",\"hit\",Rock")) << StringToUTF8(line);
  EXPECT_TRUE(line.ends_with(u",',1999")) << StringToUTF8(line);
}

TEST_F(CatalogueExports, MetadataFolderBecomesRowsKeyedByIdWithTheirOwnColumns) {
  const fs::path p = Dir / "params";
  // The files are written with 9 before 3, and notes.params has no number in its name and so gets
  // id 0. The rows come out as 0, 3, 9, which is the order of the ids: sorted by file name, notes
  // would be last.
  WriteFileBytes(p / "0" / "00000000000000000009.params", "Title=Nine\nMD5=n9\n");
  WriteFileBytes(p / "0" / "00000000000000000003.params", "Title=Three\nArtist=A3\n");
  WriteFileBytes(p / "0" / "notes.params", "Title=Odd\n");
  WriteFileBytes(p / "0" / "00000000000000000004.parc", "FullFileName=z.zip\n");
  // A link beside the real folder offers the same three files a second time. Following it would
  // give six rows.
  fs::create_directory_symlink(p / "0", p / "again");
  auto rows = Cat->ConvertParamsToRowSet(U(p), u".params", nullptr);
  TSERowSet* r = rows->o();
  ASSERT_EQ(r->GetRowCount(), 3);  // the linked folder is not walked twice
  EXPECT_EQ(r->GetValuesByFieldName_Int(u"paramfileid", 0), 0);
  EXPECT_EQ(r->GetValuesByFieldName_Str(u"Title", 0), u"Odd");
  EXPECT_EQ(r->GetValuesByFieldName_Int(u"paramfileid", 1), 3);
  // Artist appears only in file 3 and MD5 only in file 9, so the columns are gathered from all
  // files and not taken from the first.
  EXPECT_EQ(r->GetValuesByFieldName_Str(u"Artist", 1), u"A3");
  EXPECT_EQ(r->GetValuesByFieldName_Int(u"paramfileid", 2), 9);
  EXPECT_EQ(r->GetValuesByFieldName_Str(u"MD5", 2), u"n9");

  Cat->ConvertParamsAndParcsToCSVs();
  EXPECT_NE(ReadFileBytes(p / "params.csv").find("Three"), std::string::npos);
  EXPECT_NE(ReadFileBytes(p / "parc.csv").find("z.zip"), std::string::npos);
}

TEST_F(CatalogueExports, LinkingAFileToASongReplacesItsRowAndFilesTheSong) {
  // The doubled quote stores the name it's.cdg. It runs through the whole test, so a statement
  // that failed to escape it would break.
  MasterLink.Execute(
      "INSERT INTO raw_book_file (bookid, filename, impid, paramfileid) VALUES (4, 'it''s.cdg', 1, 11)");
  MasterLink.Execute("INSERT INTO raw_file_match2 VALUES ('it''s.cdg', 5), ('other.cdg', 5)");
  Cat->AssociateParamFileWithSong(4, 12, 5, u"it's.cdg");
  // The old row is deleted before the call returns; the new one, the filing and the book's song follow.
  WaitForWritesBehind([&] {
    // One row is also what the table held before the call. The count says something only because
    // the old row is already gone when the call returns.
    return Cell(MasterLink, "SELECT COUNT(*) FROM raw_book_file") == "1" &&
           Cell(MasterLink, "SELECT COUNT(*) FROM filings") == "1" &&
           Cell(MasterLink, "SELECT COUNT(*) FROM booksong") == "1";
  });
  // GROUP_CONCAT joins all rows into one cell, so a leftover row with metadata id 11 would show up
  // in the text. The shard equals the book id.
  EXPECT_EQ(Cell(MasterLink,
                 "SELECT GROUP_CONCAT(CONCAT(shard, '|', bookid, '|', filename, '|', paramfileid)) FROM "
                 "raw_book_file"),
            "4|4|it's.cdg|12");
  // The new row gets its impid during the call, so the test reads it back and requires the filing
  // to carry the same one.
  const std::string impid = Cell(MasterLink, "SELECT impid FROM raw_book_file");
  EXPECT_EQ(Cell(MasterLink, "SELECT CONCAT(bookid, '|', songid, '|', t2, '|', impid) FROM filings"),
            "4|5|it's.cdg|" + impid);
  EXPECT_EQ(Cell(MasterLink, "SELECT CONCAT(bookid, '|', songid) FROM booksong"), "4|5");
  auto links = Cat->GetFileAssociations(4, 5);
  ASSERT_EQ(links->o()->GetRowCount(), 1);
  EXPECT_EQ(links->o()->GetValuesByFieldName_Int(u"paramfileid", 0), 12);
  EXPECT_EQ(links->o()->GetValuesByFieldName_Str(u"filename", 0), u"it's.cdg");
}

TEST_F(CatalogueExports, VideoLinksDropTheirPlaylistAndAKaraokeDownloadJoinsTheCatalogue) {
  std::vector<UnicodeString> asked;
  const fs::path downloaded = MakeMp4(Dir / "dl" / "clip.mp4");
  bool produce = true;
  // The first hook serves karaoke downloads and the second the others. Both record the link they
  // receive, and produce is captured by reference so that it can be switched between calls.
  SetVideoDownloadHooks(
      [&](const UnicodeString& url, const UnicodeString&) {
        asked.push_back(url);
        return produce ? U(downloaded) : UnicodeString();
      },
      [&](const UnicodeString& url, const UnicodeString&) {
        asked.push_back(url);
        return UnicodeString(u"/music/v.mp4");
      });
  EXPECT_EQ(Cat->AddYT(u"https://v.example/watch?v=1&list=PL9", true), U(downloaded));
  EXPECT_EQ(Cat->GetKaraokeDeets()->Size(), 1u);
  // The title comes from the file name, clip.mp4 giving "clip".
  EXPECT_EQ(Cat->GetKaraokeDeets()->Get(0).title, u"clip");
  EXPECT_EQ(Cat->AddYT(u"https://v.example/watch?v=2", false), u"/music/v.mp4");
  // An empty path from the hook means that no file was made, which AddYT turns into an exception
  // and doesn't pass on.
  produce = false;
  EXPECT_EQ(
      MessageOf([&] { Cat->AddYT(u"https://v.example/watch?v=3&list=X&t=1", true); }),
      u"ECritical: YouTube karaoke download produced no file for https://v.example/watch?v=3 (the [YTDL] log "
      u"lines name the step that failed)");
  // The third link loses "&list=X&t=1", so everything from the list parameter onward is cut,
  // including what follows it. It is recorded although the call threw, because the hook runs
  // before the result is judged.
  EXPECT_EQ(asked, (std::vector<UnicodeString>{u"https://v.example/watch?v=1", u"https://v.example/watch?v=2",
                                               u"https://v.example/watch?v=3"}));
}

}  // namespace
}  // namespace zp::test
