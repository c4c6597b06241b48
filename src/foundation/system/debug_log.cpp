#include "foundation/system/debug_log.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <mutex>
#include <random>

#include "foundation/base/exceptions.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/objects/orderly_init.h"
#include "foundation/platform/dynlib.h"
#include "foundation/platform/file_system.h"
#include "foundation/platform/file_watch.h"
#include "foundation/platform/paths.h"
#include "foundation/base/tick_count.h"

namespace zp {

namespace {

constexpr Int64 kMaxLogSize = 4000000000LL;
constexpr char kWipeBanner[] = "!!!!!!!!!*****THIS LOG WAS WIPED BECAUSE IT GOT TOO LARGE******!!!!!!!";
constexpr double kOneMinute = 0.0006944444444444445;
// While someone else keeps the current file open, lines ask the file for its size, and every this many
// lines the log tries again to watch the file.
constexpr int kWatchRetryLines = 1000;
const char16_t* const kStars =
    u"***********************************************************************************";

std::atomic<TDateTime (*)()> gClock{nullptr};
std::atomic<bool> gLogInitialized{false};
std::mutex gInstanceLock;
std::shared_ptr<TDebugLog> gDebugLog;

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
Int64 DaysFromCivil(Int64 y, unsigned m, unsigned d) {
  y -= m <= 2;
  const Int64 era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<Int64>(doe) - 719468;
}

void CivilFromDays(Int64 z, int& y, int& m, int& d) {
  z += 719468;
  const Int64 era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(static_cast<Int64>(yoe) + era * 400 + (m <= 2));
}

const Int64 kDelphiEpoch = DaysFromCivil(1899, 12, 30);

TDateTime LocalDateTime(Int64 t, Int64 nsec) {
  std::tm lt{};
  fsys::LocalCalendarTime(t, lt);
  const Int64 days = DaysFromCivil(lt.tm_year + 1900, static_cast<unsigned>(lt.tm_mon + 1),
                                   static_cast<unsigned>(lt.tm_mday)) -
                     kDelphiEpoch;
  const double secs = lt.tm_hour * 3600.0 + lt.tm_min * 60.0 + lt.tm_sec + static_cast<double>(nsec) / 1e9;
  return static_cast<double>(days) + secs / 86400.0;
}

struct TDecoded {
  int Year, Month, Day, Hour, Minute, Second;
};

TDecoded Decode(TDateTime dt) {
  Int64 days = static_cast<Int64>(std::floor(dt));
  Int64 ms = std::llround((dt - static_cast<double>(days)) * 86400000.0);
  if (ms >= 86400000) {
    ++days;
    ms -= 86400000;
  }
  TDecoded r{};
  CivilFromDays(days + kDelphiEpoch, r.Year, r.Month, r.Day);
  const Int64 s = ms / 1000;
  r.Hour = static_cast<int>(s / 3600);
  r.Minute = static_cast<int>(s / 60 % 60);
  r.Second = static_cast<int>(s % 60);
  return r;
}

UnicodeString DateDigits(TDateTime dt) {
  const TDecoded d = Decode(dt);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", d.Year, d.Month, d.Day);
  return UTF8ToString(buf);
}

std::string N8(UnicodeStringView s) {
  return StringToUTF8(s);
}

[[noreturn]] void RaiseIO(const char* what, UnicodeStringView name) {
  throw EInOutError(UTF8ToString(what) + u" " + UnicodeString(name) + u": " +
                    UTF8ToString(std::strerror(errno)));
}

void WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    const Int64 w = fsys::Write(fd, p, static_cast<Int64>(n));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) RaiseIO("Cannot write log file", u"");
    p += w;
    n -= static_cast<size_t>(w);
  }
}

Int64 FileSize(int fd) {
  fsys::TFileStatus st;
  return fsys::HandleStat(fd, st) ? st.Size : 0;
}

