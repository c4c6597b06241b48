// The visualizer marketplace through the stand-in back end on a private MariaDB server (the song-book
// schema of UpgradeDB, the FileService's warehouse on the same database, on loopback), each side by side
// with the programs that do the same bytes' work:
// - publishing a 256 MiB build (one new part each time, hashed and uploaded; of a size the warehouse
//   holds, so hashed before it is sent, or of a new size, so hashed while it is sent) against md5sum + cp
//   of it;
// - the upload alone (chunks only), with the stand-in writing chunks behind each connection and without;
// - installing that release into an empty folder (downloaded and verified) against cp of the file, and
//   md5sum of it (the check alone);
// - reinstalling an intact 2 GiB release (both 1 GiB parts verified in place) against md5sum of it;
// - the same 256 MiB in several parts, whose hashing and transfers run side by side: a build of eight
//   32 MiB files (also with one lane, one part after the other) against md5sum of the files + cp -r and
//   cp -r of the build, and the single file cut into 64 MiB parts (the part-size seam).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "data/backend/kj_session.h"
#include "data/backend/tarn_login.h"
#include "data/backend/tarn_station.h"
#include "data/middleware/backend_environment.h"
#include "file_service_standin.h"
#include "foundation/base/utf.h"
#include "foundation/config/app_params.h"
#include "foundation/strings/validation.h"
#include "kvnx_standin.h"
#include "library/cloud/file_service_pool.h"
#include "songbook/vospa_base.h"
#include "support/mariadb_bench_env.h"
#include "support/mariadb_instance.h"
#include "support/test_env.h"
#include "support/songbook_standin.h"
#include "player/ui/vis_market_job.h"
#include "video/market/market.h"

namespace zp {
namespace {

namespace fs = std::filesystem;
constexpr Int64 MiB = 1048576;

// A file of random bytes (written in 16 MiB pieces).
void RandomFile(const fs::path& p, Int64 size, unsigned seed) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  std::mt19937_64 rng(seed);
  std::vector<std::uint64_t> piece(2 * MiB);
  for (Int64 left = size; left > 0;) {
    for (auto& w : piece) w = rng();
    const Int64 n = std::min<Int64>(left, static_cast<Int64>(piece.size() * 8));
    out.write(reinterpret_cast<const char*>(piece.data()), n);
    left -= n;
  }
}

// One back end: the song-book databases, the stand-in over them with the FileService, the station's
// data object, and a signed-in user.
struct TBackEnd : bench::TSongbookStandIn {
  std::unique_ptr<standin::TFileServiceStandIn> Files;
  TOwned<TzpTarn> Station;
  fs::path Work = fs::temp_directory_path() / "market-bench";

