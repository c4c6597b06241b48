// TVideoSyncServer: the player's side of the display link. It learns its peers from their greetings on
// the link port and keeps every known peer fed from its pacing thread: a deck sync datagram per deck
// every 200 ms, a deck audio-information datagram per deck on the other 16 ms cycles, and announce
// datagrams with the screen texts. A deck that jumped between two sync passes (a seek, a new track, a
// pause or a start: what it reports is no longer what its last sync predicts, see TDeckSyncSent) gets
// its sync datagram on the next 16 ms cycle and once more on the one after, so a display hears of a
// seek at once instead of up to 200 ms later, also when one datagram is lost. It answers track-file requests
// (track_file_serving.cpp) and drives the lighting link (lighting_link.h).
//
// Peers are checked: a peer that has sent nothing for two minutes is dropped (on any incoming datagram
// and by the pacing thread), the list holds at most MaxPeers (the one seen longest ago goes first), chunk
// answers are limited per peer to ChunkBytesPerSecond, and every new and dropped peer is logged.
//
// Two threads enter the server: the pacing thread and the listener thread. The server lock guards the
// counters, the peer list and each build-and-send of a sync, announce or audio datagram.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/objects/shared_object.h"
#include "foundation/threads/managed_thread.h"
#include "video/link_protocol/link_packets.h"
#include "video/link_source.h"
#include "video/udp_socket.h"

namespace zp {

class TVideoSyncServer;
class TLightingLink;

// The link port: ZELTO_VSYNC_PORT when it holds an integer from 1 to 65535, else 920.
Word VSyncPortFromEnvironment();

// One peer, known by its source address and port.
struct TVideoServerInfo {
  UnicodeString Address;  // dotted IPv4
  LongInt Port = 0;
  LongWord AddrNet = 0;
  Int64 LastSeen = 0;  // ticker
  // Chunk answers: the bytes the peer may still be sent now, refilled at ChunkBytesPerSecond.
  double ChunkAllowance = 0;
  Int64 AllowanceTick = 0;
};

// What the last sync datagram of a deck said, to tell when the deck has left what it predicts: the
// position it sent, moving on with the ticker while the deck plays.
struct TDeckSyncSent {
  // A sample this far (seconds) from the display's prediction makes it start its deck clock afresh
  // (the display's restart threshold); a deck that moved further than this from its last sync has
  // jumped.
  static constexpr double JumpSeconds = 0.15;

  // The sync of a jump goes out on two cycles in a row, so that one datagram lost on the network does
  // not hold the news back until the next pass: the sends still due after the last one.
  static constexpr int JumpRepeats = 1;

  bool Valid = false;
  Int64 At = 0;  // ticker of the send
  double Position = 0;
  bool Playing = false;
  std::string File;
  int RepeatsDue = 0;

  void Note(Int64 now, double position, bool playing, std::string file) {
    Valid = true;
    At = now;
    Position = position;
    Playing = playing;
    File = std::move(file);
  }
  // The position the last sync predicts for now.
  double Predict(Int64 now) const {
    return Playing ? Position + static_cast<double>(now - At) / 1000.0 : Position;
  }
  // True when a deck that now reports this differs from what its last sync predicts: another file,
  // a start or a stop, or a position more than JumpSeconds away. False before the first sync.
  bool Jumped(Int64 now, double position, bool playing, const std::string& file) const {
    if (!Valid) return false;
    if (playing != Playing || file != File) return true;
    const double off = position - Predict(now);
    return off > JumpSeconds || off < -JumpSeconds;
  }
  // Between passes: whether a sync is due now (a jump, or the repeat of the last one), noted as sent
  // when it is. A pass clears the repeats (NotePass).
  bool TakeBetweenPasses(Int64 now, double position, bool playing, const std::string& file) {
    const bool jumped = Jumped(now, position, playing, file);
    if (!jumped && RepeatsDue == 0) return false;
    const int repeats = jumped ? JumpRepeats : RepeatsDue - 1;
    Note(now, position, playing, file);
    RepeatsDue = repeats;
    return true;
  }
  void NotePass(Int64 now, double position, bool playing, std::string file) {
    Note(now, position, playing, std::move(file));
    RepeatsDue = 0;
  }
};

// The pacing thread: one cycle, then a 16 ms wait.
class TUDPFrameTimer : public TManagedThread {
  ZP_CLASS(TUDPFrameTimer, TManagedThread)
 public:
  std::atomic<TVideoSyncServer*> Server{nullptr};

 protected:
  void DoExecute() override;
};

// The receive loop on the link port: each datagram goes to HandleIncomingPacket with its sender.
class TVideoLinkListener : public TManagedThread {
  ZP_CLASS(TVideoLinkListener, TManagedThread)
 public:
  std::atomic<TVideoSyncServer*> Server{nullptr};
  std::atomic<int> Socket{-1};

 protected:
  void DoExecute() override;

 private:
  std::vector<Byte> FBuffer;
};

class TVideoSyncServer : public TSharedObject {
  ZP_CLASS(TVideoSyncServer, TSharedObject)
 public:
  static constexpr Int64 PacingMs = 16;
  static constexpr Int64 SyncIntervalMs = 200;
  static constexpr Int64 PeerTimeoutMs = 120000;
  static constexpr size_t MaxPeers = 32;
  static constexpr double ChunkBytesPerSecond = 16.0 * 1024 * 1024;
  // The chunk rate in force (ChunkBytesPerSecond unless changed).
  std::atomic<double> ChunkRate{ChunkBytesPerSecond};
  // The most a quiet peer may be sent at once (or a sixteenth of a second at a higher chunk rate).
  static constexpr double ChunkBurstBytes = 1024.0 * 1024;

