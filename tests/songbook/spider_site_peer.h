// A loopback site for the spiders: a cpp-httplib peer that answers from a route table. The tables and
// pages are written for the tests (fixtures/songbook/web/<site>/routes.txt beside the program); a line
// of a table is
//   METHOD TARGET STATUS CONTENT-TYPE FILE [BODY-HAS [SET-COOKIE]]
// separated by blanks, "-" for an empty field. TARGET is the request target as sent (path and query);
// one that ends in "*" matches every target that begins with the rest. BODY-HAS is a text the request
// body must contain. The first matching line answers (a route a test adds comes before them all); none
// gives 404. Every request is logged. TSpiderCapture keeps what a spider hands on instead of recording it.
#pragma once

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/base/utf.h"
#include "foundation/platform/paths.h"
#include "songbook/spiders/crawler.h"
#include "support/http_test_peer.h"

namespace zp::test {

class TSitePeer {
 public:
  struct TRoute {
    std::string Method, Target, ContentType, Body, BodyHas, Cookie;
    int Status = 200;
  };
  struct TRequest {
    std::string Method, Target, Body, Cookie;
  };

  TSitePeer() { Serve(); }
  explicit TSitePeer(const std::string& site) {
    Folder = std::filesystem::path(StringToUTF8(DLLPath())) / "fixtures" / "songbook" / "web" / site;
    std::ifstream in(Folder / "routes.txt");
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream f(line);
      std::string method, target, status, type, file, has = "-", cookie = "-";
      if (!(f >> method >> target >> status >> type >> file)) continue;
      f >> has >> cookie;
      FRoutes.push_back(TRoute{method, target, Dash(type), file == "-" ? "" : Page(file), Dash(has),
                               Dash(cookie), std::stoi(status)});
    }
    Serve();
  }
  // The text of a page of the site's folder.
  std::string Page(const std::string& file) const {
    std::ifstream in(Folder / file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Tried before every route there is already.
  void Route(const std::string& method, const std::string& target, int status, const std::string& type,
             const std::string& body, const std::string& bodyHas = "", const std::string& cookie = "") {
    std::lock_guard<std::mutex> g(FLock);
    FRoutes.insert(FRoutes.begin(), TRoute{method, target, type, body, bodyHas, cookie, status});
  }
  UnicodeString URL() const { return FPeer.URL("/"); }
  std::vector<TRequest> Requests() {
    std::lock_guard<std::mutex> g(FLock);
    return FRequests;
  }
  // The targets (and bodies after a blank) of the requests, in order.
  std::vector<std::string> Log() {
    std::vector<std::string> out;
    for (const auto& r : Requests())
      out.push_back(r.Method + " " + r.Target + (r.Body.empty() ? "" : " " + r.Body));
    return out;
  }
  std::filesystem::path Folder;

 private:
  static std::string Dash(const std::string& s) { return s == "-" ? std::string() : s; }
  static bool Matches(const TRoute& r, const std::string& method, const std::string& target,
                      const std::string& body) {
    if (r.Method != method) return false;
    if (!r.Target.empty() && r.Target.back() == '*') {
      if (target.rfind(r.Target.substr(0, r.Target.size() - 1), 0) != 0) return false;
    } else if (r.Target != target) {
      return false;
    }
    return r.BodyHas.empty() || body.find(r.BodyHas) != std::string::npos;
  }
  void Answer(const httplib::Request& req, httplib::Response& res) {
    std::lock_guard<std::mutex> g(FLock);
    FRequests.push_back({req.method, req.target, req.body, req.get_header_value("Cookie")});
    for (const auto& r : FRoutes)
      if (Matches(r, req.method, req.target, req.body)) {
        res.status = r.Status;
        if (!r.Cookie.empty()) res.set_header("Set-Cookie", r.Cookie);
        res.set_content(r.Body, r.ContentType.empty() ? "text/html" : r.ContentType.c_str());
        return;
      }
    res.status = 404;
    res.set_content("no route", "text/plain");
  }
  void Serve() {
    FPeer.S().Get(".*", [this](const httplib::Request& q, httplib::Response& s) { Answer(q, s); });
    FPeer.S().Post(".*", [this](const httplib::Request& q, httplib::Response& s) { Answer(q, s); });
    FPeer.Start();
  }
  std::mutex FLock;
  std::vector<TRoute> FRoutes;
  std::vector<TRequest> FRequests;
  THttpPeer FPeer;
};

// The songs and lists a spider hands on, instead of the raw book records.
struct TSpiderCapture {
  std::mutex Lock;
  std::vector<std::string> Songs;
  std::vector<std::pair<Int64, std::vector<std::string>>> Lists;
  TRawBookSink Sink() {
    return {[this](TStringList& lines, Int64 book) {
              std::vector<std::string> l;
              for (NativeInt i = 0; i < lines.GetCount(); ++i) l.push_back(StringToUTF8(lines.GetStrings(i)));
              std::lock_guard<std::mutex> g(Lock);
              Lists.emplace_back(book, l);
            },
            [this](Int64 book, const UnicodeString& a, const UnicodeString& s) {
              std::lock_guard<std::mutex> g(Lock);
              Songs.push_back(std::to_string(book) + "|" + StringToUTF8(a) + "|" + StringToUTF8(s));
            }};
  }
};

}  // namespace zp::test
