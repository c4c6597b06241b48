// The station's fixture schema (support/sql/station_tables.sql) applied to a database of the tests'
// private MariaDB server. The file's path comes from the suite's ZP_STATION_TABLES_SQL definition.
#pragma once

#include "support/sql_file.h"

namespace zp::test {

#ifdef ZP_STATION_TABLES_SQL
inline void CreateStationTables(standin::TMariaDBLink& link) {
  ApplySqlFile(link, ZP_STATION_TABLES_SQL);
}
#endif

}  // namespace zp::test
