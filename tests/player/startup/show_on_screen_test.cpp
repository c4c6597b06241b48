// A show begun from the start-up screen on a real X server (CTest label xvfb), through the stand-in back
// end as the run command starts it: zelto-standin on a data folder of its own, the song book's database
// made by zelto-songbook-upgrade, an account, and the venues and books of the stand-in's commands. A
// pop-up show "Now" at a venue with a book opens, the rotation takes a walk-in singer with a paper slip
// and publishes it, and the show stops; this computer's karaoke folder becomes the DJ's book, which the
// Library tab's list shows and which opens a show at a sample venue that has no book of its own.
// (ZELTO_SCREENSHOT=<file.png> keeps the screen at the when page.)
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "data/backend/tarn_station.h"
#include "foundation/threads/gui_queue.h"
#include "foundation/config/app_params.h"
#include "gui/lcl/dialogs.h"
#include "gui/lcl/lcl_fixture.h"
#include "mariadb_link.h"
#include "player/startup/onboard.h"
#include "player/startup/session.h"
#include "player/startup/song_sources.h"
#include "player/startup/startup_screen.h"
#include "player/startup/station_link.h"
#include "show/rotation/rotation.h"
#include "show/station/station.h"
#include "show/station/station_books.h"
#include "show/station/station_library.h"
#include "show/station/station_shows.h"
#include "show/station/station_venues.h"
#include "standins/standin_process.h"
#include "support/test_env.h"

// Xlib's macros come after every other header.
#include "support/x_screen.h"
#undef Success
#undef Status

namespace zp::test {
namespace {

// One line of a stand-in command's output that is a number alone (the id it printed).
Int64 PrintedID(const std::string& out) {
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) return std::stoll(line);
  return 0;
}

class ShowOnScreen : public ::testing::Test {
 protected:
  // One stand-in for the suite: its first start makes a MariaDB server and the song book's schema.
  static void SetUpTestSuite() {
    if (!OnScreenRun()) return;
    Dir = new fs::path(MakeTempDir("show-standin") / "data");
    AddAccount(*Dir, "ann@example.org", "Ann");
    Server = new TStandIn({"--data", Dir->string()});
    Port = Server->Port();
    if (Port > 0) MakeSongBook(Port, *Dir, "ann@example.org");
  }
  static void TearDownTestSuite() {
    delete Server;
    Server = nullptr;
    delete Dir;
    Dir = nullptr;
  }

  void SetUp() override {
    if (!OnScreenRun()) GTEST_SKIP() << "runs under xvfb-run (CTest label xvfb)";
    ASSERT_GT(Port, 0) << Server->Output();
    ZDSetVideoDriver("x11");
    ASSERT_TRUE(ZDVideoStart());
    if (ZDVideoDriverName() != "x11") GTEST_SKIP() << "the video system runs " << ZDVideoDriverName();
    for (const char16_t* key : {u"station_venueid", u"station_bookid", u"station_show_until"})
      APPut(key, u"0");
    for (const char16_t* key : {u"station_venue_name", u"station_book_name", u"karaoke_path"})
      APPut(key, u"");
    KJSess.Clear();
    ClearLibrary();
    StationSetOffline(false);
    Data.reset(New<TzpTarn>());
    Data->Settings.Endpoint = IntToStr(Port);
    Tarn = Data.get();
    InstallStationLink();
    // The computer's place: the start-up screen lists the venues near it (no look-up on the internet).
    TStartupStation s = StartupStation();
    s.Locate = [] {
      TStationLocation l;
      l.Valid = true;
      l.Source = lsAddress;
      l.City = u"Harbor Town";
      l.Latitude = 40.7411;
      l.Longitude = -73.9897;
      return l;
    };
    SetStartupStation(s);
    lcl::SetMessageDlgResponder([this](const lcl::TMessageDlgInfo& info) {
      Dialogs.push_back(StringToUTF8(info.Caption + u": " + info.Message));
      return UnicodeString(u"OK");
    });
    // Signed in as the sign-in box does it.
    TOwned<TzpTarnLogin> login(New<TzpTarnLogin>());
    login->Settings.Endpoint = IntToStr(Port);
    const TLoginResult r = login->Login(u"Ann", UTF8ToString(kPassword));
    ASSERT_TRUE(r.Success) << StringToUTF8(r.ErrorMessage);
    KJSess.SetUserID(r.UserID);
    KJSess.SetSessionID(r.SessionID);
    KJSess.SetUserEmail(r.Email);
    KJSess.SetUserNick(r.Nickname);
    ASSERT_NO_FATAL_FAILURE(Link.Connect((*Dir / "mariadb.sock").string(), "root", ""));
  }
  void TearDown() override {
    if (!Data) return;
    try {
      StationStopShow();
    } catch (const std::exception&) {
    }
    lcl::test::PumpUntil([] { return PendingGUICalls() == 0; }, 10000);
    lcl::SetMessageDlgResponder(nullptr);
    SetOnboardStation({});
    SetStartupStation({});
    SetSessionStation({});
    SetSongSourcesHooks({});
    StationUnitStop();
    Tarn = nullptr;
    Data.reset();
    KJSess.Clear();
    ClearLibrary();
  }

