// Small text pieces shared by the catalogue's curation statements: ids as decimal text, names as SQL
// literals, the change time as a day number, id lists joined with ",".
#pragma once

#include <vector>

#include "data/rowset/sql_literals.h"
#include "foundation/objects/variant.h"
#include "foundation/strings/conversions.h"
#include "songbook/vospa_base.h"

namespace zp::curation {

inline UnicodeString I(Int64 v) {
  return IntToStr(v);
}
inline UnicodeString S(const UnicodeString& v) {
  return gvs(Variant(v));
}
inline UnicodeString Dtf(const TzpTarnBase& z) {
  return gss(varDouble, Variant(static_cast<double>(z.LocalNow())));
}
inline UnicodeString Joined(const std::vector<Int64>& ids, size_t from, size_t to) {
  UnicodeString r;
  for (size_t i = from; i < to && i < ids.size(); ++i) r += (i > from ? u"," : u"") + IntToStr(ids[i]);
  return r;
}
// A cell's text or number; NULL and empty read as "" and 0.
inline UnicodeString Text(const Variant& v) {
  return v.IsNull() || v.IsEmpty() ? UnicodeString() : v.AsString();
}
inline Int64 Int(const Variant& v) {
  return v.IsNull() || v.IsEmpty() ? 0 : v.AsInt64();
}
// The first column of every row as 64-bit ids.
std::vector<Int64> IdsOf(Tkvnxdb* c, const UnicodeString& query);

}  // namespace zp::curation
