#include "foundation/platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "foundation/base/exceptions.h"
#include "foundation/base/utf.h"

namespace zp {

namespace {
std::mutex gHookLock;
TAtomicWriteHook gHook;

UnicodeString ErrText(int err) {
  return UTF8ToString(std::strerror(err));
}
}  // namespace

void SetAtomicWriteHook(TAtomicWriteHook hook) {
  std::lock_guard g(gHookLock);
  gHook = std::move(hook);
}

void WriteFileAtomic(UnicodeStringView fileName, std::string_view bytes) {
  const std::string path = StringToUTF8(fileName);
  const std::string tmp = path + ".tmp";
  const std::string previous = path + ".previous";
  std::error_code ec;
  const auto parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);

  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw EFCreateError(u"Cannot create file \"" + UTF8ToString(tmp) + u"\". " + ErrText(errno));
  TAtomicWriteHook hook;
  {
    std::lock_guard g(gHookLock);
    hook = gHook;
  }
  size_t done = 0;
  int err = 0;
  while (done < bytes.size()) {
    if (hook && !hook(tmp, done)) {
      err = ENOSPC;
      break;
    }
    const size_t chunk = std::min<size_t>(bytes.size() - done, 1 << 20);
    const ssize_t n = ::write(fd, bytes.data() + done, chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      err = n < 0 ? errno : ENOSPC;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (!err && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && !err) err = errno;
  if (err) {
    ::unlink(tmp.c_str());
    throw EWriteError(u"Unable to write \"" + UnicodeString(fileName) + u"\": " + ErrText(err));
  }
  // Keep the old file as ".previous" until the new one is in place.
  const bool hadOld = ::access(path.c_str(), F_OK) == 0;
  if (hadOld) {
    ::unlink(previous.c_str());
    if (::link(path.c_str(), previous.c_str()) != 0) {
      // Hard links may be unsupported; the rename below is still atomic on its own.
    }
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    const int e = errno;
    ::unlink(tmp.c_str());
    ::unlink(previous.c_str());
    throw EWriteError(u"Unable to replace \"" + UnicodeString(fileName) + u"\": " + ErrText(e));
  }
  if (hadOld) ::unlink(previous.c_str());
}

}  // namespace zp
