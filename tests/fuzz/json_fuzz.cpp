// Reads arbitrary bytes as a JSON document. The reader either reads a document or raises our
// exception; a document it read is written, read again and written again, and the two texts must be
// the same (the writer's output reads back to the same data), in UTF-16 and in UTF-8.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/base/exceptions.h"
#include "foundation/base/utf.h"
#include "foundation/formats/json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zp;
  const UnicodeString text = UTF8ToString(std::string(reinterpret_cast<const char*>(data), size));
  TOwned<TJSON> doc;
  try {
    doc.reset(StrToJSON(text));
  } catch (const Exception&) {
    return 0;
  }
  const UnicodeString written = doc->GetJSON();
  TOwned<TJSON> again(StrToJSON(written));
  if (again->GetJSON() != written) std::abort();
  if (doc->ToString() != StringToUTF8(written)) std::abort();
  return 0;
}
