#include "colstore_rewriter.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <map>
#include <optional>
#include <cstdio>

#include "foundation/base/exceptions.h"
#include "foundation/base/utf.h"
#include "colstore_rewriter_text.h"

namespace zp::standin {

namespace {

enum TTokKind { tkWord, tkQuoted, tkString, tkPunct };

struct TTok {
  TTokKind Kind;
  size_t Begin, End;  // the token's bytes in the statement
  std::string Text;   // words upper-cased; quoted names without their backquotes
};

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool IsWordChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '.' ||
         (static_cast<unsigned char>(c) >= 0x80);
}

[[noreturn]] void Refuse(const std::string& why, const std::string& sql) {
  RefuseStatement(why, sql);
}
[[noreturn]] void Fail(const std::string& why, const std::string& sql) {
  FailStatement(why, sql);
}

// Words, `names`, 'strings' / "strings" (with doubled quotes and backslash escapes) and single
// punctuation characters; blanks and line breaks separate them. With valuesTail set the scan stops after
// the first VALUES at parenthesis depth 0 and *valuesTail is where the rest begins (the rows of an
// insert, which need no tokens); otherwise it is left alone.
std::vector<TTok> Tokenize(const std::string& s, size_t* valuesTail = nullptr) {
  std::vector<TTok> out;
  size_t i = 0;
  int depth = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    }
    const size_t b = i;
    if (c == '\'' || c == '"' || c == '`') {
      ++i;
      std::string inner;
      for (; i < s.size(); ++i) {
        if (s[i] == '\\' && c != '`' && i + 1 < s.size()) {
          ++i;
          continue;
        }
        if (s[i] == c) {
          if (i + 1 < s.size() && s[i + 1] == c) {
            if (c == '`') inner += c;
            ++i;
            continue;
          }
          break;
        }
        if (c == '`') inner += s[i];
      }
      if (i >= s.size()) Refuse("unterminated quote", s);
      ++i;
      // A string keeps only its place; a quoted name its text.
      out.push_back({c == '`' ? tkQuoted : tkString, b, i, inner});
      continue;
    }
    if (IsWordChar(c)) {
      while (i < s.size() && IsWordChar(s[i])) ++i;
      out.push_back({tkWord, b, i, Upper(s.substr(b, i - b))});
      if (valuesTail && depth == 0 && out.back().Text == "VALUES") {
        *valuesTail = i;
        return out;
      }
      continue;
    }
    if (c == '(') ++depth;
    if (c == ')') --depth;
    ++i;
    out.push_back({tkPunct, b, i, std::string(1, c)});
  }
  return out;
}

// The rows after VALUES as they stand, without a closing ';': every quote closed and no second
// statement after them.
std::string CheckedValues(const std::string& s, size_t at) {
  char quote = 0;
  size_t end = s.size();
  while (end > at && (std::isspace(static_cast<unsigned char>(s[end - 1])) || s[end - 1] == ';')) --end;
  for (size_t i = at; i < end; ++i) {
    const char c = s[i];
    if (quote) {
      if (c == '\\' && quote != '`') {
        ++i;
      } else if (c == quote) {
        if (i + 1 < end && s[i + 1] == quote)
          ++i;
        else
          quote = 0;
      }
    } else if (c == '\'' || c == '"' || c == '`') {
      quote = c;
    } else if (c == ';') {
      Refuse("several statements", s);
    }
  }
  if (quote) Refuse("unterminated quote", s);
  const size_t b = s.find_first_not_of(" \t\r\n", at);
  return b >= end ? std::string() : s.substr(b, end - b);
}

class TStatement {
 public:
  // insertHead: only the tokens up to VALUES; the rows are in Values.
  TStatement(const std::string& sql, bool insertHead) : Sql(sql) {
    size_t tail = std::string::npos;
    T = Tokenize(sql, insertHead ? &tail : nullptr);
    if (tail != std::string::npos) Values = CheckedValues(sql, tail);
    while (!T.empty() && IsP(T.size() - 1, ";")) T.pop_back();
  }

