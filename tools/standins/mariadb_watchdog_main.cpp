// zelto-mariadb-watchdog MARIADBD [OPTION...]: runs the MariaDB server with those options and stops it
// (SIGTERM, then waits for its end) when its own standard input ends, which happens when the program
// that started it ends in any way, also killed; or on SIGTERM, SIGINT or SIGHUP. When the server ends by
// itself the watchdog ends too, with the server's exit code (128 + the signal when it was killed), so
// that its starter can see it and start it again. Started by TMariaDBServer (mariadb_server.h); it is
// part of the stand-in back end, not of the player.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/platform/process.h"

namespace {

int gWake[2] = {-1, -1};
volatile sig_atomic_t gStop = 0;

void OnSignal(int sig) {
  if (sig != SIGCHLD) gStop = 1;
  const char b = 1;
  // The pipe is non-blocking: a full pipe already holds a wake-up.
  [[maybe_unused]] const ssize_t n = write(gWake[1], &b, 1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: zelto-mariadb-watchdog MARIADBD [OPTION...] (part of the stand-in back end)\n");
    return 2;
  }
  if (pipe2(gWake, O_CLOEXEC | O_NONBLOCK) != 0) return 1;
  struct sigaction sa = {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGCHLD}) sigaction(sig, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);

  zp::TProcess server;
  server.Executable = argv[1];
  for (int i = 2; i < argc; ++i) server.Arguments.emplace_back(argv[i]);
  // The server reads nothing: its standard input is /dev/null (through the one pipe it gets, which
  // carries its own output; with --log-error it writes next to nothing there).
  server.UsePipes = true;
  try {
    server.Start();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zelto-mariadb-watchdog: %s\n", e.what());
    return 1;
  }
  char buf[4096];
  while (!gStop) {
    // The server's output is passed on to the watchdog's own.
    for (zp::Int64 n; (n = server.ReadOutput(buf, sizeof buf)) > 0;)
      [[maybe_unused]] const ssize_t w = write(2, buf, static_cast<size_t>(n));
    if (!server.IsRunning()) {
      const int status = server.GetExitStatus();
      return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    }
    pollfd fds[2] = {{0, POLLIN, 0}, {gWake[0], POLLIN, 0}};
    // The server's output and its end wake the loop through SIGCHLD or the next pass; a second's poll
    // keeps the output flowing without a descriptor of the process layer.
    if (poll(fds, 2, 1000) < 0 && errno != EINTR) break;
    if (fds[1].revents & POLLIN)
      while (read(gWake[0], buf, sizeof buf) > 0) {
      }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t n = read(0, buf, sizeof buf);
      if (n <= 0) break;  // the starter has ended
    }
  }
  if (server.IsRunning()) {
    zp::SignalProcess(server.GetProcessID(), zp::SignalTerminate);
    while (server.IsRunning()) {
      server.WaitForActivity(1000);
      for (zp::Int64 n; (n = server.ReadOutput(buf, sizeof buf)) > 0;)
        [[maybe_unused]] const ssize_t w = write(2, buf, static_cast<size_t>(n));
    }
  }
  return 0;
}
