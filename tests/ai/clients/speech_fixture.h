// The speech service of the tests: the stand-in's text-to-speech routes on loopback, a key of the right
// form made up per test, and an empty speech cache in the test root's data folder at the start of each.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "ai/clients/speech_client.h"
#include "chat_server.h"
#include "foundation/base/utf.h"
#include "foundation/config/app_params.h"
#include "foundation/platform/paths.h"
#include "support/test_env.h"

namespace zp::test {

class SpeechServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Server.Start();
    std::random_device rd;
    std::mt19937_64 r(rd());
    for (int i = 0; i < 32; ++i) Key += "0123456789abcdef"[r() % 16];
    Server.SpeechKey = Key;
    Server.SpeechAudio = standin::TChatStandInServer::SineMP3(0.5);
    APPut(u"elevenlabs_endpoint", UTF8ToString(Server.URL()));
    APPut(u"elevenlabs_key", UTF8ToString(Key));
    Data = std::filesystem::path(StringToUTF8(AppDataPath()));
    std::filesystem::remove_all(Data / "voices");
    SetFallbackVoicePicker([](size_t) { return size_t(0); });
  }
  void TearDown() override {
    SetFallbackVoicePicker(nullptr);
    APPut(u"elevenlabs_endpoint", u"");
    APPut(u"elevenlabs_key", u"");
  }
  // The regular files of the voice's cache folder (".tmp" leftovers included).
  std::vector<std::string> CacheFiles(const std::string& voice) {
    std::vector<std::string> out;
    for (const auto& dir : std::filesystem::recursive_directory_iterator(Data)) {
      if (!dir.is_regular_file()) continue;
      const std::string p = dir.path().string();
      if (p.find("/voices/" + voice + "/") != std::string::npos)
        out.push_back(dir.path().filename().string());
    }
    return out;
  }
  std::vector<standin::TChatServerRequest> SpeechRequests() {
    std::vector<standin::TChatServerRequest> out;
    for (auto& r : Server.Requests())
      if (r.Target.find("/v1/text-to-speech/") == 0) out.push_back(r);
    return out;
  }

  standin::TChatStandInServer Server;
  std::string Key;
  std::filesystem::path Data;
};

}  // namespace zp::test
