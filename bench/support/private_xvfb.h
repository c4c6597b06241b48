// A private X server for benchmark programs: Xvfb on a display number it picks itself (-displayfd),
// with DISPLAY pointed at it; stopped when the object goes.
#pragma once
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/platform/process.h"

namespace zp::bench {

struct TPrivateXvfb {
  TProcess Server;
  // ":N" once the server is up, else empty.
  std::string DisplayName;

  // screen: "WIDTHxHEIGHTxDEPTH"; extra: more Xvfb arguments (extensions).
  explicit TPrivateXvfb(const std::string& screen, const std::vector<std::string>& extra = {}) {
    Server.Executable = "Xvfb";
    Server.Arguments = {"-displayfd", "3", "-screen", "0", screen};
    Server.Arguments.insert(Server.Arguments.end(), extra.begin(), extra.end());
    Server.Arguments.insert(Server.Arguments.end(), {"-nolisten", "tcp"});
    Server.Pipes = {TProcessPipe{{3}, false}};
    try {
      Server.Start();
    } catch (const std::exception&) {
      return;
    }
    // The server writes its display number and a line break when it is ready (60 s at most).
    std::string got;
    for (int i = 0; i < 600 && got.find('\n') == std::string::npos && Server.IsRunning(); ++i) {
      Server.WaitForActivity(100);
      char buf[64];
      const Int64 n = Server.ReadPipe(0, buf, sizeof buf);
      if (n > 0) got.append(buf, static_cast<size_t>(n));
    }
    if (got.find('\n') == std::string::npos) return;
    DisplayName = ":" + got.substr(0, got.find('\n'));
    setenv("DISPLAY", DisplayName.c_str(), 1);
  }
  ~TPrivateXvfb() { Server.Terminate(); }
  TPrivateXvfb(const TPrivateXvfb&) = delete;
  TPrivateXvfb& operator=(const TPrivateXvfb&) = delete;
};

}  // namespace zp::bench
