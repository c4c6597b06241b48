// The signed-in session: the record's signed-in flag, the saved session (what is stored, that the id
// stays out of the log, the file's mode), and the restore's outcomes at start-up and on demand with a
// scripted server, including an answer that comes after the start-up wait gave up.
#include "player/startup/session.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <condition_variable>

#include "data/backend/session_hash.h"
#include "foundation/base/utf.h"
#include "foundation/config/app_params.h"
#include "foundation/platform/platform_thread.h"
#include "foundation/threads/gui_queue.h"
#include "support/test_env.h"

namespace zp::test {
namespace {

// A start-up wait that ends only with the restore: the answer, not the clock, ends each wait below.
constexpr Int64 NoTimeLimit = 600000;

// A session server whose answers the test scripts; a restore may be held until the test releases it.
struct TScriptedServer {
  std::mutex Lock;
  std::condition_variable CV;
  bool Hold = false;
  std::atomic<int> Finished{0};
  TLoginResult Answer;
  UnicodeString Raise;
  std::vector<Int64> Asked;

  TSessionServer Server() {
    TSessionServer s;
    s.Login = [this](const UnicodeString&, const UnicodeString&) { return Answer; };
    s.RestoreSession = [this](Int64 id) {
      std::unique_lock g(Lock);
      Asked.push_back(id);
      CV.wait(g, [this] { return !Hold; });
      ++Finished;
      if (!Raise.empty()) throw Exception(Raise);
      return Answer;
    };
    return s;
  }
  void Release() {
    std::lock_guard g(Lock);
    Hold = false;
    CV.notify_all();
  }
};

TLoginResult Accepted(Int64 session = 4242, Int64 user = 7) {
  TLoginResult r;
  r.Success = true;
  r.UserID = user;
  r.SessionID = session;
  r.Email = u"ann@example.org";
  r.Nickname = u"Ann";
  return r;
}

TLoginResult Refused(const UnicodeString& message) {
  TLoginResult r;
  r.ErrorMessage = message;
  return r;
}

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KJSess.Init();
    ResetSessionRestoreState();
    ClearSavedSession();
    SetSessionServer(Script.Server());
    SetSessionStation({[this] { ++LibraryLoads; }, nullptr, [this] { ++Changes; }, [this] { ++TurnedDown; }});
  }
  void TearDown() override {
    Script.Release();
    SetSessionServer({});
    SetSessionStation({});
    KJSess.Init();
    ResetSessionRestoreState();
  }
  void SaveFor(Int64 session) {
    KJSess.SetUserID(7);
    KJSess.SetSessionID(session);
    KJSess.SetUserEmail(u"ann@example.org");
    KJSess.SetUserNick(u"Ann");
    SaveSession();
    KJSess.Init();
  }
  TScriptedServer Script;
  std::atomic<int> LibraryLoads{0}, Changes{0}, TurnedDown{0};
};

TEST(KJSessionTest, LoggedInFollowsTheLastUserIdSet) {
  TKJSession s;
  EXPECT_EQ(s.UserID(), -1);
  EXPECT_FALSE(s.LoggedIn());
  const std::pair<Int64, bool> cases[] = {{5, true}, {0, false}, {-1, false}, {12, true}};
  for (const auto& [id, in] : cases) {
    s.SetUserID(id);
    EXPECT_EQ(s.LoggedIn(), in) << id;
  }
  s.Clear();
  EXPECT_FALSE(s.LoggedIn());
  EXPECT_EQ(s.UserID(), -1);
}

// Workers read the session while the GUI thread replaces it (ThreadSanitizer sees an unguarded text).
TEST(KJSessionTest, ReadersOnOtherThreadsSeeWholeValues) {
  TKJSession s;
  class TReader : public TThread {
   public:
    explicit TReader(TKJSession& session) : S(session) {}
    TKJSession& S;
    std::atomic<int> Seen{0};

   protected:
    void Execute() override {
      while (!Terminated()) {
        const UnicodeString nick = S.UserNick();
        if (nick != u"" && nick != u"Ann" && nick != u"Bartholomew the Third") std::abort();
        ++Seen;
      }
    }
  } reader(s);
  reader.Start();
  for (int i = 0; i < 2000 || reader.Seen.load() < 100; ++i) {
    s.SetUserNick(i % 2 ? u"Ann" : u"Bartholomew the Third");
    s.SetUserID(i % 2 ? 9 : 0);
  }
  reader.Terminate();
  reader.WaitFor();
  EXPECT_GE(reader.Seen.load(), 100);
}

