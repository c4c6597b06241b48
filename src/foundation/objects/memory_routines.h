// Byte-level routines on caller-owned buffers: filling, copying (plain, in a chosen direction, under a
// byte or bit mask, bounds-checked), XOR mixing, bits and bit fields, 7-bit packing, joining blocks,
// hexadecimal dumps and their reverse, checksums, comparing and searching blocks.
#pragma once

#include <vector>

#include "foundation/base/exceptions.h"
#include "foundation/objects/giant_int.h"
#include "foundation/base/types.h"

namespace zp {

ZP_EXCEPTION(EDivByZero, Exception);

struct TChecksumResult {
  UInt64 Sum = 0;  // weighted sum
  UInt64 Xor = 0;  // weighted XOR
  friend bool operator==(const TChecksumResult&, const TChecksumResult&) = default;
};

struct TAlignedTempSpace {
  void* Block = nullptr;
  Int64 Size = 0;
};

void FillMem(void* buffer, LongInt count, Byte value);
void ZeroMemory(void* buffer, Int64 count);
// A new zeroed block; release it with FreeMem.
void* GetZeroMemory(Int64 count);
// Releases blocks made by GetZeroMemory and the two joins.
void FreeMem(void* block);
// Every byte a random value from 0 to 254.
void FillMemRandom(void* buffer, LongInt count);
void FillMemInc(void* buffer, LongInt count);

void MoveMem32(void* destination, const void* source, Int64 count);
// Ascending copy: safe for overlapping blocks when the destination lies below the source.
void MoveMem_Up(void* destination, const void* source, Int64 count);
// Descending copy: safe for overlapping blocks when the destination lies above the source.
void MoveMem_Down(void* destination, const void* source, Int64 count);
void MoveMem32XOR(void* destination, const void* source, Int64 count);
void MoveMem32WithMask(void* destination, const void* source, const void* mask, LongInt count);
void MoveMem32WithMask_NOT(void* destination, const void* source, const void* mask, LongInt count);
void MoveMem32WithMaskPacked(void* destination, const void* source, const void* maskBits, LongInt bitOffset,
                             LongInt count);
void MoveMem32WithMaskPacked_NOT(void* destination, const void* source, const void* maskBits,
                                 LongInt bitOffset, LongInt count);
void MoveMem32WithMaskPacked_DualSource(void* destination, const void* sourceA, const void* sourceB,
                                        const void* maskBits, LongInt bitOffset, LongInt count);
// MoveMem32 after checking that both ranges lie inside their buckets (ECritical otherwise).
void PMM(void* destination, const void* source, Int64 count, const void* sourceBucket, Int64 sourceBucketSize,
         const void* destinationBucket, Int64 destinationBucketSize);
void ByteReplace(TBytes& result, const TBytes& source, Byte find, Byte replacement);
void ByteRemove(TBytes& result, const TBytes& source, Byte drop);
void* ConcatinateMemory(const void* blockA, Int64 countA, const void* blockB, Int64 countB);
void* ConcatinateMemory_AndFree(void* blockA, Int64 countA, void* blockB, Int64 countB);
void XorEncrypt(void* buffer, Int64 count, const void* key, Int64 keyLength);
void XorDecrypt(void* buffer, Int64 count, const void* key, Int64 keyLength);
void AllocateATS(TAlignedTempSpace& space);
void UnallocateATS(TAlignedTempSpace& space);

void BitSet64(UInt64& value, LongInt bit, bool on);
bool BitGet64(UInt64 value, LongInt bit);
void BitSet(Byte* address, LongInt bit, bool on);
bool BitGet(const Byte* address, LongInt bit);
void MaskSet(Byte* address, LongInt shift, LongInt width, NativeInt value);
NativeInt MaskGet(const Byte* address, LongInt shift, LongInt width);
LongInt HighOrderBit(LongWord value);
Int64 HighOrderBit(UInt64 value);
Int64 HighOrderBit(const TGiantInt& value);
Int64 LowOrderBit(UInt64 value);
Int64 CountSetBits(UInt64 value);
// The largest power of two not above the value; 0 for values below 1.
Int64 NearPower2(Int64 value);
// EDivByZero for a padding of 0.
Int64 GetPaddedSize(Int64 size, Int64 padding);
UInt64 StrideLength(const void* a, const void* b);

Int64 Get7BitEncodedBufferLength(Int64 n);
Int64 Get7BitEncodedBuffer8BitLength(Int64 m);
Int64 Get8BitEncodedBufferLength(Int64 m);
bool Convert8BitsTo7Bits(const void* source, Int64 n, void* destination, Int64 destinationSize);
Int64 Convert7BitsTo8Bits(const void* source, void* destination, Int64 m);

UnicodeString MemoryToHex(const void* block, Int64 count);
UnicodeString MemoryToHexAndASCII(const void* block, LongInt count);
UnicodeString MemoryDebugString(const void* block, Int64 count);
Byte HexDigitToValue(char16_t c);
TBytes HexToMemory(UnicodeStringView text);

void CalculateChecksum(const void* block, Int64 count, UInt64& sum);
void CalculateChecksum(const void* block, Int64 count, UInt64& sum, UInt64& xorValue);
TChecksumResult CalculateChecksum2020(const void* block, Int64 count);
UnicodeString ToStringChecksumResult(const TChecksumResult& r);
UnicodeString GetCheckSumHashString(const void* block, Int64 count);
UnicodeString GetCheckSumHashString(UnicodeStringView text);
[[noreturn]] void GetChecksumForString(UnicodeStringView text);
[[noreturn]] void GetChecksumForVariant();
bool CompareMemEx(const void* a, const void* b, Int64 count, Int64& firstDifference, Int64& differenceLength);
Int64 FindInMemory(const void* pattern, Int64 patternLength, const void* block, Int64 blockLength);
bool IsAllZeros(const void* block, Int64 count);
bool MemoryIsNonZero(const void* block, Int64 count);
std::vector<Int64> RandomOrder(Int64 n);

}  // namespace zp