  TBackEnd() {
    auto& server = test::TMariaDBInstance::Shared();
    Z->UpgradeDB();
    Files = std::make_unique<standin::TFileServiceStandIn>(
        UTF8ToString((Work / "store").string()),
        standin::TWarehouseDatabase{server.Socket(), server.User(), server.Password(), Master});
    APPut(kFileServiceHostSetting, u"127.0.0.1");
    APPut(kFileServicePortSetting, IntToStr(Server.Port()));
    Station.reset(New<TzpTarn>());
    Station->Settings.Endpoint = IntToStr(Server.Port());
    Tarn.store(Station.get());
    standin::TMariaDBLink link;
    server.Connect(link, Master);
    link.Execute(
        "INSERT INTO user (userid, email, password, role, nickname) VALUES (5001, 'bench@example.org', "
        "'Bench-Pass-1', 0, 'bench')");
    TOwned<TzpTarnLogin> login(New<TzpTarnLogin>());
    login->Settings.Endpoint = IntToStr(Server.Port());
    const TLoginResult r = login->Login(u"bench@example.org", u"Bench-Pass-1");
    if (!r.Success) std::abort();
    KJSess.SetUserID(r.UserID);
    KJSess.SetSessionID(r.SessionID);
    KJSess.SetUserNick(u"bench");
    APPut(kMktInstallRootSetting, UTF8ToString((Work / "root").string()));
  }
  ~TBackEnd() {
    Tarn.store(nullptr);
    Station.reset();
    TGiverOf<TFileServiceClientEx>* pool = FileServiceClientPool();
    while (pool->PoolCount() > 0) pool->Need(u"")->o()->AddTransportError();
    Files.reset();
  }
  // Publishes the build as the next version; the publisher's record is dropped (as if published from
  // another computer), so that installs download instead of copying the build.
  // Deletes the warehouse files of a published release's parts of 1 MiB or more (its small shared
  // launch script stays), while the time is paused: cp's copy is deleted after each of its iterations,
  // so neither side's bytes are left for the kernel to write back during the later iterations.
  void DropParts(const TMktRelease& rel) {
    IFileServiceClientHolder c = NeedFileServiceClient();
    c->o()->WHSetSession(KJSess.SessionID());
    for (const TManifestRow& m : Manifest(rel.releaseid))
      if (m.part_size >= MiB && m.fileid > 0) c->o()->WHDeleteFile(m.fileid);
  }
  TMktRelease Publish(const fs::path& build, const std::string& slug, int version) {
    TMktPublishRequest r;
    r.folder = UTF8ToString(build.string());
    r.slug = UTF8ToString(slug);
    r.version = u"1." + IntToStr(Int64(version));
    r.channel = u"stable";
    const TMktRelease rel = MktPublish(r);
    fs::remove(Work / "root" / "installed" / (std::to_string(rel.releaseid) + ".txt"));
    Files->ClearRequests();
    return rel;
  }
};

std::unique_ptr<TBackEnd> gBackEnd;
TBackEnd& B() {
  if (!gBackEnd) gBackEnd = std::make_unique<TBackEnd>();
  return *gBackEnd;
}

// The 256 MiB build: a launch script and one data file.
fs::path Build256() {
  const fs::path b = B().Work / "builds" / "Dots.zvis";
  if (!fs::exists(b / "data.bin")) {
    fs::create_directories(b);
    std::ofstream(b / "Dots") << "#!/bin/sh\n";
    RandomFile(b / "data.bin", 256 * MiB, 1);
    fs::permissions(b / "Dots", fs::perms::owner_all);
  }
  return b;
}

void Shell(benchmark::State& state, const std::string& command) {
  if (std::system(command.c_str()) != 0) state.SkipWithError(("failed: " + command).c_str());
}

std::string Q(const fs::path& p) {
  return "'" + p.string() + "'";
}

// A new first byte: the data file is a new part that the warehouse does not hold yet.
void NewFirstByte(const fs::path& data, int version) {
  std::fstream f(data, std::ios::in | std::ios::out | std::ios::binary);
  const char c = static_cast<char>(version);
  f.write(&c, 1);
}

void BM_Publish256MiB_Ours(benchmark::State& state) {
  const fs::path b = Build256();
  static int version = 0;
  // One release published untimed and kept: the warehouse then holds a file of the part's size, so
  // every timed publish hashes the part before it asks the warehouse for it.
  if (version == 0) {
    NewFirstByte(b / "data.bin", ++version);
    B().Publish(b.parent_path() / "Dots.zvis", "dots", version);
  }
  for (auto _ : state) {
    state.PauseTiming();
    NewFirstByte(b / "data.bin", ++version);
    state.ResumeTiming();
    const TMktRelease rel = B().Publish(b.parent_path() / "Dots.zvis", "dots", version);
    state.PauseTiming();
    B().DropParts(rel);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * 256 * MiB);
}

// The first publish of a build whose part size the warehouse holds no file of (here each time one
// byte longer): no part can be there already, so each is hashed while it is read and sent.
void BM_Publish256MiB_NewSize_Ours(benchmark::State& state) {
  const fs::path b = Build256();
  static int version = 1000;
  for (auto _ : state) {
    state.PauseTiming();
    fs::resize_file(b / "data.bin", 256 * MiB + (++version - 1000));
    state.ResumeTiming();
    const TMktRelease rel = B().Publish(b.parent_path() / "Dots.zvis", "dots", version);
    state.PauseTiming();
    B().DropParts(rel);
    state.ResumeTiming();
  }
  fs::resize_file(b / "data.bin", 256 * MiB);
  state.SetBytesProcessed(state.iterations() * 256 * MiB);
}

void BM_Publish256MiB_Md5sumAndCp(benchmark::State& state) {
  const fs::path b = Build256();
  const fs::path copy = B().Work / "copy.bin";
  for (auto _ : state) {
    Shell(state, "md5sum " + Q(b / "data.bin") + " > /dev/null && cp " + Q(b / "data.bin") + " " + Q(copy));
    state.PauseTiming();
    fs::remove(copy);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * 256 * MiB);
}

// The floor the upload side sets: the build's 256 chunks of 1 MiB sent into a new warehouse file by one
// client with as many on their way at once as a publish keeps, and the upload ended (the warehouse
// checks it); the file is read but not hashed here, and no manifest is written. With writtenBehind
// clear, the stand-in writes each chunk on the connection's thread before it receives the next.
void ChunksOnly(benchmark::State& state, bool writtenBehind) {
  B().Files->WriteBehind = writtenBehind;
  const fs::path data = Build256() / "data.bin";
  std::string bytes(static_cast<size_t>(256 * MiB), '\0');
  std::ifstream(data, std::ios::binary).read(bytes.data(), 256 * MiB);
  const UnicodeString md5 = MD5Bytes(bytes.data(), bytes.size());
  const Int64 whid = MarketLibrary(true);
  for (auto _ : state) {
    IFileServiceClientHolder c = NeedFileServiceClient();
    TFileServiceClientEx* o = c->o();
    o->WHSetSession(KJSess.SessionID());
    IFileTransferReference ref;
    if (!o->WHPutFileStart(KJSess.SessionID(), whid, u"bench/chunks.bin", 256 * MiB, ref))
      state.SkipWithError("no upload");
    int flying = 0;
    for (Int64 at = 0; at < 256 * MiB; at += MiB) {
      IFileTransferReference chunk = MakeHolder(New<TFileTransferReferenceObj>());
      TFileTransferReferenceObj* b = chunk->o();
      b->ContainsData = true;
      b->StartBlock = at;
      b->Length = MiB;
      b->EOF_ = at + MiB >= 256 * MiB;
      b->Buffer = std::malloc(static_cast<size_t>(MiB));
      std::memcpy(b->Buffer, bytes.data() + at, static_cast<size_t>(MiB));
      o->WHPutFileChunk_Async(ref, at, chunk);
      if (++flying >= kMktInFlight) {
        benchmark::DoNotOptimize(o->WHPutFileChunk_Response());
        --flying;
      }
    }
    for (; flying > 0; --flying) benchmark::DoNotOptimize(o->WHPutFileChunk_Response());
    if (!o->WHPutFileEnd(ref, md5)) state.SkipWithError("the upload did not end");
    state.PauseTiming();
    o->WHDeleteFile(ref->o()->Handle);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * 256 * MiB);
  B().Files->WriteBehind = true;
}

void BM_Publish256MiB_ChunksOnly(benchmark::State& state) {
  ChunksOnly(state, true);
}

void BM_Publish256MiB_ChunksOnly_WrittenInline(benchmark::State& state) {
  ChunksOnly(state, false);
}

void BM_Install256MiB_Ours(benchmark::State& state) {
  static TMktRelease rel;
  if (rel.releaseid == 0) rel = B().Publish(Build256(), "dotsinstall", 1);
  const fs::path root = B().Work / "root";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(root / "dotsinstall");
    fs::remove(root / "installed" / (std::to_string(rel.releaseid) + ".txt"));
    state.ResumeTiming();
    MktInstall(rel);
  }
  state.SetBytesProcessed(state.iterations() * 256 * MiB);
}

