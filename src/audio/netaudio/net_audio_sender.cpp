/*
 * Collects mixed stereo samples into one packet, copies each full packet into a ring for a send
 * thread, and keeps it in a history for resending. A listener's first report enters it in the
 * list; later ones update its lag and latency figures, and a report can ask for one lost packet by
 * its start time. The list and the history are shared between packet building and report handling,
 * so both touch them under the host's lock. The ring's two counters use release and acquire
 * instead. FQueueRunning gates pushing, so the queue can stop before the endpoint closes.
 */
#include "audio/netaudio/net_audio_sender.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/base/log.h"
#include "foundation/base/tick_count.h"
#include "foundation/threads/managed_thread.h"
#include "foundation/threads/thread_pool.h"

namespace zp {

namespace {
UnicodeString Fixed1(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return UTF8ToString(buf);
}

// round(x x 32767) in single precision, saturated to 16 bits (an overdriven mix must not wrap).
SmallInt ToPcm16(Single x) {
  // 1.0 gives 32767; 1.5 gives 49150.5, which the clamp brings down to 32767.
  const Single v = x * 32767.0f;
  const double r = std::nearbyint(static_cast<double>(v));
  // A NaN is unequal to itself. The clamp would let it through and its conversion to an integer is
  // undefined, so it becomes silence.
  if (!(r == r)) return 0;
  return static_cast<SmallInt>(std::clamp(r, -32768.0, 32767.0));
}
}  // namespace

// The send thread: one wait slice per work cycle, cycling until stopped.
class TNetAudioSendThread : public TManagedThread {
  ZP_CLASS(TNetAudioSendThread, TManagedThread)
 public:
  TNetAudioSendQueue* Queue = nullptr;
  TUdpEndpoint* Endpoint = nullptr;

