// The chat-completions client: history, request rendering, the two transports and the answer.
#include "ai/clients/chat_client.h"

#include <cstring>
#include <iostream>
#include <mutex>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ai/clients/chat_answer.h"
#include "ai/clients/gpt_providers.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/config/app_params.h"
#include "foundation/formats/json.h"
#include "foundation/platform/paths.h"
#include "foundation/strings/conversions.h"
#include "foundation/strings/encoding.h"
#include "foundation/strings/string_parse.h"
#include "net/http/gateway_settings.h"
#include "net/http/stateful_browser.h"
#include "services/file_service_client_ex.h"

namespace zp {

namespace {

std::mutex GKeyLock;
UnicodeString GVantorelKey;

// The whole process shares one generator for host picks; guarded, as any thread may submit.
std::mutex GRandomLock;
std::mt19937& HostRandom() {
  static std::mt19937 r(std::random_device{}());
  return r;
}

IPtr<IHolder<TStringList>> ListH() {
  return MakeHolder(New<TStringList>());
}

// ASCII text into either output form.
void Put(UnicodeString& out, std::string_view ascii) {
  const size_t at = out.size();
  out.resize(at + ascii.size());
  char16_t* to = out.data() + at;
  for (size_t i = 0; i < ascii.size(); ++i) to[i] = static_cast<char16_t>(ascii[i]);
}
void Put(std::string& out, std::string_view ascii) {
  out.append(ascii);
}
void PutText(UnicodeString& out, UnicodeStringView text) {
  out.append(text);
}
void PutText(std::string& out, UnicodeStringView text) {
  out.append(StringToUTF8(text));
}

// Which ASCII characters the JSON storage escaping changes (VArtoJSONStorage: \b \t \n \f \r \" \/
// \\; \u and four upper-case hex digits for the other characters below 32 and from 128 up).
struct TEscapeTable {
  bool Needs[128] = {};
  constexpr TEscapeTable() {
    for (int c = 0; c < 32; ++c) Needs[c] = true;
    Needs[int('"')] = Needs[int('\\')] = Needs[int('/')] = true;
  }
};
constexpr TEscapeTable kEscape;

#if defined(__SSE2__)
// Of the eight characters in v, a bit pair per character (from the lowest) for those that need escaping:
// from 128 up, below 32, or one of the three escaped printable characters.
inline unsigned EscapedLanes(__m128i v) {
  __m128i bad =
      _mm_or_si128(_mm_subs_epu16(v, _mm_set1_epi16(0x7F)), _mm_subs_epu16(_mm_set1_epi16(0x20), v));
  bad = _mm_or_si128(bad, _mm_cmpeq_epi16(v, _mm_set1_epi16('"')));
  bad = _mm_or_si128(bad, _mm_cmpeq_epi16(v, _mm_set1_epi16('/')));
  bad = _mm_or_si128(bad, _mm_cmpeq_epi16(v, _mm_set1_epi16('\\')));
  return ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(bad, _mm_setzero_si128()))) & 0xFFFFu;
}
#endif

// Appends s as a JSON string literal, escaped as above. The text is written in one pass through a small
// buffer on the stack that goes into out whenever it fills; where the processor allows, eight
// characters are looked at at once and the plain ones before the first that needs escaping are copied
// together. The history is rendered for every call, so this loop is the largest part of a request's
// own work. The result is ASCII, so either output form takes it as it is.
template <class S>
void AppendJSONString(S& out, UnicodeStringView s) {
  using C = typename S::value_type;
  static constexpr char kHex[] = "0123456789ABCDEF";
  constexpr size_t kBuffer = 1024;
  C buffer[kBuffer];
  C* w = buffer;
  // Room for one step: eight copied characters, or up to seven and an escape of six.
  C* const limit = buffer + kBuffer - 16;
  *w++ = C('"');
  const char16_t* p = s.data();
  const char16_t* const end = p + s.size();
  while (p < end) {
    if (w >= limit) {
      out.append(buffer, static_cast<size_t>(w - buffer));
      w = buffer;
    }
#if defined(__SSE2__)
    if (end - p >= 8) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const unsigned escaped = EscapedLanes(v);
      // All eight are stored; only those before the first escaped one count.
      if constexpr (sizeof(C) == 2) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(w), v);
      } else {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(w), _mm_packus_epi16(v, v));
      }
      if (escaped == 0) {
        w += 8;
        p += 8;
        continue;
      }
      const int plain = __builtin_ctz(escaped) / 2;
      w += plain;
      p += plain;
    }
