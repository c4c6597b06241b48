/*
 * Checks conversions between the four-byte colour word, the float RGB and HSL records and the
 * float colour with alpha, along with their arithmetic. Red is the lowest byte of a word, and hue
 * is a fraction of a full turn. The HSL methods for a single colour are tested first and then
 * serve as the reference for the array conversions, which have to give the same colours.
 * Out-of-range values are handled differently from one conversion to the next: some limit them,
 * one keeps the low bits and some raise an exception.
 */
#include "graphics/color_conversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "foundation/base/exceptions.h"
#include "foundation/objects/memory_routines.h"
#include "support/test_env.h"

namespace zp {
namespace {

TEST(ColorWord, BytesAndRecords) {
  const TColor c = RGBAToColor(0x11, 0x22, 0x33, 0x44);
  EXPECT_EQ(static_cast<LongWord>(c), 0x44332211u);
  EXPECT_EQ(Red(c), 0x11);
  EXPECT_EQ(Green(c), 0x22);
  EXPECT_EQ(Blue(c), 0x33);
  EXPECT_EQ(FourthByte(c), 0x44);
  static_assert(sizeof(TSmallColor) == 4 && sizeof(TSmallRGB) == 3 && sizeof(TPackedColor24) == 4);
  static_assert(sizeof(TPackedColorRGBA) == 4 && sizeof(TPackedColorRGBX) == 4);
  static_assert(sizeof(TRGBnativefloatColor) == 12 && sizeof(THSLnativefloatColor) == 12);
  static_assert(sizeof(TGiantColor) == 16);

  TSmallColor sc;
  // Set beforehand, because SetColor is expected to write only the three colour bytes, and 0x44
  // must not arrive here.
  sc.a = 7;
  sc.SetColor(c);
  EXPECT_EQ(sc.r, 0x11);
  EXPECT_EQ(sc.g, 0x22);
  EXPECT_EQ(sc.b, 0x33);
  EXPECT_EQ(sc.a, 7);  // alpha stays
}

TEST(ColorWord, PackedDifferences) {
  const TPackedColorRGBA a{10, 200, 0, 50}, b{20, 100, 0, 10};
  EXPECT_EQ(a - b, (TPackedColorRGBA{0, 100, 0, 40}));
  const TPackedColorRGBX x{10, 200, 30, 99}, y{20, 100, 30, 1};
  EXPECT_EQ(x - y, (TPackedColorRGBX{0, 100, 0, 0}));
  // 10 + 100 + 0: the fourth bytes, 99 and 1, do not count. The next sum, 3 * 255, needs more than
  // a byte.
  EXPECT_EQ(x.AbsoluteDifference(y), 110);
  EXPECT_EQ((TPackedColorRGBX{0, 0, 0, 0}).AbsoluteDifference({255, 255, 255, 0}), 765);
}

TEST(ColorConversion, RGBToHSLOfGreyRedAndPink) {
  struct TCase {
    TRGBnativefloatColor rgb;
    Single h, s, l;
  } cases[] = {
      {{0.5f, 0.5f, 0.5f}, 0, 0, 0.5f},
      {{0, 0, 0}, 0, 0, 0},
      {{1, 1, 1}, 0, 0, 1},
      {{1, 0, 0}, 0, 1, 0.5f},
      // Light pink: the saturation formula delta / (max + min) applies up to lightness 1.0.
      {{1, 0.5f, 0.5f}, 0, 0.5f / 1.5f, 0.75f},
      {{0, 1, 0}, 1.0f / 3, 1, 0.5f},
      {{0, 0, 1}, 2.0f / 3, 1, 0.5f},
  };
  for (const TCase& c : cases) {
    const THSLnativefloatColor hsl = RGBToHSL(c.rgb);
    EXPECT_NEAR(hsl.h, c.h, 1e-6) << c.rgb.r << " " << c.rgb.g << " " << c.rgb.b;
    EXPECT_NEAR(hsl.s, c.s, 1e-6) << c.rgb.r << " " << c.rgb.g << " " << c.rgb.b;
    EXPECT_NEAR(hsl.l, c.l, 1e-6) << c.rgb.r << " " << c.rgb.g << " " << c.rgb.b;
  }
  // The common HSL formula switches its divisor to 2 - max - min above lightness 0.5 and would
  // give a saturation of 1 for this pink.
  EXPECT_NEAR(RGBToHSL({1, 0.5f, 0.5f}).s, 0.333333f, 1e-6);
  EXPECT_EQ(HSLToRGB(RGBToHSL({1, 0, 0})), (TRGBnativefloatColor{1, 0, 0}));
  EXPECT_EQ(HSLToRGB({0.25f, 0, 0.4f}), (TRGBnativefloatColor{0.4f, 0.4f, 0.4f}));
}

// Multiplying 0..15 by 17 spreads sixteen levels evenly over 0..255. The comparison has no
// tolerance, so the float error of going to HSL and back must stay too small to move a channel by
// one step.
TEST(ColorConversion, HSLRoundTripOfEveryTwelveBitColourIsExact) {
  int checked = 0;
  for (int r = 0; r < 16; ++r)
    for (int g = 0; g < 16; ++g)
      for (int b = 0; b < 16; ++b) {
        const TColor c =
            RGBToColor(static_cast<Byte>(r * 17), static_cast<Byte>(g * 17), static_cast<Byte>(b * 17));
        THSLnativefloatColor hsl;
        hsl.FromColor(c);
        ASSERT_EQ(static_cast<LongWord>(hsl.ToColor()), static_cast<LongWord>(c))
            << r << " " << g << " " << b;
        ASSERT_GE(hsl.h, 0);
        ASSERT_LE(hsl.h, 1);
        ++checked;
      }
  EXPECT_EQ(checked, 4096);
}

// The frame conversions give, pixel for pixel, what the record methods give: below the size that is
// split over the workers, at it, and at an uneven size whose last batch is short. The records handed
// back are shifted in hue and lightness first (beyond 0..1 too), as an effect would.
TEST(ColorConversion, FrameConversionsMatchOnePixelAtATime) {
  // With a count of 0 the vectors are empty and data() may be null, so the conversions must not
  // read or write through it.
  for (const NativeInt count :
       {NativeInt(0), NativeInt(1), NativeInt(1000), NativeInt(1) << 16, NativeInt(3) * 65536 + 17}) {
    SCOPED_TRACE(count);
    std::vector<TColor> colors(static_cast<size_t>(count));
    LongWord seed = 0x9E3779B9u;
    for (auto& c : colors) {
      seed = seed * 1664525u + 1013904223u;
      // The shift drops the low bits, which vary least in a generator of this kind, and leaves the
      // fourth byte 0.
      c = TColor(seed >> 8);
    }
    std::vector<THSLnativefloatColor> hsl(colors.size());
    ColorsToHSL(colors.data(), hsl.data(), count);
    for (size_t i = 0; i < colors.size(); ++i) {
      THSLnativefloatColor one;
      one.FromColor(colors[i]);
      ASSERT_EQ(hsl[i], one) << i;
      // The record is changed only after its comparison. Hue moves by -0.2 to 0.4 and lightness
      // grows by up to 40 percent, which gives HSLToColors values outside 0..1.
      hsl[i].h += static_cast<Single>(i % 7) * 0.1f - 0.2f;
      hsl[i].l *= 1.0f + static_cast<Single>(i % 5) * 0.1f;
    }
    std::vector<TColor> back(colors.size(), TColor(0xFFFFFFFFu));
    HSLToColors(hsl.data(), back.data(), count);
    for (size_t i = 0; i < colors.size(); ++i) ASSERT_EQ(back[i], hsl[i].ToColor()) << i;
  }
}

// The frame form picks among worked-out values where the record code branches: records at and beyond
// every edge of those picks (grey, hue wrapping, lightness at and above 1, saturation above 1, NaN and
// infinities) must still give the record's colour.
TEST(ColorConversion, FrameConversionMatchesTheRecordAtTheEdges) {
  // Fourteen values in three places make 2744 records. The neighbours of 1 show whether both forms
  // draw the line at the same side of 1, and -0 compares equal to 0 although its sign bit is set.
  const Single values[] = {0.0f,
                           -0.0f,
                           1.0f,
                           0.5f,
                           1.0f / 3,
                           2.0f / 3,
                           1.5f,
                           -0.4f,
                           2.5f,
                           std::nextafter(1.0f, 2.0f),
                           std::nextafter(1.0f, 0.0f),
                           NAN,
                           INFINITY,
                           -INFINITY};
  std::vector<THSLnativefloatColor> records;
  for (const Single h : values)
    for (const Single s : values)
      for (const Single l : values) records.push_back({h, s, l});
  std::vector<TColor> colors(records.size());
  HSLToColors(records.data(), colors.data(), static_cast<NativeInt>(records.size()));
  for (size_t i = 0; i < records.size(); ++i)
    ASSERT_EQ(colors[i], records[i].ToColor()) << records[i].h << " " << records[i].s << " " << records[i].l;
}

TEST(ColorConversion, FloatRGBRecord) {
  TRGBnativefloatColor f;
  f = TColor(0x00FF8000);  // red 0, green 128, blue 255
  EXPECT_EQ(f.r, 0);
  EXPECT_FLOAT_EQ(f.g, 128 / 255.0f);
  EXPECT_EQ(f.b, 1);
  EXPECT_EQ(ColorToNativeFloatRGB(TColor(0x00FF8000)), f);

  // ToColor changes the record it is called on, so the order matters: red reads 1 only after the
  // call, while the negative blue becomes byte 0 but stays -0.25 in the record.
  TRGBnativefloatColor over{1.5f, 0.5f, -0.25f};
  EXPECT_EQ(static_cast<LongWord>(over.ToColor()), 0x000080FFu);  // 127.5 rounds to the even 128
  EXPECT_EQ(over.r, 1);                                           // limited in the record itself
  EXPECT_EQ(over.b, -0.25f);

  // No limiting: the low 8 bits of each rounded value.
  EXPECT_EQ(static_cast<LongWord>(NativeFloatRGBToColor({2, 0.5f, 0})), 0x000080FEu);  // 510 & 255 = 254
  EXPECT_THROW(NativeFloatRGBToColor({NAN, 0, 0}), EIntOverflow);

  const TRGBnativefloatColor sum =
      TRGBnativefloatColor{0.25f, 0.5f, 1} + TRGBnativefloatColor{0.25f, 0.25f, 1};
  EXPECT_EQ(sum, (TRGBnativefloatColor{0.5f, 0.75f, 2}));
  EXPECT_EQ((TRGBnativefloatColor{0.5f, 0.5f, 1} * TRGBnativefloatColor{0.5f, 0, 0.25f}),
            (TRGBnativefloatColor{0.25f, 0, 0.25f}));
  EXPECT_EQ((TRGBnativefloatColor{1, 0.5f, 2} / 2), (TRGBnativefloatColor{0.5f, 0.25f, 1}));
}

TEST(ColorConversion, NormalizeColor) {
  // The largest channel, 0x40 = 64, is raised to 255 and the others keep their ratio to it: 32 *
  // 255 / 64 = 127.5 -> 0x80 and 16 * 255 / 64 = 63.75 -> 0x40.
  EXPECT_EQ(static_cast<LongWord>(NormalizeColor(TColor(0x00402010))), 0x00FF8040u);
  EXPECT_EQ(static_cast<LongWord>(NormalizeColor(TColor(0xFF000000))),
            0u);  // black stays black, fourth byte 0
  EXPECT_EQ(static_cast<LongWord>(NormalizeColor(TColor(0x000000FF))), 0x000000FFu);
}

TEST(ColorConversion, HSLRecordCompare) {
  const THSLnativefloatColor a{0.25f, 0.5f, 0.75f}, b{0.5f, 0.25f, 0.75f};
  const THSLnativefloatColor d = a.Compare(b, false);
  EXPECT_EQ(d, (THSLnativefloatColor{-0.25f, 0.25f, 0}));
  EXPECT_EQ(a.Compare(b, true), (THSLnativefloatColor{0.25f, 0.25f, 0}));
  THSLnativefloatColor fromRgb;
  fromRgb.FromRGB({1, 0, 0});
  EXPECT_EQ(fromRgb.ToRGB(), (TRGBnativefloatColor{1, 0, 0}));
}

TEST(ColorConversion, HexStringToColor) {
  struct TCase {
    const char16_t* text;
    LongWord want;
  } cases[] = {
      {u"#00ff00", 0x00FF00}, {u"FF0000", 0xFF0000},     {u"", 0}, {u"xyz", 0}, {u"$0000ff", 0x0000FF},
      {u"  12 34 ", 0x1234},  {u"7FFFFFFF", 0x7FFFFFFF},
  };
  // A leading # or $ and the spaces are dropped, and xyz gives 0 instead of an error. The digits
  // form the word directly, so FF0000 is blue here, not the red of a web colour.
  for (const TCase& c : cases) EXPECT_EQ(static_cast<LongWord>(HexStringToColor(c.text)), c.want) << c.want;
  // Nine digits starting with 1 need 33 bits and raise. Only the class name, 13 characters long,
  // is compared.
  EXPECT_EQ(test::MessageOf([] { HexStringToColor(u"1FFFFFFFF"); }).substr(0, 13), u"EConvertError");
}

TEST(ColorConversion, BGRA2222ScalesEachFieldToAByte) {
  // fourth = bits 0-1, red 2-3, green 4-5, blue 6-7
  EXPECT_EQ(static_cast<LongWord>(BGRA_2222_ToColor(0b11100100)), 0x00FFAA55u);
  EXPECT_EQ(static_cast<LongWord>(BGRA_2222_ToColor(0b00000011)), 0xFF000000u);
  EXPECT_EQ(static_cast<LongWord>(BGRA_2222_ToColor(0xFF)), 0xFFFFFFFFu);
}

TEST(GiantColor, ConversionsAndChannels) {
  TGiantColor g;
  g.Init();
  EXPECT_EQ(g, TGiantColor(0, 0, 0, 1));
  g.FromColor(TColor(0x000000FF), 0.5f);
  EXPECT_EQ(g, TGiantColor(0.5f, 0, 0, 0.5f));  // premultiplied
  EXPECT_EQ(TGiantColor(TColor(0x00FF00FF)), TGiantColor(1, 0, 1, 1));
  TGiantColor h;
  h = TColor(0x0000FF00);
  EXPECT_EQ(h, TGiantColor(0, 1, 0, 1));
  h.SetAlpha(51);
  EXPECT_FLOAT_EQ(h.a, 0.2f);
  for (LongInt i = 0; i < 4; ++i) h.SetChannel(i, static_cast<Single>(i + 1));
  // Writing to an index outside 0..3 changes nothing, and reading one gives 0.
  h.SetChannel(4, 99);
  h.SetChannel(-1, 99);
  EXPECT_EQ(h, TGiantColor(1, 2, 3, 4));
  EXPECT_EQ(h.GetChannel(2), 3);
  EXPECT_EQ(h.GetChannel(4), 0);
  EXPECT_EQ(GiantColor_New(1, 2, 3, 4), h);
}

TEST(GiantColor, ToColorRoundsTiesToEvenAndClamps) {
  const TGiantColor g(1.2f, -0.1f, 0.5f, 0.25f);
  EXPECT_EQ(static_cast<LongWord>(g.ToColor(1)), 0x008000FFu);  // red 255, green 0, blue 127.5 -> 128
  EXPECT_EQ(static_cast<LongWord>(g.ToColorWithAlpha(1)), 0x408000FFu);
  // The alpha of 0.5 goes into the colour: red 0.5 * 255 -> 0x80, green 0.25 * 255 = 63.75 ->
  // 0x40, and the fourth byte is 0.
  EXPECT_EQ(static_cast<LongWord>(TGiantColor(1, 0.5f, 0, 0.5f).ToColorAdditiveMultiplyAlpha(1)),
            0x00004080u);
  // The argument is the channel value that counts as full brightness, so 127.5 of 255 is half and
  // gives 0x80. It is a divisor, which is why 0 raises below.
  EXPECT_EQ(static_cast<LongWord>(TGiantColor(255, 127.5f, 0, 1).ToColor(255)), 0x000080FFu);
  EXPECT_EQ(static_cast<LongWord>(TGiantColor(NAN, 0, 0, 1).ToColor(1)), 0u);
  EXPECT_THROW(g.ToColor(0), EDivByZero);
}

TEST(GiantColor, Arithmetic) {
  const TGiantColor a(1, 2, 3, 4), b(0.5f, 0.5f, 0.5f, 0.5f);
  EXPECT_EQ(a + b, TGiantColor(1.5f, 2.5f, 3.5f, 4.5f));
  EXPECT_EQ(a - b, TGiantColor(0.5f, 1.5f, 2.5f, 3.5f));
  EXPECT_EQ(a * 2.0f, TGiantColor(2, 4, 6, 8));
  EXPECT_EQ(2.0f * a, a * 2.0f);
  EXPECT_EQ(a / 2, TGiantColor(0.5f, 1, 1.5f, 2));
  EXPECT_THROW(a / 0, EDivByZero);
  // A colour word adds as TGiantColor(c): its bytes / 255 and an alpha of 1.
  EXPECT_EQ(a + TColor(0x00FF00FF), TGiantColor(2, 2, 4, 5));
  // A byte goes to the alpha alone: 51 / 255 = 0.2.
  EXPECT_EQ(a + Byte(51), TGiantColor(1, 2, 3, 4.2f));
  EXPECT_TRUE(TGiantColor(1, 0, 0, 0) > TGiantColor(0, 5, 5, 0));
  // Blue is larger and green smaller on the left, yet the result is true, so this is not a
  // comparison in the order red, green, blue.
  EXPECT_TRUE(TGiantColor(0, 0, 1, 0) > TGiantColor(0, 5, 0, 0));
  EXPECT_TRUE(TGiantColor(0, 1, 0, 0) > TGiantColor(0, 0, 0, 0));
  EXPECT_FALSE(TGiantColor(0, 0, 0, 9) > TGiantColor(0, 0, 0, 0));  // alpha is not compared
}

}  // namespace
}  // namespace zp
