/*
 * Keeps one error text for each exception family, behind a single mutex shared by both. The
 * getters copy the string while they hold it, so a reader never sees a half-written text.
 */
#include "foundation/objects/remote_exceptions.h"

#include <mutex>

namespace zp {

namespace {
std::mutex gExtErrorLock;
UnicodeString gWyxExtError, gQuorExtError;
}  // namespace

namespace wyx {
void SetExtQuorError(const UnicodeString& text) {
  std::lock_guard g(gExtErrorLock);
  gWyxExtError = text;
}
UnicodeString GetExtQuorError() {
  std::lock_guard g(gExtErrorLock);
  return gWyxExtError;
}
}  // namespace wyx

namespace quor {
void SetExtQuorError(const UnicodeString& text) {
  std::lock_guard g(gExtErrorLock);
  gQuorExtError = text;
}
UnicodeString GetExtQuorError() {
  std::lock_guard g(gExtErrorLock);
  return gQuorExtError;
}
}  // namespace quor

}  // namespace zp
