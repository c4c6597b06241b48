// The process-wide pool of file-service clients and its circuit breaker. Every part of the player that
// talks to the back end's file service takes a connected client through NeedFileServiceClient. After a
// failed connect, or after a caller reports a transport failure of its own call, every request for a
// client fails at once for 60 seconds, so that many background workers do not each wait for a server
// that cannot be reached; after the cool-down each request tries one connect, and the first success
// closes the breaker again.
//
// The endpoint: host "localhost" and port 420 when the program runs with "-localhost"/"--localhost";
// otherwise the settings "file_service_host" and "file_service_port". Unset, they read as the back end
// the back-end settings file names (SetFileServiceBackend: that back end serves the file service beside
// its SQL service), else as "zeltoplayer.com" (the product's web service) and 421. An
// empty host setting, or a port setting that is no port number, reads as unset; the port setting also
// holds under the flag when it is set.
#pragma once

#include <atomic>

#include "foundation/objects/object_pool.h"
#include "foundation/system/command_line.h"
#include "services/file_service_client_ex.h"

namespace zp {

using IFileServiceClientHolder = IPtr<IHolder<TFileServiceClientEx>>;

inline constexpr char16_t kFileServiceHostSetting[] = u"file_service_host";
inline constexpr char16_t kFileServicePortSetting[] = u"file_service_port";
inline constexpr char16_t kFileServiceDefaultHost[] = u"zeltoplayer.com";
inline constexpr LongInt kFileServicePort = 421;
inline constexpr LongInt kFileServiceLocalPort = 420;

// The ticker reading (ms) at which the breaker last tripped; 0 while it is closed. Read and written by
// any thread without a lock.
extern std::atomic<Int64> GCircuitBreakerTripped;
inline constexpr Int64 GCircuitBreakerCooldown = 60000;

// The pool of file-service clients (filed under an empty context), made on first use by exactly one
// caller and kept until the process ends.
TGiverOf<TFileServiceClientEx>* FileServiceClientPool();

// The back end the back-end settings file names (set at start-up; an empty host or a port of 0 leaves
// that part to the built-in default).
void SetFileServiceBackend(const UnicodeString& host, LongInt port);
UnicodeString GetFileServiceHost();
LongInt GetFileServicePort();
// The same choice for a given command line (the two above use the program's own).
UnicodeString FileServiceHostFor(const TCommandLine& cl);
LongInt FileServicePortFor(const TCommandLine& cl);

// Trips the breaker, or restarts its cool-down when it is tripped already (logged only on the first).
void TripFileServiceCircuitBreaker();
// A connected client from the pool, not bound to a session yet; its host and port are set from the
// endpoint on every hand-out. Raises "FileService circuit breaker: backend unreachable, cooling down"
// during the cool-down (no client is taken then) and "FileService connect failed to <host>:<port>",
// with the breaker tripped, when the connect answers false. Errors the connect raises itself pass
// through unchanged and leave the breaker as it was.
IFileServiceClientHolder NeedFileServiceClient();

}  // namespace zp