  bool IsW(size_t i, const char* w) const { return i < T.size() && T[i].Kind == tkWord && T[i].Text == w; }
  // Step over optional words at i: true (and i moved past them) when they are there.
  bool SkipIfExists(size_t& i) const { return SkipWords(i, {"IF", "EXISTS"}); }
  bool SkipIfNotExists(size_t& i) const { return SkipWords(i, {"IF", "NOT", "EXISTS"}); }
  // "ON CLUSTER <name>": the stand-in emulates one node.
  void SkipOnCluster(size_t& i) const {
    if (IsW(i, "ON") && IsW(i + 1, "CLUSTER")) i += 3;
  }
  bool SkipWords(size_t& i, std::initializer_list<const char*> words) const {
    size_t k = i;
    for (const char* w : words)
      if (!IsW(k++, w)) return false;
    i = k;
    return true;
  }
  bool IsP(size_t i, const char* p) const { return i < T.size() && T[i].Kind == tkPunct && T[i].Text == p; }
  // The original text of tokens [from, to).
  std::string Span(size_t from, size_t to) const {
    if (from >= to || from >= T.size()) return {};
    return Sql.substr(T[from].Begin, T[std::min(to, T.size()) - 1].End - T[from].Begin);
  }
  // A table or column name (word or `quoted`), as written.
  std::string Name(size_t i) const {
    if (i >= T.size() || (T[i].Kind != tkWord && T[i].Kind != tkQuoted)) Refuse("a name expected", Sql);
    return T[i].Kind == tkQuoted ? T[i].Text : Sql.substr(T[i].Begin, T[i].End - T[i].Begin);
  }
  // The index of the token closing the parenthesis opened at i.
  size_t Close(size_t i) const {
    int depth = 0;
    for (size_t k = i; k < T.size(); ++k) {
      if (IsP(k, "(")) ++depth;
      if (IsP(k, ")") && --depth == 0) return k;
    }
    Refuse("unbalanced parentheses", Sql);
  }
  // The first word w at parenthesis depth 0 from i on; T.size() when none.
  size_t FindTop(size_t i, const char* w) const {
    int depth = 0;
    for (size_t k = i; k < T.size(); ++k) {
      if (IsP(k, "(")) ++depth;
      if (IsP(k, ")")) --depth;
      if (depth == 0 && IsW(k, w)) return k;
    }
    return T.size();
  }
  // Token ranges [b, e) of the comma-separated items between from and to.
  std::vector<std::pair<size_t, size_t>> Items(size_t from, size_t to) const {
    std::vector<std::pair<size_t, size_t>> out;
    int depth = 0;
    size_t b = from;
    for (size_t k = from; k < to; ++k) {
      if (IsP(k, "(")) ++depth;
      if (IsP(k, ")")) --depth;
      if (depth == 0 && IsP(k, ",")) {
        out.push_back({b, k});
        b = k + 1;
      }
    }
    if (b < to) out.push_back({b, to});
    return out;
  }
  // The first "SETTINGS name =" at parenthesis depth 0 from i on (a trailing settings clause); T.size()
  // when none.
  size_t FindSettings(size_t i) const {
    for (size_t k = FindTop(i, "SETTINGS"); k < T.size(); k = FindTop(k + 1, "SETTINGS"))
      if (IsName(k + 1) && IsP(k + 2, "=")) return k;
    return T.size();
  }
  bool IsName(size_t k) const {
    static const char* const keywords[] = {"WHERE",  "PREWHERE", "GROUP", "ORDER",  "LIMIT", "JOIN",
                                           "ON",     "USING",    "AS",    "HAVING", "UNION", "INNER",
                                           "LEFT",   "RIGHT",    "FULL",  "CROSS",  "ARRAY", "SAMPLE",
                                           "FORMAT", "SETTINGS", "FINAL", "SELECT", "FROM",  "WITH"};
    if (k >= T.size()) return false;
    if (T[k].Kind == tkQuoted) return true;
    if (T[k].Kind != tkWord) return false;
    for (const char* w : keywords)
      if (T[k].Text == w) return false;
    return true;
  }
  bool IsFromOrJoin(size_t k) const { return IsW(k, "FROM") || IsW(k, "JOIN"); }
  // FINAL right after a table of a FROM or JOIN ("from t FINAL", "from t a FINAL", "from t as a FINAL").
  bool IsFinalModifier(size_t k) const {
    if (!IsW(k, "FINAL") || k < 2 || !IsName(k - 1)) return false;
    if (IsFromOrJoin(k - 2)) return true;
    if (k >= 3 && IsName(k - 2) && IsFromOrJoin(k - 3)) return true;
    return k >= 4 && IsW(k - 2, "AS") && IsName(k - 3) && IsFromOrJoin(k - 4);
  }
  // The text of tokens [from, to) without the FINAL modifiers (dropFinal) and without "on cluster X"
  // (dropCluster); the kept tokens' text stays as written.
  std::string Without(size_t from, size_t to, bool dropFinal, bool dropCluster) const {
    std::string out;
    size_t last = from;
    auto flush = [&](size_t upto) {
      if (last < upto) {
        if (!out.empty() && !IsP(last, ")") && !IsP(last, ",")) out += ' ';
        out += Span(last, upto);
      }
    };
    for (size_t k = from; k < to; ++k) {
      if (dropCluster && IsW(k, "ON") && IsW(k + 1, "CLUSTER") && k + 2 < to && T[k + 2].Kind != tkPunct) {
        flush(k);
        last = k + 3;
        k += 2;
      } else if (dropFinal && IsFinalModifier(k)) {
        flush(k);
        last = k + 1;
      }
    }
    flush(to);
    return out;
  }

  const std::string& Sql;
  std::vector<TTok> T;
  std::string Values;
};

// `name`, or `db`.`name` for a qualified one.
std::string Quote(const std::string& name) {
  std::string out = "`";
  for (char c : name) {
    if (c == '.') {
      out += "`.`";
      continue;
    }
    out += c;
    if (c == '`') out += '`';
  }
  return out + "`";
}