// Appends bytes [0, size) of from onto the end of to.
void AppendFile(int from, Int64 size, int to) {
  fsys::Seek(to, 0, soEnd);
  char buf[65536];
  for (Int64 pos = 0; pos < size;) {
    const Int64 r = fsys::ReadAt(from, buf, std::min<Int64>(sizeof buf, size - pos), pos);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) RaiseIO("Cannot read log file", u"");
    WriteAll(to, buf, static_cast<size_t>(r));
    pos += r;
  }
}

}  // namespace

void LimitLogSize(int fd) {
  if (fd < 0 || FileSize(fd) <= kMaxLogSize) return;
  if (!fsys::Truncate(fd, 0)) RaiseIO("Cannot wipe log file", u"");
  fsys::Seek(fd, 0, soBeginning);
  WriteAll(fd, kWipeBanner, sizeof kWipeBanner - 1);
}

namespace {

int RandomMs() {
  thread_local std::minstd_rand rng{static_cast<unsigned>(PlatformTickCount() ^ GetCurrentThreadID())};
  return static_cast<int>(rng() % 1000);
}

UnicodeString StripLineEnds(UnicodeStringView line) {
  UnicodeString s;
  s.reserve(line.size());
  for (char16_t c : line)
    if (c != u'\r' && c != u'\n') s.push_back(c);
  return s;
}

bool HasLineEnd(UnicodeStringView line) {
  for (char16_t c : line)
    if (c == u'\r' || c == u'\n') return true;
  return false;
}

// The stamp of a second, formatted once: lines of the same second share it.
struct TStampCache {
  Int64 Key = INT64_MIN;
  UnicodeString Wide;
  std::string Narrow;
};

// The line stamp of when, from the calling thread's cache while the (rounded) second is the same.
const TStampCache& CachedStamp(TDateTime when) {
  thread_local TStampCache cache;
  // The second the stamp shows: days and milliseconds rounded as the stamp's own decoding does.
  Int64 days = static_cast<Int64>(std::floor(when));
  const Int64 ms = std::llround((when - static_cast<double>(days)) * 86400000.0);
  const Int64 key = days * 86400 + ms / 1000;
  if (key != cache.Key) {
    cache.Wide = LogLineStamp(when);
    cache.Narrow = StringToUTF8(cache.Wide);
    cache.Key = key;
  }
  return cache;
}

}  // namespace

// ---- clock and stamps -------------------------------------------------------------------------------

TDateTime LogNow() {
  if (auto c = gClock.load()) return c();
  // The system clock is the real-time clock: seconds and nanoseconds since 1970. The local calendar
  // time of a second is looked up once per second and thread (zone changes fall on whole seconds).
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::floor<std::chrono::seconds>(since);
  const Int64 nsec = std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count();
  thread_local Int64 cachedSecond = INT64_MIN;
  thread_local Int64 cachedDays = 0;
  thread_local double cachedSeconds = 0;
  if (seconds.count() != cachedSecond) {
    std::tm lt{};
    fsys::LocalCalendarTime(seconds.count(), lt);
    cachedDays = DaysFromCivil(lt.tm_year + 1900, static_cast<unsigned>(lt.tm_mon + 1),
                               static_cast<unsigned>(lt.tm_mday)) -
                 kDelphiEpoch;
    cachedSeconds = lt.tm_hour * 3600.0 + lt.tm_min * 60.0 + lt.tm_sec;
    cachedSecond = seconds.count();
  }
  const double secs = cachedSeconds + static_cast<double>(nsec) / 1e9;
  return static_cast<double>(cachedDays) + secs / 86400.0;
}

void SetLogClock(TDateTime (*clock)()) {
  gClock = clock;
}

UnicodeString LogLineStamp(TDateTime when) {
  const TDecoded d = Decode(when);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%d-%d-%02d, %02d:%02d:%02d: ", d.Day, d.Month, d.Year % 100, d.Hour,
                d.Minute, d.Second);
  return UTF8ToString(buf);
}

// ---- TDebugLog --------------------------------------------------------------------------------------

