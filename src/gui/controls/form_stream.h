// The binary form stream's values: the writer and reader of the value kinds components are saved in
// (integers of the smallest fitting size, strings, identifiers, Booleans, sets, binary blocks,
// lists, collections and doubles), little-endian. The reader treats its input as untrusted: unknown
// kinds, lengths past the end and oversized counts or nesting raise EReadError.
#pragma once

#include <utility>
#include <vector>

#include "foundation/base/exceptions.h"

namespace zp {

enum TValueType : Byte {
  vaNull,
  vaList,
  vaInt8,
  vaInt16,
  vaInt32,
  vaExtended,
  vaString,
  vaIdent,
  vaFalse,
  vaTrue,
  vaBinary,
  vaSet,
  vaLString,
  vaNil,
  vaCollection,
  vaSingle,
  vaCurrency,
  vaDate,
  vaWString,
  vaInt64,
  vaUTF8String,
  vaUString,
  vaQWord,
  vaDouble
};

class TBinaryObjectWriter {
 public:
  void WriteInteger(Int64 v);
  void WriteBoolean(bool v) { Put(v ? vaTrue : vaFalse); }
  void WriteDouble(Double v);
  // UTF-8; up to 255 bytes as a short string, longer as a long one.
  void WriteString(UnicodeStringView s);
  // "nil", "False", "True" and "Null" have kinds of their own.
  void WriteIdent(UnicodeStringView name);
  void WriteSet(const std::vector<UnicodeString>& members);
  void WriteBinary(const TBytes& data);
  void BeginList() { Put(vaList); }
  void BeginCollection() { Put(vaCollection); }
  void WriteListEnd() { Put(vaNull); }
  // A property name (a short string without a kind).
  void WritePropName(UnicodeStringView name) { PutShortString(StringToUTF8Checked(name)); }
  // A property: its name, then its value.
  void WriteIntProp(UnicodeStringView name, Int64 v) {
    WritePropName(name);
    WriteInteger(v);
  }
  void WriteBoolProp(UnicodeStringView name, bool v) {
    WritePropName(name);
    WriteBoolean(v);
  }
  void WriteDoubleProp(UnicodeStringView name, Double v) {
    WritePropName(name);
    WriteDouble(v);
  }

  TBytes Bytes;

 private:
  static std::string StringToUTF8Checked(UnicodeStringView s);
  void Put(Byte b) { Bytes.push_back(b); }
  void PutLE(QWord v, int n);
  void PutShortString(const std::string& s);
};

class TBinaryObjectReader {
 public:
  // Lists nested deeper than this, and sets or lists with more members, are refused.
  static constexpr LongInt MaxDepth = 64;
  static constexpr LongInt MaxSetMembers = 256;

  explicit TBinaryObjectReader(TBytes bytes) : FBytes(std::move(bytes)) {}

  TValueType ReadValue();
  TValueType NextValue();
  Int64 ReadInteger();
  bool ReadBoolean();
  Double ReadDouble();
  UnicodeString ReadString();
  UnicodeString ReadIdent();
  std::vector<UnicodeString> ReadSet();
  TBytes ReadBinary();
  void ReadListBegin();
  void ReadCollectionBegin();
  // True at the end marker of a list (not consumed).
  // Peeks at the next byte: the list ends at a null; anything else (a value, or the length of a
  // property, class or component name, which may be any of 1..255) continues it.
  bool EndOfList() {
    Need(1);
    return FBytes[FPos] == vaNull;
  }
  void ReadListEnd();
  UnicodeString ReadPropName() { return ReadShortString(); }
  // Skips one value of any kind, lists and collections included.
  void SkipValue();
  bool AtEnd() const { return FPos >= FBytes.size(); }

 private:
  Byte Get();
  QWord GetLE(int n);
  void Need(size_t n) const;
  UnicodeString ReadShortString();
  UnicodeString ReadStringOfKind(TValueType t);
  Int64 ReadIntegerOfKind(TValueType t);
  void SkipValue(LongInt depth);

  TBytes FBytes;
  size_t FPos = 0;
  LongInt FDepth = 0;
};

}  // namespace zp
