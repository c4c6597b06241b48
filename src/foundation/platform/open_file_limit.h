// The process's limit on open files (descriptors; every socket is one). The usual soft limit of 1024 is
// too low for a server holding a connection per client, so a server raises the soft limit to the hard
// one (the most an unprivileged process may take) when it starts.
#pragma once

#include "foundation/base/types.h"

namespace zp {

struct TOpenFileLimit {
  Int64 Soft = 0;  // in force; -1 when unlimited
  Int64 Hard = 0;  // the ceiling of the soft limit; -1 when unlimited
};

// The limits in force.
TOpenFileLimit OpenFileLimit();
// Raises the soft limit to the hard limit (nothing when it is there already) and answers the limits in
// force afterwards.
TOpenFileLimit RaiseOpenFileLimit();

}  // namespace zp
