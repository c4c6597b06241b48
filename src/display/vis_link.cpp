/*
 * Receives the player's datagrams on a pool thread, folds them into one locked state and answers
 * snapshots whose positions come from a clock per deck. The constructor starts the thread, whose
 * passes run Cycle: it opens the socket if there is none, greets when that is due, waits for a
 * datagram, checks the sender and passes the bytes to Handle. Handle, Snapshot and DebugLine share
 * the state and the clocks under FLock. An exception in a cycle ends the link for good, which
 * Stopped then reports.
 */
#include "display/vis_link.h"

#include <cmath>
#include <cstring>

#include "display/vis_settings.h"
#include "foundation/base/exceptions.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/platform/sockets.h"
#include "foundation/threads/thread_pool.h"
#include "video/link_protocol/link_packets.h"

namespace zp {

// ---- deck clock ----

void TDeckClock::Add(Double now, Double position, bool paused) {
  Valid = true;
  Last = position;
  if (paused) {
    // A pause empties the history, so time spent standing still never enters the rate; Predict
    // returns Last until play resumes.
    Paused = true;
    Count = 0;
    return;
  }
  if (Paused || Count == 0) {
    Paused = false;
    Count = 1;
    Times[0] = now;
    Positions[0] = position;
    return;
  }
  // More than 0.15 s off the prediction is taken as a jump, and the old samples would bend the
  // line. With Count at 0 the steps below store this sample at index 0.
  if (std::fabs(Predict(now) - position) > 0.15) Count = 0;
  LongInt i = 0;
  while (i < Count && Times[i] < now - 1.5) ++i;
  // Leaves at most 15 old samples, so the new one fits the 16 slots: with Count 16 and nothing
  // expired, i becomes 1 and slot 15 is free after the shift.
  if (Count - i >= 16) i = Count - 15;
  if (i > 0) {
    for (LongInt k = i; k < Count; ++k) {
      Times[k - i] = Times[k];
      Positions[k - i] = Positions[k];
    }
    Count -= i;
  }
  Times[Count] = now;
  Positions[Count] = position;
  ++Count;
}

// Slope from the oldest to the newest sample. Under half a second of history the jitter of arrival
// would outweigh it, so 1 is returned. Over 1 s, a move of 1.02 s gives 1.02, but 1.002 is within
// 0.003 of normal speed and counts as exactly 1.
Double TDeckClock::Rate() const {
  if (Count < 2) return 1;
  const Double span = Times[Count - 1] - Times[0];
  if (span < 0.5) return 1;
  Double r = (Positions[Count - 1] - Positions[0]) / span;
  if (r < 0.25) r = 0.25;
  if (r > 4) r = 4;
  if (std::fabs(r - 1) < 0.003) r = 1;
  return r;
}

// Carries each kept sample forward to now and takes the furthest result, because a datagram held
// up on the way puts its sample behind the others. At now 10.0 the samples (9.6, 5.60) and (9.9,
// 5.86) give 6.00 and 5.96, so the answer is 6.00.
Double TDeckClock::Predict(Double now) const {
  if (!Valid) return 0;
  if (Paused || Count == 0) return Last;
  const Double r = Rate();
  Double best = -1e30;
  for (LongInt i = 0; i < Count; ++i) {
    const Double p = Positions[i] + r * (now - Times[i]);
    if (p > best) best = p;
  }
  return best;
}

UnicodeString FileNameOf(const char* bytes, size_t size) {
  size_t n = 0;
  while (n < size && bytes[n] != 0) ++n;
  return UTF8ToString(std::string_view(bytes, n));
}

// ---- link ----

void TVisLinkThread::DoExecute() {
  TVisLink* l = Link.load();
  if (l == nullptr || StopRequested()) return;
  // Clearing the pointer makes any further pass return above without touching the link.
  if (!l->Cycle()) Link = nullptr;
}

TVisLink::TVisLink(UnicodeString host, LongInt port) : FHost(std::move(host)), FPort(port) {
  UnicodeString h = FHost;
  if (h.empty() || SameText(h, u"localhost")) h = u"127.0.0.1";
  FPlayerValid = SockParseIPv4(StringToUTF8(h), FPlayerAddr);
  FHost = h;
  // Larger than any UDP datagram over IPv4, so none is cut short. It must be sized before the
  // thread starts, since Cycle reads into it.
  FBuffer.resize(66000);
  auto* t = TPM()->NeedThread<TVisLinkThread>(nullptr);
  t->Link = this;
  t->Loop = true;
  t->SetName(u"ZeltoVis link");
  FThread = t;
  t->SetHasWork(true);
  t->Start();
}

// The thread is stopped and waited for before the socket closes, as a cycle may still be using it.
// A cycle with nothing to receive sits in its poll for up to 250 ms.
TVisLink::~TVisLink() {
  if (FThread) {
    FThread->Stop(false);
    FThread->SafeWaitFor(-1);
    FThread->Link = nullptr;
    if (TPM()) TPM()->NoNeedThread(FThread);
    FThread = nullptr;
  }
  if (FSocket >= 0) SockClose(FSocket);
}

void TVisLink::OpenSocket() {
  const int s = SockCreate(SockFamilyValue(sfInet), SockTypeValue(stDgramSock), 0);
  if (s < 0) throw Exception(u"no UDP socket (" + IntToStr(SockLastError()) + u")");
  TSocketAddress4 any{};
  if (SockBind4(s, any) != 0) {
    const int e = SockLastError();
    SockClose(s);
    throw Exception(u"cannot bind a UDP port (" + IntToStr(e) + u")");
  }
  // Stored only once the bind has succeeded; a failed socket is closed above, because the
  // destructor knows only FSocket.
  FSocket = s;
  SockSetOption(s, soReceiveBuffer, 1048576);
  int granted = 0;
  SockGetOption(s, soReceiveBuffer, granted);
  TSocketAddress4 local{};
  SockGetLocal4(s, local);
  FLocalPort = local.Port;
  Log(u"ZeltoVis: listening for ZeltoPlayer at " + FHost + u":" + IntToStr(FPort) + u" (receive buffer " +
      IntToStr(granted) + u" bytes)");
  if (!FPlayerValid) Log(u"ZeltoVis: " + FHost + u" is not a dotted IPv4 address; no greeting can reach it");
}

bool TVisLink::Cycle() {
  try {
    if (FSocket < 0) OpenSocket();
    const Double now = VisNow();
    // FLastHello starts at -10, so the first greeting is due even if the clock begins at 0.
    if (now - FLastHello >= 1) {
      if (FPlayerValid) {
        static const Byte hello[4] = {6, 6, 6, 0};
        TSocketAddress4 to{FPlayerAddr, Word(FPort)};
        SockSendTo4(FSocket, hello, 4, to, 0);
      }
      FLastHello = now;
    }
    TSockPollEntry p{FSocket, spIn, 0};
    // The limit of 250 ms brings the loop back for the greeting and for a stop request while
    // nothing arrives.
    if (SockPoll(&p, 1, 250) <= 0 || !(p.REvents & spIn)) return true;
    TSocketAddress4 from{};
    const NativeInt n = SockRecvFrom4(FSocket, FBuffer.data(), NativeInt(FBuffer.size()), from, sflDontWait);
    if (n <= 0) return true;
    if (!AcceptsFrom(from.AddrNet)) {
      ++Refused;
      return true;
    }
    ++Packets;
    Handle(reinterpret_cast<const Byte*>(FBuffer.data()), size_t(n), VisNow());
    // The screen waits for a change; this may be one.
    VisWake();
    return true;
  } catch (const std::exception& e) {
    Log(u"ZeltoVis: the link to ZeltoPlayer stopped: " + ExceptionText(e));
    FStopped = true;
    return false;
  }
}

void TVisLink::Handle(const Byte* buffer, size_t length, Double now) {
  if (length < 17) return;
  std::lock_guard<std::mutex> g(FLock);
  // Any datagram that reaches this point keeps the link connected, even one of an unknown kind or
  // a sync dropped below.
  FLastPacketTime = now;
  const Byte kind = buffer[16];
  if (kind == VSyncKindSync && length >= sizeof(TVideoSyncPacket)) {
    const Byte s = buffer[17];
    if (s < 8) {
      // A sync overtaken on the network by a newer one of the same deck is dropped whole: its
      // position would pull the clock back. A much lower number, or one after a second without
      // a sync of that deck, is a player that started again.
      Int64 sequence;
      std::memcpy(&sequence, buffer, 8);
      const Int64 newest = FSyncSequence[s];
      // With 5000 as the newest, 4990 within the second is dropped, and so is a second 5000.
      // Number 3 after 500000 passes, as the gap is not below 100000.
      if (newest > 0 && sequence <= newest && newest - sequence < 100000 && now - FSyncTime[s] < 1.0) return;
      FSyncSequence[s] = sequence;
      FSyncTime[s] = now;
    }
    FState.ActiveDeck = buffer[18];
    FState.ScreenMode = buffer[19];
    const char* name = reinterpret_cast<const char*>(buffer + 36);
    if (s >= VSyncFirstAnnounceSlot && s <= VSyncLastAnnounceSlot) {
      UnicodeString text = FileNameOf(name, VSyncNameField);
      UnicodeString& slot = FState.Announce[s - VSyncFirstAnnounceSlot];
      // The revision moves only for a text that differs, so repeated syncs give its readers no
      // work.
      if (text != slot) {
        slot = std::move(text);
        ++FState.AnnounceRevision;
      }
    } else if (s < 8) {
      TVisDeck& d = FState.Decks[s];
      const bool paused = (buffer[32] & 1) != 0;
      d.Seen = true;
      d.FileName = FileNameOf(name, VSyncNameField);
      d.Fader = buffer[22];
      d.Paused = paused;
      d.FillIn = (buffer[32] & 16) != 0;
      Single pos;
      // Copied bytewise because offset 23 is not aligned for a Single.
      std::memcpy(&pos, buffer + 23, 4);
      FClocks[s].Add(now, pos, paused);
    }
  } else if (kind == VSyncKindAudioInfo && length >= sizeof(TVideoAudioInfoPacket)) {
    FState.ActiveDeck = buffer[18];
    const Byte s = buffer[17];
    if (s < 8) {
      TVisDeck& d = FState.Decks[s];
      d.LeftLevel = buffer[20];
      d.RightLevel = buffer[21];
      d.TriggerCounter = buffer[19];
      std::memcpy(&d.PrimaryHue, buffer + 22, 4);
      std::memcpy(&d.SecondaryHue, buffer + 26, 4);
    }
  }
}

// Works on a copy, so the caller can use it without the lock. The link counts as connected for 3 s
// after the last datagram. A now ahead of the present gives the positions for that later moment.
TVisState TVisLink::Snapshot(Double now) {
  std::lock_guard<std::mutex> g(FLock);
  TVisState s = FState;
  s.Connected = FLastPacketTime > 0 && now - FLastPacketTime < 3;
  for (size_t i = 0; i < 8; ++i)
    if (s.Decks[i].Seen) s.Decks[i].Position = FClocks[i].Predict(now);
  return s;
}

UnicodeString TVisLink::DebugLine(LongInt deck) {
  if (deck < 0 || deck > 7) return {};
  std::lock_guard<std::mutex> g(FLock);
  const TDeckClock& c = FClocks[size_t(deck)];
  return VisFormat("samples=%d rate=%.4f paused=%d", c.Count, c.Rate(), c.Paused ? 1 : 0);
}

}  // namespace zp
