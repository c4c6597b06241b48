// What long work on a thread shows to whoever runs it. Lower layers (streams, files) report their
// status and progress here without knowing what runs them; the command layer binds a reporter for the
// command that runs on a thread while it runs, and without one every report goes nowhere.
#pragma once

#include "foundation/base/types.h"

namespace zp {

class IWorkReporter {
 public:
  virtual ~IWorkReporter() = default;
  virtual void ReportStatus(UnicodeStringView text) = 0;
  virtual void ReportProgress(Int64 step, Int64 stepCount) = 0;
  // The work moves on a step: the runner may hand it to another core.
  virtual void ReportStepDone() = 0;
  // The work is over: the runner drops any core it had chosen for it.
  virtual void ReportEnd() = 0;
};

// The reporter bound to the calling thread, or nullptr.
IWorkReporter* ThreadWorkReporter();
// Binds reporter to the calling thread (nullptr unbinds) and returns the one it replaces.
IWorkReporter* SetThreadWorkReporter(IWorkReporter* reporter);

}  // namespace zp
