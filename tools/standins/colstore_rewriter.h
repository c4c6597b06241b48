// The stand-in's column-store rewriter: the column-store statements that the program sends to a
// "cluster=" context, rewritten for the MariaDB engine of the stand-in. It is a stand-in for local runs
// and tests, not a column store: it keeps what the program relies on (the rows, the newest version of a
// row, the tables and their columns) and nothing of the store's distribution.
//
// Shapes, in statement order:
// - "on cluster X" is dropped wherever it stands (one node).
// - CREATE TABLE with a merge-tree engine becomes an InnoDB table; the ORDER BY columns of a replacing
//   merge tree become its primary key, and its version column is kept in the table comment
//   ("ReplacingMergeTree(dtf)") so that later inserts keep the newest version of each row. Column types
//   are mapped (String -> LONGTEXT, or VARCHAR(255) in a key; UInt64 -> BIGINT UNSIGNED; Float64 ->
//   DOUBLE; Date -> DATE; Bool -> TINYINT; Array(...) -> LONGTEXT ...); skip indexes, codecs, PARTITION BY
//   and SETTINGS are dropped.
// - CREATE TABLE ... ENGINE = Distributed(cluster, db, local, shard) becomes a view of the local table.
// - CREATE TABLE ... ENGINE = MergeTree(...) AS (SELECT ...) becomes CREATE TABLE ... AS SELECT ...
// - INSERT INTO a replacing table (or a view of one) becomes an upsert that replaces a row only by one of
//   the same or a newer version; "insert ignore" is refused (the column store has no such statement).
// - ALTER TABLE T DELETE WHERE c / UPDATE a=... WHERE c become DELETE FROM / UPDATE ... SET;
//   ADD COLUMN (type mapped) and DROP COLUMN pass.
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
  // The primary key columns of the base table.
  std::vector<std::string> Keys;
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
  explicit TColumnStoreRewriter(TColumnStoreLookup lookup) : FLookup(std::move(lookup)) {}

  // The MariaDB statements (in order; none for a statement that has nothing to do here) of one
  // column-store statement (UTF-8). Raises zp::Exception "column-store statement not supported by the
  // stand-in (...)" for a shape it cannot rewrite faithfully.
  std::vector<std::string> Rewrite(const std::string& sql) const;

 private:
  TColumnStoreLookup FLookup;
};

}  // namespace zp::standin
