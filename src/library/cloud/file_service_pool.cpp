#include "library/cloud/file_service_pool.h"

#include <mutex>
#include <string>

#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"
#include "foundation/base/utf.h"
#include "foundation/config/app_params.h"
#include "foundation/platform/critical_section.h"

namespace zp {

std::atomic<Int64> GCircuitBreakerTripped{0};

namespace {
// The back end the settings file names (SetFileServiceBackend): written at start-up, read by any thread.
std::mutex GBackendLock;
UnicodeString GBackendHost;
LongInt GBackendPort = 0;
}  // namespace

void SetFileServiceBackend(const UnicodeString& host, LongInt port) {
  std::lock_guard<std::mutex> l(GBackendLock);
  GBackendHost = Trim(host);
  GBackendPort = port > 0 && port <= 65535 ? port : 0;
}

namespace {

bool HasLocalhostFlag(const TCommandLine& cl) {
  return cl.HasFlagEx(u"-localhost", u"--localhost");
}

// The program's own command line does not change while it runs: read once.
const TCommandLine& ProgramCommandLine() {
  static const TCommandLine cl = ProgCL();
  return cl;
}

// A trip stamp of 0 would read as "closed": a ticker that still reads 0 stamps 1.
Int64 TripStamp() {
  const Int64 now = GetTicker();
  return now != 0 ? now : 1;
}

}  // namespace

TGiverOf<TFileServiceClientEx>* FileServiceClientPool() {
  // Made by the first caller; concurrent first callers wait for it and share it.
  static TGiverOf<TFileServiceClientEx>* const pool = New<TGiverOf<TFileServiceClientEx>>();
  return pool;
}

UnicodeString FileServiceHostFor(const TCommandLine& cl) {
  if (HasLocalhostFlag(cl)) return u"localhost";
  const UnicodeString set = Trim(APGet(kFileServiceHostSetting, u""));
  if (!set.empty()) return set;
  std::lock_guard<std::mutex> l(GBackendLock);
  return GBackendHost.empty() ? UnicodeString(kFileServiceDefaultHost) : GBackendHost;
}

LongInt FileServicePortFor(const TCommandLine& cl) {
  LongInt named = 0;
  {
    std::lock_guard<std::mutex> l(GBackendLock);
    named = GBackendPort;
  }
  const LongInt def = HasLocalhostFlag(cl) ? kFileServiceLocalPort : named > 0 ? named : kFileServicePort;
  // Read as text: an empty setting, or one that is no port number, reads as the default.
  Int64 port = 0;
  if (!TryStrToInt64(Trim(APGet(kFileServicePortSetting, u"")), port)) return def;
  return port > 0 && port <= 65535 ? static_cast<LongInt>(port) : def;
}

UnicodeString GetFileServiceHost() {
  return FileServiceHostFor(ProgramCommandLine());
}

LongInt GetFileServicePort() {
  return FileServicePortFor(ProgramCommandLine());
}

void TripFileServiceCircuitBreaker() {
  if (GCircuitBreakerTripped.load() == 0)
    Log(u"[CIRCUIT-BREAKER] TRIPPED - suppressing FileService calls for " +
        IntToStr(GCircuitBreakerCooldown / 1000) + u"s");
  GCircuitBreakerTripped.store(TripStamp());
}

IFileServiceClientHolder NeedFileServiceClient() {
  const Int64 tripped = GCircuitBreakerTripped.load();
  if (tripped != 0) {
    if (GetTimeSince(tripped) < GCircuitBreakerCooldown)
      throw Exception(u"FileService circuit breaker: backend unreachable, cooling down");
    Log(u"[CIRCUIT-BREAKER] Cooldown expired, retrying connection");
  }
  IFileServiceClientHolder h = FileServiceClientPool()->Need(u"");
  TFileServiceClientEx* client = h->o();
  const UnicodeString host = GetFileServiceHost();
  const LongInt port = GetFileServicePort();
  client->SetHost(host);
  client->EndPoint = IntToStr(port);
  if (!client->Connected() && !client->Connect()) {
    GCircuitBreakerTripped.store(TripStamp());
    h = nullptr;
    throw Exception(u"FileService connect failed to " + host + u":" + IntToStr(port));
  }
  GCircuitBreakerTripped.store(0);
  Log(u"[EXAM-DIAG] TID=" + UTF8ToString(std::to_string(static_cast<UInt64>(GetCurrentThreadID()))) +
      u" NeedFileServiceClient connected");
  return h;
}

}  // namespace zp
