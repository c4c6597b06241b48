#include "data/sql/xml_tools.h"

#include <cstdint>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/platform/atomic_file.h"
#include "foundation/platform/paths.h"
#include "foundation/streams/text_files.h"

namespace zp {

namespace {

bool IsBlank(WideChar c) {
  return c <= u' ';
}

bool SameASCII(UnicodeStringView a, UnicodeStringView b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    WideChar x = a[i], y = b[i];
    if (x >= u'A' && x <= u'Z') x = static_cast<WideChar>(x + 32);
    if (y >= u'A' && y <= u'Z') y = static_cast<WideChar>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// The first of the characters Cs at or after from; npos when none. Every level of the tree scans its
// element's text for its end tag, so these scans run over the whole document once per level: eight
// characters at a time.
template <WideChar... Cs>
size_t FindAnyOf(UnicodeStringView text, size_t from) {
  const size_t n = text.size();
  const WideChar* d = text.data();
  size_t i = from;
#ifdef __SSE2__
  for (; i + 8 <= n; i += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
    const __m128i hit = (_mm_cmpeq_epi16(v, _mm_set1_epi16(static_cast<short>(Cs))) | ...);
    const int mask = _mm_movemask_epi8(hit);
    if (mask != 0) return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask))) / 2;
  }
#endif
  for (; i < n; ++i)
    if (((d[i] == Cs) || ...)) return i;
  return UnicodeStringView::npos;
}

size_t FindLessThan(UnicodeStringView text, size_t from) {
  return FindAnyOf<u'<'>(text, from);
}

// The first u'<', u'>' or u'"' at or after from.
size_t FindMarkup(UnicodeStringView text, size_t from) {
  return FindAnyOf<u'<', u'>', u'"'>(text, from);
}

// The next tag from position (1-based) on, in one pass: lt is what SuperPos(u'<', position, text, u'"')
// gives and gt what SuperPos(u'>', position, text, u'"') gives (both count quotes from position on, so
// they agree on which characters are quoted); false where the two would not make a tag (either missing,
// or the first '>' before the first '<').
bool FindTagBounds(UnicodeStringView text, Int64 position, Int64& lt, Int64& gt) {
  bool inQuotes = false;
  lt = 0;
  for (size_t i = position < 1 ? 0 : static_cast<size_t>(position - 1);; ++i) {
    i = FindMarkup(text, i);
    if (i == UnicodeStringView::npos) return false;
    const WideChar c = text[i];
    if (c == u'"') {
      inQuotes = !inQuotes;
      continue;
    }
    if (inQuotes) continue;
    if (c == u'>') {
      if (lt == 0) return false;
      gt = static_cast<Int64>(i) + 1;
      return true;
    }
    if (lt == 0) lt = static_cast<Int64>(i) + 1;
  }
}

// The first "</" + name + ">" at or after from, the name matched without regard to ASCII case.
size_t FindEndTag(UnicodeStringView text, UnicodeStringView name, size_t from) {
  for (size_t p = FindLessThan(text, from); p != UnicodeStringView::npos; p = FindLessThan(text, p + 1)) {
    if (p + 1 >= text.size() || text[p + 1] != u'/') continue;
    const size_t close = p + 2 + name.size();
    if (close < text.size() && text[close] == u'>' && SameASCII(text.substr(p + 2, name.size()), name))
      return p;
  }
  return UnicodeStringView::npos;
}

// Error texts quote at most this much of the scanned text.
constexpr size_t kQuotedTextMax = 1000;

UnicodeString Quoted(UnicodeStringView text) {
  if (text.size() <= kQuotedTextMax) return UnicodeString(text);
  return UnicodeString(text.substr(0, kQuotedTextMax)) + u"…";
}

}  // namespace

Int64 SuperPos(WideChar c, Int64 start, UnicodeStringView text, WideChar quote) {
  bool inQuotes = false;
  for (Int64 i = start < 1 ? 1 : start; i <= static_cast<Int64>(text.size()); ++i) {
    const WideChar ch = text[static_cast<size_t>(i - 1)];
    if (quote != 0 && ch == quote) {
      inQuotes = !inQuotes;
      continue;
    }
    if (ch == c && !inQuotes) return i;
  }
  return 0;
}

UnicodeString RemoveOuterTag(UnicodeStringView text) {
  const size_t first = text.find(u'>');
  const size_t last = text.rfind(u'<');
  if (first == UnicodeStringView::npos || last == UnicodeStringView::npos || last <= first) return u"";
  return UnicodeString(text.substr(first + 1, last - first - 1));
}

