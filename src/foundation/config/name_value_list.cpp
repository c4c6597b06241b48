#include "foundation/config/name_value_list.h"

#include <algorithm>
#include <fstream>

#include "foundation/base/exceptions.h"
#include "foundation/platform/stream.h"
#include "foundation/strings/conversions.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/platform/atomic_file.h"
#include "foundation/base/log.h"
#include "foundation/platform/paths.h"
#include "foundation/base/tick_count.h"

namespace zp {

namespace {

constexpr int kFileAttempts = 30;
constexpr int kRetrySleepMs = 100;

// Calls f with each line of text, split at LF, CR LF or CR; a last line without an end counts.
template <class F>
void ForEachLine(UnicodeStringView text, F&& f) {
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'\n' || c == u'\r') {
      f(text.substr(start, i - start));
      if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
      start = i + 1;
    }
  }
  if (start < text.size()) f(text.substr(start));
}

UnicodeString BoolText(bool b) {
  return b ? u"TRUE" : u"FALSE";
}

}  // namespace

UnicodeString DecodeUTF8FileText(std::string_view bytes) {
  if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xEF &&
      static_cast<unsigned char>(bytes[1]) == 0xBB && static_cast<unsigned char>(bytes[2]) == 0xBF)
    bytes.remove_prefix(3);
  return UTF8ToString(bytes);
}

// ---------------------------------------------------------------------------------------------------

void TNameValuePair::SetValue(const UnicodeString& value) {
  Value = value;
  if (Owner) Owner->Modified = true;
}
void TNameValuePair::SetAsBoolean(bool b) {
  SetValue(BoolText(b));
}
void TNameValuePair::SetAsInteger(Int64 i) {
  SetValue(IntToStr(i));
}
void TNameValuePair::SetAsReal(double r) {
  SetValue(FloatToStr(r));
}
bool TNameValuePair::GetAsBoolean() const {
  return StrToBool(Value);
}
Int64 TNameValuePair::GetAsInteger() const {
  return StrToInt64(Value);
}
LongInt TNameValuePair::GetAsIntegerOrZero() const {
  return IsInteger(Value) ? StrToInt(Value) : 0;
}
double TNameValuePair::GetAsReal() const {
  return StrToFloat(Value);
}

// ---------------------------------------------------------------------------------------------------

UnicodeString TNameValuePairList::KeyOf(UnicodeStringView name) {
  // Trim(name) lower-cased, built in one string.
  size_t first = 0, last = name.size();
  while (first < last && name[first] <= u' ') ++first;
  while (last > first && name[last - 1] <= u' ') --last;
  UnicodeString key(name.substr(first, last - first));
  for (char16_t& c : key)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  return key;
}

TNameValuePairList::~TNameValuePairList() {
  for (auto& [key, pair] : FItems) FreeObject(pair);
}

void TNameValuePairList::BeginDetach() {
  // A list that should save itself does so before it goes; a failure here is logged, never raised,
  // because the list is being freed.
  if (SaveOnDestroy && Modified) {
    try {
      SaveToFile(FileName);
    } catch (const std::exception& e) {
      Log(this, u"Save on destroy of \"" + FileName + u"\" failed: " + ExceptionText(e));
    }
  }
  TSharedObject::BeginDetach();
}

LongInt TNameValuePairList::IndexOf(UnicodeStringView name) const {
  const UnicodeString key = KeyOf(name);
  auto it = std::lower_bound(FItems.begin(), FItems.end(), key,
                             [](const auto& item, const UnicodeString& k) { return item.first < k; });
  if (it == FItems.end() || it->first != key) return -1;
  return static_cast<LongInt>(it - FItems.begin());
}

