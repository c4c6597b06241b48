/*
 * Keeps JSON documents by name and computes with their values. FromJSON and FromQuickSave both
 * empty the dictionary first and then fill it through Add, so a repeated name in the text raises.
 * GetNode and HasNode cut a path at its first dot: the front picks the entry, the rest is left to
 * that entry's document. The scalar functions and the Add operator share VarArith; the functions
 * wrap the result in a new node, while an operator node finds its operands by path in FM and loads
 * the result into itself, so FM has to be set before Calculate.
 */
#include "foundation/formats/json_formula.h"

#include <cmath>
#include <ctime>

#include "foundation/strings/encoding.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/platform/system_info.h"

namespace zp {

namespace {

bool BothOrdinal(const Variant& a, const Variant& b) {
  return a.IsOrdinal() && b.IsOrdinal();
}

// Variant arithmetic: two texts join for +; integers stay integers while they fit; otherwise reals.
Variant VarArith(const Variant& a, const Variant& b, char op) {
  if (op == '+' && a.IsText() && b.IsText()) return Variant(a.AsString() + b.AsString());
  // Division skips the integer branch, so 6 / 2 gives the real 3.0. The built-ins report a result
  // that does not fit Int64, and the operation is then done again in reals: 9223372036854775807 +
  // 1 comes out as about 9.22e18 instead of wrapping around.
  if (op != '/' && BothOrdinal(a, b)) {
    Int64 r;
    const Int64 x = a.AsInt64(), y = b.AsInt64();
    bool overflow = op == '+'   ? __builtin_add_overflow(x, y, &r)
                    : op == '-' ? __builtin_sub_overflow(x, y, &r)
                                : __builtin_mul_overflow(x, y, &r);
    if (!overflow) return Variant(r);
  }
  const Double x = a.AsDouble(), y = b.AsDouble();
  switch (op) {
    case '+':
      return Variant(x + y);
    case '-':
      return Variant(x - y);
    case '*':
      return Variant(x * y);
    default:
      return Variant(x / y);
  }
}

// Puts the value into a node of its own, so a result can be changed or released without touching
// the operands.
TJSONHolder Holding(const Variant& v) {
  TJSONHolder h = MakeHolder(New<TJSON>());
  h->o()->Value = v;
  return h;
}

TDateTime NowUTC() {
  Int64 sec = 0, usec = 0;
  GetTimeOfDay(sec, usec);
  // Days with the time as a fraction: second 0 of the system clock maps to 25569.0 and second
  // 43200 to 25569.5. ParseBTXDate uses the same scale, which is what lets the two be subtracted.
  return (static_cast<double>(sec) + static_cast<double>(usec) / 1e6) / 86400.0 + 25569.0;
}

// "YYYY-MM-DDThh:mm:ss" (T in any case) as a date-time number.
TDateTime ParseBTXDate(const UnicodeString& text) {
  const std::string s = StringToUTF8(text);
  int y, mo, d, h, mi;
  double sec;
  char t;
  // All seven fields must be read, the separator among them; the seconds are read as a real, so a
  // fraction such as 05.25 is accepted.
  if (std::sscanf(s.c_str(), "%d-%d-%d%c%d:%d:%lf", &y, &mo, &d, &t, &h, &mi, &sec) != 7 ||
      (t != 'T' && t != 't'))
    throw EConvertError(u"'" + text + u"' is not a valid date and time");
  // The tm fields count years from 1900 and months from 0. Only the date goes in, so timegm, which
  // reads it as UTC, returns an exact multiple of 86400 and the division loses nothing.
  std::tm tmv{};
  tmv.tm_year = y - 1900;
  tmv.tm_mon = mo - 1;
  tmv.tm_mday = d;
  const time_t days = timegm(&tmv) / 86400;
  // 1970-01-02T12:00:00 has days = 1 and gives 1 + 25569 + 0.5 = 25570.5.
  return static_cast<double>(days) + 25569.0 + (h * 3600 + mi * 60 + sec) / 86400.0;
}

}  // namespace

TJSONHolder JSONAdd(const TJSON* a, const TJSON* b) {
  return Holding(VarArith(a->Value, b->Value, '+'));
}
TJSONHolder JSONSub(const TJSON* a, const TJSON* b) {
  return Holding(VarArith(a->Value, b->Value, '-'));
}
TJSONHolder JSONMul(const TJSON* a, const TJSON* b) {
  return Holding(VarArith(a->Value, b->Value, '*'));
}
TJSONHolder JSONDiv(const TJSON* a, const TJSON* b) {
  return Holding(VarArith(a->Value, b->Value, '/'));
}
TJSONHolder JSONMin(const TJSON* a, const TJSON* b) {
  // On a tie the left operand is returned, here and in JSONMax; this shows when equal values are
  // of different kinds.
  return Holding(!(b->Value < a->Value) ? a->Value : b->Value);
}
TJSONHolder JSONMax(const TJSON* a, const TJSON* b) {
  return Holding(!(a->Value < b->Value) ? a->Value : b->Value);
}
TJSONHolder JSONLT(const TJSON* a, const TJSON* b) {
  return Holding(Variant(a->Value < b->Value));
}
TJSONHolder JSONGT(const TJSON* a, const TJSON* b) {
  return Holding(Variant(b->Value < a->Value));
}
TJSONHolder JSONLTE(const TJSON* a, const TJSON* b) {
  // The comparisons are built from < and == alone: "a <= b" is asked as "not b < a".
  return Holding(Variant(!(b->Value < a->Value)));
}
TJSONHolder JSONGTE(const TJSON* a, const TJSON* b) {
  return Holding(Variant(!(a->Value < b->Value)));
}
TJSONHolder JSONNE(const TJSON* a, const TJSON* b) {
  return Holding(Variant(!(a->Value == b->Value)));
}
TJSONHolder JSONToScalar(const TJSON* n) {
  return Holding(n->Value);
}

TJSONHolder JSONToArray(const TJSON* n, UnicodeStringView field) {
  TJSONHolder h = MakeHolder(New<TJSON>());
  // Without the hint a result with no elements would be written as a scalar instead of [].
  h->o()->KindHint = TJSON::khArray;
  for (NativeInt i = 0; i < n->GetICount(); ++i) {
    const TJSON* e = n->ValsByIndex(i);
    // Empty slots are left out, so the result can be shorter than n and its indexes need not match
    // those of n.
    if (!e) continue;
    h->o()->AddIndexed(field.empty() ? e : e->ValsByString(field));
  }
  return h;
}

// ---- the dictionary ------------------------------------------------------------------------------

void TFlexiMath::Add(UnicodeStringView name, TJSONHolder json) {
  // emplace leaves an existing entry as it was and reports false, so a duplicate raises without
  // replacing anything.
  if (!FEntries.emplace(UnicodeString(name), std::move(json)).second)
    throw EListError(u"Duplicates not allowed in dictionary");
}

void TFlexiMath::FromJSON(UnicodeStringView text) {
  // The old entries go before the text is parsed: if parsing raises, the dictionary stays empty,
  // and if a later Add raises, the entries before it remain.
  Clear();
  TOwned<TJSON> root(StrToJSON(text));
  for (NativeInt i = 0; i < root->GetNCount(); ++i)
    Add(root->GetnNamesByIndex(i), root->GetnValuesByIndex(i)->ToHolder());
}

UnicodeString TFlexiMath::ToJSON() const {
  UnicodeString out = u"{";
  bool first = true;
  for (const auto& [name, json] : FEntries) {
    if (!first) out += u",";
    first = false;
    out += JSONValueString(Variant(name)) + u": " + json->o()->GetJSON();
  }
  return out + u"}";
}

void TFlexiMath::FromQuickSave(UnicodeStringView text) {
  Clear();
  // Three forms are told apart by how the text starts: the FM mark or a quote means one entry per
  // line, and anything else, empty text included, is read as one JSON object.
  if (text.substr(0, 2) == u"FM") {
    text.remove_prefix(2);
  } else if (text.empty() || text[0] != u'"') {
    FromJSON(text);
    return;
  }
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of(u"\r\n", start);
    if (end == UnicodeStringView::npos) end = text.size();
    const UnicodeStringView line = text.substr(start, end - start);
    start = end + 1;
    // CR, LF and CRLF each end a line; the LF of a pair is stepped over here.
    if (end < text.size() && text[end] == u'\r' && start < text.size() && text[start] == u'\n') ++start;
    if (line.empty()) continue;
    // The line "a": 5 splits at index 3 into the quoted name and the JSON text after the colon. A
    // line without a colon is all name and gets empty JSON text.
    const size_t colon = line.find(u':');
    const UnicodeStringView name = colon == UnicodeStringView::npos ? line : line.substr(0, colon);
    const UnicodeStringView json =
        colon == UnicodeStringView::npos ? UnicodeStringView() : line.substr(colon + 1);
    Add(Unquote(name), StrToJSONH(json));
  }
}

