// Thin wrappers over the operating system's file calls, for the layers above the platform. Paths are
// UTF-8 as the OS takes them (FileNameToOS). Each call does one system call (an open with
// ofNoAccessTime that the file's owner rule refuses is tried once more without it): a failure returns
// false or -1 and leaves the reason in errno, exactly as the call itself would, so callers keep their own
// retry rules (EINTR) and their own failure texts. Every descriptor opened here is close-on-exec.
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/base/types.h"
#include "foundation/platform/stream.h"

namespace zp::fsys {

// What a directory entry or a status describes.
enum TFileKind : Byte {
  fkUnknown = 0,  // the folder listing did not say (ask for the status)
  fkRegular,
  fkDirectory,
  fkLink,
  fkSocket,
  fkBlockDevice,
  fkCharDevice,
  fkFifo,
};

// A file time: seconds since 1970-01-01 UTC and the nanoseconds within that second.
struct TFileTime {
  Int64 Seconds = 0;
  Int64 Nanoseconds = 0;
};

// What stat reports about a file.
struct TFileStatus {
  TFileKind Kind = fkUnknown;
  Int64 Size = 0;
  LongWord Permissions = 0;  // the mode's permission bits (07777)
  QWord Device = 0;
  QWord Inode = 0;
  TFileTime Accessed;
  TFileTime Modified;

  bool IsDirectory() const { return Kind == fkDirectory; }
  bool IsLink() const { return Kind == fkLink; }
  // A socket, device or pipe.
  bool IsSpecial() const {
    return Kind == fkSocket || Kind == fkBlockDevice || Kind == fkCharDevice || Kind == fkFifo;
  }
  bool IsOwnerWritable() const { return (Permissions & 0200) != 0; }
  // The same file as other (device and inode agree).
  bool SameFile(const TFileStatus& other) const { return Device == other.Device && Inode == other.Inode; }
};

// Open flags: one access mode, or-ed with any of the options.
enum TOpenFlag : LongWord {
  ofRead = 0,
  ofWrite = 1,
  ofReadWrite = 2,
  ofCreate = 0x10,     // create when missing
  ofTruncate = 0x20,   // empty an existing file
  ofDirectory = 0x40,  // fail unless it is a folder
  ofNoFollow = 0x80,   // fail when the last component is a symbolic link
  ofAppend = 0x100,    // every write goes to the end of the file as it is then
  // Reads leave the file's access time alone (O_NOATIME: no inode write on a first read). Only the
  // file's owner may ask for it; on a file of another owner the open goes ahead without it.
  ofNoAccessTime = 0x200,
};

// ---- names ----

// stat: the status of path, links followed; false when it cannot be read.
bool Stat(const std::string& path, TFileStatus& status);
// lstat: the status of path itself (a link is reported as a link).
bool LinkStat(const std::string& path, TFileStatus& status);
// fstatat: the status of name inside the open folder dirFd, links followed or not.
bool StatAt(int dirFd, const char* name, bool followLinks, TFileStatus& status);
// access(F_OK): something exists at path (links followed).
bool Exists(const std::string& path);
// access(W_OK): the caller may write path.
bool IsWritable(const std::string& path);
// unlink: removes a file or a link.
bool Unlink(const std::string& path);
// unlinkat: removes the file or link name inside the open folder dirFd.
bool UnlinkAt(int dirFd, const char* name);
// rename: moves oldPath to newPath, replacing newPath atomically.
bool Rename(const std::string& oldPath, const std::string& newPath);
// link: a second (hard) name newPath for the file at existingPath.
bool HardLink(const std::string& existingPath, const std::string& newPath);
// mkdir: creates one folder.
bool MakeDir(const std::string& path, LongWord permissions = 0755);
// mkdirat: creates the folder name inside the open folder dirFd.
bool MakeDirAt(int dirFd, const char* name, LongWord permissions = 0755);
// rmdir: removes an empty folder.
bool RemoveDir(const std::string& path);
// utimensat: sets the access and modification times of path (links followed).
bool SetTimes(const std::string& path, const TFileTime& accessed, const TFileTime& modified);
// getcwd: the current folder, empty when it cannot be read.
std::string CurrentFolder();

// ---- descriptors ----

// open: a descriptor for path, -1 on failure; permissions apply when ofCreate creates the file.
int Open(const std::string& path, LongWord flags, LongWord permissions = 0644);
// openat: a descriptor for name inside the open folder dirFd, -1 on failure.
int OpenAt(int dirFd, const char* name, LongWord flags, LongWord permissions = 0644);
// close.
bool Close(int fd);
// dup: a second descriptor for the same open file, -1 on failure.
int Duplicate(int fd);
// read: up to count bytes at the file position; the number read, 0 at the end, -1 on failure.
Int64 Read(int fd, void* buffer, Int64 count);
// write: up to count bytes at the file position; the number written, -1 on failure.
Int64 Write(int fd, const void* buffer, Int64 count);
// pread: up to count bytes at offset, the file position unchanged.
Int64 ReadAt(int fd, void* buffer, Int64 count, Int64 offset);
// pwrite: up to count bytes at offset, the file position unchanged.
Int64 WriteAt(int fd, const void* buffer, Int64 count, Int64 offset);
// lseek: moves the file position; the new position, -1 on failure.
Int64 Seek(int fd, Int64 offset, TSeekOrigin origin);
// fstat: the status of an open file.
bool HandleStat(int fd, TFileStatus& status);
// ftruncate: sets the file's size.
bool Truncate(int fd, Int64 size);
// fsync: waits until the file's data and status are on the disk.
bool Sync(int fd);
// fsync of many open files at once: the syncs are handed to the kernel together (Linux AIO), so that
// the file system joins them into few commits instead of one commit after another. Answers 0 or the
// errno per descriptor. Where the kernel refuses the batch, the rest are synced one after another.
std::vector<int> SyncAll(const std::vector<int>& fds);
// fchmod: sets the permission bits of an open file.
bool ChangePermissions(int fd, LongWord permissions);
// chmod: sets the permission bits of the file or folder at path (a link is followed).
bool ChangePathPermissions(const std::string& path, LongWord permissions);
// flock(LOCK_EX): an exclusive advisory lock on the whole file; wait false fails at once (EWOULDBLOCK)
// when another holder has it.
bool LockExclusive(int fd, bool wait);

// ---- folder descriptors ----

// A few folders held open (O_PATH), so that the files in them are opened and looked at relative to their
// folder (openat/fstatat): the kernel then resolves the names below the folder instead of every component
// of the path again. A folder is reached through a descriptor only while the caller vouches for it: Expect
// names the device and inode a listing of that folder saw (or a status taken of it), and vouches for the
// folder until the next round (NextRound: a caller starts one per unit of work, a track, and expects
// again the folders it vouches for in it; a folder not expected in the current round is reached by path).
// A descriptor is opened on the first call below an expected folder and checked against that identity;
// one that names another folder (the path was replaced since: renamed away and another put in its place)
// is never read through: it is closed and the folder opened again, and when the folder found there is not
// the expected one either, the calls go by path. At most kCapacity folders are held (the least recently
// used is closed for another). For one thread; everything is closed by Clear and by the destructor.
class TFolderHandles {
 public:
  static constexpr size_t kCapacity = 8;

