/*
 * Runs numbered test variations and compares their result text with golden results kept in the
 * application settings. RunSingle makes a fresh object per variation, runs it through Execute,
 * which turns exceptions into result text, and hands the finished object to the completion
 * callback. The text "no execution" marks a variation that the test does not have and decides
 * where a run ends. The unit's start procedure fills one global registry of test classes, which
 * RunAll walks.
 */
#include "foundation/console/unit_test.h"

#include "foundation/config/app_params.h"
#include "foundation/strings/encoding.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/log.h"
#include "foundation/objects/orderly_init.h"
#include "foundation/base/tick_count.h"
#include "foundation/threads/thread_variants.h"

namespace zp {

TUnitTest::TUnitTest() : LogLines(New<TStringList>()) {}

TUnitTest::~TUnitTest() {
  FreeObject(LogLines);
}

UnicodeString TUnitTest::AppParamsKey() const {
  return ClassName() + u"#" + IntToStr(Variation);
}

namespace {

// Runs f on the locked application settings, saving and unlocking them afterwards.
template <class F>
auto WithAppParams(F&& f) {
  TAppParams* p = NeedAppParams();
  struct TRelease {
    TAppParams* P;
    // Destructors are noexcept by default; without this, an exception from NoNeedAppParams would
    // terminate the program instead of reaching the caller.
    ~TRelease() noexcept(false) { NoNeedAppParams(P); }
  } release{p};
  return f(p);
}

UnicodeString BeforeDetails(const UnicodeString& s) {
  // Both "passed}}12 ms" and "passed}}15 ms" are cut to "passed" and so compare equal; text
  // without the mark is kept whole.
  const size_t p = s.find(u"}}");
  return p == UnicodeString::npos ? s : s.substr(0, p);
}

}  // namespace

UnicodeString TUnitTest::GetExpectedResult() const {
  const UnicodeString stored =
      WithAppParams([&](TAppParams* p) { return p->GetItemEx(AppParamsKey(), UnicodeStringView()); });
  // The leading H marks hex text as AcceptResult writes it. A value without it, or one that cannot
  // be decoded, is taken as plain text.
  if (stored.empty() || stored[0] != u'H') return stored;
  try {
    return HextoString(UnicodeStringView(stored).substr(1));
  } catch (const Exception&) {
    return stored;
  }
}

void TUnitTest::AcceptResult() {
  WithAppParams([&](TAppParams* p) {
    p->GetItem(AppParamsKey())->SetValue(u"H" + StringTohex(ResultText));
    return 0;
  });
}

void TUnitTest::InvalidateResult() {
  WithAppParams([&](TAppParams* p) {
    p->GetItem(AppParamsKey())->SetValue(u"");
    return 0;
  });
}

bool TUnitTest::GetSuccess() const {
  // With nothing stored, the expected text is empty, so a variation that produced any text before
  // the mark does not count as a success.
  return BeforeDetails(ResultText) == BeforeDetails(GetExpectedResult());
}

void TUnitTest::Execute() {
  try {
    if (Variation < FirstVariation) {
      // This text must differ from "no execution": otherwise RunSingle would take a skipped
      // variation 10 for a missing one and end the run there.
      ResultText = u"variation #" + IntToStr(Variation) + u" was skipped.";
      return;
    }
    VariationName = u"var " + IntToStr(Variation);
    // Set before DoExecute, so that a variation number the test ignores leaves exactly the text
    // RunSingle looks for.
    ResultText = u"no execution";
    Log(this, u"Execute Unit Test " + VariationName);
    DoExecute();
  } catch (const Exception& e) {
    // The exception becomes an ordinary result, so an intended one can be accepted as golden like
    // any other text.
    ResultText = u"Raised: " + e.ClassName() + u" with message " + e.Message();
  }
}

void TUnitTest::UTLog(UnicodeStringView text) {
  {
    TObjectLockGuard guard(this);
    LogLines->Add(IntToStr(GetTicker()) + u": " + UnicodeString(text));
  }
  Log(this, text);
}

void TUnitTestEngine::RunSingle(TUnitTestClass testClass, Int64 startVariation, Int64 endVariation) {
  Int64 n = startVariation < 0 ? 1 : startVariation;
  for (;;) {
    TObject* created = testClass->Create();
    TOwned<TUnitTest> test(dynamic_cast<TUnitTest*>(created));
    // When the cast fails, test is empty and owns nothing, so the object has to be freed through
    // the original pointer.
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
      // Ownership leaves with release(); when no callback is set, test frees the object at the end
      // of this round.
      if (OnTestComplete) OnTestComplete(test.release());
      ++n;
      continue;
    }
    // Gaps are stepped over until a missing multiple of 10. A test with variations 1 to 3 is tried
    // up to 10; one with 1 to 10 goes on through 11 and ends at 20.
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
  // The engine runs on this thread, so both callbacks are called here and not on the thread that
  // started the run.
  engine->OnMessage = OnMessage;
  engine->OnTestComplete = OnTestComplete;
  Sleep(1000);
  if (TestClass)
    engine->RunSingle(TestClass, -1, -1);
  else
    engine->RunAll();
}

namespace {

TUnitTestFactory* GFactory = nullptr;

void UnitTestStart() {
  UTF()->RegisterClass(TUT_UnitTestSelfTest::StaticClass());
  UTF()->RegisterClass(TUT_ApplicationParams::StaticClass());
  UTF()->RegisterClass(TUT_ManagedThread::StaticClass());
}

void UnitTestStop() {
  TUnitTestFactory* f = GFactory;
  // Cleared before the registry is freed, so that the global pointer does not refer to an object
  // being destroyed.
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
    case 1:
      ResultText = u"Hello World: Unit Test Framework Online";
      break;
    case 2:
      ResultText = u"This is Variation 2";
      break;
    case 3:
      throw EIMeantToDoThat(u"Variation 3 intentionally throws an exception for testing purposes.");
    default:
      break;
  }
}

void TUT_ManagedThread::DoExecute() {
  // Returning early keeps "no execution" as the result, which tells RunSingle that the variation
  // does not exist.
  if (Variation < 1 || Variation > 3) return;
  const TManagedThreadSelfTestResult r = RunManagedThreadSelfTest(static_cast<int>(Variation), CycleSleepMs);
  VariationName = r.VariationName;
  ResultText = r.Result;
}

void TUT_ApplicationParams::DoExecute() {
  auto boolText = [](bool b) { return UnicodeString(b ? u"TRUE" : u"FALSE"); };
  // Variations 6, 8 and 10 read back what 5, 7 and 9 stored, so the order matters. The settings
  // are released between two variations, which makes the second of each pair check that the value
  // outlives the release.
  WithAppParams([&](TAppParams* p) {
    switch (Variation) {
      case 1:
        VariationName = u"Get undefined default key with default value 1234";
        ResultText = p->GetItemEx(u"undefined_key", u"1234");
        break;
      case 2:
        VariationName = u"Get undefined default key with default value (int) 1234";
        ResultText = IntToStr(p->GetItemEx(u"undefined_key", Int64(1234)));
        break;
      case 3:
        VariationName = u"Get undefined default key with default value true";
        ResultText = boolText(p->GetItemEx(u"undefined_key", true));
        break;
      case 4:
        VariationName = u"Get undefined default key with default value 1234.5";
        ResultText = FloatToStr(p->GetItemEx(u"undefined_key", 1234.5));
        break;
      case 5:
        VariationName = u"Set value of test_key to 'stuff' ";
        p->GetItem(u"test_key")->SetValue(u"stuff");
        ResultText = p->GetItemEx(u"test_key", u"stuff");
        break;
      case 6:
        VariationName = u"Test key should still = 'stuff' ";
        ResultText = p->GetItemEx(u"test_key", u"");
        break;
      case 7:
        VariationName = u"Set value of test_int to 1234";
        p->GetItem(u"test_int")->SetAsInteger(1234);
        ResultText = IntToStr(p->GetItemEx(u"test_int", Int64(0)));
        break;
      case 8:
        VariationName = u"Test_int should still = 1234";
        ResultText = IntToStr(p->GetItemEx(u"test_int", Int64(0)));
        break;
      case 9:
        VariationName = u"Set value of test_bool to true";
        p->GetItem(u"test_bool")->SetValue(u"true");
        ResultText = boolText(p->GetItemEx(u"test_bool", false));
        break;
      case 10:
        VariationName = u"TestBool should still = true";
        ResultText = boolText(p->GetItemEx(u"test_bool", false));
        break;
      default:
        break;
    }
    return 0;
  });
}

void RegisterUnit_UnitTest() {
  Init().RegisterProcs(u"unittest", &UnitTestStart, &UnitTestStop, u"betterobject");
}

}  // namespace zp
