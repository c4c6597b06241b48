#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/base/exceptions.h"
#include "foundation/base/utf.h"
#include "foundation/objects/orderly_init.h"
#include "foundation/base/tick_count.h"
#include "support/test_env.h"

namespace zp {
namespace {

std::vector<std::string> gEvents;

// Plain procedures for the procedure slots; each records its step.
template <char Unit>
void PreFin() {
  gEvents.push_back(std::string("pre ") + Unit);
}
template <char Unit>
void Fin() {
  gEvents.push_back(std::string("fin ") + Unit);
}
template <char Unit>
void LateFin() {
  gEvents.push_back(std::string("late ") + Unit);
}
template <char Unit>
void AfterInit() {
  gEvents.push_back(std::string("after ") + Unit);
}
void FailingFin() {
  throw ECritical(u"disk gone");
}

class OrderlyInit : public ::testing::Test {
 protected:
  void SetUp() override { gEvents.clear(); }
  TOwned<TOrderlyInitializer> O{New<TOrderlyInitializer>()};
  TUnitClosure Starter(char unit) {
    return [unit] { gEvents.push_back(std::string("init ") + unit); };
  }
};

TEST_F(OrderlyInit, StartsInDependencyOrderAndShutsDownInReverse) {
  PPair c = O->RegisterProcs(u"C", Starter('C'), nullptr, nullptr, nullptr, &PreFin<'C'>, &Fin<'C'>,
                             &LateFin<'C'>, u"B");
  PPair b = O->RegisterProcs(u"B", Starter('B'), nullptr, nullptr, nullptr, &PreFin<'B'>, &Fin<'B'>,
                             &LateFin<'B'>, u"A");
  EXPECT_TRUE(c->Deferred);
  EXPECT_TRUE(b->Deferred);
  EXPECT_TRUE(gEvents.empty());
  PPair a = O->RegisterProcs(u"A", Starter('A'), nullptr, nullptr, nullptr, &PreFin<'A'>, &Fin<'A'>,
                             &LateFin<'A'>, u"");
  EXPECT_EQ(gEvents, (std::vector<std::string>{"init A", "init B", "init C"}));
  EXPECT_EQ(a->Order, 0);
  EXPECT_EQ(b->Order, 1);
  EXPECT_EQ(c->Order, 2);
  EXPECT_FALSE(c->Deferred);
  EXPECT_TRUE(O->CheckAllMet());
  EXPECT_EQ(O->GetInitializedUnitList(), u"C B A ");

  gEvents.clear();
  EXPECT_TRUE(O->Shutdown());
  // Pre-finalize follows the needs (a unit after the units it needs); finalize and late-finalize run in
  // exact reverse start order, each phase complete before the next.
  EXPECT_EQ(gEvents, (std::vector<std::string>{"pre A", "pre B", "pre C", "fin C", "fin B", "fin A", "late C",
                                               "late B", "late A"}));
  EXPECT_TRUE(a->Finalized && b->Finalized && c->Finalized);
}

TEST_F(OrderlyInit, NeedsListIsNormalisedAndOwnNameIgnored) {
  O->RegisterProcs(u"Debug", nullptr, nullptr, u"");
  O->RegisterProcs(u"SystemX", nullptr, nullptr, u"");
  PPair u = O->RegisterProcs(u"U", nullptr, nullptr, u" Debug , SystemX");
  EXPECT_EQ(u->Needs, u"debug,systemx");
  EXPECT_EQ(u->Tags, u"[debug][systemx]");
  EXPECT_TRUE(u->Initialized);

  // Own name in the middle of the list is skipped; as the last item it is not stored either, and the
  // unit still starts (the check that follows the registration starts it).
  PPair m = O->RegisterProcs(u"M", nullptr, nullptr, u"debug,m,systemx");
  EXPECT_EQ(m->Needs, u"debug,systemx");
  PPair l = O->RegisterProcs(u"L", nullptr, nullptr, u"debug,L");
  EXPECT_EQ(l->Needs, u"debug");
  EXPECT_TRUE(l->Initialized);
  EXPECT_TRUE(O->HasUnit(u"systemx"));
  test::TLogCapture log;
  u->DoInit();
  EXPECT_TRUE(log.Contains(u": Already Initialized !!!!!!!!!!!!!!!!! U"));
  EXPECT_EQ(u->Order, 2);
  EXPECT_EQ(O->IndexOfUnit(u"nothing"), -1);
}

TEST_F(OrderlyInit, UnmetNeedIsReportedWithItsName) {
  O->RegisterProcs(u"Base", nullptr, nullptr, u"");
  O->RegisterProcs(u"U", nullptr, nullptr, u"Base, N");
  EXPECT_FALSE(O->CheckAllMet());
  try {
    O->CheckAllMetFatal();
    FAIL() << "no exception";
  } catch (const ECritical& e) {
    EXPECT_EQ(e.Message(),
              u"Units are still uninitialized: U  which require >>>n<<< Currently Initialized:Base ");
  }
  // A unit that never started is not finalized.
  gEvents.clear();
  O->Shutdown();
  EXPECT_FALSE(O->GetProc(1)->Finalized);
}

TEST_F(OrderlyInit, AfterInitRunsOnceInReverseStartOrder) {
  test::TLogCapture log;
  O->RegisterProcs(u"A", nullptr, &AfterInit<'A'>, nullptr, nullptr, nullptr, u"");
  O->RegisterProcs(u"B", nullptr, &AfterInit<'B'>, nullptr, nullptr, nullptr, u"A");
  EXPECT_TRUE(log.Contains(u"Use of AfterInit is not recommended"));
  O->CheckAllMetFatal();
  O->DoAfterInit();
  EXPECT_EQ(gEvents, (std::vector<std::string>{"after B", "after A"}));
}

TEST_F(OrderlyInit, FailingFinalizeIsLoggedAndShutdownGoesOn) {
  test::TLogCapture log;
  O->RegisterProcs(u"A", nullptr, &Fin<'A'>, u"");
  O->RegisterProcs(u"B", nullptr, &FailingFin, u"A");
  O->RegisterProcs(u"C", nullptr, nullptr, &Fin<'C'>, &LateFin<'C'>, u"B");
  EXPECT_FALSE(O->Shutdown());
  EXPECT_EQ(gEvents, (std::vector<std::string>{"fin C", "fin A", "late C"}));
  EXPECT_TRUE(O->GetProc(1)->Finalized);
  EXPECT_TRUE(log.Contains(u"Finalize failed: B: ECritical: disk gone"));
  EXPECT_TRUE(log.Contains(u"Shutdown finished with 1 failed step(s)"));
}

TEST_F(OrderlyInit, ClosuresAndProgress) {
  std::vector<TProgressAndStatus> reports;
  O->RegisterSplashProcs([&](const TProgressAndStatus& p) { reports.push_back(p); },
                         [&](const TProgressAndStatus& p) { reports.push_back(p); });
  int finalized = 0;
  O->RegisterProcs(u"A", TUnitClosure([] {}), TUnitClosure([&] { ++finalized; }), u"");
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back().Status, u"Init A...");
  reports.clear();
  O->Shutdown();
  EXPECT_EQ(finalized, 1);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].Status, u"Finalize A");
  EXPECT_EQ(reports[0].Step, 1);
  EXPECT_EQ(reports[0].StepCount, 1);
}

