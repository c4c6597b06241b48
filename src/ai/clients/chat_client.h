// The chat-completions client: one conversation with a language model (system prompt, pinned prompt,
// history), rendered into an OpenAI-style request for one model of the model table and sent over HTTP
// to the model's host + "/chat/completions", or through the file service's AIComplete operation for
// hosts written "kvnx:host:port". The answer's text is appended to the history. The strict answer
// readers of the same class live in chat_validators.cpp.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "foundation/base/exceptions.h"
#include "foundation/objects/better_object.h"
#include "foundation/objects/holders.h"
#include "foundation/platform/stream.h"
#include "foundation/strings/string_list.h"

namespace zp {

// A chat request that failed as a request: the transport failed, the server answered with a status
// other than 200, or its answer holds no "choices" (an API error). Callers tell an outage from a model
// that answered badly by this class.
ZP_EXCEPTION(EChatTransport, Exception);

struct TChatHistoryRecord {
  UnicodeString Role;
  UnicodeString Content;
  UnicodeString Name;
  static TChatHistoryRecord Nu(const UnicodeString& role, const UnicodeString& content,
                               const UnicodeString& name = u"") {
    return {role, content, name};
  }
  // The text sent for the record: the content, or name + " says:" + content.
  UnicodeString Narrative() const { return Name.empty() ? Content : Name + u" says:" + Content; }
};

struct TChatHistory {
  std::vector<TChatHistoryRecord> Items;
  UnicodeString SystemPrompt;
  UnicodeString PinnedPrompt;
  UnicodeString SelfName;

  void AddChat(const TChatHistoryRecord& record) { Items.push_back(record); }
  // Two different messages with the same role and content.
  bool HasDuplicateMessage() const;
  // The contents of the messages that are not "system".
  IPtr<IHolder<TStringList>> ToStringListH() const;
  // The same as "name (you) says: content" where a name is given.
  IPtr<IHolder<TStringList>> ToNarrativeStringListH() const;
};

// The request features a model accepts; a set of them is one byte, bit n for the n-th.
enum TGPTOption : Byte {
  gptMaxTokens = 0,
  gptThoughtParam = 1,
  gptTemperature = 2,
  gptTopp = 3,
  gptTools = 4,
  gptToolChoice = 5,
  gptReasoningEffort = 6,
  gptServiceTier = 7
};
using TGPTOptions = Byte;
constexpr TGPTOptions GPTOptions(std::initializer_list<TGPTOption> options) {
  Byte b = 0;
  for (auto o : options) b = static_cast<Byte>(b | (1u << o));
  return b;
}
constexpr bool HasGPTOption(TGPTOptions set, TGPTOption o) {
  return (set >> o) & 1u;
}

struct TModelHost {
  std::vector<UnicodeString> Hosts;
  UnicodeString Name;
  Single Rating = 0;
  Single Intelligence = 0;
  Single TopP = 0;
  Single Temperature = 0;
  Int64 ContextTokens = 0;
  TGPTOptions Options = 0;
  static TModelHost Nu(const UnicodeString& name, Int64 contextTokens,
                       const std::vector<UnicodeString>& hosts, TGPTOptions options, Single rating,
                       Single intelligence, Single temperature, Single topP);
};

// The gateway API key every process-wide request to the gateway sends; set by the song-book back end at
// its start (empty until then). Read and written from any thread.
void SetVantorelKey(const UnicodeString& key);
UnicodeString GetVantorelKey();
// The gateway's language-model URL: the gateway API root + "/lm/v1" ("" when the root is unset).
UnicodeString GatewayLMURL();
// The chat project key: the setting "chat_project_key" ("" by default; never logged).
UnicodeString ChatProjectKey();
// The running program's file name without its folder.
UnicodeString GetExeName();
// Longest chat answer accepted (bytes); a longer one ends the request.
constexpr Int64 MaxChatAnswerBytes = Int64(16) * 1024 * 1024;
// The request time-out used when TimeoutMs is below 1: the setting "chat_timeout_ms" (86400000 ms).
Int64 DefaultChatTimeoutMs();

// Writes one console line; ConLog passes its text to it.
using TConsoleLineSink = std::function<void(const UnicodeString& line)>;
// Gives one line of a person's answer; false at the end of the input.
using THumanLineSource = std::function<bool(UnicodeString& line)>;
// Reads standard input.
THumanLineSource StandardInputLines();

class TSimpleChatGPTClient : public TBetterObject {
  ZP_CLASS(TSimpleChatGPTClient, TBetterObject)
 public:
  static IPtr<IHolder<TSimpleChatGPTClient>> CreateH();
  // Posts json with "Authorization: Bearer <key>"; the answer's body, "" when the transport failed.
  UnicodeString SubmitRawJson(const UnicodeString& url, const UnicodeString& key, const UnicodeString& json);
};

class TStatefulChatClient : public TSimpleChatGPTClient {
  ZP_CLASS(TStatefulChatClient, TSimpleChatGPTClient)
 public:
  static IPtr<IHolder<TStatefulChatClient>> CreateH(const UnicodeString& apiKey);
  TStatefulChatClient* CopyCreate() const;
  IPtr<IHolder<TStatefulChatClient>> CopyCreateH() const;

