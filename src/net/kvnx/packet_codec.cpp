#include "net/kvnx/packet_codec.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "foundation/base/log.h"
#include "foundation/config/app_params.h"
#include "foundation/formats/deflate64.h"
#include "net/kvnx/packet_abstract.h"

namespace zp {

namespace {

// The built-in key; installations that talk to other peers set their shared key through the setting.
constexpr char kDefaultKey[] = "ZeltoPlayer-KVNX-wire-key:7f3a9c1e5b2d8046ab";
static_assert(sizeof(kDefaultKey) == KVNX_SCRAMBLE_KEY_LENGTH + 1);

TScrambleKey DefaultKey() {
  TScrambleKey k{};
  for (int i = 0; i < KVNX_SCRAMBLE_KEY_LENGTH; ++i)
    k[static_cast<size_t>(i)] = static_cast<Byte>(kDefaultKey[i]);
  k[KVNX_SCRAMBLE_KEY_LENGTH] = 0;
  return k;
}

std::mutex& KeyLock() {
  static std::mutex m;
  return m;
}

TScrambleKey& KeyStore() {
  static TScrambleKey k = DefaultKey();
  return k;
}

// One compressor, one decompressor and their work areas per thread, kept between packets: setting them up
// costs more than coding a small packet. libdeflate codes whole buffers in one call, which is what a
// packet is, and at its fastest level runs several times faster than zlib's streaming deflate (whose
// reset alone clears a 64 KiB table per packet).
struct TCodec {
  libdeflate_compressor* Compressor = nullptr;
  libdeflate_decompressor* Decompressor = nullptr;
  std::vector<Byte> Input;   // the unscrambled stream of the packet being inflated
  std::vector<Byte> Output;  // the stream of the packet being compressed
  ~TCodec() {
    libdeflate_free_compressor(Compressor);
    libdeflate_free_decompressor(Decompressor);
  }
};

TCodec& Codec() {
  thread_local TCodec c;
  return c;
}

// A thread keeps its areas up to this size: a streamed packet with one whole byte-array chunk (256 KiB
// and its elements) and a legacy packet with a 512 KiB file block fit, so the packets of a transfer reuse
// one area. Larger packets take one of their own for the call, never zero-filled.
constexpr Int64 kKeptArea = (Int64(1) << 19) + 65536;

// A work area: the thread's kept one when size fits, else own (uninitialised bytes: every byte the
// coder reads is written first).
Byte* WorkArea(std::vector<Byte>& kept, std::unique_ptr<Byte[]>& own, Int64 size) {
  if (size <= kKeptArea) {
    if (static_cast<Int64>(kept.size()) < size) kept.resize(static_cast<size_t>(size));
    return kept.data();
  }
  own.reset(new Byte[static_cast<size_t>(size)]);
  return own.get();
}

std::atomic<Int64> gDeflateAttempts{0};
std::atomic<Int64> gDeflateInputBytes{0};

// The first piece of a body of kProbeFrom bytes or more, compressed alone to see whether the body shrinks
// at all: a streamed packet that carries a byte-array chunk (up to 256 KiB of media or archive bytes)
// then costs the compression of 8 KiB rather than of its whole chunk or a quarter of it.
constexpr Int64 kProbePiece = 8192;
constexpr Int64 kProbeFrom = 4 * kProbePiece;

// A body below this size goes verbatim without a compression attempt, as an encoder that stores small
// inputs would have it (a stored stream is 11 bytes longer than its input and never fits): compressing
// the few hundred bytes of a call or an answer saves a few bytes but costs more than the round trip on
// a local link (the compressor clears its whole match table before every stream).
constexpr Int64 kSmallBody = 1024;

// The bytes libdeflate may want past the end of the stream it writes.
constexpr Int64 kCompressorRoom = 16;

// A deflate stream yields at most 1032 bytes per input byte (a 258-byte match in two bits).
constexpr Int64 kMaxInflateRatio = 1032;

// zlib counts in unsigned int; larger blocks go through it in pieces.
constexpr Int64 kMaxPiece = Int64(1) << 30;

// libdeflate tells only that a stream failed; a stream cut short can even read as one that overflows,
// since it fills missing input with zeros. zlib's streaming inflate stops exactly where a stream goes
// wrong, so a failed packet (only those) runs through it once more for its message: the output passing
// maxOutput, bad bytes, or the input ending first.
[[noreturn]] void RaiseInflateFailure(const Byte* stream, Int64 count, Int64 maxOutput) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) throw EZipError(u"zlib inflate could not start.");
  Byte sink[16384];
  Int64 consumed = 0;
  Int64 produced = 0;
  const char16_t* message = u"zlib inflate failed: corrupt compressed stream.";
  for (;;) {
    if (z.avail_in == 0) {
      if (consumed == count) {
        message = u"zlib inflate failed: the compressed stream ends early.";
        break;
      }
      const Int64 piece = count - consumed < kMaxPiece ? count - consumed : kMaxPiece;
      z.next_in = const_cast<Byte*>(stream + consumed);
      z.avail_in = static_cast<uInt>(piece);
      consumed += piece;
    }
    // At most one byte past maxOutput: enough to see that the output would pass it.
    const Int64 left = maxOutput - produced + 1;
    z.next_out = sink;
    z.avail_out = static_cast<uInt>(left < Int64(sizeof sink) ? left : Int64(sizeof sink));
    const uInt before = z.avail_out;
    const int r = inflate(&z, Z_NO_FLUSH);
    produced += before - z.avail_out;
    if (produced > maxOutput) {
      inflateEnd(&z);
      throw EPacketError(u"Decompressed packet exceeds its allocated buffer.");
    }
    if (r != Z_OK && r != Z_BUF_ERROR) break;  // corrupt (a whole stream here is not one to accept either)
  }
  inflateEnd(&z);
  throw EZipError(message);
}

}  // namespace