  // The source the server reads; the port and bind address of the listener (0.0.0.0 in the player,
  // 127.0.0.1 in tests; port 0 picks a free one).
  // random: integers below n for the announce scheduling (a seeded generator when empty).
  TVideoSyncServer(IVideoLinkSource* source, Word port, UnicodeString bindAddress = u"0.0.0.0",
                   std::function<int(int)> random = {});
  ~TVideoSyncServer() override;
  // Opens the listener and the sender and starts the pacing thread.
  void Init() override;
  void Detach() override;

  // ---- used by the threads ----
  Int64 NextSequenceNumber();
  void HandleIncomingPacket(const Byte* data, NativeInt length, LongWord addrNet, Word port);
  void HandleAnimationStatus(const Byte* data, NativeInt length);
  void HandleTrackFileRequest(const Byte* data, NativeInt length, LongWord addrNet, Word port);
  // One pacing cycle (the heartbeat log, a sync pass every 200 ms or else an audio pass and a sync of
  // each deck that jumped, peer expiry).
  void PacingCycle();
  void SendVideoSync(int deck);
  // Between sync passes: the deck's sync datagram (without the announce scheduling) when the deck
  // jumped since its last one, or the one repeat of that; true when one was sent.
  bool SendVideoSyncIfJumped(int deck);
  void SendVideoAudioInfoSync(int deck);
  void SendTextAnnounce(int slot, const UnicodeString& text);
  void SendVideoAnnounce();
  void SendEventAnnounce();
  void SendPerformerAnnounce(bool force);

  // ---- state ----
  // The port the listener is bound to (0 without a listener).
  Word GetBoundPort() const { return FBoundPort.load(); }
  // Written by the main window.
  void SetScreenMode(Byte mode) { FScreenMode = mode; }
  Byte GetScreenMode() const { return FScreenMode.load(); }
  Int64 PacketsBuilt() const { return FPacketsBuilt.load(); }
  Int64 Sequence() const { return FSequence.load(); }
  Int64 PacingCycles() const { return FPacingCycles.load(); }
  // Sync datagrams sent between passes because their deck jumped (with the repeats).
  Int64 JumpSyncs() const { return FJumpSyncs.load(); }
  std::vector<TVideoServerInfo> Peers() const;
  // Drops the peers silent for more than PeerTimeoutMs (logged); called by both threads.
  void ExpirePeers(Int64 now);
  TUdpSocket& Sender() { return FSender; }
  IVideoLinkSource* Source() const { return FSource; }
  TLightingLink* Lighting() const { return FLighting.get(); }

 private:
  // Sends the datagram to every peer (lock held); a failure for one peer does not stop the others.
  void SendToAllPeers(const void* data, Int64 length);
  // The chunk budget of the peer after a request of up to bytes: true when it may be answered.
  bool TakeChunkAllowance(LongWord addrNet, Word port, Int64 bytes);
  void LogDeckLine(int deck, double position, bool playing);
  // Builds and sends the deck's sync datagram (lock held). jumpOnly: only when the deck jumped since
  // its last one. False when nothing was sent (a busy deck, or no jump).
  bool BuildAndSendSync(int deck, bool jumpOnly);

  IVideoLinkSource* FSource;
  std::function<int(int)> RandomBelow;
  Word FRequestedPort;
  UnicodeString FBindAddress;
  std::atomic<Word> FBoundPort{0};
  mutable std::recursive_mutex FLock;
  std::vector<TVideoServerInfo> FPeers;
  std::atomic<bool> FAnnounceAll{false};
  std::atomic<Int64> FPacketsBuilt{0};
  std::atomic<Int64> FSequence{0};
  std::atomic<Byte> FScreenMode{0};
  std::atomic<Int64> FPacingCycles{0};
  std::atomic<Int64> FJumpSyncs{0};
  // Per deck, what its last sync datagram said (the lock held).
  TDeckSyncSent FLastSent[8];
  Int64 FLastSyncPass = 0;
  Int64 FLastHeartbeat = 0;
  std::atomic<UInt64> FLastDeckLog[8]{};
  TUdpSocket FSender;
  TVideoLinkListener* FListener = nullptr;
  TUDPFrameTimer* FTimer = nullptr;
  std::unique_ptr<TLightingLink> FLighting;
};

// The rotation line of a position (0 = now performing) as the screens show it.
UnicodeString PerformerLine(const TLinkRotation& rotation, size_t position);
// "novideo=info" when the setting is the four letters of info in any case, else "novideo=visual".
UnicodeString NoVideoAnnounce(const UnicodeString& setting);
// The sign-up QR picture address: "https://" + host + "/qr.jpg?size=512&text=" + the encoded text.
UnicodeString QRAddress(const UnicodeString& host, const UnicodeString& text);

// The audio-information levels: round(min(255, round(amplitude x boost x 255)) x fader).
Byte AudioLevelByte(double amplitude, double boost, double fader);

// The chunk size for a request at offset, adapting the deck's serving state (a repeat of the last
// offset twice shrinks it by 1000 to no less than 32000; ten chunks in order grow it by 1000 to no more
// than 65000; any other offset restarts at 32000).
Int64 AdaptChunkSize(TLinkServeState& state, Int64 offset);

// The global server of the player; nullptr before its unit starts and after it stops.
extern std::atomic<TVideoSyncServer*> VSync;

}  // namespace zp