  // A stand-in command on the folder (beside the serving stand-in): the id it printed.
  static Int64 Command(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"--data", Dir->string()};
    all.insert(all.end(), args.begin(), args.end());
    TStandIn c(all, {}, true);
    EXPECT_EQ(c.Wait(), 0) << c.Output();
    return PrintedID(c.Output());
  }
  std::string Cell(const std::string& sql) {
    const auto r = Link.Query(sql);
    return r.Rows.empty() || !r.Rows[0][0] ? std::string("<none>") : *r.Rows[0][0];
  }
  static bool Settled(TfrmStartup* f) {
    return lcl::test::PumpUntil(
        [f] {
          return !f->Busy() && !f->HasLazyWork() && f->CountLaneLive(u"StartupVenues") == 0 &&
                 f->CountLaneQueue(u"StartupVenues") == 0 && f->CountLaneLive(u"StartupShows") == 0 &&
                 f->CountLaneQueue(u"StartupShows") == 0;
        },
        60000);
  }
  static std::string Captions(TfrmStartup* f) {
    std::string c;
    for (const TChoiceRow& r : f->Rows()) c += StringToUTF8(r.Caption) + "; ";
    return c;
  }
  static void Choose(TfrmStartup* f, UnicodeStringView caption) {
    for (size_t i = 0; i < f->Rows().size(); ++i)
      if (f->Rows()[i].Caption == caption) {
        f->List->SetItemIndex(LongInt(i));
        f->NextClick();
        return;
      }
    FAIL() << "no row " << StringToUTF8(caption) << " among " << Captions(f);
  }
  // From the shows page: a new pop-up show at the venue, starting now; true once the screen has ended
  // with a show.
  bool PopUpShowNow(UnicodeStringView venue) {
    TfrmStartup* f = TfrmStartup::CreateAt(spShows, false);
    f->Show();
    EXPECT_TRUE(Settled(f));
    Choose(f, u"New pop-up show");
    EXPECT_TRUE(Settled(f));
    EXPECT_EQ(f->Page(), spWhere);
    Choose(f, venue);
    EXPECT_EQ(f->Page(), spWhen);
    if (f->Page() == spWhen) {
      EXPECT_EQ(f->StartBox->GetText().substr(0, 3), u"Now");
      TXScreen x;
      if (x.Open()) x.Keep(0, 0, 1280, 1024);
      f->NextClick();
    }
    const bool shown = lcl::test::PumpUntil([&] { return f->Choice() == scShow; }, 60000);
    EXPECT_TRUE(shown) << StringToUTF8(f->Status->GetCaption());
    f->Free();
    return shown;
  }

  static fs::path* Dir;
  static TStandIn* Server;
  static Word Port;
  TOwned<TzpTarn> Data;
  standin::TMariaDBLink Link;
  std::vector<std::string> Dialogs;
};

fs::path* ShowOnScreen::Dir = nullptr;
TStandIn* ShowOnScreen::Server = nullptr;
Word ShowOnScreen::Port = 0;

