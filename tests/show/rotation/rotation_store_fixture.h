// The rotation on a private MariaDB through the stand-in, on the song book's schema as the upgrade program
// makes it, a session of venue 3 (a sample venue) and book 9, the clock of the fixture and the rotation's
// log lines collected. A walk-in singer has no user and a paper slip no song: NULL, as the rotation writes
// them.
#pragma once

#include "data/backend/tarn_fixture.h"
#include "foundation/strings/date_text.h"
#include "show/rotation/rotation.h"

namespace zp::test {

inline constexpr Int64 StoreVenue = 3;
inline constexpr Int64 StoreBook = 9;

class RotationStore : public TarnFixture {
 protected:
  void SetUp() override {
    TarnFixture::SetUp();
    Upgraded = true;
    Rot = Start<TzpRotation>();
    Rot->OnLog = [this](const UnicodeString& line) {
      std::lock_guard<std::mutex> g(LogLock);
      Lines.push_back(line);
    };
    // The session's book (venue 3 is one of the upgrade's sample venues).
    MasterLink.Execute("INSERT INTO book (bookid, name) VALUES (" + std::to_string(StoreBook) + ", 'Book')");
    Session.SetVenueID(StoreVenue);
    Session.SetBookID(StoreBook);
  }
  // A date-time literal minutes before the fixture's now.
  std::string Ago(double minutes) { return "'" + StringToUTF8(DatetoMYSQLDate(Now - minutes / 1440)) + "'"; }
  void Performer(Int64 id, const std::string& name, double waitedMin, const std::string& userid = "NULL",
                 Int64 venue = StoreVenue, int inactive = 0) {
    MasterLink.Execute(
        "INSERT INTO liveperformer (perfid,venueid,bookid,userid,displayname,waitstarttime,inactive) VALUES "
        "(" +
        std::to_string(id) + "," + std::to_string(venue) + "," + std::to_string(StoreBook) + "," + userid +
        "," + name + "," + Ago(waitedMin) + "," + std::to_string(inactive) + ")");
  }
  void Slip(Int64 slipid, Int64 perfid, const std::string& song = "'Song'",
            const std::string& artist = "'Artist'", int performed = 0, const std::string& songid = "NULL") {
    MasterLink.Execute(
        "INSERT INTO liveperformersong (slipid,perfid,slipsong,slipartist,songid,paramfileid,sortkey,"
        "performed) VALUES (" +
        std::to_string(slipid) + "," + std::to_string(perfid) + "," + song + "," + artist + "," + songid +
        ",0," + std::to_string(slipid) + "," + std::to_string(performed) + ")");
  }
  std::vector<UnicodeString> Names() {
    std::vector<UnicodeString> r;
    for (const auto& p : Rot->PerformersCopy()) r.push_back(p.Name);
    return r;
  }
  size_t LinesWith(UnicodeStringView text) {
    std::lock_guard<std::mutex> g(LogLock);
    size_t n = 0;
    for (const auto& l : Lines) n += l.find(text) != UnicodeString::npos;
    return n;
  }
  TzpRotation* Rot = nullptr;
  TKJSession Session;
  std::mutex LogLock;
  std::vector<UnicodeString> Lines;
};

}  // namespace zp::test
