// A server holds a descriptor per connection: at its start the process's soft limit on open files is
// raised to the hard limit, once. When even the hard limit leaves fewer than kServerOpenFilesWanted,
// the log says how many connections that allows and how to raise it.
#pragma once

#include "foundation/base/types.h"

namespace zp {

constexpr Int64 kServerOpenFilesWanted = 4096;

// Raises the limit (see above) and answers the soft limit in force afterwards (-1: unlimited).
Int64 RaiseServerOpenFileLimit(const UnicodeString& server);

}  // namespace zp
