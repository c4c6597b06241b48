#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "chat_fixture.h"
#include "foundation/strings/encoding.h"
#include "file_service_standin.h"
#include "kvnx_standin.h"
#include "support/http_test_peer.h"
#include "support/refusing_port.h"

namespace zp::test {
namespace {

using standin::ChatAnswer;
using standin::TChatReply;

// ---- rendering ----

TEST(ChatRequest, RendersTheTemplateForEachOptionSet) {
  auto h = TStatefulChatClient::CreateH(u"");
  TStatefulChatClient* c = h->o();
  c->SetModel(TModelHost::Nu(u"m1", 8192, {u"http://127.0.0.1:1"},
                             GPTOptions({gptMaxTokens, gptTemperature, gptTopp}), 0, 0, 1, 0.1f));
  c->Temperature = 0.02f;
  c->SetSystemPrompt(u"S");
  c->AddChat(TChatHistoryRecord::Nu(u"user", u"hi", u""));
  // The whole text is compared, including the blank lines that switched-off options leave behind.
  // The temperature 0.02 is written with three decimals as 0.020, and TopP, which nothing has set
  // yet, as 0.000.
  const UnicodeString golden =
      u"{\n    \"model\": \"m1\",\n    \"messages\": [\n              {\n            \"role\": \"system\",\n"
      u"            \"content\": \"S\"\n        },        {\n            \"role\": \"user\",\n            "
      u"\"content\": \"hi\"\n        }\n    ],\n          \"temperature\": 0.020,\n          \"top_p\": "
      u"0.000,\n"
      u"    \n    \n    \n    \"n\": 1,\n    \"stream\": false,\n    \"max_tokens\": 8192,\n    "
      u"\"presence_penalty\": 0,\n    \"frequency_penalty\": 0\n}";
  EXPECT_EQ(c->RenderJSONRequest(), golden);

  // Has lists fragments that must appear in the request, HasNot fragments that must not. The
  // fragments carry their line breaks and indentation, so the space round an option is checked
  // too, and in the service_tier row that includes the \r\n before the field.
  struct {
    TGPTOptions Options;
    Single Temperature, TopP;
    std::vector<const char16_t*> Has, HasNot;
  } rows[] = {
      {GPTOptions({gptTopp}),
       0.33f,
       0.33f,
       {u"\n          \"top_p\": 0.330,", u"],\n    \n"},
       {u"temperature", u"max_tokens"}},
      {GPTOptions({gptTemperature}), 0, 0, {u"\"temperature\": 0.000,"}, {u"top_p", u"max_tokens"}},
      {GPTOptions({gptServiceTier}),
       0,
       0,
       {u"\"frequency_penalty\": 0,\r\n      \"service_tier\": \"flex\"\n}", u"\"stream\": false,\n    \n"},
       {}},
      {GPTOptions({gptReasoningEffort, gptTools, gptToolChoice}),
       0,
       0,
       {u"\n    \"reasoning_effort\": \"high\",\n      \"tools\": [{ \"type\": \"web_search\" }],\n      "
        u"\"tool_choice\": \"auto\",\n"},
       {u"service_tier"}},
  };
  for (const auto& row : rows) {
    // m is a copy, so the changed options count only once SetModel has put it back. The client is
    // the same for all rows and keeps its prompt and history; each row overwrites the options and
    // both numbers.
    auto m = c->GetModel();
    m.Options = row.Options;
    c->SetModel(m);
    c->Temperature = row.Temperature;
    c->TopP = row.TopP;
    const UnicodeString body = c->RenderJSONRequest();
    for (auto* s : row.Has) EXPECT_NE(body.find(s), UnicodeString::npos) << StringToUTF8(s);
    for (auto* s : row.HasNot) EXPECT_EQ(body.find(s), UnicodeString::npos) << StringToUTF8(s);
  }
}

TEST(ChatRequest, MessagesPinnedPromptNamesAndEscaping) {
  auto h = TStatefulChatClient::CreateH(u"");
  TStatefulChatClient* c = h->o();
  c->SetModel(TModelHost::Nu(u"caf\u00E9/x", 10, {u"x"}, GPTOptions({gptTemperature}), 0, 0, 0, 0));
  c->PinPrompt(u"a");
  // The empty pin leaves no trace: "a", "" and "b" are sent as a\nb, with one line break and not
  // two.
  c->PinPrompt(u"");
  c->PinPrompt(u"b");
  // Holds a quote, both slashes, a tab, a control character and something that looks like a
  // placeholder of the template. The placeholder has to come out as typed, so message text must
  // not be expanded as part of the template.
  c->AddChat(TChatHistoryRecord::Nu(u"user", u"Y\u00E9s \"/\\\t\x01 $$$top_p$$$", u"Bob"));
  c->AddChat(TChatHistoryRecord::Nu(u"assistant", u"", u""));
  EXPECT_EQ(c->Count(), 1) << "a blank answer is not kept";
  const UnicodeString body = c->RenderJSONRequest();
  EXPECT_NE(body.find(u"\"model\": \"caf-/x\""), UnicodeString::npos) << "the name cleaned";
  EXPECT_NE(body.find(u"\"content\": \"\"\n"), UnicodeString::npos) << "empty system prompt still sent";
  EXPECT_NE(body.find(u"\"role\": \"user\",\n            \"content\": \"a\\nb\""), UnicodeString::npos);
  EXPECT_NE(body.find(u"\"content\": \"Bob says:Y\\u00E9s \\\"\\/\\\\\\t\\u0001 $$$top_p$$$\""),
            UnicodeString::npos);
  EXPECT_EQ(c->RenderJSONRequestUTF8(), StringToUTF8(body)) << "the bytes the HTTP transport sends";
  // The system message first, the pinned prompt second, then the history.
  EXPECT_LT(body.find(u"\"system\""), body.find(u"\"a\\nb\""));
  EXPECT_LT(body.find(u"\"a\\nb\""), body.find(u"Bob says:"));
}

// Message texts are escaped several characters at a time where the processor allows: every character
// that needs escaping, and the neighbours of the ranges that do not, at each place in a run and in texts
// longer than the renderer's buffer, come out as the JSON storage escaping writes them.
TEST(ChatRequest, EscapesEveryCharacterWhereverItStands) {
  // The characters with short escapes, both ends of the control range, the neighbours of the
  // printable range, and then wider values, among them half of a surrogate pair.
  const char16_t special[] = {u'"', u'/', u'\\', u'\b', u'\t', u'\n', u'\f',  u'\r',  0x01,
                              0x1F, u' ', u'~',  0x7F,  0x80,  0xE9,  0x2014, 0xD83D, 0xFFFF};
  std::vector<UnicodeString> texts = {u"", u"plain text without any escape", UnicodeString(3000, u'x')};
  for (char16_t c : special)
    for (size_t at = 0; at < 18; ++at) {
      // Places 0 to 17 in a text of 24 cross the boundaries after 8 and after 16 characters. The
      // shortened copy puts the same character at the very end of its text. With 18 characters
      // that makes 18 * 18 * 2 = 648 texts.
      UnicodeString t(24, u'a');
      t[at] = c;
      texts.push_back(t);
      texts.push_back(t.substr(0, at + 1));
    }
  UnicodeString mixed;
  // Escaped characters alternate with plain runs, over a text of several thousand characters.
  for (int i = 0; i < 400; ++i)
    mixed += UnicodeString(1, special[i % std::size(special)]) + u"Halo " + IntToStr(i);
  texts.push_back(mixed);
  // Each line break becomes two characters, so the escaped text is twice as long as its source; a
  // length reckoned from the source would fall short.
  texts.push_back(UnicodeString(2000, u'\n'));

  auto h = TStatefulChatClient::CreateH(u"");
  TStatefulChatClient* c = h->o();
  c->SetModel(TModelHost::Nu(u"m", 10, {u"x"}, GPTOptions({}), 0, 0, 0, 0));
  for (const auto& text : texts) {
    c->SetSystemPrompt(text);
    const UnicodeString body = c->RenderJSONRequest();
    // The fragment runs from the field's name to the closing brace, so a text that is cut short or
    // has something added does not match. JSEscape is the reference for the escaping.
    const UnicodeString expected = u"\"content\": \"" + JSEscape(text) + u"\"\n        }";
    EXPECT_NE(body.find(expected), UnicodeString::npos) << StringToUTF8(JSEscape(text));
    EXPECT_EQ(c->RenderJSONRequestUTF8(), StringToUTF8(body));
  }
}

// The UTF-8 request keeps each message's rendering and the text around the history from the call
// before; a history or a setting changed in place in any way is sent as it now is.
TEST(ChatRequest, AHistoryChangedBetweenCallsIsSentAsItNowIs) {
  auto h = TStatefulChatClient::CreateH(u"");
  TStatefulChatClient* c = h->o();
  c->SetModel(
      TModelHost::Nu(u"m", 10, {u"x"}, GPTOptions({gptMaxTokens, gptTemperature, gptTopp}), 0, 0, 0, 0));
  for (int i = 0; i < 6; ++i) c->AddChat(TChatHistoryRecord::Nu(u"user", u"line " + IntToStr(i), u""));
  // The live list, not a copy: edits made through it bypass the client's methods, so the client is
  // not told of them and has to notice them itself.
  auto& items = c->History.Items;
  // The edits add up, each working on what the earlier ones left, so their order matters: those
  // that use items[4] need the first six lines still there. The empty first edit checks a plain
  // repeat. Pairs such as "Ann" and "Bob" or "pinned" and "pinnee" have equal lengths, so
  // comparing lengths alone would miss the change.
  const std::function<void()> edits[] = {
      [] {},
      [&] { items[2].Content = u"line 2\nedited"; },
      [&] { items[2].Content = u"line 2\nedits"; },  // same length, other text
      [&] { items[3].Role = u"assistant"; },
      [&] { items[4].Name = u"Ann"; },
      [&] { items[4].Name = u"Bob"; },
      [&] { items.erase(items.begin()); },
      [&] { items.insert(items.begin() + 1, TChatHistoryRecord::Nu(u"user", u"inserted", u"")); },
      [&] { items.pop_back(); },
      [&] { c->AddChat(TChatHistoryRecord::Nu(u"assistant", u"3", u"")); },
      [&] { c->LimitGPTResponsesToSingleLine(); },
      [&] { c->Model.Name = u"m\u00E2\u20AC\u201D2"; },
      [&] { c->SetSystemPrompt(u"other \"system\""); },
      [&] { c->History.PinnedPrompt = u"pinned"; },
      [&] { c->History.PinnedPrompt = u"pinnee"; },
      [&] { c->Temperature = 0.5f; },
      [&] { c->Temperature = -0.0f; },
      [&] { c->TopP = 0.25f; },
      [&] { c->MaxTokens = 77; },
      [&] {
        c->Model.Options = GPTOptions({gptTools, gptServiceTier});
      },
      [&] { c->Clear(); },
  };
  for (size_t i = 0; i < std::size(edits); ++i) {
    edits[i]();
    // One client goes through all edits, so each UTF-8 call can meet what the call before it kept.
    // RenderJSONRequest gives the text to compare with.
    EXPECT_EQ(c->RenderJSONRequestUTF8(), StringToUTF8(c->RenderJSONRequest())) << "after edit " << i;
  }
}

TEST(ChatHistory, ListsLimitAndCopies) {
  auto h = TStatefulChatClient::CreateH(u"k");
  TStatefulChatClient* c = h->o();
  c->History.SelfName = u"Zed";
  c->AddChat(TChatHistoryRecord::Nu(u"assistant", u"first\nline two", u""));
  c->AddChat(TChatHistoryRecord::Nu(u"system", u"hidden", u""));
  c->AddChat(TChatHistoryRecord::Nu(u"user", u"u1", u"Zed"));
  c->AddChat(TChatHistoryRecord::Nu(u"assistant", u"a1\r\na2", u"Ann"));
  // The system message is left out of the list, a message without a name stands without a prefix,
  // and the name equal to SelfName gets "(you)". The line break inside the last message stays as
  // it was written.
  EXPECT_EQ(c->History.ToNarrativeStringListH()->o()->GetText(),
            u"first\nline two\nZed (you) says: u1\nAnn says: a1\r\na2\n");
  // Cuts at the first line break and leaves no \r behind: "a1\r\na2" becomes "a1".
  c->LimitGPTResponsesToSingleLine();
  EXPECT_EQ(c->History.Items[0].Content, u"first\nline two") << "the first message is never cut";
  EXPECT_EQ(c->History.Items[3].Content, u"a1");
  c->Temperature = 0.2f;
  auto copy = c->CopyCreateH();
  EXPECT_EQ(copy->o()->ApiKey, u"k");
  // Four, since the system message that the narrative list leaves out is still part of the
  // history.
  EXPECT_EQ(copy->o()->Count(), 4);
  EXPECT_EQ(copy->o()->Model.Name, u"") << "the model is not copied";
  EXPECT_FALSE(c->History.HasDuplicateMessage());
  // Has the role and text of the third message but no name, so a different name does not keep two
  // messages from being duplicates.
  c->AddChat(TChatHistoryRecord::Nu(u"user", u"u1", u""));
  EXPECT_TRUE(c->History.HasDuplicateMessage());
}

// ---- over HTTP ----

TEST_F(ChatServerTest, AModelOfTheTableAnswersOverHTTPWithTheGatewayKey) {
  // The reply carries a think block and blanks round the answer. Both must be gone from the
  // returned text and also from the history, since the history is sent with the next request.
  Server.Answer("<think>first I ponder\n</think>  42 ");
  auto c = NewClient(u"own-key-of-the-client");
  c->o()->AddChat(TChatHistoryRecord::Nu(u"user", u"question", u""));
  EXPECT_EQ(c->o()->SubmitSimple(), u"42");
  EXPECT_EQ(c->o()->Count(), 2);
  EXPECT_EQ(c->o()->History.Items[1].Content, u"42");
  const auto reqs = Server.Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].Target, "/vantorel/api/lm/v1/chat/completions");
  // The client was made with a key of its own, yet this host receives the fixture's key, followed
  // by "#" and the name of the executable.
  EXPECT_EQ(reqs[0].Key, StringToUTF8(Key + u"#" + GetExeName()));
  TJSONHolder doc = StrToJSONH(std::string_view(reqs[0].Body));
  EXPECT_EQ(doc->o()->FindMember(u"model")->GetAsString(), u"tolvar-1.0-35b-mtp");
  EXPECT_EQ(doc->o()->FindMember(u"max_tokens")->GetAsString(), u"8192");

