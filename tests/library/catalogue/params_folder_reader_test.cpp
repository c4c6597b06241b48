// The folder reader of the first pass: every file it reads gives the list NVPFil gives for it, while
// the reader moves between folders, comes back to one, meets files that are missing, folders named
// like files and files above any folder, and after the folder it holds open was replaced.
#include "library/catalogue/params_folder_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/base/utf.h"
#include "support/test_env.h"

namespace zp {
namespace {

namespace fs = std::filesystem;

void Write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// What a list holds, with its name and whether it counts as changed.
std::string Shown(TNameValuePairList* list) {
  return StringToUTF8(list->FileName) + (list->Modified ? " modified\n" : "\n") +
         StringToUTF8(list->ToString());
}

TEST(ParamsFolderReader, ReadsEveryFileAsTheListOfThatFile) {
  const fs::path dir = test::MakeTempDir("folder_reader");
  Write(dir / "a/1.params", "Title=One\r\nMD5=11\r\nArtist=A");
  Write(dir / "a/2.params", "\xEF\xBB\xBFTitle=Two\nb=2\n");
  Write(dir / "b/3.params", "Karaoke=true\rTitle=Three\r");
  Write(dir / "4.params", "Title=Top\r\n");
  Write(dir / "a/empty.params", "");
  fs::create_directories(dir / "a/folder.params");
  Write(dir / "big/5.params", "Title=" + std::string(40000, 'x') + "\r\nMD5=55\r\n");
  const char* order[] = {"a/1.params",      "a/2.params",   "b/3.params", "a/missing.params",
                         "a/folder.params", "a/1.params",   "4.params",   "none/6.params",
                         "a/empty.params",  "big/5.params", "b/3.params"};
  TParamsFolderReader reader;
  for (const char* name : order) {
    SCOPED_TRACE(name);
    const UnicodeString file = test::PathText(dir / name);
    auto read = reader.Read(file);
    auto plain = NVPFil(file);
    EXPECT_EQ(Shown(read->o()), Shown(plain->o()));
  }
  auto top = reader.Read(test::PathText(dir / "b/3.params"));
  EXPECT_EQ(top->o()->GetItemEx(u"Title", u""), u"Three");

  // The folder it holds open is replaced by another of the same name: the file there is read.
  fs::remove_all(dir / "b");
  Write(dir / "b/3.params", "Title=Replaced\r\n");
  auto again = reader.Read(test::PathText(dir / "b/3.params"));
  EXPECT_EQ(again->o()->GetItemEx(u"Title", u""), u"Replaced");
  EXPECT_FALSE(again->o()->Modified);
}

}  // namespace
}  // namespace zp
