#include "foundation/files/sequential_files.h"

#include "foundation/files/directory.h"
#include "foundation/files/files_detail.h"
#include "foundation/strings/date_calc.h"
#include "foundation/base/sysutils.h"

namespace zp {

using namespace files_detail;

namespace {

// A number name: an optional sign followed by digits only. Anything else (such as "1-2" or "+-3") is
// not a numbered file and is passed over; a well-formed number beyond the 32-bit range still raises.
bool IsIntegerText(const UnicodeString& s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) ++i;
  if (i == s.size()) return false;
  for (; i < s.size(); ++i)
    if (s[i] < u'0' || s[i] > u'9') return false;
  return true;
}

UnicodeString Padded(Int64 n) {
  UnicodeString s = IntToStr(n);
  if (s.size() < 20) s.insert(0, 20 - s.size(), u'0');
  return s;
}

UnicodeString NumberedName(const UnicodeString& sdir, Int64 n, const UnicodeString& ext, Int64 mod) {
  if (mod != 0) return Slash(sdir) + IntToStr((n / mod) * mod) + u"/" + Padded(n) + ext;
  return Slash(sdir) + Padded(n) + ext;
}

UnicodeString NamePartOf(const UnicodeString& full) {
  TFileInformation fi;
  fi.FullName = full;
  return fi.GetNamePart();
}

Int64 NextWithGaps(const UnicodeString& sdir, const UnicodeString& sExt, Int64 mod, TWalkGuard& guard) {
  Int64 n = 0;
  if (guard.Enter(sdir)) {
    auto d = TDirectory::CreateH(sdir, u"*" + sExt);
    for (const auto& f : d->o()->Files) {
      const UnicodeString part = f->GetNamePart();
      if (IsIntegerText(part)) n = std::max<Int64>(n, StrToInt(part));
    }
    for (const auto& f : d->o()->Folders) {
      const Int64 sub = NextWithGaps(f->GetFullName(), sExt, mod, guard);
      n = std::max(n, StrToInt64(NamePartOf(NumberedName(f->GetFullName(), sub, sExt, mod))));
    }
  }
  return n + 1;
}

template <class Better>
TFileInfoRec Best(const UnicodeString& dir, bool recurse, Better better, TWalkGuard& guard) {
  TFileInfoRec r;
  if (!guard.Enter(dir)) return r;
  auto d = TDirectory::CreateH(dir, u"*");
  for (const auto& f : d->o()->Files) {
    TFileInfoRec c{f->GetFullName(), f->GetDate(), f->GetSize()};
    if (better(c, r)) {
      r.Name = c.Name;
      better.Take(r, c);
    }
  }
  if (recurse)
    for (const auto& f : d->o()->Folders) {
      TFileInfoRec c = Best(f->GetFullName(), true, better, guard);
      if (better(c, r)) r = c;
    }
  return r;
}

struct TLarger {
  bool operator()(const TFileInfoRec& c, const TFileInfoRec& r) const { return c.Size > r.Size; }
  void Take(TFileInfoRec& r, const TFileInfoRec& c) const { r.Size = c.Size; }
};
struct TNewer {
  bool operator()(const TFileInfoRec& c, const TFileInfoRec& r) const { return c.Date > r.Date; }
  void Take(TFileInfoRec& r, const TFileInfoRec& c) const { r.Date = c.Date; }
};

bool FindFileGuarded(const UnicodeString& dir, UnicodeString& name, TWalkGuard& guard) {
  if (!guard.Enter(dir)) return false;
  auto d = TDirectory::CreateH(dir, u"*");
  for (const auto& f : d->o()->Files)
    if (CompareText(f->GetName(), name) == 0) {
      name = Slash(dir) + name;
      return true;
    }
  for (const auto& f : d->o()->Folders)
    if (FindFileGuarded(f->GetFullName(), name, guard)) return true;
  return false;
}

}  // namespace

UnicodeString TFileInfoRec::DebugString() const {
  return Name + u" date=" + datecalc::FormatDateTimePattern(u"yyyy-mm-dd hh:nn:ss", Date);
}

UnicodeString GetNextSequentialFileName(bool bAllowGaps, const UnicodeString& sdir, const UnicodeString& sExt,
                                        Int64 iSubDirectoryMod) {
  Int64 n = 0;
  if (bAllowGaps) {
    TWalkGuard guard;
    n = NextWithGaps(sdir, sExt, iSubDirectoryMod, guard);
  } else {
    while (FileExistsEx(NumberedName(sdir, n, sExt, iSubDirectoryMod))) ++n;
  }
  return NumberedName(sdir, n, sExt, iSubDirectoryMod);
}

UnicodeString GetLastSequentialFileName(bool bAllowGaps, const UnicodeString& sdir,
                                        const UnicodeString& sExt) {
  Int64 n = 0;
  if (bAllowGaps) {
    auto d = TDirectory::CreateH(sdir, u"*" + sExt);
    for (const auto& f : d->o()->Files) {
      const UnicodeString part = f->GetNamePart();
      if (IsIntegerText(part)) n = std::max<Int64>(n, StrToInt(part));
    }
  } else {
    while (FileExistsEx(NumberedName(sdir, n, sExt, 0))) ++n;
    --n;
  }
  if (n <= 0) return UnicodeString();
  return NumberedName(sdir, n, sExt, 0);
}

bool FindFileRecursive(const UnicodeString& dir, UnicodeString& name) {
  TWalkGuard guard;
  return FindFileGuarded(dir, name, guard);
}

TFileInfoRec GetLargestFile(const UnicodeString& dir, bool recurse) {
  TWalkGuard guard;
  return Best(dir, recurse, TLarger{}, guard);
}

TFileInfoRec GetNewestFile(const UnicodeString& dir, bool recurse) {
  TWalkGuard guard;
  return Best(dir, recurse, TNewer{}, guard);
}

}  // namespace zp
