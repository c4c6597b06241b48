// Pieces of the stand-in's column-store rewriter (colstore_rewriter.h) that work on the statement's text
// before it is taken apart: comments as MariaDB reads them, the store's database qualifier, the store's
// connection checks and stored functions.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zp::standin {

// Raise zp::Exception "column-store statement not supported by the stand-in (<why>): <head>" and
// "column-store statement failed in the stand-in (<why>): <head>".
[[noreturn]] void RefuseStatement(const std::string& why, const std::string& sql);
[[noreturn]] void FailStatement(const std::string& why, const std::string& sql);

// The statement with every comment ("#" and "-- " to the end of the line, "/* */") put as one blank,
// quotes kept as they stand. Refuses an executable comment, a "--" that MariaDB reads as two minus signs,
// and an unterminated quote or comment.
std::string WithoutComments(const std::string& sql);
// The statement with "<storeDatabase>." taken off every unquoted name outside quotes (case ignored).
std::string WithoutStoreQualifier(const std::string& sql, const std::string& storeDatabase);
// The MariaDB statement answering one of the store's connection checks; none for other statements.
std::optional<std::string> ConnectionCheck(const std::string& sql);
// CREATE FUNCTION [IF NOT EXISTS] f [ON CLUSTER x] AS (params) -> expression, as a MariaDB stored
// function; refuses what it cannot translate.
std::string RewriteCreateFunction(const std::string& sql);

// A plain column name (a word of name characters, or `quoted`) without its quotes; empty when the text
// is anything else.
std::string PlainName(std::string text);
// text as the body of a '...' literal.
std::string LiteralBody(const std::string& text);
// The day number (days since 1899-12-30) of a quoted 'yyyy-mm-dd[ hh:nn:ss[.f]]'; none for other text.
std::optional<std::string> DayNumberOf(const std::string& item);
// The rows of an insert (the text after VALUES) with each date-time text of a column marked numeric
// given as its day number.
std::string DatesAsDayNumbers(const std::string& values, const std::vector<bool>& numeric);

}  // namespace zp::standin
