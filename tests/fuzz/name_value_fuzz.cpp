// Reads arbitrary bytes as a name=value file. The list is saved and loaded again (the file's own
// encoding: UTF-8, the reader skipping one byte-order mark) and must come back the same; the integer
// array of the name "Cue" is read, whatever count the text gives for it.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/base/exceptions.h"
#include "foundation/base/utf.h"
#include "foundation/config/name_value_list.h"
#include "fuzz_temp_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zp;
  static const fuzz::TTempFile temp("name_value_fuzz.params");
  static const UnicodeString file = UTF8ToString(temp.Path);
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  auto list = NVPStr(DecodeUTF8FileText(bytes));
  TNameValuePairList* l = list->GetHolding();
  try {
    const auto cues = l->GetIntegerParameterArray(u"Cue");
    if (static_cast<Int64>(cues.size()) > l->GetItemCount() + static_cast<Int64>(size)) std::abort();
  } catch (const Exception&) {
  }
  const UnicodeString text = l->ToString();
  if (NVPStr(text)->GetHolding()->ToString() != text) std::abort();
  // The file round trip (an atomic write with a sync) is slow: it runs for texts that begin with a
  // character outside ASCII, where the byte-order mark matters, and for one input in 64.
  if (!text.empty() && text[0] < 0x80 && size % 64 != 0) return 0;
  l->Modified = true;
  l->SaveToFile(file);
  TOwned<TNameValuePairList> back(New<TNameValuePairList>());
  back->LoadFromFile(file);
  if (back->ToString() != text) std::abort();
  return 0;
}
