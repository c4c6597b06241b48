// The neural matcher's suites: hand-made weights documents (a 38-input network with one output neuron,
// whose score of a pair can be worked out from the pair's features), a catalogue of the test's own
// verified songs (every earlier song is no longer verified), the service's log kept, and a scripted
// chat gateway on loopback for the language-model paths.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <deque>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "ai/clients/chat_client.h"
#include "ai/clients/gpt_providers.h"
#include "curation_fixture.h"
#include "foundation/config/app_params.h"
#include "songbook/matching/neural_resolver.h"
#include "support/http_test_peer.h"
#include "support/test_env.h"

namespace zp::test {

// A weights document of one dense layer: 38 input weights (one row each) and the bias of the output.
inline std::string WeightsJson(const std::array<double, 38>& w, double bias) {
  const auto num = [](double v) {
    char b[64];
    std::snprintf(b, sizeof b, "%.17g", v);
    return std::string(b);
  };
  std::string rows;
  for (size_t i = 0; i < w.size(); ++i) rows += (i ? ",[" : "[") + num(w[i]) + "]";
  return "{\"weights\":[[" + rows + "]],\"biases\":[[" + num(bias) + "]]}";
}
// Every pair scores tanh(bias).
inline std::string ConstantWeights(double bias) {
  return WeightsJson({}, bias);
}
// A pair scores tanh(w * levr + bias): the more alike the scrubbed names, the higher.
inline std::string SimilarityWeights(double w, double bias) {
  std::array<double, 38> a{};
  a[1] = w;
  return WeightsJson(a, bias);
}
// The bias whose constant score is the single-precision value of target.
inline double BiasFor(float target) {
  return std::atanh(static_cast<double>(target));
}

// A stand-in of the AI gateway's chat service for these suites, not a model: each chat request gets the
// next scripted content (a 500 once the script is used up); the request bodies are kept.
class TScriptedChat {
 public:
  void Start() {
    FPeer.S().Post(R"(.*/chat/completions)", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> g(FLock);
      FBodies.push_back(req.body);
      if (FReplies.empty()) {
        res.status = 500;
        res.set_content("{\"error\":\"stand-in chat: the script is used up\"}", "application/json");
        return;
      }
      const std::string content = FReplies.front();
      FReplies.pop_front();
      res.set_content(
          "{\"id\":\"stand-in\",\"model\":\"stand-in chat script\",\"choices\":[{\"index\":0,"
          "\"message\":{\"role\":\"assistant\",\"content\":" +
              Quoted(content) + "},\"finish_reason\":\"stop\"}]}",
          "application/json");
    });
    FPeer.Start();
  }
  void Answer(const std::string& content) {
    std::lock_guard<std::mutex> g(FLock);
    FReplies.push_back(content);
  }
  std::vector<std::string> Bodies() {
    std::lock_guard<std::mutex> g(FLock);
    return FBodies;
  }
  UnicodeString Root() const { return FPeer.URL("/vantorel/api"); }

 private:
  static std::string Quoted(const std::string& s) {
    std::string r = "\"";
    for (char c : s) {
      if (c == '"' || c == '\\')
        r += std::string("\\") + c;
      else if (c == '\n')
        r += "\\n";
      else if (c == '\r')
        r += "\\r";
      else
        r += c;
    }
    return r + "\"";
  }
  THttpPeer FPeer;
  std::mutex FLock;
  std::deque<std::string> FReplies;
  std::vector<std::string> FBodies;
};

class NeuralFixture : public CurationFixture {
 protected:
  void SetUp() override {
    CurationFixture::SetUp();
    MasterLink.Execute("UPDATE song SET verified=0");
    Folder = MakeTempDir("weights");
    Q->WeightsFolder = PathText(Folder);
    Q->Sleeper = [](Int64) {};
    Q->OnLog = [this](const UnicodeString& s) {
      std::lock_guard<std::mutex> g(LogLock);
      Logged.push_back(s);
    };
  }
  void TearDown() override {
    Q->OnLog = nullptr;
    if (ChatStarted) {
      SetVantorelKey(u"");
      APPut(u"stem_gateway_root", u"");
      APPut(u"stem_gateway_key", u"");
    }
    if (OwnTable) {
      GPTP->Free();
      GPTP = nullptr;
    }
    CurationFixture::TearDown();
  }
  void Weights(const std::string& json) {
    std::ofstream(Folder / "weights.json", std::ios::binary | std::ios::trunc) << json;
  }
  // A verified song of a new verified artist, credited to the further artists in order; its id.
  Int64 Verified(const std::string& artist, const std::string& song,
                 const std::vector<std::string>& more = {}) {
    const Int64 id = SongOf(Artist(artist), song, 1);
    int ranking = 1;
    for (const std::string& a : more) Credit(id, Artist(a), ranking++);
    return id;
  }
  // The scripted gateway as the model table's host, with a made-up key.
  void StartChat() {
    Chat.Start();
    APPut(u"stem_gateway_root", Chat.Root());
    APPut(u"stem_gateway_key", u"tstkey0123456789abcdef0123456789abcdef0123456789ab");
    SetVantorelKey(u"tstkey0123456789abcdef0123456789abcdef0123456789ab");
    // The suite does not start the model table's unit: the fixture makes the table for its test.
    if (!GPTP) {
      GPTP = New<TGPTProviders>();
      OwnTable = true;
    }
    GPTP->InitHardCoded();
    ChatStarted = true;
  }
  bool LoggedLine(UnicodeStringView fragment) {
    std::lock_guard<std::mutex> g(LogLock);
    for (const UnicodeString& l : Logged)
      if (l.find(fragment) != UnicodeString::npos) return true;
    return false;
  }
  size_t LoggedCount(UnicodeStringView fragment) {
    std::lock_guard<std::mutex> g(LogLock);
    size_t n = 0;
    for (const UnicodeString& l : Logged) n += l.find(fragment) != UnicodeString::npos;
    return n;
  }
  std::filesystem::path Folder;
  TScriptedChat Chat;
  bool ChatStarted = false;
  bool OwnTable = false;
  std::mutex LogLock;
  std::vector<UnicodeString> Logged;
};

}  // namespace zp::test
