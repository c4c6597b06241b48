// Publishing and installing through the stand-in back end: the marketplace library, ids, the queries,
// the manifest, resume and reuse, the transfer faults and the checks of what the database names.
#include <gtest/gtest.h>

#include <thread>

#include "foundation/base/utf.h"
#include "foundation/threads/simple_queue.h"
#include "foundation/threads/thread_pool.h"
#include "foundation/strings/validation.h"
#include "market_fixture.h"

namespace zp::test {
namespace {

constexpr Int64 KiB = 1024;

class Market : public MarketFixture {
 protected:
  void SetUp() override {
    MarketFixture::SetUp();
    // Parts of 64 KiB stand in for parts of 1 GiB: the same code path at a size a test can move.
    MktSetPartSize(64 * KiB);
  }
  mfs::path InstalledFolder(const std::string& slug, const std::string& version) {
    return Root / slug / "linux" / version;
  }
  TMktRelease Release(const std::string& slug, const std::string& version) {
    TMktRelease r;
    EXPECT_TRUE(MktFindRelease(UTF8ToString(slug), u"linux", UTF8ToString(version), r));
    return r;
  }
};

TEST_F(Market, TheLibraryIsMadeOnceWithNoParentAndEveryUserGrantsItself) {
  // Earlier tests of this program may have made it: hide theirs.
  MasterLink.Execute(
      "UPDATE wh_library SET name = 'earlier marketplace' WHERE name = 'Visualizer Marketplace'");
  const std::string libraries = One("SELECT COUNT(*) FROM wh_library");
  EXPECT_EQ(Message([] { MarketLibrary(false); }), "Nothing has been published yet.");
  EXPECT_EQ(One("SELECT COUNT(*) FROM wh_library"), libraries);

  const Int64 whid = MarketLibrary(true);
  EXPECT_EQ(
      One("SELECT CONCAT(ownerid, '|', COALESCE(parentid, 'NULL'), '|', attributes) FROM wh_library WHERE "
          "whid = " +
          std::to_string(whid)),
      "0|NULL|{\"marketplace\":\"visualizers\"}");
  // The complete schema keys parentid to wh_library: 0 would have been refused.
  EXPECT_NE(
      One("SELECT COUNT(*) FROM information_schema.table_constraints WHERE constraint_schema = DATABASE() "
          "AND constraint_name = 'fk_wh_library_parent'"),
      "0");
  const auto perms = [&] {
    return One("SELECT CONCAT(COUNT(*), '|', MAX(canwrite)) FROM wh_permission WHERE whid = " +
               std::to_string(whid) + " AND userid = " + std::to_string(Publisher.UserID));
  };
  EXPECT_EQ(perms(), "1|1");
  Server.ClearRequests();
  EXPECT_EQ(MarketLibrary(true), whid);
  EXPECT_TRUE(Statements(u"INSERT").empty());
  // A reader gets read only; a reader who publishes later is raised to write.
  const TMarketUser reader = SignIn();
  EXPECT_EQ(MarketLibrary(false), whid);
  EXPECT_EQ(One("SELECT canwrite FROM wh_permission WHERE whid = " + std::to_string(whid) +
                " AND userid = " + std::to_string(reader.UserID)),
            "0");
  MarketLibrary(true);
  EXPECT_EQ(One("SELECT CONCAT(COUNT(*), '|', MAX(canwrite)) FROM wh_permission WHERE whid = " +
                std::to_string(whid) + " AND userid = " + std::to_string(reader.UserID)),
            "1|1");
}

TEST_F(Market, NextIdSkipsIdsItsTableAlreadyHolds) {
  const Int64 next = Station->NeedDBH(nrLiveShow, 0)->o()->GetNextID(u"mkt_mediaid", 1) + 1;
  for (Int64 id : {next, next + 1})
    MasterLink.Execute("INSERT INTO mkt_visualizer_media (mediaid, visid, kind, fileid) VALUES (" +
                       std::to_string(id) + ", 0, 'screenshot', 0)");
  TLogCapture log(u"is taken, next");
  EXPECT_EQ(NextID(u"mkt_mediaid", u"mkt_visualizer_media", u"mediaid"), next + 2);
  EXPECT_EQ(log.Lines().size(), 2u);
}

TEST_F(Market, APublishedBuildInstallsForAnotherUserWithItsLinksAndExecuteBits) {
  const std::string data = Noise(150 * KiB, 1);
  const mfs::path build = Build("Dots", data);
  KeepPublishedRecord = true;
  WriteBytes(build / ".DS_Store", "x");
  WriteBytes(build / "Saved" / "state.bin", "x");
  WriteBytes(build / "empty.txt", "");
  const TMktRelease rel = Publish(build, "dots", "1.0");
  EXPECT_EQ(rel.platform, u"linux");
  EXPECT_EQ(rel.launch_path, u"Dots.zvis");
  EXPECT_EQ(rel.status, u"published");
  EXPECT_EQ(rel.file_count, 4);
  EXPECT_EQ(rel.total_bytes, static_cast<Int64>(data.size()) + 20);
  EXPECT_EQ(rel.publisher, Publisher.Nick);
  const std::string id = std::to_string(rel.releaseid);
  // Sorted by byte order; the 150 KiB file in three parts, the link without upload, the empty file's MD5.
  EXPECT_EQ(Cells("SELECT relpath, part, kind, exec, part_offset, part_size, fileid > 0, link_target FROM "
                  "mkt_visualizer_file WHERE releaseid = " +
                  id + " ORDER BY relpath, part"),
            "Dots.zvis/Dots|0|file|1|0|20|1|;"
            "Dots.zvis/current|0|link|0|0|0|0|data/big.bin;"
            "Dots.zvis/data/big.bin|0|file|0|0|65536|1|;"
            "Dots.zvis/data/big.bin|1|file|0|65536|65536|1|;"
            "Dots.zvis/data/big.bin|2|file|0|131072|22528|1|;"
            "Dots.zvis/empty.txt|0|file|0|0|0|1|");
  EXPECT_EQ(One("SELECT checksum FROM mkt_visualizer_file WHERE releaseid = " + id +
                " AND relpath = 'Dots.zvis/empty.txt'"),
            "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(One("SELECT filename FROM wh_file WHERE fileid = (SELECT fileid FROM mkt_visualizer_file WHERE "
                "releaseid = " +
                id + " AND part = 1)"),
            "visualizers/dots/linux/1.0/Dots.zvis/data/big.bin.part1");
  TMktInstalled mine;
  ASSERT_TRUE(MktInstallOf(rel.releaseid, mine));
  EXPECT_EQ(mine.origin, u"published");
  EXPECT_EQ(mine.folder, PathText(Builds));

  // Publishing the same version again is refused; other users see it listed.
  EXPECT_EQ(Message([&] { Publish(build, "dots", "1.0"); }),
            "Version 1.0 for Linux is already published. Give the update a new version.");
  const TMarketUser other = SignIn();
  bool listed = false;
  for (const auto& v : MktVisualizers()) listed = listed || v.slug == u"dots";
  EXPECT_TRUE(listed);
  const TMktRelease found = Release("dots", "");
  EXPECT_EQ(found.releaseid, rel.releaseid);

  const TMktInstalled got = MktInstall(found);
  const mfs::path folder = InstalledFolder("dots", "1.0");
  EXPECT_EQ(got.LaunchFile(), PathText(folder / "Dots.zvis"));
  EXPECT_EQ(got.origin, u"download");
  EXPECT_EQ(ReadBytes(folder / "Dots.zvis" / "data" / "big.bin"), data);
  EXPECT_EQ(ReadBytes(folder / "Dots.zvis" / "empty.txt"), "");
  EXPECT_TRUE(mfs::is_symlink(folder / "Dots.zvis" / "current"));
  EXPECT_EQ(mfs::read_symlink(folder / "Dots.zvis" / "current"), "data/big.bin");
  EXPECT_NE(mfs::status(folder / "Dots.zvis" / "Dots").permissions() & mfs::perms::owner_exec,
            mfs::perms::none);
  EXPECT_FALSE(mfs::exists(folder / "Dots.zvis" / ".DS_Store"));
  EXPECT_FALSE(mfs::exists(folder / "Dots.zvis" / "Saved"));
  // The downloaded install now owns the release's record.
  TMktInstalled record;
  ASSERT_TRUE(MktInstallOf(rel.releaseid, record));
  EXPECT_EQ(record.origin, u"download");
  (void)other;
}

TEST_F(Market, AReinstallVerifiesInPlaceAndFetchesOnlyAChangedPartOrTheRestOfAPartialDownload) {
  const std::string data = Noise(192 * KiB, 2);
  const TMktRelease rel = Publish(Build("Bars", data), "bars", "2.0");
  SignIn();
  MktInstall(rel);
  const mfs::path big = InstalledFolder("bars", "2.0") / "Bars.zvis" / "data" / "big.bin";

  Files->ClearRequests();
  MktInstall(rel);
  EXPECT_EQ(Count(FnWHGetChunk), 0u);

  // One byte of the second part changed: that part alone comes again.
  std::string spoiled = data;
  spoiled[70 * KiB] ^= 1;
  WriteBytes(big, spoiled);
  Files->ClearRequests();
  MktInstall(rel);
  EXPECT_EQ(Count(FnWHGetChunk), 1u);
  EXPECT_EQ(ReadBytes(big), data);

  // A stopped install left a partial file with its first part complete: the rest is fetched.
  mfs::remove(big);
  WriteBytes(big.string() + ".download", data.substr(0, 64 * KiB));
  Files->ClearRequests();
  MktInstall(rel);
  EXPECT_EQ(Count(FnWHGetChunk), 2u);
  EXPECT_EQ(ReadBytes(big), data);
  EXPECT_FALSE(mfs::exists(big.string() + ".download"));
}

// A file read in more pieces than wait to be hashed at once, as one part: an unchanged build published
// again is found by its checksums, an intact install is verified in place, and one byte changed in its
// last piece brings the part again.
TEST_F(Market, AFileOfManyReadPiecesIsHashedWhole) {
  constexpr Int64 MiB = 1024 * KiB;
  MktSetPartSize(16 * MiB);
  static int round = 0;  // a slug and bytes of its own each time the test runs in one process
  ++round;
  const std::string slug = "long" + std::to_string(round);
  const std::string data = Noise(13 * MiB + 3, 40 + round);  // four 4 MiB pieces and 3 bytes
  const mfs::path build = Build("Long" + std::to_string(round), data);
  const TMktRelease rel = Publish(build, slug, "1.0");
  Files->ClearRequests();
  Publish(build, slug, "1.1");
  EXPECT_EQ(Count(FnWHPutChunk), 0u);

  SignIn();
  const TMktInstalled installed = MktInstall(rel);
  const mfs::path big = mfs::path(StringToUTF8(installed.LaunchFile())) / "data" / "big.bin";
  ASSERT_EQ(ReadBytes(big), data);
  Files->ClearRequests();
  MktInstall(rel);
  EXPECT_EQ(Count(FnWHGetChunk), 0u);

  std::string spoiled = data;
  spoiled[13 * MiB + 1] ^= 1;
  WriteBytes(big, spoiled);
  Files->ClearRequests();
  MktInstall(rel);
  EXPECT_EQ(Count(FnWHGetChunk), 14u);
  EXPECT_EQ(ReadBytes(big), data);
}

// Parts of several chunks go with several chunks on their way at once: the answers stay matched to
// their chunks through a stop in the middle (the next transfer on the pooled connections works) and
// through a short answer (the rest of its range comes before the later chunks).
TEST_F(Market, ChunksOnTheirWayTogetherStayMatchedToTheirAnswers) {
  constexpr Int64 MiB = 1024 * KiB;
  MktSetPartSize(8 * MiB);
  const std::string data = Noise(6 * MiB + 5 * KiB, 11);  // one part of seven chunks
  const mfs::path build = Build("Deep", data);
  TMktPublishRequest r{PathText(build), u"deep", u"", u"", u"1.0", u"stable", u""};
  Files->ClearRequests();
  EXPECT_EQ(Message([&] { MktPublish(r, nullptr, [&] { return Count(FnWHPutChunk) >= 3; }); }), "Stopped");
  const TMktRelease rel = MktPublish(r);
  mfs::remove(Root / "installed" / (std::to_string(rel.releaseid) + ".txt"));
  EXPECT_TRUE(Pauses.empty());

  SignIn();
  MktInstall(rel);
  const mfs::path big = InstalledFolder("deep", "1.0") / "Deep.zvis" / "data" / "big.bin";
  EXPECT_EQ(ReadBytes(big), data);
  std::string spoiled = data;
  spoiled[3 * MiB] ^= 1;
  const auto spoil = [&] { WriteBytes(big, spoiled); };

  spoil();
  Files->ChunkFault = standin::TFileServiceStandIn::cfShort;
  Files->ChunkFaultCount = 1;
  MktInstall(rel);
  Files->ChunkFault = standin::TFileServiceStandIn::cfNone;
  Files->ChunkFaultCount = -1;
  EXPECT_EQ(ReadBytes(big), data);
  EXPECT_TRUE(Pauses.empty());

  spoil();
  Files->ClearRequests();
  EXPECT_EQ(Message([&] { MktInstall(rel, nullptr, [&] { return Count(FnWHGetChunk) >= 2; }); }), "Stopped");
  MktInstall(rel);
  EXPECT_EQ(ReadBytes(big), data);
  EXPECT_TRUE(Pauses.empty());
}

TEST_F(Market, ASharedFileIsCopiedFromAnotherInstallUnlessThatCopyChanged) {
  const std::string data = Noise(100 * KiB, 3);
  const TMktRelease one = Publish(Build("Wave", data), "wave", "1.0");
  mfs::remove_all(Builds / "Wave.zvis");
  const TMktRelease two = Publish(Build("Wave", data), "wave", "1.1");
  SignIn();
  MktInstall(one);
  Files->ClearRequests();
  TLogCapture copies(u"Copying");
  MktInstall(two);
  // The two small files differ by nothing but their folder: both come from the first install.
  EXPECT_EQ(Count(FnWHGetChunk), 0u);
  EXPECT_EQ(ReadBytes(InstalledFolder("wave", "1.1") / "Wave.zvis" / "data" / "big.bin"), data);

  // The first install's copy was touched since it was recorded: the bytes come from the warehouse.
  mfs::remove_all(InstalledFolder("wave", "1.1"));
  const mfs::path first = InstalledFolder("wave", "1.0") / "Wave.zvis" / "data" / "big.bin";
  mfs::last_write_time(first, mfs::last_write_time(first) + std::chrono::seconds(5));
  Files->ClearRequests();
  MktInstall(two);
  EXPECT_EQ(Count(FnWHGetChunk), 2u);
  EXPECT_EQ(ReadBytes(InstalledFolder("wave", "1.1") / "Wave.zvis" / "data" / "big.bin"), data);
}

TEST_F(Market, PublishRefusalsComeBeforeAnythingIsWritten) {
  const mfs::path build = Build("Ok", "bytes");
  WriteBytes(Builds / "exe" / "Vis.exe", "MZ");
  WriteBytes(Builds / "exe" / "Thumbs.db", "x");
  const TMktRelease win = Publish(Builds / "exe" / "Vis.exe", "okwin", "1.0");
  EXPECT_EQ(win.platform, u"win64");
  EXPECT_EQ(win.launch_path, u"Vis.exe");
  EXPECT_EQ(win.file_count, 1);
  // A Mac bundle named with a trailing delimiter: the bundle is the launch path and every path's start.
  WriteBytes(Builds / "My.app" / "Contents" / "MacOS" / "My", "x");
  const TMktRelease mac = Publish(PathText(Builds / "My.app") + u"/", "okmac", "1.0");
  EXPECT_EQ(mac.platform, u"mac");
  EXPECT_EQ(mac.launch_path, u"My.app");
  EXPECT_EQ(
      Cells("SELECT relpath FROM mkt_visualizer_file WHERE releaseid = " + std::to_string(mac.releaseid)),
      "My.app/Contents/MacOS/My");
  struct {
    std::string Folder, Slug, Version, Channel, Message;
  } cases[] = {
      {"notes.txt", "okay", "1.0", "stable",
       "Choose the packaged visualizer: the .zvis (Linux), the .exe (Windows) or the .app (Mac)."},
      {"Ok.zvis", " A ", "1.0", "stable", "Give it a short id: letters and digits, like vyr2."},
      {"Ok.zvis", "okay", "..", "stable",
       "Give it a version: letters, digits, dots and dashes, like 2026.10.28."},
      {"Ok.zvis", "okay", "1 0", "stable",
       "Give it a version: letters, digits, dots and dashes, like 2026.10.28."},
      {"Ok.zvis", "okay", "1.0", "nightly", "The channel is stable, beta or alpha."},
      {"Gone.zvis", "okay", "1.0", "stable", "Not found: " + (Builds / "Gone.zvis").string()},
  };
  const std::string before = One("SELECT COUNT(*) FROM mkt_visualizer_release");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Message);
    EXPECT_EQ(Message([&] { Publish(Builds / c.Folder, c.Slug, c.Version, c.Channel); }), c.Message);
  }
  EXPECT_EQ(One("SELECT COUNT(*) FROM mkt_visualizer_release"), before);
  // Another user may not publish under a slug that is taken.
  SignIn();
  EXPECT_EQ(Message([&] { Publish(build, "okwin", "2.0"); }),
            "okwin (okwin) is published by " + StringToUTF8(Publisher.Nick) +
                ". Only they can publish its updates; give yours another id.");
  // A link that leads out of the build is refused.
  mfs::create_symlink("../../elsewhere", build / "escape");
  EXPECT_EQ(Message([&] { Publish(build, "okay", "1.0"); }),
            "The link Ok.zvis/escape leads out of the build (../../elsewhere)");
}

