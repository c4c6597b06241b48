// The ways a track is separated into stems: a separation server over HTTP (the product's gateway, or one
// the user names by URL) and the separator script run with this computer's python3. The operations
// themselves are members of TTrackStems; this header holds their settings and helpers.
#pragma once

#include "foundation/base/types.h"
#include "net/http/gateway_settings.h"
#include "net/http/http_results.h"

namespace zp {

// "stem_backend", trimmed and lower-cased: "local", "custom", else "gateway".
UnicodeString StemBackend();
UnicodeString StemBackendCaption(const UnicodeString& value);

// The gateway API key every request of the remote back-ends carries in "x-api-key"; empty sends none.
void SetStemApiKey(const UnicodeString& key);
UnicodeString StemApiKey();

// The folder the separator script is looked for in ("tools" beside it); the program's folder unless a
// test sets another.
void SetStemProgramFolder(const UnicodeString& folder);
UnicodeString StemProgramFolder();

// Encodes a WAV file to a 192 kbit/s MP3 with ffmpeg; raises when it fails.
void EncodeMP3(const UnicodeString& source, const UnicodeString& destination);
// The body of an HTTP result as text: its text field, else its body stream decoded as UTF-8.
UnicodeString ResponseText(const THTTPResults& results);

}  // namespace zp