// ---- TXMLElement ----

TXMLElement::~TXMLElement() {
  for (auto* c : FChildren) c->Free();
  if (FAttributes) FAttributes->Free();
}

void TXMLElement::ClearElements() {
  auto children = std::move(FChildren);
  FChildren.clear();
  for (auto* c : children) c->Free();
}

TXMLElement* TXMLElement::AddChild() {
  if (FDepth + 1 > MaxXMLDepth)
    throw EXMLError(u"XML elements nest deeper than " + IntToStr(MaxXMLDepth) + u" levels");
  TXMLElement* child = New<TXMLElement>();
  child->FParent = this;
  child->FDepth = FDepth + 1;
  FChildren.push_back(child);
  return child;
}

void TXMLElement::SetValue(UnicodeStringView text) {
  SetValue(UnicodeString(text));
}

void TXMLElement::SetValue(UnicodeString&& text) {
  const size_t length = text.size();
  SetTextStretch(length == 0 ? nullptr : std::make_shared<const UnicodeString>(std::move(text)), 0, length);
}

void TXMLElement::OwnName() {
  if (!FNameInText) return;
  FName = UnicodeString(NameView());
  FNameInText = false;
}

void TXMLElement::MakeAttributes() {
  if (FAttributeStretches.empty()) return;
  std::vector<TAttributeStretch> stretches;
  stretches.swap(FAttributeStretches);
  if (!FAttributes) FAttributes = New<TXMLAttributes>();
  const UnicodeStringView text(*FText);
  for (const TAttributeStretch& a : stretches)
    FAttributes->Add(UnicodeString(text.substr(a.NameStart, a.NameLength)),
                     UnicodeString(text.substr(a.ValueStart, a.ValueLength)));
}

void TXMLElement::SetTextStretch(std::shared_ptr<const UnicodeString> text, size_t start, size_t length) {
  ClearElements();
  if (text != FText) {
    MakeAttributes();
    OwnName();
  }
  // Trimmed by moving the stretch's ends: a large answer is not copied again.
  if (text) {
    const UnicodeStringView v(*text);
    size_t b = start + length;
    while (b > start && IsBlank(v[b - 1])) --b;
    while (start < b && IsBlank(v[start])) ++start;
    length = b - start;
  }
  // An element whose name or attributes are stretches of its text keeps the text even when its value
  // is empty.
  FText = length == 0 && !FNameInText && FAttributeStretches.empty() ? nullptr : std::move(text);
  FValueStart = length == 0 ? 0 : start;
  FValueLength = length;
  FParsed = false;
}

void TXMLElement::ParseOld() {
  ClearElements();
  // The children keep stretches of this element's text; the text lives while any of them does.
  const std::shared_ptr<const UnicodeString> text = FText;
  const UnicodeStringView value = ValueView();
  // The children are gathered in a vector the thread keeps for that, then copied into one of their
  // exact count: a vector grown child by child takes several blocks for every element of a large answer.
  static thread_local std::vector<TXMLElement*> tGathering;
  std::vector<TXMLElement*> spare;
  spare.swap(tGathering);
  spare.clear();
  FChildren.swap(spare);
  const auto settle = [&] {
    spare.assign(FChildren.begin(), FChildren.end());
    FChildren.swap(spare);
    spare.clear();
    tGathering.swap(spare);
  };
  try {
    Int64 position = 1;
    while (ExtractTag(value, position, &text, FValueStart)) {
    }
  } catch (...) {
    settle();
    throw;
  }
  settle();
}

void TXMLElement::Parse() {
  ParseOld();
  FParsed = true;
}

void TXMLDocument::Parse() {
  TXMLElement::Parse();
}