TEST_F(Market, AStoppedPublishStaysUploadingAndTheNextUploadsOnlyWhatIsMissing) {
  const mfs::path build = Build("Rain", Noise(200 * KiB, 4));
  TMktPublishRequest r{PathText(build), u"rain", u"", u"", u"1.0", u"stable", u""};
  auto cancel = [&] { return Count(FnWHPutChunk) >= 2; };
  Files->ClearRequests();
  EXPECT_EQ(Message([&] { MktPublish(r, nullptr, cancel); }), "Stopped");
  EXPECT_TRUE(Pauses.empty());
  EXPECT_EQ(
      One("SELECT r.status FROM mkt_visualizer_release r JOIN mkt_visualizer m ON m.visid = r.visid WHERE "
          "m.slug = 'rain'"),
      "uploading");
  TMktVisualizer v;
  ASSERT_TRUE(MktVisualizerBySlug(u"rain", v));
  EXPECT_EQ(MktUnfinishedReleases(v.visid, u"linux"), 1);
  const size_t sentBefore = Count(FnWHPutEnd);
  Files->ClearRequests();
  TLogCapture carry(u"carrying on with release");
  const TMktRelease rel = MktPublish(r);
  EXPECT_EQ(rel.status, u"published");
  EXPECT_EQ(carry.Lines().size(), 1u);
  // Five parts (the script and four of the data file); those finished before the stop are not sent again.
  EXPECT_EQ(Count(FnWHPutEnd) + sentBefore, 5u);
  EXPECT_LT(Count(FnWHPutEnd), 5u);
  EXPECT_EQ(MktUnfinishedReleases(v.visid, u"linux"), 0);
}

