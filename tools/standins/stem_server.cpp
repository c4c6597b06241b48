/*
 * Plays a stem separation service over HTTP on the local machine: it takes an uploaded track,
 * answers polls about the job and hands out four stems that ffmpeg filters from the track. The
 * knobs choose refusals, delays and broken answers, so a client's handling of each can be tried.
 * The handlers set up in the constructor share the latest upload and the request log under FLock,
 * while FMakeLock lets one request at a time make the stems. A caller constructs the server, calls
 * Start and then uses URL.
 */
#include "stem_server.h"

#include <httplib.h>

#include <cstdint>
#include <fstream>
#include <sstream>

#include "audio/media/media_process.h"
#include "foundation/base/utf.h"

namespace zp::standin {

namespace fs = std::filesystem;

namespace {

// STEMS and BANDS are paired by index in MakeStems, so both must keep the same order and length:
// "drums", for example, is what lies above 8000 Hz.
const char* const STEMS[] = {"vocals", "drums", "bass", "other"};
// Four bands that together give back about the whole track.
const char* const BANDS[] = {"highpass=f=250,lowpass=f=3000", "highpass=f=8000", "lowpass=f=250",
                             "highpass=f=3000,lowpass=f=8000"};

// The -y lets ffmpeg overwrite without asking, which is needed when a later upload makes the same
// stem files again.
void RunFFmpeg(const std::string& ffmpeg, const std::vector<std::string>& args) {
  TMediaRun run;
  run.App = UTF8ToString(ffmpeg);
  run.Args = {u"-hide_banner", u"-loglevel", u"error", u"-y"};
  for (const std::string& a : args) run.Args.push_back(UTF8ToString(a));
  RunMediaProgram(run);
}

std::string ReadAll(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

}  // namespace

TStemStandInServer::TStemStandInServer(TStemServerKnobs knobs, std::string ffmpeg)
    : FKnobs(std::move(knobs)), FFFmpeg(std::move(ffmpeg)), FServer(std::make_unique<httplib::Server>()) {
  static std::atomic<int> counter{0};
  // The address tells apart servers alive at once, and the counter those that get the address of
  // one already destroyed.
  FDir =
      fs::temp_directory_path() / ("stem_server_" + std::to_string(reinterpret_cast<std::uintptr_t>(this)) +
                                   "_" + std::to_string(++counter));
  fs::create_directories(FDir);

  // Handlers call this before the key check, so refused requests are logged too. Of an upload only
  // the file name and content type are kept, not the sound.
  auto record = [this](const httplib::Request& req) {
    TStemServerRequest r;
    r.Method = req.method;
    r.Target = req.target;
    r.HasKey = req.has_header("x-api-key");
    if (r.HasKey) r.Key = req.get_header_value("x-api-key");
    if (req.has_file("audio")) {
      const auto f = req.get_file_value("audio");
      r.UploadFileName = f.filename;
      r.UploadContentType = f.content_type;
    }
    std::lock_guard<std::mutex> g(FLock);
    FRequests.push_back(r);
    return r;
  };
  // True means the 401 answer is already filled in and the handler must return. An empty
  // RequiredKey lets every request through; otherwise a missing key counts as a wrong one.
  auto refused = [this](const TStemServerRequest& r, httplib::Response& res) {
    if (FKnobs.RequiredKey.empty() || r.Key == FKnobs.RequiredKey) return false;
    res.status = 401;
    res.set_content("{\"error\":\"bad key\"}", "application/json");
    return true;
  };

  // The handlers copy record and refused, because both are locals of the constructor and are gone
  // when requests arrive. The leading (.*) of the routes accepts whatever prefix URL was given.
  FServer->Post(R"((.*)/demucs/separate)", [=, this](const httplib::Request& req, httplib::Response& res) {
    const TStemServerRequest r = record(req);
    if (refused(r, res)) return;
    if (!req.has_file("audio")) {
      res.status = 400;
      return;
    }
    const fs::path upload = FDir / ("upload_" + req.get_file_value("audio").filename);
    std::ofstream(upload, std::ios::binary) << req.get_file_value("audio").content;
    {
      // A new upload makes the stems of the one before stale, so the next EnsureStems makes them
      // again. The job id in later requests is not compared: they all concern the latest upload.
      std::lock_guard<std::mutex> g(FLock);
      FUpload = upload;
      FStemsMade = false;
    }
    res.status = FKnobs.SubmitCode;
    // OmitJobId wins over NumericJobId. The numeric form writes JobId without quotes, so it must
    // then be a number for the answer to be JSON.
    if (FKnobs.OmitJobId)
      res.set_content("{\"queued\":true}", "application/json");
    else if (FKnobs.NumericJobId)
      res.set_content("{\"job_id\":" + FKnobs.JobId + "}", "application/json");
    else
      res.set_content("{\"job_id\":\"" + FKnobs.JobId + "\"}", "application/json");
  });

  FServer->Post(
      R"((.*)/demucs/jobs/([^/]+)/exports)", [=, this](const httplib::Request& req, httplib::Response& res) {
        const TStemServerRequest r = record(req);
        if (refused(r, res)) return;
        // With ExportPending at 2, the first two requests get 202 and the third goes on. The count
        // runs over the server's life, not per job.
        if (FExports++ < FKnobs.ExportPending) {
          res.status = 202;
          res.set_content("{\"status\":\"encoding\"}", "application/json");
          return;
        }
        // The stems are made here, whatever the export answer: a client that falls back to downloading the
        // WAVs gives up on a download that sends nothing for 30 s, and making four stems on a loaded
        // machine can take longer than that.
        if (!FKnobs.MissingFiles && !EnsureStems(res)) return;
        res.status = FKnobs.ExportCode;
        if (FKnobs.ExportCode != 200) {
          res.set_content("{\"error\":\"no exports here\"}", "application/json");
          return;
        }
        // The MP3s are made only here, from the WAVs, so a download of one finds no file until an
        // export has got this far.
        for (const char* s : STEMS)
          RunFFmpeg(FFFmpeg, {"-i", Stem(s, ".wav").string(), "-b:a", "192k", Stem(s, ".mp3").string()});
        res.set_content(FKnobs.ExportBody, "application/json");
      });

  FServer->Get(R"((.*)/demucs/jobs/([^/]+)/files/([a-z]+)\.(mp3|wav))",
               [=, this](const httplib::Request& req, httplib::Response& res) {
                 const TStemServerRequest r = record(req);
                 if (refused(r, res)) return;
                 if (!FKnobs.MissingFiles && !EnsureStems(res)) return;
                 const fs::path p = Stem(req.matches[3], "." + std::string(req.matches[4]));
                 if (FKnobs.MissingFiles || !fs::exists(p)) {
                   res.status = 404;
                   return;
                 }
                 std::string body = ReadAll(p);
                 // The answer still succeeds but carries at most the file's first 44 bytes,
                 // whichever format was asked for.
                 if (FKnobs.EmptyFiles) body = body.substr(0, 44);
                 res.set_content(body, req.matches[4] == "mp3" ? "audio/mpeg" : "audio/wav");
               });

  FServer->Get(R"((.*)/demucs/jobs/([^/]+))", [=, this](const httplib::Request& req, httplib::Response& res) {
    const TStemServerRequest r = record(req);
    if (refused(r, res)) return;
    // Polls count from 0 and OnPoll runs before the answer is sent. With two entries in Polls,
    // polls 0 and 1 get those and every later one gets "completed", whether or not stems have been
    // made.
    const int n = FPolls++;
    if (FKnobs.OnPoll) FKnobs.OnPoll(n);
    if (n < static_cast<int>(FKnobs.Polls.size())) {
      res.status = FKnobs.Polls[static_cast<size_t>(n)].Code;
      res.set_content(FKnobs.Polls[static_cast<size_t>(n)].Body, "application/json");
      return;
    }
    res.set_content("{\"status\":\"completed\",\"progress\":100}", "application/json");
  });
}

TStemStandInServer::~TStemStandInServer() {
  // A stop request before the accept loop runs is lost: repeat it until the loop has ended.
  if (FRun)
    while (!FRun->GetHolding()->WaitFor(20)) FServer->stop();
  // The folder goes only after the loop has ended, since handlers read and write in it. The error
  // code keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  fs::remove_all(FDir, ec);
}

void TStemStandInServer::Start() {
  // Binding comes before the thread starts, so the port the system picked is known once Start
  // returns. The thread's plain pointer stays valid because the destructor waits for the loop
  // before FServer is freed.
  FPort = FServer->bind_to_any_port("127.0.0.1");
  httplib::Server* server = FServer.get();
  FRun = InlineProcH([server] { server->listen_after_bind(); });
}

// Needs the port from Start. The prefix follows it directly, so it is empty or begins with "/".
std::string TStemStandInServer::URL(const std::string& prefix) const {
  return "http://127.0.0.1:" + std::to_string(FPort) + prefix;
}

// Hands out a copy, so the caller can read it while further requests are being logged.
std::vector<TStemServerRequest> TStemStandInServer::Requests() {
  std::lock_guard<std::mutex> g(FLock);
  return FRequests;
}

fs::path TStemStandInServer::Stem(const std::string& name, const std::string& ext) const {
  return FDir / (name + ext);
}

bool TStemStandInServer::EnsureStems(httplib::Response& res) {
  // The stems are made once, when first asked for, so that runs failing earlier stay quick.
  std::lock_guard<std::mutex> g(FMakeLock);
  fs::path upload;
  {
    // FLock is held only to read the state, not while ffmpeg runs, so other requests can still be
    // logged and polled. A second request for stems waits on FMakeLock and then finds them made.
    // After a failure FStemsMade stays false, so the next request tries again.
    std::lock_guard<std::mutex> l(FLock);
    if (FStemsMade) return true;
    upload = FUpload;
  }
  try {
    MakeStems(upload);
  } catch (const std::exception& e) {
    res.status = 500;
    res.set_content(e.what(), "text/plain");
    return false;
  }
  std::lock_guard<std::mutex> l(FLock);
  FStemsMade = true;
  return true;
}

void TStemStandInServer::MakeStems(const fs::path& upload) {
  for (int i = 0; i < 4; ++i) {
    std::string filter = BANDS[i];
    // The S suffix makes adelay count samples, and all=1 applies the delay to every channel: a
    // DelayFrames of 1000 adds ",adelay=delays=1000S:all=1" and each stem starts 1000 samples
    // late.
    if (FKnobs.DelayFrames > 0) filter += ",adelay=delays=" + std::to_string(FKnobs.DelayFrames) + "S:all=1";
    RunFFmpeg(FFFmpeg, {"-i", upload.string(), "-af", filter, "-ar", "44100", "-ac", "2", "-c:a", "pcm_s16le",
                        Stem(STEMS[i], ".wav").string()});
  }
}

}  // namespace zp::standin
