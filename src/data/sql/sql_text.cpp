#include "data/sql/sql_text.h"

#include <vector>

#include "foundation/base/sysutils.h"

namespace zp {

namespace {

WideChar Fold(WideChar c) {
  return c >= u'A' && c <= u'Z' ? static_cast<WideChar>(c + 32) : c;
}

bool MatchAt(UnicodeStringView s, size_t at, UnicodeStringView what, bool ignoreCase) {
  if (at + what.size() > s.size()) return false;
  for (size_t k = 0; k < what.size(); ++k) {
    const WideChar a = s[at + k], b = what[k];
    if (ignoreCase ? Fold(a) != Fold(b) : a != b) return false;
  }
  return true;
}

// Replaces the placeholder outside quoted literals only.
UnicodeString ReplaceOutsideLiterals(UnicodeStringView s, UnicodeStringView placeholder,
                                     UnicodeStringView value) {
  UnicodeString out;
  out.reserve(s.size());
  WideChar quote = 0;
  size_t i = 0;
  while (i < s.size()) {
    const WideChar c = s[i];
    if (quote) {
      out += c;
      if (c == u'\\' && i + 1 < s.size()) {
        out += s[i + 1];
        i += 2;
        continue;
      }
      if (c == quote) {
        if (i + 1 < s.size() && s[i + 1] == quote) {
          out += s[i + 1];
          i += 2;
          continue;
        }
        quote = 0;
      }
      ++i;
      continue;
    }
    if (c == u'\'' || c == u'"') {
      quote = c;
      out += c;
      ++i;
      continue;
    }
    if (MatchAt(s, i, placeholder, true)) {
      out += value;
      i += placeholder.size();
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

bool IsCredentialName(UnicodeStringView name) {
  const UnicodeString l = LowerCase(Trim(name));
  return l == u"user" || l == u"pass" || l == u"password";
}

}  // namespace

UnicodeString ReplaceText(UnicodeStringView s, UnicodeStringView oldText, UnicodeStringView newText,
                          bool ignoreCase) {
  if (oldText.empty()) return UnicodeString(s);
  UnicodeString out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    if (MatchAt(s, i, oldText, ignoreCase)) {
      out += newText;
      i += oldText.size();
    } else {
      out += s[i++];
    }
  }
  return out;
}

UnicodeString QuoteIdentifier(UnicodeStringView name) {
  return u"`" + ReplaceText(name, u"`", u"``", false) + u"`";
}

UnicodeString ApplyContextVariablesToQuery(UnicodeStringView FContext, UnicodeStringView q) {
  if (q.find(u"$#$") == UnicodeStringView::npos) return UnicodeString(q);
  UnicodeString result(q);
  size_t start = 0;
  while (start <= FContext.size()) {
    size_t end = FContext.find(u';', start);
    if (end == UnicodeStringView::npos) end = FContext.size();
    const UnicodeStringView item = FContext.substr(start, end - start);
    start = end + 1;
    const size_t eq = item.find(u'=');
    if (eq == UnicodeStringView::npos) continue;
    const UnicodeStringView name = item.substr(0, eq);
    if (IsCredentialName(name)) continue;
    result = ReplaceOutsideLiterals(result, u"$#$" + UnicodeString(name) + u"$#$", item.substr(eq + 1));
  }
  return result;
}

}  // namespace zp
