#include "net/http/stateful_browser.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <set>

#include "foundation/base/utf.h"
#include "support/http_test_peer.h"
#include "support/refusing_port.h"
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

std::string BodyOf(const std::string& request) {
  return request.substr(request.find("\r\n\r\n") + 4);
}

size_t Count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
  return n;
}

std::string StreamBytes(THTTPResults& r) {
  auto* m = dynamic_cast<TCustomMemoryStream*>(r.Stream->o());
  return std::string(reinterpret_cast<const char*>(m->GetMemory()), static_cast<size_t>(m->GetSize()));
}

TEST(StatefulBrowser, PostAnswered404KeepsStatusAndDecodesJson) {
  THttpPeer peer;
  peer.S().Post("/p", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("{\"error\":\"nope\"}", "application/json");
  });
  peer.Start();
  THTTPResults r;
  TStatefulBrowser::CreateH()->o()->Post(r, peer.URL("/p"), u"x=1", u"application/x-www-form-urlencoded");
  EXPECT_EQ(r.ResultCode, 404);
  EXPECT_FALSE(r.Success);
  EXPECT_EQ(r.Error, u"Not Found");
  EXPECT_EQ(r.ContentType, u"application/json");
  EXPECT_EQ(r.Content, u"{\"error\":\"nope\"}");
  ASSERT_TRUE(r.Stream);
  EXPECT_EQ(r.Stream->o()->GetPosition(), 0);
}

TEST(StatefulBrowser, GetOnlyAccepts200AndFollowsRelativeRedirects) {
  THttpPeer peer;
  std::atomic<int> loops{0};
  peer.S().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("gone", "text/plain");
  });
  peer.S().Get("/dir/start", [](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", "next");
  });
  peer.S().Get("/dir/next", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("arrived", "text/plain");
  });
  peer.S().Get("/loop", [&](const httplib::Request&, httplib::Response& res) {
    ++loops;
    res.set_redirect("/loop");
  });
  peer.Start();
  auto browser = TStatefulBrowser::CreateH();

  THTTPResults r;
  r.Content = u"before";
  browser->o()->Get(r, peer.URL("/missing"));
  EXPECT_EQ(r.ResultCode, 0);
  EXPECT_FALSE(r.Success);
  EXPECT_EQ(r.Error, u"Unexpected response status code: 404");
  EXPECT_EQ(r.Content, u"before");

  THTTPResults r2;
  browser->o()->Get(r2, peer.URL("/dir/start"));
  EXPECT_EQ(r2.ResultCode, 200);
  EXPECT_TRUE(r2.Success);
  EXPECT_EQ(r2.Content, u"arrived");

  THTTPResults r3;
  browser->o()->Get(r3, peer.URL("/loop"));
  EXPECT_EQ(r3.ResultCode, 0);
  EXPECT_EQ(r3.Error, u"Maximum allowed redirects reached : 16");
  EXPECT_EQ(loops.load(), 17);
}

TEST(StatefulBrowser, RedirectsOfRequestsWithABody) {
  THttpPeer peer;
  std::mutex lock;
  std::vector<std::string> seen;
  for (int code : {301, 302, 303, 307, 308}) {
    peer.S().Put("/from" + std::to_string(code), [code](const httplib::Request&, httplib::Response& res) {
      res.status = code;
      res.set_header("Location", "/to");
    });
  }
  auto record = [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard<std::mutex> g(lock);
    seen.push_back(req.method + " " + req.body + " " + req.get_header_value("Content-Length"));
    res.set_content("done", "text/plain");
  };
  peer.S().Get("/to", record);
  peer.S().Put("/to", record);
  peer.Start();
  struct Case {
    int code;
    std::string expect;
  } cases[] = {{303, "GET  "},
               {307, "PUT payload 7"},
               {308, "PUT payload 7"},
               {301, "PUT payload 7"},
               {302, "PUT payload 7"}};
  for (const auto& c : cases) {
    THTTPResults r;
    TStatefulBrowser::CreateH()->o()->Put(r, peer.URL("/from" + std::to_string(c.code)), {}, u"payload",
                                          u"text/plain");
    EXPECT_EQ(r.ResultCode, 200) << c.code;
    std::lock_guard<std::mutex> g(lock);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), c.expect) << c.code;
  }
}

