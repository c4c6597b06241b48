#include "net/kvnx/sender_receiver.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <new>
#include <vector>

#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"
#include "foundation/objects/remote_exceptions.h"
#include "foundation/platform/platform_thread.h"
#include "foundation/platform/system_info.h"

namespace zp {

// A packet waiting for its send. Whoever moves State from Waiting to Encoding (a crew thread or the
// writer, whichever comes first) encodes it; the writer sends it once it is Encoded. The crew's job
// holds the record too, so a record the writer has dropped stays valid for a job that runs late.
struct TKVNXSenderReceiver::TPendingSend {
  enum : int { Waiting = 0, Encoding = 1, Encoded = 2 };
  TOwned<TKVNXPacket> Packet;
  // Handed to the encoding crew; a packet that is not is encoded by the writer when it reaches the front.
  bool Ahead = false;
  std::atomic<int> State{Waiting};
  std::exception_ptr Error;

  // Encodes the packet unless another thread has begun; false when one has.
  bool TryEncode() {
    int expected = Waiting;
    if (!State.compare_exchange_strong(expected, Encoding, std::memory_order_acquire)) return false;
    try {
      Packet->GetEncryptedBuffer();
    } catch (...) {
      Error = std::current_exception();
    }
    State.store(Encoded, std::memory_order_release);
    State.notify_all();
    return true;
  }
  bool IsEncoded() const { return State.load(std::memory_order_acquire) == Encoded; }
  void WaitEncoded() const {
    for (int s = State.load(std::memory_order_acquire); s != Encoded;
         s = State.load(std::memory_order_acquire))
      State.wait(s, std::memory_order_acquire);
  }
};

TKVNXSenderReceiver::TKVNXSenderReceiver() = default;

TKVNXSenderReceiver::TKVNXSenderReceiver(IConnectionHolder connection) : FConnection(std::move(connection)) {}

TKVNXSenderReceiver::~TKVNXSenderReceiver() = default;

void TKVNXSenderReceiver::Init() {
  inherited::Init();
  FLastSend = GetTicker();
}

void TKVNXSenderReceiver::Detach() {
  // A command still reading through this object must end before the object goes.
  try {
    WaitForAsyncCommand(-1);
  } catch (const Exception& e) {
    Log(this, u"Asynchronous command failed: " + e.Message());
  }
  if (TCommand* c = FAsyncCommand.exchange(nullptr)) c->Free();
  // Packets still waiting for their send go unsent, as the unsent out packet does (a job still
  // encoding one holds its record).
  FPending.clear();
  FIn.reset();
  FSpareIn.clear();
  FOut.reset();
  FSpareOut.clear();
  FConnection = nullptr;
  inherited::Detach();
}

TSimpleAbstractConnection* TKVNXSenderReceiver::GetConnection() const {
  return FConnection ? FConnection->o() : nullptr;
}

void TKVNXSenderReceiver::SetConnection(IConnectionHolder connection) {
  TObjectLockGuard g(this);
  FConnection = std::move(connection);
}

namespace {
// A sent packet whose block is larger than this is freed rather than kept for the next one.
constexpr Int64 kKeptOutBlock = Int64(1) << 20;

// The threads that encode packets ahead for every sender/receiver of the process: at most as many as
// the processors this process may run on, started when a packet finds none of them free and kept for
// the life of the process (asleep while there is nothing to encode). A job that finds every thread busy
// waits for the first one that frees, and its writer meanwhile encodes a packet itself (the one due
// first that nobody has begun); a job whose packet someone else has begun by then ends at once, so the
// writer never waits for a crew that is behind. A job goes straight to a sleeping thread (no scheduling
// pass) and the woken thread leaves the writer's processor (LeaveCpu): through the background
// processor, the hand-over of one packet held the writer for about the whole encoding of the packet
// before, which put the packets of one long answer one after another instead of side by side.
class TEncodeCrew {
 public:
  static TEncodeCrew& Get() {
    // Never destroyed: its threads may still sleep on it while the process ends.
    static TEncodeCrew* crew = new TEncodeCrew();
    return *crew;
  }

  enum class TPosted { Begun, Waiting, Refused };

