/*
 * Builds folder names from environment variables and the executable's own path, rewrites
 * separators in path text, and copies, loads, saves, renames and waits for files through POSIX
 * calls. The folder routines start from GetHomeRoot, GetTempPath or DLLName and append plain text,
 * which works because Slash has already put a separator at the end of the base. Names stay UTF-16
 * until N8 converts them for a system call. Copying, loading and saving report failure by
 * exception, while renaming, waiting and FileOpenX report it in their result. The one piece of
 * shared state is the TempPathID counter.
 */
#include "foundation/platform/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/base/exceptions.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/platform/critical_section.h"
#include "foundation/platform/file_open_count.h"
#include "foundation/base/tick_count.h"

namespace zp {

namespace {

// Shared by all threads and kept only for the life of the process; GetUniqueTempPath takes its
// numbers from here, starting at 0.
std::atomic<Int64> TempPathID{0};

UnicodeString Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? UTF8ToString(v) : UnicodeString();
}

std::string N8(UnicodeStringView s) {
  return StringToUTF8(s);
}

UnicodeString ReplaceChar(UnicodeStringView s, char16_t from, char16_t to) {
  UnicodeString r(s);
  for (auto& c : r)
    if (c == from) c = to;
  return r;
}

// A base directory from an XDG variable (used only when absolute), else home + fallback.
UnicodeString XdgBase(const char* var, const char16_t* fallback) {
  // A relative or empty value is passed over in favour of the fallback. The fallback text must
  // carry its own trailing slash, because this path does not go through Slash.
  const UnicodeString v = Env(var);
  if (!v.empty() && v[0] == u'/') return Slash(v);
  return GetHomeRoot() + fallback;
}

// XDG_<key>_DIR from user-dirs.dirs: lines of the form KEY="$HOME/Folder" or KEY="/abs/folder".
UnicodeString UserDir(const char* key) {
  // A missing file needs no check: getline fails at once on a stream that did not open, and the
  // empty result sends the caller to its default folder.
  std::ifstream f(N8(XdgBase("XDG_CONFIG_HOME", u".config/") + u"user-dirs.dirs"));
  const std::string want = std::string(key) + "=";
  for (std::string line; std::getline(f, line);) {
    // The key must start the line and include the "=", so commented-out lines and longer keys with
    // the same beginning do not match.
    if (line.rfind(want, 0) != 0) continue;
    std::string v = line.substr(want.size());
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    // Six characters are cut because GetHomeRoot already ends in a slash: with HOME=/home/u,
    // "$HOME/Docs" becomes /home/u/ + Docs and then /home/u/Docs/. A value that is neither below
    // $HOME/ nor absolute is ignored and the search goes on to later lines.
    if (v.rfind("$HOME/", 0) == 0) return Slash(GetHomeRoot() + UTF8ToString(v.substr(6)));
    if (!v.empty() && v[0] == '/') return Slash(UTF8ToString(v));
  }
  return u"";
}

[[noreturn]] void RaiseOpen(UnicodeStringView name, int err) {
  throw EFOpenError(u"Cannot open file \"" + UnicodeString(name) + u"\". " +
                    UTF8ToString(std::strerror(err)));
}
[[noreturn]] void RaiseCreate(UnicodeStringView name, int err) {
  throw EFCreateError(u"Cannot create file \"" + UnicodeString(name) + u"\". " +
                      UTF8ToString(std::strerror(err)));
}

// Loops because write may accept fewer bytes than asked. An interrupted call is repeated, and a
// result of 0 counts as an error, since retrying it could loop forever. The descriptor stays open
// when this raises; closing it is the caller's job.
void WriteAll(int fd, const Byte* p, size_t n, UnicodeStringView name) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0)
      throw EWriteError(u"Error writing " + UnicodeString(name) + u": " + UTF8ToString(std::strerror(errno)));
    p += w;
    n -= static_cast<size_t>(w);
  }
}

}  // namespace

// ---- well-known folders ----------------------------------------------------------------------------

char16_t PathSeparator() {
  return u'/';
}

UnicodeString DLLName() {
  char buf[PATH_MAX + 1];
  const ssize_t n = readlink("/proc/self/exe", buf, PATH_MAX);
  if (n <= 0) return u"";
  // readlink adds no terminating zero, so the length must come from its result. An unreadable link
  // gives an empty name, which DLLPath passes on as an empty folder.
  return UTF8ToString(std::string_view(buf, static_cast<size_t>(n)));
}