  bool AskHuman = false;
  UnicodeString ApiKey;
  TModelHost Model;
  TChatHistory History;
  TConsoleLineSink ConsoleSink;
  Int64 MaxTokens = 0;
  Single Temperature = 0;
  Single TopP = 0;
  LongInt Priority = 0;
  Int64 TimeoutMs = 0;
  // Where Ask reads a person's line when AskHuman is set (standard input when empty).
  THumanLineSource HumanLines;
  // Picks the index of the host among count (a uniform random pick when empty).
  std::function<size_t(size_t count)> PickHost;

  void SetModel(const TModelHost& model);
  TModelHost GetModel() const { return Model; }
  void SetSystemPrompt(const UnicodeString& text) { History.SystemPrompt = text; }
  UnicodeString GetSystemPrompt() const { return History.SystemPrompt; }
  void PinPrompt(const UnicodeString& text);
  void AddChat(const TChatHistoryRecord& record);
  void Clear() { History.Items.clear(); }
  NativeInt Count() const { return static_cast<NativeInt>(History.Items.size()); }
  void Loosen();
  void EnableTools();

  UnicodeString RenderJSONRequest() const;
  // The same text as UTF-8, as the HTTP transport sends it.
  std::string RenderJSONRequestUTF8() const;
  // The raw answer text of one request; raises EChatTransport when the request failed.
  UnicodeString Submit();
  // Submit, then the answer's text, also appended to the history.
  UnicodeString SubmitSimple();
  UnicodeString Ask();
  UnicodeString DebugPrompt() const;
  void ConLog(const UnicodeString& text) const;
  [[noreturn]] void WriteLnEx(const UnicodeString& text);

  void ChuffForJSON();
  void ChuffForTerminal();
  void ChuffForTools();
  void LimitGPTResponsesToSingleLine();
  static UnicodeString Reduce(const UnicodeString& relevantTo, const UnicodeString& text,
                              Single intelligence = 0);

  // ---- strict answer readers ----
  // The number of refused answers a reader accepts for one question before it gives up with ECritical
  // "GPT is hallucinating, abort.".
  static constexpr int MaxRefusals = 8;
  UnicodeString ReadBooleanEx(const std::vector<UnicodeString>& choices, const UnicodeString& line);
  bool ReadBoolean(const UnicodeString& line);
  double ReadFloat(const UnicodeString& line);
  double ReadFloatRange(double low, double high, const UnicodeString& line);
  Int64 ReadInteger(const UnicodeString& line);
  Int64 ReadIntRange(Int64 low, Int64 high, const UnicodeString& line);
  UnicodeString ReadString(const UnicodeString& line);
  bool HasDuplicateResponses() const;
  bool IsHallucinating() const { return HasDuplicateResponses(); }
  void CheckHallucinating() const;

 private:
  template <class S>
  void RenderHead(S& out) const;
  template <class S>
  void RenderTail(S& out) const;
  // Each history message as the UTF-8 request last carried it (with the comma before it), with the role
  // and text it was made from: a dialogue sends its whole history with every call, and all but the newest
  // messages are unchanged since the call before, so only a message whose role or text differs is
  // rendered again.
  struct TRenderedMessage {
    UnicodeString Role, Text;
    std::string JSON;
  };
  // The UTF-8 text before and after the history, with the settings it was made from, likewise.
  struct TRenderedFrame {
    UnicodeString ModelName, SystemPrompt, PinnedPrompt;
    TGPTOptions Options = 0;
    Int64 MaxTokens = 0;
    Single Temperature = 0, TopP = 0;
    std::string Head, Tail;
  };
  // The same, into out (its room kept).
  void RenderJSONRequestUTF8(std::string& out) const;
  mutable std::mutex FRenderedLock;
  mutable std::vector<TRenderedMessage> FRendered;
  mutable TRenderedFrame FRenderedFrame;
  // The body of the last HTTP request and the stream its answer came into, kept for the next call;
  // an answer stream grown beyond kKeptAnswerBytes is emptied after its call.
  static constexpr Int64 kKeptAnswerBytes = Int64(1) << 20;
  std::string FBody;
  IPtr<IHolder<TStream>> FAnswer;
  // The key and the extra header of an HTTP request to host.
  UnicodeString KeyFor(const UnicodeString& host) const;
};

// The tools text EnableTools appends to the system prompt.
extern const UnicodeString ChatToolsText;

}  // namespace zp
