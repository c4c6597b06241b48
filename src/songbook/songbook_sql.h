// Small text pieces of the song book's statements: ids as decimal text, names as SQL literals, the change
// time as a day number, and the cells of a read as text or number. The curation and the name matcher
// take them under their own namespaces (curation_sql.h, matching_sql.h).
#pragma once

#include "data/rowset/sql_literals.h"
#include "foundation/objects/variant.h"
#include "foundation/strings/conversions.h"
#include "songbook/vospa_base.h"

namespace zp::songbook_sql {

inline UnicodeString I(Int64 v) {
  return IntToStr(v);
}
inline UnicodeString S(const UnicodeString& v) {
  return gvs(Variant(v));
}
inline UnicodeString Dtf(const TzpTarnBase& z) {
  return gss(varDouble, Variant(static_cast<double>(z.LocalNow())));
}
// A cell's text or number; NULL and empty read as "" and 0.
inline UnicodeString Text(const Variant& v) {
  return v.IsNull() || v.IsEmpty() ? UnicodeString() : v.AsString();
}
inline Int64 Int(const Variant& v) {
  return v.IsNull() || v.IsEmpty() ? 0 : v.AsInt64();
}

}  // namespace zp::songbook_sql