TEST(StatefulBrowser, CookiesTextDecodingAndBinaryBodies) {
  const std::string png("\x89PNG\r\n\x1a\n\0\0\xff", 11);
  TRawPeer peer([&](const std::string& req) {
    if (req.rfind("GET /cookies", 0) == 0)
      return Answer(
          "200 OK",
          "Set-Cookie:  a=1; Path=/ \r\nX-Other: y\r\nSET-COOKIE: b=2\r\nContent-Type: text/plain\r\n", "c");
    if (req.rfind("GET /latin", 0) == 0)
      return Answer("200 OK", "Content-Type: text/html\r\n", "caf\xe9 \xff");
    return Answer("200 OK", "Content-Type: image/png\r\n", png);
  });
  THTTPResults r;
  TStatefulBrowser::CreateH()->o()->Get(r, peer.URL("/cookies"));
  ASSERT_EQ(r.Cookies.size(), 2u);
  EXPECT_EQ(r.Cookies[0], u"a=1; Path=/");
  EXPECT_EQ(r.Cookies[1], u"b=2");

  THTTPResults t;
  TStatefulBrowser::CreateH()->o()->Get(t, peer.URL("/latin"));
  EXPECT_EQ(t.Content, u"caf\ufffd \ufffd") << "invalid UTF-8 is decoded leniently, not left empty";

  THTTPResults b;
  b.Content = u"untouched";
  TStatefulBrowser::CreateH()->o()->Get(b, peer.URL("/png"));
  EXPECT_EQ(b.Content, u"untouched");
  EXPECT_EQ(StreamBytes(b), png);
  EXPECT_EQ(b.Stream->o()->GetPosition(), 0);

  THTTPResults e;
  HttpsGetEx(e, peer.URL("/png"), nullptr, 2000, 10000);
  EXPECT_EQ(e.ResultCode, 200);
  EXPECT_EQ(StreamBytes(e), png);
  EXPECT_EQ(e.Stream->o()->GetPosition(), static_cast<Int64>(png.size())) << "only text and JSON are rewound";

  // A caller's stream receives the body.
  auto out = MakeHolder<TStream>(New<TMemoryStream>());
  THTTPResults o;
  TStatefulBrowser::CreateH()->o()->Get(o, peer.URL("/png"), out);
  EXPECT_EQ(o.Stream->o(), out->o());
  EXPECT_EQ(out->o()->GetSize(), static_cast<Int64>(png.size()));
}

TEST(StatefulBrowser, RequestHeadersAndFormBodiesAreSentAsGiven) {
  TRawPeer peer(
      [](const std::string&) { return Answer("201 Created", "Content-Type: text/plain\r\n", "ok"); });
  auto browser = TStatefulBrowser::CreateH();
  THTTPResults r;
  browser->o()->Post(r, peer.URL("/h"),
                     {{u"content-type", u"application/custom"}, {u"User-Agent", u"Mine/1"}}, u"\u00fc",
                     u"text/plain");
  EXPECT_EQ(r.ResultCode, 201);
  EXPECT_TRUE(r.Success);
  browser->o()->Post(r, peer.URL("/f"), std::vector<TNameAndValue>{{u"a", u"1"}, {u"b", u"2"}},
                     u"application/x-www-form-urlencoded");
  browser->o()->Post(r, peer.URL("/g"), std::vector<TNameAndValue>{{u"q", u"x & y"}}, u"text/plain");
  browser->o()->Post(r, peer.URL("/e"), std::vector<TNameAndValue>{}, u"text/plain");
  const auto reqs = peer.Requests();
  ASSERT_EQ(reqs.size(), 4u);
  EXPECT_EQ(Count(reqs[0], "ontent-"), 2u) << "Content-Type once, Content-Length once";
  EXPECT_NE(reqs[0].find("content-type: application/custom\r\n"), std::string::npos);
  EXPECT_NE(reqs[0].find("User-Agent: Mine/1\r\n"), std::string::npos);
  EXPECT_EQ(Count(reqs[0], "User-Agent"), 1u);
  EXPECT_EQ(BodyOf(reqs[0]), "\xc3\xbc");
  EXPECT_NE(reqs[1].find("User-Agent: " + StringToUTF8(BrowserUserAgent) + "\r\n"), std::string::npos);
  EXPECT_EQ(BodyOf(reqs[1]), "a=1&b=2");
  EXPECT_EQ(BodyOf(reqs[2]), "q=x & y");
  EXPECT_EQ(BodyOf(reqs[3]), "");
  EXPECT_NE(reqs[3].find("Content-Length: 0\r\n"), std::string::npos);
  EXPECT_EQ(browser->o()->GetTimeout(), 600000);
}

