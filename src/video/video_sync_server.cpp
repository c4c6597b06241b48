/*
 * Feeds the screens of the display link: a screen makes itself known with a greeting datagram and
 * is then sent deck positions, audio levels and screen texts over UDP. The listener thread turns
 * greetings into entries of FPeers and passes on what they ask or report. The pacing thread reads
 * the decks through FSource, builds datagrams and sends each one to every entry. The two threads
 * meet at FLock, which is recursive because HandleIncomingPacket calls ExpirePeers with it held.
 * Init creates what the threads use before starting them, and Detach waits for both before closing
 * it.
 */
#include "video/video_sync_server.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/config/app_params.h"
#include "foundation/strings/date_calc.h"
#include "foundation/system/debug_log.h"
#include "foundation/platform/sockets.h"
#include "foundation/strings/encoding.h"
#include "foundation/threads/thread_pool.h"
#include "video/lighting_link.h"

namespace zp {

std::atomic<TVideoSyncServer*> VSync{nullptr};

namespace {

UnicodeString Fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return UTF8ToString(buf);
}

UnicodeString PeerText(LongWord addrNet, Word port) {
  return UTF8ToString(SockFormatIPv4(addrNet)) + u":" + IntToStr(port);
}

// The local time of day as "hh:nn:ss.zzz".
std::string FormatClockTime() {
  const datecalc::TDateParts p = datecalc::DecodeDateTime(LogNow());
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02u:%02u:%02u.%03u", p.hour, p.minute, p.second, p.msec);
  return buf;
}

}  // namespace

// strtol skips leading blanks but stops at the first character that is no digit, so " 921" is
// taken while "921 " and "921x" give the default. A number too large for long comes back as the
// largest long and fails the range test.
Word VSyncPortFromEnvironment() {
  const char* text = std::getenv("ZELTO_VSYNC_PORT");
  if (text == nullptr || *text == 0) return VSyncDefaultPort;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != 0 || v < 1 || v > 65535) return VSyncDefaultPort;
  return static_cast<Word>(v);
}

// The invitation is tested before the hiding flags, so an empty position reads as free even when
// names are hidden. HideComingUp spares position 0: the current performer stays readable while
// positions 1 and up turn into question marks.
UnicodeString PerformerLine(const TLinkRotation& r, size_t position) {
  if (position >= r.Performers.size() || r.Performers[position].KeptLast) return u"Maybe You! Sign Up!";
  const TLinkPerformer& p = r.Performers[position];
  if (r.HidePerforming || (r.HideComingUp && position != 0) || (r.HideNoSong && !p.HasSongs))
    return u"????????";
  UnicodeString line = p.ShortName;
  if (r.FlagSingers) {
    if (!p.HasSongs)
      line += u" *no song*";
    else if (p.IsNew)
      line += u" *new*";
  }
  return line;
}

UnicodeString NoVideoAnnounce(const UnicodeString& setting) {
  const bool info = setting.size() == 4 && SameText(setting, u"info");
  return info ? u"novideo=info" : u"novideo=visual";
}

// Only the text is encoded; the host goes in as it stands and must already be fit for an address.
UnicodeString QRAddress(const UnicodeString& host, const UnicodeString& text) {
  return u"https://" + host + u"/qr.jpg?size=512&text=" + UTF8ToString(UrlEncode(text));
}

// The cap at 255 comes before the fader, so a boosted deck still fades from full scale. With
// amplitude 0.9, boost 2 and fader 0.5, 459 is capped to 255 and the result is 128; without the
// first cap it would be 230. The last clamp keeps a negative value or a fader above 1 from
// wrapping in the byte.
Byte AudioLevelByte(double amplitude, double boost, double fader) {
  const double scaled = std::min(255.0, static_cast<double>(Round(amplitude * boost * 255.0)));
  const double v = static_cast<double>(Round(scaled * fader));
  return static_cast<Byte>(std::clamp(v, 0.0, 255.0));
}

