/*
 * Drives the binary searches over sorted string lists and over the whole Int64 range. In the range
 * searches a callback judges one candidate per call, and the tests record what it was asked: the
 * plain function and the method form also pass an op that tells a probe from the final test. The
 * last test covers the closure form, whose callback answers with an action and whose result pairs
 * a position with the action that ended the search.
 */
#include "foundation/objects/binary_search.h"

#include <gtest/gtest.h>

#include <limits>

#include "foundation/base/sysutils.h"
#include "support/gtest_printers.h"

namespace zp {
namespace {

TEST(BinarySearch, StringListAtBothEndsAndEmpty) {
  EXPECT_EQ(BinarySearchStringList(std::vector<UnicodeString>{}, u"a", false), -1);
  const std::vector<UnicodeString> abc{u"a", u"b", u"c"};
  struct TCase {
    const char16_t* text;
    bool ignoreCase;
    Int64 want;
  } cases[] = {{u"a", false, 0}, {u"b", false, 1},  {u"c", false, 2}, {u"d", false, -1},
               {u"B", true, 1},  {u"B", false, -1}, {u"0", false, -1}};
  for (const TCase& c : cases) EXPECT_EQ(BinarySearchStringList(abc, c.text, c.ignoreCase), c.want);
  std::vector<UnicodeString> many;
  for (int i = 0; i < 1000; ++i) {
    UnicodeString key = IntToStr(i);
    // Pads the number to four digits so that text order equals numeric order. Unpadded, "k10"
    // would sort before "k2" and the list would not be sorted, which the search relies on.
    key.insert(0, 4 - key.size(), u'0');
    many.push_back(u"k" + key);
  }
  for (int i : {0, 1, 511, 512, 998, 999}) EXPECT_EQ(BinarySearchStringList(many, many[i], false), i);
}

struct TSought {
  Int64 Target;
  std::vector<Int64> Tests;
  std::vector<TBinarySearchOp> Ops;
};

// Logs the candidate and its op in the TSought behind data, then answers -1, 0 or 1 for too low,
// hit or too high. Negative candidates are answered 1, so a negative Target can never be hit.
Int64 Eval(Int64 test, void* data, TBinarySearchOp op) {
  auto* s = static_cast<TSought*>(data);
  s->Tests.push_back(test);
  s->Ops.push_back(op);
  if (test < 0) return 1;
  return test < s->Target ? -1 : (test == s->Target ? 0 : 1);
}

TEST(BinarySearch, PlainFunctionStartsAtTheMostNegativeValue) {
  TSought s{12345, {}, {}};
  TBinarySearchOp op;
  EXPECT_EQ(BinarySearch(&Eval, &s, op), 12345);
  EXPECT_EQ(op, bsoResult);
  EXPECT_EQ(s.Tests.front(), std::numeric_limits<Int64>::min());
  EXPECT_EQ(s.Ops.back(), bsoResult);

  // With Target -5 each answer is 1, so the search runs out and must report -1 together with
  // bsoNoResult.
  TSought never{-5, {}, {}};
  EXPECT_EQ(BinarySearch(&Eval, &never, op), -1);
  EXPECT_EQ(op, bsoNoResult);
  EXPECT_EQ(never.Ops.back(), bsoNoResult);
}

TEST(BinarySearch, MethodFormFindsPositionZeroThroughItsFinalTest) {
  for (Int64 target : {Int64(0), Int64(1), Int64(77), std::numeric_limits<Int64>::max()}) {
    TBinarySearchOp op;
    std::vector<TBinarySearchOp> ops;
    const Int64 got = BinarySearch(
        [&](Int64 test, TBinarySearchOp o) -> Int64 {
          ops.push_back(o);
          return test < target ? -1 : (test == target ? 0 : 1);
        },
        op);
    EXPECT_EQ(got, target);
    EXPECT_EQ(op, bsoResult);
  }
  TBinarySearchOp op;
  // Starts at -2, a value the check below cannot accept, so reading 0 afterwards proves that the
  // final test was made and that it was made on position 0.
  Int64 lastCandidate = -2;
  EXPECT_EQ(BinarySearch(
                [&](Int64 test, TBinarySearchOp o) -> Int64 {
                  if (o == bsoNoResult) lastCandidate = test;
                  return 1;
                },
                op),
            -1);
  EXPECT_EQ(lastCandidate, 0);
}

TEST(BinarySearch, ClosureSearchActions) {
  int calls = 0;
  TBinarySearchResult r = TBinarySearch::Search([&](Int64) {
    ++calls;
    return bsaStopFail;
  });
  EXPECT_EQ(r.Position, 0);
  EXPECT_EQ(r.Action, bsaStopFail);

  calls = 0;
  r = TBinarySearch::Search([&](Int64) {
    ++calls;
    return bsaTooLow;
  });
  EXPECT_EQ(r.Position, -1);
  EXPECT_EQ(r.Action, bsaStopExhausted);
  // An endless "too low" takes one call for each of the 63 value bits of an Int64.
  EXPECT_EQ(calls, 63);

  // Finds the largest position whose value is at most 1000: success once base holds it.
  const Int64 sought = 1000;
  // Traced for 1000: 512, 256, 128, 64 and 32 are accepted and make the base 992. Adding 16 gives
  // 1008, too high; adding 8 gives 1000, which stops the search before the base moves.
  r = TBinarySearch::Search([&](Int64 c) {
    if (c > sought) return bsaTooHigh;
    if (c == sought) return bsaStopSuccess;
    return bsaTooLow;
  });
  EXPECT_EQ(r.Action, bsaStopSuccess);
  EXPECT_EQ(r.Position, 992);  // base = the last candidate answered too low, not the one just answered
}

}  // namespace
}  // namespace zp
