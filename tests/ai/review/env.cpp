// The review suite runs the song book's service object through the stand-in back end on the private
// MariaDB server, and the AI clients against the stand-in chat server.
#include "ai/clients/gpt_providers.h"
#include "net/http/cached_browser.h"
#include "songbook/quandrel.h"
#include "support/kvnx_units.h"
#include "support/test_env.h"

namespace zp::test {

void RegisterSuiteUnits() {
  RegisterKvnxUnits();
  RegisterUnit_HTTPCached();
  RegisterUnit_chatGPT();
  RegisterUnit_ZPQuandrel();
}

}  // namespace zp::test
