#include <gtest/gtest.h>

#include "foundation/base/exceptions.h"
#include "foundation/base/utf.h"
#include "foundation/system/command_line.h"

namespace zp {
namespace {

TCommandLine Parse(const char* line) {
  TCommandLine cl;
  cl.ParseCommandLine(UTF8ToString(line), u'^');
  return cl;
}

std::string Render(const TCommandLine& cl) {
  std::string r;
  for (auto& nv : cl.Named) r += "[" + StringToUTF8(nv.Name) + "=" + StringToUTF8(nv.Value) + "]";
  for (auto& u : cl.Unnamed) r += "(" + StringToUTF8(u) + ")";
  return r;
}

TEST(CommandLine, GrammarCases) {
  struct Case {
    const char* line;
    const char* parsed;
  } cases[] = {
      {"prog -v file.mp3", "[-v=file.mp3]"},
      {"prog file.mp3 -v", "[-v=](file.mp3)"},
      {"prog --name=\"a b\" x", "[--name=a b](x)"},
      {"prog -a -b", "[-a=][-b=]"},
      {"prog \"c:\\my file.txt\"", "(c:\\my file.txt)"},
      {"prog a  b", "(a)(b)"},
      {"prog \"say ^\"hi^\"\"", "(say \"hi\")"},
      {"prog -x = 5", "[-x==](5)"},
      {"prog - -", "[-=][-=]"},
      {"prog \"unterminated", "(unterminate)"},
  };
  for (auto& c : cases) EXPECT_EQ(Render(Parse(c.line)), c.parsed) << c.line;
}

TEST(CommandLine, ProgramAndParameterText) {
  TCommandLine cl = Parse("prog a  \"b c\" -d");
  EXPECT_EQ(cl.Program, u"prog");
  // Empty items from doubled spaces and the quotes stay in the parameter text.
  EXPECT_EQ(cl.ParameterText, u"a  \"b c\" -d");
}

TEST(CommandLine, LookupsUseTheEarliestOfEitherSpelling) {
  TCommandLine cl = Parse("prog --port 9 -p 8 -v");
  EXPECT_EQ(cl.GetNamedParameterEx(u"-p", u"--port", u"7"), u"9");
  EXPECT_EQ(cl.GetNamedParameterEx(u"-q", u"--quiet", u"7"), u"7");
  EXPECT_DOUBLE_EQ(cl.GetNamedParameterEx(u"-p", u"--port", 7.0), 9.0);
  EXPECT_DOUBLE_EQ(cl.GetNamedParameterEx(u"-z", u"--zoom", 1.5), 1.5);
  EXPECT_THROW(cl.GetNamedParameterEx(u"-v", u"--verbose", 1.0), EConvertError);
  EXPECT_TRUE(cl.HasFlagEx(u"-v", u"--verbose"));
  EXPECT_FALSE(cl.HasFlag(u"-V"));
  cl.CaseInsensitive = true;
  EXPECT_TRUE(cl.HasFlag(u"-V"));
  EXPECT_EQ(cl.GetUnnamedParameter(-1, u"def"), u"def");
  EXPECT_EQ(cl.GetUnnamedParam(0, u"def"), u"def");
  EXPECT_EQ(cl.NamedCount(), 3);
  EXPECT_EQ(cl.GetNamedParamByIdx(1).Value, u"8");
  TCommandLine files = Parse("prog a.mp3 -v b.mp3 c.mp3");
  auto list = files.GetUnnamedParamsAsStringListH();
  ASSERT_EQ(list->o()->GetCount(), 2);
  EXPECT_EQ(list->o()->GetStrings(0), u"a.mp3");
  EXPECT_EQ(list->o()->GetStrings(1), u"c.mp3");
}

TEST(CommandLine, OwnArgumentsKeepTheirBoundaries) {
  // Arguments with blanks or quotes survive the join-and-split of the program's own command line.
  const std::vector<std::string> argv = {
      "/usr/bin/prog", "--smoke-test", "/media/My Song.mp3", "--title=a \"b\" ^c", "", "plain"};
  TCommandLine cl;
  cl.ParseCommandLine(ProgramArgumentsLine(argv), u'^');
  EXPECT_EQ(Render(cl), "[--smoke-test=/media/My Song.mp3][--title=a \"b\" ^c]()(plain)");
  // Control characters at an argument's ends, an argument of control characters only and a program
  // path with a blank come back as they were.
  const std::vector<std::string> odd = {"/opt/my prog/bin", "\x01", "\x01\x02", " lead",   "trail\t",
                                        "-v=\x01x\x1f",     "-w",   "\x02",     "in\nside"};
  TCommandLine back;
  back.ParseCommandLine(ProgramArgumentsLine(odd), u'^');
  EXPECT_EQ(StringToUTF8(back.Program), "/opt/my prog/bin");
  EXPECT_EQ(Render(back), "[-v=\x01x\x1f][-w=\x02](\x01)(\x01\x02)( lead)(trail\t)(in\nside)");
  // The test binary's own line parses to at least its program name.
  EXPECT_FALSE(ProgCL().Program.empty());
}

}  // namespace
}  // namespace zp
