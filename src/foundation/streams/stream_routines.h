// Free routines over any byte stream: guaranteed reads, writes and copies that move exactly the asked
// number of bytes or raise EStreamGuarantee, zero filling and growing, a line reader, two checksums, a
// byte-wise comparison, whole-stream conversions, Base64 and an open call that retries for a few seconds.
#pragma once

#include "foundation/objects/holders.h"
#include "foundation/objects/small_types.h"
#include "foundation/platform/stream.h"

namespace zp {

ZP_EXCEPTION(EStreamGuarantee, Exception);

void Stream_WriteZeros(TStream* stream, Int64 count);
Int64 Stream_GuaranteeWrite(TStream* stream, const void* buffer, Int64 count);
Int64 Stream_GuaranteeWrite(TStream* stream, const void* buffer, Int64 count, TProgress* progress);
Int64 Stream_GuaranteeWriteWithPreAlign(TStream* stream, const void* buffer, Int64 count, TProgress* progress,
                                        Int64 offset, Int64 alignment);
// A null buffer skips the bytes. With raise clear a short read gives 0 (the bytes are consumed).
Int64 Stream_GuaranteeRead(TStream* stream, void* buffer, Int64 count, bool raise = true);
Int64 Stream_GuaranteeRead(TStream* stream, void* buffer, Int64 count, TProgress* progress, bool raise);
Int64 Stream_GuaranteeRead_NoExceptions(TStream* stream, void* buffer, Int64 count);
// A count below 0 copies to the end of the source. Returns the count argument.
Int64 Stream_GuaranteeCopy(TStream* source, TStream* target, Int64 count);
Int64 Stream_GuaranteeCopy(TStream* source, TStream* target, TProgress* progress, Int64 count);
std::string Stream_ReadString(TStream* stream, Byte terminator = 10, bool noBacktrack = false);
void Stream_Grow(TStream* stream, Int64 size);
// Sum of the stream's little-endian 64-bit words (the last block zero-padded), wrapping on overflow.
Int64 Stream_CalculateChecksum(TStream* stream);
// Sum of the bytes from start, at most count of them.
Int64 Stream_CalculateChecksum(TStream* stream, Int64 start, Int64 count);
LongInt Stream_Compare(TStream* a, TStream* b);
LongInt Stream_Compare(TStream* a, TStream* b, Int64& mismatchOffset);

TBytes LoadFileAsByteArray(const UnicodeString& fileName);
TBytes Stream_ToByteArray(TStream* stream);
IPtr<IHolder<TStream>> SaveBytesToStream(const TBytes& bytes);
void SaveStreamToFile(const UnicodeString& fileName, TStream* stream);
UnicodeString StreamToStringUTF8(TStream* stream);
// Bytes from the position to the end as 8-bit text (Latin-1 code page).
UnicodeString StreamToStringAnsi(TStream* stream);
// A new memory stream holding the bytes (the array form of a variant byte array); caller owns it.
TMemoryStream* OleVariantToMemoryStream(const TBytes& bytes);

UnicodeString EncodeBase64Stream(TStream* stream);
IPtr<IHolder<TStream>> DecodeBase64Stream(const UnicodeString& text);
void DecodeBase64ToStream(const TBytes& base64, TStream* target);
TBytes DecodeBase64Bytes(const TBytes& base64);

// Opens (or, when asked, creates with its folders) a file, retrying for 6 seconds. Caller owns it.
TFileStream* FileStream_GuaranteeOpen(const UnicodeString& fileName, Word mode, bool createIfMissing);
// Leaves the file empty.
void ScrambleFile(const UnicodeString& fileName);

}  // namespace zp
