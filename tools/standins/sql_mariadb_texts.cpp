// The stand-in MariaDB engine's texts: a cell's text read as an integer, a real or a day number by its
// column's type, one item of a connection's context text, a batch split into statements, and the
// rewrites that let MySQL's statements run on MariaDB.
#include "sql_mariadb_engine.h"

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <string_view>

#include "foundation/base/exceptions.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/strings/date_calc.h"

namespace zp::standin {

namespace {

// atoi of the len characters at at (0 when the text is shorter), without a copy.
int Num(std::string_view s, size_t at, size_t len) {
  if (at + len > s.size()) return 0;
  s = s.substr(at, len);
  size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  const bool negative = i < s.size() && s[i] == '-';
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  int v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) v = v * 10 + (s[i] - '0');
  return negative ? -v : v;
}

// The value of the len digits at at; -1 unless all of them are there and are digits.
int Digits(std::string_view s, size_t at, size_t len) {
  if (at + len > s.size()) return -1;
  int v = 0;
  for (size_t i = at; i < at + len; ++i) {
    const unsigned d = static_cast<unsigned char>(s[i]) - unsigned{'0'};
    if (d > 9) return -1;
    v = v * 10 + static_cast<int>(d);
  }
  return v;
}

// The milliseconds of the fraction digits from at (MariaDB prints as many as the column keeps, up to
// six): the first three, a shorter fraction scaled (".25" is 250 ms).
int FractionMs(std::string_view s, size_t at) {
  int ms = 0, n = 0;
  for (; n < 3 && at + static_cast<size_t>(n) < s.size(); ++n) {
    const unsigned d = static_cast<unsigned char>(s[at + static_cast<size_t>(n)]) - unsigned{'0'};
    if (d > 9) break;
    ms = ms * 10 + static_cast<int>(d);
  }
  for (; n < 3; ++n) ms *= 10;
  return ms;
}

struct TDayParts {
  int Y = 0, Mo = 0, D = 0, H = 0, Mi = 0, Se = 0, Ms = 0;
};

// The forms MariaDB prints: 'yyyy-mm-dd', 'yyyy-mm-dd hh:nn:ss[.f]' and 'hh:nn:ss[.f]' (one to six
// fraction digits). False for anything else (negative or long times, other texts).
bool ReadPrintedDay(std::string_view s, TFieldType t, TDayParts& p) {
  size_t at = 0;
  if (t != ftTime) {
    p.Y = Digits(s, 0, 4);
    p.Mo = Digits(s, 5, 2);
    p.D = Digits(s, 8, 2);
    if (p.Y < 0 || p.Mo < 0 || p.D < 0 || s[4] != '-' || s[7] != '-') return false;
    if (s.size() == 10) return true;
    if (s[10] != ' ') return false;
    at = 11;
  }
  p.H = Digits(s, at, 2);
  p.Mi = Digits(s, at + 3, 2);
  p.Se = Digits(s, at + 6, 2);
  if (p.H < 0 || p.Mi < 0 || p.Se < 0 || s[at + 2] != ':' || s[at + 5] != ':') return false;
  const size_t end = at + 8;
  if (s.size() == end) return true;
  if (s[end] != '.' || s.size() - end - 1 < 1 || s.size() - end - 1 > 6) return false;
  for (size_t i = end + 1; i < s.size(); ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  p.Ms = FractionMs(s, end + 1);
  return true;
}

}  // namespace

TCellKind CellKindOf(TFieldType t) {
  switch (t) {
    case ftSmallint:
    case ftInteger:
    case ftLargeint:
      return ckInteger;
    case ftFloat:
      return ckReal;
    case ftDateTime:
    case ftDate:
    case ftTime:
      return ckDayNumber;
    case ftBlob:
      return ckBytes;
    default:
      return ckText;
  }
}

// The cells arrive as MariaDB's text; these read them without a copy: the usual forms are parsed in
// place, anything else goes through strtoll / strtod (whose results the cells always had).
Int64 CellInteger(std::string_view s) {
  size_t i = s.size() > 0 && s[0] == '-' ? 1 : 0;
  // Up to 18 digits cannot overflow.
  if (s.size() > i && s.size() - i <= 18) {
    Int64 v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) v = v * 10 + (s[i] - '0');
    if (i == s.size()) return s[0] == '-' ? -v : v;
  }
  return static_cast<Int64>(std::strtoll(std::string(s).c_str(), nullptr, 10));
}

Double CellReal(std::string_view s) {
  // from_chars rounds like strtod; it declines a leading '+', spaces, "inf" and "nan", which go there.
  Double v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec == std::errc() && end == s.data() + s.size()) return v;
  return std::strtod(std::string(s).c_str(), nullptr);
}

