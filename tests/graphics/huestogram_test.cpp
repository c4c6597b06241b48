/*
 * Tests a histogram of nine colour bins that yields a primary and a secondary colour. Weights come
 * in three ways: set directly through WithWeights, gathered from a bitmap, or loaded from a
 * stream. CalcPrimes derives the two colours from the weights, so WithWeights calls it after
 * filling the bins.
 */
#include "graphics/huestogram.h"

#include <gtest/gtest.h>

#include "foundation/platform/stream.h"
#include "graphics/fast_bitmap.h"
#include "picture_test_util.h"

namespace zp {
namespace {

TOwned<THuestogram> WithWeights(std::initializer_list<std::pair<int, double>> w) {
  TOwned<THuestogram> h(New<THuestogram>());
  for (const auto& [bin, weight] : w) h->Bins[bin].Weight = weight;
  h->CalcPrimes();
  return h;
}

TEST(Huestogram, PrimesAndTies) {
  struct Case {
    std::initializer_list<std::pair<int, double>> weights;
    TColor primary, secondary;
  };
  // On equal weights the higher bin wins: bins 1 and 3 at 5 give 3 as primary and 1 as secondary.
  // With no weight at all the result is fixed at bins 8 and 0.
  const Case cases[] = {
      {{}, HueBinColors[8], HueBinColors[0]},
      {{{1, 5}, {3, 5}}, HueBinColors[3], HueBinColors[1]},
      {{{8, 4}, {2, 1}}, HueBinColors[8], HueBinColors[2]},
      {{{0, 1}, {8, 4}, {5, 2}}, HueBinColors[8], HueBinColors[5]},
  };
  for (const Case& c : cases) {
    auto h = WithWeights(c.weights);
    EXPECT_EQ(h->Primary, c.primary);
    EXPECT_EQ(h->Secondary, c.secondary);
  }
  auto h = WithWeights({});
  EXPECT_EQ(h->GetResult().Primary, 0xFFFFFFFFu);
  EXPECT_EQ(h->GetResult().Secondary, 0xFF0000FFu);
}

TEST(Huestogram, Binning) {
  // A flat picture should fill one bin. The result is that bin's index, -1 when no bin gained
  // weight, or 99 when more than one did.
  auto bin = [](TColor c) {
    auto b = test::MakeBitmap(2, 2, [&](LongInt, LongInt) { return c; });
    TOwned<THuestogram> h(New<THuestogram>());
    h->FromFastBitmap(b.get());
    int found = -1;
    for (int i = 0; i < 9; ++i)
      if (h->Bins[i].Weight > 0) found = found < 0 ? i : 99;
    return found;
  };
  THSLnativefloatColor magentaRed;
  magentaRed.h = 0.95f;
  magentaRed.s = 1;
  magentaRed.l = 0.5f;
  EXPECT_EQ(bin(magentaRed.ToColor()), 7);  // no wrap-around to red
  EXPECT_EQ(bin(RGBToColor(255, 0, 0)), 0);
  EXPECT_EQ(bin(RGBToColor(0, 0, 255)), 5);
  EXPECT_EQ(bin(RGBToColor(140, 128, 128)), 8);   // nearly grey (s < 0.1)
  EXPECT_EQ(bin(RGBToColor(128, 128, 128)), -1);  // pure grey goes to bin 8 with s x l = 0
  EXPECT_EQ(bin(RGBToColor(30, 0, 0)), 8);        // saturated but dark (l < 0.1)
  EXPECT_EQ(bin(RGBToColor(0, 0, 0)), -1);        // black adds s x l = 0
  TOwned<THuestogram> h(New<THuestogram>());
  TOwned<TFastBitmap> empty(New<TFastBitmap>());
  h->FromFastBitmap(empty.get());
  // Nine bins of four hex digits each; an empty bitmap adds nothing.
  EXPECT_EQ(h->Debug(), u"000000000000000000000000000000000000");
}

TEST(Huestogram, RecordRoundTripAndTruncatedStream) {
  auto h = WithWeights({{2, 65536}, {4, 3.25}, {8, 1}});
  // Four digits is a minimum width, not a cut: bins 0 and 1 take eight characters, then 65536
  // prints as five digits, 10000.
  EXPECT_EQ(h->Debug().substr(8, 5), u"10000");
  TBytesStream s;
  h->SaveToStream(&s);
  // Nine bins of 12 bytes, a double and a colour word, make 108; the two result colours add 8.
  ASSERT_EQ(s.GetSize(), 116);
  s.SetPosition(0);
  TOwned<THuestogram> r(New<THuestogram>());
  r->LoadFromStream(&s);
  for (int i = 0; i < 9; ++i) {
    const double rw = r->Bins[i].Weight, hw = h->Bins[i].Weight;
    const LongWord rc = r->Bins[i].Color, hc = h->Bins[i].Color;
    EXPECT_EQ(rw, hw);
    EXPECT_EQ(rc, hc);
  }
  EXPECT_EQ(r->Primary, h->Primary);
  EXPECT_EQ(r->Secondary, h->Secondary);

  // A stream ending inside the third bin: bins 0 and 1 are read, the rest keep their values.
  TBytes bytes = s.GetBytes();
  auto old = WithWeights({{5, 7}, {6, 9}});
  // 30 bytes are two whole bins of 12 and half of the third.
  TBytesStream part(TBytes(bytes.begin(), bytes.begin() + 30));
  EXPECT_NO_THROW(old->LoadFromStream(&part));
  const double w1 = old->Bins[1].Weight, w5 = old->Bins[5].Weight, w6 = old->Bins[6].Weight;
  EXPECT_EQ(w1, 0);
  EXPECT_EQ(w5, 7);
  EXPECT_EQ(w6, 9);
  EXPECT_EQ(old->Primary, HueBinColors[6]);
}

}  // namespace
}  // namespace zp
