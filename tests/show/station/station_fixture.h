// The station on a private MariaDB through the stand-in: the song book's schema as zelto-songbook-upgrade
// makes it, without its sample rows (the tests make the venues and books they read), the
// process-wide data object Tarn and session KJSess reset for each test, user 7 "Ann" who signs in with
// "Secret-1", a fixed local clock for the station, and the station's log lines collected.
#pragma once

#include "data/backend/tarn_fixture.h"
#include "data/backend/tarn_login.h"
#include "data/rowset/row_set.h"
#include "foundation/config/app_params.h"
#include "foundation/strings/date_text.h"
#include "foundation/threads/gui_queue.h"
#include "show/station/station.h"
#include "show/station/station_library.h"
#include "show/station/station_shows.h"
#include "show/station/station_venues.h"

namespace zp::test {

class StationFixture : public TarnFixture {
 protected:
  void SetUp() override {
    TarnFixture::SetUp();
    for (const char16_t* key : {u"station_venueid", u"station_bookid", u"station_show_until"})
      APPut(key, u"0");
    for (const char16_t* key : {u"station_venue_name", u"station_book_name"}) APPut(key, u"");
    KJSess.Clear();
    ClearLibrary();
    StationSetOffline(false);
    StationTakeSignInDue();
    Upgraded = true;
    T = Start<TzpTarn>();
    zp::Tarn = T;
    EmptyUpgradedMaster();
    LenientSceneRows();
    MasterLink.Execute("INSERT INTO user (userid, email, password, nickname) VALUES (7, 'ann@example.org', " +
                       MasterLink.Literal(StringToUTF8(HashPassword(u"Secret-1", 2, 8 * 1024 * 1024))) +
                       ", 'Ann'), (8, 'bo@example.org', NULL, 'Bo')");
    Hooks.Now = [this] { return ClockNow; };
    SetStationHooks(Hooks);
  }
  void TearDown() override {
    // Background sign-ins and retries end before the data object goes.
    WaitUntil([] { return !StationSigningIn(); });
    PumpGUIUntil([] { return PendingGUICalls() == 0; }, 10000);
    SetStationHooks({});
    StationUnitStop();
    zp::Tarn = nullptr;
    KJSess.Clear();
    ClearLibrary();
    TarnFixture::TearDown();
  }
  // Signs user 7 in on the stand-in, as the sign-in dialog does.
  void SignIn(const UnicodeString& who = u"ann@example.org") {
    TOwned<TzpTarnLogin> login(New<TzpTarnLogin>());
    login->Settings = T->Settings;
    const TLoginResult r = login->Login(who, u"Secret-1");
    ASSERT_TRUE(r.Success) << StringToUTF8(r.ErrorMessage);
    KJSess.SetUserID(r.UserID);
    KJSess.SetSessionID(r.SessionID);
    KJSess.SetUserEmail(r.Email);
    KJSess.SetUserNick(r.Nickname);
  }
  void SetHooks(const std::function<void(TStationHooks&)>& change) {
    change(Hooks);
    SetStationHooks(Hooks);
  }
  // The station's own venue and book, as the settings and the session hold them.
  void SetStation(Int64 venue, Int64 book) {
    APPut(u"station_venueid", IntToStr(venue));
    APPut(u"station_bookid", IntToStr(book));
    KJSess.SetVenueID(venue);
    KJSess.SetBookID(book);
  }
  std::vector<std::string> Names(const std::vector<TStationVenue>& list) {
    std::vector<std::string> r;
    for (const TStationVenue& v : list) r.push_back(StringToUTF8(v.VenueName));
    return r;
  }
  std::string Rows(const std::string& sql) {
    std::string out;
    for (const auto& row : MasterLink.Query(sql).Rows) {
      if (!out.empty()) out += ";";
      for (size_t i = 0; i < row.size(); ++i)
        out += (i ? "|" : "") + (row[i] ? *row[i] : std::string("null"));
    }
    return out;
  }

  TzpTarn* T = nullptr;
  TStationHooks Hooks;
  TDateTime ClockNow = 46000.75;
};

}  // namespace zp::test
