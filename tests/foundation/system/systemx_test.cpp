#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "foundation/base/exceptions.h"
#include "foundation/base/utf.h"
#include "foundation/base/log.h"
#include "foundation/objects/orderly_init.h"
#include "foundation/system/systemx.h"
#include "foundation/base/tick_count.h"
#include "support/test_env.h"

namespace zp {
namespace {

Int64 gReported = 0;
TEST(SystemX, ProcessorCountsFallBackToOne) {
  SetProcessorCountHook([] { return gReported; });
  for (Int64 reported : {Int64(0), Int64(-3), Int64(100000), Int64(65537)}) {
    gReported = reported;
    EXPECT_EQ(GetNumberOfLogicalProcessors(), 1) << reported;
    EXPECT_EQ(GetEnabledCPUCount(), 1);
    EXPECT_EQ(GetCPUThreadCount(), 1);
    EXPECT_EQ(XGetProcessorCount(), 1);
  }
  gReported = 65536;
  EXPECT_EQ(GetCPUCount(), 65536);
  gReported = 6;
  EXPECT_EQ(GetNumberOfPhysicalProcessors(), 6);
  SetProcessorCountHook(nullptr);
  EXPECT_GE(GetNumberOfLogicalProcessors(), 1);
}

TEST(SystemX, FixedFactsAndHostName) {
  EXPECT_EQ(GetPhysicalMemory(), 2000000000);
  EXPECT_FALSE(IsRunningInVM());
  EXPECT_FALSE(IsDebuggerAttached());
  EXPECT_EQ(GetCurrentProcessID_XPlatform(), 0);
  EXPECT_EQ(GetIntervalFrequency(440, 3), 0);
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  EXPECT_EQ(StringToUTF8(GetMacName()), host);
  EXPECT_EQ(GetComputerName(), GetMacName());
}

TEST(SystemX, LastErrorIsTheCallingThreadsCodeAndNoKeysAreHeld) {
  errno = ENOENT;
  EXPECT_EQ(GetLastError(), static_cast<LongWord>(ENOENT));
  std::thread([] {
    errno = 0;
    EXPECT_EQ(GetLastError(), 0u);
  }).join();
  EXPECT_EQ(GetLastError(), static_cast<LongWord>(ENOENT));
  EXPECT_TRUE(GetKeyboardShiftState().none());
}

TEST(SystemX, NotImplementedTexts) {
  try {
    NotImplemented(u"x");
  } catch (const ENotImplemented& e) {
    EXPECT_EQ(e.Message(), u"not implemented:x");
  }
  try {
    NotImplemented(u"");
  } catch (const ENotImplemented& e) {
    EXPECT_EQ(e.Message(), u"not implemented");
  }
}

TEST(SystemX, HeapStatusText) {
  THeapStatus s;
  s.TotalAllocated = 10, s.TotalFree = 20, s.TotalAddrSpace = 30;
  EXPECT_EQ(
      FormatHeapStatus(s),
      u"Total Allocated: 10\r\nTotal Free: 20\r\nTotal Addr Space: 30\r\n"
      u"Not populated by this heap manager (omitted rather than reported as zero): Total Committed, Total "
      u"Uncommitted, Free Small, Free Big, Unused, Overhead, Heap Error Code");
  s.TotalCommitted = s.TotalUncommitted = s.FreeSmall = s.FreeBig = s.Unused = s.Overhead = s.HeapErrorCode =
      1;
  const UnicodeString all = FormatHeapStatus(s);
  EXPECT_TRUE(all.ends_with(u"\r\nOverhead: 1\r\nHeap Error Code: 1"));
  EXPECT_FALSE(DebugHeapStatus().empty());
}

TEST(SystemX, CountersAndPatterns) {
  LongInt counter = 0;
  std::thread a([&] {
    for (int i = 0; i < 1000; ++i) InterlockedIncrement(counter);
  });
  for (int i = 0; i < 1000; ++i) InterlockedDecrement(counter);
  a.join();
  EXPECT_EQ(counter, 0);
  EXPECT_EQ(InterlockedIncrement(counter), 1);

  test::TLogCapture log;
  const char block[] = "0123456789abcdefXYZ";
  AlertMemoryPattern("XYZ", 3, block, 19);
  AlertMemoryPattern("nope", 4, block, 19);
  EXPECT_EQ(log.Lines8(), std::vector<std::string>{"Found Memory Pattern! @0x10"});
}

TEST(SystemXDeathTest, HaltExLogsAndExitsWithFailure) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("ZELTO_LOG_STDERR", "1", 1);
        HaltEx(u"disk on fire");
      },
      ::testing::ExitedWithCode(1), "HALT! \\*\\*\\*\\* Reason: disk on fire");
}

TEST(SystemXUnit, StartsWithTheOrderer) {
  if (test::RegisterSuiteUnits) GTEST_SKIP() << "the suite's own units hold the orderer";
  test::TLogCapture log;
  RegisterUnit_TickCount();
  RegisterUnit_systemx();
  CheckAllMetFatal();
  EXPECT_TRUE(log.Contains(u"systemx init!!!!"));
  EXPECT_TRUE(Init().HasUnit(u"TickCount"));
  EXPECT_LT(GetTicker(), 60000);
  EXPECT_GE(UpTime(), 0.0);
  EXPECT_TRUE(InitShutdown());
}

}  // namespace
}  // namespace zp