  // Another host gets the client's own key.
  auto m = c->o()->GetModel();
  // The same server under another path, which is enough for the client to treat it as another host
  // and send its own key.
  m.Hosts = {UTF8ToString(Server.URL("/other/lm"))};
  c->o()->SetModel(m);
  Server.Answer("plain");
  EXPECT_EQ(c->o()->SubmitSimple(), u"plain");
  EXPECT_EQ(Server.Requests().back().Key, StringToUTF8(u"own-key-of-the-client#" + GetExeName()));
}

// One client, calls one after another: each call sends the request as it now stands and reads only its
// own answer, however long the call before it was, and however it ended.
TEST_F(ChatServerTest, EachCallOfAClientReadsOnlyItsOwnAnswer) {
  auto c = NewClient();
  // A long request and a longer answer come first, so anything left over from them would show in
  // the shorter calls that follow.
  c->o()->AddChat(TChatHistoryRecord::Nu(u"user", UnicodeString(3000, u'q'), u""));
  const std::string longAnswer(20000, 'a');
  Server.Answer(longAnswer);
  EXPECT_EQ(c->o()->SubmitSimple(), UTF8ToString(longAnswer));
  // The status is 200, so the failure has to be found in the body and not in the HTTP status.
  Server.Reply({200, "{\"error\":\"quota\"}", 0});
  try {
    c->o()->SubmitSimple();
    ADD_FAILURE() << "no failure";
  } catch (const EChatTransport& e) {
    EXPECT_EQ(e.Message(),
              u"No \"choices\" in response - likely API error: {\"error\":\"quota\"}\n odd JSON "
              u"result: {\"error\":\"quota\"}\n");
  }
  c->o()->AddChat(TChatHistoryRecord::Nu(u"user", u"short", u""));
  // Rendered before the call, because a successful call adds its answer to the history and so
  // changes what would be rendered.
  const std::string expected = c->o()->RenderJSONRequestUTF8();
  Server.Answer("b");
  EXPECT_EQ(c->o()->SubmitSimple(), u"b");
  const auto reqs = Server.Requests();
  ASSERT_EQ(reqs.size(), 3u);
  // The failed call in between must leave nothing behind, neither in the request nor in the
  // history.
  EXPECT_EQ(reqs[2].Body, expected);
  EXPECT_EQ(Messages(reqs[2].Body).size(), 4u) << "system, question, long answer, short";
}

