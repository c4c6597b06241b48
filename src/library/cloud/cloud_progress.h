// Progress records of the cloud library: the read progress of a long cloud read (the library sync, the
// video availability pass), which the main window polls as a consistent snapshot, and the counters of a
// backup pass's uploads.
#pragma once

#include <atomic>
#include <mutex>

#include "foundation/base/types.h"

namespace zp {

struct TCloudReadSnapshot {
  bool Active = false;
  UnicodeString Stage;
  UnicodeString Step;
  UnicodeString Current;
  UnicodeString Error;
  Int64 Done = 0;
  Int64 Total = 0;
  Int64 Cached = 0;
  Int64 Unavailable = 0;
  TDateTime StartedAt = 0;
  TDateTime UpdatedAt = 0;
  TDateTime FinishedAt = 0;

  // The one-line text shown to the user ("Karaoke: checking metadata 250 / 1000 (25.0%) | 1m 15s | …").
  UnicodeString Description() const;
};

// Every operation takes the lock for its whole body, so each change and each snapshot is consistent.
class TCloudReadProgress {
 public:
  void BeginStage(const UnicodeString& stage, const UnicodeString& step, Int64 total);
  void SetTotal(Int64 total);
  void SetCurrent(const UnicodeString& name);
  void Advance(bool cached, bool unavailable, Int64 count);
  // An empty error keeps an earlier one, so a caller may report the failure first and finish after.
  void Finish(const UnicodeString& error);
  TCloudReadSnapshot Snapshot() const;

 private:
  mutable std::mutex FLock;
  TCloudReadSnapshot FState;
};

// The counters of one backup pass. The counters change with atomic increments; Current is a short
// text behind a small lock of its own (readers only show it).
struct TCloudUploadProgress {
  std::atomic<bool> Counting{false};
  std::atomic<bool> Running{false};
  std::atomic<TDateTime> StartedAt{0};
  std::atomic<TDateTime> FinishedAt{0};
  std::atomic<LongInt> Total{0};
  std::atomic<LongInt> Done{0};
  std::atomic<LongInt> Tickets{0};
  std::atomic<LongInt> Verified{0};
  std::atomic<LongInt> Uploaded{0};
  std::atomic<LongInt> InSync{0};
  std::atomic<LongInt> Retry{0};
  std::atomic<Int64> BytesUploaded{0};

  // At most 255 characters are kept.
  void SetCurrent(UnicodeStringView text);
  UnicodeString GetCurrent() const;

 private:
  mutable std::mutex FCurrentLock;
  UnicodeString FCurrent;
};

}  // namespace zp
