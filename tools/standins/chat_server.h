// A stand-in of the AI gateway's HTTP services for tests and local runs, on 127.0.0.1: not a language
// model and not the gateway. It speaks the chat-completions protocol (POST <prefix>/chat/completions)
// and answers from a script: replies in order, or rules on the last user message, each with a status,
// a body and a delay. It also serves the decision jobs (POST <prefix>/openosk/systemone, GET
// <prefix>/openosk/jobs/<id>), the metasearch JSON and HTML pages (GET, by exact target) and the
// LangSearch web-search API (POST /v1/web-search with a bearer key), and the text-to-speech API (POST
// /v1/text-to-speech/<voice>, GET /v1/voices) with audio that ffmpeg made: a sine tone, or real speech of
// the text by flite. Every request is recorded. Every answer it makes up itself says that it comes from a
// stand-in.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "foundation/commands/anon_command.h"

namespace httplib {
class Server;
}  // namespace httplib

namespace zp::standin {

struct TChatReply {
  int Status = 200;
  std::string Body;
  int DelayMs = 0;
};

// A chat-completions body with one choice whose message content is content, its model naming the
// stand-in.
std::string ChatAnswerBody(const std::string& content);
// A 200 reply of that body.
TChatReply ChatAnswer(const std::string& content);

struct TChatServerRequest {
  std::string Method;
  std::string Target;     // as sent, still percent-encoded
  std::string Transport;  // "http" or "kvnx"
  std::string Key;        // "x-api-key"
  std::string SpeechKey;  // "xi-api-key"
  std::string Accept;
  std::string Authorization;
  std::string Body;
  std::string Model;  // the model the KVNX call named
};

class TChatStandInServer {
 public:
  TChatStandInServer();
  ~TChatStandInServer();
  void Start();
  int Port() const { return FPort; }
  // "http://127.0.0.1:<port>" + path.
  std::string URL(const std::string& path = "") const;

  // ---- the chat script ----
  // Replies given in order; once used up, the rules, then the fallback.
  void Reply(TChatReply reply);
  void Answer(const std::string& content) { Reply(ChatAnswer(content)); }
  // Answers every request whose last user message matches pattern (ECMAScript, searched anywhere).
  void AddRule(const std::string& pattern, TChatReply reply);
  // The answer when no reply or rule is left (a 500 saying the script is used up, by default).
  void SetFallback(TChatReply reply);
  // The chat answer to a request (its body as the HTTP route gives it), recording the request. The
  // file-service stand-in's AIComplete hands its calls here too.
  TChatReply Complete(TChatServerRequest request);
  // Chat requests received (both transports).
  size_t ChatCount();
  // Off: requests are counted but not kept (for long runs).
  std::atomic<bool> Recording{true};

  // ---- decision jobs ----
  int SubmitStatus = 202;
  // The submit answer's body ("" = {"job_id":"<JobId>"}).
  std::string SubmitBody;
  std::string JobId = "job-1";
  // Status answers in order; the last one repeats. None: {"status":"queued"}.
  std::vector<TChatReply> JobStatuses;
  // Status requests received.
  std::atomic<int> Polls{0};
  // When set, decision-job requests without this "x-api-key" get 401.
  std::string RequiredKey;

  // ---- pages and web search ----
  // The answer of a GET of target (path and query exactly as sent); others get 404.
  void SetPage(const std::string& target, TChatReply reply);
  // The LangSearch answer; requests without "Authorization: Bearer <key>" get 401.
  TChatReply WebSearchReply{200, "{\"stand-in\":\"web-search answer of a stand-in\",\"data\":{}}", 0};

  // ---- text to speech ----
  enum class TSpeechAnswer { Audio, Empty, Cut };
  // Requests without this "xi-api-key" get 401 with a JSON body.
  std::string SpeechKey;
  // Audio: SpeechAudio whole; Empty: a 200 without a body; Cut: half of SpeechAudio, then the
  // connection closes although the length named all of it.
  TSpeechAnswer SpeechMode = TSpeechAnswer::Audio;
  // The MP3 answered (SineMP3 or SpokenMP3 make one); empty: real speech of each request's text.
  std::string SpeechAudio;
  // The body of GET /v1/voices.
  std::string VoicesBody = "{\"voices\":[{\"voice_id\":\"standinVoice1\",\"name\":\"Stand-in voice 1\"}]}";
  // Speech requests received.
  std::atomic<int> SpeechRequests{0};
  // A 44.1 kHz, 128 kbit/s MP3 of a sine tone of seconds, made by ffmpeg once per length.
  static std::string SineMP3(double seconds);
  // The MP3 of text spoken by ffmpeg's flite filter (the text goes through a file, never into the
  // filter's arguments).
  static std::string SpokenMP3(const std::string& text);

  std::vector<TChatServerRequest> Requests();
  void ClearRequests();
  // Waits until n requests were recorded (at most ms); true when they were.
  bool WaitForRequests(size_t n, int ms = 60000);

 private:
  void Record(TChatServerRequest r);
  std::unique_ptr<httplib::Server> FServer;
  int FPort = 0;
  std::mutex FLock;
  std::condition_variable FRecorded;
  std::vector<TChatReply> FReplies;
  size_t FNextReply = 0;
  std::vector<std::pair<std::regex, TChatReply>> FRules;
  TChatReply FFallback;
  std::map<std::string, TChatReply> FPages;
  std::vector<TChatServerRequest> FRequests;
  size_t FChats = 0;
  IPtr<IHolder<TAnonymousCommand<bool>>> FRun;
};

}  // namespace zp::standin
