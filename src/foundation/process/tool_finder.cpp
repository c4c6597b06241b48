/*
 * Looks up tools and data files by testing candidate paths in a fixed order and returning the
 * first that exists. FindTool and FindMedia both build on ProgramFolder, so an override set
 * through SetProgramFolderOverride moves both searches. FindRecursive instead walks a folder tree
 * and remembers visited folders. The override is the only shared state and is guarded by
 * GFolderLock.
 */
#include "foundation/process/tool_finder.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>

#include "foundation/base/exceptions.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/platform/file_system.h"
#include "foundation/platform/paths.h"

namespace zp {

namespace {

std::mutex GFolderLock;
UnicodeString GFolderOverride;

// Existence follows symbolic links.
bool Exists(const UnicodeString& path) {
  fsys::TFileStatus st;
  return fsys::Stat(StringToUTF8(path), st);
}

// Lets callers append a name directly: "/opt" and "/opt/" both give "/opt/". An empty folder
// becomes "/", the root.
UnicodeString WithSlash(UnicodeString folder) {
  if (folder.empty() || folder.back() != u'/') folder += u'/';
  return folder;
}

}  // namespace

UnicodeString ProgramFolder() {
  {
    std::lock_guard<std::mutex> g(GFolderLock);
    if (!GFolderOverride.empty()) return GFolderOverride;
  }
  return WithSlash(DLLPath());
}

void SetProgramFolderOverride(const UnicodeString& folder) {
  std::lock_guard<std::mutex> g(GFolderLock);
  // An empty value is stored as it is and brings back the real program folder. WithSlash would
  // turn it into "/".
  GFolderOverride = folder.empty() ? folder : WithSlash(folder);
}

UnicodeString FindTool(const UnicodeString& sExe, bool bExhaustive) {
  return FindTool(sExe, {}, bExhaustive);
}

UnicodeString FindTool(const UnicodeString& sExe, const std::vector<UnicodeString>& moreDirs, bool) {
  UnicodeString name = sExe;
  const size_t dot = name.find_last_of(u'.');
  const size_t slash = name.find_last_of(u'/');
  // The dot must follow the last slash, so a dot in a folder name is not taken for an extension.
  // "ffmpeg_x64.exe" first becomes "ffmpeg_x64" here and then "ffmpeg" below.
  if (dot != UnicodeString::npos && (slash == UnicodeString::npos || dot > slash) &&
      LowerCase(UnicodeStringView(name).substr(dot)) == u".exe")
    name.erase(dot);
  if (LowerCase(name).rfind(u"ffmpeg_", 0) == 0) name = u"ffmpeg";
  for (const UnicodeString& d : moreDirs) {
    const UnicodeString candidate = WithSlash(d) + name;
    if (Exists(candidate)) return candidate;
  }
  if (const UnicodeString candidate = ProgramFolder() + name; Exists(candidate)) return candidate;
  // The trailing colon joins the list to PATH. Without a PATH it leaves an empty last entry, which
  // the loop skips.
  UnicodeString list = u"/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:";
  if (const char* path = std::getenv("PATH")) list += UTF8ToString(path);
  size_t start = 0;
  // The last entry has no colon, so the end of the list stands in for it. For "/a:/b" (length 5),
  // start goes 0, 3, 6, and 6 ends the loop.
  while (start <= list.size()) {
    size_t colon = list.find(u':', start);
    if (colon == UnicodeString::npos) colon = list.size();
    const UnicodeString folder = list.substr(start, colon - start);
    // An empty entry or "." would mean the current folder, which is never searched.
    if (!folder.empty() && folder != u"." && folder[0] == u'/') {
      const UnicodeString candidate = WithSlash(folder) + name;
      if (Exists(candidate)) return candidate;
    }
    start = colon + 1;
  }
  return name;
}

namespace {

bool FindRecursiveIn(const std::filesystem::path& folder, const std::string& file,
                     std::set<std::pair<QWord, QWord>>& seen, UnicodeString& found) {
  fsys::TFileStatus st;
  // Stat follows links, so a link back to a parent folder shows the same device and inode pair.
  // The failed insert then stops what would be an endless descent.
  if (!fsys::Stat(folder.string(), st) || !seen.insert({st.Device, st.Inode}).second) return false;
  const std::filesystem::path candidate = folder / file;
  if (fsys::Stat(candidate.string(), st)) {
    found = UTF8ToString(candidate.string());
    return true;
  }
  std::error_code ec;
  std::vector<std::filesystem::path> subs;
  // With the error code a folder that cannot be read does not throw; the search goes on with the
  // subfolders gathered so far.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_directory(ec)) subs.push_back(it->path());
  // Listing order is not fixed, so sorting makes the result repeatable. Each subfolder is searched
  // to the bottom before the next: "a/x/file" is found before "b/file".
  std::sort(subs.begin(), subs.end());
  for (const auto& sub : subs)
    if (FindRecursiveIn(sub, file, seen, found)) return true;
  return false;
}

}  // namespace

bool FindRecursive(const UnicodeString& sFolder, const UnicodeString& sFile, UnicodeString& sFound) {
  // Cleared first, so sFound is empty whenever the answer is false.
  sFound.clear();
  std::set<std::pair<QWord, QWord>> seen;
  return FindRecursiveIn(std::filesystem::path(StringToUTF8(sFolder)), StringToUTF8(sFile), seen, sFound);
}

UnicodeString FindProgramFiles(const UnicodeString& sExe) {
  return sExe;
}

UnicodeString FindMedia(const UnicodeString& sFile, bool bThrowExceptions) {
  UnicodeString candidate;
  const UnicodeString base = ProgramFolder();
  for (int i = 0; i < 13; ++i) {
    try {
      UnicodeString rel;
      if (i > 0) {
        // After the program folder itself, each level up takes three tries: plain, "Media/" and
        // "art/". For i = 5, levels is 2 and the remainder is 1, giving "../../Media/"; i = 12 is
        // the last try, "../../../../art/".
        const int levels = (i - 1) / 3 + 1;
        for (int l = 0; l < levels; ++l) rel += u"../";
        if ((i - 1) % 3 == 1) rel += u"Media/";
        if ((i - 1) % 3 == 2) rel += u"art/";
      }
      candidate = base + rel + sFile;
      if (Exists(candidate)) return candidate;
    } catch (...) {
      // A candidate that cannot be tested is skipped.
    }
  }
  if (bThrowExceptions) throw ECritical(u"could not find media " + sFile + u" using FindMedia()");
  // Without exceptions the caller gets the last path tried, which is not empty, so the result
  // alone does not show that the file exists.
  return candidate;
}

}  // namespace zp
