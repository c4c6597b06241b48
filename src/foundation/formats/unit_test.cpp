/*
 * Runs numbered variations of registered test classes and reports each outcome as text. The engine
 * creates a fresh test object per variation, sets its number, calls Execute and reads the result
 * text back to decide whether to go on. The factory behind UTF() is created on first use and lives
 * until UnitTestStop.
 */
#include "foundation/formats/unit_test.h"

#include "foundation/strings/sysutils.h"
#include "foundation/system/log.h"
#include "foundation/system/orderly_init.h"
#include "foundation/system/tick_count.h"

namespace zp {

TUnitTest::TUnitTest() : LogLines(New<TStringList>()) {}

TUnitTest::~TUnitTest() { FreeObject(LogLines); }

UnicodeString TUnitTest::AppParamsKey() const { return ClassName() + u"#" + IntToStr(Variation); }

void TUnitTest::Execute() {
  try {
    if (Variation < FirstVariation) {
      ResultText = u"variation #" + IntToStr(Variation) + u" was skipped.";
      return;
    }
    VariationName = u"var " + IntToStr(Variation);
    // Marks a variation that DoExecute does not handle; RunSingle compares against this exact
    // text, so both must change together.
    ResultText = u"no execution";
    Log(this, u"Execute Unit Test " + VariationName);
    DoExecute();
  } catch (const Exception& e) {
    // A raised Exception replaces the marker, so it counts as a result and the run continues.
    ResultText = u"Raised: " + e.ClassName() + u" with message " + e.Message();
  }
}

void TUnitTest::UTLog(UnicodeStringView text) {
  {
    TObjectLockGuard guard(this);
    LogLines->Add(IntToStr(GetTicker()) + u": " + UnicodeString(text));
  }
  // Logged after the guard's block ends, so the object's lock covers only LogLines.
  Log(this, text);
}

void TUnitTestEngine::RunSingle(TUnitTestClass testClass, Int64 startVariation, Int64 endVariation) {
  Int64 n = startVariation < 0 ? 1 : startVariation;
  for (;;) {
    TObject* created = testClass->Create();
    TOwned<TUnitTest> test(dynamic_cast<TUnitTest*>(created));
    if (!test) {
      FreeObject(created);
      throw ECritical(testClass->ClassName() + u" is not a unit test class");
    }
    if (endVariation >= 0 && n > endVariation) return;
    test->Variation = n;
    test->Execute();
    const UnicodeString result = test->GetResult();
    if (result != u"no execution") {
      if (OnMessage)
        OnMessage(testClass->ClassName() + u"#" + IntToStr(n) + u" " + test->VariationName + u" = " + result);
      // Ownership passes to the handler, so test is empty from here on; without a handler, TOwned
      // frees it.
      if (OnTestComplete) OnTestComplete(test.release());
      ++n;
      continue;
    }
    // Gaps in the numbering are tolerated up to the next multiple of ten: the self test answers 1
    // to 3, stays silent from 4, and ends at 10.
    if (n % 10 == 0) return;
    ++n;
  }
}

void TUnitTestEngine::RunAll() {
  TUnitTestFactory* f = UTF();
  for (NativeInt i = 0; i < f->GetCount(); ++i) RunSingle(&f->GetClass(i), -1, -1);
}

void TUnitTestThread::Execute() {
  TOwned<TUnitTestEngine> engine = NewOwned<TUnitTestEngine>();
  engine->OnMessage = OnMessage;
  engine->OnTestComplete = OnTestComplete;
  Sleep(1000);
  if (TestClass) engine->RunSingle(TestClass, -1, -1);
  else engine->RunAll();
}

namespace {

TUnitTestFactory* GFactory = nullptr;

void UnitTestStart() {
  UTF()->RegisterClass(TUT_UnitTestSelfTest::StaticClass());
}

void UnitTestStop() {
  TUnitTestFactory* f = GFactory;
  // Cleared before the free, so GFactory never points to a destroyed factory.
  GFactory = nullptr;
  FreeObject(f);
}

}  // namespace

TUnitTestFactory* UTF() {
  if (!GFactory) GFactory = New<TUnitTestFactory>();
  return GFactory;
}

void TUT_UnitTestSelfTest::DoExecute() {
  switch (Variation) {
    case 1: ResultText = u"Hello World: Unit Test Framework Online"; break;
    case 2: ResultText = u"This is Variation 2"; break;
    case 3: throw EIMeantToDoThat(u"Variation 3 intentionally throws an exception for testing purposes.");
    default: break;
  }
}

void RegisterUnit_UnitTest() { Init().RegisterProcs(u"unittest", &UnitTestStart, &UnitTestStop, u"betterobject"); }

}  // namespace zp
