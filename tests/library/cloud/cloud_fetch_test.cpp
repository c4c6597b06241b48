// The parallel chunked fetch against the stand-in source, and the download registry's order and texts.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "audio/decks/jukebox.h"
#include "foundation/base/sysutils.h"
#include "library/cloud/cloud_fetch.h"
#include "library/cloud/cloud_jukebox.h"
#include "support/fake_cloud_source.h"
#include "support/test_env.h"
#include "cloud_test_util.h"

namespace zp {
namespace {

using test::FakeCloudSource;
constexpr Int64 MiB = 1048576;

struct TFetchRun {
  std::string Out;
  UnicodeString Error;
  Int64 WritePos = 0;
  LongInt Lanes = 0;
  bool Registered = false;
  Int64 PendingPeak = 0;
};

TFetchRun RunFetch(FakeCloudSource& source, const TCloudLibraryFile& entry, const std::string& already = "") {
  TMemoryStream stream;
  if (!already.empty()) stream.WriteBuffer(already.data(), static_cast<Int64>(already.size()));
  TCloudFetch fetch(&source, entry, &stream, static_cast<Int64>(already.size()));
  fetch.Go();
  TFetchRun r;
  r.Error = fetch.GetError();
  r.WritePos = fetch.GetWritePos();
  r.Lanes = fetch.GetLanes();
  r.Registered = fetch.IsRegistered();
  r.PendingPeak = fetch.GetPendingPeak();
  r.Out.assign(reinterpret_cast<const char*>(stream.GetMemory()), static_cast<size_t>(stream.GetSize()));
  return r;
}

TEST(CloudFetch, NothingToFetchUsesOneLaneAndNoRegistration) {
  FakeCloudSource source;
  source.Lanes = 8;
  const std::string bytes = test::PatternBytes(3 * MiB, 1);
  const TCloudLibraryFile empty = test::CloudEntry(1, 5, "", u"empty.mp3");
  const TCloudLibraryFile full = test::CloudEntry(2, 5, bytes, u"full.mp3");
  source.AddFile(empty, "");
  source.AddFile(full, bytes);
  for (const auto& [entry, already] : {std::pair{empty, std::string()}, std::pair{full, bytes}}) {
    const TFetchRun r = RunFetch(source, entry, already);
    EXPECT_EQ(r.Error, u"");
    EXPECT_EQ(r.WritePos, entry.Size);
    EXPECT_EQ(r.Lanes, 1);
    EXPECT_FALSE(r.Registered);
  }
  EXPECT_EQ(source.Reads.load(), 0);
  EXPECT_EQ(CloudDownloadCount(), 0);
}

TEST(CloudFetch, LanesFollowTheBlocksAndTheSource) {
  const std::string bytes = test::PatternBytes(3 * MiB + MiB / 2, 2);
  const TCloudLibraryFile entry = test::CloudEntry(3, 5, bytes, u"three.mp3");
  for (const auto& [allowed, lanes] : {std::pair{8, 4}, std::pair{1, 1}, std::pair{3, 3}}) {
    FakeCloudSource source;
    source.Lanes = allowed;
    source.AddFile(entry, bytes);
    const TFetchRun r = RunFetch(source, entry);
    EXPECT_EQ(r.Lanes, lanes) << allowed;
    EXPECT_EQ(r.Out, bytes);
    EXPECT_LE(source.MostActiveReads.load(), lanes);
  }
}

TEST(CloudFetch, OutOfOrderBlocksAreWrittenInOrderWithBoundedMemory) {
  FakeCloudSource source;
  source.Lanes = 8;
  source.RandomDelayMs = 15;
  const std::string bytes = test::PatternBytes(24 * MiB + 12345, 3);
  const TCloudLibraryFile entry = test::CloudEntry(4, 5, bytes, u"long.mp4");
  source.AddFile(entry, bytes);
  // Each lane's first read waits until all eight lanes read at once; the random delays then finish the
  // blocks out of order.
  std::mutex lock;
  std::condition_variable allIn;
  std::set<LongInt> arrived;
  source.Script = [&](const FakeCloudSource::TReadCall& call) {
    std::unique_lock g(lock);
    if (arrived.insert(call.Lane).second) {
      allIn.notify_all();
      allIn.wait(g, [&] { return arrived.size() == 8; });
    }
    return FakeCloudSource::TReply();
  };
  test::TLogCapture log(u"[CLOUD] download finished file=4 ");
  const TFetchRun r = RunFetch(source, entry);
  EXPECT_EQ(r.Error, u"");
  EXPECT_TRUE(r.Out == bytes);
  EXPECT_EQ(r.Lanes, 8);
  EXPECT_TRUE(r.Registered);
  EXPECT_LE(r.PendingPeak, 8 * 2 * MiB);
  EXPECT_EQ(source.MostActiveReads.load(), 8);
  EXPECT_EQ(log.Lines().size(), 1u);
  EXPECT_EQ(CloudDownloadCount(), 0);  // the entry went with the fetch
}

// A slow writer (the download hashing and syncing its first block) never holds the other lanes: while
// it writes they go on reading up to their window, and the file still comes out whole and in order.
TEST(CloudFetch, OtherLanesReadOnWhileOneWrites) {
  FakeCloudSource source;
  source.Lanes = 8;
  const std::string bytes = test::PatternBytes(20 * MiB, 5);
  const TCloudLibraryFile entry = test::CloudEntry(6, 5, bytes, u"held.mp4");
  source.AddFile(entry, bytes);
  TMemoryStream stream;
  TCloudFetch fetch(&source, entry, &stream, 0);
  std::mutex lock;
  std::condition_variable opened;
  bool open = false;
  std::atomic<int> reads{0};
  source.Script = [&](const FakeCloudSource::TReadCall&) {
    ++reads;
    return FakeCloudSource::TReply();
  };
  std::vector<Int64> written;
  // Every block is handed over on the thread that runs the fetch, never on a lane, so no connection
  // stops reading to hash.
  const std::thread::id runner = std::this_thread::get_id();
  std::atomic<int> writtenElsewhere{0};
  fetch.OnWritten = [&](const char*, Int64, Int64 pos) {
    if (std::this_thread::get_id() != runner) ++writtenElsewhere;
    written.push_back(pos);
    if (written.size() > 1) return;
    std::unique_lock g(lock);
    opened.wait(g, [&] { return open; });
  };
  std::thread opener([&] {
    // Far more reads than lanes while the first block is still being written.
    EXPECT_TRUE(test::WaitUntil([&] { return reads.load() >= 16; }));
    std::lock_guard g(lock);
    open = true;
    opened.notify_all();
  });
  fetch.Go();
  opener.join();
  EXPECT_EQ(fetch.GetError(), u"");
  ASSERT_EQ(stream.GetSize(), entry.Size);
  EXPECT_TRUE(std::string(reinterpret_cast<const char*>(stream.GetMemory()), bytes.size()) == bytes);
  ASSERT_EQ(written.size(), 20u);
  for (size_t i = 0; i < written.size(); ++i) EXPECT_EQ(written[i], Int64(i + 1) * MiB);
  EXPECT_EQ(writtenElsewhere.load(), 0);
}

// The one-byte question past the listed size goes out beside the blocks, right after the first one was
// asked, not after the last: asked last, its round trips would follow the whole download. The block
// reads after the first wait for it (a lane that asks it last leaves them waiting, and the test fails).
TEST(CloudFetch, ThePastEndQuestionGoesOutBesideTheBlocks) {
  for (const LongInt lanes : {1, 3}) {
    FakeCloudSource source;
    source.Lanes = lanes;
    const std::string bytes = test::PatternBytes(6 * MiB, 7);
    const TCloudLibraryFile entry = test::CloudEntry(7, 5, bytes, u"probed.mp4");
    source.AddFile(entry, bytes + "+");  // the store holds one byte more than listed
    std::mutex lock;
    std::condition_variable asked;
    bool probed = false, gaveUp = false;
    Int64 blocksBefore = -1;
    source.Script = [&](const FakeCloudSource::TReadCall& call) {
      std::unique_lock g(lock);
      if (call.Offset >= entry.Size) {
        probed = true;
        blocksBefore = call.Index - 1;
        asked.notify_all();
      } else if (call.Offset > 0 && !probed && !gaveUp) {
        gaveUp = !asked.wait_for(g, std::chrono::seconds(30), [&] { return probed; });
      }
      return FakeCloudSource::TReply();
    };
    TMemoryStream stream;
    TCloudFetch fetch(&source, entry, &stream, 0);
    fetch.ProbePastEnd = true;
    fetch.Go();
    EXPECT_EQ(fetch.GetError(), u"") << lanes;
    EXPECT_EQ(fetch.GetWritePos(), entry.Size) << lanes;
    EXPECT_EQ(fetch.GetPastEndBytes(), 1) << lanes;
    EXPECT_FALSE(gaveUp) << lanes;
    // Before it at most the first block and one more block per other lane.
    EXPECT_LE(blocksBefore, lanes) << lanes;
    EXPECT_EQ(source.Reads.load(), 7) << lanes;
  }
}

TEST(CloudFetch, AlwaysFailingSourceStallsAfterTheGiveUpWindow) {
  FakeCloudSource source;
  source.Lanes = 4;
  source.Session = 4711;
  source.Script = [](const FakeCloudSource::TReadCall&) {
    return FakeCloudSource::TReply{FakeCloudSource::rkFail, u"Socket error: session 4711 refused"};
  };
  const std::string bytes = test::PatternBytes(8 * MiB, 4);
  const TCloudLibraryFile entry = test::CloudEntry(5, 5, bytes, u"never.mp3");
  source.AddFile(entry, bytes);
  CloudFetchGiveUpMs = 100;
  TFetchRun r;
  std::atomic<bool> done{false};
  {
    test::THandTicker ticker;
    std::thread t([&] {
      r = RunFetch(source, entry);
      done = true;
    });
    // Every lane failed once and now waits out its back-off on the held ticker: no stall yet.
    ASSERT_TRUE(test::WaitUntil([&] { return source.Reads.load() >= 4; }));
    EXPECT_FALSE(done.load());
    ticker.Advance(600);  // past the first back-off and past the window
    EXPECT_TRUE(test::WaitUntil([&] { return done.load(); }));
    t.join();
  }
  CloudFetchGiveUpMs = 120000;
  EXPECT_EQ(r.Error, u"Cloud download stalled (Socket error: session [redacted-session] refused): never.mp3");
  EXPECT_EQ(r.WritePos, 0);
}

TEST(CloudFetch, EmptyRepliesAndOversizedPieces) {
  const std::string bytes = test::PatternBytes(2 * MiB, 5);
  const TCloudLibraryFile entry = test::CloudEntry(6, 5, bytes, u"gaps.mp3");
  const struct {
    int Empties;
    FakeCloudSource::TReplyKind Kind;
    const char16_t* Error;
    Int64 Reads;
  } cases[] = {{3, FakeCloudSource::rkEmpty, u"Cloud storage returned no data for gaps.mp3", 3},
               // two failed reads halve the request twice: the first block then takes 256, 512 and 256 KiB
               {2, FakeCloudSource::rkNil, u"", 6},
               {1, FakeCloudSource::rkOversize, u"Invalid cloud chunk for gaps.mp3", 1}};
  for (const auto& c : cases) {
    FakeCloudSource source;
    source.AddFile(entry, bytes);
    source.Script = [&](const FakeCloudSource::TReadCall& call) {
      return FakeCloudSource::TReply{call.Index <= c.Empties ? c.Kind : FakeCloudSource::rkData, u""};
    };
    const TFetchRun r = RunFetch(source, entry);
    EXPECT_EQ(r.Error, c.Error);
    if (r.Error.empty()) {
      EXPECT_TRUE(r.Out == bytes);
    }
    EXPECT_EQ(source.Reads.load(), c.Reads);
  }
}

// Two downloads of one source; file 10's reads wait at a gate the test opens.
struct TTwoDownloads {
  FakeCloudSource Source;
  test::TGate Gate;
  std::string BytesA = test::PatternBytes(3 * MiB, 10), BytesB = test::PatternBytes(2 * MiB, 20);
  TCloudLibraryFile A = test::CloudEntry(10, 5, BytesA, u"a.mp3"),
                    B = test::CloudEntry(20, 5, BytesB, u"b.mp3");
  std::atomic<bool> DoneA{false}, DoneB{false};
  TFetchRun RunA, RunB;
  std::thread ThreadA, ThreadB;

