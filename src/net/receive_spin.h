// A short, bounded busy wait for bytes that are about to arrive on a socket.
//
// A thread blocked in a receive (or a poll) is woken when the bytes come, and on a machine whose idle
// processors sleep deeply (a virtual machine's halted processor most of all) that wake-up alone takes
// tens of microseconds: on loopback more than the whole exchange of a small request and its answer.
// A read that expects its bytes soon (a client awaiting the answer to the request it just sent, a
// server's handler waiting for the next request right after it answered) first tries the non-blocking
// receive for up to ReceiveSpinMicros, offering the processor to any other ready thread between the
// tries, and only then blocks as before. The bytes, their order and the calls' results do not change; the
// spin only decides whether the thread is already running when they come.
//
// A spin on the only processor the process may use holds back the very peer it waits for, so there it
// never spins (the count is the process's affinity mask, read once; see GetOnlineProcessorCount).
#pragma once

#include "foundation/base/types.h"

namespace zp {

// The longest busy wait of one read before it blocks, in microseconds.
inline constexpr Int64 ReceiveSpinMicros = 50;
// Only a wait that starts within SpinBusyMs of the previous wait's start on the same socket spins:
// its peer answers requests one after the other and is likely still running. A connection quiet
// between requests (many idle connections of a server, a client between its bursts) blocks at once.
inline constexpr Int64 SpinBusyMs = 1;

// What one reader knows of its socket's waits: when the last one started (ticker milliseconds, -1
// before the first). One reader at a time.
struct TSpinHistory {
  Int64 LastWait = -1;
};

// True when this process may spin at all: it may run on two processors or more.
bool ReceiveSpinAllowed();

// The waits of this process so far that found nothing at their first try and went on trying.
Int64 ReceiveSpins();

// Tries SockRecv(fd, buffer, length, flags | sflDontWait) until it brings bytes, the end of the stream
// or an error, or ReceiveSpinMicros pass, and returns the last try's result: -1 with a would-block
// error in SockLastError when nothing came. It tries once only without ReceiveSpinAllowed or on a quiet
// socket (see SpinBusyMs).
NativeInt SpinReceive(int fd, void* buffer, NativeInt length, TSpinHistory& history, int flags = 0);

// The same wait without receiving: true as soon as a zero-time poll finds fd readable (bytes, the end
// of the stream or an error), false when ReceiveSpinMicros passed without that; one poll only as
// SpinReceive tries once.
bool SpinUntilReadable(int fd, TSpinHistory& history);

}  // namespace zp
