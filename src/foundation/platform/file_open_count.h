// A count, per thread, of the files this system opens and the programs it starts. Code that must not
// wait on the disk while it holds a lock the audio thread takes (a deck's sampling lock, the device
// lock) reads the count on entering and on leaving and keeps the difference, which tests check
// whatever the machine's load: a wall-clock bound on the hold would fail on a busy machine.
#pragma once

#include "foundation/base/types.h"

namespace zp {

// Files opened (for reading or writing) and programs started by the calling thread so far.
Int64 ThreadFileOpenCount();
// Called where a file is opened or a program started: the platform's opening calls, and the few
// readers above it that open files through the C++ library.
void CountFileOpen();

}  // namespace zp