TEST_F(SessionTest, SavedSessionIsStoredPrivatelyAndItsIdNeverReachesTheLog) {
  TLogCapture log;
  SaveFor(918273);
  ASSERT_TRUE(HasSavedSession());
  const UnicodeString text = UPGet(u"KJSession_SessionID", u"");
  EXPECT_EQ(HashToInt(text), 918273);
  EXPECT_EQ(UPGet(u"KJSession_UserID", Int64(0)), 7);
  EXPECT_EQ(UPGet(u"KJSession_Nick", u""), u"Ann");
  EXPECT_EQ(UPGet(u"KJSession_Email", u""), u"ann@example.org");
  // The file stays private after later writes of other settings too.
  UPPut(u"something_else", u"x");
  struct stat st {};
  ASSERT_EQ(::stat(StringToUTF8(GetUserParamsFileName()).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The restore path logs too: neither the id nor its stored text appears anywhere.
  Script.Answer = Accepted(918273);
  EXPECT_EQ(RestoreSavedSessionAtStartup(NoTimeLimit), ssrRestored);
  ASSERT_TRUE(WaitUntil([&] { return LibraryLoads.load() == 1; }));  // the restoring thread's last step
  for (const UnicodeString& line : log.Lines()) {
    EXPECT_EQ(line.find(u"918273"), UnicodeString::npos) << StringToUTF8(line);
    EXPECT_EQ(line.find(text), UnicodeString::npos) << StringToUTF8(line);
  }
  EXPECT_TRUE(log.Contains(u"SESSION-SAVE: Complete for user Ann"));
  // A session id of 0 stores nothing.
  ClearSavedSession();
  KJSess.SetSessionID(0);
  TLogCapture skip(u"SESSION-SAVE: ");
  SaveSession();
  EXPECT_FALSE(HasSavedSession());
  EXPECT_EQ(skip.Lines(), (std::vector<UnicodeString>{u"SESSION-SAVE: Skipped - SessionID is 0 or invalid"}));
}

TEST_F(SessionTest, StartupRestoreOutcomes) {
  struct Case {
    const char* Name;
    UnicodeString Stored;  // empty: saved for session 555
    TLoginResult Answer;
    UnicodeString Raise;
    TSessionRestoreOutcome Outcome;
    bool KeptSaved;
    bool Asked;
  };
  const Case cases[] = {
      {"accepted", u"", Accepted(555), u"", ssrRestored, true, true},
      {"rejected", u"", Refused(u"Session expired"), u"", ssrNoSession, false, true},
      {"database error", u"", Refused(u"Database error: no route"), u"", ssrUnreachable, true, true},
      {"server raises", u"", TLoginResult(), u"connection refused", ssrUnreachable, true, true},
      {"decodes to 0", Int64ToHash({0, 0}, 0), Accepted(), u"", ssrNoSession, false, false},
      {"too short to decode", u"abc", Accepted(), u"", ssrNoSession, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    KJSess.Init();
    ResetSessionRestoreState();
    Script.Asked.clear();
    Script.Answer = c.Answer;
    Script.Raise = c.Raise;
    if (c.Stored.empty()) {
      SaveFor(555);
    } else {
      UPPut(u"KJSession_SessionID", c.Stored);
    }
    EXPECT_EQ(RestoreSavedSessionAtStartup(NoTimeLimit), c.Outcome);
    EXPECT_EQ(HasSavedSession(), c.KeptSaved);
    EXPECT_EQ(Script.Asked.size(), c.Asked ? 1u : 0u);
    if (c.Asked) {
      EXPECT_EQ(Script.Asked[0], 555);
    }
    EXPECT_EQ(KJSess.LoggedIn(), c.Outcome == ssrRestored);
    if (c.Outcome == ssrRestored) {
      EXPECT_EQ(KJSess.SessionID(), 555);
      EXPECT_EQ(KJSess.UserNick(), u"Ann");
    }
  }
  ClearSavedSession();
  EXPECT_EQ(RestoreSavedSessionAtStartup(NoTimeLimit), ssrNoSession);
  EXPECT_EQ(TurnedDown.load(), 0);
  // The library loads on the worker once, for the accepted session.
  ASSERT_TRUE(WaitUntil([&] { return LibraryLoads.load() == 1; }));
  EXPECT_EQ(Changes.load(), 1);
}

TEST_F(SessionTest, AnAnswerAfterTheWaitIsAppliedLaterAndTheSplashBarMoves) {
  SaveFor(777);
  Script.Answer = Accepted(777, 9);
  Script.Hold = true;
  std::vector<Single> fractions;
  std::vector<UnicodeString> texts;
  const Int64 limit = 1000;
  const TSessionRestoreOutcome r = RestoreSavedSessionAtStartup(limit, [&](const UnicodeString& t, Single f) {
    texts.push_back(t);
    fractions.push_back(f);
  });
  EXPECT_EQ(r, ssrPending);
  EXPECT_TRUE(RestoreRunning());
  EXPECT_FALSE(KJSess.LoggedIn());
  // Shown only past 750 ms of the wait: the bar between 0.1 + 0.4 * 750 / limit and 0.5.
  ASSERT_FALSE(fractions.empty());
  for (Single f : fractions) {
    EXPECT_GT(f, 0.1 + 0.4 * 750.0 / limit - 1e-6);
    EXPECT_LE(f, 0.5 + 1e-6);
  }
  EXPECT_EQ(texts.front(), u"Signing in (the server is slow)");
  TLogCapture log(u"SESSION-RESTORE: SUCCESS");
  Script.Release();
  ASSERT_TRUE(PumpGUIUntil([] { return KJSess.LoggedIn(); }, 30000));
  EXPECT_FALSE(RestoreRunning());
  EXPECT_EQ(KJSess.UserID(), 9);
  EXPECT_EQ(log.Lines(), (std::vector<UnicodeString>{u"SESSION-RESTORE: SUCCESS - User: Ann (UserID=9)"}));
  // The library then loads on the restoring thread.
  ASSERT_TRUE(WaitUntil([&] { return LibraryLoads.load() == 1; }));
}

TEST_F(SessionTest, ALateRejectionTellsTheStation) {
  SaveFor(778);
  Script.Answer = Refused(u"Session expired");
  Script.Hold = true;
  EXPECT_EQ(RestoreSavedSessionAtStartup(100, [](const UnicodeString&, Single) {}), ssrPending);
  Script.Release();
  ASSERT_TRUE(PumpGUIUntil([&] { return TurnedDown.load() == 1; }, 30000));
  EXPECT_FALSE(HasSavedSession());
  EXPECT_FALSE(RestoreRunning());
}

TEST_F(SessionTest, OnDemandRestore) {
  EXPECT_FALSE(TryRestoreSavedSession());
  EXPECT_TRUE(Script.Asked.empty());
  SaveFor(31);
  Script.Answer = Refused(u"Database error: timeout");
  EXPECT_FALSE(TryRestoreSavedSession());
  EXPECT_TRUE(HasSavedSession());
  Script.Raise = u"socket closed";
  EXPECT_FALSE(TryRestoreSavedSession());
  EXPECT_TRUE(HasSavedSession());
  Script.Raise.clear();
  Script.Answer = Accepted(31);
  EXPECT_TRUE(TryRestoreSavedSession());
  EXPECT_TRUE(KJSess.LoggedIn());
  EXPECT_EQ(KJSess.UserEmail(), u"ann@example.org");
  EXPECT_EQ(LibraryLoads.load(), 1);
  Script.Answer = Refused(u"Session expired");
  EXPECT_FALSE(TryRestoreSavedSession());
  EXPECT_FALSE(HasSavedSession());
}

}  // namespace
}  // namespace zp::test
