// Sign-in and sessions on real rows: MariaDB behind the stand-in's SQL service.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/backend/session_hash.h"
#include "data/backend/tarn_login.h"
#include "foundation/base/utf.h"
#include "kvnx_standin.h"
#include "support/mariadb_instance.h"
#include "support/sign_in_rows.h"
#include "support/test_env.h"

namespace zp::test {
namespace {

class TarnLogin : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& server = TMariaDBInstance::Shared();
    Database = server.CreateDatabase("login");
    server.Connect(Link, Database);
    const std::string hash = CreateSignInTables(Link);
    Link.Execute("INSERT INTO user VALUES (8, 'bo@example.org', 'plainpw', 'O''Brien\\\\x')");
    // The e-mail of one user is the nickname of another.
    Link.Execute("INSERT INTO user VALUES (9, 'Ann2', " + Link.Literal(hash) + ", 'ann@example.org')");
    Server.MariaDB = {server.Socket(), server.User(), server.Password(), {}};
    Server.Start();
    Login.reset(New<TDatabaseLogin>());
    Login->Database = UTF8ToString(Database);
    Login->Settings.Endpoint = IntToStr(Server.Port());
    Login->HashOpsLimit = 2;
    Login->HashMemLimit = 8 * 1024 * 1024;
  }
  void TearDown() override {
    Login.reset();
    Server.Stop();
  }
  std::string Cell(const std::string& sql) {
    auto r = Link.Query(sql);
    return r.Rows.empty() || !r.Rows[0][0] ? std::string("<null>") : *r.Rows[0][0];
  }

  std::string Database;
  standin::TMariaDBLink Link;
  standin::TKVNXStandIn Server;
  TOwned<TDatabaseLogin> Login;
};

TEST_F(TarnLogin, SignsInByEmailOrNicknameAndCreatesASession) {
  const TLoginResult r = Login->Login(u"ann@example.org", u"Secret-1");
  ASSERT_TRUE(r.Success) << StringToUTF8(r.ErrorMessage);
  // The first row of the answer: the user whose e-mail it is.
  EXPECT_EQ(r.UserID, 7);
  EXPECT_EQ(r.Nickname, u"Ann");
  EXPECT_GT(r.SessionID, 0);
  EXPECT_EQ(
      Cell("SELECT CONCAT(userid, '/', expired) FROM session WHERE sessionid=" + std::to_string(r.SessionID)),
      "7/0");
  EXPECT_TRUE(Login->IsLoggedIn());
  EXPECT_TRUE(Login->ValidateSession(r.SessionID));
  // A password that differs in letter case is refused, and the earlier sign-in stays.
  const TLoginResult bad = Login->Login(u"Ann", u"secret-1");
  EXPECT_FALSE(bad.Success);
  EXPECT_EQ(bad.ErrorMessage, u"Invalid email or password");
  EXPECT_EQ(Login->GetCurrentUser().UserID, 7);
  EXPECT_TRUE(Login->IsLoggedIn());
  EXPECT_EQ(Login->Login(u"nobody", u"x").ErrorMessage, u"Invalid email or password");
  EXPECT_EQ(Login->Login(u"", u"x").ErrorMessage, u"Email and password are required");
  EXPECT_TRUE(Login->Logout());
  EXPECT_EQ(Cell("SELECT COUNT(*) FROM session"), "0");
  EXPECT_EQ(Login->GetCurrentUser().UserID, -1);
  EXPECT_TRUE(Login->Logout());
}

// A login with quotes and backslashes is one literal in the statement; a plain stored password is
// upgraded to a hash; no password, entered or stored, reaches the log or any statement text.
TEST_F(TarnLogin, TheLoginIsDataAndPasswordsStayOutOfTextsAndLogs) {
  TLogCapture lines(u"");
  const TLoginResult r = Login->Login(u"O'Brien\\x", u"plainpw");
  ASSERT_TRUE(r.Success) << StringToUTF8(r.ErrorMessage);
  EXPECT_EQ(r.UserID, 8);
  std::vector<UnicodeString> statements;
  for (const auto& q : Server.Requests())
    if (!q.Values.empty() && q.Values.back().IsText()) statements.push_back(q.Values.back().AsString());
  ASSERT_FALSE(statements.empty());
  bool found = false;
  for (const UnicodeString& s : statements) {
    if (s.starts_with(u"select userid, email, password, nickname from user")) {
      found = true;
      EXPECT_EQ(s,
                u"select userid, email, password, nickname from user where email='O''Brien\\\\x' OR "
                u"nickname='O''Brien\\\\x'");
    }
    EXPECT_EQ(s.find(u"plainpw"), UnicodeString::npos) << StringToUTF8(s);
  }
  EXPECT_TRUE(found);
  const std::string stored = Cell("SELECT password FROM user WHERE userid=8");
  EXPECT_EQ(stored.rfind("$argon2id$", 0), 0u) << stored;
  for (const UnicodeString& l : lines.Lines()) {
    EXPECT_EQ(l.find(u"plainpw"), UnicodeString::npos) << StringToUTF8(l);
    EXPECT_EQ(l.find(u"argon2"), UnicodeString::npos) << StringToUTF8(l);
  }
  // The upgraded row signs in against its hash.
  EXPECT_TRUE(Login->Login(u"bo@example.org", u"plainpw").Success);
  EXPECT_FALSE(Login->Login(u"bo@example.org", u"plainp").Success);
}

