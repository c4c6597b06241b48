// TStrings and TStringList: the system's list of strings with attached objects, sorted mode with
// duplicate handling, the line text, delimited text, name=value access and file loading/saving.
//
// Items are kept as UTF-16 (UnicodeString) so that text moves in and out of a list without loss;
// files are read and written as UTF-8 unless a byte-order mark says otherwise. Routines that need
// the byte positions of an item's UTF-8 form convert it themselves.
#pragma once

#include <functional>
#include <span>
#include <utility>
#include <vector>

#include "foundation/base/exceptions.h"
#include "foundation/base/object.h"

namespace zp {

class TStream;

// Errors of the string lists (index out of range, duplicates refused, change of a sorted list).
ZP_EXCEPTION(EStringListError, EListError);

enum TDuplicates : Byte { dupIgnore = 0, dupAccept = 1, dupError = 2 };

// The encoding a list reads and writes its files in. A file's byte-order mark decides it on load;
// a list that was never loaded writes UTF-8 without a mark.
enum TStringsEncoding : Byte { seUTF8 = 0, seUTF8BOM = 1, seUTF16LE = 2, seUTF16BE = 3 };

// Case-insensitive comparison of the lists: code point by code point after simple Unicode case
// folding (so "É" and "é" are equal); <0, 0, >0.
int CompareStringsNoCase(UnicodeStringView a, UnicodeStringView b);

class TStrings : public TObject {
  ZP_CLASS(TStrings, TObject)
 public:
  // ---- the storage every list provides ----
  virtual NativeInt GetCount() const = 0;
  virtual UnicodeString GetStrings(NativeInt index) const = 0;
  virtual void SetStrings(NativeInt index, const UnicodeString& s);
  virtual TObject* GetObjects(NativeInt index) const;
  virtual void SetObjects(NativeInt index, TObject* obj);
  virtual void Clear() = 0;
  virtual void Delete(NativeInt index) = 0;
  virtual void InsertObject(NativeInt index, UnicodeString s, TObject* obj) = 0;
  virtual NativeInt GetCapacity() const { return GetCount(); }
  virtual void SetCapacity(NativeInt) {}

  // ---- operations built on the storage ----
  void Insert(NativeInt index, UnicodeString s) { InsertObject(index, std::move(s), nullptr); }
  virtual NativeInt Add(UnicodeString s);
  virtual NativeInt AddObject(UnicodeString s, TObject* obj);
  void AddStrings(const TStrings* source);
  // Copies the strings, their objects and the text settings (delimiter, quote character, strict
  // delimiter, name-value separator) of source.
  virtual void Assign(const TStrings* source);
  virtual NativeInt IndexOf(UnicodeStringView s) const;
  NativeInt IndexOfName(UnicodeStringView name) const;
  NativeInt IndexOfObject(const TObject* obj) const;
  virtual void Exchange(NativeInt index1, NativeInt index2);
  void Move(NativeInt curIndex, NativeInt newIndex);
  bool Equals(const TStrings* other) const;
  UnicodeString operator[](NativeInt index) const { return GetStrings(index); }

  // Nested updates; kept for callers that batch changes (lists raise no change events).
  void BeginUpdate() { ++FUpdateCount; }
  void EndUpdate() {
    if (FUpdateCount > 0) --FUpdateCount;
  }
  int GetUpdateCount() const { return FUpdateCount; }

  // Every line followed by LF.
  virtual UnicodeString GetText() const;
  // Replaces the lines by those of text: CR, LF and CR LF each end a line; a final line break adds
  // no empty line.
  virtual void SetText(UnicodeStringView text);

  // Delimited text: items joined by the delimiter; items holding the quote character, the
  // delimiter, character 0 or (unless the delimiter is strict) a character up to the space are
  // quoted, with inner quote characters doubled. A single empty item gives two quote characters.
  UnicodeString GetDelimitedText() const;
  void SetDelimitedText(UnicodeStringView text);
  // Delimited text with "," and the double quote, whatever the list's own settings.
  UnicodeString GetCommaText() const;
  void SetCommaText(UnicodeStringView text);
  WideChar GetDelimiter() const { return FDelimiter; }
  void SetDelimiter(WideChar c) { FDelimiter = c; }
  WideChar GetQuoteChar() const { return FQuoteChar; }
  void SetQuoteChar(WideChar c) { FQuoteChar = c; }
  bool GetStrictDelimiter() const { return FStrictDelimiter; }
  void SetStrictDelimiter(bool b) { FStrictDelimiter = b; }

  // Name=value items. The name of an item without the separator is empty.
  WideChar GetNameValueSeparator() const { return FNameValueSeparator; }
  void SetNameValueSeparator(WideChar c) { FNameValueSeparator = c; }
  UnicodeString GetNames(NativeInt index) const;
  UnicodeString GetValues(UnicodeStringView name) const;
  // An empty value deletes the item; a new name is added at the end.
  void SetValues(UnicodeStringView name, UnicodeStringView value);
  UnicodeString GetValueFromIndex(NativeInt index) const;
  void SetValueFromIndex(NativeInt index, UnicodeStringView value);
  // The text of s before the first name-value separator (empty when it has none).
  UnicodeString ExtractName(UnicodeStringView s) const;