LongInt TNameValuePairList::Add(const UnicodeString& name, const UnicodeString& value) {
  Modified = true;
  const UnicodeString key = KeyOf(name);
  auto it = std::lower_bound(FItems.begin(), FItems.end(), key,
                             [](const auto& item, const UnicodeString& k) { return item.first < k; });
  if (it != FItems.end() && it->first == key) return static_cast<LongInt>(it - FItems.begin());
  TNameValuePair* pair = New<TNameValuePair>();
  pair->Name = name;
  pair->Value = value;
  pair->Owner = this;
  it = FItems.insert(it, {key, pair});
  return static_cast<LongInt>(it - FItems.begin());
}

TNameValuePair* TNameValuePairList::GetItem(UnicodeStringView name) {
  const LongInt i = IndexOf(name);
  if (i >= 0) return FItems[static_cast<size_t>(i)].second;
  if (!AutoAdd) throw Exception(u"Item not found in name-value pair: " + UnicodeString(name));
  return FItems[static_cast<size_t>(Add(UnicodeString(name), u""))].second;
}

TNameValuePair* TNameValuePairList::GetItemByIndex(LongInt index) const {
  if (index < 0 || index >= GetItemCount())
    throw EListError(u"List index out of bounds (" + IntToStr(index) + u")");
  return FItems[static_cast<size_t>(index)].second;
}

UnicodeString TNameValuePairList::GetItemEx(UnicodeStringView sName, UnicodeStringView sDefaultVAlue) const {
  const LongInt i = IndexOf(sName);
  return i >= 0 ? FItems[static_cast<size_t>(i)].second->Value : UnicodeString(sDefaultVAlue);
}

bool TNameValuePairList::GetItemEx(UnicodeStringView name, bool def) const {
  return StrToBool(GetItemEx(name, UnicodeStringView(BoolText(def))));
}

Int64 TNameValuePairList::GetItemEx(UnicodeStringView name, Int64 def) const {
  return StrToInt64(GetItemEx(name, UnicodeStringView(IntToStr(def))));
}

double TNameValuePairList::GetItemEx(UnicodeStringView name, double def) const {
  return StrToFloat(GetItemEx(name, UnicodeStringView(FloatToStr(def))));
}

bool TNameValuePairList::Remove(UnicodeStringView name) {
  // Found by key like every other lookup, so a pair stored with blanks around its name can be removed.
  const LongInt i = IndexOf(name);
  if (i < 0) return false;
  TNameValuePair* pair = FItems[static_cast<size_t>(i)].second;
  FItems.erase(FItems.begin() + i);
  Modified = true;
  FreeObject(pair);
  return true;
}

void TNameValuePairList::Clear() {
  if (FItems.empty()) return;
  // The pairs leave the list at once and are freed in order; when one cannot be freed, that one is
  // gone from the list and those after it are put back, as if they had been removed one by one.
  std::vector<std::pair<UnicodeString, TNameValuePair*>> items;
  items.swap(FItems);
  Modified = true;
  for (size_t i = 0; i < items.size(); ++i) {
    try {
      FreeObject(items[i].second);
    } catch (...) {
      FItems.assign(std::make_move_iterator(items.begin() + static_cast<std::ptrdiff_t>(i) + 1),
                    std::make_move_iterator(items.end()));
      throw;
    }
  }
}

