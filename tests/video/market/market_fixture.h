// The marketplace against the stand-in back end: the song-book schema as UpgradeDB builds it (the
// marketplace's tables come from the stand-in's pre-schema file), the station's data object Tarn on it,
// the stand-in FileService with its warehouse on the same database, users signed in on real rows, and
// an install root of the test's own. Builds are ".zvis" folders made by the tests (a shell script as
// launch file, relative links, execute bits). The pause between transfer tries is recorded, not slept.
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>

#include "data/backend/kj_session.h"
#include "data/backend/tarn_login.h"
#include "data/backend/tarn_station.h"
#include "file_service_standin.h"
#include "foundation/config/app_params.h"
#include "library/cloud/file_service_pool.h"
#include "songbook/service_fixture.h"
#include "video/market/market.h"
#include "support/noise_bytes.h"

namespace zp::test {

namespace mfs = std::filesystem;

inline void WriteBytes(const mfs::path& p, const std::string& bytes) {
  mfs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string ReadBytes(const mfs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct TMarketUser {
  Int64 UserID = 0, SessionID = 0;
  UnicodeString Nick;
};

class MarketFixture : public ServiceFixture {
 protected:
  static constexpr Int64 FnWHSetSession = 0x6400, FnWHPutStart = 0x6405, FnWHPutChunk = 0x6406,
                         FnWHPutEnd = 0x6407, FnWHGetChunk = 0x6409;

  void SetUp() override {
    ServiceFixture::SetUp();
    auto& server = TMariaDBInstance::Shared();
    // One store for the program: the warehouse's rows outlive a test, and so must their bytes.
    static const mfs::path store = MakeTempDir("mktstore");
    Store = store;
    Files = std::make_unique<standin::TFileServiceStandIn>(
        PathText(Store),
        standin::TWarehouseDatabase{server.Socket(), server.User(), server.Password(), Master});
    APPut(kFileServiceHostSetting, u"127.0.0.1");
    APPut(kFileServicePortSetting, IntToStr(Server.Port()));
    auto* t = New<TzpTarn>();
    t->Settings.Endpoint = IntToStr(Server.Port());
    Station.reset(t);
    Tarn.store(t);
    Root = MakeTempDir("mktroot");
    APPut(kMktInstallRootSetting, PathText(Root));
    APPut(kMktChannelSetting, u"");
    MktSetPartSize(0);
    MktSetLaneCount(0);
    // Tries of parts moving side by side pause on their own threads.
    MktSetRetrySleep([this](Int64 ms) {
      std::lock_guard<std::mutex> g(PausesLock);
      Pauses.push_back(ms);
    });
    Builds = MakeTempDir("mktbuild");
    Publisher = SignIn();
  }
  void TearDown() override {
    KJSess.Init();
    MktSetRetrySleep(nullptr);
    MktSetPartSize(0);
    MktSetLaneCount(0);
    APPut(kMktInstallRootSetting, u"");
    APPut(kMktChannelSetting, u"");
    APPut(kFileServiceHostSetting, u"");
    APPut(kFileServicePortSetting, u"");
    Tarn.store(nullptr);
    Station.reset();
    // Pooled file-service clients would stay connected to this test's server.
    TGiverOf<TFileServiceClientEx>* pool = FileServiceClientPool();
    while (pool->PoolCount() > 0) pool->Need(u"")->o()->AddTransportError();
    GCircuitBreakerTripped = 0;
    Files.reset();
    ServiceFixture::TearDown();
  }

  // A new user of the song-book's user table, signed in through sign-in (a session row), and made the
  // session of KJSess.
  TMarketUser SignIn() {
    static Int64 next = 70000;
    const Int64 id = ++next;
    const std::string nick = "u" + std::to_string(id);
    const UnicodeString hash = HashPassword(u"Secret-1", 2, 8 * 1024 * 1024);
    MasterLink.Execute("INSERT INTO user (userid, email, password, role, nickname) VALUES (" +
                       std::to_string(id) + ", '" + nick + "@example.org', " +
                       MasterLink.Literal(StringToUTF8(hash)) + ", 0, '" + nick + "')");
    TOwned<TzpTarnLogin> login(New<TzpTarnLogin>());
    login->Settings.Endpoint = IntToStr(Server.Port());
    const TLoginResult r = login->Login(UTF8ToString(nick + "@example.org"), u"Secret-1");
    EXPECT_TRUE(r.Success) << StringToUTF8(r.ErrorMessage);
    TMarketUser u{r.UserID, r.SessionID, UTF8ToString(nick)};
    Become(u);
    return u;
  }
  static void Become(const TMarketUser& u) {
    KJSess.SetUserID(u.UserID);
    KJSess.SetSessionID(u.SessionID);
    KJSess.SetUserNick(u.Nick);
  }

  // A packaged build "<name>.zvis" below the test's build folder: a launch script, a data file of the
  // given bytes, a relative link, and whatever else the test writes into it afterwards.
  mfs::path Build(const std::string& name, const std::string& data) {
    const mfs::path b = Builds / (name + ".zvis");
    WriteBytes(b / name, "#!/bin/sh\necho " + name + "\n");
    mfs::permissions(b / name, mfs::perms::owner_all | mfs::perms::group_read | mfs::perms::group_exec |
                                   mfs::perms::others_read | mfs::perms::others_exec);
    WriteBytes(b / "data" / "big.bin", data);
    mfs::create_symlink("data/big.bin", b / "current");
    return b;
  }
  TMktRelease Publish(const mfs::path& build, const std::string& slug, const std::string& version,
                      const std::string& channel = "stable") {
    return Publish(PathText(build), slug, version, channel);
  }
  TMktRelease Publish(const UnicodeString& build, const std::string& slug, const std::string& version,
                      const std::string& channel = "stable") {
    TMktPublishRequest r;
    r.folder = build;
    r.slug = UTF8ToString(slug);
    r.version = UTF8ToString(version);
    r.channel = UTF8ToString(channel);
    const TMktRelease rel = MktPublish(r);
    // As if published from another computer: the publisher's record would offer its build for reuse.
    if (!KeepPublishedRecord) mfs::remove(Root / "installed" / (std::to_string(rel.releaseid) + ".txt"));
    return rel;
  }
  bool KeepPublishedRecord = false;
  // How many requests of a function id the FileService has served.
  size_t Count(Int64 function) {
    size_t n = 0;
    for (const auto& r : Files->Requests())
      if (r.Function == function) ++n;
    return n;
  }
  std::string One(const std::string& sql) { return Cell(MasterLink, sql); }
  std::string Message(const std::function<void()>& f) {
    try {
      f();
    } catch (const EMarket& e) {
      return StringToUTF8(e.Message());
    }
    return "<no EMarket>";
  }

  mfs::path Store, Root, Builds;
  std::unique_ptr<standin::TFileServiceStandIn> Files;
  TOwned<TzpTarn> Station;
  TMarketUser Publisher;
  std::mutex PausesLock;
  std::vector<Int64> Pauses;
};

}  // namespace zp::test