// Reads LastOffset and LastLength but does not write them: the caller must record each answer, or
// the next request is judged against an old one. After offset 64000 with length 32000, a request
// for 96000 is in order, one for 64000 is a repeat, and any other drops the size to the minimum.
Int64 AdaptChunkSize(TLinkServeState& s, Int64 offset) {
  const Int64 last = s.LastOffset->load();
  if (offset == last) {
    if (s.Repeats->fetch_add(1) + 1 >= 2) {
      *s.ChunkSize = std::max<Int64>(VSyncMinChunkData, s.ChunkSize->load() - 1000);
      *s.Repeats = 0;
    }
    *s.InOrderStreak = 0;
  } else if (last >= 0 && offset == last + s.LastLength->load()) {
    // Both counters start again after a change of size, so growing from 32000 to 34000 takes
    // twenty requests in order, with no repeat or skip among them.
    if (s.InOrderStreak->fetch_add(1) + 1 >= 10) {
      *s.ChunkSize = std::min<Int64>(VSyncMaxChunkData, s.ChunkSize->load() + 1000);
      *s.InOrderStreak = 0;
    }
    *s.Repeats = 0;
  } else {
    *s.ChunkSize = VSyncMinChunkData;
    *s.InOrderStreak = 0;
    *s.Repeats = 0;
  }
  return s.ChunkSize->load();
}

// ---- threads ----

void TUDPFrameTimer::DoExecute() {
  TVideoSyncServer* s = Server.load();
  if (s == nullptr || StopRequested()) return;
  try {
    s->PacingCycle();
  } catch (const std::exception&) {
    // A failed send pass ends this cycle only; the next one runs as usual.
  }
  // A plain sleep: the wait is real time whatever the ticker reads.
  zp::Sleep(TVideoSyncServer::PacingMs);
}

void TVideoLinkListener::DoExecute() {
  // Server and Socket are loaded once and used from the local copies for the whole call.
  TVideoSyncServer* s = Server.load();
  const int h = Socket.load();
  if (s == nullptr || h < 0 || StopRequested()) return;
  TSockPollEntry p{h, spIn, 0};
  // The wait ends after 200 ms without traffic, so a stop request is noticed at the next call even
  // when no screen is sending.
  if (SockPoll(&p, 1, 200) <= 0 || !(p.REvents & spIn)) return;
  FBuffer.resize(65536);
  TSocketAddress4 from{};
  // Readiness from the poll does not promise a datagram, since the system may still discard it;
  // without sflDontWait the thread could then block here and miss a stop.
  const NativeInt n = SockRecvFrom4(h, FBuffer.data(), 65536, from, sflDontWait | sflTrunc);
  if (n < 0 || n > 65536) return;
  try {
    s->HandleIncomingPacket(FBuffer.data(), n, from.AddrNet, from.Port);
  } catch (const std::exception& e) {
    Log(u"VSYNC: packet from " + PeerText(from.AddrNet, from.Port) + u" failed: " + ExceptionText(e));
  }
}

// ---- server ----

TVideoSyncServer::TVideoSyncServer(IVideoLinkSource* source, Word port, UnicodeString bindAddress,
                                   std::function<int(int)> random)
    : FSource(source),
      RandomBelow(std::move(random)),
      FRequestedPort(port),
      FBindAddress(std::move(bindAddress)) {
  // std::function needs a callable that can be copied, so the generator and its mutex are held by
  // shared pointers and all copies draw from one sequence. The bounds are inclusive, 0 to n - 1,
  // so n must be at least 1.
  if (RandomBelow) return;
  auto gen = std::make_shared<std::mt19937>(std::random_device{}());
  auto genLock = std::make_shared<std::mutex>();
  RandomBelow = [gen, genLock](int n) {
    std::lock_guard<std::mutex> g(*genLock);
    return static_cast<int>(std::uniform_int_distribution<int>(0, n - 1)(*gen));
  };
}

// Defined here because the header only declares TLightingLink, and the unique_ptr needs the
// complete type to delete it.
TVideoSyncServer::~TVideoSyncServer() = default;

