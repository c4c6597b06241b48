/*
 * Raises the open-file limit for a starting server and logs a low result at most once per process.
 */
#include "net/server/open_files.h"

#include <atomic>

#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/platform/open_file_limit.h"

namespace zp {

Int64 RaiseServerOpenFileLimit(const UnicodeString& server) {
  static std::atomic<bool> said{false};
  const TOpenFileLimit limit = RaiseOpenFileLimit();
  // The exchange comes last, so only a low limit uses up the message: 1024 logs once, 4096 or -1
  // leaves said false.
  if (limit.Soft >= 0 && limit.Soft < kServerOpenFilesWanted && !said.exchange(true))
    Log(server + u": the open-file limit is " + IntToStr(limit.Soft) + u" (hard limit " +
        IntToStr(limit.Hard) + u"), so fewer than " + IntToStr(limit.Soft) +
        u" connections can be open at once; raise the hard limit (ulimit -Hn, LimitNOFILE= of a service, "
        u"/etc/security/limits.conf) for more");
  return limit.Soft;
}

}  // namespace zp
