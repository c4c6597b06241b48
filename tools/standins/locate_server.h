// A stand-in of the web service's "/api/v2/locate" for tests and local runs (not the product's web
// service): cpp-httplib on 127.0.0.1 and a free port, answering every GET of the path with the set
// status and body after the set delay.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/commands/anon_command.h"

namespace httplib {
class Server;
}  // namespace httplib

namespace zp::standin {

struct TLocateAnswer {
  int Code = 200;
  std::string Body;
  int DelayMs = 0;
};

// A geoip answer placing the computer at the point, with its city, region and country.
std::string LocateBody(const std::string& located, double lat, double lon, const std::string& city,
                       const std::string& region, const std::string& country);

class TLocateStandInServer {
 public:
  explicit TLocateStandInServer(TLocateAnswer answer = {});
  ~TLocateStandInServer();
  // Binds 127.0.0.1 on a free port and serves on a background command.
  void Start();
  void SetAnswer(TLocateAnswer answer);
  int Port() const { return FPort; }
  // "http://127.0.0.1:<port>".
  std::string URL() const;
  int Requests() const { return FRequests.load(); }

 private:
  std::unique_ptr<httplib::Server> FServer;
  int FPort = 0;
  std::mutex FLock;
  TLocateAnswer FAnswer;
  std::atomic<int> FRequests{0};
  IPtr<IHolder<TAnonymousCommand<bool>>> FRun;
};

}  // namespace zp::standin
