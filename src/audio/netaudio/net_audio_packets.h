// The two datagrams of network audio, little-endian and packed: the 1078-byte sound packet of 256
// stereo 16-bit frames with the sender's timing and the listener's lag-control settings, and the
// 39-byte "RFA" listener report.
#pragma once

#include <cstddef>
#include <cstring>

#include "foundation/base/types.h"

namespace zp {

inline constexpr int PACKET_FRAMES = 256;

#pragma pack(push, 1)
struct TSoundPacket {
  Int64 HeardPosition = 0;
  Int64 StartTime = 0;
  Int64 Lag = 0;
  SmallInt Frames[PACKET_FRAMES][2] = {};
  LongWord Zero = 0;
  LongWord BufferSize = 0;
  LongWord Reserved = 0;  // the receiver keeps the arrival tick here
  SmallInt SmoothingUnlocked = 0;
  SmallInt SmoothingLocked = 0;
  SmallInt TargetLag = 0;
  Single FineAdjust = 0;
  Single CoarseAdjust = 0;
  SmallInt LockMargin = 0;
  SmallInt UnlockMargin = 0;

  Int64 LocalSampleEndTime() const { return HeardPosition + PACKET_FRAMES; }
  Int64 RemoteSampleEndTime() const { return StartTime + PACKET_FRAMES - 1; }
};

struct TRFAPacket {
  char Magic[3] = {'R', 'F', 'A'};
  SmallInt Field3 = 0;
  SmallInt Field5 = 0;
  Int64 Position = 0;
  Int64 Field15 = 0;
  LongWord Field23 = 0;
  Int64 LostStart = 0;
  Single HeardLatencyMs = 0;

  void Init() {
    std::memcpy(Magic, "RFA", 3);
    LostStart = 0;
    HeardLatencyMs = 0;
  }
};
#pragma pack(pop)

static_assert(sizeof(TSoundPacket) == 1078);
static_assert(offsetof(TSoundPacket, Frames) == 24 && offsetof(TSoundPacket, BufferSize) == 1052);
static_assert(offsetof(TSoundPacket, SmoothingUnlocked) == 1060 &&
              offsetof(TSoundPacket, FineAdjust) == 1066);
static_assert(offsetof(TSoundPacket, UnlockMargin) == 1076);
static_assert(sizeof(TRFAPacket) == 39);
static_assert(offsetof(TRFAPacket, Position) == 7 && offsetof(TRFAPacket, LostStart) == 27);
static_assert(offsetof(TRFAPacket, HeardLatencyMs) == 35);

}  // namespace zp