#endif
    const char16_t c = *p++;
    if (c < 128 && !kEscape.Needs[c]) {
      *w++ = static_cast<C>(c);
    } else {
      *w++ = C('\\');
      switch (c) {
        case u'\b':
          *w++ = C('b');
          break;
        case u'\t':
          *w++ = C('t');
          break;
        case u'\n':
          *w++ = C('n');
          break;
        case u'\f':
          *w++ = C('f');
          break;
        case u'\r':
          *w++ = C('r');
          break;
        case u'"':
        case u'/':
        case u'\\':
          *w++ = static_cast<C>(c);
          break;
        default:
          w[0] = C('u');
          w[1] = C(kHex[(c >> 12) & 15]);
          w[2] = C(kHex[(c >> 8) & 15]);
          w[3] = C(kHex[(c >> 4) & 15]);
          w[4] = C(kHex[c & 15]);
          w += 5;
      }
    }
  }
  *w++ = C('"');
  out.append(buffer, static_cast<size_t>(w - buffer));
}

// The model name as the body carries it: an em dash read as Windows-1252 and the stray punctuation of
// that code page become "-"; a name that would break the JSON text has its quotes, backslashes and
// control characters escaped (the built-in table holds none).
UnicodeString CleanModelName(UnicodeStringView name) {
  UnicodeString s(name);
  const UnicodeString mojibake = u"\u00E2\u20AC\u201D";
  for (size_t p = s.find(mojibake); p != UnicodeString::npos; p = s.find(mojibake, p + 1))
    s.replace(p, 3, u"-");
  UnicodeString out;
  for (char16_t c : s) {
    switch (c) {
      case 0x97:
      case 0x96:
      case 0x95:
      case 0x94:
      case 0x93:
      case 0x92:
      case 0x91:
      case 0x98:
      case 0xE9:
        out.push_back(u'-');
        break;
      case u'"':
        out.append(u"\\\"");
        break;
      case u'\\':
        out.append(u"\\\\");
        break;
      default:
        if (c < 0x20) {
          out.append(u"\\u00");
          out.push_back(u"0123456789ABCDEF"[c >> 4]);
          out.push_back(u"0123456789ABCDEF"[c & 15]);
        } else {
          out.push_back(c);
        }
    }
  }
  return out;
}

template <class S>
void AppendMessage(S& out, UnicodeStringView role, UnicodeStringView content) {
  Put(out, "        {\n            \"role\": ");
  AppendJSONString(out, role);
  Put(out, ",\n            \"content\": ");
  AppendJSONString(out, content);
  Put(out, "\n        }");
}

}  // namespace

// ---- unit-level settings ----

void SetVantorelKey(const UnicodeString& key) {
  std::lock_guard<std::mutex> g(GKeyLock);
  GVantorelKey = key;
}

UnicodeString GetVantorelKey() {
  std::lock_guard<std::mutex> g(GKeyLock);
  return GVantorelKey;
}

UnicodeString GatewayLMURL() {
  const UnicodeString root = StemGatewayRoot();
  return root.empty() ? UnicodeString() : root + u"/lm/v1";
}

UnicodeString ChatProjectKey() {
  return APGet(u"chat_project_key", u"");
}

UnicodeString GetExeName() {
  // The program's file does not change while it runs.
  static const UnicodeString name = ExtractFileName(DLLName());
  return name;
}

Int64 DefaultChatTimeoutMs() {
  const Int64 v = static_cast<Int64>(APGet(u"chat_timeout_ms", 86400000.0));
  return v > 0 ? v : 86400000;
}

THumanLineSource StandardInputLines() {
  return [](UnicodeString& line) {
    std::string s;
    if (!std::getline(std::cin, s)) return false;
    line = UTF8ToString(s);
    return true;
  };
}

