// Performance nodes and messages: packed records whose layout is fixed byte for byte (fields back to
// back, little-endian).
#pragma once

#include "foundation/base/types.h"

namespace zp {

// Node types 7 and 10 to 14 are resource nodes.
bool IsResourceNodeType(Byte type);

#pragma pack(push, 1)

struct TPerfNode {
  SmallInt ID;
  Byte TypeAndFlags;  // bits 0-5 type, bit 6 busy-write, bit 7 busy-read
  Int64 R;
  Int64 W;

  void Init();
  Byte GetType() const { return TypeAndFlags & 0x3F; }
  void SetType(Byte type) { TypeAndFlags = static_cast<Byte>((TypeAndFlags & 0xC0) | (type & 0x3F)); }
  bool GetBusyR() const { return (TypeAndFlags & 0x80) != 0; }
  bool GetBusyW() const { return (TypeAndFlags & 0x40) != 0; }
  void SetBusyR(bool on);
  void SetBusyW(bool on);
  void SetR(Int64 value);
  void SetW(Int64 value);
  void IncR(Int64 delta);
  void IncW(Int64 delta);
  Double Percent() const { return W == 0 ? 0.0 : static_cast<Double>(R) / static_cast<Double>(W); }
};

struct TPerfDescriptor {
  SmallInt ID1, ID2, ID3;
  char Desc[65];

  void Init();
  void SetDesc(UnicodeStringView text);
  UnicodeString GetDesc() const;
};

struct TPerfMessageHeader {
  Byte Lead;
  char ComputerName[16];

  void Init();
  void SetComputerName(UnicodeStringView name);
  UnicodeString GetComputerName() const;
};

#pragma pack(pop)

static_assert(sizeof(TPerfNode) == 19);
static_assert(sizeof(TPerfDescriptor) == 71);
static_assert(sizeof(TPerfMessageHeader) == 17);

// Points at a node's identifier, with a second copy kept equal to it.
struct TPerfHandle {
  SmallInt* ID = nullptr;
  SmallInt* ID2 = nullptr;

  NativeInt GetID() const { return ID ? *ID : -1; }
  // Raises ECritical "cannot set id of nil node" when the first pointer is nil.
  void SetID(NativeInt id);
};

}  // namespace zp