TEST_F(ChatServerTest, AnswersThatAreNoAnswersFailWithTheRawText) {
  // Transport tells which exception is expected: EChatTransport, or another Exception for a reply
  // that has choices but no content. Where Message is null, the full wording is left open and only
  // the general checks below apply.
  struct {
    const char* Name;
    TChatReply Reply;
    bool Transport;
    const char16_t* Message;
  } rows[] = {
      {"no choices",
       {200, "{\"error\":\"quota\"}", 0},
       true,
       u"No \"choices\" in response - likely API error: {\"error\":\"quota\"}\n odd JSON result: "
       u"{\"error\":\"quota\"}\n"},
      {"empty choices", {200, "{\"choices\":[]}", 0}, true, nullptr},
      {"not JSON", {200, "<html>busy</html>", 0}, true, nullptr},
      {"429", {429, "{\"error\":\"slow down\"}", 0}, true, nullptr},
      {"500", {500, "oops", 0}, true, nullptr},
      {"no content", {200, "{\"choices\":[{\"message\":{}}]}", 0}, false, nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    // The recorded requests are cleared and the client is made anew for each row, so the counts at
    // the end of the loop belong to that row alone.
    Server.ClearRequests();
    Server.Reply(row.Reply);
    auto c = NewClient();
    c->o()->AddChat(TChatHistoryRecord::Nu(u"user", u"q", u""));
    try {
      c->o()->SubmitSimple();
      // Reached only when the call returns; without it a row that raises nothing would skip every
      // check in the handlers.
      ADD_FAILURE() << "no failure";
    } catch (const EChatTransport& e) {
      EXPECT_TRUE(row.Transport);
      if (row.Message) EXPECT_EQ(e.Message(), row.Message);
      // The server's own words have to be in the message, whatever the kind of failure.
      EXPECT_NE(e.Message().find(UTF8ToString(row.Reply.Body)), UnicodeString::npos);
      if (row.Reply.Status != 200)
        EXPECT_NE(e.Message().find(u"HTTP " + IntToStr(row.Reply.Status)), UnicodeString::npos);
    } catch (const Exception& e) {
      // The handler above takes EChatTransport, so every other Exception ends here, and a row that
      // expected a transport failure fails with the message it got.
      EXPECT_FALSE(row.Transport) << StringToUTF8(e.Message());
      EXPECT_NE(e.Message().find(u" odd JSON result: "), UnicodeString::npos);
    }
    EXPECT_EQ(c->o()->Count(), 1) << "the history is left as it was";
    EXPECT_EQ(Server.ChatCount(), 1u) << "one request per call";
  }
}

TEST_F(ChatServerTest, DeadPeersFailWithinTheTimeOutAndTheKeyStaysOutOfTheLog) {
  TRefusingPort refusing;
  // Accepts the request and then says nothing, so only the client's time-out can end the call.
  TRawPeer silent([](const std::string&) { return std::string(); });
  silent.StallAfterAnswer();
  TRawPeer endless([](const std::string&) {
    // A valid status line and the start of a JSON list, without a Content-Length; the body then
    // goes on without end.
    return std::string("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n{\"choices\":[");
  });
  endless.SendWithoutEnd();
  // The silent server gets a short time-out because the call has to wait it out. The endless
  // sender gets 120000 ms, which leaves room for the size cap to end the call first.
  struct {
    const char* Name;
    UnicodeString Host;
    TRawPeer* Peer;
    Int64 Timeout;
  } rows[] = {
      {"refused connection", u"http://127.0.0.1:" + IntToStr(refusing.Port()), nullptr, 20000},
      {"silent server", silent.URL(""), &silent, 1500},
      {"endless sender", endless.URL(""), &endless, 120000},
  };
  // Set up before the first call, so the check after the loop covers the log lines of all three
  // rows.
  TLogCapture log;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    auto c = TStatefulChatClient::CreateH(Key);
    c->o()->SetModel(TModelHost::Nu(u"m", 10, {row.Host}, 0, 0, 0, 0, 0));
    c->o()->TimeoutMs = row.Timeout;
    c->o()->AddChat(TChatHistoryRecord::Nu(u"user", u"q", u""));
    const auto start = std::chrono::steady_clock::now();
    UnicodeString message;
    try {
      c->o()->SubmitSimple();
      ADD_FAILURE() << "no failure";
    } catch (const EChatTransport& e) {
      message = e.Message();
    }
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // The allowance of 60000 ms on top keeps a slow machine from failing the test: the silent
    // server may take up to 61.5 s although its time-out is 1.5 s.
    EXPECT_LT(took.count(), row.Timeout + 60000)
        << "bounded by the time-out or the size cap, not the default day";
    // Status 0 stands for a call that brought no complete answer, also for the endless sender,
    // which did send a 200 status line.
    EXPECT_NE(message.find(u"HTTP 0"), UnicodeString::npos) << StringToUTF8(message);
    EXPECT_EQ(message.find(Key), UnicodeString::npos);
    EXPECT_EQ(c->o()->Count(), 1);
    // A single request: the client does not try a dead peer again.
    if (row.Peer) EXPECT_EQ(row.Peer->Requests().size(), 1u);
    if (row.Peer)
      EXPECT_NE(row.Peer->Requests()[0].find(StringToUTF8(u"x-api-key: " + Key)), std::string::npos);
  }
  silent.Release();
  for (const auto& line : log.Lines()) EXPECT_EQ(line.find(Key), UnicodeString::npos) << StringToUTF8(line);
}