TEST(OrderlyInitSlowStep, SlowStepsAreLogged) {
  test::TLogCapture log;
  ReportSlowStep(u"Finalize", u"Settings", PlatformTickCount() - 150);
  ReportSlowStep(u"Finalize", u"Quick", PlatformTickCount());
  ASSERT_EQ(log.Lines().size(), 1u);
  const std::string line = log.Lines8()[0];
  // At least the 150 ms since the step began; more when this thread was held up meanwhile.
  const std::string took = ": Finalize slow: Settings took ";
  const size_t at = line.find(took);
  ASSERT_NE(at, std::string::npos) << line;
  EXPECT_GE(std::atoi(line.c_str() + at + took.size()), 150) << line;
  EXPECT_EQ(line.substr(line.size() - 3), " ms");
}

TEST(OrderlyInitGlobal, InitShutdownFinalizesAndForgetsTheOrderer) {
  if (test::RegisterSuiteUnits) GTEST_SKIP() << "this suite's units live in the global orderer";
  gEvents.clear();
  Init().RegisterProcs(u"A", nullptr, &Fin<'A'>, u"");
  EXPECT_EQ(Init().Count(), 1);
  EXPECT_TRUE(InitShutdown());
  EXPECT_EQ(gEvents, (std::vector<std::string>{"fin A"}));
  EXPECT_EQ(Init().Count(), 0);
  EXPECT_TRUE(InitShutdown());
}

}  // namespace
}  // namespace zp
