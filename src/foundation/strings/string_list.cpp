/*
 * Implements an ordered list of strings with attached objects, in two layers. The base layer
 * builds lookup, text, delimited text, name-value access and file transfer on a few primitives
 * such as GetStrings, InsertObject and Delete. TStringList supplies these over a vector and adds
 * sorting, duplicate rules and optional object ownership. While a list is sorted, additions go
 * through a binary search that relies on the order defined by CompareStrings, so direct inserts
 * and replacements are refused. Loading notes the encoding found in the data, and saving writes
 * the same one again.
 */
#include "foundation/strings/string_list.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <numeric>

#include "foundation/platform/stream.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"

namespace zp {

namespace {

constexpr WideChar kCR = u'\r';
constexpr WideChar kLF = u'\n';

// Reads one code point at i (a lone surrogate stands for itself) and advances i.
char32_t NextCodePoint(UnicodeStringView s, size_t& i) {
  // The caller must pass i below the length. The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
  // 0x1F600 and advances i by two.
  char32_t c = s[i++];
  if (c >= 0xD800 && c <= 0xDBFF && i < s.size() && s[i] >= 0xDC00 && s[i] <= 0xDFFF) {
    c = 0x10000 + ((c - 0xD800) << 10) + (s[i] - 0xDC00);
    ++i;
  }
  return c;
}

// ASCII is folded without a call into ICU. Simple folding maps one code point to one code point,
// so the comparison can run in step.
char32_t FoldCodePoint(char32_t c) {
  if (c < 0x80) return (c >= u'A' && c <= u'Z') ? c + 32 : c;
  return static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
}

// Joins two bytes into one unit: 41 00 in little-endian order gives 0x0041. An odd last byte is
// ignored because n / 2 rounds down.
UnicodeString DecodeUTF16(const Byte* p, size_t n, bool bigEndian) {
  UnicodeString r(n / 2, u'\0');
  for (size_t i = 0; i < n / 2; ++i) {
    Byte a = p[2 * i], b = p[2 * i + 1];
    r[i] = bigEndian ? static_cast<WideChar>((a << 8) | b) : static_cast<WideChar>((b << 8) | a);
  }
  return r;
}

// Writes the byte order mark that LoadFromStream recognises, except for seUTF8, which has none and
// is also what unmarked data is read as.
std::string EncodeText(UnicodeStringView text, TStringsEncoding enc) {
  switch (enc) {
    case seUTF8:
      return StringToUTF8(text);
    case seUTF8BOM:
      return "\xEF\xBB\xBF" + StringToUTF8(text);
    case seUTF16LE:
    case seUTF16BE: {
      std::string r;
      r.reserve(2 + text.size() * 2);
      bool be = enc == seUTF16BE;
      r += be ? "\xFE\xFF" : "\xFF\xFE";
      // Bytes are split by shifting, so the result does not depend on the machine's own byte
      // order.
      for (WideChar c : text) {
        char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
        r += be ? hi : lo;
        r += be ? lo : hi;
      }
      return r;
    }
  }
  return {};
}

}  // namespace

// Compares whole code points, not UTF-16 units: U+FF5E sorts before U+1F600 although its unit is
// larger than the surrogate D83D. Each text has its own position because a character may take one
// unit in one text and two in the other.
int CompareStringsNoCase(UnicodeStringView a, UnicodeStringView b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    char32_t ca = FoldCodePoint(NextCodePoint(a, i));
    char32_t cb = FoldCodePoint(NextCodePoint(b, j));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  // One text is used up here. The one with characters left is the greater, so "abc" comes before
  // "ABCD".
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

// ---------------------------------------------------------------------------------------------
// TStrings

void TStrings::ListIndexError(NativeInt index) {
  throw EStringListError(u"List index out of bounds (" + IntToStr(index) + u")");
}

// Replaces by deleting and inserting. The object is fetched first, because after Delete the index
// refers to the following item.
void TStrings::SetStrings(NativeInt index, const UnicodeString& s) {
  TObject* obj = GetObjects(index);
  Delete(index);
  InsertObject(index, UnicodeString(s), obj);
}

// The base list stores no objects: it reports none here and SetObjects ignores what it is given. A
// list with object storage overrides both.
TObject* TStrings::GetObjects(NativeInt) const {
  return nullptr;
}

void TStrings::SetObjects(NativeInt, TObject*) {}

NativeInt TStrings::Add(UnicodeString s) {
  return AddObject(std::move(s), nullptr);
}

NativeInt TStrings::AddObject(UnicodeString s, TObject* obj) {
  NativeInt r = GetCount();
  InsertObject(r, std::move(s), obj);
  return r;
}

void TStrings::AddStrings(const TStrings* source) {
  if (!source) return;
  NativeInt n = source->GetCount();
  // Reading the count first keeps a list added to itself from growing without end.
  for (NativeInt i = 0; i < n; ++i) AddObject(source->GetStrings(i), source->GetObjects(i));
}

// Assigning a list to itself must stop here, since Clear would empty the source before it is
// copied. Object pointers are copied, not the objects.
void TStrings::Assign(const TStrings* source) {
  if (!source || source == this) return;
  Clear();
  FDelimiter = source->FDelimiter;
  FQuoteChar = source->FQuoteChar;
  FStrictDelimiter = source->FStrictDelimiter;
  FNameValueSeparator = source->FNameValueSeparator;
  AddStrings(source);
}

// Equality is whatever CompareStrings says, so the list's case setting applies. The first match
// wins.
NativeInt TStrings::IndexOf(UnicodeStringView s) const {
  NativeInt n = GetCount();
  for (NativeInt i = 0; i < n; ++i)
    if (CompareStrings(GetStrings(i), s) == 0) return i;
  return -1;
}

// The name ends at the first separator: with '=' as separator, "a=b=c" has the name "a". An item
// without a separator has no name and is passed over, even when its whole text equals name.
NativeInt TStrings::IndexOfName(UnicodeStringView name) const {
  NativeInt n = GetCount();
  for (NativeInt i = 0; i < n; ++i) {
    UnicodeString s = GetStrings(i);
    size_t p = s.find(FNameValueSeparator);
    if (p != UnicodeString::npos && CompareStrings(UnicodeStringView(s).substr(0, p), name) == 0) return i;
  }
  return -1;
}

// Compares pointers, so passing null finds the first item without an object.
NativeInt TStrings::IndexOfObject(const TObject* obj) const {
  NativeInt n = GetCount();
  for (NativeInt i = 0; i < n; ++i)
    if (GetObjects(i) == obj) return i;
  return -1;
}

// All four values are read before the first write, as each write destroys one of them.
void TStrings::Exchange(NativeInt index1, NativeInt index2) {
  UnicodeString s1 = GetStrings(index1), s2 = GetStrings(index2);
  TObject* o1 = GetObjects(index1);
  TObject* o2 = GetObjects(index2);
  SetStrings(index1, s2);
  SetObjects(index1, o2);
  SetStrings(index2, s1);
  SetObjects(index2, o1);
}

// newIndex is the position in the finished list, because the insertion happens after the removal.
// Moving 0 to 2 in a, b, c leaves b, c and then gives b, c, a.
void TStrings::Move(NativeInt curIndex, NativeInt newIndex) {
  if (curIndex == newIndex) return;
  // Both indexes are checked before anything changes, so a bad target loses no item.
  if (newIndex < 0 || newIndex >= GetCount()) ListIndexError(newIndex);
  UnicodeString s = GetStrings(curIndex);
  TObject* obj = GetObjects(curIndex);
  // Detach the object first so that an owning list does not free it on Delete.
  SetObjects(curIndex, nullptr);
  Delete(curIndex);
  InsertObject(newIndex, s, obj);
}

// Compares the strings exactly, whatever the list's case setting, and ignores objects and
// settings.
bool TStrings::Equals(const TStrings* other) const {
  if (!other) return false;
  NativeInt n = GetCount();
  if (n != other->GetCount()) return false;
  for (NativeInt i = 0; i < n; ++i)
    if (GetStrings(i) != other->GetStrings(i)) return false;
  return true;
}

// A first pass adds up the length so that the second fills the result without growing it. The last
// item also gets its LF, which lets a list with one empty string, giving a single LF, differ from
// an empty list, giving no text.
UnicodeString TStrings::GetText() const {
  NativeInt n = GetCount();
  size_t total = 0;
  for (NativeInt i = 0; i < n; ++i) total += GetStrings(i).size() + 1;
  UnicodeString r;
  r.reserve(total);
  for (NativeInt i = 0; i < n; ++i) {
    r += GetStrings(i);
    r += kLF;
  }
  return r;
}

// Splits at LF, CR or CR LF. A break at the very end closes the last line without opening another,
// so text from GetText comes back with the same count, provided no item contains a break itself.
void TStrings::SetText(UnicodeStringView textIn) {
  const UnicodeString copy(textIn);  // the text may be an item of this list
  UnicodeStringView text = copy;
  BeginUpdate();
  try {
    Clear();
    size_t start = 0, i = 0, n = text.size();
    while (i < n) {
      WideChar c = text[i];
      if (c == kCR || c == kLF) {
        Add(UnicodeString(text.substr(start, i - start)));
        ++i;
        // CR followed by LF is one break. The reverse order, LF then CR, counts as two and yields
        // an empty item between them.
        if (c == kCR && i < n && text[i] == kLF) ++i;
        start = i;
      } else {
        ++i;
      }
    }
    // Text behind the last break is a line too.
    if (start < n) Add(UnicodeString(text.substr(start)));
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

// Writes items so that SetDelimitedTextWith can read them back. With comma and double quote, the
// items a b and c"d become "a b","c""d".
UnicodeString TStrings::DelimitedTextWith(WideChar delim, WideChar quoteChar) const {
  NativeInt n = GetCount();
  // A single empty item would otherwise give an empty text, the same as an empty list.
  if (n == 1 && GetStrings(0).empty()) return UnicodeString(2, quoteChar);
  UnicodeString r;
  for (NativeInt i = 0; i < n; ++i) {
    UnicodeString s = GetStrings(i);
    bool quote = false;
    for (WideChar c : s) {
      // Without strict mode the reader also ends an item at a blank, so items containing blanks or
      // control characters need quotes. In strict mode they can stand bare.
      if (c == 0 || c == quoteChar || c == delim || (!FStrictDelimiter && c <= u' ')) {
        quote = true;
        break;
      }
    }
    if (quote) {
      r += quoteChar;
      for (WideChar c : s) {
        r += c;
        if (c == quoteChar) r += c;
      }
      r += quoteChar;
    } else {
      r += s;
    }
    if (i + 1 < n) r += delim;
  }
  return r;
}

// Outside strict mode blanks separate items just as the delimiter does, so "a b,c" gives three
// items; in strict mode it gives "a b" and "c". Existing items are dropped first.
void TStrings::SetDelimitedTextWith(UnicodeStringView textIn, WideChar delim, WideChar quoteChar) {
  const UnicodeString copy(textIn);  // the text may be an item of this list
  const UnicodeStringView text = copy;
  const size_t n = text.size();
  // Character 0 outside quotes ends the text, as the delimited-text reader has always treated it;
  // inside quotes it is part of the item (the writer quotes items that hold one).
  auto at = [&](size_t i) -> WideChar { return i < n ? text[i] : u'\0'; };
  auto ended = [&](size_t i) { return i >= n || text[i] == u'\0'; };
  // A delimiter or quote character at or below the blank is never skipped as a blank.
  auto isBlank = [&](WideChar c) { return c >= 1 && c <= u' ' && c != delim && c != quoteChar; };
  BeginUpdate();
  try {
    Clear();
    size_t p = 0;
    if (!FStrictDelimiter)
      while (isBlank(at(p))) ++p;
    while (!ended(p)) {
      UnicodeString s;
      if (at(p) == quoteChar) {
        // Quoted item: doubled quote characters stand for one; the item ends at the closing quote.
        ++p;
        // If the closing quote is absent, the item runs to the end of the text.
        while (p < n) {
          if (text[p] == quoteChar) {
            // Two quotes in a row stand for one in the item, so "a""b" in quotes is read as a"b.
            if (at(p + 1) == quoteChar) {
              s += quoteChar;
              p += 2;
              continue;
            }
            ++p;
            break;
          }
          s += text[p++];
        }
      } else {
        // A quote character in the middle of an unquoted item has no special meaning here and is
        // kept.
        size_t p1 = p;
        while (!ended(p) && (FStrictDelimiter || text[p] > u' ') && text[p] != delim) ++p;
        s.assign(text.substr(p1, p - p1));
      }
      Add(s);
      if (!FStrictDelimiter)
        while (isBlank(at(p))) ++p;
      if (!ended(p) && at(p) == delim) {
        // A delimiter at the end stands before one more, empty item: "a," gives "a" and "". The
        // outer loop would stop without adding it.
        if (ended(p + 1)) Add(UnicodeString());
        // Steps over the delimiter and then, outside strict mode, over the blanks behind it. The
        // step comes first because the delimiter itself is not a blank to isBlank.
        do {
          ++p;
        } while (!FStrictDelimiter && isBlank(at(p)));
      }
    }
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

UnicodeString TStrings::GetDelimitedText() const {
  return DelimitedTextWith(FDelimiter, FQuoteChar);
}

void TStrings::SetDelimitedText(UnicodeStringView text) {
  SetDelimitedTextWith(text, FDelimiter, FQuoteChar);
}

UnicodeString TStrings::GetCommaText() const {
  return DelimitedTextWith(u',', u'"');
}

void TStrings::SetCommaText(UnicodeStringView text) {
  SetDelimitedTextWith(text, u',', u'"');
}

// Gives an empty name both for text without a separator and for text that starts with one.
UnicodeString TStrings::ExtractName(UnicodeStringView s) const {
  size_t p = s.find(FNameValueSeparator);
  return p == UnicodeStringView::npos ? UnicodeString() : UnicodeString(s.substr(0, p));
}

UnicodeString TStrings::GetNames(NativeInt index) const {
  return ExtractName(GetStrings(index));
}

// Returns everything behind the first separator, so later separators belong to the value: "a=b=c"
// gives "b=c". A negative index gives an empty text, not an error.
UnicodeString TStrings::GetValueFromIndex(NativeInt index) const {
  if (index < 0) return {};
  UnicodeString s = GetStrings(index);
  size_t p = s.find(FNameValueSeparator);
  return p == UnicodeString::npos ? UnicodeString() : s.substr(p + 1);
}

// An empty value deletes the item. A negative index with a value adds an item with an empty name,
// such as "=5".
void TStrings::SetValueFromIndex(NativeInt index, UnicodeStringView value) {
  if (!value.empty()) {
    if (index < 0) index = Add(UnicodeString());
    UnicodeString s = GetNames(index);
    s += FNameValueSeparator;
    s += value;
    SetStrings(index, s);
  } else if (index >= 0) {
    Delete(index);
  }
}

UnicodeString TStrings::GetValues(UnicodeStringView name) const {
  NativeInt i = IndexOfName(name);
  return i >= 0 ? GetValueFromIndex(i) : UnicodeString();
}

// Changes the first item with this name or appends a new one. An empty value removes that item, so
// a name with an empty value cannot be stored this way.
void TStrings::SetValues(UnicodeStringView name, UnicodeStringView value) {
  NativeInt i = IndexOfName(name);
  if (!value.empty()) {
    UnicodeString s(name);
    s += FNameValueSeparator;
    s += value;
    if (i < 0)
      Add(s);
    else
      SetStrings(i, s);
  } else if (i >= 0) {
    Delete(i);
  }
}

// Reads from the current position to the end of the stream and chooses the decoder by the leading
// byte order mark, which does not become part of the text. The encoding is kept in FEncoding for
// the next save.
void TStrings::LoadFromStream(TStream* stream) {
  Int64 size = stream->GetSize() - stream->GetPosition();
  // A position beyond the end would give a negative size, which counts as no data.
  std::string bytes(static_cast<size_t>(std::max<Int64>(size, 0)), '\0');
  if (!bytes.empty()) stream->ReadBuffer(bytes.data(), static_cast<Int64>(bytes.size()));
  const auto* p = reinterpret_cast<const Byte*>(bytes.data());
  size_t n = bytes.size();
  UnicodeString text;
  if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) {
    FEncoding = seUTF8BOM;
    text = UTF8ToString(std::string_view(bytes).substr(3));
  } else if (n >= 2 && p[0] == 0xFF && p[1] == 0xFE) {
    FEncoding = seUTF16LE;
    text = DecodeUTF16(p + 2, n - 2, false);
  } else if (n >= 2 && p[0] == 0xFE && p[1] == 0xFF) {
    FEncoding = seUTF16BE;
    text = DecodeUTF16(p + 2, n - 2, true);
  } else {
    FEncoding = seUTF8;
    text = UTF8ToString(bytes);
  }
  SetText(text);
}

void TStrings::SaveToStream(TStream* stream) const {
  std::string bytes = EncodeText(GetText(), FEncoding);
  stream->WriteBuffer(bytes.data(), static_cast<Int64>(bytes.size()));
}

void TStrings::LoadFromFile(const UnicodeString& fileName) {
  // Others may read the file during loading but not write to it, so the content cannot change
  // midway.
  TOwned<TFileStream> fs(New<TFileStream>(fileName, static_cast<Word>(fmOpenRead | fmShareDenyWrite)));
  LoadFromStream(fs.get());
}

void TStrings::SaveToFile(const UnicodeString& fileName) const {
  // Readers of the file see either the old or the new content, never a half-written one.
  UnicodeString tmpName = fileName + u".tmp";
  {
    // The inner block closes the file before it is renamed, so buffered data is written and the
    // handle is released.
    TOwned<TFileStream> fs(New<TFileStream>(tmpName, fmCreate));
    try {
      SaveToStream(fs.get());
    } catch (...) {
      // Closes the file before removing it, since an open file cannot be deleted on some
      // platforms.
      fs.reset();
      std::remove(FileNameToOS(tmpName).c_str());
      throw;
    }
  }
  if (std::rename(FileNameToOS(tmpName).c_str(), FileNameToOS(fileName).c_str()) != 0) {
    // Saves the error code at once, because the remove call below may overwrite it.
    int err = errno;
    std::remove(FileNameToOS(tmpName).c_str());
    throw EFCreateError(u"Cannot create file \"" + fileName + u"\". " + UTF8ToString(std::strerror(err)));
  }
}

// ---------------------------------------------------------------------------------------------
// TStringList

TStringList::~TStringList() {
  // Objects belong to the list only while FOwnsObjects is set; otherwise the caller has to free
  // them.
  if (FOwnsObjects)
    for (auto& it : FList) FreeAndNil(it.FObject);
}

// Writing in place could break the order that Find relies on, so a sorted list refuses it. The
// item's object stays attached.
void TStringList::SetStrings(NativeInt index, const UnicodeString& s) {
  if (FSorted) throw EStringListError(u"Operation not allowed on sorted list");
  if (index < 0 || index >= GetCount()) ListIndexError(index);
  FList[static_cast<size_t>(index)].FString = s;
}

TObject* TStringList::GetObjects(NativeInt index) const {
  if (index < 0 || index >= GetCount()) ListIndexError(index);
  return FList[static_cast<size_t>(index)].FObject;
}

// Does not free the object that was there, even in an owning list. TStrings::Move relies on this
// to detach an object before deleting its item.
void TStringList::SetObjects(NativeInt index, TObject* obj) {
  if (index < 0 || index >= GetCount()) ListIndexError(index);
  FList[static_cast<size_t>(index)].FObject = obj;
}

void TStringList::Clear() {
  if (FList.empty()) return;
  if (FOwnsObjects) {
    // Take the items out first so that an object's tear-down sees a consistent (empty) list.
    std::vector<TStringItem> old;
    old.swap(FList);
    for (auto& it : old) FreeAndNil(it.FObject);
  } else {
    FList.clear();
  }
}

void TStringList::Delete(NativeInt index) {
  if (index < 0 || index >= GetCount()) ListIndexError(index);
  TObject* obj = FList[static_cast<size_t>(index)].FObject;
  // The item leaves the list before its object is freed, so a destructor that looks at the list no
  // longer finds it.
  FList.erase(FList.begin() + index);
  if (FOwnsObjects) FreeObject(obj);
}

// Checks neither the index nor the order. InsertObject checks for its callers, and AddObject
// passes the end of the list or the position found by Find.
void TStringList::InsertItem(NativeInt index, UnicodeString&& s, TObject* obj) {
  FList.insert(FList.begin() + index, TStringItem{std::move(s), obj});
}

void TStringList::InsertObject(NativeInt index, UnicodeString s, TObject* obj) {
  if (FSorted) throw EStringListError(u"Operation not allowed on sorted list");
  // An index equal to the count is allowed and appends.
  if (index < 0 || index > GetCount()) ListIndexError(index);
  InsertItem(index, std::move(s), obj);
}

void TStringList::SetCapacity(NativeInt capacity) {
  if (capacity < GetCount())
    throw EStringListError(u"List capacity out of bounds (" + IntToStr(capacity) + u")");
  // Reserving only ever enlarges the storage; a smaller capacity that still covers the items has
  // no effect.
  FList.reserve(static_cast<size_t>(capacity));
}

// An unsorted list appends and never looks at FDuplicates. A sorted list inserts at the position
// from Find, which is set even when nothing was found.
NativeInt TStringList::AddObject(UnicodeString s, TObject* obj) {
  NativeInt index;
  if (!FSorted) {
    index = GetCount();
  } else if (Find(s, index)) {
    switch (FDuplicates) {
      case dupIgnore:
        // The existing item stays as it is and obj is not stored; the returned index is that of
        // the existing item.
        return index;
      case dupError:
        throw EStringListError(u"String list does not allow duplicates");
      // Find stops at the first of the equal items, so the new one goes in front of them.
      case dupAccept:
        break;
    }
  }
  InsertItem(index, std::move(s), obj);
  return index;
}

// Takes the contents of the caller's strings, whose values are unspecified afterwards. A sorted
// list adds them one by one so that order and duplicate rules hold.
void TStringList::AddMoved(std::span<UnicodeString> strings) {
  if (FSorted) {
    for (UnicodeString& s : strings) AddObject(std::move(s), nullptr);
    return;
  }
  FList.reserve(FList.size() + strings.size());
  // Each string moved once, straight into its item.
  for (UnicodeString& s : strings) FList.emplace_back().FString = std::move(s);
}

void TStringList::Assign(const TStrings* source) {
  if (!source || source == this) return;
  auto* sl = dynamic_cast<const TStringList*>(source);
  // A source of another kind has no sort setting to take over, so this list keeps its own and, if
  // sorted, puts the strings in order as they arrive.
  if (sl) {
    // Take the settings before the strings so that a sorted source is copied in its own order.
    FSorted = false;
    FCaseSensitive = sl->FCaseSensitive;
    FDuplicates = sl->FDuplicates;
  }
  TStrings::Assign(source);
  // No sort is needed: the items were appended in the source's order, and the case setting that
  // defines it was copied before.
  if (sl) FSorted = sl->FSorted;
  FEncoding = source->GetEncoding();
}

NativeInt TStringList::IndexOf(UnicodeStringView s) const {
  if (!FSorted) return TStrings::IndexOf(s);
  NativeInt index;
  return Find(s, index) ? index : -1;
}

// Swaps whole items, so each object moves along with its string and none is freed. Both indexes
// are checked before anything changes.
void TStringList::Exchange(NativeInt index1, NativeInt index2) {
  if (index1 < 0 || index1 >= GetCount()) ListIndexError(index1);
  if (index2 < 0 || index2 >= GetCount()) ListIndexError(index2);
  std::swap(FList[static_cast<size_t>(index1)], FList[static_cast<size_t>(index2)]);
}

// Binary search that needs the list ordered by CompareStrings. On a miss, index is where s
// belongs: in a, b, b, c the text "bb" gives 3. On a hit with dupAccept it is the first equal
// item, here 1 for "b".
bool TStringList::Find(UnicodeStringView s, NativeInt& index) const {
  bool found = false;
  NativeInt l = 0, h = GetCount() - 1;
  while (l <= h) {
    NativeInt i = (l + h) / 2;
    int c = CompareStrings(FList[static_cast<size_t>(i)].FString, s);
    if (c < 0) {
      l = i + 1;
    } else {
      // Going on to the left after a match finds the first of several equal items.
      h = i - 1;
      if (c == 0) {
        found = true;
        // Without accepted duplicates the match is taken as final: setting l above h ends the loop
        // and leaves i as the result.
        if (FDuplicates != dupAccept) l = i;
      }
    }
  }
  index = l;
  return found;
}

// Equal strings keep their relative order, which shows when they differ in case or carry different
// objects.
void TStringList::Sort() {
  std::stable_sort(FList.begin(), FList.end(), [this](const TStringItem& a, const TStringItem& b) {
    return CompareStrings(a.FString, b.FString) < 0;
  });
}

void TStringList::CustomSort(const TStringListSortCompare& compare) {
  // A sorted list keeps the order its searches rely on.
  if (FSorted || FList.size() < 2) return;
  // Sort a permutation so that the comparison always sees the list as it was.
  std::vector<NativeInt> order(FList.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](NativeInt a, NativeInt b) { return compare(this, a, b) < 0; });
  std::vector<TStringItem> sorted;
  sorted.reserve(FList.size());
  // Items are moved out only after sorting has finished, as compare reads the list through its
  // indexes until then.
  for (NativeInt i : order) sorted.push_back(std::move(FList[static_cast<size_t>(i)]));
  FList.swap(sorted);
}

// Sorts before the flag is set, so no search meets an unsorted list. Switching off keeps the
// present order, and duplicates already in the list are kept when switching on.
void TStringList::SetSorted(bool value) {
  if (FSorted == value) return;
  if (value) Sort();
  FSorted = value;
}

void TStringList::SetCaseSensitive(bool value) {
  if (FCaseSensitive == value) return;
  FCaseSensitive = value;
  // The two settings order differently: "B" comes before "a" when case counts and after it when it
  // does not. A sorted list must be rearranged before the next search.
  if (FSorted) Sort();
}

// The case-sensitive branch orders by UTF-16 unit and reduces the result to -1, 0 or 1, the same
// range as CompareStringsNoCase.
int TStringList::CompareStrings(UnicodeStringView a, UnicodeStringView b) const {
  if (FCaseSensitive) {
    int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  return CompareStringsNoCase(a, b);
}

}  // namespace zp