TDebugLog::TDebugLog() : TDebugLog(ProgCL()) {}

TDebugLog::TDebugLog(const TCommandLine& commandLine)
    : FRing(New<TRingBuffer<WideChar>>()), FCommandLine(commandLine) {
  ICS(FLogLock, u"TDebugLog");
  ICS(FListenerLock, u"PrimaryLogListeners");
  FFilePrefix = FCommandLine.GetNamedParameterEx(u"-lfp", u"--log-file-prefix", u"");
  FEscPrefix = FFilePrefix;
}

TDebugLog::~TDebugLog() {
  CloseStreams();
  DCS(FLogLock);
  DCS(FListenerLock);
}

void TDebugLog::CloseStreams() {
  fsys::EndFileWatch(FCurrentWatch);
  FCurrentWatch = -1;
  FCurrentSize = -1;
  if (FDatedFd >= 0) fsys::Close(FDatedFd);
  if (FCurrentFd >= 0) fsys::Close(FCurrentFd);
  FDatedFd = FCurrentFd = -1;
}

void TDebugLog::Lock() {
  ECS(FLogLock);
}
void TDebugLog::Unlock() {
  LCS(FLogLock);
}

UnicodeString LogPath() {
  const UnicodeString p = AppDataPath() + u"logs/";
  if (!ForceDirectories(p)) throw Exception(u"Cannot create log folder: " + p);
  return p;
}

namespace {
UnicodeString LogFileNameFor(const UnicodeString& prefix, TDateTime day, bool dated) {
  const UnicodeString ext = dated ? UnicodeString(u".") + DateDigits(day) + u".log" : UnicodeString(u".log");
  return LogPath() + prefix + ChangeFileExt(ExtractFileName(DLLName()), ext);
}
}  // namespace

UnicodeString TDebugLog::LogFileName(bool dated) {
  return LogFileNameFor(FFilePrefix, LogNow(), dated);
}

UnicodeString TDebugLog::MergedLogFileName(bool) {
  // Beside the executable when that folder is writable, else in the application data folder.
  const UnicodeString exe = DLLName();
  const UnicodeString folder = fsys::IsWritable(N8(DLLPath())) ? DLLPath() : AppDataPath();
  return folder + ChangeFileExt(ExtractFileName(exe), UnicodeString(u".") + DateDigits(LogNow()) + u".log");
}

void TDebugLog::OpenStreams(TDateTime now) {
  // The dated file's name changes only with the day: while the day is the same and both files are
  // open, a line is one write.
  const Int64 day = static_cast<Int64>(std::floor(now));
  if (FDatedFd >= 0 && FCurrentFd >= 0 && day == FDatedDay) return;
  const UnicodeString fn = LogFileNameFor(FFilePrefix, now, true);
  FDatedDay = day;
  if (FDatedFd < 0 || FDatedName != fn) {
    if (FDatedFd >= 0) fsys::Close(FDatedFd);
    FDatedFd = fsys::Open(N8(fn), fsys::ofReadWrite | fsys::ofCreate, 0644);
    if (FDatedFd < 0) RaiseIO("Cannot open log file", fn);
    FDatedName = fn;
    LimitLogSize(FDatedFd);
  }
  if (FCurrentFd < 0) {
    const UnicodeString cur = LogFileName(false);
    // Appending: each line's single write lands at the end even when another process appends too.
    const int fd = fsys::Open(N8(cur), fsys::ofReadWrite | fsys::ofCreate | fsys::ofAppend, 0644);
    if (fd < 0) RaiseIO("Cannot open log file", cur);
    try {
      CarryLeftover(fd);
    } catch (...) {
      fsys::Close(fd);
      throw;
    }
    FCurrentFd = fd;
  }
}

