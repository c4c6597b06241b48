// The song book's statement pieces (songbook_sql.h) as the name matcher names them.
#pragma once

#include "songbook/songbook_sql.h"

namespace zp::matching {

using songbook_sql::Dtf;
using songbook_sql::I;
using songbook_sql::Int;
using songbook_sql::S;
using songbook_sql::Text;

}  // namespace zp::matching
