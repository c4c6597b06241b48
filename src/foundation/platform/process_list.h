// The running processes of the system: their ids (from /proc), the executable each one runs, and whether
// one leads its own process group.
#pragma once

#include <string>
#include <vector>

#include "foundation/base/types.h"

namespace zp {

// Up to limit process ids, in the order /proc lists them.
std::vector<Int64> ListProcessIDs(size_t limit = 8192);
// The executable of a process (/proc/<pid>/exe, up to 4096 bytes); false when it cannot be read (another
// user's process, a process that has ended, a zombie).
bool ProcessExecutablePath(Int64 pid, std::string& path);
// The process leads a process group of its own (its group id is its pid).
bool IsProcessGroupLeader(Int64 pid);

}  // namespace zp
