#include "net/http/cached_browser.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>

#include "foundation/base/utf.h"
#include "foundation/commands/anon_command.h"
#include "support/http_test_peer.h"
#include "support/gtest_printers.h"
#include "support/test_env.h"

namespace zp {
namespace {

struct CachedBrowserTest : ::testing::Test {
  test::THttpPeer peer;
  std::atomic<int> gets{0}, posts{0};
  TCachedBrowser* cache = nullptr;
  std::string lastAuthorization;
  std::mutex lock;

  void SetUp() override {
    peer.S().Get("/doc", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content("answer " + std::to_string(++gets), "text/plain");
      res.set_header("Content-Range", "bytes 0-7/8");
    });
    peer.S().Get("/missing", [this](const httplib::Request&, httplib::Response& res) {
      ++gets;
      res.status = 404;
    });
    peer.S().Post("/api", [this](const httplib::Request& req, httplib::Response& res) {
      ++posts;
      std::lock_guard<std::mutex> g(lock);
      lastAuthorization = req.get_header_value("Authorization");
      res.set_content("{\"echo\":\"" + req.body + "\"}", "application/json");
    });
    peer.Start();
    cache = New<TCachedBrowser>();
    cache->CacheFolder = UTF8ToString(test::MakeTempDir("cache").string()) + u"/";
  }
  void TearDown() override { cache->Free(); }

  void AgeFile(const UnicodeString& file, std::chrono::hours age) {
    const std::filesystem::path p(StringToUTF8(file));
    std::filesystem::last_write_time(p, std::filesystem::file_time_type::clock::now() - age);
  }
};

TEST_F(CachedBrowserTest, CacheFilesAreNamedByTheDigest) {
  EXPECT_EQ(cache->RelativeFileNameForURL(u""), u"41d8/d41d8cd98f00b204e9800998ecf8427e.dat");
  EXPECT_EQ(cache->FileNameForURL(u""), cache->CacheFolder + u"41d8/d41d8cd98f00b204e9800998ecf8427e.dat");
  auto* fresh = New<TCachedBrowser>();
  const UnicodeString xdg = UTF8ToString(std::getenv("XDG_CACHE_HOME") ? std::getenv("XDG_CACHE_HOME") : "");
  EXPECT_FALSE(xdg.empty());
  EXPECT_EQ(fresh->CacheFolder.rfind(xdg, 0), 0u) << U8(fresh->CacheFolder);
  EXPECT_EQ(fresh->CacheFolder.substr(fresh->CacheFolder.size() - 11), u"/HTTPCache/");
  fresh->Free();
}

TEST_F(CachedBrowserTest, MaximumAgeDecidesBetweenFileAndNetwork) {
  const UnicodeString url = peer.URL("/doc");
  const UnicodeString file = cache->FileNameForURL(url);
  THTTPResultsEx a = cache->Get(url, 0, 0);
  EXPECT_EQ(a.Results.Content, u"answer 1");
  EXPECT_TRUE(std::filesystem::exists(StringToUTF8(file)));
  EXPECT_EQ(cache->Get(url, 0, 0).Results.Content, u"answer 2") << "age 0 always fetches";
  EXPECT_EQ(gets.load(), 2);

  AgeFile(file, std::chrono::hours(23));
  THTTPResultsEx cached = cache->Get(url, 1, 0);
  EXPECT_EQ(gets.load(), 2);
  EXPECT_EQ(cached.Results.Content, u"answer 2");
  EXPECT_EQ(cached.Results.ResultCode, 200);
  EXPECT_EQ(cached.Results.ContentType, u"text/plain");
  EXPECT_EQ(cached.Results.ContentRange, u"") << "the browser's GET does not fill the range";
  EXPECT_EQ(cached.Results.Error, u"OK");
  EXPECT_FALSE(cached.Results.Success);
  EXPECT_TRUE(cached.Results.Cookies.empty());
  EXPECT_FALSE(cached.Results.Stream);

  AgeFile(file, std::chrono::hours(25));
  EXPECT_EQ(cache->Get(url, 1, 0).Results.Content, u"answer 3");
  EXPECT_EQ(gets.load(), 3);
  EXPECT_EQ(cache->Get(url, 1, 0).Results.Content, u"answer 3") << "the new answer replaced the file";
  EXPECT_EQ(gets.load(), 3);
}

// A failing site is not asked again and again: its failure is kept like any answer and served from the
// file within the maximum age; a maximum age of 0 still asks.
TEST_F(CachedBrowserTest, FailedAnswersAreKeptWithinTheMaximumAge) {
  const UnicodeString url = peer.URL("/missing");
  EXPECT_EQ(cache->Get(url, 1, 0).Results.ResultCode, 0);
  EXPECT_TRUE(std::filesystem::exists(StringToUTF8(cache->FileNameForURL(url))));
  const THTTPResultsEx again = cache->Get(url, 1, 0);
  EXPECT_EQ(again.Results.ResultCode, 0);
  EXPECT_EQ(again.Results.Error, u"Unexpected response status code: 404");
  EXPECT_EQ(gets.load(), 1) << "the stored failure answers";
  EXPECT_EQ(cache->Get(url, 0, 0).Results.ResultCode, 0);
  EXPECT_EQ(gets.load(), 2);
}

TEST_F(CachedBrowserTest, PostsAreKeyedByUrlTypeAndBody) {
  const UnicodeString url = peer.URL("/api");
  EXPECT_EQ(cache->Post(url, u"application/json", u"one", u"tok", 1).Results.Content, u"{\"echo\":\"one\"}");
  EXPECT_EQ(cache->Post(url, u"application/json", u"two", u"tok", 1).Results.Content, u"{\"echo\":\"two\"}");
  EXPECT_EQ(cache->Post(url, u"application/json", u"one", u"tok", 1).Results.Content, u"{\"echo\":\"one\"}");
  EXPECT_EQ(posts.load(), 2);
  EXPECT_NE(cache->FileNameForURL(url + u"application/json" + u"one"),
            cache->FileNameForURL(url + u"application/json" + u"two"));
  {
    std::lock_guard<std::mutex> g(lock);
    EXPECT_EQ(lastAuthorization, "Bearer tok");
  }
  try {
    cache->Post(url, u"application/json", u"three", u"", 1);
    FAIL();
  } catch (const ENotImplemented& e) {
    EXPECT_EQ(e.Message(),
              u"currently post requires bearer token for APIs like LangSearch, update to support additional "
              u"apis or "
              u"give me a bearer token");
  }
  EXPECT_EQ(posts.load(), 2);
}

TEST_F(CachedBrowserTest, ConcurrentCallersForOneAddressMakeOneRequest) {
  const UnicodeString url = peer.URL("/doc");
  std::vector<IPtr<IHolder<TAnonymousCommand<bool>>>> callers;
  std::mutex resultsLock;
  std::vector<UnicodeString> contents;
  for (int i = 0; i < 8; ++i)
    callers.push_back(InlineProcH([&] {
      const UnicodeString c = cache->Get(url, 1, 0).Results.Content;
      std::lock_guard<std::mutex> g(resultsLock);
      contents.push_back(c);
    }));
  for (auto& c : callers) c->o()->WaitFor();
  EXPECT_EQ(gets.load(), 1) << "later callers wait for the first and read its file";
  ASSERT_EQ(contents.size(), 8u);
  for (const auto& c : contents) EXPECT_EQ(c, u"answer 1");
}

}  // namespace
}  // namespace zp
