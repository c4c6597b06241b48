// The packet helpers: the wire forms of the system's value types in KVNX calls. For every type there is a
// packet form (on one packet: legacy calls and one-packet replies) and a stream form (on a connection's
// sender/receiver: streaming calls). A value travels as a fixed, positional run of typed elements without
// names; both forms carry the same elements in the same order, except byte blocks (one element in a
// packet; chunks of at most 256 KiB closed by a null in a stream).
//
// Readers either convert what they find ("converted read": any number kind, numeric text, booleans) or
// demand a kind ("typed read", some stream readers). Counts and lengths from the wire are checked before
// anything is allocated for them: a packet reader never reserves beyond the elements the packet still
// holds, a stream reader grows as it reads, and an announced byte-array length is bounded.
//
// Ownership: a writer of a stream takes it over and frees it, also on failure; readers that return an
// object create it for the caller.
#pragma once

#include <vector>

#include "foundation/objects/small_types.h"
#include "foundation/objects/variant.h"
#include "foundation/platform/stream.h"
#include "foundation/strings/string_list.h"
#include "net/kvnx/packet_abstract.h"
#include "net/kvnx/sender_receiver.h"

namespace zp {

using TStringArray = std::vector<UnicodeString>;
using TDynByteArray = TBytes;
using IPacketStream = ISenderReceiverHolder;

// The largest byte array a reader accepts, whole or inflated.
inline constexpr Int64 KVNX_MAX_BYTE_ARRAY = 0x20000000;

namespace packet_conv {
// Converted reads of one variant. A null (or any value that does not convert) raises the variant
// conversion error; Text never turns a null into an empty text, TextOrEmpty does.
Int64 Int(const Variant& v);
Double Real(const Variant& v);
bool Bool(const Variant& v);
UnicodeString Text(const Variant& v);
UnicodeString TextOrEmpty(const Variant& v);
// The elements left after the sequential read position.
Int64 ElementsLeft(TKVNXPacketAbstract* p);
// A variant array of bytes, and back (false when v is not one).
Variant BytesToVariant(const Byte* p, Int64 n);
bool VariantToBytes(const Variant& v, TBytes& out);
}  // namespace packet_conv

// ---- Boolean / Bool ----
void WriteBooleanToPacket(TKVNXPacketAbstract* p, bool v);
void GetBooleanFromPacket(TKVNXPacketAbstract* p, bool& v);
void WriteBooleanToPacketStream(const IPacketStream& h, bool v);
void GetBooleanFromPacketStream(const IPacketStream& h, bool& v);
inline void WriteBoolToPacket(TKVNXPacketAbstract* p, bool v) {
  WriteBooleanToPacket(p, v);
}
inline void GetBoolFromPacket(TKVNXPacketAbstract* p, bool& v) {
  GetBooleanFromPacket(p, v);
}
inline void WriteBoolToPacketStream(const IPacketStream& h, bool v) {
  WriteBooleanToPacketStream(h, v);
}
inline void GetBoolFromPacketStream(const IPacketStream& h, bool& v) {
  GetBooleanFromPacketStream(h, v);
}

// ---- Integer (32-bit), Int64 ----
void WriteIntegerToPacket(TKVNXPacketAbstract* p, LongInt v);
void GetIntegerFromPacket(TKVNXPacketAbstract* p, LongInt& v);
void WriteIntegerToPacketStream(const IPacketStream& h, LongInt v);
void GetIntegerFromPacketStream(const IPacketStream& h, LongInt& v);
void WriteInt64ToPacket(TKVNXPacketAbstract* p, Int64 v);
void GetInt64FromPacket(TKVNXPacketAbstract* p, Int64& v);
void WriteInt64ToPacketStream(const IPacketStream& h, Int64 v);
void GetInt64FromPacketStream(const IPacketStream& h, Int64& v);

// ---- Single / NativeFloat, Double / Real, TDateTime ----
void WriteSingleToPacket(TKVNXPacketAbstract* p, Single v);
void GetSingleFromPacket(TKVNXPacketAbstract* p, Single& v);
void WriteSingleToPacketStream(const IPacketStream& h, Single v);
void GetSingleFromPacketStream(const IPacketStream& h, Single& v);
inline void WriteNativeFloatToPacket(TKVNXPacketAbstract* p, Single v) {
  WriteSingleToPacket(p, v);
}
inline void GetNativeFloatFromPacket(TKVNXPacketAbstract* p, Single& v) {
  GetSingleFromPacket(p, v);
}
inline void WriteNativeFloatToPacketStream(const IPacketStream& h, Single v) {
  WriteSingleToPacketStream(h, v);
}
inline void GetNativeFloatFromPacketStream(const IPacketStream& h, Single& v) {
  GetSingleFromPacketStream(h, v);
}
void WriteDoubleToPacket(TKVNXPacketAbstract* p, Double v);
void GetDoubleFromPacket(TKVNXPacketAbstract* p, Double& v);
void WriteDoubleToPacketStream(const IPacketStream& h, Double v);
void GetDoubleFromPacketStream(const IPacketStream& h, Double& v);
inline void WriteRealToPacket(TKVNXPacketAbstract* p, Double v) {
  WriteDoubleToPacket(p, v);
}
inline void GetRealFromPacket(TKVNXPacketAbstract* p, Double& v) {
  GetDoubleFromPacket(p, v);
}
inline void WriteRealToPacketStream(const IPacketStream& h, Double v) {
  WriteDoubleToPacketStream(h, v);
}
inline void GetRealFromPacketStream(const IPacketStream& h, Double& v) {
  GetDoubleFromPacketStream(h, v);
}
void WriteTDateTimeToPacket(TKVNXPacketAbstract* p, TDateTime v);
void GetTDateTimeFromPacket(TKVNXPacketAbstract* p, TDateTime& v);
void WriteTDateTimeToPacketStream(const IPacketStream& h, TDateTime v);
void GetTDateTimeFromPacketStream(const IPacketStream& h, TDateTime& v);

// ---- String, TStringArray, TStringList ----
void WriteStringToPacket(TKVNXPacketAbstract* p, const UnicodeString& v);
void GetStringFromPacket(TKVNXPacketAbstract* p, UnicodeString& v);
void WriteStringToPacketStream(const IPacketStream& h, const UnicodeString& v);
void GetStringFromPacketStream(const IPacketStream& h, UnicodeString& v);
void WriteTStringArrayToPacket(TKVNXPacketAbstract* p, const TStringArray& v);
void GetTStringArrayFromPacket(TKVNXPacketAbstract* p, TStringArray& v);
void WriteTStringArrayToPacketStream(const IPacketStream& h, const TStringArray& v);
void GetTStringArrayFromPacketStream(const IPacketStream& h, TStringArray& v);
void WriteTStringListToPacket(TKVNXPacketAbstract* p, const TStringList* v);
void GetTStringListFromPacket(TKVNXPacketAbstract* p, TStringList*& v);
void WriteTStringListToPacketStream(const IPacketStream& h, const TStringList* v);
void GetTStringListFromPacketStream(const IPacketStream& h, TStringList*& v);

// ---- TStream, TDynByteArray, TDynInt64Array ----
// The writers take the stream over and free it on every path; a null stream travels as an empty block.
void WriteTStreamToPacket(TKVNXPacketAbstract* p, TStream* v);
void GetTStreamFromPacket(TKVNXPacketAbstract* p, TStream*& v);
void WriteTStreamToPacketStream(const IPacketStream& h, TStream* v);
void GetTStreamFromPacketStream(const IPacketStream& h, TStream*& v);
void WriteTDynByteArrayToPacket(TKVNXPacketAbstract* p, const TDynByteArray& v);
void GetTDynByteArrayFromPacket(TKVNXPacketAbstract* p, TDynByteArray& v);
void WriteTDynByteArrayToPacketStream(const IPacketStream& h, const TDynByteArray& v);
void GetTDynByteArrayFromPacketStream(const IPacketStream& h, TDynByteArray& v);
void WriteTDynInt64ArrayToPacket(TKVNXPacketAbstract* p, const TDynInt64Array& v);
void GetTDynInt64ArrayFromPacket(TKVNXPacketAbstract* p, TDynInt64Array& v);
void WriteTDynInt64ArrayToPacketStream(const IPacketStream& h, const TDynInt64Array& v);
void GetTDynInt64ArrayFromPacketStream(const IPacketStream& h, TDynInt64Array& v);

}  // namespace zp
