// A first catalogue load killed (SIGKILL, a real process) in the middle of its saves leaves every
// metadata file whole or absent, and the next load completes the catalogue from there.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "foundation/platform/process.h"
#include "foundation/strings/validation.h"
#include "catalogue_media.h"

namespace zp {
namespace {

using namespace test;

constexpr int kMedia = 12;

struct TFirstLoad {
  fs::path Dir = MakeTempDir("firstload");
  fs::path Karaoke = Dir / "Karaoke";
  std::map<std::string, std::string> Checksums;  // media file -> its MD5
  std::set<std::string> CreationTexts;           // each file's text as the walk writes it

  TFirstLoad() {
    for (int i = 0; i < kMedia; ++i) {
      const fs::path cdg = Karaoke / (i % 2 ? "Disc A" : "Disc B") / ("Song " + std::to_string(i) + ".cdg");
      MakeCdg(cdg, static_cast<unsigned>(i));
      Checksums[cdg.string()] = StringToUTF8(MD5File(U(cdg)));
      CreationTexts.insert(StringToUTF8(
          NewParamsFileText(U(Karaoke) + u"/", false, U(cdg), U(fs::relative(cdg, Karaoke)), 0)));
    }
  }
  // Runs the helper on a metadata folder of its own; answers its raw wait status.
  int Run(const std::string& name, const std::vector<std::string>& point = {}) const {
    TProcess helper;
    helper.Executable = ZELTO_CATALOGUE_LOAD_HELPER;
    helper.Arguments = {Karaoke.string() + "/", (Dir / name).string() + "/",
                        (Dir / (name + ".settings")).string()};
    helper.Arguments.insert(helper.Arguments.end(), point.begin(), point.end());
    helper.Start();
    return helper.WaitForExit();
  }
  // What is wrong with the metadata files of a folder: a file that is neither a whole text the walk
  // wrote nor a whole text of a later level, or (complete) a medium without exactly one file at level
  // 50. Empty when nothing is.
  std::vector<std::string> Faults(const std::string& name, bool complete) const {
    std::vector<std::string> faults;
    std::map<std::string, int> level50;
    for (const fs::path& f : MetadataFiles(Dir / name, ".params")) {
      const std::string text = ReadFileBytes(f);
      if (CreationTexts.count(text)) {
        if (complete) faults.push_back(f.filename().string() + " stayed at level 0");
        continue;
      }
      const std::string media = Key(f, u"FullFileName"), level = Key(f, u"ExamineLevel");
      const bool whole = text.size() > 0 && text.back() == '\n' && Checksums.count(media) &&
                         Key(f, u"MD5") == Checksums.at(media) && !Key(f, u"Title").empty() &&
                         !Key(f, u"RelativeFileName").empty() && (level == "20" || level == "50");
      if (!whole) faults.push_back(f.filename().string() + " is torn: " + text);
      if (whole && level == "50") ++level50[media];
    }
    if (complete)
      for (const auto& [media, sum] : Checksums)
        if (level50[media] != 1)
          faults.push_back(media + " has " + std::to_string(level50[media]) + " files at 50");
    return faults;
  }
};

TEST(FirstLoadCrash, KilledInTheMiddleEveryMetadataFileIsWholeOrAbsentAndTheNextLoadCompletes) {
  const TFirstLoad load;
  ASSERT_EQ(load.Run("clean"), 0);
  EXPECT_EQ(load.Faults("clean", true), std::vector<std::string>());
  // The walk saves the 12 new files (renames 1 to 12), pass 1 saves them at level 20 (13 to 24) and
  // pass 2 at level 50 (25 to 36); each batch syncs its files, renames them, then syncs their folders.
  const std::vector<std::vector<std::string>> points = {
      {"write", "6"},    // the walk writing its temporary files
      {"sync", "6"},     // the walk's commit syncing them
      {"rename", "7"},   // half of the walk's files in place
      {"folder", "1"},   // all of them renamed, their folder not synced yet
      {"rename", "19"},  // pass 1 half way through its commit
      {"rename", "31"},  // pass 2 half way through its commit
  };
  for (size_t i = 0; i < points.size(); ++i) {
    const std::string name = "killed" + std::to_string(i), where = points[i][0] + " " + points[i][1];
    ASSERT_EQ(load.Run(name, points[i]), SignalKill) << where << ": the point was not reached";
    EXPECT_EQ(load.Faults(name, false), std::vector<std::string>()) << where;
    ASSERT_EQ(load.Run(name), 0) << where;
    EXPECT_EQ(load.Faults(name, true), std::vector<std::string>()) << where;
  }
}

}  // namespace
}  // namespace zp
