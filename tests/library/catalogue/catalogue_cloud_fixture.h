// The catalogue's cloud source against the stand-in back end: the catalogue on the stand-in's SQL over
// the private MariaDB, and the stand-in FileService with its warehouse tables in the same database (so
// the source's queries and the lanes' chunk reads see the same rows), served on the same loopback port.
// User 7 is signed in with session 501; the file-service pool is emptied around every test.
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "catalogue_backend.h"
#include "file_service_standin.h"
#include "foundation/strings/validation.h"
#include "library/catalogue/catalogue_cloud_source.h"
#include "library/cloud/file_service_pool.h"

namespace zp::test {

class CatalogueCloud : public CatalogueBackend {
 protected:
  static constexpr Int64 User = 7;
  static constexpr Int64 Session = 501;

  void SetUp() override {
    CatalogueBackend::SetUp();
    GCircuitBreakerTripped = 0;
    Drain();
    auto& db = TMariaDBInstance::Shared();
    Store = Dir / "store";
    Files = std::make_unique<standin::TFileServiceStandIn>(
        PathText(Store), standin::TWarehouseDatabase{db.Socket(), db.User(), db.Password(), Master});
    APPut(kFileServiceHostSetting, u"127.0.0.1");
    APPut(kFileServicePortSetting, IntToStr(Server.Port()));
    AddSession(Session, User);
    KJSess.SetUserID(User);
    KJSess.SetSessionID(Session);
  }
  void TearDown() override {
    Drain();
    Files.reset();
    APPut(kFileServiceHostSetting, u"");
    APPut(kFileServicePortSetting, u"");
    GCircuitBreakerTripped = 0;
    CatalogueBackend::TearDown();
  }
  // Takes every pooled client out and frees it (a client with a transport error is not taken back).
  static void Drain() {
    TGiverOf<TFileServiceClientEx>* pool = FileServiceClientPool();
    while (pool->PoolCount() > 0) {
      IFileServiceClientHolder h = pool->Need(u"");
      h->o()->AddTransportError();
    }
  }

  void AddSession(Int64 session, Int64 user, bool expired = false) {
    MasterLink.Execute("INSERT INTO session (sessionid, userid, lastseen, expired) VALUES (" +
                       std::to_string(session) + ", " + std::to_string(user) + ", NOW(), " +
                       (expired ? "1" : "0") + ")");
  }
  Int64 AddLibrary(Int64 owner, const std::string& name) {
    MasterLink.Execute("INSERT INTO wh_library (ownerid, name, attributes) VALUES (" + std::to_string(owner) +
                       ", " + MasterLink.Literal(name) + ", '')");
    return static_cast<Int64>(MasterLink.LastInsertId());
  }
  void Share(Int64 whid, Int64 user, bool read) {
    MasterLink.Execute("INSERT INTO wh_permission (whid, userid, canread, canwrite, grantedby) VALUES (" +
                       std::to_string(whid) + ", " + std::to_string(user) + ", " + (read ? "1" : "0") +
                       ", 0, 1)");
  }
  // A warehouse file with these bytes (its checksum their MD5 unless given), its contents in the store.
  Int64 AddFile(Int64 whid, const std::string& name, const std::string& bytes,
                const std::string& status = "ready", const std::string& paramsText = "",
                std::string checksum = "") {
    const size_t dot = name.rfind('.');
    const std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    MasterLink.Execute(
        "INSERT INTO wh_file (whid, filename, extension, filesize, checksum, status, params_text, modified) "
        "VALUES (" +
        std::to_string(whid) + ", " + MasterLink.Literal(name) + ", " + MasterLink.Literal(ext) + ", " +
        std::to_string(bytes.size()) + ", '', " + MasterLink.Literal(status) + ", " +
        MasterLink.Literal(paramsText) + ", NOW())");
    const Int64 id = static_cast<Int64>(MasterLink.LastInsertId());
    std::filesystem::create_directories(Store / ".warehouse");
    const std::filesystem::path data = Store / ".warehouse" / std::to_string(id);
    std::ofstream(data, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (checksum.empty()) checksum = StringToUTF8(MD5File(PathText(data)));
    MasterLink.Execute("UPDATE wh_file SET checksum = " + MasterLink.Literal(checksum) +
                       " WHERE fileid = " + std::to_string(id));
    return id;
  }
  // A file of the warehouse's file copied onto the disk (as the media of a test).
  std::string WarehouseBytes(Int64 id) {
    std::ifstream in(Store / ".warehouse" / std::to_string(id), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // A folder below the test's folder that exists, with its trailing separator.
  UnicodeString Folder(const std::string& name) {
    std::filesystem::create_directories(Dir / name);
    return PathText(Dir / name) + u"/";
  }
  size_t Count(Int64 function) {
    size_t n = 0;
    for (const auto& r : Files->Requests())
      if (r.Function == function) ++n;
    return n;
  }
  static constexpr Int64 fnSetSession = 0x6400, fnPutFileEnd = 0x6407, fnGetFileChunk = 0x6409,
                         fnDeleteFile = 0x6410;

  std::filesystem::path Store;
  std::unique_ptr<standin::TFileServiceStandIn> Files;
};

}  // namespace zp::test
