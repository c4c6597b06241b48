/*
 * Composes the text of new metadata files, writes it, and reads back single values or the id held
 * in a file's name. The builders only return strings; nothing reaches the disk until
 * SaveParamsText is given the text.
 */
#include "library/catalogue/params_files.h"

#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/config/name_value_list.h"
#include "foundation/platform/atomic_file.h"
#include "foundation/platform/paths.h"

namespace zp {

namespace {

constexpr const char16_t* kCRLF = u"\r\n";

// The line break comes before the name, so the finished text has no CR LF at its end with or
// without this line. An id of 7 gives CR LF and "SourceID=7"; 0 or less gives nothing.
UnicodeString SourceLine(LongInt sourceID) {
  return sourceID > 0 ? UnicodeString(kCRLF) + u"SourceID=" + IntToStr(sourceID) : UnicodeString();
}

}  // namespace

UnicodeString NewParamsFileText(UnicodeStringView baseDir, bool isArchive, UnicodeStringView fullFileName,
                                UnicodeStringView relativeFileName, LongInt sourceID) {
  UnicodeString t = u"BaseDir=" + UnicodeString(baseDir) + kCRLF;
  if (isArchive) t += UnicodeString(u"parc=true") + kCRLF;
  t += UnicodeString(u"Set=10") + kCRLF + u"Karaoke=true" + kCRLF;
  t += u"FullFileName=" + UnicodeString(fullFileName) + kCRLF;
  t += u"RelativeFileName=" + UnicodeString(relativeFileName);
  return t + SourceLine(sourceID);
}

UnicodeString NewArchiveMemberFileText(UnicodeStringView arcFile, UnicodeStringView memberName,
                                       UnicodeStringView relativeFileName, LongInt sourceID) {
  UnicodeString t = u"ArcFile=" + UnicodeString(arcFile) + kCRLF;
  t += UnicodeString(u"Set=10") + kCRLF + u"Karaoke=true" + kCRLF;
  t += u"FullFileName=" + UnicodeString(memberName) + kCRLF;
  t += u"RelativeFileName=" + UnicodeString(relativeFileName);
  return t + SourceLine(sourceID);
}

UnicodeString ArchiveMemberName(UnicodeStringView parcFile, UnicodeStringView member) {
  return UnicodeString(parcFile) + u":" + UnicodeString(member);
}

void SaveParamsText(UnicodeStringView fileName, UnicodeStringView text) {
  WriteFileAtomic(fileName, StringToUTF8(text));
}

UnicodeString ParamsValue(const UnicodeString& fileName, UnicodeStringView key) {
  // A missing file is answered here, before NVPFil is asked to open it.
  if (!FileExistsEx(fileName)) return u"";
  auto h = NVPFil(fileName);
  return h->o()->GetItemEx(key, u"");
}

bool ParamsFileID(UnicodeStringView fileName, Int64& id) {
  id = 0;
  UnicodeString name = ExtractFileName(fileName);
  // Only the last dot cuts: "12.5.params" becomes "12.5", which the digit test then refuses.
  const size_t dot = name.rfind(u'.');
  if (dot != UnicodeString::npos) name.resize(dot);
  if (name.empty()) return false;
  // Digits alone pass, so "-5.params" returns false with id still 0; the range is left to
  // TryStrToInt64.
  for (char16_t c : name)
    if (c < u'0' || c > u'9') return false;
  return TryStrToInt64(name, id);
}

}  // namespace zp