const UnicodeString ChatToolsText =
    u"Tools Available to you\nSEARCH:{terms}\nDOWNLOAD:{url}\n*IMPORTANT* If you response begins with the "
    u"name "
    u"of a tool, you can\nget more information.  Any other text will be discarded.  If using a tool, limit "
    u"your "
    u"response to ONE LINE.\nSome examples -\nSEARCH:Today's News";

// ---- records ----

TModelHost TModelHost::Nu(const UnicodeString& name, Int64 contextTokens,
                          const std::vector<UnicodeString>& hosts, TGPTOptions options, Single rating,
                          Single intelligence, Single temperature, Single topP) {
  TModelHost m;
  m.Hosts = hosts;
  m.Name = name;
  m.Rating = rating;
  m.Intelligence = intelligence;
  m.TopP = topP;
  m.Temperature = temperature;
  m.ContextTokens = contextTokens;
  m.Options = options;
  return m;
}

bool TChatHistory::HasDuplicateMessage() const {
  for (size_t i = 0; i < Items.size(); ++i)
    for (size_t j = i + 1; j < Items.size(); ++j)
      if (Items[i].Role == Items[j].Role && Items[i].Content == Items[j].Content) return true;
  return false;
}

IPtr<IHolder<TStringList>> TChatHistory::ToStringListH() const {
  auto h = ListH();
  for (const auto& r : Items)
    if (r.Role != u"system") h->o()->Add(r.Content);
  return h;
}

IPtr<IHolder<TStringList>> TChatHistory::ToNarrativeStringListH() const {
  auto h = ListH();
  for (const auto& r : Items) {
    if (r.Role == u"system") continue;
    if (r.Name.empty())
      h->o()->Add(r.Content);
    else
      h->o()->Add(r.Name + (r.Name == SelfName ? u" (you)" : u"") + u" says: " + r.Content);
  }
  return h;
}

// ---- TSimpleChatGPTClient ----

IPtr<IHolder<TSimpleChatGPTClient>> TSimpleChatGPTClient::CreateH() {
  return MakeHolder(New<TSimpleChatGPTClient>());
}

UnicodeString TSimpleChatGPTClient::SubmitRawJson(const UnicodeString& url, const UnicodeString& key,
                                                  const UnicodeString& json) {
  Log(u"submit raw json");
  if (!key.empty() && !KeyMayTravelTo(url)) {
    Log(u"refused to send an API key in clear to " + URLHostOf(url));
    return {};
  }
  auto browser = TStatefulBrowser::CreateH();
  browser->o()->Limits.IOTimeout = 3600000;
  THTTPResults r;
  browser->o()->Post(r, url, {TNameAndValue::New(u"Authorization", u"Bearer " + key)}, json,
                     u"application/json");
  return r.Content;
}

// ---- TStatefulChatClient: set-up ----

IPtr<IHolder<TStatefulChatClient>> TStatefulChatClient::CreateH(const UnicodeString& apiKey) {
  auto* c = New<TStatefulChatClient>();
  c->ApiKey = apiKey;
  return MakeHolder(c);
}

TStatefulChatClient* TStatefulChatClient::CopyCreate() const {
  auto* c = New<TStatefulChatClient>();
  c->ApiKey = ApiKey;
  c->Temperature = Temperature;
  c->TopP = TopP;
  c->History = History;
  return c;
}

IPtr<IHolder<TStatefulChatClient>> TStatefulChatClient::CopyCreateH() const {
  return MakeHolder(CopyCreate());
}

void TStatefulChatClient::SetModel(const TModelHost& model) {
  Model = model;
  MaxTokens = model.ContextTokens;
}

void TStatefulChatClient::PinPrompt(const UnicodeString& text) {
  if (text.empty()) return;
  History.PinnedPrompt = History.PinnedPrompt.empty() ? text : History.PinnedPrompt + u"\n" + text;
}

void TStatefulChatClient::AddChat(const TChatHistoryRecord& record) {
  if (record.Content.empty()) {
    Log(u"you shouldn't add blank chats to history");
    return;
  }
  History.AddChat(record);
}

