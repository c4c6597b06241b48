#include "foundation/streams/memory_string_stream.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>

#include "foundation/commands/command.h"
#include "foundation/base/utf.h"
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

// Runs its body as the command of the calling thread.
class TRunHere : public TCommand {
  ZP_CLASS(TRunHere, TCommand)
 public:
  std::function<void()> Body;

 protected:
  void DoExecute() override { Body(); }
};

TEST(MemoryStringStream, IterateReportsToTheRunningCommand) {
  // Line feeds at offsets 0 and 16,384 (the progress points), then one at 16,389.
  const std::string text = "\n" + std::string(16383, 'x') + "\ntail\n";
  auto h = LoadLargeTextFileH(TextFile(text));
  const Int64 size = static_cast<Int64>(text.size());
  struct Seen {
    UnicodeString status;
    Int64 step, stepCount;
  };
  std::vector<Seen> seen;
  test::TLogCapture log;
  auto* c = New<TRunHere>();
  c->Body = [&] {
    c->SetAffinity(4);
    c->SetStep(7);
    h->o()->Iterate([&](Int64, const UnicodeString&, Int64, Int64) {
      seen.push_back({c->GetStatus(), c->GetStep(), c->GetStepCount()});
    });
    EXPECT_EQ(c->GetAffinity(), -1);  // cleared when the scan ends
  };
  c->Execute();
  EXPECT_FALSE(c->GetHasError()) << StringToUTF8(c->GetErrorMessage());
  c->Free();
  ASSERT_EQ(seen.size(), 3u);
  const Seen expected[] = {
      {u"Loading...", 0, size}, {u"Loading...", 16384, size}, {u"Loading...", 16384, size}};
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(seen[k].status, expected[k].status) << k;
    EXPECT_EQ(seen[k].step, expected[k].step) << k;
    EXPECT_EQ(seen[k].stepCount, expected[k].stepCount) << k;
  }
  EXPECT_TRUE(log.Contains(u"reading reactive 1 100% etc:"));
  EXPECT_FALSE(log.Contains(u"reading reactive 0 "));  // nothing to estimate from at offset 0
  EXPECT_EQ(h->o()->LineIndex(), (std::vector<Int64>{0, 1, 16385, 16390}));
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

TEST(MBMemoryStringStream, BuildAndSaveIndexLoadsACurrentIndexOrWritesTheBuiltOne) {
  const auto dir = test::MakeTempDir("bsi");
  const auto name = UTF8ToString((dir / "t.txt").string());
  const auto indexFile = dir / "t.txt.index";
  const std::string saved("\0\0\0\0\0\0\0\0\4\0\0\0\0\0\0\0\7\0\0\0\0\0\0\0", 24);  // 0, 4, 7
  {
    TOwned<TMBMemoryStringStream> s(New<TMBMemoryStringStream>(name, fmCreate));
    s->Add(u"ab");
    s->Add(u"c");
    EXPECT_TRUE(s->BuildAndSaveIndex(false));  // no index file yet: the built index is written
  }
  EXPECT_EQ(test::ReadFileBytes(indexFile), saved);
  const timespec stale[2] = {{1000, 0}, {1000, 0}};
  struct Case {
    const char* what;
    bool staleIndex, force;
    bool loads;  // otherwise the call raises: this class cannot build an index from the text
  } cases[] = {{"current index", false, false, true},
               {"stale index", true, false, false},
               {"forced over a current index", false, true, false}};
  for (const Case& k : cases) {
    test::WriteFileBytes(indexFile, saved);
    if (k.staleIndex) ::utimensat(AT_FDCWD, indexFile.c_str(), stale, 0);
    TOwned<TMBMemoryStringStream> r(New<TMBMemoryStringStream>(name, fmOpenRead));
    if (k.loads) {
      EXPECT_TRUE(r->BuildAndSaveIndex(k.force)) << k.what;
      EXPECT_TRUE(r->IndexBuilt()) << k.what;
      EXPECT_EQ(r->LineIndex(), (std::vector<Int64>{0, 4, 7})) << k.what;
    } else {
      EXPECT_THROW(r->BuildAndSaveIndex(k.force), ECritical) << k.what;
      EXPECT_FALSE(r->IndexBuilt()) << k.what;
    }
    EXPECT_EQ(test::ReadFileBytes(indexFile), saved) << k.what;  // never rewritten from nothing
  }
  // Forced on a stream whose index is built: the index file is written again.
  {
    TOwned<TMBMemoryStringStream> s(New<TMBMemoryStringStream>(name, fmCreate));
    s->Add(u"xyz");
    EXPECT_TRUE(s->BuildAndSaveIndex(true));
  }
  EXPECT_EQ(test::ReadFileBytes(indexFile), std::string("\0\0\0\0\0\0\0\0\5\0\0\0\0\0\0\0", 16));
}

}  // namespace
}  // namespace zp
