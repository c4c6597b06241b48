#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <cstdlib>
#include <unistd.h>

#include "foundation/base/exceptions.h"
#include "foundation/config/name_value_list.h"
#include "foundation/base/utf.h"
#include "foundation/platform/atomic_file.h"
#include "foundation/platform/process.h"
#include "foundation/platform/stream.h"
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

// Several keys read in one pass answer what a read of each key answers, for keys before, between and
// after the list's own, a pair whose object was made, and an empty list.
TEST(NameValueList, FindKeysReadsSeveralKeysInOnePass) {
  TOwned<TNameValuePairList> l(New<TNameValuePairList>());
  l->LoadFromString(u"Title=Song\n MD5 =abc\nExamineLevel=50\nbad=\nZeta=last\n", false);
  l->GetItem(u"title");  // this pair now has its object
  const UnicodeStringView keys[] = {u"aaa", u"bad",   u"examinelevel", u"karaoke",
                                    u"md5", u"title", u"zeta",         u"zzz"};
  constexpr size_t n = std::size(keys);
  for (const bool empty : {false, true}) {
    SCOPED_TRACE(empty ? "empty list" : "list");
    if (empty) l->Clear();
    UnicodeStringView values[n];
    bool found[n];
    l->FindKeys(keys, n, values, found);
    for (size_t k = 0; k < n; ++k) {
      SCOPED_TRACE(StringToUTF8(keys[k]));
      EXPECT_EQ(found[k], l->Has(keys[k]));
      EXPECT_EQ(UnicodeString(values[k]), l->GetItemEx(keys[k], u""));
    }
    if (!empty) {
      EXPECT_EQ(std::count(found, found + n, true), 5);
    }
  }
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

// What a read from disk finds: a folder or an empty file is an empty list; a file many times the size
// of the first read is read whole.
TEST(NameValueList, LoadFromFileReadsWholeFilesAndNoFolders) {
  const auto dir = test::MakeTempDir("nvp");
  std::filesystem::create_directories(dir / "folder.params");
  test::WriteFileBytes(dir / "empty.params", "");
  std::string big;
  for (int i = 0; i < 20000; ++i) big += "key" + std::to_string(i) + "=value " + std::to_string(i) + "\n";
  test::WriteFileBytes(dir / "big.params", big);
  const struct {
    const char* File;
    LongInt Pairs;
  } cases[] = {{"folder.params", 0}, {"empty.params", 0}, {"big.params", 20000}};
  for (const auto& c : cases) {
    TOwned<TNameValuePairList> l(New<TNameValuePairList>());
    l->LoadFromFile(U16(dir / c.File));
    EXPECT_EQ(l->GetItemCount(), c.Pairs) << c.File;
    EXPECT_EQ(l->FileName, U16(dir / c.File));
    EXPECT_FALSE(l->Modified) << c.File;
  }
  TOwned<TNameValuePairList> l(New<TNameValuePairList>());
  l->LoadFromFile(U16(dir / "big.params"));
  EXPECT_EQ(l->GetItemEx(u"KEY19999", u""), u"value 19999");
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
  EXPECT_EQ(l->FileBytes(), test::ReadFileBytes(dir / "bom.params"));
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

// A file is split and decoded from its UTF-8 bytes, the same text is split after decoding by
// LoadFromString: both must give the same pairs, whatever the bytes, and a save writes the text back
// as UTF-8 (a byte-order mark in front when the first name begins with U+FEFF).
TEST(NameValueList, FileBytesLoadLikeTheirTextAndSaveBack) {
  const auto dir = test::MakeTempDir("nvp");
  struct Case {
    std::string bytes;
    std::u16string text;  // ToString after loading
  };
  const Case cases[] = {
      {"Key=1\nkey=2\nKEY=3", u"Key=1\n"},  // names differing only in case, no line feed at the end
      {" B =2\nb=3\na=1\n", u"a=1\n B =2\n"},
      {"a=b=c\r\n=\r\n\r\nx\r", u"=\na=b=c\n"},
      {"z=1\ry=2\nx=3\r\n", u"x=3\ny=2\nz=1\n"},
      {"na\xC3\xAFve=caf\xC3\xA9\n\xF0\x9F\x8E\xA4=mic\n", u"na\u00EFve=caf\u00E9\n\U0001F3A4=mic\n"},
      // Malformed sequences each read as U+FFFD, also where a line end or the separator cuts one.
      {"bad\xFF\xC3=\xE2\x82\n\xED\xA0\x80=s\n", u"bad\uFFFD\uFFFD=\uFFFD\n\uFFFD=s\n"},
      {"abcdefghijklmnop\xC3\xA9qrstuvwxyz=0123456789\xE2\x82\xAC"
       "abcdefgh",
       u"abcdefghijklmnop\u00E9qrstuvwxyz=0123456789\u20ACabcdefgh\n"},
      {"\xEF\xBB\xBF\xEF\xBB\xBF"
       "bom=1\n",
       u"\uFEFFbom=1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    test::WriteFileBytes(dir / "in.params", c.bytes);
    TOwned<TNameValuePairList> file(New<TNameValuePairList>());
    file->LoadFromFile(U16(dir / "in.params"));
    EXPECT_EQ(file->ToString(), c.text);
    EXPECT_FALSE(file->Modified);
    EXPECT_EQ(NVPStr(DecodeUTF8FileText(c.bytes))->GetHolding()->ToString(), c.text);
    TOwned<TMemoryStream> stream(New<TMemoryStream>());
    stream->Write(c.bytes.data(), static_cast<Int64>(c.bytes.size()));
    stream->SetPosition(0);
    TOwned<TNameValuePairList> streamed(New<TNameValuePairList>());
    streamed->LoadFromStream(stream.get(), static_cast<Int64>(c.bytes.size()));
    EXPECT_EQ(streamed->ToString(), c.text);
    EXPECT_TRUE(streamed->Modified);

    file->Modified = true;
    file->SaveToFile(U16(dir / "out.params"));
    const std::string bom = c.text.starts_with(u"\uFEFF") ? "\xEF\xBB\xBF" : "";
    EXPECT_EQ(test::ReadFileBytes(dir / "out.params"), bom + StringToUTF8(c.text));
  }
}

// Bytes made of line ends, separators, letters of both cases, blanks and pieces of UTF-8 sequences
// (whole, cut or malformed) load from a stream, which splits the bytes, as their decoded text does.
TEST(NameValueList, AnyBytesLoadLikeTheirDecodedText) {
  const std::string pieces[] = {
      "a",    "B",        " ",    "=",        "\n",       "\r",           "\xC3",         "\xA9",
      "\xFF", "\xE2\x82", "\xAC", "\xF0\x9F", "\x8E\xA4", "\xEF\xBB\xBF", "\xED\xA0\x80", "abcdefgh"};
  std::mt19937 random(16);
  for (int round = 0; round < 3000; ++round) {
    std::string bytes;
    const int count = static_cast<int>(random() % 40);
    for (int i = 0; i < count; ++i) bytes += pieces[random() % std::size(pieces)];
    TOwned<TMemoryStream> stream(New<TMemoryStream>());
    stream->Write(bytes.data(), static_cast<Int64>(bytes.size()));
    stream->SetPosition(0);
    TOwned<TNameValuePairList> l(New<TNameValuePairList>());
    l->LoadFromStream(stream.get(), static_cast<Int64>(bytes.size()));
    ASSERT_EQ(l->ToString(), NVPStr(DecodeUTF8FileText(bytes))->GetHolding()->ToString()) << bytes;
  }
}

// A save writes each line as UTF-8 of name, separator and value together: a surrogate pair split
// between the name and the value still joins, an unpaired surrogate becomes U+FFFD.
TEST(NameValueList, SaveEncodesEachLineWhole) {
  const auto dir = test::MakeTempDir("nvp");
  const char16_t* separators[] = {u"", u"=", u"\xD83C"};
  for (const char16_t* separator : separators) {
    SCOPED_TRACE(StringToUTF8(separator));
    TOwned<TNameValuePairList> l(New<TNameValuePairList>());
    l->Separator = separator;
    l->Add(u"mic\xD83C", u"\xDFA4 on");
    l->Add(u"lone", u"\xDC00 and \xD800");
    l->Add(u"\xD83C\xDFB5", u"note");
    l->SaveToFile(U16(dir / "s.params"));
    EXPECT_EQ(test::ReadFileBytes(dir / "s.params"), StringToUTF8(l->ToString()));
    EXPECT_EQ(l->FileBytes(), StringToUTF8(l->ToString()));
  }
}

// A separator of several characters, or one outside ASCII, splits lines the same in a file.
TEST(NameValueList, OtherSeparatorsInFiles) {
  const auto dir = test::MakeTempDir("nvp");
  const struct {
    const char16_t* separator;
    std::string bytes;
    std::u16string text;
  } cases[] = {
      {u"::", "a::1\nb:2\nc::d::e", u"a::1\nc::d::e\n"},
      {u"\u2192", "b\xE2\x86\x92\xE2\x86\x92x\na=1\n\xE2\x86\x92y\n", u"\u2192y\nb\u2192\u2192x\n"},
  };
  for (const auto& c : cases) {
    test::WriteFileBytes(dir / "o.params", c.bytes);
    TOwned<TNameValuePairList> l(New<TNameValuePairList>());
    l->Separator = c.separator;
    l->LoadFromFile(U16(dir / "o.params"));
    EXPECT_EQ(l->ToString(), c.text);
    l->Modified = true;
    l->SaveToFile(U16(dir / "o-out.params"));
    TOwned<TNameValuePairList> back(New<TNameValuePairList>());
    back->Separator = c.separator;
    back->LoadFromFile(U16(dir / "o-out.params"));
    EXPECT_EQ(back->ToString(), c.text);
  }
}

// Pairs of a loaded list are handed out on demand: each stays the same object, with its name and
// value, while other pairs are read, changed, removed and added around it, and a save writes what
// the pairs hold. Two large lists live side by side.
TEST(NameValueList, PairsOfALoadedListStayPutThroughChanges) {
  const auto dir = test::MakeTempDir("nvp");
  std::string text;
  for (int i = 2999; i >= 0; --i)
    text += "Name" + std::to_string(10000 + i) + "=value " + std::to_string(i) + "\n";
  test::WriteFileBytes(dir / "big.params", text);
  TOwned<TNameValuePairList> l(New<TNameValuePairList>());
  l->LoadFromFile(U16(dir / "big.params"));
  TOwned<TNameValuePairList> other(New<TNameValuePairList>());
  other->LoadFromFile(U16(dir / "big.params"));
  ASSERT_EQ(l->GetItemCount(), 3000);

  TNameValuePair* kept = l->GetItem(u"name10100");
  EXPECT_EQ(kept->Name, u"Name10100");
  EXPECT_EQ(kept->Value, u"value 100");
  EXPECT_EQ(kept->Owner, l.get());
  EXPECT_EQ(l->GetItemByIndex(100), kept);
  kept->SetValue(u"changed");
  EXPECT_TRUE(l->Modified);
  TNameValuePair* first = l->GetItemByIndex(0);
  for (int i = 0; i < 3000; ++i) {
    if (i == 100 || i % 3 == 0) continue;
    ASSERT_TRUE(l->Remove(u"NAME" + IntToStr(10000 + i)));
  }
  for (int i = 0; i < 500; ++i) l->GetItem(u"Added" + IntToStr(i))->SetAsInteger(i);
  EXPECT_EQ(l->GetItem(u"Name10100"), kept);
  EXPECT_EQ(l->GetItem(u"Name10000"), first);
  EXPECT_EQ(kept->Value, u"changed");
  EXPECT_EQ(first->Value, u"value 0");
  EXPECT_EQ(l->GetItemEx(u"name12997", u""), u"value 2997");
  EXPECT_EQ(l->GetItemEx(u"name12998", u"gone"), u"gone");
  EXPECT_EQ(l->GetItemEx(u"name12999", u"gone"), u"gone");
  EXPECT_EQ(l->GetItemEx(u"added499", Int64(0)), 499);
  ASSERT_EQ(l->GetItemCount(), 1000 + 1 + 500);

  l->SaveToFile(U16(dir / "big-out.params"));
  TOwned<TNameValuePairList> back(New<TNameValuePairList>());
  back->LoadFromFile(U16(dir / "big-out.params"));
  EXPECT_EQ(back->ToString(), l->ToString());
  EXPECT_EQ(back->GetItemEx(u"Name10100", u""), u"changed");
  EXPECT_EQ(back->GetItemByIndex(0)->Name, u"Added0");
  EXPECT_EQ(other->GetItemEx(u"Name10001", u""), u"value 1");
  EXPECT_EQ(other->GetItemCount(), 3000);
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

// Concurrent saves of one params file by two processes. Each writer saves whole files of its own
// letter and length ("a_size=<n>", "body=<n letters>", "z_end=1"); a reader must only ever find one
// of them whole, never an empty, short or mixed file.
constexpr const char* kSharedParamsVar = "ZP_TEST_SHARED_PARAMS";
constexpr int kWriterSaves = 150;

// Whether bytes is one whole file of a writer.
bool IsWholeParamsFile(const std::string& bytes) {
  const size_t eol = bytes.find('\n');
  if (bytes.rfind("a_size=", 0) != 0 || eol == std::string::npos) return false;
  const size_t n = std::strtoul(bytes.c_str() + 7, nullptr, 10);
  const std::string head = bytes.substr(0, eol + 1);
  if (bytes.size() != head.size() + 5 + n + 1 + 8 || bytes.compare(head.size(), 5, "body=") != 0)
    return false;
  const std::string body = bytes.substr(head.size() + 5, n);
  return n > 0 && body.find_first_not_of(body[0]) == std::string::npos &&
         bytes.compare(bytes.size() - 9, 9, "\nz_end=1\n") == 0;
}

// The writer: run as a child of the test below (it names the file in the environment), skipped otherwise.
TEST(NameValueListWriter, DISABLED_SavesTheSharedFile) {
  const char* file = std::getenv(kSharedParamsVar);
  if (!file) GTEST_SKIP() << "only run by SavesOfTwoProcessesNeverPublishAPartialFile";
  const char letter = static_cast<char>('a' + ::getpid() % 26);
  for (int i = 0; i < kWriterSaves; ++i) {
    const size_t n = 20000 + static_cast<size_t>((::getpid() * 7 + i * 7919) % 40000);
    TOwned<TNameValuePairList> l(New<TNameValuePairList>());
    l->Add(u"a_size", UTF8ToString(std::to_string(n)));
    l->Add(u"body", UnicodeString(n, static_cast<char16_t>(letter)));
    l->Add(u"z_end", u"1");
    l->SaveToFile(UTF8ToString(file));
  }
}

TEST(NameValueList, SavesOfTwoProcessesNeverPublishAPartialFile) {
  const auto dir = test::MakeTempDir("shared");
  const auto file = dir / "shared.params";
  test::WriteFileBytes(file, "a_size=1\nbody=s\nz_end=1\n");
  ASSERT_EQ(::setenv(kSharedParamsVar, file.c_str(), 1), 0);
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  TOwned<TProcess> writers[2] = {TOwned<TProcess>(New<TProcess>()), TOwned<TProcess>(New<TProcess>())};
  for (auto& w : writers) {
    w->Executable = self;
    w->Arguments = {"--gtest_also_run_disabled_tests", "--gtest_filter=NameValueListWriter.*"};
    w->UsePipes = true;
    w->Start();
  }
  ::unsetenv(kSharedParamsVar);
  // Read while either writer runs; every read must find a whole file.
  int reads = 0, bad = 0;
  std::string firstBad;
  while (writers[0]->IsRunning() || writers[1]->IsRunning()) {
    const std::string bytes = test::ReadFileBytes(file);
    ++reads;
    if (!IsWholeParamsFile(bytes)) {
      if (bad++ == 0) firstBad = bytes.substr(0, 60) + "... (" + std::to_string(bytes.size()) + " bytes)";
    }
  }
  for (auto& w : writers) {
    char out[4096];
    std::string text;
    for (Int64 got; (got = w->ReadOutput(out, sizeof out)) > 0;) text.append(out, static_cast<size_t>(got));
    EXPECT_EQ(w->WaitForExit(), 0) << text;
    EXPECT_NE(text.find("[  PASSED  ] 1 test"), std::string::npos) << text;
  }
  EXPECT_EQ(bad, 0) << "of " << reads << " reads; first: " << firstBad;
  EXPECT_TRUE(IsWholeParamsFile(test::ReadFileBytes(file)));
  // No temporary file is left behind.
  for (const auto& e : std::filesystem::directory_iterator(dir)) EXPECT_EQ(e.path(), file);
}

}  // namespace
}  // namespace zp