// Lines an earlier run left in the current file (it ended before the archive step) go onto the end of
// the dated file of the day the current file was last written; only then is the current file emptied.
void TDebugLog::CarryLeftover(int fd) {
  fsys::TFileStatus st;
  if (!fsys::HandleStat(fd, st)) RaiseIO("Cannot read log file", u"");
  if (st.Size > 0) {
    LimitLogSize(fd);
    const UnicodeString target = LogFileNameFor(FFilePrefix, LocalDateTime(st.Modified.Seconds, 0), true);
    if (target == FDatedName) {
      AppendFile(fd, FileSize(fd), FDatedFd);
    } else {
      const int out = fsys::Open(N8(target), fsys::ofWrite | fsys::ofCreate, 0644);
      if (out < 0) RaiseIO("Cannot open log file", target);
      try {
        AppendFile(fd, FileSize(fd), out);
      } catch (...) {
        fsys::Close(out);
        throw;
      }
      fsys::Close(out);
    }
  }
  if (!fsys::Truncate(fd, 0)) RaiseIO("Cannot empty log file", u"");
}

void TDebugLog::Log(TLogTargets targets, UnicodeStringView line, UnicodeStringView) {
  LogLine(LogNow(), targets, u"", "", line);
}

// The line is stamp + body without its line ends. It is put together only where a hook or listener
// needs it whole: the file gets it as one write of UTF-8 bytes built in a buffer the thread keeps, and
// the ring gets the parts one after another under the log's lock.
void TDebugLog::LogLine(TDateTime now, TLogTargets targets, UnicodeStringView stamp, std::string_view stamp8,
                        UnicodeStringView body) {
  UnicodeString stripped;
  if (HasLineEnd(body)) {
    stripped = StripLineEnds(body);
    body = stripped;
  }
  UnicodeString whole;
  const auto wholeLine = [&]() -> UnicodeStringView {
    if (whole.empty()) {
      whole.reserve(stamp.size() + body.size());
      whole.append(stamp).append(body);
    }
    return whole;
  };
  CleanupOldLogsIfTime(now);
  {
    TCSGuard guard(FLogLock);
    if (!gLogInitialized.load(std::memory_order_relaxed) && !gLogInitialized.exchange(true))
      fsys::Unlink(N8(ChangeFileExt(DLLName(), u".log")));
    if (FLineHook) FLineHook(wholeLine());
    if (FLineCallback) FLineCallback(wholeLine());
    if (targets.Has(ltDisk)) {
      OpenStreams(now);
      std::string& bytes = FLineBytes;
      bytes.assign(stamp8);
      AppendUTF8(bytes, body);
      bytes.push_back('\n');
      // The size is known before each line, so that a file grown past the limit by anyone is wiped
      // before the line goes in. The dated file grows only when it is opened or archived into, and
      // is limited there.
      bool counted = false;
      Int64 size = CurrentFileSize(counted);
      if (size > kMaxLogSize) {
        LimitLogSize(FCurrentFd);
        size = FileSize(FCurrentFd);
      }
      // Unknown while the write is under way: a write that fails leaves it to be asked again.
      FCurrentSize = -1;
      WriteAll(FCurrentFd, bytes.data(), bytes.size());
      if (counted) FCurrentSize = size + static_cast<Int64>(bytes.size());
      // Keeps the buffer of a thread that once logged a huge line from holding its memory.
      if (bytes.capacity() > 65536) std::string().swap(bytes);
      if (now - FArchiveStamp > kOneMinute) ArchiveLogData();
    }
    // The ring gets the line in one step: one pass of its lock and of its data signal. Only lines
    // and drains, both under the log lock, touch the ring: once a line did not fit, the ring stays
    // full until the next drain.
    if (!FRingFull) {
      UnicodeString& ringLine = FRingLine;
      ringLine.assign(stamp).append(body).push_back(u'\n');
      const auto n = static_cast<NativeInt>(ringLine.size());
      FRingFull = FRing->BufferData(ringLine.data(), 0, n) < n;
      if (ringLine.capacity() > 65536) UnicodeString().swap(ringLine);
    }
  }
  if (!targets.Has(ltDisk) && !targets.Has(ltConsole)) return;
  if (!FHaveListeners.load(std::memory_order_acquire)) return;
  std::shared_ptr<const std::vector<TLogProc>> listeners;
  {
    TCSGuard guard(FListenerLock);
    listeners = FListenerSnapshot;
  }
  if (!listeners) return;
  for (auto& l : *listeners) {
    try {
      l(wholeLine());
    } catch (...) {
      // One failing listener does not keep the line from the others.
    }
  }
}