// A column-store type as a MariaDB column type; inKey picks an indexable text type.
std::string MapType(const std::string& type, bool inKey, const std::string& sql) {
  const std::string& t = type;
  const auto inner = [&](const std::string& prefix) -> std::string {
    if (t.size() > prefix.size() + 1 && t.compare(0, prefix.size() + 1, prefix + "(") == 0 && t.back() == ')')
      return t.substr(prefix.size() + 1, t.size() - prefix.size() - 2);
    return {};
  };
  if (auto n = inner("Nullable"); !n.empty()) return MapType(n, inKey, sql) + " NULL";
  if (auto n = inner("LowCardinality"); !n.empty()) return MapType(n, inKey, sql);
  if (!inner("Array").empty()) return "LONGTEXT";
  if (auto n = inner("Decimal"); !n.empty()) return "DECIMAL(" + n + ")";
  if (auto n = inner("DateTime64"); !n.empty()) return "DATETIME(6)";
  static const std::map<std::string, std::string> simple = {{"UInt8", "TINYINT UNSIGNED"},
                                                            {"UInt16", "SMALLINT UNSIGNED"},
                                                            {"UInt32", "INT UNSIGNED"},
                                                            {"UInt64", "BIGINT UNSIGNED"},
                                                            {"Int8", "TINYINT"},
                                                            {"Int16", "SMALLINT"},
                                                            {"Int32", "INT"},
                                                            {"Int64", "BIGINT"},
                                                            {"Float32", "FLOAT"},
                                                            {"Float64", "DOUBLE"},
                                                            {"Double", "DOUBLE"},
                                                            {"Bool", "TINYINT"},
                                                            {"Boolean", "TINYINT"},
                                                            {"Date", "DATE"},
                                                            {"Date32", "DATE"},
                                                            {"DateTime", "DATETIME"},
                                                            {"UUID", "CHAR(36)"}};
  if (t == "String") return inKey ? "VARCHAR(255)" : "LONGTEXT";
  const auto it = simple.find(t);
  if (it != simple.end()) return it->second;
  // The store's own aliases of the SQL names, in any letter case.
  static const std::map<std::string, std::string> aliases = {
      {"DOUBLE", "DOUBLE"}, {"FLOAT", "FLOAT"},     {"REAL", "FLOAT"},        {"INT", "INT"},
      {"INTEGER", "INT"},   {"BIGINT", "BIGINT"},   {"SMALLINT", "SMALLINT"}, {"TINYINT", "TINYINT"},
      {"BOOL", "TINYINT"},  {"BOOLEAN", "TINYINT"}, {"DATETIME", "DATETIME"}, {"TIMESTAMP", "DATETIME"}};
  if (const auto a = aliases.find(Upper(t)); a != aliases.end()) return a->second;
  if (Upper(t) == "TEXT") return inKey ? "VARCHAR(255)" : "LONGTEXT";
  Refuse("column type " + type, sql);
}

// The type of a column definition, tokens [b, e), without blanks; a type holding a text (a time zone,
// an enum's names) is refused rather than changed.
std::string TypeText(const TStatement& s, size_t b, size_t e) {
  std::string out;
  for (size_t k = b; k < e; ++k) {
    if (s.T[k].Kind == tkString) Refuse("column type with a text", s.Sql);
    if (k > b && s.T[k].Kind == tkWord && s.T[k - 1].Kind == tkWord) out += ' ';
    out += s.Span(k, k + 1);
  }
  return out;
}

// CREATE TABLE: a merge-tree table as an InnoDB table, a distributed front as a view, an old-style
// merge-tree copy as CREATE TABLE ... AS SELECT.
// The select list of a view with these columns over a table with those: a column the table lacks reads
// as NULL.
std::string ViewSelect(const std::vector<std::string>& viewColumns,
                       const std::vector<std::string>& tableColumns) {
  std::string out;
  for (const std::string& c : viewColumns) {
    if (!out.empty()) out += ", ";
    if (std::find(tableColumns.begin(), tableColumns.end(), c) == tableColumns.end()) out += "NULL AS ";
    out += Quote(c);
  }
  return out;
}

std::string ViewStatement(const std::string& view, const std::string& base,
                          const std::vector<std::string>& viewColumns,
                          const std::vector<std::string>& tableColumns) {
  return "CREATE OR REPLACE VIEW " + Quote(view) + " AS SELECT " + ViewSelect(viewColumns, tableColumns) +
         " FROM " + Quote(base);
}

