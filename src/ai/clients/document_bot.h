// The document bot: a chat client that keeps one text file up to date on a user's request. It shows the
// model the file with numbered lines, applies the batches of line edits the model answers in JSON, and
// ends on a final result or a question for the user. The file is replaced whole (through a temporary
// file and a rename) once the exchange has ended, and left as it was when the exchange failed.
#pragma once

#include <vector>

#include "ai/clients/chat_client.h"

namespace zp {

class TAIDocumentBot : public TStatefulChatClient {
  ZP_CLASS(TAIDocumentBot, TStatefulChatClient)
 public:
  // Requests of one Amend before it gives up with ECritical.
  static constexpr int MaxRequests = 8;

  // Primes the conversation for JSON answers.
  void Init() override;

  UnicodeString DocumentFile;

  // Runs the exchange for one request and returns the model's final text.
  UnicodeString Amend(const UnicodeString& prompt);
  // One line per entry: its number from 0, ": " and the line, each followed by a line break.
  static UnicodeString GetContentsWithLineNumbers(const std::vector<UnicodeString>& lines);
  // The system prompt with the document's current text.
  UnicodeString GetOperationalPrompt() const;
  // The bot is driven through Amend: raises ECritical "unimplemented".
  [[noreturn]] void Submit();

 private:
  std::vector<UnicodeString> FLines;
  // Applies the action of one edit; raises for an unknown operation or a line number out of range.
  void ApplyEdit(class TJSON* edit);
};

}  // namespace zp
