// The command of the spread walks, joins of JSON arrays and a small cache of parsed documents keyed by
// text.
#pragma once

#include <vector>

#include "foundation/commands/command.h"
#include "foundation/formats/json.h"
#include "foundation/objects/shared_object.h"

namespace zp {

// Applies one procedure to one node (SimpleProc(Node) when set, then ExProc(Index, Node) when set). Its
// own CPU expense is 0; the element walks set theirs.
class Tcmd_JSONIterate : public TCommand {
  ZP_CLASS(Tcmd_JSONIterate, TCommand)
 public:
  NativeInt Index = 0;
  // Not owned.
  TJSON* Node = nullptr;
  TSimpleJSONIterateProc SimpleProc;
  TJSONIterateProcEx ExProc;

  void InitExpense() override;

 protected:
  void DoExecute() override;
};

// A new array of the objects of left joined with the first object of right whose rightKey has the
// text of left's leftKey; only scalar member values travel.
TJSONHolder JSONUnionOf(TJSON* left, TJSON* right, UnicodeStringView leftKey, UnicodeStringView rightKey);

struct TJSONCacheRec {
  TJSONHolder JSON;
  Int64 Ticks = 0;
  UnicodeString Key;
};

// Parsed documents by key (exact case), in insertion order; no size limit, no timer. Every operation
// holds the cache's lock.
class TJSONCache : public TSharedObject {
  ZP_CLASS(TJSONCache, TSharedObject)
 public:
  ~TJSONCache() override;
  void Add(UnicodeStringView key, TJSONHolder json);
  TJSONCacheRec Find(UnicodeStringView key);
  NativeInt IndexOf(UnicodeStringView key);
  void Expire(UnicodeStringView key);
  void Expire(Int64 maxAgeMs);
  NativeInt Count();
  void Clear();

 private:
  std::vector<TJSONCacheRec> FList;
};

}  // namespace zp