void TNameValuePairList::AddLinesFrom(UnicodeStringView text, bool merge) {
  if (Separator.empty()) return;
  if (merge || !FItems.empty()) {
    ForEachLine(text, [&](UnicodeStringView line) {
      const size_t p = line.find(Separator);
      if (p == UnicodeStringView::npos) return;
      const UnicodeString name(line.substr(0, p));
      const UnicodeString value(line.substr(p + Separator.size()));
      if (merge)
        GetItem(name)->SetValue(value);
      else
        Add(name, value);
    });
    return;
  }
  // Into an empty list: the pairs are gathered in file order and sorted by key once (a file this list
  // saved is in key order already), instead of each being inserted into the sorted list. Of pairs with
  // the same key the first one stays, as when they are added one by one.
  std::vector<std::pair<UnicodeString, TNameValuePair*>> items;
  bool sorted = true;
  try {
    items.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), u'\n')) + 1);
    ForEachLine(text, [&](UnicodeStringView line) {
      const size_t p = line.find(Separator);
      if (p == UnicodeStringView::npos) return;
      const UnicodeStringView name = line.substr(0, p);
      UnicodeString key = KeyOf(name);
      if (!items.empty() && sorted && !(items.back().first < key)) sorted = false;
      TNameValuePair* pair = New<TNameValuePair>();
      items.emplace_back(std::move(key), pair);
      pair->Name = UnicodeString(name);
      pair->Value = UnicodeString(line.substr(p + Separator.size()));
      pair->Owner = this;
    });
    if (!sorted) {
      std::stable_sort(items.begin(), items.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      size_t kept = 0;
      for (size_t i = 0; i < items.size(); ++i) {
        if (kept > 0 && items[kept - 1].first == items[i].first) {
          FreeObject(items[i].second);
          items[i].second = nullptr;
          continue;
        }
        if (kept != i) {
          items[kept] = std::move(items[i]);
          items[i].second = nullptr;
        }
        ++kept;
      }
      items.resize(kept);
    }
  } catch (...) {
    for (auto& item : items)
      if (item.second) FreeObject(item.second);
    throw;
  }
  if (!items.empty()) Modified = true;
  FItems = std::move(items);
}

void TNameValuePairList::LoadFromFile(const UnicodeString& fileName) {
  FileName = fileName;
  Clear();
  Modified = false;
  const std::string path = StringToUTF8(fileName);
  if (!FileExistsEx(fileName)) return;
  std::string bytes;
  for (int attempt = 1;; ++attempt) {
    std::ifstream in(path, std::ios::binary);
    if (in) {
      // Read in blocks straight into the string (no second copy through a string stream).
      constexpr size_t kBlock = 1 << 16;
      for (;;) {
        const size_t at = bytes.size();
        bytes.resize(at + kBlock);
        in.read(bytes.data() + at, static_cast<std::streamsize>(kBlock));
        bytes.resize(at + static_cast<size_t>(in.gcount()));
        if (!in) break;
      }
      break;
    }
    if (attempt >= kFileAttempts || !FileExistsEx(fileName))
      throw EFOpenError(u"Cannot open file \"" + fileName + u"\".");
    Sleep(kRetrySleepMs);
  }
  AddLinesFrom(DecodeUTF8FileText(bytes), false);
  Modified = false;
}

void TNameValuePairList::LoadFromStream(TStream* stream, Int64 size) {
  std::string bytes(static_cast<size_t>(size), '\0');
  if (size > 0) stream->ReadBuffer(bytes.data(), size);
  LoadFromString(DecodeUTF8FileText(bytes), false);
}

void TNameValuePairList::LoadFromString(UnicodeStringView text, bool merge) {
  const bool savedAutoAdd = AutoAdd;
  try {
    if (merge)
      AutoAdd = true;
    else
      Clear();
    AddLinesFrom(text, merge);
    Modified = true;
  } catch (...) {
    AutoAdd = savedAutoAdd;
    throw;
  }
  AutoAdd = savedAutoAdd;
}

UnicodeString TNameValuePairList::ToString() const {
  size_t size = 0;
  for (const auto& [key, pair] : FItems)
    size += pair->Name.size() + Separator.size() + pair->Value.size() + 1;
  UnicodeString out;
  out.reserve(size);
  for (const auto& [key, pair] : FItems)
    out.append(pair->Name).append(Separator).append(pair->Value).push_back(u'\n');
  return out;
}

void TNameValuePairList::SaveToFile() {
  if (Modified) SaveToFile(FileName);
}

