#include <gtest/gtest.h>

#include "foundation/platform/dynlib.h"

namespace zp {
namespace {

TEST(DynamicLibrary, OpensFindsSymbolsAndReportsFailures) {
  TDynamicLibrary m;
  ASSERT_TRUE(m.Open("libm.so.6")) << m.GetError();
  using TCos = double (*)(double);
  const auto cosine = reinterpret_cast<TCos>(m.Symbol("cos"));
  ASSERT_NE(cosine, nullptr);
  EXPECT_EQ(cosine(0.0), 1.0);
  EXPECT_EQ(m.Symbol("no_such_symbol_here"), nullptr);
  m.Close();
  EXPECT_FALSE(m.IsOpen());
  EXPECT_FALSE(m.Open("/nonexistent/libnothing.so"));
  EXPECT_FALSE(m.GetError().empty());
}

TEST(DynamicLibrary, ReturnAddressesLieInTheirModule) {
  void* frames[2] = {};
  ASSERT_GE(CaptureReturnAddresses(frames, 2), 1);
  // The first address is in this test, well inside the executable, not at its load address.
  EXPECT_GT(ModuleOffset(frames[0]), 0u);
  EXPECT_LT(ModuleOffset(frames[0]), reinterpret_cast<UInt64>(frames[0]));
}

}  // namespace
}  // namespace zp
