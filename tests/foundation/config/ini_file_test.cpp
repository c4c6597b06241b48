#include <gtest/gtest.h>

#include <fstream>

#include "foundation/config/ini_file.h"
#include "foundation/strings/encoding.h"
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

}  // namespace
}  // namespace zp
