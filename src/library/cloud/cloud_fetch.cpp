#include "library/cloud/cloud_fetch.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "foundation/base/exceptions.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"
#include "foundation/base/utf.h"
#include "foundation/threads/managed_thread.h"
#include "foundation/threads/thread_pool.h"
#include "library/cloud/cloud_internal.h"

namespace zp {

using namespace cloud;

std::atomic<Int64> CloudFetchGiveUpMs{120000};

namespace {

// The registry, guarded by "cloud-cache-downloads".
std::map<Int64, TCloudDownload>* GDownloads = nullptr;
Int64 GDownloadOrder = 0;
UnicodeString GUrgentTrack;

thread_local bool TVBackground = false;
thread_local UnicodeString TVPreparing;

UnicodeString OneDecimal(double value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", value);
  return UTF8ToString(buf);
}

}  // namespace

// One extra lane of a fetch: a managed thread of the master pool that runs the lane's loop when a
// fetch is offered to it and reports when it no longer touches the fetch.
class TCloudFetchLane : public TManagedThread {
  ZP_CLASS(TCloudFetchLane, TManagedThread)
 public:
  void InitFromPool() override {
    inherited::InitFromPool();
    Loop = true;
    evHasWork->Signal(false);
  }
  void Offer(TCloudFetch* fetch, LongInt lane) {
    {
      std::lock_guard g(FLaneLock);
      FFetch = fetch;
      FLane = lane;
      FRunning = false;
      FDone = false;
    }
    if (!Started()) Start();
    SetHasWork(true);
  }
  // Returns once the lane no longer touches the fetch. A lane that has not begun by now never does:
  // the other lanes have taken every block.
  void Withdraw() {
    std::unique_lock g(FLaneLock);
    if (!FRunning) {
      FFetch = nullptr;
      return;
    }
    FDoneCond.wait(g, [this] { return FDone; });
  }

 protected:
  void DoExecute() override {
    SetHasWork(false);
    TCloudFetch* fetch;
    LongInt lane;
    {
      std::lock_guard g(FLaneLock);
      fetch = FFetch;
      lane = FLane;
      FRunning = fetch != nullptr;
    }
    if (!fetch) return;
    try {
      fetch->Run(lane);
    } catch (const std::exception& e) {
      fetch->Fail(ExceptionMessage(e));
    }
    std::lock_guard g(FLaneLock);
    FFetch = nullptr;
    FDone = true;
    FDoneCond.notify_all();
  }