// The floor the transport sets: the same 256 chunks of 1 MiB fetched by one client with as many on
// their way at once as an install keeps, nothing written or hashed.
void BM_Install256MiB_ChunksOnly(benchmark::State& state) {
  static TMktRelease rel;
  if (rel.releaseid == 0) rel = B().Publish(Build256(), "dotschunks", 1);
  const std::vector<TManifestRow> rows = Manifest(rel.releaseid);
  Int64 fileid = 0;
  for (const TManifestRow& m : rows)
    if (m.part_size == 256 * MiB) fileid = m.fileid;
  for (auto _ : state) {
    IFileServiceClientHolder c = NeedFileServiceClient();
    c->o()->WHSetSession(KJSess.SessionID());
    Int64 asked = 0, got = 0;
    for (; asked < kMktInFlight * MiB; asked += MiB) c->o()->WHGetFileChunk_Async(fileid, asked, MiB);
    for (; got < 256 * MiB; got += MiB) {
      TOwned<TStream> chunk(c->o()->WHGetFileChunk_Response());
      benchmark::DoNotOptimize(chunk->GetSize());
      if (asked < 256 * MiB) {
        c->o()->WHGetFileChunk_Async(fileid, asked, MiB);
        asked += MiB;
      }
    }
  }
  state.SetBytesProcessed(state.iterations() * 256 * MiB);
}

