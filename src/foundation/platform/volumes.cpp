/*
 * Answers drive questions from replaceable function tables, falling back to fixed values or simple
 * letter rules when a member is empty. A table lookup copies one function under the lock, releases
 * the lock, then calls the copy; the two setters replace a whole table under that same lock.
 */
#include "foundation/platform/volumes.h"

#include <mutex>

namespace zp {

namespace {

// A function-local static is built on first use, so it is ready even for a caller that runs during
// static initialisation.
std::mutex& QueriesLock() {
  static std::mutex m;
  return m;
}

TVolumeQueries& Queries() {
  static TVolumeQueries q;
  return q;
}

TDriveLetterQueries& LetterQueries() {
  static TDriveLetterQueries q;
  return q;
}

// A copy of one installed answer, taken under the lock so that a test may swap them at any time.
template <class F>
F Installed(F TVolumeQueries::*member) {
  std::lock_guard g(QueriesLock());
  // The lock ends with this return, so an installed function may itself call these queries without
  // blocking on the non-recursive mutex.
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

template <class F>
F InstalledLetter(F TDriveLetterQueries::*member) {
  std::lock_guard g(QueriesLock());
  return LetterQueries().*member;
}

UnicodeString DriveLetterRoot(char16_t letter) {
  auto f = InstalledLetter(&TDriveLetterQueries::Root);
  if (f) return f(letter);
  UnicodeString r;
  r += letter;
  r += u":\\";
  return r;
}

char16_t DriveLetterOf(UnicodeStringView path) {
  auto f = InstalledLetter(&TDriveLetterQueries::LetterOf);
  if (f) return f(path);
  // A path of "d:" gives D, "/home" fails here on its second character, and "7:" fails the final
  // letter test.
  if (path.size() < 2 || path[1] != u':') return 0;
  char16_t c = path[0];
  if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  return c >= u'A' && c <= u'Z' ? c : 0;
}

void SetVolumeQueries(TVolumeQueries queries) {
  std::lock_guard g(QueriesLock());
  // The record is replaced, not merged, so a member left empty drops any answer installed earlier.
  Queries() = std::move(queries);
}

void SetDriveLetterQueries(TDriveLetterQueries queries) {
  std::lock_guard g(QueriesLock());
  LetterQueries() = std::move(queries);
}

}  // namespace zp
