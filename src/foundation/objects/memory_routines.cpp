/*
 * Raw-memory helpers that copy, combine, mask, encode, print, compare and checksum plain byte
 * blocks passed as pointer and length. Most are independent of each other and lean on a few shared
 * pieces: the unaligned 64-bit Load64 and Store64, the overlap test of the two directional copies,
 * the packed-mask bit lookup and MoveMem32. Lengths come from the caller and only PMM checks them
 * against the surrounding buffers. The one state kept between calls is a random generator per
 * thread. Blocks returned as void* come from the C heap and belong to the caller, who releases
 * them with FreeMem.
 */
#include "foundation/objects/memory_routines.h"

#include <cstdlib>
#include <cstring>
#include <random>

#include "foundation/base/exceptions.h"
#include "foundation/base/sysutils.h"

namespace zp {

namespace {

using U8 = unsigned char;

// Seeded on a thread's first use and not shared between threads, so callers need no lock and
// sequences differ from run to run.
std::mt19937_64& Rng() {
  thread_local std::mt19937_64 gen{std::random_device{}()};
  return gen;
}

// Going through memcpy allows any address: a cast to UInt64* would need alignment and break the
// aliasing rules. The value has the host's byte order.
UInt64 Load64(const U8* p) {
  UInt64 v;
  std::memcpy(&v, p, 8);
  return v;
}
void Store64(U8* p, UInt64 v) {
  std::memcpy(p, &v, 8);
}

UInt64 Addr(const void* p) {
  return static_cast<UInt64>(reinterpret_cast<std::uintptr_t>(p));
}

// Treats both blocks as half-open ranges, so touching blocks do not overlap: 100 and 108 with
// count 8 fail on 108 < 108.
bool Overlap(const void* d, const void* s, Int64 count) {
  const UInt64 a = Addr(d), b = Addr(s), n = static_cast<UInt64>(count);
  return a < b + n && b < a + n;
}

}  // namespace

// The count test matters because a negative count cast to size_t would become a huge length.
void FillMem(void* buffer, LongInt count, Byte value) {
  if (count > 0) std::memset(buffer, value, static_cast<size_t>(count));
}

void ZeroMemory(void* buffer, Int64 count) {
  FillMem(buffer, static_cast<LongInt>(count), 0);
}

// At least one byte is requested, so a null result means that the allocation failed and not that
// the count was zero.
void* GetZeroMemory(Int64 count) {
  return std::calloc(static_cast<size_t>(count > 0 ? count : 1), 1);
}

void FreeMem(void* block) {
  std::free(block);
}

void FillMemRandom(void* buffer, LongInt count) {
  auto* p = static_cast<U8*>(buffer);
  std::uniform_int_distribution<int> d(0, 254);
  for (LongInt i = 0; i < count; ++i) p[i] = static_cast<U8>(d(Rng()));
}

// The pattern restarts after 255: byte 256 gets 0 again.
void FillMemInc(void* buffer, LongInt count) {
  auto* p = static_cast<U8*>(buffer);
  for (LongInt i = 0; i < count; ++i) p[i] = static_cast<U8>(i);
}

// Overlapping blocks are fine, as memmove behaves as if it copied through a buffer. With a count
// of zero or less the pointers are not touched, which lets ConcatinateMemory pass null for an
// absent block.
void MoveMem32(void* destination, const void* source, Int64 count) {
  if (count > 0) std::memmove(destination, source, static_cast<size_t>(count));
}

// Unlike MoveMem32, this does not preserve the source when the destination lies above it within
// the same range: bytes already written are read again. With destination = source + 8 and count
// 24, the first eight source bytes are repeated three times.
void MoveMem_Up(void* destination, const void* source, Int64 count) {
  if (count <= 0) return;
  // Where the ascending copy cannot read a byte it has already written, its result is memmove's.
  if (Addr(destination) <= Addr(source) || !Overlap(destination, source, count)) {
    std::memmove(destination, source, static_cast<size_t>(count));
    return;
  }
  // Destination above an overlapping source: the ascending copy, step by step, with its own word sizes.
  U8* d = static_cast<U8*>(destination);
  const U8* s = static_cast<const U8*>(source);
  Int64 n = count;
  // The destination is above the source here, so the unsigned difference wraps: a gap of 3 gives
  // 2^64 - 3 and the wide steps run even for small gaps. With a gap below 8 the result depends on
  // the step widths, so changing them changes the output.
  if (Addr(s) - Addr(d) >= 8) {
    // Byte steps until the source, not the destination, is on an 8-byte boundary.
    while (n > 0 && (Addr(s) & 7) != 0) {
      *d++ = *s++;
      --n;
    }
    while (n >= 8) {
      Store64(d, Load64(s));
      d += 8;
      s += 8;
      n -= 8;
    }
    // Strictly more than 4, so a rest of 7 goes as 4 + 2 + 1, while a rest of exactly 4 goes as 2
    // + 1 + 1.
    if (n > 4) {
      LongWord v;
      std::memcpy(&v, s, 4);
      std::memcpy(d, &v, 4);
      d += 4;
      s += 4;
      n -= 4;
    }
    if (n > 1) {
      Word v;
      std::memcpy(&v, s, 2);
      std::memcpy(d, &v, 2);
      d += 2;
      s += 2;
      n -= 2;
    }
  }
  while (n > 0) {
    *d++ = *s++;
    --n;
  }
}

// Mirror image of MoveMem_Up: only a destination below an overlapping source takes the descending
// path, where bytes written at the upper end may be read again further down.
void MoveMem_Down(void* destination, const void* source, Int64 count) {
  if (count <= 0) return;
  if (Addr(destination) >= Addr(source) || !Overlap(destination, source, count)) {
    std::memmove(destination, source, static_cast<size_t>(count));
    return;
  }
  // Destination below an overlapping source: the descending copy, step by step.
  U8* d = static_cast<U8*>(destination) + count;
  // Both pointers start one past the end, which is why the loops below step back before they copy.
  const U8* s = static_cast<const U8*>(source) + count;
  Int64 n = count;
  // Wraps as in MoveMem_Up, this time because the destination is the lower address. For 20 bytes,
  // two words go first from the top, then the lowest four bytes singly.
  if (Addr(d) - Addr(s) > 7) {
    while (n > 7) {
      d -= 8;
      s -= 8;
      Store64(d, Load64(s));
      n -= 8;
    }
  }
  while (n > 0) {
    *--d = *--s;
    --n;
  }
}

// Running it twice with the same source restores the destination, provided the two blocks do not
// overlap. Whole words go first, then up to seven single bytes.
void MoveMem32XOR(void* destination, const void* source, Int64 count) {
  U8* d = static_cast<U8*>(destination);
  const U8* s = static_cast<const U8*>(source);
  Int64 i = 0;
  for (; i + 8 <= count; i += 8) Store64(d + i, Load64(d + i) ^ Load64(s + i));
  for (; i < count; ++i) d[i] ^= s[i];
}

// A set mask bit keeps the destination bit, a clear one takes the source bit: source AB,
// destination CD and mask 0F give AD.
void MoveMem32WithMask(void* destination, const void* source, const void* mask, LongInt count) {
  U8* d = static_cast<U8*>(destination);
  const U8 *s = static_cast<const U8*>(source), *m = static_cast<const U8*>(mask);
  for (LongInt i = 0; i < count; ++i) d[i] = static_cast<U8>((s[i] & ~m[i]) | (d[i] & m[i]));
}

// Opposite sense to MoveMem32WithMask: set bits take the source, so source AB, destination CD and
// mask 0F give CB.
void MoveMem32WithMask_NOT(void* destination, const void* source, const void* mask, LongInt count) {
  U8* d = static_cast<U8*>(destination);
  const U8 *s = static_cast<const U8*>(source), *m = static_cast<const U8*>(mask);
  for (LongInt i = 0; i < count; ++i) d[i] = static_cast<U8>((d[i] & ~m[i]) | (s[i] & m[i]));
}

namespace {

// Stream bit that data byte k of count uses.
bool PackedMaskBit(const U8* mask, LongInt bitOffset, LongInt count, LongInt k) {
  // The shift depends on count as well as on bitOffset. With offset 3, count 8 gives 0 + 3 = 3,
  // whereas count 10 gives 6 + 5 = 11.
  const Int64 b =
      8 * ((static_cast<Int64>(count) + 7) / 8) - count + ((static_cast<Int64>(bitOffset) + count) % 8);
  // Bits are numbered from the least significant end of each mask byte, so bit 11 is bit 3 of mask
  // byte 1.
  const Int64 j = k + b;
  return (mask[j / 8] >> (j % 8)) & 1;
}

}  // namespace

// One mask bit governs a whole data byte here: a clear bit copies it, a set bit leaves the
// destination byte as it was.
void MoveMem32WithMaskPacked(void* destination, const void* source, const void* maskBits, LongInt bitOffset,
                             LongInt count) {
  U8* d = static_cast<U8*>(destination);
  const U8 *s = static_cast<const U8*>(source), *m = static_cast<const U8*>(maskBits);
  for (LongInt k = count - 1; k >= 0; --k)
    if (!PackedMaskBit(m, bitOffset, count, k)) d[k] = s[k];
}

void MoveMem32WithMaskPacked_NOT(void* destination, const void* source, const void* maskBits,
                                 LongInt bitOffset, LongInt count) {
  U8* d = static_cast<U8*>(destination);
  const U8 *s = static_cast<const U8*>(source), *m = static_cast<const U8*>(maskBits);
  for (LongInt k = count - 1; k >= 0; --k)
    if (PackedMaskBit(m, bitOffset, count, k)) d[k] = s[k];
}

// Each destination byte is written: a set bit picks sourceB, a clear one sourceA.
void MoveMem32WithMaskPacked_DualSource(void* destination, const void* sourceA, const void* sourceB,
                                        const void* maskBits, LongInt bitOffset, LongInt count) {
  U8* d = static_cast<U8*>(destination);
  const U8 *a = static_cast<const U8*>(sourceA), *b = static_cast<const U8*>(sourceB);
  const U8* m = static_cast<const U8*>(maskBits);
  for (LongInt k = count - 1; k >= 0; --k) d[k] = PackedMaskBit(m, bitOffset, count, k) ? b[k] : a[k];
}

// A move that first proves both ranges lie inside their buckets; a failed check throws before a
// byte is written. Bucket ends are exclusive: in a bucket at 1000 of size 100, writing 10 bytes at
// 1090 passes and 11 bytes raise error #5.
void PMM(void* destination, const void* source, Int64 count, const void* sourceBucket, Int64 sourceBucketSize,
         const void* destinationBucket, Int64 destinationBucketSize) {
  const UInt64 dst = Addr(destination), src = Addr(source), n = static_cast<UInt64>(count);
  const UInt64 sb = Addr(sourceBucket), sbs = static_cast<UInt64>(sourceBucketSize);
  const UInt64 db = Addr(destinationBucket), dbs = static_cast<UInt64>(destinationBucketSize);
  const UInt64 args[7] = {dst, src, n, sb, sbs, db, dbs};
  // kinds holds one letter per entry of args, in the same order: H prints 16 hex digits, anything
  // else decimal. A shorter string would be read past its end.
  auto fail = [&](const char16_t* text, const char* kinds) {
    UnicodeString m = text;
    for (int i = 0; i < 7; ++i) {
      if (i > 0) m += i == 4 ? u"  " : u" ";
      m +=
          kinds[i] == 'H' ? IntToHex(static_cast<Int64>(args[i]), 16) : IntToStr(static_cast<Int64>(args[i]));
    }
    throw ECritical(m);
  };
  if (sb + sbs < src) fail(u"memory range check error #1 source is not in source bucket!", "HHDHDHD");
  if (src < sb) fail(u"memory range check error #2 source is before source bucket!", "HDHDHDH");
  if (db + dbs < dst) fail(u"memory range check error #3 dst is not in dst bucket!", "DHDHDHD");
  if (dst < db) fail(u"memory range check error #4 dst is before dst bucket!", "HDHDHDH");
  if (db + dbs < dst + n) fail(u"memory range check error #5 write past end!", "DHDHDHD");
  if (sb + sbs < src + n) fail(u"memory range check error #6 read past end!", "HDHDHDH");
  MoveMem32(destination, source, count);
}

// Edits a private copy and moves it over at the end, so result and source may be the same array.
void ByteReplace(TBytes& result, const TBytes& source, Byte find, Byte replacement) {
  TBytes r(source);
  for (Byte& b : r)
    if (b == find) b = replacement;
  result = std::move(r);
}

// Builds the output apart from the input, so here too result may be source. The reserve covers the
// case where nothing is dropped.
void ByteRemove(TBytes& result, const TBytes& source, Byte drop) {
  TBytes r;
  r.reserve(source.size());
  for (Byte b : source)
    if (b != drop) r.push_back(b);
  result = std::move(r);
}

// A null block counts as empty whatever its length says. Both inputs stay with the caller, and
// even an empty result is a real block to be freed.
void* ConcatinateMemory(const void* blockA, Int64 countA, const void* blockB, Int64 countB) {
  if (!blockA) countA = 0;
  if (!blockB) countB = 0;
  void* r = std::malloc(static_cast<size_t>(countA + countB > 0 ? countA + countB : 1));
  if (!r)
    throw Exception(u"out of memory trying to allocate " + IntToStr(countA) + u"+" + IntToStr(countB) +
                    u" bytes of data.");
  MoveMem32(r, blockA, countA);
  MoveMem32(static_cast<U8*>(r) + countA, blockB, countB);
  return r;
}

// Takes over both blocks, which must come from the C heap. If one is null the other is returned as
// it is, without a copy. Otherwise blockA may have moved, so only the returned pointer may be used
// afterwards.
void* ConcatinateMemory_AndFree(void* blockA, Int64 countA, void* blockB, Int64 countB) {
  if (!blockB) return blockA;
  if (!blockA) return blockB;
  void* r = std::realloc(blockA, static_cast<size_t>(countA + countB > 0 ? countA + countB : 1));
  if (!r) {
    std::free(blockB);
    throw Exception(u"out of memory trying to reallocate " + IntToStr(countA) + u"+" + IntToStr(countB) +
                    u" bytes of data.");
  }
  MoveMem32(static_cast<U8*>(r) + countA, blockB, countB);
  std::free(blockB);
  return r;
}

// The key repeats along the buffer and starts again at its first byte on each call. Data handled
// in pieces therefore matches a single pass only if each piece but the last is a multiple of
// keyLength. An empty key is refused because the modulo would divide by zero.
void XorEncrypt(void* buffer, Int64 count, const void* key, Int64 keyLength) {
  if (keyLength <= 0) throw ECritical(u"XorEncrypt needs a key of at least one byte");
  U8* p = static_cast<U8*>(buffer);
  const U8* k = static_cast<const U8*>(key);
  for (Int64 i = 0; i < count; ++i) p[i] ^= k[i % keyLength];
}

// XOR undoes itself, so the same pass with the same key restores the data.
void XorDecrypt(void* buffer, Int64 count, const void* key, Int64 keyLength) {
  XorEncrypt(buffer, count, key, keyLength);
}

void AllocateATS(TAlignedTempSpace& space) {
  if (space.Size == 0) throw ECritical(u"temp space size is 0!");
  // aligned_alloc wants a size that is a multiple of the alignment, hence the rounding: 100
  // becomes 128. Block is overwritten, so an earlier allocation has to be released first.
  space.Block = std::aligned_alloc(64, static_cast<size_t>((space.Size + 63) / 64 * 64));
  if (!space.Block) throw EOutOfMemory(u"Out of memory");
}

void UnallocateATS(TAlignedTempSpace& space) {
  std::free(space.Block);
}

// The bit number is taken modulo 64: 64 addresses bit 0 and -1 addresses bit 63.
void BitSet64(UInt64& value, LongInt bit, bool on) {
  const UInt64 m = 1ull << (static_cast<unsigned>(bit) % 64);
  value = on ? (value | m) : (value & ~m);
}

bool BitGet64(UInt64 value, LongInt bit) {
  return (value >> (static_cast<unsigned>(bit) % 64)) & 1;
}

void BitSet(Byte* address, LongInt bit, bool on) {
  const unsigned b = static_cast<unsigned>(bit) % 32;
  // After the modulo by 32, bits 8 to 31 fall outside the byte and are ignored, while 33 wraps to
  // bit 1. BitGet reads the same numbers as false.
  if (b > 7) return;
  *address = on ? static_cast<Byte>(*address | (1u << b)) : static_cast<Byte>(*address & ~(1u << b));
}

bool BitGet(const Byte* address, LongInt bit) {
  const unsigned b = static_cast<unsigned>(bit) % 32;
  return b <= 7 && ((*address >> b) & 1);
}

// Replaces width bits starting at shift and drops excess bits of value. Writing 5 with shift 2 and
// width 3 into FF uses mask 1C and gives F7, from which MaskGet reads 5 again. width must stay
// below 64, or the shift is undefined.
void MaskSet(Byte* address, LongInt shift, LongInt width, NativeInt value) {
  const UInt64 m = ((1ull << width) - 1) << shift;
  *address = static_cast<Byte>((*address & ~m) | ((static_cast<UInt64>(value) << shift) & m));
}

NativeInt MaskGet(const Byte* address, LongInt shift, LongInt width) {
  return static_cast<NativeInt>((*address >> shift) & ((1ull << width) - 1));
}

// Zero needs its own answer, -1, since the builtin is undefined for it; the 64-bit versions and
// LowOrderBit do the same.
LongInt HighOrderBit(LongWord value) {
  return value ? 31 - __builtin_clz(value) : -1;
}
Int64 HighOrderBit(UInt64 value) {
  return value ? 63 - __builtin_clzll(value) : -1;
}

// Word 3 is the most significant: if only word 1 is set, to 1, the result is 64.
Int64 HighOrderBit(const TGiantInt& value) {
  for (int w = 3; w >= 0; --w)
    if (value.W[w]) return 64 * w + HighOrderBit(value.W[w]);
  return -1;
}

Int64 LowOrderBit(UInt64 value) {
  return value ? __builtin_ctzll(value) : -1;
}
Int64 CountSetBits(UInt64 value) {
  return __builtin_popcountll(value);
}

// Rounds down to a power of two: 100 gives 64 and 64 stays 64. Values below 1 give 0.
Int64 NearPower2(Int64 value) {
  if (value < 1) return 0;
  return static_cast<Int64>(1ull << HighOrderBit(static_cast<UInt64>(value)));
}

Int64 GetPaddedSize(Int64 size, Int64 padding) {
  if (size == 0) return 0;
  if (padding == 0) throw EDivByZero(u"Division by zero");
  // Subtracting 1 first keeps exact multiples unchanged: with padding 8, size 10 gives 16 and size
  // 16 stays 16.
  return ((size - 1) / padding + 1) * padding;
}

UInt64 StrideLength(const void* a, const void* b) {
  const UInt64 x = Addr(a), y = Addr(b);
  return x > y ? x - y : y - x;
}

// Room to reserve, not the exact number of units: 7 bytes need 8 units but 9 are asked for.
// Convert8BitsTo7Bits leaves the spare one unwritten.
Int64 Get7BitEncodedBufferLength(Int64 n) {
  return n * 8 / 7 + 1;
}
Int64 Get7BitEncodedBuffer8BitLength(Int64 m) {
  return m * 7 / 8;
}
Int64 Get8BitEncodedBufferLength(Int64 m) {
  return m * 7 / 8;
}

// Regroups the bit stream into units of seven bits with the top bit clear, padding the last with
// zeros: FF becomes 7F 40. It cannot work in place, because a unit written early would destroy
// source bits still to be read.
bool Convert8BitsTo7Bits(const void* source, Int64 n, void* destination, Int64 destinationSize) {
  if (destinationSize < Get7BitEncodedBufferLength(n)) return false;
  const U8* s = static_cast<const U8*>(source);
  U8* d = static_cast<U8*>(destination);
  const Int64 bits = n * 8, units = (bits + 6) / 7;
  for (Int64 u = 0; u < units; ++u) {
    U8 v = 0;
    for (int k = 0; k < 7; ++k) {
      const Int64 j = u * 7 + k;  // source bit, most significant first
      const int bit = j < bits ? (s[j / 8] >> (7 - j % 8)) & 1 : 0;
      v = static_cast<U8>(v | (bit << (6 - k)));
    }
    d[u] = v;
  }
  return true;
}

// Returns the number of bytes written, and the destination must have room for them. Leftover
// padding bits are dropped: 7F 40 holds 14 bits, so one byte, FF, comes back.
Int64 Convert7BitsTo8Bits(const void* source, void* destination, Int64 m) {
  const U8* s = static_cast<const U8*>(source);
  U8* d = static_cast<U8*>(destination);
  const Int64 outLen = Get7BitEncodedBuffer8BitLength(m);
  // Needed because the loop only sets bits and never clears any; it would also wipe a source
  // sharing this memory.
  std::memset(d, 0, static_cast<size_t>(outLen));
  for (Int64 j = 0; j < outLen * 8; ++j) {
    const int bit = (s[j / 7] >> (6 - j % 7)) & 1;
    if (bit) d[j / 8] = static_cast<U8>(d[j / 8] | (1 << (7 - j % 8)));
  }
  return outLen;
}

// Each byte ends with a space, the last included: 0A FF gives "0A FF ". HexToMemory reads this
// form back.
UnicodeString MemoryToHex(const void* block, Int64 count) {
  static const char16_t kHex[] = u"0123456789ABCDEF";
  const U8* p = static_cast<const U8*>(block);
  UnicodeString s;
  s.reserve(static_cast<size_t>(count > 0 ? count * 3 : 0));
  for (Int64 i = 0; i < count; ++i) {
    s += kHex[p[i] >> 4];
    s += kHex[p[i] & 15];
    s += u' ';
  }
  return s;
}

UnicodeString MemoryToHexAndASCII(const void* block, LongInt count) {
  static const char16_t kHex[] = u"0123456789ABCDEF";
  const U8* p = static_cast<const U8*>(block);
  UnicodeString s;
  for (LongInt i = 0; i < count; ++i) {
    s += kHex[p[i] >> 4];
    s += kHex[p[i] & 15];
    s += u'(';
    // Codes up to 32 print as a space so control characters cannot break the line; higher ones,
    // above 127 too, become the character with that code.
    s += p[i] <= 32 ? u' ' : static_cast<char16_t>(p[i]);
    s += u") ";
  }
  return s;
}

UnicodeString MemoryDebugString(const void* block, Int64 count) {
  return MemoryToHexAndASCII(block, static_cast<LongInt>(count));
}

Byte HexDigitToValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return static_cast<Byte>(c - u'0');
  if (c >= u'A' && c <= u'F') return static_cast<Byte>(c - u'A' + 10);
  if (c >= u'a' && c <= u'f') return static_cast<Byte>(c - u'a' + 10);
  throw ECritical(u"invalid hex digit " + UnicodeString(1, c));
}