// The current file's size before a line. While the file is watched and the watch shows that nobody
// else has opened or truncated it since the log counted its size, every byte in it came through the
// log's own writes and truncations, so the count is its size and no system call is needed. Otherwise
// the file is asked (and, now and then, watched again first, so that the answer starts a new count).
Int64 TDebugLog::CurrentFileSize(bool& counted) {
  if (FCurrentSize >= 0 && fsys::FileStillAlone(FCurrentWatch)) {
    counted = true;
    return FCurrentSize;
  }
  if (FCurrentWatch >= 0 && !fsys::FileStillAlone(FCurrentWatch)) {
    fsys::EndFileWatch(FCurrentWatch);
    FCurrentWatch = -1;
  }
  if (FCurrentWatch < 0 && --FWatchRetry <= 0) {
    // Right after a watch broke the file is usually alone again (a truncation, a reader that came
    // and went); while someone keeps it open, tries are spaced out.
    FCurrentWatch = fsys::WatchFileAlone(FCurrentFd);
    FWatchRetry = FCurrentWatch >= 0 ? 0 : kWatchRetryLines;
  }
  // Asked after the watch started: a change by anyone after this answer breaks the watch.
  fsys::TFileStatus st;
  if (!fsys::HandleStat(FCurrentFd, st)) RaiseIO("Cannot read log file", u"");
  counted = fsys::FileStillAlone(FCurrentWatch);
  return st.Size;
}

void TDebugLog::ArchiveLogDataIfTime() {
  if (LogNow() - FArchiveStamp > kOneMinute) ArchiveLogData();
}

void TDebugLog::ArchiveLogData() {
  TCSGuard guard(FLogLock);
  if (FCurrentFd < 0 || FDatedFd < 0) return;
  LimitLogSize(FCurrentFd);
  LimitLogSize(FDatedFd);
  FCurrentSize = -1;
  AppendFile(FCurrentFd, FileSize(FCurrentFd), FDatedFd);
  if (!fsys::Truncate(FCurrentFd, 0)) RaiseIO("Cannot empty log file", u"");
  FCurrentSize = 0;
  FArchiveStamp = LogNow();
}

void TDebugLog::SetLogFileDays(NativeInt days) {
  FLogFileDays = days;
  CleanupOldLogs(u"");
}

namespace {
// Guards the clean-up stamp; a thread that finds a clean-up running skips its own.
std::mutex gCleanupLock;
std::atomic<TLogCleanupProc> gCleanupProc{nullptr};
}  // namespace

// The settings set the log-file days before the listing unit starts: the clean-up that could not run
// then runs as soon as the routine is there.
void SetLogCleanupProc(TLogCleanupProc proc) {
  gCleanupProc = proc;
  if (!proc) return;
  TDebugLog& log = DebugLog();
  if (log.GetLogFileDays() > 0) log.CleanupOldLogs(u"");
}

void TDebugLog::CleanupOldLogs(UnicodeStringView) {
  std::unique_lock<std::mutex> lock(gCleanupLock, std::try_to_lock);
  if (!lock.owns_lock()) return;
  const TLogCleanupProc cleanup = gCleanupProc.load();
  // A clean-up that cannot run leaves the stamp alone, so the next line tries again.
  if (FLogFileDays == 0 || !cleanup) return;
  const TDateTime now = LogNow();
  FCleanupStamp = now;
  try {
    cleanup(LogPath(), FLogFileDays, now);
  } catch (...) {
    // A folder that cannot be listed keeps its files; logging goes on.
  }
}

void TDebugLog::CleanupOldLogsIfTime() {
  CleanupOldLogsIfTime(LogNow());
}

