/*
 * Loads name=value files through a folder descriptor that is replaced when the folder part of the
 * path changes. The descriptor and the byte buffer carry over between calls, so concurrent calls
 * on one reader would disturb each other.
 */
#include "library/catalogue/params_folder_reader.h"

#include <cerrno>
#include <string_view>

#include "foundation/base/utf.h"
#include "foundation/platform/file_open_count.h"
#include "foundation/platform/file_system.h"

namespace zp {

TParamsFolderReader::~TParamsFolderReader() {
  if (FFolderFd >= 0) fsys::Close(FFolderFd);
}

IPtr<IHolder<TNameValuePairList>> TParamsFolderReader::Read(const UnicodeString& file) {
  const std::string path = StringToUTF8(file);
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0 || slash + 1 == path.size()) return NVPFil(file);
  const std::string_view folder(path.data(), slash);
  if (folder != FFolder) {
    if (FFolderFd >= 0) fsys::Close(FFolderFd);
    // The name is kept even if the open below fails, so later files of that folder go to NVPFil
    // without another attempt.
    FFolder.assign(folder);
    FFolderFd = fsys::Open(FFolder, fsys::ofRead | fsys::ofDirectory);
  }
  if (FFolderFd < 0) return NVPFil(file);
  const int fd = fsys::OpenAt(FFolderFd, path.c_str() + slash + 1, fsys::ofRead);
  if (fd < 0) return NVPFil(file);
  CountFileOpen();
  // Read as LoadFromFile reads: a read that fails keeps what was read before it, and a folder (which
  // opens but does not read) is no file, so its list stays empty.
  size_t size = 0;
  bool folderRead = false;
  if (FBytes.size() < (size_t{8} << 10)) FBytes.resize(size_t{8} << 10);
  for (;;) {
    // Growing a full buffer (8 KiB, 16, 32) keeps the requested length above 0; a request for 0
    // bytes would look like the end of the file.
    if (size == FBytes.size()) FBytes.resize(FBytes.size() * 2);
    const Int64 got = fsys::Read(fd, FBytes.data() + size, static_cast<Int64>(FBytes.size() - size));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EISDIR && size == 0) {
      folderRead = true;
      break;
    }
    if (got <= 0) break;
    size += static_cast<size_t>(got);
  }
  fsys::Close(fd);
  auto h = MakeHolder(New<TNameValuePairList>());
  if (folderRead) {
    h->GetHolding()->FileName = file;
    return h;
  }
  // Only the first size bytes are this file's; a longer file read earlier can have left bytes
  // after them.
  h->GetHolding()->LoadFromFileBytes(file, std::string_view(FBytes.data(), size));
  return h;
}

}  // namespace zp
