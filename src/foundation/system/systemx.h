// Process-level services: processor counts, lock-guarded counters, process
// facts (some of them fixed answers on this platform), the heap report and the orderly halt.
#pragma once

#include <bitset>
#include <vector>

#include "foundation/base/object.h"
#include "foundation/base/types.h"
#include "foundation/platform/critical_section.h"

namespace zp {

// Add or subtract 1 under the process-wide counter lock; return the new value.
LongInt InterlockedIncrement(LongInt& i);
LongInt InterlockedDecrement(LongInt& i);

NativeInt GetCurrentProcessID_XPlatform();
bool IsThreadTerminated();

// Processor counts: the count the thread library reports, or 1 when it is 0 or less or above 65536.
LongInt GetNumberOfLogicalProcessors();
LongInt GetNumberOfPhysicalProcessors();
NativeInt GetEnabledCPUCount();
LongInt GetCPUCount();
LongInt GetCPUThreadCount();
LongInt XGetProcessorCount();
// Test seam: replaces the reported processor count (nullptr = the platform's).
using TProcessorCountHook = Int64 (*)();
void SetProcessorCountHook(TProcessorCountHook hook);

// Fixed answers on this platform.
Int64 GetPhysicalMemory();
bool IsRunningInVM();
bool IsDebuggerAttached();
void Elevate();
void Beep(LongInt frequency, LongInt duration);
void SysBeep(NativeInt frequency, NativeInt duration);
void Beep(LongInt frequency, LongInt duration, LongInt volume, LongInt channel);
void BeepArray(const std::vector<LongInt>& frequencies, const std::vector<LongInt>& durations, LongInt volume,
               LongInt channel);
void BeepChord(const std::vector<LongInt>& frequencies, LongInt duration, LongInt volume, LongInt channel);
LongInt GetIntervalFrequency(LongInt base, LongInt interval);
void AssertGUIThread();
void AssertBGThread();

// The process's running time in days since the unit recorded its start.
TDateTime UpTime();
TDateTime GetAppStartTime();
// The operating system's code of the last error on the calling thread (errno).
LongWord GetLastError();

// Keyboard modifier state outside a window: none is known here, so the set is always empty.
enum TShiftStateItem : Byte { ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble };
using TShiftState = std::bitset<7>;
TShiftState GetKeyboardShiftState();

// The host name from uname; empty when the call fails.
UnicodeString GetMacName();
UnicodeString GetComputerName();

// Logs "HALT! **** Reason: " + reason, shuts the units down and ends the process with exit status 1.
[[noreturn]] void HaltEx(UnicodeStringView reason);
// Raises ENotImplemented "not implemented:" + what ("not implemented" for an empty what).
[[noreturn]] void NotImplemented(UnicodeStringView what = u"");

// The heap manager's counters.
struct THeapStatus {
  UInt64 TotalAddrSpace = 0, TotalUncommitted = 0, TotalCommitted = 0, TotalAllocated = 0, TotalFree = 0,
         FreeSmall = 0, FreeBig = 0, Unused = 0, Overhead = 0, HeapErrorCode = 0;
};
THeapStatus GetHeapStatus();
UnicodeString FormatHeapStatus(const THeapStatus& s);
UnicodeString DebugHeapStatus();

// Logs "Found Memory Pattern! @0x<position>" when the pattern occurs in the block.
void AlertMemoryPattern(const void* pattern, NativeInt patternLength, const void* block,
                        NativeInt blockLength);

// Frees every item in order, then clears the list.
template <class T>
void FreeListContents(std::vector<T*>& list) {
  for (T* item : list) FreeObject(item);
  list.clear();
}
template <class T>
void FreeAndNilX(T*& obj) {
  FreeAndNil(obj);
}

// Registers the "systemx" unit: it records the start time; its start logs "systemx init!!!!". (The GUI
// thread's id is kept by the GUI queue.)
void RegisterUnit_systemx();

}  // namespace zp