// A session id restores a sign-in without the password: ids are not handed out in a sequence a client
// could count along, and none reaches a log line.
TEST_F(TarnLogin, SessionIdsCannotBeCountedAlongAndStayOutOfTheLog) {
  TLogCapture lines(u"");
  std::vector<Int64> ids;
  for (int i = 0; i < 4; ++i) {
    const TLoginResult r = Login->Login(u"Ann", u"Secret-1");
    ASSERT_TRUE(r.Success) << StringToUTF8(r.ErrorMessage);
    ASSERT_GT(r.SessionID, 0);
    ids.push_back(r.SessionID);
    // The saved form of the id decodes to the same id.
    EXPECT_EQ(HashToInt(Int64ToHash({0, 0}, r.SessionID)), r.SessionID);
  }
  EXPECT_EQ(Cell("SELECT COUNT(DISTINCT sessionid) FROM session WHERE userid=7"), "4");
  int neighbours = 0;
  for (size_t i = 1; i < ids.size(); ++i)
    if (ids[i] - ids[i - 1] >= -16 && ids[i] - ids[i - 1] <= 16) ++neighbours;
  EXPECT_EQ(neighbours, 0);
  ASSERT_TRUE(Login->RestoreSession(ids[0]).Success);
  Login->DeleteSession(ids[1]);
  ASSERT_FALSE(lines.Lines().empty());
  for (const UnicodeString& l : lines.Lines())
    for (Int64 id : ids) EXPECT_EQ(l.find(IntToStr(id)), UnicodeString::npos) << StringToUTF8(l);
}

TEST_F(TarnLogin, SessionsRestoreOnlyWhileNotExpired) {
  Link.Execute(
      "INSERT INTO session VALUES (100, 7, '2020-01-01 00:00:00', 0), (101, 7, '2020-01-01 00:00:00', 1), "
      "(102, 99, '2020-01-01 00:00:00', 0)");
  EXPECT_FALSE(Login->ValidateSession(0));
  EXPECT_EQ(Login->RestoreSession(0).ErrorMessage, u"Session ID is zero");
  EXPECT_TRUE(Server.Requests().empty());
  EXPECT_EQ(Login->RestoreSession(101).ErrorMessage, u"Session expired");
  EXPECT_FALSE(Login->ValidateSession(101));
  EXPECT_EQ(Cell("SELECT YEAR(lastseen) FROM session WHERE sessionid=101"), "2020");
  EXPECT_EQ(Login->RestoreSession(555).ErrorMessage, u"Session not found");
  EXPECT_EQ(Login->RestoreSession(102).ErrorMessage, u"User not found for session");
  const TLoginResult r = Login->RestoreSession(100);
  ASSERT_TRUE(r.Success) << StringToUTF8(r.ErrorMessage);
  EXPECT_EQ(r.Nickname, u"Ann");
  EXPECT_NE(Cell("SELECT YEAR(lastseen) FROM session WHERE sessionid=100"), "2020");
  Login->ExpireSession(100);
  EXPECT_EQ(Login->RestoreSession(100).ErrorMessage, u"Session expired");
  EXPECT_TRUE(Login->IsLoggedIn());
  Login->DeleteSession(-1);
  Login->DeleteSession(100);
  EXPECT_EQ(Cell("SELECT COUNT(*) FROM session WHERE sessionid=100"), "0");
}

TEST_F(TarnLogin, ASessionThatCannotBeWrittenFailsTheSignInAndKeepsTheEarlierResult) {
  ASSERT_TRUE(Login->Login(u"Ann", u"Secret-1").Success);
  Link.Execute("DROP TABLE session");
  const TLoginResult r = Login->Login(u"ann@example.org", u"Secret-1");
  EXPECT_FALSE(r.Success);
  EXPECT_TRUE(r.ErrorMessage.starts_with(u"Failed to create session: ")) << StringToUTF8(r.ErrorMessage);
  EXPECT_EQ(Login->GetCurrentUser().UserID, 7);
  EXPECT_EQ(Login->GetCurrentUser().Nickname, u"Ann");
}

}  // namespace
}  // namespace zp::test