void TVideoSyncServer::Init() {
  TSharedObject::Init();
  Log(u"VSYNC: TVideoSyncServer.Create begin");
  // Made before the pacing thread starts, because the audio pass calls it without a null test.
  FLighting = std::make_unique<TLightingLink>(FSource);
  try {
    // A failure here is not final: each sync and text datagram activates the sender again before
    // it is sent.
    FSender.SetActive(true);
  } catch (const std::exception& e) {
    Log(u"VSYNC: sender " + ExceptionText(e));
  }
  // The listener: one binding, broadcast reception on; a failed bind leaves the server sending to nobody.
  TSocketAddress4 local{};
  local.Port = FRequestedPort;
  const int s = SockCreate(SockFamilyValue(sfInet), SockTypeValue(stDgramSock), 0);
  bool bound = false;
  if (s >= 0 && SockParseIPv4Strict(StringToUTF8(FBindAddress), local.AddrNet)) {
    SockSetOption(s, soBroadcast, 1);
    bound = SockBind4(s, local) == 0;
  }
  if (!bound) {
    Log(u"VSYNC: udpVideoList.Active := true RAISED EVideoSyncSocketError: cannot bind " + FBindAddress +
        u":" + IntToStr(FRequestedPort));
    if (s >= 0) SockClose(s);
  } else {
    // The port is read back from the socket because a requested port of 0 lets the system choose
    // one.
    TSocketAddress4 got{};
    SockGetLocal4(s, got);
    FBoundPort = got.Port;
    auto* l = TPM()->NeedThread<TVideoLinkListener>(this);
    // Server and Socket are set before Start, since DoExecute returns without work while either is
    // unset.
    l->Server = this;
    l->Socket = s;
    l->Loop = true;
    l->SetName(u"VSYNC listener :" + IntToStr(got.Port));
    FListener = l;
    l->SetHasWork(true);
    l->Start();
    Log(u"VSYNC: udpVideoList bound to " + FBindAddress + u":" + IntToStr(got.Port) +
        u" (BroadcastEnabled=true, ThreadedEvent=true)");
  }
  auto* t = TPM()->NeedThread<TUDPFrameTimer>(this);
  t->Server = this;
  t->Loop = true;
  t->SetName(u"VSYNC pacing");
  FTimer = t;
  t->SetHasWork(true);
  t->Start();
  Log(u"VSYNC: TVideoSyncServer.Create done; UDPFrameTimer + incomingUDP started");
}

// FLock must not be held by the caller: a thread in the middle of a cycle needs it to finish, and
// the waits below would then never end.
void TVideoSyncServer::Detach() {
  if (Detached) return;
  if (FListener) {
    TVideoLinkListener* l = FListener;
    FListener = nullptr;
    l->Stop(false);
    l->SafeWaitFor(-1);
    l->Server = nullptr;
    // Closed only after the wait. Earlier, the listener could still be polling a descriptor number
    // that the system had already given to another socket. The exchange leaves -1 behind, so the
    // descriptor is closed once.
    const int s = l->Socket.exchange(-1);
    if (s >= 0) SockClose(s);
    if (TPM()) TPM()->NoNeedThread(l);
  }
  if (FTimer) {
    TUDPFrameTimer* t = FTimer;
    FTimer = nullptr;
    t->Stop(false);
    t->SafeWaitFor(-1);
    t->Server = nullptr;
    if (TPM()) TPM()->NoNeedThread(t);
  }
  // Both threads have ended by now, so no send or lighting call can be under way.
  FSender.SetActive(false);
  if (FLighting) FLighting->Disconnect();
  FBoundPort = 0;
  TSharedObject::Detach();
}

// Sync, text and audio datagrams all draw on this one counter, so the numbers a screen sees for
// one kind have gaps. The first number given out is 1.
Int64 TVideoSyncServer::NextSequenceNumber() {
  std::lock_guard<std::recursive_mutex> g(FLock);
  return ++FSequence;
}

// Returns a copy, so the caller can walk it without the lock while the threads change the list.
std::vector<TVideoServerInfo> TVideoSyncServer::Peers() const {
  std::lock_guard<std::recursive_mutex> g(FLock);
  return FPeers;
}

