#include "gui/core/colors_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zp {
namespace {

TEST(ColorHelpers, PackingAndChannelArithmetic) {
  struct Case {
    const char* what;
    TZDColor got, want;
  } cases[] = {
      {"alpha first", ZDColor(0x80, 0x10, 0x20, 0x30), 0x80102030u},
      {"rgb opaque", ZDRGB(0x10, 0x20, 0x30), 0xFF102030u},
      {"set alpha", ZDColorSetAlpha(0x12345678u, 0xAB), 0xAB345678u},
      {"alpha x0.5", ZDColorAlpha(0x80FF0000u, 0.5f), 0x40FF0000u},
      {"alpha x2 keeps", ZDColorAlpha(0x80FF0000u, 2.0f), 0x80FF0000u},
      {"alpha x-1 clears", ZDColorAlpha(0x80FF0000u, -1.0f), 0x00FF0000u},
      {"alpha x NaN clears", ZDColorAlpha(0x80FF0000u, std::numeric_limits<float>::quiet_NaN()), 0x00FF0000u},
      {"lerp half rounds to even", ZDColorLerp(0x00000000u, 0xFFFFFFFFu, 0.5f), 0x80808080u},
      {"lerp t=7 is b", ZDColorLerp(0x11223344u, 0xAABBCCDDu, 7.0f), 0xAABBCCDDu},
      {"lerp t=-3 is a", ZDColorLerp(0x11223344u, 0xAABBCCDDu, -3.0f), 0x11223344u},
      {"lerp 126.5 rounds to 126", ZDColorLerp(0x00000000u, 0x000000FDu, 0.5f), 0x0000007Eu},
      {"darken keeps alpha", ZDColorDarken(0x80FFFFFFu, 1.0f), 0x80000000u},
      {"lighten keeps alpha", ZDColorLighten(0x40000000u, 1.0f), 0x40FFFFFFu},
      {"from BGR", ZDColorFromBGR(0x00112233u), 0xFF332211u},
      {"from BGR ignores top byte", ZDColorFromBGR(0x7F112233u), 0xFF332211u},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

TEST(ColorHelpers, ClampsTestTheLowerBoundFirst) {
  EXPECT_EQ(ZDClampInt(5, 10, 0), 10);
  EXPECT_EQ(ZDClampInt(-4, 0, 9), 0);
  EXPECT_EQ(ZDClampInt(12, 0, 9), 9);
  EXPECT_EQ(ZDClamp(5, 10, 0), 10.0f);
  EXPECT_EQ(ZDClamp(20, 10, 0), 0.0f);
  EXPECT_EQ(ZDClamp(0.25f, 0, 1), 0.25f);
}

TEST(Rects, HalfOpenAndStrictTests) {
  TZDRect r = ZDRect(0, 0, 10, 10);
  EXPECT_TRUE(r.Contains(0, 0));
  EXPECT_FALSE(r.Contains(10, 5));
  EXPECT_FALSE(r.Contains(5, 10));
  EXPECT_FALSE(r.Intersects(ZDRect(10, 0, 20, 10)));
  EXPECT_TRUE(r.Intersects(ZDRect(9.5f, 0, 20, 10)));
  EXPECT_TRUE(ZDRect(5, 5, 5, 9).IsEmpty());
  EXPECT_TRUE(ZDRect(5, 5, 3, 9).IsEmpty());
  EXPECT_TRUE(ZDRectXYWH(1, 2, 3, 4).Equals(ZDRect(1, 2, 4, 6)));
  EXPECT_EQ(r.CenterX(), 5.0f);
}

TEST(Rects, IntersectNeverInvertsAndUnionSkipsEmpty) {
  TZDRect a = ZDRect(0, 0, 10, 10);
  TZDRect disjoint = a.Intersect(ZDRect(20, 30, 40, 50));
  EXPECT_TRUE(disjoint.IsEmpty());
  EXPECT_TRUE(disjoint.Equals(ZDRect(20, 30, 20, 30)));
  EXPECT_TRUE(a.Intersect(ZDRect(5, -5, 15, 5)).Equals(ZDRect(5, 0, 10, 5)));

  TZDRect farEmpty = ZDRect(1000, 1000, 1000, 2000);
  EXPECT_TRUE(a.Union(farEmpty).Equals(a));
  EXPECT_TRUE(farEmpty.Union(a).Equals(a));
  EXPECT_TRUE(a.Union(ZDRect(-5, 2, 3, 20)).Equals(ZDRect(-5, 0, 10, 20)));
  EXPECT_TRUE(a.Inflate(-2, 1).Equals(ZDRect(2, -1, 8, 11)));
  EXPECT_TRUE(a.Offset(3, -1).Equals(ZDRect(3, -1, 13, 9)));
}

TEST(Keys, ShiftStateTextInFixedOrder) {
  EXPECT_EQ(ZDShiftToString({zssAlt, zssCommand, zssShift}), u"Cmd+Shift+Alt+");
  EXPECT_EQ(ZDShiftToString({zssCtrl, zssLeft, zssDouble}), u"Ctrl+");
  EXPECT_EQ(ZDShiftToString({}), u"");
  EXPECT_TRUE(ZDAccelDown({zssCommand}));
  EXPECT_FALSE(ZDAccelDown({zssCtrl, zssAlt}));
}

TEST(Keys, StripAccelerators) {
  struct Case {
    const char16_t* in;
    const char16_t* out;
    LongInt pos;
  } cases[] = {
      {u"&File", u"File", 1}, {u"Save && Exit", u"Save & Exit", 0},
      {u"E&xit", u"Exit", 2}, {u"A&", u"A&", 0},
      {u"&&&a", u"&a", 2},    {u"plain", u"plain", 0},
      {u"&a&b", u"ab", 1},    {u"", u"", 0},
  };
  for (const Case& c : cases) {
    LongInt pos = -1;
    EXPECT_EQ(ZDStripAccel(c.in, pos), c.out);
    EXPECT_EQ(pos, c.pos) << "caption index " << (&c - cases);
  }
}

TEST(Keys, AcceleratorCharactersAndUpperCase) {
  EXPECT_EQ(ZDAccelChar(u"&hello"), u'H');
  EXPECT_TRUE(ZDIsAccel(u'h', u"&Hello"));
  EXPECT_FALSE(ZDIsAccel(0, u"&Hello"));
  EXPECT_EQ(ZDAccelChar(u"Hello"), 0);
  EXPECT_FALSE(ZDIsAccel(u'H', u"Hello"));
  EXPECT_FALSE(ZDIsAccel(0, u"Hello"));

  struct Case {
    char16_t in, out;
  } cases[] = {{u'a', u'A'},   {u'z', u'Z'},   {u'A', u'A'},   {0xE0, 0xC0},   {0xF6, 0xD6},   {0xF7, 0xF7},
               {0xFE, 0xDE},   {0xFF, 0xFF},   {0x3B1, 0x391}, {0x3C2, 0x3C2}, {0x3C9, 0x3A9}, {0x436, 0x416},
               {0x451, 0x401}, {0x45F, 0x40F}, {0x460, 0x460}, {u'1', u'1'}};
  for (const Case& c : cases) EXPECT_EQ(int(ZDUpCaseChar(c.in)), int(c.out)) << std::hex << int(c.in);
}

TEST(ColorHelpers, RoundingIsTiesToEvenAndSafe) {
  EXPECT_EQ(ZDRound(2.5f), 2);
  EXPECT_EQ(ZDRound(3.5f), 4);
  EXPECT_EQ(ZDRound(-0.5f), 0);
  EXPECT_EQ(ZDRound(std::numeric_limits<float>::quiet_NaN()), 0);
  EXPECT_GT(ZDRound(std::numeric_limits<float>::infinity()), 2000000000);
  EXPECT_EQ(ZDRound(-std::numeric_limits<float>::infinity()), INT32_MIN);
}

}  // namespace
}  // namespace zp