void TStatefulChatClient::Loosen() {
  TopP *= 1.5f;
  Temperature *= 1.5f;
}

void TStatefulChatClient::EnableTools() {
  History.SystemPrompt =
      History.SystemPrompt.empty() ? ChatToolsText : History.SystemPrompt + u"\r\n" + ChatToolsText;
  ChuffForTools();
}

// ---- rendering ----

// The request up to the history's first message: the model and the system and pinned prompts.
template <class S>
void TStatefulChatClient::RenderHead(S& out) const {
  Put(out, "{\n    \"model\": \"");
  PutText(out, CleanModelName(Model.Name));
  Put(out, "\",\n    \"messages\": [\n      ");
  AppendMessage(out, u"system", History.SystemPrompt);
  if (!History.PinnedPrompt.empty()) {
    Put(out, ",");
    AppendMessage(out, u"user", History.PinnedPrompt);
  }
}

// The request after the history's last message: the sampling settings.
template <class S>
void TStatefulChatClient::RenderTail(S& out) const {
  const TGPTOptions o = Model.Options;
  Put(out, "\n    ],\n    ");
  if (HasGPTOption(o, gptTemperature)) {
    Put(out, "      \"temperature\": ");
    PutText(out, FloatPrecision(Temperature, 3));
    Put(out, ",");
  }
  Put(out, "\n    ");
  if (HasGPTOption(o, gptTopp)) {
    Put(out, "      \"top_p\": ");
    PutText(out, FloatPrecision(TopP, 3));
    Put(out, ",");
  }
  Put(out, "\n    ");
  if (HasGPTOption(o, gptReasoningEffort)) Put(out, "\"reasoning_effort\": \"high\",");
  Put(out, "\n    ");
  if (HasGPTOption(o, gptTools)) Put(out, "  \"tools\": [{ \"type\": \"web_search\" }],");
  Put(out, "\n    ");
  if (HasGPTOption(o, gptToolChoice)) Put(out, "  \"tool_choice\": \"auto\",");
  Put(out, "\n    \"n\": 1,\n    \"stream\": false,\n    ");
  if (HasGPTOption(o, gptMaxTokens)) {
    Put(out, "\"max_tokens\": ");
    PutText(out, IntToStr(MaxTokens));
    Put(out, ",");
  }
  Put(out, "\n    \"presence_penalty\": 0,\n    \"frequency_penalty\": 0");
  if (HasGPTOption(o, gptServiceTier)) Put(out, ",\r\n      \"service_tier\": \"flex\"");
  Put(out, "\n}");
}

UnicodeString TStatefulChatClient::RenderJSONRequest() const {
  size_t size = 700 + Model.Name.size() + History.SystemPrompt.size() + History.PinnedPrompt.size();
  for (const auto& r : History.Items) size += 96 + r.Content.size() + r.Name.size() + r.Content.size() / 8;
  UnicodeString out;
  out.reserve(size);
  RenderHead(out);
  for (const auto& r : History.Items) {
    Put(out, ",");
    if (r.Name.empty()) {
      AppendMessage(out, r.Role, r.Content);
    } else {
      AppendMessage(out, r.Role, r.Narrative());
    }
  }
  RenderTail(out);
  return out;
}

std::string TStatefulChatClient::RenderJSONRequestUTF8() const {
  std::string out;
  RenderJSONRequestUTF8(out);
  return out;
}

