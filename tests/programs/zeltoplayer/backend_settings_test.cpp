// The back-end settings file points the program's data objects at the middleware it names: the
// catalogue's cloud sync and book building went to the default port while the station reached the
// stand-in.
#include <gtest/gtest.h>

#include "cloud_library_catalogue.h"
#include "library/catalogue/dj_catalogue.h"
#include "programs/zeltoplayer/composition.h"
#include "support/test_env.h"

namespace zp::test {
namespace {

TEST(BackendSettings, TheCatalogueTalksToTheMiddlewareTheSettingsName) {
  const auto dir = MakeTempDir("backend-ini");
  WriteFileBytes(dir / "backend.ini",
                 "[Environment]\nName=standin\nMiddleware=@127.0.0.9\nMiddlewarePort=41225\n");
  UseFreshCatalogue();
  ASSERT_TRUE(LoadBackendSettings(PathText(dir / "backend.ini")));
  {
    const IPtr<IHolder<TzpDJCatalogue>> catalogue = GDJCatalogue;
    ASSERT_TRUE(catalogue);
    EXPECT_EQ(catalogue->o()->Settings.MySQLMiddlewareHost, u"127.0.0.9");
    EXPECT_EQ(catalogue->o()->Settings.Endpoint, u"41225");
  }
  PutBackCatalogue();
}

}  // namespace
}  // namespace zp::test
