// TFileServiceClientEx: the file service client that the rest of the system creates. On top of the
// generated operations it moves whole files in blocks of 512 KiB (files and buckets), repeats transfers
// until local and remote checksums agree, copies and synchronises folders, reads an identity's mail
// inbox and publishes its identity text.
//
// Downloads write into the target + ".tmp" and rename it over the target only once every block has
// arrived, so a failed download never destroys a good old copy. A block shorter or longer than asked
// (or empty before the known size is reached) ends the download with an error. A download of a known
// size asks for the next block before it reads the answer of the current one, so the service never
// waits for a round trip between blocks. An upload whose remote open is refused ends quietly with one
// log line and nothing sent (the colour-track build relies on it); folder sync and the identity upload,
// which report each file's outcome, count or raise it as "Failed to open remote file for writing ...".
// A refused block raises; the remote file is closed on every path after a successful open. Names that a
// remote listing hands back are used as local file names only when they are plain names (no separator, not
// "." or
// "..", no NUL); any other entry is counted as a per-file error.
//
// The routines run on the caller's thread and block; a client serves one thread at a time.
#pragma once

#include <functional>

#include "foundation/commands/command.h"
#include "foundation/objects/small_types.h"
#include "services/file_service_client.h"

namespace zp {

namespace fileservice {
// The checksum of a local file; all three fields are 0 when the file does not exist.
TAdvancedFileChecksum GetFileChecksum(const UnicodeString& path);
// True for a name a remote listing may hand back as a local file or folder name.
bool IsPlainEntryName(const UnicodeString& name);
}  // namespace fileservice

// Receives (bytes sent so far, local file size) after each uploaded block.
using TTransferCallback = std::function<void(Int64 sent, Int64 total)>;
// Receives each line a folder or mail routine reports.
using TFolderLogCallback = std::function<void(const UnicodeString& line)>;

struct TSyncStats {
  Int64 TotalFiles = 0;
  Int64 Transferred = 0;
  Int64 Skipped = 0;
  Int64 TransferredBytes = 0;
  Int64 SkippedBytes = 0;
  Int64 Errors = 0;
  void Init() { *this = TSyncStats(); }
  void Add(const TSyncStats& o) {
    TotalFiles += o.TotalFiles;
    Transferred += o.Transferred;
    Skipped += o.Skipped;
    TransferredBytes += o.TransferredBytes;
    SkippedBytes += o.SkippedBytes;
    Errors += o.Errors;
  }
};

class TFileServiceClientEx : public TFileServiceClient {
  ZP_CLASS(TFileServiceClientEx, TFileServiceClient)
 public:
  static constexpr Int64 BlockSize = 0x80000;
  static constexpr int VerifyAttempts = 10;
  static constexpr LongInt ModeRead = 0x40;
  static constexpr LongInt ModeWrite = 0xFF00;

  // ---- blocks ----
  void GetFileEx(const UnicodeString& remote, const UnicodeString& local, TProgress* progress = nullptr);
  void GetBucketEx(const UnicodeString& sFile, const UnicodeString& local, const UnicodeString& sVersion,
                   TProgress* progress = nullptr);
  void PutFileEx(const UnicodeString& local, const UnicodeString& remote, TProgress* progress = nullptr);
  void PutFileEx(const UnicodeString& local, const UnicodeString& remote, const TTransferCallback& callback);
  void PutFileBucketEx(const UnicodeString& local, const UnicodeString& bucket,
                       TProgress* progress = nullptr);
  void PutFileBucketEx(const UnicodeString& local, const UnicodeString& bucket,
                       const TTransferCallback& callback);

  // ---- verified ----
  void GetFileVerifyEx(const UnicodeString& remote, const UnicodeString& local,
                       TProgress* progress = nullptr);
  void GetBucketVerifyEx(const UnicodeString& sFile, const UnicodeString& local,
                         const UnicodeString& sVersion, TProgress* progress = nullptr);
  void PutFileVerifyEx(const UnicodeString& local, const UnicodeString& remote,
                       TProgress* progress = nullptr);
  void PutBucketVerifyEx(const UnicodeString& local, const UnicodeString& bucket,
                         TProgress* progress = nullptr);

