/*
 * Fills and edits packed performance records in place. Text is stored as one byte per character
 * and is widened again on reading, up to the first zero or the end of the field. The two top bits
 * of a node's type byte are busy marks, which storing or adding a value also clears.
 */
#include "foundation/console/perf_records.h"

#include <cstring>

#include "foundation/base/exceptions.h"

namespace zp {

namespace {

// Each character to an 8-bit character (code points above 255 become "?").
char To8Bit(char16_t c) {
  return c < 256 ? static_cast<char>(c) : '?';
}

UnicodeString From8Bit(const char* p, size_t n) {
  UnicodeString s;
  // The cast through unsigned char keeps byte 0xE9 as U+00E9 instead of sign-extending it.
  for (size_t i = 0; i < n && p[i]; ++i) s += static_cast<char16_t>(static_cast<unsigned char>(p[i]));
  return s;
}

}  // namespace

bool IsResourceNodeType(Byte type) {
  return type == 7 || (type >= 10 && type <= 14);
}

void TPerfNode::Init() {
  std::memset(this, 0, sizeof *this);
  ID = -1;
}

void TPerfNode::SetBusyR(bool on) {
  TypeAndFlags = static_cast<Byte>(on ? TypeAndFlags | 0x80 : TypeAndFlags & ~0x80);
}
void TPerfNode::SetBusyW(bool on) {
  TypeAndFlags = static_cast<Byte>(on ? TypeAndFlags | 0x40 : TypeAndFlags & ~0x40);
}

// Clears both busy bits, while IncR and IncW clear only their own: type byte 0xC7 becomes 0x07
// here, but 0x47 after IncR.
void TPerfNode::SetR(Int64 value) {
  R = value;
  TypeAndFlags &= 0x3F;
}

void TPerfNode::SetW(Int64 value) {
  W = value;
  TypeAndFlags &= 0x3F;
}

void TPerfNode::IncR(Int64 delta) {
  // Added as unsigned, so that an overflow wraps round instead of being undefined behaviour.
  R = static_cast<Int64>(static_cast<UInt64>(R) + static_cast<UInt64>(delta));
  SetBusyR(false);
}

void TPerfNode::IncW(Int64 delta) {
  W = static_cast<Int64>(static_cast<UInt64>(W) + static_cast<UInt64>(delta));
  SetBusyW(false);
}

void TPerfDescriptor::Init() {
  std::memset(this, 0, sizeof *this);
  ID1 = ID2 = ID3 = -1;
}

void TPerfDescriptor::SetDesc(UnicodeStringView text) {
  const size_t n = std::min<size_t>(text.size(), 64);
  for (size_t i = 0; i < n; ++i) Desc[i] = To8Bit(text[i]);
  Desc[n] = 0;
}

UnicodeString TPerfDescriptor::GetDesc() const {
  return From8Bit(Desc, sizeof Desc);
}

void TPerfMessageHeader::Init() {
  std::memset(this, 0, sizeof *this);
}

void TPerfMessageHeader::SetComputerName(UnicodeStringView name) {
  // The name and its terminating zero, at most 16 bytes; bytes past the copy keep their content.
  const size_t n = std::min<size_t>(name.size() + 1, 16);
  // A name of 16 or more characters leaves no zero in the field; reading still ends, because
  // From8Bit stops at 16.
  for (size_t i = 0; i < n; ++i) ComputerName[i] = i < name.size() ? To8Bit(name[i]) : 0;
}

UnicodeString TPerfMessageHeader::GetComputerName() const {
  return From8Bit(ComputerName, sizeof ComputerName);
}

void TPerfHandle::SetID(NativeInt id) {
  if (!ID) throw ECritical(u"cannot set id of nil node");
  *ID = static_cast<SmallInt>(id);
  if (ID2) *ID2 = static_cast<SmallInt>(id);
}

}  // namespace zp
