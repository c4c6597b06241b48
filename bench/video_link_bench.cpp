// The display link over loopback, beside plain sendto.
// - Sync and audio datagrams: one build-and-send of a deck sync (549 bytes) and of a deck audio
//   information (39 bytes) to one peer, against a bare sendto of the same bytes.
// - Pacing: the running server with four playing decks and one peer, its datagrams per second and the
//   process's CPU time per deck per second of wall time at the link's rates (a sync every 200 ms, audio
//   on the other 16 ms cycles).
// - File serving: a peer fetching a 16 MB file chunk by chunk (one request, one answer) against a plain
//   UDP blast of the same chunks to a reader that drains them; bytes received per second. Ours runs with
//   the per-peer chunk rate as built (16 MiB/s) and with the rate lifted, which shows the protocol's own
//   cost.
#include <sys/resource.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/platform/sockets.h"
#include "support/bench_units.h"
#include "video/video_sync_server.h"

namespace zp {
namespace {

class TBenchSource : public IVideoLinkSource {
 public:
  std::string File;
  std::atomic<Int64> LastOffset{-1}, LastLength{0}, ChunkSize{65000}, Streak{0}, Repeats{0};

  Int64 ActiveDeck() override { return 0; }
  bool Hurrying() override { return false; }
  double VideoSyncOffset() override { return 0.05; }
  double NetAudioCompensation() override { return 0; }
  double OutputBufferCompensation() override { return -0.1; }
  TLinkOutputClock OutputClock() override { return {}; }
  bool TryReadDeckSync(int deck, TLinkDeckSync& out) override {
    out.Playing = true;
    out.CurrentTime = static_cast<double>(GetTicker()) / 1000.0;
    out.Fader = 0.8;
    out.ScreenFile = u"/media/videos/deck" + UnicodeString(1, static_cast<char16_t>(u'0' + deck)) +
                     u"/A rather long music video file name (live).mp4";
    return true;
  }
  bool TryReadDeckAudio(int, TLinkDeckAudio& out) override {
    out.HasData = true;
    out.Fader = 0.8;
    out.LeftAmplitude = 0.4;
    out.RightAmplitude = 0.5;
    out.TriggerCount = GetTicker() / 100;
    out.Hue1 = 0xFF3020A0;
    out.Hue2 = 0xFF00FF00;
    out.Position = 12;
    return true;
  }
  UnicodeString AnnounceText() override { return u""; }
  UnicodeString EventTitle() override { return u"Karaoke Night"; }
  UnicodeString VenueName() override { return u"The Venue"; }
  UnicodeString DJName() override { return u"DJ"; }
  UnicodeString QRText() override { return u"signup"; }
  TLinkRotation Rotation() override { return {}; }
  void SetAnimationTimeRemaining(Single) override {}
  void SetTotalAnimationTime(Single) override {}
  bool ServeState(int, TLinkServeState& out) override {
    out = {&LastOffset, &LastLength, &ChunkSize, &Streak, &Repeats};
    return true;
  }
  Int64 ReadServableChunk(int, void* buffer, Int64 index, Int64 offset, Int64 maxCount,
                          Int64& fileSize) override {
    fileSize = static_cast<Int64>(File.size());
    if (index != 0 || offset < 0 || maxCount < 1) return -1;
    if (offset >= fileSize) return 0;
    const Int64 n = std::min(maxCount, fileSize - offset);
    std::memcpy(buffer, File.data() + offset, static_cast<size_t>(n));
    return n;
  }
  bool StampCharacterOnAudibleDeck(Byte) override { return false; }
};

// A UDP socket on 127.0.0.1 with a large receive buffer.
struct TPeer {
  int Fd = SockCreate(SockFamilyValue(sfInet), SockTypeValue(stDgramSock), 0);
  TSocketAddress4 Self{};
  TPeer() {
    SockParseIPv4Strict("127.0.0.1", Self.AddrNet);
    SockBind4(Fd, Self);
    SockSetOption(Fd, soReceiveBuffer, 8 << 20);
    SockGetLocal4(Fd, Self);
  }
  ~TPeer() { SockClose(Fd); }
  void SendTo(Word port, const void* data, size_t n) {
    TSocketAddress4 to{};
    SockParseIPv4Strict("127.0.0.1", to.AddrNet);
    to.Port = port;
    SockSendTo4(Fd, data, static_cast<NativeInt>(n), to, 0);
  }
  NativeInt Receive(std::vector<Byte>& buf, int ms) {
    TSockPollEntry p{Fd, spIn, 0};
    if (SockPoll(&p, 1, ms) <= 0) return -1;
    TSocketAddress4 from{};
    return SockRecvFrom4(Fd, buf.data(), static_cast<NativeInt>(buf.size()), from, 0);
  }
};

double ProcessCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct TServerWithPeer {
  TBenchSource Source;
  TOwned<TVideoSyncServer> Server{
      New<TVideoSyncServer>(&Source, Word(0), u"127.0.0.1", [](int) { return 0; })};
  TPeer Peer;
  TServerWithPeer() {
    const Byte hello[4] = {6, 6, 6, 0};
    Peer.SendTo(Server->GetBoundPort(), hello, 4);
    while (Server->Peers().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
};

// A sink that drains a socket on its own thread (so the peer's buffer never fills).
struct TDrain {
  TPeer& P;
  std::atomic<bool> Stop{false};
  std::atomic<Int64> Bytes{0};
  std::thread T;
  explicit TDrain(TPeer& p)
      : P(p), T([this] {
          std::vector<Byte> buf(70000);
          while (!Stop.load()) {
            const NativeInt n = P.Receive(buf, 20);
            if (n > 0) Bytes += n;
          }
        }) {}
  ~TDrain() {
    Stop = true;
    T.join();
  }
};

void BM_SyncDatagram_Ours(benchmark::State& state) {
  TServerWithPeer s;
  TDrain drain(s.Peer);
  const bool audio = state.range(0) == 1;
  for (auto _ : state) {
    if (audio)
      s.Server->SendVideoAudioInfoSync(1);
    else
      s.Server->SendVideoSync(1);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(audio ? "audio info, 39 bytes" : "deck sync, 549 bytes");
}
BENCHMARK(BM_SyncDatagram_Ours)->Arg(0)->Arg(1);

void BM_SyncDatagram_PlainSendTo(benchmark::State& state) {
  TPeer sender, receiver;
  TDrain drain(receiver);
  const size_t n = state.range(0) == 1 ? 39 : 549;
  std::vector<Byte> datagram(n, 1);
  for (auto _ : state) sender.SendTo(receiver.Self.Port, datagram.data(), n);
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(n == 39 ? "39 bytes" : "549 bytes");
}
BENCHMARK(BM_SyncDatagram_PlainSendTo)->Arg(0)->Arg(1);

// The running server for 2 s of wall time per iteration: datagrams per second and CPU per deck.
void BM_Pacing_FourDecksOnePeer(benchmark::State& state) {
  TServerWithPeer s;
  TDrain drain(s.Peer);
  double cpu = 0, wall = 0;
  Int64 datagrams = 0;
  for (auto _ : state) {
    const Int64 seq0 = s.Server->Sequence();
    const double c0 = ProcessCpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    cpu += ProcessCpuSeconds() - c0;
    datagrams += s.Server->Sequence() - seq0;
  }
  state.counters["datagrams_per_s"] = static_cast<double>(datagrams) / wall;
  state.counters["cpu_ms_per_deck_per_s"] = cpu * 1000.0 / wall / 4.0;
}
BENCHMARK(BM_Pacing_FourDecksOnePeer)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr size_t kFileBytes = 16u << 20;

// A peer fetching the whole file: one request, one answer, each chunk where the last one ended.
void BM_FileServing_Ours(benchmark::State& state) {
  TServerWithPeer s;
  s.Source.File.assign(kFileBytes, 'v');
  if (state.range(0) == 1) s.Server->ChunkRate = 1e12;
  std::vector<Byte> buf(70000);
  Int64 bytes = 0;
  for (auto _ : state) {
    Int64 offset = 0;
    while (offset < static_cast<Int64>(kFileBytes)) {
      auto rq = ZeroLinkRecord<TsrvPacket_TrackFileReq>();
      rq.Magic[0] = rq.Magic[1] = rq.Magic[2] = 6;
      rq.Magic[3] = VSyncHelloFileRequest;
      rq.Offset = offset;
      s.Peer.SendTo(s.Server->GetBoundPort(), &rq, sizeof rq);
      // An answer held back by the chunk rate never comes: the peer asks again.
      const NativeInt n = s.Peer.Receive(buf, 50);
      if (n < static_cast<NativeInt>(sizeof(TVideoFilePacket))) continue;
      TVideoFilePacket head{};
      ReadLinkRecord(buf.data(), static_cast<size_t>(n), head);
      if (head.Header.Kind != VSyncKindFileChunk || head.Offset != offset) continue;
      offset += head.Count;
      bytes += head.Count;
    }
  }
  state.SetBytesProcessed(bytes);
  state.SetLabel(state.range(0) == 1 ? "chunk rate lifted" : "chunk rate 16 MiB/s per peer");
}
BENCHMARK(BM_FileServing_Ours)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same chunks (32000 to 65000 bytes as the serving makes them) sent back to back to a draining reader.
void BM_FileServing_PlainBlast(benchmark::State& state) {
  TPeer sender, receiver;
  TDrain drain(receiver);
  std::vector<Byte> chunk(45 + 65000, 'v');
  Int64 sent = 0;
  const Int64 start = drain.Bytes.load();
  for (auto _ : state) {
    size_t offset = 0, size = 32000;
    int inOrder = 0;
    while (offset < kFileBytes) {
      const size_t n = std::min(size, kFileBytes - offset);
      sender.SendTo(receiver.Self.Port, chunk.data(), 45 + n);
      offset += n;
      sent += static_cast<Int64>(n);
      if (++inOrder == 10 && size < 65000) {
        size += 1000;
        inOrder = 0;
      }
    }
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const double received = static_cast<double>(drain.Bytes.load() - start);
  state.SetBytesProcessed(sent);
  state.counters["received_fraction"] = received / static_cast<double>(std::max<Int64>(1, sent));
}
BENCHMARK(BM_FileServing_PlainBlast)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace zp

int main(int argc, char** argv) {
  return zp::bench::RunBenchmarksWithUnits(argc, argv, false);
}
