// Helpers shared by the files of the cloud library cache (not used outside it).
#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "foundation/base/object.h"
#include "foundation/base/tick_count.h"
#include "foundation/base/types.h"
#include "foundation/config/name_value_list.h"
#include "foundation/objects/named_locks.h"
#include "foundation/platform/file_system.h"

namespace zp::cloud {

using TNamedHold = TNamedLockHold;

inline constexpr char16_t kDownloadsLock[] = u"cloud-cache-downloads";
inline constexpr char16_t kIndexLock[] = u"cloud-cache-index";

// Calls f(name, status) for every entry of a folder except "." and "..", the status read without
// following links; false when the folder cannot be listed.
bool ListFolder(const std::string& folder,
                const std::function<void(const std::string& name, const fsys::TFileStatus& st)>& f);

// The extension of a name with its dot ("" when none), after the last "/".
UnicodeString ExtOf(UnicodeStringView name);
UnicodeString Join(UnicodeStringView folder, UnicodeStringView name);
// Full Unicode lower-case mapping (ICU).
UnicodeString UnicodeLower(UnicodeStringView s);
// A name=value list owned by its creator, and setting one value (Add keeps an existing value).
using TNVList = TOwned<TNameValuePairList>;
inline TNVList NewNVList() {
  return TNVList(New<TNameValuePairList>());
}
inline void SetNV(TNameValuePairList* list, UnicodeStringView name, const UnicodeString& value) {
  list->GetItem(name)->SetValue(value);
}
// Logs a line through the system log.
void CloudLog(UnicodeStringView text);

// A wait that tests can replace (their own clock instead of the real pause); unset: Sleep.
class TSleepSeam {
 public:
  void Set(std::function<void(Int64 ms)> sleep) {
    std::lock_guard<std::mutex> g(FLock);
    FSleep = std::move(sleep);
  }
  void Wait(Int64 ms) {
    std::function<void(Int64 ms)> sleep;
    {
      std::lock_guard<std::mutex> g(FLock);
      sleep = FSleep;
    }
    if (sleep)
      sleep(ms);
    else
      Sleep(ms);
  }

 private:
  std::mutex FLock;
  std::function<void(Int64 ms)> FSleep;
};

}  // namespace zp::cloud
