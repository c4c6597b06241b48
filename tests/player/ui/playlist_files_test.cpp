// Playlist files of the main window: saving the setlist (in the background, replacing the file whole),
// loading it back (appending, lines made absolute against the metadata folder), the File menu's dialogs,
// the default playlist and the shuffle, on the real window with the deck controller's queue positions.
#include <gtest/gtest-spi.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <future>

#include "foundation/platform/atomic_file.h"
#include "main_window_fixture.h"

namespace zp::test {
namespace {

class PlaylistFilesTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    if (IsSkipped()) return;
    Dir = MakeTempDir("playlists");
    Decks_->Ctl->SetMediaPathBase(PathText(Dir));
    Meta = Decks_->Ctl->MetaPathBase();
    std::filesystem::create_directories(StringToUTF8(Meta));
    W = Make();
  }
  void TearDown() override {
    SetAtomicWriteHook(nullptr);
    MainWindowTest::TearDown();
  }
  // The setlist's playlist entries, in order.
  std::vector<UnicodeString> Entries() const {
    std::vector<UnicodeString> out;
    for (NativeInt i = 0; i < W->vlvQueue->GetItemCount(); ++i)
      out.push_back(TDJSongQueueModel::PlaylistEntry(W->vlvQueue->GetItem(i)));
    return out;
  }
  std::vector<UnicodeString> Captions() const {
    std::vector<UnicodeString> out;
    for (NativeInt i = 0; i < W->vlvQueue->GetItemCount(); ++i)
      out.push_back(W->vlvQueue->GetItem(i)->GetCaption());
    return out;
  }
  void Add(std::initializer_list<const char16_t*> names) {
    for (const char16_t* n : names) W->QueueShit(Meta + n, true);
    W->SyncQueue();
  }
  // Waits until the save lane has written and finished. A cancelled background processor ends the
  // saves unrun, which would empty the lane as well.
  void WaitForSaves() {
    ASSERT_FALSE(BGCmd()->GetCancelled()) << "the background processor drops the saves";
    ASSERT_TRUE(Pump([&] { return W->CountLaneQueue(u"SavePlaylist") == 0; })) << LogTail();
  }
  std::string FileText(const UnicodeString& f) const { return ReadFileBytes(StringToUTF8(f)); }

  std::filesystem::path Dir;
  UnicodeString Meta;
  TfrmZUZIzidaVuvid* W = nullptr;
};

TEST_F(PlaylistFilesTest, ThreeItemsSaveAsThreeAbsoluteLinesAndLoadBackInTheSameOrder) {
  Add({u"b.params", u"a.params", u"c.params"});
  const UnicodeString file = PathText(Dir / "three.radizuzudev");
  W->SavePlaylist(file);
  WaitForSaves();
  EXPECT_EQ(FileText(file), StringToUTF8(Meta + u"b.params\n" + Meta + u"a.params\n" + Meta + u"c.params\n"));
  // No temporary file is left beside it.
  size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(Dir)) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1u);

  W->Free();
  W = Make();
  W->LoadPlaylist(file);
  EXPECT_EQ(Entries(),
            (std::vector<UnicodeString>{Meta + u"b.params", Meta + u"a.params", Meta + u"c.params"}));
  EXPECT_EQ(Captions(), (std::vector<UnicodeString>{u"b.params", u"a.params", u"c.params"}));
  EXPECT_EQ(W->CurrentPlaylistFile, file);
  EXPECT_TRUE(W->tmCombqueue->Enabled());
  // The light-show service's copy follows the captions.
  EXPECT_EQ(LSD()->Queue->GetCount(), 3);
  EXPECT_EQ(LSD()->Queue->Item(1), u"a.params");
  // Loaded into an empty setlist, the file keeps the same content.
  WaitForSaves();
  EXPECT_EQ(FileText(file), StringToUTF8(Meta + u"b.params\n" + Meta + u"a.params\n" + Meta + u"c.params\n"));
}

