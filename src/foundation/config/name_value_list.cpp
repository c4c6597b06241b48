#include "foundation/config/name_value_list.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <cerrno>
#include <iterator>
#include <utility>

#include "foundation/base/exceptions.h"
#include "foundation/config/kept_blocks.h"
#include "foundation/platform/stream.h"
#include "foundation/strings/conversions.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/platform/atomic_file.h"
#include "foundation/platform/file_system.h"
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

bool IsHighSurrogate(char16_t c) {
  return c >= 0xD800 && c <= 0xDBFF;
}

// Compares keys as sequences of units (numbers), a prefix first; four units are compared at once
// while they are equal (the lowest differing bit of two such words is in the first differing unit).
// Negative, zero or positive as a sorts before, with or after b.
static_assert(std::endian::native == std::endian::little);
int KeyCompare(UnicodeStringView a, UnicodeStringView b) {
  const size_t n = std::min(a.size(), b.size());
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    std::uint64_t x, y;
    std::memcpy(&x, a.data() + i, 8);
    std::memcpy(&y, b.data() + i, 8);
    if (x != y) {
      const size_t k = static_cast<size_t>(__builtin_ctzll(x ^ y)) / 16;
      return a[i + k] < b[i + k] ? -1 : 1;
    }
  }
  for (; i < n; ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

bool KeyLess(UnicodeStringView a, UnicodeStringView b) {
  return KeyCompare(a, b) < 0;
}

// Four units of key from unit at on, the first in the highest bits, missing units as 0: comparing
// two such numbers compares those units of the keys (equal numbers may still be different keys).
std::uint64_t KeyUnits(UnicodeStringView key, size_t at) {
  std::uint64_t v = 0;
  for (size_t k = at; k < at + 4; ++k) v = (v << 16) | (k < key.size() ? key[k] : 0u);
  return v;
}

// A byte buffer for reading a file or building one, from the kept blocks: a large list loaded or
// saved again and again does not fault fresh pages in every time.
class TScratch {
 public:
  explicit TScratch(size_t size) : FCapacity(size) { FData = static_cast<char*>(TakeKeptBlock(FCapacity)); }
  ~TScratch() { GiveKeptBlock(FData, FCapacity); }
  TScratch(const TScratch&) = delete;
  TScratch& operator=(const TScratch&) = delete;
  char* Data() { return FData; }
  size_t Capacity() const { return FCapacity; }
  // Makes the buffer at least size bytes, keeping its first used bytes.
  void Grow(size_t size, size_t used) {
    if (size <= FCapacity) return;
    size_t bytes = size;
    char* more = static_cast<char*>(TakeKeptBlock(bytes));
    std::memcpy(more, FData, used);
    GiveKeptBlock(FData, FCapacity);
    FData = more;
    FCapacity = bytes;
  }

 private:
  size_t FCapacity;
  char* FData;
};

// Writes the key of name (blanks and control characters trimmed at both ends, A-Z lower-cased) at o,
// which has room for name.size() units; returns its length.
size_t PutKey(char16_t* o, UnicodeStringView name) {
  size_t first = 0, last = name.size();
  while (first < last && name[first] <= u' ') ++first;
  while (last > first && name[last - 1] <= u' ') --last;
  for (size_t i = first; i < last; ++i) {
    const char16_t c = name[i];
    o[i - first] = (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
  }
  return last - first;
}

// Calls f with the key of name, built on the stack when it is short.
template <class F>
auto WithKey(UnicodeStringView name, F&& f) {
  char16_t buffer[128];
  if (name.size() <= std::size(buffer)) return f(UnicodeStringView(buffer, PutKey(buffer, name)));
  UnicodeString key(name.size(), u'\0');
  key.resize(PutKey(key.data(), name));
  return f(UnicodeStringView(key));
}

// Decodes the UTF-8 bytes s at o, which has room for s.size() units; returns the number of units.
// Runs of ASCII are widened eight bytes at a time; the rest goes through UTF8ToString. A field of a
// line decodes the same on its own as within the whole text: it ends before a line end or the
// separator, both ASCII, and an ASCII byte always ends a malformed sequence and reads as itself.
size_t PutDecoded(char16_t* o, std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  size_t i = 0;
  for (;;) {
    while (n - i >= 8) {
      std::uint64_t w;
      std::memcpy(&w, p + i, 8);
      if ((w & 0x8080808080808080ull) != 0) break;
      for (int k = 0; k < 8; ++k) o[i + k] = p[i + k];
      i += 8;
    }
    if (i == n) return n;
    if (p[i] >= 0x80) break;
    o[i] = p[i];
    ++i;
  }
  const UnicodeString rest = UTF8ToString(s.substr(i));  // never empty: it begins with a byte
  std::memcpy(o + i, rest.data(), rest.size() * sizeof(char16_t));
  return i + rest.size();
}

size_t PutDecoded(char16_t* o, UnicodeStringView s) {
  if (!s.empty()) std::memcpy(o, s.data(), s.size() * sizeof(char16_t));
  return s.size();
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
  UnicodeString key(name.size(), u'\0');
  key.resize(PutKey(key.data(), name));
  return key;
}

// ---------------------------------------------------------------------------------------------------

TNameValuePairList::TTextBlock::~TTextBlock() {
  GiveKeptBlock(FData, FCapacity * sizeof(char16_t));
}

TNameValuePairList::TTextBlock& TNameValuePairList::TTextBlock::operator=(TTextBlock&& other) noexcept {
  if (this != &other) {
    GiveKeptBlock(FData, FCapacity * sizeof(char16_t));
    FData = std::exchange(other.FData, nullptr);
    FSize = std::exchange(other.FSize, 0);
    FCapacity = std::exchange(other.FCapacity, 0);
  }
  return *this;
}

void TNameValuePairList::TTextBlock::Reserve(size_t n) {
  if (FCapacity - FSize >= n) return;
  const size_t capacity = std::max(FSize + n, FCapacity + FCapacity / 2);
  if (capacity > static_cast<size_t>(-1) / sizeof(char16_t)) throw std::bad_array_new_length();
  size_t bytes = capacity * sizeof(char16_t);
  auto* data = static_cast<char16_t*>(TakeKeptBlock(bytes));
  if (FSize) std::memcpy(data, FData, FSize * sizeof(char16_t));
  GiveKeptBlock(FData, FCapacity * sizeof(char16_t));
  FData = data;
  FCapacity = bytes / sizeof(char16_t);
}

void TNameValuePairList::TTextBlock::Append(UnicodeStringView s) {
  Reserve(s.size());
  if (!s.empty()) std::memcpy(FData + FSize, s.data(), s.size() * sizeof(char16_t));
  FSize += s.size();
}

void TNameValuePairList::TTextBlock::Clear() {
  GiveKeptBlock(FData, FCapacity * sizeof(char16_t));
  FData = nullptr;
  FSize = 0;
  FCapacity = 0;
}

// ---------------------------------------------------------------------------------------------------

TNameValuePairList::~TNameValuePairList() {
  for (TEntry& e : FItems)
    if (e.Pair) FreeObject(e.Pair);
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

size_t TNameValuePairList::LiveText() const {
  size_t live = 0;
  for (const TEntry& e : FItems) live += e.NameLen + e.ValueLen + e.KeyLen;
  return live;
}

void TNameValuePairList::CompactTextIfSparse() const {
  if (FDeadText > 1024 && FDeadText > FText.Size() / 2) CompactText();
}

void TNameValuePairList::CompactText() const {
  TTextBlock text;
  text.Reserve(LiveText());
  for (TEntry& e : FItems) {
    const size_t at = text.Size();
    text.Append(UnicodeStringView(FText.Data() + e.At, e.NameLen + e.ValueLen + e.KeyLen));
    e.At = at;
  }
  FText = std::move(text);
  FDeadText = 0;
}

size_t TNameValuePairList::LowerBound(UnicodeStringView key) const {
  size_t lo = 0, hi = FItems.size();
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (KeyLess(KeyOfEntry(FItems[mid]), key))
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

LongInt TNameValuePairList::IndexOfKey(UnicodeStringView key) const {
  const size_t i = LowerBound(key);
  if (i == FItems.size() || KeyOfEntry(FItems[i]) != key) return -1;
  return static_cast<LongInt>(i);
}

LongInt TNameValuePairList::IndexOf(UnicodeStringView name) const {
  return WithKey(name, [&](UnicodeStringView key) { return IndexOfKey(key); });
}

TNameValuePair* TNameValuePairList::PairAt(size_t index) const {
  TEntry& e = FItems[index];
  if (e.Pair) return e.Pair;
  TNameValuePair* pair = New<TNameValuePair>();
  try {
    pair->Name.assign(NameOfEntry(e));
    pair->Value.assign(ValueOfEntry(e));
  } catch (...) {
    FreeObject(pair);
    throw;
  }
  pair->Owner = const_cast<TNameValuePairList*>(this);
  e.Pair = pair;
  // From now on the object holds the name and the value; the entry keeps only its key in FText.
  e.At += e.NameLen + e.ValueLen;
  FDeadText += e.NameLen + e.ValueLen;
  e.NameLen = e.ValueLen = 0;
  CompactTextIfSparse();
  return pair;
}

LongInt TNameValuePairList::Add(const UnicodeString& name, const UnicodeString& value) {
  Modified = true;
  return WithKey(name, [&](UnicodeStringView key) {
    const size_t i = LowerBound(key);
    if (i < FItems.size() && KeyOfEntry(FItems[i]) == key) return static_cast<LongInt>(i);
    // Room first, so that nothing can fail once the pair is made but not yet in the list.
    FItems.reserve(FItems.size() + 1);
    FText.Reserve(key.size());
    TNameValuePair* pair = New<TNameValuePair>();
    try {
      pair->Name = name;
      pair->Value = value;
    } catch (...) {
      FreeObject(pair);
      throw;
    }
    pair->Owner = this;
    const size_t at = FText.Size();
    FText.Append(key);
    FItems.insert(FItems.begin() + static_cast<std::ptrdiff_t>(i), TEntry{pair, at, 0, 0, key.size()});
    return static_cast<LongInt>(i);
  });
}

TNameValuePair* TNameValuePairList::GetItem(UnicodeStringView name) {
  const LongInt i = IndexOf(name);
  if (i >= 0) return PairAt(static_cast<size_t>(i));
  if (!AutoAdd) throw Exception(u"Item not found in name-value pair: " + UnicodeString(name));
  return PairAt(static_cast<size_t>(Add(UnicodeString(name), u"")));
}

TNameValuePair* TNameValuePairList::GetItemByIndex(LongInt index) const {
  if (index < 0 || index >= GetItemCount())
    throw EListError(u"List index out of bounds (" + IntToStr(index) + u")");
  return PairAt(static_cast<size_t>(index));
}

UnicodeString TNameValuePairList::GetItemEx(UnicodeStringView sName, UnicodeStringView sDefaultVAlue) const {
  const LongInt i = IndexOf(sName);
  return UnicodeString(i >= 0 ? ValueOfEntry(FItems[static_cast<size_t>(i)]) : sDefaultVAlue);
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

void TNameValuePairList::FindKeys(const UnicodeStringView* keys, size_t count, UnicodeStringView* values,
                                  bool* found) const {
  size_t i = 0;
  for (size_t k = 0; k < count; ++k) {
    int c = -1;
    while (i < FItems.size() && (c = KeyCompare(KeyOfEntry(FItems[i]), keys[k])) < 0) ++i;
    found[k] = i < FItems.size() && c == 0;
    values[k] = found[k] ? ValueOfEntry(FItems[i]) : UnicodeStringView();
  }
}

bool TNameValuePairList::Remove(UnicodeStringView name) {
  // Found by key like every other lookup, so a pair stored with blanks around its name can be removed.
  const LongInt i = IndexOf(name);
  if (i < 0) return false;
  const TEntry e = FItems[static_cast<size_t>(i)];
  FItems.erase(FItems.begin() + i);
  Modified = true;
  FDeadText += e.NameLen + e.ValueLen + e.KeyLen;
  CompactTextIfSparse();
  if (e.Pair) FreeObject(e.Pair);
  return true;
}

void TNameValuePairList::Clear() {
  if (FItems.empty()) {
    FText.Clear();
    FDeadText = 0;
    return;
  }
  // The pairs leave the list at once and are freed in order; when one cannot be freed, that one is
  // gone from the list and those after it are put back, as if they had been removed one by one.
  TEntries items;
  items.swap(FItems);
  Modified = true;
  for (size_t i = 0; i < items.size(); ++i) {
    if (!items[i].Pair) continue;
    try {
      FreeObject(items[i].Pair);
    } catch (...) {
      FItems.assign(items.begin() + static_cast<std::ptrdiff_t>(i) + 1, items.end());
      FDeadText = FText.Size() - LiveText();
      throw;
    }
  }
  FText.Clear();
  FDeadText = 0;
}

// Lines end at LF, CR LF or CR; a last line without an end counts. Each line is split at the first
// separator and lines without one are skipped. The name, the value and the key of each pair are
// written one after the other into FText, which gets its room once: a first pass finds the pairs in
// the text, and a name or a value has at most as many units as it has bytes or units in the text,
// a key no more than its name. The pairs are gathered in text order and sorted by key once when the
// text was not in key order already (a file this list saved is); of pairs with the same key the
// first one stays, as when they are added one by one.
template <class Ch>
void TNameValuePairList::LoadLines(std::basic_string_view<Ch> text) {
  using View = std::basic_string_view<Ch>;
  const std::basic_string<Ch> separator(Separator.begin(), Separator.end());
  const View sep(separator);
  const size_t n = text.size();
  TEntries items;
  try {
    FText.Clear();
    FDeadText = 0;
    items.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), Ch('\n'))) + 1);
    // First pass: where each pair's name and value stand in the text (At, NameLen and ValueLen of
    // the entry count units of the text until the second pass).
    size_t room = 0;
    // The next LF and CR at or after the line start, each searched for again only once passed, so
    // that a file with one kind of line end is not searched to its end for the other on every line.
    size_t nextLF = 0, nextCR = 0;
    bool haveLF = false, haveCR = false;
    size_t start = 0;
    while (start < n) {
      if (!haveLF || nextLF < start) {
        nextLF = std::min(text.find(Ch('\n'), start), n);
        haveLF = true;
      }
      if (!haveCR || nextCR < start) {
        nextCR = std::min(text.find(Ch('\r'), start), n);
        haveCR = true;
      }
      const size_t end = std::min(nextLF, nextCR);
      const View line = text.substr(start, end - start);
      const size_t at = start;
      start = end + 1;
      if (end < n && text[end] == Ch('\r') && start < n && text[start] == Ch('\n')) ++start;
      const size_t p = line.find(sep);
      if (p == View::npos) continue;
      const size_t valueLen = line.size() - p - sep.size();
      items.push_back(TEntry{nullptr, at, p, valueLen, 0});
      room += 2 * p + valueLen;
    }
    // Second pass: the pairs decoded into FText.
    FText.Reserve(room);
    bool sorted = true;
    for (size_t i = 0; i < items.size(); ++i) {
      TEntry& e = items[i];
      const size_t at = FText.Size();
      char16_t* o = FText.Data() + at;
      const size_t nameLen = PutDecoded(o, text.substr(e.At, e.NameLen));
      const size_t valueLen = PutDecoded(o + nameLen, text.substr(e.At + e.NameLen + sep.size(), e.ValueLen));
      const size_t keyLen = PutKey(o + nameLen + valueLen, UnicodeStringView(o, nameLen));
      FText.Grow(nameLen + valueLen + keyLen);
      e = TEntry{nullptr, at, nameLen, valueLen, keyLen};
      if (sorted && i > 0 && !KeyLess(KeyOfEntry(items[i - 1]), KeyOfEntry(e))) sorted = false;
    }
    if (!sorted) {
      // Sorted as small records holding the first eight units of each key, so that most
      // comparisons read no text; equal keys stay in text order, so the first of them comes first
      // and the others are dropped.
      struct TSortKey {
        std::uint64_t High, Low;
        size_t Index;
      };
      std::vector<TSortKey, TKeptAllocator<TSortKey>> keys(items.size());
      for (size_t i = 0; i < items.size(); ++i) {
        const UnicodeStringView key = KeyOfEntry(items[i]);
        keys[i] = TSortKey{KeyUnits(key, 0), KeyUnits(key, 4), i};
      }
      std::sort(keys.begin(), keys.end(), [&](const TSortKey& a, const TSortKey& b) {
        if (a.High != b.High) return a.High < b.High;
        if (a.Low != b.Low) return a.Low < b.Low;
        const int c = KeyCompare(KeyOfEntry(items[a.Index]), KeyOfEntry(items[b.Index]));
        return c < 0 || (c == 0 && a.Index < b.Index);
      });
      TEntries ordered;
      ordered.reserve(items.size());
      for (const TSortKey& k : keys) {
        const TEntry& e = items[k.Index];
        if (!ordered.empty() && KeyOfEntry(ordered.back()) == KeyOfEntry(e)) {
          FDeadText += e.NameLen + e.ValueLen + e.KeyLen;
          continue;
        }
        ordered.push_back(e);
      }
      items.swap(ordered);
    }
  } catch (...) {
    FText.Clear();
    FDeadText = 0;
    throw;
  }
  if (!items.empty()) Modified = true;
  FItems = std::move(items);
  CompactTextIfSparse();
}

void TNameValuePairList::AddLinesFrom(UnicodeStringView text, bool merge) {
  if (Separator.empty()) return;
  if (!merge && FItems.empty()) {
    LoadLines(text);
    return;
  }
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
}

// Fills the empty list from file bytes. With an ASCII separator the lines are split and the pairs
// decoded straight from the UTF-8 bytes (line ends and the separator are the same bytes there), so
// the whole text is never held as UTF-16; any other separator is searched for in the decoded text.
void TNameValuePairList::LoadBytes(std::string_view bytes) {
  if (Separator.empty()) return;
  if (std::any_of(Separator.begin(), Separator.end(), [](char16_t c) { return c >= 0x80; })) {
    AddLinesFrom(DecodeUTF8FileText(bytes), false);
    return;
  }
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.remove_prefix(3);
  LoadLines(bytes);
}

void TNameValuePairList::LoadFromFile(const UnicodeString& fileName) {
  FileName = fileName;
  Clear();
  Modified = false;
  const std::string path = StringToUTF8(fileName);
  std::unique_ptr<TScratch> data;
  size_t size = 0;
  for (int attempt = 1;; ++attempt) {
    // Opened first (fsys::Open counts the open) and asked afterwards why it would not open: a list
    // read once per catalogue entry costs the open and the reads, no look-ups of its path.
    const int fd = fsys::Open(path, fsys::ofRead);
    if (fd >= 0) {
      // Read straight into one buffer, not filled with zeros first, that holds a params file in the
      // first read and grows for larger files. A read that fails keeps what was read before it; a
      // folder (which opens but does not read) is no file, so the list stays empty.
      data = std::make_unique<TScratch>(size_t{8} << 10);
      for (;;) {
        if (size == data->Capacity()) data->Grow(data->Capacity() * 2, size);
        const Int64 got = fsys::Read(fd, data->Data() + size, static_cast<Int64>(data->Capacity() - size));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && errno == EISDIR && size == 0) {
          fsys::Close(fd);
          return;
        }
        if (got <= 0) break;
        size += static_cast<size_t>(got);
      }
      fsys::Close(fd);
      break;
    }
    // A file that is not there (or a folder) reads as an empty list; one that is there but will not
    // open is tried again.
    if (!FileExistsEx(fileName)) {
      if (attempt == 1) return;
      throw EFOpenError(u"Cannot open file \"" + fileName + u"\".");
    }
    if (attempt >= kFileAttempts) throw EFOpenError(u"Cannot open file \"" + fileName + u"\".");
    Sleep(kRetrySleepMs);
  }
  LoadBytes(std::string_view(data->Data(), size));
  Modified = false;
}

