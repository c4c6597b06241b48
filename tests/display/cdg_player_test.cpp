#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <vector>

#include "display/cdg_player.h"

namespace zp {
namespace {

using TPacket = std::array<Byte, 24>;

TPacket Pk(Byte instruction, std::initializer_list<Byte> data, Byte command = 9) {
  TPacket p{};
  p[0] = command;
  p[1] = instruction;
  size_t i = 4;
  for (Byte b : data) p[i++] = b;
  return p;
}

// A tile: colours c0/c1 at (row, col) with the 12 bit rows.
TPacket Tile(Byte instr, Byte c0, Byte c1, Byte row, Byte col, Byte bits) {
  return Pk(instr,
            {c0, c1, row, col, bits, bits, bits, bits, bits, bits, bits, bits, bits, bits, bits, bits});
}

std::vector<Byte> Stream(const std::vector<TPacket>& ps) {
  std::vector<Byte> b;
  for (const TPacket& p : ps) b.insert(b.end(), p.begin(), p.end());
  return b;
}

TEST(CDGPlayer, InstructionTable) {
  TCDGPlayer c;
  // Memory preset with a repeat value clears nothing; with repeat 0 it fills.
  c.Apply(Pk(1, {5, 3}).data());
  EXPECT_EQ(c.PixelIndex(100, 100), 0);
  c.Apply(Pk(1, {5, 0x10}).data());  // the high bits of the repeat byte carry no meaning
  EXPECT_EQ(c.PixelIndex(100, 100), 5);
  // Border preset.
  c.Apply(Pk(2, {0x27}).data());
  EXPECT_EQ(c.Border, 7);
  // Colour table low and high: a = 0x3F, b = 0x15 -> red 15, green (3<<2)|1 = 13, blue 5.
  c.Apply(Pk(30, {0x3F, 0x15}).data());
  EXPECT_EQ(c.Colours[0], 0xFF000000u + (255u << 16) + (221u << 8) + 85u);
  c.Apply(Pk(31, {0, 0, 0, 0, 0x20, 0x3F}).data());  // red 8, green 3, blue 15
  EXPECT_EQ(c.Colours[10], 0xFF8833FFu);
  EXPECT_EQ(c.Colours[8], 0xFF000000u);
  // A normal tile at row 1, column 2: bits 101010 alternate c1/c0 from the left.
  c.Apply(Tile(6, 3, 9, 1, 2, 0x2A).data());
  EXPECT_EQ(c.PixelIndex(12, 12), 9);
  EXPECT_EQ(c.PixelIndex(13, 12), 3);
  EXPECT_EQ(c.PixelIndex(17, 23), 3);
  EXPECT_EQ(c.PixelIndex(18, 12), 5);  // outside the tile
  // XOR tile twice restores the picture.
  const std::vector<Byte> before = c.Picture;
  c.Apply(Tile(38, 6, 12, 1, 2, 0x33).data());
  EXPECT_NE(c.Picture, before);
  c.Apply(Tile(38, 6, 12, 1, 2, 0x33).data());
  EXPECT_EQ(c.Picture, before);
  // Tiles off the 50 × 18 grid, other commands and other instructions change nothing.
  const std::vector<Byte> kept = c.Picture;
  c.Apply(Tile(6, 1, 1, 18, 0, 0x3F).data());
  c.Apply(Tile(6, 1, 1, 0, 50, 0x3F).data());
  c.Apply(Pk(6, {1, 1, 0, 0, 0x3F}, /*command*/ 8).data());
  c.Apply(Pk(28, {1}).data());
  c.Apply(Pk(7, {1, 2, 3}).data());
  EXPECT_EQ(c.Picture, kept);
}

TEST(CDGPlayer, ScrollCopyWrapsAndPresetFills) {
  for (const bool copy : {true, false}) {
    TCDGPlayer c;
    c.Apply(Tile(6, 0, 4, 0, 0, 0x3F).data());  // the top-left tile in colour 4
    // Horizontal command 2 (left), fill colour 11.
    c.Apply(Pk(copy ? 24 : 20, {11, 0x20, 0}).data());
    EXPECT_EQ(c.PixelIndex(0, 0), 0);  // the tile moved out on the left
    EXPECT_EQ(c.PixelIndex(294, 0), copy ? 4 : 11) << copy;
    EXPECT_EQ(c.PixelIndex(299, 11), copy ? 4 : 11) << copy;
    EXPECT_EQ(c.PixelIndex(294, 12), copy ? 0 : 11) << copy;
  }
  // Offsets move the visible window: with 5 right and 11 down the pixel at (6, 12) shows (11, 23).
  TCDGPlayer c;
  c.Apply(Pk(30, {0, 0, 0x3F, 0x3F}).data());  // colour 1 white
  c.Apply(Tile(6, 0, 1, 1, 1, 0x01).data());   // column 11 of rows 12..23 white
  c.Apply(Pk(20, {0, 0x05, 0x0B}).data());
  EXPECT_EQ(c.HOffset, 5);
  EXPECT_EQ(c.VOffset, 11);
  c.Compose();
  EXPECT_EQ(c.Output()[12 * 300 + 6], 0xFFFFFFFFu);
  EXPECT_EQ(c.Output()[13 * 300 + 6], 0xFF000000u);
  // The border area shows the border colour whatever the picture holds.
  c.Apply(Pk(1, {1, 0}).data());
  c.Compose();
  EXPECT_EQ(c.Output()[0], 0xFF000000u);
  EXPECT_EQ(c.Output()[100 * 300 + 295], 0xFF000000u);
  EXPECT_EQ(c.Output()[100 * 300 + 100], 0xFFFFFFFFu);
}

TEST(CDGPlayer, ReplayForwardBackwardAndLoad) {
  // Packet 0 fills with colour 1; packets 1..99 are tiles that add nothing; packet 100 fills with 2.
  std::vector<TPacket> ps(200, Pk(0, {}, 0));
  ps[0] = Pk(1, {1, 0});
  ps[100] = Pk(1, {2, 0});
  TCDGPlayer c;
  ASSERT_TRUE(c.LoadBytes(Stream(ps)));
  EXPECT_DOUBLE_EQ(c.Duration(), 200.0 / 300);
  EXPECT_TRUE(c.RenderTo(0));
  EXPECT_EQ(c.Applied, 1);
  EXPECT_EQ(c.PixelIndex(50, 50), 1);
  EXPECT_FALSE(c.RenderTo(50.5 / 300));  // nothing new
  EXPECT_TRUE(c.RenderTo(110.5 / 300));
  EXPECT_EQ(c.PixelIndex(50, 50), 2);
  // Back by 30 packets or less: kept; by 31 or more: replayed from the start.
  EXPECT_FALSE(c.RenderTo(80.5 / 300));
  EXPECT_EQ(c.Applied, 111);
  EXPECT_TRUE(c.RenderTo(79.5 / 300));
  EXPECT_EQ(c.Applied, 80);
  EXPECT_EQ(c.PixelIndex(50, 50), 1);
  // Far past the end stops at the last packet.
  c.RenderTo(1000);
  EXPECT_EQ(c.Applied, 200);
  // 23 bytes have no packet; a missing file loads nothing.
  EXPECT_FALSE(c.LoadBytes(std::vector<Byte>(23, 9)));
  EXPECT_FALSE(c.Load(u"/nonexistent/x.cdg"));
  EXPECT_EQ(c.PacketCount, 0);
}

TEST(CDGPlayer, PositionsFromTheNetworkOutsideAnyRangeStopAtAnEnd) {
  std::vector<TPacket> ps(100, Pk(0, {}, 0));
  TCDGPlayer c;
  ASSERT_TRUE(c.LoadBytes(Stream(ps)));
  const Double inf = std::numeric_limits<Double>::infinity();
  const struct {
    Double Time;
    LongInt Applied;
  } cases[] = {{inf, 100}, {3.58e17, 100}, {1e300, 100},
               {-inf, 0},  {5.5 / 300, 6}, {inf, 100},
               {-1e30, 0}, {inf, 100},     {std::numeric_limits<Double>::quiet_NaN(), 0}};
  for (const auto& k : cases) {
    c.RenderTo(k.Time);
    EXPECT_EQ(c.Applied, k.Applied) << k.Time;
  }
}

}  // namespace
}  // namespace zp
