#include "foundation/files/file_compare.h"

#include <cstring>
#include <memory>

#include "foundation/files/files_detail.h"
#include "foundation/streams/multi_buffer_stream.h"
#include "foundation/streams/stream_routines.h"
#include "foundation/base/log.h"
#include "foundation/platform/paths.h"

namespace zp {

UnicodeString CustomShareRoot;

bool CompareFiles(const UnicodeString& a, const UnicodeString& b) {
  if (!FileExistsEx(a) || !FileExistsEx(b)) return false;
  constexpr Int64 kBlock = 65536;
  std::unique_ptr<Byte[]> ba(new Byte[kBlock]), bb(new Byte[kBlock]);
  const auto cls = TFileStreamClass::Of<TMultiBufferMemoryFileStream>();
  TOwned<TFileStreamWithVirtualConstructors> sa(cls.Create(a, fmOpenRead | fmShareDenyWrite));
  TOwned<TFileStreamWithVirtualConstructors> sb(cls.Create(b, fmOpenRead | fmShareDenyWrite));
  if (sa->GetSize() != sb->GetSize()) return false;
  sa->Seek(0, soBeginning);
  sb->Seek(0, soBeginning);
  for (;;) {
    const Int64 n = Stream_GuaranteeRead_NoExceptions(sa.get(), ba.get(), kBlock);
    if (n == 0) return true;
    if (Stream_GuaranteeRead_NoExceptions(sb.get(), bb.get(), n) < n) return false;
    if (std::memcmp(ba.get(), bb.get(), static_cast<size_t>(n)) != 0) return false;
  }
}

bool IsRelative(const UnicodeString& name) {
  return name.empty() || name[0] != u'/';
}

UnicodeString GetAbsoluteFileName(const UnicodeString& sPath, const UnicodeString& sFile) {
  return IsRelative(sFile) ? Slash(sPath) + sFile : sFile;
}

bool WarnIfDeleteFailed(const UnicodeString& name) {
  if (!FileExistsEx(name)) return false;
  Log(u"Warning! Delete failure (open?): " + name);
  return true;
}

UnicodeString GetFileServiceSharePath() {
  if (!CustomShareRoot.empty()) return CustomShareRoot;
  return DLLPath() + u"share/";
}

}  // namespace zp
