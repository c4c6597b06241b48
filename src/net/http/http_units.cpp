#include "net/http/http_units.h"

#include "net/http/cached_browser.h"

namespace zp {

void RegisterUnits_Http() {
  RegisterUnit_HTTPCached();
}

}  // namespace zp