TEST_F(PlaylistFilesTest, LinesAreReadWithAnyLineEndRelativeOnesInTheMetadataFolderAndEmptyOnesSkipped) {
  const auto file = Dir / "mixed.radizuzudev";
  WriteFileBytes(file, "one.params\r\n\r\n/abs/two.params\n\nsub/three.params\rfour.params");
  W->LoadPlaylist(PathText(file));
  EXPECT_EQ(Entries(), (std::vector<UnicodeString>{Meta + u"one.params", u"/abs/two.params",
                                                   Meta + u"sub/three.params", Meta + u"four.params"}));
  // UTF-8 names, with or without the mark, and a file written as UTF-16.
  auto utf16 = [](std::u16string_view text, bool bigEndian) {
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t c : text) {
      const char lo = char(c & 0xFF), hi = char(c >> 8);
      out += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
    }
    return out;
  };
  const struct {
    const char* Name;
    std::string Bytes;
  } cases[] = {
      {"utf-8", "/abs/\xC3\x85sa.params\n\xE6\xAD\x8C.params\n"},
      {"utf-8 with its mark", "\xEF\xBB\xBF/abs/\xC3\x85sa.params\r\n\xE6\xAD\x8C.params"},
      {"utf-16", utf16(u"/abs/\u00C5sa.params\r\n\u6B4C.params\r\n", false)},
      {"utf-16 big-endian", utf16(u"/abs/\u00C5sa.params\n\u6B4C.params", true)},
      // Longer than the first read, its first name cut by the read's end inside a UTF-8 sequence.
      {"longer than a read", std::string(16378, '\n') + "/abs/\xC3\x85sa.params\n\xE6\xAD\x8C.params\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // A file of its own: the save of an earlier load may still be writing its file.
    const auto own = Dir / (std::string(c.Name) + ".radizuzudev");
    W->vlvQueue->Items->Clear();
    WriteFileBytes(own, c.Bytes);
    W->LoadPlaylist(PathText(own));
    EXPECT_EQ(Entries(), (std::vector<UnicodeString>{u"/abs/\u00C5sa.params", Meta + u"\u6B4C.params"}));
  }
}

