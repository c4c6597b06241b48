// The stand-in's column-store rewriter: the column-store statements that the program sends to a
// "cluster=" context, rewritten for the MariaDB engine of the stand-in. It is a stand-in for local runs
// and tests, not a column store: it keeps what the program relies on (the rows, the newest version of a
// row, the tables and their columns) and nothing of the store's distribution.
//
// The statement is lexed as MariaDB lexes it: '...', "..." and `...` quotes (backslash escapes in the
// first two only), and "#", "-- " and "/* */" comments, which are dropped before anything else. An
// executable comment ("/*!", "/*M!"), a "--" that MariaDB does not read as a comment but the store does,
// and an unterminated quote or comment are refused. Names qualified with the store's database ("roke.")
// name the session's database.
//
// Shapes, in statement order:
// - "on cluster X" is dropped wherever it stands (one node); "use <store database>" does nothing.
// - CREATE TABLE with a merge-tree engine becomes an InnoDB table; the ORDER BY columns of a replacing
//   merge tree become its primary key, and its version column is kept in the table comment
//   ("ReplacingMergeTree(dtf)") so that later inserts keep the newest version of each row. Column types
//   are mapped (String -> LONGTEXT, or VARCHAR(255) in a key, shorter where the key's texts would pass
//   MariaDB's 3072 bytes; UInt64 -> BIGINT UNSIGNED; Float64 ->
//   DOUBLE; Date -> DATE; Bool -> TINYINT; Array(...) -> LONGTEXT ...); skip indexes, codecs, PARTITION BY
//   and SETTINGS are dropped.
//   The version column must be a plain name; the old engine form ReplacingMergeTree(date, (key), n[, ver])
//   gives the key itself. A key that is not a column of the table fails.
// - CREATE TABLE ... ENGINE = Distributed(cluster, db, local, shard) becomes a view of the local table
//   with the front's own columns (one the local table lacks reads as NULL). ALTER ADD / DROP / RENAME /
//   MODIFY COLUMN of a front change the view's columns; the same on a local table "<x>_n" also makes its
//   front "<x>" again over the changed table. Mutations and TRUNCATE of a front are refused / do nothing
//   (a front holds no rows of its own). An INSERT into a front fills the front's columns.
// - INSERT ... VALUES gives a date-time text 'yyyy-mm-dd[ hh:nn:ss]' for a floating-point column as
//   its day number (days since 1899-12-30), as the program's own dtf values are.
// - CREATE FUNCTION f [ON CLUSTER X] AS (params) -> expression becomes a MariaDB stored function on
//   BIGINT values; bitAnd, bitOr, bitXor, bitShiftLeft, bitShiftRight and bitNot become operators, other
//   calls name stored functions made the same way.
// - The connection checks of the store (version(), hostName(), the count of system.tables in the
//   current database and of read-only system.replicas) read the stand-in's own answers.
// - CREATE TABLE ... ENGINE = MergeTree(...) AS (SELECT ...) becomes CREATE TABLE ... AS SELECT ...
// - MariaDB's own CREATE TABLE ... ENGINE=InnoDB and CREATE ... VIEW (as SHOW CREATE TABLE gives the
//   stand-in's tables, replayed with a cluster put in) and plain CREATE VIEW pass without the cluster.
// - INSERT INTO a replacing table (or a view of one) becomes an upsert that replaces a row only by one of
//   the same or a newer version; "insert ignore" is refused (the column store has no such statement).
// - ALTER TABLE T DELETE WHERE c / UPDATE a=... WHERE c become DELETE FROM / UPDATE ... SET;
//   ADD COLUMN (type mapped, AFTER kept), DROP COLUMN, RENAME COLUMN and MODIFY COLUMN (type mapped) pass.
// - SELECT ... FINAL drops FINAL and a trailing SETTINGS clause; TRUNCATE, DROP TABLE (DROP VIEW for a
//   view), CREATE/DROP DATABASE and RENAME TABLE pass without the cluster; SHOW and SET pass as they are
//   (a store setting that MariaDB lacks fails there); OPTIMIZE and SYSTEM do nothing.
// - Anything else is refused with an error naming the shape: never a silently different statement.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace zp::standin {

// What the rewriter needs to know of a table that a statement names.
struct TColumnStoreTable {
  enum TKind { ctMissing, ctTable, ctView };
  TKind Kind = ctMissing;
  // The table a view shows (the local table behind a distributed front); the name itself for a table.
  std::string Base;
  std::vector<std::string> Columns;
  // The primary key columns of the base table (in any order).
  std::vector<std::string> Keys;
  // The MariaDB data types of Columns (lower case, "double", "varchar" ...), when known.
  std::vector<std::string> Types;
  // A view: its own columns, in order.
  std::vector<std::string> ViewColumns;
  // A replacing table: rows with the same key replace each other; Version is the column whose bigger
  // value wins ("" when the newest insert wins).
  bool Replacing = false;
  std::string Version;
};

// Looks a (possibly "db."-qualified) table name up; Base and the rest describe the base table.
using TColumnStoreLookup = std::function<TColumnStoreTable(const std::string& name)>;

// The table comment that marks a replacing table with its version column.
std::string ReplacingMarker(const std::string& version);
// The version column of a marker comment; false when the comment is no marker.
bool ParseReplacingMarker(const std::string& comment, std::string& version);

class TColumnStoreRewriter {
 public:
  // storeDatabase: the store's database name that qualified names may carry.
  explicit TColumnStoreRewriter(TColumnStoreLookup lookup, std::string storeDatabase = "roke")
      : FLookup(std::move(lookup)), FStoreDatabase(std::move(storeDatabase)) {}

  // The MariaDB statements (in order; none for a statement that has nothing to do here) of one
  // column-store statement (UTF-8). Raises zp::Exception "column-store statement not supported by the
  // stand-in (...)" for a shape it cannot rewrite faithfully, and "column-store statement failed in the
  // stand-in (...)" for one the store itself would fail (a column added twice, a key that is no column).
  std::vector<std::string> Rewrite(const std::string& sql) const;

 private:
  TColumnStoreLookup FLookup;
  std::string FStoreDatabase;
};

}  // namespace zp::standin