bool TXMLElement::ExtractTag(UnicodeStringView text, Int64& position,
                             const std::shared_ptr<const UnicodeString>* source, size_t sourceStart) {
  const Int64 scanStart = position;
  for (;;) {
    Int64 lt = 0, gt = 0;
    if (!FindTagBounds(text, position, lt, gt)) return false;
    UnicodeStringView tag = text.substr(static_cast<size_t>(lt), static_cast<size_t>(gt - lt - 1));
    if (tag.starts_with(u"!--")) {
      // A comment ends at "-->", even when it holds a ">" of its own.
      const size_t end = text.find(u"-->", static_cast<size_t>(lt) + 3);
      position = end == UnicodeStringView::npos ? gt + 1 : static_cast<Int64>(end) + 4;
      continue;
    }
    if (tag.starts_with(u"?")) {
      position = gt + 1;
      continue;
    }
    if (tag.starts_with(u"!"))
      throw EXMLError(u"XML markup <" + Quoted(tag) +
                      u"> is not read: document type declarations, entity declarations and CDATA sections "
                      u"are outside what this reader handles");
    const bool empty = tag.ends_with(u"/");
    if (empty) tag.remove_suffix(1);
    TXMLElement* child = AddChild();
    // A child read from a shared text holds it from the start, so that its name is a stretch of it.
    const std::shared_ptr<const UnicodeString> shared = source && *source ? *source : nullptr;
    child->FText = shared;
    ParseTagContents(child, tag);
    if (empty) {
      position = gt + 1;
      child->SetTextStretch(shared, 0, 0);
      return true;
    }
    const UnicodeStringView name = child->NameView();
    const size_t found = FindEndTag(text, name, static_cast<size_t>(scanStart - 1));
    if (found == UnicodeStringView::npos || static_cast<Int64>(found) + 1 < gt)
      throw EXMLError(u"Illegal XML Format.  End tag not found for " + UnicodeString(name) + u", " +
                      Quoted(text));
    const size_t start = static_cast<size_t>(gt), length = found - start;
    position = static_cast<Int64>(found + name.size() + 3) + 1;
    if (shared)
      child->SetTextStretch(shared, sourceStart + start, length);
    else
      child->SetValue(UnicodeString(text.substr(start, length)));
    return true;
  }
}

void TXMLElement::ParseTagContents(TXMLElement* child, UnicodeStringView tag) {
  size_t blank = 0;
  while (blank < tag.size() && !IsBlank(tag[blank])) ++blank;
  // Where the tag is a stretch of the child's own text, its name and attributes stay stretches of it.
  const UnicodeString* text = child->FText.get();
  const auto from = text ? reinterpret_cast<std::uintptr_t>(text->data()) : 0;
  const auto at = reinterpret_cast<std::uintptr_t>(tag.data());
  const bool inText =
      text && at >= from && at + tag.size() * sizeof(WideChar) <= from + text->size() * sizeof(WideChar);
  const size_t tagStart = inText ? (at - from) / sizeof(WideChar) : 0;
  const UnicodeStringView tagName = tag.substr(0, blank);
  if (inText) {
    child->FName.clear();
    child->FNameStart = tagStart;
    child->FNameLength = tagName.size();
    child->FNameInText = true;
  } else {
    child->SetName(tagName);
  }
  if (blank >= tag.size()) return;
  // Stretches are gathered in a vector the thread keeps, then copied into one of their exact count.
  const bool stretches = inText && !child->FAttributes;
  static thread_local std::vector<TAttributeStretch> tGathering;
  tGathering.clear();
  const auto settle = [&] {
    if (stretches && !tGathering.empty())
      child->FAttributeStretches.assign(tGathering.begin(), tGathering.end());
  };
  size_t p = blank;
  for (;;) {
    const size_t eq = tag.find(u'=', p);
    if (eq == UnicodeStringView::npos) break;
    size_t a = p, b = eq;
    while (a < b && IsBlank(tag[a])) ++a;
    while (b > a && IsBlank(tag[b - 1])) --b;
    const size_t open = tag.find(u'"', eq + 1);
    const size_t close = open == UnicodeStringView::npos ? open : tag.find(u'"', open + 1);
    if (close == UnicodeStringView::npos) {
      settle();
      throw EXMLError(u"unterminated string parsing " + Quoted(tag));
    }
    if (stretches) {
      // A name whose key an earlier one has is dropped, as the list keeps the first of them.
      const UnicodeStringView attrName = tag.substr(a, b - a);
      bool seen = false;
      for (const TAttributeStretch& e : tGathering)
        if (e.NameLength == attrName.size() &&
            TNameValuePairList::KeyOf(tag.substr(e.NameStart - tagStart, e.NameLength)) ==
                TNameValuePairList::KeyOf(attrName)) {
          seen = true;
          break;
        }
      if (!seen) tGathering.push_back({tagStart + a, b - a, tagStart + open + 1, close - open - 1});
    } else
      child->GetAttributes()->Add(UnicodeString(tag.substr(a, b - a)),
                                  UnicodeString(tag.substr(open + 1, close - open - 1)));
    p = close + 1;
  }
  settle();
}

NativeInt TXMLElement::GetElementCount() {
  ParseIfNeeded();
  return static_cast<NativeInt>(FChildren.size());
}

