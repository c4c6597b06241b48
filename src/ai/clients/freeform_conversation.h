// A free-form conversation: a model answers one question and may ask for one web search ("SEARCH:") and
// a few page downloads ("DOWNLOAD:") on the way; each tool's result is fed back and the model is asked
// again until it answers without a tool.
#pragma once

#include <functional>

#include "ai/clients/chat_client.h"
#include "foundation/console/console.h"

namespace zp {

using TAskCallback = std::function<UnicodeString(const UnicodeString& prompt)>;

// The setting that lets a model's download reach loopback and link-local addresses ("0" by default).
constexpr const char16_t* AIDownloadAllowLocalSetting = u"ai_download_allow_local";

class TFreeformAIconversation : public TBetterObject {
  ZP_CLASS(TFreeformAIconversation, TBetterObject)
 public:
  void Init() override;
  ~TFreeformAIconversation() override;
  static IPtr<IHolder<TFreeformAIconversation>> CreateH();

  static constexpr int MaxDownloadsPerQuestion = 5;
  static constexpr Int64 FailurePauseMs = 4000;

  TConsole* Console = nullptr;
  TStatefulChatClient* Client = nullptr;
  // The pause after a failed request (the ticker's sleep when empty).
  std::function<void(Int64 ms)> Pause;

  UnicodeString Converse(const UnicodeString& nextQuestion, const TAskCallback& askCallback = nullptr);
  UnicodeString SubMitTwiddle();
};

void FreeformAIConv(const TAskCallback& askCallback, TConsole* console);

}  // namespace zp
