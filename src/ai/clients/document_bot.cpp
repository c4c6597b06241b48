/*
 * Lets a model edit a text file through a JSON exchange of at most MaxRequests requests. Amend
 * loads the file into FLines, sends it with numbered lines, and reads the type of each answer to
 * decide what follows. An edit batch goes through ApplyEdit, which changes FLines in memory only,
 * and the renumbered text becomes the next request. Errors raised while an answer is read or
 * applied go back to the model as chat messages. The file is written only when the model ends with
 * a result or a message.
 */
#include "ai/clients/document_bot.h"

#include "foundation/base/exceptions.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/formats/json.h"
#include "foundation/platform/atomic_file.h"
#include "foundation/streams/stream_routines.h"

namespace zp {

namespace {

// The member and operation names in the edit examples are those that Amend and ApplyEdit look up,
// so a rename must be made in both places. Lines count from 0 and end_line is included: the delete
// of 15 to 18 removes four lines, and the replacement of 0 to 3 by two lines shortens the document
// by two.
const UnicodeString kExamples =
    u"***Usage Example #1***\n"
    u"{\n"
    u"  \"type\": \"edit_batch\",\n"
    u"  \"overall_comment\": \"Tightened the intro, removed redundancy, and simplified one paragraph.\",\n"
    u"  \"edits\": [\n"
    u"    {\n"
    u"      \"id\": \"intro-replace-1\",\n"
    u"      \"action\": {\n"
    u"        \"operation\": \"replace_lines\",\n"
    u"        \"start_line\": 0,\n"
    u"        \"end_line\": 3,\n"
    u"        \"lines\": [\n"
    u"          \"This document explains the architecture of the payment service.\",\n"
    u"          \"It covers external APIs, internal components, and deployment details.\"\n"
    u"        ]\n"
    u"      },\n"
    u"      \"comment\": \"Rewrote the opening to be clearer and removed vague marketing language.\"\n"
    u"    },\n"
    u"    {\n"
    u"      \"id\": \"redundant-paragraph-delete\",\n"
    u"      \"action\": {\n"
    u"        \"operation\": \"delete_lines\",\n"
    u"        \"start_line\": 15,\n"
    u"        \"end_line\": 18\n"
    u"      },\n"
    u"      \"comment\": \"Removed a paragraph that repeated the same explanation of the retry logic.\"\n"
    u"    },\n"
    u"    {\n"
    u"      \"id\": \"append-conclusion\",\n"
    u"      \"action\": {\n"
    u"        \"operation\": \"append_lines\",\n"
    u"        \"lines\": [\n"
    u"          \"\",\n"
    u"          \"In summary, this service is designed to be resilient, observable, and easy to extend.\"\n"
    u"        ]\n"
    u"      },\n"
    u"      \"comment\": \"Added a short concluding sentence to wrap up the document.\"\n"
    u"    }\n"
    u"  ]\n"
    u"}\n"
    u"***Usage Example #2***\n"
    u"{\n"
    u"  \"type\": \"submit_result\",\n"
    u"  \"summary\": \"Applied all proposed edits from the previous batches; the document now meets the "
    u"requirements.\"\n"
    u"}\n"
    u"***Usage Example #1***\n"
    u"{\n"
    u"  \"type\": \"answer_or_question\",\n"
    u"  \"kind\": \"objection\",\n"
    u"  \"message\": \"You requested that I remove all examples, but the requirements also say the document "
    u"must "
    u"include at "
    u"least one example per section. Which requirement should I follow?\"\n"
    u"}\n"
    u"{\n"
    u"  \"type\": \"ignore\",\n"
    u"  \"message\": \"The included edit requests are not relevant to this document\"\n"
    u"}\n";

// A null node raises like a missing member, so calls can be chained without tests between them.
// The message names the member because Amend passes it on to the model, which can then correct its
// answer.
TJSON* Need(TJSON* node, const char16_t* member) {
  TJSON* m = node ? node->FindMember(member) : nullptr;
  if (!m) throw EConvertError(UnicodeString(u"the answer has no \"") + member + u"\"");
  return m;
}

Int64 LineNumber(TJSON* action, const char16_t* member) {
  return Need(action, member)->Value.AsInt64();
}

// Copies the strings out in order. An empty list gives an empty vector, which makes replace_lines
// act as a plain delete.
std::vector<UnicodeString> Texts(TJSON* lines) {
  std::vector<UnicodeString> out;
  for (NativeInt i = 0; i < lines->GetICount(); ++i) out.push_back(lines->ElementAt(i)->GetAsString());
  return out;
}

// Takes CR LF, a lone LF and a lone CR as line breaks, and a break at the very end adds no empty
// line. The text "a\r\n\r\nb\n" gives "a", "" and "b", and an empty file gives no lines.
std::vector<UnicodeString> LoadLines(const UnicodeString& file) {
  const TBytes bytes = LoadFileAsByteArray(file);
  const UnicodeString text =
      UTF8ToString(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  std::vector<UnicodeString> out;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find_first_of(u"\r\n", start);
    if (end == UnicodeString::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    // Steps over two characters for CR LF and one otherwise. The length test comes first so that a
    // CR at the very end is not followed by a read past the text. Without a final break, start
    // lands one past the size and the loop ends.
    start = end + (end + 1 < text.size() && text[end] == u'\r' && text[end + 1] == u'\n' ? 2 : 1);
  }
  return out;
}

// Every line gets an LF, the last one too, so a file loaded from "a\r\nb" is saved as "a\nb\n"
// even if no edit was made.
UnicodeString JoinLines(const std::vector<UnicodeString>& lines) {
  UnicodeString out;
  for (const auto& l : lines) out += l + u"\n";
  return out;
}

}  // namespace

void TAIDocumentBot::Init() {
  TStatefulChatClient::Init();
  ChuffForJSON();
}

// The number shown is the index into the vector, so ApplyEdit can use the model's line numbers
// without converting them.
UnicodeString TAIDocumentBot::GetContentsWithLineNumbers(const std::vector<UnicodeString>& lines) {
  UnicodeString out;
  for (size_t i = 0; i < lines.size(); ++i) out += IntToStr(static_cast<Int64>(i)) + u": " + lines[i] + u"\n";
  return out;
}

// Holds the text as it stands at the time of the call, without line numbers. Amend calls it once,
// after loading, so later changes reach the model only through the numbered listing in each
// request.
UnicodeString TAIDocumentBot::GetOperationalPrompt() const {
  return u"Your Job is to maintain the following document.\n" + JoinLines(FLines) +
         u"\r\n\nResponses must be valid JSON conforming to one of the following schemas\n" + kExamples;
}

void TAIDocumentBot::Submit() {
  throw ECritical(u"unimplemented");
}

// Everything that can be wrong with an edit is checked or read before FLines is touched, so an
// edit that raises for a missing member or a bad range changes no line.
void TAIDocumentBot::ApplyEdit(TJSON* edit) {
  TJSON* action = Need(edit, u"action");
  const UnicodeString op = Need(action, u"operation")->GetAsString();
  const auto count = static_cast<Int64>(FLines.size());
  auto outOfRange = [&](Int64 start, Int64 end) {
    return EConvertError(op + u": lines " + IntToStr(start) + u" to " + IntToStr(end) +
                         u" are out of range; the document has " + IntToStr(count) + u" lines (0 to " +
                         IntToStr(count - 1) + u")");
  };
  if (op == u"replace_lines" || op == u"delete_lines") {
    const Int64 start = LineNumber(action, u"start_line"), end = LineNumber(action, u"end_line");
    // Lines start..end are removed (none when end is below start); start may be one past the last line.
    if (start < 0 || start > count || end < -1 || (end >= start && end >= count))
      throw outOfRange(start, end);
    std::vector<UnicodeString> inserted;
    if (op == u"replace_lines") inserted = Texts(Need(action, u"lines"));
    if (end >= start)
      FLines.erase(FLines.begin() + static_cast<std::ptrdiff_t>(start),
                   FLines.begin() + static_cast<std::ptrdiff_t>(end + 1));
    // The erase above began at start, so that index is still the right place for the new lines.
    // For delete_lines the vector is empty and nothing is inserted.
    FLines.insert(FLines.begin() + static_cast<std::ptrdiff_t>(start), inserted.begin(), inserted.end());
  } else if (op == u"append_lines") {
    for (auto& l : Texts(Need(action, u"lines"))) FLines.push_back(std::move(l));
  } else {
    throw EConvertError(op + u" is not a known action, check your JSON examples");
  }
}

// DocumentFile must be set first. The file is read afresh on each call, so edits left in FLines by
// an exchange that failed are dropped.
UnicodeString TAIDocumentBot::Amend(const UnicodeString& prompt) {
  FLines = LoadLines(DocumentFile);
  UnicodeString request =
      u"The Current file contents are: " + GetContentsWithLineNumbers(FLines) + u"The user prompts: " +
      prompt + u"\r\n" +
      u"Edit/Append the document you maintain in respone, or perform another action, ask a "
      u"question if needed." +
      u"\r\n";
  SetSystemPrompt(GetOperationalPrompt());
  for (int attempt = 0; attempt < MaxRequests; ++attempt) {
    ChuffForJSON();
    AddChat(TChatHistoryRecord::Nu(u"user", request));
    // The request stands outside the try block: if it fails, Amend ends with that exception and
    // the file is not written. Inside the block, text that is not valid JSON merely costs one of
    // the allowed attempts.
    const UnicodeString answer = SubmitSimple();
    // Becomes true only after the final text has been read, so a submit_result without a summary
    // counts as an error and the exchange goes on.
    bool done = false;
    UnicodeString result;
    try {
      TJSONHolder doc = StrToJSONH(answer);
      Log(u"DocumentBot: " + answer);
      TJSON* root = doc->o();
      const UnicodeString type = Need(root, u"type")->GetAsString();
      if (type == u"submit_result") {
        result = Need(root, u"summary")->GetAsString();
        done = true;
      } else if (type == u"answer_or_question") {
        result = Need(root, u"message")->GetAsString();
        done = true;
      } else if (type == u"edit_batch") {
        TJSON* edits = Need(root, u"edits");
        for (NativeInt i = edits->GetICount() - 1; i >= 0; --i) ApplyEdit(edits->ElementAt(i));
        request = u"Edits applied.These are the current file contents.\r\n" +
                  GetContentsWithLineNumbers(FLines) + u"\r\n" +
                  u"What is your next action?  if you are finished, submit_result or answer the prompt with "
                  u"answer_or_question.  Remember JSON responses only.";
      } else {
        throw EConvertError(type + u" is not a known message type, check your JSON examples");
      }
    } catch (const Exception& e) {
      AddChat(TChatHistoryRecord::Nu(u"user",
                                     u"Error, ensure that your response is valid json... do not chat with "
                                     u"the user.  The specific error was : " +
                                         e.Message()));
    }
    if (done) {
      // Edits made so far are saved for a question or objection as well as for a submitted result.
      // A failed write leaves Amend as an exception and is not reported to the model.
      WriteFileAtomic(DocumentFile, StringToUTF8(JoinLines(FLines)));
      return result;
    }
  }
  throw ECritical(u"DocumentBot: no final answer after " + IntToStr(Int64(MaxRequests)) +
                  u" requests; the document was left as it was");
}

}  // namespace zp
