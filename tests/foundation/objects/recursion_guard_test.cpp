/*
 * Covers the guard against re-entry by name, the global application lock, the file adapters and
 * the status monitors. The guard and the lock are process-wide, so a second thread, stepped by
 * TStepThread, is used to see them from outside the thread that holds them.
 */
#include "foundation/objects/recursion_guard.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "foundation/objects/monitors.h"
#include "foundation/base/utf.h"
#include "step_thread.h"
#include "support/gtest_printers.h"
#include "support/test_env.h"

namespace zp {
namespace {

TEST(RecursionGuard, InnerCallUnderTheSameNameIsSkipped) {
  int outer = 0, inner = 0;
  NoRecurse(u"Refresh", [&] {
    ++outer;
    // The same name in another case is already running, so this call is skipped silently. The
    // different name below runs, which makes the expected total 10 and not 11.
    NoRecurse(u"REFRESH", [&] { ++inner; });
    NoRecurse(u"other", [&] { inner += 10; });
  });
  EXPECT_EQ(outer, 1);
  EXPECT_EQ(inner, 10);
  NoRecurse(u"refresh", [&] { ++outer; });
  EXPECT_EQ(outer, 2);
}

TEST(RecursionGuard, NameIsFreedWhenTheProcedureRaises) {
  // The exception must pass through and still release the name, or the next call would be skipped
  // for good.
  EXPECT_THROW(NoRecurse(u"step", [] { throw EUserError(u"boom"); }), EUserError);
  bool ran = false;
  NoRecurse(u"step", [&] { ran = true; });
  EXPECT_TRUE(ran);
}

TEST(RecursionGuard, NamesAreProcessWide) {
  test::TStepThread other;
  bool otherRan = false;
  // The other thread calls while the name is held here, and is turned away instead of waiting.
  NoRecurse(u"shared", [&] { other.Run([&] { NoRecurse(u"Shared", [&] { otherRan = true; }); }); });
  EXPECT_FALSE(otherRan);
  other.Run([&] { NoRecurse(u"Shared", [&] { otherRan = true; }); });
  EXPECT_TRUE(otherRan);
}

TEST(AppLock, IsAReentrantProcessLock) {
  CreateGlobalAppLock();  // made by its unit already; a second call changes nothing
  ASSERT_NE(AL, nullptr);
  AL->Lock();
  AL->Lock();
  test::TStepThread other;
  // The attempt needs another thread, since the owner may take the lock again at will. Two Lock
  // calls need two Unlock calls before others get in.
  other.Run([] { EXPECT_FALSE(AL->TryLock()); });
  AL->Unlock();
  AL->Unlock();
  other.Run([] {
    EXPECT_TRUE(AL->TryLock());
    AL->Unlock();
  });
  TFakeLock fake;
  fake.Lock();
  fake.Unlock();
}

TEST(FileAdapters, OpenAndCreate) {
  const auto dir = test::MakeTempDir("files");
  const UnicodeString missing = UTF8ToString((dir / "missing.bin").string());
  // A missing file gives -1 and no exception.
  EXPECT_EQ(BetterFileOpen(missing, 0, 0, 0), -1);
  const UnicodeString made = UTF8ToString((dir / "made.bin").string());
  const LongInt w = BetterFileCreate(made, 0, 0, 0);
  ASSERT_GE(w, 0);
  EXPECT_EQ(::write(w, "abc", 3), 3);
  ::close(w);
  const LongInt r = BetterFileOpen(made, 0 /* fmOpenRead */, 0, 0);
  ASSERT_GE(r, 0);
  char buf[4] = {};
  // Four bytes are asked for, but the file has three.
  EXPECT_EQ(::read(r, buf, 4), 3);
  EXPECT_EQ(::write(r, "x", 1), -1);  // opened for reading only
  ::close(r);
}

TEST(StatusMonitors, RingKeepsTheLast513Texts) {
  TOwned<TMonitorableObject> o(New<TMonitorableObject>());
  // The first 513 texts fill slots 0 to 512, and the 514th wraps round to overwrite s1 in slot 0.
  // The index then stands at 1, where the oldest text, s2, is next to go.
  for (int i = 1; i <= 514; ++i) o->SetStatus(u"s" + UnicodeString(UTF8ToString(std::to_string(i))));
  EXPECT_EQ(o->GetHistory(0), u"s514");
  EXPECT_EQ(o->GetHistory(1), u"s2");
  EXPECT_EQ(o->GetHistoryIndex(), 1);
  EXPECT_EQ(o->GetStatus(), u"s514");
}

TEST(StatusMonitors, DetachedObjectLeavesEveryMonitor) {
  TOwned<TStandardMonitor> m1(New<TStandardMonitor>()), m2(New<TStandardMonitor>());
  TMonitorableObject* keep = New<TMonitorableObject>();
  TMonitorableObject* o = New<TMonitorableObject>();
  keep->RegisterTo(m1.get());
  o->RegisterTo(m1.get());
  o->RegisterTo(m2.get());
  EXPECT_EQ(m1->GetCount(), 2);
  EXPECT_EQ(m2->GetProcs(0), o);
  // Freeing the object takes it off both lists, so no monitor is left with a dangling pointer.
  o->Free();
  EXPECT_EQ(m1->GetCount(), 1);
  EXPECT_EQ(m1->GetProcs(0), keep);
  EXPECT_EQ(m2->GetCount(), 0);
  keep->Free();
  CreateGlobalMasterMonitor();
  EXPECT_NE(MasterMonitor, nullptr);
  EXPECT_TRUE(NoDebug);
}

}  // namespace
}  // namespace zp
