// Address helpers: the interface and broadcast addresses as the service discovery sees them, the host
// identity a local service advertises, and the IPv4 broadcast address of an address and subnet mask.
#pragma once

#include "foundation/objects/holders.h"
#include "foundation/strings/string_list.h"

namespace zp {

// One line, "127.0.0.1".
IPtr<IHolder<TStringList>> GetInterfaceIPs();
// One line, "255.255.255.255": where the discovery greeter sends its greetings.
IPtr<IHolder<TStringList>> GetBroadcastIPs();
// Not available on this platform: always raises ENotImplemented.
[[noreturn]] void GetNICInfo();
// The program name (cut at its first dot), "@", the interface addresses joined by "/", "/", the port.
UnicodeString GetHostID(LongInt eport);
// (address AND mask) OR (NOT mask), both dotted IPv4 texts. Raises ECritical for a text without four
// parts and EConvertError for a part that is not a number from 0 to 255.
UnicodeString ip_to_broadcast_v4(UnicodeStringView addr, UnicodeStringView subnet);

}  // namespace zp
