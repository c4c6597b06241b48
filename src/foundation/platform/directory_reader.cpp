/*
 * Wraps one opendir stream: Open replaces it, Next steps through it and the destructor closes it.
 */
#include "foundation/platform/directory_reader.h"

#include <dirent.h>

namespace zp::fsys {

namespace {

DIR* AsDir(void* p) {
  return static_cast<DIR*>(p);
}

TFileKind KindOf(unsigned char type) {
  switch (type) {
    case DT_REG:
      return fkRegular;
    case DT_DIR:
      return fkDirectory;
    case DT_LNK:
      return fkLink;
    case DT_SOCK:
      return fkSocket;
    case DT_BLK:
      return fkBlockDevice;
    case DT_CHR:
      return fkCharDevice;
    case DT_FIFO:
      return fkFifo;
    // DT_UNKNOWN lands here too: some file systems do not fill in d_type.
    default:
      return fkUnknown;
  }
}

}  // namespace

TDirectoryReader::~TDirectoryReader() {
  if (FDir) ::closedir(AsDir(FDir));
}

bool TDirectoryReader::Open(const std::string& folder) {
  if (FDir) ::closedir(AsDir(FDir));
  // A failed open leaves FDir null, so the stream closed above is not closed again.
  FDir = ::opendir(folder.c_str());
  return FDir != nullptr;
}

int TDirectoryReader::Handle() const {
  return FDir ? ::dirfd(AsDir(FDir)) : -1;
}

bool TDirectoryReader::Next(TDirectoryEntry& entry) {
  if (!FDir) return false;
  const dirent* e = ::readdir(AsDir(FDir));
  // Null means the end or a read error; both end the listing alike.
  if (!e) return false;
  entry.Name = e->d_name;
  entry.Kind = KindOf(e->d_type);
  return true;
}

}  // namespace zp::fsys