std::vector<std::string> RewriteCreateTable(const TStatement& s, size_t i, const TColumnStoreLookup& lookup) {
  const std::string& sql = s.Sql;
  const bool ifNotExists = s.SkipIfNotExists(i);
  const std::string name = s.Name(i++);
  s.SkipOnCluster(i);
  size_t colsOpen = s.T.size(), colsClose = s.T.size();
  if (s.IsP(i, "(")) {
    colsOpen = i;
    colsClose = s.Close(i);
    i = colsClose + 1;
  }
  if (!(s.IsW(i, "ENGINE") && s.IsP(i + 1, "="))) Refuse("CREATE TABLE without ENGINE", sql);
  const std::string engine = s.T.size() > i + 2 ? s.T[i + 2].Text : std::string();
  i += 3;
  std::vector<std::string> args;
  if (s.IsP(i, "(")) {
    const size_t close = s.Close(i);
    for (const auto& [b, e] : s.Items(i + 1, close)) args.push_back(s.Span(b, e));
    i = close + 1;
  }
  const std::string create = std::string("CREATE TABLE ") + (ifNotExists ? "IF NOT EXISTS " : "");

  if (engine == "DISTRIBUTED") {
    if (args.size() < 3) Refuse("Distributed engine without its local table", sql);
    std::string local = args[2];
    if (local.size() >= 2 && (local.front() == '\'' || local.front() == '"'))
      local = local.substr(1, local.size() - 2);
    // The database argument names the store's database, which is the session's own database here.
    // The view shows the front's own columns; "*" when they are the local table's (or it is missing,
    // which MariaDB then reports).
    std::string select = "*";
    if (colsOpen < s.T.size() && lookup) {
      const TColumnStoreTable base = lookup(local);
      std::vector<std::string> own;
      for (const auto& [b, e] : s.Items(colsOpen + 1, colsClose)) own.push_back(s.Name(b));
      if (base.Kind != TColumnStoreTable::ctMissing && own != base.Columns) {
        select = ViewSelect(own, base.Columns);
        local = base.Base;
      }
    }
    return {std::string("CREATE ") + (ifNotExists ? "VIEW IF NOT EXISTS " : "OR REPLACE VIEW ") +
            Quote(name) + " AS SELECT " + select + " FROM " + Quote(local)};
  }
  // The stand-in's own tables as SHOW CREATE TABLE gives them, replayed with a cluster put in.
  if (engine == "INNODB") return {s.Without(0, s.T.size(), false, true)};
  const bool replacing = engine == "REPLACINGMERGETREE" || engine == "REPLICATEDREPLACINGMERGETREE";
  if (!replacing && engine != "MERGETREE" && engine != "REPLICATEDMERGETREE") Refuse("engine " + engine, sql);
  std::string version;
  // The old form ReplacingMergeTree(date, (key), granularity[, ver]) gives the key itself.
  std::vector<std::string> keys;
  bool oldForm = false;
  if (replacing) {
    // ReplacingMergeTree([ver]); the replicated form has the path and the replica name first.
    const size_t at = engine == "REPLACINGMERGETREE" ? 0 : 2;
    if (at == 0 && (args.size() == 3 || args.size() == 4)) {
      oldForm = true;
      std::string k = args[1];
      if (k.size() >= 2 && k.front() == '(' && k.back() == ')') k = k.substr(1, k.size() - 2);
      size_t b = 0;
      for (size_t c = 0; c <= k.size(); ++c) {
        if (c == k.size() || k[c] == ',') {
          const std::string key = PlainName(k.substr(b, c - b));
          if (key.empty()) Refuse("key expression of the old engine form", sql);
          keys.push_back(key);
          b = c + 1;
        }
      }
      if (args.size() == 4) version = args[3];
    } else if (args.size() > at + 1) {
      Refuse("engine arguments", sql);
    } else if (args.size() > at) {
      version = args[at];
    }
    if (!version.empty()) {
      version = PlainName(version);
      if (version.empty()) Refuse("version column expression", sql);
    }
  }

  // The clauses after the engine.
  std::string asSelect;
  while (i < s.T.size()) {
    if (s.IsW(i, "ORDER") && s.IsW(i + 1, "BY")) {
      if (oldForm) Refuse("ORDER BY with the old engine form", sql);
      i += 2;
      if (s.IsW(i, "TUPLE") && s.IsP(i + 1, "(") && s.IsP(i + 2, ")")) {
        i += 3;
      } else if (s.IsP(i, "(")) {
        const size_t close = s.Close(i);
        for (const auto& [b, e] : s.Items(i + 1, close)) {
          if (e != b + 1) Refuse("ORDER BY expression", sql);
          keys.push_back(s.Name(b));
        }
        i = close + 1;
      } else {
        keys.push_back(s.Name(i++));
        if (s.IsP(i, "(")) Refuse("ORDER BY expression", sql);
      }
    } else if ((s.IsW(i, "PARTITION") || s.IsW(i, "PRIMARY") || s.IsW(i, "SAMPLE")) && s.IsW(i + 1, "BY")) {
      // Storage layout only; the primary key is the ORDER BY key.
      i += 2;
      if (s.IsP(i, "(") || s.IsP(i + 1, "("))
        i = s.Close(s.IsP(i, "(") ? i : i + 1) + 1;
      else
        ++i;
    } else if (s.IsW(i, "PRIMARY") && s.IsW(i + 1, "KEY")) {
      i += 2;
      if (s.IsP(i, "("))
        i = s.Close(i) + 1;
      else
        ++i;
    } else if (s.IsW(i, "SETTINGS")) {
      i = s.FindTop(i, "AS");
    } else if (s.IsW(i, "AS")) {
      ++i;
      size_t b = i, e = s.T.size();
      if (s.IsP(i, "(") && s.Close(i) == s.T.size() - 1) {
        b = i + 1;
        e = s.T.size() - 1;
      }
      if (!s.IsW(b, "SELECT")) Refuse("CREATE TABLE AS without SELECT", sql);
      asSelect = s.Without(b, e, true, false);
      i = s.T.size();
    } else {
      Refuse("table clause " + s.T[i].Text, sql);
    }
  }
  if (!asSelect.empty()) {
    if (colsOpen < s.T.size()) Refuse("CREATE TABLE with columns and AS SELECT", sql);
    return {create + Quote(name) + " AS " + asSelect};
  }
  if (colsOpen >= s.T.size()) Refuse("CREATE TABLE without columns", sql);

  std::vector<std::string> defs, columns;
  std::vector<size_t> keyTexts;  // the key's text columns (VARCHAR(255)), by their place in defs
  for (const auto& [b, e] : s.Items(colsOpen + 1, colsClose)) {
    if (s.IsW(b, "INDEX")) continue;  // a skip index: reading speed only
    if (s.IsW(b, "PROJECTION") || s.IsW(b, "CONSTRAINT")) Refuse("table element " + s.T[b].Text, sql);
    const std::string col = s.Name(b);
    columns.push_back(col);
    size_t k = b + 1;
    const size_t typeBegin = k;
    int depth = 0;
    for (; k < e; ++k) {
      if (s.IsP(k, "(")) ++depth;
      if (s.IsP(k, ")")) --depth;
      if (depth == 0 && s.T[k].Kind == tkWord &&
          (s.T[k].Text == "DEFAULT" || s.T[k].Text == "CODEC" || s.T[k].Text == "COMMENT" ||
           s.T[k].Text == "MATERIALIZED" || s.T[k].Text == "ALIAS" || s.T[k].Text == "TTL" ||
           s.T[k].Text == "EPHEMERAL"))
        break;
    }
    if (k == typeBegin) Refuse("column without a type", sql);
    const bool inKey = replacing && std::find(keys.begin(), keys.end(), col) != keys.end();
    std::string def = Quote(col) + " " + MapType(TypeText(s, typeBegin, k), inKey, sql);
    if (inKey) def += " NOT NULL";
    while (k < e) {
      const std::string& w = s.T[k].Text;
      size_t next = k + 1;
      for (depth = 0; next < e; ++next) {
        if (s.IsP(next, "(")) ++depth;
        if (s.IsP(next, ")")) --depth;
        if (depth == 0 && s.T[next].Kind == tkWord &&
            (s.T[next].Text == "CODEC" || s.T[next].Text == "COMMENT" || s.T[next].Text == "TTL"))
          break;
      }
      if (w == "DEFAULT")
        def += " DEFAULT (" + s.Span(k + 1, next) + ")";
      else if (w == "COMMENT")
        def += " COMMENT " + s.Span(k + 1, next);
      else if (w != "CODEC")
        Refuse("column clause " + w, sql);
      k = next;
    }
    if (inKey && def.find(" VARCHAR(255) NOT NULL") != std::string::npos) keyTexts.push_back(defs.size());
    defs.push_back(def);
  }
  for (const std::string& key : keys)
    if (std::find(columns.begin(), columns.end(), key) == columns.end())
      Fail("key column " + key + " is not a column of the table", sql);
  // MariaDB keys hold at most 3072 bytes: the key's texts share what the other key columns (8 bytes
  // each at most) leave, four bytes a character.
  if (!keyTexts.empty()) {
    const size_t others = keys.size() - keyTexts.size();
    const size_t chars = std::min<size_t>(255, (3072 - 8 * others) / (4 * keyTexts.size()));
    if (chars < 255)
      for (size_t d : keyTexts) {
        const size_t at = defs[d].find(" VARCHAR(255) NOT NULL");
        defs[d].replace(at, 13, " VARCHAR(" + std::to_string(chars) + ")");
      }
  }
  std::string out = create + Quote(name) + " (";
  for (size_t d = 0; d < defs.size(); ++d) out += (d ? ", " : "") + defs[d];
  if (replacing && !keys.empty()) {
    out += ", PRIMARY KEY (";
    for (size_t d = 0; d < keys.size(); ++d) out += (d ? ", " : "") + Quote(keys[d]);
    out += ")";
  } else {
    // A table whose rows have no key of their own gets an invisible one, which no read or insert of the
    // dialect sees: a MariaDB cluster replicates rows by their primary key.
    out += ", `rowkey` BIGINT UNSIGNED INVISIBLE AUTO_INCREMENT PRIMARY KEY";
  }
  out += ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4";
  if (replacing && !keys.empty()) out += " COMMENT='" + LiteralBody(ReplacingMarker(version)) + "'";
  return {out};
}

