// The prompt tools against the scripted chat server: how an answer is cut at its markers (untrimmed),
// which answers are asked again and how often, and the results' sum.
#include "ai/clients/gpt_tools.h"

#include "chat_fixture.h"

namespace zp {
namespace {

// Holds one tool object and a chat of two lines, a question by Ann and the reply by Bot, which the
// tests pass to the tools. The names matter: Clarify and AskFromChat put "Ann says:" before a
// line, while Summarize sends the bare text.
class PromptTools : public test::ChatServerTest {
 protected:
  void SetUp() override {
    ChatServerTest::SetUp();
    T = New<TGPTTools>();
    T->Model = GPTP->FindModel(0, 350);
    H.AddChat(TChatHistoryRecord::Nu(u"user", u"What is the capital of France?", u"Ann"));
    H.AddChat(TChatHistoryRecord::Nu(u"assistant", u"Paris.", u"Bot"));
  }
  void TearDown() override {
    // T is a plain pointer owned by the fixture, so it must be freed here, once per test.
    T->Free();
    ChatServerTest::TearDown();
  }
  // Gives all messages of each chat request, each as its role, a colon and the text. Index 0 is
  // the system prompt, and index 1, where there is one, the user's text.
  std::vector<std::vector<std::string>> Sent() {
    std::vector<std::vector<std::string>> out;
    for (const auto& r : Server.Requests())
      if (r.Target.find("/chat/completions") != std::string::npos) out.push_back(Messages(r.Body));
    return out;
  }
  TGPTTools* T = nullptr;
  TChatHistory H;
};

TEST_F(PromptTools, MarkedAnswersAreCutWithoutTrimming) {
  // In the second row the intro before the summary marker is dropped. The cut is made at the first
  // answer marker, so the repeated one stays at the head of the answer.
  struct Case {
    const char16_t* Answer;
    const char16_t *Summary, *AfterSummary, *Answered;
  } cases[] = {
      {u"^^START SUMMARY^^ s ^^START ANSWER^^ a", u" s ", u" s ^^START ANSWER^^ a", u" a"},
      {u"intro^^START SUMMARY^^x^^START ANSWER^^^^START ANSWER^^y", u"x",
       u"x^^START ANSWER^^^^START ANSWER^^y", u"^^START ANSWER^^y"},
  };
  for (const auto& c : cases) {
    Server.Answer(StringToUTF8(c.Answer));
    const TGptLayerResult r = T->Summarize(H);
    EXPECT_TRUE(r.Ok);
    EXPECT_EQ(r.Summary, c.Summary);
    EXPECT_EQ(r.AfterSummary, c.AfterSummary);
    EXPECT_EQ(r.Answer, c.Answered);
    // The result also hands back a history, still with both lines of the chat.
    EXPECT_EQ(r.History.Items.size(), 2u);
  }
  const auto sent = Sent();
  // A marked answer is taken at once, which makes one request per row.
  ASSERT_EQ(sent.size(), 2u);
  ASSERT_EQ(sent[0].size(), 2u);
  EXPECT_EQ(sent[0][0].rfind("system: Summarize the following conversation", 0), 0u);
  EXPECT_NE(
      sent[0][0].find("mark the start of your summary with\n\"^^START SUMMARY^^\" (exclude the quotes)"),
      std::string::npos);
  EXPECT_EQ(sent[0][1].rfind("user: What is the capital of France?\nParis.", 0), 0u) << sent[0][1];
  EXPECT_NE(LastChatBody().find("\"temperature\": 0.330"), std::string::npos) << LastChatBody();

  // Clarify looks for a single marker: what stands before it becomes Text and what follows becomes
  // Summary, blanks kept on both sides.
  Server.Answer("advice ^^START COMMENTARY^^ notes");
  const TGptLayerResult c = T->Clarify(H);
  EXPECT_EQ(c.Text, u"advice ");
  EXPECT_EQ(c.Summary, u" notes");
  EXPECT_NE(Sent().back()[1].find("Ann says: What is the capital"), std::string::npos);
}

TEST_F(PromptTools, UnmarkedAnswersAreAskedAgainUpToTheCap) {
  // The answer marker before the summary marker is refused; the next answer is taken.
  Server.Answer("^^START ANSWER^^ a ^^START SUMMARY^^ s");
  Server.Answer("^^START SUMMARY^^ s ^^START ANSWER^^ a");
  // Takeaways reads the same two markers as Summarize and returns the second answer, without a
  // trace of the refused one.
  EXPECT_EQ(T->Takeaways(H).Answer, u" a");
  EXPECT_EQ(Sent().size(), 2u);

  struct Case {
    const char* Tool;
    std::function<void()> Run;
  } cases[] = {
      {"Summarize", [&] { T->Summarize(H); }},
      {"Takeaways", [&] { T->Takeaways(H); }},
      {"Clarify", [&] { T->Clarify(H); }},
  };
  // Every request beyond the queued answers now gets this text, so the tools run into their limit
  // however often they ask.
  Server.SetFallback(standin::ChatAnswer("no markers at all"));
  for (const auto& c : cases) {
    // Starts the count afresh, so that Sent() holds the attempts of this tool alone.
    Server.ClearRequests();
    const UnicodeString m = test::MessageOf(c.Run);
    EXPECT_EQ(m.rfind(u"ECritical: GPT did not mark its answer", 0), 0u) << c.Tool << ": " << StringToUTF8(m);
    // The limit counts all requests, the first included, and the exception comes only after the
    // last of them.
    EXPECT_EQ(Sent().size(), size_t(TGPTTools::MaxToolAttempts)) << c.Tool;
  }

  // Learned stops after five requests with the last result; its later prompts name the failures.
  Server.ClearRequests();
  // Unlike the three tools above, Learned does not raise when the markers stay away: it returns Ok
  // with an empty summary.
  const TGptLayerResult r = T->Learned(H);
  EXPECT_TRUE(r.Ok);
  EXPECT_EQ(r.Summary, u"");
  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 5u);
  // The first prompt has no failure to report. The fifth follows four unmarked answers, which is
  // the 4 in the tail below.
  EXPECT_EQ(sent[0][0].find("YOU HAVE FAILED"), std::string::npos);
  const std::string tail =
      "\nYOU HAVE FAILED TO ANSWER THIS: 4 times in the past. FOLLOW the FORMAT INSTRUCTIONS";
  EXPECT_EQ(sent[4][0].substr(sent[4][0].size() - tail.size()), tail);
}

TEST_F(PromptTools, OneShotToolsAndTheToolsThatAreNotBuilt) {
  Server.Answer("stitched");
  EXPECT_EQ(T->Stitch(std::vector<UnicodeString>{u"one", u"two"}).Text, u"stitched");
  // The parts are numbered from 0, each under its own heading line and closed by a line feed.
  EXPECT_EQ(Sent().back()[1], "user: PART 0\none\nPART 1\ntwo\n");
  Server.Answer("* call Ann");
  EXPECT_EQ(T->ActionItems(u"Ann", H).Text, u"* call Ann");
  EXPECT_NE(Sent().back()[0].find("list of action-items for Ann. Respond only"), std::string::npos);
  Server.Answer("the answer");
  EXPECT_EQ(T->AskFromChat(H, u"Which city?", 0.5f, 0.7f).Text, u"the answer");
  // The question and the chat travel together in one system message, and no user message follows.
  ASSERT_EQ(Sent().back().size(), 1u);
  EXPECT_EQ(Sent().back()[0].rfind(
                "system:   Review this text and Answer the following Question: Which city?\nHere "
                "is the Text:\nAnn says: What",
                0),
            0u);

  // The tools below raise before they talk to the server, so this count must still hold at the
  // end.
  const size_t before = Sent().size();
  // A page without blanks or line feeds has no word count: one chunk, not a division by zero.
  for (const char16_t* html : {u"", u"<p>x</p>", u"<p>two words</p>\n<p>more</p>"})
    EXPECT_EQ(test::MessageOf([&] { T->PlainText(html); }), u"ENotImplemented: not implemented");
  EXPECT_EQ(test::MessageOf([&] { T->FileIt(u"x"); }), u"ENotImplemented: not implemented");
  EXPECT_EQ(test::MessageOf([&] { T->Stitch(UnicodeString(u"x")); }), u"ENotImplemented: not implemented");
  EXPECT_EQ(Sent().size(), before);
}

TEST(PromptToolResults, SaidAndSum) {
  TGptLayerResult a, b;
  a.Text = u"only text";
  // Empty fields are left out together with their line feed, so a lone Text comes back unchanged.
  EXPECT_EQ(a.Said(), u"only text");
  // Both must be true for the sum to be Ok; the end of the test clears one of them.
  a.Ok = b.Ok = true;
  a.Summary = u"s";
  a.Answer = u"x";
  // The order is Summary, Text, Answer, whatever the order in which they were set.
  EXPECT_EQ(a.Said(), u"s\nonly text\nx");
  b.Text = u"more";
  const TGptLayerResult sum = a + b;
  EXPECT_TRUE(sum.Ok);
  // Unlike Said, the sum puts a line feed between the two sides even when one or both are empty:
  // "s" and "" give "s\n", and two empty fields give "\n".
  EXPECT_EQ(sum.Summary, u"s\n");
  EXPECT_EQ(sum.AfterSummary, u"\n");
  EXPECT_EQ(sum.Text, u"only text\nmore");
  b.Ok = false;
  EXPECT_FALSE((a + b).Ok);
}

}  // namespace
}  // namespace zp
