// A stand-in separation server for tests and local runs: the Demucs-style job API on 127.0.0.1 (submit,
// polls, MP3 exports, stem downloads, the key header). It really splits the uploaded track into four
// band-limited stems with ffmpeg filters, and has knobs for every answer a real server may give.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/commands/anon_command.h"

namespace httplib {
class Server;
struct Response;
}  // namespace httplib

namespace zp::standin {

struct TStemServerAnswer {
  int Code = 200;
  std::string Body;
};

struct TStemServerKnobs {
  // Submit: the answer code (200 or 202 succeed), the job id (sent as a JSON number when numeric) or no id.
  int SubmitCode = 202;
  std::string JobId = "job 7+x";
  bool NumericJobId = false;
  bool OmitJobId = false;
  // Poll answers in order; once used up every poll answers {"status":"completed","progress":100}.
  std::vector<TStemServerAnswer> Polls;
  // Export: this many 202 answers, then ExportCode; with 200 the body is ExportBody.
  int ExportPending = 0;
  int ExportCode = 200;
  std::string ExportBody = "{\"ok\":true}";
  // Every downloaded stem is the 44-byte header of an empty WAV.
  bool EmptyFiles = false;
  // Every download answers 404.
  bool MissingFiles = false;
  // The stems lag the upload by this many frames.
  int DelayFrames = 0;
  // When set, a request without this "x-api-key" is refused with 401.
  std::string RequiredKey;
  // Called with the poll's number (from 0) before it is answered.
  std::function<void(int)> OnPoll;
};

struct TStemServerRequest {
  std::string Method;
  std::string Target;  // as sent, still percent-encoded
  bool HasKey = false;
  std::string Key;
  std::string UploadFileName;
  std::string UploadContentType;
};

class TStemStandInServer {
 public:
  explicit TStemStandInServer(TStemServerKnobs knobs, std::string ffmpeg = "/usr/bin/ffmpeg");
  ~TStemStandInServer();
  // Binds 127.0.0.1 on a free port and serves on a background command.
  void Start();
  int Port() const { return FPort; }
  // "http://127.0.0.1:<port>" + prefix.
  std::string URL(const std::string& prefix = "") const;
  std::vector<TStemServerRequest> Requests();
  // Polls answered so far.
  int PollCount() const { return FPolls.load(); }

 private:
  void MakeStems(const std::filesystem::path& upload);
  bool EnsureStems(httplib::Response& res);
  std::filesystem::path Stem(const std::string& name, const std::string& ext) const;

  TStemServerKnobs FKnobs;
  std::string FFFmpeg;
  std::unique_ptr<httplib::Server> FServer;
  int FPort = 0;
  std::filesystem::path FDir;
  std::mutex FLock;
  std::mutex FMakeLock;
  std::filesystem::path FUpload;
  bool FStemsMade = false;
  std::vector<TStemServerRequest> FRequests;
  std::atomic<int> FPolls{0};
  std::atomic<int> FExports{0};
  IPtr<IHolder<TAnonymousCommand<bool>>> FRun;
};

}  // namespace zp::standin
