// Reads arbitrary bytes as an XML answer and walks every element to a bounded depth, reading values,
// counts and attributes through the address language; the reader may refuse, never misbehave.
#include <cstdint>
#include <string>

#include "data/sql/xml_tools.h"
#include "foundation/base/exceptions.h"
#include "foundation/base/utf.h"

namespace {

void Walk(zp::TXMLElement* e, int depth, int& budget) {
  using namespace zp;
  if (depth > 40 || budget-- <= 0) return;
  const NativeInt n = e->GetElementCount();
  for (NativeInt i = 0; i < n; ++i) {
    TXMLElement* c = e->GetElementsByIndex(i);
    (void)e->ReadValue(c->GetName() + u"*");
    (void)e->ReadValue(c->GetName() + u"[0]:.x");
    (void)c->GetValue();
    Walk(c, depth + 1, budget);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zp;
  const UnicodeString text = UTF8ToString(std::string(reinterpret_cast<const char*>(data), size));
  try {
    auto doc = ParseXML(text);
    int budget = 2000;
    Walk(doc->o(), 0, budget);
    (void)doc->o()->ReadValue(u"a:b[c=d].e");
    (void)doc->o()->ExportChildren();
  } catch (const Exception&) {
  }
  return 0;
}