UnicodeString TFlexiMath::ToQuickSave() const {
  UnicodeString out = u"FM";
  for (const auto& [name, json] : FEntries) {
    UnicodeString text = json->o()->GetJSON();
    // The search starts over after each removal because closing the gap can bring a CR and an LF
    // together into a new pair.
    for (size_t p; (p = text.find(u"\r\n")) != UnicodeString::npos;) text.erase(p, 2);
    out += u"\"" + name + u"\": " + text + u"\r\n";
  }
  return out;
}

TJSON* TFlexiMath::GetNode(UnicodeStringView path) {
  try {
    // For "doc.a.b" the entry is "doc" and the rest "a.b". Without a dot, substr takes the whole
    // path as the name and the rest is empty.
    const size_t dot = path.find(u'.');
    const UnicodeString name(path.substr(0, dot));
    const UnicodeStringView rest =
        dot == UnicodeStringView::npos ? UnicodeStringView() : path.substr(dot + 1);
    auto it = FEntries.find(name);
    if (it == FEntries.end()) throw EJSONNodeNotFound(name);
    return it->second->o()->GetNode(rest);
  } catch (const std::exception&) {
    // Replaces the error from the entry's own lookup, which knows only the rest of the path, with
    // one that names the full path.
    throw EJSONNodeNotFound(UnicodeString(path) + u" was not found.");
  }
}

