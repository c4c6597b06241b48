/*
 * Keeps join conditions as templates under a database and an ordered pair of tables, and builds
 * select statements from them. The text form of ShortMYSQL cuts the shorthand into clauses and
 * table pairs and passes them to the other overload, which gets each ON condition through
 * Joinclause and FindJoin. The lock is taken per dictionary access, not for a whole query, so a
 * registration made meanwhile can affect the joins still to be expanded.
 */
#include "data/sql/join_dictionary.h"

#include "data/sql/sql_text.h"
#include "foundation/base/sysutils.h"
#include "foundation/strings/string_parse.h"

namespace zp {

TDBJoinDictionary::TDBJoinDictionary() : FConditions(New<TNameValuePairList>()) {}

TDBJoinDictionary::~TDBJoinDictionary() {
  if (FConditions) FConditions->Free();
}

// The order of the tables is part of the key: x::a::b and x::b::a are separate entries.
UnicodeString TDBJoinDictionary::KeyOf(UnicodeStringView db, UnicodeStringView t1, UnicodeStringView t2) {
  return UnicodeString(db) + u"::" + UnicodeString(t1) + u"::" + UnicodeString(t2);
}

void TDBJoinDictionary::RegisterJoin(UnicodeStringView db, UnicodeStringView t1, UnicodeStringView t2,
                                     UnicodeStringView clause, bool both) {
  auto lock = LockI();
  FConditions->GetItem(KeyOf(db, t1, t2))->SetValue(UnicodeString(clause));
  // The clause is stored unchanged, and in the reverse direction #t1# is filled with t2's name.
  // With both set, the clause must therefore still hold when the two tables trade places.
  if (both) FConditions->GetItem(KeyOf(db, t2, t1))->SetValue(UnicodeString(clause));
}

UnicodeString TDBJoinDictionary::FindJoin(UnicodeStringView db, UnicodeStringView t1, UnicodeStringView t2) {
  auto lock = LockI();
  return FConditions->GetItemEx(KeyOf(db, t1, t2), UnicodeStringView());
}

UnicodeString TDBJoinDictionary::Joinclause(UnicodeStringView db, UnicodeStringView t1,
                                            UnicodeStringView t2) {
  if (t2.empty()) return UnicodeString(t1);
  UnicodeString s = ReplaceText(FindJoin(db, t1, t2), u"#t1#", t1, true);
  return ReplaceText(s, u"#t2#", t2, true);
}

UnicodeString TDBJoinDictionary::ShortMYSQL(UnicodeStringView db, UnicodeStringView text) {
  if (text.empty()) return u"";
  UnicodeString database(db), fields, where, order, limit;
  TJoinPairs joins;
  auto lines = StringToStringListH(text);
  for (NativeInt i = 0; i < lines->o()->GetCount(); ++i) {
    const UnicodeString& line = lines->o()->Item(i);
    const size_t blank = line.find(u' ');
    // A line counts only if its keyword starts in the first column and is followed by a blank;
    // others are skipped without an error.
    if (blank == UnicodeString::npos || blank == 0) continue;
    const UnicodeString keyword = UpperCase(line.substr(0, blank));
    const UnicodeString value = line.substr(blank + 1);
    if (keyword == u"!DB") {
      // Used only after the loop, so it replaces the db argument for all joins wherever the line
      // stands.
      database = value;
    } else if (keyword == u"!SELECT") {
      fields = value;
    } else if (keyword == u"WHERE") {
      where = value;
    } else if (keyword == u"ORDER") {
      order = value;
    } else if (keyword == u"LIMIT") {
      limit = value;
    } else if (keyword == u"FROM") {
      // Each FROM line adds to the joins, while a repeated line of another kind replaces the
      // earlier value.
      TOwned<TStringList> items(ParseString(value, u' '));
      for (NativeInt k = 0; k < items->GetCount(); ++k) {
        const UnicodeString& item = items->Item(k);
        if (item.empty()) continue;
        TOwned<TStringList> names(ParseString(item, u'>'));
        if (names->GetCount() == 1) {
          joins.emplace_back(names->Item(0), u"");
          continue;
        }
        // Neighbours in a chain become pairs: a>b>c gives (a, b) and then (b, c).
        UnicodeString previous;
        for (NativeInt n = 0; n < names->GetCount(); ++n) {
          const UnicodeString& name = names->Item(n);
          if (!previous.empty()) joins.emplace_back(previous, name);
          previous = name;
        }
      }
    }
  }
  return ShortMYSQL(database, fields, joins, where, order, limit);
}

UnicodeString TDBJoinDictionary::ShortMYSQL(UnicodeStringView db, UnicodeStringView sFieldFilter,
                                            const TJoinPairs& joins, UnicodeStringView sWhere,
                                            UnicodeStringView sOrder, UnicodeStringView sLimit) {
  const UnicodeString fields = sFieldFilter.empty() ? u"*" : UnicodeString(sFieldFilter);
  const UnicodeString where = sWhere.empty() ? u"" : u" where " + UnicodeString(sWhere);
  const UnicodeString order = sOrder.empty() ? u"" : u" order by " + UnicodeString(sOrder);
  const UnicodeString limit = sLimit.empty() ? u"" : u" limit " + UnicodeString(sLimit);
  if (joins.empty()) throw ECritical(u"no tables in query, verify FROM clause");
  // Only the first pair's left table is written out; later pairs add just their right one. A later
  // left table must therefore have appeared already, as in (a, b), (a, c), which gives a JOIN b ON
  // … JOIN c ON ….
  UnicodeString tables = joins[0].first;
  for (const auto& [left, right] : joins)
    if (!right.empty()) tables += u" JOIN " + right + u" ON " + Joinclause(db, left, right);
  return u"select " + fields + u" FROM " + tables + where + order + u" " + limit;
}

}  // namespace zp
