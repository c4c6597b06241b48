// Facts about the host, the process and the wall clock, read from the operating system: host name,
// processor count, process id, random bytes, terminal size, time of day and the local zone's offset,
// the allocator's counters and the immediate exit.
#pragma once

#include <string>

#include "foundation/base/types.h"

namespace zp {

// The node name uname reports; false when it cannot be read.
bool GetHostNodeName(std::string& name);
// The processors this process may run on (its affinity mask; the online count when the mask cannot be
// read); 0 or less when the system does not say. Read once and kept: a changed mask or a processor
// brought online counts after RefreshOnlineProcessorCount.
Int64 GetOnlineProcessorCount();
// Reads the count again from the system, keeps it and returns it.
Int64 RefreshOnlineProcessorCount();
// The processor the calling thread runs on at this moment, or -1 when the system does not tell.
int GetCurrentProcessorNumber();
// Moves the calling thread, when it runs on processor cpu, to another processor it may use: its
// processor set without cpu, then the set as it was (which leaves it where it went). False when it was
// not on cpu, may use no other processor, or the set cannot be changed.
bool MoveThreadOffProcessor(int cpu);
// The id of the running process.
Int64 GetCurrentProcessID();
// Fills count bytes from the kernel's random source (getrandom), retrying until all have arrived.
void GetRandomBytes(void* buffer, size_t count);
// Columns and rows of the terminal on descriptor fd; false when fd is no terminal or its width is 0.
bool GetTerminalSize(int fd, NativeInt& columns, NativeInt& rows);
// The wall clock: seconds and microseconds since 1970-01-01 00:00 UTC (gettimeofday).
void GetTimeOfDay(Int64& seconds, Int64& microseconds);
// The local zone's offset east of UTC in seconds at the given Unix time (localtime_r); 0 when unknown.
Int64 LocalUTCOffset(Int64 unixSeconds);

// The C allocator's counters (mallinfo2), in bytes.
struct TAllocatorCounters {
  UInt64 Arena = 0, Mapped = 0, InUse = 0, Free = 0, FreeFastBins = 0, KeepCost = 0;
};
TAllocatorCounters GetAllocatorCounters();

// Zeroed pages straight from the system (an anonymous private mapping, reserved without swap): a page
// takes memory only once it is written. Not heap memory, so leak checkers neither track nor scan it;
// meant for large tables that hold no pointers. Null when the system refuses.
void* MapZeroedPages(size_t bytes);
// Gives back pages MapZeroedPages made (the same size).
void UnmapPages(void* pages, size_t bytes);

// Ends the process at once with code, without exit handlers or static destructors (_exit).
[[noreturn]] void ExitProcessNow(int code);

}  // namespace zp
