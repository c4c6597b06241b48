// The environment of a player started by a benchmark: its home and XDG folders under one root, a
// display-link port of its own, the JACK server to play through (never started by the client) and the
// X display to show its windows on.
#pragma once
#include <unistd.h>

#include <string>
#include <vector>

namespace zp::bench {

inline std::vector<std::string> PlayerHomeEnv(const std::string& root, const std::string& jackServer,
                                              const std::string& display) {
  return {"HOME=" + root,
          "XDG_DATA_HOME=" + root + "/.local/share",
          "XDG_CONFIG_HOME=" + root + "/.config",
          "XDG_CACHE_HOME=" + root + "/.cache",
          "ZELTO_VSYNC_PORT=" + std::to_string(40000 + getpid() % 20000),
          "JACK_NO_START_SERVER=1",
          "JACK_DEFAULT_SERVER=" + jackServer,
          "DISPLAY=" + display};
}

}  // namespace zp::bench
