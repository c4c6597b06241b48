/*
 * Wraps Linux and C library calls as plain values, with failure shown as false, 0, -1 or null
 * where a function reports it. The processor count is the one answer this code remembers between
 * calls, in an atomic that the getter fills on first use and the refresh overwrites; the others
 * are asked for afresh each time.
 */
#include "foundation/platform/system_info.h"

#include <malloc.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/time.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <ctime>

namespace zp {

bool GetHostNodeName(std::string& name) {
  utsname u{};
  if (::uname(&u) != 0) return false;
  name = u.nodename;
  return true;
}

namespace {

// The count is asked for on every command's path; reading it from the kernel each time (sysconf reads
// a file under /sys) cost a quarter of a command's time. It is read once and on an explicit refresh.
std::atomic<Int64> gProcessorCount{0};

Int64 ReadProcessorCount() {
  // The processors this process may run on: a process pinned to 2 of 8 cores counts 2.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  // The kernel refuses the affinity call when its own mask is larger than cpu_set_t, so the online
  // count serves as the fallback.
  return static_cast<Int64>(::sysconf(_SC_NPROCESSORS_ONLN));
}

}  // namespace

Int64 GetOnlineProcessorCount() {
  Int64 n = gProcessorCount.load(std::memory_order_relaxed);
  // Zero means not read yet. Two threads may both see it and both read the count; relaxed order
  // suffices because no other data is published with the value.
  if (n == 0) n = RefreshOnlineProcessorCount();
  return n;
}

Int64 RefreshOnlineProcessorCount() {
  const Int64 n = ReadProcessorCount();
  gProcessorCount.store(n, std::memory_order_relaxed);
  return n;
}

int GetCurrentProcessorNumber() {
  return ::sched_getcpu();
}

bool MoveThreadOffProcessor(int cpu) {
  if (cpu < 0 || ::sched_getcpu() != cpu) return false;
  cpu_set_t mask;
  CPU_ZERO(&mask);
  if (::sched_getaffinity(0, sizeof(mask), &mask) != 0 || !CPU_ISSET(cpu, &mask) || CPU_COUNT(&mask) < 2)
    return false;
  cpu_set_t others = mask;
  // With cpu 3 and a mask of {2, 3}, the narrowed set {2} forces the move, and restoring {2, 3}
  // leaves later scheduling as free as before.
  CPU_CLR(cpu, &others);
  if (::sched_setaffinity(0, sizeof(others), &others) != 0) return false;
  ::sched_setaffinity(0, sizeof(mask), &mask);
  return true;
}

Int64 GetCurrentProcessID() {
  return static_cast<Int64>(::getpid());
}

void GetRandomBytes(void* buffer, size_t count) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  size_t got = 0;
  while (got < count) {
    const ssize_t n = ::getrandom(bytes + got, count - got, 0);
    if (n > 0) got += static_cast<size_t>(n);
  }
}

bool GetTerminalSize(int fd, NativeInt& columns, NativeInt& rows) {
  winsize ws{};
  if (::ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0) return false;
  columns = ws.ws_col;
  rows = ws.ws_row;
  return true;
}

void GetTimeOfDay(Int64& seconds, Int64& microseconds) {
  timeval tv{};
  ::gettimeofday(&tv, nullptr);
  seconds = tv.tv_sec;
  microseconds = tv.tv_usec;
}

Int64 LocalUTCOffset(Int64 unixSeconds) {
  const time_t t = static_cast<time_t>(unixSeconds);
  tm local{};
  if (::localtime_r(&t, &local) == nullptr) return 0;
  // tm_gmtoff includes any daylight saving in force at t, so one zone may give 3600 in winter and
  // 7200 in summer.
  return local.tm_gmtoff;
}

TAllocatorCounters GetAllocatorCounters() {
  const struct mallinfo2 mi = ::mallinfo2();
  TAllocatorCounters c;
  c.Arena = mi.arena;
  c.Mapped = mi.hblkhd;
  c.InUse = mi.uordblks;
  c.Free = mi.fordblks;
  c.FreeFastBins = mi.fsmblks;
  c.KeepCost = mi.keepcost;
  return c;
}

void* MapZeroedPages(size_t bytes) {
  void* p =
      ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  // mmap signals failure with MAP_FAILED, which is not null, so it is translated for callers that
  // test the pointer.
  return p == MAP_FAILED ? nullptr : p;
}

void UnmapPages(void* pages, size_t bytes) {
  if (pages) ::munmap(pages, bytes);
}

void ExitProcessNow(int code) {
  ::_exit(code);
}

}  // namespace zp
