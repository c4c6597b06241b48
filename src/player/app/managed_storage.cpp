/*
 * Moves a data folder to a managed place and leaves a symbolic link at its old path, so both paths
 * reach the same data. RelocateManagedDirectory looks at what is at the old path, without
 * following a link, and creates, checks or moves accordingly; CreateLink then makes the link. It
 * can be repeated at each start: once the link is in place, a later call only makes sure the
 * managed folder exists. A replaceable hook behind a mutex can refuse the link, which exercises
 * the path that moves the folder back.
 */
#include "player/app/managed_storage.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "foundation/base/log.h"
#include "foundation/base/utf.h"
#include "foundation/platform/file_system.h"
#include "foundation/platform/paths.h"
#include "foundation/platform/stream.h"

namespace zp {

namespace {

std::mutex& HookLock() {
  static std::mutex m;
  return m;
}

TManagedLinkHook& LinkHook() {
  static TManagedLinkHook hook;
  return hook;
}

// The hook is copied under the lock and called after its release, so a hook may itself call
// SetManagedLinkHook without blocking.
bool LinkAllowed(const UnicodeString& legacyPath) {
  TManagedLinkHook hook;
  {
    std::lock_guard<std::mutex> g(HookLock());
    hook = LinkHook();
  }
  return !hook || hook(legacyPath);
}

std::filesystem::path OSPath(const UnicodeString& p) {
  return std::filesystem::path(FileNameToOS(p));
}

// Something (a file, a folder or a link, even a dangling one) exists at the path itself.
bool AnythingAt(const UnicodeString& path) {
  fsys::TFileStatus st;
  return fsys::LinkStat(FileNameToOS(path), st);
}

// Fails if anything is already at legacyPath; nothing is replaced. The link stores managedPath as
// written, and a relative target would be resolved from the link's own folder, so managedPath
// should be absolute.
bool CreateLink(const UnicodeString& legacyPath, const UnicodeString& managedPath) {
  if (!LinkAllowed(legacyPath)) return false;
  std::error_code ec;
  std::filesystem::create_directory_symlink(OSPath(managedPath), OSPath(legacyPath), ec);
  return !ec;
}

}  // namespace

void SetManagedLinkHook(TManagedLinkHook hook) {
  std::lock_guard<std::mutex> g(HookLock());
  LinkHook() = std::move(hook);
}

// An empty XDG_CACHE_HOME counts as unset. ManagedStorageRoot adds its own separator, so the
// result must not end in one.
UnicodeString UserCachesPath() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  if (xdg && *xdg) return UnSlash(UTF8ToString(xdg));
  return GetHomeRoot() + u".cache";
}

UnicodeString ManagedStorageRoot() {
  return UserCachesPath() + u"/ZeltoPlayer.noindex";
}

void RelocateManagedDirectory(const UnicodeString& legacyPath, const UnicodeString& managedPath) {
  const std::string legacyOS = FileNameToOS(legacyPath);
  fsys::TFileStatus legacy;
  // Tells the failure path below whether there is data to move back.
  bool moved = false;
  if (!fsys::LinkStat(legacyOS, legacy)) {
    // Nothing at the old place yet: make both folders, then the link.
    const bool parentMade = ForceDirectories(ExtractFilePath(legacyPath));
    if (!parentMade || !ForceDirectories(managedPath))
      throw EManagedStorage(u"Cannot create managed storage: " + managedPath);
  } else if (legacy.IsLink()) {
    std::error_code ec;
    const std::filesystem::path target = std::filesystem::read_symlink(OSPath(legacyPath), ec);
    // Compared as text: a link to "/c/tokens" does not match a managedPath of "/c/tokens/".
    // Callers must spell the path the same way at each start.
    if (ec || UTF8ToString(target.string()) != managedPath)
      throw EManagedStorage(u"Managed storage already points elsewhere: " + legacyPath);
    if (!ForceDirectories(managedPath))
      throw EManagedStorage(u"Cannot create managed storage: " + managedPath);
    return;
  } else if (!legacy.IsDirectory()) {
    throw EManagedStorage(u"Managed storage path is not a directory: " + legacyPath);
  } else {
    // Checked before the rename because a POSIX rename may silently replace an empty folder. With
    // data possibly in both places, neither is touched.
    if (AnythingAt(managedPath))
      throw EManagedStorage(u"Both managed storage locations exist; preserving both: " + legacyPath +
                            u" and " + managedPath);
    // Only the parent is made, since the rename supplies the folder itself. Without UnSlash, a
    // path ending in a separator would yield the managed folder instead of its parent.
    if (!ForceDirectories(ExtractFilePath(UnSlash(managedPath))))
      throw EManagedStorage(u"Cannot create managed storage parent: " + managedPath);
    // A move across file systems fails here (the folder stays where it is).
    if (!fsys::Rename(legacyOS, FileNameToOS(managedPath)))
      throw EManagedStorage(u"Cannot relocate managed storage: " + legacyPath);
    moved = true;
  }
  if (CreateLink(legacyPath, managedPath)) return;
  // Undoes the move so the old path works again. If that fails too, the data stays in the managed
  // folder, and the next call finds nothing at the old path and tries the link again.
  if (moved && !fsys::Rename(FileNameToOS(managedPath), legacyOS))
    Log(u"[STORAGE] could not move " + managedPath + u" back to " + legacyPath + u"; the data stays at " +
        managedPath);
  throw EManagedStorage(u"Cannot create managed storage compatibility link: " + legacyPath);
}

void PrepareZeltoMacStorage(const UnicodeString& appRoot, const UnicodeString& managedRoot) {
  // The tokens may go to a different file system, where the move fails; the cache below stays
  // beside its old place under a new name.
  RelocateManagedDirectory(appRoot + u"tokens", managedRoot + u"/tokens");
  RelocateManagedDirectory(appRoot + u"cloud-library-cache", appRoot + u"cloud-library-cache.noindex");
}

}  // namespace zp
