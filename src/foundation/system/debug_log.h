// The log's files and memory: every line gets a date and time stamp and goes to the current log file
// in the "logs" folder of the application data folder, to an in-memory ring that a viewer drains, to
// the line hooks and to the primary listeners. The current file is moved onto the end of the day's
// dated file at most once a minute, at the log's shut-down, and (for lines a crashed run left behind)
// at the first line of the next run, so the dated file never misses the end of a run.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/objects/holders.h"
#include "foundation/base/object.h"
#include "foundation/system/command_line.h"
#include "foundation/platform/critical_section.h"
#include "foundation/base/log.h"
#include "foundation/system/ring_buffer.h"

namespace zp {

class TDebugLog : public TObject {
  ZP_CLASS(TDebugLog, TObject)

 public:
  // Reads the file-name prefix from the program's own "-lfp" / "--log-file-prefix".
  TDebugLog();
  // The same from the given command line.
  explicit TDebugLog(const TCommandLine& commandLine);
  ~TDebugLog() override;

  void Log(TLogTargets targets, UnicodeStringView line, UnicodeStringView filter);
  // The same for a line stamped at now: stamp (and its UTF-8 form stamp8) is put before the body.
  void LogLine(TDateTime now, TLogTargets targets, UnicodeStringView stamp, std::string_view stamp8,
               UnicodeStringView body);
  // The current (undated) or today's dated log file; the log folder is created when missing.
  UnicodeString LogFileName(bool dated = true);
  UnicodeString MergedLogFileName(bool dated = true);
  // Moves the current file's content onto the end of the dated file and empties the current file.
  void ArchiveLogData();
  void ArchiveLogDataIfTime();
  // Stores the days and deletes the log files older than that at once (0 keeps every file).
  void SetLogFileDays(NativeInt days);
  // Deletes the log folder's "*.log" files older than the log-file days (the folder argument is unused).
  void CleanupOldLogs(UnicodeStringView folder);
  // The same at most every 12 hours.
  void CleanupOldLogsIfTime();
  NativeInt GetLogFileDays() const { return FLogFileDays; }
  // Takes all text from the ring.
  UnicodeString DrainLog();
  // Copies the last maxBytes (all when 0) of the current file to fileName.
  void SaveLog(UnicodeStringView fileName, Int64 maxBytes);
  UnicodeString GetFilter();
  void SetFilter(UnicodeStringView text);
  void Lock();
  void Unlock();
  void WriteToSharedLog(UnicodeStringView text);
  void WriteToSharedLogEx(UnicodeStringView text, UnicodeStringView fileName, bool& isNew);
  void WriteHeartbeat();
  // Listeners get every full line that goes to disk or console, outside the log's locks.
  Int64 AddPrimaryLogListener(TLogProc proc);
  void RemovePrimaryLogListener(Int64 id);
  void Log_to_IRC(UnicodeStringView, UnicodeStringView) {}
  void CalcEsc();
  void SetLineHook(TLogProc hook);
  void SetLineCallback(TLogProc callback);

  const UnicodeString& GetFilePrefix() const { return FFilePrefix; }
  const UnicodeString& GetColourEscape() const { return FColourEscape; }

 private:
  void OpenStreams(TDateTime now);
  void RebuildListenerSnapshot();
  void CarryLeftover(int fd);
  void CloseStreams();
  void CleanupOldLogsIfTime(TDateTime now);
  Int64 CurrentFileSize(bool& counted);

