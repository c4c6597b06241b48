// The importers end to end against loopback peers: the PDF song book written with cairo, downloaded,
// converted by pdftotext -layout and recorded for book 1; a cut-short PDF, an HTML error page served as
// the PDF, a redirect and a body over the cap each give one clear error and record nothing; the catalogue
// page and the generic page through their downloads; the CSV files of "book_imports".
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "foundation/base/exceptions.h"
#include "foundation/base/utf.h"
#include "foundation/config/app_params.h"
#include "foundation/platform/paths.h"
#include "service_fixture.h"
#include "songbook/ingest/book_import.h"
#include "songbook/ingest/pdf_book_import.h"
#include "support/http_test_peer.h"
#include "support/song_book_pdf.h"

namespace zp::test {
namespace {

// Binary mode keeps the bytes as they are on disk, since the tests serve them again and cut them
// by size. A file that cannot be opened gives an empty string.
std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Takes off trailing spaces alone, so the indentation that marks a song line survives.
std::string TrimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// While the recorder is set, an importer's finished list lands in Recorded with its book number.
// Tests that set the recorder to nullptr let the list go on to the database and read raw_book
// instead.
class BookImportSources : public ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    SetTransListRecorder([this](TStringList* list, Int64 book) {
      // The lock covers the append. The tests read Recorded without it, after the importer's call
      // has returned.
      std::lock_guard<std::mutex> g(Lock);
      std::vector<std::string> lines;
      for (NativeInt i = 0; i < list->GetCount(); ++i)
        lines.push_back(TrimRight(StringToUTF8(list->Item(i))));
      Recorded.push_back({book, lines});
    });
    Peer.Start();
  }
  void TearDown() override {
    // The recorder captures this, so it is removed before the fixture goes away. The settings are
    // then emptied, or a small cap or a loopback address would carry over into the next test.
    SetTransListRecorder(nullptr);
    for (const char16_t* key :
         {u"vegas_pdf_url", u"infernal_url", u"pianioke_url", u"karafun_url", u"spider_max_body_bytes",
          u"spider_transfer_timeout_ms", u"spider_connect_timeout_ms"})
      APPut(key, u"");
    ServiceFixture::TearDown();
  }
  // Serves body at path with the content type (and the status).
  void Serve(const std::string& path, std::string body, const std::string& type, int status = 200) {
    // The handler owns the body and copies it into each response, so one path can be fetched
    // several times.
    Peer.S().Get(path, [body = std::move(body), type, status](const httplib::Request&, httplib::Response& r) {
      r.status = status;
      r.set_content(body, type);
    });
  }
  // Returns the message of an Exception, or a fixed text that makes a missing error readable in
  // the failed comparison. Exceptions of other types pass through and fail the test.
  std::string RaisedBy(const std::function<void()>& f) {
    try {
      f();
    } catch (const Exception& e) {
      return StringToUTF8(e.Message());
    }
    return "(nothing raised)";
  }
  // The raw rows of book 1 as "artist|song", sorted.
  std::vector<std::string> BookOneRows() {
    // The statement has no ORDER BY, so the rows are sorted here before a comparison. Both columns
    // are dereferenced and must not be NULL.
    std::vector<std::string> rows;
    for (const auto& row : MasterLink.Query("SELECT artist, song FROM raw_book WHERE bookid=1").Rows)
      rows.push_back(*row[0] + "|" + *row[1]);
    std::sort(rows.begin(), rows.end());
    return rows;
  }
  struct TRecord {
    Int64 Book;
    std::vector<std::string> Lines;
  };
  std::mutex Lock;
  std::vector<TRecord> Recorded;
  THttpPeer Peer;
};

