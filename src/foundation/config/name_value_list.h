// TNameValuePairList: the store of named settings behind every settings file and ".params" sidecar.
// Names are matched by key (trimmed, lower-cased); values are text with typed accessors and defaults.
//
// File form: UTF-8 without a byte-order mark (one is skipped when reading), one "Name=Value" line per
// pair in key order, every line ending with a line feed; readers accept LF, CR LF and CR, split at the
// first separator and skip lines without one. Files are replaced atomically.
//
// A list read from text holds its pairs as text and makes a pair's TNameValuePair the first time a
// caller asks for it (GetItem, GetItemByIndex); reads by name (GetItemEx, Has) and saves make none.
// Like every other use of a list shared between threads, those calls are made under its lock.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "foundation/config/kept_blocks.h"
#include "foundation/objects/holders.h"
#include "foundation/objects/shared_object.h"

namespace zp {

class TNameValuePairList;
class TStream;

class TNameValuePair : public TBetterObject {
  ZP_CLASS(TNameValuePair, TBetterObject)
 public:
  UnicodeString Name;
  UnicodeString Value;
  TNameValuePairList* Owner = nullptr;

  void SetValue(const UnicodeString& value);
  void SetAsBoolean(bool b);
  void SetAsInteger(Int64 i);
  void SetAsReal(double r);
  bool GetAsBoolean() const;
  Int64 GetAsInteger() const;
  LongInt GetAsIntegerOrZero() const;
  double GetAsReal() const;
};

class TNameValuePairList : public TSharedObject {
  ZP_CLASS(TNameValuePairList, TSharedObject)
 public:
  ~TNameValuePairList() override;

  // The key of a name: blanks and control characters trimmed at both ends, then lower-cased.
  static UnicodeString KeyOf(UnicodeStringView name);

  LongInt Add(const UnicodeString& name, const UnicodeString& value);
  LongInt IndexOf(UnicodeStringView name) const;
  bool Has(UnicodeStringView name) const { return IndexOf(name) >= 0; }
  TNameValuePair* GetItem(UnicodeStringView name);
  TNameValuePair* GetItemByIndex(LongInt index) const;
  LongInt GetItemCount() const { return static_cast<LongInt>(FItems.size()); }
  UnicodeString GetItemEx(UnicodeStringView sName, UnicodeStringView sDefaultVAlue) const;
  UnicodeString GetItemEx(UnicodeStringView sName, const char16_t* sDefaultVAlue) const {
    return GetItemEx(sName, UnicodeStringView(sDefaultVAlue));
  }
  bool GetItemEx(UnicodeStringView name, bool def) const;
  Int64 GetItemEx(UnicodeStringView name, Int64 def) const;
  Int64 GetItemEx(UnicodeStringView name, int def) const { return GetItemEx(name, static_cast<Int64>(def)); }
  double GetItemEx(UnicodeStringView name, double def) const;
  // The values of several keys in one pass over the list: keys are keys (KeyOf) in ascending order of
  // their units; values[k] is a view of key k's value (valid until the list changes) and found[k]
  // whether the list holds it.
  void FindKeys(const UnicodeStringView* keys, size_t count, UnicodeStringView* values, bool* found) const;
  bool Remove(UnicodeStringView name);
  void Clear();

  void LoadFromFile(const UnicodeString& fileName);
  // The list as LoadFromFile(fileName) makes it from a file holding bytes, for a reader that opened and
  // read the file itself.
  void LoadFromFileBytes(const UnicodeString& fileName, std::string_view bytes);
  void LoadFromStream(TStream* stream, Int64 size);
  void LoadFromString(UnicodeStringView text, bool merge);
  // Saves only when modified; the file is replaced atomically. Create failures are retried 30 times,
  // 100 ms apart, then raised; a failed save leaves the list modified and FileName unchanged.
  void SaveToFile();
  void SaveToFile(const UnicodeString& fileName);
  // The bytes SaveToFile writes (UTF-8, a byte-order mark only in front of a first name that begins
  // with one), for a writer that replaces the file itself.
  std::string FileBytes() const;
  UnicodeString ToString() const;

  std::vector<Int64> GetIntegerParameterArray(UnicodeStringView name) const;
  void SetIntegerParameterArray(UnicodeStringView name, const std::vector<Int64>& values);

