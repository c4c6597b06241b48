/*
 * Registers the units that the tests beside it need, in one call.
 */
#include "ai/clients/gpt_providers.h"
#include "net/http/cached_browser.h"
#include "support/kvnx_units.h"

namespace zp::test {

void RegisterSuiteUnits() {
  RegisterKvnxUnits();
  RegisterUnit_HTTPCached();
  RegisterUnit_chatGPT();
}

}  // namespace zp::test
