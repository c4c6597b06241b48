#include "net/kvnx/packet_codec.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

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

// One deflate and one inflate state per thread, reset between packets: setting a state up costs more
// than compressing a small packet.
struct TZStreams {
  z_stream Deflate{};
  z_stream Inflate{};
  bool DeflateReady = false;
  bool InflateReady = false;
  ~TZStreams() {
    if (DeflateReady) deflateEnd(&Deflate);
    if (InflateReady) inflateEnd(&Inflate);
  }
  z_stream* NeedDeflate() {
    if (!DeflateReady) {
      if (deflateInit(&Deflate, 1) != Z_OK) return nullptr;
      DeflateReady = true;
    } else if (deflateReset(&Deflate) != Z_OK) {
      return nullptr;
    }
    return &Deflate;
  }
  z_stream* NeedInflate() {
    if (!InflateReady) {
      if (inflateInit(&Inflate) != Z_OK) return nullptr;
      InflateReady = true;
    } else if (inflateReset(&Inflate) != Z_OK) {
      return nullptr;
    }
    return &Inflate;
  }
};

TZStreams& Streams() {
  thread_local TZStreams s;
  return s;
}

// zlib counts in unsigned int; larger blocks go through in pieces.
constexpr Int64 kMaxPiece = Int64(1) << 30;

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
  z_stream* z = Streams().NeedDeflate();
  if (!z) return -1;
  z->next_in = const_cast<Byte*>(source);
  z->next_out = dest;
  Int64 inLeft = count;
  Int64 outLeft = capacity;
  for (;;) {
    const Int64 inPiece = inLeft < kMaxPiece ? inLeft : kMaxPiece;
    const Int64 outPiece = outLeft < kMaxPiece ? outLeft : kMaxPiece;
    z->avail_in = static_cast<uInt>(inPiece);
    z->avail_out = static_cast<uInt>(outPiece);
    const int r = deflate(z, inPiece == inLeft ? Z_FINISH : Z_NO_FLUSH);
    inLeft -= inPiece - static_cast<Int64>(z->avail_in);
    outLeft -= outPiece - static_cast<Int64>(z->avail_out);
    if (r == Z_STREAM_END) return capacity - outLeft;
    if (r != Z_OK && r != Z_BUF_ERROR) return -1;
    if (outLeft == 0) return -1;  // does not fit
  }
}

Byte* InflateScrambled(const Byte* source, Int64 count, const TScrambleKey& key, Int64 headerBytes,
                       Int64 maxOutput, Int64& outLength, Int64& outCapacity) {
  outLength = 0;
  outCapacity = 0;
  z_stream* z = Streams().NeedInflate();
  if (!z) throw EZipError(u"zlib inflate could not start.");
  // A reset keeps the input fields of the last use, which may have stopped part-way.
  z->next_in = Z_NULL;
  z->avail_in = 0;
  // The output grows with what the stream produces, so a small body that claims a large unpacked size
  // costs memory only as far as it really inflates.
  Int64 capacity = headerBytes + (maxOutput < 65536 ? maxOutput : 65536);
  if (capacity < 1) capacity = 1;
  auto* out = static_cast<Byte*>(std::malloc(static_cast<size_t>(capacity)));
  if (!out) throw std::bad_alloc();
  Int64 produced = 0;
  Int64 consumed = 0;
  Byte work[16384];
  try {
    for (;;) {
      if (z->avail_in == 0 && consumed < count) {
        // Unscramble the next piece of input into the work area; the received bytes stay as they are.
        const Int64 piece = count - consumed < Int64(sizeof work) ? count - consumed : Int64(sizeof work);
        std::memcpy(work, source + consumed, static_cast<size_t>(piece));
        ScrambleBytes(work, piece, key, consumed);
        consumed += piece;
        z->next_in = work;
        z->avail_in = static_cast<uInt>(piece);
      }
      if (headerBytes + produced == capacity && produced < maxOutput) {
        Int64 grown = capacity * 2;
        if (grown > headerBytes + maxOutput) grown = headerBytes + maxOutput;
        auto* p = static_cast<Byte*>(std::realloc(out, static_cast<size_t>(grown)));
        if (!p) throw std::bad_alloc();
        out = p;
        capacity = grown;
      }
      const Int64 room = capacity - headerBytes - produced;
      const Int64 outPiece = room < kMaxPiece ? room : kMaxPiece;
      z->next_out = out + headerBytes + produced;
      z->avail_out = static_cast<uInt>(outPiece);
      const int r = inflate(z, Z_NO_FLUSH);
      produced += outPiece - static_cast<Int64>(z->avail_out);
      if (r == Z_STREAM_END) break;
      if (r != Z_OK && r != Z_BUF_ERROR) throw EZipError(u"zlib inflate failed: corrupt compressed stream.");
      // inflate leaves input unread only when it needs room for more output.
      if (z->avail_in > 0 && produced == maxOutput)
        throw EPacketError(u"Decompressed packet exceeds its allocated buffer.");
      if (z->avail_in == 0 && consumed == count)
        throw EZipError(u"zlib inflate failed: the compressed stream ends early.");
    }
  } catch (...) {
    std::free(out);
    throw;
  }
  outLength = produced;
  outCapacity = capacity;
  return out;
}

}  // namespace zp
