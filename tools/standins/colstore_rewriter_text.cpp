/*
 * Works on the text of a statement alone and asks nothing about its tables. The functions take
 * strings and return new ones, sharing no changing state, and a form they don't handle ends in an
 * exception. WithoutComments belongs first, because the other scans know quotes but not comments,
 * and an apostrophe in a comment would look to them like an opening quote. A CREATE FUNCTION goes
 * from RewriteCreateFunction through FunctionTokens to TFnTranslator, which calls itself for
 * nested arguments. Insert rows go through DatesAsDayNumbers, which asks DayNumberOf about single
 * items.
 */
#include "colstore_rewriter_text.h"

#include <cctype>
#include <algorithm>
#include <cstdio>
#include <map>

#include "foundation/base/exceptions.h"
#include "foundation/base/utf.h"

namespace zp::standin {

namespace {

// Keeps an error message short when the statement is a long insert: the first 80 bytes, with "..."
// only when something was cut.
std::string Head(const std::string& sql) {
  std::string head = sql.substr(0, 80);
  if (sql.size() > 80) head += "...";
  return head;
}

std::string Lower(std::string s) {
  // The cast matters: std::tolower is undefined for a negative char, which UTF-8 bytes can be
  // where char is signed.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Bytes from 0x80 up count as name characters, so a name with UTF-8 letters is never split in the
// middle of a letter.
bool IsNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// The end of the quote that opens at i (one past its closing character); npos when unterminated.
// Backslash escapes count in '...' and "..." only, as MariaDB reads them.
size_t QuoteEnd(const std::string& s, size_t i) {
  const char q = s[i];
  for (size_t k = i + 1; k < s.size(); ++k) {
    // The escaped character is skipped together with its backslash, so \' doesn't close the quote.
    // In backquotes a backslash is an ordinary character.
    if (q != '`' && s[k] == '\\') {
      ++k;
      continue;
    }
    if (s[k] == q) {
      // A doubled quote stands for one quote character and the text goes on: for 'it''s' starting
      // at 0 the result is 7, not 4.
      if (k + 1 < s.size() && s[k + 1] == q) {
        ++k;
        continue;
      }
      return k + 1;
    }
  }
  return std::string::npos;
}

}  // namespace

// Always throws. Callers count on that: they use positions right after a check without testing
// them again, and TFnTranslator::Close has no value to return after the call.
void RefuseStatement(const std::string& why, const std::string& sql) {
  throw Exception(u"column-store statement not supported by the stand-in (" + UTF8ToString(why) + u"): " +
                  UTF8ToString(Head(sql)));
}

// Differs from RefuseStatement only in its opening words, which is how a message tells a statement
// that is wrong in itself from one that is merely not handled.
void FailStatement(const std::string& why, const std::string& sql) {
  throw Exception(u"column-store statement failed in the stand-in (" + UTF8ToString(why) + u"): " +
                  UTF8ToString(Head(sql)));
}

std::string WithoutComments(const std::string& s) {
  // Most statements have no comment: they are handed back as they are once that is known.
  std::string out;
  bool changed = false;
  // Everything before this position is already in out or was cut. Text is copied in pieces only
  // when a comment is found.
  size_t copied = 0;
  const auto cut = [&](size_t from, size_t to) {
    out.append(s, copied, from - copied);
    out += ' ';
    copied = to;
    changed = true;
  };
  for (size_t i = 0; i < s.size();) {
    const char c = s[i];
    if (c == '\'' || c == '"' || c == '`') {
      const size_t e = QuoteEnd(s, i);
      if (e == std::string::npos) RefuseStatement("unterminated quote", s);
      i = e;
    } else if (c == '#' || (c == '-' && i + 1 < s.size() && s[i + 1] == '-')) {
      // Only a space or control character after "--", or the end of the statement, makes it a
      // comment. Otherwise, as in "5--1", MariaDB would calculate with the text.
      if (c == '-' && i + 2 < s.size() && !std::isspace(static_cast<unsigned char>(s[i + 2])) &&
          !std::iscntrl(static_cast<unsigned char>(s[i + 2])))
        RefuseStatement("a \"--\" that MariaDB does not read as a comment", s);
      size_t e = s.find('\n', i);
      if (e == std::string::npos) e = s.size();
      // The cut stops before the newline, which stays in the output. A comment on the last line
      // runs to the end of the text.
      cut(i, e);
      i = e;
    } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      // MariaDB runs the content of such a comment, so dropping it would change what the statement
      // does.
      if (i + 2 < s.size() && (s[i + 2] == '!' || (s[i + 2] == 'M' && i + 3 < s.size() && s[i + 3] == '!')))
        RefuseStatement("an executable comment", s);
      const size_t e = s.find("*/", i + 2);
      if (e == std::string::npos) RefuseStatement("unterminated comment", s);
      cut(i, e + 2);
      i = e + 2;
    } else {
      ++i;
    }
  }
  if (!changed) return s;
  out.append(s, copied, std::string::npos);
  return out;
}

// Removes the prefix in any letter case, outside quotes: "select * from Roke.T" becomes "select *
// from T" for the database "roke".
std::string WithoutStoreQualifier(const std::string& s, const std::string& storeDatabase) {
  const std::string prefix = Lower(storeDatabase) + ".";
  std::string out;
  bool changed = false;
  size_t copied = 0;
  for (size_t i = 0; i < s.size();) {
    const char c = s[i];
    if (c == '\'' || c == '"' || c == '`') {
      const size_t e = QuoteEnd(s, i);
      // An unterminated quote isn't refused here; the rest of the text is taken as quoted and left
      // alone.
      i = e == std::string::npos ? s.size() : e;
      continue;
    }
    // The prefix must begin a name. "myroke.T" and "x.roke.T" stay as they are, since there "roke"
    // is the end of a longer name or a later part of a qualified one.
    const bool starts = i == 0 || !(IsNameChar(s[i - 1]) || s[i - 1] == '.');
    if (starts && i + prefix.size() < s.size() && Lower(s.substr(i, prefix.size())) == prefix &&
        IsNameChar(s[i + prefix.size()])) {
      out.append(s, copied, i - copied);
      copied = i + prefix.size();
      changed = true;
      // Scanning resumes just after the dot, so only one prefix is taken from a name:
      // "roke.roke.x" gives "roke.x".
      i = copied;
      continue;
    }
    ++i;
  }
  if (!changed) return s;
  out.append(s, copied, std::string::npos);
  return out;
}

// Compares the whole statement in a normal form: lower case, each run of white space as one space,
// nothing in front, no spaces or semicolons at the end. " SELECT  version() ;" thus matches
// "select version()". No match gives nullopt, not an error.
std::optional<std::string> ConnectionCheck(const std::string& sql) {
  std::string n;
  for (char c : Lower(sql)) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      if (!n.empty() && n.back() != ' ') n += ' ';
    } else {
      n += c;
    }
  }
  while (!n.empty() && (n.back() == ' ' || n.back() == ';')) n.pop_back();
  // The keys must be written in the normal form built above; one with a capital letter or a double
  // space would never match.
  static const std::map<std::string, std::string> checks = {
      {"select version()", "SELECT CONCAT('stand-in column store on MariaDB ', VERSION())"},
      {"select hostname()", "SELECT @@hostname"},
      {"select count() from system.tables where database = currentdatabase()",
       "SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE()"},
      // The stand-in keeps no replicas.
      {"select count() from system.replicas where is_readonly", "SELECT 0"}};
  const auto it = checks.find(n);
  if (it == checks.end()) return std::nullopt;
  return it->second;
}