std::vector<std::string> RewriteInsert(const TStatement& s, const TColumnStoreLookup& lookup) {
  const std::string& sql = s.Sql;
  if (s.IsW(1, "IGNORE")) Refuse("insert ignore", sql);
  if (!s.IsW(1, "INTO")) Refuse("INSERT without INTO", sql);
  size_t i = 2;
  if (s.IsW(i, "TABLE")) ++i;
  const std::string name = s.Name(i++);
  std::vector<std::string> columns;
  if (s.IsP(i, "(")) {
    const size_t close = s.Close(i);
    for (const auto& [b, e] : s.Items(i + 1, close)) columns.push_back(s.Name(b));
    i = close + 1;
  }
  if (!s.IsW(i, "VALUES") && !s.IsW(i, "SELECT") && !s.IsW(i, "WITH")) Refuse("INSERT form", sql);
  const bool values = s.IsW(i, "VALUES");
  const std::string rest = values ? std::string() : s.Without(i, s.FindSettings(i), true, false);
  const TColumnStoreTable t = lookup ? lookup(name) : TColumnStoreTable{};
  // A front fills its own columns.
  if (t.Kind == TColumnStoreTable::ctView && columns.empty() && !t.ViewColumns.empty() &&
      t.ViewColumns != t.Columns)
    columns = t.ViewColumns;
  std::string head = "INSERT INTO " + (t.Kind == TColumnStoreTable::ctView ? Quote(t.Base) : Quote(name));
  if (!columns.empty()) {
    head += " (";
    for (size_t c = 0; c < columns.size(); ++c) head += (c ? ", " : "") + Quote(columns[c]);
    head += ")";
  }
  // The rows run to tens of kilobytes: the statement is put together in one buffer, with room for the
  // update clause, and moved out rather than copied.
  std::string out;
  out.reserve(head.size() + 8 + (values ? s.Values.size() : rest.size()) + 1024);
  out += head;
  out += ' ';
  if (values) {
    out += "values ";
    // Only rows holding a quoted date are read item by item.
    bool dates = false;
    if (!t.Types.empty())
      for (size_t q = s.Values.find('\''); q != std::string::npos && !dates; q = s.Values.find('\'', q + 1))
        dates = q + 5 < s.Values.size() && std::isdigit(static_cast<unsigned char>(s.Values[q + 1])) &&
                s.Values[q + 5] == '-';
    if (dates) {
      const std::vector<std::string>& target = columns.empty() ? t.Columns : columns;
      std::vector<bool> numeric;
      for (const std::string& c : target) {
        const auto at = std::find(t.Columns.begin(), t.Columns.end(), c);
        const size_t k = static_cast<size_t>(at - t.Columns.begin());
        const std::string type = at == t.Columns.end() || k >= t.Types.size() ? std::string() : t.Types[k];
        numeric.push_back(type == "double" || type == "float" || type == "decimal");
      }
      out += DatesAsDayNumbers(s.Values, numeric);
    } else {
      out += s.Values;
    }
  } else {
    out += rest;
  }
  std::vector<std::string> result;
  if (t.Kind == TColumnStoreTable::ctMissing || !t.Replacing || t.Keys.empty()) {
    result.push_back(std::move(out));
    return result;
  }

  // Keep the row of the newest version: each assignment compares against the stored version, which
  // is assigned last so that the others still see the old one.
  const std::vector<std::string>& cols = columns.empty() ? t.Columns : columns;
  const std::string v = t.Version;
  const bool versioned = !v.empty() && std::find(cols.begin(), cols.end(), v) != cols.end();
  // The stored values named with their table, so that a SELECT of the same column names cannot be meant.
  const std::string table = Quote(t.Kind == TColumnStoreTable::ctView ? t.Base : name) + ".";
  const auto assign = [&](const std::string& c) {
    const std::string q = Quote(c), stored = table + q;
    if (!versioned) return q + "=VALUES(" + q + ")";
    const std::string qv = Quote(v), storedV = table + qv;
    return q + "=IF(VALUES(" + qv + ")>=" + storedV + ",VALUES(" + q + ")," + stored + ")";
  };
  std::vector<std::string> sets;
  for (const std::string& c : cols)
    if (c != v && std::find(t.Keys.begin(), t.Keys.end(), c) == t.Keys.end()) sets.push_back(assign(c));
  if (versioned) sets.push_back(assign(v));
  if (sets.empty()) sets.push_back(Quote(t.Keys[0]) + "=" + table + Quote(t.Keys[0]));
  out += " ON DUPLICATE KEY UPDATE ";
  for (size_t k = 0; k < sets.size(); ++k) {
    if (k) out += ',';
    out += sets[k];
  }
  result.push_back(std::move(out));
  return result;
}