UnicodeString PackageName() {
  return DLLName();
}

UnicodeString DLLPath() {
  return ExtractFilePath(DLLName());
}

UnicodeString PackagePath() {
  const UnicodeString p = DLLPath();
  // Searches for the last ".app" in the folder part only. For /opt/X.app/bin/ it is found at 6,
  // the text is cut to /opt/X.app, and ExtractFilePath leaves /opt/.
  const auto at = p.rfind(u".app");
  if (at == UnicodeString::npos) return p;
  return ExtractFilePath(p.substr(0, at) + u".app");
}

UnicodeString GetHomeRoot() {
  return Slash(Env("HOME"));
}

UnicodeString AppDataPath() {
  // The program's file name is used whole, with any extension, whereas GetUniqueTempBase cuts it
  // at the first dot.
  const UnicodeString path = XdgBase("XDG_DATA_HOME", u".local/share/") + ExtractFileName(DLLName()) + u"/";
  if (!ForceDirectories(path)) throw Exception(u"Cannot create application data directory: " + path);
  return path;
}

UnicodeString GetWriteablePath() {
  const UnicodeString d = UserDir("XDG_DOCUMENTS_DIR");
  return d.empty() ? GetHomeRoot() + u"Documents/" : d;
}

UnicodeString GetDownloadsFolder() {
  const UnicodeString d = UserDir("XDG_DOWNLOAD_DIR");
  return d.empty() ? GetHomeRoot() + u"Downloads/" : d;
}

UnicodeString GetTempPath() {
  for (const char* var : {"TEMP", "TMP", "TMPDIR"}) {
    const UnicodeString v = Env(var);
    if (!v.empty()) return Slash(v);
  }
  return u"/tmp/";
}

UnicodeString GetTempPathForThread() {
  return GetTempPath() + IntToStr(static_cast<Int64>(GetCurrentThreadID())) + u"/";
}

UnicodeString GetUniqueTempBase() {
  return GetTempPath() + ExtractFileNamePart(DLLName()) + u"/unique/";
}

UnicodeString GetUniqueTempPath() {
  // The atomic add hands each caller a different number even when threads ask at the same moment.
  const Int64 id = TempPathID.fetch_add(1);
  return GetUniqueTempBase() + IntToHex(id) + u"/";
}

UnicodeString GetPDFPath() {
  return Slash(Env("TEMP"));
}

UnicodeString FindDeployedFile(UnicodeStringView name) {
  const UnicodeString f = GetWriteablePath() + UnicodeString(name);
  return FileExistsEx(f) ? f : UnicodeString();
}

UnicodeString GetSystemDir(bool) {
  throw ECritical(u"GetSystemDir not implemented for this platform.");
}

// ---- separators and names ---------------------------------------------------------------------------

UnicodeString FixSlashes(UnicodeStringView path) {
  return ReplaceChar(path, u'\\', u'/');
}

UnicodeString ComplyFilePath(UnicodeStringView path, UnicodeStringView slash) {
  // Only the first character of slash counts, and an empty one means the platform separator. With
  // "\" the text a/b\c becomes a\b\c; with an empty slash it becomes a/b/c.
  const char16_t s = slash.empty() ? PathSeparator() : slash[0];
  const char16_t other = s == u'/' ? u'\\' : u'/';
  return ReplaceChar(path, other, s);
}

UnicodeString WinSlash(UnicodeStringView path) {
  return ComplyFilePath(path, u"\\");
}
UnicodeString LinSlash(UnicodeStringView path) {
  return ComplyFilePath(path, u"/");
}

UnicodeString Slash(UnicodeStringView path, UnicodeStringView slashType) {
  // Empty stays empty instead of turning into the root folder, so an unset HOME gives an empty
  // home path and not "/".
  if (path.empty()) return u"";
  const char16_t s = slashType.empty() ? PathSeparator() : slashType[0];
  // The view points at the local s, which is fine only because ComplyFilePath returns a string of
  // its own and keeps no reference to it.
  UnicodeString r = ComplyFilePath(path, UnicodeStringView(&s, 1));
  if (r.back() != s) r.push_back(s);
  return r;
}

UnicodeString UnSlash(UnicodeStringView path) {
  if (path.empty()) return u"";
  UnicodeString r = ComplyFilePath(path, u"");
  if (!r.empty() && r.back() == PathSeparator()) r.pop_back();
  return r;
}