TXMLElement* TXMLElement::GetElementsByIndex(NativeInt i) {
  ParseIfNeeded();
  if (i < 0 || i >= static_cast<NativeInt>(FChildren.size()))
    throw EListError(u"List index out of bounds (" + IntToStr(i) + u")");
  return FChildren[static_cast<size_t>(i)];
}

TXMLElement* TXMLElement::GetElements(UnicodeStringView name, NativeInt n) {
  ParseIfNeeded();
  for (auto* c : FChildren)
    if (SameText(c->NameView(), name) && n-- == 0) return c;
  return nullptr;
}

TXMLElement* TXMLElement::GetElementsByVariant(const Variant& v) {
  const TVarType t = v.VarType();
  if (t == varInteger || t == varInt64) return GetElementsByIndex(static_cast<NativeInt>(v.AsInt64()));
  return GetElements(VarToStr(v), 0);
}

NativeInt TXMLElement::GetElementNameCount(UnicodeStringView name) {
  ParseIfNeeded();
  NativeInt n = 0;
  for (auto* c : FChildren)
    if (SameText(c->NameView(), name)) ++n;
  return n;
}

bool TXMLElement::HasElement(UnicodeStringView name) {
  return GetElements(name, 0) != nullptr;
}

TXMLElement* TXMLElement::FindElement(UnicodeStringView name, const Variant& pairs) {
  ParseIfNeeded();
  if (pairs.IsNull() || pairs.IsEmpty()) {
    TXMLElement* last = nullptr;
    for (auto* c : FChildren)
      if (SameText(c->NameView(), name)) last = c;
    return last;
  }
  const std::vector<Variant> items = pairs.IsArray() ? pairs.Items() : std::vector<Variant>{};
  for (auto* c : FChildren) {
    if (!SameText(c->NameView(), name)) continue;
    bool match = true;
    UnicodeString value;
    for (size_t k = 0; k + 1 < items.size() && match; k += 2)
      if (c->FindAttribute(VarToStr(items[k]), value)) match = SameText(value, VarToStr(items[k + 1]));
    if (match) return c;
  }
  return nullptr;
}

UnicodeString TXMLElement::GetValue() const {
  // A leaf reads as its own text whether or not it was scanned for children.
  if (!FParsed || FChildren.empty()) return UnicodeString(ValueView());
  UnicodeString s;
  for (auto* c : FChildren) s += c->GetValue();
  return s;
}

Integer TXMLElement::GetIntegerValue() const {
  const UnicodeString v = GetValue();
  Integer i = 0;
  if (!TryStrToInt(v, i))
    throw EXMLError(u"Error reading element '" + GetName() +
                    u"' value could not be converted to an integer '" + v + u"'");
  return i;
}

TXMLAttributes* TXMLElement::GetAttributes() {
  MakeAttributes();
  if (!FAttributes) FAttributes = New<TXMLAttributes>();
  return FAttributes;
}

NativeInt TXMLElement::GetAttributeCount() const {
  if (FAttributes) return FAttributes->GetItemCount();
  return static_cast<NativeInt>(FAttributeStretches.size());
}

UnicodeStringView TXMLElement::GetAttributeName(NativeInt i) const {
  if (FAttributes) return FAttributes->GetItemByIndex(static_cast<LongInt>(i))->Name;
  if (i < 0 || i >= static_cast<NativeInt>(FAttributeStretches.size()))
    throw EListError(u"List index out of bounds (" + IntToStr(i) + u")");
  const TAttributeStretch& a = FAttributeStretches[static_cast<size_t>(i)];
  return UnicodeStringView(*FText).substr(a.NameStart, a.NameLength);
}

UnicodeStringView TXMLElement::GetAttributeValue(NativeInt i) const {
  if (FAttributes) return FAttributes->GetItemByIndex(static_cast<LongInt>(i))->Value;
  if (i < 0 || i >= static_cast<NativeInt>(FAttributeStretches.size()))
    throw EListError(u"List index out of bounds (" + IntToStr(i) + u")");
  const TAttributeStretch& a = FAttributeStretches[static_cast<size_t>(i)];
  return UnicodeStringView(*FText).substr(a.ValueStart, a.ValueLength);
}

