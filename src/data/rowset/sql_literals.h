// SQL literals: every value that goes into SQL text passes through these renderers. MySQL and ClickHouse
// literals use backslash escapes inside single quotes; SQL Server literals double quotes and splice line
// breaks in with CHAR().
#pragma once

#include "foundation/base/types.h"
#include "foundation/objects/variant.h"

namespace zp {

// MySQL literal of v rendered as the variant type vT.
UnicodeString GetStorageString(Integer vT, const Variant& v);
UnicodeString gss(Integer vT, const Variant& v);
// GetStorageString with v's own type code.
UnicodeString GetVariantStorage(const Variant& v);
UnicodeString gvs(const Variant& v);
// A reference to another table's row by its id: NULL for an id of 0 or below, which names no row (a
// walk-in singer's user, a paper slip's song). The schema's foreign keys refuse a 0 and clear a reference
// to NULL when its row goes, so "none" is NULL in the database and reads back as 0.
UnicodeString IdOrNull(Int64 id);
// The same literals appended to out (no temporary strings for text and most numbers).
void AppendStorageString(UnicodeString& out, Integer vT, const Variant& v);
void AppendVariantStorage(UnicodeString& out, const Variant& v);

UnicodeString GetStorageStringClickHouse(Integer vT, const Variant& v);
UnicodeString gssCH(Integer vT, const Variant& v);
UnicodeString gvsCH(const Variant& v);
// Every character of code 256 or more as "\x{HHHH}".
UnicodeString chUniCode(UnicodeStringView s);
UnicodeString chRegEx(const Variant& v);
UnicodeString vartomysqlstorage(UnicodeStringView s);

// The escaping inside MySQL literals: SQLEscape, and NUL written as \0 so that the statement text stays
// free of NUL characters whatever interface carries it.
UnicodeString MySQLLiteralEscape(UnicodeStringView s);
void AppendMySQLLiteralEscape(UnicodeString& out, UnicodeStringView s);

namespace mssql {
UnicodeString MSSQLEscape(UnicodeStringView s);
UnicodeString GetStorageString(Integer vT, const Variant& v);
UnicodeString GetVariantStorage(const Variant& v);
}  // namespace mssql
UnicodeString MSgss(Integer vT, const Variant& v);
UnicodeString MSgvs(const Variant& v);

}  // namespace zp
