#include "foundation/files/file_find.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>

#include "foundation/base/utf.h"

namespace zp {

struct TFindState {
  DIR* Dir = nullptr;
  UnicodeString Pattern;
  ~TFindState() {
    if (Dir) ::closedir(Dir);
  }
};

TDateTime FileTimeToDateTime(time_t seconds, long nanoseconds) {
  // The zone offset changes only at quarter-hour boundaries: one look-up serves a whole quarter hour.
  thread_local time_t cachedQuarter = -1;
  thread_local long cachedOffset = 0;
  const time_t quarter = seconds / 900;
  if (quarter != cachedQuarter || seconds < 0) {
    struct tm local;
    if (!::localtime_r(&seconds, &local)) return 0;
    cachedQuarter = quarter;
    cachedOffset = local.tm_gmtoff;
  }
  const double localSeconds = static_cast<double>(seconds) + static_cast<double>(cachedOffset);
  return 25569.0 + (localSeconds + static_cast<double>(nanoseconds) / 1e9) / 86400.0;
}

bool MatchesMask(UnicodeStringView name, UnicodeStringView mask) {
  size_t n = 0, m = 0, starM = UnicodeStringView::npos, starN = 0;
  while (n < name.size()) {
    if (m < mask.size() && (mask[m] == u'?' || mask[m] == name[n])) {
      ++n;
      ++m;
    } else if (m < mask.size() && mask[m] == u'*') {
      starM = m++;
      starN = n;
    } else if (starM != UnicodeStringView::npos) {
      m = starM + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == u'*') ++m;
  return m == mask.size();
}

void ResetEasyFind(TFindScope& scope) {
  scope = true;
}

namespace {

LongInt AttributeWord(const std::string& name, const struct stat& st) {
  LongInt a = attrArchive;
  if (S_ISDIR(st.st_mode)) a |= attrDirectory;
  if (name.size() >= 2 && name[0] == '.' && name[1] != '.') a |= attrHidden;
  if (!(st.st_mode & S_IWUSR)) a |= attrReadOnly;
  if (S_ISSOCK(st.st_mode) || S_ISBLK(st.st_mode) || S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))
    a |= attrSystem;
  return a;
}

bool HasWildcard(UnicodeStringView s) {
  return s.find_first_of(u"*?") != UnicodeStringView::npos;
}

// Fills sr from the entry; false when the entry cannot be described (a dangling link).
bool Describe(int dirFd, const char* name, bool knownLink, TSearchRec& sr, UnicodeString&& name16) {
  struct stat st;
  if (::fstatat(dirFd, name, &st, 0) != 0) return false;
  sr.Name = std::move(name16);
  sr.Size = S_ISDIR(st.st_mode) ? 0 : static_cast<Int64>(st.st_size);
  sr.Attr = AttributeWord(name, st);
  sr.Time = FileTimeToDateTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  sr.Device = st.st_dev;
  sr.Inode = st.st_ino;
  sr.IsLink = knownLink;
  return true;
}

bool Passes(const TSearchRec& sr, LongInt attributes, LongInt mask) {
  return (sr.Attr & mask) == (attributes & mask);
}

}  // namespace

bool EasyFindFile(TFindScope& scope, UnicodeStringView spec, LongInt attributes, LongInt mask,
                  TSearchRec& sr) {
  if (scope) {
    sr.State.reset();
    const size_t slash = spec.rfind(u'/');
    const UnicodeString folder =
        slash == UnicodeStringView::npos ? UnicodeString(u".") : UnicodeString(spec.substr(0, slash + 1));
    const UnicodeString pattern(slash == UnicodeStringView::npos ? spec : spec.substr(slash + 1));
    if (!HasWildcard(pattern)) {
      // A spec without wildcards names one entry.
      scope = false;
      if (pattern.empty()) return false;
      const std::string full = StringToUTF8(spec);
      struct stat lst;
      const bool isLink = ::lstat(full.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode);
      if (!Describe(AT_FDCWD, full.c_str(), isLink, sr, UnicodeString())) return false;
      sr.Name = pattern;
      return Passes(sr, attributes, mask);
    }
    auto state = std::make_shared<TFindState>();
    state->Dir = ::opendir(StringToUTF8(folder).c_str());
    if (!state->Dir) return false;
    state->Pattern = pattern;
    sr.State = state;
    scope = false;
  }
  if (!sr.State || !sr.State->Dir) return false;
  TFindState& st = *sr.State;
  const int fd = ::dirfd(st.Dir);
  while (dirent* e = ::readdir(st.Dir)) {
    UnicodeString name = UTF8ToString(e->d_name);
    if (st.Pattern != u"*" && !MatchesMask(name, st.Pattern)) continue;
    // When the filter decides on the directory bit alone, the entry's type from the folder itself rules
    // out entries without asking for their details.
    if ((mask & attrDirectory) && e->d_type != DT_UNKNOWN && e->d_type != DT_LNK &&
        ((e->d_type == DT_DIR) != ((attributes & attrDirectory) != 0)))
      continue;
    bool isLink = e->d_type == DT_LNK;
    if (e->d_type == DT_UNKNOWN) {
      struct stat lst;
      isLink = ::fstatat(fd, e->d_name, &lst, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(lst.st_mode);
    }
    if (!Describe(fd, e->d_name, isLink, sr, std::move(name))) continue;
    if (Passes(sr, attributes, mask)) return true;
  }
  return false;
}

void CloseEasyFind(TFindScope, TSearchRec& sr) {
  sr.State.reset();
}

Int64 filefind::GetFileSize(UnicodeStringView name) {
  TFindScope scope;
  ResetEasyFind(scope);
  TSearchRec sr;
  const bool found = EasyFindFile(scope, name, 0, 0, sr);
  CloseEasyFind(scope, sr);
  return found ? sr.Size : -1;
}

UnicodeString AdjustPath(UnicodeStringView path) {
  if (path.empty()) return UnicodeString();
  UnicodeString out(path);
  if (out.back() != u'/') out += u'/';
  return out;
}

Int64 LastPos(UnicodeStringView sub, UnicodeStringView s) {
  if (sub.empty()) return static_cast<Int64>(s.size()) + 1;
  const size_t p = s.rfind(sub);
  return p == UnicodeStringView::npos ? 0 : static_cast<Int64>(p) + 1;
}

}  // namespace zp