bool TFlexiMath::HasNode(UnicodeStringView path) const {
  const size_t dot = path.find(u'.');
  auto it = FEntries.find(UnicodeString(path.substr(0, dot)));
  // A missing entry answers false here, where GetNode raises.
  if (it == FEntries.end()) return false;
  return it->second->o()->HasNode(dot == UnicodeStringView::npos ? UnicodeStringView()
                                                                 : path.substr(dot + 1));
}

TJSONHolder TFlexiMath::Calc(UnicodeStringView script) {
  // The length is tested before the first character is read, and only the first check that fails
  // sets the message.
  if (script.empty())
    ErrorText = u"Blank Script";
  else if (script.size() < 2)
    ErrorText = u"A valid script must have at least 2 characters";
  else if (script[0] != u'=')
    ErrorText = u"A Script must start with =";
  return TJSONHolder();
}

Double TFlexiMath::CalcArrayTimestampRate(NativeInt iStart, NativeInt iEnd, UnicodeStringView address) {
  const size_t mark = address.find(u".[].");
  if (mark == UnicodeStringView::npos)
    throw ECritical(u"Excpecting .[]. to mark iterator in address: " + UnicodeString(address));
  const UnicodeStringView arrayPath = address.substr(0, mark);
  // The marker is four characters long: "t.data.[].stamp" has it at 6, so the array is "t.data"
  // and the stamp path starts at 10.
  const UnicodeStringView stampPath = address.substr(mark + 4);
  TJSON* arr = GetNode(arrayPath);
  const NativeInt count = arr->GetICount();
  if (count == 0) return 0;
  auto stampOf = [&](NativeInt i) {
    return ParseBTXDate(arr->ValsByIndex(i)->GetNode(stampPath)->GetAsString());
  };
  // The result is dropped; the call matters because it raises when the first element has no
  // readable timestamp.
  stampOf(0);
  // Unique elements of the window (counted, as the rate's future numerator).
  NativeInt unique = 0;
  for (NativeInt i = iStart; i < iEnd && i < count; ++i) {
    TJSON* e = arr->ValsByIndex(i);
    bool isUnique = true;
    for (NativeInt k = i - 1; k >= 0 && isUnique; --k) {
      TJSON* o = arr->ValsByIndex(k);
      if (o->ValsByString(u"Quantity")->Value == e->ValsByString(u"Quantity")->Value ||
          o->ValsByString(u"Price")->Value == e->ValsByString(u"Price")->Value)
        isUnique = false;
    }
    if (isUnique) ++unique;
  }
  (void)unique;
  // iEnd itself is the element read, capped to the last one: with 10 elements, iEnd 3 reads index
  // 3 and iEnd 20 reads index 9.
  const TDateTime last = stampOf(std::min<NativeInt>(count - 1, iEnd));
  // The result is an age in days, 0.5 for a stamp twelve hours old; a stamp ahead of the clock
  // gives 0.
  return std::max(0.0, NowUTC() - last);
}

TFlexiMath* StrToFM(UnicodeStringView text) {
  // The owner frees the dictionary if loading raises; after release() the caller has to free it,
  // or use the holder forms below.
  TOwned<TFlexiMath> fm = NewOwned<TFlexiMath>();
  fm->FromQuickSave(text);
  return fm.release();
}

TFlexiMath* JStrToFM(UnicodeStringView text) {
  TOwned<TFlexiMath> fm = NewOwned<TFlexiMath>();
  fm->FromJSON(text);
  return fm.release();
}

IPtr<IHolder<TFlexiMath>> StrToFMH(UnicodeStringView text) {
  return MakeHolder(StrToFM(text));
}
IPtr<IHolder<TFlexiMath>> JStrToFMH(UnicodeStringView text) {
  return MakeHolder(JStrToFM(text));
}

// ---- operator nodes ------------------------------------------------------------------------------

void TJSONOp::Calculate() {
  if (!FM) throw ECritical(u"set fm in " + ClassName() + u" before calling calculate.");
  DoCalculate();
}

void TJSONOp_Abs::DoCalculate() {
  const Double v = std::fabs(FM->GetNode(A)->Value.AsDouble());
  // The value is a double and is written with its ".0", so the absolute value of the integer -3 is
  // loaded as the real 3.0.
  FromString(JSONValueString(Variant(v)));
}

void TJSONOp_Add::DoCalculate() {
  // VarArith keeps integers, so 2 and 3 are loaded as 5, not 5.0.
  const Variant sum = VarArith(FM->GetNode(A)->Value, FM->GetNode(B)->Value, '+');
  FromString(JSONValueString(sum));
}

}  // namespace zp