// A line passes the time it was stamped with: it reads the clock once, and takes no lock while no
// clean-up is due.
void TDebugLog::CleanupOldLogsIfTime(TDateTime now) {
  if (FLogFileDays < 1) return;
  const TDateTime stamp = FCleanupStamp.load(std::memory_order_relaxed);
  if (stamp != 0 && now - stamp <= 0.5) return;
  if (!gCleanupProc.load(std::memory_order_relaxed)) return;
  CleanupOldLogs(u"");
}

UnicodeString TDebugLog::DrainLog() {
  TCSGuard guard(FLogLock);
  FRingFull = false;
  const NativeInt n = FRing->GetAvailableDataSize();
  if (n <= 0) return u"";
  UnicodeString r(static_cast<size_t>(n), u'\0');
  r.resize(static_cast<size_t>(FRing->GetAvailableChunk(r.data(), 0, n)));
  return r;
}

void TDebugLog::SaveLog(UnicodeStringView fileName, Int64 maxBytes) {
  TCSGuard guard(FLogLock);
  if (FCurrentFd < 0) return;
  const int out = fsys::Open(N8(fileName), fsys::ofWrite | fsys::ofCreate | fsys::ofTruncate, 0644);
  if (out < 0) RaiseIO("Cannot create file", fileName);
  const Int64 size = FileSize(FCurrentFd);
  const Int64 start = maxBytes > 0 ? std::max<Int64>(0, size - maxBytes) : 0;
  char buf[65536];
  try {
    for (Int64 pos = start; pos < size;) {
      const Int64 r = fsys::ReadAt(FCurrentFd, buf, std::min<Int64>(sizeof buf, size - pos), pos);
      if (r <= 0) RaiseIO("Cannot read log file", u"");
      WriteAll(out, buf, static_cast<size_t>(r));
      pos += r;
    }
  } catch (...) {
    fsys::Close(out);
    throw;
  }
  fsys::Close(out);
}

UnicodeString TDebugLog::GetFilter() {
  TCSGuard guard(FLogLock);
  return FFilter;
}

void TDebugLog::SetFilter(UnicodeStringView text) {
  TCSGuard guard(FLogLock);
  FFilter = UnicodeString(text);
}

void TDebugLog::SetLineHook(TLogProc hook) {
  TCSGuard guard(FLogLock);
  FLineHook = std::move(hook);
}

void TDebugLog::SetLineCallback(TLogProc callback) {
  TCSGuard guard(FLogLock);
  FLineCallback = std::move(callback);
}

Int64 TDebugLog::AddPrimaryLogListener(TLogProc proc) {
  TCSGuard guard(FListenerLock);
  FPrimaryListeners.emplace_back(FNextListener, std::move(proc));
  RebuildListenerSnapshot();
  return FNextListener++;
}

void TDebugLog::RemovePrimaryLogListener(Int64 id) {
  TCSGuard guard(FListenerLock);
  for (size_t i = FPrimaryListeners.size(); i-- > 0;)
    if (FPrimaryListeners[i].first == id)
      FPrimaryListeners.erase(FPrimaryListeners.begin() + static_cast<std::ptrdiff_t>(i));
  RebuildListenerSnapshot();
}

// Lines take the snapshot under the listener lock and call it outside: a change made meanwhile
// reaches the next line, and no line copies the listeners.
void TDebugLog::RebuildListenerSnapshot() {
  FHaveListeners.store(!FPrimaryListeners.empty(), std::memory_order_release);
  if (FPrimaryListeners.empty()) {
    FListenerSnapshot.reset();
    return;
  }
  auto snapshot = std::make_shared<std::vector<TLogProc>>();
  snapshot->reserve(FPrimaryListeners.size());
  for (auto& [id, proc] : FPrimaryListeners) snapshot->push_back(proc);
  FListenerSnapshot = std::move(snapshot);
}