void TNameValuePairList::LoadFromFileBytes(const UnicodeString& fileName, std::string_view bytes) {
  FileName = fileName;
  Clear();
  Modified = false;
  LoadBytes(bytes);
  Modified = false;
}

void TNameValuePairList::LoadFromStream(TStream* stream, Int64 size) {
  std::string bytes(static_cast<size_t>(size), '\0');
  if (size > 0) stream->ReadBuffer(bytes.data(), size);
  // As LoadFromString(text, false) of the decoded bytes, without the text in between.
  Clear();
  LoadBytes(bytes);
  Modified = true;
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
  for (const TEntry& e : FItems)
    size += NameOfEntry(e).size() + Separator.size() + ValueOfEntry(e).size() + 1;
  UnicodeString out;
  out.reserve(size);
  for (const TEntry& e : FItems)
    out.append(NameOfEntry(e)).append(Separator).append(ValueOfEntry(e)).push_back(u'\n');
  return out;
}

void TNameValuePairList::SaveToFile() {
  if (Modified) SaveToFile(FileName);
}

size_t TNameValuePairList::FileTextRoom() const {
  size_t room = 0;
  for (const TEntry& e : FItems)
    room += UTF8Room(NameOfEntry(e)) + UTF8Room(Separator) + UTF8Room(ValueOfEntry(e)) + 1;
  return room;
}