TScrambleKey GetPacketScrambleKey() {
  std::lock_guard<std::mutex> g(KeyLock());
  return KeyStore();
}

UnicodeString GetPacketScrambleKeyText() {
  const TScrambleKey k = GetPacketScrambleKey();
  return UnicodeString(k.begin(), k.begin() + KVNX_SCRAMBLE_KEY_LENGTH);
}

bool SetPacketScrambleKey(UnicodeStringView key) {
  if (key.size() != KVNX_SCRAMBLE_KEY_LENGTH) return false;
  TScrambleKey k{};
  for (size_t i = 0; i < key.size(); ++i) {
    if (key[i] >= 128) return false;
    k[i] = static_cast<Byte>(key[i]);
  }
  k[KVNX_SCRAMBLE_KEY_LENGTH] = 0;
  std::lock_guard<std::mutex> g(KeyLock());
  KeyStore() = k;
  return true;
}

void ResetPacketScrambleKey() {
  std::lock_guard<std::mutex> g(KeyLock());
  KeyStore() = DefaultKey();
}

bool LoadPacketScrambleKeyFromSettings() {
  const UnicodeString builtIn(kDefaultKey, kDefaultKey + KVNX_SCRAMBLE_KEY_LENGTH);
  UnicodeString key = APGet(KVNX_SCRAMBLE_KEY_SETTING, builtIn);
  if (key.empty()) key = builtIn;
  if (SetPacketScrambleKey(key)) return true;
  Log(u"The setting " + UnicodeString(KVNX_SCRAMBLE_KEY_SETTING) +
      u" must hold exactly 44 characters below 128; the packet key in force is kept.");
  return false;
}

void ScrambleBytes(Byte* p, Int64 count, const TScrambleKey& key, Int64 offset) {
  constexpr Int64 n = KVNX_SCRAMBLE_KEY_LENGTH + 1;
  Int64 k = offset % n;
  Int64 i = 0;
  // Head up to the key's start, then whole key cycles (which the compiler vectorises), then the tail.
  while (i < count && k != 0) {
    p[i++] ^= key[static_cast<size_t>(k)];
    if (++k == n) k = 0;
  }
  for (; i + n <= count; i += n)
    for (Int64 j = 0; j < n; ++j) p[i + j] ^= key[static_cast<size_t>(j)];
  for (Int64 j = 0; i < count; ++i, ++j) p[i] ^= key[static_cast<size_t>(j)];
}

Int64 DeflateCapped(const Byte* source, Int64 count, Byte* dest, Int64 capacity) {
  if (count < 0 || capacity <= 0) return -1;
  if (count < kSmallBody) return -1;
  TCodec& c = Codec();
  if (!c.Compressor) c.Compressor = libdeflate_alloc_compressor(1);
  if (!c.Compressor) return -1;
  gDeflateAttempts.fetch_add(1, std::memory_order_relaxed);
  // libdeflate needs a few bytes of room past the end of its stream, so a stream that just fits into
  // capacity is made in the output area (capacity plus that room) and copied.
  std::unique_ptr<Byte[]> own;
  const Int64 areaSize = capacity + kCompressorRoom;
  Byte* area = WorkArea(c.Output, own, areaSize);
  // A large body is judged by its first piece: when that does not shrink, the body is taken to be
  // incompressible (media, archives, encrypted data) and goes verbatim after a fraction of the work, as
  // an encoder that stores the rest once a piece does not shrink would have it. Otherwise the whole
  // body is compressed in one stream.
  if (count >= kProbeFrom && capacity >= count) {
    gDeflateInputBytes.fetch_add(kProbePiece, std::memory_order_relaxed);
    if (libdeflate_zlib_compress(c.Compressor, source, static_cast<size_t>(kProbePiece), area,
                                 static_cast<size_t>(kProbePiece)) == 0)
      return -1;
  }
  gDeflateInputBytes.fetch_add(count, std::memory_order_relaxed);
  const size_t n = libdeflate_zlib_compress(c.Compressor, source, static_cast<size_t>(count), area,
                                            static_cast<size_t>(areaSize));
  // 0: the stream does not fit even there.
  if (n == 0 || static_cast<Int64>(n) > capacity) return -1;
  std::memcpy(dest, area, n);
  return static_cast<Int64>(n);
}

