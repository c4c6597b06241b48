// The listing of metadata files: every file of the extension below the folder, in the order of full paths
// with ASCII case ignored, over layouts whose top entries are prefixes of each other, differ only in
// letter case, are files beside folders of the same stem, or link back to a folder above; with a filter,
// only the files it keeps, the others counted.
#include "library/catalogue/params_listing.h"

#include <gtest/gtest.h>
#include <strings.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/base/utf.h"
#include "support/test_env.h"

namespace zp {
namespace {

namespace fs = std::filesystem;

void Touch(const fs::path& p) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << "Title=x\r\n";
}

// The listed files, below root.
std::vector<std::string> Listed(const fs::path& root, const TListingFilter& keep = nullptr,
                                LongInt* dropped = nullptr) {
  std::vector<std::string> out;
  const std::shared_ptr<TFileInfoList> list =
      ListMetadataFiles(test::PathText(root), ".params", keep, dropped);
  for (const TFileInfoPtr& f : *list)
    out.push_back(StringToUTF8(f->FullName).substr(root.string().size() + 1));
  return out;
}

TEST(ParamsListing, ListsEveryFileOfTheExtensionInCaseBlindPathOrder) {
  struct Case {
    const char* What;
    std::vector<std::string> Files;
    std::vector<std::string> Expected;
  };
  const Case cases[] = {
      {"folders whose names are prefixes of each other, and a file at the top",
       {"9.params", "2000/2000.params", "10000/10000.params", "1000/1001.params", "0/5.params"},
       {"0/5.params", "1000/1001.params", "10000/10000.params", "2000/2000.params", "9.params"}},
      {"folders whose names differ only in letter case: their files interleave",
       {"Abc/b.params", "abc/a.params", "abc/c.params", "ABD.params"},
       {"abc/a.params", "Abc/b.params", "abc/c.params", "ABD.params"}},
      {"a file beside folders of its stem, nested folders, the extension in capitals, other files",
       {"x/z.PARAMS", "x/deep/w.params", "x.params.d/y.params", "x.params", "x/skip.txt", "x/params"},
       {"x.params", "x.params.d/y.params", "x/deep/w.params", "x/z.PARAMS"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const fs::path root = test::MakeTempDir("listing");
    for (const std::string& f : c.Files) Touch(root / f);
    EXPECT_EQ(Listed(root), c.Expected);
  }

  // Links: one back to the top is not followed, one to a file counts as that file, a dangling one is
  // left out.
  const fs::path root = test::MakeTempDir("listing");
  Touch(root / "a" / "1.params");
  fs::create_directory_symlink(root, root / "a" / "loop");
  fs::create_symlink(root / "a" / "1.params", root / "b.params");
  fs::create_symlink(root / "nowhere.params", root / "c.params");
  EXPECT_EQ(Listed(root), (std::vector<std::string>{"a/1.params", "b.params"}));

  // Many folders of a few files each, walked at once, in the order of one sort over all paths.
  const fs::path many = test::MakeTempDir("listing");
  std::vector<std::string> all;
  for (int d = 0; d < 40; ++d)
    for (int f = 0; f < 3; ++f) {
      const std::string name = std::to_string(d * 250) + "/" + std::to_string(f * 7 + d) + ".params";
      Touch(many / name);
      all.push_back(name);
    }
  std::sort(all.begin(), all.end(), [](const std::string& x, const std::string& y) {
    return ::strcasecmp(x.c_str(), y.c_str()) < 0;
  });
  EXPECT_EQ(Listed(many), all);
}

TEST(ParamsListing, AFilterKeepsItsFilesInOrderAndCountsTheOthers) {
  const fs::path root = test::MakeTempDir("listing");
  for (const char* f :
       {"1/keep1.params", "1/drop.params", "2/keep2.params", "drop2.params", "2/keep0.params"})
    Touch(root / f);
  LongInt dropped = -1;
  const auto keep = [](const UnicodeString& name) { return name.find(u"keep") != UnicodeString::npos; };
  EXPECT_EQ(Listed(root, keep, &dropped),
            (std::vector<std::string>{"1/keep1.params", "2/keep0.params", "2/keep2.params"}));
  EXPECT_EQ(dropped, 2);

  // A folder that is not there lists nothing.
  dropped = -1;
  EXPECT_TRUE(Listed(root / "absent", keep, &dropped).empty());
  EXPECT_EQ(dropped, 0);
}

// A listing given the last one's kept subfolders lists what a fresh listing lists after every change:
// files added, removed in a nested folder, a folder replaced by another with the same time, a link
// whose target became a folder, a change whose folder time was set back when that time was not well
// before the listing (here ahead of the clock), and another filter.
TEST(ParamsListing, AListingKeptForTheNextListsWhatAFreshOneLists) {
  const fs::path root = test::MakeTempDir("listing_kept");
  for (const char* f : {"0/1.params", "0/2.params", "1000/1001.params", "1000/deep/1500.params",
                        "2000/2001.params", "3000/3001.params"})
    Touch(root / f);
  Touch(root / "target.params");
  fs::create_symlink(root / "target.params", root / "3000/link.params");
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (const char* d : {"0", "1000", "1000/deep", "2000", "3000"}) fs::last_write_time(root / d, old);
  TListingKept kept;
  LongInt dropped = 0, keptDropped = 0;
  const auto keep = [](const UnicodeString& name) { return name.find(u"drop") == UnicodeString::npos; };
  auto listedKept = [&](const std::string& filterKey, const TListingFilter& filter) {
    std::vector<std::string> out;
    const auto list =
        ListMetadataFiles(test::PathText(root), ".params", filter, &keptDropped, kept, filterKey);
    for (const TFileInfoPtr& f : *list)
      out.push_back(StringToUTF8(f->FullName).substr(root.string().size() + 1));
    return out;
  };
  auto check = [&](const char* what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(listedKept("drop", keep), Listed(root, keep, &dropped));
    EXPECT_EQ(keptDropped, dropped);
  };
  check("first");
  check("unchanged");
  Touch(root / "0/3.params");
  Touch(root / "0/4drop.params");
  check("files added");
  fs::remove(root / "1000/deep/1500.params");
  fs::last_write_time(root / "1000", old);
  check("a file removed in a nested folder");
  fs::create_directories(root / "new2000");
  Touch(root / "new2000/2002.params");
  fs::last_write_time(root / "new2000", old);
  fs::remove_all(root / "2000");
  fs::rename(root / "new2000", root / "2000");
  fs::last_write_time(root, old);
  check("a folder replaced by another with the same time");
  fs::remove(root / "target.params");
  fs::create_directories(root / "target.params");
  check("a link whose target became a folder");
  const auto ahead = fs::file_time_type::clock::now() + std::chrono::hours(1);
  fs::last_write_time(root / "0", ahead);
  check("a folder whose time is ahead");
  Touch(root / "0/5.params");
  fs::last_write_time(root / "0", ahead);
  check("a file added there, the time set back");
  SCOPED_TRACE("another filter");
  EXPECT_EQ(listedKept("all", nullptr), Listed(root));
}

}  // namespace
}  // namespace zp
