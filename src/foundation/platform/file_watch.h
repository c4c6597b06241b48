// Whether anyone else has opened or truncated a file since the writer that holds it last looked, known
// without a system call per look. The writer takes a write lease on its open file: the kernel grants it
// only while no one else has the file open, and before it lets anyone else open or truncate the file it
// asks for the lease back. A watcher thread gives the lease back at once and marks the watch broken,
// so the other party waits only for that hand-back. A writer whose watch is intact therefore knows
// the file's size from its own writes alone.
#pragma once

namespace zp::fsys {

// Starts watching the open file fd (opened for writing) and returns the watch, or -1 when that cannot
// be done: someone else has the file open, the file is not on a local disk (ext4, xfs, btrfs, f2fs,
// tmpfs), the process does not own the file, or the watcher cannot start.
int WatchFileAlone(int fd);
// True while nobody else has opened or truncated the file since WatchFileAlone returned the watch
// (the writer's own writes and truncations through fd do not count). One atomic read.
bool FileStillAlone(int watch);
// Ends the watch and gives the lease back; call before closing the file. -1 is ignored.
void EndFileWatch(int watch);

}  // namespace zp::fsys
