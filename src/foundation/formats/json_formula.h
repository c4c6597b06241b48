// The JSON formula dictionary: named JSON documents with dotted-path access across them, a compact
// one-entry-per-line save format ("QuickSave"), arithmetic and comparisons over JSON scalar values and
// operator nodes that compute their value from other entries.
#pragma once

#include <map>

#include "foundation/formats/json.h"

namespace zp {

// Scalar functions: each returns a new node holding the result; only the operands' values are used.
TJSONHolder JSONAdd(const TJSON* a, const TJSON* b);
TJSONHolder JSONSub(const TJSON* a, const TJSON* b);
TJSONHolder JSONMul(const TJSON* a, const TJSON* b);
TJSONHolder JSONDiv(const TJSON* a, const TJSON* b);
TJSONHolder JSONMin(const TJSON* a, const TJSON* b);
TJSONHolder JSONMax(const TJSON* a, const TJSON* b);
TJSONHolder JSONLT(const TJSON* a, const TJSON* b);
TJSONHolder JSONGT(const TJSON* a, const TJSON* b);
TJSONHolder JSONLTE(const TJSON* a, const TJSON* b);
TJSONHolder JSONGTE(const TJSON* a, const TJSON* b);
TJSONHolder JSONNE(const TJSON* a, const TJSON* b);
TJSONHolder JSONToScalar(const TJSON* n);
TJSONHolder JSONToArray(const TJSON* n, UnicodeStringView field);

class TFlexiMath : public TBetterObject {
  ZP_CLASS(TFlexiMath, TBetterObject)
 public:
  // The last message of Calc.
  UnicodeString ErrorText;

  // Adds an entry; a name that is present raises EListError "Duplicates not allowed in dictionary".
  void Add(UnicodeStringView name, TJSONHolder json);
  NativeInt Count() const { return static_cast<NativeInt>(FEntries.size()); }
  bool ContainsKey(UnicodeStringView name) const { return FEntries.count(UnicodeString(name)) != 0; }
  void Clear() { FEntries.clear(); }

  void FromJSON(UnicodeStringView text);
  UnicodeString ToJSON() const;
  void FromQuickSave(UnicodeStringView text);
  UnicodeString ToQuickSave() const;
  TJSON* GetNode(UnicodeStringView path);
  bool HasNode(UnicodeStringView path) const;
  // Checks a script's form; the formula language is not implemented and the result is always empty.
  TJSONHolder Calc(UnicodeStringView script);
  Double CalcArrayTimestampRate(NativeInt iStart, NativeInt iEnd, UnicodeStringView address);

 private:
  // Entries in the dictionary's own order (by name), not in insertion order.
  std::map<UnicodeString, TJSONHolder> FEntries;
};

TFlexiMath* StrToFM(UnicodeStringView text);
TFlexiMath* JStrToFM(UnicodeStringView text);
IPtr<IHolder<TFlexiMath>> StrToFMH(UnicodeStringView text);
IPtr<IHolder<TFlexiMath>> JStrToFMH(UnicodeStringView text);

// Operator nodes: their result is their own value.
class TJSONOp : public TJSON {
  ZP_CLASS(TJSONOp, TJSON)
 public:
  TFlexiMath* FM = nullptr;  // not owned
  // Raises ECritical "set fm in <class> before calling calculate." without FM.
  void Calculate();

 protected:
  virtual void DoCalculate() = 0;
};

class TJSONUnaryOp : public TJSONOp {
  ZP_CLASS(TJSONUnaryOp, TJSONOp)
 public:
  UnicodeString A;
};

class TJSONBinaryOp : public TJSONOp {
  ZP_CLASS(TJSONBinaryOp, TJSONOp)
 public:
  UnicodeString A, B;
};

class TJSONOp_Abs : public TJSONUnaryOp {
  ZP_CLASS(TJSONOp_Abs, TJSONUnaryOp)
 protected:
  void DoCalculate() override;
};

class TJSONOp_Add : public TJSONBinaryOp {
  ZP_CLASS(TJSONOp_Add, TJSONBinaryOp)
 protected:
  void DoCalculate() override;
};

}  // namespace zp