void BM_Install256MiB_Cp(benchmark::State& state) {
  const fs::path b = Build256();
  const fs::path copy = B().Work / "copy.bin";
  for (auto _ : state) {
    Shell(state, "cp " + Q(b / "data.bin") + " " + Q(copy));
    state.PauseTiming();
    fs::remove(copy);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * 256 * MiB);
}

// The floor that the check of every downloaded part sets: md5sum of the same bytes (an install hashes
// all it writes).
void BM_Install256MiB_Md5sum(benchmark::State& state) {
  const fs::path b = Build256();
  for (auto _ : state) Shell(state, "md5sum " + Q(b / "data.bin") + " > /dev/null");
  state.SetBytesProcessed(state.iterations() * 256 * MiB);
}

// The intact 2 GiB release, published and installed once.
TMktInstalled& Installed2GiB() {
  static TMktInstalled installed;
  if (installed.releaseid == 0) {
    const fs::path b = B().Work / "builds2" / "Big.zvis";
    fs::create_directories(b);
    std::ofstream(b / "Big") << "#!/bin/sh\n";
    RandomFile(b / "data.bin", 2048 * MiB, 2);
    const TMktRelease rel = B().Publish(b, "big", 1);
    installed = MktInstall(rel);
    fs::remove_all(b);
  }
  return installed;
}

void BM_Reinstall2GiB_Ours(benchmark::State& state) {
  const TMktInstalled& i = Installed2GiB();
  TMktRelease rel;
  if (!ReleaseByID(i.releaseid, rel)) state.SkipWithError("no release");
  for (auto _ : state) MktInstall(rel);
  state.SetBytesProcessed(state.iterations() * 2048 * MiB);
}

void BM_Reinstall2GiB_Md5sum(benchmark::State& state) {
  const TMktInstalled& i = Installed2GiB();
  const fs::path data = fs::path(StringToUTF8(i.LaunchFile())) / "data.bin";
  for (auto _ : state) Shell(state, "md5sum " + Q(data) + " > /dev/null");
  state.SetBytesProcessed(state.iterations() * 2048 * MiB);
}

// ---- the same 256 MiB in several parts, hashed and moved side by side ----
// The part size is 1 GiB, so the single 256 MiB file above is one part, which one thread hashes from end
// to end. A build of eight 32 MiB data files has eight parts; the same single file cut into 64 MiB parts
// (the part-size seam of the tests; stored releases keep 1 GiB parts) has four.
fs::path Build256In8() {
  const fs::path b = B().Work / "builds8" / "Dots8.zvis";
  if (!fs::exists(b / "data7.bin")) {
    fs::create_directories(b);
    std::ofstream(b / "Dots8") << "#!/bin/sh\n";
    for (int i = 0; i < 8; ++i) RandomFile(b / ("data" + std::to_string(i) + ".bin"), 32 * MiB, 10 + i);
    fs::permissions(b / "Dots8", fs::perms::owner_all);
  }
  return b;
}

std::string DataFiles8(const fs::path& b) {
  std::string list;
  for (int i = 0; i < 8; ++i) list += " " + Q(b / ("data" + std::to_string(i) + ".bin"));
  return list;
}

