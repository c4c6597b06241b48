// Small text pieces shared by the catalogue's curation statements: the song book's own
// (songbook_sql.h), id lists joined with "," and a read of ids.
#pragma once

#include <vector>

#include "songbook/songbook_sql.h"

namespace zp::curation {

using songbook_sql::Dtf;
using songbook_sql::I;
using songbook_sql::Int;
using songbook_sql::S;
using songbook_sql::Text;

inline UnicodeString Joined(const std::vector<Int64>& ids, size_t from, size_t to) {
  UnicodeString r;
  for (size_t i = from; i < to && i < ids.size(); ++i) r += (i > from ? u"," : u"") + IntToStr(ids[i]);
  return r;
}
// The first column of every row as 64-bit ids.
std::vector<Int64> IdsOf(Tkvnxdb* c, const UnicodeString& query);

}  // namespace zp::curation