std::string_view TNameValuePairList::PutFileText(char* const text) const {
  char* o = text;
  // Name, separator and value are encoded apart unless a surrogate pair could be split over two
  // of them; such a line is encoded whole, so that the pair still joins.
  const bool separatorEndsHigh = !Separator.empty() && IsHighSurrogate(Separator.back());
  UnicodeString line;
  for (const TEntry& e : FItems) {
    const UnicodeStringView name = NameOfEntry(e), value = ValueOfEntry(e);
    if (separatorEndsHigh || (!name.empty() && IsHighSurrogate(name.back()))) {
      line.assign(name).append(Separator).append(value);
      o = PutUTF8(o, line);
    } else {
      o = PutUTF8(o, name);
      o = PutUTF8(o, Separator);
      o = PutUTF8(o, value);
    }
    *o++ = '\n';
  }
  // The reader skips a leading byte-order mark; a first name that itself begins with U+FEFF gets one
  // written in front of it, so that the character survives the next load.
  char* begin = text;
  if (o - text >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) {
    begin -= 3;
    std::memcpy(begin, "\xEF\xBB\xBF", 3);
  }
  return std::string_view(begin, static_cast<size_t>(o - begin));
}

std::string TNameValuePairList::FileBytes() const {
  TScratch buffer(FileTextRoom() + 3);
  return std::string(PutFileText(buffer.Data() + 3));
}

void TNameValuePairList::SaveToFile(const UnicodeString& fileName) {
  if (!Modified) return;
  // The file text built as UTF-8 in one buffer: the same bytes as StringToUTF8(ToString()), with
  // room for a byte-order mark in front.
  TScratch buffer(FileTextRoom() + 3);
  const std::string_view bytes = PutFileText(buffer.Data() + 3);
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
  // A file that is not there leaves the list empty with its FileName set.
  h->GetHolding()->LoadFromFile(fileName);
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
