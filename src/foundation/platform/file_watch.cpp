#include "foundation/platform/file_watch.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <future>
#include <mutex>
#include <thread>

namespace zp::fsys {

namespace {

// The signal the kernel sends when someone else wants the file. A real-time signal, so that each
// request is queued with the descriptor it is about.
int LeaseSignal() {
  return SIGRTMAX - 5;
}

struct TWatchSlot {
  int Fd = -1;  // guarded by gSlotLock
  std::atomic<bool> Alone{false};
};
constexpr int kSlots = 64;
TWatchSlot gSlots[kSlots];
std::mutex gSlotLock;
std::atomic<pid_t> gWatcherTid{0};
std::once_flag gStartOnce;
// False until the watcher runs, and again in a child made by fork, which leaves the slots alone (their
// lock may have been held by a thread the child does not have).
std::atomic<bool> gStarted{false};

// Marks the watches of fd (all watches when fd < 0) broken and gives their leases back, which lets the
// other party go on.
void GiveBack(int fd) {
  std::lock_guard lock(gSlotLock);
  for (auto& s : gSlots) {
    if (s.Fd < 0 || (fd >= 0 && s.Fd != fd)) continue;
    s.Alone.store(false, std::memory_order_release);
    ::fcntl(s.Fd, F_SETLEASE, F_UNLCK);
  }
}

// The watcher keeps the signal blocked and takes it synchronously, so no handler runs for requests
// addressed to it.
void WatcherBody(std::promise<pid_t>* started) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, LeaseSignal());
  started->set_value(static_cast<pid_t>(::syscall(SYS_gettid)));
  for (;;) {
    siginfo_t info;
    if (::sigwaitinfo(&set, &info) < 0) continue;
    // A request from the kernel names the descriptor; anything else (a forwarded request) may be
    // about any of them.
    GiveBack(info.si_code == POLL_MSG ? info.si_fd : -1);
  }
}

// A request that reaches another thread (in the moment between taking a lease and addressing it to
// the watcher, the kernel addresses the whole process) is passed on to the watcher.
void Forward(int sig, siginfo_t*, void*) {
  const int saved = errno;
  if (const pid_t tid = gWatcherTid.load(std::memory_order_acquire))
    ::syscall(SYS_tgkill, ::getpid(), tid, sig);
  errno = saved;
}

// A child made by fork shares the parent's open files but has no watcher: it watches nothing.
void ForgetInChild() {
  for (auto& s : gSlots) {
    s.Alone.store(false, std::memory_order_relaxed);
    s.Fd = -1;
  }
  gStarted.store(false, std::memory_order_relaxed);
}

void Start() {
  const int sig = LeaseSignal();
  if (::pthread_atfork(nullptr, nullptr, &ForgetInChild) != 0) return;
  struct sigaction sa {};
  sa.sa_sigaction = &Forward;
  sa.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&sa.sa_mask);
  if (::sigaction(sig, &sa, nullptr) != 0) return;
  // The watcher starts with the signal blocked (a new thread inherits its creator's mask).
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, sig);
  if (::pthread_sigmask(SIG_BLOCK, &block, &old) != 0) return;
  std::promise<pid_t> started;
  std::future<pid_t> tid = started.get_future();
  try {
    std::thread(&WatcherBody, &started).detach();
    gWatcherTid.store(tid.get(), std::memory_order_release);
    gStarted.store(true, std::memory_order_release);
  } catch (...) {
    // Without a watcher no file is watched; writers ask the file instead.
  }
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

// Whether the file lies on a file system of this machine whose files are reached only through this
// kernel. A lease on a network or user-space file system covers this machine's opens only, and one on
// a layered file system only the opens made through the layer.
bool OnLocalDisk(int fd) {
  struct statfs fs {};
  if (::fstatfs(fd, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // xfs
    case 0x9123683E:  // btrfs
    case 0xF2F52010:  // f2fs
    case 0x01021994:  // tmpfs
      return true;
    default:
      return false;
  }
}

}  // namespace

int WatchFileAlone(int fd) {
  if (fd < 0 || !OnLocalDisk(fd)) return -1;
  std::call_once(gStartOnce, &Start);
  if (!gStarted.load(std::memory_order_acquire)) return -1;
  std::lock_guard lock(gSlotLock);
  for (int i = 0; i < kSlots; ++i) {
    TWatchSlot& s = gSlots[i];
    if (s.Fd >= 0) continue;
    // Broken unless the lease is granted; a request arriving meanwhile waits for gSlotLock and then
    // finds the slot.
    s.Alone.store(true, std::memory_order_release);
    s.Fd = fd;
    f_owner_ex owner{F_OWNER_TID, gWatcherTid.load(std::memory_order_acquire)};
    if (::fcntl(fd, F_SETSIG, LeaseSignal()) != 0 || ::fcntl(fd, F_SETLEASE, F_WRLCK) != 0) {
      s.Alone.store(false, std::memory_order_release);
      s.Fd = -1;
      return -1;
    }
    // Taking the lease addressed its requests to the whole process; from here on they go to the
    // watcher alone.
    ::fcntl(fd, F_SETOWN_EX, &owner);
    return i;
  }
  return -1;
}

bool FileStillAlone(int watch) {
  return watch >= 0 && watch < kSlots && gSlots[watch].Alone.load(std::memory_order_acquire);
}

void EndFileWatch(int watch) {
  if (watch < 0 || watch >= kSlots || !gStarted.load(std::memory_order_acquire)) return;
  std::lock_guard lock(gSlotLock);
  TWatchSlot& s = gSlots[watch];
  if (s.Fd < 0) return;
  ::fcntl(s.Fd, F_SETLEASE, F_UNLCK);
  s.Alone.store(false, std::memory_order_release);
  s.Fd = -1;
}

}  // namespace zp::fsys
