// What the marketplace's files share inside the unit: SQL literals, descriptors that close themselves,
// the folder-descriptor walk that never follows a link, and the seams of the retry pause.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <openssl/evp.h>

#include "data/middleware/kvnx_db.h"
#include "foundation/platform/file_system.h"
#include "library/cloud/file_service_pool.h"
#include "video/market/market.h"

namespace zp {
class TSimpleQueue;
}  // namespace zp

namespace zp::mkt {

UnicodeString Lit(const UnicodeString& text);
UnicodeString Num(Int64 v);
bool IsChannel(const UnicodeString& lowered);

// A descriptor closed with its owner.
class TFd {
 public:
  TFd() = default;
  explicit TFd(int fd) : FFd(fd) {}
  ~TFd() { Reset(); }
  TFd(TFd&& o) noexcept : FFd(o.FFd) { o.FFd = -1; }
  TFd& operator=(TFd&& o) noexcept {
    if (this != &o) {
      Reset();
      FFd = o.FFd;
      o.FFd = -1;
    }
    return *this;
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const { return FFd; }
  bool Ok() const { return FFd >= 0; }
  void Reset() {
    if (FFd >= 0) fsys::Close(FFd);
    FFd = -1;
  }

 private:
  int FFd = -1;
};

// The folder rel names below the open folder root ('/' separated, checked by MktSafeRelPath or empty),
// every part opened with O_NOFOLLOW and made when missing (create); an invalid descriptor when a part is
// a link, not a folder, or cannot be made.
TFd OpenFolderBelow(int root, const std::string& rel, bool create);
// The file rel below root, its folders made, the file itself opened with O_NOFOLLOW and flags.
TFd OpenFileBelow(int root, const std::string& rel, LongWord flags, bool createFolders);
// The parent part of a '/' path ("" for a bare name) and its last part.
std::string ParentOf(const std::string& rel);
std::string BaseOf(const std::string& rel);
// Whether a link at rel (inside a release) with this target stays inside the release's folder.
bool LinkStaysInside(const UnicodeString& rel, const UnicodeString& target);

// The MD5 of size bytes of the open file from offset, read in 4 MiB pieces (the next one read while the
// one before is hashed behind).
UnicodeString MD5Fd(int fd, const UnicodeString& path, Int64 offset, Int64 size,
                    const TMktProgressProc& progress, const TMktCancelFunc& cancel, const UnicodeString& text,
                    Int64& done, Int64 total);
// Work handed to a pooled queue thread while the caller goes on, run in the order handed over, with no
// more than `most` pieces waiting. Without a thread (most 0, or no thread pool) Threaded() is false and
// the caller does the work itself. The destructor waits for every piece and gives the thread back.
class TBehindQueue {
 public:
  TBehindQueue(const char16_t* name, int most);
  ~TBehindQueue();
  TBehindQueue(const TBehindQueue&) = delete;
  TBehindQueue& operator=(const TBehindQueue&) = delete;

  bool Threaded() const { return FQueue != nullptr; }
  // Waits until fewer than `most` pieces wait, then queues work (Threaded() only).
  void Add(std::function<void()> work);
  // Waits until every piece handed over has run or been dropped.
  void Drain();
  // True once a piece was dropped without running (its queue was shut down).
  bool Lost();

 private:
  struct TToken;
  TSimpleQueue* FQueue = nullptr;
  std::mutex FLock;
  std::condition_variable FChanged;
  int FMost = 1, FQueued = 0;
  bool FLost = false;
};
// An MD5 worked out on a pooled queue thread while the caller goes on (reading or receiving the next
// bytes); with most 0, or where there is no thread pool, on the caller's thread. Pieces are hashed in the
// order they are handed over, each kept alive by its keeper (or, without one, by the caller) until then.
// No more than `most` wait there, so a caller handing over from a ring of most + 1 buffers may refill the
// oldest one once Add returns.
class THashBehind {
 public:
  explicit THashBehind(int most);
  THashBehind(const THashBehind&) = delete;
  THashBehind& operator=(const THashBehind&) = delete;

  void Add(std::shared_ptr<void> keeper, const void* data, Int64 len);
  // The finished MD5 in lower-case hex, or an empty text when a piece was never hashed (its queue was
  // shut down).
  UnicodeString Hex();