  TLogProc FLineHook;
  UnicodeString FFilter;
  TOwned<TRingBuffer<WideChar>> FRing;
  TCLXCriticalSection FLogLock;
  int FDatedFd = -1;
  UnicodeString FDatedName;
  Int64 FDatedDay = -1;
  int FCurrentFd = -1;
  // The current file's size as counted from the log's own writes; -1 when it must be asked of the file.
  // The count holds only while the file watch shows nobody else has opened or truncated the file.
  Int64 FCurrentSize = -1;
  int FCurrentWatch = -1;
  // Lines left before the next try to watch the current file again.
  int FWatchRetry = 0;
  TDateTime FArchiveStamp = 0;
  std::atomic<TDateTime> FCleanupStamp{0};
  NativeInt FLogFileDays = 0;
  TLogProc FLineCallback;
  std::vector<std::pair<Int64, TLogProc>> FPrimaryListeners;
  // The listeners' procedures as lines call them; null while there are none.
  std::shared_ptr<const std::vector<TLogProc>> FListenerSnapshot;
  // Whether the snapshot is set: lines skip the listener lock while there are no listeners.
  std::atomic<bool> FHaveListeners{false};
  // Set once the ring had no room for a line; cleared by a drain. Lines skip the full ring, which
  // would drop their text anyway.
  bool FRingFull = false;
  // A line's bytes for the file and its text for the ring, built under the log lock.
  std::string FLineBytes;
  UnicodeString FRingLine;
  Int64 FNextListener = 1;
  TCLXCriticalSection FListenerLock;
  TCommandLine FCommandLine;
  UnicodeString FFilePrefix;
  UnicodeString FEscPrefix;
  UnicodeString FColourEscape;
};

// A log file (open handle; -1 = none) above 4,000,000,000 bytes is emptied and starts again with the
// 70-byte wipe banner, without a line end, so the next line follows on the same text line.
void LimitLogSize(int fd);

// The one instance, created on first use.
TDebugLog& DebugLog();
// The log folder: AppDataPath + "logs/", created when missing.
UnicodeString LogPath();
// Copies the whole current log to fileName.
void SaveLog(UnicodeStringView fileName);
// The stamp of a line: "d-m-yy, hh:nn:ss: " for the given local date-time.
UnicodeString LogLineStamp(TDateTime when);
// Local now as a date-time (days since 1899-12-30).
TDateTime LogNow();
// Test seam: the clock of the log's stamps, archive and file dates (nullptr = the system clock).
void SetLogClock(TDateTime (*clock)());

// Installs a closure as the calling thread's reroute target until it is released; release it on the
// thread that installed it.
class TLogRerouteScope : public TObject {
  ZP_CLASS(TLogRerouteScope, TObject)

 public:
  TLogRerouteScope() = default;
  explicit TLogRerouteScope(TLogProc proc);
  ~TLogRerouteScope() override;

 private:
  TLogProc FSaved;
  NativeUInt FThreadID = 0;
};
IPtr<IHolder<TLogRerouteScope>> ScopedLogReroute(TLogProc proc);

// The calling thread's status target: a managed thread stores itself when its body starts, and
// LogToThreadStatus then sets that thread's status text through the hook the thread unit installs.
struct TThreadLog {
  TObject* Thread = nullptr;
  void Log(UnicodeStringView text) const;
};
using TThreadStatusHook = void (*)(TObject* thread, UnicodeStringView text);
void SetThreadStatusHook(TThreadStatusHook hook);
void SetDebugThreadVar(TObject* obj);
TThreadLog& ThreadLog();
void LogToThreadStatus(UnicodeStringView text);

// "at " + the place + " <- " + each of up to 12 further frames. C++ exceptions carry no trace of
// their throw site, so this reports the stack of the code that handles the exception.
UnicodeString ExceptionWhere();
// Rel(p): "nil"; "exe+0x<offset>" inside the program's first 0x10000000 bytes; else "0x<address>".
UnicodeString FormatExceptionWhere(const void* at, const std::vector<const void*>& frames);

// Registers the log's unit ("Debug") with the start-up orderer: its start installs the file sink and
// writes the start banner; its late finalize reports the exit status, writes the shut-down banner,
// archives the current file and ends logging.
void RegisterUnit_Debug();

// Deletes a folder's "*.log" files dated before now - days and returns how many went. The log itself
// cannot list folders: the listing unit ("Dir") installs its routine while it runs; without one, old log
// files stay. Installing a routine runs the clean-up at once when the log-file days are set.
using TLogCleanupProc = Int64 (*)(const UnicodeString& folder, Int64 days, TDateTime now);
void SetLogCleanupProc(TLogCleanupProc proc);

}  // namespace zp
