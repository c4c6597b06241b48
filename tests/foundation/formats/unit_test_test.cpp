// The self-test engine running registered tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "foundation/config/app_params.h"
#include "foundation/console/unit_test.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"
#include "foundation/base/utf.h"

namespace zp {
namespace {

// Counts how many instances the engine makes, to see where a run stops.
class TUT_Counting : public TUnitTest {
  ZP_CLASS(TUT_Counting, TUnitTest)
 public:
  static inline int Made = 0;
  void Init() override {
    inherited::Init();
    ++Made;
  }
  void DoExecute() override {
    if (Variation == 1 || Variation == 12) ResultText = u"ok}}" + IntToStr(Variation);
  }
};

std::vector<UnicodeString> RunTests(TUnitTestClass cls, Int64 from, Int64 to,
                                    std::vector<TUnitTest*>* done = nullptr) {
  std::vector<UnicodeString> messages;
  TOwned<TUnitTestEngine> engine = NewOwned<TUnitTestEngine>();
  engine->OnMessage = [&](const UnicodeString& m) { messages.push_back(m); };
  engine->OnTestComplete = [&](TUnitTest* t) {
    if (done)
      done->push_back(t);
    else
      t->Free();
  };
  engine->RunSingle(cls, from, to);
  return messages;
}

TEST(UnitTests, SelfTestReportsItsThreeVariations) {
  const std::vector<UnicodeString> m = RunTests(&TUT_UnitTestSelfTest::StaticClass(), -1, -1);
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0], u"TUT_UnitTestSelfTest#1 var 1 = Hello World: Unit Test Framework Online");
  EXPECT_EQ(m[1], u"TUT_UnitTestSelfTest#2 var 2 = This is Variation 2");
  EXPECT_EQ(m[2],
            u"TUT_UnitTestSelfTest#3 var 3 = Raised: EIMeantToDoThat with message Variation 3 intentionally "
            u"throws an exception for testing purposes.");
  EXPECT_EQ(RunTests(&TUT_UnitTestSelfTest::StaticClass(), 2, 2),
            std::vector<UnicodeString>{u"TUT_UnitTestSelfTest#2 var 2 = This is Variation 2"});
}

TEST(UnitTests, MissingVariationsAreProbedUpToTheNextMultipleOfTen) {
  TUT_Counting::Made = 0;
  std::vector<TUnitTest*> done;
  const std::vector<UnicodeString> m = RunTests(&TUT_Counting::StaticClass(), -1, -1, &done);
  // Variation 1 answers, 2..10 do not: the run ends at 10 and never reaches 12.
  EXPECT_EQ(m, std::vector<UnicodeString>{u"TUT_Counting#1 var 1 = ok}}1"});
  EXPECT_EQ(TUT_Counting::Made, 10);
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0]->AppParamsKey(), u"TUT_Counting#1");
  done[0]->UTLog(u"note");
  EXPECT_EQ(done[0]->LogLines->GetCount(), 1);
  done[0]->Free();
  // Started past the gap, variation 12 is found.
  EXPECT_EQ(RunTests(&TUT_Counting::StaticClass(), 11, -1),
            std::vector<UnicodeString>{u"TUT_Counting#12 var 12 = ok}}12"});
}

TEST(UnitTests, SkippedVariationDoesNotExecute) {
  TOwned<TUT_UnitTestSelfTest> t = NewOwned<TUT_UnitTestSelfTest>();
  t->FirstVariation = 5;
  t->Variation = 2;
  t->Execute();
  EXPECT_EQ(t->GetResult(), u"variation #2 was skipped.");
}

TEST(UnitTests, GoldenResults) {
  TOwned<TUT_Counting> t = NewOwned<TUT_Counting>();
  t->Variation = 1;
  t->Execute();
  t->InvalidateResult();
  EXPECT_EQ(t->GetExpectedResult(), u"");
  EXPECT_FALSE(t->GetSuccess());
  t->ResultText = u"line one\nkey=value\r\n}}12 ms";
  t->AcceptResult();
  EXPECT_EQ(t->GetExpectedResult(), u"line one\nkey=value\r\n}}12 ms");
  t->ResultText = u"line one\nkey=value\r\n}}99 ms";  // details after "}}" may differ
  EXPECT_TRUE(t->GetSuccess());
  t->ResultText = u"line two";
  EXPECT_FALSE(t->GetSuccess());
  // A stored value that only looks like hexadecimal is returned whole.
  TAppParams* p = NeedAppParams();
  p->GetItem(t->AppParamsKey())->SetValue(u"HZZ-not-hex");
  NoNeedAppParams(p);
  EXPECT_EQ(t->GetExpectedResult(), u"HZZ-not-hex");
}