// The entries a transcribed list names, as "artist|song", sorted.
std::vector<std::string> Entries(const std::vector<std::string>& list) {
  std::vector<std::string> rows;
  std::string artist;
  // A line that starts with two spaces is a song of the last artist line, however deep it is
  // indented: "Cher" followed by "    Believe" gives "Cher|Believe".
  for (const auto& line : list) {
    if (line.compare(0, 2, "  ") != 0)
      artist = line;
    else
      rows.push_back(artist + "|" + line.substr(line.find_first_not_of(' ')));
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

TEST_F(BookImportSources, APDFSongBookOfThreeTwoColumnPagesIsRecordedAsItIsLaidOut) {
  SetTransListRecorder(nullptr);
  // The later check compares the whole of book 1, so rows that were there before have to go first.
  MasterLink.Execute("DELETE FROM raw_book WHERE bookid=1");
  const auto pages = MakeSongBookPages(3, 30);
  const std::string pdf = (MakeTempDir("pdf") / "book.pdf").string();
  ASSERT_TRUE(WriteSongBookPDF(pdf, pages));
  Serve("/book.pdf", FileBytes(pdf), "application/pdf");
  APPut(u"vegas_pdf_url", Peer.URL("/book.pdf"));
  Q->GoVegas();
  const auto rows = BookOneRows();
  // Guards the comparison below, which two empty lists would also pass.
  EXPECT_GT(rows.size(), 100u);
  // Both sides are sorted, so this checks that each song stays with its artist and that nothing is
  // lost or added, not the order of the lines.
  EXPECT_EQ(rows, Entries(SongBookList(pages)));
  // The download, the converted text and the fixed text stay in the work folder after a successful
  // import.
  const UnicodeString work = SongBookWorkFolder();
  for (const char16_t* f : {u"vegas.pdf", u"vegas.txt", u"vegas_fixed.txt"})
    EXPECT_TRUE(FileExistsEx(work + f)) << StringToUTF8(f);
}

TEST_F(BookImportSources, ABrokenDownloadOfThePDFIsOneClearErrorAndRecordsNothing) {
  const auto pages = MakeSongBookPages(2, 20);
  const std::string pdf = (MakeTempDir("pdf") / "book.pdf").string();
  ASSERT_TRUE(WriteSongBookPDF(pdf, pages));
  const std::string whole = FileBytes(pdf);
  // The first half still begins like a PDF, so the missing end marker is what gives it away.
  Serve("/cut.pdf", whole.substr(0, whole.size() / 2), "application/pdf");
  Serve("/error.pdf", "<!DOCTYPE html>\n<html><body><h1>Service unavailable</h1></body></html>", "text/html");
  Serve("/gone.pdf", "<html>not found</html>", "text/html", 404);
  // The target is the whole, valid book. An importer that followed the redirect would succeed, so
  // the expected 302 error shows that it does not.
  Peer.S().Get("/moved.pdf", [this](const httplib::Request&, httplib::Response& r) {
    r.status = 302;
    r.set_header("Location", StringToUTF8(Peer.URL("/book.pdf")));
  });
  Serve("/book.pdf", whole, "application/pdf");
  struct Case {
    const char* path;
    std::string error;
  };
  // These are beginnings of messages; the first leaves out the byte count, which depends on the
  // generated file.
  const std::vector<Case> cases = {
      {"/cut.pdf", "vegas.pdf is cut short: no end-of-file marker after"},
      {"/error.pdf", "vegas.pdf is not a PDF file (it begins with \"<!DOCTYPE html>\")"},
      {"/gone.pdf", "PDF song book: Unexpected response status code: 404"},
      {"/moved.pdf", "PDF song book: Unexpected response status code: 302"},
  };
  for (const auto& c : cases) {
    APPut(u"vegas_pdf_url", Peer.URL(c.path));
    // The message is cut to the length of the expected beginning, so a shorter or different one
    // still fails.
    EXPECT_EQ(RaisedBy([&] { Q->GoVegas(); }).substr(0, c.error.size()), c.error) << c.path;
  }
  // A cap of a third of the file makes the same valid PDF too large to download.
  APPut(u"spider_max_body_bytes", IntToStr(static_cast<Int64>(whole.size() / 3)));
  APPut(u"vegas_pdf_url", Peer.URL("/book.pdf"));
  EXPECT_NE(RaisedBy([&] { Q->GoVegas(); }).find("PDF song book: "), std::string::npos);
  EXPECT_TRUE(Recorded.empty());
  // And through the records themselves: no raw row of book 1.
  SetTransListRecorder(nullptr);
  MasterLink.Execute("DELETE FROM raw_book WHERE bookid=1");
  // The cap has to go first: half of the file is still more than a third, so the download would
  // fail on its size before the cut was noticed.
  APPut(u"spider_max_body_bytes", u"");
  APPut(u"vegas_pdf_url", Peer.URL("/cut.pdf"));
  EXPECT_NE(RaisedBy([&] { Q->GoVegas(); }).find("cut short"), std::string::npos);
  EXPECT_TRUE(BookOneRows().empty());
}

TEST_F(BookImportSources, AnImporterWhoseAddressIsNotSetSaysWhichSettingAndRecordsNothing) {
  struct TCase {
    std::function<void()> Go;
    std::string Error;
  };
  const std::vector<TCase> cases = {
      {[&] { Q->GoVegas(); }, "the setting vegas_pdf_url (the PDF song book's address) is not set"},
      {[&] { Q->GoInfernal(); }, "the setting infernal_url (the KJ's catalogue page) is not set"},
      {[&] { Q->GoPianioke(); }, "the setting pianioke_url (the performer's song list page) is not set"},
      {[&] { Q->GoKarafun(); }, "the setting karafun_url (the KaraFun web site) is not set"},
  };
  // A value of spaces counts as not set and must give the same message as an empty one.
  APPut(u"infernal_url", u"  ");
  for (const auto& c : cases) EXPECT_EQ(RaisedBy(c.Go), c.Error);
  EXPECT_TRUE(Recorded.empty());
}

TEST_F(BookImportSources, ABoundSettingThatIsNotAPositiveNumberStopsTheDownloadWithItsName) {
  // Zero would lift the bound; the spiders read the same settings and refuse them alike.
  Serve("/list", "<h2>Cher</h2><li>Believe</li>", "text/html");
  APPut(u"pianioke_url", Peer.URL("/list"));
  // Three settings with three bad values each make nine rounds. The value "12kB" begins with
  // digits and is still refused, so the whole text has to be a number.
  const char16_t* keys[] = {u"spider_max_body_bytes", u"spider_transfer_timeout_ms",
                            u"spider_connect_timeout_ms"};
  for (const char16_t* key : keys)
    for (const char16_t* value : {u"0", u"-5", u"12kB"}) {
      APPut(key, value);
      const std::string error =
          "the setting " + StringToUTF8(key) + " is not a positive whole number: " + StringToUTF8(value);
      EXPECT_EQ(RaisedBy([&] { Q->GoPianioke(); }), error);
      // The spiders' settings must fail with the very same text, which holds the two readers
      // together.
      EXPECT_EQ(RaisedBy([] { TSpiderSettings::FromAppSettings(); }), error);
      // Emptied before the next round; otherwise the bad value left here could be reported in
      // place of the setting under test.
      APPut(key, u"");
    }
  EXPECT_TRUE(Recorded.empty());
}

TEST_F(BookImportSources, TheCatalogueAndTheGenericPageAreRecordedThroughTheirDownloads) {
  // The second artist's name carries an apostrophe garbled by repeated encoding; it has to arrive
  // as a plain one.
  Serve("/docs/SongCatalogMobile.html",
        "<a id=\"num\"></a><h1>#</h1>\n<dl>\n<dt>Cher</dt>\n<dd>\nBelieve<br>\nStrong Enough\n</dd>\n</dl>\n"
        "<dl>\n<dt>Don\xC3\x83\xC2\xA2\xC3\xA2\xE2\x80\x9A\xC2\xAC\xC3\x8B\xC5\x93t</dt>\n<dd>\nSpeak<br>\n</"
        "dd>\n"
        "</dl>\n",
        "text/html");
  APPut(u"infernal_url", Peer.URL("/docs/SongCatalogMobile.html"));
  Q->GoInfernal();
  // The page has two definition lists, and each is recorded by a call of its own.
  ASSERT_EQ(Recorded.size(), 2u);
  EXPECT_EQ(Recorded[0].Book, 2);
  // Songs of the catalogue are indented by four spaces, those of the generic page below by two.
  EXPECT_EQ(Recorded[0].Lines, (std::vector<std::string>{"Cher", "    Believe", "    Strong Enough"}));
  EXPECT_EQ(Recorded[1].Lines, (std::vector<std::string>{"Don't", "    Speak"}));

  // Windows-1252 bytes on the performer's page are read as such.
  Serve(
      "/pianioake/song-list-by-artist/",
      "What Song Do You Want Tovra to Sing<article><span style=\"color:#fce0ae;\" class=\"has-inline-color\">"
      "<strong>Beyonc\xE9</strong></span><p><strong>Halo</strong></p></article>",
      "text/html");
  APPut(u"pianioke_url", Peer.URL("/pianioake/song-list-by-artist/"));
  Recorded.clear();
  Q->GoPianioke();
  ASSERT_EQ(Recorded.size(), 1u);
  EXPECT_EQ(Recorded[0].Book, 10);
  // The single byte E9 in the page comes out as the two UTF-8 bytes C3 A9.
  EXPECT_EQ(Recorded[0].Lines, (std::vector<std::string>{"Beyonc\xC3\xA9", "  Halo"}));

  // A page cut short before its list ends records nothing of it.
  Serve("/cut.html", "<a id=\"num\"></a><h1>#</h1>\n<dl>\n<dt>A</dt>\n</dl>\n<dl>\n<dt>B</dt>\n",
        "text/html");
  APPut(u"infernal_url", Peer.URL("/cut.html"));
  Recorded.clear();
  // The first list on this page is complete, yet it is not recorded either: the error has to come
  // before the first list is handed over.
  EXPECT_EQ(RaisedBy([&] { Q->GoInfernal(); }), "couldn't find END of list");
  EXPECT_TRUE(Recorded.empty());
}

TEST_F(BookImportSources, HostilePagesEndWithinTheirCapsInOneLogLineAndAGoodPageAfterThemIsRecorded) {
  // The answer names no length and the peer keeps sending, so the body cap or the transfer timeout
  // has to end the download.
  TRawPeer endless(
      [](const std::string&) { return std::string("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n"); });
  endless.SendWithoutEnd();
  // The header promises 5000 bytes but ten arrive before the peer falls silent; here the transfer
  // timeout has to end the wait.
  TRawPeer stalled([](const std::string&) {
    return std::string(
        "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 5000\r\n\r\n<h2>A</h2>");
  });
  stalled.StallAfterAnswer();
  // The address redirects to itself, so following it would never reach a page.
  Peer.S().Get("/loop", [this](const httplib::Request&, httplib::Response& r) {
    r.status = 301;
    r.set_header("Location", StringToUTF8(Peer.URL("/loop")));
  });
  Serve("/good", "<h2>Cher</h2><li>Believe</li>", "text/html");
  APPut(u"spider_max_body_bytes", u"200000");
  APPut(u"spider_transfer_timeout_ms", u"1500");
  std::vector<std::string> failures;
  // Keeps just the lines that begin with the download's label. The callback refers to the local
  // vector, which is why OnLog is set back to nullptr before the test ends.
  Q->OnLog = [&](const UnicodeString& t) {
    if (t.find(u"song list page: ") == 0) failures.push_back(StringToUTF8(t));
  };
  // The calls are not wrapped in RaisedBy: a failed page is logged and must not raise, or the test
  // would stop here.
  for (const UnicodeString& url : {endless.URL("/"), stalled.URL("/"), Peer.URL("/loop")})
    Q->ProcessGenericURL(url, 77, u"", u"", u"<h2>", u"</h2>", u"<li>", u"</li>");
  stalled.Release();
  endless.Release();
  // Exactly one line per bad address, in the order of the loop, so index 2 is the redirect.
  ASSERT_EQ(failures.size(), 3u);
  EXPECT_NE(failures[2].find("301"), std::string::npos) << failures[2];
  EXPECT_TRUE(Recorded.empty());
  // The same call with a good page shows that the three failures leave nothing behind that blocks
  // the next import.
  Q->ProcessGenericURL(Peer.URL("/good"), 77, u"", u"", u"<h2>", u"</h2>", u"<li>", u"</li>");
  Q->OnLog = nullptr;
  ASSERT_EQ(Recorded.size(), 1u);
  EXPECT_EQ(Recorded[0].Lines, (std::vector<std::string>{"Cher", "  Believe"}));
}

TEST_F(BookImportSources, TheKarafunListIsReadFromTheCSVLinkedBeforeItsMarker) {
  // The handler below captures this string by reference, so assigning to it later changes the page
  // that is served.
  std::string listPage =
      "<p><a href=\"" + StringToUTF8(Peer.URL("/list.csv")) + "\">Available in CSV format</a></p>";
  Peer.S().Get("/karaoke-song-list.html",
               [&](const httplib::Request&, httplib::Response& r) { r.set_content(listPage, "text/html"); });
  // The quoted title contains the separator and must stay one field. The title stands before the
  // artist, so the columns have to be found by their header names.
  Serve("/list.csv", "Id;Title;Artist\r\n1;Believe;Cher\r\n2;\"Halo; live\";Beyonc\xC3\xA9\r\n", "text/csv");
  // The setting holds the site's root; the importer adds the path of the list page itself.
  APPut(u"karafun_url", Peer.URL("/"));
  Q->GoKarafun();
  ASSERT_EQ(Recorded.size(), 1u);
  EXPECT_EQ(Recorded[0].Book, 8);
  // The list is sorted by artist, so the second row of the file comes out first.
  EXPECT_EQ(Recorded[0].Lines,
            (std::vector<std::string>{"Beyonc\xC3\xA9", "  Halo; live", "Cher", "  Believe"}));
  // A page without the marker imports nothing and says nothing.
  listPage = "<p>no list today</p>";
  Recorded.clear();
  Q->GoKarafun();
  EXPECT_TRUE(Recorded.empty());
}

TEST_F(BookImportSources, TheFilesOfBookImportsAreReadFromTheDataFolder) {
  const std::filesystem::path folder = StringToUTF8(AppDataPath() + u"book_imports");
  std::filesystem::create_directories(folder);
  // Each stream is a temporary that closes at the end of its statement, so the files are complete
  // before the importers open them.
  std::ofstream(folder / "tolvik.csv") << "Artist,Title\nQueen,Innuendo\nABBA,SOS\n";
  std::ofstream(folder / "OnCallKaraoke.csv") << "1,Queen,Innuendo\n2,ABBA,SOS\n";
  // This file already has the form of a finished list and is recorded as it stands.
  std::ofstream(folder / "QuevVegas.txt") << "Cher\n  Believe\n";
  Q->GoTestCSV();
  Q->GoEaglesOnCallStick();
  Q->GoVegasKJList();
  ASSERT_EQ(Recorded.size(), 3u);
  EXPECT_EQ(Recorded[0].Book, 69);
  // The first file is sorted by artist, while the second, checked below, keeps its rows in file
  // order although it names the same songs.
  EXPECT_EQ(Recorded[0].Lines, (std::vector<std::string>{"ABBA", "  SOS", "Queen", "  Innuendo"}));
  EXPECT_EQ(Recorded[1].Book, 5);
  EXPECT_EQ(Recorded[1].Lines, (std::vector<std::string>{"Queen", "  Innuendo", "ABBA", "  SOS"}));
  EXPECT_EQ(Recorded[2].Book, 3);
  EXPECT_EQ(Recorded[2].Lines, (std::vector<std::string>{"Cher", "  Believe"}));
  // No file of this name was written, and the error names the file and its folder without the full
  // path.
  EXPECT_EQ(RaisedBy([&] { Q->Go1029(); }), "Cannot open file \"1029.csv\" in book_imports");
}

}  // namespace
}  // namespace zp::test