 private:
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> FCtx{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
  // Last: it is drained and gives its thread back before the context goes.
  TBehindQueue FQueue;
};
// Pieces of a file written at their offsets on a pooled queue thread while the caller goes on (receiving
// and hashing the next bytes); with most 0, or where there is no thread pool, on the caller's thread.
// Pieces are written in the order they are handed over, each kept alive by its keeper (or, without one,
// by the caller) until then. No more than `most` wait there, so a caller handing over from a ring of
// most + 1 buffers may refill the oldest one once Add returns. Once a write has failed the later pieces
// are dropped unwritten.
class TWriteBehind {
 public:
  TWriteBehind(int fd, int most);
  TWriteBehind(const TWriteBehind&) = delete;
  TWriteBehind& operator=(const TWriteBehind&) = delete;

  void Add(std::shared_ptr<void> keeper, const void* data, Int64 len, Int64 at);
  // False once a write has failed (or a piece was never written: its queue was shut down); Finish first
  // waits until every piece handed over has been written.
  bool Ok();
  bool Finish();

 private:
  int FFd = -1;
  std::atomic<bool> FFailed{false};
  // Last: it is drained and gives its thread back before the rest goes.
  TBehindQueue FQueue;
};
// The pause after a failed try (the seam's, else a real sleep).
void RetrySleep(Int64 ms);
// The finished MD5 of ctx in lower-case hex.
UnicodeString MD5Hex(EVP_MD_CTX* ctx);
// The client's failure as the pool expects it: counted so that the pool frees it, and disconnected.
void DropClient(IFileServiceClientHolder& client);
// In the catch block of a transfer's try number attempt: a stop goes on as it is; otherwise the failure is
// logged ("Market: <what> of <name> failed (try n): …"), the client dropped, and after the last try
// EMarket "Could not <what> <name>: …" raised, else the pause before the next try taken.
void TransferTryFailed(const std::exception& e, const UnicodeString& what, const UnicodeString& name,
                       int attempt, IFileServiceClientHolder& client);

// How many jobs of one publish or install run side by side: as many as kMktInFlight or the cores allow.
int LaneCount();

// Jobs run side by side on up to lanes threads, pooled queue threads and the caller's own, in the order
// they were added as lanes come free. The caller's thread takes jobs in WaitFor, and between them
// reports the summed progress of all and asks its stop: progress and cancel are called on the caller's
// thread only. The first failure of a job stops the others (they see their cancel answer true) and is
// raised by WaitFor; the caller's stop raises "Stopped" there once every running job has ended.
// Destroying the lanes stops what still runs and waits for it.
class TLanes {
 public:
  // A job gets its own progress, cancel and done counter (from 0) to hand to the transfer functions.
  using TJob =
      std::function<void(const TMktProgressProc& progress, const TMktCancelFunc& cancel, Int64& done)>;

  TLanes(int lanes, const TMktProgressProc& progress, const TMktCancelFunc& cancel, Int64 total);
  ~TLanes();
  TLanes(const TLanes&) = delete;
  TLanes& operator=(const TLanes&) = delete;

  // The job's number, for WaitFor.
  size_t Add(TJob job);
  void WaitFor(size_t job);
  void WaitAll();
  size_t Count();
  // Bytes handled outside the jobs (a part already in the warehouse), reported with text.
  void AddDone(Int64 bytes, const UnicodeString& text);

 private:
  struct TSlot {
    TJob Job;
    Int64 Done = 0;
    bool Running = false, Finished = false;
  };
  struct TLaneToken {
    TLaneToken(TLanes* owner, size_t lane) : Owner(owner), Lane(lane) {}
    ~TLaneToken();
    TLanes* Owner;
    size_t Lane;
    bool Ran = false;
  };
  TSlot* TakeWaiting();
  void LaneLoop(size_t lane);
  void Run(TSlot& slot, bool here);
  void WaitIdle(std::unique_lock<std::mutex>& g);
  void ReportNow(std::unique_lock<std::mutex>& g);

  TMktProgressProc FProgress;
  TMktCancelFunc FCancel;
  Int64 FTotal = 0;
  std::vector<TSimpleQueue*> FQueues;
  std::mutex FLock;
  std::condition_variable FChanged;
  std::vector<std::unique_ptr<TSlot>> FJobs;
  std::deque<size_t> FWaiting;
  std::set<size_t> FBusy;
  int FIdle = 0;
  bool FStop = false, FStopped = false, FReport = false;
  std::atomic<bool> FHalt{false};
  std::exception_ptr FFailure;
  Int64 FBase = 0;
  UnicodeString FText;
};

}  // namespace zp::mkt
