// String work as commands: parsing in parallel pieces, replacing in large texts, loading files and the
// parallel join of long lists.
#include <gtest/gtest.h>

#include <fstream>

#include "foundation/system/systemx.h"
#include "foundation/commands/multi_queue.h"
#include "foundation/commands/string_commands.h"
#include "foundation/strings/string_parse.h"
#include "foundation/streams/text_files.h"
#include "foundation/base/utf.h"
#include "support/test_env.h"

namespace zp {
namespace {

// Can be changed within a test: the join test steps through 1, 3 and 8 processors.
std::atomic<Int64> gCPUs{4};
Int64 CPUs() {
  return gCPUs.load();
}

struct StringCommandsTest : ::testing::Test {
  void SetUp() override {
    gCPUs = 4;
    SetProcessorCountHook(&CPUs);
  }
  void TearDown() override { SetProcessorCountHook(nullptr); }
};

// Copies the list out, so that one comparison covers the number of items, their text and their
// order.
std::vector<UnicodeString> Items(const TStringList* sl) {
  std::vector<UnicodeString> r;
  for (NativeInt i = 0; i < sl->GetCount(); ++i) r.push_back(sl->GetStrings(i));
  return r;
}

TEST_F(StringCommandsTest, ParseStringExMatchesTheSerialParse) {
  struct TCase {
    UnicodeString Text, Sep;
    // The same seven characters are parsed with minimums of 1 and 100, one below and one above the
    // text's length. The doubled separator must yield an empty item, and the text without a
    // separator must stay one item wherever it might be cut.
    NativeInt Min;
  } cases[] = {{u"a,b,c,d", u",", 1},
               {u"a,b,c,d", u",", 100},
               {u"one--two--three----four", u"--", 1},
               {UnicodeString(5000, u'x'), u",", 1}};
  for (const auto& tc : cases) {
    TOwned<TStringList> par(New<TStringList>()), ser(New<TStringList>());
    ParseStringEx(tc.Text, tc.Sep, par.get(), tc.Min);
    ParseString(tc.Text, tc.Sep, ser.get());
    EXPECT_EQ(Items(par.get()), Items(ser.get())) << StringToUTF8(tc.Text.substr(0, 30));
  }
  // A long text of words: many pieces, same result.
  UnicodeString big;
  // Each word is followed by a separator, so the text also ends in one and both parsers must treat
  // that end alike.
  for (int i = 0; i < 3000; ++i) big += u"w" + IntToStr(i) + u";";
  TOwned<TStringList> par(New<TStringList>()), ser(New<TStringList>());
  ParseStringEx(big, u";", par.get(), 10);
  ParseString(big, u";", ser.get());
  EXPECT_EQ(Items(par.get()), Items(ser.get()));
}

TEST_F(StringCommandsTest, ReplaceInLargeTexts) {
  UnicodeString text;
  // The numbers have one or two digits, so the spaces are not evenly spaced and cuts fall at
  // varying places within words.
  for (int i = 0; text.size() < 10000; ++i) text += u"wd" + IntToStr(i % 97) + u" ";
  EXPECT_EQ(StringReplace_MultiThreadedX(text, u" ", u",", {rfReplaceAll}),
            StdStringReplace(text, u" ", u",", {rfReplaceAll}));
  // Without replace-all only the first occurrence changes.
  EXPECT_EQ(StringReplace_Fastest(text, u" ", u",", {}), StdStringReplace(text, u" ", u",", {}));
  EXPECT_EQ(StdStringReplace(u"a b c", u" ", u"_", {}), u"a_b c");
  // With no space anywhere there is nothing to replace, and the text must come back unchanged.
  const UnicodeString word(3000, u'q');
  EXPECT_EQ(StringReplace_MultiThreadedX(word, u" ", u",", {rfReplaceAll}), word);
  EXPECT_EQ(StringReplace_ComparativeSample(u"A a A", u"a", u"b", {rfIgnoreCase, rfReplaceAll}), u"A b A");
}

TEST_F(StringCommandsTest, LoadersReadTheFile) {
  const auto dir = test::MakeTempDir();
  const auto path = dir / "t.txt";
  std::ofstream(path) << "hello";
  auto* c = New<TStringLoadCommand>();
  c->FileName = UTF8ToString(path.string());
  c->Start();
  c->WaitFor(-1);
  // The first check ties the command to the serial loader; the second rules out that both merely
  // returned an empty text.
  EXPECT_EQ(c->Result, LoadStringFromFile(c->FileName));
  EXPECT_NE(c->Result.find(u"hello"), UnicodeString::npos);
  c->Free();
  auto* q = New<TStringLoadQI>();
  // This file is never created. The queue item then ends with an empty result, and its waiter gets
  // no exception.
  q->FileName = UTF8ToString((dir / "missing.txt").string());
  GMQ()->AddItem(q);
  q->WaitFor(-1);
  EXPECT_EQ(q->Result, u"");
  q->Free();
}

TEST_F(StringCommandsTest, ParallelJoinGivesTheSerialText) {
  TOwned<TStringList> sl(New<TStringList>());
  for (int i = 0; i < 1000; ++i) sl->Add(u"item" + IntToStr(i));
  // One processor leaves nothing to share out, and 1000 items do not divide evenly by 3, so pieces
  // of unequal size must still join with exactly one separator between them.
  for (Int64 cpus : {1, 3, 8}) {
    gCPUs = cpus;
    EXPECT_EQ(UnParseString(u", ", sl.get(), false, false, true), UnParseString(u", ", sl.get()));
    EXPECT_EQ(UnParseStringParallel(u"|", sl.get(), 0, 1000), UnParseString(u"|", sl.get()));
  }
  gCPUs = 8;
  // The last two arguments are the first index and the count. Three items are fewer than the eight
  // processors, and still no stray separator may appear.
  EXPECT_EQ(UnParseString(u",", sl.get(), false, false, true, 200, 3), u"item200,item201,item202");
}

}  // namespace
}  // namespace zp
