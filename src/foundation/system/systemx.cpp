#include "foundation/system/systemx.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include "foundation/base/exceptions.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/system/debug_log.h"
#include "foundation/base/log.h"
#include "foundation/objects/orderly_init.h"
#include "foundation/platform/system_info.h"

namespace zp {

namespace {

std::atomic<TProcessorCountHook> gProcessorHook{nullptr};
std::atomic<TDateTime> gAppStartTime{0};
std::atomic<bool> gHalting{false};

// The counter lock; made on first use so the counters work before the unit starts as well.
std::mutex gIOSLock;

}  // namespace

LongInt InterlockedIncrement(LongInt& i) {
  std::lock_guard g(gIOSLock);
  return ++i;
}

LongInt InterlockedDecrement(LongInt& i) {
  std::lock_guard g(gIOSLock);
  return --i;
}

NativeInt GetCurrentProcessID_XPlatform() {
  return 0;
}
bool IsThreadTerminated() {
  return false;
}

void SetProcessorCountHook(TProcessorCountHook hook) {
  gProcessorHook = hook;
}

LongInt GetNumberOfLogicalProcessors() {
  const auto hook = gProcessorHook.load();
  const Int64 n = hook ? hook() : GetOnlineProcessorCount();
  return n <= 0 || n > 0x10000 ? 1 : static_cast<LongInt>(n);
}
LongInt GetNumberOfPhysicalProcessors() {
  return GetNumberOfLogicalProcessors();
}
NativeInt GetEnabledCPUCount() {
  return GetNumberOfLogicalProcessors();
}
LongInt GetCPUCount() {
  return GetNumberOfLogicalProcessors();
}
LongInt GetCPUThreadCount() {
  return GetNumberOfLogicalProcessors();
}
LongInt XGetProcessorCount() {
  return GetNumberOfLogicalProcessors();
}

Int64 GetPhysicalMemory() {
  return 2000000000;
}
bool IsRunningInVM() {
  return false;
}
bool IsDebuggerAttached() {
  return false;
}
void Elevate() {}
void Beep(LongInt, LongInt) {}
void SysBeep(NativeInt, NativeInt) {}
void Beep(LongInt, LongInt, LongInt, LongInt) {}
void BeepArray(const std::vector<LongInt>&, const std::vector<LongInt>&, LongInt, LongInt) {}
void BeepChord(const std::vector<LongInt>&, LongInt, LongInt, LongInt) {}
LongInt GetIntervalFrequency(LongInt, LongInt) {
  return 0;
}
void AssertGUIThread() {}
void AssertBGThread() {}

TDateTime GetAppStartTime() {
  return gAppStartTime;
}
TDateTime UpTime() {
  return LogNow() - gAppStartTime.load();
}

LongWord GetLastError() {
  return static_cast<LongWord>(errno);
}

TShiftState GetKeyboardShiftState() {
  return TShiftState();
}

UnicodeString GetMacName() {
  std::string node;
  if (!GetHostNodeName(node)) return u"";
  // The node name's bytes taken as 8-bit text.
  UnicodeString r;
  for (const char* p = node.c_str(); *p; ++p)
    r.push_back(static_cast<char16_t>(static_cast<unsigned char>(*p)));
  return r;
}
UnicodeString GetComputerName() {
  return GetMacName();
}

void HaltEx(UnicodeStringView reason) {
  Log(u"HALT! **** Reason: " + UnicodeString(reason));
  // A fatal stop is reported as a failure to whoever started the process.
  SetProcessExitCode(1);
  if (!gHalting.exchange(true)) {
    try {
      InitShutdown();
    } catch (...) {
    }
  }
  ExitProcessNow(1);
}

void NotImplemented(UnicodeStringView what) {
  if (what.empty()) throw ENotImplemented(u"not implemented");
  throw ENotImplemented(u"not implemented:" + UnicodeString(what));
}

THeapStatus GetHeapStatus() {
  const TAllocatorCounters mi = GetAllocatorCounters();
  THeapStatus s;
  s.TotalAddrSpace = mi.Arena + mi.Mapped;
  s.TotalCommitted = mi.Arena + mi.Mapped;
  s.TotalAllocated = mi.InUse + mi.Mapped;
  s.TotalFree = mi.Free;
  s.FreeSmall = mi.FreeFastBins;
  s.FreeBig = mi.Free > mi.FreeFastBins ? mi.Free - mi.FreeFastBins : 0;
  s.Unused = mi.KeepCost;
  return s;
}

UnicodeString FormatHeapStatus(const THeapStatus& s) {
  UnicodeString r = u"Total Allocated: " + IntToStr(static_cast<Int64>(s.TotalAllocated)) + u"\r\n";
  r += u"Total Free: " + IntToStr(static_cast<Int64>(s.TotalFree)) + u"\r\n";
  r += u"Total Addr Space: " + IntToStr(static_cast<Int64>(s.TotalAddrSpace)) + u"\r\n";
  const std::pair<const char16_t*, UInt64> optional[] = {{u"Total Committed", s.TotalCommitted},
                                                         {u"Total Uncommitted", s.TotalUncommitted},
                                                         {u"Free Small", s.FreeSmall},
                                                         {u"Free Big", s.FreeBig},
                                                         {u"Unused", s.Unused},
                                                         {u"Overhead", s.Overhead},
                                                         {u"Heap Error Code", s.HeapErrorCode}};
  UnicodeString missing;
  for (auto& [label, value] : optional) {
    if (value != 0) {
      r += UnicodeString(label) + u": " + IntToStr(static_cast<Int64>(value)) + u"\r\n";
    } else {
      if (!missing.empty()) missing += u", ";
      missing += label;
    }
  }
  if (!missing.empty())
    return r + u"Not populated by this heap manager (omitted rather than reported as zero): " + missing;
  r.resize(r.size() - 2);
  return r;
}

UnicodeString DebugHeapStatus() {
  return FormatHeapStatus(GetHeapStatus());
}

void AlertMemoryPattern(const void* pattern, NativeInt patternLength, const void* block,
                        NativeInt blockLength) {
  if (!pattern || !block || patternLength <= 0 || blockLength < patternLength) return;
  const void* at =
      ::memmem(block, static_cast<size_t>(blockLength), pattern, static_cast<size_t>(patternLength));
  if (!at) return;
  const auto pos = static_cast<const Byte*>(at) - static_cast<const Byte*>(block);
  Log(u"Found Memory Pattern! @0x" + IntToHex(pos, 1));
}

namespace {
void SystemXInit() {
  Log(u"systemx init!!!!");
}
void SystemXFinal() {}
}  // namespace

void RegisterUnit_systemx() {
  gAppStartTime = LogNow();
  Init().RegisterProcs(u"systemx", &SystemXInit, &SystemXFinal, u"");
}

}  // namespace zp