// Parts the warehouse cannot hold yet are hashed while they are sent; identical ones are still stored once,
// within a build and across builds, and every manifest checksum is the part's MD5.
TEST_F(Market, IdenticalPartsAreUploadedOnceWhetherHashedFirstOrWhileSent) {
  // Each file one part (of at most 64 KiB here); the two identical ones share a size, the data file's
  // size is held by no ready file.
  const std::string same = Noise(30 * KiB, 8);
  const std::string data = Noise(40 * KiB, 9);
  const mfs::path build = Build("Twin", data);
  WriteBytes(build / "a.bin", same);
  WriteBytes(build / "b.bin", same);
  Files->ClearRequests();
  const TMktRelease rel = Publish(build, "twin", "1.0");
  // The script, the data file and one of the two identical files.
  EXPECT_EQ(Count(FnWHPutEnd), 3u);
  const std::string id = std::to_string(rel.releaseid);
  EXPECT_EQ(One("SELECT COUNT(DISTINCT fileid) FROM mkt_visualizer_file WHERE releaseid = " + id +
                " AND relpath IN ('Twin.zvis/a.bin', 'Twin.zvis/b.bin')"),
            "1");
  EXPECT_EQ(One("SELECT checksum FROM mkt_visualizer_file WHERE releaseid = " + id +
                " AND relpath = 'Twin.zvis/data/big.bin'"),
            StringToUTF8(MD5Bytes(data.data(), data.size())));
  // Unchanged, as another version: every part is found by its checksum, nothing is sent.
  Files->ClearRequests();
  Publish(build, "twin", "1.1");
  EXPECT_EQ(Count(FnWHPutChunk), 0u);
  SignIn();
  const TMktInstalled installed = MktInstall(rel);
  EXPECT_EQ(ReadBytes(mfs::path(StringToUTF8(installed.LaunchFile())) / "b.bin"), same);
}

