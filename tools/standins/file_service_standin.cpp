#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "file_service_standin_processor.h"
#include "foundation/base/tick_count.h"
#include "foundation/threads/simple_queue.h"
#include "foundation/threads/thread_pool.h"

namespace zp::standin {

using namespace file_service_detail;

namespace {

std::atomic<TFileServiceStandIn*> gActive{nullptr};
// Requests being served, by every stand-in of the process.
std::atomic<int> gServing{0};

}  // namespace

// ---- the service object ----

TFileServiceStandIn::TFileServiceStandIn(const UnicodeString& storeFolder, const TWarehouseDatabase& database)
    : FStore(U8(storeFolder)) {
  std::error_code ec;
  fs::create_directories(FStore, ec);
  if (ec) throw ECritical(u"stand-in FileService: cannot make the store folder " + storeFolder);
  FStore = fs::canonical(FStore).string();
  if (database.Configured()) {
    FDb = database.Open();
    FDatabaseName = database.Database;
    FDatabase = database;
    if (database.MakeTables)
      MakeTables();
    else
      FSongBook = true;  // the song book's schema makes (or has made) the warehouse tables
  }
  RegisterFileServiceStandIn();
  gActive = this;
  Log(Status());
}

TFileServiceStandIn::~TFileServiceStandIn() {
  {
    std::lock_guard<std::mutex> g(FLock);
    FEnding = true;
    FGate.notify_all();
  }
  TFileServiceStandIn* self = this;
  gActive.compare_exchange_strong(self, nullptr);
  // No new request finds this one now; those being served may still hold it.
  const Int64 start = GetTicker();
  while (gServing.load() > 0 && GetTicker() - start < 10000) Sleep(1);
}

TFileServiceStandIn::TServing::TServing() {
  ++gServing;
}

TFileServiceStandIn::TServing::~TServing() {
  --gServing;
}

TFileServiceStandIn* TFileServiceStandIn::Active() {
  return gActive.load();
}

void TFileServiceStandIn::MakeTables() {
  // A song-book database (its version table exists) holds the warehouse tables of its own schema.
  FSongBook = !Query(
                   "SELECT 1 FROM information_schema.tables WHERE table_schema = DATABASE() AND table_name = "
                   "'ver'")
                   .Rows.empty();
  if (FSongBook) return;
  const char* statements[] = {
      "CREATE TABLE IF NOT EXISTS session (sessionid BIGINT PRIMARY KEY, userid BIGINT, lastseen DATETIME, "
      "expired BOOL DEFAULT 0)",
      "CREATE TABLE IF NOT EXISTS wh_library (whid BIGINT AUTO_INCREMENT PRIMARY KEY, ownerid BIGINT NOT "
      "NULL, "
      "name VARCHAR(255) NOT NULL, attributes TEXT, created DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP, "
      "parentid BIGINT DEFAULT 0)",
      "CREATE TABLE IF NOT EXISTS wh_file (fileid BIGINT AUTO_INCREMENT PRIMARY KEY, whid BIGINT NOT NULL, "
      "filename VARCHAR(512) NOT NULL, extension VARCHAR(32), filesize BIGINT DEFAULT 0, checksum "
      "VARCHAR(64), "
      "created DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP, modified DATETIME, status VARCHAR(32) DEFAULT "
      "'pending', params_text TEXT DEFAULT '', INDEX wh_file_checksum (checksum))",
      "CREATE TABLE IF NOT EXISTS wh_permission (permid BIGINT AUTO_INCREMENT PRIMARY KEY, whid BIGINT, "
      "userid "
      "BIGINT, canread BOOL DEFAULT 1, canwrite BOOL DEFAULT 0, granted DATETIME DEFAULT CURRENT_TIMESTAMP, "
      "grantedby BIGINT, UNIQUE KEY wh_permission_user (whid, userid))",
      "CREATE TABLE IF NOT EXISTS wh_store (storeid BIGINT AUTO_INCREMENT PRIMARY KEY, basepath VARCHAR(512) "
      "NOT "
      "NULL, name VARCHAR(255), active BOOL DEFAULT 1, priority INT DEFAULT 100, created DATETIME DEFAULT "
      "CURRENT_TIMESTAMP)",
  };
  for (const char* s : statements) Execute(s);
  Execute(
      "INSERT IGNORE INTO wh_store (storeid, basepath, name, active, priority) VALUES (1, '.warehouse', "
      "'Primary Store', 1, 100)");
}

bool TFileServiceStandIn::TakeWarehouseFault(std::atomic<int>& count) {
  int n = count.load();
  while (n != 0) {
    if (n < 0) return true;
    if (count.compare_exchange_weak(n, n - 1)) return true;
  }
  return false;
}

Int64 TFileServiceStandIn::InsertPendingFile(const std::string& columns, const std::string& values) {
  std::uint64_t id = 0;
  if (!FSongBook) {
    Execute("INSERT INTO wh_file (" + columns + ") VALUES (" + values + ")", &id);
    return static_cast<Int64>(id);
  }
  std::lock_guard<std::mutex> g(FIdLock);
  const TMariaDBResult r = Query("SELECT COALESCE(MAX(fileid), 0) + 1 FROM wh_file");
  const Int64 next = r.Rows.empty() || !r.Rows[0][0] ? 1 : std::stoll(*r.Rows[0][0]);
  Execute("INSERT INTO wh_file (fileid, " + columns + ") VALUES (" + std::to_string(next) + ", " + values +
          ")");
  return next;
}

std::unique_ptr<TMariaDBLink> TFileServiceStandIn::TakeLink() {
  if (!FDb) throw Exception(u"stand-in FileService: no warehouse database (start it with --mariadb-socket)");
  std::unique_lock<std::mutex> g(FLinksLock);
  FLinkFree.wait(g, [&] { return !FIdleLinks.empty() || FLinks < kWarehouseLinks; });
  if (!FIdleLinks.empty()) {
    std::unique_ptr<TMariaDBLink> link = std::move(FIdleLinks.back());
    FIdleLinks.pop_back();
    return link;
  }
  ++FLinks;
  g.unlock();
  std::unique_ptr<TMariaDBLink> link;
  try {
    link = FDatabase.Open();
  } catch (const EMariaDBError& e) {
    GiveBack(nullptr);
    throw Exception(u"stand-in FileService: cannot connect to the warehouse: " + UTF8ToString(e.what()));
  }
  return link;
}

// A link that lost its server is dropped (the next statement connects a new one).
void TFileServiceStandIn::GiveBack(std::unique_ptr<TMariaDBLink> link) {
  {
    std::lock_guard<std::mutex> g(FLinksLock);
    if (link && !link->Lost())
      FIdleLinks.push_back(std::move(link));
    else
      --FLinks;
  }
  FLinkFree.notify_one();
}

TMariaDBResult TFileServiceStandIn::Query(const std::string& sql) {
  std::unique_ptr<TMariaDBLink> link = TakeLink();
  try {
    TMariaDBResult r = link->Query(sql);
    GiveBack(std::move(link));
    return r;
  } catch (const EMariaDBError& e) {
    GiveBack(std::move(link));
    throw Exception(u"stand-in FileService: warehouse query failed: " + UTF8ToString(e.what()));
  }
}

std::uint64_t TFileServiceStandIn::Execute(const std::string& sql, std::uint64_t* insertId) {
  std::unique_ptr<TMariaDBLink> link = TakeLink();
  try {
    const std::uint64_t n = link->Execute(sql);
    if (insertId) *insertId = link->LastInsertId();
    GiveBack(std::move(link));
    return n;
  } catch (const EMariaDBError& e) {
    GiveBack(std::move(link));
    throw Exception(u"stand-in FileService: warehouse statement failed: " + UTF8ToString(e.what()));
  }
}

std::string TFileServiceStandIn::Literal(const std::string& text) {
  std::lock_guard<std::mutex> g(FDbLock);
  if (!FDb) throw Exception(u"stand-in FileService: no warehouse database (start it with --mariadb-socket)");
  try {
    return FDb->Literal(text);
  } catch (const EMariaDBError& e) {
    // The connection that escapes texts was lost (its server or node went): a new one escapes them.
    if (!IsConnectionLoss(e.Code)) throw Exception(u"stand-in FileService: " + UTF8ToString(e.what()));
  }
  try {
    FDb = FDatabase.Open();
  } catch (const EMariaDBError& e) {
    throw Exception(u"stand-in FileService: cannot connect to the warehouse: " + UTF8ToString(e.what()));
  }
  return FDb->Literal(text);
}

std::unique_ptr<TMariaDBLink> TWarehouseDatabase::Open() const {
  if (Connect) return Connect(Database);
  auto link = std::make_unique<TMariaDBLink>();
  link->Connect(Socket, User, Password, Database);
  return link;
}

LongInt TFileServiceStandIn::OpenHandle(const std::string& path, bool write) {
  auto file = std::make_shared<TStoreFile>();
  file->Stream = std::fopen(path.c_str(), write ? "r+b" : "rb");
  if (!file->Stream) file.reset();
  std::lock_guard<std::mutex> g(FLock);
  const LongInt h = FNextHandle++;
  FHandles[h] = TOpenFile{path, write, std::move(file)};
  return h;
}

bool TFileServiceStandIn::FindHandle(LongInt handle, TOpenFile& out) {
  std::lock_guard<std::mutex> g(FLock);
  auto it = FHandles.find(handle);
  if (it == FHandles.end()) return false;
  out = it->second;
  return true;
}

void TFileServiceStandIn::SetFailure(Int64 function, const UnicodeString& message) {
  std::lock_guard<std::mutex> g(FLock);
  FFailFunction = function;
  FFailMessage = message;
}

bool TFileServiceStandIn::FailureFor(Int64 function, UnicodeString& message) {
  std::lock_guard<std::mutex> g(FLock);
  if (function != FFailFunction) return false;
  const int left = FailureCount.load();
  if (left == 0) return false;
  if (left > 0) FailureCount = left - 1;
  message = FFailMessage;
  return true;
}

void TFileServiceStandIn::SetScript(const UnicodeString& op, const UnicodeString& answer) {
  std::lock_guard<std::mutex> g(FLock);
  FScripts[op] = answer;
}

void TFileServiceStandIn::SetAICompleteHandler(TAICompleteHandler handler) {
  std::lock_guard<std::mutex> g(FLock);
  FAIComplete = std::move(handler);
}

TFileServiceStandIn::TAICompleteHandler TFileServiceStandIn::AICompleteHandler() {
  std::lock_guard<std::mutex> g(FLock);
  return FAIComplete;
}

UnicodeString TFileServiceStandIn::ScriptFor(const UnicodeString& op, const UnicodeString& fallback) {
  std::lock_guard<std::mutex> g(FLock);
  auto it = FScripts.find(op);
  return it == FScripts.end() ? fallback : it->second;
}

std::vector<UnicodeString> TFileServiceStandIn::Executions() {
  std::lock_guard<std::mutex> g(FLock);
  return FExecutions;
}

void TFileServiceStandIn::RecordExecution(const UnicodeString& line) {
  std::lock_guard<std::mutex> g(FLock);
  FExecutions.push_back(line);
}

void TFileServiceStandIn::PauseBlocksAfter(int blocks) {
  std::lock_guard<std::mutex> g(FLock);
  FPauseAfter = blocks;
  BlocksServed = 0;
  FGate.notify_all();
}

void TFileServiceStandIn::ResumeBlocks() {
  std::lock_guard<std::mutex> g(FLock);
  FPauseAfter = -1;
  FGate.notify_all();
}

void TFileServiceStandIn::BlockGate() {
  std::unique_lock<std::mutex> g(FLock);
  const int n = ++BlocksServed;
  FGate.wait(g, [&] { return FEnding || FPauseAfter < 0 || n <= FPauseAfter; });
}

bool TFileServiceStandIn::BlocksPaused() {
  std::lock_guard<std::mutex> g(FLock);
  return FPauseAfter >= 0;
}

int TFileServiceStandIn::TakeChunkFault() {
  std::lock_guard<std::mutex> g(FLock);
  ++ChunksServed;
  const int fault = ChunkFault.load();
  if (fault == cfNone) return cfNone;
  const int left = ChunkFaultCount.load();
  if (left == 0) return cfNone;
  if (left > 0) ChunkFaultCount = left - 1;
  return fault;
}

bool TFileServiceStandIn::TakePutFileEndRefusal() {
  std::lock_guard<std::mutex> g(FLock);
  const int left = RefusePutFileEnd.load();
  if (left == 0) return false;
  if (left > 0) RefusePutFileEnd = left - 1;
  return true;
}

Int64 TFileServiceStandIn::NewCommandHandle() {
  std::lock_guard<std::mutex> g(FLock);
  const Int64 h = FNextCommand++;
  FCommands[h] = true;
  return h;
}

bool TFileServiceStandIn::CommandKnown(Int64 handle, bool end) {
  std::lock_guard<std::mutex> g(FLock);
  auto it = FCommands.find(handle);
  if (it == FCommands.end()) return false;
  if (end) FCommands.erase(it);
  return true;
}

bool TFileServiceStandIn::CloseHandle(LongInt handle) {
  std::shared_ptr<TStoreFile> file;  // closed after the lock is left
  std::lock_guard<std::mutex> g(FLock);
  auto it = FHandles.find(handle);
  if (it == FHandles.end()) return false;
  file = std::move(it->second.File);
  FHandles.erase(it);
  return true;
}

std::vector<TFileServiceRequest> TFileServiceStandIn::Requests() {
  std::lock_guard<std::mutex> g(FLock);
  return FRequests;
}

void TFileServiceStandIn::ClearRequests() {
  std::lock_guard<std::mutex> g(FLock);
  FRequests.clear();
}

void TFileServiceStandIn::WaitForRequests(size_t n) {
  std::unique_lock<std::mutex> g(FLock);
  FRecorded.wait(g, [&] { return FRequests.size() >= n; });
}

void TFileServiceStandIn::Record(TFileServiceRequest r) {
  std::lock_guard<std::mutex> g(FLock);
  FRequests.push_back(std::move(r));
  ++FServed;
  FRecorded.notify_all();
}

UnicodeString TFileServiceStandIn::Status() {
  std::lock_guard<std::mutex> g(FLock);
  return u"stand-in FileService (not the product's file service), store " + UTF8ToString(FStore) + u", " +
         (FDb ? u"warehouse in MariaDB database " + UTF8ToString(FDatabaseName)
              : UnicodeString(u"no warehouse")) +
         u", " + IntToStr(FServed) + u" requests served";
}

void RegisterFileServiceStandIn() {
  static std::once_flag once;
  std::call_once(once, [] {
    KVNXServers()->RegisterKVNXProcessor(u"FileService", &TFileServiceStandInProcessor::StaticClass());
  });
}

}  // namespace zp::standin