TEST(StatefulBrowser, MultipartBodyBytes) {
  SetMultipartBoundaryHook([] { return UnicodeString(u"BOUNDARY"); });
  const auto dir = test::MakeTempDir("mp");
  const std::string file = (dir / "song one.bin").string();
  std::ofstream(file, std::ios::binary) << std::string("\x00\x01\xff", 3);
  TRawPeer peer([](const std::string&) { return Answer("200 OK", "", ""); });
  auto browser = TStatefulBrowser::CreateH();
  THTTPResults r;
  browser->o()->PostMultipart(r, peer.URL("/up"), {{u"title", u"Caf\u00e9"}},
                              {TMultipartFile::New(u"f\u00e9", UTF8ToString(file), u"", u"")});
  browser->o()->PostMultipart(r, peer.URL("/up"), {{u"only", u"v"}}, {});
  browser->o()->PostMultipart(r, peer.URL("/up"), {},
                              {TMultipartFile::New(u"g", UTF8ToString(file), u"audio/x", u"n.bin")});
  browser->o()->PostMultipart(r, peer.URL("/up"), {}, {});
  SetMultipartBoundaryHook(nullptr);
  const auto reqs = peer.Requests();
  ASSERT_EQ(reqs.size(), 4u);
  EXPECT_NE(reqs[0].find("Content-Type: multipart/form-data; boundary=BOUNDARY\r\n"), std::string::npos);
  EXPECT_EQ(
      BodyOf(reqs[0]),
      std::string("--BOUNDARY\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\nCaf\xc3\xa9\r\n"
                  "--BOUNDARY\r\nContent-Disposition: form-data; name=\"f?\"; filename=\"song one.bin\"\r\n"
                  "Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: binary\r\n\r\n") +
          std::string("\x00\x01\xff", 3) + "\r\n--BOUNDARY--\r\n");
  EXPECT_EQ(BodyOf(reqs[1]),
            "--BOUNDARY\r\nContent-Disposition: form-data; name=\"only\"\r\n\r\nv\r\n--BOUNDARY--\r\n");
  EXPECT_NE(BodyOf(reqs[2]).find("name=\"g\"; filename=\"n.bin\"\r\nContent-Type: audio/x\r\n"),
            std::string::npos);
  EXPECT_EQ(BodyOf(reqs[3]), "--BOUNDARY--\r\n");

  // A missing file raises before anything is sent.
  THTTPResults m;
  m.ResultCode = 55;
  try {
    browser->o()->PostMultipart(m, peer.URL("/up"), {},
                                {TMultipartFile::New(u"f", u"/no/such/file", u"", u"")});
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"File not found: /no/such/file");
  }
  EXPECT_EQ(m.ResultCode, 0);
  EXPECT_EQ(peer.Requests().size(), 4u);
  // Boundaries differ between calls.
  EXPECT_NE(_NewBoundary(), _NewBoundary());
  EXPECT_EQ(_NewBoundary().rfind(u"----matchering-", 0), 0u);
}

