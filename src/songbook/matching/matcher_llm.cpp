// The matcher's language-model fall-back: a chat model picks one song of a candidate list for a karaoke
// file name, or narrows a long list to the songs that might match it.
#include "songbook/matching/matcher_llm.h"

#include <algorithm>
#include <limits>

#include "ai/clients/chat_client.h"
#include "ai/clients/gpt_providers.h"
#include "foundation/base/utf.h"
#include "foundation/strings/conversions.h"
#include "foundation/strings/string_parse.h"
#include "songbook/matching/neural_resolver.h"

namespace zp {

const UnicodeString MatcherTerminalPrompt =
    u"'You are sitting at a computer terminal.  The computer terminal will ask you questions.  Answer the "
    u"computer directly. Do not chat with the\nuser.  Any chat that falls outside of computer operation will "
    u"generate an ERROR and you will be fired from your job.";

namespace {

const UnicodeString kPickQuestion = u"Choose the songid best matches the following file name: ";
const UnicodeString kPickRule1 =
    u"If no songs match the filename, simply return -1. Return -1 if you are not ABSOLUTELY POSITIVE that "
    u"the "
    u"file name refers to the song.  Do not return any other text, Just a number";
const UnicodeString kPickRule2 =
    u"Returning a bad result will cause the system to misfile this track under the wrong artist, costing "
    u"millions of dollars to fix.";
const UnicodeString kPickRule3 =
    u"You need to be absolutely POSITIVE that you are filing this file under the correct artist, or return "
    u"-1 "
    u"to avoid making any mistakes. Use Caution or be fired!";
const UnicodeString kListHeading = u"Songid,Artist + Song";
const UnicodeString kListRule = u"----------------------";
const UnicodeString kNarrowQuestion =
    u"Below is a list of songids and known artist+song names. Repeat any songids containing that MIGHT match "
    u"the following file name, include each songid on a new line, do not include lines that are clearly "
    u"songs "
    u"that are different from the file name, the file names do not have to match exactly, but the songs they "
    u"represent must be exact: ";

IPtr<IHolder<TStatefulChatClient>> MatcherClient() {
  IPtr<IHolder<TStatefulChatClient>> c = TStatefulChatClient::CreateH(u"");
  c->o()->SetModel(GPTP->FindModel(0, 350));
  return c;
}

UnicodeString Lower(UnicodeString s) {
  for (auto& ch : s)
    if (ch >= u'A' && ch <= u'Z') ch = static_cast<char16_t>(ch - u'A' + u'a');
  return s;
}

}  // namespace

UnicodeString UnderscoreToSpace(const UnicodeString& text) {
  UnicodeString r = text;
  for (auto& c : r)
    if (c == u'_') c = u' ';
  return r;
}

UnicodeString CandidateListText(const std::vector<TQuickMatch>& matches) {
  UnicodeString r;
  for (size_t i = 0; i < matches.size(); ++i) {
    if (i) r += u"\n";
    r += IntToStr(matches[i].SongID) + u"," + matches[i].Name;
  }
  return r;
}

UnicodeString PickQuestion(const std::vector<TQuickMatch>& matches, const UnicodeString& fileName) {
  return kPickQuestion + fileName + u"\n" + kPickRule1 + u"\n" + kPickRule2 + u"\n" + kPickRule3 + u"\n" +
         kPickQuestion + fileName + u"\n" + kListHeading + u"\n" + kListRule + u"\n" +
         CandidateListText(matches);
}

UnicodeString NarrowQuestion(const std::vector<TQuickMatch>& matches, const UnicodeString& fileName) {
  return kNarrowQuestion + fileName + u"\n" + CandidateListText(matches);
}

bool TzpVospaBase::ResolveThroughLLM(const std::vector<TQuickMatch>& matches, const UnicodeString& fileName,
                                     Int64& songID, double topP) {
  songID = -1;
  if (matches.empty()) return false;
  try {
    IPtr<IHolder<TStatefulChatClient>> h = MatcherClient();
    TStatefulChatClient* c = h->o();
    c->TopP = static_cast<Single>(topP);
    c->SetSystemPrompt(MatcherTerminalPrompt);
    c->AddChat(TChatHistoryRecord::Nu(u"user", PickQuestion(matches, fileName)));
    const UnicodeString answer = c->SubmitSimple();
    if (!IsInteger(answer)) return false;
    songID = StrToIntOrDef(answer, -1);
    for (const TQuickMatch& m : matches)
      if (m.SongID == songID) return songID != -1;
    return false;
  } catch (const std::exception&) {
    return false;
  }
}

void TzpVospaBase::WittleMatchesPartLLM(std::vector<TQuickMatch>& kept, Int64 /*target*/,
                                        const std::vector<TQuickMatch>& matches,
                                        const UnicodeString& fileName, double /*topP*/) {
  if (matches.empty()) return;
  IPtr<IHolder<TStatefulChatClient>> h = MatcherClient();
  TStatefulChatClient* c = h->o();
  c->SetSystemPrompt(MatcherTerminalPrompt);
  c->AddChat(TChatHistoryRecord::Nu(u"user", NarrowQuestion(matches, fileName)));
  const UnicodeString answer = c->SubmitSimple();
  IPtr<IHolder<TStringList>> lines = StringToStringListH(answer);
  std::vector<UnicodeString> said;
  for (NativeInt i = 0; i < lines->o()->GetCount(); ++i) {
    const UnicodeString line = Lower(lines->o()->GetStrings(i));
    said.push_back(line);
    const size_t comma = line.find(u',');
    if (comma != UnicodeString::npos) said.push_back(line.substr(0, comma));
  }
  std::vector<TQuickMatch> out = matches;
  for (size_t k = out.size(); k-- > 0;) {
    const UnicodeString id = IntToStr(out[k].SongID);
    bool stays = false;
    for (const UnicodeString& s : said)
      if (s == id) {
        stays = true;
        break;
      }
    if (!stays) out.erase(out.begin() + static_cast<std::ptrdiff_t>(k));
  }
  kept = std::move(out);
}

void TzpVospaBase::WittleMatchesLLM(std::vector<TQuickMatch>& kept, Int64 target,
                                    std::vector<TQuickMatch> matches, const UnicodeString& fileName,
                                    double topP) {
  const size_t initial = matches.size();
  size_t previous = std::numeric_limits<size_t>::max();
  while (matches.size() != previous) {
    previous = matches.size();
    std::vector<TQuickMatch> survivors;
    for (size_t from = 0; from < matches.size(); from += static_cast<size_t>(WittleBatch)) {
      const size_t to = std::min(matches.size(), from + static_cast<size_t>(WittleBatch));
      const std::vector<TQuickMatch> batch(matches.begin() + static_cast<std::ptrdiff_t>(from),
                                           matches.begin() + static_cast<std::ptrdiff_t>(to));
      std::vector<TQuickMatch> part;
      WittleMatchesPartLLM(part, target, batch, fileName, topP);
      survivors.insert(survivors.end(), part.begin(), part.end());
      Log(fileName + u" wittle " + IntToStr(static_cast<Int64>(to)) + u" of " +
          IntToStr(static_cast<Int64>(matches.size())));
    }
    matches = std::move(survivors);
    Log(fileName + u" wittled down " + IntToStr(static_cast<Int64>(initial)) + u" to " +
        IntToStr(static_cast<Int64>(matches.size())));
    if (static_cast<Int64>(matches.size()) < target) break;
  }
  kept = std::move(matches);
}

}  // namespace zp