bool TXMLElement::FindAttribute(UnicodeStringView name, UnicodeString& value) const {
  if (FAttributes) {
    if (!FAttributes->Has(name)) return false;
    value = FAttributes->GetItem(name)->Value;
    return true;
  }
  if (FAttributeStretches.empty()) return false;
  // The first of the names with the same key, as the list keeps the first of them.
  const UnicodeString key = TNameValuePairList::KeyOf(name);
  const UnicodeStringView text(*FText);
  for (const TAttributeStretch& a : FAttributeStretches)
    if (TNameValuePairList::KeyOf(text.substr(a.NameStart, a.NameLength)) == key) {
      value = UnicodeString(text.substr(a.ValueStart, a.ValueLength));
      return true;
    }
  return false;
}

TXMLElement* TXMLElement::Select(UnicodeStringView name, UnicodeStringView selector) {
  Integer n = 0;
  if (TryStrToInt(selector, n)) {
    TXMLElement* e = GetElements(name, n);
    if (!e) throw EXMLError(UnicodeString(name) + u" is not an XML sub-element of " + GetName());
    return e;
  }
  const size_t eq = selector.find(u'=');
  const UnicodeString attr(selector.substr(0, eq));
  const UnicodeString value(eq == UnicodeStringView::npos ? u"" : selector.substr(eq + 1));
  return FindElement(name, Variant::Array({Variant(attr), Variant(value)}));
}

UnicodeString TXMLElement::ReadValue(UnicodeStringView address) {
  if (address.starts_with(u":")) address.remove_prefix(1);
  if (address.empty()) return u"";
  const size_t sep = address.find_first_of(u":.[");
  if (sep == UnicodeStringView::npos) {
    if (address.ends_with(u"*")) return IntToStr(GetElementNameCount(address.substr(0, address.size() - 1)));
    TXMLElement* e = GetElements(address, 0);
    return e ? e->GetValue() : u"";
  }
  const UnicodeStringView name = address.substr(0, sep);
  const UnicodeStringView rest = address.substr(sep + 1);
  switch (address[sep]) {
    case u':': {
      TXMLElement* e = GetElements(name, 0);
      return e ? e->ReadValue(rest) : u"";
    }
    case u'.': {
      TXMLElement* e = name.empty() ? this : GetElements(name, 0);
      UnicodeString value;
      if (!e || !e->FindAttribute(rest, value)) return u"";
      return value;
    }
    default: {
      const size_t close = rest.find(u']');
      if (close == UnicodeStringView::npos)
        throw EXMLError(u"unterminated selector in XML address " + UnicodeString(address));
      TXMLElement* e = Select(name, rest.substr(0, close));
      const UnicodeStringView after = rest.substr(close + 1);
      if (!e || after.empty()) return u"";
      return e->ReadValue(after);
    }
  }
}

void TXMLElement::WriteValue(UnicodeStringView address, UnicodeStringView text) {
  if (address.starts_with(u":")) address.remove_prefix(1);
  if (address.empty()) return;
  const size_t sep = address.find_first_of(u":.[");
  if (sep == UnicodeStringView::npos) {
    if (address.ends_with(u"*")) throw EXMLError(u"* is not allowed when writing to XML");
    if (TXMLElement* e = GetElements(address, 0)) e->SetValue(text);
    return;
  }
  const UnicodeStringView name = address.substr(0, sep);
  const UnicodeStringView rest = address.substr(sep + 1);
  switch (address[sep]) {
    case u':':
      if (TXMLElement* e = GetElements(name, 0)) e->WriteValue(rest, text);
      return;
    case u'.': {
      TXMLElement* e = name.empty() ? this : GetElements(name, 0);
      UnicodeString value;
      if (e && e->FindAttribute(rest, value))
        e->GetAttributes()->GetItem(rest)->SetValue(UnicodeString(text));
      return;
    }
    default: {
      const size_t close = rest.find(u']');
      if (close == UnicodeStringView::npos)
        throw EXMLError(u"unterminated selector in XML address " + UnicodeString(address));
      TXMLElement* e = Select(name, rest.substr(0, close));
      const UnicodeStringView after = rest.substr(close + 1);
      if (e && !after.empty()) e->WriteValue(after, text);
      return;
    }
  }
}

UnicodeString TXMLElement::ReadNode(UnicodeStringView address, UnicodeStringView def) {
  try {
    return ReadValue(address);
  } catch (const Exception& e) {
    Log(u"Warning: Failed to read node " + UnicodeString(address) + u" due to error: " + e.Message());
    return UnicodeString(def);
  }
}

Int64 TXMLElement::ReadNode(UnicodeStringView address, Int64 def) {
  try {
    return StrToInt64(ReadValue(address));
  } catch (const Exception& e) {
    Log(u"Warning: Failed to read node " + UnicodeString(address) + u" due to error: " + e.Message());
    return def;
  }
}

