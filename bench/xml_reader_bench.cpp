// Reading 3 values from a 1 MB search answer with the lazy XML reader, against parsing the whole text
// with libxml2's xmlReadMemory (the reference; this program alone links libxml2).
#include <benchmark/benchmark.h>

#include <string>

#include "data/sql/xml_tools.h"
#include "foundation/base/utf.h"

#ifdef ZP_HAVE_LIBXML2
#include <libxml/parser.h>
#include <libxml/tree.h>
#endif

namespace zp {
namespace {

const std::string& Answer() {
  static const std::string text = [] {
    std::string s =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<metadata created=\"2024-01-15T18:00:00.000Z\">"
        "<recording-list count=\"2600\" offset=\"0\">";
    for (int i = 0; s.size() < (1 << 20) - 400; ++i) {
      s += "<recording id=\"b1a9c0e2-0000-4000-8000-" + std::to_string(100000000000 + i) + "\" score=\"" +
           std::to_string(100 - i % 100) + "\"><title>Song number " + std::to_string(i) + "</title><length>" +
           std::to_string(180000 + i) + "</length><artist-credit><name-credit><artist id=\"a-" +
           std::to_string(i % 97) + "\"><name>Artist " + std::to_string(i % 97) +
           "</name></artist></name-credit></artist-credit>"
           "<release-list count=\"1\"><release id=\"r-" +
           std::to_string(i) +
           "\"><title>Album</title><status>Official</status></release></release-list></recording>\n";
    }
    return s + "</recording-list></metadata>";
  }();
  return text;
}

void BM_XMLReaderThreeValues(benchmark::State& state) {
  const UnicodeString text = UTF8ToString(Answer());
  for (auto _ : state) {
    auto doc = ParseXML(text);
    benchmark::DoNotOptimize(doc->o()->ReadValue(u"metadata:recording-list.count"));
    benchmark::DoNotOptimize(doc->o()->ReadValue(u"metadata:recording-list:recording[0]:title"));
    benchmark::DoNotOptimize(doc->o()->ReadValue(u"metadata:recording-list:recording[0].score"));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<Int64>(Answer().size()));
}
BENCHMARK(BM_XMLReaderThreeValues)->Unit(benchmark::kMillisecond);

#ifdef ZP_HAVE_LIBXML2
void BM_LibXML2ReadMemory(benchmark::State& state) {
  const std::string& text = Answer();
  for (auto _ : state) {
    xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "answer.xml", nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOBLANKS);
    benchmark::DoNotOptimize(doc);
    xmlFreeDoc(doc);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<Int64>(text.size()));
}
BENCHMARK(BM_LibXML2ReadMemory)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
}  // namespace zp

BENCHMARK_MAIN();
