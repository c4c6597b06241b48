// Filings, matched files and about texts on generated books: a song's filings with their book names,
// the union of filings and matched files (a file also filed from the same import comes once, with the
// names as filed), the files of a song in one book, and the about texts kept trimmed with their
// created time.
#include <gtest/gtest.h>

#include "data/rowset/row_set.h"
#include "service_fixture.h"

namespace zp::test {
namespace {

class Filings : public ServiceFixture {
 protected:
  void Exec(const std::string& sql) { MasterLink.Execute(sql); }
  static std::string Rows(TSERowSet* rs) {
    std::string out;
    for (Int64 y = 0; y < rs->GetRowCount(); ++y) {
      if (y) out += ";";
      for (NativeInt x = 0; x < rs->GetFieldCount(); ++x) {
        const Variant v = rs->GetValues(x, y);
        out += (x ? "|" : "") + (v.IsNull() ? std::string("NULL") : StringToUTF8(v.AsString()));
      }
    }
    return out;
  }
  void SetUp() override {
    ServiceFixture::SetUp();
    if (!Cells("SELECT artistid FROM artist WHERE artistid=790001").empty()) return;
    Exec("INSERT INTO artist (artistid, name) VALUES (790001, 'File Artist')");
    Exec(
        "INSERT INTO song (songid, artistid, name) VALUES (790101, 790001, 'File Song'), (790102, 790001, "
        "'Second Song')");
    Book(790901);
    Book(790902);
    Exec(
        "INSERT INTO filings (bookid, songid, artist, song, impid) VALUES (790901, 790101, 'File Artst', "
        "'File Sng', 11), (790902, 790101, 'FA', 'FS', 12), (790901, 790102, 'File Artist', 'Second', 13)");
    Exec(
        "INSERT INTO raw_book_file (bookid, filename, impid, paramfileid) VALUES (790901, 'fa-fs.zip', 11, "
        "5001), (790902, 'never-filed.zip', 99, 5002), (790902, 'other-song.zip', 98, 5003)");
    Exec(
        "INSERT INTO raw_file_match2 (filename, songid) VALUES ('fa-fs.zip', 790101), ('never-filed.zip', "
        "790101), ('other-song.zip', 790102)");
  }
};

TEST_F(Filings, TheFilingsAndFilesOfASongOrOfAllTheArtistsSongs) {
  EXPECT_EQ(Rows(Q->GetFilingsOfSong(790101)->o()),
            "File Artst|File Sng|11|790101|790901|Book 790901;FA|FS|12|790101|790902|Book 790902");
  // The filed file comes once, with the names as filed; the file never filed with the catalogue's.
  const std::string song =
      "File Artst|File Sng|11|790101|790901|Book 790901|fa-fs.zip;"
      "FA|FS|12|790101|790902|Book 790902|NULL;"
      "File Artist|File Song|99|790101|790902|Book 790902|never-filed.zip";
  EXPECT_EQ(Rows(Q->GetBookFilingsOfSong(790101, -1)->o()), song);
  // With an artist id the song id is not used.
  EXPECT_EQ(Rows(Q->GetBookFilingsOfSong(123, 790001)->o()),
            "File Artist|Second|13|790102|790901|Book 790901|NULL;"
            "File Artst|File Sng|11|790101|790901|Book 790901|fa-fs.zip;"
            "FA|FS|12|790101|790902|Book 790902|NULL;"
            "File Artist|File Song|99|790101|790902|Book 790902|never-filed.zip;"
            "File Artist|Second Song|98|790102|790902|Book 790902|other-song.zip");
  EXPECT_EQ(Rows(Q->GetBookFilingsOfSong(799999, -1)->o()), "");

  auto files = Q->GetFilesForSongID(790101, 790902);
  EXPECT_EQ(files->o()->GetFieldDef(2)->Name, u"FileName");
  EXPECT_EQ(files->o()->GetFieldDef(3)->Name, u"FileID");
  EXPECT_EQ(Rows(files->o()), "790101|790902|never-filed.zip|5002");
  EXPECT_EQ(Rows(Q->GetFilesForSongID(790102, 790901)->o()), "");
}

TEST_F(Filings, AboutTextsAreTrimmedKeepTheirCreatedTimeAndGoWithTheirKey) {
  EXPECT_EQ(Q->GetSongAbout(790101), u"");
  Q->SetSongAbout(790101, u"  \r\nFirst text\n ");
  EXPECT_EQ(Q->GetSongAbout(790101), u"First text");
  Exec(
      "UPDATE songabout SET created='2020-01-02 03:04:05', updated='2020-01-02 03:04:05' WHERE "
      "songid=790101");
  Q->SetSongAbout(790101, u"It's a \\ text");
  EXPECT_EQ(Q->GetSongAbout(790101), u"It's a \\ text");
  EXPECT_EQ(Cells("SELECT created, updated > '2020-01-02 03:04:05' FROM songabout WHERE songid=790101"),
            "2020-01-02 03:04:05|1");
  Q->DeleteSongAbout(790101);
  Q->DeleteSongAbout(790101);
  EXPECT_EQ(Q->GetSongAbout(790101), u"");

  Q->SetFileAbout(u" o'file.zip ", u"File text ");
  EXPECT_EQ(Q->GetFileAbout(u"o'file.zip"), u"File text");
  Q->SetFileAbout(u"o'file.zip", u"Again");
  EXPECT_EQ(Cells("SELECT COUNT(*), MIN(blobtext) FROM fileabout WHERE filename='o''file.zip'"), "1|Again");
  Q->DeleteFileAbout(u"o'file.zip");
  EXPECT_EQ(Q->GetFileAbout(u"o'file.zip"), u"");
}

}  // namespace
}  // namespace zp::test
