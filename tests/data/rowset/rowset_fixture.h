// Small row sets built from tables of cells, and a check of an exception's message.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "data/rowset/row_set.h"
#include "foundation/base/utf.h"

namespace zp::test {

using TSet = TOwned<TSERowSet>;

inline TSet MakeSet(std::initializer_list<const char16_t*> fields,
                    std::initializer_list<std::initializer_list<Variant>> rows) {
  TSet rs(New<TSERowSet>());
  for (const auto* f : fields) rs->AddField()->Name = f;
  for (const auto& r : rows) {
    rs->AddRow(false);
    Int64 x = 0;
    for (const auto& v : r) rs->MarshalValues(x++, rs->Cursor, v);
  }
  return rs;
}

inline std::string Col(TSERowSet* rs, Int64 x) {
  std::string s;
  for (Int64 y = 0; y < rs->GetRowCount(); ++y) {
    if (y) s += ",";
    s += U8(VarToStr(rs->GetValues(x, y)));
  }
  return s;
}

// The message of what f raises, or "<no exception>".
template <class F>
std::string MessageText(F&& f) {
  try {
    f();
  } catch (const Exception& e) {
    return U8(e.Message());
  }
  return "<no exception>";
}

}  // namespace zp::test
