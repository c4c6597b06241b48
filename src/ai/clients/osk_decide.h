// Remote decision jobs: one menu decision handed to the gateway's decision service, polled until it
// completes, fails, is cancelled, stalls or runs past its deadline.
#pragma once

#include <functional>

#include "foundation/strings/string_list.h"

namespace zp {

// The times of one decision (milliseconds) and the clock they run on. The defaults are the service's
// pace; tests scale them down and may give their own clock and sleep.
struct TOskTiming {
  Int64 PollMs = 1500;
  Int64 ProgressMs = 5 * 60 * 1000;
  Int64 StuckMs = 10 * 60 * 1000;
  Int64 DeadlineMs = 2 * 60 * 60 * 1000;
  Int64 SubmitTimeoutMs = 300000;
  Int64 ConnectTimeoutMs = 8000;
  // A monotonic millisecond clock (the platform's when empty) and a sleep (the ticker's when empty).
  std::function<Int64()> Now;
  std::function<void(Int64 ms)> Sleep;
};

// Submits the decision (state, instructions, criteria of name=value entries) to the gateway root +
// "/openosk/systemone" and polls root + "/openosk/jobs/" + id. True only when the job completed with a
// non-empty choice; every progress and failure line goes to log. Raises nothing.
bool OskDecide(const UnicodeString& state, const UnicodeString& instructions, const TStrings* criteria,
               UnicodeString& choice, double& confidence,
               const std::function<void(const UnicodeString&)>& log, const TOskTiming& timing = {});

}  // namespace zp
