/*
 * Checks the colour blending functions against fixed results, mostly as whole four-byte words, so
 * that a wrong fourth byte fails along with a wrong channel. Red is the lowest byte: 0x0000FF is
 * red and 0xFF0000 is blue. Fractions round to the nearest byte, with ties going to the even
 * number. Out-of-range factors and sums are tried beside ordinary ones, since a channel that
 * overflowed would change its neighbour in the word.
 */
#include "graphics/color_blending.h"

#include <gtest/gtest.h>

#include "foundation/base/exceptions.h"
#include "support/test_env.h"

namespace zp {
namespace {

LongWord W(TColor c) {
  return static_cast<LongWord>(c);
}

TEST(ColorBlending, ColorBlendEnds) {
  const TColor a = TColor(0x7F102030), b = TColor(0x40E0D0C0);
  EXPECT_EQ(W(ColorBlend(a, b, 0)), 0x00102030u);  // a's colour, fourth byte 0
  EXPECT_EQ(W(ColorBlend(a, b, 1)), 0x00E0D0C0u);
  EXPECT_EQ(W(ColorBlend(TColor(0), TColor(0xFFFFFF), 0.5f)), 0x00808080u);  // 127.5 -> 128
  EXPECT_EQ(W(ColorBlend(TColor(0), TColor(0x030303), 0.5f)), 0x00020202u);  // 1.5 -> 2
  EXPECT_EQ(W(ColorBlend(TColor(0), TColor(0x050505), 0.5f)), 0x00020202u);  // 2.5 -> 2
  // Outside 0..1 a channel is limited to its byte instead of spilling into the next.
  EXPECT_EQ(W(ColorBlend(TColor(0x000000), TColor(0x0000FF), 2)), 0x000000FFu);
  EXPECT_EQ(W(ColorBlend(TColor(0x0000FF), TColor(0x000000), 2)), 0x00000000u);
}

TEST(ColorBlending, AlphaVariants) {
  const TColor a = TColor(0x10000000), b = TColor(0x90FFFFFF);
  EXPECT_EQ(W(ColorBlendRGBA(a, b, 0)), 0x10000000u);
  EXPECT_EQ(W(ColorBlendRGBA(a, b, 1)), 0x90FFFFFFu);
  EXPECT_EQ(W(ColorBlendRGBA(a, b, 0.5f)), 0x50808080u);
  EXPECT_EQ(W(ColorBlend_PreserveSourceAlpha(a, b, 1)), 0x10FFFFFFu);
  // A foreground whose fourth byte is 0 leaves the background.
  EXPECT_EQ(W(ColorBlend_ForegroundSourceAlpha(TColor(0x00123456), TColor(0x00FFFFFF), 1)), 0x00123456u);
  EXPECT_EQ(W(ColorBlend_ForegroundSourceAlpha(TColor(0x00123456), TColor(0xFFABCDEF), 1)), 0x00ABCDEFu);
  EXPECT_EQ(W(ColorAlpha(TColor(0xFF123456), 0.5f)), 0x80123456u);
  // The factor replaces the fourth byte instead of scaling it: a byte of 0 becomes 0xFF here.
  EXPECT_EQ(W(ColorAlpha(TColor(0x00123456), 1)), 0xFF123456u);
}

TEST(ColorBlending, GiantBlendLimitsTheFactor) {
  const TGiantColor a(0, 0, 0, 1), b(1, 0.5f, 0.25f, 0);
  EXPECT_EQ(ColorBlend(a, b, 0.5), TGiantColor(0.5f, 0.25f, 0.125f, 0.5f));
  // Used as it is, a factor of 7 would give red 7 and alpha -6. Float channels have no byte limit
  // to catch that, so the factor itself is held to 0..1.
  EXPECT_EQ(ColorBlend(a, b, 7), b);
  EXPECT_EQ(ColorBlend(a, b, -3), a);
  EXPECT_EQ(ColorBlendRGBA(a, b, 0.25), ColorBlend(a, b, 0.25));
}

TEST(ColorBlending, AddSubtractMultiplyAndOp) {
  EXPECT_EQ(W(ColorAdd(TColor(0x808080), TColor(0x808080), 1)), 0xFFFFFFu);
  EXPECT_EQ(W(ColorAdd(TColor(0x102030), TColor(0x020202), 0.5f)), 0x112131u);
  EXPECT_EQ(W(ColorSubtract(TColor(0x101010), TColor(0x808080), 1)), 0u);
  EXPECT_EQ(W(ColorSubtract(TColor(0xFF808080), TColor(0x101010), 1)), 0x707070u);
  EXPECT_EQ(W(ColorMultiply(TColor(0xFF80FF), TColor(0x80FF00))), 0x808000u);

  const TColor a = TColor(0x01102030), b = TColor(0x02405060);
  EXPECT_EQ(W(ColorOp(a, b, 0.5f, aoNone)), 0x02405060u);  // b unchanged, all four bytes
  EXPECT_EQ(W(ColorOp(a, b, 0.5f, aoStandard)), 0u);
  EXPECT_EQ(W(ColorOp(a, b, 0.5f, aoStandardVariable)), 0u);
  EXPECT_EQ(W(ColorOp(a, b, 1, aoAdd)), W(ColorAdd(a, b, 1)));
  // The operands are swapped so that 0x40 - 0x10 leaves 0x30 in each channel; a minus b would be
  // cut to 0 and prove little.
  EXPECT_EQ(W(ColorOp(b, a, 1, aoSubtract)), W(ColorSubtract(b, a, 1)));
  EXPECT_EQ(W(ColorOp(a, b, 1, aoMultiply)), W(ColorMultiply(a, b)));
  EXPECT_EQ(W(ColorReverse(TColor(0x44332211))), 0x44112233u);
  EXPECT_EQ(W(ColorToAColor(TColor(0x44332211))), 0x44112233u);
}

TEST(ColorBlending, HalfSignedBytes) {
  EXPECT_EQ(W(ColorSubtractHalfSignedByte(TColor(0x123456), TColor(0x123456))), 0x808080u);
  // Differences of -1, 0, 1 stay; 2 and 3 become 0; larger ones are halved less one.
  EXPECT_EQ(W(ColorSubtractHalfSignedByte(TColor(0x101010), TColor(0x131211))), 0x808081u);
  // The result is 128 plus the second colour minus the first. Blue differs by 10, so 10 / 2 - 1 =
  // 4 gives 0x84; red differs by 255, so 127 - 1 = 126 gives 0xFE.
  EXPECT_EQ(W(ColorSubtractHalfSignedByte(TColor(0x000000), TColor(0x0A00FF))), 0x8480FEu);
  EXPECT_EQ(W(ColorSubtractHalfSignedByte(TColor(0xFF00FF), TColor(0x000000))), 0x028002u);
  for (LongWord a : {0x000000u, 0x123456u, 0xFFFFFFu, 0x7F8081u})
    EXPECT_EQ(W(ColorAddHalfSignedByte(TColor(a), TColor(0x808080))), a);
  EXPECT_EQ(W(ColorAddHalfSignedByte(TColor(0x101010), TColor(0x7F8182))), 0x0F1113u);
  // Red is 0x10 and its offset 0x7F. Added as it is that makes 0x8F, so reaching 0xFF shows that a
  // large offset is widened again before the sum is limited.
  EXPECT_EQ(W(ColorAddHalfSignedByte(TColor(0xF00010), TColor(0xFF00FF))), 0xFF00FFu);
}

TEST(ColorBlending, ByteHSL) {
  struct TCase {
    Single h, s, l;
    Byte r, g, b;
  } cases[] = {
      {1.0f / 6, 1, 0.5f, 255, 255, 0},  // yellow
      {0.5f, 1, 0.5f, 0, 255, 255},      // cyan
      {0, 1, 0.5f, 255, 0, 0},          {2.0f / 3, 1, 0.5f, 0, 0, 255},
      {0.25f, 0, 0.5f, 128, 128, 128},  // 127.5 -> 128
      {0.9f, 0, 1, 255, 255, 255},
  };
  for (const TCase& c : cases) {
    Byte r, g, b;
    HSLToRGBX(c.h, c.s, c.l, r, g, b);
    EXPECT_EQ(r, c.r) << c.h;
    EXPECT_EQ(g, c.g) << c.h;
    EXPECT_EQ(b, c.b) << c.h;
  }
  Single h, s, l;
  RGBToHSLX(255, 255, 0, h, s, l);
  EXPECT_NEAR(h, 1.0 / 6, 1e-6);
  EXPECT_EQ(s, 1);
  EXPECT_EQ(l, 0.5f);
  // Red is largest and blue exceeds green, so the hue starts at (0 - 128) / 255 / 6, about -0.084,
  // and ends near 0.916.
  RGBToHSLX(255, 0, 128, h, s, l);  // hue below 0 wraps into 0..1
  EXPECT_GT(h, 0.9f);
  EXPECT_LT(h, 1.0f);
  RGBToHSLX(40, 40, 40, h, s, l);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(s, 0);
  // Byte HSL there and back for a spread of colours.
  for (int v = 0; v < 256; v += 15) {
    Byte r, g, b;
    RGBToHSLX(static_cast<Byte>(v), static_cast<Byte>(255 - v), 77, h, s, l);
    HSLToRGBX(h, s, l, r, g, b);
    EXPECT_EQ(r, v);
    EXPECT_EQ(g, 255 - v);
    EXPECT_EQ(b, 77);
  }
}

TEST(ColorBlending, InterpolateHueTakesTheShortWay) {
  // From 0.9 up through 1 to 0.2 is 0.3; half of that is 0.15, and 1.05 wraps to 0.05.
  EXPECT_NEAR(InterpolateHue(0.9f, 0.2f, 0.5f), 0.05f, 1e-6);  // through red, not 0.55
  EXPECT_NEAR(InterpolateHue(0.2f, 0.9f, 0.5f), 0.05f, 1e-6);
  EXPECT_NEAR(InterpolateHue(0.1f, 0.3f, 0.5f), 0.2f, 1e-6);
  EXPECT_NEAR(InterpolateHue(0.1f, 0.9f, 0.75f), 0.95f, 1e-6);
  EXPECT_EQ(InterpolateHue(0.25f, 0.75f, 0), 0.25f);
}

// Blending the hue keeps the colour at full strength, where a blend channel by channel would give
// the darker 0x008080.
TEST(ColorBlending, ColorBlendHSL) {
  EXPECT_EQ(W(ColorBlendHSL(TColor(0x0000FF), TColor(0x00FF00), 0)), 0x0000FFu);
  EXPECT_EQ(W(ColorBlendHSL(TColor(0xFF0000FF), TColor(0x00FF00), 1)), 0x00FF00u);
  // Red to green halfway goes through yellow.
  EXPECT_EQ(W(ColorBlendHSL(TColor(0x0000FF), TColor(0x00FF00), 0.5f)), 0x00FFFFu);
}

TEST(ColorBlending, ColorFormat) {
  const TColor c = TColor(0x11223344);  // bytes 0x44, 0x33, 0x22, 0x11
  // The first pattern letter stands for the lowest byte, so r is 0x44 here. A byte the target
  // pattern does not name becomes 0, as the fourth one does.
  EXPECT_EQ(W(ColorFormat(c, u"rgb", u"rgb")), 0x00223344u);
  EXPECT_EQ(W(ColorFormat(c, u"RGB", u"RGB")), 0x00223344u);
  EXPECT_EQ(W(ColorFormat(c, u"rgb", u"bgr")), 0x00443322u);
  EXPECT_EQ(W(ColorFormat(c, u"rgb", u"rxb")), 0x00220044u);  // x is not in from
  EXPECT_EQ(W(ColorFormat(c, u"rgb", u"RGB")), 0u);           // case matters
  EXPECT_EQ(W(ColorFormat(c, u"rgba", u"argb")), 0x22334411u);
  EXPECT_EQ(W(ColorFormat(c, u"rgbaXYZ", u"rgbaX")), 0x11223344u);  // patterns read up to four characters
  // Here the pattern reads from the highest byte down, so A is 0x11 and B is 0x44. A three-letter
  // target fills the low three bytes.
  EXPECT_EQ(ColorFormatCardinal(0x11223344u, u"ARGB", u"ABGR"), 0x11443322u);
  EXPECT_EQ(ColorFormatCardinal(0x11223344u, u"ARGB", u"RGB"), 0x00223344u);
}

TEST(ColorBlending, MeterRamps) {
  EXPECT_EQ(W(GetVUColorBright(0)), 0xFF0000u);
  EXPECT_EQ(W(GetVUColorBright(0.25f)), 0x00FF00u);
  EXPECT_EQ(W(GetVUColorBright(0.5f)), 0x00FFFFu);
  EXPECT_EQ(W(GetVUColorBright(0.75f)), 0x007FFFu);
  EXPECT_EQ(W(GetVUColorBright(1)), 0x0000FFu);
  EXPECT_EQ(W(GetVUColorNarrow(0)), 0x800000u);  // navy
  EXPECT_EQ(W(GetVUColorNarrow(0.5f)), 0x008000u);
  EXPECT_EQ(W(GetVUColorNarrow(1)), 0x0000FFu);
  // The five stops lie a quarter apart, so 0.125 is halfway from the first to the second: 127.5 ->
  // 0x80.
  EXPECT_EQ(W(GetVUColor(0.125f, TColor(0), TColor(0xFFFFFF), TColor(0), TColor(0), TColor(0))), 0x808080u);
}

TEST(ColorBlending, PixelSizes) {
  EXPECT_EQ(PixelSize(xpf8bit), 1);
  EXPECT_EQ(PixelSize(xpf16bit), 2);
  EXPECT_EQ(PixelSize(xpf24Bit), 3);
  EXPECT_EQ(PixelSize(xpf32bit), 4);
  EXPECT_EQ(test::MessageOf([] { PixelSize(static_cast<TXPixelFormat>(9)); }),
            u"ECritical: TXPixelFormat size not handled");
  EXPECT_EQ(PixelSize(pf8bit), 1);
  EXPECT_EQ(PixelSize(pf16bit), 2);
  EXPECT_EQ(PixelSize(pf24bit), 3);
  EXPECT_EQ(PixelSize(pf32bit), 4);
  // The number closing the message is the format's position in its enum, 1 for pf1bit and 4 for
  // pf15bit, not its bit count.
  EXPECT_EQ(test::MessageOf([] { PixelSize(pf1bit); }), u"ECritical: pixel format not byte size. 1");
  EXPECT_EQ(test::MessageOf([] { PixelSize(pf15bit); }), u"ECritical: pixel format not byte size. 4");
}

TEST(ColorBlending, Rainbow) {
  EXPECT_EQ(W(Rainbow(0)), 0x0000FFu);
  EXPECT_EQ(W(Rainbow(7)), 0x007FFFu);  // orange
  EXPECT_EQ(W(Rainbow(5)), 0x800080u);
  // The index wraps in steps of six for negative numbers too: -1 is 5 and -6 is 0, where a bare
  // C++ % would leave -1.
  EXPECT_EQ(W(Rainbow(-1)), 0x800080u);
  EXPECT_EQ(W(Rainbow(-6)), 0x0000FFu);
}

}  // namespace
}  // namespace zp
