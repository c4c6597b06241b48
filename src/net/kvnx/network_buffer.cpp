/*
 * Keeps a packet's bytes in one malloc'd block, together with its capacity, data length and write
 * position. A write first settles its position, then has the block enlarged and the data length
 * raised, and only then copies. Reads are checked against the data length, not the capacity, so
 * room past the data's end is refused. Growing or adopting may replace the block, so an address
 * taken from it holds only until then.
 */
#include "net/kvnx/network_buffer.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"
#include "foundation/platform/paths.h"
#include "foundation/streams/text_files.h"

namespace zp {

namespace {

[[noreturn]] void RaiseRange(const char16_t* message) {
  throw ERangeError(message);
}

}  // namespace

TNetworkBuffer::TNetworkBuffer(Int64 initialSize) : FLog(std::make_unique<std::vector<UnicodeString>>()) {
  if (initialSize < 0) RaiseRange(u"Network buffer size cannot be negative.");
  if (initialSize > MaxCapacity) RaiseRange(u"Network buffer size is too large for this process.");
  // One byte at least, so the block always exists.
  FData = static_cast<Byte*>(std::malloc(static_cast<size_t>(initialSize > 0 ? initialSize : 1)));
  if (!FData) throw std::bad_alloc();
  // The spare byte is not counted: a buffer of size 0 has capacity 0, and its first one-byte poke
  // at 0 calls GrowBuffer(2), which makes the capacity 4.
  FCapacity = initialSize;
}

TNetworkBuffer::~TNetworkBuffer() {
  std::free(FData);
}

// n is one more than the end of the write, so the capacity always stays above that end. For 4
// bytes at position 100, n is 105: a capacity of 64 becomes 1 << 7 = 128, and a shorter data
// length becomes 104. The block never shrinks here.
void TNetworkBuffer::GrowBuffer(Int64 n) {
  if (n < 0) RaiseRange(u"Network buffer size cannot be negative.");
  // A block past the data model's largest capacity is refused before anything changes.
  if (n > MaxCapacity) RaiseRange(u"Network buffer size is too large for this process.");
  if (FCapacity < n) {
    // The smallest power of two greater than n + 1.
    const Int64 newCapacity = Int64(1) << (std::bit_width(static_cast<UInt64>(n + 1)));
    // Rounding up can pass the limit when n itself does not: n = 2^30 - 1 would give 2^31.
    if (newCapacity > MaxCapacity) RaiseRange(u"Network buffer size is too large for this process.");
    auto* p = static_cast<Byte*>(std::realloc(FData, static_cast<size_t>(newCapacity)));
    // A failed realloc leaves the old block valid, so FData keeps it until the new address is
    // known to be good.
    if (!p) throw std::bad_alloc();
    FData = p;
    FCapacity = newCapacity;
  }
  if (FDataLength < n - 1) FDataLength = n - 1;
}

Byte* TNetworkBuffer::PrepareWrite(Int64 pos, Int64 size) {
  // Refuses a position so large that its end would pass the largest block (and overflow).
  if (pos > MaxCapacity - size) RaiseRange(u"Network buffer size is too large for this process.");
  GrowBuffer(pos + size + 1);
  return FData + pos;
}

// Unlike in the pokes, a negative position does not stand for the write position here; it is
// refused.
Byte* TNetworkBuffer::ExtendSlow(Int64 pos, Int64 size) {
  if (pos < 0 || size < 0) RaiseRange(u"Network buffer write range cannot be negative.");
  return PrepareWrite(pos, size);
}

// p must point outside this block, because growing may move the block before the copy. The write
// position advances by size even when pos names another place, as in PokeFixed.
void TNetworkBuffer::RawPoke(const void* p, Int64 pos, Int64 size) {
  const Int64 at = Resolve(pos);
  Byte* target = PrepareWrite(at, size);
  if (size > 0) std::memcpy(target, p, static_cast<size_t>(size));
  FWritePosition += size;
}

// Subtracting avoids pos + len, which could overflow. With 10 bytes of data, position 8 allows
// length 2 but not 3, and position 10 allows only length 0.
void TNetworkBuffer::CheckReadRange(Int64 pos, Int64 len) const {
  if (pos < 0 || len < 0 || pos > FDataLength || FDataLength - pos < len)
    throw ERangeError(u"Network buffer read out of range (offset=" + IntToStr(pos) + u", length=" +
                      IntToStr(len) + u", data size=" + IntToStr(FDataLength) + u").");
}

void TNetworkBuffer::RawPeek(void* p, Int64 pos, Int64 size) const {
  CheckReadRange(pos, size);
  if (size > 0) std::memcpy(p, FData + pos, static_cast<size_t>(size));
}

// The host is little-endian, as the wire is.
static_assert(std::endian::native == std::endian::little);

void TNetworkBuffer::PokeRawString(UnicodeStringView s, Int64 pos) {
  RawPoke(s.data(), pos, static_cast<Int64>(s.size()) * 2);
}

void TNetworkBuffer::PokeFmtString(UnicodeStringView s, Int64 pos) {
  // Settled once, because PokeLongLong moves the write position and the text must follow the count
  // directly. The count is in UTF-16 units, not bytes: three units take 8 + 6 bytes.
  const Int64 at = Resolve(pos);
  const Int64 bytes = static_cast<Int64>(s.size()) * 2;
  PrepareWrite(at, 8 + bytes);  // grows once, so a refused text changes nothing
  PokeLongLong(static_cast<Int64>(s.size()), at);
  PokeRawString(s, at + 8);
}

void TNetworkBuffer::PokeBytes(const void* p, Int64 pos, Int64 len) {
  if (len < 0) RaiseRange(u"Byte-array length cannot be negative.");
  if (len > 0 && !p) throw EArgumentNilException(u"ptr");
  RawPoke(p, pos, len);
}

// ---- peeks ----

UnicodeString TNetworkBuffer::PeekRawString(Int64 pos, Int64 n) const {
  if (n < 0) RaiseRange(u"Negative string length in network buffer.");
  const Int64 at = Resolve(pos);
  // A count whose byte length would overflow is out of range as well.
  CheckReadRange(at, n > std::numeric_limits<Int64>::max() / 2 ? std::numeric_limits<Int64>::max() : 2 * n);
  UnicodeString s(static_cast<size_t>(n), u'\0');
  const Byte* p = FData + at;
  // Joins each pair low byte first: 0x34 0x12 gives 0x12 * 256 + 0x34 = 0x1234.
  for (Int64 i = 0; i < n; ++i)
    s[static_cast<size_t>(i)] = static_cast<char16_t>(p[2 * i + 1] * 256 + p[2 * i]);
  return s;
}

UnicodeString TNetworkBuffer::PeekFmtString(Int64 pos) const {
  const Int64 at = Resolve(pos);
  const Int64 n = PeekLongLong(at);
  if (n < 0) RaiseRange(u"Negative string length in network buffer.");
  if (n >= (Int64(1) << 62)) RaiseRange(u"String length is too large for this process.");
  return PeekRawString(at + 8, n);
}

TBytes TNetworkBuffer::PeekFmtBytesDyn(Int64 pos) const {
  const Int64 at = Resolve(pos);
  const Int64 n = PeekLongLong(at);
  if (n < 0) RaiseRange(u"Negative byte-array length in network buffer.");
  CheckReadRange(at + 8, n);  // bounds the count by the data before anything is allocated
  return TBytes(FData + at + 8, FData + at + 8 + n);
}

Byte* TNetworkBuffer::PeekFmtBytes(Int64 pos, Int64& len) const {
  const Int64 at = Resolve(pos);
  const Int64 n = PeekLongLong(at);
  if (n < 0) RaiseRange(u"Negative byte-array length in network buffer.");
  CheckReadRange(at + 8, n);
  len = n;
  if (n == 0) return nullptr;
  auto* block = static_cast<Byte*>(std::malloc(static_cast<size_t>(n)));
  if (!block) throw std::bad_alloc();
  std::memcpy(block, FData + at + 8, static_cast<size_t>(n));
  return block;
}

// ---- whole-buffer operations ----

void TNetworkBuffer::AssignBuffer(Byte* block, Int64 length, Int64 allocated) {
  // The checks run before the old block is freed: if one raises, the buffer is unchanged and the
  // new block still belongs to the caller.
  if (length < 0) RaiseRange(u"Assigned network-buffer length cannot be negative.");
  if (length > 0 && !block) throw EArgumentNilException(u"buffer");
  if (allocated < 0) allocated = length;
  if (allocated < length) RaiseRange(u"Allocated network-buffer length is smaller than its data length.");
  if (block == FData) {
    // Re-adopting our own block only sets the lengths.
  } else {
    std::free(FData);
    FData = block;
  }
  if (!FData) {
    FData = static_cast<Byte*>(std::malloc(1));
    if (!FData) throw std::bad_alloc();
  }
  FDataLength = length;
  // The next poke at a negative position therefore starts at byte 0, over the adopted data and not
  // after it.
  FWritePosition = 0;
  FCapacity = allocated;
}

// Keeps the block, its capacity and the private log, so refilling the buffer needs no new
// allocation until it outgrows the block.
void TNetworkBuffer::Reset() {
  FDataLength = 0;
  FWritePosition = 0;
}

void TNetworkBuffer::PrivateLog(UnicodeStringView text) {
  if (!FLog) throw ECritical(u"private log is nil, this indicates Tnetworkbuffer wasn't properly created.");
  FLog->emplace_back(text);
}

void TNetworkBuffer::SaveDebugPacket(UnicodeStringView name) const {
  // Packet dumps may hold session ids: they go to the user's own data folder, never beside the program.
  const UnicodeString folder = AppDataPath() + u"PacketErrors/";
  ForceDirectories(folder);
  // The ticker helps keep dumps of the same name apart, and the shared base pairs the .txt with
  // its .bin.
  const UnicodeString base = folder + UnicodeString(name) + u"_" + IntToStr(GetTicker());
  UnicodeString text = UnicodeString(name) + u"\r\n----------------";
  for (const auto& line : *FLog) text += line + u"\n";
  SaveStringAsFile(base + u".txt", text);
  SaveMemoryAsFile(FData, FDataLength, base + u".bin");
}

}  // namespace zp