  // Hands job to the crew: Begun when a thread is free to begin it at once, Waiting when every thread
  // the crew may have is busy (the job runs when one frees), Refused (the job is not run) when the crew
  // has no thread and none can be started.
  TPosted Post(std::function<void()> job) {
    std::unique_lock g(FLock);
    bool free = FThreads - FRunning - static_cast<int>(FJobs.size()) > 0;
    if (!free && FThreads < FLimit) {
      try {
        // Sleeps on the crew for the life of the process: never ends, so it never frees itself.
        auto* thread = new TCrewThread(*this);
        thread->FreeOnTerminate = true;
        thread->Start();
        ++FThreads;
        free = true;
      } catch (const EOSError& e) {
        const bool none = FThreads == 0;
        g.unlock();
        Log(u"KVNX: no encoding thread could be started: " + ExceptionMessage(e));
        // The writer encodes the packet itself; with threads there the job waits for one of them.
        if (none) return TPosted::Refused;
        g.lock();
      }
    }
    FJobs.push_back({std::move(job), GetCurrentProcessorNumber()});
    g.unlock();
    FWork.notify_one();
    return free ? TPosted::Begun : TPosted::Waiting;
  }

 private:
  TEncodeCrew() : FLimit(static_cast<int>(std::max<Int64>(1, GetOnlineProcessorCount()))) {
    // A job still running when the process ends holds a packet: the end waits for it (a packet's
    // encoding takes milliseconds).
    std::atexit([] { Get().WaitIdle(); });
  }

  class TCrewThread : public TThread {
   public:
    explicit TCrewThread(TEncodeCrew& crew) : FCrew(crew) {}

   protected:
    void Execute() override { FCrew.Run(); }

   private:
    TEncodeCrew& FCrew;
  };

  void Run() {
    std::unique_lock g(FLock);
    for (;;) {
      FWork.wait(g, [this] { return !FJobs.empty(); });
      TJob job = std::move(FJobs.front());
      FJobs.pop_front();
      ++FRunning;
      g.unlock();
      LeaveCpu(job.PosterCpu);
      job.Run();
      job.Run = nullptr;
      g.lock();
      --FRunning;
      if (FRunning == 0 && FJobs.empty()) FDone.notify_all();
    }
  }

  // A sleeping thread that is woken may be put on the waker's processor and run there first while
  // other processors idle (seen on virtual machines, whose idle processors the scheduler may not take
  // for idle): the writer that handed over the job then waits for the job's end instead of writing
  // the next packet. A thread that finds itself on the processor of the writer that handed it the job
  // therefore moves to another one this thread may use (its own processor set without that one, then
  // the set as it was, which leaves it where it went).
  static void LeaveCpu(int cpu) { MoveThreadOffProcessor(cpu); }

  void WaitIdle() {
    std::unique_lock g(FLock);
    FDone.wait(g, [this] { return FRunning == 0 && FJobs.empty(); });
  }