  // ---- folders, sync, mail, identity ----
  void GetFolder(const UnicodeString& remote, const UnicodeString& local, TProgress* progress,
                 const TFolderLogCallback& callback = nullptr);
  void GetFolder(const UnicodeString& remote, const UnicodeString& local,
                 const TFolderLogCallback& callback = nullptr);
  void PutFolder(const UnicodeString& local, const UnicodeString& remote);
  TSyncStats SyncFolderToServer(const UnicodeString& local, const UnicodeString& remote,
                                const TFolderLogCallback& callback = nullptr, bool recursive = false);
  TSyncStats ReadNewMessages(const UnicodeString& identity, const UnicodeString& local,
                             const TFolderLogCallback& callback = nullptr);
  TSyncStats ReadAllMessages(const UnicodeString& identity, const UnicodeString& local,
                             const TFolderLogCallback& callback = nullptr, bool peekOnly = false);
  void SetIdentity(const UnicodeString& identity, const UnicodeString& text);

  // ---- warehouse chunks into the caller's memory ----
  // Reads the answer of the oldest WHGetFileChunk_Async into dest (room for capacity bytes), the
  // answer's pieces copied straight from the packets they arrived in (no stream made for each chunk).
  // Gives the answer's length; an answer longer than capacity is read to its end and its length given,
  // with no more than capacity bytes written to dest, so the connection stays in step and the caller
  // sees it was longer than asked. Failures are those of WHGetFileChunk_Response.
  Int64 WHGetFileChunk_ResponseInto(Byte* dest, Int64 capacity);

  // Called after each change of a progress record the routines update (a command mirrors its own).
  std::function<void()> OnProgress;

 private:
  enum TOpenKind { okFile, okBucket };
  void Download(TOpenKind kind, const UnicodeString& remote, const UnicodeString& local,
                const UnicodeString& version, TProgress* progress);
  // False, with nothing sent, when the service refused to open the remote file.
  bool Upload(TOpenKind kind, const UnicodeString& local, const UnicodeString& remote, TProgress* progress,
              const TTransferCallback* callback);
  // PutFileEx for the routines that report each file's outcome (sync, identity): a refused open is
  // raised there, so it is counted as an error rather than as an upload.
  void PutFileOrRaise(const UnicodeString& local, const UnicodeString& remote);
  // The remote checksum, asked before the local one is computed; failed: false, remote left at -1.
  bool CompareWithRemote(const UnicodeString& remote, const UnicodeString& local, bool& equal);
  void SyncMailFolder(const UnicodeString& remote, const UnicodeString& local, TSyncStats& stats,
                      const TFolderLogCallback& callback);
  void Changed() {
    if (OnProgress) OnProgress();
  }
};

// Runs one transfer on a command processor thread; the client is used, not owned, and no other thread
// may use it meanwhile. The command's Step / StepCount follow the transfer.
class Tcmd_FileEx : public TCommand {
  ZP_CLASS(Tcmd_FileEx, TCommand)
 public:
  TFileServiceClientEx* Client = nullptr;
  UnicodeString RemotePath;
  UnicodeString LocalPath;

 protected:
  TProgress FProgress;
  // Mirrors FProgress into the command's step pair while the transfer runs.
  void RunWithProgress(const std::function<void(TProgress*)>& transfer);
};

class Tcmd_GetFileEx : public Tcmd_FileEx {
  ZP_CLASS(Tcmd_GetFileEx, Tcmd_FileEx)
 protected:
  void DoExecute() override;
};

class Tcmd_PutFileEx : public Tcmd_FileEx {
  ZP_CLASS(Tcmd_PutFileEx, Tcmd_FileEx)
 protected:
  void DoExecute() override;
};

}  // namespace zp
