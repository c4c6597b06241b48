// The link's datagrams against hex dumps written out by hand from the byte tables (not made by our own
// packer), both ways: what we build equals the dump, and what we read from the dump has the fields.
#include "video/link_protocol/link_packets.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace zp {
namespace {

std::vector<Byte> Hex(const std::string& text) {
  std::vector<Byte> out;
  std::string digits;
  for (char c : text)
    if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
  for (size_t i = 0; i + 1 < digits.size(); i += 2)
    out.push_back(static_cast<Byte>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  return out;
}

template <class T>
std::vector<Byte> Bytes(const T& r) {
  const Byte* p = reinterpret_cast<const Byte*>(&r);
  return std::vector<Byte>(p, p + sizeof(T));
}

// Only the prefix a dump gives is compared; every byte after it must be 0.
void ExpectPrefixThenZero(const std::vector<Byte>& built, const std::vector<Byte>& dump, size_t zeroFrom) {
  ASSERT_GE(built.size(), dump.size());
  EXPECT_EQ(std::vector<Byte>(built.begin(), built.begin() + static_cast<std::ptrdiff_t>(dump.size())), dump);
  for (size_t i = std::max(zeroFrom, dump.size()); i < built.size(); ++i)
    ASSERT_EQ(built[i], 0) << "byte " << i;
}

TEST(LinkPackets, PeerDatagramsMatchTheDumps) {
  auto anim = ZeroLinkRecord<TsrvPacket_ReportAnimationStatus>();
  anim.Magic[0] = anim.Magic[1] = anim.Magic[2] = 6;
  anim.Magic[3] = 0x44;
  anim.TimeRemaining = 1.5f;
  anim.TotalTime = 3.0f;
  EXPECT_EQ(Bytes(anim), Hex("06 06 06 44 00 00 C0 3F 00 00 40 40"));

  auto rq = ZeroLinkRecord<TsrvPacket_TrackFileReq>();
  rq.Magic[0] = rq.Magic[1] = rq.Magic[2] = 6;
  rq.Magic[3] = 0x45;
  rq.Deck = 2;
  rq.Offset = 65000;
  const auto rqDump = Hex("06 06 06 45 02 00 E8 FD 00 00 00 00 00 00 00 00 00 00");
  EXPECT_EQ(Bytes(rq), rqDump);
  TsrvPacket_TrackFileReq back{};
  ASSERT_TRUE(ReadLinkRecord(rqDump.data(), rqDump.size(), back));
  EXPECT_EQ(+back.Deck, 2);
  EXPECT_EQ(+back.FileIndex, 0);
  EXPECT_EQ(Int64{back.Offset}, 65000);
}

// How the player classifies what a peer sends.
TEST(LinkPackets, GreetingsAndTheirLengthRules) {
  struct Case {
    std::string hex;
    size_t padTo;
    TLinkGreeting want;
  };
  const std::vector<Case> cases = {
      {"06 06 06 00", 0, lgHello},
      {"06 06 06", 0, lgHello},
      {"06 06", 0, lgDropShort},
      {"06 07 06 00", 0, lgDropBadMagic},
      {"06 06 06 45", 17, lgDropTruncated},
      {"06 06 06 45", 18, lgFileRequest},
      {"06 06 06 44", 11, lgDropTruncated},
      {"06 06 06 44", 12, lgAnimation},
      {"06 06 06 44", 40, lgAnimation},
      {"06 06 06 7A", 0, lgHello},
  };
  for (const Case& c : cases) {
    std::vector<Byte> d = Hex(c.hex);
    if (c.padTo > d.size()) d.resize(c.padTo, 0);
    EXPECT_EQ(ClassifyGreeting(d.data(), d.size()), c.want) << c.hex << " padded to " << c.padTo;
  }
}

TEST(LinkPackets, SyncAndAnnounceDatagramsMatchTheDumps) {
  {
    auto pk = ZeroLinkRecord<TVideoSyncPacket>();
    pk.Header.Sequence = 1;
    pk.Header.Kind = VSyncKindSync;
    pk.Header.SetChecksum();
    pk.ScreenMode = 2;
    pk.Track.Fader = 255;
    pk.Track.Position = 12.5f;
    pk.Track.Flags = VSyncFlagNotPlaying;
    pk.Track.SetFileName("/m/a.mp4");
    const auto dump =
        Hex("01 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00 00 00 00 02 00 00 FF 00 00 48 41 00 00 00 00 00 "
            "01 00 00 "
            "00 2F 6D 2F 61 2E 6D 70 34 00 00 00 00");
    const auto built = Bytes(pk);
    EXPECT_EQ(built.size(), 549u);
    ExpectPrefixThenZero(built, dump, 44);
    TVideoSyncPacket back{};
    std::vector<Byte> full = dump;
    full.resize(549, 0);
    ASSERT_TRUE(ReadLinkRecord(full.data(), full.size(), back));
    EXPECT_TRUE(back.Header.IsChecksumValid());
    EXPECT_EQ(Single{back.Track.Position}, 12.5f);
    EXPECT_EQ(back.Track.GetFileName(), "/m/a.mp4");
    EXPECT_FALSE(ReadLinkRecord(full.data(), 548, back));  // a reader needs all 549 bytes
  }
  {
    // 600 bytes of name are cut to 512: byte 547 is the last 'x', byte 548 the terminating 0.
    auto pk = ZeroLinkRecord<TVideoSyncPacket>();
    pk.Header.Sequence = 7;
    pk.Header.SetChecksum();
    pk.Deck = 2;
    pk.ActiveDeck = 2;
    pk.Track.Fader = 128;
    pk.Track.Position = 61.25f;
    pk.Track.Flags = 1 + 8 + 16;
    pk.Track.SetFileName(std::string(600, 'x'));
    const auto built = Bytes(pk);
    EXPECT_EQ(std::vector<Byte>(built.begin() + 16, built.begin() + 41),
              Hex("00 02 02 00 00 00 80 00 00 75 42 00 00 00 00 00 19 00 00 00 78 78 78 78 78"));
    EXPECT_EQ(built[547], 0x78);
    EXPECT_EQ(built[548], 0x00);
    EXPECT_EQ(pk.Track.GetFileName().size(), 512u);
    // Exactly 512 bytes fill 36..547 and keep the 0 at 548.
    pk.Track.SetFileName(std::string(512, 'y'));
    EXPECT_EQ(Bytes(pk)[547], 'y');
    EXPECT_EQ(Bytes(pk)[548], 0);
  }
  {
    auto pk = ZeroLinkRecord<TVideoSyncPacket>();
    pk.Header.Sequence = 9;
    pk.Header.SetChecksum();
    pk.Deck = VSyncSlotEventTitle;
    pk.Track.Fader = 255;
    pk.Track.SetFileName("Karaoke Night");
    const auto dump =
        Hex("09 00 00 00 00 00 00 00 09 00 00 00 00 00 00 00 00 61 00 00 00 00 FF 00 00 00 00 00 00 00 00 00 "
            "00 00 00 "
            "00 4B 61 72 61 6F 6B 65 20 4E 69 67 68 74 00");
    ExpectPrefixThenZero(Bytes(pk), dump, 50);
  }
}

TEST(LinkPackets, AudioInfoAndChunksMatchTheDumps) {
  {
    auto pk = ZeroLinkRecord<TVideoAudioInfoPacket>();
    pk.Header.Sequence = 2;
    pk.Header.Kind = VSyncKindAudioInfo;
    pk.Header.SetChecksum();
    pk.Deck = 1;
    pk.Trigger = 0x2A;
    pk.Left = 200;
    pk.Right = 100;
    pk.Hue1 = 0xFF3020A0;
    pk.Hue2 = 0xFF00FF00;
    pk.Character = static_cast<Byte>(0x141 & 0xFF);
    const auto dump =
        Hex("02 00 00 00 00 00 00 00 03 01 01 01 01 01 01 01 01 01 00 2A C8 64 A0 20 30 FF 00 FF 00 FF 00 00 "
            "00 00 00 "
            "00 00 00 41");
    EXPECT_EQ(Bytes(pk), dump);
    TVideoAudioInfoPacket back{};
    ASSERT_TRUE(ReadLinkRecord(dump.data(), dump.size(), back));
    EXPECT_EQ(Int64{back.Header.Checksum}, 0x0101010101010103);
    EXPECT_TRUE(back.Header.IsChecksumValid());
  }
  struct ChunkCase {
    Int64 seq;
    Byte deck;
    Int64 offset, size;
    std::string data;
    std::string dump;
  };
  const std::vector<ChunkCase> chunks = {
      {3, 1, 0, 5, "hello",
       "03 00 00 00 00 00 00 00 63 60 60 60 60 60 60 60 60 01 00 00 00 00 00 00 00 00 00 05 00 00 00 00 00 "
       "00 00 05 "
       "00 60 00 00 00 00 00 00 00 68 65 6C 6C 6F"},
      {4, 0, 5, 5, "",
       "04 00 00 00 00 00 00 00 64 60 60 60 60 60 60 60 60 00 00 05 00 00 00 00 00 00 00 05 00 00 00 00 00 "
       "00 00 00 "
       "00 64 00 00 00 00 00 00 00"},
  };
  for (const ChunkCase& c : chunks) {
    auto head = ZeroLinkRecord<TVideoFilePacket>();
    head.Header.Sequence = c.seq;
    head.Header.Kind = VSyncKindFileChunk;
    head.Header.SetChecksum();
    head.Deck = c.deck;
    head.Offset = c.offset;
    head.FileSize = c.size;
    head.Count = static_cast<Word>(c.data.size());
    head.SetCS();
    std::vector<Byte> built = Bytes(head);
    built.insert(built.end(), c.data.begin(), c.data.end());
    const auto dump = Hex(c.dump);
    EXPECT_EQ(built, dump) << "chunk seq " << c.seq;
    TVideoFilePacket back{};
    ASSERT_TRUE(ReadLinkRecord(dump.data(), dump.size(), back));
    EXPECT_TRUE(back.Header.IsChecksumValid());
    EXPECT_TRUE(back.IsCSValid());
    EXPECT_EQ(Int64{back.FileSize}, c.size);
    EXPECT_EQ(dump.size(), 45u + Word{back.Count});
  }
}

}  // namespace
}  // namespace zp