// A column action of ALTER TABLE (ADD / DROP / RENAME / MODIFY COLUMN) from token i to end.
struct TColumnAction {
  enum TKind { caAdd, caDrop, caRename, caModify } Kind;
  bool IfExists = false;   // IF EXISTS (drop) or IF NOT EXISTS (add)
  std::string Column, To;  // To: the new name (rename)
  std::string After;       // add: the column it goes after ("" at the end)
  bool First = false;      // add: FIRST
  std::string Type;        // add, modify: the mapped type
  std::string Default;     // add: " DEFAULT (...)" or ""
};

TColumnAction ParseColumnAction(const TStatement& s, size_t i, size_t end) {
  const std::string& sql = s.Sql;
  TColumnAction a{};
  if (s.IsW(i, "ADD") && s.IsW(i + 1, "COLUMN")) {
    a.Kind = TColumnAction::caAdd;
    size_t k = i + 2;
    a.IfExists = s.SkipIfNotExists(k);
    a.Column = s.Name(k++);
    size_t typeEnd = k;
    int depth = 0;
    for (; typeEnd < end; ++typeEnd) {
      if (s.IsP(typeEnd, "(")) ++depth;
      if (s.IsP(typeEnd, ")")) --depth;
      if (depth == 0 && (s.IsW(typeEnd, "DEFAULT") || s.IsW(typeEnd, "AFTER") || s.IsW(typeEnd, "FIRST")))
        break;
    }
    if (typeEnd == k) Fail("column without a type", sql);
    a.Type = MapType(TypeText(s, k, typeEnd), false, sql);
    if (s.IsW(typeEnd, "DEFAULT")) {
      const size_t after = std::min(s.FindTop(typeEnd, "AFTER"), s.FindTop(typeEnd, "FIRST"));
      a.Default = " DEFAULT (" + s.Span(typeEnd + 1, std::min(after, end)) + ")";
      typeEnd = std::min(after, end);
    }
    if (s.IsW(typeEnd, "AFTER")) {
      a.After = s.Name(typeEnd + 1);
      typeEnd += 2;
    } else if (s.IsW(typeEnd, "FIRST")) {
      a.First = true;
      ++typeEnd;
    }
    if (typeEnd != end) Refuse("ADD COLUMN clause", sql);
    return a;
  }
  if (s.IsW(i, "DROP") && s.IsW(i + 1, "COLUMN")) {
    a.Kind = TColumnAction::caDrop;
    size_t k = i + 2;
    a.IfExists = s.SkipIfExists(k);
    a.Column = s.Name(k++);
    if (k != end) Refuse("DROP COLUMN clause", sql);
    return a;
  }
  if (s.IsW(i, "RENAME") && s.IsW(i + 1, "COLUMN")) {
    a.Kind = TColumnAction::caRename;
    size_t k = i + 2;
    if (s.SkipIfExists(k)) Refuse("RENAME COLUMN IF EXISTS", sql);
    a.Column = s.Name(k++);
    if (!s.IsW(k, "TO")) Refuse("RENAME COLUMN without TO", sql);
    a.To = s.Name(k + 1);
    if (k + 2 != end) Refuse("RENAME COLUMN clause", sql);
    return a;
  }
  if (s.IsW(i, "MODIFY") && s.IsW(i + 1, "COLUMN")) {
    a.Kind = TColumnAction::caModify;
    size_t k = i + 2;
    if (s.SkipIfExists(k)) Refuse("MODIFY COLUMN IF EXISTS", sql);
    a.Column = s.Name(k++);
    for (size_t t = k; t < end; ++t)
      if (s.T[t].Kind == tkWord &&
          (s.T[t].Text == "DEFAULT" || s.T[t].Text == "CODEC" || s.T[t].Text == "COMMENT" ||
           s.T[t].Text == "TTL" || s.T[t].Text == "AFTER" || s.T[t].Text == "FIRST"))
        Refuse("MODIFY COLUMN clause " + s.T[t].Text, sql);
    if (k == end) Refuse("MODIFY COLUMN without a type", sql);
    a.Type = MapType(TypeText(s, k, end), false, sql);
    return a;
  }
  Refuse("ALTER action " + (i < s.T.size() ? s.T[i].Text : std::string()), sql);
}