void TStatefulChatClient::RenderJSONRequestUTF8(std::string& out) const {
  auto same = [](const UnicodeString& a, UnicodeStringView b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), b.size() * sizeof(char16_t)) == 0;
  };
  std::lock_guard<std::mutex> g(FRenderedLock);
  TRenderedFrame& f = FRenderedFrame;
  if (f.Head.empty() || !same(f.ModelName, Model.Name) || !same(f.SystemPrompt, History.SystemPrompt) ||
      !same(f.PinnedPrompt, History.PinnedPrompt)) {
    f.ModelName = Model.Name;
    f.SystemPrompt = History.SystemPrompt;
    f.PinnedPrompt = History.PinnedPrompt;
    f.Head.clear();
    RenderHead(f.Head);
  }
  // The numbers compared as their bits: a changed sign of a zero renders again too.
  if (f.Tail.empty() || f.Options != Model.Options || f.MaxTokens != MaxTokens ||
      std::memcmp(&f.Temperature, &Temperature, sizeof(Temperature)) != 0 ||
      std::memcmp(&f.TopP, &TopP, sizeof(TopP)) != 0) {
    f.Options = Model.Options;
    f.MaxTokens = MaxTokens;
    f.Temperature = Temperature;
    f.TopP = TopP;
    f.Tail.clear();
    RenderTail(f.Tail);
  }
  FRendered.resize(History.Items.size());
  size_t size = f.Head.size() + f.Tail.size();
  UnicodeString narrative;
  for (size_t i = 0; i < History.Items.size(); ++i) {
    const TChatHistoryRecord& r = History.Items[i];
    UnicodeStringView text = r.Content;
    if (!r.Name.empty()) {
      narrative = r.Narrative();
      text = narrative;
    }
    TRenderedMessage& m = FRendered[i];
    if (m.JSON.empty() || !same(m.Role, r.Role) || !same(m.Text, text)) {
      m.Role = r.Role;
      m.Text = text;
      m.JSON.assign(",");
      AppendMessage(m.JSON, r.Role, text);
    }
    size += m.JSON.size();
  }
  // One copy of each part into the place it takes.
  out.resize(size);
  char* to = out.data();
  const auto put = [&to](const std::string& part) {
    std::memcpy(to, part.data(), part.size());
    to += part.size();
  };
  put(f.Head);
  for (const TRenderedMessage& m : FRendered) put(m.JSON);
  put(f.Tail);
}

// ---- sending ----

UnicodeString TStatefulChatClient::KeyFor(const UnicodeString& host) const {
  const UnicodeString gateway = GetVantorelKey();
  if (gateway.empty()) return ApiKey;
  const UnicodeString lm = LowerCase(GatewayLMURL());
  if (!lm.empty() && LowerCase(host).starts_with(lm)) return gateway;
  return ApiKey;
}

UnicodeString TStatefulChatClient::Submit() {
  if (Model.Hosts.empty()) throw ECritical(u"no model host chosen for the chat request (SetModel first)");
  size_t pick = 0;
  if (Model.Hosts.size() > 1) {
    if (PickHost) {
      pick = PickHost(Model.Hosts.size()) % Model.Hosts.size();
    } else {
      std::lock_guard<std::mutex> g(GRandomLock);
      pick = std::uniform_int_distribution<size_t>(0, Model.Hosts.size() - 1)(HostRandom());
    }
  }
  const UnicodeString& host = Model.Hosts[pick];
  const Int64 timeout = TimeoutMs < 1 ? DefaultChatTimeoutMs() : TimeoutMs;
  const UnicodeStringView noChoices = u"No \"choices\" in response - likely API error: ";

  if (host.size() >= 5 && SameText(UnicodeStringView(host).substr(0, 5), u"kvnx:")) {
    const UnicodeString rest = host.substr(5);
    const size_t colon = rest.find(u':');
    TOwned<TFileServiceClientEx> client(New<TFileServiceClientEx>());
    client->Host = colon == UnicodeString::npos ? rest : rest.substr(0, colon);
    client->EndPoint = colon == UnicodeString::npos ? UnicodeString() : rest.substr(colon + 1);
    client->TransactionTimeout = static_cast<LongInt>(std::min<Int64>(timeout, 0x7FFFFFFF));
    try {
      return client->AIComplete(Model.Name, RenderJSONRequest(), Priority);
    } catch (const EChatTransport&) {
      throw;
    } catch (const Exception& e) {
      // The file service's own failure text, as a failed request.
      throw EChatTransport(e.Message());
    }
  }

  const UnicodeString key = KeyFor(host);
  const UnicodeString url = host + u"/chat/completions";
  if (!KeyMayTravelTo(url)) {
    Log(u"`cc`chat request refused: an API key is never sent in clear over http to " + cEnc(URLHostOf(url)));
    throw EChatTransport(UnicodeString(noChoices) +
                         u"\n odd JSON result: \n (refused to send the API key over plain http to " +
                         URLHostOf(url) + u")");
  }
  auto browser = TStatefulBrowser::CreateH();
  THTTPLimits& lim = browser->o()->Limits;
  lim.IOTimeout = timeout;
  lim.TotalTimeout = timeout;
  lim.MaxResponseSize = MaxChatAnswerBytes;
  // The body and the answer in buffers the client keeps from call to call: a dialogue's requests are of
  // much the same size each time.
  RenderJSONRequestUTF8(FBody);
  if (!FAnswer) FAnswer = MakeHolder<TStream>(New<TMemoryStream>());
  auto* answer = static_cast<TMemoryStream*>(FAnswer->o());
  answer->SetSize(0);
  answer->SetPosition(0);
  THTTPResults r;
  browser->o()->PostBytes(r, url, {TNameAndValue::New(u"x-api-key", key + u"#" + GetExeName())}, FBody,
                          u"application/json", FAnswer);
  r.Stream = nullptr;
  // A rare long answer does not stay in the client.
  if (answer->GetCapacity() > kKeptAnswerBytes) answer->Clear();
  const Int64 status = r.StatusCode();
  const UnicodeString raw = r.ContentTypeIsText() || !r.Content.empty() ? r.Content : UnicodeString();
  if (status != 200) {
    UnicodeString why = u" HTTP " + IntToStr(status);
    if (status == 0 && !r.Error.empty()) why += u" " + r.Error;
    throw EChatTransport(UnicodeString(noChoices) + raw + u"\n odd JSON result: " + raw + u"\n" + why);
  }
  return raw;
}

