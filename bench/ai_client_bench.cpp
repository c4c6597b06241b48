// The chat client's cost per call on loopback: render a 50-message history, post it, parse the answer
// (TStatefulChatClient::SubmitSimple, a new connection per call as the client makes them), against
// libcurl posting the same rendered body to the same server with a new handle per call, and Python's
// requests doing the whole call (json.dumps, post, json.loads), at 1, 8 and 64 calls in flight; the
// first two also in alternating rounds (BM_ChatCallRounds), which is how their ratio is read on a busy
// machine. Also RenderJSONRequest against nlohmann-json building and dumping the same document.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "ai/clients/chat_client.h"
#include "chat_server.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/objects/orderly_init.h"
#include "foundation/process/run_exe.h"
#include "support/bench_units.h"

namespace zp {
namespace {

standin::TChatStandInServer* GServer = nullptr;
std::string GMessagesFile;
std::vector<TChatHistoryRecord> History();

// The server, started by the first benchmark (the command units run by then), and the messages file of
// the Python reference: the same system prompt and history.
void StartServer() {
  static std::once_flag once;
  std::call_once(once, [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    GServer = new standin::TChatStandInServer();
    GServer->Recording = false;
    GServer->SetFallback(standin::ChatAnswer("3"));
    GServer->Start();
    nlohmann::json list = nlohmann::json::array();
    list.push_back(
        {{"role", "system"}, {"content", "You are at the terminal of the song catalogue. Do not chat."}});
    for (const auto& r : History())
      list.push_back({{"role", StringToUTF8(r.Role)}, {"content", StringToUTF8(r.Content)}});
    GMessagesFile = (std::filesystem::temp_directory_path() / "zp_ai_client_bench_messages.json").string();
    std::ofstream(GMessagesFile) << list.dump();
  });
}

// The history of a review dialogue: 50 messages of terminal screens and short answers, with quotes,
// line breaks and an accented letter among them.
std::vector<TChatHistoryRecord> History() {
  std::vector<TChatHistoryRecord> h;
  for (int i = 0; i < 50; ++i) {
    if (i % 2 == 0)
      h.push_back(TChatHistoryRecord::Nu(u"user",
                                         u"ENTRY: \"Beyonc\u00E9 - Halo (Karaoke Version)\" #" + IntToStr(i) +
                                             u"\r\n1) Accept the match\r\n2) Reject the match\r\n3) Rename "
                                             u"the song\r\n4) Add a new artist\r\n"
                                             u"5) Leave it for a person\r\nThe resolver matched it to Halo "
                                             u"by Beyonc\u00E9 with certainty 0.93. "
                                             u"Your Choice [1-5]>",
                                         u""));
    else
      h.push_back(TChatHistoryRecord::Nu(u"assistant", IntToStr(1 + i % 5), u""));
  }
  return h;
}

IPtr<IHolder<TStatefulChatClient>> NewClient() {
  StartServer();
  auto c = TStatefulChatClient::CreateH(u"bench-key");
  c->o()->SetModel(TModelHost::Nu(u"tolvar-1.0-35b-mtp", 8192, {UTF8ToString(GServer->URL("/lm/v1"))},
                                  GPTOptions({gptMaxTokens, gptTemperature, gptTopp}), 1, 350, 1, 0.1f));
  c->o()->Temperature = 0.02f;
  c->o()->TopP = 0.02f;
  c->o()->TimeoutMs = 60000;
  c->o()->SetSystemPrompt(u"You are at the terminal of the song catalogue. Do not chat.");
  for (const auto& r : History()) c->o()->AddChat(r);
  return c;
}

void BM_ChatCall_Ours(benchmark::State& state) {
  auto c = NewClient();
  for (auto _ : state) {
    benchmark::DoNotOptimize(c->o()->SubmitSimple());
    c->o()->History.Items.pop_back();
  }
  state.SetItemsProcessed(state.iterations());
}

size_t Collect(char* data, size_t size, size_t n, void* user) {
  static_cast<std::string*>(user)->append(data, size * n);
  return size * n;
}

// One call of the reference: a new handle posts the body and collects the answer.
bool CurlCall(const std::string& url, const std::string& body) {
  CURL* h = curl_easy_init();
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  headers = curl_slist_append(headers, "x-api-key: bench-key#curl");
  std::string answer;
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Collect);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &answer);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  const bool ok = curl_easy_perform(h) == CURLE_OK;
  curl_slist_free_all(headers);
  curl_easy_cleanup(h);
  benchmark::DoNotOptimize(answer);
  return ok;
}