bool Has(const std::vector<std::string>& v, const std::string& x) {
  return std::find(v.begin(), v.end(), x) != v.end();
}

// The columns after the action; false when the action does nothing (IF [NOT] EXISTS). Fails what the
// store fails: a column added twice, a column that is not there.
bool ApplyColumnAction(const TColumnAction& a, std::vector<std::string>& cols, const std::string& table,
                       const std::string& sql) {
  const auto at = std::find(cols.begin(), cols.end(), a.Column);
  switch (a.Kind) {
    case TColumnAction::caAdd: {
      if (at != cols.end()) {
        if (a.IfExists) return false;
        Fail("the table " + table + " has a column " + a.Column + " already", sql);
      }
      auto pos = cols.end();
      if (a.First) pos = cols.begin();
      if (!a.After.empty()) {
        pos = std::find(cols.begin(), cols.end(), a.After);
        if (pos == cols.end()) Fail("the table " + table + " has no column " + a.After, sql);
        ++pos;
      }
      cols.insert(pos, a.Column);
      return true;
    }
    case TColumnAction::caDrop:
      if (at == cols.end()) {
        if (a.IfExists) return false;
        Fail("the table " + table + " has no column " + a.Column, sql);
      }
      cols.erase(at);
      return true;
    case TColumnAction::caRename:
      if (at == cols.end()) Fail("the table " + table + " has no column " + a.Column, sql);
      if (Has(cols, a.To)) Fail("the table " + table + " has a column " + a.To + " already", sql);
      *at = a.To;
      return true;
    case TColumnAction::caModify:
      if (at == cols.end()) Fail("the table " + table + " has no column " + a.Column, sql);
      return true;
  }
  return false;
}

std::vector<std::string> RewriteAlter(const TStatement& s, const TColumnStoreLookup& lookup) {
  const std::string& sql = s.Sql;
  if (!s.IsW(1, "TABLE")) Refuse("ALTER " + (s.T.size() > 1 ? s.T[1].Text : std::string()), sql);
  const std::string name = s.Name(2);
  size_t i = 3;
  s.SkipOnCluster(i);
  const size_t end = s.FindSettings(i);
  const TColumnStoreTable t = lookup ? lookup(name) : TColumnStoreTable{};
  const bool view = t.Kind == TColumnStoreTable::ctView;
  if (s.IsW(i, "DELETE") || s.IsW(i, "UPDATE")) {
    if (view) Refuse("mutation of a distributed table", sql);
    if (s.IsW(i, "DELETE")) {
      if (!s.IsW(i + 1, "WHERE")) Refuse("DELETE mutation without WHERE", sql);
      if (s.Items(i + 2, end).size() > 1) Refuse("several ALTER actions", sql);
      return {"DELETE FROM " + Quote(name) + " WHERE " + s.Span(i + 2, end)};
    }
    const size_t where = s.FindTop(i, "WHERE");
    if (where >= end) Refuse("UPDATE mutation without WHERE", sql);
    if (s.Items(where + 1, end).size() > 1) Refuse("several ALTER actions", sql);
    return {"UPDATE " + Quote(name) + " SET " + s.Span(i + 1, where) + " WHERE " + s.Span(where + 1, end)};
  }
  if (s.Items(i, end).size() > 1) Refuse("several ALTER actions", sql);
  const TColumnAction a = ParseColumnAction(s, i, end);

  // A front: the view shows its own columns, changed by the action, over its table as it is.
  if (view) {
    std::vector<std::string> own = t.ViewColumns.empty() ? t.Columns : t.ViewColumns;
    if (!ApplyColumnAction(a, own, name, sql)) return {};
    if (a.Kind == TColumnAction::caModify) return {};  // the view's columns have the table's types
    return {ViewStatement(name, t.Base, own, t.Columns)};
  }

  std::string out = "ALTER TABLE " + Quote(name) + " ";
  switch (a.Kind) {
    case TColumnAction::caAdd:
      out += "ADD COLUMN " + std::string(a.IfExists ? "IF NOT EXISTS " : "") + Quote(a.Column) + " " +
             a.Type + a.Default;
      if (!a.After.empty()) out += " AFTER " + Quote(a.After);
      if (a.First) out += " FIRST";
      break;
    case TColumnAction::caDrop:
      out += "DROP COLUMN " + std::string(a.IfExists ? "IF EXISTS " : "") + Quote(a.Column);
      break;
    case TColumnAction::caRename:
      out += "RENAME COLUMN " + Quote(a.Column) + " TO " + Quote(a.To);
      break;
    case TColumnAction::caModify: {
      const bool inKey = Has(t.Keys, a.Column);
      out += "MODIFY COLUMN " + Quote(a.Column) + " " +
             (inKey ? MapType(TypeText(s, i + 3, end), true, sql) + " NOT NULL" : a.Type);
      break;
    }
  }
  std::vector<std::string> result{out};
  // A local table "<x>_n": its front "<x>" is made again over the changed columns.
  if (t.Kind == TColumnStoreTable::ctTable && name.size() > 2 &&
      name.compare(name.size() - 2, 2, "_n") == 0) {
    const std::string frontName = name.substr(0, name.size() - 2);
    const TColumnStoreTable front = lookup(frontName);
    if (front.Kind == TColumnStoreTable::ctView && front.Base == name) {
      std::vector<std::string> cols = t.Columns;
      if (ApplyColumnAction(a, cols, name, sql))
        result.push_back(ViewStatement(frontName, name,
                                       front.ViewColumns.empty() ? front.Columns : front.ViewColumns, cols));
    }
  }
  return result;
}