// The file's identity on disk: a save replaces the file with a new one.
ino_t FileIdOf(const std::filesystem::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST_F(PlaylistFilesTest, ALoadIntoAnEmptySetlistRewritesTheFileOnlyWhenItsBytesWouldChange) {
  const std::string m = StringToUTF8(Meta);
  const struct {
    const char* Name;
    std::string Bytes;
    std::string After;  // empty: the file is left as it is
  } cases[] = {
      {"as a save writes it", m + "a.params\n" + m + "b.params\n", ""},
      {"as a save writes it, not ASCII", m + "\xC3\x85sa.params\n" + m + "\xE6\xAD\x8C.params\n", ""},
      {"line ends CR LF", m + "a.params\r\n" + m + "b.params\r\n", m + "a.params\n" + m + "b.params\n"},
      {"a relative line", "a.params\n" + m + "b.params\n", m + "a.params\n" + m + "b.params\n"},
      {"an empty line", m + "a.params\n\n" + m + "b.params\n", m + "a.params\n" + m + "b.params\n"},
      {"no last line feed", m + "a.params\n" + m + "b.params", m + "a.params\n" + m + "b.params\n"},
      {"a UTF-8 mark", "\xEF\xBB\xBF" + m + "a.params\n", m + "a.params\n"},
      {"malformed UTF-8", m + "\xFF.params\n", m + "\xEF\xBF\xBD.params\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto file = Dir / (std::string(c.Name) + ".radizuzudev");
    WriteFileBytes(file, c.Bytes);
    const ino_t before = FileIdOf(file);
    W->vlvQueue->Items->Clear();
    W->LoadPlaylist(PathText(file));
    WaitForSaves();
    EXPECT_EQ(FileText(PathText(file)), c.After.empty() ? c.Bytes : c.After);
    EXPECT_EQ(FileIdOf(file) == before, c.After.empty());
  }
}

TEST_F(PlaylistFilesTest, ALoadWhileASaveIsUnderWaySavesTheLoadedSetlistAfterIt) {
  // The file holds two entries; a save of another setlist to it is held in its write.
  const auto file = Dir / "busy.radizuzudev";
  const std::string loaded = StringToUTF8(Meta + u"a.params\n" + Meta + u"b.params\n");
  WriteFileBytes(file, loaded);
  Add({u"other.params"});
  // Released at the latest when the test ends, so that a failed check never leaves the writer held.
  struct TGate {
    std::promise<void> Promise;
    std::shared_future<void> Opened = Promise.get_future().share();
    bool Open = false;
    void Release() {
      if (!Open) Promise.set_value();
      Open = true;
    }
    ~TGate() { Release(); }
  } gate;
  auto held = std::make_shared<std::atomic<bool>>(false);
  SetAtomicWriteHook([opened = gate.Opened, held](std::string_view, size_t) {
    *held = true;
    opened.wait();
    return true;
  });
  W->SavePlaylist(PathText(file));
  ASSERT_TRUE(Pump([&] { return held->load(); })) << LogTail();
  // The load reads the file as it still is and fills the emptied setlist with the same two entries.
  W->vlvQueue->Items->Clear();
  W->LoadPlaylist(PathText(file));
  EXPECT_EQ(Entries(), (std::vector<UnicodeString>{Meta + u"a.params", Meta + u"b.params"}));
  gate.Release();
  WaitForSaves();
  // Left out, the held save's setlist would have stayed in the file.
  EXPECT_EQ(FileText(PathText(file)), loaded);
}

// Closing the window cancels its lanes: a save asked for while an earlier one is still writing (its own
// write not started yet) is written all the same, the last setlist is what the file holds.
TEST_F(PlaylistFilesTest, ClosingTheWindowWritesTheLastSaveThatHadNotBeenWrittenYet) {
  auto* other = lcl::CreateForm<lcl::TfrmBase>();
  other->Show();  // the main form: this window's close only hides it
  const auto file = Dir / "close.radizuzudev";
  Add({u"a.params"});
  // The first write is held until the close has been asked for.
  auto closing = std::make_shared<TLogCapture>(u"SHUTDOWN: Close requested");
  auto held = std::make_shared<std::atomic<int>>(0);
  SetAtomicWriteHook([closing, held](std::string_view, size_t) {
    if (held->fetch_add(1) == 0) EXPECT_TRUE(WaitUntil([&] { return !closing->Lines().empty(); }));
    return true;
  });
  W->SavePlaylist(PathText(file));
  ASSERT_TRUE(Pump([&] { return held->load() > 0; })) << LogTail();
  Add({u"b.params"});
  W->SavePlaylist(PathText(file));
  W->Show();
  W->Close();
  ASSERT_TRUE(Pump([&] { return W->CountLaneQueue(u"SavePlaylist") == 0; })) << LogTail();
  EXPECT_EQ(FileText(PathText(file)), StringToUTF8(Meta + u"a.params\n" + Meta + u"b.params\n"));
}

TEST_F(PlaylistFilesTest, LoadingTwiceAppendsWithoutRewritingTheFileAndRemoveDuplicatesDropsTheCopies) {
  const auto file = Dir / "set.radizuzudev";
  const std::string original = StringToUTF8(Meta + u"x.params\n" + Meta + u"y.params\n");
  WriteFileBytes(file, original);
  W->LoadPlaylist(PathText(file));
  WaitForSaves();
  W->LoadPlaylist(PathText(file));
  WaitForSaves();
  ASSERT_EQ(Entries().size(), 4u);
  // The second load went into a setlist with items: the loaded file keeps its own two lines.
  EXPECT_EQ(FileText(PathText(file)), original);
  W->RemoveDuplicates1Click(nullptr);
  EXPECT_EQ(Entries(), (std::vector<UnicodeString>{Meta + u"x.params", Meta + u"y.params"}));
  EXPECT_TRUE(Logged(u"Remove duplicates: removed 2 later copies from the setlist"));
  EXPECT_EQ(W->bindQueue->VisibleCount(), 2);
}

TEST_F(PlaylistFilesTest, TheIntermissionListOfALoadIsBuiltWhenTheRowsHaveTheirDetails) {
  auto lines = [&] {
    std::vector<UnicodeString> r;
    for (LongInt i = 0; i < W->cbIntermission->GetItems()->GetCount(); ++i)
      r.push_back(W->cbIntermission->GetItems()->GetItem(i));
    return r;
  };
  // Entries without params files: their details change nothing in the rows.
  const auto plain = Dir / "plain.radizuzudev";
  WriteFileBytes(plain, "a.params\nb.params\n");
  W->LoadPlaylist(PathText(plain));
  EXPECT_EQ(W->bindQueue->VisibleCount(), 2);
  ASSERT_TRUE(Pump([&] { return !W->SetlistDetailsPending(); })) << LogTail();
  EXPECT_EQ(lines(), (std::vector<UnicodeString>{u"1. a.params  [loading]", u"2. b.params  [loading]"}));
  // A cloud track's params file gives its row a title.
  WriteFileBytes(StringToUTF8(Meta + u"c.params"), "CloudFileID=7\nArtist=Abba\nTitle=Waterloo\n");
  const auto cloud = Dir / "cloud.radizuzudev";
  WriteFileBytes(cloud, "c.params\n");
  W->LoadPlaylist(PathText(cloud));
  ASSERT_TRUE(Pump([&] { return !W->SetlistDetailsPending(); })) << LogTail();
  EXPECT_EQ(lines(), (std::vector<UnicodeString>{u"1. a.params  [loading]", u"2. b.params  [loading]",
                                                 u"3. Abba - Waterloo  [loading]"}));
}

TEST_F(PlaylistFilesTest, AMissingFileIsShownAndBecomesTheFileTheNextSaveCreates) {
  std::vector<UnicodeString> shown;
  lcl::SetMessageDlgResponder([&](const lcl::TMessageDlgInfo& info) {
    shown.push_back(info.Message);
    return UnicodeString(u"OK");
  });
  // A folder of that name, and a name in a folder that is not there, are no playlist either.
  std::filesystem::create_directories(Dir / "folder.radizuzudev");
  for (const UnicodeString& name :
       {PathText(Dir / "folder.radizuzudev"), PathText(Dir / "none" / "x.radizuzudev")}) {
    shown.clear();
    W->LoadPlaylist(name);
    EXPECT_EQ(shown, std::vector<UnicodeString>{u"Playlist file not found: " + name});
    EXPECT_EQ(W->vlvQueue->GetItemCount(), 0);
  }
  shown.clear();
  const UnicodeString missing = PathText(Dir / "missing.radizuzudev");
  W->LoadPlaylist(missing);
  EXPECT_EQ(shown, std::vector<UnicodeString>{u"Playlist file not found: " + missing});
  EXPECT_EQ(W->CurrentPlaylistFile, missing);
  EXPECT_EQ(W->vlvQueue->GetItemCount(), 0);
  W->QueueShit(Meta + u"new.params", false);
  WaitForSaves();
  EXPECT_EQ(FileText(missing), StringToUTF8(Meta + u"new.params\n"));
}

TEST_F(PlaylistFilesTest, AMessageTheTestDoesNotAnswerFailsItInsteadOfWaitingForAClick) {
  // No responder of the test's own: the fixture's answers the dialog and records it as a failure.
  const UnicodeString missing = PathText(Dir / "gone.radizuzudev");
  ::testing::TestPartResultArray failures;
  {
    ::testing::ScopedFakeTestPartResultReporter intercept(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
    W->LoadPlaylist(missing);
  }
  ASSERT_EQ(failures.size(), 1);
  EXPECT_TRUE(failures.GetTestPartResult(0).nonfatally_failed());
  EXPECT_NE(
      std::string(failures.GetTestPartResult(0).message()).find(U8(u"Playlist file not found: " + missing)),
      std::string::npos)
      << failures.GetTestPartResult(0).message();
  EXPECT_EQ(W->vlvQueue->GetItemCount(), 0);
}

TEST_F(PlaylistFilesTest, TheMenusDialogsAndTheDefaultPlaylist) {
  Add({u"a.params", u"b.params"});
  // Cancelled dialogs: Save As changes nothing, Load only enables the comb.
  lcl::SetFileDialogResponder([](const lcl::TFileDialogInfo&) {
    return lcl::TFileDialogAnswer{u"Cancel", u""};
  });
  W->SaveQueue1Click(nullptr);
  W->tmCombqueue->SetEnabled(false);
  W->LoadQueue1Click(nullptr);
  EXPECT_TRUE(W->tmCombqueue->Enabled());
  EXPECT_TRUE(W->CurrentPlaylistFile.empty());
  EXPECT_FALSE(W->SavePlaylist1->Enabled);
  EXPECT_EQ(W->vlvQueue->GetItemCount(), 2);

  // Save As with a name: the default extension, the file current, "&Save Playlist" enabled.
  std::vector<lcl::TFileDialogInfo> asked;
  lcl::SetFileDialogResponder([&](const lcl::TFileDialogInfo& info) {
    asked.push_back(info);
    return lcl::TFileDialogAnswer{u"OK", PathText(Dir / "mine")};
  });
  W->SaveQueue1Click(nullptr);
  WaitForSaves();
  const UnicodeString mine = PathText(Dir / "mine.radizuzudev");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_TRUE(asked[0].Save);
  EXPECT_EQ(asked[0].FilterName, u"ZAD Playlist");
  EXPECT_EQ(W->CurrentPlaylistFile, mine);
  EXPECT_TRUE(W->SavePlaylist1->Enabled);
  EXPECT_EQ(FileText(mine), StringToUTF8(Meta + u"a.params\n" + Meta + u"b.params\n"));

  // Load through the dialog: appended, current and remembered in "LastPlaylist".
  lcl::SetFileDialogResponder([&](const lcl::TFileDialogInfo& info) {
    EXPECT_FALSE(info.Save);
    return lcl::TFileDialogAnswer{u"OK", mine};
  });
  W->LoadQueue1Click(nullptr);
  EXPECT_EQ(W->vlvQueue->GetItemCount(), 4);
  EXPECT_EQ(APGet(u"LastPlaylist", u""), mine);

  // The default playlist of the metadata folder, from the intermission panel's button.
  WriteFileBytes(StringToUTF8(Meta + u"default.radizuzudev"), "d1.params\nd2.params\n");
  EXPECT_EQ(W->DefaultPlaylistFile(), Meta + u"default.radizuzudev");
  ASSERT_NE(W->btnLoadDefaultPlaylist, nullptr);
  W->btnLoadDefaultPlaylist->PerformClick();
  EXPECT_EQ(Entries().back(), Meta + u"d2.params");
  EXPECT_EQ(W->CurrentPlaylistFile, Meta + u"default.radizuzudev");
  EXPECT_EQ(W->vlvQueue->GetItemCount(), 6);
}

TEST_F(PlaylistFilesTest, ShuffleKeepsTheEntriesMovesThePositionsWithTheirItemsAndSaves) {
  // One item: unchanged.
  Add({u"only.params"});
  W->ShufflePlaylist1Click(nullptr);
  EXPECT_EQ(Entries(), std::vector<UnicodeString>{Meta + u"only.params"});

  Add({u"b.params", u"c.params", u"d.params", u"e.params"});
  TPlaybackQueueState& q = Decks_->Ctl->QueueState;
  q.PlayingIndex = 1;
  q.NextIndex = 2;
  const UnicodeString file = PathText(Dir / "shuffled.radizuzudev");
  W->CurrentPlaylistFile = file;
  W->vlvQueue->GetItem(1)->GetSubItems()->SetStrings(QUEUE_SUB_PLAYED, u"1");
  W->ShufflePlaylist1Click(nullptr);
  std::vector<UnicodeString> after = Entries();
  ASSERT_EQ(after.size(), 5u);
  EXPECT_EQ(TDJSongQueueModel::PlaylistEntry(W->vlvQueue->GetItem(q.PlayingIndex)), Meta + u"b.params");
  EXPECT_EQ(TDJSongQueueModel::PlaylistEntry(W->vlvQueue->GetItem(q.NextIndex)), Meta + u"c.params");
  // The sub-items travel with their item.
  EXPECT_EQ(W->vlvQueue->GetItem(q.PlayingIndex)->GetSubItems()->Item(QUEUE_SUB_PLAYED), u"1");
  std::vector<UnicodeString> sorted = after;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<UnicodeString>{Meta + u"b.params", Meta + u"c.params", Meta + u"d.params",
                                                Meta + u"e.params", Meta + u"only.params"}));
  WaitForSaves();
  std::string expected;
  for (const UnicodeString& e : after) expected += StringToUTF8(e) + "\n";
  EXPECT_EQ(FileText(file), expected);
  EXPECT_EQ(W->bindQueue->VisibleCount(), 5);
}

TEST_F(PlaylistFilesTest, ASaveThatFailsMidWriteLeavesTheOldPlaylistWhole) {
  const UnicodeString file = PathText(Dir / "keep.radizuzudev");
  const std::string old = "old-one.params\nold-two.params\n";
  WriteFileBytes(StringToUTF8(file), old);
  Add({u"new.params"});
  // The disk fills as soon as the save begins writing.
  SetAtomicWriteHook([](std::string_view, size_t) { return false; });
  W->SavePlaylist(file);
  WaitForSaves();
  EXPECT_EQ(FileText(file), old);
  size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(Dir)) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1u) << "no temporary file is left";
}

}  // namespace
}  // namespace zp::test
