// The product's AI gateway as the settings name it: its API root and its key, read here and nowhere
// else. The stem separation, the chat models, the decision jobs and the speech client all reach the
// gateway through these two.
#pragma once

#include "foundation/base/types.h"

namespace zp {

// The gateway API root: the setting "stem_gateway_root", trimmed ("" when unset). Its path is
// "/vantorel/api" (for example "https://gateway.example/vantorel/api").
UnicodeString StemGatewayRoot();
// The gateway API key, sent in "x-api-key": the setting "stem_gateway_key" ("" by default; never logged).
UnicodeString StemGatewayKey();

// The host part of an http or https URL, lower-cased, without brackets, port or credentials; "" when the
// URL has no authority.
UnicodeString URLHostOf(UnicodeStringView url);
// True for "localhost" (and names below it), 127.0.0.0/8 and ::1.
bool IsLoopbackHost(UnicodeStringView host);
// True for loopback hosts, 0.0.0.0, 169.254.0.0/16, :: and fe80::/10 (also IPv4 mapped into IPv6).
bool IsLoopbackOrLinkLocalHost(UnicodeStringView host);
// The rule for sending a key: never in clear over http to anything but a loopback host. True when a key
// may go to url.
bool KeyMayTravelTo(UnicodeStringView url);

}  // namespace zp
