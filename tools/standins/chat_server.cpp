#include "chat_server.h"

#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "foundation/base/utf.h"
#include "foundation/formats/json.h"
#include "foundation/platform/paths.h"
#include "foundation/process/run_exe.h"

namespace zp::standin {

namespace {

std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

// The content of the last "user" message of a chat-completions body ("" when there is none).
std::string LastUserMessage(const std::string& body) {
  try {
    TJSONHolder doc = StrToJSONH(std::string_view(body));
    TJSON* messages = doc->o()->FindMember(u"messages");
    if (!messages) return {};
    for (NativeInt i = messages->GetICount() - 1; i >= 0; --i) {
      TJSON* m = messages->ElementAt(i);
      TJSON* role = m->FindMember(u"role");
      TJSON* content = m->FindMember(u"content");
      if (role && content && role->GetAsString() == u"user") return StringToUTF8(content->GetAsString());
    }
  } catch (const std::exception&) {
  }
  return {};
}

std::string ReadAll(const std::string& path) {
  std::string out;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
  }
  return out;
}

// Runs ffmpeg with the lavfi input source and returns the MP3 it wrote ("" when it failed).
std::string RunFFmpegMP3(const std::string& source) {
  static std::atomic<int> counter{0};
  const std::string dir = StringToUTF8(GetUniqueTempPath());
  ForceDirectories(UTF8ToString(dir));
  const std::string out = dir + "speech" + std::to_string(++counter) + ".mp3";
  RunProgramAndWait(u"ffmpeg",
                    UTF8ToString("-nostdin -y -v error -f lavfi -i " + source +
                                 " -ar 44100 -ac 1 -c:a libmp3lame -b:a 128k " + out),
                    UTF8ToString(dir));
  return ReadAll(out);
}

void Delay(int ms) {
  // The server's own pace (a knob of the script), not a test's synchronisation.
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

std::string ChatAnswerBody(const std::string& content) {
  return "{\"id\":\"stand-in-completion\",\"object\":\"chat.completion\",\"model\":\"stand-in chat server, "
         "no model "
         "was asked\",\"choices\":[{\"index\":0,\"message\":{\"role\":\"assistant\",\"content\":" +
         JsonString(content) + "},\"finish_reason\":\"stop\"}]}";
}

TChatReply ChatAnswer(const std::string& content) {
  return {200, ChatAnswerBody(content), 0};
}

TChatStandInServer::TChatStandInServer() : FServer(std::make_unique<httplib::Server>()) {
  FFallback = {500, "{\"error\":\"stand-in chat server: the test's script has no answer left\"}", 0};
  auto header = [](const httplib::Request& req, const char* name) {
    return req.has_header(name) ? req.get_header_value(name) : std::string();
  };
  auto base = [header](const httplib::Request& req, const std::string& transport) {
    TChatServerRequest r;
    r.Method = req.method;
    r.Target = req.target;
    r.Transport = transport;
    r.Key = header(req, "x-api-key");
    r.SpeechKey = header(req, "xi-api-key");
    r.Accept = header(req, "Accept");
    r.Authorization = header(req, "Authorization");
    r.Body = req.body;
    return r;
  };
  auto keyRefused = [this, header](const httplib::Request& req, httplib::Response& res) {
    if (RequiredKey.empty() || header(req, "x-api-key") == RequiredKey) return false;
    res.status = 401;
    res.set_content("{\"error\":\"stand-in gateway: wrong or missing x-api-key\"}", "application/json");
    return true;
  };

  FServer->Post(R"(.*/chat/completions)", [this, base](const httplib::Request& req, httplib::Response& res) {
    const TChatReply reply = Complete(base(req, "http"));
    Delay(reply.DelayMs);
    res.status = reply.Status;
    res.set_content(reply.Body, "application/json");
  });
  FServer->Post(R"(.*/openosk/systemone)",
                [this, base, keyRefused](const httplib::Request& req, httplib::Response& res) {
                  Record(base(req, "http"));
                  if (keyRefused(req, res)) return;
                  res.status = SubmitStatus;
                  res.set_content(SubmitBody.empty() ? "{\"job_id\":" + JsonString(JobId) + "}" : SubmitBody,
                                  "application/json");
                });
  FServer->Get(R"(.*/openosk/jobs/(.*))",
               [this, base, keyRefused](const httplib::Request& req, httplib::Response& res) {
                 Record(base(req, "http"));
                 if (keyRefused(req, res)) return;
                 const int n = Polls++;
                 TChatReply reply{200, "{\"status\":\"queued\"}", 0};
                 if (!JobStatuses.empty())
                   reply = JobStatuses[std::min(static_cast<size_t>(n), JobStatuses.size() - 1)];
                 res.status = reply.Status;
                 res.set_content(reply.Body, "application/json");
               });
  FServer->Post("/v1/web-search", [this, base](const httplib::Request& req, httplib::Response& res) {
    Record(base(req, "http"));
    const std::string auth = req.has_header("Authorization") ? req.get_header_value("Authorization") : "";
    if (auth.rfind("Bearer ", 0) != 0 || auth.size() <= 7) {
      res.status = 401;
      res.set_content("{\"error\":\"stand-in web search: no bearer key\"}", "application/json");
      return;
    }
    res.status = WebSearchReply.Status;
    res.set_content(WebSearchReply.Body, "application/json");
  });
  FServer->Post(R"(/v1/text-to-speech/([^/?]*))",
                [this, base](const httplib::Request& req, httplib::Response& res) {
                  Record(base(req, "http"));
                  ++SpeechRequests;
                  if (req.get_header_value("xi-api-key") != SpeechKey || SpeechKey.empty()) {
                    res.status = 401;
                    res.set_content(
                        "{\"detail\":{\"status\":\"invalid_api_key\",\"message\":\"stand-in speech service: "
                        "wrong or missing xi-api-key\"}}",
                        "application/json");
                    return;
                  }
                  std::string audio = SpeechAudio;
                  if (audio.empty()) {
                    std::string text;
                    try {
                      TJSONHolder doc = StrToJSONH(std::string_view(req.body));
                      if (TJSON* t = doc->o()->FindMember(u"text")) text = StringToUTF8(t->GetAsString());
                    } catch (const std::exception&) {
                    }
                    audio = SpokenMP3(text);
                  }
                  res.status = 200;
                  if (SpeechMode == TSpeechAnswer::Empty) {
                    res.set_content("", "audio/mpeg");
                  } else if (SpeechMode == TSpeechAnswer::Cut) {
                    auto shared = std::make_shared<std::string>(std::move(audio));
                    res.set_content_provider(shared->size(), "audio/mpeg",
                                             [shared](size_t offset, size_t, httplib::DataSink& sink) {
                                               const size_t half = shared->size() / 2;
                                               if (offset >= half)
                                                 return false;  // closes the connection early
                                               sink.write(shared->data() + offset, half - offset);
                                               return true;
                                             });
                  } else {
                    res.set_content(audio, "audio/mpeg");
                  }
                });
  FServer->Get("/v1/voices", [this, base](const httplib::Request& req, httplib::Response& res) {
    Record(base(req, "http"));
    res.status = 200;
    res.set_content(VoicesBody, "application/json");
  });
  FServer->Get(R"(.*)", [this, base](const httplib::Request& req, httplib::Response& res) {
    Record(base(req, "http"));
    TChatReply reply{404, "stand-in page server: no page for this target", 0};
    {
      std::lock_guard<std::mutex> g(FLock);
      auto it = FPages.find(req.target);
      if (it != FPages.end()) reply = it->second;
    }
    Delay(reply.DelayMs);
    res.status = reply.Status;
    const bool json = !reply.Body.empty() && reply.Body[0] == '{';
    res.set_content(reply.Body, json ? "application/json" : "text/html; charset=utf-8");
  });
}

TChatStandInServer::~TChatStandInServer() {
  // A stop request before the accept loop runs is lost: repeat it until the loop has ended.
  if (FRun)
    while (!FRun->GetHolding()->WaitFor(20)) FServer->stop();
}

void TChatStandInServer::Start() {
  // The library listens with a queue of 5: connections that arrive together beyond it (calls in flight
  // at once) lose their first SYN and wait a second for the client to try again. The listening socket's
  // queue is made as long as the system allows.
  ::socket_t listening = INVALID_SOCKET;
  FServer->set_socket_options([&listening](::socket_t sock) {
    httplib::default_socket_options(sock);
    listening = sock;
  });
  FPort = FServer->bind_to_any_port("127.0.0.1");
  FServer->set_socket_options(httplib::default_socket_options);
  if (listening != INVALID_SOCKET) ::listen(listening, SOMAXCONN);
  httplib::Server* server = FServer.get();
  FRun = InlineProcH([server] { server->listen_after_bind(); });
}

std::string TChatStandInServer::URL(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(FPort) + path;
}

void TChatStandInServer::Reply(TChatReply reply) {
  std::lock_guard<std::mutex> g(FLock);
  FReplies.push_back(std::move(reply));
}

void TChatStandInServer::AddRule(const std::string& pattern, TChatReply reply) {
  std::lock_guard<std::mutex> g(FLock);
  FRules.emplace_back(std::regex(pattern), std::move(reply));
}

void TChatStandInServer::SetFallback(TChatReply reply) {
  std::lock_guard<std::mutex> g(FLock);
  FFallback = std::move(reply);
}

void TChatStandInServer::SetPage(const std::string& target, TChatReply reply) {
  std::lock_guard<std::mutex> g(FLock);
  FPages[target] = std::move(reply);
}

TChatReply TChatStandInServer::Complete(TChatServerRequest r) {
  bool rules;
  {
    std::lock_guard<std::mutex> g(FLock);
    rules = !FRules.empty() && FNextReply >= FReplies.size();
  }
  const std::string last = rules ? LastUserMessage(r.Body) : std::string();
  TChatReply reply;
  {
    std::lock_guard<std::mutex> g(FLock);
    ++FChats;
    if (FNextReply < FReplies.size()) {
      reply = FReplies[FNextReply++];
    } else {
      reply = FFallback;
      for (const auto& [re, rule] : FRules)
        if (std::regex_search(last, re)) {
          reply = rule;
          break;
        }
    }
    if (Recording) FRequests.push_back(std::move(r));
  }
  FRecorded.notify_all();
  return reply;
}

size_t TChatStandInServer::ChatCount() {
  std::lock_guard<std::mutex> g(FLock);
  return FChats;
}

void TChatStandInServer::Record(TChatServerRequest r) {
  {
    std::lock_guard<std::mutex> g(FLock);
    if (Recording) FRequests.push_back(std::move(r));
  }
  FRecorded.notify_all();
}

std::string TChatStandInServer::SineMP3(double seconds) {
  static std::mutex lock;
  static std::map<double, std::string> made;
  std::lock_guard<std::mutex> g(lock);
  std::string& mp3 = made[seconds];
  if (mp3.empty())
    mp3 = RunFFmpegMP3("sine=frequency=440:sample_rate=44100:duration=" + std::to_string(seconds));
  return mp3;
}

std::string TChatStandInServer::SpokenMP3(const std::string& text) {
  const std::string dir = StringToUTF8(GetUniqueTempPath());
  ForceDirectories(UTF8ToString(dir));
  const std::string file = dir + "text.txt";
  if (FILE* f = std::fopen(file.c_str(), "wb")) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  return RunFFmpegMP3("flite=textfile=" + file);
}

std::vector<TChatServerRequest> TChatStandInServer::Requests() {
  std::lock_guard<std::mutex> g(FLock);
  return FRequests;
}

void TChatStandInServer::ClearRequests() {
  std::lock_guard<std::mutex> g(FLock);
  FRequests.clear();
  FChats = 0;
}

bool TChatStandInServer::WaitForRequests(size_t n, int ms) {
  std::unique_lock<std::mutex> g(FLock);
  return FRecorded.wait_for(g, std::chrono::milliseconds(ms), [&] { return FRequests.size() >= n; });
}

}  // namespace zp::standin
