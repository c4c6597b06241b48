// The display link's datagrams, byte by byte, shared by the player and the display program. Every record
// is packed and little-endian; a sender zeroes the whole record before it sets the fields, so reserved
// bytes and the unused part of a name are 0.
//
// Peer -> player: the greeting "06 06 06 xx" (3 bytes or more), the 12-byte animation status (xx = 'D')
// and the 18-byte track-file request (xx = 'E'). Player -> peer: a 17-byte header (sequence, header
// checksum, kind) followed by a deck sync or announce (kind 0, 549 bytes), a deck audio information
// (kind 1, 39 bytes) or a track-file chunk (kind 96, 45 bytes of head plus the data).
#pragma once

#include <bit>
#include <cstring>
#include <string>
#include <string_view>

#include "foundation/base/types.h"

namespace zp {

static_assert(std::endian::native == std::endian::little, "the link's records are laid out little-endian");

// The player's link port when ZELTO_VSYNC_PORT is missing or not an integer.
inline constexpr Word VSyncDefaultPort = 920;

// Kinds of player datagrams (byte 16).
inline constexpr Byte VSyncKindSync = 0;
inline constexpr Byte VSyncKindAudioInfo = 1;
inline constexpr Byte VSyncKindFileChunk = 96;

// Byte 17 of a kind-0 datagram: decks 0..3, announce slots 96..116.
inline constexpr Byte VSyncFirstAnnounceSlot = 96;
inline constexpr Byte VSyncLastAnnounceSlot = 116;
inline constexpr Byte VSyncSlotQR = 96;
inline constexpr Byte VSyncSlotEventTitle = 97;
inline constexpr Byte VSyncSlotVenue = 98;
inline constexpr Byte VSyncSlotHost = 99;
inline constexpr Byte VSyncSlotAnnouncement = 100;
inline constexpr Byte VSyncSlotFirstRotation = 101;  // positions 1..12 are slots 101..112
inline constexpr Byte VSyncSlotNoVideo = 116;

// Flags of a deck sync (byte 32).
inline constexpr Byte VSyncFlagNotPlaying = 1;
inline constexpr Byte VSyncFlagHurrying = 8;
inline constexpr Byte VSyncFlagStandIn = 16;

// The greeting's magic and the two greetings that carry more.
inline constexpr Byte VSyncMagic = 6;
inline constexpr Byte VSyncHelloAnimation = 0x44;
inline constexpr Byte VSyncHelloFileRequest = 0x45;

// Track-file chunks: the most data bytes a chunk carries, and the smallest size the player shrinks to.
inline constexpr Int64 VSyncMaxChunkData = 65000;
inline constexpr Int64 VSyncMinChunkData = 32000;

// Bytes of the name field of a sync or announce; the text takes at most one less (a 0 byte follows).
inline constexpr size_t VSyncNameField = 513;

#pragma pack(push, 1)

struct TVideoSyncHeader {
  Int64 Sequence;
  Int64 Checksum;
  Byte Kind;

  // The kind repeated in all eight bytes, XOR the sequence number.
  Int64 CalcChecksum() const {
    return static_cast<Int64>(static_cast<UInt64>(Sequence) ^
                              (static_cast<UInt64>(Kind) * 0x0101010101010101ULL));
  }
  void SetChecksum() { Checksum = CalcChecksum(); }
  bool IsChecksumValid() const { return Checksum == CalcChecksum(); }
};
static_assert(sizeof(TVideoSyncHeader) == 17);

struct TVideoSyncTrack {
  Byte Fader;       // 0 silent .. 255 full
  Single Position;  // seconds
  Byte Reserved1;
  Single Reserved2;
  Byte Flags;
  Byte Reserved3[3];
  char Name[VSyncNameField];  // UTF-8, 0-terminated, cut to 512 bytes

