// Every version built, on a new database, through the stand-in's MariaDB engine with its fresh-install
// path: one run reaches the newest version, the refused steps are exactly the listed ones, the steps
// without a source say so, and a second run applies nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "data/backend/tarn_login.h"
#include "foundation/platform/process.h"
#include "songbook_fixture.h"

namespace zp::test {
namespace {

namespace fsys = std::filesystem;
using SongbookVersions = SongbookFixture;
const std::string kNewest = std::to_string(TzpVospaBase::SchemaNewestVersion);

std::vector<Int64> Numbers(const std::vector<UnicodeString>& lines, const std::string& pattern) {
  std::vector<Int64> out;
  const std::regex re(pattern);
  for (const UnicodeString& l : lines) {
    std::smatch m;
    const std::string s = StringToUTF8(l);
    if (std::regex_search(s, m, re)) out.push_back(std::stoll(m[1].str()));
  }
  return out;
}

TEST_F(SongbookVersions, ANewDatabaseReachesTheNewestVersionInOneRunAndASecondRunAppliesNothing) {
  FreshInstall = true;
  TzpQuandrel* z = Start();
  // The server's general log shows which MariaDB connection ran which statement.
  standin::TMariaDBLink admin;
  TMariaDBInstance::Shared().Connect(admin);
  const fsys::path general = MakeTempDir("general") / "general.log";
  admin.Execute("SET GLOBAL log_output='FILE'");
  admin.Execute("SET GLOBAL general_log_file=" + admin.Literal(general.string()));
  admin.Execute("SET GLOBAL general_log=1");
  TLogCapture log;
  z->UpgradeDB();
  admin.Execute("SET GLOBAL general_log=0");
  // Versions 1 to 33 and 62 run on the connection UpgradeDB holds; the step after 62 takes its own.
  const auto threadOf = [&](const std::string& statement) {
    std::ifstream in(general);
    for (std::string l; std::getline(in, l);) {
      const size_t at = l.find("\tQuery\t" + statement);
      const size_t q = l.find(" Query\t" + statement);
      if (at == std::string::npos && q == std::string::npos) continue;
      const size_t end = std::min(at, q);
      size_t b = end;
      while (b > 0 && std::isdigit(static_cast<unsigned char>(l[b - 1]))) --b;
      return l.substr(b, end - b);
    }
    return std::string("<none>");
  };
  const std::string held = threadOf("create table venue (venueid bigint primary key");
  EXPECT_NE(held, "<none>");
  EXPECT_EQ(threadOf("create table if not exists searchthrottle"), held);
  EXPECT_EQ(threadOf("alter table song add column altname varchar(255) after name"), held);
  EXPECT_NE(threadOf("create table user (userid bigint primary key"), held);
  const std::vector<UnicodeString> lines = Texts(log);
  EXPECT_EQ(Cell(MasterLink, "select max(version) from ver"), kNewest);
  EXPECT_TRUE(log.Contains(u"Database INIT"));
  EXPECT_TRUE(log.Contains(u"Database schema is up to date"));
  // Every version ran once, in order: the empty steps and the counted runs of them are recorded too.
  std::vector<Int64> all;
  for (Int64 v = 1; v <= TzpVospaBase::SchemaNewestVersion; ++v) all.push_back(v);
  EXPECT_EQ(Numbers(lines, "^Upgrading database to version ([0-9]+)$"), all);

  // The stand-in answered refused writes for listed versions only, and for each listed one outside the
  // import-status widening (where only some statements are refused).
  const std::vector<Int64> refused =
      Numbers(standin::FreshInstallLog(Server), "^stand-in fresh install: version ([0-9]+):");
  const std::set<Int64> versions(refused.begin(), refused.end());
  for (Int64 v : versions) EXPECT_TRUE(standin::FreshInstallTolerates(v)) << v;
  for (Int64 v = 1; v <= TzpVospaBase::SchemaNewestVersion; ++v) {
    if (standin::FreshInstallTolerates(v) && (v < 283 || v > 306)) {
      EXPECT_EQ(versions.count(v), 1u) << v;
    }
  }
  // The steps whose source is absent on a new database say so and copy nothing.
  for (const char16_t* t : {u"artist", u"song", u"booksong", u"venue", u"venuebook", u"filings", u"raw_book",
                            u"correction", u"vote", u"indexservicedata", u"book"})
    EXPECT_TRUE(
        log.Contains(u"migrate " + UnicodeString(t) + u": tier 10 has no table " + t + u"; nothing copied"))
        << StringToUTF8(t);
  EXPECT_TRUE(
      log.Contains(u"restore of roke.filings: no backup database roke_20220320_224745; nothing restored"));
  EXPECT_TRUE(log.Contains(u"ImportGeoIPDatabase: no geo-IP list is built or given; nothing loaded"));

  // A pair is logged as its local statement, sixteen dashes, its front statement.
  size_t pairs = 0;
  for (size_t i = 1; i + 1 < lines.size(); ++i)
    if (lines[i] == u"----------------") {
      ++pairs;
      EXPECT_NE(lines[i - 1].find(u"_n on cluster sar"), UnicodeString::npos) << StringToUTF8(lines[i - 1]);
      EXPECT_NE(lines[i + 1].find(u"ENGINE = Distributed('sar', 'roke', '"), UnicodeString::npos);
    }
  EXPECT_EQ(pairs, 55u);
  // Version 153 sends the very statement of 152; replicated paths carry the ticker.
  const std::vector<UnicodeString> artist =
      Statements(u"create table if not exists artist_n on cluster sar( chdate");
  ASSERT_EQ(artist.size(), 2u);
  EXPECT_EQ(artist[0], artist[1]);
  EXPECT_TRUE(std::regex_search(
      StringToUTF8(artist[0]),
      std::regex("/tables/\\{shard\\}/artist_[0-9]+_n','\\{replica\\}',dtf\\) ORDER BY artistid$")));

  // The administrator (user 1, role 1) with all rights signs in with the password of its setting.
  EXPECT_EQ(Cell(MasterLink, "select concat(role, ' ', nickname, ' ', email) from user where userid=1"),
            "1 oku admin@zelto.test");
  EXPECT_EQ(
      Cell(MasterLink, "select concat_ws(',', f1, f2, f3, f4, f5, f6, f7, f8) from role where roleid=1"),
      "1152921504606846975,1152921504606846975,1152921504606846975,1152921504606846975,"
      "1152921504606846975,1152921504606846975,1152921504606846975,1152921504606846975");
  EXPECT_EQ(Cell(MasterLink, "select password like '$argon2id$%' from user where userid=1"), "1");
  {
    TOwned<TzpTarnLogin> login(New<TzpTarnLogin>());
    login->Settings.Endpoint = IntToStr(Server.Port());
    EXPECT_TRUE(login->Login(u"admin@zelto.test", u"Admin-Pass-1").Success);
    EXPECT_FALSE(login->Login(u"admin@zelto.test", u"admin-pass-1").Success);
  }

  // The column-store functions answer the bit formula.
  TDBHolder ch = z->NeedCH_DBH(nrBookBuilding, -1);
  for (const Int64 b : {Int64(0), Int64(31), Int64(32), Int64(0x1F0), Int64(0x1FF), Int64(0x10000),
                        Int64(0x20000), Int64(0x40000), Int64(0xFFFFFFFF), Int64(123456789)}) {
    const Int64 q = (b & 31) + ((b >> 4) & 30) + (b & 4294901760);
    EXPECT_EQ(ch->o()->FunctionQuery(u"select import_quality(" + IntToStr(b) + u")", Int64(-1)), q) << b;
    EXPECT_EQ(ch->o()->FunctionQuery(u"select import_is_under_review(" + IntToStr(b) + u")", Int64(-1)),
              (q & (65536 + 65536 * 2)) > 0 ? 1 : 0)
        << b;
  }
  // The seeds are in place: the rules, the front's rows and the day number the earliest seeds give.
  // 45 rules were stored; the copy of the column store's corrections (590) gives MySQL what the column
  // store holds and keeps the 45, each under an id of its own.
  EXPECT_EQ(Statements(u"insert into correction values(now(),").size(), 45u);
  const std::string rules = Cell(MasterLink, "select count(*) from correction");
  EXPECT_EQ(Cell(MasterLink, "select count(*) - count(distinct cid) from correction"), "0");
  EXPECT_EQ(Cell(MasterLink, "select count(*) from correction where tbl='artist' and fixin='Musical/'"), "1");
  EXPECT_EQ(
      Cell(CHLink, "select concat(name, ' ', reputation, ' ', weight) from book_n where bookid=1010011010"),
      "Seed 99 5");
  EXPECT_EQ(Cell(CHLink, "select round(dtf) from book_n where bookid=5"), "46000");

  // A second run applies nothing: versions 34 on each say so in the debug log, 1 to 33 say nothing.
  TLogCapture again;
  z->UpgradeDB();
  EXPECT_TRUE(Numbers(Texts(again), "^Upgrading database to version ([0-9]+)$").empty());
  const std::vector<Int64> skipped = Numbers(Texts(again), "^dbver already applied: ([0-9]+)$");
  ASSERT_EQ(skipped.size(), static_cast<size_t>(TzpVospaBase::SchemaNewestVersion - 33));
  EXPECT_EQ(skipped.front(), 34);
  EXPECT_EQ(skipped.back(), TzpVospaBase::SchemaNewestVersion);
  EXPECT_EQ(Cell(MasterLink, "select count(*) from correction"), rules);
  EXPECT_EQ(Cell(MasterLink, "select max(version) from ver"), kNewest);
}

// The programs: a new database through "zelto-standin --engine mariadb --fresh-install" reaches the newest
// version and the named upgrades in one run of zelto-songbook-upgrade, a second run applies nothing, and
// the stand-in's log names only listed versions.
TEST(SongbookProgram, TheFreshInstallPathAndTheUpgradeProgramTakeANewDatabaseToTheNewestSchema) {
  const fsys::path program = fsys::read_symlink("/proc/self/exe").parent_path() / "zelto-standin";
  ASSERT_TRUE(fsys::exists(program)) << program;
  auto& server = TMariaDBInstance::Shared();
  standin::TMariaDBLink link;
  server.Connect(link);
  // Without a host map the sessions use the databases their contexts name.
  for (const char* db : {"roke2", "musico", "roke"}) {
    link.Execute(std::string("DROP DATABASE IF EXISTS ") + db);
    link.Execute(std::string("CREATE DATABASE ") + db + " CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci");
  }
  const fsys::path logFile = MakeTempDir("program") / "standin.log";
  TOwned<TProcess> p(New<TProcess>());
  p->Executable = "/bin/sh";
  p->Arguments = {"-c",
                  "ZELTO_LOG_STDERR=1 exec \"$0\" --kvnx-port 0 --engine mariadb --fresh-install "
                  "--mariadb-socket \"$1\" 2>\"$2\"",
                  program.string(), server.Socket(), logFile.string()};
  p->UsePipes = true;
  p->Pipes = {TProcessPipe{{0}, true, 0}};
  p->Start();
  std::string out;
  char buf[4096];
  ASSERT_TRUE(WaitUntil([&] {
    for (Int64 n; (n = p->ReadOutput(buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    return out.find("SQL from a MariaDB server") != std::string::npos || !p->IsRunning();
  })) << out;
  const size_t at = out.find("port ");
  ASSERT_NE(at, std::string::npos) << out;
  const int port = std::atoi(out.c_str() + at + 5);

  // The upgrade program against a back-end settings file naming the stand-in: a new database with its
  // administrator (the password on standard input), then a second run that finds nothing to do.
  const fsys::path dir = MakeTempDir("upgrade");
  const fsys::path ini = dir / "backend.ini";
  std::ofstream(ini) << "[Environment]\nName=standin\nMiddleware=127.0.0.1\nMiddlewarePort=" << port << "\n";
  const fsys::path upgrader = program.parent_path() / "zelto-songbook-upgrade";
  const auto runUpgrader = [&](const std::string& args, const fsys::path& output) {
    TOwned<TProcess> u(New<TProcess>());
    u->Executable = "/bin/sh";
    u->Arguments = {"-c", "printf 'Admin-Pass-1\\n' | \"$0\" " + args + " >\"$1\" 2>&1", upgrader.string(),
                    output.string()};
    u->Start();
    return u->WaitForExit() >> 8;
  };
  const auto textOf = [](const fsys::path& f) {
    std::ifstream in(f);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_EQ(
      runUpgrader("--backend-ini " + ini.string() + " --admin-email admin@zelto.test", dir / "first.txt"), 0)
      << textOf(dir / "first.txt");
  const std::string first = textOf(dir / "first.txt");
  // Both tiers are one database here: the master's record serves the live tier too.
  for (const char* line :
       {"Upgrading tier 20: 2026-11-11 rotation groups",
        "Upgrading the master: 2026-11-11 rotation group wait", "Database schema is up to date"})
    EXPECT_NE(first.find(line), std::string::npos) << line;
  EXPECT_EQ(runUpgrader("--backend-ini " + ini.string(), dir / "second.txt"), 0)
      << textOf(dir / "second.txt");
  const std::string second = textOf(dir / "second.txt");
  EXPECT_NE(second.find("Database schema is up to date"), std::string::npos) << second;
  EXPECT_EQ(second.find("Upgrading"), std::string::npos) << second;
  EXPECT_EQ(runUpgrader("--backend-ini " + (dir / "missing.ini").string(), dir / "third.txt"), 2);
  EXPECT_EQ(link.Query("SELECT MAX(version) FROM roke2.ver").Rows.at(0).at(0).value_or(""), kNewest);
  // The seeded rows took fixed ids: the new database's sequences start past them, so the first venue
  // or user added is no duplicate of a seed.
  for (const auto& [sequence, highest] :
       std::vector<std::pair<std::string, std::string>>{{"venueid", "SELECT MAX(venueid) FROM roke2.venue"},
                                                        {"userid", "SELECT MAX(userid) FROM roke2.user"}}) {
    const std::string next =
        link.Query("SELECT next FROM roke2.kvnx_sequence WHERE name = '" + sequence + "'")
            .Rows.at(0)
            .at(0)
            .value_or("");
    EXPECT_EQ(std::atoll(next.c_str()),
              std::atoll(link.Query(highest).Rows.at(0).at(0).value_or("0").c_str()) + 1)
        << sequence;
  }
  EXPECT_GT(
      std::atoll(link.Query("SELECT MAX(venueid) FROM roke2.venue").Rows.at(0).at(0).value_or("0").c_str()),
      1);
  ASSERT_EQ(p->WritePipe(1, "quit\n", 5), 5);
  EXPECT_EQ(p->WaitForExit(), 0);
  std::vector<UnicodeString> lines;
  {
    std::ifstream in(logFile);
    for (std::string l; std::getline(in, l);) lines.push_back(UTF8ToString(l));
  }
  const std::vector<Int64> refused = Numbers(lines, "stand-in fresh install: version ([0-9]+):");
  const std::set<Int64> versions(refused.begin(), refused.end());
  for (Int64 v : versions) EXPECT_TRUE(standin::FreshInstallTolerates(v)) << v;
  for (Int64 v = 1; v <= TzpVospaBase::SchemaNewestVersion; ++v) {
    if (standin::FreshInstallTolerates(v) && (v < 283 || v > 306)) {
      EXPECT_EQ(versions.count(v), 1u) << v;
    }
  }
  for (const char* db : {"roke2", "musico", "roke"}) link.Execute(std::string("DROP DATABASE ") + db);
}

}  // namespace
}  // namespace zp::test
