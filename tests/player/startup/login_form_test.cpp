// The sign-in dialog (offscreen): input checks, what is sent, the server's refusal or failure shown in
// the dialog, success closing it with OK and the session saved, and Escape and the close box.
#include "player/startup/login_form.h"

#include <SDL2/SDL.h>

#include <condition_variable>
#include <mutex>

#include "foundation/config/app_params.h"
#include "gui/lcl/lcl_fixture.h"
#include "player/startup/session.h"
#include "support/test_env.h"

namespace zp::test {
namespace {

// Replaces the sign-in server with a scripted one: a test sets Answer or Raise, clicks, pumps
// messages until the dialog has finished, and then reads Sent. The login callback can block on a
// condition variable while the test goes on, so it runs apart from the test's own thread.
class LoginFormTest : public lcl::test::FormsTest {
 protected:
  void SetUp() override {
    lcl::test::FormsTest::SetUp();
    // A skip in the base SetUp returns only from that function, so it has to be checked here
    // before a form is created.
    if (IsSkipped()) return;
    // The session object and the saved session outlive a test, so both are emptied before the
    // dialog exists.
    KJSess.Init();
    ClearSavedSession();
    TSessionServer s;
    s.Login = [this](const UnicodeString& login, const UnicodeString& password) {
      // Entered counts before the gate and Calls after it. While Hold is set they read 1 and 0,
      // which is how a test knows that a sign-in is under way.
      ++Entered;
      {
        std::unique_lock g(HoldLock);
        HoldCV.wait(g, [this] { return !Hold; });
      }
      Sent.emplace_back(login, password);
      // Counted before the throw, so a failing sign-in is included.
      ++Calls;
      if (!Raise.empty()) throw Exception(Raise);
      return Answer;
    };
    s.RestoreSession = [](Int64) { return TLoginResult(); };
    SetSessionServer(s);
    Form = lcl::CreateForm<TfrmLogin>();
  }
  void TearDown() override {
    // The server's lambda captures this fixture, so it is removed before the fixture goes away.
    SetSessionServer({});
    KJSess.Init();
    lcl::test::FormsTest::TearDown();
  }
  void Type(const UnicodeString& user, const UnicodeString& password) {
    Form->edUsername->SetText(user);
    Form->edPassword->SetText(password);
  }
  bool Idle() { return !Form->Busy(); }
  TfrmLogin* Form = nullptr;
  // Sent, Answer and Raise have no lock: tests set the inputs before the click and read Sent once
  // the dialog is idle.
  std::vector<std::pair<UnicodeString, UnicodeString>> Sent;
  TLoginResult Answer;
  UnicodeString Raise;
  std::mutex HoldLock;
  std::condition_variable HoldCV;
  bool Hold = false;
  std::atomic<int> Calls{0}, Entered{0};
};

TEST_F(LoginFormTest, TheShownDialogKeepsAnEightyPixelMarginOnEverySide) {
  Form->Show();
  TZDControl* main = Form->pnlMain;
  EXPECT_EQ(main->Left, 80);
  EXPECT_EQ(main->Top, 80);
  EXPECT_EQ(main->Width, 500 - 160);
  EXPECT_EQ(main->Height, 500 - 160);
  // The title is the panel's first line, at its top left corner.
  EXPECT_EQ(Form->lblTitle->Left, 0);
  EXPECT_EQ(Form->lblTitle->Top, 0);
  EXPECT_EQ(Form->lblTitle->Width, 340);
}

TEST_F(LoginFormTest, EmptyInputIsRefusedBeforeAnythingIsSent) {
  struct Case {
    const char16_t *User, *Password, *Error;
  };
  // A username of blanks counts as empty, and the username is checked first. The password message
  // appears only once a username is present.
  const Case cases[] = {{u"", u"pw", u"Please enter a username."},
                        {u"   ", u"pw", u"Please enter a username."},
                        {u"ann", u"  ", u"Please enter a password."}};
  for (const Case& c : cases) {
    Type(c.User, c.Password);
    Form->btnLogin->PerformClick();
    EXPECT_TRUE(Form->lblError->Visible);
    EXPECT_EQ(Form->lblError->GetCaption(), c.Error);
  }
  EXPECT_TRUE(Sent.empty());
  // Typing clears the error line.
  Form->edPassword->SetText(u"x");
  EXPECT_FALSE(Form->lblError->Visible);
}

TEST_F(LoginFormTest, RefusalsAndFailuresStayInTheDialog) {
  struct Case {
    TLoginResult Answer;
    const char16_t* Raise;
    const char16_t* Shown;
  };
  TLoginResult wrong;
  wrong.ErrorMessage = u"Invalid email or password";
  const Case cases[] = {{wrong, u"", u"Invalid email or password"},
                        {TLoginResult(), u"", u"Login failed. Please check your credentials."},
                        {TLoginResult(), u"no route to host", u"Error during login: no route to host"}};
  // One dialog serves all three rounds, so each round also shows that it can be used again after
  // the previous failure.
  for (const Case& c : cases) {
    Answer = c.Answer;
    Raise = c.Raise;
    Type(u"ann  ", u"secret ");
    Form->edPassword->OnEnterKey(Form->edPassword);  // Return in the password field
    // Checked before any messages are pumped: the handler must return with the sign-in still
    // pending and the button already disabled.
    EXPECT_TRUE(Form->Busy());
    EXPECT_FALSE(Form->btnLogin->Enabled);
    ASSERT_TRUE(lcl::test::PumpUntil([&] { return Idle(); }));
    EXPECT_EQ(Form->lblError->GetCaption(), c.Shown);
    EXPECT_TRUE(Form->btnLogin->Enabled);
    EXPECT_EQ(Form->ModalResult, lcl::mrNone);
  }
  // Trailing blanks are not sent.
  ASSERT_EQ(Sent.size(), 3u);
  // Both fields lose their trailing blanks, the password too: "secret " arrives as "secret".
  EXPECT_EQ(Sent[0], std::make_pair(UnicodeString(u"ann"), UnicodeString(u"secret")));
  EXPECT_FALSE(KJSess.LoggedIn());
  EXPECT_FALSE(HasSavedSession());
}

TEST_F(LoginFormTest, SuccessFillsTheSessionSavesItAndClosesWithOk) {
  // Session id 0 still signs the user in and closes with OK, but nothing is saved for a later
  // start.
  const std::pair<Int64, bool> cases[] = {{9001, true}, {0, false}};
  for (const auto& [session, saved] : cases) {
    ClearSavedSession();
    // Without this reset the second round's wait would end at once on the first round's mrOk.
    Form->ModalResult = lcl::mrNone;
    Answer = TLoginResult();
    Answer.Success = true;
    Answer.UserID = 7;
    Answer.SessionID = session;
    Answer.Nickname = u"Ann";
    Answer.Email = u"ann@example.org";
    Type(u"ann", u"pw");
    Form->btnLogin->PerformClick();
    ASSERT_TRUE(lcl::test::PumpUntil([&] { return Form->ModalResult != lcl::mrNone; }));
    EXPECT_EQ(Form->ModalResult, lcl::mrOk);
    EXPECT_TRUE(KJSess.LoggedIn());
    EXPECT_EQ(KJSess.SessionID(), session);
    EXPECT_EQ(KJSess.UserNick(), u"Ann");
    EXPECT_EQ(HasSavedSession(), saved);
  }
}

TEST_F(LoginFormTest, EscapeAndTheCloseBoxCancel) {
  Word key = 27;
  Form->edUsername->OnKeyDown(Form->edUsername, key, {});
  EXPECT_EQ(Form->ModalResult, lcl::mrCancel);
  // The result is mrCancel in all three ways out; only this flag tells the close box from Escape
  // and the Cancel button.
  EXPECT_FALSE(Form->FClosedWithX);
  Form->ModalResult = lcl::mrNone;
  Form->btnCancel->PerformClick();
  EXPECT_EQ(Form->ModalResult, lcl::mrCancel);
  EXPECT_FALSE(Form->FClosedWithX);
  Form->ModalResult = lcl::mrNone;
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.windowID = Form->WindowID();
  e.window.event = SDL_WINDOWEVENT_CLOSE;
  Form->HandleEvent(&e);
  EXPECT_EQ(Form->ModalResult, lcl::mrCancel);
  EXPECT_TRUE(Form->FClosedWithX);
}

// The dialog goes while its sign-in still runs: the sign-in ends without touching it and nothing is
// signed in (ASan sees a write into the freed dialog).
TEST_F(LoginFormTest, ADialogFreedDuringTheSignInIsNotTouchedByIt) {
  // The held answer is a success on purpose: if it were still applied after the dialog is gone,
  // the session checks at the end would catch it.
  Answer.Success = true;
  Answer.UserID = 7;
  Answer.SessionID = 5;
  Hold = true;
  Type(u"ann", u"pw");
  Form->btnLogin->PerformClick();
  // Freeing the dialog earlier could happen before the login call had begun, and then the test
  // would not cover a running sign-in.
  ASSERT_TRUE(lcl::test::PumpUntil([&] { return Entered.load() == 1; }));
  Form->Free();
  {
    std::lock_guard g(HoldLock);
    Hold = false;
  }
  HoldCV.notify_all();
  ASSERT_TRUE(WaitUntil([&] { return Calls.load() == 1; }));
  // Gives anything the finished sign-in queued for the GUI a chance to run before the session is
  // checked.
  lcl::Application().ProcessMessages();
  EXPECT_FALSE(KJSess.LoggedIn());
  EXPECT_FALSE(HasSavedSession());
}

}  // namespace
}  // namespace zp::test
