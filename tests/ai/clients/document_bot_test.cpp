// The document bot against the scripted chat server: the numbered listing, edits applied last first,
// answers it cannot use answered with the error and the same request, and a file that is replaced only
// when the exchange ends.
#include "ai/clients/document_bot.h"

#include "chat_fixture.h"

namespace zp {
namespace {

namespace fs = std::filesystem;

class DocumentBot : public test::ChatServerTest {
 protected:
  void SetUp() override {
    ChatServerTest::SetUp();
    File = test::MakeTempDir("doc") / "notes.txt";
    test::WriteFileBytes(File, "one\ntwo\nthree\n");
    B = New<TAIDocumentBot>();
    B->SetModel(GPTP->FindModel(0, 350));
    B->TimeoutMs = 20000;
    B->DocumentFile = test::PathText(File);
  }
  void TearDown() override {
    B->Free();
    ChatServerTest::TearDown();
  }
  // The last user message of each chat request.
  std::vector<std::string> Requests() {
    std::vector<std::string> out;
    for (const auto& r : Server.Requests()) {
      const auto m = Messages(r.Body);
      out.push_back(m.empty() ? std::string() : m.back());
    }
    return out;
  }
  fs::path File;
  TAIDocumentBot* B = nullptr;
};

const char* kBatch =
    "{\"type\":\"edit_batch\",\"edits\":["
    "{\"id\":\"r\",\"action\":{\"operation\":\"replace_lines\",\"start_line\":0,\"end_line\":1,\"lines\":["
    "\"A\",\"B\"]}},"
    "{\"id\":\"a\",\"action\":{\"operation\":\"append_lines\",\"lines\":[\"Z\"]}}]}";

TEST_F(DocumentBot, EditBatchesThenTheResult) {
  EXPECT_EQ(TAIDocumentBot::GetContentsWithLineNumbers({u"a", u"b", u"c"}), u"0: a\n1: b\n2: c\n");
  Server.Answer(kBatch);
  // Applied last edit first: line 1 is replaced before line 0 goes.
  Server.Answer(
      "{\"type\":\"edit_batch\",\"edits\":[{\"action\":{\"operation\":\"delete_lines\",\"start_line\":0,"
      "\"end_line\":0}},"
      "{\"action\":{\"operation\":\"replace_lines\",\"start_line\":1,\"end_line\":1,\"lines\":[\"X\"]}}]}");
  Server.Answer("{\"type\":\"submit_result\",\"summary\":\"done\"}");
  EXPECT_EQ(B->Amend(u"tidy it"), u"done");
  EXPECT_EQ(test::ReadFileBytes(File), "X\nthree\nZ\n");
  const auto sent = Requests();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0],
            "user: The Current file contents are: 0: one\n1: two\n2: three\nThe user prompts: tidy "
            "it\r\nEdit/Append "
            "the document you maintain in respone, or perform another action, ask a question if needed.\r\n");
  EXPECT_EQ(
      sent[1].rfind(
          "user: Edits applied.These are the current file contents.\r\n0: A\n1: B\n2: three\n3: Z\n\r\n", 0),
      0u);
  const auto first = Messages(Server.Requests()[0].Body);
  EXPECT_EQ(
      first[0].rfind(
          "system: Your Job is to maintain the following document.\none\ntwo\nthree\n\r\n\nResponses", 0),
      0u);
  EXPECT_NE(
      first[0].find("    {\n      \"id\": \"intro-replace-1\",\n      \"action\": {\n        \"operation\": "
                    "\"replace_lines\","),
      std::string::npos);
}

TEST_F(DocumentBot, UnusableAnswersAreAnsweredWithTheErrorAndTheSameRequest) {
  struct Case {
    const char* Answer;
    const char* Says;
  } cases[] = {
      {"this is not JSON", "The specific error was : "},
      {"{\"type\":\"ignore\",\"message\":\"x\"}",
       "ignore is not a known message type, check your JSON examples"},
      {"{\"type\":\"edit_batch\",\"edits\":[{\"action\":{\"operation\":\"move_lines\"}}]}",
       "move_lines is not a known action, check your JSON examples"},
      {"{\"type\":\"edit_batch\",\"edits\":[{\"action\":{\"operation\":\"delete_lines\",\"start_line\":1,"
       "\"end_line\":3}}]}",
       "out of range"},
      {"{\"type\":\"edit_batch\",\"edits\":[{\"action\":{\"operation\":\"delete_lines\",\"start_line\":-1,"
       "\"end_line\":0}}]}",
       "out of range"},
      {"{\"type\":\"edit_batch\",\"edits\":[{\"action\":{\"operation\":\"replace_lines\",\"start_line\":4,"
       "\"end_line\":4,"
       "\"lines\":[\"x\"]}}]}",
       "out of range"},
      {"{\"type\":\"submit_result\"}", "the answer has no \"summary\""},
  };
  for (const auto& c : cases) {
    Server.ClearRequests();
    Server.Answer(c.Answer);
    Server.Answer("{\"type\":\"answer_or_question\",\"kind\":\"objection\",\"message\":\"which one?\"}");
    EXPECT_EQ(B->Amend(u"fix"), u"which one?") << c.Answer;
    const auto sent = Requests();
    ASSERT_EQ(sent.size(), 2u);
    const auto second = Messages(Server.Requests()[1].Body);
    // The error message, then the priming pair again, then the same request.
    bool found = false;
    for (const auto& m : second)
      found = found ||
              (m.rfind("user: Error, ensure that your response is valid json... do not chat with the user.  "
                       "The specific error was : ",
                       0) == 0 &&
               m.find(c.Says) != std::string::npos);
    EXPECT_TRUE(found) << c.Answer;
    EXPECT_EQ(sent[1], sent[0]) << c.Answer;
    EXPECT_EQ(test::ReadFileBytes(File), "one\ntwo\nthree\n") << c.Answer;
  }
}

TEST_F(DocumentBot, AFailedExchangeLeavesTheFileAsItWas) {
  // An edit batch, then the chat service fails.
  Server.Answer(kBatch);
  Server.Reply({500, "{\"error\":\"stand-in outage\"}", 0});
  EXPECT_THROW(B->Amend(u"tidy it"), EChatTransport);
  EXPECT_EQ(test::ReadFileBytes(File), "one\ntwo\nthree\n");

  // A model that never ends the exchange is given up on.
  Server.ClearRequests();
  Server.SetFallback(standin::ChatAnswer("{\"type\":\"edit_batch\",\"edits\":[]}"));
  const UnicodeString m = test::MessageOf([&] { B->Amend(u"again"); });
  EXPECT_EQ(m.rfind(u"ECritical: DocumentBot: no final answer after 8 requests", 0), 0u) << StringToUTF8(m);
  EXPECT_EQ(Requests().size(), size_t(TAIDocumentBot::MaxRequests));
  EXPECT_EQ(test::ReadFileBytes(File), "one\ntwo\nthree\n");
  // A file that cannot be read sends nothing.
  Server.ClearRequests();
  B->DocumentFile = test::PathText(File.parent_path() / "missing.txt");
  EXPECT_THROW(B->Amend(u"x"), Exception);
  EXPECT_TRUE(Requests().empty());
}

}  // namespace
}  // namespace zp
