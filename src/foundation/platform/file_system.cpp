#include "foundation/platform/file_system.h"
#include "foundation/platform/file_open_count.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <linux/aio_abi.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <climits>
#include <mutex>
#include <vector>

namespace zp::fsys {

namespace {

TFileKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return fkRegular;
  if (S_ISDIR(mode)) return fkDirectory;
  if (S_ISLNK(mode)) return fkLink;
  if (S_ISSOCK(mode)) return fkSocket;
  if (S_ISBLK(mode)) return fkBlockDevice;
  if (S_ISCHR(mode)) return fkCharDevice;
  if (S_ISFIFO(mode)) return fkFifo;
  return fkUnknown;
}

bool Fill(int result, const struct stat& st, TFileStatus& status) {
  if (result != 0) return false;
  status.Kind = KindOf(st.st_mode);
  status.Size = static_cast<Int64>(st.st_size);
  status.Permissions = static_cast<LongWord>(st.st_mode & 07777);
  status.Device = static_cast<QWord>(st.st_dev);
  status.Inode = static_cast<QWord>(st.st_ino);
  status.Accessed = {static_cast<Int64>(st.st_atim.tv_sec), static_cast<Int64>(st.st_atim.tv_nsec)};
  status.Modified = {static_cast<Int64>(st.st_mtim.tv_sec), static_cast<Int64>(st.st_mtim.tv_nsec)};
  return true;
}

int OpenFlags(LongWord flags) {
  const LongWord access = flags & 3;
  int f = access == ofWrite ? O_WRONLY : (access == ofReadWrite ? O_RDWR : O_RDONLY);
  if (flags & ofCreate) f |= O_CREAT;
  if (flags & ofTruncate) f |= O_TRUNC;
  if (flags & ofDirectory) f |= O_DIRECTORY;
  if (flags & ofNoFollow) f |= O_NOFOLLOW;
  if (flags & ofAppend) f |= O_APPEND;
  if (flags & ofNoAccessTime) f |= O_NOATIME;
  return f | O_CLOEXEC;
}

timespec ToTimespec(const TFileTime& t) {
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(t.Seconds);
  ts.tv_nsec = static_cast<long>(t.Nanoseconds);
  return ts;
}

int OpenIn(int dirFd, const char* name, LongWord flags, LongWord permissions) {
  const int fd = ::openat(dirFd, name, OpenFlags(flags), static_cast<mode_t>(permissions));
  // O_NOATIME is refused (EPERM) on a file the caller neither owns nor may change the owner's rights
  // of: such a file is opened with its access time kept as usual.
  if (fd < 0 && errno == EPERM && (flags & ofNoAccessTime))
    return ::openat(dirFd, name, OpenFlags(flags & ~LongWord{ofNoAccessTime}),
                    static_cast<mode_t>(permissions));
  return fd;
}

}  // namespace

bool Stat(const std::string& path, TFileStatus& status) {
  struct stat st;
  return Fill(::stat(path.c_str(), &st), st, status);
}

bool LinkStat(const std::string& path, TFileStatus& status) {
  struct stat st;
  return Fill(::lstat(path.c_str(), &st), st, status);
}

bool StatAt(int dirFd, const char* name, bool followLinks, TFileStatus& status) {
  struct stat st;
  return Fill(::fstatat(dirFd, name, &st, followLinks ? 0 : AT_SYMLINK_NOFOLLOW), st, status);
}

bool Exists(const std::string& path) {
  return ::access(path.c_str(), F_OK) == 0;
}

bool IsWritable(const std::string& path) {
  return ::access(path.c_str(), W_OK) == 0;
}

bool Unlink(const std::string& path) {
  return ::unlink(path.c_str()) == 0;
}

bool UnlinkAt(int dirFd, const char* name) {
  return ::unlinkat(dirFd, name, 0) == 0;
}

bool Rename(const std::string& oldPath, const std::string& newPath) {
  return ::rename(oldPath.c_str(), newPath.c_str()) == 0;
}

bool HardLink(const std::string& existingPath, const std::string& newPath) {
  return ::link(existingPath.c_str(), newPath.c_str()) == 0;
}

bool MakeDir(const std::string& path, LongWord permissions) {
  return ::mkdir(path.c_str(), static_cast<mode_t>(permissions)) == 0;
}

bool MakeDirAt(int dirFd, const char* name, LongWord permissions) {
  return ::mkdirat(dirFd, name, static_cast<mode_t>(permissions)) == 0;
}

bool RemoveDir(const std::string& path) {
  return ::rmdir(path.c_str()) == 0;
}

