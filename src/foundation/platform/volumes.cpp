#include "foundation/platform/volumes.h"

#include <mutex>

namespace zp {

namespace {

std::mutex& QueriesLock() {
  static std::mutex m;
  return m;
}

TVolumeQueries& Queries() {
  static TVolumeQueries q;
  return q;
}

// A copy of one installed answer, taken under the lock so that a test may swap them at any time.
template <class F>
F Installed(F TVolumeQueries::*member) {
  std::lock_guard g(QueriesLock());
  return Queries().*member;
}

}  // namespace

UnicodeString DriveRoot(UnicodeStringView path) {
  if (path.empty() || path[0] != u'/') return u"";
  return u"/";
}

LongWord VolumeSerialOf(UnicodeStringView path) {
  auto f = Installed(&TVolumeQueries::SerialOf);
  return f ? f(path) : 0;
}

UnicodeString VolumeLabelOf(UnicodeStringView path) {
  auto f = Installed(&TVolumeQueries::LabelOf);
  return f ? f(path) : UnicodeString();
}

bool IsRemovableDrive(UnicodeStringView path) {
  auto f = Installed(&TVolumeQueries::Removable);
  return f ? f(path) : false;
}

LongWord CurrentDrives() {
  auto f = Installed(&TVolumeQueries::Drives);
  return f ? f() : 0;
}

LongInt DriveKind(char16_t letter) {
  auto f = Installed(&TVolumeQueries::Kind);
  return f ? f(letter) : 0;
}

void SetVolumeQueries(TVolumeQueries queries) {
  std::lock_guard g(QueriesLock());
  Queries() = std::move(queries);
}

}  // namespace zp