TEST_F(ChatServerTest, AKeyNeverTravelsInClearToAnotherHost) {
  auto c = TStatefulChatClient::CreateH(Key);
  // Plain HTTP to an address from a range reserved for documentation, so no real server is meant
  // to answer there.
  c->o()->SetModel(TModelHost::Nu(u"m", 10, {u"http://198.51.100.7/lm"}, 0, 0, 0, 0, 0));
  c->o()->TimeoutMs = 2000;
  TLogCapture log;
  // The text from MessageOf starts with the name of the exception's class; position 0 therefore
  // checks the type.
  EXPECT_EQ(MessageOf([&] { c->o()->Submit(); }).find(u"EChatTransport: "), 0u);
  // The log has to name the host, which also shows that the capture holds lines of this call,
  // before the loop looks for the key in them.
  EXPECT_TRUE(log.Contains(u"198.51.100.7"));
  for (const auto& line : log.Lines()) EXPECT_EQ(line.find(Key), UnicodeString::npos);
  // This client gets no SetModel call, so it has no host to send to and fails with a different
  // class than a broken connection does.
  auto none = TStatefulChatClient::CreateH(u"");
  EXPECT_EQ(MessageOf([&] { none->o()->Submit(); }).find(u"ECritical: "), 0u) << "no model host chosen";
}

