// The web page control: its events and button state, and the open-URL path through a fake xdg-open
// placed first on PATH that records the address it was given.
#include "gui/lcl/web_browser.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "foundation/base/utf.h"
#include "support/gui_test_surface.h"
#include "support/test_env.h"

namespace zp::lcl::test {
namespace {

// Puts a fake xdg-open first on PATH for the fixture's life; Opened() reads what it recorded.
class FakeOpener {
 public:
  FakeOpener() {
    FDir = zp::test::MakeTempDir("opener");
    FLog = FDir / "opened.txt";
    const auto script = FDir / "xdg-open";
    // The script appends its first argument as one line. An address split into several arguments
    // would be recorded cut short, and two calls leave two lines in order.
    zp::test::WriteFileBytes(script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" + FLog.string() + "\"\n");
    chmod(script.c_str(), 0755);
    // The old value is copied before setenv, which may invalidate the pointer that getenv
    // returned.
    FOldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (FDir.string() + ":" + FOldPath).c_str(), 1);
  }
  ~FakeOpener() { setenv("PATH", FOldPath.c_str(), 1); }
  std::string Opened() const { return zp::test::ReadFileBytes(FLog); }

 private:
  std::filesystem::path FDir, FLog;
  std::string FOldPath;
};

struct WebBrowserTest : ::testing::Test {
  // Declared before Web, whose initialiser calls F.Root(): members are initialised in the order of
  // declaration.
  TGuiSurfaceFixture F{300, 200, false};
  TBetterWebBrowser* Web = NewControl<TBetterWebBrowser>(F.Root());
  std::vector<std::string> Events;
  // The handlers share one list, so a single comparison covers which events fire, their order and
  // those that must stay away, such as finish. The should entry holds the address passed in and
  // then the one the control already has.
  void Record() {
    Web->OnShouldStartLoadWithRequest = [this](TObject*, const UnicodeString& url) {
      Events.push_back("should:" + U8(url) + ":" + U8(Web->URL()));
    };
    Web->OnDidStartLoad = [this](TObject*) { Events.push_back("start"); };
    Web->OnDidFailLoadWithError = [this](TObject*) { Events.push_back("fail"); };
    Web->OnDidFinishLoad = [this](TObject*) { Events.push_back("finish"); };
    Web->OnNavigate = [this](TObject*) { Events.push_back("navigate"); };
  }
};

TEST_F(WebBrowserTest, NavigationReportsAFailedLoadAndDrivesTheButton) {
  EXPECT_EQ(Web->NoticeLabel()->GetCaption(),
            u"Embedded web pages are unavailable on Linux. Open this page in your browser.");
  EXPECT_EQ(Web->OpenButton()->GetCaption(), u"Open in browser");
  EXPECT_FALSE(Web->OpenButton()->Enabled);
  EXPECT_EQ(Web->WindowsEngine, EdgeIfAvailable);
  Record();
  Web->SetURL(u"https://chat.example/room");
  // The address is already set when the handler runs: it cannot stop the navigation.
  EXPECT_EQ(Events, (std::vector<std::string>{"should:https://chat.example/room:https://chat.example/room",
                                              "start", "fail"}));
  EXPECT_TRUE(Web->OpenButton()->Enabled);
  Events.clear();
  Web->Navigate(u"");
  EXPECT_EQ(Events, (std::vector<std::string>{"should::", "start", "fail"}));
  EXPECT_FALSE(Web->OpenButton()->Enabled);
  // Enables the button again, so that LoadFromStrings has a state to leave alone. Loading strings
  // raises no should event, and an empty address turns into about:blank.
  Web->Navigate(u"http://a.example/");
  Events.clear();
  Web->LoadFromStrings(u"<p>hi</p>", u"");
  EXPECT_EQ(Events, (std::vector<std::string>{"start", "fail"}));
  EXPECT_EQ(Web->URL(), u"about:blank");
  EXPECT_EQ(Web->LoadedHTML(), u"<p>hi</p>");
  EXPECT_TRUE(Web->OpenButton()->Enabled);  // left as it was
}

TEST_F(WebBrowserTest, ButtonOpensTheAddressThroughXdgOpen) {
  FakeOpener opener;
  Web->Navigate(u"https://chat.example/room?a=1&b=$(touch x)");
  // Navigate has enabled the button, and this load replaces the address without disabling it, so
  // the click opens about:blank.
  Web->LoadFromStrings(u"", u"");
  Web->OpenButton()->PerformClick();
  ASSERT_TRUE(zp::test::WaitUntil([&] { return !opener.Opened().empty(); }));
  EXPECT_EQ(opener.Opened(), "about:blank\n");
  ASSERT_TRUE(OpenURL(u"https://chat.example/room?a=1&b=$(touch x)"));
  // about:blank and its newline are 12 bytes, so a longer log means that the second call has been
  // recorded.
  ASSERT_TRUE(zp::test::WaitUntil([&] { return opener.Opened().size() > 12; }));
  // Passed as one argument, untouched by any shell.
  EXPECT_EQ(opener.Opened(), "about:blank\nhttps://chat.example/room?a=1&b=$(touch x)\n");
}

TEST(OpenURLTest, OnlyWebAndAboutAddressesArePassedOn) {
  struct Case {
    const char16_t* Url;
    bool Ok;
  };
  const Case cases[] = {{u"http://x", true},
                        {u"HTTPS://x", true},
                        {u"about:blank", true},
                        {u"file:///etc/passwd", false},
                        {u"javascript:alert(1)", false},
                        {u"ftp://x", false},
                        {u"-x http://y", false},
                        {u"", false},
                        {u"zeltoplayer://run", false}};
  for (const Case& k : cases) EXPECT_EQ(IsOpenableURL(k.Url), k.Ok) << U8(k.Url);
  FakeOpener opener;
  // The refused address goes first, so if it were handed on, its line would appear in the log
  // beside about:blank.
  EXPECT_FALSE(OpenURL(u"file:///etc/passwd"));
  EXPECT_TRUE(OpenURL(u"about:blank"));
  ASSERT_TRUE(zp::test::WaitUntil([&] { return !opener.Opened().empty(); }));
  EXPECT_EQ(opener.Opened(), "about:blank\n");
}

}  // namespace
}  // namespace zp::lcl::test