namespace {

// A token carries no position, and white space between tokens is lost, so the translator has to
// put back the spaces that matter.
struct TFnTok {
  enum TKind { Name, Number, Punct } Kind;
  std::string Text;
};

// The lambda's body as tokens: names, numbers and operator characters; anything else is refused.
std::vector<TFnTok> FunctionTokens(const std::string& body, const std::string& sql) {
  std::vector<TFnTok> out;
  for (size_t i = 0; i < body.size();) {
    const char c = body[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      // Digits only: "1.5" is refused at its point, in keeping with the BIGINT values of the
      // functions.
      size_t e = i;
      while (e < body.size() && std::isdigit(static_cast<unsigned char>(body[e]))) ++e;
      out.push_back({TFnTok::Number, body.substr(i, e - i)});
      i = e;
    } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      size_t e = i;
      while (e < body.size() && (std::isalnum(static_cast<unsigned char>(body[e])) || body[e] == '_')) ++e;
      out.push_back({TFnTok::Name, body.substr(i, e - i)});
      i = e;
    } else if (std::string("+-*/%()<>=!,").find(c) != std::string::npos) {
      // Operators are stored one character at a time. ">=" becomes two tokens, and Translate
      // writes them back to back, which makes it ">=" again.
      out.push_back({TFnTok::Punct, std::string(1, c)});
      ++i;
    } else {
      // A ';' ends up here too, so the statement must come without its closing semicolon.
      RefuseStatement(std::string("function body character '") + c + "'", sql);
    }
  }
  return out;
}

