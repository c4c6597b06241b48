// Record rendering: a debug text, a CSV header and a CSV data line of a record, from explicit field
// descriptors declared once per record type with ZP_RECORD:
//
//   struct TSong { Int64 Id; UnicodeString Title; };
//   ZP_RECORD(TSong, ZP_FIELD(Id), ZP_FIELD(Title));
//
// Values are written as: integers in decimal, reals through FloatToStr, Booleans "True"/"False",
// enumerations as their number, texts as they are, nested records as "(record)" (the debug text renders
// them recursively in braces).
#pragma once

#include <string>
#include <type_traits>
#include <vector>

#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"

namespace zp {

struct TRecordInfo;

struct TRecordField {
  const char16_t* Name;
  UnicodeString (*ToText)(const void* inst);
  // For a field that is itself a record: its descriptor and the address of the field in the instance.
  const TRecordInfo* (*NestedInfo)();
  const void* (*NestedAddress)(const void* inst);
};

struct TRecordInfo {
  const char16_t* Name;
  std::vector<TRecordField> Fields;
};

template <class R>
concept HasRecordInfo = requires(const R* r) {
  ZpRecordInfo(r);
};

template <class V>
UnicodeString RecordValueText(const V& v) {
  if constexpr (std::is_same_v<V, bool>) {
    return v ? u"True" : u"False";
  } else if constexpr (std::is_enum_v<V>) {
    return IntToStr(static_cast<Int64>(v));
  } else if constexpr (std::is_integral_v<V>) {
    return IntToStr(static_cast<Int64>(v));
  } else if constexpr (std::is_floating_point_v<V>) {
    return FloatToStr(static_cast<double>(v));
  } else if constexpr (std::is_same_v<V, UnicodeString>) {
    return v;
  } else if constexpr (std::is_same_v<V, std::string>) {
    return UTF8ToString(v);
  } else if constexpr (HasRecordInfo<V>) {
    return u"(record)";
  } else {
    static_assert(sizeof(V) == 0, "no text form for this field type");
  }
}

template <auto Member, class R, class V>
TRecordField MakeRecordFieldOf(const char16_t* name, V R::*) {
  TRecordField f{name, nullptr, nullptr, nullptr};
  f.ToText = [](const void* inst) { return RecordValueText(static_cast<const R*>(inst)->*Member); };
  if constexpr (HasRecordInfo<V>) {
    f.NestedInfo = []() { return &ZpRecordInfo(static_cast<const V*>(nullptr)); };
    f.NestedAddress = [](const void* inst) -> const void* { return &(static_cast<const R*>(inst)->*Member); };
  }
  return f;
}

#define ZP_FIELD(f) ::zp::MakeRecordFieldOf<&TRec::f>(u"" #f, &TRec::f)

// Declares the field descriptors of record type R, in the namespace of R.
#define ZP_RECORD(R, ...)                                       \
  inline const ::zp::TRecordInfo& ZpRecordInfo(const R*) {      \
    using TRec [[maybe_unused]] = R;                            \
    static const ::zp::TRecordInfo info{u"" #R, {__VA_ARGS__}}; \
    return info;                                                \
  }

UnicodeString RecToDebugSTring(const void* inst, const TRecordInfo& info);
UnicodeString RecToCSVHeader(const void* inst, const TRecordInfo& info);
UnicodeString RectoCSV(const void* inst, const TRecordInfo& info);

template <HasRecordInfo R>
UnicodeString RecToDebugSTring(const R& rec) {
  return RecToDebugSTring(&rec, ZpRecordInfo(&rec));
}
template <HasRecordInfo R>
UnicodeString RecToCSVHeader(const R& rec) {
  return RecToCSVHeader(&rec, ZpRecordInfo(&rec));
}
template <HasRecordInfo R>
UnicodeString RectoCSV(const R& rec) {
  return RectoCSV(&rec, ZpRecordInfo(&rec));
}

}  // namespace zp