 private:
  std::mutex FLaneLock;
  std::condition_variable FDoneCond;
  TCloudFetch* FFetch = nullptr;
  LongInt FLane = 0;
  bool FRunning = false;
  bool FDone = true;
};

TCloudFetch::TCloudFetch(TCloudLibrarySource* source, const TCloudLibraryFile& entry, TStream* stream,
                         Int64 start)
    : FSource(source),
      FEntry(entry),
      FStream(stream),
      FStart(start),
      FNextOffset(start),
      FWritePos(start),
      FHandedPos(start) {
  LongInt lanes = std::min<LongInt>(source->ParallelReads(), kCloudMaxLanes);
  const Int64 blocks = (entry.Size - start + kCloudBlockSize - 1) / kCloudBlockSize;
  if (blocks < lanes) lanes = static_cast<LongInt>(blocks);
  FLanes = std::max<LongInt>(1, lanes);
  FTrack = TVPreparing;
  FBackground = TVBackground;
}

TCloudFetch::~TCloudFetch() = default;

bool TCloudFetch::Stopped() const {
  return FStopped.load();
}

void TCloudFetch::Fail(const UnicodeString& message) {
  // Errors reach log lines and metadata files: a back-end message loses the session id first.
  const UnicodeString redacted = RedactCloudSession(message, FSource->SessionID());
  {
    std::lock_guard g(FLock);
    if (!FError.empty()) return;
    FError = redacted;
    FStopped = true;
  }
  FWritten.notify_all();
  FArrived.notify_all();
}

void TCloudFetch::FailShutdown() {
  Fail(u"Cloud download stopped, the application is closing: " + FEntry.Name);
}

Int64 TCloudFetch::GetWritePos() const {
  std::lock_guard g(FLock);
  return FWritePos;
}

Int64 TCloudFetch::GetFetched() const {
  std::lock_guard g(FLock);
  return FFetched;
}

Int64 TCloudFetch::GetPastEndBytes() const {
  std::lock_guard g(FLock);
  return FPastEnd;
}

UnicodeString TCloudFetch::GetError() const {
  std::lock_guard g(FLock);
  return FError;
}

void TCloudFetch::Go() {
  const Int64 t0 = GetTicker();
  {
    std::lock_guard g(FLock);
    FStarted = FLastArrival = FWindowStart = t0;
  }
  FRegistered = FEntry.Size - FWritePos > kCloudBlockSize - 1;
  // The registry entry lives until the end, whatever happens between.
  struct TUnregister {
    TCloudFetch* F;
    ~TUnregister() {
      if (!F->FRegistered) return;
      TNamedHold hold(kDownloadsLock);
      if (GDownloads) GDownloads->erase(F->FEntry.FileID);
    }
  } unregister{this};
  if (FRegistered) {
    TNamedHold hold(kDownloadsLock);
    if (!GDownloads) GDownloads = new std::map<Int64, TCloudDownload>();
    TCloudDownload d;
    d.Name = FEntry.Name;
    d.Track = FTrack;
    d.Done = FWritePos;
    d.Total = FEntry.Size;
    d.Order = ++GDownloadOrder;
    d.Background = FBackground;
    (*GDownloads)[FEntry.FileID] = d;
  }
  UnicodeString ahead;
  while (FRegistered && !DownloadTurn(FEntry.FileID, ahead)) {
    if (ApplicationShutdown) {
      FailShutdown();
      break;
    }
    Tell(u"waiting for " + ahead, false);
    Sleep(200);
  }
  const Int64 t1 = GetTicker();
  {
    std::lock_guard g(FLock);
    FStarted = FLastArrival = FWindowStart = t1;
  }
  if (!Stopped()) {
    std::vector<TCloudFetchLane*> lanes;
    // Every lane reads on a thread of the pool, and the lane whose block is next writes it (a short
    // stop), while this thread hands the written blocks to OnWritten: a lane never stops reading to hash,
    // and the hash of one block overlaps the writing of the next. A lane the pool cannot give (it is shutting
    // down) is simply left out, the others take its blocks; without any, this thread reads and writes alone.
    const bool anyBlock = FStart < FEntry.Size;
    for (LongInt lane = 0; lane < FLanes && anyBlock && TPM(); ++lane) {
      try {
        auto* t = TPM()->NeedThread<TCloudFetchLane>(nullptr);
        t->SetName(u"Cloud fetch lane");
        {
          std::lock_guard g(FLock);
          FWriterApart = true;
        }
        t->Offer(this, lane);
        lanes.push_back(t);
      } catch (const std::exception& e) {
        CloudLog(u"[CLOUD] download file=" + IntToStr(FEntry.FileID) + u" runs without lane " +
                 IntToStr(lane) + u": " + ExceptionMessage(e));
        break;
      }
    }
    try {
      if (lanes.empty())
        Run(0);
      else
        WriteInOrder(true);
    } catch (const std::exception& e) {
      Fail(ExceptionMessage(e));
    }
    for (TCloudFetchLane* t : lanes) {
      t->Withdraw();
      if (TPM()) TPM()->NoNeedThread(t);
    }
    // A block a lane handed over just as the fetch stopped is still written when it is next in order,
    // so that a resume starts after it.
    if (!lanes.empty()) {
      try {
        WriteInOrder(false);
      } catch (const std::exception& e) {
        Fail(ExceptionMessage(e));
      }
    }
  }
  Int64 writePos, fetched;
  UnicodeString error;
  {
    std::lock_guard g(FLock);
    if (FError.empty() && FWritePos != FEntry.Size) {
      FError = u"Cloud download incomplete: " + FEntry.Name;
      FStopped = true;
    }
    writePos = FWritePos;
    fetched = FFetched;
    error = FError;
  }
  if (FRegistered) {
    const Int64 e = std::max<Int64>(1, GetTicker() - t1);
    UnicodeString line =
        u"[CLOUD] download " + UnicodeString(error.empty() ? u"finished" : u"stopped") + u" file=" +
        IntToStr(FEntry.FileID) + u" at=" + IntToStr(writePos) + u"/" + IntToStr(FEntry.Size) + u" fetched=" +
        IntToStr(fetched) + u" in " + IntToStr(e) + u" ms (" +
        IntToStr(Round(static_cast<double>(fetched) / 1024.0 * 1000.0 / static_cast<double>(e))) +
        u" KB/s, " + IntToStr(FLanes) + u" connections, waited " + IntToStr(t1 - t0) + u" ms for its turn)";
    if (!error.empty()) line += u" reason=" + error;
    CloudLog(line);
  }
}

void TCloudFetch::Run(LongInt lane) {
  while (!Stopped()) {
    if (ApplicationShutdown) {
      FailShutdown();
      break;
    }
    UnicodeString ahead;
    if (FRegistered && !DownloadTurn(FEntry.FileID, ahead)) {
      Tell(u"waiting for " + ahead, false);
      Sleep(200);
      continue;
    }
    Int64 block = -1, len = 0;
    bool probe = false;
    {
      std::lock_guard g(FLock);
      // The probe goes out as soon as the first block is asked (or when nothing else is left): it takes
      // one lane for its round trips while the others read the blocks, where asked after the last block
      // it would add its round trips to the end of the download.
      if (ProbePastEnd && !FProbed && (FNextOffset > FStart || FNextOffset >= FEntry.Size)) {
        FProbed = probe = true;
      } else if (FNextOffset >= FEntry.Size) {
        return;
      } else if (FNextOffset - FHandedPos < FLanes * kCloudLaneWindow) {
        block = FNextOffset;
        len = std::min(FEntry.Size - FNextOffset, kCloudBlockSize);
        FNextOffset += len;
      }
    }
    if (probe) {
      ProbeBeyond(lane);
      continue;
    }
    if (block < 0) {
      // The window is full: wait until the writer moves on (at most 20 ms, for the shutdown check).
      std::unique_lock g(FLock);
      FWritten.wait_for(g, std::chrono::milliseconds(20), [&] {
        return FStopped.load() || FNextOffset >= FEntry.Size ||
               FNextOffset - FHandedPos < FLanes * kCloudLaneWindow;
      });
      continue;
    }
    std::string buffer;
    buffer.reserve(static_cast<size_t>(len));
    Int64 got = 0;
    LongInt failures = 0, empties = 0;
    while (got < len && !Stopped()) {
      if (ApplicationShutdown) {
        FailShutdown();
        break;
      }
      Int64 want;
      {
        std::lock_guard g(FLock);
        want = std::min(len - got, FRequestSize);
      }
      const Int64 asked = GetTicker();
      try {
        std::unique_ptr<TStream> piece = FSource->ReadChunkOn(lane, FEntry.FileID, block + got, want);
        const Int64 size = piece ? piece->GetSize() : 0;
        if (size > want) {
          Fail(u"Invalid cloud chunk for " + FEntry.Name);
          break;
        }
        if (size > 0) {
          const size_t at = buffer.size();
          buffer.resize(at + static_cast<size_t>(size));
          piece->Seek(0, soBeginning);
          piece->ReadBuffer(buffer.data() + at, size);
          got += size;
          Arrived(size, GetTicker() - asked, size == want);
          failures = 0;
          empties = 0;
          continue;
        }
        if (++empties >= 3) {
          Fail(u"Cloud storage returned no data for " + FEntry.Name);
          break;
        }
        throw ECloudLibrary(u"Cloud storage returned no data for " + FEntry.Name);
      } catch (const std::exception& e) {
        ++failures;
        Trouble(lane, failures, ExceptionMessage(e));
        Backoff(failures <= 4 ? Int64(250) << failures : 8000);
      }
    }
    if (got == len && !Stopped()) Deliver(block, std::move(buffer));
  }
}

void TCloudFetch::ProbeBeyond(LongInt lane) {
  try {
    std::unique_ptr<TStream> piece = FSource->ReadChunkOn(lane, FEntry.FileID, FEntry.Size, 1);
    const Int64 size = piece ? piece->GetSize() : 0;
    std::lock_guard g(FLock);
    FPastEnd = size;
  } catch (const std::exception&) {
    // left at -1: the download asks again after the fetch
  }
}

void TCloudFetch::Backoff(Int64 ms) {
  const Int64 start = GetTicker();
  while (!Stopped() && !ApplicationShutdown) {
    const Int64 left = ms - (GetTicker() - start);
    if (left <= 0) break;
    Sleep(std::min<Int64>(50, left));
  }
}

void TCloudFetch::Arrived(Int64 bytes, Int64 elapsed, bool full) {
  {
    std::lock_guard g(FLock);
    const Int64 now = GetTicker();
    FFetched += bytes;
    FLastArrival = now;
    if (full && elapsed < 3000 && FRequestSize < kCloudBlockSize)
      FRequestSize = std::min(FRequestSize * 2, kCloudBlockSize);
    const Int64 window = now - FWindowStart;
    if (window < 5000) {
      if (FSpeed == 0 && now - FStarted > 200)
        FSpeed = static_cast<double>(FFetched) * 1000.0 / static_cast<double>(now - FStarted);
    } else {
      FSpeed = static_cast<double>(FFetched - FWindowFetched) * 1000.0 / static_cast<double>(window);
      FWindowFetched = FFetched;
      FWindowStart = now;
      if (FRegistered)
        CloudLog(u"[CLOUD] download progress file=" + IntToStr(FEntry.FileID) + u" " +
                 IntToStr(FEntry.Size > 0 ? FWritePos * 100 / FEntry.Size : 0) + u"% " + IntToStr(FWritePos) +
                 u"/" + IntToStr(FEntry.Size) + u" bytes " + IntToStr(Round(FSpeed / 1024)) +
                 u" KB/s connections=" + IntToStr(FLanes) + u" request=" + IntToStr(FRequestSize));
    }
  }
  Tell(u"", false);
}

void TCloudFetch::Trouble(LongInt lane, LongInt attempt, const UnicodeString& message) {
  const UnicodeString reason = RedactCloudSession(message, FSource->SessionID());
  Int64 request;
  {
    std::lock_guard g(FLock);
    if (FRequestSize > kCloudMinRequest) FRequestSize /= 2;
    if (GetTicker() - FLastArrival > CloudFetchGiveUpMs.load() && FError.empty()) {
      FError = u"Cloud download stalled (" + reason + u"): " + FEntry.Name;
      FStopped = true;
    }
    request = FRequestSize;
  }
  if (attempt == 1 || attempt % 5 == 0)
    CloudLog(u"[CLOUD] download retry file=" + IntToStr(FEntry.FileID) + u" connection=" + IntToStr(lane) +
             u" attempt=" + IntToStr(attempt) + u" request=" + IntToStr(request) + u" reason=" + reason);
  Tell(u"reconnecting", true);
}

void TCloudFetch::Deliver(Int64 offset, std::string block) {
  std::unique_lock g(FLock);
  FPendingBytes += static_cast<Int64>(block.size());
  if (FPendingBytes > FPendingPeak.load()) FPendingPeak = FPendingBytes;
  FPending.emplace(offset, std::move(block));
  // One writer at a time: a lane that finds another writing leaves its block to it and fetches on; a
  // block that is not next waits for the lane whose block is.
  if (FWriting || offset != FWritePos) return;
  WriteReady(g);
  // Reading alone, the lane also hands the blocks to OnWritten; beside Go's thread it leaves that to it.
  if (!FWriterApart) HandOver(g, false);
}

void TCloudFetch::WriteReady(std::unique_lock<std::mutex>& g) {
  FWriting = true;
  struct TWriterDone {
    std::unique_lock<std::mutex>& G;
    bool& Writing;
    ~TWriterDone() {
      if (!G.owns_lock()) G.lock();
      Writing = false;
    }
  } done{g, FWriting};
  for (auto it = FPending.find(FWritePos); it != FPending.end(); it = FPending.find(FWritePos)) {
    std::string next = std::move(it->second);
    FPending.erase(it);
    const Int64 size = static_cast<Int64>(next.size()), at = FWritePos;
    // Written outside the lock, so the other lanes hand over their blocks meanwhile.
    g.unlock();
    if (size > 0) FStream->WriteBuffer(next.data(), size);
    g.lock();
    FWritePos += size;
    FWrittenBlocks.emplace_back(FWritePos, std::move(next));
    FArrived.notify_one();
    // Handed over first: the hash of this block need not wait for the disk.
    if (size > 0 && AfterWrite) {
      g.unlock();
      AfterWrite(at, size);
      g.lock();
    }
  }
}

void TCloudFetch::HandOver(std::unique_lock<std::mutex>& g, bool wait) {
  for (;;) {
    if (FWrittenBlocks.empty()) {
      if (!wait || FStopped.load() || FHandedPos >= FEntry.Size) return;
      // Woken by the next written block; the timeout only re-checks a shutdown.
      FArrived.wait_for(g, std::chrono::milliseconds(100),
                        [&] { return FStopped.load() || !FWrittenBlocks.empty(); });
      if (ApplicationShutdown && FWrittenBlocks.empty()) {
        g.unlock();
        FailShutdown();
        g.lock();
        return;
      }
      continue;
    }
    auto [pos, block] = std::move(FWrittenBlocks.front());
    FWrittenBlocks.pop_front();
    const Int64 size = static_cast<Int64>(block.size());
    g.unlock();
    struct TRelock {
      std::unique_lock<std::mutex>& G;
      ~TRelock() {
        if (!G.owns_lock()) G.lock();
      }
    } relock{g};
    if (OnWritten) OnWritten(block.data(), size, pos);
    g.lock();
    FHandedPos = pos;
    FPendingBytes -= size;
    FWritten.notify_all();
  }
}

void TCloudFetch::WriteInOrder(bool wait) {
  std::unique_lock g(FLock);
  // At the end no lane writes any more: what arrived in order is written here first.
  if (!wait && !FWriting && FPending.count(FWritePos) > 0) WriteReady(g);
  HandOver(g, wait);
}

void TCloudFetch::Tell(const UnicodeString& status, bool force) {
  if (!FRegistered) return;
  const Int64 now = GetTicker();
  if (!force && now - FLastTell.load() < 300) return;
  FLastTell = now;
  Int64 done;
  double speed;
  {
    std::lock_guard g(FLock);
    done = FStart + FFetched;
    speed = FSpeed;
  }
  TNamedHold hold(kDownloadsLock);
  if (!GDownloads) return;
  const auto it = GDownloads->find(FEntry.FileID);
  if (it == GDownloads->end()) return;
  it->second.Status = status;
  it->second.Done = done;
  it->second.Speed = speed;
}

// ---- registry ----

UnicodeString CloudTrackKey(UnicodeStringView track) {
  if (track.empty()) return u"";
  const auto p = std::filesystem::absolute(StringToUTF8(track)).lexically_normal();
  return LowerCase(UTF8ToString(p.string()));
}

void CloudSetUrgentTrack(const UnicodeString& track) {
  const UnicodeString key = CloudTrackKey(track);
  TNamedHold hold(kDownloadsLock);
  GUrgentTrack = key;
}

void CloudSetBackgroundThread(bool background) {
  TVBackground = background;
}

void CloudSetPreparingTrack(const UnicodeString& track) {
  TVPreparing = CloudTrackKey(track);
}

bool DownloadTurn(Int64 fileID, UnicodeString& ahead) {
  ahead.clear();
  TNamedHold hold(kDownloadsLock);
  if (!GDownloads) return true;
  const auto own = GDownloads->find(fileID);
  if (own == GDownloads->end()) return true;
  auto urgent = [](const TCloudDownload& d) { return !GUrgentTrack.empty() && d.Track == GUrgentTrack; };
  const TCloudDownload* best = &own->second;
  bool result = true;
  for (const auto& [id, e] : *GDownloads) {
    if (id == fileID) continue;
    const bool eu = urgent(e), bu = urgent(*best);
    const bool ef = !e.Background, bf = !best->Background;
    const bool before = (eu && !bu) || (eu == bu && ((ef && !bf) || (ef == bf && e.Order < best->Order)));
    if (before) {
      result = false;
      best = &e;
      ahead = e.Name;
    }
  }
  return result;
}

UnicodeString CloudDownloadStatus(const UnicodeString& forTrack) {
  const UnicodeString key = forTrack.empty() ? UnicodeString() : CloudTrackKey(forTrack);
  UnicodeString text;
  TNamedHold hold(kDownloadsLock);
  if (!GDownloads) return text;
  for (const auto& [id, d] : *GDownloads) {
    if (!key.empty() && d.Track != key) continue;
    if (!text.empty()) text += u"; ";
    text += d.Name + u": ";
    if (d.Total >= 1)
      text += IntToStr(d.Done * 100 / d.Total) + u"% of " +
              OneDecimal(static_cast<double>(d.Total) / 1048576.0) + u" MB, ";
    if (!d.Status.empty())
      text += d.Status;
    else if (d.Speed >= 1048576)
      text += OneDecimal(d.Speed / 1048576.0) + u" MB/s";
    else
      text += IntToStr(Round(d.Speed / 1024)) + u" KB/s";
  }
  return text;
}

bool CloudTrackDownload(const UnicodeString& track, double& fraction, UnicodeString& status, double& speed) {
  fraction = 0;
  speed = 0;
  status.clear();
  if (track.empty()) return false;
  const UnicodeString key = CloudTrackKey(track);
  Int64 done = 0, total = 0;
  bool found = false;
  {
    TNamedHold hold(kDownloadsLock);
    if (!GDownloads) return false;
    for (const auto& [id, d] : *GDownloads) {
      if (d.Track != key) continue;
      found = true;
      done += d.Done;
      total += d.Total;
      speed += d.Speed;
      if (status.empty()) status = d.Status;
    }
  }
  if (total > 0) fraction = static_cast<double>(done) / static_cast<double>(total);
  return found;
}

LongInt CloudDownloadCount() {
  TNamedHold hold(kDownloadsLock);
  return GDownloads ? static_cast<LongInt>(GDownloads->size()) : 0;
}

}  // namespace zp
