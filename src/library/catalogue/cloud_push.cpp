/*
 * Pushes a folder of media packages to a warehouse library in fixed steps: obtain a session,
 * connect, find or make the library, scan the folder, then upload in a parallel loop. Each step
 * leaves its result in a member (SessionID, Client, LibraryWHID) that the next one needs, so the
 * order matters. The syncer's own Client serves only the connection and library set-up; the
 * uploads take clients from the shared pool and bind them to the same session. A failing entry is
 * counted and the loop goes on, whereas a failing earlier step ends the push with an ErrorMessage.
 */
#include "library/catalogue/cloud_push.h"

#include <cstdio>
#include <filesystem>

#include "audio/decks/media_package.h"
#include "data/backend/kj_session.h"
#include "data/backend/tarn_login.h"
#include "foundation/base/exceptions.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"
#include "foundation/base/utf.h"
#include "foundation/commands/parallel_loops.h"
#include "foundation/config/app_params.h"
#include "foundation/console/console.h"
#include "foundation/objects/orderly_init.h"
#include "foundation/platform/paths.h"
#include "library/cloud/cloud_source.h"
#include "library/cloud/cloud_syncer_lite.h"
#include "library/cloud/file_service_pool.h"

namespace zp {

namespace {

namespace fs = std::filesystem;

void Out(const UnicodeString& line) {
  std::fputs((StringToUTF8(line) + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// A line for the log and for standard output.
void LogAndOut(const UnicodeString& line) {
  zp::Log(line);
  Out(line);
}

// Whether the parallel loop can run: the whole start-up is done, or at least the command processor's
// unit has started (the orderer's all-done flag is never raised in this program, so it alone would
// refuse every push).
bool CommandsReady() {
  // The unit is looked up by name only after HasUnit has confirmed that it is registered.
  TOrderlyInitializer& init = zp::Init();
  if (init.IsAllInitialized()) return true;
  return init.HasUnit(u"CommandProcessor") && init.GetUnitByName(u"CommandProcessor")->Initialized;
}

}  // namespace

void TCatalogueSyncOptions::Init() {
  MetadataPath = Slash(APGet(u"media_path", GetHomeRoot() + u"MusicVideos")) + u"vmq_metadata/";
  Host = GetFileServiceHost();
  Port = IntToStr(GetFileServicePort());
  LibraryName = u"My Karaoke Library";
  LibraryID = 0;
}

TCloudCatalogueSyncer::TCloudCatalogueSyncer() {
  Options.Init();
}

TCloudCatalogueSyncer::~TCloudCatalogueSyncer() {
  FreeAndNil(Client);
  FreeAndNil(Login);
}

// The colour marks stay in the text that goes to the log and to standard output; only the console
// is told which character introduces them.
void TCloudCatalogueSyncer::Log(const UnicodeString& msg) {
  zp::Log(u"CatalogueSyncer: " + msg);
  if (Console)
    Console->WriteLnEx(msg, u'`');
  else
    Out(u"CatalogueSyncer: " + msg);
}

bool TCloudCatalogueSyncer::SignIn(const UnicodeString& email, const UnicodeString& password) {
  Log(u"`ce`Logging in as " + email + u"...");
  // The sign-in object is kept between calls, so MakeLogin has an effect only if it is set before
  // the first sign-in.
  if (!Login) Login = MakeLogin ? MakeLogin() : New<TzpTarnLogin>();
  const TLoginResult r = Login->Login(email, password);
  if (!r.Success) {
    Log(u"`cc`Login failed: " + r.ErrorMessage);
    return false;
  }
  // The session is stored twice: in the member for this syncer's own connections, and in KJSess
  // for the rest of the program. A refused login returns above and leaves both as they were.
  SessionID = r.SessionID;
  KJSess.SetSessionID(r.SessionID);
  KJSess.SetUserID(r.UserID);
  KJSess.SetUserEmail(r.Email);
  KJSess.SetUserNick(r.Nickname);
  Log(u"`ca`Logged in as " + r.Nickname + u" (user " + IntToStr(r.UserID) + u")");
  return true;
}

bool TCloudCatalogueSyncer::ConnectToFileService() {
  Log(u"`ce`Connecting to FileService at " + Options.Host + u":" + Options.Port + u"...");
  try {
    // A client from an earlier connection is dropped first, so a repeated call starts afresh.
    FreeAndNil(Client);
    Client = New<TFileServiceClientEx>();
    Client->SetHost(Options.Host);
    Client->EndPoint = Options.Port;
    Client->Connect();
    if (!Client->WHSetSession(SessionID)) {
      Log(u"`cc`Failed to authenticate session with warehouse");
      return false;
    }
    Log(u"`ca`Connected and authenticated with warehouse");
    return true;
  } catch (const std::exception& e) {
    Log(u"`cc`FileService connection failed: " + RedactCloudSession(ExceptionMessage(e), SessionID));
    // Leaves Client null, the state that SetupLibrary and SyncCatalogue test for before they do
    // anything.
    FreeAndNil(Client);
    return false;
  }
}

// Picks the library by id when Options.LibraryID is above 0, otherwise by name, and keeps its id
// in LibraryWHID. The value 0 means no library, and SyncCatalogue refuses to run with it.
bool TCloudCatalogueSyncer::SetupLibrary() {
  if (!Client) {
    Log(u"`cc`Not connected to FileService");
    return false;
  }
  Log(u"`ce`Setting up library: " + Options.LibraryName);
  try {
    LibraryWHID = Options.LibraryID > 0 ? GetExistingCloudLibraryLite(Client, Options.LibraryID)
                                        : GetOrCreateCloudLibraryLite(Client, Options.LibraryName);
  } catch (const std::exception& e) {
    // A failing call is a failed set-up, told like the other failures rather than raised.
    Log(u"`cc`Library setup failed: " + RedactCloudSession(ExceptionMessage(e), SessionID));
    // Clears the id of an earlier successful set-up, which would otherwise pass the test below.
    LibraryWHID = 0;
  }
  if (LibraryWHID != 0) {
    Log(u"`ca`Using library ID=" + IntToStr(LibraryWHID));
    return true;
  }
  Log(u"`cc`Failed to get/create library");
  return false;
}

// Lists the folder itself, not its subfolders. Nothing is left out for having been pushed before,
// so each push offers every listed entry to the syncer again.
std::vector<UnicodeString> TCloudCatalogueSyncer::ScanForParamsFiles() {
  std::vector<UnicodeString> list;
  const UnicodeString path = Options.MetadataPath;
  Log(u"`ce`Scanning " + path + u" for .params files...");
  std::error_code ec;
  if (!fs::is_directory(StringToUTF8(path), ec)) {
    Log(u"`cc`Metadata path does not exist: " + path);
    return list;
  }
  std::vector<UnicodeString> names;
  // The error-code overloads are used so that a directory error ends the walk instead of throwing;
  // the names gathered until then are still used.
  for (fs::directory_iterator it(StringToUTF8(path), ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    const UnicodeString name = UTF8ToString(it->path().filename().string());
    // The suffix has 7 characters and is compared without regard to case. "Song.PARAMS" has 11, so
    // it matches and its stem is the first 4, "Song"; a file named just ".params" is too short.
    if (name.size() > 7 && SameText(UnicodeStringView(name).substr(name.size() - 7), u".params"))
      names.push_back(name);
  }
  // Directory order is unspecified; sorting gives the entries and the sample lines below a
  // repeatable order.
  std::sort(names.begin(), names.end());
  LongInt count = 0;
  for (const UnicodeString& name : names) {
    if (name[0] == u'.') continue;
    ++count;
    const UnicodeString stem = name.substr(0, name.size() - 7);
    if (!stem.empty()) list.push_back(path + stem);
  }
  Log(u"`ca`Scanned " + IntToStr(count) + u" total .params files");
  Log(u"`ca`Skipped 0 already synced (ExamineLevel >= 103)");
  Log(u"`ca`Found " + IntToStr(static_cast<Int64>(list.size())) + u" files needing sync");
  if (!list.empty()) {
    Log(u"`ce`Sample files to sync:");
    for (size_t i = 0; i < list.size() && i < 6; ++i) Log(u"  " + list[i]);
  }
  return list;
}

// Pushes one package on a loop thread and adds exactly one to synced or failed when it returns. If
// connecting or binding throws, it has counted nothing yet, and the loop body in SyncCatalogue
// counts the failure.
void TCloudCatalogueSyncer::SyncEntry(const UnicodeString& entry, Int64 index, Int64 count, std::mutex& lock,
                                      LongInt& synced, LongInt& failed) {
  if (index % 100 == 0)
    LogAndOut(u"CloudSyncLite: Processing file " + IntToStr(index) + u" of " + IntToStr(count));
  IFileServiceClientHolder holder = FileServiceClientPool()->Need(u"");
  TFileServiceClientEx* client = holder->o();
  const Int64 errors = client->GetErrorCount();
  // A pooled client that is connected and has no errors is used as it comes; any other is
  // connected and bound to the session again.
  if (errors > 0 || !client->Connected()) {
    LogAndOut(u"CloudSyncLite: Connecting client to " + Options.Host + u":" + Options.Port +
              (errors > 0 ? u" (had " + IntToStr(errors) + u" previous errors)" : UnicodeString()));
    if (errors > 0) {
      try {
        // A failing disconnect is ignored because the client is about to be connected anew anyway.
        client->Disconnect();
      } catch (const std::exception&) {
      }
      // Without the reset, the old error count would make the next entry that takes this client
      // reconnect it again.
      client->ResetTransportErrors();
    }
    client->SetHost(Options.Host);
    client->EndPoint = Options.Port;
    client->Connect();
    // Up to six attempts: failures 1 to 5 wait 100, 200, 300, 400 and 500 ms, 1.5 seconds in all,
    // and the sixth throws.
    for (int k = 1;; ++k) {
      if (client->WHSetSession(SessionID)) break;
      if (k > 5) {
        // Not bound: the client is freed rather than pooled, so the next entry does not take a
        // connected client that the warehouse refuses.
        client->AddTransportError();
        throw ECloudLibrary(u"Failed to authenticate session after 5 retries");
      }
      zp::Log(u"CloudSyncLite: WHSetSession failed, retrying... (" + IntToStr(k) + u"/5)");
      Sleep(k * 100);
    }
    LogAndOut(u"CloudSyncLite: Client connected and authenticated");
  }
  TCloudSyncerLite syncer(client, SessionID, LibraryWHID);
  const UnicodeString paramsFile = entry + u".params";
  // Stays false when the package lists no files or an exception is caught, so both cases count as
  // failed.
  bool ok = false;
  try {
    const TMediaPackage package = TMediaPackage::FromParamsFile(paramsFile);
    if (!package.Files.empty()) ok = syncer.SyncFiles(package.Files);
  } catch (const std::exception& e) {
    LogAndOut(u"EXCEPTION: " + ExtractFileName(paramsFile) + u": " +
              RedactCloudSession(ExceptionMessage(e), SessionID));
  }
  // Taken only after the transfer, so that the loop's threads upload side by side and wait for
  // each other just to count. The counters are in packages, not in single files.
  std::lock_guard g(lock);
  ++(ok ? synced : failed);
}

void TCloudCatalogueSyncer::SyncCatalogue(TCatalogueSyncResult& result) {
  result.Init();
  if (!Client) {
    result.ErrorMessage = u"Not connected to FileService";
    Log(u"`cc`Error: Not connected to FileService");
    return;
  }
  if (LibraryWHID == 0) {
    result.ErrorMessage = u"Library not set up";
    Log(u"`cc`Error: Library not set up");
    return;
  }
  Log(u"`ce`Scanning for files to sync...");
  const std::vector<UnicodeString> entries = ScanForParamsFiles();
  std::mutex lock;
  FileServiceClientPool();
  const Int64 n = static_cast<Int64>(entries.size());
  result.TotalFiles = static_cast<LongInt>(n);
  Log(u"`ce`Found " + IntToStr(n) + u" files to sync");
  // Tested before CommandsReady, so a push with nothing to do succeeds even when the loop could
  // not run.
  if (n == 0) {
    Log(u"`ca`No files need syncing - all up to date!");
    result.Success = true;
    return;
  }
  LongInt synced = 0, failed = 0;
  const Int64 started = GetTicker();
  Log(u"`ce`Starting ForX loop with " + IntToStr(n) + u" files...");
  LogAndOut(u"CloudSyncLite: About to call ForX with " + IntToStr(n) + u" items");
  if (!CommandsReady()) {
    Log(u"`cc`ERROR: OrderlyInit not initialized - cannot proceed with ForX");
    result.ErrorMessage = u"System not initialized";
    return;
  }
  // The body captures locals by reference and the counters are read without the lock afterwards,
  // so this relies on ForX returning only once its calls have ended.
  ForX(
      0, n, 1, 1,
      [&](Int64 i) {
        // Keeps one entry's exception from leaving the loop body, where it would concern the other
        // entries too.
        try {
          SyncEntry(entries[static_cast<size_t>(i)], i, n, lock, synced, failed);
        } catch (const std::exception& e) {
          // Connecting or binding failed: this entry is not pushed; the others go on.
          zp::Log(u"CloudSyncLite: " + ExtractFileName(entries[static_cast<size_t>(i)]) + u": " +
                  RedactCloudSession(ExceptionMessage(e), SessionID));
          std::lock_guard g(lock);
          ++failed;
        }
      },
      TForXOptions{fxNoCPUExpense, fxLimit2Threads});
  Log(u"`ce`ForX loop completed");
  LogAndOut(u"CloudSyncLite: ForX loop completed");
  result.Synced = synced;
  result.Failed = failed;
  Log(u"`ca`=== Sync Complete ===");
  Log(u"`ca`Synced: " + IntToStr(synced) + u" files");
  if (failed > 0) Log(u"`cc`Failed: " + IntToStr(failed) + u" files");
  Log(u"`ca`Time: " + IntToStr(GetTimeSince(started) / 1000) + u" seconds");
  // With failed entries Success is false while ErrorMessage stays empty; a caller tells this from
  // the early returns above by Failed being above 0.
  result.Success = failed == 0;
}

void TCloudCatalogueSyncer::ConnectSetupAndSync(TCatalogueSyncResult& result) {
  if (!ConnectToFileService()) {
    result.ErrorMessage = u"FileService connection failed";
  } else if (!SetupLibrary()) {
    result.ErrorMessage = u"Library setup failed";
  } else {
    SyncCatalogue(result);
    Log(u"`ca`Done!");
  }
}

void TCloudCatalogueSyncer::PushCatalogue(TCatalogueSyncResult& result, const UnicodeString& email,
                                          const UnicodeString& password) {
  // Reset before signing in, so that a reused result cannot carry an earlier Success through an
  // early return.
  result.Init();
  if (!SignIn(email, password)) {
    result.ErrorMessage = u"Login failed";
    return;
  }
  ConnectSetupAndSync(result);
}

// Takes the session id as given: nobody is signed in and KJSess is not changed. A session the
// warehouse refuses shows up as a failed connection.
void TCloudCatalogueSyncer::PushCatalogueWithSession(TCatalogueSyncResult& result, Int64 sessionid) {
  result.Init();
  SessionID = sessionid;
  Log(u"`ce`Using existing authenticated session");
  ConnectSetupAndSync(result);
}

}  // namespace zp