void TVideoSyncServer::ExpirePeers(Int64 now) {
  std::lock_guard<std::recursive_mutex> g(FLock);
  // Walks from the end, so that erasing an entry does not shift those still to be looked at. A
  // peer silent for exactly 120000 ms stays.
  for (size_t i = FPeers.size(); i-- > 0;) {
    if (now - FPeers[i].LastSeen > PeerTimeoutMs) {
      Log(u"VSYNC dropped silent screen " + PeerText(FPeers[i].AddrNet, static_cast<Word>(FPeers[i].Port)) +
          u" peers=" + IntToStr(static_cast<Int64>(FPeers.size() - 1)));
      FPeers.erase(FPeers.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
}

void TVideoSyncServer::HandleIncomingPacket(const Byte* data, NativeInt length, LongWord addrNet, Word port) {
  const size_t len = static_cast<size_t>(length);
  switch (ClassifyGreeting(data, len)) {
    case lgDropShort:
      Log(u"VSYNC: drop short packet from " + PeerText(addrNet, port) + u" len=" + IntToStr(length));
      return;
    case lgDropBadMagic:
      Log(u"VSYNC: drop bad-magic from " + PeerText(addrNet, port) + u" head=" + IntToStr(data[0]) + u"," +
          IntToStr(data[1]) + u"," + IntToStr(data[2]) + u" (expected 6,6,6)");
      return;
    case lgDropTruncated:
      Log(u"VSYNC: drop truncated payload from " + PeerText(addrNet, port));
      return;
    default:
      break;
  }
  const Int64 now = GetTicker();
  {
    // The lock covers the peer list only and is released before the request is handled, so the
    // pacing thread is not held up by it from here.
    std::lock_guard<std::recursive_mutex> g(FLock);
    // Address and port together identify a peer: two screens on one machine with different ports
    // are two entries.
    auto it = std::find_if(FPeers.begin(), FPeers.end(),
                           [&](const TVideoServerInfo& p) { return p.AddrNet == addrNet && p.Port == port; });
    if (it == FPeers.end()) {
      // Makes room before the new entry is added, so the list never exceeds MaxPeers. An evicted
      // screen is entered again as new at its next greeting.
      if (FPeers.size() >= MaxPeers) {
        auto oldest = std::min_element(FPeers.begin(), FPeers.end(),
                                       [](const auto& a, const auto& b) { return a.LastSeen < b.LastSeen; });
        Log(u"VSYNC dropped screen " + PeerText(oldest->AddrNet, static_cast<Word>(oldest->Port)) +
            u" (peer list full)");
        FPeers.erase(oldest);
      }
      TVideoServerInfo p;
      p.Address = UTF8ToString(SockFormatIPv4(addrNet));
      p.Port = port;
      p.AddrNet = addrNet;
      p.LastSeen = now;
      // A new peer starts with a full allowance, so its first chunk requests need not wait for a
      // refill.
      p.ChunkAllowance = ChunkBurstBytes;
      p.AllowanceTick = now;
      FPeers.push_back(p);
      Log(u"VSYNC discovered screen " + PeerText(addrNet, port) + u" peers=" +
          IntToStr(static_cast<Int64>(FPeers.size())));
      // Only a flag is set here; the next sync pass sends the full set of texts from the pacing
      // thread.
      FAnnounceAll = true;
    } else {
      it->LastSeen = now;
    }
    ExpirePeers(now);
  }
  if (len >= 4 && data[3] == VSyncHelloAnimation)
    HandleAnimationStatus(data, length);
  else if (len >= 4 && data[3] == VSyncHelloFileRequest)
    HandleTrackFileRequest(data, length, addrNet, port);
}

void TVideoSyncServer::HandleAnimationStatus(const Byte* data, NativeInt length) {
  TsrvPacket_ReportAnimationStatus st;
  // A record that cannot be read leaves the source's times as they were. Otherwise the latest
  // report counts, whichever screen sent it.
  if (!ReadLinkRecord(data, static_cast<size_t>(length), st)) return;
  FSource->SetAnimationTimeRemaining(st.TimeRemaining);
  FSource->SetTotalAnimationTime(st.TotalTime);
}

// FLastHeartbeat and FLastSyncPass are used without a lock, so cycles must not overlap. A pass
// falls on the first cycle at least 200 ms after the last: with 16 ms waits alone that is the
// thirteenth, at 208 ms.
void TVideoSyncServer::PacingCycle() {
  const Int64 now = GetTicker();
  // The server's heartbeat line, every 5 s: the debug level's.
  if (now - FLastHeartbeat >= 5000 && LogDebugOn()) {
    FLastHeartbeat = now;
    Log(u"VSYNC HB: slVideoList count=" + IntToStr(static_cast<Int64>(Peers().size())) + u" packetssent=" +
        IntToStr(FPacketsBuilt.load()));
  }
  ExpirePeers(now);
  if (now - FLastSyncPass >= SyncIntervalMs) {
    for (int d = 0; d < 4; ++d) SendVideoSync(d);
    FLastSyncPass = now;
  } else {
    for (int d = 0; d < 4; ++d) SendVideoAudioInfoSync(d);
    for (int d = 0; d < 4; ++d) SendVideoSyncIfJumped(d);
  }
  ++FPacingCycles;
}

// Walks FPeers directly, so the list must not change during the sends; that is why the caller
// holds the lock.
void TVideoSyncServer::SendToAllPeers(const void* data, Int64 length) {
  for (const TVideoServerInfo& p : FPeers) {
    try {
      FSender.SendTo(data, length, p.AddrNet, p.Port == 0 ? Word(919) : static_cast<Word>(p.Port));
    } catch (const std::exception&) {
      // One peer's failure does not stop the others.
    }
  }
}

void TVideoSyncServer::SendVideoSync(int deck) {
  // The exchange lets the first deck of a pass take the flag, so the full set goes out once and
  // not four times. A screen that arrives during the sending sets it again for a later call.
  if (FAnnounceAll.exchange(false)) {
    SendVideoAnnounce();
    SendEventAnnounce();
    SendPerformerAnnounce(true);
  }
  // Repeats the texts at random, since a lost datagram is not resent. Values 81 to 99 pass, 19 in
  // 100, and with four decks every 200 ms that is nearly four a second. The event texts, at 99 in
  // 10000, come about every five seconds.
  if (RandomBelow(100) > 80) SendVideoAnnounce();
  if (RandomBelow(10000) > 9900) SendEventAnnounce();
  SendPerformerAnnounce(false);

  std::lock_guard<std::recursive_mutex> g(FLock);
  BuildAndSendSync(deck, false);
}

// Say the last sync said 10.0 at tick 1000 while playing. At 1016 the prediction is 10.016; a deck
// reporting 42.0 has jumped and is sent. At 1032 it reports 42.016, which fits, but the one repeat
// is due and goes out. At 1048 nothing is sent.
bool TVideoSyncServer::SendVideoSyncIfJumped(int deck) {
  std::lock_guard<std::recursive_mutex> g(FLock);
  return BuildAndSendSync(deck, true);
}

bool TVideoSyncServer::BuildAndSendSync(int deck, bool jumpOnly) {
  const Int64 now = GetTicker();
  TLinkDeckSync st;
  // What the datagram carries of the deck: flags, position (with the link's offsets) and file name.
  Byte flags = 0;
  double position = 0;
  std::string file;
  // Called once per datagram, at a different point in each mode: before anything is counted when
  // looking for a jump, after the header is filled in a pass.
  auto read = [&] {
    if (!FSource->TryReadDeckSync(deck, st)) return false;
    flags = st.Playing ? 0 : VSyncFlagNotPlaying;
    if (FSource->Hurrying()) flags |= VSyncFlagHurrying;
    // The offsets are part of the position that is compared with the last sync, so changing one by
    // more than JumpSeconds counts as a jump even if the deck played on evenly.
    position = st.CurrentTime + FSource->VideoSyncOffset() + FSource->NetAudioCompensation() +
               FSource->OutputBufferCompensation();
    if (st.UsesStandIn) {
      flags |= VSyncFlagStandIn;
      position += st.StandInOffset;
    }
    file = StringToUTF8(st.ScreenFile);
    if (file.size() >= VSyncNameField) file.resize(VSyncNameField - 1);  // as the name field keeps it
    return true;
  };
  // Between passes a busy deck is looked at again on the next cycle; a steady one sends nothing.
  if (jumpOnly && (!read() || !FLastSent[deck].TakeBetweenPasses(now, position, st.Playing, file)))
    return false;
  ++FPacketsBuilt;
  auto pk = ZeroLinkRecord<TVideoSyncPacket>();
  pk.Header.Kind = VSyncKindSync;
  pk.Header.Sequence = ++FSequence;
  // Needs Kind and Sequence in place. The fields outside the header are filled in afterwards, so
  // the checksum does not reflect them.
  pk.Header.SetChecksum();
  pk.Deck = static_cast<Byte>(deck);
  pk.ActiveDeck = static_cast<Byte>(FSource->ActiveDeck());
  pk.ScreenMode = FScreenMode.load();
  if (!jumpOnly && !read()) return false;  // busy: nothing this pass, the sequence number is spent
  if (jumpOnly) ++FJumpSyncs;
  pk.Track.Flags = flags;
  pk.Track.Position = static_cast<Single>(position);
  // Clamped before the cast: a fader of 1.2 gives 306, which would wrap to 50 in a byte.
  pk.Track.Fader = static_cast<Byte>(std::clamp<Int64>(Round(st.Fader * 255.0), 0, 255));
  pk.Track.SetFileName(file);
  // Clears a repeat still due, as this datagram already carries the news. The jump path has been
  // noted by TakeBetweenPasses.
  if (!jumpOnly) FLastSent[deck].NotePass(now, position, st.Playing, file);
  FSender.SetActive(true);
  LogDeckLine(deck, position, st.Playing);
  SendToAllPeers(&pk, sizeof pk);
  return true;
}

void TVideoSyncServer::LogDeckLine(int deck, double position, bool playing) {
  // A line a second per deck: the debug level's.
  if (!LogDebugOn()) return;
  const UInt64 now = static_cast<UInt64>(GetTicker());
  const UInt64 last = FLastDeckLog[deck].load();
  if (last != 0 && now - last < 1000) return;
  // 0 stands for "never logged", so a ticker that reads 0 is stored as 1.
  FLastDeckLog[deck] = now == 0 ? 1 : now;
  TLinkOutputClock clock = FSource->OutputClock();
  Log(u"[VSYNC] " + UTF8ToString(FormatClockTime()) + u" track=" + IntToStr(deck) + u" sent=" +
      Fixed(position, 3) + u" active=" + IntToStr(FSource->ActiveDeck()) + u" playing=" +
      (playing ? u"1" : u"0") + u" videosync=" + Fixed(FSource->VideoSyncOffset(), 3) + u" net=" +
      Fixed(FSource->NetAudioCompensation(), 3) + u" ring=" + Fixed(FSource->OutputBufferCompensation(), 3) +
      u" lead_ms=" + Fixed(clock.LeadMs, 1) + u" remote=" + (clock.Remote ? u"1" : u"0") + u" clk=" +
      Fixed(clock.Clock, 4));
}

void TVideoSyncServer::SendVideoAudioInfoSync(int deck) {
  std::lock_guard<std::recursive_mutex> g(FLock);
  auto pk = ZeroLinkRecord<TVideoAudioInfoPacket>();
  pk.Header.Kind = VSyncKindAudioInfo;
  pk.Deck = static_cast<Byte>(deck);
  const Int64 active = FSource->ActiveDeck();
  pk.ActiveDeck = static_cast<Byte>(active);
  TLinkDeckAudio a;
  // Leaves before a sequence number is taken, so unlike in a sync pass a busy deck costs none.
  if (!FSource->TryReadDeckAudio(deck, a)) return;  // the deck is being loaded: nothing this pass
  // A deck without data is still sent, with levels, hues and character left at zero.
  if (a.HasData) {
    pk.Left = AudioLevelByte(a.LeftAmplitude, a.Boost, a.Fader);
    pk.Right = AudioLevelByte(a.RightAmplitude, a.Boost, a.Fader);
    // Only the low byte travels: a count of 257 arrives as 1.
    pk.Trigger = static_cast<Byte>(a.TriggerCount & 0xFF);
    pk.Hue1 = a.Hue1;
    pk.Hue2 = a.Hue2;
    pk.Character = static_cast<Byte>(a.Character & 0xFF);
    if (deck == active && a.Position >= 0) {
      try {
        // Runs with FLock held, so a slow lighting call also keeps the listener from registering
        // greetings. An exception is logged and the datagram still goes out.
        FLighting->SyncCharacterToRealLights(a.Character);
      } catch (const std::exception& e) {
        Log(u"VSYNC lights: " + ExceptionText(e));
      }
    }
  }
  ++FPacketsBuilt;
  pk.Header.Sequence = ++FSequence;
  pk.Header.SetChecksum();
  SendToAllPeers(&pk, sizeof pk);
}

void TVideoSyncServer::SendTextAnnounce(int slot, const UnicodeString& text) {
  std::lock_guard<std::recursive_mutex> g(FLock);
  ++FPacketsBuilt;
  auto pk = ZeroLinkRecord<TVideoSyncPacket>();
  pk.Header.Kind = VSyncKindSync;
  pk.Header.Sequence = ++FSequence;
  pk.Header.SetChecksum();
  // Texts share the sync datagram with the decks and are told apart by this number: decks use 0 to
  // 3, the slots used here, -4 to 16, become 96 to 116. A slot must lie between -100 and 155 to
  // fit the byte.
  pk.Deck = static_cast<Byte>(slot + 100);
  pk.ActiveDeck = static_cast<Byte>(FSource->ActiveDeck());
  pk.ScreenMode = FScreenMode.load();
  pk.Track.Fader = 255;
  pk.Track.SetFileName(StringToUTF8(text));
  FSender.SetActive(true);
  SendToAllPeers(&pk, sizeof pk);
}

void TVideoSyncServer::SendVideoAnnounce() {
  SendTextAnnounce(0, FSource->AnnounceText());
}

void TVideoSyncServer::SendEventAnnounce() {
  SendTextAnnounce(-3, FSource->EventTitle());
  SendTextAnnounce(-2, FSource->VenueName());
  SendTextAnnounce(-1, FSource->DJName());
  SendTextAnnounce(-4, QRAddress(APGet(u"songbook_site_host", u"zeltoplayer.example"), FSource->QRText()));
  SendTextAnnounce(16, NoVideoAnnounce(APGet(u"novideo_mode", u"visual")));
}

void TVideoSyncServer::SendPerformerAnnounce(bool force) {
  // Read once, so the lines sent by this call come from the same rotation.
  const TLinkRotation r = FSource->Rotation();
  // Positions past the end of the rotation are sent too, so a line that has become free replaces
  // the old name on the screens.
  for (size_t i = 0; i < 12; ++i)
    if (force || RandomBelow(100) > 90) SendTextAnnounce(static_cast<int>(i) + 1, PerformerLine(r, i));
}

// An allowance that refills with time. At 16 MiB a second a quiet peer holds 1048576 bytes, enough
// for sixteen chunks of 65000 at once; after that, each further chunk takes about 4 ms to earn.
bool TVideoSyncServer::TakeChunkAllowance(LongWord addrNet, Word port, Int64 bytes) {
  std::lock_guard<std::recursive_mutex> g(FLock);
  auto it = std::find_if(FPeers.begin(), FPeers.end(),
                         [&](const TVideoServerInfo& p) { return p.AddrNet == addrNet && p.Port == port; });
  // A sender that is not in the list has no allowance and gets no answer.
  if (it == FPeers.end()) return false;
  const Int64 now = GetTicker();
  const double rate = ChunkRate.load();
  // At the default rate both values are 1 MiB; a higher rate raises the limit, a lower one leaves
  // it.
  const double burst = std::max(ChunkBurstBytes, rate / 16);
  it->ChunkAllowance =
      std::min(burst, it->ChunkAllowance + static_cast<double>(now - it->AllowanceTick) * rate / 1000.0);
  // Moved on even when the request is refused, because the time up to now is already credited and
  // would otherwise count twice.
  it->AllowanceTick = now;
  if (it->ChunkAllowance < static_cast<double>(bytes)) return false;
  it->ChunkAllowance -= static_cast<double>(bytes);
  return true;
}

}  // namespace zp
