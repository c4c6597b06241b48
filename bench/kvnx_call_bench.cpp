// The KVNX client calling a KVNX server of ours on loopback, beside raw TCP over the same loopback. Each
// benchmark iteration is one round of calls of ours and exchanges of the reference taking turns (small
// calls in runs of 50, the reference's on a client thread of its own; see Round and TTurnThread), so
// both meet the same machine; the counters give per round the mean time
// of one call on each side and the ratio ours / reference, as min / median / max over the rounds.
// - Small calls: a legacy call (one request packet, one answer packet) and a streaming call (begin,
//   function, a string, end; the string back), each echoing a short text, beside a raw ping-pong with
//   TCP_NODELAY of as many bytes each way as the call puts on the wire (a responder thread that reads
//   the request's bytes and writes the answer's). Both ends of the ping-pong wait for their bytes as
//   ours do: a short spin on the non-blocking receive before a blocking one (net/receive_spin.h), so
//   the ratio is of the calls' own work, not of a wake-up that one side spares itself.
// - 1 MiB streaming echo: a streaming call carrying 1 MiB as one byte array, answered with the same
//   array, beside a raw echo of 1 MiB (the responder reads the whole MiB, then writes it back); of
//   incompressible bytes (/0) and of bytes that shrink (/1). The ratio there is of times (speed is its
//   inverse).
// - The floor of the echo of bytes that shrink with the answer's wire bytes as they are: the answer's
//   four 256 KiB pieces compressed by libdeflate at the level the packets use, one per thread on the
//   benchmark's processors (the responder's and three of its own), their streams sent back raw and
//   inflated one by one by the client into its buffer; beside our echo and the raw echo of 1 MiB.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <libdeflate.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "foundation/platform/sockets.h"
#include "net/receive_spin.h"
#include "net/rpc/kvnx_client.h"
#include "net/server/kvnx_socket_server.h"
#include "support/bench_kvnx_units.h"
#include "support/bench_files.h"
#include "support/bench_units.h"
#include "support/epoll_echo.h"
#include "support/turn_thread.h"