Int64 DeflateAttempts() {
  return gDeflateAttempts.load(std::memory_order_relaxed);
}

Int64 DeflateInputBytes() {
  return gDeflateInputBytes.load(std::memory_order_relaxed);
}

namespace {

// The output room for a stream of count bytes: what it can at most inflate to, so a small body that
// claims a large unpacked size costs no more memory than its bytes could fill.
Int64 InflateRoom(Int64 count, Int64 maxOutput) {
  if (count < maxOutput / kMaxInflateRatio) return count * kMaxInflateRatio;
  return maxOutput;
}

// Unscrambles count bytes into the thread's input area (the source is not changed) and returns it.
const Byte* UnscrambledInput(const Byte* source, Int64 count, const TScrambleKey& key,
                             std::unique_ptr<Byte[]>& own) {
  Byte* in = WorkArea(Codec().Input, own, std::max<Int64>(count, 1));
  if (count > 0) std::memcpy(in, source, static_cast<size_t>(count));
  ScrambleBytes(in, count, key, 0);
  return in;
}

// Inflates the unscrambled stream into room bytes at out; raises the failure's error.
Int64 InflateTo(const Byte* in, Int64 count, Byte* out, Int64 room, Int64 maxOutput) {
  TCodec& c = Codec();
  if (!c.Decompressor) c.Decompressor = libdeflate_alloc_decompressor();
  if (!c.Decompressor) throw std::bad_alloc();
  size_t produced = 0;
  size_t used = 0;
  // A stream that ends before its room is full is accepted: the packet then holds the bytes it inflated.
  const libdeflate_result r = libdeflate_zlib_decompress_ex(c.Decompressor, in, static_cast<size_t>(count),
                                                            out, static_cast<size_t>(room), &used, &produced);
  if (r != LIBDEFLATE_SUCCESS) RaiseInflateFailure(in, count, maxOutput);
  return static_cast<Int64>(produced);
}

// A new block's size is rounded up to this step, so a packet a little larger than the last one still
// fits into the block that packet left.
constexpr Int64 kBlockStep = 16384;

// A new block of capacity bytes (at least 1) with the stream inflated at headerBytes; freed again if the
// inflate fails.
Byte* InflateIntoNewBlock(const Byte* in, Int64 count, Int64 headerBytes, Int64 room, Int64 maxOutput,
                          Int64 capacity, Int64& outLength) {
  auto* out = static_cast<Byte*>(std::malloc(static_cast<size_t>(std::max<Int64>(capacity, 1))));
  if (!out) throw std::bad_alloc();
  try {
    outLength = InflateTo(in, count, out + headerBytes, room, maxOutput);
  } catch (...) {
    std::free(out);
    throw;
  }
  return out;
}

}  // namespace

Byte* InflateScrambled(const Byte* source, Int64 count, const TScrambleKey& key, Int64 headerBytes,
                       Int64 maxOutput, Int64& outLength, Int64& outCapacity) {
  outLength = 0;
  outCapacity = 0;
  std::unique_ptr<Byte[]> own;
  const Byte* in = UnscrambledInput(source, count, key, own);
  const Int64 room = InflateRoom(count, maxOutput);
  Byte* out = InflateIntoNewBlock(in, count, headerBytes, room, maxOutput, headerBytes + room, outLength);
  outCapacity = std::max<Int64>(headerBytes + room, 1);
  return out;
}

Int64 InflateScrambledTo(const Byte* source, Int64 count, const TScrambleKey& key, Byte* out,
                         Int64 maxOutput) {
  std::unique_ptr<Byte[]> own;
  const Byte* in = UnscrambledInput(source, count, key, own);
  return InflateTo(in, count, out, InflateRoom(count, maxOutput), maxOutput);
}

Byte* InflateScrambledInBlock(Byte* block, Int64 blockCapacity, Int64 count, const TScrambleKey& key,
                              Int64 headerBytes, Int64 maxOutput, Int64& outLength, Int64& outCapacity) {
  outLength = 0;
  outCapacity = 0;
  // The stream is copied out first, so the block is free to take the output.
  std::unique_ptr<Byte[]> own;
  const Byte* in = UnscrambledInput(block + headerBytes, count, key, own);
  const Int64 room = InflateRoom(count, maxOutput);
  const Int64 needed = headerBytes + room;
  if (needed <= blockCapacity) {
    try {
      outLength = InflateTo(in, count, block + headerBytes, room, maxOutput);
    } catch (...) {
      // The stream goes back as it arrived.
      if (count > 0) std::memcpy(block + headerBytes, in, static_cast<size_t>(count));
      ScrambleBytes(block + headerBytes, count, key, 0);
      throw;
    }
    outCapacity = blockCapacity;
    return block;
  }
  const Int64 capacity = std::max<Int64>((needed + kBlockStep - 1) / kBlockStep * kBlockStep, 1);
  Byte* out = InflateIntoNewBlock(in, count, headerBytes, room, maxOutput, capacity, outLength);
  std::memcpy(out, block, static_cast<size_t>(headerBytes));
  outCapacity = capacity;
  return out;
}

}  // namespace zp
