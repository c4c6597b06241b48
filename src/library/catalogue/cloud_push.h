// The catalogue push: copies a whole folder of media metadata into one library of the back end's file
// warehouse. For every ".params" file of the folder the media package it describes (the media file and
// its companions) goes up through a lite syncer, two packages at a time. The main window's
// push-to-cloud action uses the session it has; a second entry point signs in by e-mail and password
// first. Progress and results go to the log and to a console (or standard output) as coloured lines
// ("`ce`" steps, "`ca`" success, "`cc`" errors).
#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "foundation/base/object.h"
#include "foundation/base/types.h"

namespace zp {

class TConsole;
class TFileServiceClientEx;
class TzpTarnLogin;

struct TCatalogueSyncOptions {
  // Scanned for ".params" files; a prefix, so it ends with a separator. Default: the music-video
  // library's metadata folder ("media_path" + "vmq_metadata/").
  UnicodeString MetadataPath;
  // The file service (default: its host and port settings).
  UnicodeString Host;
  UnicodeString Port;
  UnicodeString LibraryName;
  // An existing library to use; 0 or below: find or make the library by name.
  Int64 LibraryID = 0;
  void Init();
};

struct TCatalogueSyncResult {
  bool Success = false;
  LongInt TotalFiles = 0;
  LongInt Synced = 0;
  LongInt Failed = 0;
  UnicodeString ErrorMessage;
  void Init() { *this = TCatalogueSyncResult(); }
};

class TCloudCatalogueSyncer : public TObject {
  ZP_CLASS(TCloudCatalogueSyncer, TObject)
 public:
  TCloudCatalogueSyncer();
  ~TCloudCatalogueSyncer() override;
  TCloudCatalogueSyncer(const TCloudCatalogueSyncer&) = delete;
  TCloudCatalogueSyncer& operator=(const TCloudCatalogueSyncer&) = delete;

  TzpTarnLogin* Login = nullptr;           // made on the first sign-in; owned
  TFileServiceClientEx* Client = nullptr;  // the syncer's own connection for library set-up; owned
  Int64 SessionID = 0;
  Int64 LibraryWHID = 0;
  TCatalogueSyncOptions Options;
  TConsole* Console = nullptr;  // not owned
  // Makes the sign-in object (unset: a plain TzpTarnLogin).
  std::function<TzpTarnLogin*()> MakeLogin;

  // "CatalogueSyncer: " + msg to the log; msg to the console, else "CatalogueSyncer: " + msg to
  // standard output. No message names the session id; back-end errors reach them redacted.
  void Log(const UnicodeString& msg);
  bool SignIn(const UnicodeString& email, const UnicodeString& password);
  bool ConnectToFileService();
  bool SetupLibrary();
  // The entries to push: MetadataPath + each ".params" file's name without the extension (names
  // beginning with "." are left out).
  std::vector<UnicodeString> ScanForParamsFiles();
  void SyncCatalogue(TCatalogueSyncResult& result);
  void PushCatalogue(TCatalogueSyncResult& result, const UnicodeString& email, const UnicodeString& password);
  void PushCatalogueWithSession(TCatalogueSyncResult& result, Int64 sessionid);

 private:
  void SyncEntry(const UnicodeString& entry, Int64 index, Int64 count, std::mutex& lock, LongInt& synced,
                 LongInt& failed);
  void ConnectSetupAndSync(TCatalogueSyncResult& result);
};

}  // namespace zp
