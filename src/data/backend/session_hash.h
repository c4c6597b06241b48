// Session-id strings: a numeric id and a list of data-tier ids as short printable text. A random XOR byte
// and optional padding letters make each encoding differ while it decodes to the same number. The string
// carries no check value: decoding it proves nothing about who made it.
//
// Layout: count (2 base-32 digits, read back as hexadecimal), each tier id (2 base-32 digits), the XOR
// byte (2 base-32 digits), one 2-digit group per digit of the number (8 digits in the 32-bit form, 13 in
// the 64-bit form), each the digit's character code XOR the XOR byte XOR the position's scramble entry,
// and optionally four capital letters that the decoder ignores.
#pragma once

#include <vector>

#include "foundation/base/types.h"

namespace zp {

using TDataTierIDs = std::vector<Integer>;

UnicodeString Int32ToHash(const TDataTierIDs& DataTierIDs, Byte xorByte, Integer iNumber, bool bJunk = true);
UnicodeString Int32ToHash(const TDataTierIDs& DataTierIDs, Integer iNumber);
UnicodeString Int64ToHash(const TDataTierIDs& DataTierIDs, Byte xorByte, Int64 iNumber, bool bJunk = true);
UnicodeString Int64ToHash(const TDataTierIDs& DataTierIDs, Int64 iNumber);
// The 64-bit form for numbers outside the signed 32-bit range, the 32-bit form otherwise.
UnicodeString IntToHash(const TDataTierIDs& DataTierIDs, Byte xorByte, Int64 iNumber, bool bJunk = true);
UnicodeString IntToHash(const TDataTierIDs& DataTierIDs, Int64 iNumber);

// Either form, also inside a query fragment ("sessionid=…&x#y"); 0 for 5 characters or fewer.
Int64 HashToInt(UnicodeStringView sHash);
Integer HashToInt32(UnicodeStringView sHash);
Int64 HashToInt64(UnicodeStringView sHash);
Integer GetDataTierCount(UnicodeStringView sHash);
TDataTierIDs HashToDataTierIDs(UnicodeStringView sHash);
Integer HashToDataTierID(UnicodeStringView sHash, Integer index);
// A different string for the same tier ids and number.
UnicodeString MorphHash(UnicodeStringView sHash);
// The two characters at a one-based position as a hexadecimal / base-32 number.
Integer ReadStringByte(UnicodeStringView s, Integer position);
Integer ReadStringByteDec32(UnicodeStringView s, Integer position);

}  // namespace zp
