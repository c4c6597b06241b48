// TGiantInt: an unsigned 256-bit integer of four 64-bit words, least significant first, with bit
// operations, shifts, comparisons and wrapping addition and subtraction.
#pragma once

#include <initializer_list>

#include "foundation/base/types.h"

namespace zp {

// Holds a 256-bit value as plain words that callers can copy and read directly. Conversions from
// 64-bit types come in two forms: unsigned values fill the lowest word, signed ones also use the
// top bit. The mixed operators convert their 64-bit operand first and then use the 256-bit form.
// Results that do not fit wrap around without an error.
struct TGiantInt {
  // The zero defaults matter: the shifts return early or leave words unwritten and count on those
  // being 0.
  UInt64 W[4] = {0, 0, 0, 0};

  void Init() { W[0] = W[1] = W[2] = W[3] = 0; }
  static TGiantInt FromUInt64(UInt64 v);
  // The low 63 bits in the lowest word, the sign as bit 255.
  static TGiantInt FromInt64(Int64 v);
  // Bits 63 to 254 are dropped, so only values in FromInt64's layout come back unchanged.
  Int64 ToInt64() const;
  UInt64 ToUInt64() const { return W[0]; }
  explicit operator Int64() const { return ToInt64(); }
  UnicodeString ToHex() const;

  friend TGiantInt operator&(const TGiantInt& a, const TGiantInt& b);
  friend TGiantInt operator|(const TGiantInt& a, const TGiantInt& b);
  friend TGiantInt operator^(const TGiantInt& a, const TGiantInt& b);
  friend TGiantInt operator<<(const TGiantInt& a, Int64 n);
  friend TGiantInt operator>>(const TGiantInt& a, Int64 n);
  friend bool operator==(const TGiantInt& a, const TGiantInt& b);
  friend bool operator<(const TGiantInt& a, const TGiantInt& b);
  // This and the next two are derived from operator<, so the order is defined in one place.
  friend bool operator>(const TGiantInt& a, const TGiantInt& b) { return b < a; }
  friend bool operator<=(const TGiantInt& a, const TGiantInt& b) { return !(b < a); }
  friend bool operator>=(const TGiantInt& a, const TGiantInt& b) { return !(a < b); }
  friend TGiantInt operator+(const TGiantInt& a, const TGiantInt& b);
  friend TGiantInt operator+(const TGiantInt& a, Int64 b) { return a + FromInt64(b); }
  // A plain int argument fits the Int64 and UInt64 overloads equally well and does not compile;
  // cast it to one of them.
  friend TGiantInt operator+(const TGiantInt& a, UInt64 b) { return a + FromUInt64(b); }
  friend TGiantInt operator-(const TGiantInt& a);
  // Adds the negation modulo 2^256, so 3 - 5 gives 2^256 - 2, not a negative value.
  friend TGiantInt operator-(const TGiantInt& a, const TGiantInt& b) { return a + (-b); }
  friend TGiantInt operator-(const TGiantInt& a, Int64 b) { return a - FromInt64(b); }
  friend TGiantInt operator-(const TGiantInt& a, UInt64 b) { return a - FromUInt64(b); }
  // Multiplication and remainder raise ECritical "not implemented"; division "unimplemented".
  friend TGiantInt operator*(const TGiantInt& a, const TGiantInt& b);
  friend TGiantInt operator%(const TGiantInt& a, const TGiantInt& b);
  friend TGiantInt operator/(const TGiantInt& a, const TGiantInt& b);
  TGiantInt Div(const TGiantInt& b) const;
  TGiantInt Mod(const TGiantInt& b) const { return *this % b; }
  // Wraps at the ends: Inc takes all ones to 0, and Dec takes 0 to all ones.
  void Inc() { *this = *this + FromUInt64(1); }
  void Dec() { *this = *this - FromUInt64(1); }
  bool In(std::initializer_list<TGiantInt> values) const;
};

}  // namespace zp
