/*
 * Pins the numeric helpers and the 256-bit integer at their edges: NaN, reversed bounds, ties,
 * overflow, empty text and carries between words. The tests share no state and mostly compare
 * against literal results; the base-32 round trip and the random range check feed in generated
 * values instead. Doubles are compared exactly where the result has an exact binary form.
 */
#include "foundation/objects/numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "foundation/objects/giant_int.h"
#include "foundation/base/object.h"
#include "support/gtest_printers.h"

namespace zp {
namespace {

// A NaN equals nothing, itself included, so a NaN result has to be checked with isnan and not with
// EXPECT_EQ.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(Numbers, ClampAppliesTheUpperBoundFirst) {
  // With reversed bounds the order of the two cuts shows: 5 with 10..0 is first lowered to 0 and
  // then raised to 10, where the other order would end at 0. A NaN comes out as the upper bound,
  // which the lower bound may still raise, so NaN with 1..0 gives 1.
  struct TCase {
    double x, lo, hi, want;
  } cases[] = {{5, 0, 10, 5},  {-1, 0, 10, 0},  {11, 0, 10, 10},
               {5, 10, 0, 10}, {kNaN, 0, 1, 1}, {kNaN, 1, 0, 1}};
  for (const TCase& c : cases) EXPECT_EQ(Clamp(c.x, c.lo, c.hi), c.want) << c.x << " " << c.lo << " " << c.hi;
  EXPECT_EQ(Clamp(Int64(5), Int64(10), Int64(0)), 10);
  EXPECT_EQ(Clamp(LongInt(-3), LongInt(0), LongInt(7)), 0);
  EXPECT_EQ(LesserOf(kNaN, 2.0), 2.0);
  EXPECT_TRUE(std::isnan(GreaterOf(1.0, kNaN)));  // a NaN in second place wins
  // A negative argument loses to a non-negative one, so (4, -1) gives 4 although -1 is smaller.
  // With two negatives the result is still negative.
  EXPECT_EQ(LesserOfAtLeastZero(-1, -5), -1);
  EXPECT_EQ(LesserOfAtLeastZero(4, -1), 4);
  EXPECT_EQ(LesserOfAtLeastZero(-1, 7), 7);
  EXPECT_EQ(LesserOfAtLeastZero(9, 3), 3);
  EXPECT_TRUE(InRange(1.0, 1.0, 2.0));
  EXPECT_TRUE(InRange(Int64(2), Int64(1), Int64(2)));
  EXPECT_FALSE(InRange(Int64(3), Int64(1), Int64(2)));
}

TEST(Numbers, RoundingTiesToEven) {
  struct TCase {
    float x;
    // Rounding half up would turn 2.5 into 3, and these rows would catch it. 12.5 and -3 lie
    // outside 0..10 and end on the nearer limit.
    LongInt want;
  } clips[] = {{2.5f, 2}, {3.5f, 4}, {-0.5f, 0}, {12.5f, 10}, {-3.0f, 0}};
  for (const TCase& c : clips) EXPECT_EQ(Clip(c.x, 0, 10), c.want) << c.x;
  EXPECT_EQ(SnapTo(0.34, 0.25), 0.25);
  EXPECT_EQ(SnapTo(0.375, 0.25), 0.5);  // 1.5 steps: ties to even
  EXPECT_EQ(SnapTo(0.625, 0.25), 0.5);  // 2.5 steps
  // 0.4 is 1.6 steps and goes down to 1 step; 0.3 is 1.2 steps and goes up to 2.
  EXPECT_EQ(SnapToLess(0.4, 0.25), 0.25);
  EXPECT_EQ(SnapToMore(0.3, 0.25), 0.5);
  // Values already on the grid must come back unchanged from all three functions. A step of 0.25
  // is a power of two, so the quotients are exact and no rounding error can push a value to the
  // next step.
  for (double onGrid : {0.0, 0.25, 0.5, -0.75}) {
    EXPECT_EQ(SnapTo(onGrid, 0.25), onGrid);
    EXPECT_EQ(SnapToLess(onGrid, 0.25), onGrid);
    EXPECT_EQ(SnapToMore(onGrid, 0.25), onGrid);
  }
  // Rounding sends -1.5 to the even -2, while truncation drops the fraction toward zero, so -1.7
  // becomes -1.
  EXPECT_EQ(RoundPoint(TPointF{2.5f, -1.5f}), (TPoint{2, -2}));
  EXPECT_EQ(TruncPoint(TPointF{2.7f, -1.7f}), (TPoint{2, -1}));
}

TEST(Numbers, TruncationAndFractions) {
  // With the flag set a negative value ends one below its truncated value, even when it is whole:
  // -2.0 gives -3, and so does -2.5.
  EXPECT_EQ(Truncate(-2.0, true), -3);
  EXPECT_EQ(Truncate(-2.5, true), -3);
  EXPECT_EQ(Truncate(-2.5, false), -2);
  EXPECT_EQ(Truncate(2.9, true), 2);
  // The lowest Int64 fits by itself, but the flag asks for one less, which does not. 1e19 is above
  // the highest Int64, about 9.22e18, with or without the flag.
  EXPECT_THROW(Truncate(-9223372036854775808.0, true), EIntOverflow);
  EXPECT_THROW(Truncate(1e19, false), EIntOverflow);
  EXPECT_EQ(NegFloor(-2.5), -3.0);
  // Fraction keeps the sign of its argument. FloorFraction measures up from the floor, here from
  // -3 to -2.25, so it gives 0.75.
  EXPECT_DOUBLE_EQ(Fraction(-2.25), -0.25);
  EXPECT_DOUBLE_EQ(FloorFraction(-2.25), 0.75);
  EXPECT_EQ(NaNFix(kNaN, 4.0), 4.0);
  EXPECT_TRUE(NearInf(1e16, false));
  EXPECT_FALSE(NearInf(1e15, false));
  EXPECT_TRUE(NearInf(-1e16, true));
  // The default stands in for Null only. Text is converted, and text that is no number raises
  // instead of falling back to the default.
  EXPECT_EQ(VarToDoubleNull(Variant::Null(), 7.5), 7.5);
  EXPECT_EQ(VarToDoubleNull(Variant(u"2.5"), 0), 2.5);
  EXPECT_THROW(VarToDoubleNull(Variant(u"abc"), 0), EConvertError);
}

TEST(Numbers, OrderSwapsOnlyWhenNeeded) {
  Int64 a = 5, b = 3;
  EXPECT_TRUE(Order(a, b));
  EXPECT_EQ(a, 3);
  EXPECT_FALSE(Order(a, b));
  // Comparisons with NaN are false, so the pair never counts as out of order and stays as it is.
  double x = kNaN, y = 1;
  EXPECT_FALSE(Order(x, y));
  TRect r{10, 20, 0, 5};
  EXPECT_FALSE(Order(r));
  EXPECT_EQ(r, (TRect{0, 5, 10, 20}));
  TPixelRect pr{5, 5, -3, -3};
  EXPECT_TRUE(Order(pr));
  EXPECT_EQ(pr.Width, -3);
}

TEST(Numbers, Dec32RoundTripsAndEdges) {
  // 1000 is 0*1024 + 31*32 + 8, which gives the digits 0, v and 8. The second argument fixes the
  // number of digits, so leading zeros are kept.
  EXPECT_EQ(IntToDec32(LongInt(1000), 3), u"0v8");
  EXPECT_EQ(Dec32ToInt(u"0V8"), 1000);
  // Negative values are written as their bit pattern, five bits to a digit. Seven digits cover 35
  // bits, so the top one holds just the two bits left of 32 and reads 3; with 13 digits for 64
  // bits, four bits are left and it reads f.
  EXPECT_EQ(IntToDec32(LongInt(-1), 2), u"vv");
  EXPECT_EQ(IntToDec32(LongInt(-1), 7), u"3vvvvvv");
  EXPECT_EQ(IntToDec32(Int64(-1), 13), u"fvvvvvvvvvvvv");
  EXPECT_EQ(IntToDec32(LongInt(5), 0), u"");
  EXPECT_EQ(IntToDec32(LongInt(33), 1), u"1");  // higher digits dropped
  EXPECT_EQ(Dec32ToInt(u""), 0);
  EXPECT_EQ(GetDigitFromDec32(u'w'), 32);
  EXPECT_THROW(GetDigitFromDec32(u'-'), EConvertError);
  // Reading back does not wrap to negative: 3vvvvvv is 4294967295, above the LongInt maximum, so
  // the text written for -1 cannot be read again.
  EXPECT_THROW(Dec32ToInt(u"3vvvvvv"), EIntOverflow);
  EXPECT_EQ(Dec32ToInt64(u"7vvvvvvvvvvvv"), std::numeric_limits<Int64>::max());
  EXPECT_THROW(Dec32ToInt64(u"fvvvvvvvvvvvv"), EIntOverflow);
  // The fixed seed makes a failure repeatable. The shifts leave 63 and 31 bits, so the values are
  // never negative and the round trip holds.
  std::mt19937_64 gen(7);
  for (int i = 0; i < 200; ++i) {
    const Int64 v = static_cast<Int64>(gen() >> 1);
    EXPECT_EQ(Dec32ToInt64(IntToDec32(v, 13)), v);
    const LongInt w = static_cast<LongInt>(gen() >> 33);
    EXPECT_EQ(Dec32ToInt(IntToDec32(w, 7)), w);
  }
}

TEST(Numbers, HexOctalAndNumberTests) {
  EXPECT_EQ(HexToInt(u"ff"), 255);
  // Unlike the base-32 reader, the hex readers take a full-width text as a bit pattern, so eight F
  // digits give -1. A ninth digit is an error.
  EXPECT_EQ(HexToInt(u"FFFFFFFF"), -1);
  EXPECT_EQ(HexToInt64(u"FFFFFFFFFFFFFFFF"), -1);
  EXPECT_EQ(HexToInt64(u"100000000"), 4294967296);
  for (const char16_t* bad : {u"", u"xyz", u"123456789", u"-1"}) EXPECT_THROW(HexToInt(bad), EConvertError);
  // The second argument is a minimum width: it pads with zeros but never cuts, so 511 in width 2
  // is still 777. Zero has no digits of its own and gives an empty text at width 0.
  EXPECT_EQ(IntToOct(8, 0), u"10");
  EXPECT_EQ(IntToOct(0, 0), u"");
  EXPECT_EQ(IntToOct(0, 3), u"000");
  EXPECT_EQ(IntToOct(511, 2), u"777");
  EXPECT_TRUE(IsNumber(u"-42"));
  // 4294967296 is 2^32, which no longer fits in 32 bits, so a whole number can fail for its size
  // alone.
  EXPECT_FALSE(IsNumber(u"4294967296"));
  EXPECT_FALSE(IsNumber(u"4.5"));
  EXPECT_EQ(LoWord(0x12345678u), 0x5678);
  EXPECT_EQ(HiWord(0x12345678u), 0x1234);
}

TEST(Numbers, FibonacciPopularAndRandom) {
  EXPECT_EQ(Fibonacci(0), 0);
  EXPECT_EQ(Fibonacci(1), 1);
  EXPECT_EQ(Fibonacci(10), 55);
  // The 92nd number is the last that fits in an Int64; the 93rd is about 1.22e19.
  EXPECT_EQ(Fibonacci(92), 7540113804746346429);
  EXPECT_THROW(Fibonacci(93), EIntOverflow);
  EXPECT_THROW(Fibonacci(-1), Exception);
  // The count is output only: the 5 put here beforehand does not affect the search and is
  // overwritten, also for an empty list, which gives -1 with count 0. In the first list 3 and 5
  // both occur twice, and 3 wins.
  Int64 count = 5;
  EXPECT_EQ(FindMostPopular({3, 5, 5, 3}, count), 3);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(FindMostPopular({1, 2, 2}, count), 2);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(FindMostPopular({}, count), -1);
  EXPECT_EQ(count, 0);
  for (int i = 0; i < 100; ++i) {
    const Int64 r = RandomVerify(3);
    EXPECT_TRUE(r >= 0 && r < 3);
  }
  EXPECT_EQ(MinArray({4, -2, 9}), -2);
  TWyxVector2S v{1, 2};
  EXPECT_EQ((v + v) * 0.5f, v);
}

TEST(Numbers, FreeListContentsFreesEachObject) {
  auto* list = new std::vector<TObject*>{New<TObject>(), New<TObject>()};
  FreeList(list);  // ASan reports a leak if an object were left
  EXPECT_EQ(list, nullptr);
}

// Takes the words with the most significant first, as a number is written, while W[0] is the least
// significant. So G(0, 0, 1, 0) is 2^64.
TGiantInt G(UInt64 w3, UInt64 w2, UInt64 w1, UInt64 w0) {
  TGiantInt g;
  g.W[0] = w0;
  g.W[1] = w1;
  g.W[2] = w2;
  g.W[3] = w3;
  return g;
}

TEST(GiantInt, CarriesShiftsAndComparisons) {
  const TGiantInt one = TGiantInt::FromUInt64(1);
  // Bit 255 is the highest one, so the 64 hex digits are an 8 and 63 zeros. Shift counts of zero
  // or less leave the value alone, and 256 pushes every bit out.
  EXPECT_EQ((one << 255).ToHex(), u"8" + UnicodeString(63, u'0'));
  EXPECT_EQ(((one << 255) >> 255), one);
  EXPECT_EQ((one << 0), one);
  EXPECT_EQ((one << -3), one);
  EXPECT_EQ((one << 256), TGiantInt());
  EXPECT_EQ(G(0, 0, 0, ~0ull) + one, G(0, 0, 1, 0));
  // The carry has to ripple through three full words; adding it to the next word alone would leave
  // the upper ones wrong.
  EXPECT_EQ(G(0, ~0ull, ~0ull, ~0ull) + one, G(1, 0, 0, 0));
  EXPECT_EQ(G(~0ull, ~0ull, ~0ull, ~0ull) + one, TGiantInt());  // wraps
  EXPECT_EQ(TGiantInt() - one, G(~0ull, ~0ull, ~0ull, ~0ull));
  EXPECT_EQ(G(0, 0, 1, 0) - one, G(0, 0, 0, ~0ull));
  // The top bit of the lowest word must cross into the next one, leaving 2 behind. The shift by 65
  // below combines a whole word with one bit: 3 moves down a word, then halves to 1.
  EXPECT_EQ((G(0, 0, 0, 0x8000000000000001ull) << 1), G(0, 0, 1, 2));
  EXPECT_EQ((G(1, 0, 0, 0) >> 1), G(0, 0x8000000000000000ull, 0, 0));
  EXPECT_EQ((G(0, 0, 3, 0) >> 65), G(0, 0, 0, 1));
  // The highest differing word decides, however large the lower words are.
  EXPECT_TRUE(G(1, 0, 0, 0) > G(0, ~0ull, ~0ull, ~0ull));
  EXPECT_TRUE(G(0, 0, 0, 2) >= G(0, 0, 0, 2));
  EXPECT_TRUE(G(0, 0, 0, 1) < G(0, 0, 1, 0));
  EXPECT_EQ((G(1, 2, 3, 4) & G(3, 3, 3, 3)), G(1, 2, 3, 0));
  EXPECT_EQ((G(1, 2, 3, 4) ^ G(1, 2, 3, 4)), TGiantInt());
  TGiantInt c = one;
  c.Inc();
  c.Inc();
  c.Dec();
  EXPECT_EQ(c.ToUInt64(), 2u);
  EXPECT_TRUE(c.In({one, c}));
  EXPECT_FALSE(c.In({one}));
}

TEST(GiantInt, Int64ConversionAndUnimplementedOperations) {
  for (Int64 v :
       {Int64(0), Int64(5), Int64(-5), std::numeric_limits<Int64>::min(), std::numeric_limits<Int64>::max()})
    EXPECT_EQ(TGiantInt::FromInt64(v).ToInt64(), v) << v;
  // The sign goes to bit 255 and the low 63 bits stay in the lowest word, with zeros between. This
  // differs from 0 - 1, which sets all 256 bits.
  EXPECT_EQ(TGiantInt::FromInt64(-1).ToHex(), u"8" + UnicodeString(47, u'0') + u"7FFFFFFFFFFFFFFF");
  const TGiantInt a = TGiantInt::FromUInt64(3);
  EXPECT_EQ((a + Int64(4)).ToUInt64(), 7u);
  EXPECT_EQ((a - UInt64(1)).ToUInt64(), 2u);
  EXPECT_THROW(a * a, ECritical);
  EXPECT_THROW(a % a, ECritical);
  // EXPECT_THROW cannot look at the message, so the exception is caught by hand, and FAIL covers
  // the case where nothing is raised.
  try {
    (void)(a / a);
    FAIL();
  } catch (const ECritical& e) {
    EXPECT_EQ(e.Message(), u"unimplemented");
  }
}

}  // namespace
}  // namespace zp
