#include "library/catalogue/params_save_batch.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <utility>

#include "foundation/base/exceptions.h"
#include "foundation/base/tick_count.h"
#include "foundation/base/utf.h"
#include "foundation/config/name_value_list.h"
#include "foundation/platform/atomic_file.h"
#include "foundation/platform/file_system.h"

namespace zp {

namespace {

constexpr int kCreateAttempts = 30;  // as a list's own save tries to create its file
constexpr int kRetrySleepMs = 100;

std::mutex GHookLock;
TParamsCommitHook GHook;

UnicodeString ErrText(int err) {
  return UTF8ToString(std::strerror(err));
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// fsync of the file or folder at path; 0 or the error.
int SyncPath(const std::string& path, LongWord flags) {
  const int fd = fsys::Open(path, fsys::ofRead | flags);
  if (fd < 0) return errno;
  const int err = fsys::Sync(fd) ? 0 : errno;
  fsys::Close(fd);
  return err;
}

}  // namespace

void SetParamsCommitHook(TParamsCommitHook hook) {
  std::lock_guard g(GHookLock);
  GHook = std::move(hook);
}

TParamsSaveBatch::~TParamsSaveBatch() {
  for (const TSave& s : FSaves) fsys::Unlink(s.Temp);
}

bool TParamsSaveBatch::Stage(const TNameValuePairList& list, size_t tag) {
  if (!list.Modified) return false;
  StageBytes(list.FileName, list.FileBytes(), tag);
  return true;
}

void TParamsSaveBatch::StageBytes(const UnicodeString& fileName, std::string_view bytes, size_t tag) {
  const std::string path = StringToUTF8(fileName);
  std::string temp;
  int fd = -1;
  for (int attempt = 1;; ++attempt) {
    fd = CreateAtomicTemp(path, temp);
    if (fd >= 0) break;
    int err = errno;
    if (err == ENOENT) {
      std::error_code ec;
      std::filesystem::create_directories(FolderOf(path), ec);
      fd = CreateAtomicTemp(path, temp);
      if (fd >= 0) break;
      err = errno;
    }
    if (attempt >= kCreateAttempts)
      throw EFCreateError(u"Cannot create file \"" + UTF8ToString(temp) + u"\". " + ErrText(err));
    Sleep(kRetrySleepMs);
  }
  size_t done = 0;
  int err = 0;
  while (done < bytes.size()) {
    if (!AtomicWriteAllowed(temp, done)) {
      err = ENOSPC;
      break;
    }
    const Int64 n = fsys::Write(fd, bytes.data() + done, static_cast<Int64>(bytes.size() - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      err = n < 0 ? errno : ENOSPC;
      break;
    }
    // The disk starts on the text now; the commit's sync then mostly finds it written.
    StartWriteback(fd, static_cast<Int64>(done), n);
    done += static_cast<size_t>(n);
  }
  if (!fsys::Close(fd) && !err) err = errno;
  if (err) {
    fsys::Unlink(temp);
    throw EWriteError(u"Unable to write \"" + fileName + u"\": " + ErrText(err));
  }
  FSaves.push_back({path, std::move(temp), tag});
}

void TParamsSaveBatch::CommitOrRaise() {
  const std::vector<TFailure> failures = Commit();
  if (!failures.empty()) throw EWriteError(failures.front().Reason);
}

std::vector<TParamsSaveBatch::TFailure> TParamsSaveBatch::Commit() {
  TParamsCommitHook hook;
  {
    std::lock_guard g(GHookLock);
    hook = GHook;
  }
  std::vector<TFailure> failures;
  std::vector<TSave> saves = std::move(FSaves);
  FSaves.clear();
  std::vector<bool> alive(saves.size(), true);
  // A stop of the test seam: every save not finished fails, and nothing is cleaned up.
  auto stop = [&] {
    for (size_t i = 0; i < saves.size(); ++i)
      if (alive[i]) failures.push_back({saves[i].Tag, u"stopped"});
    return failures;
  };
  auto fail = [&](size_t i, const UnicodeString& reason) {
    failures.push_back({saves[i].Tag, reason});
    alive[i] = false;
  };
  // 1. Every temporary file synced: its text and its size are on the disk before its name can be. The
  // syncs go to the kernel together, so that the file system joins them into few commits.
  auto syncFailed = [&](size_t i, int err) {
    fsys::Unlink(saves[i].Temp);
    fail(i, u"Unable to write \"" + UTF8ToString(saves[i].Path) + u"\": " + ErrText(err));
  };
  std::vector<int> fds;
  std::vector<size_t> opened;
  struct TCloseAll {
    std::vector<int>& Fds;
    ~TCloseAll() {
      for (const int fd : Fds) fsys::Close(fd);
    }
  } closeAll{fds};
  for (size_t i = 0; i < saves.size(); ++i) {
    if (hook && !hook(pcsSyncTemp, saves[i].Temp)) return stop();
    const int fd = fsys::Open(saves[i].Temp, fsys::ofRead);
    if (fd < 0) {
      syncFailed(i, errno);
      continue;
    }
    fds.push_back(fd);
    opened.push_back(i);
  }
  const std::vector<int> synced = fsys::SyncAll(fds);
  for (size_t k = 0; k < opened.size(); ++k)
    if (synced[k] != 0) syncFailed(opened[k], synced[k]);
  // 2. Each renamed over its file (readers see the whole old or the whole new text).
  std::vector<std::string> folders;
  for (size_t i = 0; i < saves.size(); ++i) {
    if (!alive[i]) continue;
    if (hook && !hook(pcsRename, saves[i].Path)) return stop();
    if (!fsys::Rename(saves[i].Temp, saves[i].Path)) {
      const int err = errno;
      fsys::Unlink(saves[i].Temp);
      fail(i, u"Unable to replace \"" + UTF8ToString(saves[i].Path) + u"\": " + ErrText(err));
      continue;
    }
    const std::string folder = FolderOf(saves[i].Path);
    bool listed = false;
    for (const std::string& f : folders) listed = listed || f == folder;
    if (!listed) folders.push_back(folder);
  }
  // 3. Each folder synced once: the renames in it are on the disk.
  for (const std::string& folder : folders) {
    if (hook && !hook(pcsSyncFolder, folder)) return stop();
    if (const int err = SyncPath(folder, fsys::ofDirectory)) {
      for (size_t i = 0; i < saves.size(); ++i)
        if (alive[i] && FolderOf(saves[i].Path) == folder)
          fail(i, u"Unable to sync the folder \"" + UTF8ToString(folder) + u"\": " + ErrText(err));
    }
  }
  return failures;
}

}  // namespace zp
