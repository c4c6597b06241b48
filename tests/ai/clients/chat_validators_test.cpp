#include <gtest/gtest.h>

#include "ai/clients/chat_validators.h"
#include "chat_fixture.h"
#include "foundation/base/sysutils.h"
#include "foundation/strings/string_parse.h"

namespace zp::test {
namespace {

using standin::ChatAnswer;

TEST(ModelTable, FindModelPicksTheNearestEarliestRow) {
  struct {
    Single Rating, Intelligence;
    const char16_t* Name;
    Int64 Context;
  } rows[] = {
      {0, 350, u"tolvar-1.0-35b-mtp", 8192},
      {0, 400, u"qwenlocal", 8192},
      {0, 500, u"bestlocal", 8192},
      {0, 69, u"huihui-qwen3.8-27b-abliterated", 128000},
      {0, 0, u"llama-3.2-1b-instruct", 128000},
      {1, 70, u"qwen/qwen3-30b-a3b-thinking-2507", 128000},
      {0, 70, u"qwenlocal", 128000},
  };
  for (const auto& row : rows) {
    const TModelHost m = GPTP->FindModel(row.Rating, row.Intelligence);
    EXPECT_EQ(m.Name, row.Name) << row.Intelligence;
    EXPECT_EQ(m.ContextTokens, row.Context) << row.Intelligence;
    EXPECT_EQ(m.Options, 13);
  }
  const UnicodeString list = GPTP->ModelListPrompt();
  EXPECT_EQ(std::count(list.begin(), list.end(), u'\n'), 15);
  EXPECT_EQ(list.substr(0, list.find(u'\n')),
            u"`ce`0`cf`) intelligence: 70 qwen/qwen3-30b-a3b-thinking-2507@...");
  EXPECT_EQ(MessageOf([] { GPTP->RefreshModels(); }), u"ECritical: unimplemented");
}

// Asks through the scripted server: each row gives the answers in order and what the reader returns or
// raises, and the refusal it must have sent.
TEST_F(ChatServerTest, ReadersRefuseUntilTheAnswerFitsOrTheModelRepeatsItself) {
  struct {
    const char* Name;
    std::vector<std::string> Answers;
    std::function<UnicodeString(TStatefulChatClient&)> Read;
    const char16_t* Result;
    const char16_t* Refusal;  // the last user message of the last request, or nullptr
  } rows[] = {
      {"y",
       {"y"},
       [](auto& c) { return c.ReadBoolean(u"Ok") ? UnicodeString(u"true") : u"false"; },
       u"true",
       nullptr},
      {" Y ",
       {" Y "},
       [](auto& c) { return c.ReadBoolean(u"Ok") ? UnicodeString(u"true") : u"false"; },
       u"true",
       nullptr},
      {"Yes then N",
       {"Yes", "N"},
       [](auto& c) { return c.ReadBoolean(u"Ok") ? UnicodeString(u"true") : u"false"; },
       u"false",
       u"Ok (Y/N)>"},
      {"two lines",
       {"Y\nN", "Y"},
       [](auto& c) { return c.ReadBoolean(u"Ok") ? UnicodeString(u"true") : u"false"; },
       u"true",
       nullptr},
      {"7 then 3",
       {"7", "3"},
       [](auto& c) { return IntToStr(c.ReadIntRange(1, 5, u"Pick")); },
       u"3",
       nullptr},
      {"3000000000",
       {"3000000000", "4"},
       [](auto& c) { return IntToStr(c.ReadIntRange(1, 5, u"Pick")); },
       u"4",
       nullptr},
      {"float range",
       {"2.5", "0.75"},
       [](auto& c) { return FloatToStr(c.ReadFloatRange(0.5, 2, u"F")); },
       u"0.75",
       nullptr},
      {"empty string", {""}, [](auto& c) { return c.ReadString(u"Name"); }, u"", nullptr},
      {"case kept", {"  Mixed Case "}, [](auto& c) { return c.ReadString(u"Name"); }, u"Mixed Case", nullptr},
      {"repeat of three",
       {"Yes", "Yes"},
       [](auto& c) { return c.ReadBoolean(u"Ok") ? UnicodeString(u"true") : u"false"; },
       u"ECritical: GPT is hallucinating, abort.",
       nullptr},
      {"short repeats hit the cap",
       {"x", "x", "x", "x", "x", "x", "x", "x", "x"},
       [](auto& c) { return c.ReadBoolean(u"Ok") ? UnicodeString(u"true") : u"false"; },
       u"ECritical: GPT is hallucinating, abort.",
       nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    Server.ClearRequests();
    for (const auto& a : row.Answers) Server.Answer(a);
    auto c = NewClient();
    UnicodeString got;
    try {
      got = row.Read(*c->o());
    } catch (const Exception& e) {
      got = e.ClassName() + u": " + e.Message();
    }
    EXPECT_EQ(got, row.Result);
    if (row.Refusal)
      EXPECT_EQ(UTF8ToString(Messages(LastChatBody()).back()), u"user: " + UnicodeString(row.Refusal));
  }
  EXPECT_EQ(Server.ChatCount(), 8u) << "the cap stops after eight refused answers";
}

TEST_F(ChatServerTest, RefusalTextsAreTheTerminalsOwn) {
  Server.Answer("Yes");
  Server.Answer("Y");
  Server.Answer("7");
  Server.Answer("3000000000");
  Server.Answer("2");
  auto c = NewClient();
  EXPECT_TRUE(c->o()->ReadBoolean(u"Ok"));
  EXPECT_EQ(c->o()->ReadIntRange(1, 5, u"Pick"), 2);
  const auto m = Messages(LastChatBody());
  const std::vector<std::string> tail(m.end() - 8, m.end());
  EXPECT_EQ(m[3], "user: *ERR The only valid answers are \"Y\",\"N\"");
  const std::string pick = "user: Pick (expecting a INTEGER in range [1-5])>";
  EXPECT_EQ(tail,
            (std::vector<std::string>{
                "assistant: Y", pick, "assistant: 7",
                "user: *ERR (don't chat with terminal) your number was not in the range", pick,
                "assistant: 3000000000",
                "user: *ERR (don't chat with terminal) '3000000000' is not a valid integer value", pick}));
  EXPECT_EQ(c->o()->History.Items.back().Content, u"2");
  EXPECT_EQ(c->o()->History.Items[c->o()->Count() - 3].Content.find(
                u"*ERR (don't chat with terminal) '3000000000'"),
            0u);
}

TEST_F(ChatServerTest, EqualEarlierAnswersStopTheNextReaderAtItsFirstRefusal) {
  Server.Answer("Alpha");
  Server.Answer("Alpha");
  Server.Answer("nope");
  auto c = NewClient();
  EXPECT_EQ(c->o()->ReadString(u"One"), u"Alpha");
  EXPECT_EQ(c->o()->ReadString(u"Two"), u"Alpha");
  EXPECT_EQ(MessageOf([&] { c->o()->ReadIntRange(1, 2, u"Three"); }),
            u"ECritical: GPT is hallucinating, abort.");
  EXPECT_EQ(Server.ChatCount(), 3u);
}

TEST_F(ChatServerTest, AIGetValidResponseAsksUntilTheCheckAccepts) {
  const TChatAnswerCheck yesNo = [](const UnicodeString& a) {
    const UnicodeString u = UpperCase(a);
    return TChatValidationResult{u == u"Y" || u == u"N", u"*ERR answer Y or N\r\nAgain>", u};
  };
  std::vector<UnicodeString> logged;
  const TChatLogProc log = [&](const UnicodeString& s) { logged.push_back(s); };
  Server.Answer("maybe later");
  Server.Answer("  n ");
  auto c = NewClient();
  EXPECT_EQ(AIGetValidResponse(log, c, u"", u"Q>", yesNo), u"n") << "trimmed, not the check's value";
  auto m = Messages(LastChatBody());
  EXPECT_EQ(m[1], "user: \r\nQ>");
  EXPECT_EQ(m.size(), 4u) << "a refusal adds the answer and the feedback";
  EXPECT_EQ(m[3], "user: *ERR answer Y or N\r\nAgain>");
  EXPECT_NE(std::find(logged.begin(), logged.end(), u"`cf`Validating AI Response:`ca`maybe later"),
            logged.end());

  Server.Answer("y");
  AIGetValidResponse(log, c, u"one\ntwo", u"P>", yesNo);
  EXPECT_EQ(Messages(LastChatBody()).back(), "user: DATA/INFO:one\nDATA/INFO:two\n\r\nP>");

  for (int i = 0; i < 2; ++i) Server.Answer("same wrong");
  EXPECT_EQ(MessageOf([&] { AIGetValidResponse(log, c, u"", u"R>", yesNo); }),
            u"ECritical: GPT is hallucinating, abort.");
  auto fresh = NewClient();
  for (int i = 0; i < 9; ++i) Server.Answer(std::string(1, static_cast<char>('a' + i)));
  Server.ClearRequests();
  EXPECT_EQ(MessageOf([&] { AIGetValidResponse(log, fresh, u"", u"S>", yesNo); }),
            u"ECritical: GPT is hallucinating, abort.");
  EXPECT_EQ(Server.ChatCount(), 8u);
}

TEST_F(ChatServerTest, PrimingAndTools) {
  auto c = NewClient();
  c->o()->SetSystemPrompt(u"sys");
  c->o()->EnableTools();
  EXPECT_EQ(c->o()->GetSystemPrompt(), u"sys\r\n" + ChatToolsText);
  EXPECT_EQ(c->o()->Count(), 6);
  c->o()->ChuffForTerminal();
  EXPECT_EQ(c->o()->Count(), 16);
  EXPECT_EQ(c->o()->History.Items[13].Role, u"assistant");
  EXPECT_EQ(StringToStringListH(c->o()->History.Items[13].Content)->o()->GetCount(), 1);
  EXPECT_EQ(MessageOf([&] { c->o()->WriteLnEx(u"x"); }), u"ECritical: unimplemented");
  Server.Reply({503, "gone", 0});
  EXPECT_EQ(TStatefulChatClient::Reduce(u"", u"raw text").find(u"*ERR No \"choices\""), 0u);
}

}  // namespace
}  // namespace zp::test