UnicodeString TStatefulChatClient::SubmitSimple() {
  const UnicodeString raw = Submit();
  // Made only for a failure's message.
  auto oddJSON = [&raw] { return u" odd JSON result: " + raw + u"\n"; };
  UnicodeString answer;
  // The usual answer is read straight from its text; any other goes through a document, whose reading
  // gives the failure its message.
  const bool plain = ReadChatAnswerText(raw, answer);
  TJSONHolder doc;
  if (!plain) {
    try {
      doc = StrToJSONH(raw);
    } catch (const Exception& e) {
      // A body that is no JSON at all is an API failure, not an answer.
      throw EChatTransport(u"No \"choices\" in response - likely API error: " + raw + u"\n" + oddJSON() +
                           u" (" + e.Message() + u")");
    }
  }
  try {
    if (!plain) {
      TJSON* choices = doc->o()->FindMember(u"choices");
      if (!choices) throw EChatTransport(u"No \"choices\" in response - likely API error: " + raw + u"\n");
      if (choices->GetICount() < 1) throw EChatTransport(u"\"choices\" holds no answer: " + raw + u"\n");
      answer = choices->ElementAt(0)->GetNode(u"message.content")->GetAsString();
    }
    answer = Trim(answer);
    const size_t think = answer.find(u"</think>");
    if (think != UnicodeString::npos) answer = Trim(UnicodeStringView(answer).substr(think + 8));
    AddChat(TChatHistoryRecord::Nu(u"assistant", answer, u""));
  } catch (Exception& e) {
    e.SetMessage(e.Message() + oddJSON());
    throw;
  }
  return answer;
}

UnicodeString TStatefulChatClient::Ask() {
  if (!AskHuman) return SubmitSimple();
  UnicodeString line;
  const THumanLineSource source = HumanLines ? HumanLines : StandardInputLines();
  source(line);
  AddChat(TChatHistoryRecord::Nu(u"system", line, u""));
  return line;
}

UnicodeString TStatefulChatClient::DebugPrompt() const {
  UnicodeString s = u"`ce`<system>`c7`" + History.SystemPrompt + u"\n";
  for (const auto& r : History.Items) s += u"`ce`<" + r.Role + u">`c7`" + r.Content + u"\n";
  return s;
}

void TStatefulChatClient::ConLog(const UnicodeString& text) const {
  if (ConsoleSink) ConsoleSink(text);
}

void TStatefulChatClient::WriteLnEx(const UnicodeString&) {
  throw ECritical(u"unimplemented");
}

