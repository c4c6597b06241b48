// The display's side of the link: a thread that greets the player about once a second, receives its
// datagrams and keeps the latest state (per deck the file, fader, flags and audio information, the
// screen mode, the active deck and the announce texts), and a smoothed clock per deck that predicts the
// play position at any moment. Only datagrams from the configured player address are applied, so no
// other computer on the network can put texts on the screen or make the display open files.
#pragma once

#include <array>
#include <atomic>
#include <mutex>
#include <string>

#include "foundation/base/types.h"
#include "foundation/threads/managed_thread.h"

namespace zp {

struct TVisDeck {
  UnicodeString FileName;
  Byte Fader = 0;
  bool Paused = false;
  bool FillIn = false;
  Double Position = 0;  // filled only in a snapshot
  bool Seen = false;
  Byte LeftLevel = 0, RightLevel = 0;
  Byte TriggerCounter = 0;
  // Colour words as the player sends them (red in the low byte); the screens swap them with HueColor.
  LongWord PrimaryHue = 0, SecondaryHue = 0;
};

struct TVisState {
  bool Connected = false;  // filled only in a snapshot
  LongInt ActiveDeck = 4;
  LongInt ScreenMode = 0;
  std::array<TVisDeck, 8> Decks;
  std::array<UnicodeString, 21> Announce;
  LongInt AnnounceRevision = 0;
};

// A hue word of the link (0xAABBGGRR) as a display colour (0xAARRGGBB).
inline LongWord HueColor(LongWord wire) {
  return (wire & 0xFF00FF00u) | ((wire & 0xFFu) << 16) | ((wire >> 16) & 0xFFu);
}

struct TDeckClock {
  LongInt Count = 0;
  Double Times[16] = {};
  Double Positions[16] = {};
  bool Paused = false;
  bool Valid = false;
  Double Last = 0;

  void Add(Double now, Double position, bool paused);
  Double Rate() const;
  Double Predict(Double now) const;
};

// The text of a name field: the bytes up to the first 0 (all of them without one), read as UTF-8.
UnicodeString FileNameOf(const char* bytes, size_t size);

class TVisLink;

// The link's receive loop on a pool thread: one greeting check and one receive per cycle.
class TVisLinkThread : public TManagedThread {
  ZP_CLASS(TVisLinkThread, TManagedThread)
 public:
  std::atomic<TVisLink*> Link{nullptr};

 protected:
  void DoExecute() override;
};

class TVisLink {
 public:
  // Starts the thread at once. An empty host or "localhost" means 127.0.0.1.
  TVisLink(UnicodeString host, LongInt port);
  ~TVisLink();
  TVisLink(const TVisLink&) = delete;
  TVisLink& operator=(const TVisLink&) = delete;

  // Applies one datagram (no sender check; the receive loop checks the sender before).
  void Handle(const Byte* buffer, size_t length, Double now);
  TVisState Snapshot(Double now);
  UnicodeString DebugLine(LongInt deck);
  // The player's address in network order and whether the host parsed as a dotted IPv4 address.
  LongWord PlayerAddress() const { return FPlayerAddr; }
  bool HasPlayerAddress() const { return FPlayerValid; }
  // True when a datagram from this IPv4 source (network order) is applied: only the player's.
  bool AcceptsFrom(LongWord addrNet) const { return FPlayerValid && addrNet == FPlayerAddr; }
  // The local port the socket is bound to, 0 before it is (for tests that play the player).
  Word LocalPort() const { return FLocalPort.load(); }
  // True once the thread has given up (socket failure).
  bool Stopped() const { return FStopped.load(); }

  std::atomic<Int64> Packets{0};
  std::atomic<Int64> Refused{0};  // datagrams from other senders

 private:
  friend class TVisLinkThread;
  // One cycle of the receive loop; false when the thread should end.
  bool Cycle();
  void OpenSocket();

  std::mutex FLock;
  TVisState FState;
  std::array<TDeckClock, 8> FClocks;
  // Per deck: the sequence number of the newest sync applied and when it arrived (0: none yet).
  std::array<Int64, 8> FSyncSequence{};
  std::array<Double, 8> FSyncTime{};
  Double FLastPacketTime = 0;

  UnicodeString FHost;
  LongInt FPort;
  LongWord FPlayerAddr = 0;
  bool FPlayerValid = false;
  int FSocket = -1;
  std::atomic<Word> FLocalPort{0};
  std::atomic<bool> FStopped{false};
  Double FLastHello = -10;
  std::string FBuffer;
  TVisLinkThread* FThread = nullptr;
};

}  // namespace zp