// Turns a token range into MariaDB text by recursion: Translate finds a call, Close its end, Args
// splits the arguments and translates each, and Call joins the results. For "bitAnd(a, 1) + b"
// that gives "((`a`) & (1))+`b`".
class TFnTranslator {
 public:
  TFnTranslator(std::vector<TFnTok> t, std::vector<std::string> params, const std::string& sql)
      : T(std::move(t)), Params(std::move(params)), Sql(sql) {}
  // The tokens [from, to) as MariaDB text.
  std::string Translate(size_t from, size_t to) {
    std::string out;
    for (size_t k = from; k < to; ++k) {
      const TFnTok& t = T[k];
      if (t.Kind == TFnTok::Name && k + 1 < to && T[k + 1].Kind == TFnTok::Punct && T[k + 1].Text == "(") {
        const size_t close = Close(k + 1, to);
        out += Call(t.Text, Args(k + 2, close));
        // Continues after the closing parenthesis, because Call has written the parentheses
        // itself.
        k = close;
      } else if (t.Kind == TFnTok::Name) {
        bool param = false;
        // Parameters are matched with exact case and come before the word operators. A bare name
        // that is neither is refused.
        for (const std::string& p : Params) param = param || p == t.Text;
        const std::string w = Lower(t.Text);
        if (param)
          out += "`" + t.Text + "`";
        else if (w == "and" || w == "or" || w == "not")
          out += " " + w + " ";
        else
          RefuseStatement("function body name " + t.Text, Sql);
      } else {
        out += t.Text;
      }
    }
    return out;
  }

 private:
  // Expects open to be the index of a "(": that token raises depth to 1, and the ")" that brings
  // it back to 0 is the match.
  size_t Close(size_t open, size_t to) const {
    int depth = 0;
    for (size_t k = open; k < to; ++k) {
      if (T[k].Kind == TFnTok::Punct && T[k].Text == "(") ++depth;
      if (T[k].Kind == TFnTok::Punct && T[k].Text == ")" && --depth == 0) return k;
    }
    RefuseStatement("unbalanced parentheses", Sql);
  }
  std::vector<std::string> Args(size_t from, size_t to) {
    std::vector<std::string> out;
    int depth = 0;
    size_t b = from;
    for (size_t k = from; k < to; ++k) {
      if (T[k].Kind == TFnTok::Punct && T[k].Text == "(") ++depth;
      if (T[k].Kind == TFnTok::Punct && T[k].Text == ")") --depth;
      // Only commas outside inner parentheses separate arguments, so "bitOr(bitAnd(a, 1), b)" has
      // two arguments, not three.
      if (depth == 0 && T[k].Kind == TFnTok::Punct && T[k].Text == ",") {
        out.push_back(Translate(b, k));
        b = k + 1;
      }
    }
    // With "f()" the range is empty and no argument is added.
    if (b < to) out.push_back(Translate(b, to));
    return out;
  }
  std::string Call(const std::string& name, const std::vector<std::string>& a) {
    static const std::map<std::string, std::string> binary = {
        {"bitAnd", "&"}, {"bitOr", "|"}, {"bitXor", "^"}, {"bitShiftLeft", "<<"}, {"bitShiftRight", ">>"}};
    if (const auto it = binary.find(name); it != binary.end()) {
      if (a.size() != 2) RefuseStatement(name + " without two arguments", Sql);
      // Parentheses around each operand and the whole keep the grouping of the call, whatever
      // MariaDB's operator precedence: bitAnd(a + 1, b) becomes "((`a`+1) & (`b`))".
      return "((" + a[0] + ") " + it->second + " (" + a[1] + "))";
    }
    if (name == "bitNot") {
      if (a.size() != 1) RefuseStatement("bitNot without one argument", Sql);
      return "(~(" + a[0] + "))";
    }
    // Another function of the store's: a stored function made the same way (MariaDB fails the call
    // when there is none).
    std::string out = "`" + name + "`(";
    for (size_t i = 0; i < a.size(); ++i) out += (i ? ", " : "") + a[i];
    return out + ")";
  }

  std::vector<TFnTok> T;
  std::vector<std::string> Params;
  const std::string& Sql;
};

}  // namespace

