// The one-machine back end as a user runs it: zelto-standin started as a process on an empty data
// folder, its accounts, a restart, a second stand-in on the folder, its MariaDB killed under it, the
// stand-in itself killed, and two stand-ins sharing one MariaDB server.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "data/middleware/backend_environment.h"
#include "mariadb_link.h"
#include "support/mariadb_instance.h"
#include "services/file_service_client.h"
#include "standin_process.h"
#include "standin_schema.h"

namespace zp::test {
namespace {

class StandInProgram : public ::testing::Test {
 protected:
  void SetUp() override { ResetEnvironment(); }
  void TearDown() override { ResetEnvironment(); }
};

TEST_F(StandInProgram, FirstStartServesSignInAndARestartKeepsAccountsSessionsAndIds) {
  const fs::path dir = MakeTempDir("standin") / "data";
  const Int64 id = AddAccount(dir, "ann@example.org", "Ann");
  EXPECT_GT(id, 0);
  EXPECT_EQ(AddAccount(dir, "bo@example.org", "Bo"), id + 1);
  {
    // Taken e-mail addresses are refused; the password never comes from the command line.
    TStandIn again({"--data", dir.string(), "--add-account"}, "ann@example.org\nAnn2\nx\n", true);
    EXPECT_EQ(again.Wait(), 1);
    EXPECT_NE(again.Output().find("exists"), std::string::npos) << again.Output();
    TStandIn onLine({"--data", dir.string(), "--add-account", "--password", "x"}, {}, true);
    EXPECT_EQ(onLine.Wait(), 2);
  }
  Int64 session = 0;
  Int64 lastId = 0;
  pid_t firstServer = 0;
  const fs::path ini = dir.parent_path() / "config" / "backend.ini";
  {
    TStandIn s({"--data", dir.string(), "--write-backend-ini", ini.string()});
    const Word port = s.Port();
    ASSERT_GT(port, 0) << s.Output();
    // The song book makes its own tables (the stand-in made none of them); the accounts waited for it.
    MakeSongBook(port, dir, "ann@example.org");
    const TLoginResult r = SignIn(port, u"Ann", kPassword);
    ASSERT_TRUE(r.Success) << StringToUTF8(r.ErrorMessage) << s.Output();
    EXPECT_EQ(r.UserID, id);
    EXPECT_FALSE(SignIn(port, u"ann@example.org", "wrong").Success);
    session = r.SessionID;
    // The file service's warehouse knows the session sign-in made.
    TOwned<TFileServiceClient> files(New<TFileServiceClient>());
    files->Host = u"127.0.0.1";
    files->EndPoint = IntToStr(port);
    EXPECT_TRUE(files->WHSetSession(session));
    EXPECT_FALSE(files->WHSetSession(session + 1000));
    auto ids = KeyBot(port);
    EXPECT_EQ(ids->GetNextID_str(u"venue"), 1);
    lastId = ids->GetNextID_str(u"venue");
    EXPECT_EQ(lastId, 2);

    // A second stand-in on the folder is refused while the first serves on.
    TStandIn second({"--data", dir.string()});
    EXPECT_EQ(second.Wait(), 1);
    EXPECT_NE(second.Output().find("another stand-in runs on the data folder"), std::string::npos)
        << second.Output();
    EXPECT_TRUE(SignIn(port, u"Bo", kPassword).Success);

    // The password: only its hash in the table, and in no process's command line.
    standin::TMariaDBLink link;
    link.Connect((dir / "mariadb.sock").string(), "root", "");
    const auto stored = link.Query("SELECT password FROM roke2.user WHERE userid = " + std::to_string(id));
    ASSERT_EQ(stored.Rows.size(), 1u);
    EXPECT_TRUE(stored.Rows[0][0]->starts_with("$argon2id$")) << *stored.Rows[0][0];
    EXPECT_EQ(stored.Rows[0][0]->find(kPassword), std::string::npos);
    // The server's settings: names in any letter case, utf8mb4, double quotes and backslashes as MySQL has
    // them.
    const auto settings = link.Query(
        "SELECT @@lower_case_table_names, @@character_set_server, @@sql_mode, COUNT(*) FROM ROKE2.User");
    EXPECT_EQ(*settings.Rows[0][0], "1");
    EXPECT_EQ(*settings.Rows[0][1], "utf8mb4");
    EXPECT_EQ(*settings.Rows[0][2], "STRICT_TRANS_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_ENGINE_SUBSTITUTION");
    EXPECT_EQ(*settings.Rows[0][3], "2");
    // Both accounts moved into the song book's table (Ann is its administrator, user 1), none is left
    // waiting, and the next user id is past them.
    EXPECT_EQ(*link.Query("SELECT role FROM roke2.user WHERE email = 'ann@example.org'").Rows.at(0)[0], "1");
    EXPECT_TRUE(link.Query("SELECT 1 FROM information_schema.tables WHERE table_schema = 'zelto_standin' AND "
                           "table_name = 'kept_user'")
                    .Rows.empty());
    EXPECT_GE(
        std::stoll(*link.Query("SELECT next FROM roke2.kvnx_sequence WHERE name = 'userid'").Rows.at(0)[0]),
        id + 2);
    firstServer = ServerPid(dir);
    EXPECT_FALSE(AnyCommandLineHolds(kPassword));

    // The player's settings point at this stand-in.
    LoadEnvironmentFromINI(PathText(ini));
    EXPECT_EQ(GEnvName, u"standin");
    EXPECT_EQ(MW_HOST, u"@127.0.0.1");
    EXPECT_NE(FileText(ini).find("MiddlewarePort=" + std::to_string(port) + "\n"), std::string::npos);
    EXPECT_NE(FileText(ini).find("FileService=127.0.0.1:" + std::to_string(port) + "\n"), std::string::npos);

    s.Send("status\n");
    // The newest version of the stand-in's own schema.
    EXPECT_TRUE(s.WaitFor("schema version " +
                          std::to_string(standin::ParseSchema(standin::StandInSchemaText()).back().Number)));
    s.Send("quit\n");
    EXPECT_EQ(s.Wait(), 0) << s.Output();
    // Every line of the program says what it is; the password is in none.
    std::istringstream lines(s.Output());
    for (std::string line; std::getline(lines, line);)
      EXPECT_NE(line.find("stand-in (not the product's back end)"), std::string::npos) << line;
    EXPECT_EQ(s.Output().find("Secret"), std::string::npos);
  }
  // Its server ended with it.
  EXPECT_FALSE(Alive(firstServer));
  {
    // Started again, on another loopback address (which it warns carries no encryption).
    TStandIn s({"--data", dir.string(), "--listen", "127.0.0.2"});
    const Word port = s.Port();
    ASSERT_GT(port, 0) << s.Output();
    EXPECT_TRUE(s.WaitFor("KVNX carries no encryption of its own")) << s.Output();
    EXPECT_TRUE(SignIn(port, u"ann@example.org", kPassword, u"127.0.0.2").Success);
    TOwned<TzpTarnLogin> restore(New<TzpTarnLogin>());
    restore->Settings.MySQLMiddlewareHost = u"127.0.0.2";
    restore->Settings.Endpoint = IntToStr(port);
    EXPECT_TRUE(restore->RestoreSession(session).Success);
    // Ids go on where they stopped.
    EXPECT_EQ(KeyBot(port, u"127.0.0.2")->GetNextID_str(u"venue"), lastId + 1);
    // It listens on 127.0.0.2 alone, not on 127.0.0.1 or every address.
    EXPECT_TRUE(ListensOn(s.Pid(), "127.0.0.2", port));
    EXPECT_FALSE(ListensOn(s.Pid(), "127.0.0.1", port));
    EXPECT_FALSE(ListensOn(s.Pid(), "0.0.0.0", port));
  }
  for (const char* log : {"mariadb.log"}) EXPECT_EQ(FileText(dir / log).find("Secret"), std::string::npos);
  TStandIn list({"--data", dir.string(), "--list-accounts"}, {}, true);
  EXPECT_EQ(list.Wait(), 0);
  EXPECT_NE(list.Output().find(std::to_string(id) + "\tann@example.org\tAnn\n"), std::string::npos)
      << list.Output();
  EXPECT_EQ(list.Output().find("argon2"), std::string::npos);
}

TEST_F(StandInProgram, UsesTheDefaultFoldersAndSaysWhatItIs) {
  const fs::path home = MakeTempDir("home");
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  setenv("ZELTO_BACKEND_INI", (home / "elsewhere.ini").c_str(), 1);
  {
    TStandIn s({"--write-backend-ini"});
    const Word port = s.Port();
    ASSERT_GT(port, 0) << s.Output();
    EXPECT_TRUE(fs::is_directory(home / "data" / "ZeltoPlayer" / "standin" / "mariadb" / "mysql"));
    EXPECT_NE(FileText(home / "elsewhere.ini").find("MiddlewarePort=" + std::to_string(port)),
              std::string::npos);
  }
  unsetenv("ZELTO_BACKEND_INI");
  unsetenv("XDG_DATA_HOME");
  TStandIn help({"--help"});
  EXPECT_EQ(help.Wait(), 0);
  EXPECT_NE(help.Output().find("stand-in (not the product's back end)"), std::string::npos);
  EXPECT_NE(help.Output().find("--add-account"), std::string::npos);
  // The classic program's switches do not mix with a data folder.
  TStandIn mixed({"--data", home.string(), "--engine", "mariadb"});
  EXPECT_EQ(mixed.Wait(), 2);
}

// Where the product sends a DJ to its web site, the stand-in has commands: a venue, a book a show at the
// venue offers and a DJ owns, and the list of venues; bad values are refused and change nothing.
TEST_F(StandInProgram, AddsVenuesAndBooksOnTheSongBooksSchema) {
  const fs::path dir = MakeTempDir("standin") / "data";
  AddAccount(dir, "ann@example.org", "Ann");
  const auto command = [&](std::vector<std::string> args, int code) {
    args.insert(args.begin(), {"--data", dir.string()});
    TStandIn c(args, {}, true);
    EXPECT_EQ(c.Wait(), code) << c.Output();
    return c.Output();
  };
  const auto id = [](const std::string& out) {
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
      if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) return std::stoll(line);
    return 0LL;
  };
  TStandIn s({"--data", dir.string()});
  const Word port = s.Port();
  ASSERT_GT(port, 0) << s.Output();
  // Before the song book's schema there is nowhere to put them.
  EXPECT_NE(command({"--add-venue", "--name", "Early"}, 1).find("not made yet"), std::string::npos);
  MakeSongBook(port, dir, "ann@example.org");
  const long long venue =
      id(command({"--add-venue", "--name", " Harbor Lights ", "--lat", "40.742", "--lon", "-73.989"}, 0));
  // Past the sample venues of the song book's seed, which took no ids from the sequence.
  EXPECT_GT(venue, 7);
  EXPECT_EQ(id(command({"--add-venue", "--name", "Dock Bar"}, 0)), venue + 1);
  const long long book = id(command(
      {"--add-book", "--name", "Harbor Songs", "--venue", std::to_string(venue), "--owner", "Ann"}, 0));
  EXPECT_GT(book, 0);
  struct {
    std::vector<std::string> Args;
    int Code;
    const char* Says;
  } refused[] = {
      {{"--add-venue"}, 1, "a venue's name has 1 to 255 characters"},
      {{"--add-venue", "--name", "Far", "--lat", "91"}, 1, "latitude"},
      {{"--add-venue", "--name", "Far", "--lat", "north"}, 2, "--lat is a number"},
      {{"--add-book", "--name", std::string(101, 'b')}, 1, "a book's name has 1 to 100 characters"},
      {{"--add-book", "--name", "Lost", "--venue", "99999"}, 1, "no venue 99999"},
      {{"--add-book", "--name", "Lost", "--owner", "nobody@example.org"}, 1, "no account nobody@example.org"},
      {{"--add-book", "--name", "Lost", "--venue", "x"}, 2, "--venue is a venue's id"},
      {{"--name", "Lost"}, 2, "go with --add-venue or --add-book"},
      {{"--add-venue", "--add-book", "--name", "Lost"}, 2, "one of"},
  };
  for (const auto& r : refused)
    EXPECT_NE(command(r.Args, r.Code).find(r.Says), std::string::npos) << r.Args.back();
  // The venue lists its book; the book is the owner's (its rights row) and is the venue's (venuebook).
  const std::string list = command({"--list-venues"}, 0);
  EXPECT_NE(list.find(std::to_string(venue) + "\tHarbor Lights\t" + std::to_string(book) + " Harbor Songs\n"),
            std::string::npos)
      << list;
  EXPECT_NE(list.find("\tDock Bar\n"), std::string::npos) << list;
  EXPECT_EQ(list.find("Lost"), std::string::npos) << list;
  standin::TMariaDBLink link;
  link.Connect((dir / "mariadb.sock").string(), "root", "");
  const auto owner = link.Query(
      "SELECT u.nickname, b.hidden, v.lat FROM roke2.bookrights r JOIN roke2.user u ON "
      "u.userid = r.userid JOIN roke2.book b ON b.bookid = r.bookid JOIN roke2.venuebook "
      "vb ON vb.bookid = b.bookid JOIN roke2.venue v ON v.venueid = vb.venueid WHERE "
      "r.bookid = " +
      std::to_string(book));
  ASSERT_EQ(owner.Rows.size(), 1u);
  EXPECT_EQ(owner.Rows[0][0].value_or(""), "Ann");
  EXPECT_EQ(owner.Rows[0][1].value_or(""), "0");
  EXPECT_EQ(owner.Rows[0][2].value_or(""), "40.742");
  // The help tells the commands.
  TStandIn help({"--help"}, {}, true);
  EXPECT_EQ(help.Wait(), 0);
  for (const char* c : {"--add-venue", "--add-book", "--list-venues", "--owner"})
    EXPECT_NE(help.Output().find(c), std::string::npos) << c;
}

// The classic program on a MariaDB server (--engine mariadb without --data): its id service has the
// database it keeps its counters in.
TEST_F(StandInProgram, TheClassicMariaDBEngineServesTheIdService) {
  TMariaDBInstance& db = TMariaDBInstance::Shared();
  TStandIn s({"--engine", "mariadb", "--mariadb-socket", db.Socket()});
  const Word port = s.Port();
  ASSERT_GT(port, 0) << s.Output();
  auto ids = KeyBot(port);
  const Int64 first = ids->GetNextID_str(u"classic-engine");
  EXPECT_GE(first, 1) << s.Output();
  EXPECT_EQ(ids->GetNextID_str(u"classic-engine"), first + 1);
  EXPECT_EQ(s.Output().find("Unknown database"), std::string::npos) << s.Output();
}

TEST_F(StandInProgram, SurvivesItsMariaDBKilledAndLeavesNoneWhenItIsKilled) {
  const fs::path dir = MakeTempDir("standin") / "data";
  AddAccount(dir, "ann@example.org", "Ann");
  TStandIn s({"--data", dir.string()});
  const Word port = s.Port();
  ASSERT_GT(port, 0) << s.Output();
  MakeSongBook(port, dir, "ann@example.org");
  auto ids = KeyBot(port);
  ASSERT_TRUE(SignIn(port, u"Ann", kPassword).Success);
  EXPECT_EQ(ids->GetNextID_str(u"n"), 1);
  const pid_t first = ServerPid(dir);
  ASSERT_GT(first, 1);
  SignalProcess(first, SignalKill);
  ASSERT_TRUE(WaitUntil([&] { return !Alive(first); }));
  // At most one call fails; the next ones wait for the restarted server.
  int failed = 0;
  for (int i = 0; i < 3; ++i) {
    const TLoginResult r = SignIn(port, u"Ann", kPassword);
    if (!r.Success) ++failed;
  }
  EXPECT_LE(failed, 1);
  EXPECT_TRUE(SignIn(port, u"Ann", kPassword).Success);
  Int64 next = 0;
  for (int i = 0; i < 2 && next == 0; ++i) {
    try {
      next = ids->GetNextID_str(u"n");
    } catch (const Exception&) {
    }
  }
  EXPECT_EQ(next, 2);
  EXPECT_TRUE(s.WaitFor("MariaDB serves again")) << s.Output();
  EXPECT_NE(s.Output().find("MariaDB ended by itself"), std::string::npos);
  const pid_t second = ServerPid(dir);
  EXPECT_NE(second, first);
  ASSERT_TRUE(Alive(second));
  // Killed outright, the stand-in takes its server with it (its watchdog sees the end of its input).
  s.Kill();
  EXPECT_TRUE(WaitUntil([&] { return !Alive(second); }));
}

TEST_F(StandInProgram, TwoStandInsOnOneMariaDBHandOutUniqueIds) {
  const fs::path root = MakeTempDir("standin");
  AddAccount(root / "a", "ann@example.org", "Ann");
  TStandIn a({"--data", (root / "a").string()});
  const Word portA = a.Port();
  ASSERT_GT(portA, 0) << a.Output();
  MakeSongBook(portA, root / "a", "ann@example.org");
  TStandIn b({"--data", (root / "b").string(), "--mariadb-socket", (root / "a" / "mariadb.sock").string()});
  const Word portB = b.Port();
  ASSERT_GT(portB, 0) << b.Output();
  EXPECT_TRUE(b.WaitFor("a server elsewhere")) << b.Output();
  auto ka = KeyBot(portA);
  auto kb = KeyBot(portB);
  auto kb2 = KeyBot(portB);
  std::set<Int64> keys, sessions;
  for (int i = 0; i < 10; ++i)
    for (TKeyBotClient* c : {ka.get(), kb.get(), kb2.get()}) EXPECT_TRUE(keys.insert(c->GetNextID(7)).second);
  for (int i = 0; i < 4; ++i)
    for (Word port : {portA, portB}) {
      const TLoginResult r = SignIn(port, u"Ann", kPassword);
      ASSERT_TRUE(r.Success) << StringToUTF8(r.ErrorMessage);
      EXPECT_TRUE(sessions.insert(r.SessionID).second) << r.SessionID;
    }
  EXPECT_EQ(*keys.rbegin(), 30);
}

}  // namespace
}  // namespace zp::test