TEST_F(ShowOnScreen, APopUpShowNowAtAVenueWithABookOpensTakesASingerAndASlipAndStops) {
  const Int64 venue =
      Command({"--add-venue", "--name", "Harbor Lights", "--lat", "40.7420", "--lon", "-73.9890"});
  ASSERT_GT(venue, 0);
  const Int64 book =
      Command({"--add-book", "--name", "Harbor Lights Songs", "--venue", std::to_string(venue)});
  ASSERT_GT(book, 0);
  ASSERT_TRUE(PopUpShowNow(u"Harbor Lights"));
  EXPECT_TRUE(Dialogs.empty()) << Dialogs.front();
  const TStationShow show = StationShowAt(venue);
  EXPECT_TRUE(show.Open);
  EXPECT_TRUE(show.Mine);
  EXPECT_EQ(show.BookID, book);
  EXPECT_EQ(StationVenueID(), venue);

  // The rotation of the show: a walk-in singer (no account) with a paper slip (no song of the catalogue).
  TOwned<TzpRotation> rotation(New<TzpRotation>());
  rotation->Settings.Endpoint = IntToStr(Port);
  const TPerfAndSlip added =
      rotation->AddToRotationPaper(KJSess, false, u"Wendy", u"Queen", u"Bohemian", 0, 0);
  EXPECT_GT(added.PerfID, 0);
  EXPECT_GT(added.SlipID, 0);
  rotation->DB_LoadRotation(KJSess);
  ASSERT_EQ(rotation->PerformerCount(), 1);
  const std::vector<TPerformer> singers = rotation->PerformersCopy();
  EXPECT_EQ(singers[0].Name, u"Wendy");
  ASSERT_EQ(singers[0].Songs.size(), 1u);
  EXPECT_EQ(singers[0].Songs[0].Song, u"Bohemian");
  // Published for the venue's screens and the singers' phones.
  ASSERT_TRUE(rotation->PublishRotation(venue));
  TCommand* publish = rotation->PublishCommand();
  ASSERT_NE(publish, nullptr);
  publish->WaitFor(60000);
  EXPECT_EQ(Cell("SELECT COUNT(*) FROM roke2.rotation WHERE venueid = " + std::to_string(venue)), "1");

  // The show stops cleanly: the venue takes no more requests.
  StationStopShow();
  EXPECT_FALSE(StationShowAt(venue).Open);
  EXPECT_EQ(Cell("SELECT COUNT(*) FROM roke2.venuestatus WHERE venueid = " + std::to_string(venue)), "0");
}

TEST_F(ShowOnScreen, TheKaraokeFolderBecomesTheDJsBookAndOpensAShowAtASampleVenue) {
  const fs::path karaoke = MakeTempDir("karaoke") / "Karaoke";
  fs::create_directories(karaoke);
  for (const char* song : {"Queen - Bohemian.cdg", "Abba - SOS.cdg"}) std::ofstream(karaoke / song) << "cdg";
  APPut(u"karaoke_path", UTF8ToString(karaoke.string() + "/"));
  // The Library tab's list: this computer's karaoke folder and its book, the DJ's own.
  const std::vector<TStationBook> books = StationBooks();
  ASSERT_EQ(books.size(), 1u);
  EXPECT_EQ(books[0].SourceID, 0);
  EXPECT_EQ(books[0].Name, u"Ann's songs (Karaoke)");
  EXPECT_TRUE(books[0].FolderOnline);
  EXPECT_EQ(books[0].OwnerID, KJSess.UserID());
  const Int64 book = books[0].BookID;
  EXPECT_EQ(StationBookID(), book);
  // A sample venue of the song book's seed, which has no book of its own.
  ASSERT_EQ(Cell("SELECT COUNT(*) FROM roke2.venuebook vb JOIN roke2.book b ON b.bookid = vb.bookid WHERE "
                 "vb.venueid = 3"),
            "0");
  const UnicodeString sample = UTF8ToString(Cell("SELECT name FROM roke2.venue WHERE venueid = 3"));
  ASSERT_TRUE(PopUpShowNow(sample));
  EXPECT_TRUE(Dialogs.empty()) << Dialogs.front();
  const TStationShow show = StationShowAt(3);
  EXPECT_TRUE(show.Open);
  EXPECT_EQ(show.BookID, book);
  // The next start finds the same book (not a second one).
  KJSess.SetBookID(0);
  APPut(u"station_venueid", u"0");
  EXPECT_EQ(StationBooks().size(), 1u);
  EXPECT_EQ(StationBookID(), book);
}

}  // namespace
}  // namespace zp::test