// The parts of a build move side by side (each upload on a connection of its own), while progress is
// still reported on the caller's thread only; when one transfer fails, its failure is what the caller
// gets, not the stop that it hands on to the others.
TEST_F(Market, PartsMoveSideBySideAndTheFirstFailureIsTheOneRaised) {
  MktSetLaneCount(3);
  // The launch script and the data file's three parts of 64 KiB, one chunk each.
  const mfs::path build = Build("Side", Noise(192 * KiB, static_cast<unsigned>(Publisher.UserID)));
  const std::string slug = "side" + std::to_string(Publisher.UserID);
  TSimpleQueue* caller = TPM()->NeedThread<TSimpleQueue>(nullptr);
  caller->SetName(u"Market test caller");
  caller->Start();
  std::mutex lock;
  std::vector<std::pair<std::thread::id, Int64>> reports;
  std::thread::id callerId;
  std::atomic<bool> finished{false};
  std::string failure;
  TMktPublishRequest r{PathText(build), UTF8ToString(slug), u"", u"", u"1.0", u"stable", u""};
  // Every upload chunk waits at the warehouse until three of them wait there at once.
  Files->PauseBlocksAfter(0);
  caller->QueueAnonymous(true, [&] {
    {
      std::lock_guard<std::mutex> g(lock);
      callerId = std::this_thread::get_id();
    }
    failure = Message([&] {
      MktPublish(r, [&](const UnicodeString&, Int64 done, Int64) {
        std::lock_guard<std::mutex> g(lock);
        reports.emplace_back(std::this_thread::get_id(), done);
      });
    });
    finished = true;
  });
  EXPECT_TRUE(WaitUntil([&] { return Files->BlocksServed.load() >= 3; }));
  Files->ResumeBlocks();
  ASSERT_TRUE(WaitUntil([&] { return finished.load(); }));
  caller->Stop(false);
  caller->WaitForFinish();
  TPM()->NoNeedThread(caller);
  EXPECT_EQ(failure, "<no EMarket>");
  const TMktRelease rel = Release(slug, "1.0");
  EXPECT_EQ(rel.status, u"published");
  {
    std::lock_guard<std::mutex> g(lock);
    ASSERT_FALSE(reports.empty());
    for (const auto& [thread, done] : reports) EXPECT_EQ(thread, callerId);
    EXPECT_EQ(reports.back().second, 192 * KiB + static_cast<Int64>(mfs::file_size(build / "Side")));
  }

  // Installed side by side by another user: each file as published. Then, with the data file's second
  // part naming no warehouse file, its download fails on every try while the other files move on.
  SignIn();
  const TMktInstalled installed = MktInstall(rel);
  const mfs::path folder(StringToUTF8(installed.LaunchFile()));
  EXPECT_EQ(ReadBytes(folder / "data" / "big.bin"), ReadBytes(build / "data" / "big.bin"));
  EXPECT_EQ(ReadBytes(folder / "Side"), ReadBytes(build / "Side"));
  mfs::remove_all(Root / slug);
  mfs::remove(Root / "installed" / (std::to_string(rel.releaseid) + ".txt"));
  MasterLink.Execute("UPDATE mkt_visualizer_file SET fileid = 999999999 WHERE releaseid = " +
                     std::to_string(rel.releaseid) + " AND relpath = 'Side.zvis/data/big.bin' AND part = 1");
  EXPECT_EQ(
      Message([&] { MktInstall(rel); }),
      "Could not download Side.zvis/data/big.bin: The warehouse sent nothing for Side.zvis/data/big.bin "
      "(no access, or the file is gone)");
  TMktInstalled none;
  EXPECT_FALSE(MktInstallOf(rel.releaseid, none));
}