void BM_ChatCall_Libcurl(benchmark::State& state) {
  const std::string body = NewClient()->o()->RenderJSONRequestUTF8();
  const std::string url = GServer->URL("/lm/v1/chat/completions");
  for (auto _ : state)
    if (!CurlCall(url, body)) state.SkipWithError("curl failed");
  state.SetItemsProcessed(state.iterations());
}

// Both sides at the same depth in alternating rounds, so that both meet the same machine: a round is
// about CallsPerRound calls shared by depth threads of one side, timed from the start of all to the end of
// the last; one iteration is a round of each side, the side that goes first changing every iteration.
// The counters give each side's calls per second over all its rounds and the median and quartiles of
// the iterations' ratios of throughput (ours over libcurl's).
class TRoundRunner {
 public:
  static constexpr int CallsPerRound = 384;
  const int CallsPerThread;
  explicit TRoundRunner(int depth)
      : CallsPerThread(std::max(6, CallsPerRound / depth)), FStart(depth + 1), FEnd(depth + 1) {
    FBody = NewClient()->o()->RenderJSONRequestUTF8();
    FURL = GServer->URL("/lm/v1/chat/completions");
    for (int i = 0; i < depth; ++i) FClients.push_back(NewClient());
    for (int i = 0; i < depth; ++i) FThreads.emplace_back([this, i] { Work(i); });
  }
  ~TRoundRunner() {
    FSide = -1;
    FStart.arrive_and_wait();
    for (auto& t : FThreads) t.join();
  }
  // Seconds for one round of the side (0 ours, 1 libcurl); false when a call failed.
  bool Round(int side, double& seconds) {
    FSide = side;
    FFailed = false;
    const auto t0 = std::chrono::steady_clock::now();
    FStart.arrive_and_wait();
    FEnd.arrive_and_wait();
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return !FFailed;
  }

 private:
  std::string FBody, FURL;
  std::vector<IPtr<IHolder<TStatefulChatClient>>> FClients;
  std::vector<std::thread> FThreads;
  std::barrier<> FStart, FEnd;
  std::atomic<int> FSide{0};
  std::atomic<bool> FFailed{false};

  void Work(int i) {
    TStatefulChatClient* c = FClients[static_cast<size_t>(i)]->o();
    for (;;) {
      FStart.arrive_and_wait();
      const int side = FSide;
      if (side < 0) return;
      for (int k = 0; k < CallsPerThread; ++k) {
        if (side == 0) {
          try {
            benchmark::DoNotOptimize(c->SubmitSimple());
            c->History.Items.pop_back();
          } catch (const std::exception&) {
            FFailed = true;
          }
        } else if (!CurlCall(FURL, FBody)) {
          FFailed = true;
        }
      }
      FEnd.arrive_and_wait();
    }
  }
};

void BM_ChatCallRounds(benchmark::State& state) {
  StartServer();
  const int depth = static_cast<int>(state.range(0));
  TRoundRunner runner(depth);
  double total[2] = {0, 0};
  std::vector<double> ratios;
  for (auto _ : state) {
    double t[2] = {0, 0};
    const int first = static_cast<int>(ratios.size() % 2);
    for (int side : {first, 1 - first})
      if (!runner.Round(side, t[side])) {
        state.SkipWithError("a call failed");
        return;
      }
    total[0] += t[0];
    total[1] += t[1];
    ratios.push_back(t[1] / t[0]);
  }
  std::sort(ratios.begin(), ratios.end());
  const double calls = static_cast<double>(ratios.size()) * depth * runner.CallsPerThread;
  const auto at = [&ratios](double q) {
    return ratios[static_cast<size_t>(q * static_cast<double>(ratios.size() - 1) + 0.5)];
  };
  state.counters["ours_calls_per_s"] = calls / total[0];
  state.counters["curl_calls_per_s"] = calls / total[1];
  state.counters["ratio_median"] = at(0.5);
  state.counters["ratio_q1"] = at(0.25);
  state.counters["ratio_q3"] = at(0.75);
  state.counters["ratio_of_totals"] = total[1] / total[0];
}

