#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "foundation/base/exceptions.h"
#include "foundation/base/utf.h"
#include "foundation/platform/paths.h"
#include "support/test_env.h"

namespace zp {
namespace {

std::string Read(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}
void Write(const std::filesystem::path& p, const std::string& s) {
  std::ofstream(p, std::ios::binary) << s;
}
using test::PathText;

TEST(Paths, SeparatorRoutines) {
  EXPECT_EQ(Slash(u"", u"\\"), u"");
  EXPECT_EQ(Slash(u"a\\b"), u"a/b/");
  EXPECT_EQ(Slash(u"a/b/", u"\\"), u"a\\b\\");
  EXPECT_EQ(Slash(u"x/y", u"."), u"x.y.");
  EXPECT_EQ(UnSlash(u"a/b//"), u"a/b/");
  EXPECT_EQ(UnSlash(u""), u"");
  EXPECT_EQ(ComplyFilePath(u"a/b\\c", u"x"), u"axb\\c");
  EXPECT_EQ(WinSlash(u"a/b"), u"a\\b");
  EXPECT_EQ(DbPath(u"/m/a"), u"\\m\\a");
  EXPECT_EQ(NP(u"\\m\\a"), u"/m/a");
  EXPECT_TRUE(IsRelative(u""));
  EXPECT_FALSE(IsRelative(u"/tmp"));
  EXPECT_TRUE(IsRelative(u"tmp/x"));
  EXPECT_EQ(ExtractFileNamePart(u"/x/song.final.mp3"), u"song");
  EXPECT_EQ(ExtractFileNamePart(u"/x/.hidden"), u"hidden");
  EXPECT_EQ(ExtractFileNamePart(u"/x/noext"), u"noext");
  EXPECT_EQ(ChangeFileExt(u"/a.b/prog", u".log"), u"/a.b/prog.log");
  EXPECT_EQ(ChangeFileExt(u"/a/prog.exe", u".log"), u"/a/prog.log");
}

TEST(Paths, ResolveKeepsAbsolutePaths) {
  EXPECT_EQ(ResolveFileName(u"C:\\x"), u"C:\\x");
  EXPECT_EQ(ResolveFileName(u"\\\\server\\share"), u"\\\\server\\share");
  EXPECT_EQ(ResolveFileName(u"/media/clip.mp4"), u"/media/clip.mp4");
  EXPECT_EQ(ResolveFileName(u"clip.mp4"), DLLPath() + u"clip.mp4");

  EXPECT_EQ(ResolveRelativePath(u"/a/b/../c/./d"), u"/a/c/d");
  EXPECT_EQ(ResolveRelativePath(u"C:\\a\\..\\b"), u"C:\\b");
  const UnicodeString cwd = UTF8ToString(std::filesystem::current_path().string());
  EXPECT_EQ(ResolveRelativePath(u"x/../y"), cwd + u"/y");
  EXPECT_EQ(ResolveRelativePath(u"/.."), u"/");
}

TEST(Paths, FoldersFollowXdg) {
  const UnicodeString home = Slash(UTF8ToString(std::getenv("HOME")));
  EXPECT_EQ(GetHomeRoot(), home);
  const UnicodeString data = AppDataPath();
  EXPECT_EQ(data, Slash(UTF8ToString(std::getenv("XDG_DATA_HOME"))) + ExtractFileName(DLLName()) + u"/");
  EXPECT_TRUE(DirectoryExists(data));
  EXPECT_EQ(GetWriteablePath(), home + u"Documents/");
  EXPECT_EQ(GetTempPath(), Slash(UTF8ToString(std::getenv("TMPDIR"))));

  // user-dirs.dirs names the documents and downloads folders.
  const auto cfg = std::filesystem::path(std::getenv("XDG_CONFIG_HOME"));
  Write(cfg / "user-dirs.dirs",
        "# comment\nXDG_DOCUMENTS_DIR=\"$HOME/Docs\"\nXDG_DOWNLOAD_DIR=\"/srv/dl\"\n");
  EXPECT_EQ(GetWriteablePath(), home + u"Docs/");
  EXPECT_EQ(GetDownloadsFolder(), u"/srv/dl/");
  std::filesystem::remove(cfg / "user-dirs.dirs");
  EXPECT_EQ(FindDeployedFile(u"missing.txt"), u"");

  const UnicodeString a = GetUniqueTempPath(), b = GetUniqueTempPath();
  EXPECT_EQ(a.rfind(GetUniqueTempBase(), 0), 0u);
  const Int64 na = std::stoll(StringToUTF8(a.substr(GetUniqueTempBase().size())), nullptr, 16);
  const Int64 nb = std::stoll(StringToUTF8(b.substr(GetUniqueTempBase().size())), nullptr, 16);
  EXPECT_EQ(nb, na + 1);
  EXPECT_THROW(GetSystemDir(true), ECritical);
}

TEST(Paths, RenameNeverLosesTheTarget) {
  const auto dir = test::MakeTempDir("rename");
  Write(dir / "a", "A");
  Write(dir / "b", "B");
  // A missing source leaves the existing target alone.
  EXPECT_FALSE(RenameFile_Verify(PathText(dir / "missing"), PathText(dir / "b")));
  EXPECT_EQ(Read(dir / "b"), "B");
  EXPECT_TRUE(RenameFile_Verify(PathText(dir / "a"), PathText(dir / "b")));
  EXPECT_EQ(Read(dir / "b"), "A");
  EXPECT_FALSE(std::filesystem::exists(dir / "a"));
  // A change of letter case is a real rename here.
  EXPECT_TRUE(RenameFile_Verify(PathText(dir / "b"), PathText(dir / "B")));
  EXPECT_TRUE(std::filesystem::exists(dir / "B"));
  EXPECT_FALSE(std::filesystem::exists(dir / "b"));
  EXPECT_TRUE(RenameFile_Verify(PathText(dir / "B"), PathText(dir / "B")));
}

TEST(Paths, CopyAndWholeFileRoutines) {
  const auto dir = test::MakeTempDir("copy");
  Write(dir / "src", "payload");
  Write(dir / "dst", "old");
  // A missing source raises and keeps the old target.
  EXPECT_THROW(CopyFile(PathText(dir / "nope"), PathText(dir / "dst")), EFOpenError);
  EXPECT_EQ(Read(dir / "dst"), "old");
  // A copy onto itself is refused and the file survives.
  EXPECT_THROW(CopyFile(PathText(dir / "src"), PathText(dir / "src")), EFCreateError);
  EXPECT_EQ(Read(dir / "src"), "payload");
  CopyFile(PathText(dir / "src"), PathText(dir / "dst"));
  EXPECT_EQ(Read(dir / "dst"), "payload");
  EXPECT_FALSE(std::filesystem::exists(dir / "dst.tmp"));

  std::string big(200000, 'x');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  const UnicodeString deep = PathText(dir / "sub" / "deeper" / "blob");
  SaveMemoryAsFile(big.data(), static_cast<Int64>(big.size()), deep);
  std::string back(big.size(), '\0');
  LoadFileIntoMemory(back.data(), static_cast<Int64>(back.size()), deep);
  EXPECT_EQ(back, big);
  std::string tooMuch(big.size() + 1, '\0');
  EXPECT_THROW(LoadFileIntoMemory(tooMuch.data(), static_cast<Int64>(tooMuch.size()), deep),
               EBetterException);
  EXPECT_THROW(SaveMemoryAsFile(nullptr, 1, deep), EBetterException);

  EXPECT_TRUE(FileExistsEx(deep));
  // IsFile: true for an existing file; otherwise true exactly when the name's folder part is not an
  // existing folder (a name under a missing folder, a bare name), false for a folder or a missing name
  // in an existing folder.
  const std::pair<UnicodeString, bool> isFile[] = {{deep, true},
                                                   {PathText(dir / "not-there"), false},
                                                   {PathText(dir / "sub"), false},
                                                   {PathText(dir / "no-folder" / "x"), true},
                                                   {u"zp-no-such-file-here", true}};
  for (const auto& [name, want] : isFile) EXPECT_EQ(IsFile(name), want) << StringToUTF8(name);
  EXPECT_FALSE(FileExistsEx(PathText(dir / "no-folder" / "x")));
  EXPECT_TRUE(WaitForReadable(deep, 0));
  EXPECT_TRUE(WaitForWritable(deep, 0));
  DeleteFile(deep);
  EXPECT_FALSE(FileExistsEx(deep));
  EXPECT_THROW(FileCreateX(deep, 0, 0, 0), ECritical);
}

}  // namespace
}  // namespace zp
