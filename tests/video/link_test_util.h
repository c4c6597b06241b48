// Shared pieces of the display-link tests: a fake deck controller behind the link's source interface (deck 0
// plays on the ticker from a start position; seeks, pauses and busy decks on demand; servable bytes per
// deck), and a small link reader: a UDP socket on 127.0.0.1 that greets the server and collects its
// datagrams.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/base/tick_count.h"
#include "foundation/platform/sockets.h"
#include "support/test_env.h"
#include "video/link_protocol/link_packets.h"
#include "video/link_source.h"

namespace zp::test {

// GetTicker frozen at its reading when made, moved only by Advance; the server's pacing, peer ages and
// chunk budgets follow it. When it ends the real ticker is back (later readers see time as it is).
class TFrozenTicker {
 public:
  TFrozenTicker() {
    Now() = GetTicker();
    SetTickerHook(&Read);
  }
  ~TFrozenTicker() { SetTickerHook(nullptr); }
  TFrozenTicker(const TFrozenTicker&) = delete;
  TFrozenTicker& operator=(const TFrozenTicker&) = delete;
  void Advance(Int64 ms) { Now() += ms; }

 private:
  static std::atomic<Int64>& Now() {
    static std::atomic<Int64> now{0};
    return now;
  }
  static Int64 Read() { return Now().load(); }
};

class TFakeLinkSource : public IVideoLinkSource {
 public:
  TFakeLinkSource() {
    for (auto& s : Serve) {
      s.LastOffset = -1;
      s.ChunkSize = VSyncMaxChunkData;
    }
  }

  // ---- deck 0's clock: position = base + (ticker - since) / 1000 while playing ----
  void Play(double position) {
    std::lock_guard<std::mutex> g(FLock);
    FBase = position;
    FSince = GetTicker();
    FPlaying = true;
  }
  void Pause() {
    std::lock_guard<std::mutex> g(FLock);
    FBase = TruthLocked();
    FPlaying = false;
  }
  void Seek(double delta) {
    std::lock_guard<std::mutex> g(FLock);
    FBase = TruthLocked() + delta;
    FSince = GetTicker();
  }
  double Truth() {
    std::lock_guard<std::mutex> g(FLock);
    return TruthLocked();
  }
  // Another track on deck 0: its screen file (empty: the default "/m/deck0.mp4").
  void Load(UnicodeString file) {
    std::lock_guard<std::mutex> g(FLock);
    FFile0 = std::move(file);
  }

  std::atomic<bool> Busy[4]{false, false, false, false};
  std::mutex TextLock;
  TLinkRotation Rot;
  UnicodeString Title = u"Karaoke Night";
  std::atomic<Single> AnimRemaining{-1}, AnimTotal{-1};
  std::string Files[4];

  struct TServe {
    std::atomic<Int64> LastOffset, LastLength{0}, ChunkSize, Streak{0}, Repeats{0};
  } Serve[4];

