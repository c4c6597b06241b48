// The main window's library side, built for real: the library list over a generated media folder (its
// rows, the comb, the filter), the cloud status texts and the refresh, the library file operations on
// real params files through the program's catalogue, and the downloads and scans with the catalogue's
// calls recorded.

#include "library_side_fixture.h"

namespace zp::test {

TEST_F(LibrarySideTest, EmptyMetadataFolderGivesAnEmptyListAndAnEmptyLightShowList) {
  {
    // The entry left over here shows that building the window empties the light show's list even
    // with no tracks to put in it. The block also lets go of the lock before Window() starts the
    // listing that writes the same list.
    TObjectLockGuard g(LSD());
    LSD()->Files->Add(u"left over");
  }
  auto* w = Window();
  EXPECT_EQ(w->vlvFiles->GetItemCount(), 0);
  EXPECT_TRUE(LightShowFiles().empty());
  EXPECT_TRUE(Logged(u"[CATALOGUE] video rows local=0 cloud=0 merged=0"));
}

// The metadata folder's own listing: a link to a params file counts, a dangling link, a folder named
// like a params file and a name that only contains ".params" do not.
TEST_F(LibrarySideTest, TheListTakesParamsFilesAndLinksToThemButNoFoldersOrDanglingLinks) {
  Song("plain.mp4");
  const fs::path elsewhere = MakeTempDir("elsewhere");
  WriteText(elsewhere / "linked.mp4.params", "FileName=linked.mp4\n");
  WriteText(Media / "linked.mp4", "media");
  fs::create_symlink(elsewhere / "linked.mp4.params", Meta / "linked.mp4.params");
  fs::create_symlink(elsewhere / "gone.mp4.params", Meta / "dangling.mp4.params");
  fs::create_directories(Meta / "folder.mp4.params");
  WriteText(Meta / "notes.params.txt", "FileName=x\n");
  TFileInfoList files;
  std::vector<UnicodeString> names;
  TfrmZUZIzidaVuvid::BuildParamsFileList(PathText(Meta), files, names);
  // Both tracks come out sorted and without ".params". plain.mp4's file says FileName=x, so the
  // name is taken from the params file's own name and not from what is in it.
  EXPECT_EQ(names, (std::vector<UnicodeString>{u"linked.mp4", u"plain.mp4"}));
  ASSERT_EQ(files.size(), 2u);
  // The two lists go by the same index: files[0] belongs to names[0]. The full name stays the
  // link's path in the metadata folder, not the path of its target.
  EXPECT_EQ(files[0]->GetFullName(), PathText(Meta / "linked.mp4.params"));
}

TEST_F(LibrarySideTest, RowsAreSortedByDisplayNameWithCloudTitlesAndSkippedCopies) {
  Song("b song.mp4");
  Song("A song.mp4");
  Song("shadowed.mp4");
  Song("tune.mp3");
  Song("clip.safe.mp4");  // a safe copy is never listed
  // Cloud metadata: two copies of one title (both shown), and a cloud copy of a local track (listed once,
  // as the local file).
  const fs::path cloud = MakeTempDir("cloudmeta");
  // Title and Artist make the caption "Artist - Twin". The two copies have different CloudFileID
  // and CloudOriginalName values, so the same title alone does not merge them.
  WriteText(cloud / "1.params",
            "CloudFileID=11\nCloudOriginalName=twin1.mp4.params\nTitle=Twin\nArtist=Artist\nFileName=t1\n");
  WriteText(cloud / "2.params",
            "CloudFileID=12\nCloudOriginalName=twin2.mp4.params\nTitle=Twin\nArtist=Artist\nFileName=t2\n");
  // CloudOriginalName equals the local track's params file name, which is what ties this copy to
  // shadowed.mp4; its own title "Cloud Copy" must then appear nowhere in the list.
  WriteText(cloud / "3.params",
            "CloudFileID=13\nCloudOriginalName=shadowed.mp4.params\nTitle=Cloud Copy\nFileName=t3\n");
  LibrarySideHooks().CloudVideoMetadata = [cloud] {
    return std::vector<UnicodeString>{PathText(cloud / "1.params"), PathText(cloud / "2.params"),
                                      PathText(cloud / "3.params")};
  };
  auto* w = Window();
  // Of the five local tracks the safe copy drops out, which leaves four; of the three cloud files
  // the shadowed one drops out, which leaves two. That makes six rows.
  const std::vector<UnicodeString> expected = {u"A song.mp4", u"Artist - Twin", u"Artist - Twin",
                                               u"b song.mp4", u"shadowed.mp4",  u"tune.mp3"};
  EXPECT_EQ(Captions(w->vlvFiles), expected);
  EXPECT_EQ(LightShowFiles(), expected);
  const NativeInt a = RowOf(w->vlvFiles, u"A song.mp4");
  EXPECT_EQ(TfrmZUZIzidaVuvid::LibraryRowParamsFile(w->vlvFiles->GetItem(a)),
            PathText(Meta / "A song.mp4.params"));
  EXPECT_EQ(w->LibraryRowFile(a), PathText(Meta / "A song.mp4.params"));
  EXPECT_EQ(Cell(w->vlvFiles, a, 0), u"--");

  // Filler audio off: the mp3 track leaves the list.
  APPut(u"filler_audio", u"0");
  // Under the -1 from SetUp the mp3 was listed. The setting is applied while the list is built, so
  // the new value shows only once GetFiles has built it again.
  w->GetFiles();
  Settle(w);
  EXPECT_EQ(RowOf(w->vlvFiles, u"tune.mp3"), -1);
}

TEST_F(LibrarySideTest, CombAppliesDetailsAndKeepsABadRowWaitingAndLogged) {
  Song("full.mp4", "FileName=x\nstatus=BAD\nNormalizeLevel_New=0.5\ngain_db=-3\nSet=3\nTags=Rock\n");
  // A script of three lines gives the "3" in the second cell, and plain.mp4, which has no script,
  // gets "0".
  WriteText(Meta / "full.mp4.txt", "one\ntwo\nthree\n");
  Song("plain.mp4");
  // "loud" is no number, so reading gain_db fails. The whole row then fails: not even the cells
  // that could be read are filled, and all six keep their placeholders.
  Song("broken.mp4", "FileName=x\ngain_db=loud\n");
  auto* w = Window();
  Comb(w, 2);
  struct TRow {
    const char16_t* Caption;
    std::vector<UnicodeString> Cells;  // sub-items 0 to 4 and 7
  };
  for (const TRow& r : {TRow{u"full.mp4", {u"local BAD", u"3", u"0.50", u"-3.00", u"3", u"Rock"}},
                        TRow{u"plain.mp4", {u"local", u"0", u"0.00", u"0.00", u"0", u""}},
                        TRow{u"broken.mp4", {u"--", u"---", u"---", u"---", u"---", u"---"}}}) {
    const NativeInt i = RowOf(w->vlvFiles, r.Caption);
    ASSERT_GE(i, 0) << U8(r.Caption);
    const std::vector<UnicodeString> got = {Cell(w->vlvFiles, i, 0), Cell(w->vlvFiles, i, 1),
                                            Cell(w->vlvFiles, i, 2), Cell(w->vlvFiles, i, 3),
                                            Cell(w->vlvFiles, i, 4), Cell(w->vlvFiles, i, 7)};
    EXPECT_EQ(got, r.Cells) << U8(r.Caption);
  }
  // Every pass of the cursor reads the bad row again and logs it.
  EXPECT_EQ(LinesWith(u"CombFiles ReadTrackRow " + PathText(Meta / "broken.mp4.params")).size(), 2u)
      << LogTail();
  // A row read on demand.
  w->vlvFiles->GetItem(RowOf(w->vlvFiles, u"plain.mp4"))->GetSubItems()->SetStrings(0, u"---");
  // The first cell was put back to its placeholder, so the first call reads the row again and
  // returns true. The second call finds the details in place and returns false.
  EXPECT_TRUE(w->SyncTrackListSubItems(w->vlvFiles->GetItem(RowOf(w->vlvFiles, u"plain.mp4"))));
  EXPECT_FALSE(w->SyncTrackListSubItems(w->vlvFiles->GetItem(RowOf(w->vlvFiles, u"plain.mp4"))));
}

TEST_F(LibrarySideTest, ARebuildWhileACombBatchIsAwayDropsTheBatch) {
  Song("one.mp4", "FileName=x\nSet=4\n");
  auto* w = Window();
  w->CombFiles();
  // Nothing is pumped between this point and ApplyParamsFileList, so the batch's finishing step
  // cannot get in first, however fast its background part is.
  ASSERT_TRUE(w->CombBusy);
  // A rebuild applied before the batch's finishing step runs on the GUI thread.
  TFileInfoList files, kept;
  std::vector<UnicodeString> names;
  TfrmZUZIzidaVuvid::BuildParamsFileList(PathText(Meta), files, names);
  // The rebuild lists the same single track, so row 0 is still there for the batch to land on.
  // Only dropping the batch explains the placeholders below.
  w->ApplyParamsFileList(w->vlvFiles, files, names, kept);
  Settle(w);
  EXPECT_FALSE(w->CombBusy);
  EXPECT_EQ(Cell(w->vlvFiles, 0, 0), u"--");
  EXPECT_EQ(Cell(w->vlvFiles, 0, 4), u"---");
  // The next step combs the new rows.
  Comb(w, 1);
  EXPECT_EQ(Cell(w->vlvFiles, 0, 4), u"4");
}

TEST_F(LibrarySideTest, FilterFindsCaptionsAndTagsWithCaseIgnoredOnBothSides) {
  Song("Alpha.mp4", "FileName=x\nTags=PARTY\n");
  Song("Beta.mp4", "FileName=x\nTags=slow\n");
  auto* w = Window();
  Comb(w, 1);
  auto visible = [w] {
    std::vector<UnicodeString> out;
    for (NativeInt i = 0; i < w->vlvFiles->GetItemCount(); ++i)
      if (w->vlvFiles->GetItem(i)->GetVisible()) out.push_back(w->vlvFiles->GetItem(i)->GetCaption());
    return out;
  };
  // The blanks around the word are trimmed, and "Party" finds "PARTY" in the tags, since
  // Alpha.mp4's caption does not contain it.
  w->FilterVJFiles(u"  Party ");
  EXPECT_EQ(visible(), std::vector<UnicodeString>{u"Alpha.mp4"});
  w->FilterVJFiles(u"BETA");
  EXPECT_EQ(visible(), std::vector<UnicodeString>{u"Beta.mp4"});
  w->FilterVJFiles(u"");
  EXPECT_EQ(visible().size(), 2u);
}

// ---- the cloud status ----

TEST(CloudStatusTexts, EstimateNeedsMoreThanTwentyTracksAndAMinute) {
  // The time left is the elapsed time per track times the tracks still to do. 100 of 1000 in 600 s
  // is 6 s a track, so 900 tracks take 5400 s, or 1.5 h. 30 in 120 s is 4 s a track, and 970
  // tracks take 3880 s, about 1.1 h. 21 of 10000 in 600 s gives about 285,000 s, or 3.3 days.
  struct TCase {
    LongInt Done, Total;
    double Elapsed;
    const char16_t* Expected;
  };
  // The empty results have three causes: 10 tracks are too few, 50 s is too short, and 1000 of
  // 1000 leaves nothing to do. The limits themselves, 20 tracks and 60 s, are not tried.
  for (const TCase& c :
       {TCase{10, 1000, 120, u""}, TCase{100, 1000, 600, u"1.5 h left"}, TCase{100, 1000, 50, u""},
        TCase{1000, 1000, 600, u""}, TCase{30, 1000, 120, u"1.1 h left"},
        TCase{100, 200, 600, u"10 min left"}, TCase{21, 10000, 600, u"3.3 days left"}})
    EXPECT_EQ(CloudSyncEstimate(c.Done, c.Total, c.Elapsed), c.Expected) << c.Done << "/" << c.Total;
}

TEST(CloudStatusTexts, SyncLabelTitleAndRefreshLineFollowTheState) {
  const TDateTime now = 46000.5;
  TCloudStatusInput signedOut;
  TCloudStatusTexts t = CloudStatusTexts(signedOut);
  EXPECT_EQ(t.Long, u"Cloud sync: not signed in - local only. Click here to sign in.");
  EXPECT_EQ(t.Short, u"Cloud: not signed in");
  EXPECT_EQ(t.ReadPercent, -1);

  TCloudStatusInput running;
  running.SignedIn = true;
  running.Now = now;
  // The values go in by position, so this line depends on the order of the struct's fields. The
  // start lies 600 of a day's 86400 seconds before now, which with 100 of 1000 tracks done gives
  // the 1.5 h. 3 << 29 bytes is one and a half times 2^30, shown as 1.50 GB.
  running.State.Upload = {false, true, now - 600.0 / 86400, 0,          1000, 100, 40, 5,
                          60,    2,    Int64(3) << 29,      u"song.mp4"};
  t = CloudStatusTexts(running);
  EXPECT_EQ(t.Long,
            u"Cloud sync: track 100 / 1000 (10.0%)  -  40 files verified (5 uploaded, 1.50 GB), 60 already "
            u"in sync, "
            u"2 will retry  -  1.5 h left  -  now: song.mp4");
  EXPECT_EQ(t.Short, u"Cloud sync 10.0% (100/1000), 1.5 h left");
  running.State.DeckPlaying = true;
  EXPECT_EQ(CloudStatusTexts(running).Short, u"Cloud sync paused while playing (10.0%)");

  // The refresh's stage while it waits for the karaoke index, in each load state.
  TCloudStatusInput waiting;
  waiting.SignedIn = true;
  waiting.RefreshRunning = true;
  waiting.RefreshStage = u"waiting for the karaoke index";
  waiting.State.Examined = 5;
  waiting.State.Synced = 3;
  waiting.State.TotalFiles = 9;
  struct TCase {
    LongInt State;
    const char16_t* Line;
  };
  // The load state picks the counter: indexing and usable show Examined (5 of 9), syncing shows
  // Synced (3 of 9), and ready shows no count.
  for (const TCase& c :
       {TCase{LibraryLoadIndexing, u"Cloud refresh: waiting for the karaoke index (5 / 9 examined)"},
        TCase{LibraryLoadUsable, u"Cloud refresh: waiting for the karaoke index (5 / 9 examined)"},
        TCase{LibraryLoadSyncing, u"Cloud refresh: waiting for the karaoke index (3 / 9 synced)"},
        TCase{LibraryLoadReady, u"Cloud refresh: waiting for the karaoke index"}}) {
    waiting.State.LoadState = c.State;
    t = CloudStatusTexts(waiting);
    EXPECT_EQ(t.ReadCaption, c.Line) << c.State;
    EXPECT_TRUE(t.ReadVisible);
  }
  waiting.RefreshStage = u"merging cloud karaoke";
  EXPECT_EQ(CloudStatusTexts(waiting).ReadCaption, u"Cloud refresh: merging cloud karaoke");
  EXPECT_EQ(CloudStatusTexts(waiting).Short, u"Cloud: merging cloud karaoke");

  TCloudStatusInput done;
  done.SignedIn = true;
  // A TDateTime counts days and its fraction is the time of day, so .75 is shown as 18:00:00. The
  // 7 files in sync are the 3 verified and the 4 that already were.
  done.State.Upload.FinishedAt = 46000.75;
  done.State.Upload.Uploaded = 2;
  done.State.Upload.Verified = 3;
  done.State.Upload.InSync = 4;
  t = CloudStatusTexts(done);
  EXPECT_EQ(t.Long, u"Cloud sync: up to date - finished 18:00:00 (2 uploaded, 7 files in sync)");
  EXPECT_EQ(t.Short, u"Cloud: up to date");
  done.DownloadStatus = u"song.mp4 40%";
  EXPECT_EQ(CloudStatusTexts(done).Short, u"Downloading song.mp4 40%");
}

TEST_F(LibrarySideTest, SignedOutSyncLabelOffersTheSignIn) {
  int signIns = 0;
  MainWindowHooks().StationSignInThen = [&](std::function<void()>) { ++signIns; };
  auto* w = Window();
  w->UpdateCloudSyncStatus();
  EXPECT_EQ(w->lblCloudSync->GetCaption(), u"Cloud sync: not signed in - local only. Click here to sign in.");
  EXPECT_EQ(w->CloudStatusText, u"Cloud: not signed in");
  EXPECT_TRUE(w->lblCloudSync->HitTestVisible);
  EXPECT_EQ(w->lblCloudSync->Cursor, zcHand);
  w->lblCloudSyncClick(nullptr);
  EXPECT_EQ(signIns, 1);
}

TEST_F(LibrarySideTest, TwoRefreshClicksStartOneRefreshAndItsThreadEndsWithTheWindow) {
  KJSess.SetUserID(7);
  std::atomic<int> syncs{0};
  LibrarySideHooks().SyncCloudLibraries = [&](bool, const std::function<void()>&) { ++syncs; };
  // The karaoke index never gets ready: the thread waits until it is told to stop.
  LibrarySideHooks().LoadState = [] { return LibraryLoadIndexing; };
  // Two readers need the same answer: the refresh thread waits on LoadState, while the label takes
  // its text from CloudState. The counters keep their defaults, hence "0 / 0 examined".
  LibrarySideHooks().CloudState = [] {
    TLibraryCloudState s;
    s.LoadState = LibraryLoadIndexing;
    return s;
  };
  auto* w = Window();
  w->btnRefreshCloudClick(nullptr);
  w->btnRefreshCloudClick(nullptr);
  EXPECT_EQ(w->btnRefreshCloud->GetCaption(), u"Refreshing cloud libraries...");
  ASSERT_TRUE(Pump([&] {
    w->UpdateCloudSyncStatus();
    return w->lblCloudRead->GetCaption() == u"Cloud refresh: waiting for the karaoke index (0 / 0 examined)";
  }));
  EXPECT_EQ(syncs.load(), 1);
  // Freeing the window has to stop the thread, which would otherwise wait on an index that does
  // not come. The thread must be over before the test returns, because the hook writes to the
  // local syncs.
  w->Free();
  EXPECT_EQ(syncs.load(), 1);
}

TEST_F(LibrarySideTest, AFailedRefreshSaysSoOnTheButtonAndOnlyAForcedOneShowsAMessage) {
  KJSess.SetUserID(7);
  LibrarySideHooks().SyncCloudLibraries = [](bool, const std::function<void()>&) {
    throw Exception(u"warehouse unreachable");
  };
  auto* w = Window();
  // With false the refresh is not forced: its failure shows on the button and in the log, and no
  // message box opens.
  w->SyncCloudLibrariesInBackground(false);
  ASSERT_TRUE(Pump([&] { return !w->CloudRefreshRunning; }));
  EXPECT_EQ(w->btnRefreshCloud->GetCaption(), u"Cloud refresh failed - retry");
  EXPECT_TRUE(Messages.empty());
  EXPECT_TRUE(Logged(u"Cloud metadata refresh failed: warehouse unreachable"));
  w->btnRefreshCloudClick(nullptr);
  ASSERT_TRUE(Pump([&] { return !w->CloudRefreshRunning; }));
  EXPECT_EQ(Messages, std::vector<UnicodeString>{u"Cloud refresh failed: warehouse unreachable"});
}

TEST_F(LibrarySideTest, StatusReadsTheBackupCountersWhileWorkersWriteThem) {
  InstallLibraryTestCatalogue(PathText(MakeTempDir("karaoke")));
  auto* w = Window();
  KJSess.SetUserID(7);
  TCloudUploadProgress& p = TestCatalogueUploadProgress();
  p.Running = true;
  p.Total = 1000000;
  std::atomic<bool> stop{false};
  std::vector<TAnonTask*> workers;
  for (int k = 0; k < 2; ++k) {
    auto* t = TPM()->NeedThread<TAnonTask>(nullptr);
    // The workers hold p and stop by reference, so they have to end before this test's locals and
    // the catalogue go.
    t->SetProc([&p, &stop](TAnonTask*) {
      while (!stop.load()) {
        ++p.Done;
        ++p.Verified;
        p.BytesUploaded += 1000;
        p.SetCurrent(u"track " + IntToStr(p.Done.load()));
      }
    });
    t->Start();
    workers.push_back(t);
  }
  ASSERT_TRUE(Pump([&] {
    w->UpdateCloudSyncStatus();
    return p.Done.load() > 2000;
  }));
  for (int i = 0; i < 50; ++i) w->UpdateCloudSyncStatus();
  // The workers' loops end only on this flag, so it is set before they are handed back.
  stop = true;
  for (TAnonTask* t : workers) TPM()->NoNeedThread(t);
  EXPECT_NE(w->lblCloudSync->GetCaption().find(u"now: track "), UnicodeString::npos);
}

TEST_F(LibrarySideTest, APushWithoutTheCatalogueAndWithoutAUsableSongSourceDoesNothing) {
  int asked = 0;
  LibrarySideHooks().KaraokeFilesFrom = [&](NativeInt) {
    ++asked;
    return std::vector<UnicodeString>();
  };
  LibrarySideHooks().KaraokeFilesForSource = [&](LongInt, Int64, Int64&) {
    ++asked;
    return std::vector<UnicodeString>();
  };
  auto* w = Window();
  w->LWPushToCloud(false);
  Settle(w);
  EXPECT_EQ(asked, 0);
  // With true the push does ask, once over both hooks, and gets an empty list, so there is nothing
  // to send.
  w->LWPushToCloud(true);
  Settle(w);
  EXPECT_EQ(asked, 1);
}

// "Push To Cloud" lists and sends the files in background work: the call returns while the catalogue's
// listing is held, the listing runs on another thread, and the push ends once it is let go.
TEST_F(LibrarySideTest, APushRunsOffTheGuiThread) {
  std::atomic<bool> entered{false}, open{false}, listed{false};
  std::atomic<NativeUInt> on{0};
  LibrarySideHooks().KaraokeFilesFrom = [&](NativeInt) {
    on = GetCurrentThreadID();
    entered = true;
    // The listing is held here until the test sets open. Were it run on the GUI thread,
    // LWPushToCloud could not return and open would not get set while it waits.
    WaitUntil([&] { return open.load(); });
    listed = true;
    return std::vector<UnicodeString>();
  };
  auto* w = Window();
  w->LWPushToCloud(true);
  ASSERT_TRUE(Pump([&] { return entered.load(); }));
  EXPECT_NE(on.load(), GetCurrentThreadID());
  EXPECT_FALSE(listed.load());
  EXPECT_TRUE(w->HasLazyWork() || w->ActiveCommands() > 0);
  open = true;
  // Settling also makes sure the hook is done with the test's locals, which it holds by reference.
  ASSERT_TRUE(Settle(w));
  EXPECT_TRUE(listed.load());
}

// ---- library file operations ----

TEST_F(LibrarySideTest, SetThreeOnThreeRowsWritesThreeParamsFilesAndShowsIt) {
  InstallLibraryTestCatalogue(PathText(MakeTempDir("karaoke")));
  const fs::path a = Song("a.mp4"), b = Song("b.mp4"), c = Song("c.mp4"), d = Song("d.mp4");
  auto* w = Window();
  // Rows are sorted by name, so rows 0 to 2 are a, b and c; d is left out to show that only
  // selected rows change.
  for (NativeInt i = 0; i < 3; ++i) w->vlvFiles->GetItem(i)->Selected = true;
  lcl::TMenuItem* item = lcl::NewMenuItem(w, u"3 - Wind Up");
  item->Tag = 3;
  w->N01Click(item);
  for (const fs::path& p : {a, b, c}) EXPECT_EQ(ParamOf(p, u"set"), u"3") << p;
  EXPECT_EQ(ParamOf(d, u"set"), u"");
  // The cells are right without a Settle or a comb step, so the click itself has updated the rows.
  for (NativeInt i = 0; i < 3; ++i) EXPECT_EQ(Cell(w->vlvFiles, i, 4), u"3");
}

TEST_F(LibrarySideTest, ThePopUpOpensItsSubmenusAndASetInItsSetSubmenuSetsTheSelectedRows) {
  InstallLibraryTestCatalogue(PathText(MakeTempDir("karaoke")));
  const fs::path a = Song("a.mp4"), b = Song("b.mp4");
  auto* w = Window();
  w->vlvFiles->GetItem(1)->Selected = true;
  TZDPopupMenu* menu = w->popfilesView;
  ASSERT_EQ(w->flvFiles->GetPopupMenu(), menu);
  // As a right click on the list does: the list's host pops the menu up.
  TZDHostControl* host = ZDHostOf(w->flvFiles);
  ASSERT_NE(host, nullptr);
  menu->SetPopupComponent(host);
  const TPoint origin = host->ClientToScreen({0, 0});
  menu->Popup(origin.X + 20, origin.Y + 20);
  ASSERT_TRUE(menu->Showing());
  // Only the menu's own level is searched: an item in a submenu gives -1, which the check for flat
  // copies uses.
  auto index = [](const TZDPopupMenu* m, const UnicodeString& caption) {
    for (size_t i = 0; i < m->Items.size(); ++i)
      if (m->Items[i].Caption == caption) return LongInt(i);
    return LongInt(-1);
  };
  // The submenus of the tree, each as one item of the pop-up.
  const struct {
    const char16_t* Caption;
    size_t Children;
    const char16_t* Third;
  } submenus[] = {
      {u"Set", 11, u"2 - Deep Cuts"}, {u"Status", 4, u"Full Show"}, {u"Choose Video", 8, u".mp3"}};
  for (const auto& c : submenus) {
    const LongInt i = index(menu, c.Caption);
    ASSERT_GE(i, 0) << U8(c.Caption);
    ASSERT_EQ(menu->Items[size_t(i)].Items.size(), c.Children) << U8(c.Caption);
    EXPECT_EQ(menu->Items[size_t(i)].Items[2].Caption, c.Third);
  }
  EXPECT_EQ(index(menu, u"3 - Wind Up"), -1) << "no flat copies of the submenus' items";
  menu->OpenSubmenu(index(menu, u"Set"));
  TZDPopupMenu* set = menu->Submenu();
  ASSERT_NE(set, nullptr);
  // Items count from 0 and the third was "2 - Deep Cuts", so index 3 is the set with number 3. The
  // mouse-up in the middle of its rectangle is what chooses it.
  const TZDRect r = set->View()->ItemRect(3);
  set->View()->MouseUp(zmbLeft, r.CenterX(), r.CenterY(), {});
  EXPECT_FALSE(menu->Showing());
  EXPECT_EQ(ParamOf(b, u"set"), u"3");
  EXPECT_EQ(ParamOf(a, u"set"), u"");
}

// "Choose Video" as the pop-up shows it for the selected track: the variant its "FileName" plays is
// ticked (by its last extension, letter case aside: ".mpeg" for a ".safe.mpeg" file), only the variants
// beside its params file can be chosen, and a chosen one is ticked the next time.
TEST_F(LibrarySideTest, ChooseVideoTicksTheVariantPlayedAndOffersOnlyThoseThatExist) {
  // The last extension of "Clip.Safe.MPEG" is ".MPEG", so ".mpeg" gets the tick and ".safe.mpeg"
  // does not.
  Song("clip.mp4", "FileName=Clip.Safe.MPEG\n");
  // A variant's name is the track's full name with the variant's extension after it: clip.mp4 and
  // .mov make clip.mp4.mov.
  for (const char* v : {"clip.mp4.safe.mpeg", "clip.mp4.mov", "clip.mp4.mp3"}) WriteText(Meta / v, "variant");
  Song("other.mp4");
  auto* w = Window();
  TZDPopupMenu* menu = w->popfilesView;
  TZDHostControl* host = ZDHostOf(w->flvFiles);
  ASSERT_NE(host, nullptr);
  menu->SetPopupComponent(host);
  const TPoint origin = host->ClientToScreen({0, 0});
  // The "Choose Video" submenu's items as the pop-up holds them: caption (a ticked one written here
  // with "[x] " before it) and whether it can be chosen; the menu is left open.
  using TShown = std::vector<std::pair<UnicodeString, bool>>;
  LongInt choose = -1;
  // Ticks and enabled items are worked out as the menu pops up, so each call closes it and opens
  // it anew. The call also stores the submenu's index in choose, which is -1 until then.
  auto shown = [&] {
    menu->Close();
    menu->Popup(origin.X + 20, origin.Y + 20);
    TShown out;
    for (size_t i = 0; i < menu->Items.size(); ++i)
      if (menu->Items[i].Caption == u"Choose Video") {
        choose = LongInt(i);
        for (const TZDPopupMenuItem& item : menu->Items[i].Items)
          out.emplace_back((item.Checked ? u"[x] " : u"") + item.Caption, item.Enabled);
      }
    return out;
  };
  w->vlvFiles->SelectIndex(0);
  // Ticked and enabled are independent: ".mpeg" is ticked but cannot be chosen, as there is no
  // clip.mp4.mpeg. ".mp4" is off too, since the media file lies in the media folder and not beside
  // the params file.
  EXPECT_EQ(shown(), (TShown{{u".flv", false},
                             {u".safe.mpeg", true},
                             {u".mp3", true},
                             {u".mov", true},
                             {u".mp4", false},
                             {u".wmv", false},
                             {u".wav", false},
                             {u"[x] .mpeg", false}}));
  // Choosing ".mov" through the submenu plays that variant: it is the ticked one next time.
  ASSERT_GE(choose, 0);
  menu->OpenSubmenu(choose);
  ASSERT_NE(menu->Submenu(), nullptr);
  const TZDRect mov = menu->Submenu()->View()->ItemRect(3);
  menu->Submenu()->View()->MouseUp(zmbLeft, mov.CenterX(), mov.CenterY(), {});
  EXPECT_FALSE(menu->Showing());
  const TShown after = shown();
  ASSERT_EQ(after.size(), 8u);
  EXPECT_EQ(after[3], (std::pair<UnicodeString, bool>{u"[x] .mov", true}));
  EXPECT_EQ(after[7], (std::pair<UnicodeString, bool>{u".mpeg", false}));
  // A track with no variants beside it: nothing ticked, nothing to choose.
  w->vlvFiles->SelectIndex(1);
  // other.mp4 has the default FileName=x, which has no extension to match.
  for (const auto& [caption, enabled] : shown()) {
    EXPECT_FALSE(caption.starts_with(u"[x]")) << U8(caption);
    EXPECT_FALSE(enabled) << U8(caption);
  }
  menu->Close();
}

TEST_F(LibrarySideTest, EditTagsWritesTheTagsAndShowsThemOnTheRow) {
  InstallLibraryTestCatalogue(PathText(MakeTempDir("karaoke")));
  const fs::path p = Song("a.mp4", "FileName=x\ntags=old\n");
  auto* w = Window();
  w->vlvFiles->SelectIndex(0);
  // The responder answers the input box in the user's place, and the checks inside it show that
  // the box opens with the row's caption and the tags now in the file.
  lcl::SetInputQueryResponder([](const lcl::TInputQueryInfo& i) {
    EXPECT_EQ(i.Caption, u"a.mp4");
    EXPECT_EQ(i.Prompt, u"Tags");
    EXPECT_EQ(i.Value, u"old");
    return lcl::TInputQueryAnswer{u"OK", u"Rock, Party"};
  });
  w->EditTags1Click(nullptr);
  EXPECT_EQ(ParamOf(p, u"tags"), u"Rock, Party");
  EXPECT_EQ(Cell(w->vlvFiles, 0, 7), u"Rock, Party");
}

TEST_F(LibrarySideTest, UntouchedClearsTheStatusMarkAfterTheRebuild) {
  const fs::path p = Song("a.mp4", "FileName=x\nstatus=BAD\n");
  auto* w = Window();
  // The row has to show the mark first, or the plain "local" at the end would not prove that
  // anything was cleared.
  ASSERT_TRUE(CombUntil(w, 0, u"local BAD")) << StringToUTF8(Cell(w->vlvFiles, 0, 0));
  w->vlvFiles->GetItem(0)->Selected = true;
  w->Untouched1Click(nullptr);
  Settle(w);
  // The rebuild puts the row back to its placeholder and may drop a batch under way, so this waits
  // for the text and does not count steps.
  EXPECT_TRUE(CombUntil(w, 0, u"local")) << StringToUTF8(Cell(w->vlvFiles, 0, 0));
  EXPECT_EQ(ParamOf(p, u"status"), u"");
}

TEST_F(LibrarySideTest, RenameMovesExactlyTheTracksOwnFilesAndWritesItsNewFileName) {
  Song("Mr. X.mp4", "FileName=/music/Mr. X.mp4\nWebFileName=Mr. X.mp4\n");
  WriteText(Meta / "Mr. X.mp4.txt", "script");
  WriteText(Meta / "Mr. X.mp4.mp3", "audio");
  // Mr. Y shares everything up to the first dot with Mr. X, so a rename that cut the name there
  // would take these files along.
  Song("Mr. Y.mp4");
  WriteText(Meta / "Mr. Y.mp4.txt", "other script");
  auto* w = Window();
  const NativeInt x = RowOf(w->vlvFiles, u"Mr. X.mp4");
  ASSERT_GE(x, 0);
  w->vlvFiles->SelectIndex(x);
  // The responder holds answer by reference, so the same one first cancels and then accepts. It
  // gives "Ms. Z" both times, so it is the button that decides.
  UnicodeString answer = u"Cancel";
  lcl::SetInputQueryResponder([&](const lcl::TInputQueryInfo& i) {
    EXPECT_EQ(i.Value, u"Mr. X");
    return lcl::TInputQueryAnswer{answer, u"Ms. Z"};
  });
  w->Rename1Click(nullptr);
  Settle(w);
  EXPECT_TRUE(fs::exists(Meta / "Mr. X.mp4.params"));
  EXPECT_FALSE(fs::exists(Meta / "Ms. Z.mp4.params"));

  answer = u"OK";
  w->vlvFiles->SelectIndex(RowOf(w->vlvFiles, u"Mr. X.mp4"));
  w->Rename1Click(nullptr);
  Settle(w);
  for (const char* f : {"Ms. Z.mp4.params", "Ms. Z.mp4.txt", "Ms. Z.mp4.mp3"})
    EXPECT_TRUE(fs::exists(Meta / f)) << f;
  for (const char* f : {"Mr. X.mp4.params", "Mr. X.mp4.txt", "Mr. X.mp4.mp3"})
    EXPECT_FALSE(fs::exists(Meta / f)) << f;
  EXPECT_TRUE(fs::exists(Media / "Ms. Z.mp4"));
  EXPECT_EQ(ReadText(Meta / "Mr. Y.mp4.txt"), "other script");
  EXPECT_TRUE(fs::exists(Meta / "Mr. Y.mp4.params"));
  EXPECT_TRUE(fs::exists(Media / "Mr. Y.mp4"));
  // Only the last part of the path is replaced and /music/ stays. WebFileName has no folder, and
  // becomes the bare new name.
  EXPECT_EQ(ParamOf(Meta / "Ms. Z.mp4.params", u"FileName"), u"/music/Ms. Z.mp4");
  EXPECT_EQ(ParamOf(Meta / "Ms. Z.mp4.params", u"WebFileName"), u"Ms. Z.mp4");
  EXPECT_GE(RowOf(w->vlvFiles, u"Ms. Z.mp4"), 0);

  // A name with a separator or ".." is refused.
  w->vlvFiles->SelectIndex(RowOf(w->vlvFiles, u"Mr. Y.mp4"));
  for (const char16_t* bad : {u"../up", u"sub/dir"}) {
    lcl::SetInputQueryResponder([bad](const lcl::TInputQueryInfo&) {
      return lcl::TInputQueryAnswer{u"OK", bad};
    });
    w->Rename1Click(nullptr);
    Settle(w);
  }
  EXPECT_TRUE(fs::exists(Meta / "Mr. Y.mp4.params"));
  EXPECT_EQ(Messages.size(), 2u);
}

TEST_F(LibrarySideTest, CleanAudioRemovesTheTracksExtractedAudioAndTurbulence) {
  Song("a.mp4");
  WriteText(Meta / "a.mp4.mp3", "audio");
  WriteText(Meta / "a.mp4.turb", "turb");
  auto* w = Window();
  w->vlvFiles->SelectIndex(0);
  w->CleanAudio1Click(nullptr);
  // There is no Settle here: the files are gone by the time the click returns.
  EXPECT_FALSE(fs::exists(Meta / "a.mp4.mp3"));
  EXPECT_FALSE(fs::exists(Meta / "a.mp4.turb"));
  EXPECT_TRUE(fs::exists(Meta / "a.mp4.params"));
}

TEST_F(LibrarySideTest, ItemsWithoutAnEffectChangeNothing) {
  Song("a.mp4", "FileName=x\nSet=2\n");
  auto* w = Window();
  // The whole text is kept, not single values, so that even a rewrite with the same settings in
  // another order would show.
  const std::string before = ReadText(Meta / "a.mp4.params");
  // "Bad File Match!" on a song node (no parent) keeps the node; "Export" while the tree was the last
  // result list copies nothing.
  TZDTreeNode* song = w->tvOnlineSearch->Items->Add(u"Artist - Song");
  w->tvOnlineSearch->SetSelected(song);
  w->misfile2Click(nullptr);
  EXPECT_EQ(w->tvOnlineSearch->Items->GetCount(), 1);
  w->LastResultList = w->tvOnlineSearch;
  w->Export1Click(nullptr);
  for (const char16_t* caption : {u"&Sound Replace", u"&Copy Script", u"&Paste Script", u"Delete Related"})
    w->popfiles->Find(caption)->Click();
  w->btnSaveDeetsToCSVClick(nullptr);
  Settle(w);
  EXPECT_EQ(ReadText(Meta / "a.mp4.params"), before);
  EXPECT_EQ(fs::directory_iterator(Meta) == fs::directory_iterator(), false);
  // One entry means the params file alone: no item has put a script, an audio file or a table
  // beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(Meta), fs::directory_iterator()), 1);
}

TEST_F(LibrarySideTest, PlaylistExportUsesTheExportFolderSettings) {
  const fs::path source = MakeTempDir("exportsrc"), target = MakeTempDir("exportdst") / "out";
  APPut(u"export_playlist_source_folder", PathText(source));
  APPut(u"export_playlist_folder", PathText(target));
  WriteText(source / "first.mp4", "one");
  // WriteText makes the target folder as well. This file is there before the export and must win
  // over the source's newer text, so existing files are not copied over.
  WriteText(target / "second.mp4", "kept");
  WriteText(source / "second.mp4", "newer");
  auto* w = Window();
  // The queue rows are captioned with params file names, and the media file's name is what is left
  // without ".params". The third has no file in the source folder and is passed over.
  for (const char16_t* caption : {u"first.mp4.params", u"second.mp4.params", u"missing.mp4.params"})
    w->vlvQueue->Items->Add()->SetCaption(caption);
  // The File menu has one "Export Playlist Files", whose "&Original" runs the export.
  std::vector<lcl::TMenuItem*> exports;
  for (LongInt i = 0; i < w->mnuFile->Count(); ++i)
    if (w->mnuFile->Items(i)->Caption == u"Export Playlist Files") exports.push_back(w->mnuFile->Items(i));
  ASSERT_EQ(exports.size(), 1u);
  lcl::TMenuItem* original = nullptr;
  for (LongInt i = 0; i < exports[0]->Count(); ++i)
    if (exports[0]->Items(i)->Caption == u"&Original") original = exports[0]->Items(i);
  ASSERT_NE(original, nullptr);
  original->Click();
  Settle(w);
  EXPECT_EQ(ReadText(target / "first.mp4"), "one");
  EXPECT_EQ(ReadText(target / "second.mp4"), "kept");
  EXPECT_FALSE(fs::exists(target / "missing.mp4"));
}

// "Export" of the song search list copies the entry's media file into the export folder: named by the
// entry's params file, or by the archive params file that one points to.
TEST_F(LibrarySideTest, ExportCopiesTheSearchRowsFileIntoTheExportFolder) {
  const fs::path dir = MakeTempDir("export"), target = dir / "exports";
  APPut(u"export_karaoke_folder", PathText(target));
  WriteText(dir / "songs/Direct.mp4", "direct");
  WriteText(dir / "songs/Packed.zip", "packed");
  // 11 names its media file directly. 12 has only an Arcfile, so the export has to open arc.params
  // and take the zip's path from its fullfilename.
  WriteText(dir / "p/11.params", "fullfilename=" + (dir / "songs/Direct.mp4").string() + "\n");
  WriteText(dir / "p/12.params", "Arcfile=" + (dir / "p/arc.params").string() + "\n");
  WriteText(dir / "p/arc.params", "fullfilename=" + (dir / "songs/Packed.zip").string() + "\n");
  LibrarySideHooks().ParamsFileOfID = [&](Int64 id) {
    return PathText(dir / "p" / (std::to_string(id) + ".params"));
  };
  auto* w = Window();
  ASSERT_NE(w->lvSongSearch2, nullptr);
  // The ID goes in as the fourth sub-item, after three texts; the export reads it from there and
  // gets the params file's path through the hook above.
  for (const char* id : {"11", "12"}) {
    TZDListItem* row = w->lvSongSearch2->Items->Add();
    row->SetCaption(u"song");
    for (const char16_t* sub : {u"local", u"media", u"original"}) row->SubItems()->Add(sub);
    row->SubItems()->Add(UTF8ToString(id));
  }
  w->LastResultList = w->lvSongSearch2;
  for (LongInt i : {0, 1}) {
    w->lvSongSearch2->SetItemIndex(i);
    w->Export1Click(nullptr);
    ASSERT_TRUE(Settle(w));
  }
  // The target folder was not made by the test, so the export has to create it.
  EXPECT_EQ(ReadText(target / "Direct.mp4"), "direct");
  EXPECT_EQ(ReadText(target / "Packed.zip"), "packed");
}

// ---- downloads and scans ----

TEST_F(LibrarySideTest, DownloadsTakeOnlyWebLinksAndDropThePlaylist) {
  std::vector<std::pair<UnicodeString, bool>> fetched;
  LibrarySideHooks().AddYT = [&](const UnicodeString& link, bool karaoke) {
    fetched.emplace_back(link, karaoke);
    return UnicodeString(u"/nowhere/new song.mp4");
  };
  auto* w = Window();
  w->GUI_DoURLDownload(u"https://video.example/watch?v=abc&list=PL123&index=2");
  Settle(w);
  ASSERT_EQ(fetched.size(), 1u);
  EXPECT_EQ(fetched[0].first, u"https://video.example/watch?v=abc");
  EXPECT_TRUE(fetched[0].second);
  EXPECT_EQ(w->panLocalSearch->GetCaption(), u"0 library matches");

  // This is a web link but has no "watch?v=", and it is refused with a message before the
  // downloader is asked.
  w->GUI_DoURLDownload(u"https://video.example/shorts/abc");
  EXPECT_EQ(Messages, std::vector<UnicodeString>{u"not a valid URL"});

  // A link typed into "Add URL" that is no web link never reaches the downloader.
  for (const char16_t* typed : {u"--exec=touch /tmp/x", u"https://video.example/watch?v=ok"}) {
    lcl::SetInputQueryResponder([typed](const lcl::TInputQueryInfo&) {
      return lcl::TInputQueryAnswer{u"OK", typed};
    });
    w->AddYT1Click(nullptr);
    Settle(w);
  }
  // Two in all: the first download and the last typed link. Neither the shorts link nor the text
  // beginning with "--exec" has got to the hook.
  ASSERT_EQ(fetched.size(), 2u);
  EXPECT_EQ(fetched[1].first, u"https://video.example/watch?v=ok");
  EXPECT_FALSE(fetched[1].second);
}

TEST_F(LibrarySideTest, AFailedDownloadShowsItsMessageAndPushesNothing) {
  LibrarySideHooks().AddYT = [](const UnicodeString&, bool) -> UnicodeString {
    throw Exception(u"no such video");
  };
  int pushes = 0;
  // A push begins by listing the files, so counting the listings counts the pushes.
  LibrarySideHooks().KaraokeFilesFrom = [&](NativeInt) {
    ++pushes;
    return std::vector<UnicodeString>();
  };
  auto* w = Window();
  w->GUI_DoURLDownload(u"https://video.example/watch?v=gone");
  Settle(w);
  EXPECT_EQ(w->panLocalSearch->GetCaption(), u"Download failed: no such video");
  EXPECT_TRUE(
      Logged(u"GUI_DoURLDownload: download FAILED for https://video.example/watch?v=gone: no such video"));
  EXPECT_EQ(pushes, 0);
  // A download that works pushes once its results are shown.
  LibrarySideHooks().AddYT = [](const UnicodeString&, bool) { return UnicodeString(u"/k/new.mp4"); };
  w->GUI_DoURLDownload(u"https://video.example/watch?v=ok");
  Settle(w);
  EXPECT_EQ(pushes, 1);
}

TEST_F(LibrarySideTest, ChoosingSlowStoresItsSpeed) {
  auto* w = Window();
  lcl::TMenuItem* slow = w->GuiUpdateSpeed1->Find(u"&Slow");
  ASSERT_NE(slow, nullptr);
  slow->Click();
  // Nothing is pumped between the click and this read, so the setting is stored by the click
  // itself.
  EXPECT_EQ(APGet(u"gui_update_ms", u""), u"256");
}

}  // namespace zp::test
