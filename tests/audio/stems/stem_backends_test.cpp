// The separation back-ends: the HTTP protocol against the stand-in server (base URLs, uploads, polls,
// exports, downloads, the key header, every failure text) and the separator script (output lines, exit
// status, the shipped script's real run, and the stop of an abandoned run).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <mutex>

#include "audio/stems/stem_backends.h"
#include "audio/stems/stems_test_util.h"
#include "audio/stems/track_stems.h"
#include "foundation/config/app_params.h"
#include "foundation/process/tool_finder.h"
#include "foundation/platform/paths.h"
#include "stem_server.h"

namespace zp {
namespace {

namespace fs = std::filesystem;
using standin::TStemServerAnswer;
using standin::TStemServerKnobs;
using standin::TStemStandInServer;
using test::PathText;
using test::WriteText;

bool Eventually(const std::function<bool()>& done) {
  return test::WaitUntil(done, 180000);
}

struct Backend : ::testing::Test {
  void SetUp() override {
    dir = test::MakeTempDir("backend");
    out = dir / "out";
    fs::create_directories(out);
    track = test::MakeTone(dir / "Song.MP3", 1.0);
    job.reset(New<TTrackStems>());
    job->Reset(PathText(track), PathText(dir / "cache"), nullptr);
    TStemTimings t;
    t.PollMs = 1;
    t.ExportRetryMs = 1;
    job->SetTimings(t);
    SetStemApiKey(u"");
  }
  void TearDown() override {
    job.reset();
    SetStemApiKey(u"");
    SetStemProgramFolder(u"");
  }
  UnicodeString Out() { return PathText(out) + u"/"; }
  // Runs the remote protocol on this thread; the failure's message, or "" when it succeeded.
  std::string Remote(const std::string& base) {
    try {
      job->SeparateRemote(job->GetGeneration(), UTF8ToString(base), Out());
      return "";
    } catch (const std::exception& e) {
      return e.what();
    }
  }
  std::string Local() {
    try {
      job->SeparateLocal(job->GetGeneration(), Out());
      return "";
    } catch (const std::exception& e) {
      return e.what();
    }
  }
  void ExpectFourMP3s() {
    for (auto n : STEM_NAMES) {
      const fs::path p = out / (StringToUTF8(UnicodeString(n)) + ".mp3");
      EXPECT_TRUE(fs::exists(p) && fs::file_size(p) > 44) << p;
    }
  }
  fs::path dir, out, track;
  TOwned<TTrackStems> job;
};

TEST_F(Backend, SettingsAndCaptions) {
  struct {
    const char16_t* value;
    const char16_t* backend;
  } cases[] = {
      {u" Local ", u"local"}, {u"CUSTOM", u"custom"}, {u"gateway", u"gateway"}, {u"other", u"gateway"}};
  for (auto c : cases) {
    APPut(u"stem_backend", c.value);
    EXPECT_EQ(StemBackend(), c.backend);
  }
  EXPECT_EQ(StemBackendCaption(u"gateway"), u"Vantorel gateway");
  EXPECT_EQ(StemBackendCaption(u"custom"), u"Custom Demucs server");
  EXPECT_EQ(StemBackendCaption(u"anything"), u"This computer (Python)");
}

TEST_F(Backend, RemoteRunUploadsPollsExportsAndDownloads) {
  TStemServerKnobs knobs;
  knobs.RequiredKey = "zk0001" + std::string(48, 'a');
  knobs.ExportPending = 2;
  knobs.ExportBody = "{\"result\":{\"restore_gain\":1.5}}";
  TStemStandInServer server(knobs);
  server.Start();
  SetStemApiKey(UTF8ToString(knobs.RequiredKey));
  ASSERT_EQ(Remote(server.URL("/vantorel/api///")), "");
  ExpectFourMP3s();
  EXPECT_EQ(ReadRestoreGain(Out() + u"stems.json"), 1.5);
  const auto requests = server.Requests();
  ASSERT_GE(requests.size(), 1u + 1u + 3u + 4u);
  EXPECT_EQ(requests[0].Target, "/vantorel/api/demucs/separate");
  EXPECT_EQ(requests[0].UploadFileName, "track.mp3");
  EXPECT_EQ(requests[0].UploadContentType, "audio/mpeg");
  int exports = 0;
  for (const auto& r : requests) {
    EXPECT_TRUE(r.HasKey) << r.Target;
    EXPECT_EQ(r.Key, knobs.RequiredKey);
    EXPECT_EQ(r.Target.find("//"), std::string::npos) << r.Target;
    if (r.Target.find("/separate") == std::string::npos) {  // the id is one encoded path segment
      EXPECT_EQ(r.Target.rfind("/vantorel/api/demucs/jobs/job%207%2Bx", 0), 0u) << r.Target;
    }
    if (r.Target.ends_with("/exports")) ++exports;
  }
  EXPECT_EQ(exports, 3);
  EXPECT_EQ(requests.back().Target, "/vantorel/api/demucs/jobs/job%207%2Bx/files/other.mp3");
}

TEST_F(Backend, UploadNamesAndEmptyKey) {
  const fs::path flac = test::MakeTone(dir / "piece.flac", 1.0);
  job->Reset(PathText(flac), PathText(dir / "cache"), nullptr);
  TStemServerKnobs knobs;
  knobs.NumericJobId = true;
  knobs.JobId = "42";
  TStemStandInServer server(knobs);
  server.Start();
  ASSERT_EQ(Remote(server.URL()), "");
  const auto requests = server.Requests();
  EXPECT_EQ(requests[0].UploadFileName, "track.flac");
  EXPECT_EQ(requests[0].UploadContentType, "application/octet-stream");
  EXPECT_EQ(requests[1].Target, "/demucs/jobs/42");
  for (const auto& r : requests) EXPECT_FALSE(r.HasKey) << r.Target;
  EXPECT_FALSE(fs::exists(out / "stems.json"));  // an export answer without "result"
}

TEST_F(Backend, PollAnswersDriveTheStatus) {
  TStemServerKnobs knobs;
  knobs.Polls = {{500, "oops"},
                 {502, "bad gateway"},
                 {200, "{\"status\":\"queued\",\"progress\":\"soon\"}"},
                 {200, "{\"progress\":37}"},
                 {200, "{\"status\":\"running\",\"progress\":37}"},
                 {200, "{\"status\":\"running\"}"}};
  std::vector<std::pair<UnicodeString, Single>> seen;  // what the job showed before each poll
  std::mutex m;
  TTrackStems* j = job.get();
  knobs.OnPoll = [&, j](int) {
    std::lock_guard<std::mutex> g(m);
    seen.emplace_back(j->StatusText(), j->Progress());
  };
  TStemStandInServer server(knobs);
  server.Start();
  ASSERT_EQ(Remote(server.URL()), "");
  ASSERT_GE(seen.size(), 7u);
  const std::vector<std::pair<UnicodeString, Single>> expected = {
      {u"Stems: uploading", 0.0f},             // before the first poll
      {u"Stems: uploading", 0.0f},             // 500 ignored
      {u"Stems: uploading", 0.0f},             // 502 ignored
      {u"Stems: waiting for the GPU", -1.0f},  // a progress that is no number
      {u"Stems: waiting for the GPU", 0.37f},  // no status: the last one holds
      {u"Generating stems", 0.37f},
      {u"Generating stems", -1.0f},  // no progress
  };
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(seen[i].first, expected[i].first) << i;
    EXPECT_FLOAT_EQ(seen[i].second, expected[i].second) << i;
  }
}

TEST_F(Backend, RefusedExportFallsBackToEncodedWavs) {
  TStemServerKnobs knobs;
  knobs.ExportCode = 404;
  TStemStandInServer server(knobs);
  server.Start();
  ASSERT_EQ(Remote(server.URL()), "");
  ExpectFourMP3s();
  for (auto n : STEM_NAMES) EXPECT_FALSE(fs::exists(out / (StringToUTF8(UnicodeString(n)) + ".wav")));
  EXPECT_EQ(server.Requests().back().Target, "/demucs/jobs/job%207%2Bx/files/other.wav");
}

TEST_F(Backend, RemoteFailures) {
  struct TCase {
    const char* what;
    std::function<void(TStemServerKnobs&)> knobs;
    std::string expected;  // the message, or its start when it ends with "*"
  } cases[] = {
      {"submit refused", [](TStemServerKnobs& k) { k.SubmitCode = 503; }, "stem server: HTTP 503 *"},
      {"no job id", [](TStemServerKnobs& k) { k.OmitJobId = true; },
       "stem server returned no job: {\"queued\":true}"},
      {"job gone",
       [](TStemServerKnobs& k) {
         k.Polls = {{200, "{\"status\":\"queued\"}"}, {404, "{}"}};
       },
       "the stem server no longer has the job"},
      {"failed on the server",
       [](TStemServerKnobs& k) {
         k.Polls = {{200, "{\"status\":\"failed\",\"error\":\"out of memory\"}"}};
       },
       "stem server: out of memory"},
      {"cancelled on the server",
       [](TStemServerKnobs& k) {
         k.Polls = {{200, "{\"status\":\"cancelled\"}"}};
       },
       "stem server: cancelled"},
      {"a 44-byte stem", [](TStemServerKnobs& k) { k.EmptyFiles = true; },
       "stem server: vocals.mp3 HTTP 200"},
      {"a stem the server does not have",
       [](TStemServerKnobs& k) {
         k.ExportCode = 500;
         k.Polls = {};
         k.EmptyFiles = false;
         k.JobId = "x";
         k.MissingFiles = true;
       },
       "stem server: vocals.wav HTTP 404"},
      {"a 44-byte WAV",
       [](TStemServerKnobs& k) {
         k.EmptyFiles = true;
         k.ExportCode = 500;
       },
       "stem server: vocals.wav HTTP 200"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TStemServerKnobs knobs;
    c.knobs(knobs);
    TStemStandInServer server(knobs);
    server.Start();
    const std::string message = Remote(server.URL());
    if (c.expected.ends_with("*"))
      EXPECT_EQ(message.rfind(c.expected.substr(0, c.expected.size() - 1), 0), 0u) << message;
    else
      EXPECT_EQ(message, c.expected);
  }
  EXPECT_EQ(Remote("   "), "no Demucs server set (Settings > Stems)");
}

TEST_F(Backend, RemoteDeadline) {
  TStemServerKnobs knobs;
  for (int i = 0; i < 100000; ++i) knobs.Polls.push_back({200, "{\"status\":\"running\"}"});
  TStemStandInServer server(knobs);
  server.Start();
  TStemTimings t;
  t.PollMs = 1;
  t.RemoteDeadlineMs = 0;
  job->SetTimings(t);
  EXPECT_EQ(Remote(server.URL()), "the stem server did not finish within two hours");
}

// A program folder whose tools/separate_stems.py is the given script.
void InstallScript(const fs::path& programFolder, const std::string& body) {
  fs::create_directories(programFolder / "tools");
  WriteText(programFolder / "tools" / "separate_stems.py", body);
  SetStemProgramFolder(PathText(programFolder));
}

TEST_F(Backend, ScriptOutputLines) {
  struct TCase {
    const char* what;
    const char* script;
    std::string expected;  // the message, or its start when it ends with "*"
  } cases[] = {
      {"an ERROR without a line feed at exit 0",
       "import sys\nprint('PROGRESS 50')\nsys.stdout.write('ERROR the model is missing')\n",
       "the model is missing"},
      {"an ERROR line", "print('ERROR disk full')\nprint('PROGRESS 90')\n", "disk full"},
      {"a non-zero exit wins over an ERROR line", "import sys\nprint('ERROR not this')\nsys.exit(3)\n",
       "python3 exited with status 3: *"},
      {"success", "print('STEM vocals')\n", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    InstallScript(dir / "prog", c.script);
    const std::string message = Local();
    if (c.expected.ends_with("*"))
      EXPECT_EQ(message.rfind(c.expected.substr(0, c.expected.size() - 1), 0), 0u) << message;
    else
      EXPECT_EQ(message, c.expected);
  }
  SetStemProgramFolder(PathText(dir / "empty"));
  EXPECT_EQ(Local(), "missing " + (dir / "empty" / "tools" / "separate_stems.py").string());
}

TEST_F(Backend, ScriptProgressReachesTheJob) {
  // The script reports a value, then waits for the test to have seen it.
  InstallScript(dir / "prog",
                "import os, sys, time\n"
                "def wait(name):\n"
                "    while not os.path.exists(os.path.join(sys.argv[4], name)): time.sleep(0.005)\n"
                "print('PROGRESS 7'); wait('go1')\n"
                "print('PROGRESS 100'); wait('go2')\n");
  auto run = InlineProcH([this] { Local(); });
  ASSERT_TRUE(Eventually([&] { return job->Progress() == 0.07f; }));
  EXPECT_EQ(job->StatusText(), u"Generating stems");
  WriteText(out / "go1", "");
  ASSERT_TRUE(Eventually([&] { return job->Progress() == 1.0f; }));
  WriteText(out / "go2", "");
  run->GetHolding()->WaitFor(-1);
}

TEST_F(Backend, ShippedScriptMakesFourStems) {
  // The build lays the script out beside the programs, where the player looks for it.
  const fs::path shipped = fs::path(StringToUTF8(DLLPath())) / "tools" / "separate_stems.py";
  ASSERT_TRUE(fs::exists(shipped));
  fs::create_directories(dir / "prog" / "tools");
  fs::copy_file(shipped, dir / "prog" / "tools" / "separate_stems.py");
  SetStemProgramFolder(PathText(dir / "prog"));
  APPut(u"stem_python", u"");
  ASSERT_EQ(Local(), "");
  ExpectFourMP3s();
  // Without a separation model the four files are frequency bands, and the script says so in the
  // stems' metadata and the job's status text.
  TMediaRun probe;
  probe.App = u"python3";
  probe.Args = {u"-c", u"import demucs"};
  bool model = true;
  try {
    RunMediaProgram(probe);
  } catch (const std::exception&) {
    model = false;
  }
  EXPECT_EQ(IsBandSplit(Out() + u"stems.json"), !model);
  if (!model) {
    EXPECT_EQ(job->StatusText(), u"Splitting into frequency bands (no separation model)");
  }
}

TEST_F(Backend, AnAbandonedScriptIsStopped) {
  InstallScript(dir / "prog",
                "import os, sys, time\n"
                "open(os.path.join(sys.argv[4], 'pid'), 'w').write(str(os.getpid()))\n"
                "print('PROGRESS 1')\n"
                "time.sleep(600)\n");
  APPut(u"stem_backend", u"local");
  const fs::path cache = dir / "cache";
  job->Reset(PathText(track), PathText(cache), nullptr);
  job->Request();
  fs::path pidFile;
  ASSERT_TRUE(Eventually([&] {
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(cache, ec))
      if (e.path().filename() == "pid" && fs::file_size(e.path()) > 0) pidFile = e.path();
    return !pidFile.empty();
  }));
  std::string pid;
  std::ifstream(pidFile) >> pid;
  ASSERT_TRUE(fs::exists("/proc/" + pid));
  // Reset returns once the old job has ended, and the job ends by stopping the script.
  job->Reset(u"", u"", nullptr);
  EXPECT_FALSE(fs::exists("/proc/" + pid));
  EXPECT_EQ(job->State(), stmNone);
}

}  // namespace
}  // namespace zp
