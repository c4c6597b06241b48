/*
 * Runs the freeform conversation against the scripted chat server, which also plays the metasearch
 * service and the web pages to download. Each test queues the model's answers in the order of the
 * chat requests, calls Converse, and then reads the recorded requests to see what the model was
 * told. An answer that begins with a tool word makes the conversation fetch something and ask
 * again with the result put before the question. The tests pin how often that may happen, what is
 * refused, and how failures and the interactive mode end.
 */
#include <gtest/gtest.h>

#include "ai/clients/freeform_conversation.h"
#include "chat_fixture.h"
#include "net/http/web_strings.h"

namespace zp::test {
namespace {

using standin::TChatReply;

class Freeform : public ChatServerTest {
 protected:
  void SetUp() override {
    ChatServerTest::SetUp();
    APPut(u"metasearch_url", UTF8ToString(Server.URL("")));
    APPut(AIDownloadAllowLocalSetting, u"1");
    Conv = TFreeformAIconversation::CreateH();
    // Adds up the requested waits instead of sleeping, so that a test can check their length
    // without taking that long.
    Conv->o()->Pause = [this](Int64 ms) { Paused += ms; };
    Conv->o()->Client->TimeoutMs = 20000;
  }
  // The settings outlive the fixture, so they are put back before the base class takes its own
  // part down.
  void TearDown() override {
    APPut(u"metasearch_url", u"");
    APPut(AIDownloadAllowLocalSetting, u"0");
    ChatServerTest::TearDown();
  }
  // The last user message of every chat request, in order.
  std::vector<std::string> LastUserMessages() {
    std::vector<std::string> out;
    // Searches, downloads and chats reach the same server, so the target tells them apart. The
    // tests use the size of this list as the number of chat requests.
    for (const auto& r : Server.Requests())
      if (r.Target.find("/chat/completions") != std::string::npos) out.push_back(Messages(r.Body).back());
    return out;
  }
  size_t PageRequests(const std::string& prefix) {
    size_t n = 0;
    // rfind with position 0 matches only at the start of the target, and the comparison adds 0 or
    // 1 to the count. A short prefix also counts longer paths: "/p" takes in "/page1".
    for (const auto& r : Server.Requests()) n += r.Target.rfind(prefix, 0) == 0;
    return n;
  }
  std::string SearchTarget(const UnicodeString& terms) {
    return StringToUTF8(u"/search?q=" + web::EncodeWebString(terms) + u"&format=json");
  }
  IPtr<IHolder<TFreeformAIconversation>> Conv;
  Int64 Paused = 0;
};

const std::string kSuffix = "Answer directly or use a tool, if needed >";

TEST_F(Freeform, OneSearchThenTheAnswer) {
  Server.SetPage(SearchTarget(u"best songs"),
                 {200, "{\"results\":[{\"title\":\"Song\",\"content\":\"Great\"}]}", 0});
  // The tool word is accepted in lower case here and in capitals in the next test.
  Server.Answer("search:best songs");
  Server.Answer("The answer");
  EXPECT_EQ(Conv->o()->Converse(u"Which?"), u"The answer");
  const auto last = LastUserMessages();
  ASSERT_EQ(last.size(), 2u);
  EXPECT_EQ(last[0], "user: Which?\r\n" + kSuffix);
  // The second request carries the results, then the question again, then the same closing line as
  // the first.
  EXPECT_EQ(last[1],
            "user: SEARCH SUCCESFUL! Results: Search Results for :best songs\r\nTitle: Song\r\nSummary: "
            "Great\r\n---\r\nWhich?\r\n" +
                kSuffix);
  EXPECT_EQ(Conv->o()->Client->GetModel().Name, u"huihui-qwen3.8-27b-abliterated");
}

TEST_F(Freeform, ASecondToolRequestAfterASearchIsRefusedOnceThenReturned) {
  Server.Answer("SEARCH:a");
  Server.Answer("SEARCH:b");
  Server.Answer("SEARCH:c");
  // Search a is run, b is answered with the refusal, and c comes back as the result although it is
  // still a tool request.
  EXPECT_EQ(Conv->o()->Converse(u"Why"), u"SEARCH:c");
  const auto last = LastUserMessages();
  ASSERT_EQ(last.size(), 3u);
  // The refusal is sent without kSuffix, which would invite the model to use a tool again.
  EXPECT_EQ(last[2],
            "user: You cannot search anymore because you've already searched once. Answer directly now, "
            "without using a tool.\r\nWhy");
  EXPECT_EQ(PageRequests("/search?q=a&format=json"), 1u);
  EXPECT_EQ(PageRequests("/search?q=b"), 0u);
}

TEST_F(Freeform, DownloadsAreFedBackUpToTheCap) {
  Server.SetPage("/page1", {200, "<html><p>Page one</p></html>", 0});
  Server.Answer("DOWNLOAD:" + Server.URL("/page1"));
  // The query makes this another target than the page set above, so the server answers it with a
  // 404.
  Server.Answer("download:" + Server.URL("/page1?again"));
  Server.Answer("SEARCH:x");
  Server.Answer("done");
  EXPECT_EQ(Conv->o()->Converse(u"Why"), u"done");
  const auto last = LastUserMessages();
  ASSERT_EQ(last.size(), 4u);
  EXPECT_EQ(last[1].rfind("user: DOWNLOAD SUCCESFUL! Results: ", 0), 0u);
  EXPECT_NE(last[1].find("Page one"), std::string::npos);
  EXPECT_EQ(last[2].rfind("user: DOWNLOAD SUCCESFUL! Results: ", 0), 0u) << "a 404 still feeds its text";
  // Two downloads do not use up the single search: the third tool request is still carried out.
  EXPECT_EQ(last[3].rfind("user: SEARCH SUCCESFUL! Results: ", 0), 0u);

  // A new question may download five times; the sixth request is refused, the seventh returned.
  for (int i = 0; i < 7; ++i) Server.Answer("DOWNLOAD:" + Server.URL("/p" + std::to_string(i)));
  EXPECT_EQ(Conv->o()->Converse(u"Again"), UTF8ToString("DOWNLOAD:" + Server.URL("/p6")));
  EXPECT_EQ(PageRequests("/p"), 5u + 2u);  // /page1 twice, /p0 to /p4
  // This is the request that the seventh answer replied to, sent after /p5 had been refused.
  EXPECT_EQ(LastUserMessages().back().rfind("user: You cannot search anymore", 0), 0u);
}

TEST_F(Freeform, DownloadsReachOnlyTheWebUnlessLocalOnesAreAllowed) {
  // Takes back what SetUp allowed; the server's own loopback address now stands for an internal
  // host.
  APPut(AIDownloadAllowLocalSetting, u"0");
  Server.SetPage("/secret", {200, "<p>internal secret</p>", 0});
  Server.Answer("DOWNLOAD:" + Server.URL("/secret"));
  // Refused for its scheme, while the address above passes that check and is refused at the peer
  // address. Each path has its own log line below.
  Server.Answer("DOWNLOAD:file:///etc/passwd");
  Server.Answer("fine");
  TLogCapture log(u"DOWNLOAD");
  EXPECT_EQ(Conv->o()->Converse(u"Why"), u"fine");
  EXPECT_EQ(PageRequests("/secret"), 0u) << "the loopback peer is refused before the request is sent";
  const auto last = LastUserMessages();
  EXPECT_EQ(last[1].find("internal secret"), std::string::npos);
  EXPECT_EQ(last[2].find("root:"), std::string::npos);
  EXPECT_TRUE(log.Contains(u"Refused peer address: 127.0.0.1"));
  EXPECT_TRUE(log.Contains(u"DOWNLOAD refused (only http and https addresses)"));
}

TEST_F(Freeform, FailuresEndTheQuestionAfterThePause) {
  Server.Reply({503, "gone", 0});
  EXPECT_EQ(Conv->o()->Converse(u"Why"), u"");
  // One failed reply gives an empty result instead of an exception, after pauses that add up to
  // 4000 ms.
  EXPECT_EQ(Paused, 4000);
  // With neither a question nor a callback there is nothing to ask, and the call raises.
  EXPECT_EQ(MessageOf([&] { Conv->o()->Converse(u""); }),
            u"ECritical: must have value for either nextQuestion or askCallback");
}

TEST_F(Freeform, InteractiveModeChoosesAModelAndEndsAtQ) {
  // 99 is outside the model table and abc is no number, so both are asked again. " 6 " is taken
  // despite its blanks, hello is the question, and Q ends the loop.
  std::vector<UnicodeString> answers = {u"99", u"abc", u" 6 ", u"hello", u"Q"};
  size_t next = 0;
  std::vector<UnicodeString> prompts;
  Server.Answer("hi there");
  const UnicodeString result = Conv->o()->Converse(u"", [&](const UnicodeString& p) {
    prompts.push_back(p);
    // at() throws when a sixth prompt is made, so a loop that misses the Q fails instead of
    // running on.
    return answers.at(next++);
  });
  // The result is the model's last answer, not the Q that ended the conversation.
  EXPECT_EQ(result, u"hi there");
  EXPECT_EQ(next, answers.size());
  EXPECT_EQ(prompts[0], GPTP->ModelListPrompt());
  EXPECT_EQ(prompts[1], GPTP->ModelListPrompt()) << "an index outside the table is asked again";
  EXPECT_EQ(Conv->o()->Client->GetModel().Name, GPTP->Table[6].Name);
  // Prompts 0 to 2 ask for the model; this fourth one already asks for a question and ends in its
  // own sign.
  EXPECT_EQ(prompts[3].substr(prompts[3].size() - 1), u">");
}

}  // namespace
}  // namespace zp::test
