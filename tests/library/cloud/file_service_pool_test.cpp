/*
 * Checks how file-service clients are pooled, how the circuit breaker holds calls back after a
 * failed connect, and how host and port are chosen. Pool, breaker and settings are shared by the
 * whole process, so the fixture empties and resets them around each test. A client goes back to
 * the pool when its holder is released, unless it has counted a transport error. The breaker holds
 * the tick of the last trip, with 0 meaning closed, so the tests let time pass by moving that
 * value back while the ticker stands still.
 */
#include "library/cloud/file_service_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <set>

#include "foundation/base/tick_count.h"
#include "foundation/commands/parallel_loops.h"
#include "foundation/platform/critical_section.h"
#include "support/refusing_port.h"
#include "warehouse_standin.h"

namespace zp::test {
namespace {

// Starts and ends every test with the breaker closed and no client in the pool.
class FileServicePool : public ::testing::Test {
 protected:
  void SetUp() override {
    GCircuitBreakerTripped = 0;
    Drain();
    W = std::make_unique<TWarehouseStandIn>();
    // Tests bind their clients to this session; its user 7 owns no library, so a working client
    // lists "[]".
    W->AddSession(501, 7);
  }
  void TearDown() override {
    // Pooled clients are connected to this test's server, so they are freed before it stops.
    Drain();
    W.reset();
    GCircuitBreakerTripped = 0;
  }
  // Takes every filed client out and frees it (a client with a transport error is not taken back).
  static void Drain() {
    TGiverOf<TFileServiceClientEx>* pool = FileServiceClientPool();
    while (pool->PoolCount() > 0) {
      IFileServiceClientHolder h = pool->Need(u"");
      // The error makes the release at the end of the round free the client, so the count falls by
      // one each time. Without it the client would be filed again and the loop would never end.
      h->o()->AddTransportError();
    }
  }
  static UnicodeString Port(const TWarehouseStandIn& w) { return IntToStr(w.Server.Port()); }

  std::unique_ptr<TWarehouseStandIn> W;
};

TEST_F(FileServicePool, AConnectedPooledClientIsHandedOutAgainWithoutAConnectAndWithHostAndPortSetAgain) {
  TLogCapture log(u"NeedFileServiceClient connected");
  IFileServiceClientHolder h = NeedFileServiceClient();
  TFileServiceClientEx* first = h->o();
  ASSERT_TRUE(first->Connected());
  EXPECT_EQ(first->Host, u"127.0.0.1");
  EXPECT_EQ(first->EndPoint, Port(*W));
  EXPECT_TRUE(first->WHSetSession(501));
  const TSimpleAbstractConnection* connection = first->GetConnection();
  // Spoils both values while the connection stays up, to show that the next call writes them again
  // even though it does not connect.
  first->SetHost(u"elsewhere.invalid");
  first->EndPoint = u"1";
  // Releasing the holder is what files the client in the pool.
  h = nullptr;
  EXPECT_EQ(FileServiceClientPool()->PoolCount(), 1);

  h = NeedFileServiceClient();
  EXPECT_EQ(h->o(), first);
  EXPECT_EQ(h->o()->GetConnection(), connection) << "a connected client is not connected again";
  EXPECT_EQ(h->o()->Host, u"127.0.0.1");
  EXPECT_EQ(h->o()->EndPoint, Port(*W));
  // The session is not bound again here: the kept connection still carries the bind made before
  // the release.
  EXPECT_EQ(h->o()->WHListLibraries(), u"[]");
  const auto lines = log.Lines();
  // Each call logs its line, also the second one, which reused a connected client.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[1].find(u"[EXAM-DIAG] TID=" + IntToStr(static_cast<Int64>(GetCurrentThreadID())) +
                          u" NeedFileServiceClient connected"),
            UnicodeString::npos);
}