std::vector<std::string> RewriteDrop(const TStatement& s, const TColumnStoreLookup& lookup) {
  const std::string& sql = s.Sql;
  size_t i = 2;
  const bool ifExists = s.SkipIfExists(i);
  const std::string name = s.Name(i++);
  s.SkipOnCluster(i);
  if (s.IsW(i, "SYNC"))
    ++i;
  else if (s.IsW(i, "NO") && s.IsW(i + 1, "DELAY"))
    i += 2;
  if (i != s.T.size()) Refuse("DROP clause", sql);
  const std::string ie = ifExists ? "IF EXISTS " : "";
  if (s.IsW(1, "DATABASE")) return {"DROP DATABASE " + ie + Quote(name)};
  if (!s.IsW(1, "TABLE") && !s.IsW(1, "VIEW")) Refuse("DROP " + s.T[1].Text, sql);
  const TColumnStoreTable t = lookup ? lookup(name) : TColumnStoreTable{};
  const bool view =
      t.Kind == TColumnStoreTable::ctView || (t.Kind == TColumnStoreTable::ctMissing && s.IsW(1, "VIEW"));
  return {std::string(view ? "DROP VIEW " : "DROP TABLE ") + ie + Quote(name)};
}

}  // namespace

std::string ReplacingMarker(const std::string& version) {
  return "ReplacingMergeTree(" + version + ")";
}

bool ParseReplacingMarker(const std::string& comment, std::string& version) {
  static const std::string head = "ReplacingMergeTree(";
  if (comment.size() <= head.size() || comment.compare(0, head.size(), head) != 0 || comment.back() != ')')
    return false;
  version = comment.substr(head.size(), comment.size() - head.size() - 1);
  return true;
}

std::vector<std::string> TColumnStoreRewriter::Rewrite(const std::string& statement) const {
  // Comments go first, so that nothing below reads a word of one or writes after one.
  const std::string sql = WithoutStoreQualifier(WithoutComments(statement), FStoreDatabase);
  if (std::optional<std::string> check = ConnectionCheck(sql)) return {*check};
  const size_t first = sql.find_first_not_of(" \t\r\n");
  const bool insert =
      first != std::string::npos && sql.size() >= first + 6 && Upper(sql.substr(first, 6)) == "INSERT";
  const TStatement s(sql, insert);
  if (s.T.empty()) return {};
  for (const TTok& t : s.T)
    if (t.Kind == tkPunct && t.Text == ";") Refuse("several statements", sql);
  const std::string& verb = s.T[0].Text;
  if (verb == "USE") {
    if (s.T.size() == 2 && Upper(s.Name(1)) == Upper(FStoreDatabase)) return {};  // the session's database
    Refuse("USE of another database", sql);
  }
  if (verb == "SELECT" || verb == "WITH") return {s.Without(0, s.FindSettings(0), true, false)};
  // SET: the connection's character set statements; a store setting MariaDB lacks fails there.
  if (verb == "SHOW" || verb == "DESCRIBE" || verb == "DESC" || verb == "SET") return {sql};
  if (verb == "INSERT") return RewriteInsert(s, FLookup);
  if (verb == "OPTIMIZE" || verb == "SYSTEM") return {};  // upserts keep rows merged already
  if (verb == "ALTER") return RewriteAlter(s, FLookup);
  if (verb == "DROP") return RewriteDrop(s, FLookup);
  if (verb == "TRUNCATE") {
    size_t i = 1;
    if (s.IsW(i, "TABLE")) ++i;
    const bool ifExists = s.SkipIfExists(i);
    const std::string name = s.Name(i++);
    s.SkipOnCluster(i);
    if (i != s.T.size()) Refuse("TRUNCATE clause", sql);
    const TColumnStoreTable t = FLookup ? FLookup(name) : TColumnStoreTable{};
    if (ifExists && t.Kind == TColumnStoreTable::ctMissing) return {};
    // A front holds no rows of its own.
    if (t.Kind == TColumnStoreTable::ctView) return {};
    return {"TRUNCATE TABLE " + Quote(name)};
  }
  if (verb == "CREATE") {
    if (s.IsW(1, "TABLE")) return RewriteCreateTable(s, 2, FLookup);
    if (s.IsW(1, "FUNCTION")) return {RewriteCreateFunction(sql)};
    if (s.IsW(1, "DATABASE")) {
      size_t i = 2;
      std::string out = "CREATE DATABASE ";
      if (s.SkipIfNotExists(i)) out += "IF NOT EXISTS ";
      out += Quote(s.Name(i++));
      s.SkipOnCluster(i);
      if (i != s.T.size()) Refuse("CREATE DATABASE clause", sql);
      return {out + " CHARACTER SET utf8mb4"};
    }
    // A plain view (also as SHOW CREATE TABLE gives the stand-in's views, with ALGORITHM, DEFINER and
    // SQL SECURITY before VIEW); a materialized one is refused.
    const size_t as = s.FindTop(1, "AS");
    for (size_t k = 1; k < as; ++k)
      if (s.IsW(k, "VIEW") && !s.IsW(k - 1, "MATERIALIZED")) return {s.Without(0, s.T.size(), true, true)};
    Refuse("CREATE " + (s.T.size() > 1 ? s.T[1].Text : std::string()), sql);
  }
  if (verb == "RENAME" && s.IsW(1, "TABLE")) return {s.Without(0, s.T.size(), false, true)};
  Refuse("statement " + verb, sql);
}

}  // namespace zp::standin