  std::mutex FLock;
  std::condition_variable FWork;
  std::condition_variable FDone;
  struct TJob {
    std::function<void()> Run;
    // The processor the writer was on when it handed over the job (-1: unknown).
    int PosterCpu;
  };
  std::deque<TJob> FJobs;
  // Threads started, and threads running a job.
  int FThreads = 0;
  int FRunning = 0;
  const int FLimit;
};
}  // namespace

// ---- writing ----

void TKVNXSenderReceiver::AddBeginFunction(Int64 id) {
  WaitForAsyncCommand(-1);
  {
    TObjectLockGuard g(this);
    FFunctionOpen = true;
  }
  TKVNXPacket* p = NeedOutPacket();
  p->AddBeginFunction(id);
  p->AddInt(id);
}

void TKVNXSenderReceiver::AddShort(SmallInt v) {
  NeedOutPacket()->AddShort(v);
}
void TKVNXSenderReceiver::AddLong(LongInt v) {
  NeedOutPacket()->AddLong(v);
}
void TKVNXSenderReceiver::AddLongLong(Int64 v) {
  NeedOutPacket()->AddLongLong(v);
}
void TKVNXSenderReceiver::AddInt(Int64 v) {
  NeedOutPacket()->AddInt(v);
}
void TKVNXSenderReceiver::AddFlexInt(Int64 v) {
  NeedOutPacket()->AddFlexInt(v);
}
void TKVNXSenderReceiver::AddDouble(Double v) {
  NeedOutPacket()->AddDouble(v);
}
void TKVNXSenderReceiver::AddDateTime(TDateTime v) {
  NeedOutPacket()->AddDateTime(v);
}
void TKVNXSenderReceiver::AddBoolean(bool b) {
  NeedOutPacket()->AddBoolean(b);
}
void TKVNXSenderReceiver::AddNull() {
  NeedOutPacket()->AddNull();
}
void TKVNXSenderReceiver::AddString(UnicodeStringView s) {
  NeedOutPacket()->AddString(s);
}
bool TKVNXSenderReceiver::AddVariant(const Variant& v) {
  return NeedOutPacket()->AddVariant(v);
}
void TKVNXSenderReceiver::AddObject(Int64 c, Int64 k, Int64 f, Int64 a, Int64 x) {
  NeedOutPacket()->AddObject(c, k, f, a, x);
}
void TKVNXSenderReceiver::AddShortObject(Int64 c, Int64 k, Int64 f, Int64 a, Int64 x) {
  NeedOutPacket()->AddShortObject(c, k, f, a, x);
}
void TKVNXSenderReceiver::AddLongObject(Int64 c, Int64 k, Int64 f, Int64 a, Int64 x) {
  NeedOutPacket()->AddLongObject(c, k, f, a, x);
}
void TKVNXSenderReceiver::UpdateLongObject() {
  throw ECritical(u"update long object, not supported");
}

void TKVNXSenderReceiver::AddBytes(const Byte* p, Int64 n) {
  if (n < 0) throw ERangeError(u"Byte-array length cannot be negative.");
  if (n >= 1 && !p) throw EArgumentNilException(u"pc");
  if (n == 0) {
    NeedOutPacket()->AddBytes(nullptr, 0);
  } else {
    for (Int64 done = 0; done < n;) {
      const Int64 chunk = n - done < MaxChunk ? n - done : MaxChunk;
      TKVNXPacket* out = NeedOutPacket();
      // A packet that goes verbatim and that this chunk fills past the flush size is sent at once, the
      // chunk straight from the caller's memory behind the packet's other bytes (no copy into it).
      if (chunk >= DirectSendFrom && (PlatformOptions & 1) == 0 && FPending.empty() &&
          out->GetUnpackedLength() + 9 + chunk > PacketFlushSize)
        SendOutPacketWithBytes(p + done, chunk);
      else
        out->AddBytes(p + done, chunk);
      done += chunk;
    }
  }
  AddNull();
}

void TKVNXSenderReceiver::AddEndFunction() {
  try {
    NeedOutPacket()->AddEndFunction();
    SendOutPacket();
  } catch (...) {
    TObjectLockGuard g(this);
    FFunctionOpen = false;
    throw;
  }
  TObjectLockGuard g(this);
  FFunctionOpen = false;
}

void TKVNXSenderReceiver::SendError(UnicodeStringView className, UnicodeStringView message) {
  NeedOutPacket()->AddError(className, message);
  SendOutPacket();
}

// ---- packets ----

bool TKVNXSenderReceiver::ShouldSendPacket() {
  return FOut && FOut->GetUnpackedLength() > PacketFlushSize;
}

TKVNXPacket* TKVNXSenderReceiver::NeedOutPacket() {
  if (ShouldSendPacket()) QueueOutPacket();
  if (!FOut) {
    if (!FSpareOut.empty()) {
      FOut = std::move(FSpareOut.back());
      FSpareOut.pop_back();
      FOut->ReuseForWriting();
    } else {
      FOut.reset(New<TKVNXPacket>());
    }
    FOut->SetPlatformOptions(PlatformOptions);
    FOutPending = true;
  }
  return FOut.get();
}

void TKVNXSenderReceiver::SendOutPacket() {
  if (FPending.empty()) {
    TOwned<TKVNXPacket> p = std::move(FOut);
    FOutPending = false;
    if (!p) return;
    p->SetPacketType(KVNX_PACKET_STREAMING);
    SendPacket(p.get());
    NoteEncoded(p.get());
    KeepSent(std::move(p));
    return;
  }
  QueueOutPacket();
  SendPending(true);
  TrimSpares(FSpareOut);
}

void TKVNXSenderReceiver::NoteEncoded(TKVNXPacket* p) {
  if ((PlatformOptions & 1) != 0 && p->GetUnpackedLength() - KVNX_HEADER_SIZE >= EncodeAheadFrom)
    FLastLargeShrank = p->GetEncryption() == 1;
}

void TKVNXSenderReceiver::KeepSent(TOwned<TKVNXPacket> p) {
  // The sent packet's block takes the next one (no new block, fresh pages, per 256 KiB chunk).
  if (static_cast<Int64>(FSpareOut.size()) <= MaxPendingSends && p->GetBufferLength() <= kKeptOutBlock)
    FSpareOut.push_back(std::move(p));
}

void TKVNXSenderReceiver::QueueOutPacket() {
  TOwned<TKVNXPacket> p = std::move(FOut);
  if (!p) return;
  p->SetPacketType(KVNX_PACKET_STREAMING);
  const bool ahead = EncodeAhead && FLastLargeShrank && (PlatformOptions & 1) != 0 &&
                     p->GetUnpackedLength() - KVNX_HEADER_SIZE >= EncodeAheadFrom;
  if (!ahead && FPending.empty()) {
    // Nothing to encode ahead and nothing waiting before it: sent at once.
    FOutPending = false;
    SendPacket(p.get());
    NoteEncoded(p.get());
    KeepSent(std::move(p));
    return;
  }
  auto entry = std::make_shared<TPendingSend>();
  entry->Packet = std::move(p);
  FPending.push_back(entry);
  FOutPending = true;
  if (ahead) {
    const TEncodeCrew::TPosted posted = TEncodeCrew::Get().Post([entry] { entry->TryEncode(); });
    entry->Ahead = posted != TEncodeCrew::TPosted::Refused;
    if (posted != TEncodeCrew::TPosted::Begun) {
      // No crew thread is free: the writer encodes one packet now, beside them, and the one due first
      // that nobody has begun (a crew thread that took a job may not have been given a processor yet),
      // so the packets are ready in the order they go out; this one waits for the first thread to free.
      for (const auto& e : FPending)
        if (e->TryEncode()) break;
    }
  }
  SendPending(false);
}

void TKVNXSenderReceiver::SendPending(bool all) {
  try {
    while (!FPending.empty()) {
      const std::shared_ptr<TPendingSend> front = FPending.front();
      const bool mustSend = all || !front->Ahead || static_cast<Int64>(FPending.size()) > MaxPendingSends;
      if (!front->IsEncoded()) {
        if (!mustSend) break;
        // Due now: encoded here unless a crew thread has it, and while that one works the writer
        // encodes the next packets that no crew thread has begun.
        if (!front->TryEncode()) {
          for (size_t i = 1; i < FPending.size() && !front->IsEncoded(); ++i) FPending[i]->TryEncode();
          front->WaitEncoded();
        }
      }
      FPending.pop_front();
      if (front->Error) std::rethrow_exception(front->Error);
      NoteEncoded(front->Packet.get());
      WriteWire(front->Packet.get());
      KeepSent(std::move(front->Packet));
    }
  } catch (...) {
    // The stream cannot stay in step after a failed send: what waits behind it is dropped.
    FPending.clear();
    FOutPending = FOut != nullptr;
    throw;
  }
  FOutPending = FOut != nullptr || !FPending.empty();
}

void TKVNXSenderReceiver::SendPacket(TKVNXPacket* packet) {
  if (!FPending.empty()) SendPending(true);
  packet->GetEncryptedBuffer();
  WriteWire(packet);
}

void TKVNXSenderReceiver::WriteWire(TKVNXPacket* packet) {
  TNetworkBuffer* b = packet->GetEncryptedBuffer();
  WriteBlocks(b->GetData(), packet->GetPackedLength(), nullptr, 0);
}

void TKVNXSenderReceiver::WriteBlocks(const Byte* head, Int64 headBytes, const Byte* tail, Int64 tailBytes) {
  TSimpleAbstractConnection* c = GetConnection();
  if (!c) throw wyx::ETransportError(u"TKVNXSenderReceiver.SendPacket: no connection assigned");
  c->CheckConnected();
  c->SendData(head, static_cast<LongInt>(headBytes), true);
  if (tailBytes > 0) c->SendData(tail, static_cast<LongInt>(tailBytes), true);
  c->Flush();
  FLastSend = GetTicker();
}

void TKVNXSenderReceiver::SendOutPacketWithBytes(const Byte* p, Int64 n) {
  TOwned<TKVNXPacket> out = std::move(FOut);
  out->SetPacketType(KVNX_PACKET_STREAMING);
  const Int64 head = out->EncodeVerbatimWithTrailingBytes(n);
  try {
    WriteBlocks(out->GetBuffer()->GetData(), head, p, n);
  } catch (...) {
    FOutPending = !FPending.empty();
    throw;
  }
  FOutPending = !FPending.empty();
  KeepSent(std::move(out));
}

void TKVNXSenderReceiver::SealPacket(TKVNXPacket* packet) {
  if (Seal) packet->SetPacketType(KVNX_PACKET_STREAMING);
}

// ---- reading ----

void TKVNXSenderReceiver::BeginReadNewVar() {
  WaitForAsyncCommand(-1);
  TrimSpares(FSpareIn);
}

TKVNXPacket* TKVNXSenderReceiver::ReadPacket(Int64 ms, bool raise) {
  // What was written goes out before an answer to it is awaited.
  if (!FPending.empty()) SendPending(true);
  TSimpleAbstractConnection* c = GetConnection();
  if (!c) throw wyx::ETransportError(u"TKVNXSenderReceiver.ReadPacket: no connection assigned");
  c->CheckConnected();
  Byte header[KVNX_HEADER_SIZE];
  const Int64 got = c->GuaranteeReadData(header, KVNX_HEADER_SIZE, ms, raise, TotalReadTimeout, true);
  if (got == 0) return nullptr;
  if (got < KVNX_HEADER_SIZE) {
    // The rest of the stream cannot be framed any more: the link is closed and the read fails.
    c->Disconnect();
    throw wyx::ETransportError(u"Connection ended part-way through a packet header (" + IntToStr(got) +
                               u" of 18 bytes).");
  }
  LongWord marker;
  LongWord packed;
  std::memcpy(&marker, header, 4);
  std::memcpy(&packed, header + 4, 4);
  if (marker != KVNX_PACKET_MARKER) throw wyx::ETransportError(u"Invalid KVNX packet marker");
  if (packed < KVNX_HEADER_SIZE || packed > KVNX_MAX_UNPACKED)
    throw wyx::ETransportError(u"Suspicious packet length: " + IntToStr(packed) + u" bytes");
  TOwned<TKVNXPacket> p;
  if (!FSpareIn.empty()) {
    p = std::move(FSpareIn.back());
    FSpareIn.pop_back();
  } else {
    p.reset(New<TKVNXPacket>());
  }
  Byte* block = p->ReuseForReceived(header, packed);
  c->GuaranteeReadData(block + KVNX_HEADER_SIZE, packed - KVNX_HEADER_SIZE, ms, true, TotalReadTimeout,
                       false);
  p->SetIsResponse(true);
  return p.release();
}

namespace {
// A used-up packet whose block grew past this (a large byte chunk) is freed rather than kept.
constexpr Int64 kKeptInBlock = Int64(1) << 20;
// How many used-up packets are kept: the chunks of a 1 MiB array.
constexpr Int64 kKeptInPackets = 4;
}  // namespace

void TKVNXSenderReceiver::TrimSpares(std::vector<TOwned<TKVNXPacket>>& spares) {
  Int64 kept = 0;
  size_t n = 0;
  for (; n < spares.size(); ++n) {
    kept += spares[n]->GetBufferLength();
    if (kept > KeptBetweenCalls) break;
  }
  if (n == 0) n = 1;
  if (n < spares.size()) spares.erase(spares.begin() + static_cast<std::ptrdiff_t>(n), spares.end());
}

void TKVNXSenderReceiver::KeepReceived(TOwned<TKVNXPacket> p) {
  if (static_cast<Int64>(FSpareIn.size()) < kKeptInPackets && p->GetBufferLength() <= kKeptInBlock)
    FSpareIn.push_back(std::move(p));
}

TKVNXPacket* TKVNXSenderReceiver::NeedInPacket(bool raise, Int64 ms) {
  if (FIn && FIn->EOP()) {
    KeepReceived(std::move(FIn));
  }
  if (!FIn) FIn.reset(ReadPacket(ms == -2 ? -1 : ms, raise));
  return FIn.get();
}

TKVNXPacket* TKVNXSenderReceiver::InPacket() {
  TKVNXPacket* p = NeedInPacket(true, -2);
  if (!p) throw wyx::ETransportError(u"TKVNXSenderReceiver: no packet arrived");
  return p;
}

Variant TKVNXSenderReceiver::SeqRead() {
  return InPacket()->SeqRead();
}
bool TKVNXSenderReceiver::SeqReadBoolean() {
  return InPacket()->SeqGetData_PDT_BOOLEAN();
}
TDateTime TKVNXSenderReceiver::SeqReadDateTime() {
  return InPacket()->SeqGetData_PDT_DATETIME();
}
Double TKVNXSenderReceiver::SeqReadDouble() {
  return InPacket()->SeqGetData_PDT_DOUBLE();
}
Int64 TKVNXSenderReceiver::SeqReadInteger() {
  return InPacket()->SeqGetData_Integer();
}
UnicodeString TKVNXSenderReceiver::SeqReadString() {
  return InPacket()->SeqGetData_PDT_STRING();
}
Byte TKVNXSenderReceiver::GetNextType() {
  return InPacket()->GetNextType();
}
Byte TKVNXSenderReceiver::SkipNext() {
  TKVNXPacket* p = InPacket();
  const Byte t = p->GetNextType();
  p->SeqSkip();
  return t;
}
void TKVNXSenderReceiver::DecodeObjectHeader(Int64 index, LongWord& c, LongWord& k, LongWord& f, LongWord& a,
                                             LongWord& x) {
  InPacket()->DecodeObjectHeader(index, c, k, f, a, x);
}
void TKVNXSenderReceiver::SeqDecodeObjectHeader(LongWord& c, LongWord& k, LongWord& f, LongWord& a,
                                                LongWord& x) {
  InPacket()->SeqDecodeObjectHeader(c, k, f, a, x);
}
bool TKVNXSenderReceiver::ReadBoolean() {
  return SeqRead().AsBoolean();
}
Single TKVNXSenderReceiver::ReadSingle() {
  return static_cast<Single>(SeqRead().AsDouble());
}

template <class Take, class Direct>
void TKVNXSenderReceiver::ReadChunks(Take&& take, Direct&& direct) {
  for (;;) {
    TKVNXPacket* p = InPacket();
    if (direct(p)) continue;
    const Byte t = p->GetNextType();
    if (t == PDT_BYTES) {
      take(p, p->SeqPeekBytesLength());
    } else {
      // The terminating null is consumed; an error element raises what the server reported; anything
      // else is left for the next read.
      if (t == PDT_NULL || t == PDT_ERROR) p->SeqRead();
      return;
    }
  }
}

Int64 TKVNXSenderReceiver::ReadPieces(std::vector<std::pair<const Byte*, Int64>>& pieces,
                                      std::vector<TOwned<TKVNXPacket>>& kept) {
  // The chunks stay where they arrived (a used-up packet is kept, not dropped, until the end), so the
  // caller copies them once into a block sized from the sum of their lengths: no growth copies and no
  // zero fill.
  Int64 total = 0;
  ReadChunks(
      [&](TKVNXPacket* p, Int64 n) {
        if (n > MaxStreamedBytes - total)
          throw wyx::ETransportError(u"Streamed byte array is larger than " + IntToStr(MaxStreamedBytes) +
                                     u" bytes.");
        Int64 size = 0;
        const Byte* data = p->SeqReadBytesInPlace(size);
        if (size > 0) pieces.emplace_back(data, size);
        total += size;
        if (p->EOP()) kept.push_back(std::move(FIn));
      },
      [](TKVNXPacket*) { return false; });
  return total;
}

TBytes TKVNXSenderReceiver::ReadBytes() {
  std::vector<std::pair<const Byte*, Int64>> pieces;
  std::vector<TOwned<TKVNXPacket>> kept;
  const Int64 total = ReadPieces(pieces, kept);
  TBytes out;
  out.reserve(static_cast<size_t>(total));
  for (const auto& [data, size] : pieces) out.insert(out.end(), data, data + size);
  for (auto& k : kept) KeepReceived(std::move(k));
  return out;
}

Int64 TKVNXSenderReceiver::ReadBytes(Byte* dest, Int64 size) {
  Int64 have = 0;
  ReadChunks(
      [&](TKVNXPacket* p, Int64 n) {
        if (n > size - have) throw ECritical(u"bytes would overflow buffer when reading bytes to pointer");
        p->SeqReadBytesTo(dest + have);
        have += n;
      },
      [&](TKVNXPacket* p) {
        // A compressed chunk after the first inflates straight to its place: the nine bytes before it are
        // the chunk before's.
        if (have < 9) return false;
        const Int64 n = p->InflateSoleBytesTo(dest + have, size - have);
        if (n < 0) return false;
        have += n;
        return true;
      });
  return have;
}

Byte* TKVNXSenderReceiver::ReadBytesLL(Int64& n) {
  // Copied once, from where the chunks arrived straight into the caller's block.
  std::vector<std::pair<const Byte*, Int64>> pieces;
  std::vector<TOwned<TKVNXPacket>> kept;
  n = ReadPieces(pieces, kept);
  if (n == 0) return nullptr;
  auto* block = static_cast<Byte*>(std::malloc(static_cast<size_t>(n)));
  if (!block) throw std::bad_alloc();
  Byte* at = block;
  for (const auto& [data, size] : pieces) {
    std::memcpy(at, data, static_cast<size_t>(size));
    at += size;
  }
  for (auto& k : kept) KeepReceived(std::move(k));
  return block;
}

void TKVNXSenderReceiver::SeqSeek(Int64) {
  throw ECritical(u"seek not supported");
}

bool TKVNXSenderReceiver::GetBeginFunction(Int64 ms) {
  WaitForAsyncCommand(-1);
  TrimSpares(FSpareIn);
  TKVNXPacket* p = NeedInPacket(false, ms);
  if (!p) return false;
  return p->SeqRead().IsNull();
}

bool TKVNXSenderReceiver::GetEndFunction() {
  return SeqRead().IsNull();
}

// ---- asynchronous work and keep-alive ----

void TKVNXSenderReceiver::SetAsyncCommand(TCommand* cmd) {
  WaitForAsyncCommand(-1);
  FAsyncCommand = cmd;
}

bool TKVNXSenderReceiver::WaitForAsyncCommand(Int64 ms) {
  TCommand* c = FAsyncCommand.load();
  if (!c) return true;
  const bool done = c->WaitFor(ms);
  if (done && TryLock()) {
    TCommand* expected = c;
    if (FAsyncCommand.compare_exchange_strong(expected, nullptr)) c->Free();
    Unlock();
  }
  return done;
}

bool TKVNXSenderReceiver::TrySendHeartbeat(Int64 minimumIdleMs) {
  if (!TryLock()) return false;
  try {
    bool sent = false;
    TSimpleAbstractConnection* c = GetConnection();
    if (!FFunctionOpen.load() && !FOutPending.load() && GetTicker() - FLastSend.load() >= minimumIdleMs &&
        c && c->GetConnected()) {
      TOwned<TKVNXPacket> p(New<TKVNXPacket>());
      p->SetPlatformOptions(PlatformOptions);
      p->AddBeginFunction(HeartbeatFunction);
      p->AddInt(HeartbeatFunction);
      p->AddEndFunction();
      p->SetPacketType(KVNX_PACKET_STREAMING);
      // Nothing waits for its send (checked above): the heartbeat goes straight out.
      p->GetEncryptedBuffer();
      WriteWire(p.get());
      sent = true;
    }
    Unlock();
    return sent;
  } catch (...) {
    Unlock();
    throw;
  }
}

}  // namespace zp