namespace zp {
namespace {

constexpr Int64 kEchoBytes = Int64(1) << 20;
const UnicodeString kText = u"song-id 12345";

// 0x100 (legacy) and 0x200 (streaming) answer their string; 0x300 answers its byte array.
class TCallBenchService : public TKVNXProcessor {
  ZP_CLASS(TCallBenchService, TKVNXProcessor)
 public:
  bool Dispatch() override {
    if (GetRequest()->GetData(0).AsInt64() != 0x100) return TKVNXProcessor::Dispatch();
    GetRequest()->SeqSeek(3);
    GetResponse()->AddString(GetRequest()->SeqRead().AsString());
    return true;
  }
  bool DispatchStream(Int64 id) override {
    TKVNXSenderReceiver* sr = GetFSR();
    if (id == 0x200) {
      const UnicodeString s = sr->SeqReadString();
      ReadEndFunction();
      sr->AddString(s);
      sr->SendOutPacket();
      return true;
    }
    if (id == 0x300) {
      const TBytes b = sr->ReadBytes();
      ReadEndFunction();
      sr->AddBytes(b.data(), static_cast<Int64>(b.size()));
      sr->SendOutPacket();
      return true;
    }
    return false;
  }
};

// The same service granting the legacy transport only.
class TLegacyCallBenchService : public TCallBenchService {
  ZP_CLASS(TLegacyCallBenchService, TCallBenchService)
 public:
  void SetPlatformOptions(LongWord options) override {
    TCallBenchService::SetPlatformOptions(options & ~LongWord(KVNX_OPTION_STREAMING));
  }
};

template <class Service>
struct TOurs {
  TOwned<TKVNXSocketServer<Service>> Server{New<TKVNXSocketServer<Service>>()};
  TOwned<TGenericKVNXClient> Client{New<TGenericKVNXClient>()};
  TOurs() {
    Server->Create(0, u"127.0.0.1");
    Client->SetHost(u"127.0.0.1");
    Client->EndPoint = IntToStr(Server->GetPort());
    Client->ServiceName = u"BenchService";
    Client->Connect();
  }
  ~TOurs() {
    Client->Disconnect();
    Server->StopListening();
  }
};

void LegacyCall(TGenericKVNXClient* c) {
  TKVNXPacket* p = c->NeedPacket();
  p->AddVariant(Variant(static_cast<SmallInt>(0x100)));
  p->AddLong(0);
  p->AddString(u"BenchService");
  p->AddString(kText);
  c->Transact(p);
  TOwned<TKVNXPacket> answer(p);
  if (!answer || answer->GetData(5).AsString() != kText) throw ECritical(u"legacy call failed");
}

void StreamingCall(TGenericKVNXClient* c) {
  TKVNXSenderReceiver* sr = c->GetSenderReceiver();
  sr->AddBeginFunction(0x200);
  sr->AddString(kText);
  sr->AddEndFunction();
  sr->BeginReadNewVar();
  if (sr->SeqReadString() != kText) throw ECritical(u"streaming call failed");
}

void StreamingEcho(TGenericKVNXClient* c, const std::vector<Byte>& out, std::vector<Byte>& in) {
  TKVNXSenderReceiver* sr = c->GetSenderReceiver();
  sr->AddBeginFunction(0x300);
  sr->AddBytes(out.data(), static_cast<Int64>(out.size()));
  sr->AddEndFunction();
  sr->BeginReadNewVar();
  if (sr->ReadBytes(in.data(), static_cast<Int64>(in.size())) != static_cast<Int64>(in.size()))
    throw ECritical(u"streaming echo came back short");
}

// ---- the raw reference ----

bool ReadN(int s, void* p, size_t n) {
  for (size_t got = 0; got < n;) {
    const ssize_t r = ::recv(s, static_cast<char*>(p) + got, n - got, 0);
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}
// ReadN waiting as our readers do: each receive first spins (SpinReceive), then blocks.
bool ReadNSpinning(int s, void* p, size_t n, TSpinHistory& history) {
  for (size_t got = 0; got < n;) {
    char* at = static_cast<char*>(p) + got;
    NativeInt r = SpinReceive(s, at, static_cast<NativeInt>(n - got), history);
    if (r < 0 && SockErrorIsWouldBlock(SockLastError())) r = ::recv(s, at, n - got, 0);
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}
bool WriteN(int s, const void* p, size_t n) {
  for (size_t sent = 0; sent < n;) {
    const ssize_t r = ::send(s, static_cast<const char*>(p) + sent, n - sent, MSG_NOSIGNAL);
    if (r <= 0) return false;
    sent += static_cast<size_t>(r);
  }
  return true;
}

// Reads `request` bytes and answers `answer` bytes, over and over, on one accepted connection. With
// spin, both the responder and the client wait for their bytes as our readers do (ReadNSpinning).
struct TRawResponder {
  Word Port = 0;
  int Listen = bench::ListenLoopback(Port, 4);
  size_t Request, Answer;
  bool Spin;
  TSpinHistory ClientHistory;
  int Client = -1;
  std::thread Run;
  TRawResponder(size_t request, size_t answer, bool spin = false)
      : Request(request), Answer(answer), Spin(spin) {
    Run = std::thread([this] {
      const int fd = ::accept4(Listen, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      const int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      std::vector<char> in(Request), out(Answer, 'a');
      TSpinHistory history;
      const auto read = [&] {
        return Spin ? ReadNSpinning(fd, in.data(), in.size(), history) : ReadN(fd, in.data(), in.size());
      };
      while (read() && WriteN(fd, out.data(), out.size())) {
      }
      ::close(fd);
    });
    Client = bench::Dial(Port);
  }
  ~TRawResponder() {
    ::close(Client);
    ::shutdown(Listen, SHUT_RDWR);
    Run.join();
    ::close(Listen);
  }
  void Exchange(std::vector<char>& out, std::vector<char>& in) {
    WriteN(Client, out.data(), Request);
    if (Spin)
      ReadNSpinning(Client, in.data(), Answer, ClientHistory);
    else
      ReadN(Client, in.data(), Answer);
  }
};

// The floor responder: reads 1 MiB, compresses its four 256 KiB pieces side by side (three threads of
// its own and the responder itself, each with its own compressor) and writes each stream behind its
// length; the client reads the four streams and inflates them into its buffer.
struct TFloorResponder {
  static constexpr int kPieces = 4;
  static constexpr size_t kPiece = static_cast<size_t>(kEchoBytes) / kPieces;
  Word Port = 0;
  int Listen = bench::ListenLoopback(Port, 4);
  int Client = -1;
  std::vector<char> In = std::vector<char>(static_cast<size_t>(kEchoBytes));
  struct TPiece {
    libdeflate_compressor* Compressor = libdeflate_alloc_compressor(1);
    std::vector<char> Out;
    LongWord Length = 0;
  } Pieces[kPieces];
  libdeflate_decompressor* Decompressor = libdeflate_alloc_decompressor();
  std::vector<char> Stream;
  // Rounds handed to the helpers, and the helpers still compressing the current one.
  std::atomic<int> Generation{0}, Left{0};
  std::atomic<bool> Stop{false};
  std::vector<std::thread> Helpers;
  std::thread Run;

  TFloorResponder() {
    for (auto& p : Pieces)
      p.Out.resize(libdeflate_zlib_compress_bound(p.Compressor, kPiece) + sizeof(LongWord));
    Stream.resize(Pieces[0].Out.size());
    for (int i = 0; i < kPieces - 1; ++i)
      Helpers.emplace_back([this, i] {
        for (int seen = 0;;) {
          Generation.wait(seen);
          seen = Generation.load();
          if (Stop) return;
          Compress(i);
          if (Left.fetch_sub(1) == 1) Left.notify_one();
        }
      });
    Run = std::thread([this] {
      const int fd = ::accept4(Listen, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      const int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      while (ReadN(fd, In.data(), In.size())) {
        Left = kPieces - 1;
        Generation.fetch_add(1);
        Generation.notify_all();
        Compress(kPieces - 1);
        for (int l = Left.load(); l != 0; l = Left.load()) Left.wait(l);
        bool ok = true;
        for (auto& p : Pieces) ok = ok && WriteN(fd, p.Out.data(), sizeof(LongWord) + p.Length);
        if (!ok) break;
      }
      ::close(fd);
    });
    Client = bench::Dial(Port);
  }
  ~TFloorResponder() {
    ::close(Client);
    ::shutdown(Listen, SHUT_RDWR);
    Run.join();
    ::close(Listen);
    Stop = true;
    Generation.fetch_add(1);
    Generation.notify_all();
    for (auto& h : Helpers) h.join();
    for (auto& p : Pieces) libdeflate_free_compressor(p.Compressor);
    libdeflate_free_decompressor(Decompressor);
  }
  void Compress(int i) {
    TPiece& p = Pieces[i];
    p.Length = static_cast<LongWord>(libdeflate_zlib_compress(p.Compressor, In.data() + i * kPiece, kPiece,
                                                              p.Out.data() + sizeof(LongWord),
                                                              p.Out.size() - sizeof(LongWord)));
    std::memcpy(p.Out.data(), &p.Length, sizeof(LongWord));
  }
  // One echo: false when the answer did not come back whole.
  bool Exchange(const std::vector<char>& out, std::vector<char>& in) {
    if (!WriteN(Client, out.data(), out.size())) return false;
    for (int i = 0; i < kPieces; ++i) {
      LongWord n = 0;
      if (!ReadN(Client, &n, sizeof n) || n > Stream.size() || !ReadN(Client, Stream.data(), n)) return false;
      size_t produced = 0;
      if (libdeflate_zlib_decompress(Decompressor, Stream.data(), n, in.data() + i * kPiece, kPiece,
                                     &produced) != LIBDEFLATE_SUCCESS ||
          produced != kPiece)
        return false;
    }
    return true;
  }
};

// Wire sizes of one call: the request packet(s) and the answer packet(s).
struct TWireSizes {
  size_t Request = 0, Answer = 0;
};

size_t PackedSize(TKVNXPacket* p) {
  p->GetEncryptedBuffer();
  return static_cast<size_t>(p->GetPackedLength());
}

TWireSizes LegacySizes() {
  TOwned<TKVNXPacket> q(New<TKVNXPacket>());
  q->AddVariant(Variant(static_cast<SmallInt>(0x100)));
  q->AddLong(0);
  q->AddString(u"BenchService");
  q->AddString(kText);
  TOwned<TKVNXPacket> a(New<TKVNXPacket>());
  a->AddShort(0x100);
  a->AddLong(0);
  a->AddBoolean(true);
  a->AddShort(0);
  a->AddString(u"");
  a->AddString(kText);
  return {PackedSize(q.get()), PackedSize(a.get())};
}

TWireSizes StreamingSizes() {
  TOwned<TKVNXPacket> q(New<TKVNXPacket>());
  q->AddBeginFunction(0x200);
  q->AddInt(0x200);
  q->AddString(kText);
  q->AddEndFunction();
  TOwned<TKVNXPacket> a(New<TKVNXPacket>());
  a->AddString(kText);
  return {PackedSize(q.get()), PackedSize(a.get())};
}

// ---- rounds ----

void PutSpread(benchmark::State& state, const std::string& name, std::vector<double> v) {
  std::sort(v.begin(), v.end());
  state.counters[name + "_min"] = v.front();
  state.counters[name + "_med"] = v[v.size() / 2];
  state.counters[name + "_max"] = v.back();
}

std::vector<double> Ratios(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> r;
  for (size_t i = 0; i < a.size(); ++i) r.push_back(a[i] / b[i]);
  return r;
}

struct TRounds {
  std::vector<double> Ours, Raw;
  void Report(benchmark::State& state) {
    if (Ours.empty()) return;
    PutSpread(state, "ours_us", Ours);
    PutSpread(state, "raw_us", Raw);
    PutSpread(state, "ratio", Ratios(Ours, Raw));
  }
};

using TClock = bench::TTurnClock;
using bench::TTurnThread;
using bench::Turn;

// One round: n operations of each side, taking turns in runs of `block` (which side goes first
// alternates too), so a change of the machine's state meets both sides alike. oursTurn(i, k) and
// rawTurn(i, k) run k operations of their side and return the time they took (support/turn_thread.h). Small
// calls take turns in runs rather than one by one, as a program makes its calls: one by one, a client
// alternating between two peers finds neither placed beside it, and after an answer our server's handler
// keeps trying its receive for a moment (net/receive_spin.h), which would overlap the reference's next
// exchange.
template <class OursTurn, class RawTurn>
void Round(TRounds& rounds, int n, int block, OursTurn&& oursTurn, RawTurn&& rawTurn) {
  TClock::duration o{}, r{};
  for (int i = 0; i < n; i += block) {
    const int k = std::min(block, n - i);
    if ((i / block) % 2 == 0) {
      o += oursTurn(i, k);
      r += rawTurn(i, k);
    } else {
      r += rawTurn(i, k);
      o += oursTurn(i, k);
    }
  }
  rounds.Ours.push_back(std::chrono::duration<double, std::micro>(o).count() / n);
  rounds.Raw.push_back(std::chrono::duration<double, std::micro>(r).count() / n);
}

template <class Service, class Call>
void SmallCallRounds(benchmark::State& state, TWireSizes sizes, Call&& call) {
  constexpr int kCalls = 2000;
  constexpr int kBlock = 50;
  TOurs<Service> ours;
  TRawResponder raw(sizes.Request, sizes.Answer, /*spin=*/true);
  TTurnThread rawThread;
  std::vector<char> out(sizes.Request, 'q'), in(sizes.Answer);
  auto oursCall = [&] { call(ours.Client.get()); };
  auto rawExchange = [&] { raw.Exchange(out, in); };
  Turn(oursCall)(0, 200);
  rawThread.Timed(rawExchange)(0, 200);
  TRounds rounds;
  for (auto _ : state) Round(rounds, kCalls, kBlock, Turn(oursCall), rawThread.Timed(rawExchange));
  rounds.Report(state);
  state.SetItemsProcessed(state.iterations() * kCalls * 2);
}

void BM_SmallCall_Legacy_vs_RawPingPong(benchmark::State& state) {
  SmallCallRounds<TLegacyCallBenchService>(state, LegacySizes(),
                                           [](TGenericKVNXClient* c) { LegacyCall(c); });
}
void BM_SmallCall_Streaming_vs_RawPingPong(benchmark::State& state) {
  SmallCallRounds<TCallBenchService>(state, StreamingSizes(),
                                     [](TGenericKVNXClient* c) { StreamingCall(c); });
}
BENCHMARK(BM_SmallCall_Legacy_vs_RawPingPong)->Iterations(9)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallCall_Streaming_vs_RawPingPong)->Iterations(9)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_StreamingEcho1MiB_vs_RawEcho(benchmark::State& state) {
  constexpr int kEchoes = 20;
  TOurs<TCallBenchService> ours;
  TRawResponder raw(kEchoBytes, kEchoBytes);
  // Arg 0: incompressible bytes (song files, pictures); 1: text that shrinks about 80-fold, which the
  // server's answer packets carry compressed (its sender/receiver takes the options the client asked for).
  std::vector<Byte> out(kEchoBytes), in(kEchoBytes);
  if (state.range(0) == 0) {
    const std::string noise = bench::Noise(kEchoBytes);
    std::memcpy(out.data(), noise.data(), out.size());
  } else {
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<Byte>(i * 131 + (i >> 9));
  }
  std::vector<char> rawOut(out.begin(), out.end()), rawIn(kEchoBytes);
  for (int i = 0; i < 3; ++i) {
    StreamingEcho(ours.Client.get(), out, in);
    raw.Exchange(rawOut, rawIn);
  }
  if (in != out) state.SkipWithError("echo differs");
  auto echo = [&] { StreamingEcho(ours.Client.get(), out, in); };
  auto rawEcho = [&] { raw.Exchange(rawOut, rawIn); };
  TRounds rounds;
  for (auto _ : state) Round(rounds, kEchoes, 1, Turn(echo), Turn(rawEcho));
  // Here the ratio is of times: speed ours / reference is its inverse.
  rounds.Report(state);
  state.SetBytesProcessed(state.iterations() * kEchoes * 2 * kEchoBytes);
}
BENCHMARK(BM_StreamingEcho1MiB_vs_RawEcho)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(9)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Our echo of bytes that shrink, the floor with its wire bytes and the raw echo, one by one in turns
// (which side goes first rotates): ratios of times to the raw echo (ratio = ours, floor_ratio) and ours
// to the floor.
void BM_CompressibleEcho1MiB_vs_Floor_vs_RawEcho(benchmark::State& state) {
  constexpr int kEchoes = 20;
  TOurs<TCallBenchService> ours;
  TRawResponder raw(kEchoBytes, kEchoBytes);
  TFloorResponder floor;
  std::vector<Byte> out(kEchoBytes), in(kEchoBytes);
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<Byte>(i * 131 + (i >> 9));
  std::vector<char> rawOut(out.begin(), out.end()), rawIn(kEchoBytes), floorIn(kEchoBytes);
  for (int i = 0; i < 3; ++i) {
    StreamingEcho(ours.Client.get(), out, in);
    raw.Exchange(rawOut, rawIn);
    if (!floor.Exchange(rawOut, floorIn)) state.SkipWithError("floor echo failed");
  }
  if (in != out || floorIn != rawOut) state.SkipWithError("echo differs");
  std::vector<double> oursUs, floorUs, rawUs;
  for (auto _ : state) {
    TClock::duration o{}, f{}, r{};
    for (int i = 0; i < kEchoes; ++i) {
      for (int k = 0; k < 3; ++k) {
        const auto t0 = TClock::now();
        switch ((i + k) % 3) {
          case 0:
            StreamingEcho(ours.Client.get(), out, in);
            o += TClock::now() - t0;
            break;
          case 1:
            floor.Exchange(rawOut, floorIn);
            f += TClock::now() - t0;
            break;
          default:
            raw.Exchange(rawOut, rawIn);
            r += TClock::now() - t0;
            break;
        }
      }
    }
    oursUs.push_back(std::chrono::duration<double, std::micro>(o).count() / kEchoes);
    floorUs.push_back(std::chrono::duration<double, std::micro>(f).count() / kEchoes);
    rawUs.push_back(std::chrono::duration<double, std::micro>(r).count() / kEchoes);
  }
  if (oursUs.empty()) return;
  PutSpread(state, "ours_us", oursUs);
  PutSpread(state, "floor_us", floorUs);
  PutSpread(state, "raw_us", rawUs);
  PutSpread(state, "ratio", Ratios(oursUs, rawUs));
  PutSpread(state, "floor_ratio", Ratios(floorUs, rawUs));
  PutSpread(state, "ours_to_floor", Ratios(oursUs, floorUs));
  state.SetBytesProcessed(state.iterations() * kEchoes * 2 * kEchoBytes);
}
BENCHMARK(BM_CompressibleEcho1MiB_vs_Floor_vs_RawEcho)
    ->Iterations(9)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zp

int main(int argc, char** argv) {
  zp::bench::RegisterKvnxClientServerUnits();
  return zp::bench::RunBenchmarksWithUnits(argc, argv);
}