UnicodeString NP(UnicodeStringView path) {
  return ReplaceChar(path, u'\\', u'/');
}
UnicodeString DbPath(UnicodeStringView path) {
  return ReplaceChar(path, u'/', u'\\');
}
bool IsRelative(UnicodeStringView path) {
  // Only a leading "/" makes a path absolute here; an empty path, a drive path such as C:\x and a
  // network path all count as relative.
  return path.empty() || path[0] != u'/';
}
UnicodeString ExtractNetworkRoot(UnicodeStringView) {
  return UnicodeString(1, PathSeparator());
}

UnicodeString ExtractFileName(UnicodeStringView file) {
  // Only "/" separates folders here and in the two routines that follow. A name in backslash form
  // comes back whole, so it needs FixSlashes first.
  const auto p = file.rfind(u'/');
  return UnicodeString(p == UnicodeStringView::npos ? file : file.substr(p + 1));
}

UnicodeString ExtractFilePath(UnicodeStringView file) {
  const auto p = file.rfind(u'/');
  return p == UnicodeStringView::npos ? UnicodeString() : UnicodeString(file.substr(0, p + 1));
}

UnicodeString ExtractFileNamePart(UnicodeStringView file) {
  const UnicodeString name = ExtractFileName(file);
  const auto dot = name.find(u'.');
  if (dot == UnicodeString::npos) return name;
  // A leading dot is dropped and the rest is kept uncut: .x.y gives x.y, while a.tar.gz gives a.
  if (dot == 0) return name.substr(1);
  return name.substr(0, dot);
}

UnicodeString ChangeFileExt(UnicodeStringView file, UnicodeStringView ext) {
  const auto slash = file.rfind(u'/');
  const auto dot = file.rfind(u'.');
  // A dot before the last slash belongs to a folder, so /a.b/c with .txt becomes /a.b/c.txt.
  // Otherwise the text from the last dot is replaced, and c.tar.gz with .zip becomes c.tar.zip.
  // The new extension must bring its own dot.
  if (dot == UnicodeStringView::npos || (slash != UnicodeStringView::npos && dot < slash))
    return UnicodeString(file) + UnicodeString(ext);
  return UnicodeString(file.substr(0, dot)) + UnicodeString(ext);
}

UnicodeString LongFileName(UnicodeStringView file, bool) {
  return UnicodeString(file);
}
bool FileNameCompare(UnicodeStringView a, UnicodeStringView b) {
  return a == b;
}

UnicodeString ResolveFileName(UnicodeStringView file) {
  // A colon at any position keeps the name as it is, not only one after a drive letter. What
  // remains is placed beside the executable, unlike ResolveRelativePath, which uses the current
  // folder.
  if (file.find(u':') != UnicodeStringView::npos || file.substr(0, 2) == u"\\\\" ||
      (!file.empty() && file[0] == u'/'))
    return UnicodeString(file);
  return DLLPath() + UnicodeString(file);
}

UnicodeString ResolveRelativePath(UnicodeStringView path) {
  // Splits the path at backslashes, removes the dot items and joins the rest. For /a/./b/../c the
  // items are "", a, ., b, .., c; dropping "." and then the pair b, .. leaves "", a, c, which
  // comes back as /a/c. The empty first item is what restores the leading slash.
  UnicodeString p = DbPath(path);
  const bool drive = p.size() >= 2 && p[1] == u':';
  const bool posixAbsolute = !p.empty() && p[0] == u'\\' && p.substr(0, 2) != u"\\\\";
  if (!drive && !posixAbsolute) p = DbPath(Slash(UTF8ToString(std::filesystem::current_path().string()))) + p;
  std::vector<UnicodeString> items;
  size_t start = 0;
  for (;;) {
    const auto at = p.find(u'\\', start);
    items.push_back(p.substr(start, at == UnicodeString::npos ? UnicodeString::npos : at - start));
    if (at == UnicodeString::npos) break;
    start = at + 1;
  }
  // Each removal shifts the later items, so the scan starts again from the front. Working from the
  // left also means that the item before a ".." is never itself "." or "..". Every pass that
  // changes something shortens the list, so the loop ends.
  for (bool changed = true; changed;) {
    changed = false;
    for (size_t i = 0; i < items.size(); ++i) {
      if (items[i] == u".") {
        items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
      } else if (items[i] == u"..") {
        // A ".." with no item left before it cannot be resolved and raises.
        if (i == 0) throw EListError(u"List index out of bounds (-1)");
        items.erase(items.begin() + static_cast<std::ptrdiff_t>(i - 1),
                    items.begin() + static_cast<std::ptrdiff_t>(i + 1));
      } else {
        continue;
      }
      changed = true;
      break;
    }
  }
  UnicodeString r;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) r.push_back(u'\\');
    r += items[i];
  }
  // Drive paths keep the backslash form; POSIX paths come back with slashes.
  if (drive) return r;
  r = NP(r);
  // For /a/.. only the empty first item is left and the joined text is empty, which stands for the
  // root.
  return r.empty() ? UnicodeString(u"/") : r;
}

