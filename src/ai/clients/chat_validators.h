// Putting one free-text question to a model until a check accepts the answer: the review terminal's
// answer loop.
#pragma once

#include <functional>

#include "ai/clients/chat_client.h"

namespace zp {

struct TChatValidationResult {
  bool Accepted = false;
  // What the terminal shows the model when the answer is refused.
  UnicodeString Feedback;
  // The answer as the check normalised it.
  UnicodeString Value;
};

using TChatAnswerCheck = std::function<TChatValidationResult(const UnicodeString& answer)>;
using TChatLogProc = std::function<void(const UnicodeString& text)>;

// Asks prompt (below the lines of info, each shown as "DATA/INFO:" + line) and returns the first trimmed
// answer check accepts. Every question, answer and refusal stays in the history. After
// TStatefulChatClient::MaxRefusals refused answers, or two equal answers of three or more characters, it
// raises ECritical "GPT is hallucinating, abort.".
UnicodeString AIGetValidResponse(const TChatLogProc& log, const IPtr<IHolder<TStatefulChatClient>>& chat,
                                 const UnicodeString& info, const UnicodeString& prompt,
                                 const TChatAnswerCheck& check);

}  // namespace zp
