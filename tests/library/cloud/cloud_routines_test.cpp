// Path rules, atomic publication, claims and the small shared routines of the cloud cache.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "foundation/base/sysutils.h"
#include "foundation/config/name_value_list.h"
#include "foundation/platform/atomic_file.h"
#include "library/cloud/cloud_progress.h"
#include "library/cloud/cloud_routines.h"
#include "library/cloud/cloud_source.h"
#include "support/test_env.h"
#include "cloud_test_util.h"

namespace zp {
namespace {

using test::MessageOf;
namespace fs = std::filesystem;

// What the remembered reads answer for a file ("(none)" when it cannot be read).
std::string ReadRemembered(const fs::path& p) {
  std::string bytes;
  fsys::TFileStatus st;
  return CloudReadRemembered(test::PathText(p), bytes, st) ? bytes : std::string("(none)");
}

// Writes a file with the given modification time.
void WriteWithTime(const fs::path& p, const std::string& bytes, fs::file_time_type when) {
  test::WriteFileBytes(p, bytes);
  fs::last_write_time(p, when);
}

TEST(CloudPaths, MetadataPathsAndLeaves) {
  EXPECT_EQ(CloudMetadataPath(u"/r", 1), u"/r/metadata/0/4000000000000001.params");
  EXPECT_EQ(CloudMetadataPath(u"/r/", 123456), u"/r/metadata/123/4000000000123456.params");
  for (Int64 bad : {Int64(0), Int64(-5), CLOUD_PARAM_ID_BASE})
    EXPECT_EQ(MessageOf([&] { CloudMetadataPath(u"/r", bad); }), u"ECloudLibrary: Invalid cloud metadata ID")
        << bad;

  const struct {
    const char16_t* Path;
    Int64 ID;
  } ids[] = {{u"/r/metadata/0/4000000000000001.params", 1},
             {u"4000000000123456.params", 123456},
             {u"/r/4000000000000000.params", 0},
             {u"/r/8000000000000000.params", 0},
             {u"/r/12.params", 0},
             {u"/r/abc.params", 0},
             {u"/r/-4000000000000001.params", 0}};
  for (const auto& c : ids) EXPECT_EQ(CloudFileIDFromMetadataPath(c.Path), c.ID) << U8(c.Path);

  EXPECT_EQ(CloudLeaf(u"a\\b/c.mp3"), u"c.mp3");
  EXPECT_EQ(CloudLeaf(u"song.cdg"), u"song.cdg");
  const UnicodeString withNul = UnicodeString(u"a/x") + u'\0' + u"y";
  for (const UnicodeString& bad :
       {UnicodeString(u"dir/"), UnicodeString(u"a/.."), UnicodeString(u"."), UnicodeString(u""), withNul})
    EXPECT_EQ(MessageOf([&] { CloudLeaf(bad); }), u"ECloudLibrary: Invalid cloud filename");

  // Keys fold the leaf with full Unicode case mapping (one letter may become two code units).
  EXPECT_EQ(CloudKey(u"ABCDEF", u"Dir\\\u00C4RGER.MP3"), u"abcdef|\u00E4rger.mp3");
  EXPECT_EQ(CloudKey(u"", u"\u0130.cdg"), u"|i\u0307.cdg");
  EXPECT_EQ(CloudKey(u"Ab", u"x/"), u"ab|x/");  // no valid leaf: the raw name
}

TEST(CloudPaths, SharedRoutines) {
  for (const char16_t* transient :
       {u"Socket error # 104", u"KVNX Error in WHGetFileChunk", u"Invalid cloud chunk for a.mp3",
        u"Cloud storage returned no data for a"})
    EXPECT_TRUE(IsTransientCloudError(transient)) << U8(transient);
  for (const char16_t* permanent : {u"socket error", u"Cloud download checksum/size mismatch: a", u""})
    EXPECT_FALSE(IsTransientCloudError(permanent)) << U8(permanent);

  auto params = NewOwned<TNameValuePairList>();
  EXPECT_FALSE(PlaybackUsesCache(params.get()));
  params->Add(u"PlaybackCached", u"True");
  EXPECT_TRUE(PlaybackUsesCache(params.get()));
  params->Clear();
  params->Add(u"CloudFileID", u"77");
  EXPECT_TRUE(PlaybackUsesCache(params.get()));

  EXPECT_EQ(RedactCloudSession(u"KVNX Error: where sessionid=4711 and 4711", 4711),
            u"KVNX Error: where sessionid=[redacted-session] and [redacted-session]");
  EXPECT_EQ(RedactCloudSession(u"4711", 0), u"4711");
  // A short id inside other numbers is left alone: the address and port of a failed connect stay readable.
  EXPECT_EQ(RedactCloudSession(u"connect to 127.0.0.1:235 as 1 (session=1)", 1),
            u"connect to 127.0.0.1:235 as [redacted-session] (session=[redacted-session])");
  EXPECT_EQ(RedactCloudSession(u"47114711 4711 1.4711 sessionid=4711.", 4711),
            u"47114711 [redacted-session] 1.4711 sessionid=[redacted-session].");
}

TEST(CloudPaths, AudioContainerCheck) {
  const fs::path dir = test::MakeTempDir("container");
  const std::string mp4Head = std::string("\0\0\0\x20", 4) + "ftypisom" + std::string(20, 'x');
  const struct {
    const char* File;
    std::string Bytes;
    bool Refused;
  } cases[] = {{"a.mp3", mp4Head, true},
               {"b.MP3", mp4Head, true},
               {"c.m4a", mp4Head, false},
               {"d.mp3", mp4Head.substr(0, 5), false},
               {"e.mp3", std::string(40, 'I'), false}};
  for (const auto& c : cases) {
    const fs::path p = dir / c.File;
    test::WriteFileBytes(p, c.Bytes);
    const UnicodeString message =
        MessageOf([&] { CheckCloudAudioContainer(test::PathText(p), UTF8ToString(c.File)); });
    if (c.Refused)
      EXPECT_EQ(message, u"ECloudLibrary: Cloud audio identity mismatch: MP4 container supplied as " +
                             UTF8ToString(c.File));
    else
      EXPECT_EQ(message, u"<no exception>") << c.File;
  }
}

TEST(CloudPaths, ForeignCopyIsLoggedOncePerID) {
  SetCloudCopiesOfForeignIDs({{901, 4000000000000077LL - CLOUD_PARAM_ID_BASE}, {902, 78}});
  test::TLogCapture log(u"is another computer's");
  EXPECT_EQ(CloudCopyOfForeignID(901), 77);
  EXPECT_EQ(CloudCopyOfForeignID(901), 77);
  EXPECT_EQ(CloudCopyOfForeignID(902), 78);
  EXPECT_EQ(CloudCopyOfForeignID(903), 0);
  EXPECT_EQ(CloudCopyOfForeignID(CLOUD_PARAM_ID_BASE), 0);
  const auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find(u"[CLOUD] karaoke song #901 is another computer's: playing its cloud copy #77"),
            UnicodeString::npos);
}

// The key set through its growth: every key inserted is found (a second insert is refused), a key never
// inserted or erased is not, an erased key can come back, and keys behind an erased one in the table
// are still found.
TEST(CloudPaths, CloudKeySetFindsWhatWasInserted) {
  TCloudKeySet keys;
  auto key = [](int i) { return CloudKey(MD5Text(IntToStr(i)), u"Song " + IntToStr(i) + u".mp3"); };
  keys.reserve(10);
  for (int i = 0; i < 5000; ++i) ASSERT_TRUE(keys.insert(key(i)));
  EXPECT_FALSE(keys.insert(key(7)));
  EXPECT_EQ(keys.size(), 5000u);
  for (int i = 0; i < 5000; i += 3) EXPECT_EQ(keys.erase(key(i)), 1u);
  EXPECT_EQ(keys.erase(key(0)), 0u);
  size_t found = 0;
  for (int i = 0; i < 5000; ++i) {
    const bool expected = i % 3 != 0;
    EXPECT_EQ(keys.count(key(i)), expected ? 1u : 0u) << i;
    found += keys.count(key(i));
  }
  EXPECT_EQ(found, keys.size());
  EXPECT_EQ(keys.count(key(5000)), 0u);
  EXPECT_EQ(keys.count(u""), 0u);
  EXPECT_TRUE(keys.insert(key(3)));
  EXPECT_EQ(keys.count(key(3)), 1u);
  const TCloudKeySet copy = keys;
  keys.clear();
  EXPECT_TRUE(keys.empty());
  EXPECT_EQ(keys.count(key(1)), 0u);
  EXPECT_EQ(copy.count(key(1)), 1u);
  EXPECT_EQ(copy.size(), found + 1);
}

TEST(CloudPublication, AtomicTextReplacesWholeFilesOnly) {
  const fs::path dir = test::MakeTempDir("publish");
  const UnicodeString target = test::PathText(dir / "sub" / "a.txt");
  CloudAtomicText(target, u"old");
  CloudAtomicText(target, u"new text");
  EXPECT_EQ(test::ReadFileBytes(dir / "sub" / "a.txt"), "new text");
  EXPECT_EQ(test::FilesBelow(dir), std::vector<std::string>{"sub/a.txt"});  // no ".tmp", no ".previous"

  // A failure at any write leaves the old content whole.
  for (size_t failAt : {size_t(0), size_t(1) << 20}) {
    SetAtomicWriteHook([failAt](std::string_view, size_t offset) { return offset < failAt; });
    const std::string big(3 << 20, 'n');
    EXPECT_NE(MessageOf([&] { CloudAtomicText(target, UTF8ToString(big)); }), u"<no exception>");
    SetAtomicWriteHook(nullptr);
    EXPECT_EQ(test::ReadFileBytes(dir / "sub" / "a.txt"), "new text") << failAt;
  }
  EXPECT_EQ(test::FilesBelow(dir), std::vector<std::string>{"sub/a.txt"});
}

TEST(CloudPublication, CommitFileKeepsOldOrNew) {
  const fs::path dir = test::MakeTempDir("commit");
  const fs::path final = dir / "song.mp3", temp = dir / "song.mp3.tmp";
  test::WriteFileBytes(final, "old");
  // A failing fsync or rename (at each of its places) leaves the old file under the final name.
  const struct {
    TCloudFileOp Op;
    int FailAt;  // the n-th call of that operation fails
  } faults[] = {{cfoSync, 1}, {cfoRename, 1}, {cfoRename, 2}, {cfoRename, 3}};
  for (const auto& f : faults) {
    test::WriteFileBytes(temp, "new");
    int calls = 0;
    SetCloudFileHook([&](TCloudFileOp op, const std::string&) { return op != f.Op || ++calls != f.FailAt; });
    const UnicodeString message = MessageOf([&] { CommitFile(test::PathText(temp), test::PathText(final)); });
    SetCloudFileHook(nullptr);
    const std::string now = test::ReadFileBytes(final);
    if (message == u"<no exception>") {
      EXPECT_EQ(now, "new");
      test::WriteFileBytes(final, "old");
    } else {
      EXPECT_EQ(now, "old") << int(f.Op) << " " << f.FailAt << " " << U8(message);
    }
  }
  // The folder sync comes after the rename: when it fails the new file is whole, and the caller hears it.
  test::WriteFileBytes(temp, "new");
  int syncs = 0;
  SetCloudFileHook([&](TCloudFileOp op, const std::string&) { return op != cfoSync || ++syncs != 2; });
  EXPECT_EQ(MessageOf([&] { CommitFile(test::PathText(temp), test::PathText(final)); }),
            u"ECloudLibrary: Cannot publish cache file " + test::PathText(final));
  SetCloudFileHook(nullptr);
  EXPECT_EQ(test::ReadFileBytes(final), "new");
  EXPECT_FALSE(fs::exists(dir / "song.mp3.previous"));
}

// A remembered read answers what the file holds now: a file rewritten (in place or replaced) is read
// anew, a file gone or turned into a folder is not read, and a file modified within the last two
// seconds is not remembered at all (rewritten in place to the same size and time, it is still read).
TEST(CloudPublication, RememberedReadsFollowTheFile) {
  const fs::path root = test::MakeTempDir("cloud-remembered");
  const fs::path file = root / "song.mp3.uploaded";
  const auto old = fs::file_time_type::clock::now() - std::chrono::seconds(60);
  test::WriteFileBytes(file, "verified|1|a");
  fs::last_write_time(file, old);
  EXPECT_EQ(ReadRemembered(file), "verified|1|a");
  EXPECT_EQ(ReadRemembered(file), "verified|1|a");

  test::WriteFileBytes(file, "verified|1|b");  // in place, same size, a second later
  fs::last_write_time(file, old + std::chrono::seconds(1));
  EXPECT_EQ(ReadRemembered(file), "verified|1|b");

  test::WriteFileBytes(root / "new", "verified|1|c");  // replaced, same size and time
  fs::last_write_time(root / "new", old + std::chrono::seconds(1));
  fs::rename(root / "new", file);
  EXPECT_EQ(ReadRemembered(file), "verified|1|c");

  fs::remove(file);
  EXPECT_EQ(ReadRemembered(file), "(none)");
  fs::create_directories(file);
  EXPECT_EQ(ReadRemembered(file), "(none)");
  fs::remove(file);

  const fs::path young = root / "young.uploaded";
  test::WriteFileBytes(young, "verified|2|a");
  const auto when = fs::last_write_time(young);
  EXPECT_EQ(ReadRemembered(young), "verified|2|a");
  test::WriteFileBytes(young, "verified|2|b");
  fs::last_write_time(young, when);
  EXPECT_EQ(ReadRemembered(young), "verified|2|b");
}

// What one run read is kept in one file for the next: after a restart an unchanged file is answered
// from it (shown by a file rewritten in place to the same size and time, which a read from the disk
// would tell apart), a changed file is read anew, a file gone is not answered, a save with nothing
// changed writes nothing, and a damaged or foreign saved file is as if there were none.
TEST(CloudPublication, RememberedReadsOutliveARestart) {
  CloudForgetRememberedReads();
  const fs::path root = test::MakeTempDir("cloud-remembered-saved");
  const fs::path a = root / "a.uploaded", b = root / "b.uploaded", c = root / "c.params";
  const UnicodeString saved = test::PathText(root / "reads.bin");
  const auto old = fs::file_time_type::clock::now() - std::chrono::seconds(60);
  WriteWithTime(a, "verified|1|a", old);
  WriteWithTime(b, "verified|1|b", old);
  WriteWithTime(c, "Title=c", old);
  for (const fs::path& p : {a, b, c}) ReadRemembered(p);
  EXPECT_TRUE(CloudSaveRememberedReads(saved));
  for (const fs::path& p : {a, b, c}) ReadRemembered(p);
  EXPECT_FALSE(CloudSaveRememberedReads(saved));

  CloudForgetRememberedReads();           // a new run
  WriteWithTime(a, "verified|1|X", old);  // in place, same size and time: only a remembered read says "a"
  WriteWithTime(b, "verified|1|B", old + std::chrono::seconds(1));
  fs::remove(c);
  WriteWithTime(root / "d.uploaded", "verified|1|d", old);
  EXPECT_EQ(ReadRemembered(root / "d.uploaded"), "verified|1|d");  // read before the load: both are kept
  CloudLoadRememberedReads(saved);
  EXPECT_EQ(ReadRemembered(a), "verified|1|a");
  EXPECT_EQ(ReadRemembered(root / "d.uploaded"), "verified|1|d");
  EXPECT_EQ(ReadRemembered(b), "verified|1|B");
  EXPECT_EQ(ReadRemembered(c), "(none)");
  EXPECT_TRUE(CloudSaveRememberedReads(saved));  // b changed, c gone, d new
  CloudForgetRememberedReads();
  WriteWithTime(root / "d.uploaded", "verified|1|D", old);
  CloudLoadRememberedReads(saved);
  EXPECT_EQ(ReadRemembered(a), "verified|1|a");
  EXPECT_EQ(ReadRemembered(root / "d.uploaded"), "verified|1|d");  // remembered: same size and time

  const std::string good = test::ReadFileBytes(root / "reads.bin");
  std::string flipped = good;
  flipped[good.size() / 2] ^= 0x20;
  const std::string damaged[] = {flipped, good.substr(0, good.size() - 1), good.substr(0, 20),
                                 "verified|1|a\n", ""};
  for (const std::string& text : damaged) {
    SCOPED_TRACE(text.size());
    CloudForgetRememberedReads();
    test::WriteFileBytes(root / "reads.bin", text);
    CloudLoadRememberedReads(saved);
    EXPECT_EQ(ReadRemembered(a), "verified|1|X");
  }
  CloudForgetRememberedReads();
  fs::remove(root / "reads.bin");
  CloudLoadRememberedReads(saved);
  EXPECT_EQ(ReadRemembered(a), "verified|1|X");
  CloudForgetRememberedReads();
}

// A save that fails part way (a full disk at any block) raises and leaves the file saved before whole,
// with no temporary file beside it; the save after the next pass makes it. Room made in a memory that
// holds files already keeps them answered.
TEST(CloudPublication, AFailedSaveOfTheRememberedReadsKeepsTheOldOne) {
  CloudForgetRememberedReads();
  const fs::path root = test::MakeTempDir("cloud-remembered-full");
  const fs::path saved = root / "cache" / "reads.bin";
  const auto old = fs::file_time_type::clock::now() - std::chrono::seconds(60);
  std::vector<fs::path> files;
  for (int i = 0; i < 3000; ++i) {  // a saved memory of more than one block
    files.push_back(root / ("f" + std::to_string(i) + ".uploaded"));
    WriteWithTime(files.back(), "verified|1|" + std::string(400, 'a') + std::to_string(i), old);
  }
  ReadRemembered(files[0]);
  ASSERT_TRUE(CloudSaveRememberedReads(test::PathText(saved)));  // in a folder made for it
  const std::string first = test::ReadFileBytes(saved);
  for (const fs::path& p : files) ReadRemembered(p);
  CloudExpectRememberedReads(100000);
  WriteWithTime(files[1500], "verified|1|" + std::string(400, 'X') + "1500", old);  // same size and time
  EXPECT_EQ(ReadRemembered(files[1500]), "verified|1|" + std::string(400, 'a') + "1500");
  for (size_t failAt : {size_t(0), size_t(1) << 20}) {
    for (const fs::path& p : files) ReadRemembered(p);  // a pass
    SetAtomicWriteHook([failAt](std::string_view, size_t offset) { return offset < failAt; });
    EXPECT_NE(MessageOf([&] { CloudSaveRememberedReads(test::PathText(saved)); }), u"<no exception>")
        << failAt;
    SetAtomicWriteHook(nullptr);
    EXPECT_EQ(test::ReadFileBytes(saved), first) << failAt;
    EXPECT_EQ(test::FilesBelow(root / "cache"), std::vector<std::string>{"reads.bin"}) << failAt;
  }
  for (const fs::path& p : files) ReadRemembered(p);
  EXPECT_TRUE(CloudSaveRememberedReads(test::PathText(saved)));
  EXPECT_GT(test::ReadFileBytes(saved).size(), size_t(1) << 20);
  CloudForgetRememberedReads();
  WriteWithTime(files[2999], "verified|1|" + std::string(400, 'X') + "2999", old);  // same size and time
  CloudLoadRememberedReads(test::PathText(saved));
  EXPECT_EQ(ReadRemembered(files[2999]), "verified|1|" + std::string(400, 'a') + "2999");
  CloudForgetRememberedReads();
}

// A file read ahead in a round is answered once from that read, without looking at the file again (a
// change made after the read shows only from the next read on); a mark left unused when the round ends
// is not trusted; a file the memory knows already is not read ahead; outside a round nothing is.
TEST(CloudPublication, AReadAheadIsUsedOnceAndOnlyInItsRound) {
  CloudForgetRememberedReads();
  const fs::path root = test::MakeTempDir("cloud-read-ahead");
  const auto old = fs::file_time_type::clock::now() - std::chrono::seconds(60);
  const fs::path a = root / "a.uploaded", b = root / "b.uploaded", c = root / "c.uploaded";
  for (const fs::path& p : {a, b, c}) WriteWithTime(p, "verified|1|" + p.stem().string(), old);

  EXPECT_FALSE(CloudReadAhead(test::PathText(a)));  // no round
  EXPECT_FALSE(CloudRemembers(test::PathText(a)));
  CloudBeginReadAhead();
  EXPECT_TRUE(CloudReadAhead(test::PathText(a)));
  EXPECT_TRUE(CloudReadAhead(test::PathText(b)));
  EXPECT_FALSE(CloudReadAhead(test::PathText(root / "missing.uploaded")));
  EXPECT_TRUE(CloudRemembers(test::PathText(a)));
  EXPECT_FALSE(CloudReadAhead(test::PathText(a)));  // known: the use's status call will do
  WriteWithTime(a, "verified|1|A", old + std::chrono::seconds(1));
  EXPECT_EQ(ReadRemembered(a), "verified|1|a");  // the read ahead, taken before the change
  EXPECT_EQ(ReadRemembered(a), "verified|1|A");  // used: the next read looks at the file
  CloudEndReadAhead();
  CloudBeginReadAhead();
  WriteWithTime(b, "verified|1|B", old + std::chrono::seconds(1));
  EXPECT_EQ(ReadRemembered(b), "verified|1|B");  // left unused by its round: not trusted in a later one
  EXPECT_TRUE(CloudReadAhead(test::PathText(c)));
  CloudEndReadAhead();
  WriteWithTime(c, "verified|1|C", old + std::chrono::seconds(1));
  EXPECT_EQ(ReadRemembered(c), "verified|1|C");  // nor once its round has ended
  CloudForgetRememberedReads();
}

TEST(CloudPublication, FileStampChangesWithSizeAndTime) {
  const fs::path dir = test::MakeTempDir("stamp");
  const fs::path p = dir / "a.bin";
  test::WriteFileBytes(p, "12345");
  const UnicodeString stamp = FileStamp(test::PathText(p));
  ASSERT_EQ(stamp.substr(0, 2), u"5@");
  EXPECT_EQ(stamp.size() - stamp.find(u'.'), 10u);  // nine decimals
  fs::last_write_time(p, fs::last_write_time(p) - std::chrono::hours(1));
  EXPECT_NE(FileStamp(test::PathText(p)), stamp);
  EXPECT_EQ(FileStamp(test::PathText(dir / "missing")), u"");
}

TEST(CloudClaims, SecondClaimWaitsForTheRelease) {
  ClaimAsset(31337);
  std::atomic<bool> claimed{false};
  std::thread other([&] {
    ClaimAsset(31337);
    claimed = true;
    ReleaseAsset(31337);
  });
  ClaimAsset(31338);  // another id is never held up
  ReleaseAsset(31338);
  // Give the other thread every chance to pass wrongly: it must still be waiting after many claim rounds.
  for (int i = 0; i < 20; ++i) {
    ClaimAsset(31339);
    ReleaseAsset(31339);
  }
  EXPECT_FALSE(claimed.load());
  ReleaseAsset(31337);
  other.join();
  EXPECT_TRUE(claimed.load());
}

TEST(CloudProgress, Descriptions) {
  TCloudReadProgress never;
  EXPECT_EQ(never.Snapshot().Description(), u"");

  TCloudReadSnapshot running;
  running.Active = true;
  running.Stage = u"Karaoke";
  running.Step = u"checking metadata";
  running.Done = 250;
  running.Total = 1000;
  running.Cached = 40;
  running.Current = u"X";
  running.StartedAt = CloudNow() - 75.2 / 86400.0;
  EXPECT_EQ(running.Description(), u"Karaoke: checking metadata 250 / 1000 (25.0%) | 1m 15s | 40 cached | X");
  running.StartedAt = CloudNow() + 1.0;  // a clock that moved backwards
  running.Total = 0;
  running.Done = 3;
  running.Cached = 0;
  EXPECT_EQ(running.Description(), u"Karaoke: checking metadata 3 files | 0m 0s | X");

  TCloudReadProgress p;
  p.BeginStage(u"Music Videos", u"checking availability", 0);
  p.SetCurrent(u"a.mp4");
  p.Advance(false, true, 2);
  p.Finish(u"");
  const UnicodeString done = p.Snapshot().Description();
  EXPECT_EQ(done.substr(0, 40), u"Music Videos: checking availability 2 fi");
  EXPECT_NE(done.find(u" | 2 unavailable | complete"), UnicodeString::npos) << U8(done);

  p.BeginStage(u"Karaoke", u"checking metadata", 10);
  EXPECT_EQ(p.Snapshot().Done, 0);  // a new stage clears the counters
  p.Finish(u"Socket error");
  p.Finish(u"");  // an empty error keeps the earlier one
  const UnicodeString failed = p.Snapshot().Description();
  EXPECT_EQ(failed.substr(failed.find(u" | failed")), u" | failed: Socket error");
}

}  // namespace
}  // namespace zp