TEST_F(FileServicePool, ClientsHeldAtOnceAreDistinctAndOneWithTransportErrorsIsFreedNotPooled) {
  // Both holders must live at the same time; releasing the first would let the second call return
  // the same client.
  IFileServiceClientHolder a = NeedFileServiceClient();
  IFileServiceClientHolder b = NeedFileServiceClient();
  ASSERT_NE(a->o(), b->o());
  TFileServiceClientEx* kept = a->o();
  b->o()->AddTransportError();
  a = nullptr;
  b = nullptr;
  EXPECT_EQ(FileServiceClientPool()->PoolCount(), 1);
  IFileServiceClientHolder again = NeedFileServiceClient();
  EXPECT_EQ(again->o(), kept);
}

TEST_F(FileServicePool, ConcurrentCallersNeverShareAClientWhileTheyHoldIt) {
  std::mutex lock;
  std::set<TFileServiceClientEx*> inUse;
  // Shared by all procs, so these counters and the set are touched only under the lock until
  // Concur returns.
  int clashes = 0, calls = 0;
  std::vector<TProc> procs;
  for (int i = 0; i < 12; ++i)
    procs.push_back([&] {
      for (int round = 0; round < 4; ++round) {
        IFileServiceClientHolder h = NeedFileServiceClient();
        {
          std::lock_guard<std::mutex> g(lock);
          if (!inUse.insert(h->o()).second) ++clashes;
        }
        // Called outside the lock so that requests of different threads really overlap.
        const bool bound = h->o()->WHSetSession(501) && h->o()->WHListLibraries() == u"[]";
        {
          std::lock_guard<std::mutex> g(lock);
          // Erased while the holder still has the client. After the release another thread could
          // take the client and insert it first, which would count as a false clash.
          inUse.erase(h->o());
          if (bound) ++calls;
        }
      }
    });
  Concur(procs);
  EXPECT_EQ(clashes, 0);
  // 12 procs with 4 rounds each make 48 good calls.
  EXPECT_EQ(calls, 48);
  EXPECT_GE(FileServiceClientPool()->PoolCount(), 1);
  // At most 12 clients are held at once, so no more than 12 can be left in the pool.
  EXPECT_LE(FileServiceClientPool()->PoolCount(), 12);
  EXPECT_EQ(GCircuitBreakerTripped.load(), 0);
}

// The ticker stands still in these tests; time passing is shown by moving the trip into the past by as
// much as the ticker would have moved on.
void Elapse(Int64 ms) {
  // Age is the ticker minus this value, so lowering it by ms makes the trip look ms older.
  GCircuitBreakerTripped -= ms;
}

TEST_F(FileServicePool, AFailedConnectTripsTheBreakerForSixtySecondsThenOneConnectIsTried) {
  TRefusingPort refusing;
  ASSERT_NE(refusing.Port(), 0);
  // Must be in place before the trip, so that the cool-down runs only as far as Elapse moves it.
  THandTicker still;
  TLogCapture log(u"[CIRCUIT-BREAKER]");
  TWarehouseStandIn::PointSettingsAt(refusing.Port());
  EXPECT_EQ(MessageOf([] { NeedFileServiceClient(); }),
            u"Exception: FileService connect failed to 127.0.0.1:" + IntToStr(refusing.Port()));
  // A trip at tick 0 is stored as 1, because 0 would read as a closed breaker.
  EXPECT_EQ(GCircuitBreakerTripped.load(), std::max<Int64>(GetTicker(), 1));
  EXPECT_TRUE(log.Lines().empty()) << "a failed connect trips without the TRIPPED line";

  // The live service is reachable now: a cool-down that tried it would have succeeded.
  TWarehouseStandIn::PointSettingsAt(W->Server.Port());
  const LongInt filed = FileServiceClientPool()->PoolCount();
  // One millisecond short of the cool-down: the call is still refused, though the service would
  // now answer.
  Elapse(GCircuitBreakerCooldown - 1);
  EXPECT_EQ(MessageOf([] { NeedFileServiceClient(); }),
            u"Exception: FileService circuit breaker: backend unreachable, cooling down");
  EXPECT_EQ(FileServiceClientPool()->PoolCount(), filed) << "no client is taken during the cool-down";
  EXPECT_TRUE(log.Lines().empty());

  // Completes the cool-down exactly. The next call may connect, and its success sets the breaker
  // back to 0.
  Elapse(1);
  IFileServiceClientHolder h = NeedFileServiceClient();
  EXPECT_TRUE(h->o()->Connected());
  EXPECT_EQ(GCircuitBreakerTripped.load(), 0);
  EXPECT_EQ(log.Lines(),
            std::vector<UnicodeString>{u"[CIRCUIT-BREAKER] Cooldown expired, retrying connection"});
}