double TXMLElement::ReadNumberValue(double def, UnicodeStringView address) {
  try {
    double d = 0;
    return TryStrToFloat(ReadValue(address), d) ? d : def;
  } catch (const Exception&) {
    return def;
  }
}

Integer TXMLElement::ReadIntegerValue(Integer def, UnicodeStringView address) {
  try {
    Integer i = 0;
    return TryStrToInt(ReadValue(address), i) ? i : def;
  } catch (const Exception&) {
    return def;
  }
}

UnicodeString TXMLElement::ExportValue() {
  const UnicodeString name = GetName();
  UnicodeString s = u"<" + name + u" ";
  MakeAttributes();
  if (FAttributes)
    for (LongInt i = 0; i < FAttributes->GetItemCount(); ++i) {
      const TNameValuePair* p = FAttributes->GetItemByIndex(i);
      s += p->Name + u"=\"" + p->Value + u"\"\r\n";
    }
  const UnicodeString children = ExportChildren();
  // An element without children writes its own text, as read, so that a saved tree reads back whole.
  if (!FChildren.empty())
    s += u">" + children + u"</" + name + u">";
  else if (FValueLength != 0)
    s += u">" + UnicodeString(ValueView()) + u"</" + name + u">";
  else
    s += u" />";
  return s;
}

UnicodeString TXMLElement::ExportChildren() {
  ParseIfNeeded();
  UnicodeString s;
  for (auto* c : FChildren) s += c->ExportValue();
  return s;
}

// ---- TXMLDocument ----

void TXMLDocument::LoadFromFile(const UnicodeString& fileName) {
  UnicodeString text = FileExistsEx(fileName) ? LoadStringFromFile(fileName) : UnicodeString();
  if (text.empty()) text = u"<empty/>";
  SetValue(text);
}

void TXMLDocument::SaveToFile(const UnicodeString& fileName) {
  WriteFileAtomic(fileName, StringToUTF8(ExportChildren() + u"\n"));
}

IPtr<IHolder<TXMLDocument>> ParseXML(UnicodeStringView text) {
  auto holder = MakeHolder(New<TXMLDocument>());
  holder->o()->LoadFromString(text);
  return holder;
}

// ---- TXMLBuilder ----

void TXMLBuilder::Open(UnicodeStringView name, bool selfClosing) {
  FBuffer += u"<" + UnicodeString(name) + (selfClosing ? u"/>" : u">");
}

void TXMLBuilder::Open(UnicodeStringView name, const std::vector<UnicodeString>& attributes,
                       bool selfClosing) {
  std::vector<Variant> items;
  for (const auto& a : attributes) items.emplace_back(a);
  OpenElement(name, Variant::Array(std::move(items)), selfClosing);
}

void TXMLBuilder::OpenElement(UnicodeStringView name, const Variant& attributes, bool selfClosing) {
  if (!attributes.IsArray()) throw EXMLError(u"No variant Array passed to Open Element");
  const auto& items = attributes.Items();
  if (items.size() % 2 != 0)
    throw EXMLError(
        u"TXMLBuilder.OpenElement requires an even number of entries passed in the 'attributes' "
        u"parameter array");
  FBuffer += u"<" + UnicodeString(name);
  for (size_t i = 0; i < items.size(); i += 2)
    FBuffer += u" " + VarToStr(items[i]) + u"=\"" + VarToStr(items[i + 1]) + u"\"";
  FBuffer += selfClosing ? u"/>" : u">";
}

void TXMLBuilder::Close(UnicodeStringView name) {
  FBuffer += u"</" + UnicodeString(name) + u">\r\n";
}

void TXMLBuilder::SaveToFile(const UnicodeString& fileName, bool createFolders) {
  if (createFolders) ForceDirectories(ExtractFilePath(fileName));
  WriteFileAtomic(fileName, StringToUTF8(FBuffer));
}

// ---- Tcmd_PArseXML ----

Tcmd_PArseXML::~Tcmd_PArseXML() {
  if (Document) Document->Free();
}

void Tcmd_PArseXML::Init() {
  TCommand::Init();
  static const TCommandIcon kXMLIcon{u"xml"};
  SetIcon(&kXMLIcon);
}

void Tcmd_PArseXML::DoExecute() {
  if (Document) Document->Free();
  Document = New<TXMLDocument>();
  Document->LoadFromString(XML);
  Document->Parse();
}

}  // namespace zp
