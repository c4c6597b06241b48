/*
 * Computes on four 64-bit words, passing bits and carries from word to word by hand. Each
 * operation fills a fresh zeroed result and leaves its operands alone. Addition carries the
 * arithmetic: negation is built on it, and subtraction on both, so all three wrap modulo 2^256.
 */
#include "foundation/objects/giant_int.h"

#include "foundation/base/exceptions.h"
#include "foundation/base/sysutils.h"

namespace zp {

TGiantInt TGiantInt::FromUInt64(UInt64 v) {
  TGiantInt r;
  r.W[0] = v;
  return r;
}

// The sign bit moves to bit 255 without sign extension: -1 gives W[0] = 0x7FFFFFFFFFFFFFFF and
// W[3] = 0x8000000000000000, which ToInt64 joins back into -1.
TGiantInt TGiantInt::FromInt64(Int64 v) {
  TGiantInt r;
  const auto u = static_cast<UInt64>(v);
  r.W[0] = u & 0x7FFFFFFFFFFFFFFFull;
  r.W[3] = u & 0x8000000000000000ull;
  return r;
}

Int64 TGiantInt::ToInt64() const {
  return static_cast<Int64>((W[3] & 0x8000000000000000ull) | (W[0] & 0x7FFFFFFFFFFFFFFFull));
}

UnicodeString TGiantInt::ToHex() const {
  UnicodeString s;
  // Each word is asked for at 16 digits, so that zeros inside the number keep their places.
  for (int i = 3; i >= 0; --i) s += IntToHex(static_cast<Int64>(W[i]), 16);
  return s;
}

TGiantInt operator&(const TGiantInt& a, const TGiantInt& b) {
  TGiantInt r;
  for (int i = 0; i < 4; ++i) r.W[i] = a.W[i] & b.W[i];
  return r;
}
TGiantInt operator|(const TGiantInt& a, const TGiantInt& b) {
  TGiantInt r;
  for (int i = 0; i < 4; ++i) r.W[i] = a.W[i] | b.W[i];
  return r;
}
TGiantInt operator^(const TGiantInt& a, const TGiantInt& b) {
  TGiantInt r;
  for (int i = 0; i < 4; ++i) r.W[i] = a.W[i] ^ b.W[i];
  return r;
}

TGiantInt operator<<(const TGiantInt& a, Int64 n) {
  if (n <= 0) return a;
  TGiantInt r;
  if (n >= 256) return r;
  const int words = static_cast<int>(n / 64), bits = static_cast<int>(n % 64);
  for (int i = 3; i >= words; --i) {
    UInt64 v = a.W[i - words] << bits;
    // For n = 68, words is 1 and bits is 4: W[2] takes a.W[1] << 4 and the top 4 bits of a.W[0].
    // The test of bits avoids a shift by 64, which is undefined in C++.
    if (bits && i - words - 1 >= 0) v |= a.W[i - words - 1] >> (64 - bits);
    r.W[i] = v;
  }
  return r;
}

TGiantInt operator>>(const TGiantInt& a, Int64 n) {
  if (n <= 0) return a;
  TGiantInt r;
  if (n >= 256) return r;
  const int words = static_cast<int>(n / 64), bits = static_cast<int>(n % 64);
  for (int i = 0; i + words < 4; ++i) {
    UInt64 v = a.W[i + words] >> bits;
    // The low bits of the next higher word enter at the top; past W[3] zeros come in, as the shift
    // is logical.
    if (bits && i + words + 1 < 4) v |= a.W[i + words + 1] << (64 - bits);
    r.W[i] = v;
  }
  return r;
}

bool operator==(const TGiantInt& a, const TGiantInt& b) {
  for (int i = 0; i < 4; ++i)
    if (a.W[i] != b.W[i]) return false;
  return true;
}

// The highest differing word decides. The order is unsigned, so a value made from a negative Int64
// sorts above those made from non-negative ones.
bool operator<(const TGiantInt& a, const TGiantInt& b) {
  for (int i = 3; i >= 0; --i)
    if (a.W[i] != b.W[i]) return a.W[i] < b.W[i];
  return false;
}

TGiantInt operator+(const TGiantInt& a, const TGiantInt& b) {
  TGiantInt r;
  UInt64 carry = 0;
  for (int i = 0; i < 4; ++i) {
    const UInt64 s = a.W[i] + b.W[i];
    // A wrapped sum is smaller than its operand: all ones plus 1 gives 0 and a carry. At most one
    // of c1 and c2 is set, since a wrapped s is at most 2^64 - 2 and can still take the carry. The
    // carry out of W[3] is dropped.
    const UInt64 c1 = s < a.W[i];
    r.W[i] = s + carry;
    const UInt64 c2 = r.W[i] < s;
    carry = c1 | c2;
  }
  return r;
}

TGiantInt operator-(const TGiantInt& a) {
  TGiantInt r;
  for (int i = 0; i < 4; ++i) r.W[i] = ~a.W[i];
  return r + TGiantInt::FromUInt64(1);
}

TGiantInt operator*(const TGiantInt&, const TGiantInt&) {
  throw ECritical(u"not implemented");
}
TGiantInt operator%(const TGiantInt&, const TGiantInt&) {
  throw ECritical(u"not implemented");
}
TGiantInt operator/(const TGiantInt&, const TGiantInt&) {
  throw ECritical(u"unimplemented");
}
TGiantInt TGiantInt::Div(const TGiantInt&) const {
  throw ECritical(u"unimplemented");
}

bool TGiantInt::In(std::initializer_list<TGiantInt> values) const {
  for (const TGiantInt& v : values)
    if (v == *this) return true;
  return false;
}

}  // namespace zp