TEST_F(FileServicePool, ATripWhileTrippedIsSilentButRestartsTheCoolDownAndASuccessReArmsTheLine) {
  THandTicker still;
  TLogCapture log(u"[CIRCUIT-BREAKER]");
  const UnicodeString tripped = u"[CIRCUIT-BREAKER] TRIPPED - suppressing FileService calls for 60s";
  const UnicodeString cooling = u"Exception: FileService circuit breaker: backend unreachable, cooling down";
  TripFileServiceCircuitBreaker();
  Elapse(50000);
  // Moves the trip time to now but logs nothing, since the breaker is already tripped.
  TripFileServiceCircuitBreaker();
  EXPECT_EQ(GCircuitBreakerTripped.load(), std::max<Int64>(GetTicker(), 1));
  EXPECT_EQ(log.Lines(), std::vector<UnicodeString>{tripped});
  Elapse(50000);
  EXPECT_EQ(MessageOf([] { NeedFileServiceClient(); }), cooling)
      << "100 s after the first trip, 50 s after the last";
  // 50000 + 10000 ms after the second trip the 60 s are over, so the connect is tried.
  Elapse(10000);
  EXPECT_EQ(MessageOf([] { NeedFileServiceClient(); }), u"<no exception>");
  EXPECT_EQ(GCircuitBreakerTripped.load(), 0);

  // Drops the earlier lines, so the one expected next can only come from the new trip.
  log.Clear();
  TripFileServiceCircuitBreaker();
  EXPECT_EQ(log.Lines(), std::vector<UnicodeString>{tripped});
  EXPECT_EQ(MessageOf([] { NeedFileServiceClient(); }), cooling);
}

// The flag beats the host setting, but a valid port setting beats the flag's 420: with the flag
// and 4242 the result is localhost and 4242. A host of blanks counts as not set. A port that is no
// number, or is above 65535 like 70000, falls back to the default.
TEST(FileServiceEndpoint, TheLocalhostFlagChoosesLocalhostAndPort420AndTheSettingsOtherwise) {
  struct {
    const char16_t* Flag;
    const char16_t* HostSetting;
    const char16_t* PortSetting;
    const char16_t* Host;
    LongInt Port;
  } cases[] = {
      {nullptr, u"", u"", u"zeltoplayer.com", 421},
      {u"--localhost", u"", u"", u"localhost", 420},
      {u"-localhost", u"", u"", u"localhost", 420},
      {u"--localhost", u"files.example", u"", u"localhost", 420},
      {nullptr, u"files.example", u"", u"files.example", 421},
      {nullptr, u"  ", u"4242", u"zeltoplayer.com", 4242},
      {u"--localhost", u"", u"4242", u"localhost", 4242},
      {nullptr, u"", u"70000", u"zeltoplayer.com", 421},
      {nullptr, u"", u"port", u"zeltoplayer.com", 421},
  };
  for (const auto& c : cases) {
    TCommandLine cl;
    if (c.Flag) cl.AddNamed(c.Flag, u"");
    APPut(kFileServiceHostSetting, c.HostSetting);
    APPut(kFileServicePortSetting, c.PortSetting);
    EXPECT_EQ(FileServiceHostFor(cl), c.Host) << (c.Flag ? "flag" : "no flag");
    EXPECT_EQ(FileServicePortFor(cl), c.Port) << (c.Flag ? "flag" : "no flag");
  }
  // Empties both settings, so the checks below see the defaults and later tests do not inherit the
  // last case.
  APPut(kFileServiceHostSetting, u"");
  APPut(kFileServicePortSetting, u"");
  // The test program runs without the flag.
  EXPECT_EQ(GetFileServiceHost(), u"zeltoplayer.com");
  EXPECT_EQ(GetFileServicePort(), 421);
}

}  // namespace
}  // namespace zp::test