TEST_F(Market, FailedTransfersAreTriedFiveTimesWithGrowingPauses) {
  // The tries of one transfer: one part at a time, so that each fault meets the transfer it is meant for.
  MktSetLaneCount(1);
  const mfs::path build = Build("Hail", Noise(10 * KiB, 5));
  Files->SetFailure(FnWHPutChunk, u"stand-in refused the chunk");
  const std::string m = Message([&] { Publish(build, "hail", "1.0"); });
  EXPECT_EQ(m.rfind("Could not upload visualizers/hail/linux/1.0/Hail.zvis/", 0), 0u) << m;
  EXPECT_EQ(Pauses, (std::vector<Int64>{2000, 4000, 6000, 8000}));
  Files->SetFailure(-1);
  Pauses.clear();
  // The warehouse's copy did not match once: the second try succeeds.
  Files->PutEndMismatches = 1;
  const TMktRelease rel = Publish(build, "hail", "1.0");
  EXPECT_EQ(Pauses, (std::vector<Int64>{2000}));

  SignIn();
  struct {
    int Fault, Count;
    std::vector<Int64> Pauses;
    std::string Message;
  } cases[] = {
      {standin::TFileServiceStandIn::cfEmpty, 1, {2000}, ""},
      {standin::TFileServiceStandIn::cfFlipByte, 2, {2000, 4000}, ""},
      {standin::TFileServiceStandIn::cfFlipByte,
       -1,
       {2000, 4000, 6000, 8000},
       "Could not download Hail.zvis/Hail: The download of Hail.zvis/Hail was damaged"},
      {standin::TFileServiceStandIn::cfEmpty,
       -1,
       {2000, 4000, 6000, 8000},
       "Could not download Hail.zvis/Hail: The warehouse sent nothing for Hail.zvis/Hail (no access, or the "
       "file "
       "is gone)"},
      // A byte more than asked: longer than the buffer it is read into, so never written.
      {standin::TFileServiceStandIn::cfOversized,
       -1,
       {2000, 4000, 6000, 8000},
       "Could not download Hail.zvis/Hail: The download of Hail.zvis/Hail was damaged"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Message);
    mfs::remove_all(Root / "hail");
    Pauses.clear();
    Files->ChunkFault = c.Fault;
    Files->ChunkFaultCount = c.Count;
    EXPECT_EQ(Message([&] { MktInstall(rel); }), c.Message.empty() ? "<no EMarket>" : c.Message);
    EXPECT_EQ(Pauses, c.Pauses);
    // A failed install leaves no installed file.
    if (!c.Message.empty()) {
      EXPECT_FALSE(mfs::exists(InstalledFolder("hail", "1.0") / "Hail.zvis" / "Hail"));
    }
  }
  Files->ChunkFault = standin::TFileServiceStandIn::cfNone;
  Files->ChunkFaultCount = -1;
  // A refused session fails every try.
  mfs::remove_all(Root / "hail");
  Pauses.clear();
  Files->SetFailure(FnWHSetSession, u"stand-in refused the session");
  EXPECT_EQ(Message([&] { MktInstall(rel); }).rfind("Could not download Hail.zvis/", 0), 0u);
  EXPECT_EQ(Pauses.size(), 4u);
  Files->SetFailure(-1);
}