// Reads the statement from left to right with one cursor, i, which word() moves on. "create
// function f on cluster c as (a, b) -> bitAnd(a, b)" gives "CREATE FUNCTION `f`(`a` BIGINT, `b`
// BIGINT) RETURNS BIGINT DETERMINISTIC RETURN (((`a`) & (`b`)))".
std::string RewriteCreateFunction(const std::string& sql) {
  // CREATE FUNCTION [IF NOT EXISTS] name [ON CLUSTER c] AS (p, ...) -> body
  std::vector<std::string> words;
  size_t i = 0;
  // Returns an empty string, without passing the character, when the next one can't belong to a
  // word. The comparisons below then fail and the statement is refused.
  const auto word = [&]() -> std::string {
    while (i < sql.size() && std::isspace(static_cast<unsigned char>(sql[i]))) ++i;
    size_t e = i;
    while (e < sql.size() && (IsNameChar(sql[e]) || sql[e] == '`')) ++e;
    std::string w = sql.substr(i, e - i);
    i = e;
    return w;
  };
  // The order of the two calls is fixed, since || evaluates its left side first; each call
  // consumes a word.
  if (Lower(word()) != "create" || Lower(word()) != "function") RefuseStatement("CREATE FUNCTION form", sql);
  std::string name = word();
  bool ifNotExists = false;
  if (Lower(name) == "if") {
    if (Lower(word()) != "not" || Lower(word()) != "exists") RefuseStatement("CREATE FUNCTION form", sql);
    ifNotExists = true;
    name = word();
  }
  if (name.size() >= 2 && name.front() == '`' && name.back() == '`') name = name.substr(1, name.size() - 2);
  // A backquote still left inside the name is refused here, because the name is put in backquotes
  // again below.
  for (char c : name)
    if (!IsNameChar(c)) RefuseStatement("function name", sql);
  if (name.empty()) RefuseStatement("function name", sql);
  std::string w = Lower(word());
  if (w == "on") {
    if (Lower(word()) != "cluster") RefuseStatement("CREATE FUNCTION form", sql);
    // The cluster's name is read only to move past it.
    word();
    w = Lower(word());
  }
  if (w != "as") RefuseStatement("CREATE FUNCTION form", sql);
  while (i < sql.size() && std::isspace(static_cast<unsigned char>(sql[i]))) ++i;
  if (i >= sql.size() || sql[i] != '(') RefuseStatement("CREATE FUNCTION without its parameters", sql);
  const size_t close = sql.find(')', i);
  if (close == std::string::npos) RefuseStatement("unbalanced parentheses", sql);
  std::vector<std::string> params;
  std::string p;
  // The loop includes the closing parenthesis, which ends the last parameter as a comma ends the
  // others. An empty parameter is refused, so "()" is too.
  for (size_t k = i + 1; k <= close; ++k) {
    const char c = sql[k];
    if (c == ',' || c == ')') {
      if (p.empty()) RefuseStatement("function parameter", sql);
      params.push_back(p);
      p.clear();
    } else if (IsNameChar(c)) {
      p += c;
    } else if (!std::isspace(static_cast<unsigned char>(c))) {
      RefuseStatement("function parameter", sql);
    }
  }
  i = close + 1;
  while (i < sql.size() && std::isspace(static_cast<unsigned char>(sql[i]))) ++i;
  if (sql.compare(i, 2, "->") != 0) RefuseStatement("CREATE FUNCTION without ->", sql);
  std::vector<TFnTok> tokens = FunctionTokens(sql.substr(i + 2), sql);
  // Taken before the tokens are moved into the translator, after which the vector's size can't be
  // relied on.
  const size_t count = tokens.size();
  if (count == 0) RefuseStatement("CREATE FUNCTION without a body", sql);
  TFnTranslator tr(std::move(tokens), params, sql);
  const std::string body = tr.Translate(0, count);
  std::string out =
      std::string("CREATE FUNCTION ") + (ifNotExists ? "IF NOT EXISTS " : "") + "`" + name + "`(";
  for (size_t k = 0; k < params.size(); ++k) out += (k ? ", " : "") + ("`" + params[k] + "` BIGINT");
  return out + ") RETURNS BIGINT DETERMINISTIC RETURN (" + body + ")";
}

// A plain column name (a word of name characters, or `quoted`) without its quotes; empty when the text
// is anything else.
std::string PlainName(std::string text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.erase(0, 1);
  if (text.size() >= 2 && text.front() == '`' && text.back() == '`') {
    const std::string inner = text.substr(1, text.size() - 2);
    // Quoted names may hold any character but a backquote. Callers must treat an empty result as
    // "not a plain name", as there is no other signal.
    return inner.find('`') == std::string::npos ? inner : std::string();
  }
  for (char c : text)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || static_cast<unsigned char>(c) >= 0x80))
      return {};
  return text;
}