// ---- files -----------------------------------------------------------------------------------------

bool FileExistsEx(UnicodeStringView name) {
  struct stat st;
  // stat follows links, so a dangling link counts as missing. Anything that is not a folder
  // passes, devices and sockets included.
  return ::stat(N8(name).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(UnicodeStringView name) {
  struct stat st;
  return ::stat(N8(name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// True for an existing file, and for any name whose folder part is not an existing folder (there is
// nothing there to tell the name is not a file's). Callers that ask whether a file exists use
// FileExistsEx.
bool IsFile(UnicodeStringView name) {
  // A bare name has an empty folder part, which is no existing folder, so the answer is true
  // whether or not the file is there.
  return FileExistsEx(name) || !DirectoryExists(ExtractFilePath(UnicodeString(name)));
}

void DeleteFile(UnicodeStringView name) {
  ::unlink(N8(name).c_str());
}

bool ForceDirectories(UnicodeStringView path) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(N8(path)), ec);
  // The answer comes from looking at the folder, not from ec, so one that was there already or was
  // just made by another process counts as success.
  return DirectoryExists(path);
}

void CopyFile(UnicodeStringView source, UnicodeStringView target, bool failIfExists) {
  CopyFileNative(source, target, !failIfExists);
}

void CopyFileNative(UnicodeStringView source, UnicodeStringView target, bool) {
  const std::string src = N8(source), dst = N8(target), tmp = dst + ".tmp";
  CountFileOpen();
  const int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) RaiseOpen(source, errno);
  struct stat sst, dstst;
  // Device and inode together identify a file, so this also catches one file reached under two
  // names, such as through a link, which a comparison of the names would miss.
  if (::fstat(in, &sst) == 0 && ::stat(dst.c_str(), &dstst) == 0 && sst.st_dev == dstst.st_dev &&
      sst.st_ino == dstst.st_ino) {
    ::close(in);
    throw EFCreateError(u"Cannot copy \"" + UnicodeString(source) + u"\" onto itself");
  }
  // The temporary file sits beside the target so that the rename stays within one folder. A
  // leftover from an earlier run is overwritten, and the mode is 0644 less the umask whatever the
  // source has.
  const int out = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) {
    // Saved first because close may overwrite errno before the message is built.
    const int err = errno;
    ::close(in);
    RaiseCreate(target, err);
  }
  try {
    std::vector<Byte> buf(1 << 16);
    for (;;) {
      const ssize_t r = ::read(in, buf.data(), buf.size());
      if (r < 0 && errno == EINTR) continue;
      if (r < 0)
        throw EReadError(u"Error reading " + UnicodeString(source) + u": " +
                         UTF8ToString(std::strerror(errno)));
      if (r == 0) break;
      WriteAll(out, buf.data(), static_cast<size_t>(r), target);
    }
    if (::close(out) != 0) throw EWriteError(u"Error writing " + UnicodeString(target));
  } catch (...) {
    ::close(out);
    ::close(in);
    ::unlink(tmp.c_str());
    throw;
  }
  ::close(in);
  if (::rename(tmp.c_str(), dst.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    RaiseCreate(target, err);
  }
}

bool RenameFile_Verify(UnicodeStringView oldName, UnicodeStringView newName, LongInt attempts) {
  // Names are compared exactly: a change of letter case is a real rename on this platform.
  if (oldName == newName) return true;
  const std::string from = N8(oldName), to = N8(newName);
  struct stat st;
  // lstat looks at the link itself, so a dangling link can still be renamed; a missing source is
  // refused before the first try.
  if (::lstat(from.c_str(), &st) != 0) return false;
  // rename() replaces an existing target atomically, so the target is never deleted first.
  for (LongInt i = 0; i < (attempts < 1 ? 1 : attempts); ++i) {
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
    if (errno == ENOENT || errno == EXDEV || errno == EACCES || errno == EPERM || errno == EISDIR ||
        errno == ENOTDIR || errno == EROFS)
      return false;  // retrying cannot help
  }
  return false;
}

void LoadFileIntoMemory(void* buffer, Int64 size, UnicodeStringView name) {
  CountFileOpen();
  const int fd = ::open(N8(name).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) RaiseOpen(name, errno);
  Byte* p = static_cast<Byte*>(buffer);
  Int64 done = 0;
  // Reads exactly size bytes into the caller's buffer, which must have room for them. A longer
  // file is cut off silently, while a shorter one or a read error raises with part of the buffer
  // already filled.
  while (done < size) {
    const ssize_t r = ::read(fd, p + done, static_cast<size_t>(std::min<Int64>(8192, size - done)));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      ::close(fd);
      throw EBetterException(u"Load file into memory reached end of file");
    }
    done += r;
  }
  ::close(fd);
}

void SaveMemoryAsFile(const void* buffer, Int64 size, UnicodeStringView name) {
  if (!buffer) throw EBetterException(u"Nil pointer in SaveMemoryAsFile");
  const UnicodeString folder = ExtractFilePath(name);
  // Only absolute folders are created; a relative one must exist already. The result is not
  // checked because a folder that could not be made shows up as a failure of the open below.
  if (!IsRelative(folder)) ForceDirectories(folder);
  CountFileOpen();
  const int fd = ::open(N8(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) RaiseCreate(name, errno);
  const Byte* p = static_cast<const Byte*>(buffer);
  try {
    for (Int64 done = 0; done < size;) {
      const size_t n = static_cast<size_t>(std::min<Int64>(65536, size - done));
      WriteAll(fd, p + done, n, name);  // a write of no bytes (full disk) raises
      done += static_cast<Int64>(n);
    }
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
}

namespace {
// Opens without O_CREAT, so a missing file is waited for and never created. The time is checked
// only after a failed try and a Sleep, so a timeout of 0 still gets one try and one pause. A
// negative timeout waits without limit.
bool WaitForOpen(UnicodeStringView name, Int64 timeoutMs, int flags) {
  const Int64 start = GetTicker();
  const std::string n = N8(name);
  for (;;) {
    const int fd = ::open(n.c_str(), flags | O_CLOEXEC);
    if (fd >= 0) {
      ::close(fd);
      return true;
    }
    Sleep(1000);
    if (timeoutMs >= 0 && GetTimeSince(start) > timeoutMs) return false;
  }
}
}  // namespace

bool WaitForWritable(UnicodeStringView name, Int64 timeoutMs) {
  return WaitForOpen(name, timeoutMs, O_RDWR);
}
bool WaitForReadable(UnicodeStringView name, Int64 timeoutMs) {
  return WaitForOpen(name, timeoutMs, O_RDONLY);
}

LongInt FileOpenX(UnicodeStringView name, LongWord mode, LongInt) {
  static const int access[] = {O_RDONLY, O_WRONLY, O_RDWR};
  CountFileOpen();
  // Only the two lowest bits of mode count: 0x42 gives 2 and opens for reading and writing, and
  // the spare value 3 falls back to read-only. Failure is a negative result, not an exception, and
  // the caller must close the descriptor.
  return ::open(N8(name).c_str(), access[(mode & 3) > 2 ? 0 : (mode & 3)] | O_CLOEXEC);
}

LongInt FileCreateX(UnicodeStringView, LongInt, LongInt, LongInt) {
  throw ECritical(u"filecreateX is not supported on posix");
}

// Answers the same whatever the arguments, like the routines below down to GetLogicalDrives; no
// system call is made, so the file position does not move.
Int64 FileSeek64(LongInt, Int64, LongInt) {
  return -1;
}
LongInt FileGetAttr(UnicodeStringView) {
  return 0;
}
void FileSetAttr(UnicodeStringView, LongInt) {}
LongInt FileGetDateUTC(LongInt) {
  return -1;
}
LongInt FileSetDateUTC(LongInt, LongInt) {
  return -1;
}
Int64 GetFreeSpaceOnPath(UnicodeStringView) {
  return 1000000000;
}
LongWord GetLogicalDrives() {
  return 0;
}

bool IsDLL() {
  const UnicodeString name = ExtractFileName(DLLName());
  const auto dot = name.rfind(u'.');
  // The npos test must come first, since substr would throw on it. Only the text from the last dot
  // is compared: libx.so matches, libx.so.1 does not.
  return dot != UnicodeString::npos && SameText(UnicodeStringView(name).substr(dot), u".so");
}

}  // namespace zp