// Characters that are not hex digits are skipped, so separators are free. A prefix is not: "0x1F"
// leaves the three digits 0, 1 and F and throws.
TBytes HexToMemory(UnicodeStringView text) {
  std::vector<Byte> digits;
  for (char16_t c : text)
    if ((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f'))
      digits.push_back(HexDigitToValue(c));
  if (digits.size() % 2) throw ECritical(u"HexToMemory requires even number of digits for input");
  TBytes r(digits.size() / 2);
  for (size_t i = 0; i < r.size(); ++i) r[i] = static_cast<Byte>(digits[2 * i] << 4 | digits[2 * i + 1]);
  return r;
}

// Overwrites sum instead of adding to it, and the order of the bytes makes no difference.
void CalculateChecksum(const void* block, Int64 count, UInt64& sum) {
  const U8* p = static_cast<const U8*>(block);
  UInt64 s = 0;
  for (Int64 i = 0; i < count; ++i) s += p[i];
  sum = s;
}

void CalculateChecksum(const void* block, Int64 count, UInt64& sum, UInt64& xorValue) {
  CalculateChecksum(block, count, sum);
  const U8* p = static_cast<const U8*>(block);
  UInt64 x = 0;
  // Only whole 8-byte words enter the XOR: of 20 bytes, the last four count in sum alone.
  for (Int64 i = 0; i + 8 <= count; i += 8) x ^= Load64(p + i);
  xorValue = x;
}

// Weights data by its index, so reordering bytes can change the result, unlike in
// CalculateChecksum. Bytes 1, 2, 3 give sum 0 + 2 + 6 = 8 and x = 0 ^ 2 ^ 6 = 4.
TChecksumResult CalculateChecksum2020(const void* block, Int64 count) {
  const U8* p = static_cast<const U8*>(block);
  UInt64 sum = 0, x = 0;
  for (Int64 i = 0; i < count; ++i) {
    const auto ui = static_cast<UInt64>(i);
    // While at least eight bytes remain, x takes one word at each multiple of 8. The last seven
    // positions enter it byte by byte, even where a word has covered them already.
    if (count - i >= 8) {
      if (i % 8 == 0) x ^= ui * Load64(p + i);
    } else {
      x ^= ui * p[i];
    }
    sum += ui * p[i];
  }
  return TChecksumResult{sum, x};
}

UnicodeString ToStringChecksumResult(const TChecksumResult& r) {
  return IntToHex(static_cast<Int64>(r.Sum), 16) + IntToHex(static_cast<Int64>(r.Xor), 16);
}

UnicodeString GetCheckSumHashString(const void* block, Int64 count) {
  return ToStringChecksumResult(CalculateChecksum2020(block, count));
}

// Hashes the UTF-16 units low byte first, so "A" is hashed as the bytes 41 00.
UnicodeString GetCheckSumHashString(UnicodeStringView text) {
  std::vector<U8> bytes(text.size() * 2);
  for (size_t i = 0; i < text.size(); ++i) {
    bytes[2 * i] = static_cast<U8>(text[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<U8>(text[i] >> 8);
  }
  return GetCheckSumHashString(bytes.data(), static_cast<Int64>(bytes.size()));
}

void GetChecksumForString(UnicodeStringView) {
  throw ECritical(u"deprecated, use other functions");
}
void GetChecksumForVariant() {
  throw ECritical(u"deprecated, use other functions");
}

bool CompareMemEx(const void* a, const void* b, Int64 count, Int64& firstDifference,
                  Int64& differenceLength) {
  const U8 *x = static_cast<const U8*>(a), *y = static_cast<const U8*>(b);
  Int64 i = 0;
  while (i < count && x[i] == y[i]) ++i;
  // Equal blocks leave both output parameters unwritten, so callers must look at the result first.
  if (i >= count) return true;
  firstDifference = i;
  Int64 j = i + 1;
  while (j < count && x[j] != y[j]) ++j;
  differenceLength = j < count ? j - i + 1 : count - i;
  return false;
}

// Gives the offset of the first match or -1. An empty pattern matches at 0, even in an empty
// block.
Int64 FindInMemory(const void* pattern, Int64 patternLength, const void* block, Int64 blockLength) {
  if (patternLength <= 0) return 0;
  if (patternLength > blockLength) return -1;
  const void* hit =
      memmem(block, static_cast<size_t>(blockLength), pattern, static_cast<size_t>(patternLength));
  return hit ? static_cast<Int64>(static_cast<const U8*>(hit) - static_cast<const U8*>(block)) : -1;
}

bool IsAllZeros(const void* block, Int64 count) {
  return !MemoryIsNonZero(block, count);
}

// An empty block has no non-zero byte, so this returns false and IsAllZeros returns true.
bool MemoryIsNonZero(const void* block, Int64 count) {
  const U8* p = static_cast<const U8*>(block);
  Int64 i = 0;
  for (; i + 8 <= count; i += 8)
    if (Load64(p + i)) return true;
  for (; i < count; ++i)
    if (p[i]) return true;
  return false;
}

std::vector<Int64> RandomOrder(Int64 n) {
  std::vector<Int64> r(static_cast<size_t>(n > 0 ? n : 0));
  for (Int64 i = 0; i < n; ++i) r[static_cast<size_t>(i)] = i;
  // Returns before the distribution is built, since its upper bound n - 1 must not be below 0.
  if (n <= 0) return r;
  std::uniform_int_distribution<Int64> d(0, n - 1);
  // Swapping entries of 0 to n - 1 keeps each number present exactly once, whichever indexes are
  // drawn; drawing the same index twice changes nothing.
  for (Int64 k = 0; k < n; ++k) std::swap(r[static_cast<size_t>(d(Rng()))], r[static_cast<size_t>(d(Rng()))]);
  return r;
}

}  // namespace zp
