// The strict answer readers of the chat client and the review terminal's answer loop. Each reader asks,
// and answers anything but one line in the expected form with a refusal that starts "*ERR", until the
// model complies, repeats itself, or has been refused too often.
#include "ai/clients/chat_validators.h"

#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/strings/string_parse.h"

namespace zp {

namespace {

// Both ways of giving up raise this same text, the repetition check and the refusal cap, so a
// caller sees one kind of failure for either.
const UnicodeString kHallucinating = u"GPT is hallucinating, abort.";
const UnicodeString kDontChat = u"*ERR (don't chat with terminal) ";

// Text that yields no line at all passes too, because the test is only for fewer than two. An
// empty answer therefore reaches the caller's own comparison or conversion, which has to deal with
// it.
bool SingleLine(const UnicodeString& trimmed) {
  return StringToStringListH(trimmed)->o()->GetCount() < 2;
}

// Counts one refused answer; past the cap the dialogue ends as a repeating model's does.
void CountRefusal(int& refusals) {
  // The count goes up before the comparison, so the refusal that reaches the cap raises at once.
  // With a cap of 3, the third refused answer ends the dialogue and no fourth request is sent.
  if (++refusals >= TStatefulChatClient::MaxRefusals) throw ECritical(kHallucinating);
}

void LogTo(const TChatLogProc& log, const UnicodeString& text) {
  Log(text);
  // The callback is optional, and calling an empty std::function would raise, hence the test.
  if (log) log(text);
}

}  // namespace

// Returns the matching choice in the caller's own spelling, whatever case the answer came in.
// ReadBoolean depends on this when it compares the result with "Y". For the choices Y and N the
// prompt ends in (Y/N)> and a refusal lists "Y","N".
UnicodeString TStatefulChatClient::ReadBooleanEx(const std::vector<UnicodeString>& choices,
                                                 const UnicodeString& line) {
  UnicodeString list, quoted;
  for (const auto& c : choices) {
    if (c.empty()) continue;
    list += (list.empty() ? u"" : u"/") + c;
    // A choice that already begins with a quote is listed as it is, so it does not get a second
    // pair.
    quoted += (quoted.empty() ? u"" : u",") + (c.starts_with(u"\"") ? c : u"\"" + c + u"\"");
  }
  list = u"(" + list + u")";
  for (int refusals = 0;;) {
    AddChat(TChatHistoryRecord::Nu(u"user", line + u" " + list + u">", u""));
    Log(DebugPrompt());
    const UnicodeString answer = SubmitSimple();
    Log(u"`cf`Validating AI Response:`ca`" + answer);
    const UnicodeString trimmed = Trim(answer);
    if (SingleLine(trimmed)) {
      const UnicodeString upper = UpperCase(trimmed);
      for (const auto& c : choices)
        if (!c.empty() && UpperCase(c) == upper) return c;
    }
    // The refusal is added before the two checks, so it is in the history even when one of them
    // raises. If neither does, the next pass asks the whole question again below it.
    AddChat(TChatHistoryRecord::Nu(u"user", u"*ERR The only valid answers are " + quoted, u""));
    CheckHallucinating();
    CountRefusal(refusals);
  }
}

bool TStatefulChatClient::ReadBoolean(const UnicodeString& line) {
  return ReadBooleanEx({u"Y", u"N"}, line) == u"Y";
}

namespace {

// The loop of the number readers: ask, read the answer, convert it (convert raises on a bad one), or
// refuse with the conversion's message.
template <class T, class Convert>
T ReadNumber(TStatefulChatClient& c, const UnicodeString& question, bool conLog, bool human,
             Convert convert) {
  // The flag human picks the source of the answer, Ask or SubmitSimple, and conLog also shows the
  // prompt through ConLog. Either call stands outside the try block, so a failed request leaves
  // the reader as an exception and is not counted as a refused answer.
  for (int refusals = 0;;) {
    c.AddChat(TChatHistoryRecord::Nu(u"user", question, u""));
    if (conLog) c.ConLog(c.DebugPrompt());
    Log(c.DebugPrompt());
    const UnicodeString answer = human ? c.Ask() : c.SubmitSimple();
    const UnicodeString trimmed = UpperCase(Trim(answer));
    if (SingleLine(trimmed)) {
      try {
        // convert gets trimmed upper-case text, so 1e5 arrives as 1E5. It can refuse only by
        // raising an Exception, whose message is then shown to the model.
        return convert(trimmed);
      } catch (const Exception& e) {
        c.AddChat(TChatHistoryRecord::Nu(u"user", kDontChat + e.Message(), u""));
      }
    } else {
      c.AddChat(TChatHistoryRecord::Nu(u"user", kDontChat, u""));
    }
    // These checks stay outside the try block so that their ECritical ends the dialogue and is not
    // taken for a bad number.
    c.CheckHallucinating();
    CountRefusal(refusals);
  }
}

double ToFloat(const UnicodeString& s) {
  return StrToFloat(s);
}

}  // namespace

double TStatefulChatClient::ReadFloat(const UnicodeString& line) {
  return ReadNumber<double>(*this, line + u" (expecting a number e.g. 1.56)>", false, true, ToFloat);
}

// Both bounds are allowed. With low 0 and high 1, the answer 1 is returned, while 1.5 raises
// ERangeError inside the conversion and the model is asked again. This reader takes its answer
// from SubmitSimple, unlike the other number readers, which use Ask.
double TStatefulChatClient::ReadFloatRange(double low, double high, const UnicodeString& line) {
  const UnicodeString q = line + u" (expecting a number e.g. 1.56 in range [" + FloatToStr(low) + u"-" +
                          FloatToStr(high) + u"])>";
  return ReadNumber<double>(*this, q, false, false, [&](const UnicodeString& s) {
    const double v = StrToFloat(s);
    if (v < low || v > high) throw ERangeError(u"your number was not in the range");
    return v;
  });
}

Int64 TStatefulChatClient::ReadInteger(const UnicodeString& line) {
  return ReadNumber<Int64>(*this, line + u" (expecting an integer e.g. 723)>", false, true,
                           [](const UnicodeString& s) { return StrToInt64(s); });
}

Int64 TStatefulChatClient::ReadIntRange(Int64 low, Int64 high, const UnicodeString& line) {
  const UnicodeString q =
      line + u" (expecting a INTEGER in range [" + IntToStr(low) + u"-" + IntToStr(high) + u"])>";
  return ReadNumber<Int64>(*this, q, true, true, [&](const UnicodeString& s) {
    const Int64 v = StrToInt(s);
    if (v < low || v > high) throw ERangeError(u"your number was not in the range");
    return v;
  });
}

// Keeps the case of the answer and accepts empty text, so a caller that needs a value must test
// for it.
UnicodeString TStatefulChatClient::ReadString(const UnicodeString& line) {
  for (int refusals = 0;;) {
    AddChat(TChatHistoryRecord::Nu(u"user", line + u" (expecting a string response)>", u""));
    Log(DebugPrompt());
    const UnicodeString trimmed = Trim(Ask());
    if (SingleLine(trimmed)) return trimmed;
    AddChat(TChatHistoryRecord::Nu(u"user", kDontChat, u""));
    CheckHallucinating();
    CountRefusal(refusals);
  }
}

// Compares each assistant message with every later one in the whole history, not just those of the
// current question. Content must match exactly. Answers under three characters are passed over
// because short ones such as Y or 42 may rightly recur: "Yes" twice gives true, "no" twice gives
// false.
bool TStatefulChatClient::HasDuplicateResponses() const {
  const auto& items = History.Items;
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i].Role != u"assistant" || items[i].Content.size() < 3) continue;
    for (size_t j = i + 1; j < items.size(); ++j)
      if (items[j].Role == u"assistant" && items[j].Content == items[i].Content) return true;
  }
  return false;
}

