/*
 * Encodes and decodes the tagged values of the form stream. The writer appends to Bytes: a value
 * is a kind byte followed by its payload, with numbers little-endian and text as length-prefixed
 * UTF-8. The reader walks FBytes with FPos, checks the remaining length before it takes bytes, and
 * raises EReadError through Fail on a wrong kind or short data. The public style of read method
 * consumes the kind byte itself, while the OfKind helpers expect the caller to have done so. The
 * reader accepts more kinds than these write methods produce, such as vaSingle and 16-bit strings.
 */
#include "gui/controls/form_stream.h"

#include <cstring>
#include <limits>

#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"

namespace zp {

namespace {

// Being noreturn, it can end a function that returns a value without a return statement after it.
[[noreturn]] void Fail(const UnicodeString& what) {
  throw EReadError(what);
}

}  // namespace

// Writer ---------------------------------------------------------------------------------------------

std::string TBinaryObjectWriter::StringToUTF8Checked(UnicodeStringView s) {
  std::string u = StringToUTF8(s);
  // The limit is in UTF-8 bytes, because the length is stored in one byte: 100 characters of three
  // bytes each make 300 and raise.
  if (u.size() > 255) throw EWriteError(u"Name too long: " + UnicodeString(s));
  return u;
}

void TBinaryObjectWriter::PutLE(QWord v, int n) {
  // Lowest byte first: 300 with n = 2 gives 2C 01. n may be at most 8, the size of QWord.
  for (int i = 0; i < n; ++i) Put(Byte(v >> (8 * i)));
}

void TBinaryObjectWriter::PutShortString(const std::string& s) {
  // The caller must make sure that s has at most 255 bytes; 256 would be stored as length 0.
  Put(Byte(s.size()));
  Bytes.insert(Bytes.end(), s.begin(), s.end());
}

void TBinaryObjectWriter::WriteInteger(Int64 v) {
  // Picks the smallest kind that holds the value: 127 takes one byte, 128 already two. Negative
  // values keep their low two's complement bytes, so -2 is stored as FE and the reader extends the
  // sign again.
  if (v >= -128 && v <= 127) {
    Put(vaInt8);
    PutLE(QWord(v), 1);
  } else if (v >= -32768 && v <= 32767) {
    Put(vaInt16);
    PutLE(QWord(v), 2);
  } else if (v >= std::numeric_limits<LongInt>::min() && v <= std::numeric_limits<LongInt>::max()) {
    Put(vaInt32);
    PutLE(QWord(v), 4);
  } else {
    Put(vaInt64);
    PutLE(QWord(v), 8);
  }
}

void TBinaryObjectWriter::WriteDouble(Double v) {
  Put(vaDouble);
  QWord bits = 0;
  // Copies the bit pattern, so the value comes back exactly, with no rounding through text.
  std::memcpy(&bits, &v, sizeof bits);
  PutLE(bits, 8);
}

void TBinaryObjectWriter::WriteString(UnicodeStringView s) {
  const std::string u = StringToUTF8(s);
  // Unlike a name, a longer string is not refused but changes to a four-byte length.
  if (u.size() <= 255) {
    Put(vaString);
    PutShortString(u);
  } else {
    Put(vaLString);
    PutLE(QWord(u.size()), 4);
    Bytes.insert(Bytes.end(), u.begin(), u.end());
  }
}

void TBinaryObjectWriter::WriteIdent(UnicodeStringView name) {
  // These words have kinds of their own and no text. They match in any case, and ReadIdent returns
  // one fixed spelling, so "TRUE" comes back as "True".
  if (SameText(name, u"nil"))
    Put(vaNil);
  else if (SameText(name, u"False"))
    Put(vaFalse);
  else if (SameText(name, u"True"))
    Put(vaTrue);
  else if (SameText(name, u"Null"))
    Put(vaNull);
  else {
    Put(vaIdent);
    PutShortString(StringToUTF8Checked(name));
  }
}

void TBinaryObjectWriter::WriteSet(const std::vector<UnicodeString>& members) {
  Put(vaSet);
  for (const UnicodeString& m : members) PutShortString(StringToUTF8Checked(m));
  // An empty short string ends the set, so a member must not be empty itself.
  Put(0);
}

void TBinaryObjectWriter::WriteBinary(const TBytes& data) {
  Put(vaBinary);
  PutLE(QWord(data.size()), 4);
  Bytes.insert(Bytes.end(), data.begin(), data.end());
}

// Reader ---------------------------------------------------------------------------------------------

void TBinaryObjectReader::Need(size_t n) const {
  // Subtracting keeps the test free of overflow for a huge n, which FPos + n would not; it relies
  // on FPos never passing the end.
  if (n > FBytes.size() - FPos) Fail(u"Stream read error");
}

Byte TBinaryObjectReader::Get() {
  Need(1);
  return FBytes[FPos++];
}

QWord TBinaryObjectReader::GetLE(int n) {
  // Checked for all n bytes at once, so a number that is cut short fails before any of it is
  // consumed.
  Need(size_t(n));
  QWord v = 0;
  for (int i = 0; i < n; ++i) v |= QWord(FBytes[FPos++]) << (8 * i);
  return v;
}

TValueType TBinaryObjectReader::ReadValue() {
  const Byte b = Get();
  // Relies on vaDouble being the highest kind of the enum; a kind added after it would be refused
  // here.
  if (b > vaDouble) Fail(u"Unknown value kind " + IntToStr(b));
  return TValueType(b);
}

TValueType TBinaryObjectReader::NextValue() {
  const TValueType t = ReadValue();
  // Steps back over the kind byte, so the following read sees it again.
  --FPos;
  return t;
}

Int64 TBinaryObjectReader::ReadIntegerOfKind(TValueType t) {
  switch (t) {
    case vaInt8:
      // The cast to the signed type of the stored width extends the sign: FE becomes -2, not 254.
      return Int64(int8_t(GetLE(1)));
    case vaInt16:
      return Int64(int16_t(GetLE(2)));
    case vaInt32:
      return Int64(int32_t(GetLE(4)));
    case vaInt64:
      return Int64(GetLE(8));
    default:
      Fail(u"Invalid property value: an integer was expected");
  }
}

Int64 TBinaryObjectReader::ReadInteger() {
  return ReadIntegerOfKind(ReadValue());
}

bool TBinaryObjectReader::ReadBoolean() {
  const TValueType t = ReadValue();
  if (t != vaTrue && t != vaFalse) Fail(u"Invalid property value: a Boolean was expected");
  return t == vaTrue;
}

Double TBinaryObjectReader::ReadDouble() {
  const TValueType t = ReadValue();
  if (t == vaDouble) {
    const QWord bits = GetLE(8);
    Double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }
  if (t == vaSingle) {
    const LongWord bits = LongWord(GetLE(4));
    Single v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }
  // Whole numbers are accepted too; an Int64 beyond 2 to the 53rd may lose its lowest digits.
  if (t == vaInt8 || t == vaInt16 || t == vaInt32 || t == vaInt64) return Double(ReadIntegerOfKind(t));
  Fail(u"Invalid property value: a number was expected");
}

UnicodeString TBinaryObjectReader::ReadShortString() {
  // A length of 0 gives an empty string, which ReadSet takes as the end of its members.
  const size_t n = Get();
  Need(n);
  const std::string_view s(reinterpret_cast<const char*>(FBytes.data() + FPos), n);
  FPos += n;
  return UTF8ToString(s);
}

UnicodeString TBinaryObjectReader::ReadStringOfKind(TValueType t) {
  if (t == vaString) return ReadShortString();
  if (t == vaLString || t == vaUTF8String) {
    // Here the length counts bytes, while for the 16-bit kinds below it counts characters of two
    // bytes.
    const size_t n = size_t(GetLE(4));
    Need(n);
    const std::string_view s(reinterpret_cast<const char*>(FBytes.data() + FPos), n);
    FPos += n;
    return UTF8ToString(s);
  }
  if (t == vaWString || t == vaUString) {
    const size_t n = size_t(GetLE(4));
    // Tested before the string is allocated, so a false length cannot ask for more than the stream
    // holds. With 10 bytes left, 5 characters pass and 6 fail.
    if (n > (FBytes.size() - FPos) / 2) Fail(u"Stream read error");
    UnicodeString s(n, u'\0');
    for (size_t i = 0; i < n; ++i) s[i] = WideChar(GetLE(2));
    return s;
  }
  Fail(u"Invalid property value: a string was expected");
}

UnicodeString TBinaryObjectReader::ReadString() {
  return ReadStringOfKind(ReadValue());
}

UnicodeString TBinaryObjectReader::ReadIdent() {
  switch (ReadValue()) {
    case vaIdent:
      return ReadShortString();
    case vaNil:
      return u"nil";
    case vaFalse:
      return u"False";
    case vaTrue:
      return u"True";
    case vaNull:
      return u"Null";
    default:
      Fail(u"Invalid property value: an identifier was expected");
  }
}

std::vector<UnicodeString> TBinaryObjectReader::ReadSet() {
  if (ReadValue() != vaSet) Fail(u"Invalid property value: a set was expected");
  std::vector<UnicodeString> members;
  for (;;) {
    UnicodeString m = ReadShortString();
    if (m.empty()) return members;
    // Tested after the end marker, so a set of exactly MaxSetMembers is still accepted.
    if (LongInt(members.size()) >= MaxSetMembers) Fail(u"Too many set members");
    members.push_back(std::move(m));
  }
}

TBytes TBinaryObjectReader::ReadBinary() {
  if (ReadValue() != vaBinary) Fail(u"Invalid property value: binary data was expected");
  const size_t n = size_t(GetLE(4));
  Need(n);
  TBytes data(FBytes.begin() + std::ptrdiff_t(FPos), FBytes.begin() + std::ptrdiff_t(FPos + n));
  FPos += n;
  return data;
}

void TBinaryObjectReader::ReadListBegin() {
  if (ReadValue() != vaList) Fail(u"Invalid property value: a list was expected");
  // FDepth counts the lists and collections now open; ReadListEnd takes one off again.
  if (++FDepth > MaxDepth) Fail(u"Lists nested too deeply");
}

void TBinaryObjectReader::ReadCollectionBegin() {
  if (ReadValue() != vaCollection) Fail(u"Invalid property value: a collection was expected");
  if (++FDepth > MaxDepth) Fail(u"Lists nested too deeply");
}

void TBinaryObjectReader::ReadListEnd() {
  if (ReadValue() != vaNull) Fail(u"Invalid property value: the end of a list was expected");
  // The guard is needed because form reading also ends property and child lists with this call,
  // and those have no begin marker that raised FDepth.
  if (FDepth > 0) --FDepth;
}

void TBinaryObjectReader::SkipValue() {
  SkipValue(0);
}

void TBinaryObjectReader::SkipValue(LongInt depth) {
  // Bounds the recursion by its own depth argument, apart from FDepth, so nested lists in the
  // stream cannot exhaust the stack.
  if (depth > MaxDepth) Fail(u"Lists nested too deeply");
  const TValueType t = ReadValue();
  switch (t) {
    case vaNull:
    case vaNil:
    case vaFalse:
    case vaTrue:
      return;
    case vaInt8:
    case vaInt16:
    case vaInt32:
    case vaInt64:
      ReadIntegerOfKind(t);
      return;
    case vaDouble:
    case vaQWord:
    case vaCurrency:
    case vaDate:
      // Kinds of fixed size are passed over without decoding, after checking that all their bytes
      // are there.
      Need(8);
      FPos += 8;
      return;
    case vaSingle:
      Need(4);
      FPos += 4;
      return;
    case vaExtended:
      Need(10);
      FPos += 10;
      return;
    case vaString:
    case vaLString:
    case vaUTF8String:
    case vaWString:
    case vaUString:
      ReadStringOfKind(t);
      return;
    case vaIdent:
      ReadShortString();
      return;
    case vaBinary: {
      const size_t n = size_t(GetLE(4));
      Need(n);
      FPos += n;
      return;
    }
    case vaSet:
      // ReadSet expects to read the kind byte itself, so step back over the one already taken.
      --FPos;
      ReadSet();
      return;
    case vaList:
      while (NextValue() != vaNull) SkipValue(depth + 1);
      // The loop only peeked at the closing null; this consumes it.
      ++FPos;
      return;
    case vaCollection:
      // Items: an optional order value, then a list of properties (name, value) ended by a null.
      while (NextValue() != vaNull) {
        const TValueType k = NextValue();
        // The order value is read and dropped. Only these three integer kinds are taken as one;
        // anything else must be the start of the item's list.
        if (k == vaInt8 || k == vaInt16 || k == vaInt32) ReadInteger();
        if (ReadValue() != vaList) Fail(u"Invalid property value: a collection item was expected");
        while (!EndOfList()) {
          ReadShortString();
          SkipValue(depth + 1);
        }
        // Ends the item's property list; the increment after the loop then ends the collection.
        ++FPos;
      }
      ++FPos;
      return;
  }
}

}  // namespace zp
