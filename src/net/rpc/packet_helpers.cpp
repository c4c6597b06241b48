#include "net/rpc/packet_helpers.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "foundation/base/exceptions.h"
#include "foundation/base/sysutils.h"
#include "foundation/formats/zip_routines.h"
#include "foundation/streams/stream_routines.h"

namespace zp {

namespace packet_conv {

namespace {
[[noreturn]] void NoConversion(const Variant& v, const char16_t* to) {
  throw EVariantTypeCastError(u"Could not convert variant of type (" +
                              UnicodeString(v.IsNull() ? u"Null" : u"Empty") + u") into type (" + to + u")");
}
}  // namespace

Int64 Int(const Variant& v) {
  if (v.IsNull() || v.IsEmpty()) NoConversion(v, u"Int64");
  if (v.IsNumeric() && !v.IsOrdinal()) {
    const Double d = v.VarType() == varDate ? v.StoredReal() : v.AsDouble();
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

Int64 ElementsLeft(TKVNXPacketAbstract* p) {
  Int64 index = 0;
  // The sequential index is only public on the concrete packet; other packets report no bound.
  if (auto* k = dynamic_cast<TKVNXPacket*>(p)) index = k->GetSeqIndex();
  const Int64 left = p->GetDataCount() - index;
  return left > 0 ? left : 0;
}

Variant BytesToVariant(const Byte* p, Int64 n) {
  std::vector<Variant> items;
  items.reserve(static_cast<size_t>(n));
  for (Int64 i = 0; i < n; ++i) items.emplace_back(p[i]);
  return Variant::Array(std::move(items));
}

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

namespace {

TKVNXSenderReceiver* SR(const IPacketStream& h) {
  if (!h || !h->o()) throw EArgumentNilException(u"sender/receiver");
  return h->o();
}

// Frees a stream handed to a writer on every path.
struct TStreamOwner {
  TStream* S;
  ~TStreamOwner() { FreeObject(S); }
};

// The whole content of a stream, copied once.
TBytes StreamBytes(TStream* s) {
  TOwned<TMemoryStream> ms(New<TMemoryStream>());
  if (s) {
    s->Seek(0, soBeginning);
    Stream_GuaranteeCopy(s, ms.get(), s->GetSize());
  }
  TBytes out(static_cast<size_t>(ms->GetSize()));
  if (!out.empty()) std::memcpy(out.data(), ms->GetMemory(), out.size());
  return out;
}

TStream* StreamFromBytes(const Byte* p, Int64 n) {
  TOwned<TMemoryStream> ms(New<TMemoryStream>());
  if (n > 0) Stream_GuaranteeWrite(ms.get(), p, n);
  ms->Seek(0, soBeginning);
  return ms.release();
}

// The announced length of a compressed byte array, checked against the bound and against what its
// block can inflate to (zlib expands at most about 1032 to 1).
void CheckAnnounced(Int64 n, Int64 compressed) {
  if (n > KVNX_MAX_BYTE_ARRAY || n > compressed * 1032 + 1024)
    throw ERangeError(u"Announced byte-array length " + IntToStr(n) + u" does not fit its " +
                      IntToStr(compressed) + u"-byte compressed block.");
}

TDynByteArray Inflate(const TBytes& block, Int64 n) {
  CheckAnnounced(n, static_cast<Int64>(block.size()));
  TDynByteArray out(static_cast<size_t>(n));
  // The array keeps n bytes whatever the block inflates to; nothing is written past it.
  UnzipRAM(block.data(), out.data(), static_cast<Int64>(block.size()), n);
  return out;
}

LongInt Low32(Int64 v) {
  return static_cast<LongInt>(static_cast<LongWord>(static_cast<UInt64>(v)));
}

}  // namespace

// ---- Boolean ----

void WriteBooleanToPacket(TKVNXPacketAbstract* p, bool v) {
  p->AddBoolean(v);
}
void GetBooleanFromPacket(TKVNXPacketAbstract* p, bool& v) {
  v = Bool(p->SeqRead());
}
void WriteBooleanToPacketStream(const IPacketStream& h, bool v) {
  IPacketStream keep = h;
  SR(keep)->AddBoolean(v);
}
void GetBooleanFromPacketStream(const IPacketStream& h, bool& v) {
  IPacketStream keep = h;
  v = Bool(SR(keep)->SeqRead());
}

// ---- Integer, Int64 ----

void WriteIntegerToPacket(TKVNXPacketAbstract* p, LongInt v) {
  p->AddVariant(Variant(static_cast<Integer>(v)));
}
void GetIntegerFromPacket(TKVNXPacketAbstract* p, LongInt& v) {
  v = Low32(Int(p->SeqRead()));
}
void WriteIntegerToPacketStream(const IPacketStream& h, LongInt v) {
  IPacketStream keep = h;
  SR(keep)->AddVariant(Variant(static_cast<Integer>(v)));
}
void GetIntegerFromPacketStream(const IPacketStream& h, LongInt& v) {
  IPacketStream keep = h;
  v = Low32(SR(keep)->SeqReadInteger());
}
void WriteInt64ToPacket(TKVNXPacketAbstract* p, Int64 v) {
  p->AddLongLong(v);
}
void GetInt64FromPacket(TKVNXPacketAbstract* p, Int64& v) {
  v = Int(p->SeqRead());
}
void WriteInt64ToPacketStream(const IPacketStream& h, Int64 v) {
  IPacketStream keep = h;
  SR(keep)->AddLongLong(v);
}
void GetInt64FromPacketStream(const IPacketStream& h, Int64& v) {
  IPacketStream keep = h;
  v = Int(SR(keep)->SeqRead());
}

// ---- floating values and dates ----

void WriteSingleToPacket(TKVNXPacketAbstract* p, Single v) {
  p->AddDouble(static_cast<Double>(v));
}
void GetSingleFromPacket(TKVNXPacketAbstract* p, Single& v) {
  v = static_cast<Single>(Real(p->SeqRead()));
}
void WriteSingleToPacketStream(const IPacketStream& h, Single v) {
  IPacketStream keep = h;
  SR(keep)->AddDouble(static_cast<Double>(v));
}
void GetSingleFromPacketStream(const IPacketStream& h, Single& v) {
  IPacketStream keep = h;
  v = static_cast<Single>(Real(SR(keep)->SeqRead()));
}
void WriteDoubleToPacket(TKVNXPacketAbstract* p, Double v) {
  p->AddDouble(v);
}
void GetDoubleFromPacket(TKVNXPacketAbstract* p, Double& v) {
  v = Real(p->SeqRead());
}
void WriteDoubleToPacketStream(const IPacketStream& h, Double v) {
  IPacketStream keep = h;
  SR(keep)->AddDouble(v);
}
void GetDoubleFromPacketStream(const IPacketStream& h, Double& v) {
  IPacketStream keep = h;
  v = Real(SR(keep)->SeqRead());
}
void WriteTDateTimeToPacket(TKVNXPacketAbstract* p, TDateTime v) {
  p->AddDateTime(v);
}
void GetTDateTimeFromPacket(TKVNXPacketAbstract* p, TDateTime& v) {
  v = Real(p->SeqRead());
}
void WriteTDateTimeToPacketStream(const IPacketStream& h, TDateTime v) {
  IPacketStream keep = h;
  SR(keep)->AddDateTime(v);
}
void GetTDateTimeFromPacketStream(const IPacketStream& h, TDateTime& v) {
  IPacketStream keep = h;
  v = SR(keep)->SeqReadDateTime();
}

// ---- texts ----

void WriteStringToPacket(TKVNXPacketAbstract* p, const UnicodeString& v) {
  p->AddString(v);
}
void GetStringFromPacket(TKVNXPacketAbstract* p, UnicodeString& v) {
  v = TextOrEmpty(p->SeqRead());
}
void WriteStringToPacketStream(const IPacketStream& h, const UnicodeString& v) {
  IPacketStream keep = h;
  SR(keep)->AddString(v);
}
void GetStringFromPacketStream(const IPacketStream& h, UnicodeString& v) {
  IPacketStream keep = h;
  v = TextOrEmpty(SR(keep)->SeqRead());
}

void WriteTStringArrayToPacket(TKVNXPacketAbstract* p, const TStringArray& v) {
  p->AddLong(static_cast<LongInt>(v.size()));
  for (const auto& s : v) p->AddString(s);
}
void GetTStringArrayFromPacket(TKVNXPacketAbstract* p, TStringArray& v) {
  const Int64 n = Int(p->SeqRead());
  if (n < 0) throw ERangeError(u"Negative string-array count " + IntToStr(n) + u".");
  TStringArray out;
  out.reserve(static_cast<size_t>(std::min(n, ElementsLeft(p))));
  for (Int64 i = 0; i < n; ++i) out.push_back(TextOrEmpty(p->SeqRead()));
  v = std::move(out);
}
void WriteTStringArrayToPacketStream(const IPacketStream& h, const TStringArray& v) {
  IPacketStream keep = h;
  TKVNXSenderReceiver* sr = SR(keep);
  sr->AddLong(static_cast<LongInt>(v.size()));
  for (const auto& s : v) sr->AddString(s);
}
void GetTStringArrayFromPacketStream(const IPacketStream& h, TStringArray& v) {
  IPacketStream keep = h;
  TKVNXSenderReceiver* sr = SR(keep);
  const Int64 n = Int(sr->SeqRead());
  if (n < 0) throw ERangeError(u"Negative string-array count " + IntToStr(n) + u".");
  TStringArray out;
  for (Int64 i = 0; i < n; ++i) out.push_back(TextOrEmpty(sr->SeqRead()));
  v = std::move(out);
}

void WriteTStringListToPacket(TKVNXPacketAbstract* p, const TStringList* v) {
  const NativeInt n = v ? v->GetCount() : 0;
  p->AddLong(static_cast<LongInt>(n));
  for (NativeInt i = 0; i < n; ++i) p->AddString(v->GetStrings(i));
}
void GetTStringListFromPacket(TKVNXPacketAbstract* p, TStringList*& v) {
  TOwned<TStringList> list(New<TStringList>());
  const Int64 n = Int(p->SeqRead());
  for (Int64 i = 0; i < n; ++i) list->Add(Text(p->SeqRead()));
  v = list.release();
}
void WriteTStringListToPacketStream(const IPacketStream& h, const TStringList* v) {
  IPacketStream keep = h;
  TKVNXSenderReceiver* sr = SR(keep);
  const NativeInt n = v ? v->GetCount() : 0;
  sr->AddLong(static_cast<LongInt>(n));
  for (NativeInt i = 0; i < n; ++i) sr->AddString(v->GetStrings(i));
}
void GetTStringListFromPacketStream(const IPacketStream& h, TStringList*& v) {
  IPacketStream keep = h;
  TKVNXSenderReceiver* sr = SR(keep);
  TOwned<TStringList> list(New<TStringList>());
  const Int64 n = sr->SeqReadInteger();
  for (Int64 i = 0; i < n; ++i) list->Add(sr->SeqReadString());
  v = list.release();
}

// ---- streams and arrays ----

void WriteTStreamToPacket(TKVNXPacketAbstract* p, TStream* v) {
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
  IPacketStream keep = h;
  const TBytes bytes = StreamBytes(v);
  SR(keep)->AddBytes(bytes.data(), static_cast<Int64>(bytes.size()));
}
void GetTStreamFromPacketStream(const IPacketStream& h, TStream*& v) {
  IPacketStream keep = h;
  const TBytes bytes = SR(keep)->ReadBytes();
  v = StreamFromBytes(bytes.data(), static_cast<Int64>(bytes.size()));
}

void WriteTDynByteArrayToPacket(TKVNXPacketAbstract* p, const TDynByteArray& v) {
  p->AddLongLong(-1);
  p->AddBytes(v.data(), static_cast<Int64>(v.size()));
}
void GetTDynByteArrayFromPacket(TKVNXPacketAbstract* p, TDynByteArray& v) {
  const Int64 n = Int(p->SeqRead());
  if (n < 0) {
    v = p->SeqReadBytes();
  } else if (n == 0) {
    v.clear();
  } else {
    v = Inflate(p->SeqReadBytes(), n);
  }
}
void WriteTDynByteArrayToPacketStream(const IPacketStream& h, const TDynByteArray& v) {
  IPacketStream keep = h;
  TKVNXSenderReceiver* sr = SR(keep);
  sr->AddLongLong(-1);
  sr->AddBytes(v.data(), static_cast<Int64>(v.size()));
}
void GetTDynByteArrayFromPacketStream(const IPacketStream& h, TDynByteArray& v) {
  IPacketStream keep = h;
  TKVNXSenderReceiver* sr = SR(keep);
  const Int64 n = sr->SeqReadInteger();
  if (n < 0) {
    v = sr->ReadBytes();
  } else if (n == 0) {
    v.clear();
  } else {
    v = Inflate(sr->ReadBytes(), n);
  }
}

void WriteTDynInt64ArrayToPacket(TKVNXPacketAbstract* p, const TDynInt64Array& v) {
  WriteTDynByteArrayToPacket(p, DynInt64ArrayToByteArray(v));
}
void GetTDynInt64ArrayFromPacket(TKVNXPacketAbstract* p, TDynInt64Array& v) {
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
