// Small helpers of the cloud cache tests.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/base/utf.h"
#include "foundation/strings/validation.h"
#include "library/cloud/cloud_source.h"
#include "support/test_env.h"

namespace zp::test {

// Size and checksum both come from the given bytes, so the entry agrees with its content. Without
// the checksum the field stays as the entry's constructor left it.
inline TCloudLibraryFile CloudEntry(Int64 id, Int64 whid, const std::string& bytes, UnicodeString name,
                                    bool withChecksum = true, UnicodeString version = u"v1") {
  TCloudLibraryFile e;
  e.FileID = id;
  e.WHID = whid;
  e.Size = static_cast<Int64>(bytes.size());
  e.Name = std::move(name);
  if (withChecksum) e.Checksum = MD5Bytes(bytes.data(), bytes.size());
  e.Version = std::move(version);
  return e;
}

// Every file below a folder, relative and sorted (links listed, never followed).
inline std::vector<std::string> FilesBelow(const std::filesystem::path& root) {
  std::vector<std::string> out;
  std::error_code ec;
  // A missing folder gives an empty list, not an error.
  if (!std::filesystem::exists(root, ec)) return out;
  // is_directory looks through links, so the symlink test keeps a link to a folder in the list.
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    if (!it->is_directory(ec) || it->is_symlink(ec))
      out.push_back(std::filesystem::relative(it->path(), root).string());
  // Directory order is unspecified; sorting lets tests compare whole lists.
  std::sort(out.begin(), out.end());
  return out;
}

inline std::string U8(UnicodeStringView s) {
  return StringToUTF8(s);
}

}  // namespace zp::test
