#include "foundation/files/file_find.h"

#include <cmath>
#include <ctime>

#include "foundation/base/utf.h"
#include "foundation/platform/directory_reader.h"

namespace zp {

struct TFindState {
  fsys::TDirectoryReader Dir;
  UnicodeString Pattern;
};

TDateTime FileTimeToDateTime(time_t seconds, long nanoseconds) {
  // The zone offset changes only at quarter-hour boundaries: one look-up serves a whole quarter hour.
  thread_local time_t cachedQuarter = -1;
  thread_local long cachedOffset = 0;
  const time_t quarter = seconds / 900;
  if (quarter != cachedQuarter || seconds < 0) {
    std::tm local;
    if (!fsys::LocalCalendarTime(seconds, local)) return 0;
    cachedQuarter = quarter;
    cachedOffset = local.tm_gmtoff;
  }
  const double localSeconds = static_cast<double>(seconds) + static_cast<double>(cachedOffset);
  return 25569.0 + (localSeconds + static_cast<double>(nanoseconds) / 1e9) / 86400.0;
}

TDateTime FileTimeToDateTimeUTC(time_t seconds, long nanoseconds) {
  return 25569.0 + (static_cast<double>(seconds) + static_cast<double>(nanoseconds) / 1e9) / 86400.0;
}

namespace {

// The zone's offset from UTC in seconds at a moment given in seconds since 1970 (UTC); 0 when the
// moment is outside what the system converts.
long ZoneOffsetAt(double unixSeconds) {
  if (!(unixSeconds > -1e15 && unixSeconds < 1e15)) return 0;
  std::tm local;
  if (!fsys::LocalCalendarTime(static_cast<Int64>(std::floor(unixSeconds)), local)) return 0;
  return local.tm_gmtoff;
}

double UnixSecondsOf(TDateTime d) {
  return (d - 25569.0) * 86400.0;
}

}  // namespace

TDateTime UTCDateTimeToLocal(TDateTime utc) {
  // Through whole seconds (to the microsecond) and the same sum as FileTimeToDateTime, so that a file's
  // UTC date shown in local time is exactly what that gives for the file's time.
  const double seconds = std::round(UnixSecondsOf(utc) * 1e6) / 1e6;
  const double whole = std::floor(seconds);
  const double local = whole + static_cast<double>(ZoneOffsetAt(whole));
  return 25569.0 + (local + (seconds - whole)) / 86400.0;
}

TDateTime LocalDateTimeToUTC(TDateTime local) {
  // The offset at the local reading taken as UTC is a first guess; the offset at the moment that
  // guess gives settles it (they differ only within a zone's offset of a change of the clocks).
  const double asUtc = UnixSecondsOf(local);
  const long guess = ZoneOffsetAt(asUtc);
  const long offset = ZoneOffsetAt(asUtc - static_cast<double>(guess));
  return local - static_cast<double>(offset) / 86400.0;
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

LongInt AttributeWord(const std::string& name, const fsys::TFileStatus& st) {
  LongInt a = attrArchive;
  if (st.IsDirectory()) a |= attrDirectory;
  if (name.size() >= 2 && name[0] == '.' && name[1] != '.') a |= attrHidden;
  if (!st.IsOwnerWritable()) a |= attrReadOnly;
  if (st.IsSpecial()) a |= attrSystem;
  return a;
}

bool HasWildcard(UnicodeStringView s) {
  return s.find_first_of(u"*?") != UnicodeStringView::npos;
}

// Fills sr from the entry's status (links followed).
void Describe(const fsys::TFileStatus& st, const char* name, bool knownLink, TSearchRec& sr,
              UnicodeString&& name16) {
  sr.Name = std::move(name16);
  sr.Size = st.IsDirectory() ? 0 : st.Size;
  sr.Attr = AttributeWord(name, st);
  sr.Time = FileTimeToDateTime(static_cast<time_t>(st.Modified.Seconds),
                               static_cast<long>(st.Modified.Nanoseconds));
  sr.TimeUTC = FileTimeToDateTimeUTC(static_cast<time_t>(st.Modified.Seconds),
                                     static_cast<long>(st.Modified.Nanoseconds));
  sr.Device = st.Device;
  sr.Inode = st.Inode;
  sr.IsLink = knownLink;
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
      fsys::TFileStatus lst, st;
      const bool isLink = fsys::LinkStat(full, lst) && lst.IsLink();
      if (!fsys::Stat(full, st)) return false;  // a dangling link
      Describe(st, full.c_str(), isLink, sr, UnicodeString());
      sr.Name = pattern;
      return Passes(sr, attributes, mask);
    }
    auto state = std::make_shared<TFindState>();
    if (!state->Dir.Open(StringToUTF8(folder))) return false;
    state->Pattern = pattern;
    sr.State = state;
    scope = false;
  }
  if (!sr.State || !sr.State->Dir.IsOpen()) return false;
  TFindState& st = *sr.State;
  const int fd = st.Dir.Handle();
  fsys::TDirectoryEntry e;
  while (st.Dir.Next(e)) {
    UnicodeString name = UTF8ToString(e.Name);
    if (st.Pattern != u"*" && !MatchesMask(name, st.Pattern)) continue;
    // When the filter decides on the directory bit alone, the entry's type from the folder itself rules
    // out entries without asking for their details.
    if ((mask & attrDirectory) && e.Kind != fsys::fkUnknown && e.Kind != fsys::fkLink &&
        ((e.Kind == fsys::fkDirectory) != ((attributes & attrDirectory) != 0)))
      continue;
    bool isLink = e.Kind == fsys::fkLink;
    if (e.Kind == fsys::fkUnknown) {
      fsys::TFileStatus lst;
      isLink = fsys::StatAt(fd, e.Name, false, lst) && lst.IsLink();
    }
    fsys::TFileStatus est;
    if (!fsys::StatAt(fd, e.Name, true, est)) continue;  // a dangling link
    Describe(est, e.Name, isLink, sr, std::move(name));
    if (Passes(sr, attributes, mask)) return true;
  }
  return false;
}

void FindClose(TSearchRec& sr) {
  sr.State.reset();
}

void CloseEasyFind(TFindScope, TSearchRec& sr) {
  FindClose(sr);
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
