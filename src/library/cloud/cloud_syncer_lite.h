// The lite cloud syncer: puts whole local files into one library of the back end's file warehouse, one
// file at a time, over a file-service client. Each upload starts on the server, sends the file in chunks
// of at most 1 MiB, and ends with the file's MD5 checksum; the whole file is sent again from its start
// when the server rejects it or the connection breaks (three attempts). Three functions find or make
// the warehouse library that such uploads go to.
//
// A syncer and its client are used by one thread at a time; the progress callback runs on that thread.
#pragma once

#include <functional>
#include <vector>

#include "foundation/base/object.h"
#include "foundation/base/types.h"

namespace zp {

class TFileServiceClientEx;

struct TCloudSyncProgressLite {
  UnicodeString CurrentFile;
  LongInt FileIndex = 0;
  LongInt FileCount = 0;
  Int64 BytesDone = 0;
  Int64 BytesTotal = 0;
  // "Uploading " + file name, "Error" or "Complete".
  UnicodeString Status;
  // The last error of the run; empty while there was none.
  UnicodeString ErrorMessage;
};
using TCloudSyncProgressLiteProc = std::function<void(const TCloudSyncProgressLite& p)>;

// Each takes a client that the caller has bound to a session already; errors of the client's calls
// pass through. The library list is a JSON array of objects with "whid", "name" and "ownerid".
// whid when the caller's library list holds a library with that id, else 0.
Int64 GetExistingCloudLibraryLite(TFileServiceClientEx* client, Int64 whid);
// The id of the first library named name (ASCII letter case ignored), made when there is none.
Int64 GetOrCreateCloudLibraryLite(TFileServiceClientEx* client, const UnicodeString& name);
// The same for a library with that name and owner; a new one belongs to the session's user.
Int64 GetOrCreateOwnedCloudLibraryLite(TFileServiceClientEx* client, const UnicodeString& name,
                                       Int64 ownerid);

class TCloudSyncerLite : public TObject {
  ZP_CLASS(TCloudSyncerLite, TObject)
 public:
  static constexpr Int64 ChunkSize = 0x100000;
  static constexpr int UploadAttempts = 3;

  // Uses a client the caller owns and has bound already.
  TCloudSyncerLite(TFileServiceClientEx* client, Int64 sessionid, Int64 whid);
  // Makes, connects and binds a client of its own; raises "Failed to set warehouse session" (freeing
  // the client) when the service refuses the session.
  TCloudSyncerLite(const UnicodeString& host, LongInt port, Int64 sessionid, Int64 whid);
  ~TCloudSyncerLite() override;
  TCloudSyncerLite(const TCloudSyncerLite&) = delete;
  TCloudSyncerLite& operator=(const TCloudSyncerLite&) = delete;

  TFileServiceClientEx* Client = nullptr;
  Int64 SessionID = 0;
  Int64 WHID = 0;
  TCloudSyncProgressLiteProc OnProgress;
  bool OwnsClient = false;

  void ReportProgress(const TCloudSyncProgressLite& p);
  Int64 SyncNamedFile(const UnicodeString& localPath, const UnicodeString& remoteName,
                      const UnicodeString& checksum);
  // The new warehouse file id, or 0 for a missing local file, a start refused twice around a
  // re-authentication, a failed chunk, a shutdown during the chunks or three rejected attempts. Raises
  // the transport error of a third attempt in a row (a broken connection: the KVNX client's
  // ETransportError or the socket layer's ESocketError), and any other error at once.
  Int64 UploadFile(const UnicodeString& localPath, const UnicodeString& remoteName,
                   const UnicodeString& checksum);
  bool SyncFiles(const std::vector<UnicodeString>& files);
  // Each file under its own file name, with the checksum at its index when given and not empty (else its
  // MD5); true when every file went up. A failed file is recorded and the run goes on.
  bool SyncFiles(const std::vector<UnicodeString>& files, const std::vector<UnicodeString>& checksums);
};

// Test seam: the wait between upload attempts (ms); the platform's sleep when none is set.
using TCloudSyncerSleep = std::function<void(Int64 ms)>;
void SetCloudSyncerSleep(TCloudSyncerSleep sleep);

}  // namespace zp
