// The whose-songs question: one answer per window whatever closes it, the sign-in path and its late
// follow-up, the button captions from the session, the callback's failures, and the place text
// shortened to fit.
#include "gui/lcl/whose_songs.h"

#include "foundation/base/utf.h"
#include "lcl_fixture.h"
#include "support/test_env.h"

namespace zp::lcl::test {
namespace {

class WhoseSongsTest : public FormsTest {
 protected:
  void SetUp() override {
    FormsTest::SetUp();
    signedIn = false;
    nick.clear();
    pendingSignIn = nullptr;
    // The first two callbacks read the fixture's fields when called, so a test can change the
    // session while a window is open. The third runs nothing: it keeps the continuation, and the
    // test decides when the sign-in ends by calling pendingSignIn.
    SetWhoseSongsSession({[this] { return signedIn; }, [this] { return nick; },
                          [this](std::function<void()> then) { pendingSignIn = std::move(then); }});
  }
  void TearDown() override {
    // The session's lambdas hold this fixture, so they are taken away before it goes.
    SetWhoseSongsSession({});
    FormsTest::TearDown();
  }
  bool signedIn = false;
  UnicodeString nick;
  std::function<void()> pendingSignIn;
  std::vector<TWhoseSongs> answers;
  TfrmWhoseSongs* Ask(const UnicodeString& place = u"/media/usb/Karaoke") {
    return AskWhoseSongsThen(u"New songs on your USB drive", place, u"Not now",
                             [this](TWhoseSongs a) { answers.push_back(a); });
  }
  // Compares addresses without following the pointer, so it may be asked about a window that has
  // already been freed.
  bool Gone(TfrmWhoseSongs* f) {
    const auto& fs = Application().Forms();
    return std::find(fs.begin(), fs.end(), f) == fs.end();
  }
};

TEST_F(WhoseSongsTest, CloseBoxAnswersNotNowOnceAndTheWindowGoes) {
  zp::test::TLogCapture log(u"WhoseSongs: ");
  TfrmWhoseSongs* f = Ask();
  EXPECT_EQ(f->lblTitle->GetCaption(), u"New songs on your USB drive");
  EXPECT_EQ(f->btnCancel->GetCaption(), u"Not now");
  f->Close();
  // The window is freed later, while messages are pumped, so f is still valid here after Close.
  f->btnEveryone->PerformClick();  // a second answer is ignored
  EXPECT_EQ(answers, (std::vector<TWhoseSongs>{wsNotNow}));
  ASSERT_TRUE(PumpUntil([&] { return Gone(f); }));
  EXPECT_EQ(log.Lines(), (std::vector<UnicodeString>{u"WhoseSongs: /media/usb/Karaoke -- not now"}));
}

TEST_F(WhoseSongsTest, ButtonsAnswerMineOrEveryone) {
  // Signed out, the mine button would start a sign-in and give no answer yet.
  signedIn = true;
  TfrmWhoseSongs* a = Ask();
  a->btnMine->PerformClick();
  TfrmWhoseSongs* b = Ask();
  b->btnEveryone->PerformClick();
  EXPECT_EQ(answers, (std::vector<TWhoseSongs>{wsMine, wsEveryone}));
}

TEST_F(WhoseSongsTest, SignInFollowUpAnswersOnlyAnOpenUnansweredQuestion) {
  // Signed in meanwhile: the follow-up answers "mine".
  TfrmWhoseSongs* f = Ask();
  f->btnMine->PerformClick();
  ASSERT_TRUE(pendingSignIn);
  EXPECT_TRUE(answers.empty());
  // The follow-up asks the session again when it runs, so the flag has to change before the call.
  signedIn = true;
  pendingSignIn();
  EXPECT_EQ(answers, (std::vector<TWhoseSongs>{wsMine}));
  // A failed sign-in leaves the question open.
  signedIn = false;
  answers.clear();
  TfrmWhoseSongs* g = Ask();
  g->btnMine->PerformClick();
  pendingSignIn();
  EXPECT_TRUE(answers.empty());
  EXPECT_FALSE(g->Answered());
  // Answered "not now" before the sign-in ends: the late follow-up does nothing, also once the
  // window is freed.
  g->btnMine->PerformClick();
  g->btnCancel->PerformClick();
  ASSERT_TRUE(PumpUntil([&] { return Gone(g); }));
  // Signed in now, so a failed sign-in cannot be what keeps the follow-up silent. The answers were
  // cleared before g was opened, so one wsNotNow is all that g ever gave.
  signedIn = true;
  pendingSignIn();
  EXPECT_EQ(answers, (std::vector<TWhoseSongs>{wsNotNow}));
}

TEST_F(WhoseSongsTest, MineCaptionFollowsTheSession) {
  struct Case {
    bool SignedIn;
    const char16_t* Nick;
    const char16_t* Caption;
  };
  const Case cases[] = {{false, u"", u"Sign in - they're mine"},
                        {true, u"DJ Ana", u"They're mine (DJ Ana)"},
                        {true, u"", u"They're mine"}};
  for (const Case& k : cases) {
    signedIn = k.SignedIn;
    nick = k.Nick;
    TfrmWhoseSongs* f = Ask();
    EXPECT_EQ(f->btnMine->GetCaption(), k.Caption);
    EXPECT_TRUE(f->DarkMode());
    f->Free();
  }
}

TEST_F(WhoseSongsTest, FailingCallbackIsLoggedAndTheWindowStillGoes) {
  zp::test::TLogCapture log(u"failed");
  TfrmWhoseSongs* f =
      AskWhoseSongsThen(u"New songs", u"/x", u"Cancel", [](TWhoseSongs) { throw Exception(u"no library"); });
  f->btnEveryone->PerformClick();
  ASSERT_TRUE(PumpUntil([&] { return Gone(f); }));
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_NE(log.Lines()[0].find(u"WhoseSongs: the answer for /x failed: "), UnicodeString::npos);
  EXPECT_NE(log.Lines()[0].find(u"no library"), UnicodeString::npos);
}

TEST_F(WhoseSongsTest, PlaceIsShortenedInStepsOfTwoButNeverBelowSixteen) {
  UnicodeString longPlace = u"/media/usb/";
  // Forty folders of 8 characters between the 11 of /media/usb/ and the 7 of Karaoke make 338, an
  // even length, so steps of two can come down to exactly 16.
  for (int i = 0; i < 40; ++i) longPlace += u"Folder" + UnicodeString(1, char16_t(u'A' + i % 26)) + u"/";
  longPlace += u"Karaoke";
  TfrmWhoseSongs* f = Ask(longPlace);
  const UnicodeString shown = f->lblPlace->GetCaption();
  ASSERT_LT(shown.size(), longPlace.size());
  EXPECT_EQ((longPlace.size() - shown.size()) % 2, 0u);
  EXPECT_GE(shown.size(), 15u);
  EXPECT_EQ(shown.substr(0, 6), u"/media");
  // Holds even at the shortest: of 16 characters one is the ellipsis, 8 come from the start and 7
  // from the end, just enough for Karaoke.
  EXPECT_EQ(shown.substr(shown.size() - 7), u"Karaoke");
  // Above sixteen the shortening stops because the text fits; at sixteen it may stop with the text
  // still too wide, so the width is not checked then.
  if (shown.size() > 16) {
    EXPECT_LE(f->lblPlace->GetFont()->TextWidth(shown), f->lblPlace->Width);
  }
  // Shortening stops once the length is no longer above sixteen (from an odd length that is 15);
  // sixteen characters or fewer are shown whole, even when too wide.
  f->lblPlace->SetAlign(zalNone);
  // A width of 5 cannot hold the text, so FitPlace runs to its limit and 338 comes down to 16.
  f->lblPlace->SetWidth(5);
  f->FitPlace();
  size_t n = longPlace.size();
  while (n > 16) n -= 2;
  EXPECT_EQ(f->lblPlace->GetCaption().size(), n);
  TfrmWhoseSongs* g = Ask(u"WWWWWWWWWWWWWWWW");
  g->lblPlace->SetAlign(zalNone);
  g->lblPlace->SetWidth(5);
  g->FitPlace();
  EXPECT_EQ(g->lblPlace->GetCaption(), u"WWWWWWWWWWWWWWWW");
}

TEST(ShortDisplayFileNameTest, KeepsStartAndEnd) {
  EXPECT_EQ(ShortDisplayFileName(u"abcdefghij", 20), u"abcdefghij");
  EXPECT_EQ(ShortDisplayFileName(u"abcdefghij", 10), u"abcdefghij");
  // The ellipsis counts towards the limit: 6 leaves five characters, three from the start and two
  // from the end, and 5 leaves two and two. An odd one goes to the start.
  EXPECT_EQ(ShortDisplayFileName(u"abcdefghij", 6), u"abc\u2026ij");
  EXPECT_EQ(ShortDisplayFileName(u"abcdefghij", 5), u"ab\u2026ij");
}

}  // namespace
}  // namespace zp::lcl::test
