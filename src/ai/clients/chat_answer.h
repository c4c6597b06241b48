// The text of a chat-completions answer, read straight from the answer's JSON text without building a
// document: every call of the chat client reads one answer, and of it only the first choice's message
// content matters.
#pragma once

#include "foundation/base/types.h"

namespace zp {

// The text at "choices"[0]."message"."content" of raw into content, when raw is well-formed JSON (RFC
// 8259, nested at most 64 deep) whose root object holds "choices" once, an array whose first element is
// an object holding "message" once, an object holding "content" once, a string; escapes decode as the
// system's JSON reader decodes them. False for every other text (content is then left as it was): the
// caller reads such a text as a JSON document, which names what is wrong with it.
bool ReadChatAnswerText(UnicodeStringView raw, UnicodeString& content);

}  // namespace zp