bool SetTimes(const std::string& path, const TFileTime& accessed, const TFileTime& modified) {
  const timespec times[2] = {ToTimespec(accessed), ToTimespec(modified)};
  return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

std::string CurrentFolder() {
  char cwd[PATH_MAX];
  if (!::getcwd(cwd, sizeof cwd)) return std::string();
  return std::string(cwd);
}

int Open(const std::string& path, LongWord flags, LongWord permissions) {
  CountFileOpen();
  return OpenIn(AT_FDCWD, path.c_str(), flags, permissions);
}

int OpenAt(int dirFd, const char* name, LongWord flags, LongWord permissions) {
  return OpenIn(dirFd, name, flags, permissions);
}

bool Close(int fd) {
  return ::close(fd) == 0;
}

int Duplicate(int fd) {
  return ::dup(fd);
}

Int64 Read(int fd, void* buffer, Int64 count) {
  return ::read(fd, buffer, static_cast<size_t>(count));
}

Int64 Write(int fd, const void* buffer, Int64 count) {
  return ::write(fd, buffer, static_cast<size_t>(count));
}

Int64 ReadAt(int fd, void* buffer, Int64 count, Int64 offset) {
  return ::pread(fd, buffer, static_cast<size_t>(count), static_cast<off_t>(offset));
}

Int64 WriteAt(int fd, const void* buffer, Int64 count, Int64 offset) {
  return ::pwrite(fd, buffer, static_cast<size_t>(count), static_cast<off_t>(offset));
}

Int64 Seek(int fd, Int64 offset, TSeekOrigin origin) {
  const int whence = origin == soBeginning ? SEEK_SET : (origin == soCurrent ? SEEK_CUR : SEEK_END);
  return ::lseek(fd, static_cast<off_t>(offset), whence);
}

bool HandleStat(int fd, TFileStatus& status) {
  struct stat st;
  return Fill(::fstat(fd, &st), st, status);
}

bool Truncate(int fd, Int64 size) {
  return ::ftruncate(fd, static_cast<off_t>(size)) == 0;
}

bool Sync(int fd) {
  return ::fsync(fd) == 0;
}

namespace {

// At most kAioBatch syncs a context at a time: each context takes room of the system-wide limit
// (aio-max-nr).
constexpr size_t kAioBatch = 256;
// Contexts kept for the next SyncAll: letting one go makes the caller wait for the kernel to retire
// it (tens of milliseconds), far longer than the syncs of a small batch. Each kept one holds its room
// of the system-wide limit until the program ends.
constexpr size_t kAioKept = 8;

struct TAioIdle {
  std::mutex Lock;
  std::vector<aio_context_t> Contexts;
};

// Never destroyed: a sync on a thread that outlives the program's static objects still finds it.
TAioIdle& AioIdle() {
  static TAioIdle* idle = new TAioIdle;
  return *idle;
}

// A context with room for kAioBatch requests, or false when the kernel gives none.
bool TakeAioContext(aio_context_t& ctx) {
  TAioIdle& idle = AioIdle();
  {
    std::lock_guard g(idle.Lock);
    if (!idle.Contexts.empty()) {
      ctx = idle.Contexts.back();
      idle.Contexts.pop_back();
      return true;
    }
  }
  ctx = 0;
  return ::syscall(SYS_io_setup, static_cast<unsigned>(kAioBatch), &ctx) == 0;
}

// Keeps a context none of whose requests is outstanding; a context in doubt (or one too many) goes.
void ReturnAioContext(aio_context_t ctx, bool settled) {
  if (settled) {
    TAioIdle& idle = AioIdle();
    std::lock_guard g(idle.Lock);
    if (idle.Contexts.size() < kAioKept) {
      idle.Contexts.push_back(ctx);
      return;
    }
  }
  ::syscall(SYS_io_destroy, ctx);
}

}  // namespace

std::vector<int> SyncAll(const std::vector<int>& fds) {
  std::vector<int> result(fds.size(), 0);
  size_t done = 0;
  aio_context_t ctx = 0;
  if (fds.size() > 1 && TakeAioContext(ctx)) {
    std::vector<iocb> blocks;
    std::vector<iocb*> pointers;
    std::vector<io_event> events;
    bool lost = false;
    while (done < fds.size()) {
      const size_t n = std::min(fds.size() - done, kAioBatch);
      blocks.assign(n, iocb{});
      pointers.resize(n);
      for (size_t i = 0; i < n; ++i) {
        blocks[i].aio_fildes = static_cast<__u32>(fds[done + i]);
        blocks[i].aio_lio_opcode = IOCB_CMD_FSYNC;
        blocks[i].aio_data = done + i;
        pointers[i] = &blocks[i];
      }
      long submitted = ::syscall(SYS_io_submit, ctx, static_cast<long>(n), pointers.data());
      const int refused = submitted < static_cast<long>(n) ? errno : 0;
      if (submitted < 0) submitted = 0;
      events.resize(static_cast<size_t>(submitted));
      for (long got = 0; got < submitted;) {
        const long r = ::syscall(SYS_io_getevents, ctx, 1L, submitted - got, events.data(), nullptr);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
          // The outcome of these is unknown: each is synced again on its own, and no more are handed
          // over (the context goes, with whatever is still in it).
          for (size_t k = done; k < done + static_cast<size_t>(submitted); ++k)
            result[k] = ::fsync(fds[k]) == 0 ? 0 : errno;
          lost = true;
          break;
        }
        for (long k = 0; k < r; ++k) {
          const io_event& e = events[static_cast<size_t>(k)];
          result[static_cast<size_t>(e.data)] = e.res < 0 ? static_cast<int>(-e.res) : 0;
        }
        got += r;
      }
      done += static_cast<size_t>(submitted);
      if (lost) break;
      if (static_cast<size_t>(submitted) == n) continue;
      // A kernel without AIO syncs for this file system refuses the kind: the rest one by one.
      if (refused == EINVAL || refused == ENOSYS || refused == EAGAIN) break;
      // The kernel refused this descriptor alone (not open, say): its own sync answers why.
      result[done] = ::fsync(fds[done]) == 0 ? 0 : errno;
      ++done;
    }
    ReturnAioContext(ctx, !lost);
  }
  for (; done < fds.size(); ++done) result[done] = ::fsync(fds[done]) == 0 ? 0 : errno;
  return result;
}