// 'yyyy-mm-dd hh:nn:ss[.ffffff]' as a day number; the zero date gives 0.
Double CellDayNumber(std::string_view s, TFieldType t) {
  // A streamed read passes two of these per row; the forms MariaDB prints are read by position, anything
  // else through the tolerant reading below.
  TDayParts p;
  if (!ReadPrintedDay(s, t, p)) {
    p = {};
    size_t at = 0;
    if (t != ftTime) {
      p.Y = Num(s, 0, 4);
      p.Mo = Num(s, 5, 2);
      p.D = Num(s, 8, 2);
      at = 11;
    }
    p.H = Num(s, at, 2);
    p.Mi = Num(s, at + 3, 2);
    p.Se = Num(s, at + 6, 2);
    p.Ms = s.size() > at + 9 ? FractionMs(s, at + 9) : 0;
  }
  double day = 0;
  if (t != ftTime && p.Y > 0 && p.Mo > 0 && p.D > 0) day = datecalc::EncodeDate(p.Y, p.Mo, p.D);
  return day + (p.H * 3600000.0 + p.Mi * 60000.0 + p.Se * 1000.0 + p.Ms) / 86400000.0;
}

UnicodeString ContextItem(const UnicodeString& context, UnicodeStringView name) {
  UnicodeString value;
  size_t at = 0;
  while (at <= context.size()) {
    size_t end = context.find(u';', at);
    if (end == UnicodeString::npos) end = context.size();
    const UnicodeString item = Trim(UnicodeStringView(context).substr(at, end - at));
    if (item.size() > name.size() && item[name.size()] == u'=' && SameText(item.substr(0, name.size()), name))
      value = item.substr(name.size() + 1);
    at = end + 1;
  }
  return value;
}

std::string DatabaseOfContext(const UnicodeString& context,
                              const std::map<std::string, std::string>& hostMap) {
  const std::string db = StringToUTF8(ContextItem(context, u"db"));
  const std::string host = StringToUTF8(ContextItem(context, u"host"));
  const auto it = hostMap.find(host + "/" + db);
  return it == hostMap.end() ? db : it->second;
}

std::vector<std::string> SplitBatch(const std::string& text) {
  static const std::string marker = "--execute--";
  std::vector<std::string> out;
  std::string cur;
  char quote = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quote) {
      cur += c;
      if (c == '\\' && i + 1 < text.size()) {
        cur += text[++i];
      } else if (c == quote) {
        if (i + 1 < text.size() && text[i + 1] == quote)
          cur += text[++i];
        else
          quote = 0;
      }
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
      cur += c;
      continue;
    }
    if (text.compare(i, marker.size(), marker) == 0) {
      if (cur.find_first_not_of(" \t\r\n") != std::string::npos) out.push_back(cur);
      cur.clear();
      i += marker.size() - 1;
      continue;
    }
    cur += c;
  }
  if (cur.find_first_not_of(" \t\r\n") != std::string::npos) out.push_back(cur);
  return out;
}

std::string MySQLForMariaDB(const std::string& sql) {
  static const std::string name = "any_value(";
  const auto nameChar = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '.' ||
           static_cast<unsigned char>(c) >= 0x80;
  };
  const auto sameLetters = [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  };
  if (std::search(sql.begin(), sql.end(), name.begin(), name.end(), sameLetters) == sql.end()) return sql;
  std::string out;
  out.reserve(sql.size());
  char quote = 0;
  for (size_t i = 0; i < sql.size(); ++i) {
    const char c = sql[i];
    if (quote) {
      out += c;
      if (c == '\\' && quote != '`' && i + 1 < sql.size()) {
        out += sql[++i];
      } else if (c == quote) {
        if (i + 1 < sql.size() && sql[i + 1] == quote)
          out += sql[++i];
        else
          quote = 0;
      }
      continue;
    }
    if (c == '\'' || c == '"' || c == '`') {
      quote = c;
      out += c;
      continue;
    }
    // Comments go through as they stand.
    if (c == '#' || (c == '-' && sql.compare(i, 3, "-- ") == 0)) {
      const size_t end = sql.find('\n', i);
      const size_t stop = end == std::string::npos ? sql.size() : end;
      out.append(sql, i, stop - i);
      i = stop - 1;
      continue;
    }
    if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
      const size_t end = sql.find("*/", i + 2);
      const size_t stop = end == std::string::npos ? sql.size() : end + 2;
      out.append(sql, i, stop - i);
      i = stop - 1;
      continue;
    }
    if ((c == 'a' || c == 'A') && (i == 0 || !nameChar(sql[i - 1])) && sql.size() - i >= name.size() &&
        std::equal(name.begin(), name.end(), sql.begin() + static_cast<std::ptrdiff_t>(i), sameLetters)) {
      out += "min(";
      i += name.size() - 1;
      continue;
    }
    out += c;
  }
  return out;
}

}  // namespace zp::standin
