// The KVNX client and packet helpers beside their references, all on loopback:
// - legacy calls (request packet built, Transact, answer read) against a responder that answers every
//   packet with one fixed answer, beside a raw TCP ping-pong of the very same request and answer bytes
//   against the same responder: calls per second and the 99th percentile of one round trip;
// - 1 GiB of 1 MiB byte blocks through the stream helpers (WriteTDynByteArrayToPacketStream on one end,
//   GetTDynByteArrayFromPacketStream on the other) beside a raw send/recv of 1 GiB in 256 KiB blocks;
// - a 100,000-row, 10-column row set written into a packet and read back, beside a memcpy of the same
//   encoded bytes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "support/bench_units.h"
#include "net/balancer.h"
#include "net/rpc/kvnx_client.h"
#include "net/rpc/packet_helpers.h"
#include "net/rpc/rowset_helpers.h"

namespace zp {
namespace {

// ---- loopback sockets ----

int Listener(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(fd, 4);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return fd;
}

int ConnectTo(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

bool ReadAll(int fd, void* p, size_t n) {
  size_t got = 0;
  while (got < n) {
    const ssize_t r = ::recv(fd, static_cast<char*>(p) + got, n - got, 0);
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

bool WriteAll(int fd, const void* p, size_t n) {
  size_t sent = 0;
  while (sent < n) {
    const ssize_t r = ::send(fd, static_cast<const char*>(p) + sent, n - sent, MSG_NOSIGNAL);
    if (r <= 0) return false;
    sent += static_cast<size_t>(r);
  }
  return true;
}

// ---- legacy calls ----

// The answer every packet gets: function 0x6030, session 0, true, code 0, empty message, then a 32-bit 1
// (read as the granted options 0x01 by the negotiation, as the call's result by the calls).
std::string FixedAnswer() {
  std::string e;
  auto put = [&](Byte kind, const void* p, size_t n) {
    e.push_back(static_cast<char>(kind));
    e.append(static_cast<const char*>(p), n);
  };
  const int16_t fn = 0x6030;
  const int32_t session = 0, one = 1;
  const Byte yes = 1;
  const int16_t code = 0;
  const int64_t empty = 0;
  put(PDT_SHORT, &fn, 2);
  put(PDT_LONG, &session, 4);
  put(PDT_BOOLEAN, &yes, 1);
  put(PDT_SHORT, &code, 2);
  put(PDT_STRING, &empty, 8);
  put(PDT_LONG, &one, 4);
  const uint32_t n = static_cast<uint32_t>(18 + e.size());
  std::string packet(18, '\0');
  const uint32_t marker = KVNX_PACKET_MARKER;
  std::memcpy(packet.data(), &marker, 4);
  std::memcpy(packet.data() + 4, &n, 4);
  std::memcpy(packet.data() + 8, &n, 4);
  packet[13] = 1;
  return packet + e;
}

// Answers every whole packet on each accepted connection with the fixed answer.
struct TResponder {
  int Port = 0;
  int Listen = Listener(Port);
  std::string Answer = FixedAnswer();
  std::thread Run{[this] {
    for (;;) {
      const int fd = ::accept4(Listen, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      const int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      std::vector<char> packet(1 << 16);
      for (;;) {
        if (!ReadAll(fd, packet.data(), 18)) break;
        uint32_t n;
        std::memcpy(&n, packet.data() + 4, 4);
        if (n < 18 || n > packet.size()) break;
        if (!ReadAll(fd, packet.data() + 18, n - 18)) break;
        if (!WriteAll(fd, Answer.data(), Answer.size())) break;
      }
      ::close(fd);
    }
  }};
  ~TResponder() {
    ::shutdown(Listen, SHUT_RDWR);
    Run.join();
    ::close(Listen);
  }
};

TKVNXPacket* CallRequest(TGenericKVNXClient* c) {
  TKVNXPacket* p = c->NeedPacket();
  p->AddVariant(Variant(static_cast<SmallInt>(0x6030)));
  p->AddLong(0);
  p->AddString(u"EchoService");
  p->AddString(u"song-id 12345");
  p->AddLongLong(42);
  return p;
}

void ReportLatencies(benchmark::State& state, std::vector<double>& us) {
  if (us.empty()) return;
  std::sort(us.begin(), us.end());
  state.counters["p50_us"] = us[us.size() / 2];
  state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
  state.SetItemsProcessed(static_cast<int64_t>(us.size()));
}

void BM_Legacy_Call(benchmark::State& state) {
  TResponder responder;
  TOwned<TGenericKVNXClient> client(New<TGenericKVNXClient>());
  client->SetHost(u"127.0.0.1");
  client->EndPoint = IntToStr(responder.Port);
  client->ServiceName = u"EchoService";
  if (!client->Connect()) state.SkipWithError("connect failed");
  std::vector<double> us;
  us.reserve(1 << 20);
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    TKVNXPacket* p = CallRequest(client.get());
    client->Transact(p);
    TOwned<TKVNXPacket> answer(p);
    answer->SeqSeek(5);
    benchmark::DoNotOptimize(answer->SeqRead().AsInt64());
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  ReportLatencies(state, us);
}

void BM_RawTcp_PingPong(benchmark::State& state) {
  TResponder responder;
  // The same request bytes the client sends, and the same answer bytes back.
  TOwned<TGenericKVNXClient> shape(New<TGenericKVNXClient>());
  shape->InitPlatformOptions();
  TOwned<TKVNXPacket> request(CallRequest(shape.get()));
  TNetworkBuffer* b = request->GetEncryptedBuffer();
  const std::string bytes(reinterpret_cast<const char*>(b->GetData()),
                          static_cast<size_t>(request->GetPackedLength()));
  const int fd = ConnectTo(responder.Port);
  std::vector<char> answer(responder.Answer.size());
  std::vector<double> us;
  us.reserve(1 << 20);
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    WriteAll(fd, bytes.data(), bytes.size());
    ReadAll(fd, answer.data(), answer.size());
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  ::close(fd);
  ReportLatencies(state, us);
}
BENCHMARK(BM_Legacy_Call)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_RawTcp_PingPong)->UseRealTime()->MinTime(2.0);

// ---- 1 GiB of byte blocks ----

constexpr Int64 kTotal = Int64(1) << 30;
constexpr Int64 kBlock = Int64(1) << 20;

class TFdConnection : public TSimpleAbstractConnection {
  ZP_CLASS(TFdConnection, TSimpleAbstractConnection)
 public:
  int Fd = -1;
  bool GetConnected() override { return Fd >= 0; }
  Int64 DoReadData(Byte* p, Int64 n) override {
    const ssize_t r = ::recv(Fd, p, static_cast<size_t>(n), 0);
    return r < 0 ? 0 : r;
  }
  Int64 DoSendData(const Byte* p, Int64 n) override {
    const ssize_t r = ::send(Fd, p, static_cast<size_t>(n), MSG_NOSIGNAL);
    return r < 0 ? 0 : r;
  }
  bool DoCheckForData() override { return false; }
  bool DoWaitForData(Int64 ms) override {
    pollfd e{Fd, POLLIN, 0};
    return ::poll(&e, 1, static_cast<int>(ms)) > 0;
  }
  bool DoConnect() override { return true; }
  void DoDisconnect() override {}
  Int64 GetUniqueID() override { return Fd; }
};

IPacketStream StreamOn(int fd) {
  auto* c = New<TFdConnection>();
  c->Fd = fd;
  return MakeHolder<TKVNXSenderReceiver>(New<TKVNXSenderReceiver>(MakeHolder<TSimpleAbstractConnection>(c)));
}

void BM_StreamHelpers_1GiB(benchmark::State& state) {
  int port = 0;
  const int listen = Listener(port);
  const int a = ConnectTo(port);
  const int b = ::accept4(listen, nullptr, nullptr, SOCK_CLOEXEC);
  IPacketStream writer = StreamOn(a), reader = StreamOn(b);
  const TDynByteArray block(static_cast<size_t>(kBlock), 0x5A);
  for (auto _ : state) {
    std::thread send([&] {
      for (Int64 done = 0; done < kTotal; done += kBlock) WriteTDynByteArrayToPacketStream(writer, block);
      writer->o()->SendOutPacket();
    });
    Int64 got = 0;
    TDynByteArray in;
    while (got < kTotal) {
      GetTDynByteArrayFromPacketStream(reader, in);
      got += static_cast<Int64>(in.size());
    }
    send.join();
  }
  state.SetBytesProcessed(state.iterations() * kTotal);
  writer = nullptr;
  reader = nullptr;
  ::close(a);
  ::close(b);
  ::close(listen);
}

void BM_RawSocket_1GiB(benchmark::State& state) {
  int port = 0;
  const int listen = Listener(port);
  const int a = ConnectTo(port);
  const int b = ::accept4(listen, nullptr, nullptr, SOCK_CLOEXEC);
  const std::vector<char> block(0x40000, 0x5A);
  std::vector<char> in(0x40000);
  for (auto _ : state) {
    std::thread send([&] {
      for (Int64 done = 0; done < kTotal; done += static_cast<Int64>(block.size()))
        WriteAll(a, block.data(), block.size());
    });
    Int64 got = 0;
    while (got < kTotal) {
      const ssize_t r = ::recv(b, in.data(), in.size(), 0);
      if (r <= 0) break;
      got += r;
    }
    send.join();
  }
  state.SetBytesProcessed(state.iterations() * kTotal);
  ::close(a);
  ::close(b);
  ::close(listen);
}
BENCHMARK(BM_StreamHelpers_1GiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_RawSocket_1GiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// ---- a 100k x 10 row set ----

constexpr Int64 kRows = 100000;
constexpr NativeInt kColumns = 10;

TSERowSet* MakeRowSet() {
  auto* rs = New<TSERowSet>();
  rs->SetFieldCount(kColumns);
  for (NativeInt c = 0; c < kColumns; ++c) {
    rs->GetFieldDef(c)->Name = u"field" + IntToStr(c);
    rs->GetFieldDef(c)->FieldType = c % 3 == 0 ? ftLargeint : c % 3 == 1 ? ftWideString : ftFloat;
  }
  for (Int64 y = 0; y < kRows; ++y) {
    const Integer r = rs->AddRow();
    for (NativeInt c = 0; c < kColumns; ++c) {
      if (c % 3 == 0)
        rs->SetValues(c, r, Variant(y * 10 + c));
      else if (c % 3 == 1)
        rs->SetValues(c, r, Variant(u"Artist " + IntToStr(y % 977)));
      else
        rs->SetValues(c, r, Variant(static_cast<double>(y) * 0.25));
    }
  }
  return rs;
}

std::string EncodedRowSet() {
  TOwned<TKVNXPacket> p(New<TKVNXPacket>());
  WriteTSERowSetToPacket(p.get(), MakeRowSet());
  TNetworkBuffer* b = p->GetDecryptedBuffer();
  return std::string(reinterpret_cast<const char*>(b->GetData()),
                     static_cast<size_t>(p->GetUnpackedLength()));
}

void BM_RowSet_WriteRead(benchmark::State& state) {
  TOwned<TSERowSet> prototype(MakeRowSet());
  Int64 bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto* rs = New<TSERowSet>();
    prototype->CopyFieldDefsTo(rs);
    rs->Append(prototype.get());
    state.ResumeTiming();
    TOwned<TKVNXPacket> p(New<TKVNXPacket>());
    WriteTSERowSetToPacket(p.get(), rs);
    bytes = p->GetUnpackedLength();
    TSERowSet* back = nullptr;
    p->SeqSeek(0);
    GetTSERowSetFromPacket(p.get(), back);
    benchmark::DoNotOptimize(back->GetRowCount());
    state.PauseTiming();
    back->Free();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}

void BM_Memcpy_EncodedRowSet(benchmark::State& state) {
  const std::string encoded = EncodedRowSet();
  std::vector<char> target(encoded.size());
  for (auto _ : state) {
    std::memcpy(target.data(), encoded.data(), encoded.size());
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(encoded.size()));
}
BENCHMARK(BM_RowSet_WriteRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Memcpy_EncodedRowSet)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace zp

int main(int argc, char** argv) {
  zp::RegisterUnit_Balancer();
  zp::RegisterUnit_KVNXClient();
  return zp::bench::RunBenchmarksWithUnits(argc, argv);
}