// One iteration is a run of the script's calls; the time is the calls' own, without Python's start.
void BM_ChatCall_PythonRequests(benchmark::State& state) {
  StartServer();
  const Int64 depth = state.range(0);
  const Int64 calls = std::max<Int64>(200, depth * 8);
  const UnicodeString params =
      UTF8ToString(std::string(ZP_BENCH_SUPPORT_DIR) + "/ai_client_requests.py " +
                   GServer->URL("/lm/v1/chat/completions") + " " + std::to_string(calls) + " " +
                   std::to_string(depth) + " " + GMessagesFile);
  for (auto _ : state) {
    const UnicodeString out = Trim(RunExeAndCapture(u"/usr/bin/python3", params));
    double seconds = 0;
    if (!TryStrToFloat(out, seconds) || seconds <= 0) {
      state.SkipWithError("python3 with requests did not run");
      return;
    }
    state.SetIterationTime(seconds);
  }
  state.SetItemsProcessed(state.iterations() * calls);
  state.counters["us_per_call_in_flight"] =
      benchmark::Counter(static_cast<double>(state.iterations() * calls),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_RenderJSONRequest_Ours(benchmark::State& state) {
  auto c = NewClient();
  size_t bytes = 0;
  for (auto _ : state) {
    const UnicodeString body = c->o()->RenderJSONRequest();
    bytes = body.size();
    benchmark::DoNotOptimize(body.data());
  }
  state.counters["chars"] = static_cast<double>(bytes);
}

// The same document as the UTF-8 bytes the HTTP transport sends.
void BM_RenderJSONRequestUTF8_Ours(benchmark::State& state) {
  auto c = NewClient();
  size_t bytes = 0;
  for (auto _ : state) {
    const std::string body = c->o()->RenderJSONRequestUTF8();
    bytes = body.size();
    benchmark::DoNotOptimize(body.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_RenderJSONRequest_NlohmannJson(benchmark::State& state) {
  std::vector<std::pair<std::string, std::string>> messages;
  messages.emplace_back("system", "You are at the terminal of the song catalogue. Do not chat.");
  for (const auto& r : History()) messages.emplace_back(StringToUTF8(r.Role), StringToUTF8(r.Content));
  size_t bytes = 0;
  for (auto _ : state) {
    nlohmann::json doc;
    doc["model"] = "tolvar-1.0-35b-mtp";
    nlohmann::json& list = doc["messages"] = nlohmann::json::array();
    for (const auto& [role, content] : messages) list.push_back({{"role", role}, {"content", content}});
    doc["temperature"] = 0.02;
    doc["top_p"] = 0.02;
    doc["n"] = 1;
    doc["stream"] = false;
    doc["max_tokens"] = 8192;
    doc["presence_penalty"] = 0;
    doc["frequency_penalty"] = 0;
    const std::string body = doc.dump(4);
    bytes = body.size();
    benchmark::DoNotOptimize(body.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

BENCHMARK(BM_ChatCall_Ours)->Threads(1)->Threads(8)->Threads(64)->UseRealTime();
BENCHMARK(BM_ChatCall_Libcurl)->Threads(1)->Threads(8)->Threads(64)->UseRealTime();
BENCHMARK(BM_ChatCallRounds)->Arg(1)->Arg(8)->Arg(64)->Iterations(60)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChatCall_PythonRequests)->Arg(1)->Arg(8)->Arg(64)->UseManualTime()->Iterations(3);
BENCHMARK(BM_RenderJSONRequest_Ours);
BENCHMARK(BM_RenderJSONRequestUTF8_Ours);
BENCHMARK(BM_RenderJSONRequest_NlohmannJson);

}  // namespace
}  // namespace zp

int main(int argc, char** argv) {
  return zp::bench::RunBenchmarksWithUnits(argc, argv, true, [] {
    delete zp::GServer;
    if (!zp::GMessagesFile.empty()) std::filesystem::remove(zp::GMessagesFile);
  });
}