// ---- over KVNX ----

class ChatOverKVNX : public ChatServerTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    // The chat server comes first, since the handler below answers through it, and Kvnx.Start()
    // comes last, so no call can arrive before the handler is in place.
    ChatServerTest::SetUp();
    Files = std::make_unique<standin::TFileServiceStandIn>(PathText(MakeTempDir("store")));
    Files->Streaming = GetParam();
    // Turns a call of the file service into the same request record the HTTP side keeps, so both
    // transports share one queue of replies and one list of requests.
    Files->SetAICompleteHandler([this](const UnicodeString& model, const UnicodeString& body) {
      standin::TChatServerRequest r;
      r.Transport = "kvnx";
      r.Model = StringToUTF8(model);
      r.Body = StringToUTF8(body);
      const TChatReply reply = Server.Complete(r);
      // The handler hands back nothing but a text, so a status other than 200 can be passed on
      // only as an exception.
      if (reply.Status != 200)
        throw Exception(u"stand-in chat server answered HTTP " + IntToStr(reply.Status));
      return UTF8ToString(reply.Body);
    });
    Kvnx.Start();
  }
  void TearDown() override {
    // The reverse of SetUp: the transport stops before the file service it was started with is
    // destroyed.
    Kvnx.Stop();
    Files.reset();
    ChatServerTest::TearDown();
  }
  std::unique_ptr<standin::TFileServiceStandIn> Files;
  standin::TKVNXStandIn Kvnx;
};