  // Files and streams: UTF-8 unless the data begins with a UTF-8 or UTF-16 byte-order mark; writing
  // uses the encoding the list was last loaded with. Files are replaced atomically (written to
  // name + ".tmp", then renamed). Missing files raise EFOpenError.
  void LoadFromFile(const UnicodeString& fileName);
  void SaveToFile(const UnicodeString& fileName) const;
  void LoadFromStream(TStream* stream);
  void SaveToStream(TStream* stream) const;
  TStringsEncoding GetEncoding() const { return FEncoding; }
  void SetEncoding(TStringsEncoding e) { FEncoding = e; }

  // The list's comparison of two items (case-insensitive here; TStringList follows CaseSensitive).
  virtual int CompareStrings(UnicodeStringView a, UnicodeStringView b) const {
    return CompareStringsNoCase(a, b);
  }

 protected:
  // Raises EStringListError "List index out of bounds (<index>)".
  [[noreturn]] static void ListIndexError(NativeInt index);
  UnicodeString DelimitedTextWith(WideChar delim, WideChar quoteChar) const;
  void SetDelimitedTextWith(UnicodeStringView text, WideChar delim, WideChar quoteChar);
  TStringsEncoding FEncoding = seUTF8;

 private:
  int FUpdateCount = 0;
  WideChar FDelimiter = u',';
  WideChar FQuoteChar = u'"';
  WideChar FNameValueSeparator = u'=';
  bool FStrictDelimiter = false;
};

class TStringList;
// Comparison for CustomSort: <0 when the item at index1 goes first.
using TStringListSortCompare = std::function<int(TStringList* list, NativeInt index1, NativeInt index2)>;

class TStringList : public TStrings {
  ZP_CLASS(TStringList, TStrings)
 public:
  TStringList() = default;
  explicit TStringList(bool ownsObjects) : FOwnsObjects(ownsObjects) {}
  ~TStringList() override;

  NativeInt GetCount() const override { return static_cast<NativeInt>(FList.size()); }
  UnicodeString GetStrings(NativeInt index) const override { return Item(index); }
  // Direct read access without a copy.
  const UnicodeString& Item(NativeInt index) const {
    if (index < 0 || index >= GetCount()) ListIndexError(index);
    return FList[static_cast<size_t>(index)].FString;
  }
  // Raises "Operation not allowed on sorted list" on a sorted list.
  void SetStrings(NativeInt index, const UnicodeString& s) override;
  TObject* GetObjects(NativeInt index) const override;
  // The previous object is not freed, even when the list owns its objects.
  void SetObjects(NativeInt index, TObject* obj) override;
  void Clear() override;
  void Delete(NativeInt index) override;
  // Raises "Operation not allowed on sorted list" on a sorted list.
  void InsertObject(NativeInt index, UnicodeString s, TObject* obj) override;
  NativeInt GetCapacity() const override { return static_cast<NativeInt>(FList.capacity()); }
  void SetCapacity(NativeInt capacity) override;

  // Sorted lists: a string goes to its place; an equal one already present is ignored (dupIgnore,
  // returning its index), accepted (dupAccept) or refused with "String list does not allow
  // duplicates" (dupError). Unsorted lists append.
  NativeInt AddObject(UnicodeString s, TObject* obj) override;
  // Appends the strings in order without objects, moving each out of strings: one reserve for all,
  // for lists that are filled many values at a time. A sorted list places each as AddObject does.
  virtual void AddMoved(std::span<UnicodeString> strings);
  void Assign(const TStrings* source) override;
  NativeInt IndexOf(UnicodeStringView s) const override;
  void Exchange(NativeInt index1, NativeInt index2) override;

  // Binary search of a sorted list: true when s is present, index = its position (the first of equal
  // items when duplicates are accepted); otherwise index = where it would be inserted.
  bool Find(UnicodeStringView s, NativeInt& index) const;
  // Sorts by CompareStrings (stable: equal items keep their order).
  virtual void Sort();
  // Sorts an unsorted list by compare (stable); does nothing on a sorted list.
  void CustomSort(const TStringListSortCompare& compare);

  bool GetSorted() const { return FSorted; }
  void SetSorted(bool value);
  TDuplicates GetDuplicates() const { return FDuplicates; }
  void SetDuplicates(TDuplicates d) { FDuplicates = d; }
  bool GetCaseSensitive() const { return FCaseSensitive; }
  // A sorted list sorts again under the new comparison.
  void SetCaseSensitive(bool value);
  // When set, Delete, Clear and the destructor free the items' objects.
  bool GetOwnsObjects() const { return FOwnsObjects; }
  void SetOwnsObjects(bool value) { FOwnsObjects = value; }

  int CompareStrings(UnicodeStringView a, UnicodeStringView b) const override;

 private:
  struct TStringItem {
    UnicodeString FString;
    TObject* FObject = nullptr;
  };
  void InsertItem(NativeInt index, UnicodeString&& s, TObject* obj);
  std::vector<TStringItem> FList;
  TDuplicates FDuplicates = dupIgnore;
  bool FSorted = false;
  bool FCaseSensitive = false;
  bool FOwnsObjects = false;
};

}  // namespace zp
