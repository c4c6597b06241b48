/*
 * Keeps the state of a long cloud read behind one lock and turns a copy of it into a line of text.
 * BeginStage starts a fresh record, SetTotal, SetCurrent and Advance update it, and Finish freezes
 * its clock. Readers take a Snapshot and format that copy, so building the text holds no lock.
 */
#include "library/cloud/cloud_progress.h"

#include <cstdio>

#include "foundation/base/sysutils.h"
#include "library/cloud/cloud_routines.h"

namespace zp {

namespace {
UnicodeString OneDecimal(double value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", value);
  return UnicodeString(buf, buf + std::char_traits<char>::length(buf));
}
}  // namespace

UnicodeString TCloudReadSnapshot::Description() const {
  // A zero start time means no stage has begun.
  if (StartedAt == 0) return u"";
  UnicodeString text = Stage + u": " + Step;
  // Also keeps the division from a zero total; 250 of 1000 gives 25.0%.
  if (Total > 0)
    text += u" " + IntToStr(Done) + u" / " + IntToStr(Total) + u" (" +
            OneDecimal(static_cast<double>(Done) * 100.0 / static_cast<double>(Total)) + u"%)";
  else if (Done > 0)
    text += u" " + IntToStr(Done) + u" files";
  // Times count in days, so 75.9 seconds show as 1m 15s; a finished read stops at FinishedAt.
  const double days = (Active ? CloudNow() : FinishedAt) - StartedAt;
  Int64 seconds = static_cast<Int64>(days * 86400.0);
  // A clock set back during the read would give a negative time.
  if (seconds < 0) seconds = 0;
  text += u" | " + IntToStr(seconds / 60) + u"m " + IntToStr(seconds % 60) + u"s";
  if (Cached > 0) text += u" | " + IntToStr(Cached) + u" cached";
  if (Unavailable > 0) text += u" | " + IntToStr(Unavailable) + u" unavailable";
  if (!Error.empty())
    text += u" | failed: " + Error;
  else if (!Active)
    text += u" | complete";
  if (Active && !Current.empty()) text += u" | " + Current;
  return text;
}

void TCloudReadProgress::BeginStage(const UnicodeString& stage, const UnicodeString& step, Int64 total) {
  std::lock_guard g(FLock);
  // Drops the previous stage's counts, error and finish time, so it must precede the assignments
  // below.
  FState = TCloudReadSnapshot();
  FState.Active = true;
  FState.Stage = stage;
  FState.Step = step;
  FState.Total = total;
  FState.StartedAt = FState.UpdatedAt = CloudNow();
}

void TCloudReadProgress::SetTotal(Int64 total) {
  std::lock_guard g(FLock);
  FState.Total = total;
  FState.UpdatedAt = CloudNow();
}

void TCloudReadProgress::SetCurrent(const UnicodeString& name) {
  std::lock_guard g(FLock);
  FState.Current = name;
  FState.UpdatedAt = CloudNow();
}

void TCloudReadProgress::Advance(bool cached, bool unavailable, Int64 count) {
  std::lock_guard g(FLock);
  // Cached and unavailable items count in Done too, so the three are not to be summed.
  FState.Done += count;
  if (cached) FState.Cached += count;
  if (unavailable) FState.Unavailable += count;
  FState.UpdatedAt = CloudNow();
}

void TCloudReadProgress::Finish(const UnicodeString& error) {
  std::lock_guard g(FLock);
  FState.Active = false;
  FState.FinishedAt = CloudNow();
  if (!error.empty()) FState.Error = error;
}

TCloudReadSnapshot TCloudReadProgress::Snapshot() const {
  std::lock_guard g(FLock);
  return FState;
}

void TCloudUploadProgress::SetCurrent(UnicodeStringView text) {
  std::lock_guard g(FCurrentLock);
  // A shorter text is kept whole, since substr stops at its end.
  FCurrent = UnicodeString(text.substr(0, 255));
}

UnicodeString TCloudUploadProgress::GetCurrent() const {
  std::lock_guard g(FCurrentLock);
  return FCurrent;
}

}  // namespace zp
