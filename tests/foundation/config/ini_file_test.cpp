#include <gtest/gtest.h>

#include <fstream>

#include "foundation/config/ini_file.h"
#include "foundation/strings/encoding.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "support/test_env.h"

namespace zp {
namespace {

TEST(IniFile, SectionsKeysAndText) {
  THivecoreIniFile empty;
  empty.SetFileContents(u"");
  EXPECT_EQ(empty.GetSectionCount(), 1);
  EXPECT_EQ(empty.GetFileContents(), u"[]\r\n\r\n");

  THivecoreIniFile ini;
  ini.SetFileContents(u"top=1\r\n; comment\n[Main]\nk = v \nk=second\nflag\n[broken\nx=y");
  EXPECT_EQ(ini.ReadString(u"", u"top", u"?"), u"1");
  EXPECT_EQ(ini.ReadString(u"main", u"k ", u"?"), u" v");  // blanks around "=" are kept
  EXPECT_EQ(ini.GetSections(u"MAIN")->GetValues(u"K"), u"second");
  EXPECT_EQ(ini.GetSections(u"Main")->GetValues(u"flag"), u"");
  EXPECT_EQ(ini.ReadString(u"nope", u"k", u"dflt"), u"dflt");
  EXPECT_EQ(ini.GetSectionsByIndex(2)->GetName(), u"");  // header without "]"
  try {
    ini.GetSections(u"nope");
    FAIL();
  } catch (const EIniSectionNotFound& e) {
    EXPECT_EQ(e.Message(), u"Section nope not found");
  }
  EXPECT_EQ(ini.GetFileContents(),
            u"[]\r\ntop=1\r\n\r\n[Main]\r\nk = v\r\nk=second\r\nflag=\r\n\r\n[]\r\nx=y\r\n\r\n");
  EXPECT_THROW(ini.GetSections(u"Main")->GetNames(9), EStringListError);
}

TEST(IniFile, IncludesAndDepthLimit) {
  const auto dir = test::MakeTempDir("ini");
  const auto inc = (dir / "inc.ini").string();
  std::ofstream(inc) << "a=1\n";
  THivecoreIniFile ini;
  ini.SetFileContents(u"[s]\nblob={{{" + UTF8ToString(inc) + u"}}}\n");
  EXPECT_EQ(ini.ReadString(u"s", u"blob", u""), StringTohex(u"[]\r\na=1\r\n\r\n"));

  const auto self = (dir / "self.ini").string();
  std::ofstream(self) << "x={{{" << self << "}}}\n";
  THivecoreIniFile loop;
  EXPECT_THROW(loop.LoadFromFile(UTF8ToString(self)), EIniIncludeError);
  THivecoreIniFile missing;
  EXPECT_THROW(missing.SetFileContents(u"{{{" + UTF8ToString((dir / "none.ini").string()) + u"}}}"),
               Exception);
}

// The document's own text reads back as the same sections and keys, and a new text replaces the old.
TEST(IniFile, TextRoundTripsAndReplacesEarlierText) {
  const char16_t* texts[] = {
      u"",
      u"top=1\n[a]\nk=v",
      u"[a]\nk=v\n[]\nx=y",         // a second unnamed section stays a section of its own
      u"[]\n[]\nk=v",               // so does an empty unnamed one in front of it
      u"[\nk=v\n[b]\n=only value",  // a header without "]" at the start
      u"k\n;c\n[s]\n k = v \n[s]\nk=2",
  };
  for (const char16_t* t : texts) {
    SCOPED_TRACE(StringToUTF8(t));
    THivecoreIniFile first;
    first.SetFileContents(t);
    THivecoreIniFile again;
    again.SetFileContents(first.GetFileContents());
    ASSERT_EQ(again.GetSectionCount(), first.GetSectionCount());
    for (LongInt i = 0; i < first.GetSectionCount(); ++i) {
      const THivecoreIniSection* a = first.GetSectionsByIndex(i);
      const THivecoreIniSection* b = again.GetSectionsByIndex(i);
      EXPECT_EQ(b->GetName(), a->GetName());
      ASSERT_EQ(b->GetValueCount(), a->GetValueCount());
      for (LongInt k = 0; k < a->GetValueCount(); ++k) {
        EXPECT_EQ(b->GetNames(k), a->GetNames(k));
        EXPECT_EQ(b->GetValuesByindex(k), a->GetValuesByindex(k));
      }
    }
    EXPECT_EQ(again.GetFileContents(), first.GetFileContents());
  }

  THivecoreIniFile ini;
  ini.SetFileContents(u"[a]\nk=old");
  ini.SetFileContents(u"[b]\nk=new");
  EXPECT_EQ(ini.GetSectionCount(), 2);
  EXPECT_EQ(ini.ReadString(u"a", u"k", u"gone"), u"gone");
  EXPECT_EQ(ini.ReadString(u"b", u"k", u""), u"new");
  // A text whose include fails leaves the document as it was.
  EXPECT_THROW(ini.SetFileContents(u"[c]\n{{{/nonexistent/zelto.ini}}}"), Exception);
  EXPECT_EQ(ini.ReadString(u"b", u"k", u""), u"new");
}

// An include marker reads only a regular file of bounded size.
TEST(IniFile, IncludesReadOnlyBoundedRegularFiles) {
  const auto dir = test::MakeTempDir("ini_bounds");
  const auto big = (dir / "big.ini").string();
  {
    std::ofstream f(big, std::ios::binary);
    const std::string line(1023, 'a');
    for (int i = 0; i < 65; ++i) f << line << '\n';
  }
  const char16_t* messageEnds[] = {u"Not a regular file", u"Not a regular file", u"bytes"};
  const UnicodeString names[] = {u"/dev/zero", UTF8ToString(dir.string()), UTF8ToString(big)};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(StringToUTF8(names[i]));
    THivecoreIniFile ini;
    ini.MaxFileBytes = 64 * 1024;
    try {
      ini.SetFileContents(u"x={{{" + names[i] + u"}}}");
      ADD_FAILURE() << "no error";
    } catch (const EFOpenError& e) {
      EXPECT_TRUE(e.Message().ends_with(messageEnds[i])) << StringToUTF8(e.Message());
    }
  }
}

// A file that includes another several times: each include doubles its text as hexadecimal, so the
// expanded text outgrows the limit although every file is small enough.
TEST(IniFile, IncludesThatOutgrowTheLimitRaise) {
  const auto dir = test::MakeTempDir("ini_growth");
  const auto leaf = (dir / "leaf.ini").string();
  {
    std::ofstream f(leaf, std::ios::binary);
    const std::string line(1023, 'z');
    for (int i = 0; i < 13; ++i) f << line << '\n';
  }
  const std::string previous = (dir / "includer.ini").string();
  {
    std::ofstream f(previous);
    for (int k = 0; k < 4; ++k) f << "k" << k << "={{{" << leaf << "}}}\n";
  }
  THivecoreIniFile nested;
  nested.MaxFileBytes = 64 * 1024;
  EXPECT_THROW(nested.LoadFromFile(UTF8ToString(previous)), EIniIncludeError);
}

// Many markers in one text, two on a line and one right after another, all expanded.
TEST(IniFile, ManyIncludesAllExpand) {
  const auto dir = test::MakeTempDir("ini_many");
  const auto small = (dir / "small.ini").string();
  std::ofstream(small) << "a=1\n";
  const UnicodeString marker = u"{{{" + UTF8ToString(small) + u"}}}", hex = StringTohex(u"[]\r\na=1\r\n\r\n");
  UnicodeString text = u"[s]\n";
  for (int i = 0; i < 600; ++i) text += u"k" + IntToStr(i) + u"=" + marker + u"|" + marker + marker + u"\n";
  THivecoreIniFile many;
  many.SetFileContents(text);
  EXPECT_EQ(many.GetSections(u"s")->GetValueCount(), 600);
  EXPECT_EQ(many.ReadString(u"s", u"k599", u""), hex + u"|" + hex + hex);
}

}  // namespace
}  // namespace zp
