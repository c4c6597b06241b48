// Linked into every benchmark program: before anything else of the program starts, HOME, XDG_* and
// TMPDIR point into a temporary folder of the program's own, which goes at exit. So no benchmark
// writes into the user's home (settings, logs, the default media folder ~/MusicVideos) or leaves files
// in the system's temporary folder.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

struct TBenchEnvironment {
  std::filesystem::path Root;

  TBenchEnvironment() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zelto-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) {
      std::perror("zelto-bench: no temporary folder");
      std::abort();
    }
    Root = tmpl;
    const auto sub = [this](const char* name) {
      const auto p = Root / name;
      std::filesystem::create_directories(p);
      return p.string();
    };
    ::setenv("HOME", sub("home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", sub("home/.local/share").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", sub("home/.config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", sub("home/.cache").c_str(), 1);
    ::setenv("XDG_STATE_HOME", sub("home/.local/state").c_str(), 1);
    ::setenv("TMPDIR", sub("tmp").c_str(), 1);
  }

  ~TBenchEnvironment() {
    std::error_code ec;
    std::filesystem::remove_all(Root, ec);
  }
};

// Made before the program's other static objects (which may ask for the home or data folders) and
// removed after them.
TBenchEnvironment gBenchEnvironment __attribute__((init_priority(101)));

}  // namespace
