// zelto-songbook-upgrade ended by SIGKILL between a step's statements and its record, then run again: the
// database ends at the schema of a run never interrupted (mariadb-dump --no-data of the master, the
// second database and the column store, compared with those of a clean run). The program runs against
// the stand-in's fresh-install path on databases of the private MariaDB server; it kills itself at the
// step its hook names, so every kill point is exact.
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "foundation/platform/process.h"
#include "songbook_fixture.h"

namespace zp::test {
namespace {

namespace fs = std::filesystem;

struct TDatabases {
  std::string Master, Musico, CH;
};

class UpgradeResume : public SongbookFixture {
 protected:
  // New databases for one database's life, served by the fixture's stand-in (fresh-install path on).
  TDatabases Serve() {
    auto& server = TMariaDBInstance::Shared();
    TDatabases d{server.CreateDatabase("rm"), server.CreateDatabase("rmu"), server.CreateDatabase("rch")};
    Server.Stop();
    Server.FreshInstall = true;
    Server.MariaDB = {server.Socket(),
                      server.User(),
                      server.Password(),
                      {{"pre.db/roke2", d.Master},
                       {"live.db/roke2", d.Master},
                       {"pre.db/musico", d.Musico},
                       {"n0.ch/roke", d.CH},
                       {"n1.ch/roke", d.CH},
                       {"n2.ch/roke", d.CH},
                       {"n3.ch/roke", d.CH},
                       {"n0.ch/logdb", d.CH}}};
    Server.Start();
    return d;
  }
  // One run of the program; killAt names the step it ends itself at (empty: none).
  TInputRun Run(const std::string& killAt = {}) {
    const fs::path ini = fs::path(MakeTempDir("rmini")) / "backend.ini";
    std::ofstream(ini) << "[Environment]\nName=test\nMiddleware=127.0.0.1\nMiddlewarePort=" << Server.Port()
                       << "\nMySQLPre=pre.db\nMySQLLive=live.db\nClickHouse=n0.ch,n1.ch,n2.ch,n3.ch\n";
    const std::string program =
        (fs::read_symlink("/proc/self/exe").parent_path() / "zelto-songbook-upgrade").string();
    return RunWithInput("env",
                        {"ZELTO_SONGBOOK_UPGRADE_KILL_BEFORE_RECORD=" + killAt, program, "--backend-ini",
                         ini.string(), "--admin-email", "admin@zelto.test"},
                        "Admin-Pass-1\n");
  }
  // The tables, views and keys of a database as mariadb-dump writes them, without what differs between
  // two databases of one schema (the name, the counters of auto-increment columns).
  static std::string Schema(const std::string& database) {
    auto& server = TMariaDBInstance::Shared();
    const TInputRun r =
        RunWithInput("mariadb-dump",
                     {"--no-defaults", "--socket=" + server.Socket(), "--user=" + server.User(), "--no-data",
                      "--skip-comments", "--skip-dump-date", database},
                     "");
    EXPECT_EQ(r.WaitStatus, 0) << r.Output;
    std::string s = std::regex_replace(r.Output, std::regex(" AUTO_INCREMENT=[0-9]+"), "");
    return std::regex_replace(s, std::regex("`" + database + "`\\."), "");
  }
  // The lines of one text missing from the other ("-" only in a, "+" only in b); empty when equal.
  static std::string Differences(const std::string& a, const std::string& b) {
    const auto lines = [](const std::string& t) {
      std::multiset<std::string> out;
      std::istringstream in(t);
      for (std::string l; std::getline(in, l);) out.insert(l);
      return out;
    };
    const auto la = lines(a), lb = lines(b);
    std::string out;
    for (const auto& l : la)
      if (la.count(l) > lb.count(l)) out += "- " + l + "\n";
    for (const auto& l : lb)
      if (lb.count(l) > la.count(l)) out += "+ " + l + "\n";
    if (out.empty() && a != b) out = "the same lines in another order";
    return out;
  }
  static std::map<std::string, std::string> Schemas(const TDatabases& d) {
    return {{"master", Schema(d.Master)}, {"second", Schema(d.Musico)}, {"column store", Schema(d.CH)}};
  }
  // The clean run's schemas and log, made once for the program.
  struct TClean {
    std::map<std::string, std::string> Schemas;
    std::string Log;
  };
  const TClean& Clean() {
    static TClean clean;
    if (clean.Log.empty()) {
      const TDatabases d = Serve();
      const TInputRun r = Run();
      EXPECT_EQ(r.WaitStatus, 0) << r.Output;
      clean = {Schemas(d), r.Output};
    }
    return clean;
  }
  // The version of the first step whose statements the clean run logged with text in them.
  std::string StepWith(const std::string& text) {
    const std::string& log = Clean().Log;
    const size_t at = log.find(text);
    EXPECT_NE(at, std::string::npos) << text;
    const std::string mark = "Upgrading database to version ";
    const size_t step = log.rfind(mark, at);
    if (at == std::string::npos || step == std::string::npos) return "0";
    return std::to_string(std::stoll(log.substr(step + mark.size())));
  }
};

TEST_F(UpgradeResume, ARunKilledBeforeAStepsRecordEndsAtTheCleanSchemaWhenRunAgain) {
  const TClean& clean = Clean();
  ASSERT_NE(clean.Log.find("Database schema is up to date"), std::string::npos) << clean.Log;
  // Steps that make a table (inline and in a step of its own), add a column, a foreign key, a
  // column-store table pair, the pre-schema's section, and a named upgrade.
  const std::vector<std::string> points = {StepWith("create table book "),
                                           StepWith("alter table song add column altname"),
                                           StepWith("alter table artist on cluster sar add column bad"),
                                           StepWith("add constraint fk_liveperformer_user"),
                                           "853",
                                           "2026-11-11 rotation group wait"};
  for (const std::string& point : points) {
    SCOPED_TRACE("killed before the record of " + point);
    const TDatabases d = Serve();
    const TInputRun killed = Run(point);
    ASSERT_TRUE(WIFSIGNALED(killed.WaitStatus) && WTERMSIG(killed.WaitStatus) == SIGKILL) << killed.Output;
    const TInputRun again = Run();
    ASSERT_EQ(again.WaitStatus, 0) << again.Output;
    EXPECT_NE(again.Output.find("Database schema is up to date"), std::string::npos) << again.Output;
    const auto schemas = Schemas(d);
    for (const auto& [name, text] : clean.Schemas) EXPECT_EQ(Differences(schemas.at(name), text), "") << name;
  }
}

}  // namespace
}  // namespace zp::test
