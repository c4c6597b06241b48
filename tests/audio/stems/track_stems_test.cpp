// The stem job: its states, the stem cache and the cloud hooks, re-separation, reset during a
// separation, the restore gain of "stems.json", the measured alignment rules and moving stems into place.
#include <gtest/gtest.h>

#include <functional>

#include <filesystem>
#include <mutex>

#include <unistd.h>

#include "audio/stems/stem_backends.h"
#include "audio/stems/stems_test_util.h"
#include "audio/stems/track_stems.h"
#include "foundation/config/app_params.h"
#include "foundation/files/folder_operations.h"
#include "foundation/strings/validation.h"
#include "stem_server.h"

namespace zp {
namespace {

// Waits for a condition with a bound generous enough for a loaded machine.
bool Eventually(const std::function<bool()>& done) {
  return test::WaitUntil(done, 180000);
}

namespace fs = std::filesystem;
using test::MakeTone;
using test::PathText;
using test::WriteText;

// stmNone counts as settled because a request without audio leaves the job there, and a wait for
// ready or failed alone would then run until its timeout. A job that was not requested yet looks
// settled too, so call Request() before waiting.
bool Settled(TTrackStems& job) {
  const TStemState s = job.State();
  return s == stmReady || s == stmFailed || s == stmNone;
}

struct StemJob : ::testing::Test {
  void SetUp() override {
    dir = test::MakeTempDir("stemjob");
    root = dir / "cache";
    track = MakeTone(dir / "song.mp3", 2.0);
    stemSource = MakeTone(dir / "stem.mp3", 2.0, 220);
    deck.reset(New<TSoundStreamOscillator>());
    deck->SetFileName(PathText(track));
    job.reset(New<TTrackStems>());
    // The job gets the deck as a raw pointer, so the deck has to outlive it or be replaced
    // together with another Reset.
    job->Reset(PathText(track), PathText(root), deck.get());
    TStemTimings t;
    t.PollMs = 5;
    t.ExportRetryMs = 5;
    t.RenameRetryMs = 1;
    job->SetTimings(t);
    // A separation that is not expected fails at once.
    APPut(u"stem_backend", u"custom");
    // A URL of blanks counts as no server: with it, a job that gets as far as separating ends with
    // "no Demucs server set". Tests that need a server put its URL here after SetUp.
    APPut(u"stem_server_url", u"  ");
  }
  // This runs after the locals of the test body are gone, while the hooks hold references to those
  // locals. A test that sets hooks must therefore let its job settle before it returns.
  void TearDown() override { job.reset(); }
  // Asks the job on each call, since the folder follows the content of the current track: after a
  // Reset to another file this is a different folder.
  fs::path CacheFolder() { return fs::path(StringToUTF8(job->CacheDir())); }
  // copy_file throws when the target exists, so each name can be filled only once per cache
  // folder.
  void FillCache(std::initializer_list<const char*> names) {
    fs::create_directories(CacheFolder());
    for (const char* n : names) fs::copy_file(stemSource, CacheFolder() / (std::string(n) + ".mp3"));
  }
  // A failed ASSERT leaves only this helper, not the test that called it. That is why the tests
  // check the state again before they use the channels.
  void RunToEnd() {
    job->Request();
    ASSERT_TRUE(Eventually([&] { return Settled(*job); })) << StringToUTF8(job->StatusText());
  }
  fs::path dir, root, track, stemSource;
  TOwned<TSoundStreamOscillator> deck;
  TOwned<TTrackStems> job;
};

// The folder name is the MD5 of the file's bytes, so renaming a track keeps its stems. Without a
// cache root, or with a track that can't be read, there is no folder and the result is empty.
TEST_F(StemJob, CacheFolderIsNamedByTheAudioContent) {
  EXPECT_EQ(job->CacheDir(), PathText(root) + u"/stems/" + MD5File(PathText(track)) + u"/");
  job->Reset(PathText(track), u"", deck.get());
  EXPECT_EQ(job->CacheDir(), u"");
  job->Reset(PathText(dir / "missing.mp3"), PathText(root), deck.get());
  EXPECT_EQ(job->CacheDir(), u"");
}

TEST_F(StemJob, NewJobAndRequestWithoutAudio) {
  TOwned<TTrackStems> fresh(New<TTrackStems>());
  EXPECT_EQ(fresh->State(), stmNone);
  EXPECT_EQ(fresh->Progress(), 0.0f);
  fresh->Reset(u"", u"", nullptr);
  fresh->Request();
  EXPECT_EQ(fresh->State(), stmNone);
  // Reset turns the progress from 0 to -1, the value the job also reports after a failure.
  EXPECT_EQ(fresh->Progress(), -1.0f);
}

TEST_F(StemJob, FullCacheLoadsWithoutSeparatingAndFetchesTheScalingOnlyWhenMissing) {
  FillCache({"vocals", "drums", "bass", "other"});
  std::vector<UnicodeString> fetched;
  std::mutex m;
  // Returning false tells the job that nothing was delivered. The job must still become ready,
  // because the scaling is optional when all four stems are present.
  job->SetFetchHook([&](const UnicodeString& suffix, const UnicodeString&) {
    std::lock_guard<std::mutex> g(m);
    fetched.push_back(suffix);
    return false;
  });
  RunToEnd();
  ASSERT_EQ(job->State(), stmReady) << StringToUTF8(job->StatusText());
  EXPECT_EQ(job->StatusText(), u"");
  EXPECT_EQ(job->Progress(), 1.0f);
  EXPECT_EQ(fetched, std::vector<UnicodeString>{u".stems.json"});
  TStemChannels channels = job->TakeChannels();
  ASSERT_EQ(channels.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(channels[i]->Name, UnicodeString(STEM_NAMES[i]));
    EXPECT_GT(channels[i]->Envelope.size(), 200u);
  }
  // Taking the channels hands them over, so a second call finds none.
  EXPECT_TRUE(job->TakeChannels().empty());
  // Ready: a new request changes nothing.
  job->Request();
  EXPECT_EQ(job->State(), stmReady);

  // With the scaling in the cache nothing is fetched at all.
  WriteText(CacheFolder() / "stems.json", "{\"restore_gain\":2}");
  fetched.clear();
  // A ready job ignores Request(), so only a Reset makes it look at the cache again.
  job->Reset(PathText(track), PathText(root), deck.get());
  RunToEnd();
  EXPECT_EQ(job->State(), stmReady);
  EXPECT_TRUE(fetched.empty());
  channels = job->TakeChannels();
  ASSERT_EQ(channels.size(), 4u);
  // A restore_gain of 2 in the cached file becomes the gain of the channel's source unchanged.
  EXPECT_EQ(channels[0]->Source->Gain, 2.0f);
}

// The track exists here, but without a root CacheDir() is empty. Unlike a request without any
// track, which stays at stmNone, this one ends as a failure with a text.
TEST_F(StemJob, EmptyCacheRootFails) {
  job->Reset(PathText(track), u"", deck.get());
  RunToEnd();
  EXPECT_EQ(job->State(), stmFailed);
  EXPECT_EQ(job->StatusText(), u"Stems failed: no audio file for this track");
  EXPECT_EQ(job->Progress(), -1.0f);
}

TEST_F(StemJob, AfterAFailureARequestStartsANewJob) {
  std::atomic<int> lookups{0};
  job->SetFetchHook([&](const UnicodeString&, const UnicodeString&) {
    ++lookups;
    return false;
  });
  RunToEnd();
  EXPECT_EQ(job->StatusText(), u"Stems failed: no Demucs server set (Settings > Stems)");
  // All four stems are missing, yet the hook is asked once: the first stem it can't deliver
  // already means a separation, so the others are not looked up. The second run brings the count
  // to 2, which proves that a new job ran.
  EXPECT_EQ(lookups.load(), 1);
  RunToEnd();
  EXPECT_EQ(job->State(), stmFailed);
  EXPECT_EQ(lookups.load(), 2);
}

TEST_F(StemJob, AHoleInTheCacheSeparatesAgainAndReplacesAllFour) {
  FillCache({"vocals", "drums"});
  // Remembered to tell the cached vocals from the server's later; the two files differ in size.
  const auto cachedSize = fs::file_size(CacheFolder() / "vocals.mp3");
  // Leftovers of an abandoned separation are cleaned first.
  fs::create_directories(CacheFolder() / "new");
  WriteText(CacheFolder() / "new" / "other.mp3", "old");
  standin::TStemServerKnobs knobs;
  // The gain is the inverse of the scale factor: 1 / 0.8 = 1.25, checked on the last channel
  // below.
  knobs.ExportBody = "{\"result\":{\"scale_factor\":0.8}}";
  standin::TStemStandInServer server(knobs);
  server.Start();
  APPut(u"stem_server_url", UTF8ToString(server.URL()));
  std::vector<UnicodeString> asked, published;
  std::mutex m;
  job->SetFetchHook([&](const UnicodeString& suffix, const UnicodeString& destination) {
    std::lock_guard<std::mutex> g(m);
    asked.push_back(suffix);
    // Bass is delivered and other is not, so one hole remains and the job has to separate after
    // all.
    if (suffix != u".stem-bass.mp3") return false;
    fs::copy_file(stemSource, StringToUTF8(destination));
    return true;
  });
  job->SetPublishHook([&](const UnicodeString& suffix, const UnicodeString&) {
    std::lock_guard<std::mutex> g(m);
    published.push_back(suffix);
  });
  RunToEnd();
  ASSERT_EQ(job->State(), stmReady) << StringToUTF8(job->StatusText());
  // Vocals and drums are in the cache and are not asked for.
  EXPECT_EQ(asked, (std::vector<UnicodeString>{u".stem-bass.mp3", u".stem-other.mp3"}));
  // The scaling goes out first, then the stems in their fixed order. Bass is published too
  // although the hook had just delivered it, since the separation replaced that copy as well.
  EXPECT_EQ(published, (std::vector<UnicodeString>{u".stems.json", u".stem-vocals.mp3", u".stem-drums.mp3",
                                                   u".stem-bass.mp3", u".stem-other.mp3"}));
  EXPECT_NE(fs::file_size(CacheFolder() / "vocals.mp3"), cachedSize);  // the server's stem now
  EXPECT_TRUE(fs::exists(CacheFolder() / "stems.json"));
  EXPECT_FALSE(fs::exists(CacheFolder() / "new"));
  TStemChannels channels = job->TakeChannels();
  ASSERT_EQ(channels.size(), 4u);
  EXPECT_FLOAT_EQ(channels[3]->Source->Gain, 1.25f);
}

// A separator without a model splits the track into frequency bands under the stem names and marks
// them so: the job plays them but says what they are, keeps them out of the content cache (the next
// request separates again) and never publishes them.
TEST_F(StemJob, ABandSplitPlaysButIsNeitherCachedNorPublished) {
  const fs::path prog = dir / "prog";
  fs::create_directories(prog / "tools");
  // The script takes the separator's place: it fills the --out folder, reports on standard output
  // and appends one "x" per run to a file two levels above --out. That file lies in root/stems,
  // outside the track's cache folder, so it survives the cleaning and counts the runs.
  WriteText(prog / "tools" / "separate_stems.py",
            "import os, shutil, sys\n"
            "out = sys.argv[sys.argv.index('--out') + 1]\n"
            "print('METHOD band split')\n"
            "open(os.path.join(out, 'stems.json'), 'w').write('{\"separation\": \"band split\"}')\n"
            "for s in ('vocals', 'drums', 'bass', 'other'):\n"
            "    shutil.copy('" +
                stemSource.string() +
                "', os.path.join(out, s + '.mp3'))\n"
                "    print('STEM ' + s)\n"
                "open(os.path.join(out, '..', '..', 'runs'), 'a').write('x')\n");
  SetStemProgramFolder(PathText(prog));
  APPut(u"stem_backend", u"local");
  std::vector<UnicodeString> published;
  std::mutex m;
  job->SetPublishHook([&](const UnicodeString& suffix, const UnicodeString&) {
    std::lock_guard<std::mutex> g(m);
    published.push_back(suffix);
  });
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    // Without this Reset the second pass would find a ready job, and its request would do nothing.
    job->Reset(PathText(track), PathText(root), deck.get());
    RunToEnd();
    ASSERT_EQ(job->State(), stmReady) << StringToUTF8(job->StatusText());
    EXPECT_EQ(job->StatusText(), UnicodeString(BAND_SPLIT_STATUS));
    EXPECT_EQ(job->TakeChannels().size(), 4u);
    for (auto n : STEM_NAMES)
      EXPECT_FALSE(fs::exists(CacheFolder() / (StringToUTF8(UnicodeString(n)) + ".mp3")));
    EXPECT_FALSE(fs::exists(CacheFolder() / "stems.json"));
    // One "x" after the first pass and two after the second: the second request found no cached
    // stems and ran the script again.
    EXPECT_EQ(test::ReadFileBytes(root / "stems" / "runs"), std::string(size_t(run), 'x'));
  }
  EXPECT_TRUE(published.empty());
  // The program folder is set outside the fixture and SetUp does not restore it, so it is cleared
  // here for the tests that follow.
  SetStemProgramFolder(u"");
}

TEST_F(StemJob, ResetDuringASeparationWaitsForTheOldJobAndIgnoresIt) {
  std::atomic<bool> release{false};
  standin::TStemServerKnobs knobs;
  // Far more "queued" answers than the test can use up, so the separation can't end by itself.
  for (int i = 0; i < 100000; ++i) knobs.Polls.push_back({200, "{\"status\":\"queued\"}"});
  knobs.OnPoll = [&](int) {
    while (!release.load()) Sleep(1);
  };
  standin::TStemStandInServer server(knobs);
  server.Start();
  APPut(u"stem_server_url", UTF8ToString(server.URL()));
  job->Request();
  // The job is inside its first poll.
  ASSERT_TRUE(Eventually([&] { return server.PollCount() >= 1; }));
  EXPECT_EQ(job->State(), stmGenerating);
  // Has to come before Reset: Reset waits for the old job, which is held inside OnPoll until this
  // flag is set. In the other order both would wait forever.
  release = true;
  job->Reset(PathText(track), PathText(root), deck.get());
  EXPECT_EQ(job->State(), stmNone);
  EXPECT_EQ(job->StatusText(), u"");
  EXPECT_EQ(job->Progress(), -1.0f);
  EXPECT_TRUE(job->TakeChannels().empty());
  // Read after Reset has returned, so a later increase could only come from the old job.
  const int polls = server.PollCount();
  // The old job has ended: the state stays and no more polls arrive for it.
  EXPECT_EQ(job->State(), stmNone);
  EXPECT_EQ(server.PollCount(), polls);
}

TEST_F(StemJob, CancelJobEndsTheRunningJobAndClearsItsState) {
  standin::TStemServerKnobs knobs;
  for (int i = 0; i < 100000; ++i) knobs.Polls.push_back({200, "{\"status\":\"queued\"}"});
  standin::TStemStandInServer server(knobs);
  server.Start();
  APPut(u"stem_server_url", UTF8ToString(server.URL()));
  job->Request();
  // Waits for the text rather than for a poll, so that the job has already handled a "queued"
  // answer when it is cancelled.
  ASSERT_TRUE(Eventually([&] { return job->StatusText() == u"Stems: waiting for the GPU"; }));
  job->CancelJob();
  EXPECT_EQ(job->State(), stmNone);
  const int polls = server.PollCount();
  job->Reset(PathText(track), PathText(root), deck.get());
  EXPECT_EQ(server.PollCount(), polls);
}

// A usable restore_gain is taken as it is; otherwise the gain is 1 / scale_factor, so a
// restore_gain of 0 next to a scale_factor of "0.5" gives 2. Numbers in quotes count, and both
// keys may sit inside "result". Gains are limited to 1/16..16: a scale_factor of 1000 would give
// 0.001 and is raised to 1/16. The result 0 means that the file holds no usable gain.
TEST(RestoreGain, ReadsTheScalingAndLimitsIt) {
  const fs::path dir = test::MakeTempDir("gain");
  struct TCase {
    const char* json;
    double expected;
  } cases[] = {
      {"{\"result\":{\"scale_factor\":0.8}}", 1.25},
      {"{\"restore_gain\":6}", 6},  // above the limit of measured gains, still used
      {"{\"result\":{\"restore_gain\":\"2.5\"}}", 2.5},
      {"{\"restore_gain\":0,\"scale_factor\":\"0.5\"}", 2},
      {"{\"restore_gain\":1000}", 16},  // an outside value is limited
      {"{\"scale_factor\":1000}", 1.0 / 16},
      {"{\"restore_gain\":-3}", 0},
      {"{\"restore_gain\":\"loud\"}", 0},
      {"{}", 0},
      {"not json", 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.json);
    WriteText(dir / "stems.json", c.json);
    EXPECT_DOUBLE_EQ(ReadRestoreGain(PathText(dir / "stems.json")), c.expected);
  }
  EXPECT_EQ(ReadRestoreGain(PathText(dir / "none.json")), 0);
}

// Stems from the track itself, so the measured alignment is exact.
struct AlignedStems : StemJob {
  // Makes four equal stems by running the track through one ffmpeg filter. No stems.json is
  // written, so the job has no stored gain and has to measure. The deck is replaced first and the
  // job then gets the new pointer in Reset; no job is running in between.
  void Prepare(const std::string& stemFilter) {
    track = dir / "long.wav";
    test::FFmpeg({"-f", "lavfi", "-i", "anoisesrc=d=10:c=pink:r=44100:a=0.3", "-ac", "2", track.string()});
    deck.reset(New<TSoundStreamOscillator>());
    deck->SetFileName(PathText(track));
    job->Reset(PathText(track), PathText(root), deck.get());
    fs::create_directories(CacheFolder());
    for (auto n : STEM_NAMES)
      test::FFmpeg({"-i", track.string(), "-af", stemFilter, "-b:a", "192k",
                    (CacheFolder() / (StringToUTF8(UnicodeString(n)) + ".mp3")).string()});
  }
};

// The stems count as a sum: 4 * 0.025 is a tenth of the track, which calls for a gain of 10, and
// the limit cuts it to 4. This limit is tighter than the 16 for a gain read from stems.json.
TEST_F(AlignedStems, MeasuredGainIsLimitedToFour) {
  Prepare("volume=0.025");  // four stems at 1/40: a gain of 10 is measured
  RunToEnd();
  ASSERT_EQ(job->State(), stmReady) << StringToUTF8(job->StatusText());
  TStemChannels c = job->TakeChannels();
  EXPECT_EQ(c[0]->Source->Gain, 4.0f);
  EXPECT_NEAR(c[0]->Source->Offset, 0.0, 2.0);
}

TEST_F(AlignedStems, ALowMatchKeepsTheStemsAsTheyAre) {
  Prepare("aeval=random(0)*0.1|random(1)*0.1");  // noise unrelated to the track
  RunToEnd();
  ASSERT_EQ(job->State(), stmReady) << StringToUTF8(job->StatusText());
  TStemChannels c = job->TakeChannels();
  EXPECT_EQ(c[0]->Source->Gain, 1.0f);
  // Exactly 0, without the tolerance of the test above: when the match is too low, no measured
  // value is applied at all.
  EXPECT_EQ(c[0]->Source->Offset, 0.0);
}

TEST(MoveStemTest, RenamesOrCopiesAndKeepsTheSourceWhenNothingWorks) {
  const fs::path dir = test::MakeTempDir("move");
  WriteText(dir / "a.mp3", "stem bytes");
  EXPECT_TRUE(MoveStem(PathText(dir / "a.mp3"), PathText(dir / "b.mp3"), 3, 1));
  EXPECT_FALSE(fs::exists(dir / "a.mp3"));
  EXPECT_EQ(fs::file_size(dir / "b.mp3"), 10u);

  // A destination that is a folder with content can neither be replaced nor copied onto.
  fs::create_directories(dir / "c.mp3" / "inside");
  // The source must survive a failed move, since it may be the only copy of the stem.
  EXPECT_FALSE(MoveStem(PathText(dir / "b.mp3"), PathText(dir / "c.mp3"), 3, 1));
  EXPECT_TRUE(fs::exists(dir / "b.mp3"));

  // Across file systems the rename fails every time and the copy takes over.
  const fs::path shm = "/dev/shm";
  std::error_code ec;
  // Without a usable second file system the copy path can't be reached. The checks above have run
  // by then, though the test is reported as skipped.
  if (!fs::is_directory(shm, ec) || fs::status(shm).permissions() == fs::perms::none) GTEST_SKIP();
  const fs::path src =
      shm / ("zelto_move_test_" + std::to_string(::getpid()) + "_" + std::to_string(GetTicker()));
  WriteText(src, "another stem");
  EXPECT_TRUE(MoveStem(PathText(src), PathText(dir / "d.mp3"), 3, 1));
  EXPECT_FALSE(fs::exists(src));
  EXPECT_EQ(fs::file_size(dir / "d.mp3"), 12u);
}

}  // namespace
}  // namespace zp
