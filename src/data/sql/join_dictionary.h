// The join dictionary: the ON condition of every pair of tables that may be joined, per database, and
// the expansion of shorthand queries ("!SELECT …", "FROM a>b>c", "WHERE …", "ORDER …", "LIMIT …") into
// complete MySQL selects through it.
#pragma once

#include <utility>
#include <vector>

#include "foundation/config/name_value_list.h"
#include "foundation/objects/holders.h"
#include "foundation/objects/shared_object.h"

namespace zp {

// (left table, right table); an empty right table only names the left one.
using TJoinPair = std::pair<UnicodeString, UnicodeString>;
using TJoinPairs = std::vector<TJoinPair>;

class TDBJoinDictionary : public TSharedObject {
  ZP_CLASS(TDBJoinDictionary, TSharedObject)
 public:
  TDBJoinDictionary();
  ~TDBJoinDictionary() override;

  // Stores the condition under db::t1::t2 (replacing an earlier one); with both also under db::t2::t1.
  // "#t1#" and "#t2#" in the clause stand for the two table names as a query writes them.
  void RegisterJoin(UnicodeStringView db, UnicodeStringView t1, UnicodeStringView t2,
                    UnicodeStringView clause, bool both);
  // The stored condition, or empty text.
  UnicodeString FindJoin(UnicodeStringView db, UnicodeStringView t1, UnicodeStringView t2);
  // The ready ON condition: t1 alone when t2 is empty, else the stored one with its placeholders filled.
  UnicodeString Joinclause(UnicodeStringView db, UnicodeStringView t1, UnicodeStringView t2);
  // Expands a shorthand query; an empty text gives an empty result.
  UnicodeString ShortMYSQL(UnicodeStringView db, UnicodeStringView text);
  // Builds the select from its parts; no table at all raises ECritical.
  UnicodeString ShortMYSQL(UnicodeStringView db, UnicodeStringView sFieldFilter, const TJoinPairs& joins,
                           UnicodeStringView sWhere, UnicodeStringView sOrder, UnicodeStringView sLimit);

 private:
  static UnicodeString KeyOf(UnicodeStringView db, UnicodeStringView t1, UnicodeStringView t2);
  TNameValuePairList* FConditions = nullptr;
};

using TJoinDictionaryHolder = IPtr<IHolder<TDBJoinDictionary>>;

}  // namespace zp
