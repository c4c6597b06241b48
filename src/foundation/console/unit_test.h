// The program's own small test framework: tests with numbered variations whose results are compared
// with stored golden results, a registry of test classes and an engine that runs them.
#pragma once

#include <atomic>
#include <functional>

#include "foundation/objects/object_registry.h"
#include "foundation/objects/shared_object.h"
#include "foundation/strings/string_list.h"
#include "foundation/platform/platform_thread.h"

namespace zp {

ZP_EXCEPTION(EIMeantToDoThat, Exception);

class TUnitTest : public TSharedObject {
  ZP_CLASS(TUnitTest, TSharedObject)
 public:
  TUnitTest();
  ~TUnitTest() override;

  UnicodeString ResultText = u"no execution";
  Int64 Variation = 0;
  UnicodeString VariationName;
  TStringList* LogLines = nullptr;
  Int64 FirstVariation = 0;

  // Runs the variation in Variation; a variation the test does not know leaves ResultText untouched.
  virtual void DoExecute() {}
  void Execute();
  UnicodeString GetResult() const { return ResultText; }
  // "<class name>#<variation>", the key of the stored result.
  UnicodeString AppParamsKey() const;
  // The stored (accepted) result of the variation; empty when there is none.
  UnicodeString GetExpectedResult() const;
  // Stores the current result as the accepted one; InvalidateResult stores an empty one.
  void AcceptResult();
  void InvalidateResult();
  // The result equals the stored one up to its first "}}" (details after it may vary).
  bool GetSuccess() const;
  void UTLog(UnicodeStringView text);
};

using TUnitTestClass = const TClass*;
using TUnitTestMessage = std::function<void(const UnicodeString& sMessage)>;
// The finished test belongs to the callee.
using TOnTestComplete = std::function<void(TUnitTest* test)>;

class TUnitTestEngine : public TBetterObject {
  ZP_CLASS(TUnitTestEngine, TBetterObject)
 public:
  TUnitTestMessage OnMessage;
  TOnTestComplete OnTestComplete;
  // A negative start begins at 1; a negative end has no upper bound. Missing variations are skipped
  // up to the next multiple of 10, where the run ends.
  void RunSingle(TUnitTestClass testClass, Int64 startVariation, Int64 endVariation);
  void RunAll();
};

class TUnitTestThread : public TThread {
 public:
  TUnitTestMessage OnMessage;
  TOnTestComplete OnTestComplete;
  TUnitTestClass TestClass = nullptr;  // nullptr: every registered class

 protected:
  void Execute() override;
};

class TUnitTestFactory : public TClassFactory<TUnitTest> {};

// The global registry of test classes, made on first use.
TUnitTestFactory* UTF();

// The framework's own test.
class TUT_UnitTestSelfTest : public TUnitTest {
  ZP_CLASS(TUT_UnitTestSelfTest, TUnitTest)
 public:
  void DoExecute() override;
};

// A test of the application settings; it leaves its keys in them.
class TUT_ApplicationParams : public TUnitTest {
  ZP_CLASS(TUT_ApplicationParams, TUnitTest)
 public:
  void DoExecute() override;
};

// The managed-thread self-test (variations 1 to 3): a pooled thread that sleeps, the same thread back
// from the pool, and the background thread manager's list. Every variation takes its threads from the
// master pool.
class TUT_ManagedThread : public TUnitTest {
  ZP_CLASS(TUT_ManagedThread, TUnitTest)
 public:
  // The test threads' sleep per cycle (and half the pause of variation 2); 1000 ms unless a test
  // shortens it.
  static inline std::atomic<Int64> CycleSleepMs{1000};
  void DoExecute() override;
};

// Registers "unittest" (needing "betterobject") with the start-up orderer: its start registers the
// framework's tests, its stop frees the registry.
void RegisterUnit_UnitTest();

}  // namespace zp
