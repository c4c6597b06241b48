// Atomic replacement of a file: the new content goes to a temporary file of its own in the same folder
// (path + "." + process id + "-" + counter + ".tmp", so concurrent writers of one file never share it)
// and is synced; then the old file is kept as path + ".previous" while the new one is renamed into place,
// the folder is synced, and ".previous" is removed once the replace is done. Readers see either the whole
// old or the whole new file, and a failed write leaves the old file untouched.
// The new file keeps the permission bits of the file it replaces.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "foundation/base/types.h"

namespace zp {

// Writes bytes to fileName atomically, creating missing folders. Raises EFCreateError when the
// temporary file cannot be created, EWriteError when writing or replacing fails (the old file stays).
void WriteFileAtomic(UnicodeStringView fileName, std::string_view bytes);
// The same replace without waiting for the disk: no sync of the file or its folder and no ".previous"
// kept, the temporary file renamed over the old one (RenameOver). For a file that only saves work (a
// cache whose torn or lost copy is refused by its own checks): readers still see the whole old or the
// whole new file while the machine runs, and a sync would wait for whatever else the file system wrote.
void WriteFileAtomicUnsynced(UnicodeStringView fileName, std::string_view bytes);

// Test seam: called before each block is written to a temporary file; returning false makes that
// write fail as a full disk would.
using TAtomicWriteHook = std::function<bool(std::string_view tempPath, size_t offset)>;
void SetAtomicWriteHook(TAtomicWriteHook hook);

// The steps of WriteFileAtomic for a writer that streams its content itself. CreateAtomicTemp makes the
// temporary file of its own beside path (named as WriteFileAtomic names it, O_EXCL, with the permission
// bits of the file at path) and answers its descriptor, or -1 with errno set. AtomicWriteAllowed asks
// the test seam above before each block (false: fail the write as a full disk would). CommitAtomicTemp,
// once the writer has synced and closed the temporary file, renames it over path (RenameOver) and syncs
// the folder; false with errno set when the rename fails (the temporary file is left for the caller to
// remove).
int CreateAtomicTemp(const std::string& path, std::string& tmp);
bool AtomicWriteAllowed(std::string_view tempPath, size_t offset);
bool CommitAtomicTemp(const std::string& tmp, const std::string& path);

// Starts writing the bytes [offset, offset + length) of the open file fd to the disk without waiting for
// them (sync_file_range SYNC_FILE_RANGE_WRITE), so that a writer that syncs at the end overlaps the disk
// with its own work and the final fsync waits only for the tail. Only a hint: a failure is left for that
// fsync to report.
void StartWriteback(int fd, Int64 offset, Int64 length);

// rename(from, to), the last step of an atomic replace: true on success, else false with errno set by
// rename. Freeing the file that was at to (its last name goes) can take the kernel tens of milliseconds
// for a large file (a file system mounted with online discard trims its blocks then); so a replaced file
// of kDeferredReleaseSize bytes or more is kept open across the rename and let go on a thread of its own,
// and the caller goes on at once. At most kMaxDeferredReleases wait at a time; beyond them, and for
// smaller files, the rename frees the old file itself. The old file has no name by then: a crash before
// it is let go leaves nothing behind (the file system frees it when mounted again).
bool RenameOver(const std::string& from, const std::string& to);
constexpr Int64 kDeferredReleaseSize = 8 << 20;
constexpr int kMaxDeferredReleases = 2;
// The number of replaced files not let go yet (tests).
int PendingReleases();

}  // namespace zp
