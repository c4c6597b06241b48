// The suite's fixture: the stand-in chat server on loopback as the gateway (its root set before the model
// table is read again), a gateway key of the right form made up per test, and helpers that read the
// recorded requests.
#pragma once

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "ai/clients/chat_client.h"
#include "ai/clients/gpt_providers.h"
#include "chat_server.h"
#include "foundation/base/utf.h"
#include "foundation/config/app_params.h"
#include "foundation/formats/json.h"
#include "net/http/cached_browser.h"
#include "support/test_env.h"

namespace zp::test {

// Six letters and 48 hexadecimal digits, new for every call.
inline UnicodeString MadeUpKey() {
  std::random_device rd;
  std::mt19937_64 r(rd());
  std::string s = "tstkey";
  for (int i = 0; i < 48; ++i) s += "0123456789abcdef"[r() % 16];
  return UTF8ToString(s);
}

class ChatServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Server.Start();
    Root = UTF8ToString(Server.URL("/vantorel/api"));
    APPut(u"stem_gateway_root", Root);
    Key = MadeUpKey();
    APPut(u"stem_gateway_key", Key);
    SetVantorelKey(Key);
    GPTP->InitHardCoded();
    GCachedBrowser->CacheFolder = PathText(MakeTempDir("httpcache")) + u"/";
  }
  void TearDown() override {
    SetVantorelKey(u"");
    APPut(u"stem_gateway_root", u"");
    APPut(u"stem_gateway_key", u"");
  }
  // A client of the model the reviews use, with a short time-out.
  IPtr<IHolder<TStatefulChatClient>> NewClient(const UnicodeString& key = u"") {
    auto c = TStatefulChatClient::CreateH(key);
    c->o()->SetModel(GPTP->FindModel(0, 350));
    c->o()->TimeoutMs = 20000;
    return c;
  }
  // The messages of a recorded chat request as role: content lines.
  static std::vector<std::string> Messages(const std::string& body) {
    std::vector<std::string> out;
    TJSONHolder doc = StrToJSONH(std::string_view(body));
    TJSON* m = doc->o()->FindMember(u"messages");
    for (NativeInt i = 0; m && i < m->GetICount(); ++i)
      out.push_back(StringToUTF8(m->ElementAt(i)->FindMember(u"role")->GetAsString() + u": " +
                                 m->ElementAt(i)->FindMember(u"content")->GetAsString()));
    return out;
  }
  std::string LastChatBody() {
    for (const auto& r : Server.Requests())
      if (r.Target.find("/chat/completions") != std::string::npos || r.Transport == "kvnx") LastBody = r.Body;
    return LastBody;
  }

  standin::TChatStandInServer Server;
  UnicodeString Root;
  UnicodeString Key;
  std::string LastBody;
};

}  // namespace zp::test
