#include "foundation/platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>

#include "foundation/base/exceptions.h"
#include "foundation/base/utf.h"
#include "foundation/platform/platform_thread.h"

namespace zp {

namespace {
std::mutex gHookLock;
TAtomicWriteHook gHook;

UnicodeString ErrText(int err) {
  return UTF8ToString(std::strerror(err));
}
}  // namespace

void StartWriteback(int fd, Int64 offset, Int64 length) {
  if (length > 0) ::sync_file_range(fd, offset, length, SYNC_FILE_RANGE_WRITE);
}

namespace {

std::atomic<int> gPendingReleases{0};

// Lets go of a descriptor from HoldForRelease: the file goes with its last descriptor.
void Release(int fd) {
  ::close(fd);
  gPendingReleases.fetch_sub(1);
}

// Closes the last descriptor of a replaced file, which frees it.
class TReleaseThread : public TThread {
 public:
  explicit TReleaseThread(int fd) : TThread(256 * 1024), FFd(fd) { FreeOnTerminate = true; }

 protected:
  void Execute() override { Release(FFd); }

 private:
  int FFd;
};

// A descriptor that keeps the file at path alive once its name is gone, when it is large enough for its
// freeing to be worth a thread and not too many wait already; -1 otherwise (the rename frees it).
int HoldForRelease(const std::string& path) {
  if (gPendingReleases.fetch_add(1) >= kMaxDeferredReleases) {
    gPendingReleases.fetch_sub(1);
    return -1;
  }
  // O_PATH opens anything (no read permission needed, a pipe does not block) and holds the file.
  const int fd = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  struct stat st {};
  if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 &&
      st.st_size >= kDeferredReleaseSize)
    return fd;
  if (fd >= 0) ::close(fd);
  gPendingReleases.fetch_sub(1);
  return -1;
}

}  // namespace

bool RenameOver(const std::string& from, const std::string& to) {
  const int old = HoldForRelease(to);
  if (::rename(from.c_str(), to.c_str()) != 0) {
    const int e = errno;
    if (old >= 0) Release(old);
    errno = e;
    return false;
  }
  if (old < 0) return true;
  try {
    (new TReleaseThread(old))->Start();
  } catch (...) {
    Release(old);  // no thread to be had: the file is let go here
  }
  return true;
}

int PendingReleases() {
  return gPendingReleases.load();
}

void SetAtomicWriteHook(TAtomicWriteHook hook) {
  std::lock_guard g(gHookLock);
  gHook = std::move(hook);
}

namespace {

std::atomic<UInt64> gTempCounter{0};

// Creates a temporary file of its own beside path: path + "." + process id + "-" + counter + ".tmp",
// made with O_EXCL, so that two writers of one file (threads or processes) never share it.
int CreateUniqueTemp(const std::string& path, std::string& tmp) {
  for (int attempt = 0;; ++attempt) {
    const UInt64 n = gTempCounter.fetch_add(1, std::memory_order_relaxed);
    tmp = path + "." + std::to_string(::getpid()) + "-" + std::to_string(n) + ".tmp";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    // A name left by an earlier process with the same id is skipped.
    if (fd >= 0 || errno != EEXIST || attempt >= 100) return fd;
  }
}

// Makes a rename inside folder durable; a folder that cannot be opened or synced is left as it is (the
// file itself is already synced).
void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

int CreateAtomicTemp(const std::string& path, std::string& tmp) {
  const int fd = CreateUniqueTemp(path, tmp);
  if (fd < 0) return fd;
  // The new file keeps the permission bits of the one it replaces (a private settings file stays
  // private); the temporary file is still empty when they change.
  struct stat old {};
  if (::stat(path.c_str(), &old) == 0) ::fchmod(fd, old.st_mode & 07777);
  return fd;
}

bool AtomicWriteAllowed(std::string_view tempPath, size_t offset) {
  TAtomicWriteHook hook;
  {
    std::lock_guard g(gHookLock);
    hook = gHook;
  }
  return !hook || hook(tempPath, offset);
}

bool CommitAtomicTemp(const std::string& tmp, const std::string& path) {
  if (!RenameOver(tmp, path)) return false;
  SyncFolder(std::filesystem::path(path).parent_path().string());
  return true;
}

namespace {

// Creates the folders of path and the temporary file beside it; raises EFCreateError when it cannot.
int CreateTempFor(const std::string& path, std::string& tmp) {
  std::error_code ec;
  const auto parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  const int fd = CreateAtomicTemp(path, tmp);
  if (fd < 0) {
    const int e = errno;
    throw EFCreateError(u"Cannot create file \"" + UTF8ToString(tmp) + u"\". " + ErrText(e));
  }
  return fd;
}

// Writes bytes to the temporary file fd in blocks of 1 MiB (asking the test seam before each, and with
// synced starting the disk on each block): 0, or the error.
int WriteTempBytes(int fd, const std::string& tmp, std::string_view bytes, bool synced) {
  TAtomicWriteHook hook;
  {
    std::lock_guard g(gHookLock);
    hook = gHook;
  }
  size_t done = 0;
  while (done < bytes.size()) {
    if (hook && !hook(tmp, done)) return ENOSPC;
    const size_t chunk = std::min<size_t>(bytes.size() - done, 1 << 20);
    const ssize_t n = ::write(fd, bytes.data() + done, chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : ENOSPC;
    // The disk starts on this chunk while the next ones are written; the fsync after waits for the rest.
    if (synced) StartWriteback(fd, static_cast<Int64>(done), n);
    done += static_cast<size_t>(n);
  }
  return 0;
}

}  // namespace

void WriteFileAtomicUnsynced(UnicodeStringView fileName, std::string_view bytes) {
  const std::string path = StringToUTF8(fileName);
  std::string tmp;
  const int fd = CreateTempFor(path, tmp);
  int err = WriteTempBytes(fd, tmp, bytes, false);
  if (::close(fd) != 0 && !err) err = errno;
  if (!err && !RenameOver(tmp, path)) err = errno;
  if (err) {
    ::unlink(tmp.c_str());
    throw EWriteError(u"Unable to write \"" + UnicodeString(fileName) + u"\": " + ErrText(err));
  }
}

void WriteFileAtomic(UnicodeStringView fileName, std::string_view bytes) {
  const std::string path = StringToUTF8(fileName);
  const std::string previous = path + ".previous";
  const auto parent = std::filesystem::path(path).parent_path();
  std::string tmp;
  const int fd = CreateTempFor(path, tmp);
  int err = WriteTempBytes(fd, tmp, bytes, true);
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
  SyncFolder(parent.string());
  if (hadOld) ::unlink(previous.c_str());
}

}  // namespace zp
