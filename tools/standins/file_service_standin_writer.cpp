// The stand-in FileService's writer of upload chunks behind a connection: the chunks of a connection's
// uploads are written on a pooled queue thread of its own, in the order they came, while the connection
// receives the next ones; the connection answers each chunk once its outcome is known.
#include <cstdlib>
#include <memory>
#include <mutex>

#include "file_service_standin.h"
#include "foundation/threads/simple_queue.h"
#include "foundation/threads/thread_pool.h"

namespace zp::standin {

struct TUploadWriter::TState {
  std::mutex Lock;
  std::condition_variable Done;
};

// One queued chunk. Done is set (under the state's lock) once the chunk has been written or its queue
// item went without running; Written tells which.
struct TUploadWriter::TWrite {
  TFileServiceStandIn::TServing Serving;  // the stand-in stays until the chunk is written
  std::shared_ptr<TState> State;
  TFileServiceStandIn* Service = nullptr;
  Int64 FileId = 0, Offset = 0, Count = 0;
  std::string Path;
  void* Block = nullptr;
  bool Done = false, Written = false;
  ~TWrite() { std::free(Block); }
  void Finish(bool written) {
    std::lock_guard<std::mutex> g(State->Lock);
    if (Done) return;
    Written = written;
    Done = true;
    State->Done.notify_all();
  }
};

namespace {

// Marks its chunk done (not written) when its queue item goes without having run.
template <class W>
struct TWriteToken {
  explicit TWriteToken(std::shared_ptr<W> write) : Write(std::move(write)) {}
  ~TWriteToken() { Write->Finish(false); }
  TWriteToken(const TWriteToken&) = delete;
  TWriteToken& operator=(const TWriteToken&) = delete;
  std::shared_ptr<W> Write;
};

}  // namespace

TUploadWriter::TUploadWriter() : FState(std::make_shared<TState>()) {}

TUploadWriter::~TUploadWriter() {
  {
    std::unique_lock<std::mutex> g(FState->Lock);
    FState->Done.wait(g, [&] {
      for (const auto& w : FWrites)
        if (!w->Done) return false;
      return true;
    });
  }
  FWrites.clear();
  if (!FQueue) return;
  if (!FQueue->IsShutDown()) FQueue->Stop(false);
  FQueue->WaitForFinish();
  if (TPM()) TPM()->NoNeedThread(FQueue);
}

bool TUploadWriter::Queue(TFileServiceStandIn& service, Int64 fileid, const std::string& path, Int64 offset,
                          void*& block, Int64 count) {
  if (FWrites.size() >= kMostQueued || !block || count <= 0) return false;
  if (!FQueue && !FNoThread) {
    FQueue = TPM() ? TPM()->NeedThread<TSimpleQueue>(nullptr) : nullptr;
    if (FQueue) {
      FQueue->SetName(u"Stand-in upload writer");
      FQueue->Start();
    } else {
      FNoThread = true;  // the chunks are written on the connection's thread
    }
  }
  if (!FQueue) return false;
  auto w = std::make_shared<TWrite>();
  w->State = FState;
  w->Service = &service;
  w->FileId = fileid;
  w->Offset = offset;
  w->Count = count;
  w->Path = path;
  w->Block = block;
  block = nullptr;
  FWrites.push_back(w);
  auto token = std::make_shared<TWriteToken<TWrite>>(w);
  FQueue->QueueAnonymous(true, [token] {
    TWrite* c = token->Write.get();
    // The upload's hash may take the block as it is (it is null here then).
    c->Finish(c->Service->WriteUploadChunk(c->FileId, c->Path, c->Offset, c->Block, c->Count, &c->Block));
  });
  return true;
}

bool TUploadWriter::TakeOldest(bool wait, bool& written) {
  if (FWrites.empty()) return false;
  const std::shared_ptr<TWrite> w = FWrites.front();
  {
    std::unique_lock<std::mutex> g(FState->Lock);
    if (!w->Done && !wait) return false;
    FState->Done.wait(g, [&] { return w->Done; });
    written = w->Written;
  }
  FWrites.pop_front();
  return true;
}

}  // namespace zp::standin