// Ours as it runs (lanes side by side), or with one lane (one part after the other, as before).
struct TLanesSeam {
  explicit TLanesSeam(int lanes) { MktSetLaneCount(lanes); }
  ~TLanesSeam() { MktSetLaneCount(0); }
};

void Publish8(benchmark::State& state, int lanes) {
  const TLanesSeam seam(lanes);
  const fs::path b = Build256In8();
  static int version = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ++version;
    for (int i = 0; i < 8; ++i) NewFirstByte(b / ("data" + std::to_string(i) + ".bin"), version);
    state.ResumeTiming();
    const TMktRelease rel = B().Publish(b, "dots8", version);
    state.PauseTiming();
    B().DropParts(rel);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * 256 * MiB);
}

void BM_Publish256MiBIn8Files_Ours(benchmark::State& state) {
  Publish8(state, 0);
}

void BM_Publish256MiBIn8Files_OneLane(benchmark::State& state) {
  Publish8(state, 1);
}

void BM_Publish256MiBIn8Files_Md5sumAndCp(benchmark::State& state) {
  const fs::path b = Build256In8();
  const fs::path copy = B().Work / "copy8";
  for (auto _ : state) {
    Shell(state, "md5sum" + DataFiles8(b) + " > /dev/null && cp -r " + Q(b) + " " + Q(copy));
    state.PauseTiming();
    fs::remove_all(copy);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * 256 * MiB);
}

void Install8(benchmark::State& state, int lanes) {
  const TLanesSeam seam(lanes);
  static TMktRelease rel;
  if (rel.releaseid == 0) rel = B().Publish(Build256In8(), "dots8install", 1);
  const fs::path root = B().Work / "root";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(root / "dots8install");
    fs::remove(root / "installed" / (std::to_string(rel.releaseid) + ".txt"));
    state.ResumeTiming();
    MktInstall(rel);
  }
  state.SetBytesProcessed(state.iterations() * 256 * MiB);
}

void BM_Install256MiBIn8Files_Ours(benchmark::State& state) {
  Install8(state, 0);
}

void BM_Install256MiBIn8Files_OneLane(benchmark::State& state) {
  Install8(state, 1);
}

void BM_Install256MiBIn8Files_Cp(benchmark::State& state) {
  const fs::path b = Build256In8();
  const fs::path copy = B().Work / "copy8";
  for (auto _ : state) {
    Shell(state, "cp -r " + Q(b) + " " + Q(copy));
    state.PauseTiming();
    fs::remove_all(copy);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * 256 * MiB);
}

// The single 256 MiB file with 64 MiB parts (the seam), against the same md5sum + cp and cp rows above.
struct TPartSize64 {
  TPartSize64() { MktSetPartSize(64 * MiB); }
  ~TPartSize64() { MktSetPartSize(0); }
};

void BM_Publish256MiB_64MiBParts_Ours(benchmark::State& state) {
  const TPartSize64 seam;
  const fs::path b = Build256();
  static int version = 2000;
  for (auto _ : state) {
    state.PauseTiming();
    NewFirstByte(b / "data.bin", ++version);
    state.ResumeTiming();
    const TMktRelease rel = B().Publish(b, "dots64", version);
    state.PauseTiming();
    B().DropParts(rel);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * 256 * MiB);
}

void BM_Install256MiB_64MiBParts_Ours(benchmark::State& state) {
  const TPartSize64 seam;
  static TMktRelease rel;
  if (rel.releaseid == 0) rel = B().Publish(Build256(), "dots64install", 1);
  const fs::path root = B().Work / "root";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(root / "dots64install");
    fs::remove(root / "installed" / (std::to_string(rel.releaseid) + ".txt"));
    state.ResumeTiming();
    MktInstall(rel);
  }
  state.SetBytesProcessed(state.iterations() * 256 * MiB);
}

