// A small INI document: sections of key=value lines, read from text or a file, with includes that embed
// another INI file, in hexadecimal, at the place of a "{{{file name}}}" marker.
#pragma once

#include <vector>

#include "foundation/base/object.h"
#include "foundation/base/exceptions.h"

namespace zp {

ZP_EXCEPTION(EIniSectionNotFound, EClassException);
// An include chain deeper than THivecoreIniFile::MaxIncludeDepth (a file including itself, say).
ZP_EXCEPTION(EIniIncludeError, EClassException);

class THivecoreIniSection : public TObject {
  ZP_CLASS(THivecoreIniSection, TObject)
 public:
  explicit THivecoreIniSection(UnicodeString name = u"") : FName(std::move(name)) {}
  const UnicodeString& GetName() const { return FName; }
  void AddValue(const UnicodeString& key, const UnicodeString& value);
  void SetValues(const UnicodeString& key, const UnicodeString& value);
  UnicodeString GetValues(UnicodeStringView key) const;
  bool HasValue(UnicodeStringView key) const { return IndexOfValue(key) >= 0; }
  LongInt IndexOfValue(UnicodeStringView key) const;
  UnicodeString GetNames(LongInt index) const;
  UnicodeString GetValueNames(LongInt index) const { return GetNames(index); }
  UnicodeString GetValuesByindex(LongInt index) const;
  void SetValuesByIndex(LongInt index, const UnicodeString& value);
  LongInt GetValueCount() const { return static_cast<LongInt>(FNames.size()); }
  UnicodeString GetString() const;

 private:
  void CheckIndex(LongInt index) const;
  UnicodeString FName;
  std::vector<UnicodeString> FNames, FValues;
};

class THivecoreIniFile : public TObject {
  ZP_CLASS(THivecoreIniFile, TObject)
 public:
  static constexpr int MaxIncludeDepth = 16;
  // The largest file LoadFromFile (and so an include marker) reads, and the largest text the includes
  // may expand a document to (in characters); included documents take the same limit.
  static constexpr Int64 DefaultMaxFileBytes = 16 * 1024 * 1024;
  Int64 MaxFileBytes = DefaultMaxFileBytes;
  ~THivecoreIniFile() override;

  void SetFileContents(UnicodeStringView text);
  void LoadFromFile(const UnicodeString& name);
  UnicodeString GetFileContents() const;
  UnicodeString ReadString(UnicodeStringView section, UnicodeStringView key, const UnicodeString& def) const;
  THivecoreIniSection* GetSections(UnicodeStringView name) const;
  THivecoreIniSection* GetSectionsByIndex(LongInt index) const;
  LongInt GetSectionCount() const { return static_cast<LongInt>(FSections.size()); }
  THivecoreIniSection* AddSection(const UnicodeString& name);
  void DeleteSection(LongInt index);

 private:
  void SetFileContentsAtDepth(UnicodeStringView text, int depth);
  void LoadFromFileAtDepth(const UnicodeString& name, int depth);
  void ProcessFileContents(int depth);
  void Parse();
  std::vector<UnicodeString> FLines;
  std::vector<THivecoreIniSection*> FSections;
};

}  // namespace zp
