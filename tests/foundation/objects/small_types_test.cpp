/*
 * Checks small value types and free helper functions against fixed examples, then the Variant
 * type. The SmallTypes tests compare with literal numbers, bytes and strings, which pins rounding,
 * inclusive bounds, byte order and the exceptions raised on bad input. The Variant tests cover how
 * text becomes a typed value, how values of different kinds compare, and how copies and moves
 * share one set of array items.
 */
#include "foundation/objects/small_types.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>

#include "foundation/base/utf.h"
#include "support/gtest_printers.h"

namespace zp {
namespace {

TEST(SmallTypes, TightFlagsAndProgress) {
  TTightFlags f;
  f.SetFlagCount(16);
  // The sizes checked here fit count / 8 + 1: 16 flags take 3 bytes and 5 flags take 1, so a whole
  // multiple of eight has a byte to spare.
  EXPECT_EQ(f.Bits.size(), 3u);
  f.SetFlag(9, true);
  // Flag 9 lives in byte 9 / 8 = 1 at bit 9 % 8 = 1, hence the mask 0x02.
  EXPECT_EQ(f.Bits[1], 0x02);
  EXPECT_TRUE(f.GetFlag(9));
  f.SetFlag(9, false);
  EXPECT_FALSE(f.GetFlag(9));
  f.SetFlagCount(5);
  EXPECT_EQ(f.Bits.size(), 1u);
  EXPECT_FLOAT_EQ((TProgress{3, 4}).PercentComplete(), 0.75f);
  // A total of zero gives 0 instead of a division by zero.
  EXPECT_EQ((TProgress{3, 0}).PercentComplete(), 0.0f);
  EXPECT_TRUE((TProgressF{-1, 4}).Close());
  TVolatileProgression v{5, 7, true};
  v.Reset();
  EXPECT_EQ(v.Counter, 0);
  EXPECT_EQ(v.Second, 7);
}

TEST(SmallTypes, RectanglesRegionsAndSmallIntegers) {
  // Both corners belong to the rectangle: the width is 19 - 10 + 1 = 10 and the height 14 - 10 + 1
  // = 5. ToRect changes to an exclusive right edge, so 19 becomes 20.
  TPixelRect r = PixelRect(10, 10, 19, 14);
  EXPECT_EQ(r.Width, 10);
  EXPECT_EQ(r.Height, 5);
  EXPECT_EQ(r.GetRight(), 19);
  EXPECT_EQ(r.ToRect().Right, 20);
  // Moving the bottom keeps the top at 10, so the height grows to 20 - 10 + 1 = 11.
  r.SetBottom(20);
  EXPECT_EQ(r.Height, 11);
  // The width between these two extremes does not fit in Int64 and must raise rather than wrap
  // around.
  EXPECT_THROW(PixelRect(std::numeric_limits<Int64>::min(), 0, std::numeric_limits<Int64>::max(), 0),
               EIntOverflow);
  EXPECT_EQ(Rect_NotDumb(1, 2, 3, 4), (TRect{1, 2, 4, 5}));
  // The expected values fit rounding halves to even, applied to the origin and the size rather
  // than to each edge: 0.5 gives 0, 1.5 gives 2, and the width and height of 2.5 give 2. The right
  // edge is therefore 0 + 2 = 2, although 3.0 was passed in.
  EXPECT_EQ(RoundRectF(TRectF{0.5f, 1.5f, 3.0f, 4.0f}), (TRect{0, 2, 2, 4}));
  uint24 u;
  u.FromInt64(0x123456);
  EXPECT_EQ(u.Hi, 0x12);
  EXPECT_EQ(u.Lo, 0x3456);
  EXPECT_EQ(u.ToInt64(), 0x123456);
  // (3 + 8) / 2 is 5.5, and the integer region drops the fraction.
  EXPECT_EQ((TRegionI{3, 8}).Center(), 5);
  EXPECT_DOUBLE_EQ((TRegionD::New(1, 2) + 0.5).Center(), 2.0);
  EXPECT_EQ((TRunningAverage{6, 0}).Avg(), 0);
  EXPECT_EQ(DayToMs(0.5), 43200000);
}

TEST(SmallTypes, String64AndGuid) {
  TString64 a(u"ab"), b(u"cde");
  EXPECT_EQ(a.Length(), 2);
  // Data ends with a zero that neither Length nor DataSize counts: two characters of two bytes
  // make 4.
  EXPECT_EQ(a.Data.back(), 0);
  EXPECT_EQ(a.DataSize(), 4);
  EXPECT_EQ((a + b).ToString(), u"abcde");
  EXPECT_EQ(TString64().Length(), 0);
  TGuid64x2 g{1, 0xFFFFFFFFFFFFFFFFull};
  EXPECT_EQ(g.ToString(), u"1-18446744073709551615");
  EXPECT_EQ(g.ToHex(), u"0000000000000001-FFFFFFFFFFFFFFFF");
  EXPECT_EQ(g.I2Signed(), -1);
  const TGuid64x2 r1 = TGuid64x2::NewGuid(), r2 = TGuid64x2::NewGuid();
  EXPECT_FALSE(r1.I1 == r2.I1 && r1.I2 == r2.I2);
}

TEST(SmallTypes, ArraysAndHelpers) {
  const TBytes bytes = DynInt64ArrayToByteArray({1, -1});
  ASSERT_EQ(bytes.size(), 16u);
  // The bytes are in little-endian order: byte 0 is the low byte of 1, and byte 8 is the first of
  // the eight 0xFF bytes of -1.
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(bytes[8], 0xFF);
  TBytes twelve(bytes.begin(), bytes.begin() + 12);
  // Twelve bytes hold one whole Int64 and half of another; the incomplete tail is dropped without
  // an error.
  EXPECT_EQ(DynByteArrayToInt64Array(twelve), (TDynInt64Array{1}));
  EXPECT_EQ(StringArrayToInt64Array(Int64ArrayToStringArray({5, -7})), (TDynInt64Array{5, -7}));
  EXPECT_THROW(StringArrayToInt64Array({u"12", u"x"}), EConvertError);
  EXPECT_EQ(BrailSwirl(0), u"\u2807");
  EXPECT_EQ(BrailSwirl(9), u"\u280B");
  EXPECT_EQ(EscSeq(u"cC"), UnicodeString(1, char16_t(26)) + u"cC");
  EXPECT_EQ(PointToStr(TPoint{3, -4}), u"3,-4");
  // No object exists at this address, so objaddr may format the pointer but must not read through
  // it.
  EXPECT_EQ(objaddr(reinterpret_cast<void*>(0xABC0)), u"@ABC0");
  EXPECT_EQ(BoolToTriBool(false), tbFalse);
  EXPECT_FALSE(TriBoolToBool(tbNull));
  int x = 0;
  EXPECT_THROW(MustBeNil(&x), ECritical);
  EXPECT_NO_THROW(MustBeNil(nullptr));
  EXPECT_THROW(NotImplemented(), ENotImplemented);
  EXPECT_THROW(Deprecate(), EDeprecated);
}

TEST(SmallTypes, FloatingPointErrorsGiveSpecialValues) {
  NoFPUExceptions();
  // Being volatile, the divisor is read at run time, so the divisions below are not folded by the
  // compiler and really run under the mode just set.
  volatile double zero = 0;
  EXPECT_TRUE(std::isinf(1.0 / zero));
  EXPECT_TRUE(std::isnan(zero / zero));
}

TEST(Variant, StringToTypedVariantPicksTheNaturalType) {
  // Recognition is strict about spelling and range: 1E3 is a real but 1e3 stays text, and
  // 4294967296 (2 to the power 32) stays text although a Variant can hold an Int64. The shown
  // column is what NullStr gives back, so a real may change its form (1E3 becomes 1000) and a null
  // shows as nothing.
  struct TCase {
    const char16_t* text;
    TVarType type;
    const char16_t* shown;
  } cases[] = {
      {u"42", varInt64, u"42"},         {u"-7", varInt64, u"-7"},
      {u"4.5", varDouble, u"4.5"},      {u"1E3", varDouble, u"1000"},
      {u"1e3", varUString, u"1e3"},     {u"4.5.6", varUString, u"4.5.6"},
      {u"NULL", varNull, u""},          {u"True", varBoolean, u"True"},
      {u"false", varBoolean, u"False"}, {u"", varUString, u""},
      {u"-", varUString, u"-"},         {u"4294967296", varUString, u"4294967296"},
      {u"abc", varUString, u"abc"},     {u"0.1", varDouble, u"0.1"},
  };
  for (const TCase& c : cases) {
    const Variant v = StringToTypedVariant(c.text);
    EXPECT_EQ(v.VarType(), c.type) << StringToUTF8(VarTypeDesc(v));
    EXPECT_EQ(NullStr(v), c.shown);
    EXPECT_EQ(JavaScriptStringToTypedVariant(c.text).VarType(), c.type);
  }
}

TEST(Variant, TypeNamesAndHelpers) {
  EXPECT_EQ(VarTypeDesc(Variant()), u"varEmpty");
  EXPECT_EQ(VarTypeDesc(Variant(Int64(1))), u"varInt64");
  EXPECT_EQ(VarTypeDesc(Variant(1.5)), u"varDouble");
  EXPECT_EQ(VarTypeDesc(Variant(u"x")), u"varUString");
  EXPECT_EQ(VarTypeDesc(Variant::Array({Variant(1), Variant(2)})), u"????");
  EXPECT_TRUE(IsVarString(Variant()));
  EXPECT_TRUE(IsVarString(Variant(u"")));
  EXPECT_FALSE(IsVarString(Variant(1)));
  EXPECT_EQ(Null20(Variant::Null()).AsInt64(), 0);
  EXPECT_EQ(Null20(Variant(u"")).AsInt64(), 0);
  EXPECT_EQ(Null20(Variant(u"x")).AsString(), u"x");
  EXPECT_EQ(VartoStrEx(Variant(0.1 + 0.2)), u"0.3");  // reals print through FloatToStr
  EXPECT_EQ(VarToStr(Variant(1e20)), u"1E20");
  EXPECT_THROW(Variant::Null().AsDouble(), EVariantTypeCastError);
  EXPECT_TRUE(Variant(2) > Variant(1.5));
  EXPECT_TRUE(Variant(u"b") > Variant(u"a"));
  EXPECT_TRUE(Variant(1) > Variant::Null());
  // A string against a number compares by value; as text, "10" would sort before "9".
  EXPECT_TRUE(Variant(u"10") > Variant(9));
  EXPECT_TRUE(Variant(Int64(3)) == Variant(3.0));
}

// Every kind keeps its value through copies, moves and assignments between kinds; an array's items are
// shared by its copies and outlive the variant they were made in (the sanitizer build sees a leak or a
// double release).
TEST(Variant, CopiesMovesAndAssignmentsKeepValuesAndArrayItems) {
  const std::vector<Variant> kinds = {
      Variant(),
      Variant::Null(),
      Variant(true),
      Variant(Int64(-7)),
      Variant(UInt64(~0ull)),
      Variant(2.5),
      Variant(Single(0.25f)),
      Variant::FromDate(45306.5),
      Variant(u"a text longer than the inline buffer"),
      Variant::Array({Variant(1), Variant(u"two"), Variant::Array({Variant(3)})})};
  // Each of the ten kinds is assigned over each kind, itself included, so the old value's storage
  // is given up in all 100 combinations.
  for (const Variant& a : kinds) {
    for (const Variant& b : kinds) {
      Variant x = a;
      EXPECT_EQ(x.VarType(), a.VarType());
      EXPECT_TRUE(x == a || a.VarType() == varNull);
      x = b;
      EXPECT_EQ(x.VarType(), b.VarType());
      if (!b.IsArray()) {
        EXPECT_EQ(x.AsString(), b.AsString()) << a.VarType() << " " << b.VarType();
      }
      Variant y = std::move(x);
      EXPECT_EQ(y.VarType(), b.VarType());
      y = a;
      const Variant& same = y;
      y = same;  // assignment to itself keeps the value
      EXPECT_EQ(y.VarType(), a.VarType());
      Variant z(b);
      y = std::move(z);
      EXPECT_EQ(y.VarType(), b.VarType());
      // Items() is called for kinds that are not arrays too, so it has to return a collection for
      // them as well.
      EXPECT_EQ(y.Items().size(), b.Items().size());
    }
  }
  EXPECT_EQ(Variant(2.5).StoredReal(), 2.5);
  EXPECT_EQ(Variant(Single(0.25f)).AsDouble(), 0.25);
  EXPECT_EQ(Variant(UInt64(~0ull)).AsString(), u"18446744073709551615");

  Variant kept;
  {
    const Variant made = Variant::Array({Variant(u"x"), Variant(Int64(2))});
    kept = made;
    Variant moved = made;
    Variant sink = std::move(moved);
    EXPECT_EQ(moved.Items().size(), 0u);  // the moved-from variant gave its items away
    // Equal addresses show that copying made and then moving the copy passed on the same items
    // instead of cloning them.
    EXPECT_EQ(&sink.Items(), &made.Items());
  }
  // The variants made and sink are destroyed by now, so kept alone must keep the items alive.
  ASSERT_EQ(kept.Items().size(), 2u);
  EXPECT_EQ(kept.Items()[0].AsString(), u"x");
  EXPECT_EQ(kept.Items()[1].AsInt64(), 2);
}

}  // namespace
}  // namespace zp
