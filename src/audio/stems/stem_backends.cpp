#include "audio/stems/stem_backends.h"

namespace zp {

UnicodeString StemBackend() {
  return u"gateway";
}

UnicodeString StemBackendCaption(const UnicodeString& value) {
  if (value == u"gateway") return u"Vantorel gateway";
  if (value == u"custom") return u"Custom Demucs server";
  return u"This computer (Python)";
}

UnicodeString StemGatewayRoot() {
  return {};
}

void SetStemApiKey(const UnicodeString&) {}
UnicodeString StemApiKey() {
  return {};
}
void SetStemProgramFolder(const UnicodeString&) {}
UnicodeString StemProgramFolder() {
  return {};
}
void EncodeMP3(const UnicodeString&, const UnicodeString&) {}
UnicodeString ResponseText(const THTTPResults& results) {
  return results.Content;
}

}  // namespace zp