TEST(UnitTests, ApplicationParamsTest) {
  const std::vector<UnicodeString> m = RunTests(&TUT_ApplicationParams::StaticClass(), -1, -1);
  const std::vector<UnicodeString> want = {
      u"TUT_ApplicationParams#1 Get undefined default key with default value 1234 = 1234",
      u"TUT_ApplicationParams#2 Get undefined default key with default value (int) 1234 = 1234",
      u"TUT_ApplicationParams#3 Get undefined default key with default value true = TRUE",
      u"TUT_ApplicationParams#4 Get undefined default key with default value 1234.5 = 1234.5",
      u"TUT_ApplicationParams#5 Set value of test_key to 'stuff'  = stuff",
      u"TUT_ApplicationParams#6 Test key should still = 'stuff'  = stuff",
      u"TUT_ApplicationParams#7 Set value of test_int to 1234 = 1234",
      u"TUT_ApplicationParams#8 Test_int should still = 1234 = 1234",
      u"TUT_ApplicationParams#9 Set value of test_bool to true = TRUE",
      u"TUT_ApplicationParams#10 TestBool should still = true = TRUE",
  };
  EXPECT_EQ(m, want);
}

TEST(UnitTests, RegistryAndThread) {
  TUnitTestFactory* f = UTF();
  if (f->IndexOf(u"TUT_UnitTestSelfTest") < 0) f->RegisterClass(TUT_UnitTestSelfTest::StaticClass());
  std::vector<UnicodeString> messages;
  std::mutex lock;
  {
    TUnitTestThread thread;
    thread.TestClass = &TUT_UnitTestSelfTest::StaticClass();
    thread.OnMessage = [&](const UnicodeString& m) {
      std::lock_guard<std::mutex> g(lock);
      messages.push_back(m);
    };
    thread.OnTestComplete = [](TUnitTest* t) { t->Free(); };
    thread.Start();
    thread.WaitFor();
  }
  EXPECT_EQ(messages.size(), 3u);
}

TEST(UnitTests, RunAllRunsEveryRegisteredClassInOrder) {
  TUnitTestFactory* f = UTF();
  if (f->IndexOf(u"TUT_UnitTestSelfTest") < 0) f->RegisterClass(TUT_UnitTestSelfTest::StaticClass());
  if (f->IndexOf(u"TUT_Counting") < 0) f->RegisterClass(TUT_Counting::StaticClass());
  std::vector<UnicodeString> messages;
  TOwned<TUnitTestEngine> engine = NewOwned<TUnitTestEngine>();
  engine->OnMessage = [&](const UnicodeString& m) { messages.push_back(m); };
  engine->OnTestComplete = [](TUnitTest* t) { t->Free(); };
  engine->RunAll();
  auto at = [&](const UnicodeString& m) {
    return std::find(messages.begin(), messages.end(), m) - messages.begin();
  };
  const auto selfTest = at(u"TUT_UnitTestSelfTest#1 var 1 = Hello World: Unit Test Framework Online");
  const auto counting = at(u"TUT_Counting#1 var 1 = ok}}1");
  ASSERT_LT(counting, static_cast<std::ptrdiff_t>(messages.size()));
  EXPECT_LT(selfTest, counting);
}

// The engine runs the managed-thread self-test like any other registered test; its threads come from
// the master pool.
TEST(UnitTests, ManagedThreadSelfTestRunsThroughTheEngine) {
  TUT_ManagedThread::CycleSleepMs = 5;
  const Int64 t0 = GetTicker();
  const std::vector<UnicodeString> m = RunTests(&TUT_ManagedThread::StaticClass(), 1, 3);
  const Int64 mostSeconds = GetTimeSince(t0) / 1000;
  TUT_ManagedThread::CycleSleepMs = 1000;
  ASSERT_EQ(m.size(), 3u);
  // The 5 ms run reads as 0 whole seconds; only a machine that stalled the run for seconds may read
  // more, and never more than this test measured around it.
  bool inRange = false;
  for (Int64 s = 0; s <= mostSeconds; ++s)
    inRange |= m[0] == u"TUT_ManagedThread#1 Sleep Thread, then Free = Thread took about " + IntToStr(s) +
                           u" seconds.";
  EXPECT_TRUE(inRange) << StringToUTF8(m[0]) << " (the run took " << mostSeconds << " s)";
  EXPECT_EQ(
      m[1],
      u"TUT_ManagedThread#2 Execute Thread, send to pool, get from pool, compare IDs = Thread IDs Match");
  EXPECT_EQ(m[2].rfind(u"TUT_ManagedThread#3 Check Thread Manager = ", 0), 0u);
  EXPECT_NE(m[2].find(u"TUnitTestThread "), UnicodeString::npos);
}

}  // namespace
}  // namespace zp
