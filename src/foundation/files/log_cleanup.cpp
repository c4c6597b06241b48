#include "foundation/files/log_cleanup.h"

#include "foundation/files/directory.h"
#include "foundation/base/utf.h"
#include "foundation/platform/file_system.h"

namespace zp {

Int64 DeleteOldLogFiles(const UnicodeString& folder, Int64 days, TDateTime now) {
  if (days <= 0 || folder.empty()) return 0;
  auto d = TDirectory::CreateH(folder, u"*.log");
  const TDateTime limit = now - static_cast<double>(days);
  Int64 deleted = 0;
  for (const auto& f : d->o()->Files)
    if (f->GetDate() < limit && fsys::Unlink(StringToUTF8(f->GetFullName()))) ++deleted;
  return deleted;
}

}  // namespace zp
