// The stand-in back end's FileService with its warehouse in a database of its own on the suite's private
// MariaDB, served on a loopback port, for the file-service pool and the lite uploader. The settings
// "file_service_host" and "file_service_port" point at it while it lives.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "file_service_standin.h"
#include "foundation/base/sysutils.h"
#include "foundation/config/app_params.h"
#include "kvnx_standin.h"
#include "library/cloud/file_service_pool.h"
#include "support/mariadb_instance.h"
#include "support/test_env.h"

namespace zp::test {

class TWarehouseStandIn {
 public:
  explicit TWarehouseStandIn(bool streaming = true) {
    auto& db = TMariaDBInstance::Shared();
    Database = db.CreateDatabase("wh");
    Store = MakeTempDir("store");
    standin::TWarehouseDatabase w{db.Socket(), db.User(), db.Password(), Database};
    Files = std::make_unique<standin::TFileServiceStandIn>(PathText(Store), w);
    Files->Streaming = streaming;
    Server.Start();
    PointSettingsAt(Server.Port());
  }
  ~TWarehouseStandIn() {
    Server.Stop();
    Files.reset();
    APPut(kFileServiceHostSetting, u"");
    APPut(kFileServicePortSetting, u"");
  }
  TWarehouseStandIn(const TWarehouseStandIn&) = delete;
  TWarehouseStandIn& operator=(const TWarehouseStandIn&) = delete;

  static void PointSettingsAt(Word port) {
    APPut(kFileServiceHostSetting, u"127.0.0.1");
    APPut(kFileServicePortSetting, IntToStr(port));
  }

  standin::TMariaDBResult Sql(const std::string& sql) {
    standin::TMariaDBLink link;
    TMariaDBInstance::Shared().Connect(link, Database);
    return link.Query(sql);
  }
  void AddSession(Int64 session, Int64 user) {
    Sql("INSERT INTO session (sessionid, userid, lastseen, expired) VALUES (" + std::to_string(session) +
        ", " + std::to_string(user) + ", NOW(), 0)");
  }
  Int64 AddLibrary(Int64 owner, const std::string& name) {
    return static_cast<Int64>(Sql("INSERT INTO wh_library (ownerid, name, attributes) VALUES (" +
                                  std::to_string(owner) + ", '" + name + "', '')")
                                  .InsertId);
  }
  // How many requests of a function id the FileService has served.
  size_t Count(Int64 function) {
    size_t n = 0;
    for (const auto& r : Files->Requests())
      if (r.Function == function) ++n;
    return n;
  }

  std::string Database;
  std::filesystem::path Store;
  std::unique_ptr<standin::TFileServiceStandIn> Files;
  standin::TKVNXStandIn Server;
};

}  // namespace zp::test
