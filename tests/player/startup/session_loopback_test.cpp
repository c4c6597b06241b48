// Sign-in end to end on loopback: the sign-in dialog against the stand-in back end with its MariaDB
// engine saves the session, and the next start restores it from the saved text.
#include <gtest/gtest.h>

#include "data/backend/tarn_login.h"
#include "foundation/base/utf.h"
#include "gui/lcl/lcl_fixture.h"
#include "kvnx_standin.h"
#include "player/startup/login_form.h"
#include "player/startup/session.h"
#include "support/mariadb_instance.h"
#include "support/sign_in_rows.h"
#include "support/test_env.h"

namespace zp::test {
namespace {

// A start-up wait that ends only with the restore: the answer, not the clock, ends each wait below.
constexpr Int64 NoTimeLimit = 600000;

class SessionLoopback : public lcl::test::FormsTest {
 protected:
  void SetUp() override {
    lcl::test::FormsTest::SetUp();
    if (IsSkipped()) return;
    auto& server = TMariaDBInstance::Shared();
    Database = server.CreateDatabase("startup");
    server.Connect(Link, Database);
    CreateSignInTables(Link);
    Server.MariaDB = {server.Socket(), server.User(), server.Password(), {}};
    Server.Start();
    const UnicodeString db = UTF8ToString(Database), endpoint = IntToStr(Server.Port());
    SetSessionServer(TarnSessionServer([db, endpoint] {
      auto* l = New<TDatabaseLogin>();
      l->Database = db;
      l->Settings.Endpoint = endpoint;
      return l;
    }));
    KJSess.Init();
    ResetSessionRestoreState();
    ClearSavedSession();
  }
  void TearDown() override {
    SetSessionServer({});
    KJSess.Init();
    ResetSessionRestoreState();
    lcl::test::FormsTest::TearDown();
    Server.Stop();
  }
  std::string Database;
  standin::TMariaDBLink Link;
  standin::TKVNXStandIn Server;
};

TEST_F(SessionLoopback, SignInSavesTheSessionAndTheNextStartRestoresIt) {
  auto* form = lcl::CreateForm<TfrmLogin>();
  form->edUsername->SetText(u"ann@example.org");
  form->edPassword->SetText(u"Secret-1");
  form->btnLogin->PerformClick();
  ASSERT_TRUE(lcl::test::PumpUntil([&] { return form->ModalResult != lcl::mrNone; }));
  ASSERT_EQ(form->ModalResult, lcl::mrOk) << StringToUTF8(form->lblError->GetCaption());
  const Int64 session = KJSess.SessionID();
  ASSERT_GT(session, 0);
  ASSERT_TRUE(HasSavedSession());
  form->Free();

  // The next start: an empty session restored from the saved text alone.
  KJSess.Init();
  EXPECT_EQ(RestoreSavedSessionAtStartup(NoTimeLimit), ssrRestored);
  EXPECT_TRUE(KJSess.LoggedIn());
  EXPECT_EQ(KJSess.UserID(), 7);
  EXPECT_EQ(KJSess.SessionID(), session);
  EXPECT_EQ(KJSess.UserNick(), u"Ann");

  // Expired on the server: the following start clears the saved session.
  Link.Execute("UPDATE session SET expired=1");
  KJSess.Init();
  ResetSessionRestoreState();
  EXPECT_EQ(RestoreSavedSessionAtStartup(NoTimeLimit), ssrNoSession);
  EXPECT_FALSE(HasSavedSession());
}

}  // namespace
}  // namespace zp::test