TEST(StatefulBrowser, InterimAnswersAreSkippedUpToTheLimit) {
  auto interim = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i)
      s += i % 2 ? "HTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n" : "HTTP/1.1 100 Continue\r\n\r\n";
    return s;
  };
  TRawPeer peer([&](const std::string& req) {
    if (req.rfind("GET /two", 0) == 0)
      return interim(2) + Answer("200 OK", "Content-Type: text/plain\r\n", "final");
    if (req.rfind("GET /64", 0) == 0)
      return interim(64) + Answer("200 OK", "Content-Type: text/plain\r\n", "final");
    if (req.rfind("GET /65", 0) == 0) return interim(65) + Answer("200 OK", "", "late");
    return std::string("HTTP/1.1 101 Switching Protocols\r\nConnection: close\r\n\r\n");
  });
  struct Case {
    std::string path;
    Int64 code;
    UnicodeString error;
  } cases[] = {{"/two", 200, u"OK"},
               {"/64", 200, u"OK"},
               {"/65", 0, u"Server sent more than 64 interim (1xx) responses without a final status"}};
  for (const auto& c : cases) {
    THTTPResults r;
    TStatefulBrowser::CreateH()->o()->Get(r, peer.URL(c.path));
    EXPECT_EQ(r.ResultCode, c.code) << c.path;
    EXPECT_EQ(r.Error, c.error) << c.path;
  }
  THTTPResults s;
  TStatefulBrowser::CreateH()->o()->Post(s, peer.URL("/switch"), u"", u"text/plain");
  EXPECT_EQ(s.ResultCode, 101) << U8(s.Error);
}

TEST(StatefulBrowser, CredentialsInTheUrlAuthorityOnly) {
  TRawPeer peer([](const std::string&) { return Answer("200 OK", "Content-Type: text/plain\r\n", "ok"); });
  const std::string port = std::to_string(peer.Port());
  THTTPResults r;
  HttpsGetEx(r, UTF8ToString("http://user:pass@127.0.0.1:" + port + "/a"), nullptr, 2000, 10000);
  EXPECT_EQ(r.ResultCode, 200);
  HttpsGetEx(r, UTF8ToString("http://127.0.0.1:" + port + "/p?mail=a@b.com"), nullptr, 2000, 10000);
  EXPECT_EQ(r.ResultCode, 200);
  HttpsGetEx(r, UTF8ToString("http://127.0.0.1:" + port + "/p?x=h:1@example.org"), nullptr, 2000, 10000);
  EXPECT_EQ(r.ResultCode, 200) << "an \"@\" after the authority is no credential";
  const auto reqs = peer.Requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].rfind("GET /a HTTP/1.1\r\n", 0), 0u);
  EXPECT_NE(reqs[0].find("Authorization: Basic dXNlcjpwYXNz\r\n"), std::string::npos);
  EXPECT_EQ(reqs[0].find("user:pass"), std::string::npos);
  EXPECT_EQ(reqs[1].rfind("GET /p?mail=a@b.com HTTP/1.1\r\n", 0), 0u);
  EXPECT_EQ(reqs[1].find("Authorization"), std::string::npos);
  EXPECT_EQ(reqs[2].rfind("GET /p?x=h:1@example.org HTTP/1.1\r\n", 0), 0u);
  EXPECT_EQ(reqs[2].find("Authorization"), std::string::npos);

  UnicodeString clean, user, pass;
  EXPECT_TRUE(SplitURLCredentials(u"https://u:p@h:8080/x?y=1", clean, user, pass));
  EXPECT_EQ(clean, u"https://h:8080/x?y=1");
  EXPECT_FALSE(SplitURLCredentials(u"https://h:8080/p?mail=a@b.com", clean, user, pass));
  EXPECT_EQ(clean, u"https://h:8080/p?mail=a@b.com");
}

TEST(StatefulBrowser, StalledTransferEndsByTheIdleLimit) {
  TRawPeer peer([](const std::string&) {
    return std::string("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 100\r\n\r\npartial");
  });
  peer.StallAfterAnswer();
  THTTPResults r;
  HttpsGetEx(r, peer.URL("/stall"), nullptr, 2000, 1000);
  peer.Release();
  EXPECT_EQ(r.ResultCode, 0);
  EXPECT_FALSE(r.Success);
  EXPECT_FALSE(r.Error.empty());
}

