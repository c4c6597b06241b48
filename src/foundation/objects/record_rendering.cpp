/*
 * Renders a record by walking its field descriptors in declared order; each one reads its value
 * through the untyped pointer, so inst must point to the record type that info describes.
 */
#include "foundation/objects/record_rendering.h"

namespace zp {

UnicodeString RecToDebugSTring(const void* inst, const TRecordInfo& info) {
  UnicodeString out = u"{";
  bool first = true;
  for (const auto& f : info.Fields) {
    if (!first) out += u",";
    first = false;
    UnicodeString value = f.ToText(inst);
    // Only a nested record has NestedInfo, so a text field that happens to hold "(record)" is
    // printed unchanged.
    if (f.NestedInfo && SameText(value, u"(record)"))
      value = RecToDebugSTring(f.NestedAddress(inst), *f.NestedInfo());
    out += UnicodeString(f.Name) + u"=" + value;
  }
  return out + u"}";
}

UnicodeString RecToCSVHeader(const void*, const TRecordInfo& info) {
  UnicodeString out;
  for (size_t i = 0; i < info.Fields.size(); ++i) {
    if (i) out += u",";
    out += info.Fields[i].Name;
  }
  return out;
}

UnicodeString RectoCSV(const void* inst, const TRecordInfo& info) {
  UnicodeString out;
  for (size_t i = 0; i < info.Fields.size(); ++i) {
    if (i) out += u",";
    out += info.Fields[i].ToText(inst);
  }
  return out;
}

}  // namespace zp