void TDebugLog::WriteToSharedLogEx(UnicodeStringView text, UnicodeStringView fileName, bool& isNew) {
  const std::string name = N8(fileName);
  const Int64 start = GetTicker();
  int fd = -1;
  for (;;) {
    isNew = !fsys::Exists(name);
    fd = fsys::Open(name, fsys::ofWrite | fsys::ofCreate, 0644);
    if (fd >= 0 && fsys::LockExclusive(fd, false)) break;
    if (fd >= 0) fsys::Close(fd);
    if (GetTimeSince(start) > 30000)
      throw ECritical(u"unable to open log file for more than 30 seconds: " + UnicodeString(fileName));
    Sleep(RandomMs());
  }
  try {
    const std::string bytes = N8(text) + "\r\n";
    fsys::Seek(fd, 0, soEnd);
    LimitLogSize(fd);
    fsys::Seek(fd, 0, soEnd);
    WriteAll(fd, bytes.data(), bytes.size());
    LimitLogSize(fd);
  } catch (...) {
    fsys::Close(fd);
    throw;
  }
  fsys::Close(fd);
}

void TDebugLog::WriteToSharedLog(UnicodeStringView text) {
  UnicodeString t(text);
  if (!FFilePrefix.empty()) {
    UnicodeString tag = UnicodeString(u"[") + FFilePrefix.substr(0, 10) + u"]";
    while (tag.size() < 12) tag.insert(tag.begin(), u' ');
    const auto p = t.find(u": ");
    if (p != UnicodeString::npos) t.replace(p, 2, u"," + tag + u":");
  }
  const UnicodeString dated = MergedLogFileName(true);
  const UnicodeString undated = ChangeFileExt(ExtractFilePath(dated) + ExtractFileName(DLLName()), u".log");
  bool isNew = false;
  WriteToSharedLogEx(t, dated, isNew);
  if (isNew) {
    // A new day starts a new undated merged file; a few tries, since another process may hold it.
    const std::string u8 = N8(undated);
    for (int i = 0; i < 10 && fsys::Exists(u8); ++i)
      if (!fsys::Unlink(u8)) Sleep(RandomMs());
  }
  WriteToSharedLogEx(text, undated, isNew);
}

void TDebugLog::WriteHeartbeat() {
  UnicodeString name;
  try {
    name = LogPath() + Slash(FFilePrefix, u".") + u"check.heartbeat";
    SaveMemoryAsFile("", 0, name);
  } catch (const Exception& e) {
    zp::Log(u"Could not write heartbeat to " + name + u" because " + e.Message());
  } catch (const std::exception& e) {
    zp::Log(u"Could not write heartbeat to " + name + u" because " + UTF8ToString(e.what()));
  }
}

void TDebugLog::CalcEsc() {
  if (FEscPrefix.empty()) return;
  const int digit = 15 - RandomMs() % 5;
  FColourEscape = u"`c" + IntToHex(digit, 1) + u"`";
}

// ---- free functions and the unit --------------------------------------------------------------------

TDebugLog& DebugLog() {
  std::lock_guard g(gInstanceLock);
  if (!gDebugLog) gDebugLog.reset(New<TDebugLog>(), [](TDebugLog* d) { d->Free(); });
  return *gDebugLog;
}

void SaveLog(UnicodeStringView fileName) {
  DebugLog().SaveLog(fileName, 0);
}

TLogRerouteScope::TLogRerouteScope(TLogProc proc) : FThreadID(GetCurrentThreadID()) {
  FSaved = SetThreadLogReroute(std::move(proc));
}

TLogRerouteScope::~TLogRerouteScope() {
  if (GetCurrentThreadID() == FThreadID) {
    SetThreadLogReroute(std::move(FSaved));
    return;
  }
  Log(u"TLogRerouteScope installed on thread " + IntToStr(static_cast<Int64>(FThreadID)) +
      u" was released on thread " + IntToStr(static_cast<Int64>(GetCurrentThreadID())) +
      u" -- the hook is still set on the installing thread. Keep the holder local.");
}

