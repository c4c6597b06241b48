// Loading, changing and saving a 10,000-pair name=value file, against a std::unordered_map text round
// trip, once written plainly and once as durably as the list writes (temporary file, fsync, rename).
// The list always saves durably, so BM_UnorderedMap_LoadSaveFsync is the like-for-like reference;
// BM_UnorderedMap_LoadSave and BM_DurableWrite (the durable write of the same text alone) show the
// share of the fsync apart.
//
// glibc maps large blocks afresh and hands them back on free until one large block has been freed;
// from then on it serves them from its heap. A program that has run a while is in that second
// state. One large block is freed before the benchmarks run, so that no benchmark's figures depend on
// which ones ran before it in the same process.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <sstream>
#include <string>
#include <unordered_map>

#include "foundation/config/name_value_list.h"
#include "foundation/base/utf.h"

namespace {

constexpr int kPairs = 10000;

const std::filesystem::path& Folder() {
  static const std::filesystem::path dir = [] {
    void* large = std::malloc(size_t{16} << 20);
    benchmark::DoNotOptimize(large);
    std::free(large);
    auto d = std::filesystem::temp_directory_path() / ("zelto-nvp-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(d);
    std::ofstream out(d / "in.params", std::ios::binary);
    for (int i = 0; i < kPairs; ++i) out << "Key" << i << "=value number " << i * 7 << "\n";
    return d;
  }();
  return dir;
}

void BM_NameValueList_LoadSave(benchmark::State& state) {
  const zp::UnicodeString in = zp::UTF8ToString((Folder() / "in.params").string());
  const zp::UnicodeString out = zp::UTF8ToString((Folder() / "out.params").string());
  for (auto _ : state) {
    zp::TOwned<zp::TNameValuePairList> list(zp::New<zp::TNameValuePairList>());
    list->LoadFromFile(in);
    list->GetItem(u"Key1")->SetValue(u"changed");  // a save writes only a modified list
    list->SaveToFile(out);
    benchmark::DoNotOptimize(list->GetItemCount());
  }
  state.SetItemsProcessed(state.iterations() * kPairs);
}

// The reference: read, parse into an unordered_map, change one value, write the text back. With
// durable set it saves the way the list does (a temporary file, fsync, rename over the old one), so the
// fsync's share is reported apart from the parsing and printing.
void UnorderedMapRun(benchmark::State& state, bool durable) {
  const auto in = Folder() / "in.params";
  const auto out = Folder() / (durable ? "out-map-durable.params" : "out-map.params");
  const auto tmp = Folder() / "out-map-durable.params.tmp";
  for (auto _ : state) {
    std::unordered_map<std::string, std::string> map;
    std::ifstream f(in, std::ios::binary);
    std::string line;
    while (std::getline(f, line)) {
      const auto p = line.find('=');
      if (p != std::string::npos) map.emplace(line.substr(0, p), line.substr(p + 1));
    }
    map["Key1"] = "changed";
    std::ostringstream text;
    for (const auto& [k, v] : map) text << k << '=' << v << '\n';
    if (durable) {
      const std::string bytes = text.str();
      const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
          ::fsync(fd) != 0) {
        state.SkipWithError("cannot write the reference file");
        if (fd >= 0) ::close(fd);
        break;
      }
      ::close(fd);
      std::filesystem::rename(tmp, out);
    } else {
      std::ofstream(out, std::ios::binary) << text.str();
    }
    benchmark::DoNotOptimize(map.size());
  }
  state.SetItemsProcessed(state.iterations() * kPairs);
}
void BM_UnorderedMap_LoadSave(benchmark::State& state) {
  UnorderedMapRun(state, false);
}
void BM_UnorderedMap_LoadSaveFsync(benchmark::State& state) {
  UnorderedMapRun(state, true);
}

// The durable write alone: the text of the 10,000 pairs to a temporary file, fsync, rename.
void BM_DurableWrite(benchmark::State& state) {
  std::ifstream f(Folder() / "in.params", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  const auto out = Folder() / "out-durable.params";
  const auto tmp = Folder() / "out-durable.params.tmp";
  for (auto _ : state) {
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
        ::fsync(fd) != 0) {
      state.SkipWithError("cannot write the file");
      if (fd >= 0) ::close(fd);
      break;
    }
    ::close(fd);
    std::filesystem::rename(tmp, out);
  }
  state.SetItemsProcessed(state.iterations() * kPairs);
}

BENCHMARK(BM_NameValueList_LoadSave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnorderedMap_LoadSave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnorderedMap_LoadSaveFsync)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DurableWrite)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
