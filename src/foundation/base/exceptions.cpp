/*
 * Stores every message as UTF-16 and UTF-8 side by side, so that what() can return a pointer
 * without converting anything, and turns a std::exception into text, with its class name when it
 * is an Exception.
 */
#include "foundation/base/exceptions.h"

#include "foundation/base/utf.h"

namespace zp {

Exception::Exception(UnicodeString message) : FMessage(std::move(message)), FWhat(StringToUTF8(FMessage)) {}

void Exception::SetMessage(UnicodeString message) {
  FMessage = std::move(message);
  FWhat = StringToUTF8(FMessage);
}

UnicodeString ExceptionText(const std::exception& e) {
  if (auto* z = dynamic_cast<const Exception*>(&e)) return z->ClassName() + u": " + z->Message();
  return u"std::exception: " + UTF8ToString(e.what());
}

UnicodeString ExceptionMessage(const std::exception& e) {
  if (auto* z = dynamic_cast<const Exception*>(&e)) return z->Message();
  return UTF8ToString(e.what());
}

}  // namespace zp
