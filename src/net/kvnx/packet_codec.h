// The encoding of a KVNX packet body on the wire: a zlib-format stream made by libdeflate at its fastest
// level into an output capped at the body's own size (any peer inflates it), inflation that stops at the
// declared size, and the repeating-key scrambling of the
// compressed bytes. The scrambling key is a 44-character setting that every peer shares; it is
// obfuscation, not protection.
#pragma once

#include <array>

#include "foundation/base/types.h"

namespace zp {

// The key length in characters; the key is used as these characters followed by one zero byte.
inline constexpr int KVNX_SCRAMBLE_KEY_LENGTH = 44;
// The name of the application setting that holds the key.
inline constexpr char16_t KVNX_SCRAMBLE_KEY_SETTING[] = u"KVNXScrambleKey";

using TScrambleKey = std::array<Byte, KVNX_SCRAMBLE_KEY_LENGTH + 1>;

// The key in force: the built-in default until SetPacketScrambleKey replaces it.
TScrambleKey GetPacketScrambleKey();
UnicodeString GetPacketScrambleKeyText();
// Replaces the key; false (and the key stays) unless the text has exactly 44 characters below 128.
bool SetPacketScrambleKey(UnicodeStringView key);
// Puts the built-in default back.
void ResetPacketScrambleKey();
// Takes the key from the application setting "KVNXScrambleKey" (the built-in default when it is not set);
// a value that is not 44 characters below 128 is logged and the key in force stays. True when the
// setting's value is in force.
bool LoadPacketScrambleKeyFromSettings();

// XORs count bytes with the key, byte i with key byte (offset + i) mod 45. Its own inverse.
void ScrambleBytes(Byte* p, Int64 count, const TScrambleKey& key, Int64 offset = 0);

// Compresses count bytes into dest as one zlib-format stream at the fastest level. Returns the compressed
// length, or -1 when the stream does not fit into capacity bytes or the compressor cannot be set up. The
// stream is made in a work area and copied to dest once it is complete, so dest may be source itself
// (dest is left unchanged on -1). A
// body below 1 KiB is not compressed (-1, no attempt counted), and a body of 32 KiB or more whose first
// 8 KiB do not shrink is not compressed further (-1).
Int64 DeflateCapped(const Byte* source, Int64 count, Byte* dest, Int64 capacity);
// How many compressions DeflateCapped has run in this process (for tests of the senders).
Int64 DeflateAttempts();
// The bytes DeflateCapped has handed to the compressor in this process (a first piece and a whole body
// count apart).
Int64 DeflateInputBytes();

// Unscrambles and inflates count bytes of a scrambled zlib stream into a malloc'd block that starts with
// headerBytes free bytes followed by maxOutput bytes, or by fewer when count bytes cannot inflate to that
// many. A stream that inflates to fewer than maxOutput bytes is accepted. Returns
// the block (the caller frees it with std::free), the inflated length in outLength and the block's size in
// outCapacity. Raises
// EPacketError "Decompressed packet exceeds its allocated buffer." when the output would pass maxOutput,
// and EZipError when the stream is corrupt or ends early. The source is never changed.
Byte* InflateScrambled(const Byte* source, Int64 count, const TScrambleKey& key, Int64 headerBytes,
                       Int64 maxOutput, Int64& outLength, Int64& outCapacity);

// Unscrambles and inflates count bytes of a scrambled zlib stream to out, which has room for maxOutput
// bytes; returns the inflated length. The same limits and errors as InflateScrambled; the source is never
// changed, and on a failure the bytes at out are undefined.
Int64 InflateScrambledTo(const Byte* source, Int64 count, const TScrambleKey& key, Byte* out,
                         Int64 maxOutput);

// InflateScrambled for a packet's own block: block holds headerBytes header bytes followed by count bytes
// of the scrambled stream, in a malloc'd area of blockCapacity bytes. The stream inflates into the same
// block after the header when InflateScrambled's output would fit there (and the block is returned),
// else into a new malloc'd block that starts with a copy of the header and is somewhat larger than
// needed, so that the next packets of about the same size fit in it (the caller then frees the old one).
// The same limits and errors as InflateScrambled; a failure leaves the block's bytes as they were.
Byte* InflateScrambledInBlock(Byte* block, Int64 blockCapacity, Int64 count, const TScrambleKey& key,
                              Int64 headerBytes, Int64 maxOutput, Int64& outLength, Int64& outCapacity);

}  // namespace zp