// ---- uploads checksummed as their chunks arrive ----
namespace zp::standin {

// The hash of one upload. Chunks of some size are hashed on a pooled queue thread of the upload's own
// while the connection goes on receiving and writing the next ones (a few copies wait there at most);
// small ones, and every chunk where there is no thread pool, are hashed on the connection's thread.
struct TFileServiceStandIn::TUploadHash {
  static constexpr Int64 kQueuedFrom = 65536;
  static constexpr int kMostQueued = 4;
  // Held while a chunk is written and handed over, and while the upload ends.
  std::mutex Lock;
  // The bytes handed over for hashing so far (the stored file's length while the hash holds), and
  // whether it holds; under Lock.
  Int64 Next = 0;
  bool Valid = true;
  // Touched only by the hashing side: the queue thread, or the caller once the queue is drained.
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> Ctx{EVP_MD_CTX_new(), &EVP_MD_CTX_free};

  TUploadHash() {
    if (!Ctx || EVP_DigestInit_ex(Ctx.get(), EVP_md5(), nullptr) != 1) Valid = false;
  }
  ~TUploadHash() {
    Drain();
    if (!FQueue) return;
    if (!FQueue->IsShutDown()) FQueue->Stop(false);
    FQueue->WaitForFinish();
    if (TPM()) TPM()->NoNeedThread(FQueue);
  }
  TUploadHash(const TUploadHash&) = delete;
  TUploadHash& operator=(const TUploadHash&) = delete;

