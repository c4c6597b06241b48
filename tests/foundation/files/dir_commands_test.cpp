// Background listings on the "DirCommands" processor and the copy-folder command, on real temporary
// trees.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "foundation/files/dir_commands.h"
#include "foundation/files/folder_operations.h"
#include "foundation/base/utf.h"
#include "foundation/base/tick_count.h"
#include "support/test_env.h"

namespace zp {
namespace {

namespace fs = std::filesystem;

using test::PathText;
using test::ReadFileBytes;
using test::WriteFileBytes;

std::vector<UnicodeString> Names(const TFileInfoList& l) {
  std::vector<UnicodeString> out;
  for (const auto& f : l) out.push_back(f->GetName());
  return out;
}

// More files than one batch of a pass holds, so that a background pass merges several times.
class BackgroundListing : public ::testing::Test {
 protected:
  static constexpr LongInt kFiles = 8200;
  static void SetUpTestSuite() {
    Root = test::MakeTempDir("bglist");
    for (LongInt i = 0; i < kFiles; ++i) std::ofstream(Root / ("f" + std::to_string(i) + ".dat"));
    for (const char* d : {"d1", "d2", "d3"}) fs::create_directories(Root / d);
  }
  static IPtr<IHolder<TDirectory>> AsyncListing(bool sorted) {
    auto d = TDirectory::CreateH(PathText(Root), u"*", 0, 0, false, sorted);
    d->o()->SetAsync(true);
    return d;
  }
  static inline fs::path Root;
};

TEST_F(BackgroundListing, SameResultAsSyncAndReadersWaitForTheEnd) {
  auto sync = TDirectory::CreateH(PathText(Root), u"*", 0, 0, false, true);
  ASSERT_EQ(sync->o()->GetFileCount(), kFiles);
  auto d = AsyncListing(true);
  TDirectory* l = d->o();
  // While the test holds the listing's lock the background pass cannot merge anything, so a reader
  // that needs the whole result must still be waiting when the lock is let go.
  l->Lock();
  l->Refresh();
  EXPECT_TRUE(l->GetRefreshing());
  std::atomic<LongInt> count{-1};
  std::thread reader([&] { count = l->GetFileCount(); });
  Sleep(20);
  EXPECT_EQ(count.load(), -1);
  l->Unlock();
  reader.join();
  EXPECT_EQ(count.load(), kFiles);
  EXPECT_FALSE(l->GetRefreshing());
  EXPECT_EQ(Names(l->Files), Names(sync->o()->Files));
  EXPECT_EQ(Names(l->Folders), Names(sync->o()->Folders));
  EXPECT_TRUE(l->HasFile(u"F100.DAT"));
  ASSERT_NE(DirCommands.load(), nullptr);
  EXPECT_EQ(DirCommands.load()->GetName(), u"DirCommands");
  ASSERT_NE(l->GetThr(), nullptr);
  EXPECT_EQ(l->GetThr()->GetProcessor(), DirCommands.load());
}

TEST_F(BackgroundListing, CursorsFollowAnUnsortedRefreshToItsEnd) {
  TOwned<TDirectory> l(TDirectory::CreateFromRemote());
  l->SetPath(PathText(Root));
  l->SetFileSpec(u"*");
  l->SetAsync(true);
  l->Refresh();
  std::set<UnicodeString> files, folders;
  LongInt reads = 0;
  TFileInfoPtr fi;
  while (l->GetNextFile(fi)) {
    files.insert(fi->GetName());
    ++reads;
  }
  while (l->GetNextFolder(fi)) folders.insert(fi->GetName());
  EXPECT_EQ(reads, kFiles);
  EXPECT_EQ(static_cast<LongInt>(files.size()), kFiles);
  EXPECT_EQ(folders, (std::set<UnicodeString>{u"d1", u"d2", u"d3"}));
}

// Refreshes started while earlier ones run: the earlier commands go to the garbage processor (the leak
// check sees any that is never freed) and the listing ends with one complete result.
TEST_F(BackgroundListing, NewRefreshSupersedesTheRunningOne) {
  auto sync = TDirectory::CreateH(PathText(Root), u"*", 0, 0, false, true);
  for (bool sorted : {true, false}) {
    SCOPED_TRACE(sorted);
    auto d = AsyncListing(sorted);
    // A record read before the background passes stays valid while they replace the lists.
    const TFileInfoPtr held = d->o()->GetFile(0);
    const UnicodeString heldName = held->GetName();
    for (int i = 0; i < 5; ++i) d->o()->Refresh();
    EXPECT_EQ(d->o()->GetFileCount(), kFiles);
    EXPECT_EQ(held->GetName(), heldName);
    EXPECT_EQ(d->o()->GetFolderCount(), 3);
    if (sorted) {
      EXPECT_EQ(Names(d->o()->Files), Names(sync->o()->Files));
    } else {
      const auto names = Names(d->o()->Files);
      EXPECT_EQ(std::set<UnicodeString>(names.begin(), names.end()).size(), static_cast<size_t>(kFiles));
    }
  }
}

TEST_F(BackgroundListing, FreedWhileRefreshing) {
  for (int i = 0; i < 4; ++i) {
    auto d = AsyncListing(i % 2 == 0);
    d->o()->Refresh();
    if (i == 3) d->o()->Refresh();
  }
  // A listing freed by another thread while its refresh is held up waits for it, then goes.
  auto d = AsyncListing(false);
  TDirectory* l = d->o();
  l->Lock();
  l->Refresh();
  std::atomic<bool> freed{false};
  std::thread freer([&] {
    d = nullptr;
    freed = true;
  });
  Sleep(20);
  EXPECT_FALSE(freed.load());
  l->Unlock();
  freer.join();
  EXPECT_TRUE(freed.load());
}

TEST(CopyFolderCommand, CopiesTreeWithSpecAndRaisesFailureAfterFreeing) {
  const auto src = test::MakeTempDir("csrc");
  WriteFileBytes(src / "a.mp3", "a");
  WriteFileBytes(src / "n.txt", "n");
  WriteFileBytes(src / "x" / "b.mp3", "b");
  WriteFileBytes(src / "x" / "y" / "c.mp3", "c");
  fs::create_directories(src / "empty");
  const auto dst = test::MakeTempDir("cdst");

  Tcmd_CopyFolder* c = BeginCopyFolder(PathText(src), PathText(dst), u"*.mp3");
  EXPECT_EQ(c->GetCPUExpense(), 0.0f);
  EndCopyFolder(c);
  EXPECT_EQ(ReadFileBytes(dst / "a.mp3"), "a");
  EXPECT_EQ(ReadFileBytes(dst / "x" / "b.mp3"), "b");
  EXPECT_EQ(ReadFileBytes(dst / "x" / "y" / "c.mp3"), "c");
  EXPECT_FALSE(fs::exists(dst / "n.txt"));
  EXPECT_TRUE(fs::is_directory(dst / "empty"));

  TOwned<Tcmd_CopyFolder> fresh(New<Tcmd_CopyFolder>());
  EXPECT_EQ(fresh->FileSpec, u"*.*");

  // A target inside the source: the copy does not descend into what it made.
  CopyFolder(PathText(src / "x"), PathText(src / "x" / "backup"), u"*.*");
  EXPECT_EQ(ReadFileBytes(src / "x" / "backup" / "b.mp3"), "b");
  EXPECT_EQ(ReadFileBytes(src / "x" / "backup" / "y" / "c.mp3"), "c");
  EXPECT_FALSE(fs::exists(src / "x" / "backup" / "backup"));

  // A file that cannot be written (its temporary name is taken by a folder) fails the command; the
  // failure reaches the caller after the command was freed, and the target's file is kept.
  const auto bad = test::MakeTempDir("cbad");
  WriteFileBytes(bad / "a.mp3", "old");
  fs::create_directories(bad / "a.mp3.tmp");
  Tcmd_CopyFolder* f = BeginCopyFolder(PathText(src), PathText(bad), u"*.mp3");
  try {
    EndCopyFolder(f);
    ADD_FAILURE() << "no failure raised";
  } catch (const ECommandException& e) {
    EXPECT_NE(e.Message().find(u"a.mp3.tmp"), UnicodeString::npos) << StringToUTF8(e.Message());
  }
  EXPECT_FALSE(IsLiveObject(f));
  EXPECT_EQ(ReadFileBytes(bad / "a.mp3"), "old");
}

TEST(CopyFolderCommand, EndCopyFolderWaitsForEveryCommandOfAProcessor) {
  const auto src = test::MakeTempDir("psrc");
  WriteFileBytes(src / "one.txt", "1");
  WriteFileBytes(src / "sub" / "two.txt", "2");
  TOwned<TCommandProcessor> p(New<TCommandProcessor>(nullptr, u"copies"));
  std::vector<fs::path> targets;
  for (int i = 0; i < 3; ++i) {
    targets.push_back(test::MakeTempDir("pdst"));
    auto* c = New<Tcmd_CopyFolder>();
    c->SourceFolder = PathText(src);
    c->TargetFolder = PathText(targets.back());
    c->SetOwnedByProcessor(true);
    c->Start(p.get());
  }
  EndCopyFolder(p.get());
  EXPECT_EQ(p->GetCommandCount(), 0);
  for (const auto& t : targets) {
    EXPECT_EQ(ReadFileBytes(t / "one.txt"), "1");
    EXPECT_EQ(ReadFileBytes(t / "sub" / "two.txt"), "2");
  }
}

}  // namespace
}  // namespace zp