TEST(StatefulBrowser, EnvironmentProxyIsNotUsed) {
  THttpPeer peer;
  peer.S().Get(
      "/x", [](const httplib::Request&, httplib::Response& res) { res.set_content("direct", "text/plain"); });
  peer.Start();
  ::setenv("http_proxy", "http://127.0.0.1:9", 1);
  ::setenv("HTTP_PROXY", "http://127.0.0.1:9", 1);
  THTTPResults r;
  HttpsGet(r, peer.URL("/x"));
  ::unsetenv("http_proxy");
  ::unsetenv("HTTP_PROXY");
  EXPECT_EQ(r.ResultCode, 200) << U8(r.Error);
  EXPECT_EQ(r.Content, u"direct");
}

TEST(StatefulBrowser, HttpsVerifiesTheChainAndTheHostName) {
  const auto dir = test::MakeTempDir("tls");
  std::string ca, cert, key;
  if (!test::MakeTestCertificates(UTF8ToString(dir.string()), ca, cert, key))
    GTEST_SKIP() << "no openssl program";
  THttpPeer peer(cert, key);
  peer.S().Get(
      "/s", [](const httplib::Request&, httplib::Response& res) { res.set_content("secret", "text/plain"); });
  peer.Start();

  THTTPResults untrusted;
  HttpsGet(untrusted, peer.URL("/s", "localhost"));
  EXPECT_EQ(untrusted.ResultCode, 0) << "the test CA is not among the system's roots";

  SetHTTPSTrustedCAFile(UTF8ToString(ca));
  THTTPResults ok, wrongHost;
  HttpsGet(ok, peer.URL("/s", "localhost"));
  HttpsGet(wrongHost, peer.URL("/s", "127.0.0.1"));
  SetHTTPSTrustedCAFile(u"");
  EXPECT_EQ(ok.ResultCode, 200) << U8(ok.Error);
  EXPECT_EQ(ok.Content, u"secret");
  EXPECT_EQ(wrongHost.ResultCode, 0) << "the certificate names localhost only";
  EXPECT_FALSE(wrongHost.Error.empty());
}

}  // namespace
}  // namespace zp

namespace zp {
namespace {

TEST(HTTPTransport, InterimAnswersReachTheContinueHookAndHeadsAreBounded) {
  TRawPeer peer([](const std::string& req) {
    if (req.rfind("GET /flood", 0) == 0) {
      std::string s = "HTTP/1.1 200 OK\r\n";
      for (int i = 0; i < 40000; ++i) s += "X-Filler-" + std::to_string(i) + ": 0123456789\r\n";
      return s + "Content-Length: 0\r\n\r\n";
    }
    return std::string(
               "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </style.css>\r\n\r\n") +
           "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nX-Final: yes\r\nX-Finalize: no\r\n\r\nok";
  });
  TFPHTTPClientX client;
  std::vector<std::pair<LongInt, std::vector<UnicodeString>>> seen;
  client.OnHTTPContinue = [&](TFPHTTPClientX*, LongInt code, const UnicodeString&,
                              const std::vector<UnicodeString>& headers) {
    seen.emplace_back(code, headers);
  };
  TMemoryStream out;
  client.HTTPMethod(u"GET", peer.URL("/hints"), &out, {200});
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].first, 100);
  EXPECT_EQ(seen[1].first, 103);
  ASSERT_EQ(seen[1].second.size(), 1u);
  EXPECT_EQ(seen[1].second[0], u"Link: </style.css>");
  // A header is found by its whole name in any letter case, never by a longer name it begins.
  EXPECT_EQ(client.GetHeader(u"x-final"), u"yes");
  EXPECT_EQ(client.GetHeader(u"X-FINALIZE"), u"no");
  EXPECT_EQ(client.GetHeader(u"X-Fin"), u"");
  EXPECT_EQ(out.GetSize(), 2);

  // libcurl bounds a response head (300 KB): an endless head fails instead of growing the header list.
  TFPHTTPClientX flooded;
  EXPECT_THROW(flooded.HTTPMethod(u"GET", peer.URL("/flood"), &out, {}), EHTTPClient);
  EXPECT_LT(flooded.ResponseHeaders.size(), 40000u);
}