// A refused end of an upload leaves no pending copy in the warehouse: each refused copy is deleted, the
// try after it stores the part once, and a publish whose every try was refused publishes on its rerun.
TEST_F(Market, ARefusedUploadEndLeavesNoPendingCopyBehind) {
  const struct {
    const char* Name;
    int Refusals;
    bool Published;
  } cases[] = {
      {"refused once", 1, true},
      {"refused on every try", -1, false},
  };
  // One part at a time, so that the refusals meet the tries of one part.
  MktSetLaneCount(1);
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string slug = "ends" + std::to_string(Publisher.UserID) + "x" + std::to_string(++n);
    // Two parts of 64 KiB and one of 8 KiB, written behind on the streaming transport. The build's
    // name and bytes are this user's own (also in the launch script), so no part is in the warehouse.
    const mfs::path build =
        Build("E" + slug, Noise(136 * KiB, static_cast<unsigned>(Publisher.UserID * 4 + n)));
    const std::string names = "filename LIKE 'visualizers/" + slug + "/%'";
    Pauses.clear();
    Files->PutEndMismatches = c.Refusals;
    const std::string m = Message([&] { Publish(build, slug, "1.0"); });
    Files->PutEndMismatches = 0;
    EXPECT_EQ(m.rfind("Could not upload", 0) == 0, !c.Published) << m;
    EXPECT_EQ(One("SELECT COUNT(*) FROM wh_file WHERE " + names + " AND status <> 'ready'"), "0");
    if (!c.Published) {
      EXPECT_EQ(Pauses, (std::vector<Int64>{2000, 4000, 6000, 8000}));
      Publish(build, slug, "1.0");
      EXPECT_EQ(One("SELECT COUNT(*) FROM wh_file WHERE " + names + " AND status <> 'ready'"), "0");
    }
    // The launch script and the data file's three parts, each stored once.
    EXPECT_EQ(One("SELECT COUNT(*) FROM wh_file WHERE " + names + " AND status = 'ready'"), "4");
    EXPECT_EQ(One("SELECT COUNT(DISTINCT filename) FROM wh_file WHERE " + names), "4");
    EXPECT_EQ(One("SELECT r.status FROM mkt_visualizer_release r JOIN mkt_visualizer m ON m.visid = r.visid "
                  "WHERE m.slug = '" +
                  slug + "'"),
              "published");
  }
}

