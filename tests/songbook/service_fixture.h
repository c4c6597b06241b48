// The service operations on a database that the schema upgrade built: the first test of the program
// runs UpgradeDB through the stand-in's fresh-install path once, and every test after it starts a
// stand-in of its own (fresh-install path off) on the same databases. Tests keep apart by the ids and
// names they make.
#pragma once

#include <mutex>
#include <vector>

#include "songbook_fixture.h"

namespace zp::test {

class ServiceFixture : public SongbookFixture {
 protected:
  TzpQuandrel* StartService() {
    static std::string master, musico, ch;
    if (master.empty()) {
      FreshInstall = true;
      TzpQuandrel* z = Start();
      z->UpgradeDB();
      master = Master;
      musico = Musico;
      ch = CH;
      Server.FreshInstall = false;
      // The seeded rows (users, venues) carry ids the new database's sequences have not passed yet.
      for (const char16_t* seq : {u"venueid", u"userid", u"liveperfid", u"slipid"})
        z->NeedDBH(nrBookBuilding, 20)->o()->GetNextID(seq, 100000);
      Server.ClearRequests();
      return z;
    }
    auto& server = TMariaDBInstance::Shared();
    Master = master;
    Musico = musico;
    CH = ch;
    server.Connect(MasterLink, Master);
    server.Connect(MusicoLink, Musico);
    server.Connect(CHLink, CH);
    Server.MariaDB = {server.Socket(),
                      server.User(),
                      server.Password(),
                      {{"pre.db/roke2", Master},
                       {"live.db/roke2", Master},
                       {"pre.db/musico", Musico},
                       {"n0.ch/roke", CH},
                       {"n1.ch/roke", CH},
                       {"n2.ch/roke", CH},
                       {"n3.ch/roke", CH},
                       {"log.ch/logdb", CH}}};
    Server.Start();
    auto* t = New<TzpQuandrel>();
    Z.reset(t);
    Configure(t);
    return t;
  }
  void SetUp() override {
    SongbookFixture::SetUp();
    Q = StartService();
    Q->HashOpsLimit = 1;
    Q->HashMemLimit = 8 * 1024 * 1024;
  }
  // A new artist and a song of it in the catalogue; the song's id.
  Int64 Song(const std::string& artist, const std::string& song) {
    static Int64 next = 900000;
    const Int64 a = ++next;
    MasterLink.Execute("INSERT INTO artist (artistid, name) VALUES (" + std::to_string(a) + ", " +
                       MasterLink.Literal(artist) + ")");
    return Q->AddSongToArtist(a, UTF8ToString(song));
  }
  // A book of the catalogue (made once); its id.
  Int64 Book(Int64 id) {
    MasterLink.Execute("INSERT IGNORE INTO book (bookid, name) VALUES (" + std::to_string(id) + ", 'Book " +
                       std::to_string(id) + "')");
    return id;
  }
  // A book no earlier test (or earlier round of the same test) has filled: the tests share one database.
  Int64 NewBook() {
    static Int64 next = 7300000;
    return Book(++next);
  }
  std::string Cells(const std::string& sql) {
    std::string out;
    for (const auto& row : MasterLink.Query(sql).Rows) {
      if (!out.empty()) out += ";";
      for (size_t i = 0; i < row.size(); ++i)
        out += (i ? "|" : "") + (row[i] ? *row[i] : std::string("NULL"));
    }
    return out;
  }
  TzpQuandrel* Q = nullptr;
};

// The same with every line the service object logs kept, for tests that look for a log line.
class LoggedServiceFixture : public ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    Q->OnLog = [this](const UnicodeString& s) {
      std::lock_guard<std::mutex> g(LogLock);
      Logged.push_back(s);
    };
  }
  void TearDown() override {
    Q->OnLog = nullptr;
    ServiceFixture::TearDown();
  }
  bool LoggedLine(UnicodeStringView fragment) {
    std::lock_guard<std::mutex> g(LogLock);
    for (const UnicodeString& l : Logged)
      if (l.find(fragment) != UnicodeString::npos) return true;
    return false;
  }
  std::mutex LogLock;
  std::vector<UnicodeString> Logged;
};

}  // namespace zp::test
