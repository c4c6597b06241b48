// TNameValuePairList: the store of named settings behind every settings file and ".params" sidecar.
// Names are matched by key (trimmed, lower-cased); values are text with typed accessors and defaults.
//
// File form: UTF-8 without a byte-order mark (one is skipped when reading), one "Name=Value" line per
// pair in key order, every line ending with a line feed; readers accept LF, CR LF and CR, split at the
// first separator and skip lines without one. Files are replaced atomically.
#pragma once

#include <vector>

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
  bool Remove(UnicodeStringView name);
  void Clear();

  void LoadFromFile(const UnicodeString& fileName);
  void LoadFromStream(TStream* stream, Int64 size);
  void LoadFromString(UnicodeStringView text, bool merge);
  // Saves only when modified; the file is replaced atomically. Create failures are retried 30 times,
  // 100 ms apart, then raised; a failed save leaves the list modified and FileName unchanged.
  void SaveToFile();
  void SaveToFile(const UnicodeString& fileName);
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
  void AddLinesFrom(UnicodeStringView text, bool merge);
  std::vector<std::pair<UnicodeString, TNameValuePair*>> FItems;  // sorted by key
};

IPtr<IHolder<TNameValuePairList>> NVPStr(UnicodeStringView text);
IPtr<IHolder<TNameValuePairList>> NVPFil(const UnicodeString& fileName);
bool QuickNVPSearch(const UnicodeString& fileName, UnicodeStringView name, UnicodeStringView value);

// Decodes file bytes as UTF-8 text, skipping a leading byte-order mark.
UnicodeString DecodeUTF8FileText(std::string_view bytes);

}  // namespace zp