void TStatefulChatClient::CheckHallucinating() const {
  if (IsHallucinating()) throw ECritical(kHallucinating);
}

UnicodeString AIGetValidResponse(const TChatLogProc& log, const IPtr<IHolder<TStatefulChatClient>>& chat,
                                 const UnicodeString& info, const UnicodeString& prompt,
                                 const TChatAnswerCheck& check) {
  TStatefulChatClient* c = chat->o();
  UnicodeString question;
  if (!info.empty()) {
    auto lines = StringToStringListH(info);
    for (NativeInt i = 0; i < lines->o()->GetCount(); ++i)
      question += u"DATA/INFO:" + lines->o()->GetStrings(i) + u"\n";
  }
  question += u"\r\n" + prompt;
  // The question is added once, before the loop. Later rounds add only the check's feedback,
  // whereas the readers above repeat their question each time.
  c->AddChat(TChatHistoryRecord::Nu(u"user", question, u""));
  for (int refusals = 0;;) {
    c->LimitGPTResponsesToSingleLine();
    LogTo(log, c->DebugPrompt());
    const UnicodeString answer = Trim(c->SubmitSimple());
    LogTo(log, u"`cf`Validating AI Response:`ca`" + answer);
    // The check sees the trimmed answer, which may have several lines since no single-line test is
    // made here. On acceptance that same text is returned, not the Value of the verdict.
    const TChatValidationResult verdict = check(answer);
    if (verdict.Accepted) return answer;
    c->AddChat(TChatHistoryRecord::Nu(u"user", verdict.Feedback, u""));
    c->CheckHallucinating();
    CountRefusal(refusals);
  }
}

}  // namespace zp