void TNameValuePairList::SaveToFile(const UnicodeString& fileName) {
  if (!Modified) return;
  // The file text built as UTF-8 in one buffer (the same bytes as StringToUTF8(ToString())).
  std::string bytes;
  size_t size = 0;
  for (const auto& [key, pair] : FItems)
    size += pair->Name.size() + Separator.size() + pair->Value.size() + 1;
  bytes.reserve(size + size / 2);
  UnicodeString line;  // one line at a time, so that a surrogate pair split over its parts still pairs
  for (const auto& [key, pair] : FItems) {
    line.assign(pair->Name).append(Separator).append(pair->Value);
    AppendUTF8(bytes, line);
    bytes.push_back('\n');
  }
  // The reader skips a leading byte-order mark; a first name that itself begins with U+FEFF gets one
  // written in front of it, so that the character survives the next load.
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.insert(0, "\xEF\xBB\xBF");
  for (int attempt = 1;; ++attempt) {
    try {
      WriteFileAtomic(fileName, bytes);
      break;
    } catch (const EFCreateError&) {
      if (attempt >= kFileAttempts) throw;
      Sleep(kRetrySleepMs);
    }
  }
  FileName = fileName;
  Modified = false;
}

std::vector<Int64> TNameValuePairList::GetIntegerParameterArray(UnicodeStringView name) const {
  const UnicodeString base(name);
  const Int64 n = GetItemEx(base + u"Count", Int64(-1));
  std::vector<Int64> out;
  if (n >= 0) {
    // The count comes from the file: every element SetIntegerParameterArray wrote is an item of its
    // own, so a count beyond the list's size is damage, and reserving or looping on it could take
    // gigabytes and minutes.
    if (n > GetItemCount())
      throw EConvertError(u"'" + base + u"Count' is " + IntToStr(n) + u" but the list holds only " +
                          IntToStr(GetItemCount()) + u" items");
    out.reserve(static_cast<size_t>(n));
    for (Int64 i = 0; i < n; ++i) out.push_back(GetItemEx(base + IntToStr(i), Int64(0)));
    return out;
  }
  const UnicodeString text = GetItemEx(base, u"");
  if (text.empty()) return out;
  size_t start = 0;
  for (;;) {
    const size_t p = text.find(u',', start);
    out.push_back(StrToInt64(
        UnicodeStringView(text).substr(start, p == UnicodeString::npos ? UnicodeString::npos : p - start)));
    if (p == UnicodeString::npos) break;
    start = p + 1;
  }
  return out;
}

void TNameValuePairList::SetIntegerParameterArray(UnicodeStringView name, const std::vector<Int64>& values) {
  AutoAdd = true;
  const UnicodeString base(name);
  GetItem(base + u"Count")->SetAsInteger(static_cast<Int64>(values.size()));
  for (size_t i = 0; i < values.size(); ++i)
    GetItem(base + IntToStr(static_cast<Int64>(i)))->SetAsInteger(values[i]);
}

IPtr<IHolder<TNameValuePairList>> TNameValuePairList::CreateH(const UnicodeString& fileName) {
  auto h = MakeHolder(New<TNameValuePairList>());
  h->GetHolding()->LoadFromFile(fileName);
  return h;
}

IPtr<IHolder<TNameValuePairList>> NVPStr(UnicodeStringView text) {
  auto h = MakeHolder(New<TNameValuePairList>());
  h->GetHolding()->LoadFromString(text, false);
  return h;
}

IPtr<IHolder<TNameValuePairList>> NVPFil(const UnicodeString& fileName) {
  auto h = MakeHolder(New<TNameValuePairList>());
  if (FileExistsEx(fileName))
    h->GetHolding()->LoadFromFile(fileName);
  else
    h->GetHolding()->FileName = fileName;
  return h;
}

bool QuickNVPSearch(const UnicodeString& fileName, UnicodeStringView name, UnicodeStringView value) {
  TOwned<TNameValuePairList> list(New<TNameValuePairList>());
  list->LoadFromFile(fileName);
  const UnicodeString wanted = LowerCase(Trim(value));
  const UnicodeString stored = list->GetItemEx(name, u"");
  if (stored.size() < wanted.size()) return false;
  return LowerCase(UnicodeStringView(stored).substr(0, wanted.size())) == wanted;
}

}  // namespace zp
