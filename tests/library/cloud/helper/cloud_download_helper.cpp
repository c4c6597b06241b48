// A download that the cloud cache's tests kill with SIGKILL in the middle. It caches one file of a
// folder-store stand-in source through the real cache; the read of the block after the chosen number of
// 1 MiB blocks never returns and, once those blocks are in the partial file (the cache writes them on a
// thread of its own), writes the ready file, so the test knows exactly how much reached the partial
// file when it kills this process. The one-byte question past the listed size is answered as usual.
//
// cloud_download_helper <cache root> <store file> <file id> <size> <checksum> <blocks> <ready file>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "foundation/base/exceptions.h"
#include "foundation/base/utf.h"
#include "foundation/objects/orderly_init.h"
#include "library/cloud/cloud_cache.h"
#include "support/command_units.h"
#include "support/fake_cloud_source.h"

int main(int argc, char** argv) {
  if (argc != 8) {
    std::fprintf(stderr, "usage: %s root store id size checksum blocks ready\n", argv[0]);
    return 2;
  }
  using namespace zp;
  test::RegisterCommandUnits();
  CheckAllMetFatal();
  TCloudLibraryFile entry;
  entry.FileID = std::atoll(argv[3]);
  entry.WHID = 5;
  entry.Size = std::atoll(argv[4]);
  entry.Name = u"killed.mp3";
  entry.Checksum = UTF8ToString(argv[5]);
  entry.Version = u"v1";
  const Int64 stopAt = std::atoll(argv[6]) * 1048576;
  const std::string ready = argv[7];
  test::FakeCloudSource source;
  source.AddFolderFile(entry, argv[2]);
  const std::filesystem::path partial =
      std::filesystem::path(argv[1]) / "media" / "5" / argv[3] / "killed.mp3.tmp";
  source.Script = [&](const test::FakeCloudSource::TReadCall& call) {
    if (call.Offset >= stopAt && call.Offset < entry.Size) {
      std::error_code ec;
      while (std::filesystem::file_size(partial, ec) < static_cast<std::uintmax_t>(stopAt) || ec)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      std::ofstream(ready) << call.Offset;
      for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    return test::FakeCloudSource::TReply();
  };
  try {
    TCloudLibraryCache cache(UTF8ToString(argv[1]), 1, &source);
    cache.CacheAsset(entry);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
