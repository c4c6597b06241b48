#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "foundation/base/exceptions.h"
#include "foundation/config/name_value_list.h"
#include "foundation/base/utf.h"
#include "foundation/platform/atomic_file.h"
#include "support/test_env.h"

namespace zp {
namespace {

UnicodeString U16(const std::filesystem::path& p) {
  return UTF8ToString(p.string());
}

TEST(NameValueList, KeysWithBlanksAndFileLines) {
  const auto dir = test::MakeTempDir("nvp");
  TOwned<TNameValuePairList> l(New<TNameValuePairList>());
  l->Add(u" Volume ", u"5");
  EXPECT_EQ(l->GetItemEx(u"volume", u""), u"5");
  EXPECT_EQ(l->GetItemEx(u"VOLUME", Int64(0)), 5);
  l->SaveToFile(U16(dir / "a.params"));
  EXPECT_EQ(test::ReadFileBytes(dir / "a.params"), " Volume =5\n");
  // Found by key under any spelling, so it can also be removed.
  EXPECT_TRUE(l->Remove(u"volume"));
  EXPECT_FALSE(l->Has(u"Volume"));
}

TEST(NameValueList, ReadsEveryLineEndingAlikeFirstKeyWins) {
  const auto dir = test::MakeTempDir("nvp");
  const std::string bodies[] = {"a=1\nA=2\nb\n=x\nc=d=e\n", "a=1\r\nA=2\r\nb\r\n=x\r\nc=d=e",
                                "a=1\rA=2\rb\r=x\rc=d=e\r",
                                "\xEF\xBB\xBF"
                                "a=1\nA=2\nb\n=x\nc=d=e\n"};
  for (const auto& body : bodies) {
    test::WriteFileBytes(dir / "f.params", body);
    TOwned<TNameValuePairList> l(New<TNameValuePairList>());
    l->LoadFromFile(U16(dir / "f.params"));
    EXPECT_EQ(l->GetItemCount(), 3);
    EXPECT_EQ(l->GetItemEx(u"a", u""), u"1");
    EXPECT_EQ(l->GetItemEx(u"", u"?"), u"x");
    EXPECT_EQ(l->GetItemEx(u"c", u""), u"d=e");
    EXPECT_FALSE(l->Modified);
  }
}

// A file out of key order loads sorted by key, and of repeated keys the first line wins wherever the
// repeats stand; a list that was already filled takes a second text the same way.
TEST(NameValueList, UnorderedTextLoadsSortedFirstRepeatWins) {
  const auto dir = test::MakeTempDir("nvp");
  test::WriteFileBytes(dir / "u.params", "z=1\nb=2\n Z =3\na=4\nb=5\n");
  TOwned<TNameValuePairList> l(New<TNameValuePairList>());
  l->LoadFromFile(U16(dir / "u.params"));
  EXPECT_EQ(l->ToString(), u"a=4\nb=2\nz=1\n");
  l->LoadFromString(u"y=1\nx=2\ny=3\n", false);
  EXPECT_EQ(l->ToString(), u"x=2\ny=1\n");
  // Many keys in falling order come out rising after a save and a load.
  std::string text;
  for (int i = 999; i >= 0; --i) text += "k" + std::to_string(1000 + i) + "=" + std::to_string(i) + "\n";
  test::WriteFileBytes(dir / "many.params", text);
  l->LoadFromFile(U16(dir / "many.params"));
  ASSERT_EQ(l->GetItemCount(), 1000);
  EXPECT_EQ(l->GetItemByIndex(0)->Name, u"k1000");
  EXPECT_EQ(l->GetItemByIndex(999)->Value, u"999");
  l->Modified = true;
  l->SaveToFile(U16(dir / "many-out.params"));
  const std::string saved = test::ReadFileBytes(dir / "many-out.params");
  EXPECT_EQ(saved.substr(0, 16), "k1000=0\nk1001=1\n");
  EXPECT_EQ(std::count(saved.begin(), saved.end(), '\n'), 1000);
}

TEST(NameValueList, UnmodifiedSaveLeavesFileUntouchedAndMissingFileIsCreatedLater) {
  const auto dir = test::MakeTempDir("nvp");
  test::WriteFileBytes(dir / "keep.params", "x=1\n");
  TOwned<TNameValuePairList> l(New<TNameValuePairList>());
  l->LoadFromFile(U16(dir / "keep.params"));
  const auto before = std::filesystem::last_write_time(dir / "keep.params");
  l->SaveToFile(U16(dir / "other.params"));
  l->SaveToFile();
  EXPECT_FALSE(std::filesystem::exists(dir / "other.params"));
  EXPECT_EQ(std::filesystem::last_write_time(dir / "keep.params"), before);

  TOwned<TNameValuePairList> m(New<TNameValuePairList>());
  m->LoadFromFile(U16(dir / "missing.params"));
  EXPECT_EQ(m->GetItemCount(), 0);
  m->GetItem(u"k")->SetValue(u"v");
  m->SaveToFile();
  EXPECT_EQ(test::ReadFileBytes(dir / "missing.params"), "k=v\n");
}

TEST(NameValueList, TypedGettersAndArrays) {
  TOwned<TNameValuePairList> l(New<TNameValuePairList>());
  EXPECT_TRUE(l->GetItemEx(u"absent", true));
  l->GetItem(u"no")->SetValue(u"no");
  EXPECT_FALSE(l->GetItemEx(u"no", true));
  l->GetItem(u"maybe")->SetValue(u"maybe");
  EXPECT_THROW(l->GetItemEx(u"maybe", true), EConvertError);
  l->GetItem(u"r")->SetAsReal(2.5);
  EXPECT_DOUBLE_EQ(l->GetItemEx(u"r", 0.0), 2.5);
  EXPECT_EQ(l->GetItemEx(u"n", Int64(-3)), -3);

  l->SetIntegerParameterArray(u"Cue", {5, 7});
  EXPECT_EQ(l->GetItemEx(u"CueCount", u""), u"2");
  EXPECT_EQ(l->GetItemEx(u"Cue0", u""), u"5");
  EXPECT_EQ(l->GetIntegerParameterArray(u"Cue"), (std::vector<Int64>{5, 7}));
  auto old = NVPStr(u"Cue=1,2,3");
  EXPECT_EQ(old->GetHolding()->GetIntegerParameterArray(u"Cue"), (std::vector<Int64>{1, 2, 3}));

  l->AutoAdd = false;
  try {
    l->GetItem(u"Nope");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"Item not found in name-value pair: Nope");
  }
  l->LoadFromString(u"new=1", true);
  EXPECT_TRUE(l->Has(u"new"));
  EXPECT_FALSE(l->AutoAdd);
}

// A count read from a file is bounded by the list itself: a damaged count raises at once instead of
// reserving gigabytes; counts that fit (missing elements read as 0) work as before.
TEST(NameValueList, ArrayCountBeyondTheListRaises) {
  const char16_t* damaged[] = {u"CueCount=2000000000\nCue0=1", u"CueCount=3\nCue0=1",
                               u"CueCount=9223372036854775807"};
  for (const char16_t* text : damaged) {
    SCOPED_TRACE(StringToUTF8(text));
    auto h = NVPStr(text);
    try {
      h->GetHolding()->GetIntegerParameterArray(u"Cue");
      ADD_FAILURE() << "no error";
    } catch (const EConvertError& e) {
      EXPECT_TRUE(e.Message().starts_with(u"'CueCount' is ")) << StringToUTF8(e.Message());
    }
  }
  auto gap = NVPStr(u"CueCount=2\nCue1=4\nOther=x");
  EXPECT_EQ(gap->GetHolding()->GetIntegerParameterArray(u"Cue"), (std::vector<Int64>{0, 4}));
}

// A first name that begins with U+FEFF keeps it through a save and a load.
TEST(NameValueList, LeadingByteOrderMarkCharacterSurvivesReload) {
  const auto dir = test::MakeTempDir("nvp");
  TOwned<TNameValuePairList> l(New<TNameValuePairList>());
  l->Add(u"\uFEFFmark", u"1");
  l->Add(u"\uFEFF", u"2");
  l->SaveToFile(U16(dir / "bom.params"));
  TOwned<TNameValuePairList> back(New<TNameValuePairList>());
  back->LoadFromFile(U16(dir / "bom.params"));
  EXPECT_EQ(back->ToString(), l->ToString());
  EXPECT_EQ(back->GetItemEx(u"\uFEFFmark", u""), u"1");
}

TEST(NameValueList, FailedSaveKeepsOldFileWhole) {
  const auto dir = test::MakeTempDir("nvp");
  test::WriteFileBytes(dir / "s.params", "old=1\n");
  TOwned<TNameValuePairList> l(New<TNameValuePairList>());
  l->LoadFromFile(U16(dir / "s.params"));
  l->GetItem(u"new")->SetValue(std::u16string(5000, u'x'));
  SetAtomicWriteHook([](std::string_view, size_t) { return false; });  // the disk is full
  EXPECT_THROW(l->SaveToFile(), EWriteError);
  SetAtomicWriteHook(nullptr);
  EXPECT_EQ(test::ReadFileBytes(dir / "s.params"), "old=1\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "s.params.tmp"));
  EXPECT_TRUE(l->Modified);
  l->SaveToFile();
  EXPECT_NE(test::ReadFileBytes(dir / "s.params").find("new="), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir / "s.params.previous"));
}

TEST(NameValueList, QuickSearchAndFileHolder) {
  const auto dir = test::MakeTempDir("nvp");
  test::WriteFileBytes(dir / "q.params", "band=ABBA Gold\n");
  EXPECT_TRUE(QuickNVPSearch(U16(dir / "q.params"), u"band", u"  abba "));
  EXPECT_FALSE(QuickNVPSearch(U16(dir / "q.params"), u"band", u"queen"));
  EXPECT_TRUE(QuickNVPSearch(U16(dir / "q.params"), u"band", u""));
  auto h = NVPFil(U16(dir / "fresh.params"));
  EXPECT_EQ(h->GetHolding()->FileName, U16(dir / "fresh.params"));
}

}  // namespace
}  // namespace zp