  Int64 ActiveDeck() override { return 0; }
  bool Hurrying() override { return false; }
  double VideoSyncOffset() override { return 0; }
  double NetAudioCompensation() override { return 0; }
  double OutputBufferCompensation() override { return 0; }
  TLinkOutputClock OutputClock() override { return {}; }
  bool TryReadDeckSync(int deck, TLinkDeckSync& out) override {
    if (Busy[deck].load()) return false;
    std::lock_guard<std::mutex> g(FLock);
    out = TLinkDeckSync{};
    out.ScreenFile = u"/m/deck" + UnicodeString(1, static_cast<char16_t>(u'0' + deck)) + u".mp4";
    out.Fader = 1;
    if (deck == 0) {
      if (!FFile0.empty()) out.ScreenFile = FFile0;
      out.Playing = FPlaying;
      out.CurrentTime = TruthLocked();
    }
    return true;
  }
  bool TryReadDeckAudio(int deck, TLinkDeckAudio& out) override {
    if (Busy[deck].load()) return false;
    out = TLinkDeckAudio{};
    return true;
  }
  UnicodeString AnnounceText() override { return u""; }
  UnicodeString EventTitle() override {
    std::lock_guard<std::mutex> g(TextLock);
    return Title;
  }
  UnicodeString VenueName() override { return u"The Venue"; }
  UnicodeString DJName() override { return u"DJ"; }
  UnicodeString QRText() override { return u"a b"; }
  TLinkRotation Rotation() override {
    std::lock_guard<std::mutex> g(TextLock);
    return Rot;
  }
  void SetAnimationTimeRemaining(Single s) override { AnimRemaining = s; }
  void SetTotalAnimationTime(Single s) override { AnimTotal = s; }
  bool ServeState(int deck, TLinkServeState& out) override {
    TServe& s = Serve[deck];
    out = {&s.LastOffset, &s.LastLength, &s.ChunkSize, &s.Streak, &s.Repeats};
    return true;
  }
  Int64 ReadServableChunk(int deck, void* buffer, Int64 index, Int64 offset, Int64 maxCount,
                          Int64& fileSize) override {
    fileSize = 0;
    const std::string& f = Files[deck];
    if (index != 0 || f.empty() || offset < 0 || maxCount < 1) return -1;
    fileSize = static_cast<Int64>(f.size());
    if (offset >= fileSize) return 0;
    const Int64 n = std::min(maxCount, fileSize - offset);
    std::memcpy(buffer, f.data() + offset, static_cast<size_t>(n));
    return n;
  }
  bool StampCharacterOnAudibleDeck(Byte code) override {
    if (!Audible.load()) return false;
    Stamped = code;
    return true;
  }
  std::atomic<bool> Audible{false};
  std::atomic<int> Stamped{-1};

 private:
  double TruthLocked() const {
    return FPlaying ? FBase + static_cast<double>(GetTicker() - FSince) / 1000.0 : FBase;
  }
  std::mutex FLock;
  double FBase = 0;
  Int64 FSince = 0;
  bool FPlaying = false;
  UnicodeString FFile0;
};

// A peer of the link on 127.0.0.1.
class TLinkReader {
 public:
  explicit TLinkReader(Word serverPort) {
    FSocket = SockCreate(SockFamilyValue(sfInet), SockTypeValue(stDgramSock), 0);
    TSocketAddress4 local{};
    SockParseIPv4Strict("127.0.0.1", local.AddrNet);
    SockBind4(FSocket, local);
    int big = 4 << 20;
    SockSetOption(FSocket, soReceiveBuffer, big);
    SockParseIPv4Strict("127.0.0.1", FServer.AddrNet);
    FServer.Port = serverPort;
  }
  ~TLinkReader() { SockClose(FSocket); }
  TLinkReader(const TLinkReader&) = delete;
  TLinkReader& operator=(const TLinkReader&) = delete;

  void Send(const std::vector<Byte>& bytes) { SockSendTo4(FSocket, bytes.data(), bytes.size(), FServer, 0); }
  void Hello() { Send({6, 6, 6, 0}); }
  void RequestChunk(Byte deck, Byte file, Int64 offset) {
    auto rq = ZeroLinkRecord<TsrvPacket_TrackFileReq>();
    rq.Magic[0] = rq.Magic[1] = rq.Magic[2] = 6;
    rq.Magic[3] = VSyncHelloFileRequest;
    rq.Deck = deck;
    rq.FileIndex = file;
    rq.Offset = offset;
    const Byte* p = reinterpret_cast<const Byte*>(&rq);
    Send(std::vector<Byte>(p, p + sizeof rq));
  }
  Word Port() const {
    TSocketAddress4 a{};
    SockGetLocal4(FSocket, a);
    return a.Port;
  }
  // The next datagram, waiting up to ms for it; empty when none came.
  std::vector<Byte> Receive(int ms) {
    TSockPollEntry p{FSocket, spIn, 0};
    if (SockPoll(&p, 1, ms) <= 0) return {};
    std::vector<Byte> buf(70000);
    TSocketAddress4 from{};
    const NativeInt n = SockRecvFrom4(FSocket, buf.data(), static_cast<NativeInt>(buf.size()), from, 0);
    buf.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return buf;
  }
  // Every datagram already waiting.
  std::vector<std::vector<Byte>> Drain() {
    std::vector<std::vector<Byte>> out;
    for (;;) {
      auto d = Receive(0);
      if (d.empty()) return out;
      out.push_back(std::move(d));
    }
  }

 private:
  int FSocket = -1;
  TSocketAddress4 FServer{};
};

}  // namespace zp::test
