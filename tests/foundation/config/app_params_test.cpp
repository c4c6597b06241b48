#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "foundation/config/app_params.h"
#include "foundation/base/exceptions.h"
#include "foundation/base/utf.h"
#include "foundation/platform/atomic_file.h"
#include "foundation/platform/platform_thread.h"
#include "foundation/base/tick_count.h"
#include "support/test_env.h"

namespace zp {
namespace {

std::atomic<Int64> gFakeNow{0};
Int64 FakeTicker() {
  return gFakeNow.load();
}

std::string ReadAll(const UnicodeString& name) {
  std::ifstream in(StringToUTF8(name), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class AppParamsTest : public testing::Test {
 protected:
  void SetUp() override {
    gFakeNow = 1000000;
    SetTickerHook(&FakeTicker);
    dir_ = test::MakeTempDir("params");
    file_ = UTF8ToString((dir_ / "app.params").string());
    SetAlternateParamsFileName(file_);
  }
  void TearDown() override {
    ExpireCachedGap(true);
    SetAlternateParamsFileName(u"");
    SetAtomicWriteHook(nullptr);
    SetTickerHook(nullptr);
  }
  std::filesystem::path dir_;
  UnicodeString file_;
};

TEST_F(AppParamsTest, ReadOfMissingKeyReturnsDefaultAndWritesNothing) {
  std::ofstream(StringToUTF8(file_)) << "other=1\n";
  EXPECT_EQ(APGet(u"absent", u"dflt"), u"dflt");
  EXPECT_EQ(APGet(u"absent", Int64(7)), 7);
  EXPECT_FALSE(APGet(u"absent", false));
  EXPECT_EQ(ReadAll(file_), "other=1\n");
}

TEST_F(AppParamsTest, CachedForThirtySecondsThenReloaded) {
  APPut(u"Volume", u"5");
  EXPECT_EQ(ReadAll(file_), "Volume=5\n");             // written as soon as the put returns
  std::ofstream(StringToUTF8(file_)) << "Volume=9\n";  // edited on disk meanwhile
  gFakeNow += 10000;
  EXPECT_EQ(APGet(u"volume", u""), u"5");  // still the cached object
  gFakeNow += 30001;
  EXPECT_EQ(APGet(u"volume", u""), u"9");  // more than 30 s after the last batch
}

TEST_F(AppParamsTest, NestedBatchWritesOnceAtTheEnd) {
  int writes = 0;
  SetAtomicWriteHook([&](std::string_view, size_t offset) {
    if (offset == 0) ++writes;
    return true;
  });
  APBegin();
  APPut(u"a", u"1");
  APPut(u"b", u"2");
  EXPECT_EQ(writes, 0);
  APEnd();
  EXPECT_EQ(writes, 1);
  EXPECT_EQ(ReadAll(file_), "a=1\nb=2\n");
}

TEST_F(AppParamsTest, BooleansAndArrays) {
  APPut(u"flag", u"-1");
  EXPECT_TRUE(APGet(u"flag", false));
  APPut(u"flag", u"maybe");
  try {
    APGet(u"flag", false);
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), u"\"maybe\" is not a valid boolean.");
  }
  APPutIntegerArray(u"Cue", {3, 4});
  EXPECT_EQ(APGetIntegerArray(u"Cue"), (std::vector<Int64>{3, 4}));
}

TEST_F(AppParamsTest, UserSettingsRoundTrip) {
  UPPut(u"dark", true);
  EXPECT_TRUE(UPGet(u"dark", false));
  UPPut(u"count", Int64(12));
  EXPECT_EQ(UPGet(u"count", Int64(0)), 12);
  UPPut(u"gain", 0.25);
  EXPECT_DOUBLE_EQ(UPGet(u"gain", 1.0), 0.25);
  UPPut(u"name", u"Zoe");
  EXPECT_EQ(UPGet(u"name", u""), u"Zoe");
  EXPECT_NE(ReadAll(GetUserParamsFileName()).find("dark=-1\n"), std::string::npos);
  EXPECT_EQ(GetUserParamsFileName().rfind(UTF8ToString(test::TestRoot().string()), 0), 0u);
}

TEST_F(AppParamsTest, OtherFilesByName) {
  const UnicodeString other = UTF8ToString((dir_ / "deck.params").string());
  EXPECT_EQ(CPGet(other, u"x", Int64(3)), 3);
  CPPut(other, u"x", Int64(4));
  CPPut(other, u"on", true);
  EXPECT_EQ(CPGet(other, u"x", Int64(3)), 4);
  EXPECT_TRUE(CPGet(other, u"on", false));
  EXPECT_EQ(ReadAll(other), "on=TRUE\nx=4\n");
}

// A reader on a thread of its own: a settings lock left held by a failed save would keep it waiting.
// What it found lives apart from the thread, which frees itself, so that a test that gives up on a
// reader stuck for good neither waits for it nor leaves it a freed object.
struct TReading {
  std::atomic<bool> Done{false};
  UnicodeString Value;
};

class TReaderThread : public TThread {
 public:
  TReaderThread(bool user, std::shared_ptr<TReading> reading) : FUser(user), FReading(std::move(reading)) {
    FreeOnTerminate = true;
  }

 protected:
  void Execute() override {
    FReading->Value = FUser ? UPGet(u"key", u"none") : APGet(u"key", u"none");
    FReading->Done = true;
  }

 private:
  bool FUser;
  std::shared_ptr<TReading> FReading;
};

// A save that fails (a full disk) raises its error once; the settings stay usable: the next save
// works, and other threads still get to read them.
TEST_F(AppParamsTest, FailedSaveRaisesOnceAndLeavesTheSettingsUsable) {
  for (const bool user : {false, true}) {
    SCOPED_TRACE(user ? "user settings" : "application settings");
    const auto put = [&](const char16_t* value) { user ? UPPut(u"key", value) : APPut(u"key", value); };
    put(u"old");
    SetAtomicWriteHook([](std::string_view, size_t) { return false; });
    const UnicodeString failure = test::MessageOf([&] { put(u"lost"); });
    EXPECT_EQ(failure.rfind(u"EWriteError: ", 0), 0u) << StringToUTF8(failure);
    SetAtomicWriteHook(nullptr);
    // The change that could not be saved is gone; the file and what is read agree.
    EXPECT_EQ(user ? UPGet(u"key", u"") : APGet(u"key", u""), u"old");
    put(u"new");
    EXPECT_EQ(user ? UPGet(u"key", u"") : APGet(u"key", u""), u"new");
    const UnicodeString file = user ? GetUserParamsFileName() : file_;
    EXPECT_NE(ReadAll(file).find("key=new\n"), std::string::npos);
    auto reading = std::make_shared<TReading>();
    (new TReaderThread(user, reading))->Start();
    ASSERT_TRUE(test::WaitUntil([&] { return reading->Done.load(); }));
    EXPECT_EQ(reading->Value, u"new");
  }
}

}  // namespace
}  // namespace zp
