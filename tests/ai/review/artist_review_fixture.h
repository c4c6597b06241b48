// The artist reviews' fixture: the song book's service on the upgraded schema with the stand-in chat
// server as the AI gateway (and as the metasearch endpoint, whose pages it does not know), artists and
// songs made per test, and the lines the reviews report.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "ai/clients/chat_client.h"
#include "ai/clients/gpt_providers.h"
#include "chat_server.h"
#include "foundation/base/utf.h"
#include "foundation/config/app_params.h"
#include "songbook/service_fixture.h"

namespace zp::test {

class ArtistReviewFixture : public ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    Chat.Start();
    APPut(u"stem_gateway_root", UTF8ToString(Chat.URL("/vantorel/api")));
    std::mt19937_64 r(std::random_device{}());
    std::string key = "tstkey";
    for (int i = 0; i < 48; ++i) key += "0123456789abcdef"[r() % 16];
    APPut(u"stem_gateway_key", UTF8ToString(key));
    SetVantorelKey(UTF8ToString(key));
    APPut(u"metasearch_url", UTF8ToString(Chat.URL("")));
    GPTP->InitHardCoded();
    // Each test sees only the unverified artists it makes.
    MasterLink.Execute("DELETE FROM artist WHERE verified=0 OR verified IS NULL");
  }
  void TearDown() override {
    SetVantorelKey(u"");
    APPut(u"stem_gateway_root", u"");
    APPut(u"stem_gateway_key", u"");
    APPut(u"metasearch_url", u"");
    ServiceFixture::TearDown();
  }
  // A new artist (its id) with the songs named.
  Int64 Artist(const std::string& name, int verified, const std::vector<std::string>& songs = {}) {
    static Int64 next = 8100000;
    const Int64 a = ++next;
    MasterLink.Execute("INSERT INTO artist (artistid, name, verified) VALUES (" + std::to_string(a) + ", " +
                       MasterLink.Literal(name) + ", " + std::to_string(verified) + ")");
    for (const std::string& s : songs) Q->AddSongToArtist(a, UTF8ToString(s));
    return a;
  }
  std::string Cell(const std::string& sql) { return Cells(sql); }
  // The status procedure of a review: keeps every line.
  std::function<void(const UnicodeString&)> Status() {
    return [this](const UnicodeString& s) {
      std::lock_guard<std::mutex> g(LinesLock);
      Lines.push_back(StringToUTF8(s));
    };
  }
  bool HasLine(const std::string& fragment) {
    std::lock_guard<std::mutex> g(LinesLock);
    for (const std::string& l : Lines)
      if (l.find(fragment) != std::string::npos) return true;
    return false;
  }
  std::string AllLines() {
    std::lock_guard<std::mutex> g(LinesLock);
    std::string out;
    for (const std::string& l : Lines) out += l + "\n";
    return out;
  }
  // The body of the last chat request.
  std::string LastChatBody() {
    std::string out;
    for (const auto& req : Chat.Requests())
      if (req.Target.find("/chat/completions") != std::string::npos) out = req.Body;
    return out;
  }
  size_t ChatRequests() {
    size_t n = 0;
    for (const auto& req : Chat.Requests()) n += req.Target.find("/chat/completions") != std::string::npos;
    return n;
  }

  standin::TChatStandInServer Chat;
  std::mutex LinesLock;
  std::vector<std::string> Lines;
};

}  // namespace zp::test