IPtr<IHolder<TLogRerouteScope>> ScopedLogReroute(TLogProc proc) {
  return MakeHolder(New<TLogRerouteScope>(std::move(proc)));
}

namespace {
std::atomic<TThreadStatusHook> gThreadStatusHook{nullptr};
thread_local TThreadLog tThreadLog;
}  // namespace

void SetThreadStatusHook(TThreadStatusHook hook) {
  gThreadStatusHook = hook;
}
void TThreadLog::Log(UnicodeStringView text) const {
  if (!Thread) return;
  if (auto hook = gThreadStatusHook.load()) hook(Thread, text);
}
TThreadLog& ThreadLog() {
  return tThreadLog;
}
void SetDebugThreadVar(TObject* obj) {
  tThreadLog.Thread = obj;
}
void LogToThreadStatus(UnicodeStringView text) {
  tThreadLog.Log(text);
}

extern "C" char __executable_start;  // the program's load address (GNU linker symbol)

UnicodeString FormatExceptionWhere(const void* at, const std::vector<const void*>& frames) {
  const auto rel = [](const void* p) -> UnicodeString {
    if (!p) return u"nil";
    const auto a = reinterpret_cast<std::uintptr_t>(p);
    const auto base = reinterpret_cast<std::uintptr_t>(&__executable_start);
    if (a >= base && a - base < 0x10000000) return u"exe+0x" + IntToHex(static_cast<Int64>(a - base), 1);
    return u"0x" + IntToHex(static_cast<Int64>(a), 1);
  };
  UnicodeString r = u"at " + rel(at);
  for (size_t i = 0; i < frames.size() && i < 12; ++i) r += u" <- " + rel(frames[i]);
  return r;
}

UnicodeString ExceptionWhere() {
  void* raw[16];
  const int n = CaptureReturnAddresses(raw, 16);
  if (n < 2) return FormatExceptionWhere(nullptr, {});
  // raw[0] is this function; raw[1] is the handler that asks.
  return FormatExceptionWhere(raw[1], std::vector<const void*>(raw + 2, raw + n));
}

namespace {

// The installed sink: the stamp, then the instance's line handling. The instance is held for the
// call, so the log's shut-down can drop it while other threads still log.
void FileSink(TLogTargets targets, UnicodeStringView body, UnicodeStringView) {
  std::shared_ptr<TDebugLog> dl;
  {
    std::lock_guard g(gInstanceLock);
    dl = gDebugLog;
  }
  if (!dl) return;
  const TDateTime now = LogNow();
  const TStampCache& stamp = CachedStamp(now);
  dl->LogLine(now, targets, stamp.Wide, stamp.Narrow, body);
}

void DebugInit() {
  SetLogShutDown(false);
  DebugLog();
  SetLogTargetSink(&FileSink);
  Log(kStars);
  Log(u"****                           APPLICATION STARTUP                             ****");
  Log(kStars);
}

void DebugPreFinal() {}
void DebugFinal() {}

void DebugLateFinal() {
  const int code = GetProcessExitCode();
  if (code != 0)
    Log(u"[ERROR] process ending abnormally: exit code " + IntToStr(code) +
        u", runtime error address 000000000000");
  else
    Log(u"process ending with exit code 0");
  Log(kStars);
  Log(u"****  APPLICATION SHUTDOWN  Logs (if any) are Ignored After this point         ****");
  Log(kStars);
  std::shared_ptr<TDebugLog> dl;
  {
    std::lock_guard g(gInstanceLock);
    dl = std::move(gDebugLog);
  }
  SetLogShutDown(true);
  SetLogTargetSink(nullptr);
  // The last lines of the run go to the dated file now, not at the next run's first line.
  if (dl) dl->ArchiveLogData();
}

}  // namespace

void RegisterUnit_Debug() {
  Init().RegisterProcs(u"Debug", &DebugInit, &DebugPreFinal, &DebugFinal, &DebugLateFinal, u"");
}

}  // namespace zp
