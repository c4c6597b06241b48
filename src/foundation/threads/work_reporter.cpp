/*
 * Keeps one unowned reporter pointer per thread; returning the replaced one lets nested work
 * restore it afterwards.
 */
#include "foundation/threads/work_reporter.h"

namespace zp {

namespace {
thread_local IWorkReporter* tReporter = nullptr;
}  // namespace

IWorkReporter* ThreadWorkReporter() {
  return tReporter;
}

IWorkReporter* SetThreadWorkReporter(IWorkReporter* reporter) {
  IWorkReporter* previous = tReporter;
  tReporter = reporter;
  return previous;
}

}  // namespace zp
