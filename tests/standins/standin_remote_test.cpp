// Beyond one machine: stand-ins that use a MariaDB server someone else runs, reached over TCP with TLS,
// an account of that server and its password from the environment.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "mariadb_link.h"
#include "mariadb_server.h"
#include "standin_process.h"
#include "support/refusing_port.h"

namespace zp::test {
namespace {

void Run(const std::vector<std::string>& args) {
  TProcess p;
  p.Executable = "openssl";
  p.Arguments = args;
  p.UsePipes = true;
  p.Start();
  char buf[4096];
  std::string out;
  while (p.IsRunning()) {
    p.WaitForActivity(1000);
    for (Int64 n; (n = p.ReadOutput(buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  }
  ASSERT_EQ(p.WaitForExit(), 0) << out;
}

// A certificate authority and a server certificate it signed for localhost and 127.0.0.1.
void MakeCertificates(const fs::path& d, const std::string& ca) {
  Run({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=" + ca, "-keyout",
       (d / (ca + ".key")).string(), "-out", (d / (ca + ".pem")).string()});
  if (ca != "ca") return;
  WriteFileBytes(d / "ext.cnf", "subjectAltName=DNS:localhost,IP:127.0.0.1\n");
  Run({"req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=localhost", "-keyout",
       (d / "server.key").string(), "-out", (d / "server.csr").string()});
  Run({"x509", "-req", "-in", (d / "server.csr").string(), "-CA", (d / "ca.pem").string(), "-CAkey",
       (d / "ca.key").string(), "-CAcreateserial", "-days", "2", "-out", (d / "server.pem").string(),
       "-extfile", (d / "ext.cnf").string()});
}

TEST(StandInElsewhere, TwoStandInsShareAServerOverTlsAndHandOutUniqueIds) {
  const fs::path root = MakeTempDir("remote");
  MakeCertificates(root, "ca");
  MakeCertificates(root, "other");
  TRefusingPort port;
  ASSERT_GT(port.Port(), 0);
  standin::TMariaDBServerLayout layout;
  layout.DataDir = (root / "server").string();
  layout.Socket = (root / "server.sock").string();
  layout.PidFile = (root / "server.pid").string();
  layout.ErrorLog = (root / "server.log").string();
  layout.ExtraOptions = {"--skip-networking=0",
                         "--bind-address=127.0.0.1",
                         "--port=" + std::to_string(port.Port()),
                         "--ssl-ca=" + (root / "ca.pem").string(),
                         "--ssl-cert=" + (root / "server.pem").string(),
                         "--ssl-key=" + (root / "server.key").string()};
  standin::TMariaDBServer server(layout);
  server.Install();
  server.Start();
  {
    standin::TMariaDBLink admin;
    admin.Connect(layout.Socket, "root", "");
    admin.Execute("CREATE USER 'standin'@'127.0.0.1' IDENTIFIED BY 'server-pw-1' REQUIRE SSL");
    admin.Execute("GRANT ALL ON *.* TO 'standin'@'127.0.0.1'");
  }
  // The account's password reaches the stand-ins through their environment only.
  setenv("ZELTO_MARIADB_PASSWORD", "server-pw-1", 1);
  const std::vector<std::string> remote = {
      "--mariadb-host", "127.0.0.1", "--mariadb-port",   std::to_string(port.Port()),
      "--mariadb-user", "standin",   "--mariadb-tls-ca", (root / "ca.pem").string()};
  const auto with = [&](std::vector<std::string> args, std::vector<std::string> more = {}) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  {
    // Two stand-ins starting at once on the new server: one makes the schema, the other waits for it and
    // finds it made (both once dropped the same table and one of them ended).
    TStandIn c(with({"--data", (root / "c").string()}, remote));
    TStandIn d(with({"--data", (root / "d").string()}, remote));
    EXPECT_GT(c.Port(), 0) << c.Output();
    EXPECT_GT(d.Port(), 0) << d.Output();
  }
  {
    // A server whose certificate another authority signed is refused.
    TStandIn wrong(with({"--data", (root / "w").string()},
                        {"--mariadb-host", "127.0.0.1", "--mariadb-port", std::to_string(port.Port()),
                         "--mariadb-user", "standin", "--mariadb-tls-ca", (root / "other.pem").string()}));
    EXPECT_EQ(wrong.Wait(), 1) << wrong.Output();
    EXPECT_NE(wrong.Output().find("cannot run"), std::string::npos) << wrong.Output();
  }
  AddAccount(root / "a", "ann@example.org", "Ann", remote);
  TStandIn a(with({"--data", (root / "a").string()}, remote));
  TStandIn b(with({"--data", (root / "b").string()}, remote));
  const Word portA = a.Port();
  const Word portB = b.Port();
  ASSERT_GT(portA, 0) << a.Output();
  ASSERT_GT(portB, 0) << b.Output();
  EXPECT_TRUE(b.WaitFor("a server elsewhere, 127.0.0.1:" + std::to_string(port.Port()) + " over TLS"))
      << b.Output();
  MakeSongBook(portA, root / "a", "ann@example.org", remote);
  auto ka = KeyBot(portA);
  auto kb = KeyBot(portB);
  std::set<Int64> keys, sessions;
  for (int i = 0; i < 10; ++i)
    for (TKeyBotClient* c : {ka.get(), kb.get()}) EXPECT_TRUE(keys.insert(c->GetNextID_str(u"slip")).second);
  EXPECT_EQ(*keys.rbegin(), 20);
  for (int i = 0; i < 3; ++i)
    for (Word p : {portA, portB}) {
      const TLoginResult r = SignIn(p, u"ann@example.org", kPassword);
      ASSERT_TRUE(r.Success) << StringToUTF8(r.ErrorMessage);
      EXPECT_TRUE(sessions.insert(r.SessionID).second);
    }
  // The stand-ins are connected as that account, which the server admits over TLS only.
  standin::TMariaDBLink admin;
  admin.Connect(layout.Socket, "root", "");
  const auto tls = admin.Query(
      "SELECT (SELECT COUNT(*) FROM information_schema.processlist WHERE user = 'standin'), "
      "(SELECT ssl_type FROM mysql.user WHERE user = 'standin')");
  EXPECT_NE(*tls.Rows.at(0)[0], "0");
  EXPECT_EQ(*tls.Rows.at(0)[1], "ANY");
  for (TStandIn* s : {&a, &b}) EXPECT_EQ(s->Output().find("server-pw-1"), std::string::npos);
  unsetenv("ZELTO_MARIADB_PASSWORD");
}

}  // namespace
}  // namespace zp::test
