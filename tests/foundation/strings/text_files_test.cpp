/*
 * Checks loading, saving and appending of text files on real files in a temporary folder. WriteRaw
 * and ReadRaw work on plain bytes and bypass the functions under test, so encodings, byte order
 * marks and line breaks are compared exactly as they lie on disk. Loading turns these into UTF-16
 * text with uniform line breaks, while saving writes UTF-8 and appending writes UTF-16. Further
 * tests cover failed and concurrent saves, where the file must hold one complete version.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "foundation/base/exceptions.h"
#include "foundation/platform/stream.h"
#include "foundation/streams/text_files.h"
#include "foundation/base/utf.h"
#include "support/test_env.h"

namespace zp {
namespace {

namespace fs = std::filesystem;

// SetUp runs before each test and stores the folder that the helpers resolve names against.
class TextFiles : public ::testing::Test {
 protected:
  void SetUp() override { FDir = test::MakeTempDir("text"); }

  UnicodeString Path(const std::string& name) const { return UTF8ToString((FDir / name).string()); }

  // Binary mode keeps line breaks as given, and the stream closes on return, so the bytes are in
  // the file before a loader opens it.
  void WriteRaw(const std::string& name, const std::string& bytes) const {
    std::ofstream f(FDir / name, std::ios::binary);
    f << bytes;
  }

  // A file that cannot be opened also reads as an empty string, so a test that expects empty
  // content has to check existence separately.
  std::string ReadRaw(const std::string& name) const {
    std::ifstream f(FDir / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }

  fs::path FDir;
};

TEST_F(TextFiles, LoadHandlesLineBreaksAndByteOrderMarks) {
  const struct {
    const char* name;
    // A std::string with an explicit length, because the UTF-16 samples contain zero bytes that
    // would end a C string early.
    std::string bytes;
    // CRLF, LF and a lone CR each become one LF, and a last line without a break gains one: a CRLF
    // b loads as two ended lines. An empty file stays empty and counts no lines.
    const char16_t* text;
    Integer lines;
  } cases[] = {
      {"crlf", "a\r\nb", u"a\nb\n", 2},
      {"lf", "a\nb\n", u"a\nb\n", 2},
      {"cr", "a\rb\r", u"a\nb\n", 2},
      {"mixed", "a\r\n\r\nb\rc\n", u"a\n\nb\nc\n", 4},
      {"empty", "", u"", 0},
      {"utf8", "caf\xC3\xA9", u"caf\u00e9\n", 1},
      {"utf8bom",
       "\xEF\xBB\xBF"
       "x\r\ny",
       u"x\ny\n", 2},
      {"utf16le",
       std::string("\xFF\xFE"
                   "a\0\r\0\n\0\xE9\0",
                   10),
       u"a\n\u00e9\n", 2},
      {"utf16be", std::string("\xFE\xFF\0a\0\n\xD8\x3D\xDE\x00", 10), u"a\n\U0001F600\n", 2},
  };
  for (const auto& c : cases) {
    WriteRaw(c.name, c.bytes);
    EXPECT_EQ(LoadStringFromFile(Path(c.name)), c.text) << c.name;
    EXPECT_EQ(LoadFileAsString(Path(c.name)), c.text) << c.name;
    EXPECT_EQ(CountLinesInTextFile(Path(c.name)), c.lines) << c.name;
    TOwned<TStringList> list(LoadFileAsStringList(Path(c.name)));
    EXPECT_EQ(list->GetCount(), c.lines) << c.name;
  }
  EXPECT_EQ(LoadStringFromFile(Path("missing")), u"");
  EXPECT_EQ(CountLinesInTextFile(Path("missing")), 0);
  EXPECT_EQ(LoadStringFromFile(UTF8ToString(FDir.string())), u"");  // a folder loads as nothing
  // The list loaders throw for a missing file, whereas the string loader and the line counter
  // above report it as empty.
  EXPECT_THROW(LoadFileAsStringList(Path("missing")), EFOpenError);
  EXPECT_THROW(LoadFileAsStringListH(Path("missing")), EFOpenError);
  EXPECT_EQ(LoadFileAsStringListH(Path("crlf"))->o()->GetCount(), 2);
}

TEST_F(TextFiles, LoadWithAGivenEncoding) {
  WriteRaw("le", std::string("\xFF\xFE"
                             "h\0i\0",
                             6));
  // Without a byte order mark the given encoding is all that tells the loader these are two
  // characters and not four bytes of text. When a mark is there, it must not show up in the
  // result.
  WriteRaw("le-nobom", std::string("h\0i\0", 4));
  EXPECT_EQ(LoadStringFromFile(Path("le"), seUTF16LE), u"hi\n");
  EXPECT_EQ(LoadStringFromFile(Path("le-nobom"), seUTF16LE), u"hi\n");
  WriteRaw("utf8bom", "\xEF\xBB\xBFok");
  EXPECT_EQ(LoadStringFromFile(Path("utf8bom"), seUTF8), u"ok\n");
  EXPECT_EQ(LoadFileAsStringListH(Path("le-nobom"), seUTF16LE)->o()->Item(0), u"hi");
}

TEST_F(TextFiles, LimitedLoad) {
  WriteRaw("abc", "abcdef");
  // With a limit the text also gets no closing line break, unlike in the full load.
  EXPECT_EQ(LoadStringFromFile(Path("abc"), std::nullopt, 3), u"abc");
  EXPECT_EQ(LoadStringFromFile(Path("abc"), std::nullopt, 100), u"abcdef");
  // No line-break translation in the limited form.
  WriteRaw("crlf", "a\r\nb");
  EXPECT_EQ(LoadStringFromFile(Path("crlf"), std::nullopt, 10), u"a\r\nb");
  WriteRaw("big", std::string(20000, 'x'));
  // A limit of 20000 still returns 8000 characters, so large requests are capped.
  EXPECT_EQ(LoadStringFromFile(Path("big"), std::nullopt, 20000).size(), 8000u);
  // A character the limit cuts in two is left out.
  WriteRaw("utf8",
           "a\xC3\xA9"
           "b");
  // The limit counts bytes: 2 covers the a and half of the two-byte é, and 3 covers both
  // characters whole.
  EXPECT_EQ(LoadStringFromFile(Path("utf8"), std::nullopt, 2), u"a");
  EXPECT_EQ(LoadStringFromFile(Path("utf8"), std::nullopt, 3), u"a\u00e9");
  WriteRaw("emoji", "\xF0\x9F\x98\x80");
  EXPECT_EQ(LoadStringFromFile(Path("emoji"), std::nullopt, 3), u"");
  // The limited form throws for a missing file, where the full load returns an empty string.
  EXPECT_THROW(LoadStringFromFile(Path("missing"), std::nullopt, 3), EFOpenError);
}

TEST_F(TextFiles, SaveWritesUtf8AtomicallyAndCreatesFolders) {
  // Neither new nor deeper exists yet, so the first save has to create both.
  const UnicodeString name = Path("new/deeper/file.txt");
  SaveStringAsFile(name, u"\u00e9");
  EXPECT_EQ(ReadRaw("new/deeper/file.txt"), "\xC3\xA9");
  SaveStringAsFile(name, u"");
  // Needed beside the next check, since ReadRaw gives an empty string for a missing file too.
  EXPECT_TRUE(fs::exists(FDir / "new/deeper/file.txt"));
  EXPECT_EQ(ReadRaw("new/deeper/file.txt"), "");
  // Saving leaves mixed line breaks untouched; only the loader makes them uniform.
  SaveStringAsFile(name, u"line1\nline2\r\n");
  EXPECT_EQ(ReadRaw("new/deeper/file.txt"), "line1\nline2\r\n");
  // Nothing is left behind beside the file.
  EXPECT_FALSE(fs::exists(FDir / "new/deeper/file.txt.tmp"));
  EXPECT_FALSE(fs::exists(FDir / "new/deeper/file.txt.previous"));
  // Exactly one entry in the folder also rules out leftovers under names not listed above.
  EXPECT_EQ(std::distance(fs::directory_iterator(FDir / "new/deeper"), fs::directory_iterator{}), 1);

  // The round trip through the loader.
  SaveStringAsFile(Path("round.txt"), u"x\r\ny");
  EXPECT_EQ(LoadStringFromFile(Path("round.txt")), u"x\ny\n");

  // An existing file keeps its permissions.
  SaveStringAsFile(Path("mode.txt"), u"a");
  fs::permissions(FDir / "mode.txt", fs::perms::owner_read | fs::perms::owner_write);
  SaveStringAsFile(Path("mode.txt"), u"b");
  // A save that puts a new file in place of the old one would lose the owner-only mode unless it
  // carried the permissions over.
  EXPECT_EQ(fs::status(FDir / "mode.txt").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(TextFiles, FailedSaveKeepsTheOldContent) {
  SaveStringAsFile(Path("keep.txt"), u"old");
  // A folder in the way of the temporary file: the save cannot start.
  fs::create_directory(FDir / "keep.txt.tmp");
  // The failure has to come before the existing file is touched, so the old text is still there
  // afterwards.
  EXPECT_THROW(SaveStringAsFile(Path("keep.txt"), u"new"), EFCreateError);
  EXPECT_EQ(ReadRaw("keep.txt"), "old");
  // A file where a folder must be.
  WriteRaw("plainfile", "x");
  EXPECT_THROW(SaveStringAsFile(Path("plainfile/inner.txt"), u"new"), EFCreateError);
  EXPECT_EQ(ReadRaw("plainfile"), "x");
}

TEST_F(TextFiles, ConcurrentSavesLeaveOneWholeVersion) {
  const UnicodeString name = Path("shared.txt");
  // Each version has its own letter and its own length, 50000, 50997 and so on, so mixed or
  // truncated content cannot equal any of them.
  std::vector<UnicodeString> versions;
  for (int t = 0; t < 6; ++t)
    versions.push_back(UnicodeString(50000 + 997 * t, static_cast<char16_t>(u'a' + t)));
  std::vector<std::thread> writers;
  // Each thread writes only its own element, so no lock is needed; the counters are read after the
  // joins.
  std::vector<int> failures(versions.size(), 0);
  for (size_t t = 0; t < versions.size(); ++t) {
    // t is captured by value because the loop changes it while the threads run. The other captures
    // are references to locals that outlive the joins.
    writers.emplace_back([&, t] {
      for (int round = 0; round < 15; ++round) {
        try {
          SaveStringAsFile(name, versions[t]);
        } catch (const std::exception&) {
          ++failures[t];
        }
      }
    });
  }
  for (auto& w : writers) w.join();
  for (int f : failures) EXPECT_EQ(f, 0);
  const std::string content = ReadRaw("shared.txt");
  bool whole = false;
  // Which thread saves last is not fixed, so any one version is right as long as it is complete.
  for (const auto& v : versions) whole = whole || content == U8(v);
  EXPECT_TRUE(whole) << "size " << content.size();
  EXPECT_FALSE(fs::exists(FDir / "shared.txt.previous"));
}

TEST_F(TextFiles, AppendWritesUtf16LittleEndian) {
  const UnicodeString name = Path("append.bin");
  AppendTextToFile(name, u"hi");
  // No byte order mark is written, even at the start of a new file.
  EXPECT_EQ(ReadRaw("append.bin"), std::string("h\0i\0", 4));
  AppendTextToFile(name, u"\u00e9\U0001F600");
  // é adds two bytes and the emoji a surrogate pair of four, D83D DE00 with the low byte first,
  // which makes 4 + 2 + 4 = 10.
  EXPECT_EQ(ReadRaw("append.bin"), std::string("h\0i\0\xE9\0\x3D\xD8\x00\xDE", 10));
  AppendTextToFile(name, u"");
  EXPECT_EQ(ReadRaw("append.bin").size(), 10u);
  // Unlike SaveStringAsFile, appending does not create missing folders.
  EXPECT_THROW(AppendTextToFile(Path("no/such/folder.bin"), u"x"), EFCreateError);
}

TEST_F(TextFiles, StreamsAndNullTerminatedBlocks) {
  const std::string bytes = "skip\xEF\xBB\xBFone\r\ntwo";
  TOwned<TBytesStream> stream(New<TBytesStream>(TBytes(bytes.begin(), bytes.end())));
  // Position 4 is just behind "skip". Loading starts there, not at the beginning, and the byte
  // order mark found at that point is still dropped.
  stream->SetPosition(4);
  EXPECT_EQ(LoadStreamAsString(stream.get()), u"one\ntwo\n");
  try {
    LoadStringFromStream(stream.get(), 10);
    FAIL();
  } catch (const ECritical& e) {
    EXPECT_EQ(e.Message(), u"not implemented .. needs unicode consideration");
  }
}

}  // namespace
}  // namespace zp