  static IPtr<IHolder<TNameValuePairList>> CreateH(const UnicodeString& fileName);

  bool AutoAdd = true;
  UnicodeString FileName;
  bool SaveOnDestroy = false;
  bool Modified = false;
  UnicodeString Separator = u"=";

 protected:
  void BeginDetach() override;

 private:
  // One pair of the list, in key order. A pair read from text keeps its key, name and value in FText
  // (one block for the whole list, instead of an object and three strings per pair) until a caller
  // asks for its TNameValuePair; from then on that object holds the name and the value, and only
  // the key stays in FText. Pairs added one by one get their object at once.
  struct TEntry {
    TNameValuePair* Pair;  // nullptr while the name and the value are in FText
    size_t At;             // the name, then the value, then the key, in FText
    size_t NameLen;
    size_t ValueLen;
    size_t KeyLen;
  };

  UnicodeStringView KeyOfEntry(const TEntry& e) const {
    return {FText.Data() + e.At + e.NameLen + e.ValueLen, e.KeyLen};
  }
  UnicodeStringView NameOfEntry(const TEntry& e) const {
    return e.Pair ? UnicodeStringView(e.Pair->Name) : UnicodeStringView(FText.Data() + e.At, e.NameLen);
  }
  UnicodeStringView ValueOfEntry(const TEntry& e) const {
    return e.Pair ? UnicodeStringView(e.Pair->Value)
                  : UnicodeStringView(FText.Data() + e.At + e.NameLen, e.ValueLen);
  }
  // Index of the first entry whose key is not below key (FItems.size() when none).
  size_t LowerBound(UnicodeStringView key) const;
  LongInt IndexOfKey(UnicodeStringView key) const;
  // The entry's TNameValuePair, made when it has none yet.
  TNameValuePair* PairAt(size_t index) const;
  // Fills an empty list from text in the file form; Ch is char for UTF-8 bytes, char16_t for text.
  template <class Ch>
  void LoadLines(std::basic_string_view<Ch> text);
  void AddLinesFrom(UnicodeStringView text, bool merge);
  void LoadBytes(std::string_view bytes);
  // The units of FText that entries still use. The rest is left by removed pairs and by pairs that
  // got their object; it is dropped (CompactText) once it is more than half of FText.
  size_t LiveText() const;
  void CompactTextIfSparse() const;
  void CompactText() const;
  // The file's bytes: FileTextRoom() bytes are room enough at text, which has 3 more bytes of room in
  // front of it; answers the bytes written, which may begin up to 3 bytes before text.
  size_t FileTextRoom() const;
  std::string_view PutFileText(char* text) const;

  // A growing block of UTF-16 units, not filled with zeros before it is written, whose room comes
  // from the kept blocks (foundation/config/kept_blocks.h).
  class TTextBlock {
   public:
    TTextBlock() = default;
    ~TTextBlock();
    TTextBlock(const TTextBlock&) = delete;
    TTextBlock& operator=(const TTextBlock&) = delete;
    TTextBlock& operator=(TTextBlock&& other) noexcept;
    const char16_t* Data() const { return FData; }
    char16_t* Data() { return FData; }
    size_t Size() const { return FSize; }
    // Makes room for n more units (the block may move).
    void Reserve(size_t n);
    // Appends s (room is made).
    void Append(UnicodeStringView s);
    // The units between Size() and Size() + n, written by the caller after a Reserve(n), are kept.
    void Grow(size_t n) { FSize += n; }
    void Clear();

   private:
    char16_t* FData = nullptr;
    size_t FSize = 0;
    size_t FCapacity = 0;
  };
  using TEntries = std::vector<TEntry, TKeptAllocator<TEntry>>;

  // Changed by const operations too: GetItemByIndex makes a pair's object on first use.
  mutable TEntries FItems;
  mutable TTextBlock FText;
  mutable size_t FDeadText = 0;  // units of FText no entry uses
};

IPtr<IHolder<TNameValuePairList>> NVPStr(UnicodeStringView text);
IPtr<IHolder<TNameValuePairList>> NVPFil(const UnicodeString& fileName);
bool QuickNVPSearch(const UnicodeString& fileName, UnicodeStringView name, UnicodeStringView value);

// Decodes file bytes as UTF-8 text, skipping a leading byte-order mark.
UnicodeString DecodeUTF8FileText(std::string_view bytes);

}  // namespace zp