// text as the body of a '...' literal.
std::string LiteralBody(const std::string& text) {
  std::string out;
  for (char c : text) {
    // Both characters are doubled, since MariaDB by default reads a backslash in a literal as an
    // escape: it's becomes it''s, and a\b becomes a\\b.
    if (c == '\'' || c == '\\') out += c;
    out += c;
  }
  return out;
}

// Days from 1970-01-01 of a civil date.
static long long DaysFromCivil(long long y, unsigned m, unsigned d) {
  // Counts years from March, so that a leap day is the last day of its year: January and February
  // belong to the year before.
  y -= m <= 2;
  // An era is 400 years, or 146097 days. The correction for negative years makes the division
  // round down instead of towards zero.
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // Subtracting 719468 puts day 0 at 1970-01-01: that date gives era 4 and doe 135080, and 4 *
  // 146097 + 135080 is 719468.
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

// The day number (days since 1899-12-30) of a quoted 'yyyy-mm-dd[ hh:nn:ss[.f]]'; none for other text.
std::optional<std::string> DayNumberOf(const std::string& item) {
  std::string t = item;
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.pop_back();
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front()))) t.erase(0, 1);
  // The shortest accepted item is a date of 10 characters plus its two quotes.
  if (t.size() < 12 || t.front() != '\'' || t.back() != '\'') return std::nullopt;
  t = t.substr(1, t.size() - 2);
  int y, mo, d, h = 0, mi = 0;
  double sec = 0;
  char tail = 0;
  const int n = std::sscanf(t.c_str(), "%4d-%2d-%2d %2d:%2d:%lf%c", &y, &mo, &d, &h, &mi, &sec, &tail);
  // Three fields count only when the text is exactly a date; six are a date with a full time. Text
  // after the seconds fills tail and makes n 7, and a time without seconds gives 5; both are left
  // as they were.
  if (!(n == 3 && t.size() == 10) && n != 6) return std::nullopt;
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || sec >= 61) return std::nullopt;
  // Whole days plus the time as a fraction of 86400 seconds: '1900-01-01 12:00:00' is 2 days after
  // 1899-12-30 and gives 2.50000000.
  const double days =
      static_cast<double>(DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) -
                          DaysFromCivil(1899, 12, 30)) +
      (h * 3600.0 + mi * 60.0 + sec) / 86400.0;
  char buf[64];
  // Eight decimals of a day are steps of just under a millisecond.
  std::snprintf(buf, sizeof buf, "%.8f", days);
  return std::string(buf);
}

// The rows of an insert with a date-time text for a floating-point column given as its day number.
std::string DatesAsDayNumbers(const std::string& v, const std::vector<bool>& numeric) {
  std::string out;
  out.reserve(v.size());
  int depth = 0;
  size_t column = 0, itemBegin = 0, copied = 0;
  const auto flush = [&](size_t end) {
    // Values beyond the known columns, and items DayNumberOf doesn't recognise, stay in place and
    // are copied later with the text around them.
    if (column >= numeric.size() || !numeric[column]) return;
    const std::optional<std::string> day = DayNumberOf(v.substr(itemBegin, end - itemBegin));
    if (!day) return;
    out.append(v, copied, itemBegin - copied);
    out += *day;
    copied = end;
  };
  for (size_t i = 0; i < v.size(); ++i) {
    const char c = v[i];
    if (c == '\'' || c == '"' || c == '`') {
      size_t k = i + 1;
      for (; k < v.size(); ++k) {
        if (c != '`' && v[k] == '\\') {
          ++k;
        } else if (v[k] == c) {
          if (k + 1 < v.size() && v[k + 1] == c)
            ++k;
          else
            break;
        }
      }
      // Leaves i on the closing quote, so commas and parentheses inside a text never count as
      // separators.
      i = k;
    } else if (c == '(') {
      // Only an outermost parenthesis starts a row and resets the column; one inside a value, as
      // in a function call, just goes deeper.
      if (depth++ == 0) {
        column = 0;
        itemBegin = i + 1;
      }
    } else if (c == ')') {
      // The last item of a row has no comma after it, so the closing parenthesis hands it over.
      if (--depth == 0) flush(i);
    } else if (c == ',' && depth == 1) {
      flush(i);
      ++column;
      itemBegin = i + 1;
    }
  }
  out.append(v, copied, std::string::npos);
  return out;
}

}  // namespace zp::standin