  // Stores the UTF-8 text: at most 512 bytes (a character may be cut), the rest of the field 0.
  void SetFileName(std::string_view utf8) {
    std::memset(Name, 0, sizeof(Name));
    const size_t n = utf8.size() < VSyncNameField - 1 ? utf8.size() : VSyncNameField - 1;
    if (n > 0) std::memcpy(Name, utf8.data(), n);
  }
  // The text up to the first 0 byte (at most the whole field).
  std::string GetFileName() const {
    size_t n = 0;
    while (n < VSyncNameField && Name[n] != 0) ++n;
    return std::string(Name, n);
  }
};
static_assert(sizeof(TVideoSyncTrack) == 527);

struct TVideoSyncPacket {
  TVideoSyncHeader Header;
  Byte Deck;  // deck 0..3, or an announce slot 96..116
  Byte ActiveDeck;
  Byte ScreenMode;
  Byte Reserved[2];
  TVideoSyncTrack Track;
};
static_assert(sizeof(TVideoSyncPacket) == 549);

struct TVideoAudioInfoPacket {
  TVideoSyncHeader Header;
  Byte Deck;
  Byte ActiveDeck;
  Byte Trigger;  // low 8 bits of the running trigger count
  Byte Left;     // 0..255, scaled by boost and fader
  Byte Right;
  LongWord Hue1;  // colour words: red in the lowest byte, 255 in the highest
  LongWord Hue2;
  Byte Reserved[8];
  Byte Character;  // low 8 bits of the lighting character
};
static_assert(sizeof(TVideoAudioInfoPacket) == 39);

// The head of a track-file chunk; the data bytes follow it in the datagram.
struct TVideoFilePacket {
  TVideoSyncHeader Header;
  Byte Deck;
  Byte FileIndex;
  Int64 Offset;
  Int64 FileSize;
  Word Count;
  Int64 Checksum;

  // (kind + deck + count + file index) XOR sequence XOR offset XOR file size, as 64-bit words.
  Int64 CalcCS() const {
    const UInt64 sum = static_cast<UInt64>(Header.Kind) + Deck + Count + FileIndex;
    return static_cast<Int64>(sum ^ static_cast<UInt64>(Header.Sequence) ^ static_cast<UInt64>(Offset) ^
                              static_cast<UInt64>(FileSize));
  }
  void SetCS() { Checksum = CalcCS(); }
  bool IsCSValid() const { return Checksum == CalcCS(); }
};
static_assert(sizeof(TVideoFilePacket) == 45);

struct TsrvPacket_ReportAnimationStatus {
  Byte Magic[4];  // 06 06 06 44
  Single TimeRemaining;
  Single TotalTime;
};
static_assert(sizeof(TsrvPacket_ReportAnimationStatus) == 12);

struct TsrvPacket_TrackFileReq {
  Byte Magic[4];  // 06 06 06 45
  Byte Deck;
  Byte FileIndex;
  Int64 Offset;
  LongWord Reserved;
};
static_assert(sizeof(TsrvPacket_TrackFileReq) == 18);

#pragma pack(pop)

// A record made from the first sizeof(T) bytes of a datagram; false (record untouched) when it is shorter.
template <class T>
bool ReadLinkRecord(const void* data, size_t length, T& out) {
  if (data == nullptr || length < sizeof(T)) return false;
  std::memcpy(&out, data, sizeof(T));
  return true;
}

// A zeroed record.
template <class T>
T ZeroLinkRecord() {
  T r;
  std::memset(&r, 0, sizeof(T));
  return r;
}

// What a player makes of a datagram from a peer.
enum TLinkGreeting : Byte {
  lgDropShort,      // fewer than 3 bytes
  lgDropBadMagic,   // the first three bytes are not 06 06 06
  lgDropTruncated,  // an animation status under 12 bytes or a file request under 18
  lgHello,          // a greeting that carries nothing more
  lgAnimation,      // a greeting with an animation status
  lgFileRequest     // a greeting with a track-file request
};

inline TLinkGreeting ClassifyGreeting(const Byte* data, size_t length) {
  if (length < 3) return lgDropShort;
  if (data[0] != VSyncMagic || data[1] != VSyncMagic || data[2] != VSyncMagic) return lgDropBadMagic;
  if (length >= 4 && data[3] == VSyncHelloFileRequest)
    return length < sizeof(TsrvPacket_TrackFileReq) ? lgDropTruncated : lgFileRequest;
  if (length >= 4 && data[3] == VSyncHelloAnimation)
    return length < sizeof(TsrvPacket_ReportAnimationStatus) ? lgDropTruncated : lgAnimation;
  return lgHello;
}

}  // namespace zp
