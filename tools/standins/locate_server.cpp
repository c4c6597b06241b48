#include "locate_server.h"

#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace zp::standin {

std::string LocateBody(const std::string& located, double lat, double lon, const std::string& city,
                       const std::string& region, const std::string& country) {
  char point[96];
  std::snprintf(point, sizeof point, "\"lat\":%.6f,\"lon\":%.6f", lat, lon);
  return "{\"data\":{\"located\":\"" + located + "\"," + point + ",\"city\":\"" + city + "\",\"region\":\"" +
         region + "\",\"country\":\"" + country + "\"}}";
}

TLocateStandInServer::TLocateStandInServer(TLocateAnswer answer)
    : FServer(std::make_unique<httplib::Server>()), FAnswer(std::move(answer)) {
  FServer->Get("/api/v2/locate", [this](const httplib::Request&, httplib::Response& res) {
    ++FRequests;
    TLocateAnswer a;
    {
      std::lock_guard<std::mutex> g(FLock);
      a = FAnswer;
    }
    // The stand-in's own pace, for the side-by-side timings: the answer waits as a slow service would.
    if (a.DelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(a.DelayMs));
    res.status = a.Code;
    res.set_content(a.Body, "application/json");
  });
}

TLocateStandInServer::~TLocateStandInServer() {
  // A stop request before the accept loop runs is lost: repeat it until the loop has ended.
  if (FRun)
    while (!FRun->GetHolding()->WaitFor(20)) FServer->stop();
}

void TLocateStandInServer::Start() {
  FPort = FServer->bind_to_any_port("127.0.0.1");
  httplib::Server* server = FServer.get();
  FRun = InlineProcH([server] { server->listen_after_bind(); });
}

void TLocateStandInServer::SetAnswer(TLocateAnswer answer) {
  std::lock_guard<std::mutex> g(FLock);
  FAnswer = std::move(answer);
}

std::string TLocateStandInServer::URL() const {
  return "http://127.0.0.1:" + std::to_string(FPort);
}

}  // namespace zp::standin
