/*
 * Builds the folders and lock files that the media tools work in, with paths converted to UTF-8
 * before they reach the system calls. Creation goes through mkdir or mkdtemp, and lstat then tells
 * a real folder from a symbolic link. Deletion walks open folder descriptors rather than paths.
 * The lock class keeps one descriptor, and the lock lasts as long as that descriptor stays open.
 */
#include "foundation/platform/media_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>

#include "foundation/base/exceptions.h"
#include "foundation/base/utf.h"
#include "foundation/platform/file_system.h"
#include "foundation/platform/paths.h"

namespace zp {

namespace {

bool IsOwnPrivateDir(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  // Any group or other bit disqualifies the folder: 0700 & 0077 is 0, but 0750 & 0077 leaves 0050.
  // As lstat does not follow links, a link to a private folder fails too.
  return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 0077) == 0;
}

// Makes one folder level with mode 0700, accepting an existing private folder of ours.
bool MakePrivateDir(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) == 0) return true;
  if (errno != EEXIST) return false;
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Takes over dirFd: closedir closes it at the end, or close does when fdopendir fails. Each
// nesting level keeps one descriptor open during the recursion.
void EmptyAt(int dirFd) {
  DIR* d = ::fdopendir(dirFd);
  if (d == nullptr) {
    ::close(dirFd);
    return;
  }
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    // The status is that of the entry itself, so a link to a folder is unlinked below instead of
    // being entered.
    if (::fstatat(::dirfd(d), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      const int sub = ::openat(::dirfd(d), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0) EmptyAt(sub);
      ::unlinkat(::dirfd(d), name.c_str(), AT_REMOVEDIR);
    } else {
      ::unlinkat(::dirfd(d), name.c_str(), 0);
    }
  }
  ::closedir(d);
}

}  // namespace

UnicodeString PrivateMediaTempBase() {
  static std::mutex lock;
  static std::string made;  // the mkdtemp folder of this process, once made
  // Held through mkdtemp as well, so two threads calling at once share one folder instead of each
  // making their own.
  std::lock_guard<std::mutex> g(lock);
  if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run != nullptr && *run != 0 && IsOwnPrivateDir(run)) {
    const std::string base = std::string(run) + "/zeltoplayer";
    if (MakePrivateDir(base) && IsOwnPrivateDir(base)) return UTF8ToString(base) + u"/";
  }
  // Checked on each call, so a folder deleted in the meantime is replaced by a new one.
  if (made.empty() || !IsOwnPrivateDir(made)) {
    std::string templ = StringToUTF8(GetTempPath()) + "zeltoplayer-XXXXXX";
    if (::mkdtemp(templ.data()) == nullptr)
      throw EInOutError(u"Cannot create a private temporary folder under " + GetTempPath());
    made = templ;
  }
  return UTF8ToString(made) + u"/";
}

UnicodeString UserCacheBase() {
  UnicodeString base;
  if (const char* x = std::getenv("XDG_CACHE_HOME"); x && *x == '/')
    base = UTF8ToString(x);
  else
    base = GetHomeRoot() + u".cache";
  if (base.empty() || base.back() != u'/') base += u'/';
  return base;
}

bool ForcePrivateDirectories(UnicodeStringView folder) {
  std::string path = StringToUTF8(folder);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path.empty()) return false;
  // Visits each prefix that ends before a slash or at the end of the path: "/a/b" gives "/a" at 2
  // and "/a/b" at 4. Starting at 1 skips the root slash.
  for (size_t pos = 1; pos <= path.size(); ++pos) {
    if (pos != path.size() && path[pos] != '/') continue;
    const std::string part = path.substr(0, pos);
    struct stat st {};
    if (::lstat(part.c_str(), &st) == 0) {
      // A link may stand for a parent folder, but not for the last component.
      if (!S_ISDIR(st.st_mode) && !(pos != path.size() && S_ISLNK(st.st_mode))) return false;
      continue;
    }
    if (!MakePrivateDir(part)) return false;
  }
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

UnicodeString MakePrivateTempFolder(UnicodeStringView parent, UnicodeStringView prefix) {
  if (!ForcePrivateDirectories(parent)) throw EInOutError(u"Cannot create folder " + UnicodeString(parent));
  std::string templ = StringToUTF8(parent);
  if (templ.empty() || templ.back() != '/') templ += '/';
  templ += StringToUTF8(prefix) + "XXXXXX";
  if (::mkdtemp(templ.data()) == nullptr)
    throw EInOutError(u"Cannot create a private folder under " + UnicodeString(parent));
  return UTF8ToString(templ) + u"/";
}

void EmptyFolderNoFollow(UnicodeStringView folder) {
  const std::string path = StringToUTF8(folder);
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) EmptyAt(fd);
}

void RemoveFolderNoFollow(UnicodeStringView folder) {
  // Trailing slashes must go first, since lstat of "name/" would resolve a link called name
  // instead of reporting it.
  std::string path = StringToUTF8(folder);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return;
  if (!S_ISDIR(st.st_mode)) {
    ::unlink(path.c_str());
    return;
  }
  EmptyFolderNoFollow(folder);
  ::rmdir(path.c_str());
}

TAdvisoryFileLock::~TAdvisoryFileLock() {
  Release();
}

bool TAdvisoryFileLock::TryLock(UnicodeStringView fileName) {
  Release();
  // Opened without ofTruncate, so a failed attempt leaves the holder's text in place.
  const int fd =
      fsys::Open(StringToUTF8(fileName), fsys::ofReadWrite | fsys::ofCreate | fsys::ofNoFollow, 0644);
  if (fd < 0) return false;
  if (!fsys::LockExclusive(fd, false)) {
    fsys::Close(fd);
    return false;
  }
  FFd = fd;
  return true;
}

void TAdvisoryFileLock::WriteText(std::string_view text) {
  if (FFd < 0) return;
  if (!fsys::Truncate(FFd, 0)) return;
  fsys::WriteAt(FFd, text.data(), static_cast<Int64>(text.size()), 0);
}

void TAdvisoryFileLock::Release() {
  if (FFd < 0) return;
  // Closing the last descriptor of the open file description releases the lock.
  fsys::Close(FFd);
  FFd = -1;
}

Int64 FileModifiedNs(UnicodeStringView fileName) {
  fsys::TFileStatus st;
  if (!fsys::Stat(StringToUTF8(fileName), st)) return -1;
  // 5 s and 20 ns give 5000000020.
  return st.Modified.Seconds * 1000000000LL + st.Modified.Nanoseconds;
}

}  // namespace zp
