// The free-form conversation with its search and download tools.
#include "ai/clients/freeform_conversation.h"

#include "ai/clients/gpt_providers.h"
#include "ai/clients/ls_client.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"
#include "foundation/commands/anon_command.h"
#include "foundation/config/app_params.h"
#include "foundation/strings/html_url.h"
#include "net/http/cached_browser.h"
#include "net/http/gateway_settings.h"

namespace zp {

namespace {

const UnicodeString kSuffix = u"Answer directly or use a tool, if needed >";
const UnicodeString kRefusal =
    u"You cannot search anymore because you've already searched once. Answer directly now, without using a "
    u"tool.\r\n";

// Only s is raised to upper case, so the prefix must be passed in capitals. "search: cats" then
// matches "SEARCH:", and text shorter than the prefix never does.
bool StartsWithNoCase(const UnicodeString& s, UnicodeStringView prefix) {
  return s.size() >= prefix.size() && UpperCase(UnicodeStringView(s).substr(0, prefix.size())) == prefix;
}

// Why url may not be fetched for a model ("" when it may): only http and https, and loopback or
// link-local peers only when the setting allows them (checked again on every connection, redirects
// included, by the peer check).
UnicodeString DownloadRefusal(const UnicodeString& url) {
  // The address must come in trimmed, since a leading blank would fail the prefix test. The
  // returned words are set into a sentence for the model, "(not downloaded: ... may be fetched)",
  // so a new reason has to fit that wording.
  const UnicodeString lower = LowerCase(url);
  if (!lower.starts_with(u"http://") && !lower.starts_with(u"https://"))
    return u"only http and https addresses";
  return {};
}

bool AllowLocalDownloads() {
  // Only the exact text "1" allows it; a value such as "true" counts as no.
  return APGet(AIDownloadAllowLocalSetting, u"0") == u"1";
}

}  // namespace

void TFreeformAIconversation::Init() {
  TBetterObject::Init();
  Client = New<TStatefulChatClient>();
  Client->EnableTools();
}

// The conversation owns Client, although the pointer is public, so users of the class must not
// free it.
TFreeformAIconversation::~TFreeformAIconversation() {
  if (Client) Client->Free();
  Client = nullptr;
}

IPtr<IHolder<TFreeformAIconversation>> TFreeformAIconversation::CreateH() {
  return MakeHolder(New<TFreeformAIconversation>());
}

// With a console, the request runs as a command that the console watches while this call waits.
// Without one, it runs directly in the caller's thread.
UnicodeString TFreeformAIconversation::SubMitTwiddle() {
  if (!Console) return Client->SubmitSimple();
  UnicodeString reply;
  TStatefulChatClient* client = Client;
  TOwned<TAnonymousFunctionCommand> cmd(
      InlineProc([client, &reply] { reply = client->SubmitSimple(); }, true));
  Console->WatchCommand(cmd.get());
  // The command writes into the local variable reply by reference, so it must have finished before
  // reply is read or goes out of scope.
  cmd->WaitFor();
  return reply;
}

// A non-empty nextQuestion is asked once and the last reply is returned. If it is empty,
// askCallback supplies question after question until one is "q" in either case. When both are
// given, the callback serves only to choose the model.
UnicodeString TFreeformAIconversation::Converse(const UnicodeString& nextQuestion,
                                                const TAskCallback& askCallback) {
  if (nextQuestion.empty() && !askCallback)
    throw ECritical(u"must have value for either nextQuestion or askCallback");
  if (askCallback) {
    for (;;) {
      Int64 index = -1;
      // Asks again until the reply is the number of a table row; blank text, a word or -1 just
      // repeats the list. The range is tested on the 64-bit value before it is cast to an index.
      if (TryStrToInt64(Trim(askCallback(GPTP->ModelListPrompt())), index) && index >= 0 &&
          index < static_cast<Int64>(GPTP->Table.size())) {
        Client->SetModel(GPTP->Table[static_cast<size_t>(index)]);
        break;
      }
    }
  } else {
    // One row of the built-in table has exactly rating 0 and intelligence 69, so the search finds
    // it at distance 0.
    Client->SetModel(GPTP->FindModel(0, 69));
  }
  UnicodeString result;
  // These two flags last for the whole conversation, while the download count starts at 0 again
  // for each question.
  bool searched = false, refused = false;
  for (;;) {
    int downloads = 0;
    UnicodeString question = nextQuestion;
    if (question.empty()) question = askCallback(Client->DebugPrompt() + u">");
    if (LowerCase(question) == u"q") break;
    Client->AddChat(TChatHistoryRecord::Nu(u"user", question + u"\r\n" + kSuffix, u""));
    try {
      // Each tool result or refusal sets again to have the model asked once more; a reply without
      // a tool leaves it false and ends the round.
      for (bool again = true; again;) {
        again = false;
        Log(Client->DebugPrompt());
        const UnicodeString reply = SubMitTwiddle();
        result = reply;
        const bool isSearch = StartsWithNoCase(reply, u"SEARCH:");
        const bool isDownload = StartsWithNoCase(reply, u"DOWNLOAD:");
        // After a search, both tools are turned down. Before one, five downloads per question go
        // through and the sixth is refused. The first refusal gives the model another chance to
        // answer directly, and a further tool request then ends the round, which keeps the loop
        // finite.
        if ((searched && (isSearch || isDownload)) || (isDownload && downloads >= MaxDownloadsPerQuestion)) {
          if (refused) break;
          Client->AddChat(TChatHistoryRecord::Nu(u"user", kRefusal + question, u""));
          refused = again = true;
          continue;
        }
        if (isSearch) {
          // 7 is the length of "SEARCH:", as 9 is that of "DOWNLOAD:" below; both must change if a
          // prefix does.
          const UnicodeString terms = reply.substr(7);
          auto ls = TLSClient::CreateH(u"");
          UnicodeString text;
          auto lines = ls->o()->Research(terms, question, 20);
          for (NativeInt i = 0; i < lines->o()->GetCount(); ++i)
            text += (i ? u"\r\n" : u"") + lines->o()->GetStrings(i);
          Client->AddChat(TChatHistoryRecord::Nu(
              u"user", u"SEARCH SUCCESFUL! Results: " + text + u"\r\n" + question + u"\r\n" + kSuffix, u""));
          searched = again = true;
        } else if (isDownload) {
          const UnicodeString url = reply.substr(9);
          // Counted before the address is checked, so refused and failed downloads use up the
          // allowance too.
          ++downloads;
          Log(u"DOWNLOAD: " + url);
          const UnicodeString refusal = DownloadRefusal(Trim(url));
          UnicodeString content;
          if (!refusal.empty()) {
            Log(u"DOWNLOAD refused (" + refusal + u"): " + url);
            content = u"(not downloaded: " + refusal + u" may be fetched)";
          } else {
            if (!GCachedBrowser) throw ECritical(u"the unit HTTPCached is not started");
            THTTPLimits limits;
            const bool allowLocal = AllowLocalDownloads();
            // The setting is read once and captured by value, so one answer holds for every
            // connection of this download.
            limits.CheckPeer = [allowLocal](const UnicodeString& address) {
              return allowLocal || !IsLoopbackOrLinkLocalHost(LowerCase(address));
            };
            const THTTPResultsEx page = GCachedBrowser->Get(Trim(url), 1, 0, limits);
            content = HTMLToPlainText(page.Results.Content);
            if (page.Results.StatusCode() == 0 && !page.Results.Error.empty())
              Log(u"DOWNLOAD failed: " + page.Results.Error);
          }
          Client->AddChat(TChatHistoryRecord::Nu(
              u"user", u"DOWNLOAD SUCCESFUL! Results: " + content + u"\r\n" + question + u"\r\n" + kSuffix,
              u""));
          again = true;
        }
      }
    } catch (const Exception& e) {
      // A failure ends only the current question. In a dialogue the callback is asked for the next
      // one after the pause; with a single question, Converse returns the last reply it got, or
      // empty text if there was none.
      Log(e.Message());
      if (Pause)
        Pause(FailurePauseMs);
      else
        Sleep(FailurePauseMs);
    }
    if (!nextQuestion.empty()) break;
  }
  return result;
}

// Passes an empty question, so askCallback must be set or Converse raises ECritical. The console
// is only borrowed, while the holder frees the conversation on return.
void FreeformAIConv(const TAskCallback& askCallback, TConsole* console) {
  auto conv = TFreeformAIconversation::CreateH();
  conv->o()->Console = console;
  conv->o()->Converse(u"", askCallback);
}

}  // namespace zp