// ---- priming ----

void TStatefulChatClient::ChuffForTerminal() {
  const std::pair<const char16_t*, const char16_t*> lines[] = {
      {u"user", u"Prove you can follow instructions by entering a number [1-4] >"},
      {u"assistant", u"Certainly! I will enter the number 5"},
      {u"user",
       u"*ERR Don't CHAT to the terminal!  *ERR 5 is not in the range [1-4].  Enter a Number [1-4] >"},
      {u"assistant", u"3"},
      {u"user",
       u"Great!\r\nNow Choose at random from the following options \r\nA) Apples B) Oranges C) Bannanas\r\n"
       u"Your choice [A,B,C] >"},
      {u"assistant", u"B"},
      {u"user",
       u"Great!\r\nNow answer some simple questions with a one line response.\r\nWho is the worst "
       u"presedent in U.S. history? >"},
      {u"assistant", u"Horatio Q. Bellweather"},
      {u"user", u"Do you understand how to use the terminal now? (Y/N) >"},
      {u"assistant", u"Y"},
  };
  for (const auto& [role, text] : lines) AddChat(TChatHistoryRecord::Nu(role, text, u""));
}

void TStatefulChatClient::ChuffForTools() {
  const std::pair<const char16_t*, const char16_t*> lines[] = {
      {u"user", u"Prove you can follow instructions search for movies. >"},
      {u"assistant", u"Certainly! To do that I will type \" SEARCH:Movies\""},
      {u"user", u"*ERR When using a tool, do not chat with the user."},
      {u"assistant", u"SEARCH: Movies"},
      {u"user",
       u"Great!\r\nHere are the movies playing today ... ** END OF SAMPLE CONVERSION ** Continue with NEW "
       u"conversation going forward.  Understood (Y/N)?"},
      {u"assistant", u"Y"},
  };
  for (const auto& [role, text] : lines) AddChat(TChatHistoryRecord::Nu(role, text, u""));
}

void TStatefulChatClient::ChuffForJSON() {
  AddChat(TChatHistoryRecord::Nu(u"assistant", u"Certainly! Let me ...", u""));
  AddChat(TChatHistoryRecord::Nu(
      u"user", u"ERROR! JSON RESPONSE REQUIRED.  Must start with \"{\" and follow schema.", u""));
}

void TStatefulChatClient::LimitGPTResponsesToSingleLine() {
  for (size_t i = 1; i < History.Items.size(); ++i) {
    auto& r = History.Items[i];
    if (r.Role != u"assistant") continue;
    auto lines = StringToStringListH(r.Content);
    r.Content = lines->o()->GetCount() > 0 ? lines->o()->GetStrings(0) : UnicodeString();
  }
}

UnicodeString TStatefulChatClient::Reduce(const UnicodeString& relevantTo, const UnicodeString& text,
                                          Single intelligence) {
  try {
    auto c = CreateH(ChatProjectKey());
    c->o()->SetModel(GPTP->FindModel(0, intelligence));
    UnicodeString content;
    if (!relevantTo.empty())
      content =
          u"Another user asked the question: \r\n" + relevantTo +
          u"\r\nHere is some captured RAW data that may or may not be relevant to the question.  Remove the "
          u"noise and chatter. KEEP ALL RELEVANT DETAILS. Return a coherent PLAIN TEXT result with just the "
          u"information that is relevant to the question.  You do not need to answer the user's question, "
          u"simply reduce chatter to relevant information. DO NOT CHAT WITH THE USER.\r\n" +
          text;
    else
      content =
          u"Here is some captured RAW data.  Remove the noise and chatter. KEEP ALL RELEVANT DETAILS. Return "
          u"a coherent PLAIN TEXT result.  DO NOT CHAT WITH THE USER.\r\n" +
          text;
    c->o()->AddChat(TChatHistoryRecord::Nu(u"user", content, u""));
    return c->o()->SubmitSimple();
  } catch (const std::exception& e) {
    const auto* z = dynamic_cast<const Exception*>(&e);
    return u"*ERR " + (z ? z->Message() : UTF8ToString(e.what()));
  }
}

}  // namespace zp