  TFolderHandles() = default;
  ~TFolderHandles();
  TFolderHandles(const TFolderHandles&) = delete;
  TFolderHandles& operator=(const TFolderHandles&) = delete;

  // The folder at this path (as the paths given below spell it, without a trailing "/") is the one with
  // this device and inode. A call for a folder expected before replaces its identity.
  void Expect(std::string_view folder, QWord device, QWord inode);
  void Expect(std::string_view folder, const TFileStatus& status) {
    Expect(folder, status.Device, status.Inode);
  }
  // Ends the round: no folder is vouched for until it is expected again (its descriptor stays open for
  // an expectation of the same identity).
  void NextRound() { ++FRound; }
  // stat (links followed) and open of path: relative to the descriptor of the longest expected folder the
  // path lies below, by path when there is none (or it cannot be used). Results and errno as fsys::Stat
  // and fsys::Open give them.
  bool Stat(const std::string& path, TFileStatus& status);
  int Open(const std::string& path, LongWord flags, LongWord permissions = 0644);
  // Closes every descriptor and forgets every expected folder.
  void Clear();

  // Folders opened and calls made relative to one, so far (for tests and counts).
  Int64 FoldersOpened() const { return FOpened; }
  Int64 RelativeCalls() const { return FRelative; }

 private:
  struct TEntry {
    std::string Folder;
    QWord Device = 0, Inode = 0;  // expected
    int Fd = -1;                  // -1: not opened yet; kUnusable: found to be another folder or missing
    uint64_t Used = 0;
    uint64_t Round = 0;  // the round it was last expected in
  };
  static constexpr int kUnusable = -2;
  // The descriptor for path and the offset of the name relative to it; -1 when the call goes by path.
  int FolderFor(const std::string& path, size_t& rest);
  std::vector<TEntry> FEntries;
  uint64_t FClock = 0, FRound = 1;
  Int64 FOpened = 0, FRelative = 0;
};

// Through the handles when there are some, by path otherwise.
inline bool StatVia(TFolderHandles* handles, const std::string& path, TFileStatus& status) {
  return handles ? handles->Stat(path, status) : Stat(path, status);
}
inline int OpenVia(TFolderHandles* handles, const std::string& path, LongWord flags,
                   LongWord permissions = 0644) {
  return handles ? handles->Open(path, flags, permissions) : Open(path, flags, permissions);
}

// ---- times ----

// localtime_r: the local calendar time of seconds since 1970 (file times, dated file names).
bool LocalCalendarTime(Int64 seconds, std::tm& local);

}  // namespace zp::fsys