  // Hashes count bytes after the ones handed over before (Lock held); a queued chunk takes *owned (the
  // malloc'd block of data) when it is given, else a copy.
  void Add(const void* data, Int64 count, void** owned) {
    if (count <= 0) return;
    if (count >= kQueuedFrom && !FQueue && TPM()) {
      FQueue = TPM()->NeedThread<TSimpleQueue>(nullptr);
      if (FQueue) {
        FQueue->SetName(u"Stand-in upload checksum");
        FQueue->Start();
      }
    }
    if (!FQueue) {
      if (Drain() && EVP_DigestUpdate(Ctx.get(), data, static_cast<size_t>(count)) != 1) Valid = false;
      return;
    }
    std::shared_ptr<void> copy;
    if (owned && *owned == data) {
      copy.reset(*owned, std::free);
      *owned = nullptr;
    } else {
      copy.reset(std::malloc(static_cast<size_t>(count)), std::free);
      if (!copy) {
        Valid = false;
        return;
      }
      std::memcpy(copy.get(), data, static_cast<size_t>(count));
    }
    {
      std::unique_lock<std::mutex> g(FHashLock);
      FHashed.wait(g, [&] { return FQueued < kMostQueued; });
      ++FQueued;
    }
    auto token = std::make_shared<TToken>(this);
    FQueue->QueueAnonymous(true, [this, token, copy, count] {
      if (EVP_DigestUpdate(Ctx.get(), copy.get(), static_cast<size_t>(count)) != 1) token->Failed = true;
      token->Ran = true;
    });
  }
  // Waits until every handed-over chunk is hashed; false when one was not (its queue was shut down, or
  // the digest failed).
  bool Drain() {
    std::unique_lock<std::mutex> g(FHashLock);
    FHashed.wait(g, [&] { return FQueued == 0; });
    return !FLost;
  }

