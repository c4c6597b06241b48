// Reads arbitrary bytes as INI text (include markers included: they read only bounded regular files).
// A text that reads is written and read again: the same sections, keys and values must come back.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/base/exceptions.h"
#include "foundation/base/utf.h"
#include "foundation/config/ini_file.h"

namespace {

bool Same(const zp::THivecoreIniFile& a, const zp::THivecoreIniFile& b) {
  if (a.GetSectionCount() != b.GetSectionCount()) return false;
  for (zp::LongInt i = 0; i < a.GetSectionCount(); ++i) {
    const zp::THivecoreIniSection* x = a.GetSectionsByIndex(i);
    const zp::THivecoreIniSection* y = b.GetSectionsByIndex(i);
    if (x->GetName() != y->GetName() || x->GetValueCount() != y->GetValueCount()) return false;
    for (zp::LongInt k = 0; k < x->GetValueCount(); ++k)
      if (x->GetNames(k) != y->GetNames(k) || x->GetValuesByindex(k) != y->GetValuesByindex(k)) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zp;
  const UnicodeString text = UTF8ToString(std::string(reinterpret_cast<const char*>(data), size));
  THivecoreIniFile ini;
  try {
    ini.SetFileContents(text);
  } catch (const Exception&) {
    return 0;
  }
  THivecoreIniFile again;
  again.SetFileContents(ini.GetFileContents());
  if (!Same(ini, again) || again.GetFileContents() != ini.GetFileContents()) std::abort();
  // A second text replaces the first.
  again.SetFileContents(u"");
  if (again.GetSectionCount() != 1) std::abort();
  return 0;
}
