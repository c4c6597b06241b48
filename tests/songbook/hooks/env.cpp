// The search-hooks suite: the station's hooks and the search updater, without a back end.
#include "data/sql/application_layer.h"
#include "net/discovery/skills.h"
#include "songbook/search_updater.h"
#include "songbook/quandrel.h"
#include "support/kvnx_units.h"
#include "support/test_env.h"

namespace zp::test {

void RegisterSuiteUnits() {
  RegisterKvnxUnits();
  RegisterUnit_skill();
  RegisterUnit_ApplicationLayer();
  RegisterUnit_ZPQuandrel();
  RegisterUnit_GlobalSearch();
}

}  // namespace zp::test
