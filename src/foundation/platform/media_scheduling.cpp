#include "foundation/platform/media_scheduling.h"

#include <linux/capability.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "foundation/base/exceptions.h"
#include "foundation/base/sysutils.h"

namespace zp {

bool IsFFmpegExecutable(UnicodeStringView path) {
  const size_t slash = path.find_last_of(u"/\\");
  const UnicodeStringView name = slash == UnicodeStringView::npos ? path : path.substr(slash + 1);
  return LowerCase(name).rfind(u"ffmpeg", 0) == 0;
}

LongInt FFmpegCPUBudget(LongInt processorCount) {
  return processorCount / 2 < 1 ? 1 : processorCount / 2;
}

LongInt FFmpegCPUBudget() {
  const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  return FFmpegCPUBudget(n > 0 ? static_cast<LongInt>(n) : 1);
}

namespace {

std::vector<UnicodeString> SplitTokens(UnicodeStringView s) {
  std::vector<UnicodeString> tokens;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && s[i] <= 32) ++i;
    if (i >= s.size()) break;
    UnicodeString t;
    char16_t quote = 0;
    while (i < s.size() && (quote != 0 || s[i] > 32)) {
      const char16_t c = s[i++];
      if (quote == 0 && (c == u'"' || c == u'\''))
        quote = c;
      else if (quote != 0 && c == quote)
        quote = 0;
      t.push_back(c);
    }
    tokens.push_back(std::move(t));
  }
  return tokens;
}

bool IsThreadOption(const UnicodeString& t) {
  return t == u"-threads" || t.rfind(u"-threads:", 0) == 0 || t == u"-filter_threads" ||
         t == u"-filter_complex_threads";
}

}  // namespace

UnicodeString LimitFFmpegThreads(UnicodeStringView params, LongInt budget) {
  const UnicodeString b = IntToStr(budget);
  const std::vector<UnicodeString> tokens = SplitTokens(params);
  UnicodeString result = u"-filter_threads " + b + u" -filter_complex_threads " + b + u" ";
  Int64 inputIndex = -1;
  const Int64 count = static_cast<Int64>(tokens.size());
  for (Int64 i = 0; i < count; ++i) {
    const UnicodeString& t = tokens[static_cast<size_t>(i)];
    if (IsThreadOption(t)) {
      if (i + 1 >= count) throw Exception(u"Missing FFmpeg thread count");
      ++i;
      continue;
    }
    if (t == u"-i") {
      result += u"-threads " + b + u" ";
      inputIndex = i + 1;
    }
    if (i == count - 1 && inputIndex >= 0 && i > inputIndex && (t == u"-" || t.rfind(u"-", 0) != 0))
      result += u"-threads " + b + u" ";
    result += t + u" ";
  }
  size_t a = 0, e = result.size();
  while (a < e && result[a] <= 32) ++a;
  while (e > a && result[e - 1] <= 32) --e;
  return result.substr(a, e - a);
}

UnicodeString LimitFFmpegThreads(UnicodeStringView params) {
  return LimitFFmpegThreads(params, FFmpegCPUBudget());
}

UnicodeString AudioPriorityName(LongInt state) {
  switch (state) {
    case apsRealTime:
      return u"real-time";
    case apsInteractive:
      return u"user-interactive (real-time request failed)";
    case apsFailed:
      return u"request failed";
    default:
      return u"not initialized";
  }
}

namespace {

struct TRenderPriority {
  bool Attempted = false;
  LongInt PriorityState = apsNotInitialized;
  LongInt PriorityError = 0;
};
thread_local TRenderPriority GRenderPriority;

// Nice value of the calling thread for a class number, and back.
int NiceForClass(LongWord cls) {
  switch (cls) {
    case qosUserInteractive:
      return -10;
    case qosUtility:
      return 10;
    default:
      return 0;
  }
}

LongWord ClassForNice(int nice) {
  if (nice < 0) return qosUserInteractive;
  if (nice > 0) return qosUtility;
  return qosDefault;
}

// True when the calling thread may set its nice value to `nice` after raising it: going back down needs
// CAP_SYS_NICE or a RLIMIT_NICE that reaches that value.
bool CanReturnToNice(int nice) {
  rlimit rl{};
  if (::getrlimit(RLIMIT_NICE, &rl) == 0 &&
      (rl.rlim_cur == RLIM_INFINITY || static_cast<rlim_t>(20 - nice) <= rl.rlim_cur))
    return true;
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  return (data[CAP_SYS_NICE / 32].effective & (1u << (CAP_SYS_NICE % 32))) != 0;
}

}  // namespace

