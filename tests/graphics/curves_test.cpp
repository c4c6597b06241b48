#include "graphics/curves.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/test_env.h"

namespace zp {
namespace {

TEST(Curves, HerbivoreCurve) {
  EXPECT_EQ(HerbivoreCurve(0.5f, 0.25f), 1.0f);
  EXPECT_EQ(HerbivoreCurve(0.5f, 3), 1.0f);
  EXPECT_EQ(HerbivoreCurve(0, 0.25f), 0.0f);
  EXPECT_EQ(HerbivoreCurve(0, 2), 0.0f);
  // 3.1415 is below pi, so the bell does not quite reach 0 at 1.
  EXPECT_NEAR(HerbivoreCurve(1, 0.25f), 0.0981f, 1e-4);
  EXPECT_GT(HerbivoreCurve(1, 0.25f), 0.0f);
  EXPECT_NEAR(HerbivoreCurve(0.25f, 0.25f), 0.917f, 1e-3);
  EXPECT_EQ(HerbivoreCurve(0.3f, 0), 1.0f);  // an exponent of 0 gives 1
  // An integral exponent is repeated multiplication of the Single sine.
  const Single s = static_cast<Single>(std::sin(static_cast<double>(static_cast<Single>(3.1415 * 0.25))));
  EXPECT_EQ(HerbivoreCurve(0.25f, 2), static_cast<Single>(static_cast<double>(s) * s));
}

TEST(Curves, SharkToothCurve) {
  EXPECT_EQ(SharkToothCurve(0.5f, 1), 1.0f);
  EXPECT_NEAR(SharkToothCurve(0.25f, 1), 0.293f, 1e-3);
  EXPECT_NEAR(SharkToothCurve(0, 1), 0.0f, 1e-6);
  EXPECT_NEAR(SharkToothCurve(1, 1), 0.0f, 1e-6);
  EXPECT_NEAR(SharkToothCurve(0.25f, 2), 0.293 * 0.293, 1e-3);
}

TEST(Curves, InterpolateForms) {
  // Five arguments: 0 (not y1) when x1 = x2; extrapolates outside x1..x2.
  EXPECT_EQ(Interpolate(5.0, 10.0, 20.0, 3.0, 3.0), 0.0);
  EXPECT_EQ(Interpolate(5.0f, 10.0f, 20.0f, 3.0f, 3.0f), 0.0f);
  EXPECT_EQ(Interpolate(0.5, 10.0, 20.0, 0.0, 1.0), 15.0);
  EXPECT_EQ(Interpolate(2.0f, 10.0f, 20.0f, 0.0f, 1.0f), 30.0f);
  EXPECT_EQ(Interpolate(-1.0, 10.0, 20.0, 0.0, 1.0), 0.0);
  // Four arguments: y1 when the span is 0.
  EXPECT_EQ(Interpolate(5.0f, 0.0f, 10.0f, 20.0f), 10.0f);
  EXPECT_EQ(Interpolate(2.0f, 4.0f, 10.0f, 20.0f), 15.0f);
  // Three arguments.
  EXPECT_EQ(Interpolate(0.25f, 4.0f, 8.0f), 5.0f);
  EXPECT_EQ(Interpolate(1.5f, 4.0f, 8.0f), 10.0f);
  // The "log" form is a quadratic ease-in.
  EXPECT_NEAR(InterpolateLog(5, 10, 0, 100), 25.0f, 1e-4);
  EXPECT_NEAR(InterpolateLog(10, 10, 0, 100), 100.0f, 1e-4);
  EXPECT_NEAR(InterpolateLog(2, 10, 10, 20), 10.4f, 1e-4);
}

TEST(Curves, SineEasings) {
  EXPECT_EQ(Interpolate_Sin(5, 0, 10, 2, 2), 0.0f);
  EXPECT_NEAR(Interpolate_Sin(0, 10, 20, 0, 1), 10.0f, 1e-5);
  EXPECT_NEAR(Interpolate_Sin(0.5f, 10, 20, 0, 1), 15.0f, 1e-3);
  // Clamped: beyond x2 it gives y2 where the linear form extrapolates.
  EXPECT_NEAR(Interpolate_Sin(3, 10, 20, 0, 1), 20.0f, 1e-5);
  EXPECT_NEAR(Interpolate_Sin(-3, 10, 20, 0, 1), 10.0f, 1e-5);
  EXPECT_EQ(Interpolate(3.0f, 10.0f, 20.0f, 0.0f, 1.0f), 40.0f);
  // A larger magnitude makes the S steeper; below 1 it counts as 1.
  EXPECT_EQ(Interpolate_Sin_Mag(0.5f, 0.25f, 0, 1, 0, 1), Interpolate_Sin(0.25f, 0, 1, 0, 1));
  EXPECT_LT(Interpolate_Sin_Mag(4, 0.25f, 0, 1, 0, 1), Interpolate_Sin(0.25f, 0, 1, 0, 1));
  EXPECT_NEAR(Interpolate_Sin_Mag(4, 0.1f, 0, 1, 0, 1), 0.0f, 1e-6);
  EXPECT_EQ(Interpolate_Sin_Mag(4, 0.1f, 0, 1, 1, 1), 0.0f);
  EXPECT_NEAR(Interpolate_SinOut(0), 0.5f, 1e-6);
  EXPECT_NEAR(Interpolate_SinOut(0.5f), 1.0f, 1e-5);
  EXPECT_NEAR(LinearToCos(0), 0.0f, 1e-6);
  EXPECT_NEAR(LinearToCos(0.5f), 0.5f, 1e-4);
  EXPECT_NEAR(LinearToCos(1), 1.0f, 1e-6);
}

TEST(Curves, LogitLogsEveryResult) {
  test::TLogCapture log;
  EXPECT_NEAR(Interpolate_Logit(0), 0.25f, 1e-6);
  EXPECT_NEAR(Interpolate_Logit(-4), 0.25f, 1e-6);  // clamped to 0..1
  EXPECT_NEAR(Interpolate_Logit(0.5f), 0.5f, 1e-4);
  EXPECT_NEAR(Interpolate_Logit(1), 1.0f, 1e-3);
  EXPECT_NEAR(Interpolate_Logit(0.75f), 1.5 - (std::cos(3.14 * 0.25) + 1) / 2, 1e-6);
  const auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], u"0.25");
  EXPECT_EQ(lines[2], u"0.50");
  EXPECT_EQ(lines[3], u"1.00");
}

}  // namespace
}  // namespace zp