TEST(HTTPTransport, OneBrowserServesSeveralThreadsAtOnce) {
  THttpPeer peer;
  peer.S().Get(R"(/n/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content("n=" + req.matches[1].str(), "text/plain");
  });
  peer.Start();
  auto browser = TStatefulBrowser::CreateH();
  std::atomic<int> wrong{0};
  std::vector<IPtr<IHolder<TAnonymousCommand<bool>>>> workers;
  for (int w = 0; w < 4; ++w)
    workers.push_back(InlineProcH([&, w] {
      for (int i = 0; i < 10; ++i) {
        const std::string n = std::to_string(w * 100 + i);
        THTTPResults r;
        browser->o()->Get(r, peer.URL("/n/" + n));
        if (r.ResultCode != 200 || r.Content != UTF8ToString("n=" + n)) ++wrong;
      }
    }));
  for (auto& w : workers) w->o()->WaitFor();
  EXPECT_EQ(wrong.load(), 0);
}

// Requests follow one another on the same few transport handles; each still opens a connection of its
// own and carries only what it was given, whatever the request before it did or how it ended.
TEST(HTTPTransport, EveryRequestHasAConnectionAndHeadersOfItsOwn) {
  THttpPeer peer;
  std::mutex lock;
  std::vector<std::string> seen;  // "port path x-once authorization" per request
  auto record = [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard<std::mutex> g(lock);
    seen.push_back(std::to_string(req.remote_port) + " " + req.path + " " + req.get_header_value("X-Once") +
                   " " + req.get_header_value("Authorization"));
    res.set_content("ok", "text/plain");
  };
  peer.S().Get("/a", record);
  peer.S().Post("/b", record);
  peer.S().Get("/moved", [&](const httplib::Request& req, httplib::Response& res) {
    record(req, res);
    res.status = 302;
    res.set_header("Location", "/a");
  });
  peer.Start();
  test::TRefusingPort refusing;
  const UnicodeString nowhere = UTF8ToString("http://127.0.0.1:" + std::to_string(refusing.Port()) + "/");
  struct {
    UnicodeString URL;
    bool Post;
    std::vector<TNameAndValue> Headers;
    Int64 Code;
  } steps[] = {
      {peer.URL("/a"), false, {TNameAndValue::New(u"X-Once", u"1")}, 200},
      {peer.URL("/b"), true, {TNameAndValue::New(u"Authorization", u"Bearer k")}, 200},
      {nowhere, false, {TNameAndValue::New(u"X-Once", u"2")}, 0},
      {peer.URL("/a"), false, {}, 200},
      {peer.URL("/moved"), false, {}, 200},
      {peer.URL("/b"), true, {}, 200},
  };
  for (const auto& step : steps) {
    THTTPResults r;
    auto browser = TStatefulBrowser::CreateH();
    if (step.Post)
      browser->o()->PostBytes(r, step.URL, step.Headers, "body", u"text/plain");
    else
      browser->o()->Get(r, step.URL, step.Headers);
    EXPECT_EQ(r.ResultCode, step.Code) << StringToUTF8(step.URL);
  }
  std::lock_guard<std::mutex> g(lock);
  ASSERT_EQ(seen.size(), 6u);
  std::set<std::string> ports;
  std::vector<std::string> rest;
  for (const auto& line : seen) {
    ports.insert(line.substr(0, line.find(' ')));
    rest.push_back(line.substr(line.find(' ') + 1));
  }
  EXPECT_EQ(ports.size(), seen.size()) << "a connection of its own for every request, a redirect's too";
  EXPECT_EQ(rest, (std::vector<std::string>{"/a 1 ", "/b  Bearer k", "/a  ", "/moved  ", "/a  ", "/b  "}));
}

TEST(HTTPTransport, ReceptorReportsProgressToItsCommand) {
  class TIdle : public TCommand {
   protected:
    void DoExecute() override {}
  };
  auto* c = New<TIdle>();
  THTTPSReceptor receptor(c);
  bool abort = false;
  receptor.Recv(nullptr, 1000, 250, abort);
  EXPECT_EQ(c->GetStep(), 250);
  EXPECT_EQ(c->GetStepCount(), 1000);
  EXPECT_FALSE(abort);
  c->Free();
}

}  // namespace
}  // namespace zp
