// A connection in memory for the KVNX tests: bytes fed by the test are what the peer sent, bytes sent
// are collected. Waits without data either advance a virtual clock (the default: the test's time runs
// only as far as the code under test waits) or really wait for fed bytes.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

#include "foundation/base/tick_count.h"
#include "net/kvnx/simple_connection.h"

namespace zp::test {

// The virtual millisecond clock behind GetTicker while an instance lives.
class TVirtualClock {
 public:
  explicit TVirtualClock(Int64 start = 1000000) {
    Now() = start;
    SetTickerHook(&Read);
  }
  ~TVirtualClock() { SetTickerHook(nullptr); }
  static std::atomic<Int64>& Now() {
    static std::atomic<Int64> now{0};
    return now;
  }
  static void Advance(Int64 ms) { Now() += ms; }

 private:
  static Int64 Read() { return Now().load(); }
};

class TMemoryConnection : public TSimpleAbstractConnection {
  ZP_CLASS(TMemoryConnection, TSimpleAbstractConnection)
 public:
  void Feed(std::string_view bytes) {
    std::lock_guard<std::mutex> g(FLock);
    FIncoming.append(bytes);
    FCV.notify_all();
  }
  void ClosePeer() {
    std::lock_guard<std::mutex> g(FLock);
    FPeerClosed = true;
    FCV.notify_all();
  }
  std::string TakeSent() {
    std::lock_guard<std::mutex> g(FLock);
    std::string s;
    s.swap(FSent);
    return s;
  }

  bool GetConnected() override { return Connected.load(); }
  Int64 DoReadData(Byte* p, Int64 n) override {
    ++ReadCalls;
    std::lock_guard<std::mutex> g(FLock);
    const Int64 c = std::min<Int64>(n, static_cast<Int64>(FIncoming.size()));
    FIncoming.copy(reinterpret_cast<char*>(p), static_cast<size_t>(c));
    FIncoming.erase(0, static_cast<size_t>(c));
    return c;
  }
  Int64 DoSendData(const Byte* p, Int64 n) override {
    if (!Connected.load()) return 0;
    std::lock_guard<std::mutex> g(FLock);
    FSent.append(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
    return n;
  }
  bool DoCheckForData() override {
    std::lock_guard<std::mutex> g(FLock);
    return !FIncoming.empty();
  }
  bool DoWaitForData(Int64 ms) override {
    ++WaitCalls;
    if (OnWait) OnWait(ms);
    std::unique_lock<std::mutex> g(FLock);
    auto ready = [&] { return !FIncoming.empty() || FPeerClosed; };
    if (ready()) return true;
    if (VirtualTime) {
      TVirtualClock::Advance(ms);
      return false;
    }
    return FCV.wait_for(g, std::chrono::milliseconds(ms), ready);
  }
  bool DoConnect() override {
    ++ConnectCalls;
    if (OnConnect) OnConnect();
    Connected = ConnectResult;
    return ConnectResult;
  }
  void DoDisconnect() override { Connected = false; }
  Int64 GetUniqueID() override { return reinterpret_cast<Int64>(this); }

  std::atomic<bool> Connected{true};
  bool ConnectResult = true;
  bool VirtualTime = true;
  std::atomic<int> ReadCalls{0};
  std::atomic<int> WaitCalls{0};
  std::atomic<int> ConnectCalls{0};
  std::function<void(Int64)> OnWait;
  std::function<void()> OnConnect;

 private:
  std::mutex FLock;
  std::condition_variable FCV;
  std::string FIncoming;
  std::string FSent;
  bool FPeerClosed = false;
};

}  // namespace zp::test
