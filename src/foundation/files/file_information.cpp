#include "foundation/files/file_information.h"

#include <cstdlib>

#include "foundation/files/file_find.h"
#include "foundation/files/files_detail.h"
#include "foundation/streams/multi_buffer_stream.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/log.h"
#include "foundation/base/tick_count.h"
#include "foundation/platform/file_system.h"

namespace zp {

using namespace files_detail;

TFileAttributes TFileAttributes::FromWord(LongInt word) {
  TFileAttributes a;
  if (word & attrReadOnly) a.Include(faReadOnly);
  if (word & attrHidden) a.Include(faHidden);
  if (word & attrSystem) a.Include(faSystem);
  if (word & attrDirectory) a.Include(faDirectory);
  if (word & attrArchive) a.Include(faArchive);
  return a;
}

LongInt TFileAttributes::ToWord() const {
  LongInt w = 0;
  if (Contains(faReadOnly)) w |= attrReadOnly;
  if (Contains(faHidden)) w |= attrHidden;
  if (Contains(faSystem)) w |= attrSystem;
  if (Contains(faDirectory)) w |= attrDirectory;
  if (Contains(faArchive)) w |= attrArchive;
  return w;
}

TFileInformation* TFileInformation::CopyCreate(const TFileInformation& s) {
  auto* r = New<TFileInformation>();
  r->IsFolder = s.IsFolder;
  r->ExtraValue = s.ExtraValue;
  r->Size = s.Size;
  r->FullName = s.FullName;
  r->DateUTC = s.DateUTC;
  r->Attributes = s.Attributes;
  r->AttributesValid = s.AttributesValid;
  return r;
}

UnicodeString TFileInformation::GetName() const {
  const UnicodeString f = FixSlashes(FullName);
  const size_t p = f.rfind(u'/');
  return p == UnicodeString::npos ? f : f.substr(p + 1);
}

void TFileInformation::SetName(const UnicodeString& name) {
  FullName = GetPath() + name;
}

UnicodeString TFileInformation::GetPath() const {
  const size_t p = FixSlashes(FullName).rfind(u'/');
  return p == UnicodeString::npos ? UnicodeString() : FullName.substr(0, p + 1);
}

void TFileInformation::SetPath(const UnicodeString& path) {
  const UnicodeString np = GetNamePart(), ext = GetExtension();
  FullName = Slash(path) + np + ext;
}

UnicodeString TFileInformation::GetExtension() const {
  const UnicodeString n = GetName();
  const size_t d = n.rfind(u'.');
  return d == UnicodeString::npos ? UnicodeString() : n.substr(d);
}

void TFileInformation::SetExtension(const UnicodeString& ext) {
  FullName = GetPath() + GetNamePart() + u"." + ext;
}

UnicodeString TFileInformation::GetNamePart() const {
  const UnicodeString n = GetName();
  const size_t d = n.rfind(u'.');
  return d == UnicodeString::npos ? n : n.substr(0, d);
}

void TFileInformation::SetNamePart(const UnicodeString& part) {
  FullName = GetPath() + part + GetExtension();
}

TDateTime TFileInformation::GetDateUTC() const {
  if (DateUTC != 0) return DateUTC;
  fsys::TFileStatus st;
  if (!fsys::Stat(StringToUTF8(FullName), st)) return 0;  // a missing file has no date
  return FileTimeToDateTimeUTC(static_cast<time_t>(st.Modified.Seconds),
                               static_cast<long>(st.Modified.Nanoseconds));
}

TDateTime TFileInformation::GetDate() const {
  const TDateTime utc = GetDateUTC();
  return utc == 0 ? 0 : UTCDateTimeToLocal(utc);
}

void TFileInformation::SetDate(TDateTime local) {
  DateUTC = local == 0 ? 0 : LocalDateTimeToUTC(local);
}

TFileAttributes TFileInformation::GetAttributes() {
  if (!AttributesValid) Attributes.Clear();
  TFindScope scope;
  ResetEasyFind(scope);
  TSearchRec sr;
  const bool found = !FullName.empty() && EasyFindFile(scope, FullName, 0, 0, sr);
  CloseEasyFind(scope, sr);
  if (!found) {
    Log(this, u"could not read file attributes from " + FullName);
    return TFileAttributes();
  }
  Attributes.Bits |= TFileAttributes::FromWord(sr.Attr).Bits;
  return Attributes;
}

void TFileInformation::SetAtributes(TFileAttributes) {
  // Attribute words are not written to files on this platform.
  Invalidate();
}

void TFileInformation::Refresh() {
  Invalidate();
  LoadFromFile(FullName);
}

void TFileInformation::LoadFromFile(const UnicodeString& name) {
  TFindScope scope;
  ResetEasyFind(scope);
  TSearchRec sr;
  if (EasyFindFile(scope, name, 0, 0, sr)) {
    Size = sr.Size;
    Attributes = TFileAttributes::FromWord(sr.Attr);
    FullName = name;
    SetDateUTC(sr.TimeUTC);
  }
  CloseEasyFind(scope, sr);
}

void TAdvancedFileChecksum::Calculate(const UnicodeString& fileName) {
  ByteSum = 0;
  ByteXor = 0;
  ByteCount = 0;
  if (!FileExistsEx(fileName)) {
    ByteCount = -1;
    return;
  }
  TOwned<TFileStreamWithVirtualConstructors> s(
      TFileStreamClass::Of<TMultiBufferMemoryFileStream>().Create(fileName, fmOpenRead | fmShareDenyNone));
  s->Seek(0, soBeginning);
  Byte buf[8000];
  unsigned sum = 0;
  const Int64 size = s->GetSize();
  while (s->GetPosition() < size) {
    const Int64 n = s->Read(buf, std::min<Int64>(8000, size - s->GetPosition()));
    if (n <= 0) break;
    for (Int64 i = 0; i < n; ++i) {
      sum = (sum + buf[i]) % 255;
      ByteXor = static_cast<Byte>(ByteXor ^ buf[i]);
    }
    ByteCount += n;
  }
  ByteSum = static_cast<Byte>(sum);
}

TAdvancedFileChecksum GetFileChecksum(const UnicodeString& fileName) {
  TAdvancedFileChecksum c;
  c.Calculate(fileName);
  return c;
}

void TFileTransferReferenceObj::FreeBuffer() {
  std::free(Buffer);
  Buffer = nullptr;
  ContainsData = false;
}

TDateTime dirfile::GetFileDate(const UnicodeString& name) {
  try {
    if (!FileExistsEx(name)) return 0;
    TOwned<TFileInformation> fi(New<TFileInformation>());
    fi->LoadFromFile(name);
    return fi->GetDate();
  } catch (...) {
    return 0;
  }
}

Int64 dirfile::GetFileSize(const UnicodeString& name) {
  try {
    TOwned<TFileInformation> fi(New<TFileInformation>());
    fi->LoadFromFile(name);
    return fi->GetSize();
  } catch (...) {
    return 0;
  }
}

bool DeleteFileTryHard(const UnicodeString& name, Int64 timeoutMs, bool raiseOnFailure) {
  const Int64 start = GetTicker();
  const std::string os = StringToUTF8(name);
  for (;;) {
    fsys::Unlink(os);
    if (!FileExistsEx(name)) return true;
    Sleep(1000);
    if (timeoutMs == 0 || timeoutMs >= GetTimeSince(start)) continue;
    if (!raiseOnFailure) return false;
    throw ECritical(u"DeleteFileTryHard failed after " + IntToStr(timeoutMs) + u" ms. for file " + name);
  }
}

bool WaitForFileToExist(const UnicodeString& name, Int64 sleepMs, Int64 tries) {
  for (;;) {
    if (FileExistsEx(name)) return true;
    if (tries != 0) {
      --tries;
      if (tries <= 0) return false;
    }
    Sleep(sleepMs);
  }
}

UnicodeString FullFileNameToRelative(const UnicodeString& sRelativeFolder,
                                     const UnicodeString& sFullFileName) {
  if (!sRelativeFolder.empty() && sFullFileName.size() >= sRelativeFolder.size() &&
      SameText(sFullFileName.substr(0, sRelativeFolder.size()), sRelativeFolder))
    return sFullFileName.substr(sRelativeFolder.size());
  throw ECritical(sFullFileName + u" is not a relative file name to " + sRelativeFolder);
}

}  // namespace zp