// ---- the Visualizers tab's job ----
// A 50 MiB release (a launch script and one data file) installed through the tab's job (the runner
// with its progress and stop adapters, the job's two steps run in order as the window's background
// work runs them) against MktInstall alone, and cp of the same file.
const TMktRelease& Release50() {
  static TMktRelease rel;
  if (rel.releaseid == 0) {
    const fs::path b = B().Work / "builds" / "Tab.zvis";
    if (!fs::exists(b / "data.bin")) {
      fs::create_directories(b);
      std::ofstream(b / "Tab") << "#!/bin/sh\n";
      RandomFile(b / "data.bin", 50 * MiB, 3);
      fs::permissions(b / "Tab", fs::perms::owner_all);
    }
    rel = B().Publish(b, "dotstab", 1);
  }
  return rel;
}

void Uninstall50(const TMktRelease& rel) {
  const fs::path root = B().Work / "root";
  fs::remove_all(root / "dotstab");
  fs::remove(root / "installed" / (std::to_string(rel.releaseid) + ".txt"));
}

void BM_Install50MiB_MktInstall(benchmark::State& state) {
  const TMktRelease& rel = Release50();
  for (auto _ : state) {
    state.PauseTiming();
    Uninstall50(rel);
    state.ResumeTiming();
    MktInstall(rel);
  }
  state.SetBytesProcessed(state.iterations() * 50 * MiB);
}

void BM_Install50MiB_TabJob(benchmark::State& state) {
  const TMktRelease& rel = Release50();
  TMktJobRunner runner;
  runner.View.RunWork = [](std::function<void()> work, std::function<void()> finish) {
    work();
    finish();
  };
  for (auto _ : state) {
    state.PauseTiming();
    Uninstall50(rel);
    state.ResumeTiming();
    UnicodeString failed;
    runner.StartJob(
        u"Installing Tab 1.1...", mjkInstall,
        [&rel](const IMktJob& job) { MktInstall(rel, JobProgress(job), JobCancel(job)); },
        [&failed](const UnicodeString& error) { failed = error; });
    runner.WorkTimer();
    if (!failed.empty()) state.SkipWithError(StringToUTF8(failed).c_str());
  }
  state.SetBytesProcessed(state.iterations() * 50 * MiB);
}

void BM_Install50MiB_Cp(benchmark::State& state) {
  Release50();
  const fs::path data = B().Work / "builds" / "Tab.zvis" / "data.bin";
  const fs::path copy = B().Work / "copy50.bin";
  for (auto _ : state) {
    Shell(state, "cp " + Q(data) + " " + Q(copy));
    state.PauseTiming();
    fs::remove(copy);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * 50 * MiB);
}

BENCHMARK(BM_Install50MiB_MktInstall)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);
BENCHMARK(BM_Install50MiB_TabJob)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);
BENCHMARK(BM_Install50MiB_Cp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);
BENCHMARK(BM_Publish256MiB_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);
BENCHMARK(BM_Publish256MiB_NewSize_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);
BENCHMARK(BM_Publish256MiB_Md5sumAndCp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);
BENCHMARK(BM_Publish256MiB_ChunksOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);
BENCHMARK(BM_Publish256MiB_ChunksOnly_WrittenInline)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(4);
BENCHMARK(BM_Install256MiB_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);
BENCHMARK(BM_Install256MiB_ChunksOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);
BENCHMARK(BM_Install256MiB_Cp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);
BENCHMARK(BM_Install256MiB_Md5sum)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);
BENCHMARK(BM_Publish256MiBIn8Files_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);
BENCHMARK(BM_Publish256MiBIn8Files_OneLane)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);
BENCHMARK(BM_Publish256MiBIn8Files_Md5sumAndCp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);
BENCHMARK(BM_Install256MiBIn8Files_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);
BENCHMARK(BM_Install256MiBIn8Files_OneLane)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);
BENCHMARK(BM_Install256MiBIn8Files_Cp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);
BENCHMARK(BM_Publish256MiB_64MiBParts_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);
BENCHMARK(BM_Install256MiB_64MiBParts_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);
BENCHMARK(BM_Reinstall2GiB_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Reinstall2GiB_Md5sum)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace zp

int main(int argc, char** argv) {
  return zp::bench::RunMariaDBBenchmarks(argc, argv, [] { zp::gBackEnd.reset(); });
}
