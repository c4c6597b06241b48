// Network audio, sending side: every mixed frame goes into 256-frame packets that are sent by UDP to
// each listener that reports to us; the last 128 packets are kept for resending; the listeners'
// "RFA" reports give their lag, lost packets and playing latency. The render thread only copies
// packets into preallocated send slots; a send thread from the master pool empties them. Listeners
// that stop reporting are dropped after 15 s, and their number is capped, so a forged report cannot
// start a stream that never ends.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <semaphore>
#include <vector>

#include "audio/netaudio/net_audio_packets.h"
#include "audio/netaudio/udp_endpoint.h"
#include "foundation/objects/better_object.h"

namespace zp {

class TNetAudioSendThread;

// What the sender needs of the output device.
class INetAudioHost {
 public:
  virtual ~INetAudioHost() = default;
  // The device's play position, compared with a listener's reported position.
  virtual Int64 NetPosition() = 0;
  // The sample time the device's own output plays now, or startTime without an audible time yet.
  virtual Int64 NetHeardPosition(Int64 startTime) = 0;
  virtual LongWord NetBufferSize() = 0;
  virtual Int64 NetRenderLeadSamples() = 0;
  virtual void NetLock() = 0;
  virtual void NetUnlock() = 0;
};

// One listener.
class TRemoteAudio : public TBetterObject {
  ZP_CLASS(TRemoteAudio, TBetterObject)
 public:
  LongWord Port = 0;
  UnicodeString Host;
  TUdpPeer Peer;
  Int64 Lag = 0, MinLag = 0, MaxLag = 0;
  bool Multicast = false;
  LongInt Reports = 0, LostRequests = 0;
  UInt64 WindowStart = 0;
  Single HeardLatencyMs = 0;
  UInt64 HeardLatencyTick = 0;
  // The tick of the last report (for expiry).
  UInt64 LastReportTick = 0;
};

class TRemoteAudioList {
 public:
  NativeInt IndexOf(const UnicodeString& host, LongWord port) const;
  NativeInt Count() const { return static_cast<NativeInt>(Items.size()); }
  TRemoteAudio* operator[](NativeInt i) const { return Items[static_cast<size_t>(i)]; }
  std::vector<TRemoteAudio*> Items;
};

// One packet waiting for the send thread: the listener's address and a copy of the packet. The queue
// holds a fixed ring of them, so the render thread never allocates to send.
struct TQueuedUDPPacket {
  TUdpPeer Peer;
  TSoundPacket Packet;
};

// Preallocated send slots between the render thread (one producer) and the send thread (one consumer).
class TNetAudioSendQueue {
 public:
  static constexpr NativeInt SLOTS = 512;
  // Copies a packet into the next free slot; false (and counted) when every slot is taken.
  bool Push(const TUdpPeer& peer, const TSoundPacket& packet);
  // Waits up to ms for work, then sends everything queued through the endpoint.
  void WaitAndSend(TUdpEndpoint& endpoint, int ms);
  void Wake() { FWork.release(); }
  NativeInt Queued() const { return static_cast<NativeInt>(FHead.load() - FTail.load()); }
  std::atomic<Int64> Full{0};
  std::atomic<Int64> Sent{0};

 private:
  std::unique_ptr<std::array<TQueuedUDPPacket, SLOTS>> FSlots =
      std::make_unique<std::array<TQueuedUDPPacket, SLOTS>>();
  std::atomic<UInt64> FHead{0};  // next slot to fill
  std::atomic<UInt64> FTail{0};  // next slot to send
  std::counting_semaphore<1 << 30> FWork{0};
};

class TNetAudioSender {
 public:
  static constexpr int HISTORY = 128;

  explicit TNetAudioSender(INetAudioHost* host);
  ~TNetAudioSender();
  TNetAudioSender(const TNetAudioSender&) = delete;
  TNetAudioSender& operator=(const TNetAudioSender&) = delete;

  // Opens (remote on) or closes (remote off) the UDP side: the endpoint, its listener and the send
  // queue. Returns whether the endpoint is open.
  bool CreateUDPConnection(bool remote);
  void MakeSureQueueIsStarted();
  void MakeSureQueueIsStopped();
  // One mixed frame (render thread, with the device lock held).
  void BuildUDPPacket(Int64 t, Single l, Single r);
  // One datagram from a listener (listener thread).
  void UDPOnReceive(const Byte* data, NativeInt length, const TUdpPeer& peer);
  // Drops listeners that have not reported for ListenerTimeoutMs (listener thread, every slice).
  void ExpireListeners();
  double ReportedRemoteLatencyMs() const;

  NativeInt ListenerCount();
  Word BoundPort() const { return FEndpoint.BoundPort(); }
  TNetAudioSendQueue* SendQueue() { return FQueueRunning ? &FQueue : nullptr; }
  const TSoundPacket& HistoryPacket(int i) const { return FHistory[static_cast<size_t>(i)]; }
  Int64 GetHistoryCount() const { return HistoryCount; }

  // Settings (with their defaults).
  UnicodeString BindAddress = u"0.0.0.0";
  Word UdpPort = 798;
  LongInt UdpBufferSize = 4096;
  SmallInt SmoothingUnlocked = 50;
  SmallInt SmoothingLocked = 399;
  LongInt TargetLag = 80;
  Single FineAdjust = 0.00005f;
  Single CoarseAdjust = 0.00005f;
  SmallInt LockMargin = 10;
  SmallInt UnlockMargin = 40;
  NativeInt MaxListeners = 32;
  Int64 ListenerTimeoutMs = 15000;

  TSoundPacket Packet;
  Int64 FrameIndex = 0;
  Int64 HistoryIndex = 0;
  Int64 HistoryCount = 0;
  std::atomic<Int64> Resent{0};

 private:
  INetAudioHost* FHost;
  TUdpEndpoint FEndpoint;
  TNetAudioSendQueue FQueue;
  TNetAudioSendThread* FSendThread = nullptr;
  std::atomic<bool> FQueueRunning{false};
  std::array<TSoundPacket, HISTORY> FHistory{};
  TRemoteAudioList FListeners;
  std::atomic<double> FReportedLatencyMs{0};
  std::atomic<UInt64> FReportedLatencyTick{0};
  UInt64 FLastRefusalLog = 0;
};

}  // namespace zp
