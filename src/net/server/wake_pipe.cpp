/*
 * Turns a wake-up into a readable byte on a socket pair, so a thread blocked in a poll can be
 * released by another.
 */
#include "net/server/wake_pipe.h"

#include "foundation/platform/sockets.h"

namespace zp {

TWakePipe::TWakePipe() {
  if (SockPair(FRead, FWrite) != 0) {
    FRead = -1;
    FWrite = -1;
    return;
  }
  SockSetNonBlocking(FRead, true);
  SockSetNonBlocking(FWrite, true);
}

TWakePipe::~TWakePipe() {
  if (FRead != -1) SockClose(FRead);
  if (FWrite != -1) SockClose(FWrite);
}

void TWakePipe::Wake() {
  if (FWrite == -1 || FArmed.exchange(true)) return;
  const Byte b = 1;
  SockSend(FWrite, &b, 1, sflDontWait);
}

void TWakePipe::Drain() {
  if (FRead == -1) return;
  Byte buf[64];
  while (SockRecv(FRead, buf, sizeof buf, sflDontWait) > 0) {
  }
  // Disarming comes after the reads. Done first, a new Wake's byte could be swallowed while the
  // flag stayed set, silencing later wakes.
  FArmed = false;
}

bool TWakePipe::WaitFor(LongInt ms) {
  if (FRead == -1) return false;
  TSockPollEntry e{FRead, spIn, 0};
  const bool woken = SockPoll(&e, 1, ms) > 0;
  if (woken) Drain();
  return woken;
}

}  // namespace zp