LongInt EnsureAudioRenderPriority(LongWord framesPerBuffer, LongWord sampleRate, LongInt& error) {
  TRenderPriority& p = GRenderPriority;
  if (p.Attempted) {
    error = p.PriorityError;
    return p.PriorityState;
  }
  p.Attempted = true;
  p.PriorityState = apsFailed;
  p.PriorityError = 0;
  int policy = 0;
  sched_param param{};
  if (pthread_getschedparam(pthread_self(), &policy, &param) == 0 &&
      (policy == SCHED_FIFO || policy == SCHED_RR) && param.sched_priority > 0) {
    p.PriorityState = apsRealTime;
    error = p.PriorityError;
    return p.PriorityState;
  }
  // The interactive step: a negative nice value for this thread only.
  if (::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), NiceForClass(qosUserInteractive)) == 0) {
    p.PriorityState = apsInteractive;
    p.PriorityError = 0;
  } else {
    p.PriorityError = errno;
  }
  if (framesPerBuffer > 0 && sampleRate > 0) {
    const UInt64 periodNs = UInt64(framesPerBuffer) * 1000000000ull / sampleRate;
    if (periodNs > 0 && periodNs <= 0xFFFFFFFFull) {
      sched_param rt{};
      rt.sched_priority = sched_get_priority_min(SCHED_FIFO) + 39;
      if (rt.sched_priority > sched_get_priority_max(SCHED_FIFO))
        rt.sched_priority = sched_get_priority_max(SCHED_FIFO);
      const int rc = pthread_setschedparam(pthread_self(), SCHED_FIFO, &rt);
      if (rc == 0) {
        p.PriorityState = apsRealTime;
        p.PriorityError = 0;
      } else {
        p.PriorityError = rc;
      }
    }
  }
  error = p.PriorityError;
  return p.PriorityState;
}

namespace {
// What each open background job of this thread found: its exact nice value and whether it lowered the
// thread. The class handed back to the caller cannot tell nice 5 from nice 10, so the end of a job puts
// back the value itself, and only when that job changed it.
struct TBackgroundJobs {
  static constexpr int Capacity = 16;
  int Depth = 0;
  int Nice[Capacity];
  bool Lowered[Capacity];
};
thread_local TBackgroundJobs tlBackgroundJobs;
}  // namespace

LongWord BeginBackgroundWork() {
  const id_t tid = static_cast<id_t>(::gettid());
  errno = 0;
  int nice = ::getpriority(PRIO_PROCESS, tid);
  const bool known = !(nice == -1 && errno != 0);
  if (!known) nice = 0;
  const LongWord previous = known ? ClassForNice(nice) : 0;
  // A thread that could not come back afterwards stays where it is: pooled workers would otherwise keep
  // the lowered priority for every later job.
  const bool lower = CanReturnToNice(nice) && nice < NiceForClass(qosUtility);
  if (lower) ::setpriority(PRIO_PROCESS, tid, NiceForClass(qosUtility));
  TBackgroundJobs& jobs = tlBackgroundJobs;
  if (jobs.Depth < TBackgroundJobs::Capacity) {
    jobs.Nice[jobs.Depth] = nice;
    jobs.Lowered[jobs.Depth] = lower;
  }
  ++jobs.Depth;
  return previous;
}

void EndBackgroundWork(LongWord previous) {
  TBackgroundJobs& jobs = tlBackgroundJobs;
  if (jobs.Depth > 0) {
    const int i = --jobs.Depth;
    if (i < TBackgroundJobs::Capacity) {
      if (jobs.Lowered[i]) ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), jobs.Nice[i]);
      return;
    }
  }
  // A job this thread did not begin (or nested beyond the record): back to its class.
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()),
                NiceForClass(previous == 0 ? qosDefault : previous));
}

}  // namespace zp
