// Saves of params files gathered and made durable together: nothing is saved before the commit, every
// file ends either as it was or wholly replaced, a failed save is answered with its tag and leaves its
// file and no temporary file behind, and a commit stopped at any step (as by a crash) leaves no file
// torn and answers every save not finished.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/base/exceptions.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/config/name_value_list.h"
#include "foundation/platform/atomic_file.h"
#include "library/catalogue/params_save_batch.h"
#include "support/test_env.h"

namespace zp {
namespace {

namespace fs = std::filesystem;

class ParamsSaveBatchTest : public testing::Test {
 protected:
  void SetUp() override { Dir = test::MakeTempDir("savebatch"); }
  void TearDown() override {
    SetParamsCommitHook(nullptr);
    SetAtomicWriteHook(nullptr);
  }
  // n more files in two folders, file i holding "Old=<i>"; their lists changed to "New=<i>" (not saved).
  void Files(int n) {
    for (int i = static_cast<int>(Paths.size()), end = i + n; i < end; ++i) {
      const fs::path file = Dir / (i % 2 ? "a" : "b") / (std::to_string(i) + ".params");
      test::WriteFileBytes(file, "Old=" + std::to_string(i) + "\n");
      Paths.push_back(file);
      Lists.emplace_back(New<TNameValuePairList>());
      Lists.back()->LoadFromFile(test::PathText(file));
      Lists.back()->Remove(u"Old");
      Lists.back()->Add(u"New", IntToStr(i));
    }
  }
  std::string OldText(size_t i) const { return "Old=" + std::to_string(i) + "\n"; }
  std::string NewText(size_t i) const { return "New=" + std::to_string(i) + "\n"; }
  // Files of the folders that are no params file (temporary files left behind).
  size_t Strays() const {
    size_t n = 0;
    for (const auto& e : fs::recursive_directory_iterator(Dir))
      if (e.is_regular_file() && e.path().extension() != ".params") ++n;
    return n;
  }
  static std::vector<size_t> Tags(const std::vector<TParamsSaveBatch::TFailure>& failures) {
    std::vector<size_t> tags;
    for (const auto& f : failures) tags.push_back(f.Tag);
    return tags;
  }

  fs::path Dir;
  std::vector<fs::path> Paths;
  std::vector<TOwned<TNameValuePairList>> Lists;
};

TEST_F(ParamsSaveBatchTest, NothingIsSavedBeforeTheCommitAndEverythingAfter) {
  Files(5);
  TOwned<TNameValuePairList> unchanged(New<TNameValuePairList>());
  unchanged->LoadFromFile(test::PathText(Paths[0]));
  {
    TParamsSaveBatch batch;
    EXPECT_FALSE(batch.Stage(*unchanged, 99));
    for (size_t i = 0; i < Lists.size(); ++i) EXPECT_TRUE(batch.Stage(*Lists[i], i));
    EXPECT_EQ(batch.Staged(), 5u);
    for (size_t i = 0; i < Paths.size(); ++i) EXPECT_EQ(test::ReadFileBytes(Paths[i]), OldText(i));
    EXPECT_TRUE(batch.Commit().empty());
    EXPECT_EQ(batch.Staged(), 0u);
  }
  for (size_t i = 0; i < Paths.size(); ++i) EXPECT_EQ(test::ReadFileBytes(Paths[i]), NewText(i));
  EXPECT_EQ(Strays(), 0u);

  // A batch that goes without a commit leaves the files as they were and no temporary file.
  Files(2);
  {
    TParamsSaveBatch batch;
    batch.Stage(*Lists[5], 5);
    batch.Stage(*Lists[6], 6);
  }
  EXPECT_EQ(test::ReadFileBytes(Paths[5]), OldText(5));
  EXPECT_EQ(Strays(), 0u);
}

TEST_F(ParamsSaveBatchTest, FailedSavesAreAnsweredAndLeaveTheirFiles) {
  Files(4);
  TParamsSaveBatch batch;
  // A full disk while the text is written: raised at once, as the list's own save raises.
  const std::string full = Paths[1].string();
  SetAtomicWriteHook([&](std::string_view temp, size_t) { return temp.substr(0, full.size()) != full; });
  EXPECT_EQ(test::MessageOf([&] {
              batch.Stage(*Lists[1], 1);
            }).find(u"EWriteError: Unable to write \"" + test::PathText(Paths[1]) + u"\""),
            0u);
  SetAtomicWriteHook(nullptr);
  for (size_t i : {0, 2, 3}) batch.Stage(*Lists[i], i);
  // A file that cannot be replaced (a folder of that name now stands there): its save alone fails.
  fs::remove(Paths[2]);
  fs::create_directories(Paths[2] / "inside");
  const auto failures = batch.Commit();
  ASSERT_EQ(Tags(failures), std::vector<size_t>{2});
  EXPECT_EQ(failures[0].Reason.find(u"Unable to replace \"" + test::PathText(Paths[2]) + u"\""), 0u);
  EXPECT_EQ(test::ReadFileBytes(Paths[0]), NewText(0));
  EXPECT_EQ(test::ReadFileBytes(Paths[1]), OldText(1));
  EXPECT_TRUE(fs::is_directory(Paths[2]));
  EXPECT_EQ(test::ReadFileBytes(Paths[3]), NewText(3));
  EXPECT_EQ(Strays(), 0u);
}

// A commit stopped before each step of each file: every file is its old text or its whole new text,
// renamed ones only after every text of the batch was synced, and every save not finished is answered.
TEST_F(ParamsSaveBatchTest, ACommitStoppedAtAnyStepLeavesNoFileTorn) {
  struct TCase {
    TParamsCommitStep Step;
    int Nth;         // stop before the nth step of that kind (0 = the first)
    size_t Renamed;  // files holding their new text afterwards
  };
  const TCase cases[] = {
      {pcsSyncTemp, 0, 0}, {pcsSyncTemp, 3, 0},   {pcsRename, 0, 0},
      {pcsRename, 2, 2},   {pcsSyncFolder, 0, 4}, {pcsSyncFolder, 1, 4},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "step " << c.Step << " #" << c.Nth);
    Paths.clear();
    Lists.clear();
    fs::remove_all(Dir);
    Files(4);
    std::vector<TParamsCommitStep> seen;
    int count = 0;
    SetParamsCommitHook([&](TParamsCommitStep step, const std::string&) {
      seen.push_back(step);
      return step != c.Step || count++ != c.Nth;
    });
    TParamsSaveBatch batch;
    for (size_t i = 0; i < Lists.size(); ++i) batch.Stage(*Lists[i], i);
    const auto failures = batch.Commit();
    EXPECT_EQ(Tags(failures), (std::vector<size_t>{0, 1, 2, 3}));
    // The steps come in order: every sync of a text, then the renames, then the folders.
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    size_t renamed = 0;
    for (size_t i = 0; i < Paths.size(); ++i) {
      const std::string text = test::ReadFileBytes(Paths[i]);
      EXPECT_TRUE(text == OldText(i) || text == NewText(i)) << text;
      renamed += text == NewText(i) ? 1 : 0;
    }
    EXPECT_EQ(renamed, c.Renamed);
  }
  // Without the stop the same batch commits whole.
  SetParamsCommitHook(nullptr);
  TParamsSaveBatch batch;
  for (size_t i = 0; i < Lists.size(); ++i) batch.Stage(*Lists[i], i);
  EXPECT_TRUE(batch.Commit().empty());
  for (size_t i = 0; i < Paths.size(); ++i) EXPECT_EQ(test::ReadFileBytes(Paths[i]), NewText(i));
}

}  // namespace
}  // namespace zp