  TTwoDownloads() {
    Source.AddFile(A, BytesA);
    Source.AddFile(B, BytesB);
    Source.Script = [this](const FakeCloudSource::TReadCall& call) {
      if (call.FileID == 10) Gate.Wait();
      return FakeCloudSource::TReply();
    };
  }
  ~TTwoDownloads() {
    Gate.Open();
    if (ThreadA.joinable()) ThreadA.join();
    if (ThreadB.joinable()) ThreadB.join();
    CloudSetUrgentTrack(u"");
  }
  Int64 ReadsOf(Int64 id) const {
    Int64 n = 0;
    for (const auto& c : Source.ReadCalls()) n += c.FileID == id;
    return n;
  }
  void StartA(const UnicodeString& track, bool background) {
    ThreadA = std::thread([this, track, background] {
      CloudSetPreparingTrack(track);
      CloudSetBackgroundThread(background);
      RunA = RunFetch(Source, A);
      DoneA = true;
    });
    ASSERT_TRUE(test::WaitUntil([&] { return ReadsOf(10) >= 1; }));  // A is fetching, held at the gate
  }
  void StartB(const UnicodeString& track) {
    ThreadB = std::thread([this, track] {
      CloudSetPreparingTrack(track);
      RunB = RunFetch(Source, B);
      DoneB = true;
    });
  }
};

TEST(CloudDownloadRegistry, ForegroundInOrderUntilTheDeckWaitsForOne) {
  TTwoDownloads d;
  const UnicodeString trackB = test::PathText(test::MakeTempDir("tracks") / "B.params");
  d.StartA(u"", false);
  d.StartB(trackB);
  // The younger foreground download waits for the older one.
  ASSERT_TRUE(test::WaitUntil(
      [&] { return CloudDownloadStatus(u"").find(u"waiting for a.mp3") != UnicodeString::npos; }));
  EXPECT_EQ(CloudDownloadStatus(u""), u"a.mp3: 0% of 3.0 MB, 0 KB/s; b.mp3: 0% of 2.0 MB, waiting for a.mp3");
  EXPECT_EQ(CloudDownloadStatus(trackB), u"b.mp3: 0% of 2.0 MB, waiting for a.mp3");
  EXPECT_EQ(d.ReadsOf(20), 0);
  double fraction = 1, speed = 1;
  UnicodeString status;
  EXPECT_TRUE(CloudTrackDownload(trackB, fraction, status, speed));
  EXPECT_EQ(status, u"waiting for a.mp3");
  EXPECT_EQ(fraction, 0.0);
  EXPECT_EQ(CloudDownloadCount(), 2);

  // The deck waits for B (through the jukebox's hooks): B goes first while A is still held.
  TJukeboxState jukebox;
  InstallCloudJukeboxHooks(jukebox);
  EXPECT_EQ(jukebox.CloudDownloadStatus(trackB), u"b.mp3: 0% of 2.0 MB, waiting for a.mp3");
  jukebox.CloudSetUrgentTrack(trackB);
  ASSERT_TRUE(test::WaitUntil([&] { return d.DoneB.load(); }));
  EXPECT_FALSE(d.DoneA.load());
  EXPECT_TRUE(d.RunB.Out == d.BytesB);
  EXPECT_EQ(jukebox.CloudDownloadStatus(trackB), u"");
  d.Gate.Open();
  ASSERT_TRUE(test::WaitUntil([&] { return d.DoneA.load(); }));
  EXPECT_TRUE(d.RunA.Out == d.BytesA);
}

TEST(CloudDownloadRegistry, UrgentTrackBeatsForegroundAndForegroundBeatsBackground) {
  const UnicodeString trackA = test::PathText(test::MakeTempDir("tracks") / "A.params");
  {
    // A is urgent though in the background: B, a foreground download, waits for it.
    TTwoDownloads d;
    CloudSetUrgentTrack(trackA);
    d.StartA(trackA, true);
    d.StartB(u"");
    ASSERT_TRUE(test::WaitUntil([&] {
      return CloudDownloadStatus(u"").find(u"b.mp3: 0% of 2.0 MB, waiting for a.mp3") != UnicodeString::npos;
    }));
    EXPECT_EQ(d.ReadsOf(20), 0);
    d.Gate.Open();
    ASSERT_TRUE(test::WaitUntil([&] { return d.DoneA.load() && d.DoneB.load(); }));
    EXPECT_TRUE(d.RunB.Out == d.BytesB);
  }
  {
    // A background download registered first yields to a foreground one.
    TTwoDownloads d;
    d.StartA(u"", true);
    d.StartB(u"");
    ASSERT_TRUE(test::WaitUntil([&] { return d.DoneB.load(); }));
    EXPECT_FALSE(d.DoneA.load());
    EXPECT_TRUE(d.RunB.Out == d.BytesB);
  }
}

}  // namespace
}  // namespace zp