// Runs each test of the suite twice, named Legacy for false and Streaming for true.
INSTANTIATE_TEST_SUITE_P(Transports, ChatOverKVNX, ::testing::Values(false, true),
                         [](const auto& p) { return p.param ? "Streaming" : "Legacy"; });

TEST_P(ChatOverKVNX, TheFileServiceCarriesTheSameScript) {
  Server.Answer("kvnx says hello");
  // Queued behind the answer, so the first call gets the text and the second one the 500.
  Server.Reply({500, "down", 0});
  auto c = NewClient();
  auto m = c->o()->GetModel();
  // The "KVNX:" prefix in the host entry is what selects this transport; the rest of the model
  // stays as the fixture made it.
  m.Hosts = {u"KVNX:127.0.0.1:" + IntToStr(Kvnx.Port())};
  c->o()->SetModel(m);
  c->o()->Priority = 3;
  c->o()->AddChat(TChatHistoryRecord::Nu(u"user", u"over kvnx", u""));
  EXPECT_EQ(c->o()->SubmitSimple(), u"kvnx says hello");
  const auto reqs = Server.Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].Transport, "kvnx");
  EXPECT_EQ(reqs[0].Model, "tolvar-1.0-35b-mtp");
  EXPECT_EQ(Messages(reqs[0].Body).back(), "user: over kvnx");
  // The server's 500 crosses the file service as an exception and must still reach the caller as
  // EChatTransport, just as it does over HTTP.
  const UnicodeString failure = MessageOf([&] { c->o()->SubmitSimple(); });
  EXPECT_EQ(failure.find(u"EChatTransport: "), 0u) << StringToUTF8(failure);
  // The question and the first answer; the failed second call has added nothing.
  EXPECT_EQ(c->o()->Count(), 2);
}

}  // namespace
}  // namespace zp::test
