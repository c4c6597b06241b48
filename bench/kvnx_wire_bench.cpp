// The KVNX wire beside its references:
// - encode + decode of a 64 KiB packet of typical element data (file names, 64-bit sizes, booleans) and
//   of incompressible bytes, with compression asked for, against bare zlib deflate + inflate at level 1
//   of the same element area (one reused stream each; the packet itself codes with libdeflate);
// - 100,000 mixed elements written into a packet and read back with the sequential typed readers,
//   against a writer and reader that memcpy the same type bytes and values into a vector and back;
// - 64 MiB sent as one byte-array parameter through a streaming sender/receiver pair over a socketpair,
//   against a raw copy of the same bytes through a socketpair in 256 KiB blocks.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "foundation/base/sysutils.h"
#include "foundation/platform/sockets.h"
#include "net/kvnx/kvnx_packet.h"
#include "net/kvnx/sender_receiver.h"

namespace zp {
namespace {

// ---- encode + decode ----

TOwned<TKVNXPacket> TypicalPacket() {
  TOwned<TKVNXPacket> p(New<TKVNXPacket>());
  for (int i = 0; p->GetUnpackedLength() < 18 + 65536 - 120; ++i) {
    p->AddString(u"C:\\Users\\venue\\Music\\Artist " + IntToStr(i % 97) + u"\\Album\\Track " + IntToStr(i) +
                 u".mp3");
    p->AddLongLong(3000000 + i * 4099);
    p->AddBoolean(i % 3 == 0);
  }
  return p;
}

TOwned<TKVNXPacket> NoisePacket() {
  std::mt19937 rng(11);
  std::vector<Byte> noise(65536 - 9);
  for (auto& b : noise) b = static_cast<Byte>(rng());
  TOwned<TKVNXPacket> p(New<TKVNXPacket>());
  p->AddBytes(noise.data(), static_cast<Int64>(noise.size()));
  return p;
}

std::string PlainOf(TKVNXPacket& p) {
  TNetworkBuffer* b = p.GetDecryptedBuffer();
  return std::string(reinterpret_cast<const char*>(b->GetData()), static_cast<size_t>(p.GetUnpackedLength()));
}

TOwned<TKVNXPacket> FromBytes(const std::string& bytes) {
  TOwned<TKVNXPacket> p(New<TKVNXPacket>());
  auto* block = static_cast<Byte*>(std::malloc(bytes.size()));
  std::memcpy(block, bytes.data(), bytes.size());
  p->AssignBuffer(block, static_cast<Int64>(bytes.size()));
  return p;
}

void PacketEncodeDecode(benchmark::State& state, const std::string& plain) {
  // Each round starts from the plain packet (set up outside the timing), encodes it with compression
  // asked for, and a receiver that holds the wire bytes decodes them.
  std::string verbatim = plain;
  const LongWord u = static_cast<LongWord>(plain.size());
  std::memcpy(verbatim.data() + 4, &u, 4);
  Int64 wireSize = 0;
  for (auto _ : state) {
    state.PauseTiming();
    TOwned<TKVNXPacket> p = FromBytes(verbatim);
    p->GetDecryptedBuffer();
    p->SetPlatformOptions(1);
    state.ResumeTiming();
    TNetworkBuffer* wire = p->GetEncryptedBuffer();
    wireSize = p->GetPackedLength();
    state.PauseTiming();
    TOwned<TKVNXPacket> q(New<TKVNXPacket>());
    auto* block = static_cast<Byte*>(std::malloc(static_cast<size_t>(wireSize)));
    std::memcpy(block, wire->GetData(), static_cast<size_t>(wireSize));
    q->AssignBuffer(block, wireSize);
    state.ResumeTiming();
    benchmark::DoNotOptimize(q->GetDecryptedBuffer()->GetData());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<Int64>(plain.size() - 18));
  state.counters["wire_bytes"] = static_cast<double>(wireSize);
}

void ZlibDeflateInflate(benchmark::State& state, const std::string& plain) {
  const std::string body = plain.substr(18);
  z_stream d{}, i{};
  deflateInit(&d, 1);
  inflateInit(&i);
  std::vector<Byte> packed(compressBound(static_cast<uLong>(body.size())));
  std::vector<Byte> out(body.size());
  for (auto _ : state) {
    deflateReset(&d);
    d.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
    d.avail_in = static_cast<uInt>(body.size());
    d.next_out = packed.data();
    d.avail_out = static_cast<uInt>(packed.size());
    deflate(&d, Z_FINISH);
    const uInt n = static_cast<uInt>(packed.size()) - d.avail_out;
    inflateReset(&i);
    i.next_in = packed.data();
    i.avail_in = n;
    i.next_out = out.data();
    i.avail_out = static_cast<uInt>(out.size());
    inflate(&i, Z_FINISH);
    benchmark::DoNotOptimize(out.data());
  }
  deflateEnd(&d);
  inflateEnd(&i);
  state.SetBytesProcessed(state.iterations() * static_cast<Int64>(body.size()));
}

void BM_Packet_Typical(benchmark::State& state) {
  static const std::string plain = PlainOf(*TypicalPacket());
  PacketEncodeDecode(state, plain);
}
void BM_Zlib_Typical(benchmark::State& state) {
  static const std::string plain = PlainOf(*TypicalPacket());
  ZlibDeflateInflate(state, plain);
}
void BM_Packet_Incompressible(benchmark::State& state) {
  static const std::string plain = PlainOf(*NoisePacket());
  PacketEncodeDecode(state, plain);
}
void BM_Zlib_Incompressible(benchmark::State& state) {
  static const std::string plain = PlainOf(*NoisePacket());
  ZlibDeflateInflate(state, plain);
}
BENCHMARK(BM_Packet_Typical);
BENCHMARK(BM_Zlib_Typical);
BENCHMARK(BM_Packet_Incompressible);
BENCHMARK(BM_Zlib_Incompressible);

// ---- 100,000 mixed elements ----

constexpr int kElements = 100000;

void BM_Packet_MixedElements(benchmark::State& state) {
  for (auto _ : state) {
    TOwned<TKVNXPacket> p(New<TKVNXPacket>());
    for (int i = 0; i < kElements; i += 5) {
      p->AddShort(static_cast<SmallInt>(i));
      p->AddLongLong(i);
      p->AddString(u"track.mp3");
      p->AddBoolean(i % 2 == 0);
      p->AddDouble(i * 0.5);
    }
    double sum = 0;
    p->SeqSeek(0);
    for (int i = 0; i < kElements; i += 5) {
      sum += static_cast<double>(p->SeqGetData_Integer());
      sum += static_cast<double>(p->SeqGetData_PDT_LONG_LONG());
      sum += static_cast<double>(p->SeqGetData_PDT_STRING().size());
      sum += p->SeqGetData_PDT_BOOLEAN() ? 1 : 0;
      sum += p->SeqGetData_PDT_DOUBLE();
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kElements);
}

void BM_Memcpy_MixedElements(benchmark::State& state) {
  const std::u16string text = u"track.mp3";
  for (auto _ : state) {
    std::vector<Byte> buf;
    buf.reserve(65536);
    auto put = [&](Byte type, const void* p, size_t n) {
      const size_t at = buf.size();
      buf.resize(at + 1 + n);
      buf[at] = type;
      std::memcpy(buf.data() + at + 1, p, n);
    };
    for (int i = 0; i < kElements; i += 5) {
      const SmallInt s = static_cast<SmallInt>(i);
      const Int64 l = i;
      const Int64 len = static_cast<Int64>(text.size());
      const Byte b = i % 2 == 0;
      const double d = i * 0.5;
      put(PDT_SHORT, &s, 2);
      put(PDT_LONG_LONG, &l, 8);
      const size_t at = buf.size();
      buf.resize(at + 9 + 2 * text.size());
      buf[at] = PDT_STRING;
      std::memcpy(buf.data() + at + 1, &len, 8);
      std::memcpy(buf.data() + at + 9, text.data(), 2 * text.size());
      put(PDT_BOOLEAN, &b, 1);
      put(PDT_DOUBLE, &d, 8);
    }
    double sum = 0;
    size_t pos = 0;
    for (int i = 0; i < kElements; i += 5) {
      SmallInt s;
      Int64 l, len;
      double d;
      std::memcpy(&s, buf.data() + pos + 1, 2);
      pos += 3;
      std::memcpy(&l, buf.data() + pos + 1, 8);
      pos += 9;
      std::memcpy(&len, buf.data() + pos + 1, 8);
      std::u16string str(static_cast<size_t>(len), u'\0');
      std::memcpy(str.data(), buf.data() + pos + 9, static_cast<size_t>(2 * len));
      pos += 9 + static_cast<size_t>(2 * len);
      const bool b = buf[pos + 1] != 0;
      pos += 2;
      std::memcpy(&d, buf.data() + pos + 1, 8);
      pos += 9;
      sum += s + static_cast<double>(l) + static_cast<double>(str.size()) + (b ? 1 : 0) + d;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kElements);
}
BENCHMARK(BM_Packet_MixedElements);
BENCHMARK(BM_Memcpy_MixedElements);

// ---- 64 MiB through the stream ----

constexpr Int64 kStreamBytes = Int64(64) << 20;
// The raw copy moves blocks of the size of the stream's byte-array chunks.
constexpr Int64 kRawBlock = 0x40000;

// A connection over one end of a socketpair.
class TFdConnection : public TSimpleAbstractConnection {
  ZP_CLASS(TFdConnection, TSimpleAbstractConnection)
 public:
  int Fd = -1;
  bool GetConnected() override { return Fd >= 0; }
  Int64 DoReadData(Byte* p, Int64 n) override {
    const NativeInt r = SockRecv(Fd, p, static_cast<NativeInt>(n), 0);
    return r < 0 ? 0 : r;
  }
  Int64 DoSendData(const Byte* p, Int64 n) override {
    const NativeInt r = SockSend(Fd, p, static_cast<NativeInt>(n), 0);
    return r < 0 ? 0 : r;
  }
  bool DoCheckForData() override { return false; }
  bool DoWaitForData(Int64 ms) override {
    TSockPollEntry e{Fd, spIn, 0};
    return SockPoll(&e, 1, static_cast<int>(ms)) > 0;
  }
  bool DoConnect() override { return true; }
  void DoDisconnect() override {}
  Int64 GetUniqueID() override { return Fd; }
};

TOwned<TKVNXSenderReceiver> StreamEnd(int fd) {
  auto* c = New<TFdConnection>();
  c->Fd = fd;
  return TOwned<TKVNXSenderReceiver>(New<TKVNXSenderReceiver>(MakeHolder<TSimpleAbstractConnection>(c)));
}

// One source and one target block for both, touched before either runs: the first pass over fresh
// pages costs far more than the copy itself.
std::vector<Byte>& Source() {
  static std::vector<Byte> v(static_cast<size_t>(kStreamBytes), 7);
  return v;
}
std::vector<Byte>& Target() {
  static std::vector<Byte> v(static_cast<size_t>(kStreamBytes), 1);
  return v;
}

void BM_Stream_64MiB(benchmark::State& state) {
  std::vector<Byte>& source = Source();
  std::vector<Byte>& target = Target();
  int a = -1, b = -1;
  SockPair(a, b);
  TOwned<TKVNXSenderReceiver> sender = StreamEnd(a);
  TOwned<TKVNXSenderReceiver> receiver = StreamEnd(b);
  for (auto _ : state) {
    std::thread writer([&] {
      sender->AddBeginFunction(0x6001);
      sender->AddBytes(source.data(), kStreamBytes);
      sender->AddEndFunction();
    });
    receiver->GetBeginFunction(-1);
    benchmark::DoNotOptimize(receiver->SeqReadInteger());
    const Int64 n = receiver->ReadBytes(target.data(), kStreamBytes);
    receiver->GetEndFunction();
    writer.join();
    if (n != kStreamBytes) state.SkipWithError("short stream");
  }
  sender.reset();
  receiver.reset();
  SockClose(a);
  SockClose(b);
  state.SetBytesProcessed(state.iterations() * kStreamBytes);
}

void BM_RawSocketpair_64MiB(benchmark::State& state) {
  std::vector<Byte>& source = Source();
  std::vector<Byte>& target = Target();
  int a = -1, b = -1;
  SockPair(a, b);
  for (auto _ : state) {
    std::thread writer([&] {
      for (Int64 sent = 0; sent < kStreamBytes;) {
        const NativeInt r =
            SockSend(a, source.data() + sent,
                     static_cast<NativeInt>(std::min<Int64>(kRawBlock, kStreamBytes - sent)), 0);
        if (r <= 0) break;
        sent += r;
      }
    });
    for (Int64 got = 0; got < kStreamBytes;) {
      const NativeInt r = SockRecv(b, target.data() + got,
                                   static_cast<NativeInt>(std::min<Int64>(kRawBlock, kStreamBytes - got)), 0);
      if (r <= 0) break;
      got += r;
    }
    writer.join();
  }
  SockClose(a);
  SockClose(b);
  state.SetBytesProcessed(state.iterations() * kStreamBytes);
}
BENCHMARK(BM_Stream_64MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);
BENCHMARK(BM_RawSocketpair_64MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

}  // namespace
}  // namespace zp

BENCHMARK_MAIN();