// A release written straight into the tables, as a hostile or broken publisher could.
class MarketUnsafe : public Market {
 protected:
  TMktRelease Crafted(const std::string& version, const std::vector<std::string>& rows) {
    static int n = 0;
    const std::string slug = "crafted" + std::to_string(++n);
    const Int64 visid = NextID(u"mkt_visid", u"mkt_visualizer", u"visid");
    const Int64 rid = NextID(u"mkt_releaseid", u"mkt_visualizer_release", u"releaseid");
    MarketLibrary(true);
    MasterLink.Execute("INSERT INTO mkt_visualizer (visid, slug, name, publisher_userid, status) VALUES (" +
                       std::to_string(visid) + ", '" + slug + "', 'C', " + std::to_string(Publisher.UserID) +
                       ", 'listed')");
    MasterLink.Execute(
        "INSERT INTO mkt_visualizer_release (releaseid, visid, platform, channel, version, launch_path, "
        "publisher_userid, status, published) VALUES (" +
        std::to_string(rid) + ", " + std::to_string(visid) + ", 'linux', 'stable', " +
        MasterLink.Literal(version) + ", 'C.zvis', " + std::to_string(Publisher.UserID) +
        ", 'published', NOW())");
    for (const std::string& row : rows)
      MasterLink.Execute(
          "INSERT INTO mkt_visualizer_file (releaseid, relpath, part, kind, exec, file_size, "
          "part_offset, part_size, checksum, fileid, link_target) VALUES (" +
          std::to_string(rid) + ", " + row + ")");
    TMktRelease r;
    EXPECT_TRUE(ReleaseByID(rid, r));
    return r;
  }
  // A file row of the one real part the warehouse holds.
  std::string FileRow(const std::string& rel) {
    return "'" + rel + "', 0, 'file', 0, 5, 0, 5, '" + StringToUTF8(MD5Text(u"hello")) + "', " +
           std::to_string(Good) + ", ''";
  }
  void SetUp() override {
    Market::SetUp();
    WriteBytes(Builds / "Hello.zvis" / "Hello", "hello");
    const TMktRelease r = Publish(Builds / "Hello.zvis", "hello" + std::to_string(Publisher.UserID), "1.0");
    Good = std::stoll(
        One("SELECT fileid FROM mkt_visualizer_file WHERE releaseid = " + std::to_string(r.releaseid)));
  }
  Int64 Good = 0;
};