bool ChangePermissions(int fd, LongWord permissions) {
  return ::fchmod(fd, static_cast<mode_t>(permissions)) == 0;
}

bool ChangePathPermissions(const std::string& path, LongWord permissions) {
  return ::chmod(path.c_str(), static_cast<mode_t>(permissions)) == 0;
}

bool LockExclusive(int fd, bool wait) {
  return ::flock(fd, wait ? LOCK_EX : LOCK_EX | LOCK_NB) == 0;
}

TFolderHandles::~TFolderHandles() {
  Clear();
}

void TFolderHandles::Clear() {
  for (TEntry& e : FEntries)
    if (e.Fd >= 0) ::close(e.Fd);
  FEntries.clear();
}

void TFolderHandles::Expect(std::string_view folder, QWord device, QWord inode) {
  while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
  if (folder.empty()) return;
  for (TEntry& e : FEntries)
    if (e.Folder == folder) {
      if (e.Device != device || e.Inode != inode) {
        // Another folder at this path from now on: the descriptor held names the one before it.
        if (e.Fd >= 0) ::close(e.Fd);
        e.Fd = -1;
        e.Device = device;
        e.Inode = inode;
      }
      e.Used = ++FClock;
      e.Round = FRound;
      return;
    }
  if (FEntries.size() >= kCapacity) {
    auto oldest = std::min_element(FEntries.begin(), FEntries.end(),
                                   [](const TEntry& a, const TEntry& b) { return a.Used < b.Used; });
    if (oldest->Fd >= 0) ::close(oldest->Fd);
    FEntries.erase(oldest);
  }
  TEntry e;
  e.Folder.assign(folder);
  e.Device = device;
  e.Inode = inode;
  e.Used = ++FClock;
  e.Round = FRound;
  FEntries.push_back(std::move(e));
}

int TFolderHandles::FolderFor(const std::string& path, size_t& rest) {
  TEntry* best = nullptr;
  for (TEntry& e : FEntries) {
    const size_t n = e.Folder.size();
    const bool below = e.Folder == "/"
                           ? path.size() > 1 && path[0] == '/'
                           : path.size() > n + 1 && path[n] == '/' && path.compare(0, n, e.Folder) == 0;
    if (below && e.Round == FRound && (!best || n > best->Folder.size())) best = &e;
  }
  if (!best) return -1;
  best->Used = ++FClock;
  // A held descriptor was checked against the identity when it was opened (a descriptor keeps naming
  // the folder it was opened on, and that folder's inode stays its own while it is open).
  struct stat st;
  if (best->Fd == -1) {
    const int fd = ::open(best->Folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      best->Fd = kUnusable;
    } else if (::fstat(fd, &st) != 0 || static_cast<QWord>(st.st_dev) != best->Device ||
               static_cast<QWord>(st.st_ino) != best->Inode) {
      ::close(fd);  // not the folder the listing saw: its files are reached by path
      best->Fd = kUnusable;
    } else {
      best->Fd = fd;
      ++FOpened;
    }
  }
  if (best->Fd < 0) return -1;
  // The name below the folder, without the separators that begin it (a name beginning with "/" would
  // be taken from the root, whatever the descriptor).
  rest = best->Folder == "/" ? 1 : best->Folder.size() + 1;
  while (rest < path.size() && path[rest] == '/') ++rest;
  if (rest == path.size()) return -1;
  return best->Fd;
}

bool TFolderHandles::Stat(const std::string& path, TFileStatus& status) {
  size_t rest = 0;
  const int fd = FolderFor(path, rest);
  if (fd < 0) return fsys::Stat(path, status);
  ++FRelative;
  struct stat st;
  return Fill(::fstatat(fd, path.c_str() + rest, &st, 0), st, status);
}

int TFolderHandles::Open(const std::string& path, LongWord flags, LongWord permissions) {
  size_t rest = 0;
  const int fd = FolderFor(path, rest);
  if (fd < 0) return fsys::Open(path, flags, permissions);
  ++FRelative;
  CountFileOpen();
  return OpenIn(fd, path.c_str() + rest, flags, permissions);
}

bool LocalCalendarTime(Int64 seconds, std::tm& local) {
  const time_t t = static_cast<time_t>(seconds);
  return ::localtime_r(&t, &local) != nullptr;
}

}  // namespace zp::fsys
