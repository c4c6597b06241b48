/*
 * Checks how OskDecide submits a question with its criteria, polls the job and turns the outcome
 * into a choice or a refusal. Decide queues the job's status answers, runs the client and keeps
 * its log lines, while a false clock moves only when the client sleeps. Most outcomes are
 * therefore read from three places: the return value, the last log line and the requests the
 * server recorded. A refusal returns false, and its log line tells why.
 */
#include <gtest/gtest.h>

#include "ai/clients/osk_decide.h"
#include "chat_fixture.h"

namespace zp::test {
namespace {

using standin::TChatReply;

// The decision client against the stand-in gateway on a clock moved by the sleeps themselves, with the
// times scaled to seconds: a poll each second, progress after 5 s, stuck after 10 s, the deadline at 60 s.
class OskDecideTest : public ChatServerTest {
 protected:
  void SetUp() override {
    ChatServerTest::SetUp();
    // The server compares the key of each request with this one; the last test sends another and
    // gets a 401.
    Server.RequiredKey = StringToUTF8(Key);
    Timing.PollMs = 1000;
    Timing.ProgressMs = 5000;
    Timing.StuckMs = 10000;
    Timing.DeadlineMs = 60000;
    // The clock and the sleep belong together: if only one were replaced, the loop would never
    // reach its stuck limit or its deadline.
    Timing.Now = [this] { return Clock; };
    Timing.Sleep = [this](Int64 ms) { Clock += ms; };
  }
  bool Decide(const std::vector<std::string>& statuses) {
    // Adds to the queue, so a test that calls this more than once clears JobStatuses first.
    for (const auto& s : statuses) Server.JobStatuses.push_back({200, s, 0});
    TOwned<TStringList> criteria(New<TStringList>());
    // Each line is an id, an equals sign and the text. The control characters here and in the
    // texts below must come out as blanks. The hex escape ends at the i, which is no hex digit.
    criteria->Add(u"1=Accept\x01it");
    criteria->Add(u"5=Leave it");
    Lines.clear();
    return OskDecide(
        u"ENTRY: a\x02\tb\r\nc", u"Pick one\x1f", criteria.get(), Choice, Confidence,
        [this](const UnicodeString& s) { Lines.push_back(StringToUTF8(s)); }, Timing);
  }
  // The action is spliced in as raw JSON, so a caller can leave out a member or give it the wrong
  // type.
  static std::string Done(const std::string& action) {
    return "{\"status\":\"completed\",\"result\":{\"answers\":{\"action\":" + action + "}}}";
  }
  TOskTiming Timing;
  Int64 Clock = 0;
  std::vector<std::string> Lines;
  UnicodeString Choice;
  // Starts outside the range of real values, so a 0 read later was written by the client.
  double Confidence = -1;
};

TEST_F(OskDecideTest, ACompletedJobHandsBackItsChoice) {
  // Here the submission is answered with 200, elsewhere with 202; both count as accepted.
  Server.SubmitStatus = 200;
  EXPECT_TRUE(Decide({"{\"status\":\"queued\"}", "{\"status\":\"running\"}",
                      Done("{\"choice\":\" 1 \",\"confidence\":0.75}")}));
  // The blanks around the id in the answer are trimmed.
  EXPECT_EQ(Choice, u"1");
  EXPECT_DOUBLE_EQ(Confidence, 0.75);
  EXPECT_EQ(Lines, (std::vector<std::string>{"Osk job job-1 queued", "Osk job job-1 running",
                                             "Osk job job-1 completed"}));
  const auto reqs = Server.Requests();
  // One submission and three polls, one for each status.
  ASSERT_EQ(reqs.size(), 4u);
  EXPECT_EQ(reqs[0].Target, "/vantorel/api/openosk/systemone");
  // The control character and the tab after it each become one blank, which gives the two blanks
  // between a and b. The carriage return and line feed are kept, escaped.
  EXPECT_EQ(
      reqs[0].Body,
      "{\"model\":\"openosk-latest\",\"state\":\"ENTRY: a  b\\r\\nc\",\"questions\":{\"action\":{\"type\":"
      "\"choice\",\"instructions\":\"Pick one \",\"criteria\":{\"1\":\"Accept it\",\"5\":\"Leave it\"}}}}");
  EXPECT_EQ(reqs[1].Target, "/vantorel/api/openosk/jobs/job-1");
  EXPECT_EQ(reqs[1].Key, StringToUTF8(Key));
  // The client sleeps before each poll, the first included: 3 polls of 1000 ms.
  EXPECT_EQ(Clock, 3000) << "one poll a second";
}

TEST_F(OskDecideTest, EndingsWithoutAChoice) {
  // The server repeats the last status of a row when the list runs out, which lets a job stall.
  // Running, an empty status or an unknown one counts as stuck after 10 s, logged as 0.2 min (10 /
  // 60, rounded). Queued is never stuck and waits for the deadline.
  struct {
    const char* Name;
    std::vector<std::string> Statuses;
    bool Result;
    const char* Choice;
    std::string LastLine;  // a prefix
  } rows[] = {
      {"no confidence", {Done("{\"choice\":\"3\"}")}, true, "3", "Osk job job-1 completed"},
      {"bad confidence",
       {Done("{\"choice\":\"3\",\"confidence\":\"high\"}")},
       true,
       "3",
       "Osk job job-1 completed"},
      {"blank choice", {Done("{\"choice\":\"   \"}")}, false, "", "Osk job job-1 completed"},
      {"no choice", {Done("{}")}, false, "", "Osk job job-1 completed without an action choice: {\"status\""},
      {"failed",
       {"{\"status\":\"failed\",\"why\":\"x\"}"},
       false,
       "",
       "Osk job job-1 failed: {\"status\":\"failed\""},
      {"cancelled", {"{\"status\":\"cancelled\"}"}, false, "", "Osk job job-1 cancelled: {"},
      {"running stalls",
       {"{\"status\":\"queued\"}", "{\"status\":\"running\"}"},
       false,
       "",
       "Osk job job-1 stuck in running for 0.2 min -- Qwen decides"},
      {"missing status", {"{}"}, false, "", "Osk job job-1 stuck in  for 0.2 min -- Qwen decides"},
      {"letter case counts",
       {"{\"status\":\"Completed\"}"},
       false,
       "",
       "Osk job job-1 stuck in Completed for"},
      {"queued to the deadline",
       {"{\"status\":\"queued\"}"},
       false,
       "",
       "Osk job job-1 did not finish within the deadline; leaving the decision to Qwen"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    Server.JobStatuses.clear();
    // The server picks the status by its poll count, so without this a row would not begin at its
    // first status.
    Server.Polls = 0;
    Clock = 0;
    EXPECT_EQ(Decide(row.Statuses), row.Result);
    EXPECT_EQ(Choice, UTF8ToString(row.Choice));
    // A missing confidence reads as 0, and the choice still counts. For a confidence that is no
    // number only the choice is checked.
    if (std::string(row.Name) != "bad confidence" && row.Result) EXPECT_EQ(Confidence, 0);
    // back() on an empty vector is undefined, so this must stop the test first.
    ASSERT_FALSE(Lines.empty());
    EXPECT_EQ(Lines.back().rfind(row.LastLine, 0), 0u) << Lines.back();
  }
  // The queued job logged its progress every 5 s of the clock.
  EXPECT_NE(std::find(Lines.begin(), Lines.end(), "Osk job job-1 still queued after 0.1 min"), Lines.end());
  // Lines still holds the last row, so the row queued to the deadline must stay at the end of the
  // table. Its first progress at 5 s rounds to 0.1 min; the one at 60 s is 1.0.
  EXPECT_NE(std::find(Lines.begin(), Lines.end(), "Osk job job-1 still queued after 1.0 min"), Lines.end());
}

TEST_F(OskDecideTest, SubmitAnswersAndJobIds) {
  // The job id becomes the last part of the polled path, so an id with slashes or a question mark
  // is refused, while the number 42 is taken as text.
  struct {
    const char* Name;
    int Status;
    std::string Body;
    const char* Line;  // the one log line, as a prefix; nullptr: the job is polled
    const char* Target;
  } rows[] = {
      {"500", 500, "{\"error\":\"down\"}", "Osk submit failed: HTTP 500 {\"error\":\"down\"}", nullptr},
      {"no job id", 202, "{\"id\":1}", "Osk submit returned no job_id: {\"id\":1}", nullptr},
      {"id with a path", 202, "{\"job_id\":\"../x?y\"}", "Osk submit returned a job_id that is not", nullptr},
      {"numeric id", 202, "{\"job_id\":42}", nullptr, "/vantorel/api/openosk/jobs/42"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    // The checks below count requests from this row alone.
    Server.ClearRequests();
    Server.SubmitStatus = row.Status;
    Server.SubmitBody = row.Body;
    Server.JobStatuses.clear();
    // The finished status is queued for the refused rows too, so false there comes from the
    // submission and not from a missing answer.
    const bool ok = Decide({Done("{\"choice\":\"5\",\"confidence\":1}")});
    if (row.Line) {
      EXPECT_FALSE(ok);
      ASSERT_EQ(Lines.size(), 1u);
      EXPECT_EQ(Lines[0].rfind(row.Line, 0), 0u) << Lines[0];
      EXPECT_EQ(Server.Requests().size(), 1u) << "no status request";
    } else {
      EXPECT_TRUE(ok);
      EXPECT_EQ(Server.Requests().back().Target, row.Target);
    }
  }
  Server.ClearRequests();
  // Only the client's key changes; the server still asks for the one from SetUp.
  APPut(u"stem_gateway_key", u"wrong-key");
  Server.SubmitBody.clear();
  Server.SubmitStatus = 202;
  EXPECT_FALSE(Decide({Done("{\"choice\":\"1\"}")}));
  EXPECT_EQ(Lines.back().rfind("Osk submit failed: HTTP 401", 0), 0u);
}

}  // namespace
}  // namespace zp::test