 protected:
  void DoExecute() override {
    // The 100 ms bound lets an idle thread come back to check for a stop request.
    if (Queue && Endpoint && !StopRequested()) Queue->WaitAndSend(*Endpoint, 100);
  }
};

// --- listener list ----------------------------------------------------------------------------------

NativeInt TRemoteAudioList::IndexOf(const UnicodeString& host, LongWord port) const {
  for (size_t i = 0; i < Items.size(); ++i)
    if (Items[i]->Host == host && Items[i]->Port == port) return static_cast<NativeInt>(i);
  return -1;
}

// --- send queue -------------------------------------------------------------------------------------

bool TNetAudioSendQueue::Push(const TUdpPeer& peer, const TSoundPacket& packet) {
  const UInt64 head = FHead.load(std::memory_order_relaxed);
  // Both counters only grow and are reduced modulo SLOTS at use: head 600 and tail 100 mean 500
  // queued, with slot 88 next to fill. The acquire pairs with the release in WaitAndSend, so a
  // slot is reused only after its send has finished.
  if (head - FTail.load(std::memory_order_acquire) >= static_cast<UInt64>(SLOTS)) {
    ++Full;
    return false;
  }
  TQueuedUDPPacket& s = (*FSlots)[head % SLOTS];
  s.Peer = peer;
  s.Packet = packet;
  // Stored after the slot is filled, so the consumer cannot see the new head before the packet
  // behind it.
  FHead.store(head + 1, std::memory_order_release);
  return true;
}

void TNetAudioSendQueue::WaitAndSend(TUdpEndpoint& endpoint, int ms) {
  (void)FWork.try_acquire_for(std::chrono::milliseconds(ms));
  // One pass drains the ring whatever the semaphore count was. Surplus wakes cost an empty pass,
  // and a timeout still picks up packets.
  for (;;) {
    const UInt64 tail = FTail.load(std::memory_order_relaxed);
    if (tail == FHead.load(std::memory_order_acquire)) break;
    const TQueuedUDPPacket& s = (*FSlots)[tail % SLOTS];
    if (endpoint.SendBuffer(s.Peer, &s.Packet, sizeof s.Packet)) ++Sent;
    // The slot is released after the send because s refers to it directly. A failed send is
    // released too, uncounted and not retried.
    FTail.store(tail + 1, std::memory_order_release);
  }
}

// --- sender -----------------------------------------------------------------------------------------

TNetAudioSender::TNetAudioSender(INetAudioHost* host) : FHost(host) {
  FListeners.Items.reserve(64);
}

TNetAudioSender::~TNetAudioSender() {
  // The connection goes first because the receive callbacks work on the listeners freed below.
  CreateUDPConnection(false);
  for (auto* x : FListeners.Items) x->Free();
  FListeners.Items.clear();
}

bool TNetAudioSender::CreateUDPConnection(bool remote) {
  if (remote && !FEndpoint.IsOpen()) {
    if (!FEndpoint.Open(BindAddress, UdpPort)) return false;
    FEndpoint.StartListening([this](const Byte* d, NativeInt n, const TUdpPeer& p) { UDPOnReceive(d, n, p); },
                             [this] { ExpireListeners(); });
    MakeSureQueueIsStarted();
  } else if (!remote && FEndpoint.IsOpen()) {
    // The send thread holds a pointer to the endpoint, so it is stopped before the endpoint
    // closes.
    MakeSureQueueIsStopped();
    FEndpoint.Close();
  }
  return FEndpoint.IsOpen();
}

void TNetAudioSender::MakeSureQueueIsStarted() {
  if (FSendThread) return;
  auto* t = TPM()->NeedThread<TNetAudioSendThread>(nullptr);
  // The thread does nothing without both pointers, so they are set before Start.
  t->Queue = &FQueue;
  t->Endpoint = &FEndpoint;
  t->SetName(u"Network audio send queue");
  t->SetBetterPriority(bpTimeCritical);
  t->Loop = true;
  FSendThread = t;
  FQueueRunning = true;
  t->Start();
}

void TNetAudioSender::MakeSureQueueIsStopped() {
  if (!FSendThread) return;
  // Cleared first so that BuildUDPPacket stops pushing; the Wake below then spares the thread the
  // rest of its wait.
  FQueueRunning = false;
  TNetAudioSendThread* t = FSendThread;
  FSendThread = nullptr;
  FQueue.Wake();
  auto* pool = TPM();
  if (!pool) return;  // the pool has been shut down, and its threads with it
  // Back in its pool the thread may be handed out at once; whoever takes it sets every field again.
  pool->NoNeedThread(t);
}

void TNetAudioSender::BuildUDPPacket(Int64 t, Single l, Single r) {
  if (!FEndpoint.IsOpen()) return;
  if (FrameIndex == 0) {
    Packet.HeardPosition = t;
    Packet.StartTime = t;
  }
  Packet.BufferSize = static_cast<LongWord>(UdpBufferSize);
  Packet.SmoothingUnlocked = SmoothingUnlocked;
  Packet.SmoothingLocked = SmoothingLocked;
  Packet.TargetLag = static_cast<SmallInt>(TargetLag & 0xFFFF);
  Packet.FineAdjust = FineAdjust;
  Packet.CoarseAdjust = CoarseAdjust;
  Packet.LockMargin = LockMargin;
  Packet.UnlockMargin = UnlockMargin;
  Packet.Frames[FrameIndex][0] = ToPcm16(l);
  Packet.Frames[FrameIndex][1] = ToPcm16(r);
  ++FrameIndex;
  if (FrameIndex < PACKET_FRAMES) return;
  // StartTime still names the packet's first frame here, so the host is asked what it plays now
  // while the packet's last frame is being mixed.
  Packet.HeardPosition = FHost->NetHeardPosition(Packet.StartTime);
  Packet.BufferSize = FHost->NetBufferSize();
  FHost->NetLock();
  const bool queue = FQueueRunning.load(std::memory_order_relaxed);
  const bool any = !FListeners.Items.empty();
  for (auto* x : FListeners.Items) {
    // The one shared packet is patched before each Push, which copies it, so each listener
    // receives its own lag.
    Packet.Lag = x->Lag;
    Packet.Zero = 0;
    if (queue) FQueue.Push(x->Peer, Packet);
  }
  // Advanced before the write, so HistoryIndex names the newest packet once the lock is released.
  HistoryIndex = (HistoryIndex + 1) % HISTORY;
  HistoryCount = std::min<Int64>(HistoryCount + 1, HISTORY);
  FHistory[static_cast<size_t>(HistoryIndex)] = Packet;
  FHost->NetUnlock();
  if (queue && any) FQueue.Wake();
  FrameIndex = 0;
}

void TNetAudioSender::UDPOnReceive(const Byte* data, NativeInt length, const TUdpPeer& peer) {
  // 35 bytes reach the end of LostStart. The latency in bytes 35 to 38 is optional and keeps its
  // default of 0 when absent.
  if (length < 35 || std::memcmp(data, "RFA", 3) != 0) return;
  TRFAPacket rep;
  std::memcpy(&rep, data,
              static_cast<size_t>(std::min<NativeInt>(length, static_cast<NativeInt>(sizeof rep))));
  const UnicodeString host = peer.Host();
  const LongWord port = peer.Port();
  const UInt64 now = static_cast<UInt64>(GetTicker());
  UnicodeString summary, notice;
  TRemoteAudio* target = nullptr;
  FHost->NetLock();
  try {
    const NativeInt idx = FListeners.IndexOf(host, port);
    if (idx < 0) {
      if (FListeners.Count() < MaxListeners) {
        auto* x = New<TRemoteAudio>();
        x->Host = host;
        x->Port = port;
        x->Peer = peer;
        x->Multicast = host.rfind(u"224", 0) == 0;
        x->LastReportTick = now;
        FListeners.Items.push_back(x);
        target = x;
        notice = u"[NETAUDIO] new listener " + host + u":" + IntToStr(port);
      } else if (now - FLastRefusalLog >= 5000 || FLastRefusalLog == 0) {
        // Refusals are logged at most once per 5 s, however many reports arrive.
        FLastRefusalLog = now;
        notice = u"[NETAUDIO] refused listener " + host + u":" + IntToStr(port) + u": already " +
                 IntToStr(MaxListeners) + u" listeners";
      }
    } else {
      TRemoteAudio* x = FListeners[idx];
      target = x;
      x->LastReportTick = now;
      // The range test also rejects a NaN, since its comparisons are false.
      if (length > 38 && rep.HeardLatencyMs > 0 && rep.HeardLatencyMs < 5000) {
        x->HeardLatencyMs = rep.HeardLatencyMs;
        x->HeardLatencyTick = now;
        double most = 0;
        for (auto* y : FListeners.Items)
          if (y->HeardLatencyTick != 0 && now - y->HeardLatencyTick < 15000)
            most = std::max<double>(most, y->HeardLatencyMs);
        // The value is stored before its tick, so a reader that sees a nonzero tick finds a
        // latency already there.
        FReportedLatencyMs = most;
        FReportedLatencyTick = now;
      }
      // Lag is in samples: position 48510 against a reported 44100 gives 4410, logged as 100 ms.
      x->Lag = FHost->NetPosition() - rep.Position;
      if (x->Reports == 0) {
        x->MinLag = x->MaxLag = x->Lag;
        if (x->WindowStart == 0) x->WindowStart = now;
      }
      x->MinLag = std::min(x->MinLag, x->Lag);
      x->MaxLag = std::max(x->MaxLag, x->Lag);
      ++x->Reports;
      if (rep.LostStart != 0) ++x->LostRequests;
      if (now - x->WindowStart > 4999) {
        auto* q = SendQueue();
        summary = u"[NETAUDIO] " + x->Host + u":" + IntToStr(x->Port) + u" plays " +
                  IntToStr(x->MinLag * 1000 / 44100) + u".." + IntToStr(x->MaxLag * 1000 / 44100) +
                  u" ms behind (" + IntToStr(x->Reports) + u" reports), asked for " +
                  IntToStr(x->LostRequests) + u" lost packets; send queue " + IntToStr(q ? q->Queued() : -1) +
                  u"; heard latency " + Fixed1(x->HeardLatencyMs) + u" ms; render lead " +
                  Fixed1(static_cast<double>(FHost->NetRenderLeadSamples()) * 1000.0 / 44100.0) + u" ms";
        // MinLag and MaxLag restart with the next report, which finds Reports at 0.
        x->Reports = 0;
        x->LostRequests = 0;
        x->WindowStart = now;
      }
    }
    // A lost packet still in the history is sent again at once.
    if (target && rep.LostStart != 0) {
      // Walks back from the newest packet; adding HISTORY keeps the index positive, so index 2
      // with i = 3 gives slot 127. The copy goes straight to the endpoint, bypassing the queue. A
      // refused listener has no target and gets nothing.
      for (Int64 i = 0; i < HistoryCount; ++i) {
        const TSoundPacket& p = FHistory[static_cast<size_t>((HistoryIndex - i + HISTORY) % HISTORY)];
        if (p.StartTime == rep.LostStart && FEndpoint.SendBuffer(target->Peer, &p, sizeof p)) ++Resent;
      }
    }
  } catch (...) {
    FHost->NetUnlock();
    throw;
  }
  FHost->NetUnlock();
  // Logged after the unlock, so that logging does not lengthen the time the lock is held.
  if (!notice.empty()) Log(notice);
  if (!summary.empty()) Log(summary);
}

void TNetAudioSender::ExpireListeners() {
  const UInt64 now = static_cast<UInt64>(GetTicker());
  std::vector<TRemoteAudio*> gone;
  FHost->NetLock();
  auto& items = FListeners.Items;
  for (size_t i = 0; i < items.size();) {
    if (now - items[i]->LastReportTick >= static_cast<UInt64>(ListenerTimeoutMs)) {
      // Taken off the list under the lock, then logged and freed after it, when a lookup can no
      // longer find it.
      gone.push_back(items[i]);
      items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
  FHost->NetUnlock();
  for (auto* x : gone) {
    Log(u"[NETAUDIO] listener " + x->Host + u":" + IntToStr(x->Port) + u" expired: no report for " +
        IntToStr(ListenerTimeoutMs / 1000) + u" s");
    x->Free();
  }
}

double TNetAudioSender::ReportedRemoteLatencyMs() const {
  const UInt64 tick = FReportedLatencyTick;
  if (tick == 0 || static_cast<UInt64>(GetTicker()) - tick >= 15000) return 0;
  return FReportedLatencyMs;
}

NativeInt TNetAudioSender::ListenerCount() {
  FHost->NetLock();
  const NativeInt n = FListeners.Count();
  FHost->NetUnlock();
  return n;
}

}  // namespace zp
