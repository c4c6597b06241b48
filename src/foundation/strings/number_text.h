// Integer parsing in three strictness levels, a JavaScript string escape, 8-bit byte arrays and
// zero-terminated buffers to and from text, and a user-agent classifier.
#pragma once

#include "foundation/objects/small_types.h"
#include "foundation/base/types.h"
#include "foundation/objects/variant.h"

namespace zp {

// Digits only; any other character raises EConvertError, overflow raises EIntOverflow; "" gives 0.
Int64 StrToInt64X(UnicodeStringView text);
// 0 for "" and "---"; otherwise StrToInt64 (raises EConvertError).
Int64 StrToIntEx(UnicodeStringView text);
NativeInt StrToNI(UnicodeStringView text);
// BoolToInt (1 for true, 0 for false) is the one of the small value types, included here.

// Escapes for a single- or double-quoted JavaScript string: \\, \', \", line breaks as \n, and every
// code unit from 128 on as \u{XXXX}.
UnicodeString JStr(UnicodeStringView text);

// One byte per code unit (its low 8 bits); the second form appends a 0 byte.
TBytes StringToAnsiByteArray(UnicodeStringView text);
TBytes StringToAnsiByteArray_Null_Terminated(UnicodeStringView text);
// One character per byte (code = byte value) up to the first 0 byte.
UnicodeString AnsiByteArrayToString(const TBytes& bytes);
// The same for a zero-terminated buffer; nullptr gives "".
UnicodeString AnsiPointerToString(const void* address);

// "Windows", "Macintosh", "iPhone", "iPad", "Android", "Linux", "Chromeos" or "Other"; doOther has no effect.
// True when both variants have the same type code and compare equal.
bool VarSame(const Variant& a, const Variant& b);

UnicodeString UserAgentToPlatform(UnicodeStringView userAgent, bool doOther = false);

}  // namespace zp
