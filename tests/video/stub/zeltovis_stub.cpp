// A stand-in for the display program in the control tests (it shows nothing). It writes its arguments,
// one a line, to the file named by --ready=<path> once its signal handling is set up, ignores SIGTERM
// when given --ignore-term, and otherwise waits for a signal.
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv) {
  const char* ready = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (strncmp(argv[i], "--ready=", 8) == 0) ready = argv[i] + 8;
    if (strcmp(argv[i], "--ignore-term") == 0) signal(SIGTERM, SIG_IGN);
  }
  if (ready != nullptr) {
    char tmp[4096];
    snprintf(tmp, sizeof tmp, "%s.tmp", ready);
    FILE* f = fopen(tmp, "w");
    if (f != nullptr) {
      for (int i = 1; i < argc; ++i) fprintf(f, "%s\n", argv[i]);
      fclose(f);
      rename(tmp, ready);
    }
  }
  for (;;) pause();
}
