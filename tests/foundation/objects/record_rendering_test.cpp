/*
 * Renders records field by field, in the order given to ZP_RECORD, as debug text, a CSV header and
 * a CSV line, down to a record with no fields.
 */
#include <gtest/gtest.h>

#include "foundation/objects/record_rendering.h"

namespace zp {
namespace {

struct TFlat {
  Int64 a = 1;
  UnicodeString b = u"x";
};
ZP_RECORD(TFlat, ZP_FIELD(a), ZP_FIELD(b))

struct TInner {
  LongInt c = 2;
};
ZP_RECORD(TInner, ZP_FIELD(c))

struct TOuter {
  TInner inner;
  bool ok = true;
  double r = 1.5;
};
ZP_RECORD(TOuter, ZP_FIELD(inner), ZP_FIELD(ok), ZP_FIELD(r))

struct TEmpty {};
ZP_RECORD(TEmpty)

TEST(RecordRendering, FlatNestedAndEmpty) {
  TFlat flat;
  EXPECT_EQ(RecToDebugSTring(flat), u"{a=1,b=x}");
  EXPECT_EQ(RecToCSVHeader(flat), u"a,b");
  EXPECT_EQ(RectoCSV(flat), u"1,x");
  flat.b = u"p,q";
  EXPECT_EQ(RectoCSV(flat), u"1,p,q");  // no quoting: more separators than the header

  TOuter outer;
  EXPECT_EQ(RecToDebugSTring(outer), u"{inner={c=2},ok=True,r=1.5}");
  // Debug text descends into a nested record, but a CSV line puts a fixed marker in its single
  // column.
  EXPECT_EQ(RectoCSV(outer), u"(record),True,1.5");

  TEmpty empty;
  EXPECT_EQ(RecToDebugSTring(empty), u"{}");
  EXPECT_EQ(RecToCSVHeader(empty), u"");
  EXPECT_EQ(RectoCSV(empty), u"");
}

}  // namespace
}  // namespace zp
