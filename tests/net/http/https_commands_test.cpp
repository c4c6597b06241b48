#include "net/http/https_commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "foundation/base/utf.h"
#include "foundation/commands/command_processor.h"
#include "support/http_test_peer.h"
#include "support/gtest_printers.h"
#include "support/test_env.h"

namespace zp {
namespace {

using test::THttpPeer;
using test::TRawPeer;

std::string Answer(const std::string& status, const std::string& headers, const std::string& body) {
  return "HTTP/1.1 " + status + "\r\n" + headers + "Content-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

std::string Url8(const UnicodeString& u) {
  return StringToUTF8(u);
}

std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

struct HttpsCommandsTest : ::testing::Test {
  TCommandProcessor* p = nullptr;
  void SetUp() override { p = New<TCommandProcessor>(nullptr, u"https"); }
  void TearDown() override { p->Free(); }
  template <class C>
  void Run(C* c) {
    c->Start(p);
    ASSERT_TRUE(c->WaitFor(60000));
  }
};

TEST_F(HttpsCommandsTest, QuickCalls) {
  TRawPeer peer([](const std::string& req) {
    if (req.rfind("GET /missing", 0) == 0) return Answer("404 Not Found", "", "nope");
    if (req.rfind("GET /page", 0) == 0) return Answer("200 OK", "Content-Type: text/html\r\n", "<p>hi</p>");
    return Answer("201 Created", "Content-Type: application/json\r\n", "{\"id\":7}");
  });
  UnicodeString text;
  EXPECT_FALSE(QuickHttpsGet(Url8(peer.URL("/missing")), text));
  EXPECT_EQ(text, u"error Unexpected response status code: 404");
  EXPECT_TRUE(QuickHttpsGet(Url8(peer.URL("/page")), text, u"X-Key", u"k1"));
  EXPECT_EQ(text, u"<p>hi</p>");
  EXPECT_FALSE(
      QuickHttpsPost(Url8(peer.URL("/new")), "{\"a\":1}", text, u"application/json", u"X-Key", u"k2"));
  EXPECT_EQ(text, u"{\"id\":7}");
  const auto reqs = peer.Requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_NE(reqs[1].find("X-Key: k1\r\n"), std::string::npos);
  EXPECT_EQ(reqs[1].find("User-Agent"), std::string::npos) << "these calls send no User-Agent";
  EXPECT_NE(reqs[2].find("Content-Type: application/json\r\n"), std::string::npos);
  EXPECT_NE(reqs[2].find("X-Key: k2\r\n"), std::string::npos);
  EXPECT_EQ(reqs[2].substr(reqs[2].size() - 7), "{\"a\":1}");
}

TEST_F(HttpsCommandsTest, ResultsCalls) {
  TRawPeer peer([](const std::string& req) {
    if (req.rfind("GET /page", 0) == 0)
      return Answer("200 OK", "Content-Type: text/plain\r\nContent-Range: bytes 0-4/5\r\n", "hello");
    if (req.rfind("GET /moved", 0) == 0) return Answer("302 Found", "Location: /page\r\n", "");
    return Answer("302 Found", "Location: /page\r\nContent-Type: text/plain\r\n", "moved");
  });
  THTTPResults r;
  https::HttpsGet(r, peer.URL("/page"));
  EXPECT_TRUE(r.Success);
  EXPECT_EQ(r.ResultCode, 200);
  EXPECT_EQ(r.Content, u"hello");
  EXPECT_EQ(r.ContentRange, u"bytes 0-4/5");
  ASSERT_TRUE(r.Stream);
  EXPECT_EQ(r.Stream->o()->GetSize(), 5);
  EXPECT_EQ(r.Stream->o()->GetPosition(), 5) << "left after the last byte";

  THTTPResults m;
  https::HttpsGet(m, peer.URL("/moved"));
  EXPECT_EQ(m.ResultCode, 0) << "redirects are not followed";
  EXPECT_EQ(m.Error, u"Local error: Unexpected response status code: 302");

  THTTPResults post;
  https::HttpsPost(post, peer.URL("/form"), u"a=1", u"application/x-www-form-urlencoded");
  EXPECT_EQ(post.ResultCode, 302) << "a POST takes every status";
  EXPECT_FALSE(post.Success);
  EXPECT_EQ(post.Content, u"moved");

  int downPort;
  {
    THttpPeer gone;
    gone.Start();
    downPort = gone.Port();
  }
  THTTPResults down;
  down.Success = true;
  https::HttpsGet(down, UTF8ToString("http://127.0.0.1:" + std::to_string(downPort) + "/x"));
  EXPECT_EQ(down.ResultCode, 0);
  EXPECT_EQ(down.Error.rfind(u"Local error: ", 0), 0u) << U8(down.Error);
  EXPECT_TRUE(down.Success) << "Success keeps its value";
}

TEST_F(HttpsCommandsTest, RequestCommandSendsOnlyTheFilledHeaders) {
  TRawPeer peer([](const std::string&) {
    return Answer("200 OK", "Content-Type: text/plain\r\nSet-Cookie: s=1\r\nSet-Cookie: s=2\r\n", "body");
  });
  auto* c = New<Tcmd_HTTPS>();
  c->Request.URL = peer.URL("/get");
  Run(c);
  EXPECT_TRUE(c->Results.Success);
  EXPECT_EQ(c->Results.Content, u"body");
  ASSERT_EQ(c->Results.Cookies.size(), 1u);
  EXPECT_EQ(c->Results.Cookies[0], u"s=2");
  c->Free();
  const auto reqs = peer.Requests();
  ASSERT_EQ(reqs.size(), 1u);
  const std::string port = std::to_string(peer.Port());
  EXPECT_EQ(reqs[0], "GET /get HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                         "\r\nContent-Length: 0\r\nContent-Type: application/x-www-form-urlencoded\r\n\r\n");

  auto* d = New<Tcmd_HTTPS>();
  d->Request.URL = peer.URL("/none");
  d->Request.Range = u"bytes=0-9";
  d->Request.Cookie = u"k=v";
  d->Request.HeaderName = u"X-A";
  d->Request.HeaderValue = u"1";
  Run(d);
  d->Free();
  const std::string r2 = peer.Requests()[1];
  for (const char* h : {"Range: bytes=0-9\r\n", "Cookie: k=v\r\n", "CookieEx: k=v\r\n", "X-A: 1\r\n"})
    EXPECT_NE(r2.find(h), std::string::npos) << h;

  TRawPeer missing([](const std::string&) { return Answer("404 Not Found", "", ""); });
  auto* e = New<Tcmd_HTTPS>();
  e->Request.URL = missing.URL("/x");
  Run(e);
  EXPECT_FALSE(e->GetHasError()) << "a failed GET does not fail the command";
  EXPECT_EQ(e->Results.Content, u"error Unexpected response status code: 404");
  EXPECT_EQ(e->ErrorText, u"Unexpected response status code: 404");
  e->Free();
}

TEST_F(HttpsCommandsTest, DownloadToFile) {
  static const char kPdf[] = "%PDF-1.4\n\x00\xff\xfe binary\r\n%%EOF";
  const std::string pdf(kPdf, sizeof kPdf - 1);
  TRawPeer peer([&](const std::string& req) {
    if (req.rfind("GET /doc.pdf", 0) == 0) return Answer("200 OK", "Content-Type: application/pdf\r\n", pdf);
    return Answer("500 Internal Server Error", "", "");
  });
  const auto dir = test::MakeTempDir("dl");
  auto* c = New<Tcmd_HTTPsToFile>();
  c->SourceURL = peer.URL("/doc.pdf");
  c->TargetFile = UTF8ToString((dir / "doc.pdf").string());
  Run(c);
  c->Free();
  EXPECT_EQ(ReadFile(dir / "doc.pdf"), pdf);

  std::ofstream(dir / "kept.pdf") << "old";
  auto* s = New<Tcmd_HTTPsToFile>();
  s->SourceURL = peer.URL("/doc.pdf");
  s->TargetFile = UTF8ToString((dir / "kept.pdf").string());
  s->SkipIfExists = true;
  Run(s);
  s->Free();
  EXPECT_EQ(ReadFile(dir / "kept.pdf"), "old");
  EXPECT_EQ(peer.Requests().size(), 1u) << "an existing file makes no request";

  auto* f = New<Tcmd_HTTPsToFile>();
  f->SourceURL = peer.URL("/broken");
  f->TargetFile = UTF8ToString((dir / "kept.pdf").string());
  Run(f);
  EXPECT_FALSE(f->Results.Success);
  f->Free();
  EXPECT_EQ(ReadFile(dir / "kept.pdf"), "old") << "a failed download leaves the file alone";
  auto* g = New<Tcmd_HTTPsToFile>();
  g->SourceURL = peer.URL("/broken");
  g->TargetFile = UTF8ToString((dir / "new.pdf").string());
  Run(g);
  g->Free();
  EXPECT_FALSE(std::filesystem::exists(dir / "new.pdf")) << "no empty file stands for a failed download";
}

}  // namespace
}  // namespace zp
