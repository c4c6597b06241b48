#include "foundation/streams/memory_string_stream.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>

#include "foundation/strings/utf.h"
#include "support/test_env.h"

namespace zp {
namespace {

UnicodeString TextFile(const std::string& content) {
  const auto p = test::MakeTempDir("mss") / "t.txt";
  std::ofstream(p, std::ios::binary) << content;
  return UTF8ToString(p.string());
}

TEST(MemoryStringStream, IndexAndLines) {
  struct Case {
    std::string text;
    std::vector<Int64> index;
    std::vector<UnicodeString> lines;
  } cases[] = {{"a\nb\n", {0, 2, 4}, {u"a", u"b"}},
               {"a\nb", {0, 2, 3}, {u"a", u"b"}},
               {"x\r\n\ny\xc3\xa9\n", {0, 3, 4, 8}, {u"x", u"", u"y\u00e9"}},
               {"", {0}, {}}};
  for (const Case& c : cases) {
    auto h = LoadLargeTextFileH(TextFile(c.text));
    TMemoryStringStream* s = h->o();
    EXPECT_FALSE(s->IndexBuilt());
    ASSERT_EQ(s->GetLineCount(), static_cast<Int64>(c.lines.size()));
    EXPECT_EQ(s->LineIndex(), c.index);
    auto list = s->ToStringListH();
    for (size_t i = 0; i < c.lines.size(); ++i)
      EXPECT_EQ(list->o()->Item(static_cast<NativeInt>(i)), c.lines[i]);
  }
}

TEST(MemoryStringStream, IterateAndAdd) {
  auto h = LoadLargeTextFileH(TextFile("one\ntwo\nthree\nlast"));
  std::vector<Int64> numbers;
  std::vector<UnicodeString> lines;
  h->o()->Iterate([&](Int64 n, const UnicodeString& line, Int64, Int64 size) {
    numbers.push_back(n);
    lines.push_back(line);
    EXPECT_EQ(size, 18);
  });
  EXPECT_EQ(numbers, (std::vector<Int64>{0, 1, 2}));  // the last line has no line feed
  EXPECT_EQ(lines, (std::vector<UnicodeString>{u"one", u"two", u"three"}));
  EXPECT_EQ(h->o()->GetLineCount(), 4);
  EXPECT_EQ(h->o()->GetLine(3), u"last");

  const auto name = UTF8ToString((test::MakeTempDir("add") / "new.txt").string());
  TOwned<TMemoryStringStream> s(New<TMemoryStringStream>(name, fmCreate));
  s->Add(u"hello");
  s->Add(u"w\u00f6rld");
  EXPECT_EQ(s->LineIndex(), (std::vector<Int64>{0, 6, 13}));
  EXPECT_EQ(s->GetLine(1), u"w\u00f6rld");
  EXPECT_THROW(s->SetLine(0, u"x"), Exception);
}

TEST(MBMemoryStringStream, SavedIndexIsUsedWhileCurrent) {
  const auto dir = test::MakeTempDir("mbs");
  const auto name = UTF8ToString((dir / "t.txt").string());
  {
    TOwned<TMBMemoryStringStream> s(New<TMBMemoryStringStream>(name, fmCreate));
    s->Add(u"ab");
    s->Add(u"c");
    EXPECT_EQ(s->GetLineCount(), 2);
    s->SaveIndex();
  }
  TOwned<TMBMemoryStringStream> r(New<TMBMemoryStringStream>(name, fmOpenRead));
  EXPECT_THROW(r->GetLineCount(), ECritical);  // no index loaded, and none is built here
  EXPECT_TRUE(r->LoadIndex());
  EXPECT_EQ(r->LineIndex(), (std::vector<Int64>{0, 4, 7}));
  // An index older than its text is stale.
  const std::string idx = StringToUTF8(name) + ".index";
  timespec old[2] = {{1000, 0}, {1000, 0}};
  ::utimensat(AT_FDCWD, idx.c_str(), old, 0);
  TOwned<TMBMemoryStringStream> r2(New<TMBMemoryStringStream>(name, fmOpenRead));
  EXPECT_FALSE(r2->LoadIndex());
  EXPECT_THROW(r2->GetLine(0), ECritical);
}

}  // namespace
}  // namespace zp
