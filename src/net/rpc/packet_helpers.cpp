/*
 * Carries numbers, texts, streams and arrays between C++ variables and the elements of a packet or
 * of a connection's stream. The template bodies accept either kind of writer or reader, and the
 * ZP_WIRE_PACKET_FORMS lines tie them to a type's public functions. Streams have separate
 * functions for the two forms, and Int64 arrays are turned into bytes and sent through the
 * byte-array functions. The packet_conv functions convert single variants and settle what a null
 * becomes: an error or an empty text. A writer and its reader must change together, because the
 * reader relies on position alone.
 */
#include "net/rpc/packet_helpers.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "foundation/base/exceptions.h"
#include "foundation/base/sysutils.h"
#include "foundation/formats/zip_routines.h"
#include "foundation/streams/stream_routines.h"
#include "net/rpc/wire_io.h"

namespace zp {

namespace packet_conv {

namespace {
// Callers have already found v to be null or empty, so the message tells just these two apart; a
// variant of another type would be reported as Empty.
[[noreturn]] void NoConversion(const Variant& v, const char16_t* to) {
  throw EVariantTypeCastError(u"Could not convert variant of type (" +
                              UnicodeString(v.IsNull() ? u"Null" : u"Empty") + u") into type (" + to + u")");
}
}  // namespace

// Fractional numbers and dates are rounded here, while ordinals, texts and the rest go straight to
// AsInt64. Under the default rounding mode 2.5 gives 2 and 3.5 gives 4.
Int64 Int(const Variant& v) {
  if (v.IsNull() || v.IsEmpty()) NoConversion(v, u"Int64");
  if (v.IsNumeric() && !v.IsOrdinal()) {
    const Double d = v.VarType() == varDate ? v.StoredReal() : v.AsDouble();
    // The limit is 2^63 as a double. Casting a double beyond the Int64 range is undefined in C++,
    // so NaN, infinities and values of that size must leave before the cast below.
    if (!std::isfinite(d) || std::fabs(d) >= 9.2233720368547758e18) return v.AsInt64();  // raises
    return static_cast<Int64>(std::nearbyint(d));                                        // halves to even
  }
  return v.AsInt64();
}

Double Real(const Variant& v) {
  if (v.IsNull() || v.IsEmpty()) NoConversion(v, u"Double");
  return v.AsDouble();
}

bool Bool(const Variant& v) {
  if (v.IsNull() || v.IsEmpty()) NoConversion(v, u"Boolean");
  return v.AsBoolean();
}

UnicodeString Text(const Variant& v) {
  if (v.IsNull() || v.IsEmpty()) NoConversion(v, u"String");
  return v.AsString();
}

UnicodeString TextOrEmpty(const Variant& v) {
  if (v.IsNull() || v.IsEmpty()) return UnicodeString();
  return v.AsString();
}

// With 10 elements and a sequential index of 4 the answer is 6. For another packet class index
// stays 0, so the whole element count is returned, which is an upper limit and not the exact rest.
Int64 ElementsLeft(TKVNXPacketAbstract* p) {
  Int64 index = 0;
  // The sequential index is only public on the concrete packet; other packets report no bound.
  if (auto* k = dynamic_cast<TKVNXPacket*>(p)) index = k->GetSeqIndex();
  const Int64 left = p->GetDataCount() - index;
  return left > 0 ? left : 0;
}

// Makes one Variant per byte, so the result takes far more memory than the n bytes it came from. n
// must not be negative, as it is cast to size_t for the reservation; with n = 0 p is not read.
Variant BytesToVariant(const Byte* p, Int64 n) {
  std::vector<Variant> items;
  items.reserve(static_cast<size_t>(n));
  for (Int64 i = 0; i < n; ++i) items.emplace_back(p[i]);
  return Variant::Array(std::move(items));
}

// The types are checked in a pass of their own before out is touched, so a false result leaves out
// as it was. An array with no items passes the check and gives true with an empty out.
bool VariantToBytes(const Variant& v, TBytes& out) {
  if (!v.IsArray()) return false;
  const auto& items = v.Items();
  for (const Variant& item : items)
    if (item.VarType() != varByte) return false;
  out.resize(items.size());
  for (size_t i = 0; i < items.size(); ++i) out[i] = static_cast<Byte>(items[i].StoredInt());
  return true;
}

}  // namespace packet_conv

using namespace packet_conv;
using wire::Low32;
using wire::StreamOf;

namespace {

// Frees a stream handed to a writer on every path.
struct TStreamOwner {
  TStream* S;
  ~TStreamOwner() { FreeObject(S); }
};

// The whole content of a stream, copied once.
TBytes StreamBytes(TStream* s) {
  // A null s skips the copy and leaves the memory stream empty, so the result is an empty array.
  TOwned<TMemoryStream> ms(New<TMemoryStream>());
  if (s) {
    // The caller may have left the position anywhere; without this seek the copy of GetSize()
    // bytes would start in the middle.
    s->Seek(0, soBeginning);
    Stream_GuaranteeCopy(s, ms.get(), s->GetSize());
  }
  TBytes out(static_cast<size_t>(ms->GetSize()));
  if (!out.empty()) std::memcpy(out.data(), ms->GetMemory(), out.size());
  return out;
}

// The new stream is handed over at position 0, since writing leaves it at the end and a first read
// there would find nothing. Until release() a failed write frees it.
TStream* StreamFromBytes(const Byte* p, Int64 n) {
  TOwned<TMemoryStream> ms(New<TMemoryStream>());
  if (n > 0) Stream_GuaranteeWrite(ms.get(), p, n);
  ms->Seek(0, soBeginning);
  return ms.release();
}

// The announced length of a compressed byte array, checked against the bound and against what its
// block can inflate to (zlib expands at most about 1032 to 1).
void CheckAnnounced(Int64 n, Int64 compressed) {
  // A block of 10 bytes may announce up to 10 * 1032 + 1024 = 11344 bytes, so 20000 is refused.
  // The added 1024 leaves room for very small blocks.
  if (n > KVNX_MAX_BYTE_ARRAY || n > compressed * 1032 + 1024)
    throw ERangeError(u"Announced byte-array length " + IntToStr(n) + u" does not fit its " +
                      IntToStr(compressed) + u"-byte compressed block.");
}

// The check has to precede the allocation: otherwise a few received bytes could make the program
// reserve whatever length they announce.
TDynByteArray Inflate(const TBytes& block, Int64 n) {
  CheckAnnounced(n, static_cast<Int64>(block.size()));
  TDynByteArray out(static_cast<size_t>(n));
  // The array keeps n bytes whatever the block inflates to; nothing is written past it.
  UnzipRAM(block.data(), out.data(), static_cast<Int64>(block.size()), n);
  return out;
}

// ---- readers and writers shared by the packet and stream forms ----

template <class W>
void WriteStrings(W* w, const TStringArray& v) {
  // The count goes first because the reader loops on it: the array {a, b} travels as 2, a, b.
  w->AddLong(static_cast<LongInt>(v.size()));
  for (const auto& s : v) w->AddString(s);
}

// Fills a local array and moves it into v at the end, so a read that fails halfway leaves v
// unchanged. Null elements are accepted and become empty texts.
template <class In>
void ReadStringArray(In& in, TStringArray& v) {
  const Int64 n = in.ReadInt();
  if (n < 0) throw ERangeError(u"Negative string-array count " + IntToStr(n) + u".");
  TStringArray out;
  // A packet never reserves beyond the elements it still holds; a stream (no bound) grows as it reads.
  out.reserve(static_cast<size_t>(std::min(n, in.Left())));
  for (Int64 i = 0; i < n; ++i) out.push_back(TextOrEmpty(in.Read()));
  v = std::move(out);
}

// A null list is written as the count 0, exactly like an empty one, so the reader creates an empty
// list for it and the difference is lost.
template <class W>
void WriteStringList(W* w, const TStringList* v) {
  const NativeInt n = v ? v->GetCount() : 0;
  w->AddLong(static_cast<LongInt>(n));
  for (NativeInt i = 0; i < n; ++i) w->AddString(v->GetStrings(i));
}

// A negative count gives an empty list because the loop does not run, whereas ReadStringArray
// raises for it. TOwned frees the half-filled list when a read raises.
template <class In>
TStringList* ReadStringList(In& in) {
  TOwned<TStringList> list(New<TStringList>());
  const Int64 n = in.TypedInt();
  for (Int64 i = 0; i < n; ++i) list->Add(in.TypedText());
  return list.release();
}

// The leading -1 tells ReadByteArray that the block is not compressed: {7, 8, 9} travels as -1
// followed by a block of three bytes. This writer never compresses.
template <class W>
void WriteByteArray(W* w, const TDynByteArray& v) {
  w->AddLongLong(-1);
  w->AddBytes(v.data(), static_cast<Int64>(v.size()));
}

// The first number selects the layout: negative means a plain block follows, 0 means an empty
// array with no block after it, and a positive number is the inflated length of the compressed
// block that follows. Reading a block in the 0 case would consume the element of the next value.
template <class In>
void ReadByteArray(In& in, TDynByteArray& v) {
  const Int64 n = in.TypedInt();
  if (n < 0) {
    v = in.Bytes();
  } else if (n == 0) {
    v.clear();
  } else {
    v = Inflate(in.Bytes(), n);
  }
}

}  // namespace

// ---- Boolean ----

ZP_WIRE_PACKET_FORMS(
    Boolean, bool, bool&, [](auto* w, bool x) { w->AddBoolean(x); }, v = in.ReadBool())

// ---- Integer, Int64 ----

ZP_WIRE_PACKET_FORMS(
    Integer, LongInt, LongInt&, [](auto* w, LongInt x) { w->AddVariant(Variant(static_cast<Integer>(x))); },
    v = Low32(in.TypedInt()))
ZP_WIRE_PACKET_FORMS(
    Int64, Int64, Int64&, [](auto* w, Int64 x) { w->AddLongLong(x); }, v = in.ReadInt())

// ---- floating values and dates ----

ZP_WIRE_PACKET_FORMS(
    Single, Single, Single&, [](auto* w, Single x) { w->AddDouble(static_cast<Double>(x)); },
    v = static_cast<Single>(in.ReadReal()))
ZP_WIRE_PACKET_FORMS(
    Double, Double, Double&, [](auto* w, Double x) { w->AddDouble(x); }, v = in.ReadReal())
ZP_WIRE_PACKET_FORMS(
    TDateTime, TDateTime, TDateTime&, [](auto* w, TDateTime x) { w->AddDateTime(x); }, v = in.TypedDate())

// ---- texts ----

ZP_WIRE_PACKET_FORMS(
    String, const UnicodeString&, UnicodeString&, [](auto* w, const UnicodeString& x) { w->AddString(x); },
    v = TextOrEmpty(in.Read()))

ZP_WIRE_PACKET_FORMS(TStringArray, const TStringArray&, TStringArray&, WriteStrings, (ReadStringArray(in, v)))

ZP_WIRE_PACKET_FORMS(TStringList, const TStringList*, TStringList*&, WriteStringList, v = ReadStringList(in))

// ---- streams and arrays ----

void WriteTStreamToPacket(TKVNXPacketAbstract* p, TStream* v) {
  // Declared before the copy, so that the stream is also freed when copying or adding the bytes
  // raises.
  TStreamOwner owner{v};
  const TBytes bytes = StreamBytes(v);
  p->AddBytes(bytes.data(), static_cast<Int64>(bytes.size()));
}
void GetTStreamFromPacket(TKVNXPacketAbstract* p, TStream*& v) {
  const TBytes bytes = p->SeqReadBytes();
  v = StreamFromBytes(bytes.data(), static_cast<Int64>(bytes.size()));
}
void WriteTStreamToPacketStream(const IPacketStream& h, TStream* v) {
  TStreamOwner owner{v};
  // A local copy of the holder stays in place until the function returns, so the pointer that
  // StreamOf takes from it does not depend on the caller's h.
  IPacketStream keep = h;
  // A stream in memory is sent from where its bytes are; any other is copied out first.
  if (auto* m = dynamic_cast<TCustomMemoryStream*>(v)) {
    StreamOf(keep)->AddBytes(m->GetMemory(), m->GetSize());
    return;
  }
  const TBytes bytes = StreamBytes(v);
  StreamOf(keep)->AddBytes(bytes.data(), static_cast<Int64>(bytes.size()));
}
void GetTStreamFromPacketStream(const IPacketStream& h, TStream*& v) {
  IPacketStream keep = h;
  // The chunks are copied once, from where they arrived into the new stream's memory.
  std::vector<std::pair<const Byte*, Int64>> pieces;
  // The entries of pieces are bare pointers into received packets. This vector owns packets taken
  // over during the read and has to live until the copy loop is done.
  std::vector<TOwned<TKVNXPacket>> kept;
  // The loop below copies without checking room, so it relies on total being the sum of the piece
  // sizes. For pieces of 256 KiB and 10 KiB the stream gets 266 KiB and the second piece lands at
  // offset 256 KiB.
  const Int64 total = StreamOf(keep)->ReadPieces(pieces, kept);
  TOwned<TMemoryStream> ms(New<TMemoryStream>());
  ms->SetSize(total);
  Byte* at = ms->GetMemory();
  for (const auto& [data, size] : pieces) {
    std::memcpy(at, data, static_cast<size_t>(size));
    at += size;
  }
  ms->SetPosition(0);
  v = ms.release();
}

ZP_WIRE_PACKET_FORMS(TDynByteArray, const TDynByteArray&, TDynByteArray&, WriteByteArray,
                     (ReadByteArray(in, v)))

void WriteTDynInt64ArrayToPacket(TKVNXPacketAbstract* p, const TDynInt64Array& v) {
  // The bytes take the byte-array layout, including its leading -1, so a change to that layout
  // changes Int64 arrays too.
  WriteTDynByteArrayToPacket(p, DynInt64ArrayToByteArray(v));
}
void GetTDynInt64ArrayFromPacket(TKVNXPacketAbstract* p, TDynInt64Array& v) {
  // The bytes are read completely before v is assigned, so a failed read leaves the caller's array
  // alone.
  TDynByteArray b;
  GetTDynByteArrayFromPacket(p, b);
  v = DynByteArrayToInt64Array(b);
}
void WriteTDynInt64ArrayToPacketStream(const IPacketStream& h, const TDynInt64Array& v) {
  WriteTDynByteArrayToPacketStream(h, DynInt64ArrayToByteArray(v));
}
void GetTDynInt64ArrayFromPacketStream(const IPacketStream& h, TDynInt64Array& v) {
  TDynByteArray b;
  GetTDynByteArrayFromPacketStream(h, b);
  v = DynByteArrayToInt64Array(b);
}

}  // namespace zp
