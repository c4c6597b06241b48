// The TCP client on loopback beside raw send/recv: 64 MiB written in 64 KiB blocks with the guaranteed
// write (a raw reader drains the other end), and 64 MiB read in 64 KiB blocks with the guaranteed read
// (a raw writer feeds it). The references do the same with plain sends and receives on the socket.
#include <benchmark/benchmark.h>

#include <string>
#include <thread>
#include <vector>

#include "net/raw_socket.h"
#include "net/socket_classes.h"

namespace zp {
namespace {

// Exactly 1024 blocks of 64 KiB. The guaranteed loops count in whole blocks, so kTotal has to stay
// a multiple of kBlock for them to move the same amount as the peer thread.
constexpr NativeInt kTotal = 64 << 20;
constexpr NativeInt kBlock = 64 << 10;

// One listening socket and the accepted end of one connection. Server is not connected until a
// benchmark passes it to Listener.Accept.
struct TLink {
  TRawSocket Listener = TRawSocket::CreateSocket(IPv4, TCP, 0);
  TRawSocket Server;
  Word Port = 0;
  TLink() {
    // Port 0 lets the system pick a free port, so the real number can only be read back with
    // GetLocal after the bind.
    Listener.Bind(u"127.0.0.1", 0);
    Listener.Listen(1);
    UnicodeString h;
    Listener.GetLocal(h, Port);
  }
  ~TLink() {
    Server.Close();
    Listener.Close();
  }
};

// Adds up what each receive returns, because TCP may hand over less than a full block. A result of
// zero or below ends the loop early.
void DrainAll(TRawSocket& s) {
  std::vector<Byte> buf(kBlock);
  for (NativeInt got = 0; got < kTotal;) {
    const NativeInt n = s.ReceiveBuf(buf.data(), kBlock);
    if (n <= 0) break;
    got += n;
  }
}

void FeedAll(TRawSocket& s) {
  std::vector<Byte> buf(kBlock, 5);
  for (NativeInt sent = 0; sent < kTotal;) {
    const NativeInt n = s.SendBuf(buf.data(), kBlock);
    if (n <= 0) break;
    sent += n;
  }
}

// Connecting before accepting works on one thread because the kernel completes the handshake for a
// listening socket. The accepted end lands in link.Server, ready for the peer thread.
TOwned<TBetterTCPClient> Connect(TLink& link) {
  TOwned<TBetterTCPClient> c(New<TBetterTCPClient>());
  c->SetRemoteHost("127.0.0.1");
  c->SetRemotePort(std::to_string(link.Port));
  c->Connect();
  link.Listener.Accept(link.Server);
  return c;
}

void BM_ClientGuaranteeWrite(benchmark::State& state) {
  for (auto _ : state) {
    TLink link;
    auto c = Connect(link);
    // The reader needs its own thread and must start before the writes: 64 MiB does not fit in the
    // socket buffers, so an undrained writer would block.
    std::thread reader([&] { DrainAll(link.Server); });
    std::vector<Byte> buf(kBlock, 3);
    for (NativeInt sent = 0; sent < kTotal; sent += kBlock)
      Socket_GuaranteeWrite(c.get(), buf.data(), kBlock);
    // Joining inside the timed loop makes the iteration last until the reader has finished, and
    // keeps link alive while the thread uses it.
    reader.join();
  }
  state.SetBytesProcessed(state.iterations() * kTotal);
}

void BM_RawSend(benchmark::State& state) {
  for (auto _ : state) {
    TLink link;
    TRawSocket c = TRawSocket::CreateSocket(IPv4, TCP, 0);
    c.Connect(u"127.0.0.1", link.Port);
    link.Listener.Accept(link.Server);
    std::thread reader([&] { DrainAll(link.Server); });
    FeedAll(c);
    reader.join();
    c.Close();
  }
  state.SetBytesProcessed(state.iterations() * kTotal);
}

void BM_ClientGuaranteeRead(benchmark::State& state) {
  for (auto _ : state) {
    TLink link;
    auto c = Connect(link);
    // Roles swapped: the raw end feeds from the thread while the client's reads are done on the
    // benchmark thread.
    std::thread writer([&] { FeedAll(link.Server); });
    std::vector<Byte> buf(kBlock);
    for (NativeInt got = 0; got < kTotal; got += kBlock) Socket_GuaranteeRead(c.get(), buf.data(), kBlock);
    writer.join();
  }
  state.SetBytesProcessed(state.iterations() * kTotal);
}

void BM_RawRecv(benchmark::State& state) {
  for (auto _ : state) {
    TLink link;
    TRawSocket c = TRawSocket::CreateSocket(IPv4, TCP, 0);
    c.Connect(u"127.0.0.1", link.Port);
    link.Listener.Accept(link.Server);
    std::thread writer([&] { FeedAll(link.Server); });
    DrainAll(c);
    writer.join();
    c.Close();
  }
  state.SetBytesProcessed(state.iterations() * kTotal);
}

// Wall time is used because the transfer is shared between two threads, and the benchmark thread's
// CPU time would leave out the peer's part.
BENCHMARK(BM_ClientGuaranteeWrite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawSend)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ClientGuaranteeRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawRecv)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace zp

BENCHMARK_MAIN();
