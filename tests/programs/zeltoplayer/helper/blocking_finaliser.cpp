// A program whose shutdown never ends: it arms the exit watchdog, sets the exit code given as its
// argument and then blocks, as a finaliser that hangs would. Its log lines go to standard output.
#include <cstdio>
#include <cstdlib>

#include "foundation/base/log.h"
#include "foundation/base/tick_count.h"
#include "foundation/base/utf.h"
#include "programs/zeltoplayer/exit_watchdog.h"

int main(int argc, char** argv) {
  zp::AddLogListener([](zp::UnicodeStringView text) {
    std::printf("%s\n", zp::StringToUTF8(text).c_str());
    std::fflush(stdout);
  });
  zp::SetProcessExitCode(argc > 1 ? std::atoi(argv[1]) : 0);
  zp::StartExitWatchdog();
  std::printf("blocking\n");
  std::fflush(stdout);
  for (;;) zp::Sleep(1000);
}