 private:
  // Counts a handed-over chunk as done when its queue item goes, run or dropped.
  struct TToken {
    explicit TToken(TUploadHash* owner) : Owner(owner) {}
    ~TToken() {
      std::lock_guard<std::mutex> g(Owner->FHashLock);
      if (!Ran || Failed) Owner->FLost = true;
      --Owner->FQueued;
      Owner->FHashed.notify_all();
    }
    TUploadHash* Owner;
    bool Ran = false, Failed = false;
  };
  TSimpleQueue* FQueue = nullptr;
  std::mutex FHashLock;
  std::condition_variable FHashed;
  int FQueued = 0;
  bool FLost = false;
};

namespace {

std::string HexOf(const unsigned char* digest, unsigned int len) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < len; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

// A descriptor closed with its owner.
struct TFdCloser {
  int Fd;
  ~TFdCloser() {
    if (Fd >= 0) ::close(Fd);
  }
};

}  // namespace

void TFileServiceStandIn::StartUploadHash(Int64 fileid) {
  auto h = std::make_shared<TUploadHash>();
  std::lock_guard<std::mutex> g(FHashLock);
  FHashes[fileid] = std::move(h);
  // Uploads that were never finished are followed no longer than the newest ones.
  while (FHashes.size() > kUploadHashes) FHashes.erase(FHashes.begin());
}

std::shared_ptr<TFileServiceStandIn::TUploadHash> TFileServiceStandIn::UploadHash(Int64 fileid) {
  std::lock_guard<std::mutex> g(FHashLock);
  const auto it = FHashes.find(fileid);
  return it == FHashes.end() ? nullptr : it->second;
}

void TFileServiceStandIn::ForgetUploadHash(Int64 fileid) {
  std::lock_guard<std::mutex> g(FHashLock);
  FHashes.erase(fileid);
}

bool TFileServiceStandIn::WriteUploadChunk(Int64 fileid, const std::string& path, Int64 offset,
                                           const void* data, Int64 count, void** owned) {
  const std::shared_ptr<TUploadHash> h = UploadHash(fileid);
  std::unique_lock<std::mutex> g;
  if (h) g = std::unique_lock<std::mutex>(h->Lock);
  // The stored file itself, never a link in its place.
  TFdCloser f{::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC)};
  struct stat st {};
  if (f.Fd < 0 || ::fstat(f.Fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // Chunks go in order, as file blocks do: none starts past the bytes already stored.
  if (offset > static_cast<Int64>(st.st_size)) return false;
  const char* p = static_cast<const char*>(data);
  for (Int64 done = 0; done < count;) {
    const ssize_t n = ::pwrite(f.Fd, p + done, static_cast<size_t>(count - done), offset + done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (h) h->Valid = false;
      return false;
    }
    done += n;
  }
  if (h && h->Valid) {
    if (offset == h->Next && h->Next == static_cast<Int64>(st.st_size)) {
      h->Add(p, count, owned);
      h->Next += count;
    } else {
      h->Valid = false;  // bytes written again, or the file was not as followed: read back at the end
    }
  }
  return true;
}

std::string TFileServiceStandIn::FinishUploadHash(Int64 fileid, const std::string& path, Int64 size) {
  std::shared_ptr<TUploadHash> h;
  {
    std::lock_guard<std::mutex> g(FHashLock);
    const auto it = FHashes.find(fileid);
    if (it != FHashes.end()) {
      h = it->second;
      FHashes.erase(it);
    }
  }
  if (h) {
    std::lock_guard<std::mutex> g(h->Lock);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (h->Drain() && h->Valid && h->Next == size && EVP_DigestFinal_ex(h->Ctx.get(), digest, &len) == 1)
      return HexOf(digest, len);
  }
  try {
    return StringToUTF8(MD5File(UTF8ToString(path)));
  } catch (const Exception&) {
    return {};
  }
}

}  // namespace zp::standin
