// Reads params files one after another, each opened relative to its folder, which stays open while the
// files read next lie in it too. A listing gives its files folder by folder, so a loop's batch looks up
// each folder's path once instead of once per file: the open of a file walks one name, not the whole
// path.
#pragma once

#include <string>

#include "foundation/base/types.h"
#include "foundation/config/name_value_list.h"

namespace zp {

class TParamsFolderReader {
 public:
  TParamsFolderReader() = default;
  ~TParamsFolderReader();
  TParamsFolderReader(const TParamsFolderReader&) = delete;
  TParamsFolderReader& operator=(const TParamsFolderReader&) = delete;

  // The file's list, as NVPFil(file) reads it. A file that does not open in its folder (missing,
  // locked, or its folder not open) is read by NVPFil itself, with its retries and errors.
  IPtr<IHolder<TNameValuePairList>> Read(const UnicodeString& file);

 private:
  std::string FFolder;  // the folder open as FFolderFd (UTF-8, no "/" at its end)
  int FFolderFd = -1;
  std::string FBytes;  // the file read last (its room kept for the next)
};

}  // namespace zp
