// Small text routines of the SQL layer: a replace-all that can ignore ASCII letter case, MySQL
// identifiers in backquotes, and the placeholder filling of query texts from a connection's context.
#pragma once

#include "foundation/base/types.h"

namespace zp {

// Every occurrence of oldText (non-empty) replaced by newText, left to right; A-Z folded with ignoreCase.
UnicodeString ReplaceText(UnicodeStringView s, UnicodeStringView oldText, UnicodeStringView newText,
                          bool ignoreCase);
// A MySQL identifier: the name in backquotes, a backquote inside doubled.
UnicodeString QuoteIdentifier(UnicodeStringView name);

// Fills the placeholders "$#$name$#$" (name matched without regard to case) of a query from the
// context's name=value items (separated by ";"; items without "=" are ignored), pair after pair on the
// running text. Placeholders inside quoted literals ('…' or "…", with doubled quotes and backslash
// escapes) stay as they are: they are data. The names user, pass and password are never filled, so a
// query cannot carry the connection's credentials. A query without "$#$" is returned unchanged.
UnicodeString ApplyContextVariablesToQuery(UnicodeStringView FContext, UnicodeStringView q);

}  // namespace zp
