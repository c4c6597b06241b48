/*
 * Answers questions about processes from /proc and getpgid and keeps no state. Each result is a
 * snapshot: a listed process may have ended before the next call asks about it.
 */
#include "foundation/platform/process_list.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>

namespace zp {

std::vector<Int64> ListProcessIDs(size_t limit) {
  std::vector<Int64> out;
  DIR* d = ::opendir("/proc");
  if (d == nullptr) return out;
  while (out.size() < limit) {
    const dirent* e = ::readdir(d);
    if (e == nullptr) break;
    char* end = nullptr;
    const long pid = std::strtol(e->d_name, &end, 10);
    // Only names that are a positive number throughout count: "1234" passes, "self" fails.
    if (end != e->d_name && *end == 0 && pid > 0) out.push_back(pid);
  }
  ::closedir(d);
  return out;
}

bool ProcessExecutablePath(Int64 pid, std::string& path) {
  if (pid <= 0) return false;
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  char buf[4096];
  const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
  // readlink cuts a long target silently, so a completely filled buffer counts as failure.
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) return false;
  path.assign(buf, static_cast<size_t>(n));
  return true;
}

bool IsProcessGroupLeader(Int64 pid) {
  // getpgid returns -1 on failure, which never equals a pid above 1.
  return pid > 1 && ::getpgid(static_cast<pid_t>(pid)) == static_cast<pid_t>(pid);
}

}  // namespace zp
