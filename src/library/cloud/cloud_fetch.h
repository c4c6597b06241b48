// The parallel chunked fetch of one cloud file: 1 MiB blocks read by up to eight lanes, written to the
// output strictly in order so that a stopped download resumes at the written length (the lane whose
// block is next writes it), then handed in order to OnWritten on the thread that runs the fetch; and the
// process-wide registry of running downloads, which orders them (the track a deck waits for, then
// foreground downloads, then the oldest) and gives their status texts.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "library/cloud/cloud_source.h"

namespace zp {

constexpr Int64 kCloudBlockSize = 1048576;
constexpr Int64 kCloudLaneWindow = 2097152;
constexpr LongInt kCloudMaxLanes = 8;
constexpr Int64 kCloudMinRequest = 65536;
// How long a fetch goes without data before the next failure stops it (120000 ms; tests shorten it).
extern std::atomic<Int64> CloudFetchGiveUpMs;

class TCloudFetch {
 public:
  TCloudFetch(TCloudLibrarySource* source, const TCloudLibraryFile& entry, TStream* stream, Int64 start);
  ~TCloudFetch();
  TCloudFetch(const TCloudFetch&) = delete;
  TCloudFetch& operator=(const TCloudFetch&) = delete;

  // Runs the whole download: lanes 0 .. Lanes-1 read and write on managed threads of the master pool
  // while the calling thread hands the written blocks to OnWritten (it reads alone when the pool gives no
  // thread); all are joined before it returns; failures end up in GetError.
  void Go();
  bool Stopped() const;
  void Fail(const UnicodeString& message);
  void Run(LongInt lane);

  Int64 GetWritePos() const;
  Int64 GetFetched() const;
  UnicodeString GetError() const;
  LongInt GetLanes() const { return FLanes; }
  bool IsRegistered() const { return FRegistered; }
  // The most bytes waiting at once (blocks that arrived before their turn, and written blocks not yet
  // handed to OnWritten).
  Int64 GetPendingPeak() const { return FPendingPeak.load(); }

  // Set before Go: a lane asks for one byte at the listed size right after the first block was asked,
  // while the others read the blocks, so that the check for a stored file longer than listed costs no
  // round trip of its own after the download.
  bool ProbePastEnd = false;
  // The bytes that probe got (0: the stored file ends where listed); -1 when it was not asked or failed.
  Int64 GetPastEndBytes() const;

  // Called after each block was written, in file order and by one thread at a time (the thread that
  // called Go; the lanes go on fetching and writing meanwhile), with its bytes and the written length up
  // to its end: the asset download hashes the file as it is written and makes the written part durable
  // now and then. The lanes read at most their window ahead of the block it was last called for.
  std::function<void(const char* data, Int64 size, Int64 writePos)> OnWritten;
  // Called right after a block was written, by the thread that wrote it (a lane, while Go's thread may
  // be in OnWritten), with the block's place in the file: the asset download starts the disk on it there,
  // so that a congested disk holds that lane for a moment and not the hash of the blocks after it.
  std::function<void(Int64 offset, Int64 size)> AfterWrite;

 private:
  void Arrived(Int64 bytes, Int64 elapsed, bool full);
  void Trouble(LongInt lane, LongInt attempt, const UnicodeString& reason);
  void Deliver(Int64 offset, std::string block);
  // Go's thread: hands the written blocks to OnWritten; with wait, waits for each until the whole file
  // is handed over or the fetch stops; without, first writes what is next in order (the lanes are gone).
  void WriteInOrder(bool wait);
  // Writes the pending blocks that are next in order, each with g released, and queues them for
  // OnWritten; the caller has checked that nobody else writes.
  void WriteReady(std::unique_lock<std::mutex>& g);
  // Calls OnWritten for the queued written blocks, each with g released; with wait as WriteInOrder.
  void HandOver(std::unique_lock<std::mutex>& g, bool wait);
  // The past-the-end question of ProbePastEnd, on the lane's connection.
  void ProbeBeyond(LongInt lane);
  void Tell(const UnicodeString& status, bool force);
  // Waits ms on the ticker in steps of 50 ms; ends early when stopped or shutting down.
  void Backoff(Int64 ms);
  void FailShutdown();

  TCloudLibrarySource* FSource;
  TCloudLibraryFile FEntry;
  TStream* FStream;
  mutable std::mutex FLock;
  std::map<Int64, std::string> FPending;
  Int64 FPendingBytes = 0;
  // A lane writes the blocks that are next in order (outside the lock); a block that arrives meanwhile
  // waits in FPending for that writer.
  bool FWriting = false;
  // Written blocks not yet handed to OnWritten, in file order, each with the written length at its end.
  std::deque<std::pair<Int64, std::string>> FWrittenBlocks;
  // Set when the lanes read on pool threads: Go's thread calls OnWritten, the lanes only write.
  bool FWriterApart = false;
  // Told when a block was written, or the fetch stops: Go's thread waits on it.
  std::condition_variable FArrived;
  // Told when OnWritten is done with a block or the fetch stops: a lane whose window is full waits on it.
  std::condition_variable FWritten;
  bool FProbed = false;
  Int64 FPastEnd = -1;
  std::atomic<Int64> FPendingPeak{0};
  Int64 FStart;
  Int64 FNextOffset;
  Int64 FRequestSize = kCloudBlockSize;
  LongInt FLanes = 1;
  bool FRegistered = false;
  UnicodeString FTrack;
  bool FBackground = false;
  Int64 FStarted = 0, FLastArrival = 0, FWindowStart = 0;
  std::atomic<Int64> FLastTell{0};
  Int64 FWindowFetched = 0;
  double FSpeed = 0;
  Int64 FWritePos;
  Int64 FHandedPos;  // the end of the last block handed to OnWritten
  Int64 FFetched = 0;
  UnicodeString FError;
  std::atomic<bool> FStopped{false};
};

// The registry's record of one running download.
struct TCloudDownload {
  UnicodeString Name;
  UnicodeString Track;
  UnicodeString Status;
  Int64 Done = 0;
  Int64 Total = 0;
  Int64 Order = 0;
  bool Background = false;
  double Speed = 0;
};

// A track key: the params path made absolute and lower-cased.
UnicodeString CloudTrackKey(UnicodeStringView track);
void CloudSetUrgentTrack(const UnicodeString& track);
void CloudSetBackgroundThread(bool background);
// The preparing track of the calling thread (set and restored by playback preparation); empty for none.
void CloudSetPreparingTrack(const UnicodeString& track);
bool DownloadTurn(Int64 fileID, UnicodeString& ahead);
UnicodeString CloudDownloadStatus(const UnicodeString& forTrack);
bool CloudTrackDownload(const UnicodeString& track, double& fraction, UnicodeString& status, double& speed);
LongInt CloudDownloadCount();

}  // namespace zp
