// The decision-job client of the gateway.
#include "ai/clients/osk_decide.h"

#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"
#include "foundation/base/utf.h"
#include "foundation/formats/json.h"
#include "foundation/strings/conversions.h"
#include "net/http/gateway_settings.h"
#include "net/http/stateful_browser.h"

namespace zp {

namespace {

// Control characters other than line breaks become blanks.
UnicodeString Clean(UnicodeStringView s) {
  // Characters are swapped one for one, so the length does not change; a tab (9) becomes a blank
  // too.
  UnicodeString r(s);
  for (auto& c : r)
    if (c < 32 && c != 10 && c != 13) c = u' ';
  return r;
}

// The id is put into the polling URL without escaping, so a character such as '/' or '?' would
// point the request at a different address. An empty id is refused because it would leave the URL
// without a job.
bool UsableJobId(const UnicodeString& id) {
  if (id.empty()) return false;
  for (char16_t c : id)
    if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' ||
          c == u'-'))
      return false;
  return true;
}

UnicodeString Minutes(Int64 ms) {
  return FloatPrecision(static_cast<double>(ms) / 60000.0, 1);
}

}  // namespace

// Runs in three steps: build and submit the request, check the job id, then poll until a final
// status or a time limit. Each way out that yields no decision returns false, mostly after a line
// to the log, so the caller can fall back to another way of deciding.
bool OskDecide(const UnicodeString& state, const UnicodeString& instructions, const TStrings* criteria,
               UnicodeString& choice, double& confidence,
               const std::function<void(const UnicodeString&)>& log, const TOskTiming& timing) {
  choice.clear();
  confidence = 0;
  auto say = [&](const UnicodeString& text) {
    if (log) log(text);
  };
  // Clock and sleep are replaced separately. With only the clock replaced, the loop still waits in
  // real time between polls.
  const auto now = [&]() -> Int64 {
    return timing.Now ? timing.Now() : static_cast<Int64>(PlatformTickCount());
  };
  const auto sleep = [&](Int64 ms) {
    if (timing.Sleep)
      timing.Sleep(ms);
    else
      Sleep(ms);
  };
  try {
    TJSONHolder request = StrToJSONH(UnicodeStringView(u"{}"));
    TJSON* root = request->o();
    root->AddMemberPrimitive(u"model", u"openosk-latest");
    root->AddMemberPrimitive(u"state", Clean(state));
    TJSON* action = root->AddMember(u"questions")->AddMember(u"action");
    action->AddMemberPrimitive(u"type", u"choice");
    action->AddMemberPrimitive(u"instructions", Clean(instructions));
    TJSON* crit = action->AddMember(u"criteria");
    // Without criteria no member is added below, and the hint still marks the node as an object.
    crit->KindHint = TJSON::khObject;
    if (criteria)
      for (NativeInt i = 0; i < criteria->GetCount(); ++i)
        crit->AddMemberPrimitive(criteria->GetNames(i), Clean(criteria->GetValueFromIndex(i)));

    const UnicodeString base = StemGatewayRoot();
    const UnicodeString key = StemGatewayKey();
    const UnicodeString submitURL = base + u"/openosk/systemone";
    // With an empty key there is nothing to protect, so the check is skipped and the request goes
    // out with an empty header value.
    if (!key.empty() && !KeyMayTravelTo(submitURL)) {
      say(u"Osk submit failed: HTTP 0 refused to send the gateway key in clear to " + URLHostOf(submitURL));
      return false;
    }
    auto browser = TStatefulBrowser::CreateH();
    TStatefulBrowser* b = browser->o();
    b->Limits.ConnectTimeout = timing.ConnectTimeoutMs;
    b->Limits.TotalTimeout = timing.SubmitTimeoutMs;
    const std::vector<TNameAndValue> headers = {TNameAndValue::New(u"x-api-key", key)};
    THTTPResults submit;
    b->Post(submit, submitURL, headers, root->GetJSON(), u"application/json");
    const Int64 code = submit.StatusCode();
    if (code != 200 && code != 202) {
      say(u"Osk submit failed: HTTP " + IntToStr(code) + u" " + submit.Content.substr(0, 300));
      return false;
    }
    TJSONHolder answer = StrToJSONH(UnicodeStringView(submit.Content));
    TJSON* idNode = answer->o()->FindMember(u"job_id");
    if (!idNode) {
      say(u"Osk submit returned no job_id: " + submit.Content.substr(0, 300));
      return false;
    }
    const UnicodeString id = idNode->GetAsString();
    if (!UsableJobId(id)) {
      say(u"Osk submit returned a job_id that is not letters, digits, '_' or '-': " + id.substr(0, 300));
      return false;
    }
    // The total time limit was chosen for the submit and is replaced before polling starts; the
    // connect timeout stays in force.
    b->Limits.TotalTimeout = 0;
    // The deadline counts from here, after the submit was answered, so a slow submit does not use
    // up the job's time.
    const Int64 deadline = now() + timing.DeadlineMs;
    // Starts empty, so the first status the service names counts as a change and is logged.
    UnicodeString last;
    Int64 statusSince = now(), lastLog = statusSince;
    const UnicodeString statusURL = base + u"/openosk/jobs/" + id;
    for (;;) {
      sleep(timing.PollMs);
      THTTPResults poll;
      b->Get(poll, statusURL, headers);
      // Any other status code is passed over and the next poll tries again; during such a stretch
      // only the deadline can end the loop.
      if (poll.StatusCode() == 200) {
        TJSONHolder doc = StrToJSONH(UnicodeStringView(poll.Content));
        TJSON* s = doc->o()->FindMember(u"status");
        const UnicodeString status = s ? s->GetAsString() : UnicodeString();
        const Int64 t = now();
        if (status != last) {
          last = status;
          // A change of status restarts both the stuck time and the pause between progress lines.
          statusSince = lastLog = t;
          say(u"Osk job " + id + u" " + status);
        } else {
          if (t - lastLog > timing.ProgressMs) {
            lastLog = t;
            say(u"Osk job " + id + u" still " + status + u" after " + Minutes(t - statusSince) + u" min");
          }
          // Waiting in the queue is not a stall, so a queued job is bounded by the deadline alone.
          // With the defaults, a job that stays in another status gets a "still" line after about
          // 5 minutes and is dropped after about 10.
          if (status != u"queued" && t - statusSince > timing.StuckMs) {
            say(u"Osk job " + id + u" stuck in " + status + u" for " + Minutes(t - statusSince) +
                u" min -- Qwen decides");
            return false;
          }
        }
        if (status == u"completed") {
          TJSON* node = doc->o();
          if (node->HasNode(u"result.answers.action.choice")) {
            choice = Trim(node->GetNode(u"result.answers.action.choice")->GetAsString());
            if (node->HasNode(u"result.answers.action.confidence")) {
              double v = 0;
              // A confidence that is missing or not a number becomes 0 and does not spoil the
              // choice.
              confidence =
                  TryStrToFloat(node->GetNode(u"result.answers.action.confidence")->GetAsString(), v) ? v : 0;
            }
            return !choice.empty();
          }
          say(u"Osk job " + id + u" completed without an action choice: " + poll.Content.substr(0, 300));
          return false;
        }
        if (status == u"failed" || status == u"cancelled") {
          say(u"Osk job " + id + u" " + status + u": " + poll.Content.substr(0, 300));
          return false;
        }
      }
      // Tested after the status was handled, so a job found completed by the last poll counts even
      // when the deadline has just passed. The loop can overrun the deadline by one sleep and one
      // request.
      if (now() > deadline) {
        say(u"Osk job " + id + u" did not finish within the deadline; leaving the decision to Qwen");
        return false;
      }
    }
  } catch (const Exception& e) {
    say(u"Osk exception: " + e.Message());
  } catch (const std::exception& e) {
    say(u"Osk exception: " + UnicodeString(u"") + UTF8ToString(e.what()));
  }
  // Reached only after an exception, which may have struck when choice was already set; clearing
  // both keeps a half-read answer from the caller.
  choice.clear();
  confidence = 0;
  return false;
}

}  // namespace zp
