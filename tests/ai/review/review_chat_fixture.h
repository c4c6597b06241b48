// The review suites' fixture: the song book's service on the upgraded schema (catalogue rows from the
// curation fixture) and the stand-in chat server on loopback as the AI gateway and the metasearch
// service, its model table read again for the gateway's address.
#pragma once

#include <gtest/gtest.h>

#include "ai/clients/chat_client.h"
#include "ai/clients/gpt_providers.h"
#include "chat_server.h"
#include "foundation/base/utf.h"
#include "foundation/config/app_params.h"
#include "songbook/curation_fixture.h"

namespace zp::test {

class ReviewChatFixture : public CurationFixture {
 protected:
  void SetUp() override {
    CurationFixture::SetUp();
    Chat.Start();
    APPut(u"stem_gateway_root", UTF8ToString(Chat.URL("/vantorel/api")));
    APPut(u"metasearch_url", UTF8ToString(Chat.URL()));
    SetVantorelKey(u"tstkey0123456789abcdef0123456789abcdef0123456789abcdef");
    GPTP->InitHardCoded();
  }
  void TearDown() override {
    SetVantorelKey(u"");
    APPut(u"stem_gateway_root", u"");
    APPut(u"metasearch_url", u"");
    CurationFixture::TearDown();
  }
  // The answer to every chat request whose last user message contains pattern (a regular expression).
  void On(const std::string& pattern, const std::string& answer) {
    Chat.AddRule(pattern, standin::ChatAnswer(answer));
  }
  // The chat requests whose last message matched pattern.
  size_t Asked(const std::string& pattern) {
    size_t n = 0;
    for (const auto& r : Chat.Requests())
      if (r.Target.find("/chat/completions") != std::string::npos &&
          r.Body.find(pattern) != std::string::npos)
        ++n;
    return n;
  }
  Int64 Bits(Int64 song) {
    return std::stoll(Cells("SELECT coalesce(aitested,0) FROM song WHERE songid=" + N(song)));
  }
  standin::TChatStandInServer Chat;
};

}  // namespace zp::test
