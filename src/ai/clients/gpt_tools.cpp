/*
 * Sends a conversation or a text to a chat model together with a fixed instruction and cuts the
 * reply into the fields of a TGptLayerResult. Tools that need two sections go through Marked,
 * which repeats the request until both markers arrive in the right order; Clarify runs a similar
 * loop for its single marker. The one-shot tools go through OneShot, or AskFromChat for a free
 * question, and take the reply as it comes. Each request gets its own client from NewGPT, so the
 * Model of the owning object is the setting they have in common and must be filled in first.
 */
#include "ai/clients/gpt_tools.h"

#include <cmath>

#include "foundation/base/exceptions.h"
#include "foundation/base/sysutils.h"
#include "foundation/strings/html_url.h"

namespace zp {

// The parsing code searches for these exact strings, while the prompts spell them out as literal
// text. A changed marker has to be changed in the prompts as well, or no reply will match and the
// tools run through all their attempts.
const UnicodeString SummaryMarker = u"^^START SUMMARY^^";
const UnicodeString AnswerMarker = u"^^START ANSWER^^";
const UnicodeString CommentaryMarker = u"^^START COMMENTARY^^";

namespace {

// Has to stay above the prompts that append it: constants of one source file are initialised in
// the order they are defined, so a prompt placed earlier would join a string that is not built
// yet.
const UnicodeString kMarkFormat =
    u"Make sure to mark the start of your summary with\n\"^^START SUMMARY^^\" (exclude the quotes) and mark "
    u"the start "
    u"of your\n answer with ^^START ANSWER^^ or you will be fired.";
const UnicodeString kSummarizePrompt =
    u"Summarize the following conversation and determine the final answer to the original question." +
    kMarkFormat;
const UnicodeString kTakeawaysPrompt =
    u"Take this conversation, and extract the key takeaways from it." + kMarkFormat;
const UnicodeString kLearnedPrompt =
    u"Take this conversation, and extract as much data about what information\nwas gathered from it.  Omit "
    u"any "
    u"jibber-jabber.**FORMAT INSTRUCTIONS** " +
    kMarkFormat +
    u"  IN ORDER FOR YOUR ANSWER\n TO BE ACCEPTED IT MUST HAVE BOTH ^^START ANSWER^^ and ^^START SUMMARY^^ "
    u"sections.";
const UnicodeString kClarifyPrompt =
    u"The person in this chat needs help.  Please look at this conversation\nand help them figure out how to "
    u"do "
    u"better.  Talk directly to the person. Feel free to be blunt with\nor use whatever negative influence "
    u"you need "
    u"to use to help him understand.Make sure to mark the start of your summary with\n\"^^START "
    u"COMMENTARY^^\"";
// The "%s" is the place Replace1 fills with the person the list is for.
const UnicodeString kActionItemsPrompt =
    u"  Review this text and come up with a list of action-items for %s. Respond only\n  with the list in "
    u"plain-text. "
    u" Do not add any commentary. Put each action item on\n  a new line. Start each action item with an "
    u"asterisk (*) "
    u"so that a computer can parse it.";
const UnicodeString kLinksPrompt =
    u"  Review this HTML text and extract all UNIQUE hyperlinks. Respond only\n  with the list in "
    u"plain-text.  Do not "
    u"add any commentary. Put each link on\n  a new line.  Following each link, include a SPACE ( ) and then "
    u"description\n  if available. Precede each link (*) so that I know you understand the\n  formatting and "
    u"a "
    u"computer can parse it.";
const UnicodeString kStitchPrompt =
    u"  The following text was stiched together from multiple sources and may\n  have some abrupt breaks, "
    u"repeats or "
    u"inconsistencies.\n  Please keep it in-tact as much as possible, but fix any stiching artifacts.\n  "
    u"Respond "
    u"only with the text, do not add commentary or chat with me.";
const UnicodeString kFileItPrompt =
    u"Given the following text.  Craft a descriptive filename for windows.\nThe file should be without a "
    u"path or "
    u"drive letter and have a .txt extension.\nPreceede your filename with ^^ANSWER^^.  No jibber jabber, "
    u"just give "
    u"me the answer. The Content Follows:";
const UnicodeString kPlainTextPartialPrompt =
    u"  Review this partial HTML text and extract the relevant text into a coherent text format. Respond "
    u"only\n  with "
    u"plain-text.  Do not add any commentary. You can ignore irrelevant text\n  like menu items and scripts, "
    u"leaving "
    u"just the \"meat\" of what the HTML page\n  is communicating. Preserve the hyperlinks in the text, "
    u"remove other "
    u"tags, ignore hyperlinks that call javascript functions\n  Respond only with the text, do not add "
    u"commentary or "
    u"chat with me.";

// A null holder and a holder without a list both give an empty string, so callers can pass on what
// the history returns without testing it.
UnicodeString ListText(const IPtr<IHolder<TStringList>>& list) {
  return list && list->o() ? list->o()->GetText() : UnicodeString();
}

// Returns what follows the first occurrence of the marker. An empty result has two meanings,
// marker absent or nothing behind it, so a caller that must tell them apart searches for the
// marker itself, as Marked does.
UnicodeString After(const UnicodeString& s, const UnicodeString& marker) {
  const size_t at = s.find(marker);
  return at == UnicodeString::npos ? UnicodeString() : s.substr(at + marker.size());
}

// Fills in the first "%s" only and does not scan the inserted text, so a "%s" inside the name
// stays as it is. A plain search is used rather than a formatter, so other percent signs in the
// text need no escaping.
UnicodeString Replace1(UnicodeString text, const UnicodeString& with) {
  const size_t at = text.find(u"%s");
  if (at != UnicodeString::npos) text.replace(at, 2, with);
  return text;
}

// Being noreturn, this lets the tools end on the call without a return statement behind it.
[[noreturn]] void GiveUp(const UnicodeString& tool) {
  throw ECritical(u"GPT did not mark its answer for " + tool + u" after " +
                  IntToStr(Int64(TGPTTools::MaxToolAttempts)) + u" attempts, abort.");
}

}  // namespace

UnicodeString TGptLayerResult::Said() const {
  UnicodeString out;
  for (const UnicodeString* s : {&Summary, &AfterSummary, &Text, &Answer}) {
    if (s->empty()) continue;
    if (!out.empty()) out += u"\n";
    out += *s;
  }
  return out;
}

// The line feed is added even when one side is empty: "" + "x" gives "\nx". Ok is an and of both
// sides, so a running total must start with Ok set to true, because a default result would hold it
// at false.
TGptLayerResult operator+(const TGptLayerResult& a, const TGptLayerResult& b) {
  TGptLayerResult r;
  r.Ok = a.Ok && b.Ok;
  r.Summary = a.Summary + u"\n" + b.Summary;
  r.AfterSummary = a.AfterSummary + u"\n" + b.AfterSummary;
  r.Text = a.Text + u"\n" + b.Text;
  r.Answer = a.Answer + u"\n" + b.Answer;
  r.Complete = a.Complete && b.Complete;
  return r;
}

IPtr<IHolder<TStatefulChatClient>> TCodelessClass::NewGPT() const {
  auto c = TStatefulChatClient::CreateH(u"");
  // A model without hosts counts as not chosen; the client then keeps the state it was created
  // with.
  if (!Model.Hosts.empty()) c->o()->SetModel(Model);
  return c;
}

// Sends the same material up to attempts times and stops at the first reply that holds both
// markers in order. The verdict goes to accepted, while the return value is the last reply cut up
// as far as its markers allow, so the caller decides whether a badly marked reply is an error or
// still of use.
TGptLayerResult TGPTTools::Marked(const TChatHistory& history, const UnicodeString& prompt, int attempts,
                                  bool bounded, bool& accepted) {
  accepted = false;
  TGptLayerResult result;
  // Rendered once outside the loop, because every attempt sends the same conversation.
  const UnicodeString material = ListText(history.ToStringListH());
  for (int attempt = 0; attempt < attempts; ++attempt) {
    // Starts each attempt from empty fields, so nothing of a rejected reply is left in the next
    // result.
    result = {};
    auto c = NewGPT();
    c->o()->Clear();
    UnicodeString system = prompt;
    // From the second request on, the model is told how often it has failed; attempt equals the
    // number of rejected replies, so the third request says 2 times. Only Learned asks for this
    // reminder.
    if (bounded && attempt > 0)
      system += u"\nYOU HAVE FAILED TO ANSWER THIS: " + IntToStr(Int64(attempt)) +
                u" times in the past. FOLLOW the FORMAT INSTRUCTIONS";
    c->o()->SetSystemPrompt(system);
    c->o()->Temperature = 0.33f;
    c->o()->TopP = 0.1f;
    c->o()->AddChat(TChatHistoryRecord::Nu(u"user", material));
    result.History = history;
    const UnicodeString answer = c->o()->SubmitSimple();
    // AfterSummary keeps the whole tail, marker and answer included. A reply "x^^START
    // SUMMARY^^S^^START ANSWER^^A" gives AfterSummary "S^^START ANSWER^^A", Summary "S" and Answer
    // "A".
    result.AfterSummary = After(answer, SummaryMarker);
    if (answer.find(SummaryMarker) != UnicodeString::npos) {
      // The search runs in the tail, so an answer marker standing before the summary marker does
      // not cut the summary. Without an answer marker the whole tail is the summary and Answer
      // stays empty.
      const size_t a = result.AfterSummary.find(AnswerMarker);
      result.Summary = a == UnicodeString::npos ? result.AfterSummary : result.AfterSummary.substr(0, a);
      result.Answer =
          a == UnicodeString::npos ? UnicodeString() : result.AfterSummary.substr(a + AnswerMarker.size());
    }
    // Ok says only that a request came back; whether the markers were right is told by accepted.
    result.Ok = true;
    // Compares the first occurrence of each marker in the whole reply. A reply that names the
    // answer marker before the summary marker is rejected even if a second answer marker follows
    // later.
    const size_t s = answer.find(SummaryMarker), a = answer.find(AnswerMarker);
    if (s != UnicodeString::npos && a != UnicodeString::npos && s < a) {
      accepted = true;
      return result;
    }
  }
  return result;
}

TGptLayerResult TGPTTools::Summarize(const TChatHistory& history) {
  bool accepted;
  TGptLayerResult r = Marked(history, kSummarizePrompt, MaxToolAttempts, false, accepted);
  // A rejected result is dropped here and the tool raises, so a caller that gets a result can rely
  // on both markers having been found.
  if (accepted) return r;
  GiveUp(u"Summarize");
}

TGptLayerResult TGPTTools::Takeaways(const TChatHistory& history) {
  bool accepted;
  TGptLayerResult r = Marked(history, kTakeawaysPrompt, MaxToolAttempts, false, accepted);
  if (accepted) return r;
  GiveUp(u"Takeaways");
}

TGptLayerResult TGPTTools::Learned(const TChatHistory& history) {
  bool accepted;
  // The verdict is ignored on purpose of the interface: after the last attempt the caller gets
  // that reply with Ok true, and Summary or Answer may be empty.
  return Marked(history, kLearnedPrompt, LearnedAttempts, true, accepted);
}

// Differs from Marked in its material, the narrative form of the history, and in needing one
// marker. What the model wrote before the marker goes to Text and the commentary behind it to
// Summary.
TGptLayerResult TGPTTools::Clarify(const TChatHistory& history) {
  const UnicodeString material = ListText(history.ToNarrativeStringListH());
  for (int attempt = 0; attempt < MaxToolAttempts; ++attempt) {
    TGptLayerResult result;
    auto c = NewGPT();
    c->o()->Clear();
    c->o()->SetSystemPrompt(kClarifyPrompt);
    c->o()->Temperature = 0.33f;
    c->o()->TopP = 0.1f;
    c->o()->AddChat(TChatHistoryRecord::Nu(u"user", material));
    result.History = history;
    const UnicodeString answer = c->o()->SubmitSimple();
    const size_t at = answer.find(CommentaryMarker);
    result.Ok = true;
    // Without the marker the reply is dropped and the next attempt starts with a new client and a
    // new result.
    if (at == UnicodeString::npos) continue;
    result.Text = answer.substr(0, at);
    result.Summary = answer.substr(at + CommentaryMarker.size());
    return result;
  }
  GiveUp(u"Clarify");
}

// The question and the conversation both travel in the system prompt and no user message is added.
// Only Text of the result is filled in, with the unparsed reply.
TGptLayerResult TGPTTools::AskFromChat(const TChatHistory& history, const UnicodeString& question,
                                       Single topP, Single temperature) {
  auto c = NewGPT();
  c->o()->SetSystemPrompt(u"  Review this text and Answer the following Question: " + question +
                          u"\nHere is the Text:\n" + ListText(history.ToNarrativeStringListH()));
  c->o()->TopP = topP;
  c->o()->Temperature = temperature;
  TGptLayerResult r;
  r.Text = c->o()->SubmitSimple();
  return r;
}

TGptLayerResult TGPTTools::OneShot(const UnicodeString& prompt, const UnicodeString& material) {
  auto c = NewGPT();
  c->o()->SetSystemPrompt(prompt);
  c->o()->Temperature = 0.33f;
  c->o()->TopP = 0.1f;
  // With empty material no user message is added, and the request consists of the system prompt
  // alone.
  if (!material.empty()) c->o()->AddChat(TChatHistoryRecord::Nu(u"user", material));
  TGptLayerResult r;
  r.Text = c->o()->SubmitSimple();
  return r;
}

TGptLayerResult TGPTTools::ActionItems(const UnicodeString& forWhom, const TChatHistory& history) {
  // The conversation goes with the prompt as the user message: without it the model has nothing to list.
  return OneShot(Replace1(kActionItemsPrompt, forWhom), ListText(history.ToNarrativeStringListH()));
}

TGptLayerResult TGPTTools::Links(const UnicodeString& html) {
  return OneShot(kLinksPrompt, html);
}

// Numbers the parts from 0 so the model can see the seams: {"a", "b"} becomes "PART 0\na\nPART
// 1\nb\n".
TGptLayerResult TGPTTools::Stitch(const std::vector<UnicodeString>& parts) {
  UnicodeString material;
  for (size_t k = 0; k < parts.size(); ++k)
    material += u"PART " + IntToStr(Int64(k)) + u"\n" + parts[k] + u"\n";
  return OneShot(kStitchPrompt, material);
}

TGptLayerResult TGPTTools::PlainText(const UnicodeString& html) {
  TGptLayerResult result;
  result.Ok = true;
  const UnicodeString plain = HTMLToPlainText(html);
  Int64 words = 0;
  // Counts blanks and line feeds rather than words: "one two" counts 1, and a single word without
  // either counts 0, which leads to the one-chunk case below.
  for (char16_t c : plain) words += (c == u' ' || c == u'\n') ? 1 : 0;
  std::vector<UnicodeString> lines;
  // A line feed at the very end adds no empty last line, because start then equals the size and
  // the loop stops; empty lines in between are kept. "a\n\nb\n" gives "a", "" and "b".
  for (size_t start = 0; start < plain.size();) {
    size_t end = plain.find(u'\n', start);
    if (end == UnicodeString::npos) end = plain.size();
    lines.push_back(plain.substr(start, end - start));
    start = end + 1;
  }
  if (words == 0) {
    // No words to measure by: the whole text is one chunk.
    return result + PlainTextPartial(plain);
  }
  // The more words the text has, the fewer lines go into a chunk: 50000 words give 2000 lines,
  // 100000 words give 1000. The zero case has to be handled before this division.
  const double perChunk = std::floor(2000.0 / (static_cast<double>(words) / 50000.0));
  // Above 100 million words the floor gives 0; raising it to 1 keeps the division on the next line
  // valid.
  const Int64 linesPerChunk = perChunk < 1 ? 1 : perChunk > 1e15 ? Int64(1e15) : static_cast<Int64>(perChunk);
  // The integer division drops the remainder, and the added chunk takes it: 5000 lines at 2000 a
  // chunk make 3 chunks of 2000, 2000 and 1000 lines, the last one bounded by the min below.
  const Int64 chunks = static_cast<Int64>(lines.size()) / linesPerChunk + 1;
  for (Int64 k = 0; k < chunks; ++k) {
    UnicodeString chunk;
    const Int64 from = k * linesPerChunk;
    const Int64 to = std::min<Int64>(from + linesPerChunk, static_cast<Int64>(lines.size()));
    for (Int64 i = from; i < to; ++i) chunk += lines[static_cast<size_t>(i)] + u"\n";
    result = result + PlainTextPartial(chunk);
  }
  return result;
}

TGptLayerResult TGPTTools::FileIt(const UnicodeString& /*text*/) {
  NewGPT()->o()->SetSystemPrompt(kFileItPrompt);
  throw ENotImplemented(u"not implemented");
}

TGptLayerResult TGPTTools::PlainTextPartial(const UnicodeString& /*html*/) {
  NewGPT()->o()->SetSystemPrompt(kPlainTextPartialPrompt);
  throw ENotImplemented(u"not implemented");
}

TGptLayerResult TGPTTools::Stitch(const UnicodeString& /*text*/) {
  NewGPT()->o()->SetSystemPrompt(kStitchPrompt);
  throw ENotImplemented(u"not implemented");
}

UnicodeString TGPTScriptCard::PromptLine() {
  throw ENotImplemented(u"not implemented");
}

TGPTScriptCard* TGPTScript::NewCard() {
  throw ENotImplemented(u"not implemented");
}

}  // namespace zp
