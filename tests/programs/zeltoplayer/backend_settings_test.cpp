// The back-end settings file points the program's data objects at the middleware it names: the
// catalogue's cloud sync and book building went to the default port while the station reached the
// stand-in, and every client made after start-up (a pooled connection, the rotation's publish, sign-in,
// the file service) went to the built-in port.
#include <gtest/gtest.h>

#include "cloud_library_catalogue.h"
#include "data/backend/tarn_login.h"
#include "data/middleware/backend_environment.h"
#include "data/middleware/kvnx_db.h"
#include "foundation/config/app_params.h"
#include "library/catalogue/dj_catalogue.h"
#include "library/cloud/file_service_pool.h"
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
  ResetEnvironment();
}

TEST(BackendSettings, EveryClientMadeAfterwardsTakesTheSettingsAddress) {
  const auto dir = MakeTempDir("backend-ini");
  WriteFileBytes(dir / "backend.ini",
                 "[Environment]\nName=standin\nMiddleware=@127.0.0.9\nMiddlewarePort=41225\n");
  // Made before the settings are read (as the rotation's data object is, when its unit starts).
  TOwned<TzpTarnLogin> early(New<TzpTarnLogin>());
  ASSERT_TRUE(LoadBackendSettings(PathText(dir / "backend.ini")));
  {
    TOwned<Tkvnxdb> pooled(New<Tkvnxdb>());
    early->ConfigureMYDBConnection(pooled.get(), 0);
    EXPECT_EQ(pooled->GetMWHost(), u"127.0.0.9");
    EXPECT_EQ(pooled->GetMWEndpoint(), u"41225");
    TOwned<Tkvnxdb> db(New<Tkvnxdb>());
    EXPECT_EQ(db->GetMWHost(), u"127.0.0.9");
    EXPECT_EQ(db->GetMWEndpoint(), u"41225");
    TOwned<TzpTarnLogin> login(New<TzpTarnLogin>());
    EXPECT_EQ(login->Settings.MySQLMiddlewareHost, u"127.0.0.9");
    EXPECT_EQ(login->Settings.Endpoint, u"41225");
    // The file service is served beside the SQL service; a setting of its own still wins.
    const TCommandLine cl;
    EXPECT_EQ(FileServiceHostFor(cl), u"127.0.0.9");
    EXPECT_EQ(FileServicePortFor(cl), 41225);
    APPut(kFileServicePortSetting, u"4242");
    EXPECT_EQ(FileServicePortFor(cl), 4242);
    APPut(kFileServicePortSetting, u"");
  }
  ResetEnvironment();
  SetFileServiceBackend(u"", 0);
  TOwned<Tkvnxdb> db(New<Tkvnxdb>());
  EXPECT_EQ(db->GetMWEndpoint(), u"235");
  EXPECT_EQ(FileServiceHostFor(TCommandLine()), u"zeltoplayer.com");
}

}  // namespace
}  // namespace zp::test
