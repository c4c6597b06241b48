// Reading 3 values from a 1 MB search answer with the lazy XML reader, against parsing the whole text
// with libxml2's xmlReadMemory (the reference; this program alone links libxml2). And reading a 20 MB
// answer whole: parse, then visit every element, attribute and leaf text, and free the tree, against
// xmlReadMemory, the same walk over libxml2's tree and xmlFreeDoc; each alone, and the two taking turns
// round by round (BM_XMLWholeDocumentInterleaved: min / median / max over the rounds of each side's time
// and of the speed ratio ours / libxml2).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "data/sql/xml_tools.h"
#include "foundation/base/utf.h"

#ifdef ZP_HAVE_LIBXML2
#include <libxml/parser.h>
#include <libxml/tree.h>
#endif

namespace zp {
namespace {

std::string MakeAnswer(size_t bytes) {
  {
    std::string s =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<metadata created=\"2024-01-15T18:00:00.000Z\">"
        "<recording-list count=\"2600\" offset=\"0\">";
    for (int i = 0; s.size() < bytes - 400; ++i) {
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
  }
}

const std::string& Answer() {
  static const std::string text = MakeAnswer(1 << 20);
  return text;
}

const std::string& LargeAnswer() {
  static const std::string text = MakeAnswer(20 << 20);
  return text;
}

// Elements, attributes and the characters of leaf texts and attribute values seen by a walk.
struct TWalked {
  Int64 elements = 0, attributes = 0, chars = 0;
  bool operator==(const TWalked&) const = default;
};

void Walk(TXMLElement* e, TWalked& w) {
  ++w.elements;
  const NativeInt n = e->GetElementCount();
  for (NativeInt k = 0, count = e->GetAttributeCount(); k < count; ++k) {
    ++w.attributes;
    w.chars += static_cast<Int64>(e->GetAttributeValue(k).size());
  }
  if (n == 0) w.chars += static_cast<Int64>(e->GetValue().size());
  for (NativeInt k = 0; k < n; ++k) Walk(e->GetElementsByIndex(k), w);
}

// Parses text, walks the tree and frees it.
TWalked ReadWhole(const UnicodeString& text) {
  TWalked w;
  auto doc = ParseXML(text);
  Walk(doc->o(), w);
  return w;
}

void BM_XMLReaderWholeDocument(benchmark::State& state) {
  const UnicodeString text = UTF8ToString(LargeAnswer());
  TWalked w;
  for (auto _ : state) w = ReadWhole(text);
  state.counters["elements"] = static_cast<double>(w.elements);
  state.counters["attributes"] = static_cast<double>(w.attributes);
  state.counters["chars"] = static_cast<double>(w.chars);
  state.SetBytesProcessed(state.iterations() * static_cast<Int64>(LargeAnswer().size()));
}
BENCHMARK(BM_XMLReaderWholeDocument)->Unit(benchmark::kMillisecond);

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

void WalkLibXML2(xmlNodePtr e, TWalked& w) {
  ++w.elements;
  for (xmlAttrPtr a = e->properties; a; a = a->next) {
    ++w.attributes;
    if (a->children && a->children->content) w.chars += static_cast<Int64>(xmlStrlen(a->children->content));
  }
  bool leaf = true;
  for (xmlNodePtr c = e->children; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE) {
      leaf = false;
      WalkLibXML2(c, w);
    }
  if (leaf)
    for (xmlNodePtr c = e->children; c; c = c->next)
      if (c->type == XML_TEXT_NODE && c->content) w.chars += static_cast<Int64>(xmlStrlen(c->content));
}

TWalked ReadWholeLibXML2(const std::string& text) {
  TWalked w;
  xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "answer.xml", nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_HUGE);
  ++w.elements;  // the document, which the reader counts as its root element
  WalkLibXML2(xmlDocGetRootElement(doc), w);
  xmlFreeDoc(doc);
  return w;
}

void BM_LibXML2WholeDocument(benchmark::State& state) {
  const std::string& text = LargeAnswer();
  TWalked w;
  for (auto _ : state) w = ReadWholeLibXML2(text);
  state.counters["elements"] = static_cast<double>(w.elements);
  state.counters["attributes"] = static_cast<double>(w.attributes);
  state.counters["chars"] = static_cast<double>(w.chars);
  state.SetBytesProcessed(state.iterations() * static_cast<Int64>(text.size()));
}
BENCHMARK(BM_LibXML2WholeDocument)->Unit(benchmark::kMillisecond);

void PutSpread(benchmark::State& state, const std::string& name, std::vector<double> v) {
  std::sort(v.begin(), v.end());
  state.counters[name + "_min"] = v.front();
  state.counters[name + "_med"] = v[v.size() / 2];
  state.counters[name + "_max"] = v.back();
}

// One whole read of each side per round, which side goes first alternating, so that both meet the same
// state of the machine; both run once before the rounds, so that neither meets memory the process has
// not used yet.
void BM_XMLWholeDocumentInterleaved(benchmark::State& state) {
  const std::string& utf8 = LargeAnswer();
  const UnicodeString text = UTF8ToString(utf8);
  using TClock = std::chrono::steady_clock;
  const auto timed = [](auto&& read) {
    const auto t0 = TClock::now();
    benchmark::DoNotOptimize(read());
    return std::chrono::duration<double, std::milli>(TClock::now() - t0).count();
  };
  const auto ours = [&] { return timed([&] { return ReadWhole(text).elements; }); };
  const auto theirs = [&] { return timed([&] { return ReadWholeLibXML2(utf8).elements; }); };
  if (!(ReadWhole(text) == ReadWholeLibXML2(utf8))) state.SkipWithError("the walks differ");
  std::vector<double> oursMs, theirsMs, ratio;
  for (auto _ : state) {
    double o = 0, t = 0;
    if (oursMs.size() % 2 == 0) {
      o = ours();
      t = theirs();
    } else {
      t = theirs();
      o = ours();
    }
    oursMs.push_back(o);
    theirsMs.push_back(t);
    ratio.push_back(t / o);
  }
  if (oursMs.empty()) return;
  PutSpread(state, "ours_ms", oursMs);
  PutSpread(state, "libxml2_ms", theirsMs);
  PutSpread(state, "ratio", ratio);
  state.SetBytesProcessed(state.iterations() * 2 * static_cast<Int64>(utf8.size()));
}
BENCHMARK(BM_XMLWholeDocumentInterleaved)->Iterations(9)->UseRealTime()->Unit(benchmark::kMillisecond);
#endif

}  // namespace
}  // namespace zp

BENCHMARK_MAIN();