TEST_F(MarketUnsafe, NothingTheDatabaseNamesIsWrittenOutsideTheInstallFolder) {
  const mfs::path outside = MakeTempDir("victim");
  struct {
    std::string Name, Version;
    std::vector<std::string> Rows;
    std::string Message;
  } cases[] = {
      {"parent", "1.0", {FileRow("../x")}, "The release names an unsafe path: ../x"},
      {"absolute",
       "1.0",
       {FileRow(outside.string() + "/x")},
       "The release names an unsafe path: " + outside.string() + "/x"},
      {"climbing", "1.0", {FileRow("a/../../x")}, "The release names an unsafe path: a/../../x"},
      {"link out",
       "1.0",
       {"'C.zvis/out', 0, 'link', 0, 0, 0, 0, '', 0, '" + outside.string() + "'"},
       "The release's link C.zvis/out leads out of its folder"},
      {"link up",
       "1.0",
       {"'C.zvis/out', 0, 'link', 0, 0, 0, 0, '', 0, '../../../..'"},
       "The release's link C.zvis/out leads out of its folder"},
      {"dots version", "..", {FileRow("C.zvis/x")}, "The release names an unsafe place: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const TMktRelease r = Crafted(c.Version, c.Rows);
    const std::string m = Message([&] { MktInstall(r); });
    EXPECT_EQ(m.substr(0, c.Message.size()), c.Message);
  }
  // A link inside the folder, then a file below it: the file is not written through the link.
  mfs::create_directories(Root / "inside");
  const TMktRelease r =
      Crafted("2.0", {"'C.zvis/l', 0, 'link', 0, 0, 0, 0, '', 0, '.'", FileRow("C.zvis/l/x")});
  EXPECT_EQ(Message([&] { MktInstall(r); }).rfind("Could not write ", 0), 0u);
  EXPECT_TRUE(mfs::is_empty(outside));
}

TEST_F(MarketUnsafe, PlatformMissingPartsAndExistingLinks) {
  TMktRelease mac = Crafted("1.0", {FileRow("C.zvis/a")});
  mac.platform = u"mac";
  EXPECT_EQ(Message([&] { MktInstall(mac); }), "That is the Mac build; this computer needs the Linux one.");
  const TMktRelease missing =
      Crafted("1.0", {"'C.zvis/a', 0, 'file', 0, 5, 0, 5, '" + StringToUTF8(MD5Text(u"hello")) + "', 0, ''"});
  EXPECT_EQ(Message([&] { MktInstall(missing); }), "The release is missing C.zvis/a");
  const TMktRelease link =
      Crafted("1.0", {"'C.zvis/l', 0, 'link', 0, 0, 0, 0, '', 0, 'a'", FileRow("C.zvis/a")});
  const mfs::path folder = Root / StringToUTF8(link.slug) / "linux" / "1.0" / "C.zvis";
  WriteBytes(folder / "l", "mine");
  MktInstall(link);
  EXPECT_FALSE(mfs::is_symlink(folder / "l"));
  EXPECT_EQ(ReadBytes(folder / "l"), "mine");
  EXPECT_EQ(ReadBytes(folder / "a"), "hello");
}

TEST_F(Market, UpdatesFollowTheChannelAndWithdrawnReleasesDropOut) {
  const mfs::path build = Build("Glow", "v1");
  const TMktRelease one = Publish(build, "glow", "1.0");
  const TMktRelease beta = Publish(build, "glow", "1.1", "beta");
  TMktRelease offered;
  EXPECT_FALSE(MktUpdateFor(PathText(Builds / "Nowhere.zvis"), offered));
  // The publisher's build folder maps to the newest release published from it (1.1).
  SignIn();
  const TMktInstalled installed = MktInstall(one);
  EXPECT_FALSE(MktUpdateFor(installed.LaunchFile(), offered));
  MktSetFollowedChannel(u"beta");
  ASSERT_TRUE(MktUpdateFor(installed.LaunchFile(), offered));
  EXPECT_EQ(offered.releaseid, beta.releaseid);
  // Only the publisher may change the channel; the channel is checked first.
  EXPECT_EQ(Message([&] { MktSetChannel(beta.releaseid, u"nightly"); }),
            "The channel is stable, beta or alpha.");
  EXPECT_EQ(Message([&] { MktSetChannel(beta.releaseid, u"stable"); }),
            "Only glow's publisher can change its releases.");
  Become(Publisher);
  MktSetChannel(beta.releaseid, u" Alpha ");
  EXPECT_EQ(
      One("SELECT channel FROM mkt_visualizer_release WHERE releaseid = " + std::to_string(beta.releaseid)),
      "alpha");
  EXPECT_FALSE(MktUpdateFor(installed.LaunchFile(), offered));
  MktSetFollowedChannel(u"alpha");
  EXPECT_TRUE(MktUpdateFor(installed.LaunchFile(), offered));
  MktWithdraw(beta.releaseid);
  EXPECT_FALSE(MktUpdateFor(installed.LaunchFile(), offered));
  EXPECT_EQ(Message([&] { Publish(build, "glow", "1.1"); }),
            "Version 1.1 for Linux is already published. Give the update a new version.");
}

}  // namespace
}  // namespace zp::test

namespace zp::test {
namespace {

// The real part size: a file of 1 GiB + 1 byte (sparse on disk) is published in two parts, the second of
// one byte, and installed back. Under the "slow" label: it moves 2 GiB through the stand-in.
class MarketSlow : public MarketFixture {};

TEST_F(MarketSlow, AFileOneByteOverAGibibyteHasTwoParts) {
  const mfs::path build = Builds / "Big.zvis";
  WriteBytes(build / "Big", "#!/bin/sh\n");
  WriteBytes(build / "huge.bin", "head");
  mfs::resize_file(build / "huge.bin", 1073741825);
  const TMktRelease rel = Publish(build, "big" + std::to_string(Publisher.UserID), "1.0");
  const std::string id = std::to_string(rel.releaseid);
  EXPECT_EQ(Cells("SELECT part, part_offset, part_size FROM mkt_visualizer_file WHERE releaseid = " + id +
                  " AND relpath = 'Big.zvis/huge.bin' ORDER BY part"),
            "0|0|1073741824;1|1073741824|1");
  EXPECT_EQ(Cells("SELECT w.filename FROM mkt_visualizer_file f JOIN wh_file w ON w.fileid = f.fileid WHERE "
                  "f.releaseid = " +
                  id + " AND f.relpath = 'Big.zvis/huge.bin' ORDER BY f.part"),
            "visualizers/" + StringToUTF8(rel.slug) + "/linux/1.0/Big.zvis/huge.bin.part0;visualizers/" +
                StringToUTF8(rel.slug) + "/linux/1.0/Big.zvis/huge.bin.part1");
  SignIn();
  const TMktInstalled got = MktInstall(rel);
  EXPECT_EQ(mfs::file_size(mfs::path(StringToUTF8(got.LaunchFile())) / "huge.bin"), 1073741825u);
}

}  // namespace
}  // namespace zp::test
