// Delimited text: the first byte picks the delimiter, the quote character and strict or not; the rest
// is read as delimited text, and its items are written and read again. A second round takes the rest as
// items of its own (split at line feeds, so U+0000 and every other character can be in an item), writes
// them and reads them back. Both rounds must give back the same items.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/base/utf.h"
#include "foundation/strings/string_list.h"

namespace {

using zp::UnicodeString;

std::vector<UnicodeString> ItemsOf(const zp::TStrings& sl) {
  std::vector<UnicodeString> r;
  for (zp::NativeInt i = 0; i < sl.GetCount(); ++i) r.push_back(sl.GetStrings(i));
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zp;
  if (size < 1) return 0;
  static const WideChar kDelimiters[] = {u',', u';', u'\t', u' ', u'|', u'\x1f', u'"', u'\''};
  static const WideChar kQuotes[] = {u'"', u'\'', u'\x01', u'\t'};
  const WideChar delim = kDelimiters[data[0] & 7], quote = kQuotes[(data[0] >> 3) & 3];
  if (delim == quote) return 0;
  const bool strict = (data[0] & 0x20) != 0;
  const UnicodeString text = UTF8ToString(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
  TOwned<TStringList> read(New<TStringList>()), back(New<TStringList>());
  for (TStringList* l : {read.get(), back.get()}) {
    l->SetStrictDelimiter(strict);
    l->SetDelimiter(delim);
    l->SetQuoteChar(quote);
  }
  read->SetDelimitedText(text);
  back->SetDelimitedText(read->GetDelimitedText());
  if (ItemsOf(*back) != ItemsOf(*read)) std::abort();

  read->Clear();
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(u'\n', start);
    read->Add(text.substr(start, end == UnicodeString::npos ? UnicodeString::npos : end - start));
    if (end == UnicodeString::npos) break;
    start = end + 1;
  }
  back->SetDelimitedText(read->GetDelimitedText());
  if (ItemsOf(*back) != ItemsOf(*read)) std::abort();
  return 0;
}
