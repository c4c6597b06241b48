// The prompt tools: one-shot prompts over the chat client that summarise a conversation, pull out its
// takeaways or what was learned, coach the person in it, answer a question about it, list action items
// or links, and stitch texts together. Each tool builds a fresh client, sends its material, and returns a
// TGptLayerResult whose fields hold the parts of the answer its markers separate. A model that keeps
// ignoring the markers is given up on after MaxToolAttempts requests.
#pragma once

#include <vector>

#include "ai/clients/chat_client.h"

namespace zp {

struct TGptLayerResult {
  bool Ok = false;
  UnicodeString Summary;
  UnicodeString AfterSummary;
  UnicodeString Text;
  UnicodeString Answer;
  bool Complete = false;
  NativeInt Count = 0;
  Single Score = 0;
  NativeInt Total = 0;
  TChatHistory History;
  TChatHistory Source;

  // The non-empty ones of Summary, AfterSummary, Text and Answer, joined by line feeds.
  UnicodeString Said() const;
};
// Oks and Completes anded, the four texts joined by a line feed each; histories and numbers left empty.
TGptLayerResult operator+(const TGptLayerResult& a, const TGptLayerResult& b);

extern const UnicodeString SummaryMarker;     // "^^START SUMMARY^^"
extern const UnicodeString AnswerMarker;      // "^^START ANSWER^^"
extern const UnicodeString CommentaryMarker;  // "^^START COMMENTARY^^"

class TCodelessClass : public TBetterObject {
  ZP_CLASS(TCodelessClass, TBetterObject)
 public:
  // A new chat client with an empty key and the tools' model (none unless the owner chose one).
  IPtr<IHolder<TStatefulChatClient>> NewGPT() const;
  // The model the tools' clients get; a model must be chosen (from the model table) before a tool sends.
  TModelHost Model;
};

class TGPTTools : public TCodelessClass {
  ZP_CLASS(TGPTTools, TCodelessClass)
 public:
  // Requests a tool makes for one answer before it gives up with ECritical.
  static constexpr int MaxToolAttempts = 8;
  // The attempts of Learned, which returns its last result instead of raising.
  static constexpr int LearnedAttempts = 5;

  TGptLayerResult Summarize(const TChatHistory& history);
  TGptLayerResult Takeaways(const TChatHistory& history);
  TGptLayerResult Learned(const TChatHistory& history);
  TGptLayerResult Clarify(const TChatHistory& history);
  TGptLayerResult AskFromChat(const TChatHistory& history, const UnicodeString& question, Single topP,
                              Single temperature);
  TGptLayerResult ActionItems(const UnicodeString& forWhom, const TChatHistory& history);
  TGptLayerResult Links(const UnicodeString& html);
  TGptLayerResult Stitch(const std::vector<UnicodeString>& parts);
  TGptLayerResult PlainText(const UnicodeString& html);
  // Not built: each sets its client's system prompt and raises ENotImplemented "not implemented".
  TGptLayerResult FileIt(const UnicodeString& text);
  TGptLayerResult PlainTextPartial(const UnicodeString& html);
  TGptLayerResult Stitch(const UnicodeString& text);

 private:
  TGptLayerResult Marked(const TChatHistory& history, const UnicodeString& prompt, int attempts, bool bounded,
                         bool& accepted);
  TGptLayerResult OneShot(const UnicodeString& prompt, const UnicodeString& material);
};

class TGPTScriptCard : public TBetterObject {
  ZP_CLASS(TGPTScriptCard, TBetterObject)
 public:
  // Not built: raises ENotImplemented "not implemented".
  UnicodeString PromptLine();
};

class TGPTScript : public TBetterObject {
  ZP_CLASS(TGPTScript, TBetterObject)
 public:
  // Not built: raises ENotImplemented "not implemented".
  TGPTScriptCard* NewCard();
};

}  // namespace zp
