// The stand-in "FileService" of the stand-in back end: not the product's file service. It serves the
// operations of the file service's table (services/file_service_ops.h) in both call forms on the
// stand-in's multiplexer port:
//
// - remote files over a folder store: backslash (or slash) paths below the store folder; a path that is
//   empty, absolute, carries a drive letter, a ".." part or a NUL is refused, and every symbolic link on
//   a path is resolved and refused when it leads out of the store or nowhere, so nothing outside the
//   store folder is reached (listings leave such links out; a link in place of the stand-in's own
//   folders is refused). The stand-in's own folders ".warehouse" and ".buckets" cannot be named by the
//   file operations. An opened file stays open until CloseFile, so its blocks do not reopen it. OpenFile
//   modes 0x40 (read an existing file) and 0xFF00 (create for writing), blocks of GetFile / PutFile (a block
//   starts at most where the file ends; the file date, refused when no clock holds it, is applied with the
//   last block), CloseFile, Dir, checksums (count -1 when missing), sizes (-1 when missing), deletion,
//   existence, appending;
// - buckets: a folder of numbered versions per bucket name below ".buckets" ("" is the newest version;
//   a missing bucket or version has the checksum count -1);
// - the library warehouse in MariaDB (tables session, wh_library, wh_file, wh_permission, wh_store,
//   made when missing), file contents below ".warehouse" in the store folder (chunks in order, as file
//   blocks). WHSetSession binds a
//   session of the session table that is not expired; without a bound session every warehouse
//   operation answers nothing (false, 0, empty text, empty stream, not found). An upload is "ready"
//   only once WHPutFileEnd's MD5 matches the stored bytes; file ids stay below 2^31. On the streaming
//   transport a connection's upload chunks are written behind it (TUploadWriter) while it receives the
//   next ones, each answered in order once stored. Every SQL value goes through the link's literal
//   routine.
//
// - moves and the mail area: MoveFile and MoveFolderContents move files inside the store (confined
//   like every path); BroadcastTextToInboxes writes a message file into the unread folder of every
//   identity below "Mail"; GetAllIdentities lists those identities, one per line;
// - remote execution, upgrades, signing, GPU and AI operations give scripted answers only (SetScript):
//   the stand-in never runs a program and never runs a command a client sends; it records what the
//   execution requests asked for (Executions) and hands out command handles that only it knows.
//   EchoStream and RemasterAudio echo their stream; BuildHueFile writes a small stand-in ".hue" file
//   next to the media file, BuildHueFileFromStream answers that text as a stream; AIComplete answers a
//   chat-completions body ("choices" with one message) whose model and text say no model was asked.
// Every request is recorded (function id, transport, element kinds) for tests; fault knobs give an
// error answer or drop the connection for one function id, spoil download blocks or checksums.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/base/types.h"
#include "mariadb_link.h"

namespace zp {
class TSimpleQueue;
}

namespace zp::standin {

struct TFileServiceRequest {
  Int64 Function = 0;
  bool Streaming = false;
  // Legacy: every element of the request packet from element 0. Streaming: the first element of each
  // argument.
  std::vector<Byte> Kinds;
};

// Where the warehouse tables live; an empty socket leaves the warehouse out (its operations then fail
// with a message saying so).
struct TWarehouseDatabase {
  std::string Socket;
  std::string User = "root";
  std::string Password;
  std::string Database;
  // Off: the database is a song book's, whose upgrade makes the warehouse tables in their own form (also
  // when it has not run yet); the stand-in makes none and serves them as a song-book database's.
  bool MakeTables = true;
  // When set, makes the warehouse's connections (to the database given) instead of Socket, User and
  // Password: a server or a cluster's node over TCP, as the rest of the stand-in reaches it.
  std::function<std::unique_ptr<TMariaDBLink>(const std::string& database)> Connect = nullptr;
  bool Configured() const { return !Socket.empty() || Connect != nullptr; }
  // A new connection to the warehouse's database.
  std::unique_ptr<TMariaDBLink> Open() const;
};

class TFileServiceStandIn {
 public:
  // storeFolder is made when missing. Connects to the database and makes the tables when missing.
  TFileServiceStandIn(const UnicodeString& storeFolder, const TWarehouseDatabase& database = {});
  ~TFileServiceStandIn();
  TFileServiceStandIn(const TFileServiceStandIn&) = delete;
  TFileServiceStandIn& operator=(const TFileServiceStandIn&) = delete;

  // The one that serves "FileService" requests (the newest one alive).
  static TFileServiceStandIn* Active();
  // Held by every request while it is served: a stand-in that goes waits until the requests that may
  // have found it are done (a client's request can still be on its way when a test ends).
  struct TServing {
    TServing();
    ~TServing();
    TServing(const TServing&) = delete;
    TServing& operator=(const TServing&) = delete;
  };
  const std::string& StoreFolder() const { return FStore; }
  bool HasWarehouse() const { return FDb != nullptr; }

  // ---- fault knobs ----
  // Off: connections negotiate the legacy transport only.
  std::atomic<bool> Streaming{true};
  // Off: every upload chunk is written on its connection's thread before the next one is received
  // (as a server without a writer behind its connections; for measuring the writer's gain).
  std::atomic<bool> WriteBehind{true};
  // Requests of this function id (-1: none) are answered with the error message (legacy: result
  // false; streaming: an error element).
  void SetFailure(Int64 function, const UnicodeString& message = u"stand-in refused the request");
  // The message when function is the failing one.
  bool FailureFor(Int64 function, UnicodeString& message);
  // Requests of this function id close the connection instead of being answered.
  std::atomic<Int64> DropFunction{-1};
  // Progress packets sent before each legacy answer.
  std::atomic<int> ProgressPackets{0};
  // How many of the next failing function's requests fail (-1: all of them).
  std::atomic<int> FailureCount{-1};
  // Download blocks (GetFile): bfNone, bfEmpty (no data and no end-of-file flag), bfOversized (one
  // byte more than asked), bfNeverEnd (the end-of-file flag is never set).
  enum TBlockFault { bfNone, bfEmpty, bfOversized, bfNeverEnd };
  std::atomic<int> BlockFault{bfNone};
  // How many of the next file and bucket checksum answers are spoiled (-1: all of them).
  std::atomic<int> ChecksumSkew{0};
  // Once this many download blocks (GetFile) have been served (-1: never), each further one waits until
  // ResumeBlocks (or the end of the stand-in); BlocksServed counts the blocks asked for.
  void PauseBlocksAfter(int blocks);
  void ResumeBlocks();
  void BlockGate();
  // Whether a pause of PauseBlocksAfter is set.
  bool BlocksPaused();
  std::atomic<int> BlocksServed{0};
  // ---- warehouse faults (the marketplace's transfers) ----
  // PauseBlocksAfter and BlocksServed count the warehouse's upload chunks (WHPutFileChunk) as blocks too.
  // WHPutFileEnd answers a mismatch for the next PutEndMismatches ends (-1: all). The connection drop
  // mid-chunk and the refused session are DropFunction and SetFailure of the function ids.
  std::atomic<int> PutEndMismatches{0};
  // Whether the next one counted by count is to be spoiled (counts it; -1: all of them).
  bool TakeWarehouseFault(std::atomic<int>& count);
  // ---- warehouse transfer faults (cloud downloads and uploads) ----
  // Milliseconds each WHGetFileChunk answer waits before it is sent (0: none), like a far warehouse.
  std::atomic<int> ChunkDelayMs{0};
  // WHGetFileChunk answers: cfNone, cfEmpty (no bytes), cfShort (half of what the range holds, at least
  // one byte less), cfOversized (one byte more than asked), cfPastEnd (as if the stored file held one
  // byte more than its listed size: a chunk asked at or past that size answers one byte), cfFlipByte
  // (the first byte changed: the download's MD5 then fails).
  enum TChunkFault { cfNone, cfEmpty, cfShort, cfOversized, cfPastEnd, cfFlipByte };
  std::atomic<int> ChunkFault{cfNone};
  // How many of the next WHGetFileChunk answers the chunk fault spoils (-1: all of them).
  std::atomic<int> ChunkFaultCount{-1};
  // WHGetFileChunk answers sent (each one counts, spoiled or not).
  std::atomic<int> ChunksServed{0};
  // How many of the next WHPutFileEnd requests are refused (answered false, the upload stays pending;
  // -1: all of them).
  std::atomic<int> RefusePutFileEnd{0};
  // How many of the next WHSetSession requests answer false, binding no session, as for a session the
  // warehouse does not know (-1: all of them).
  std::atomic<int> RefuseSessions{0};
  // The chunk fault for the next answer (cfNone once ChunkFaultCount is used up); counts it.
  int TakeChunkFault();
  // True when this WHPutFileEnd is to be refused; counts it.
  bool TakePutFileEndRefusal();
  // ---- who may read what ----
  // Bumped by every change the warehouse itself makes to who may read a file (a share granted, changed
  // or revoked, a library or file deleted): a connection's remembered right to read the file it is
  // downloading is looked up again at its next chunk.
  void AccessChanged() { FAccessGeneration.fetch_add(1); }
  Int64 AccessGeneration() const { return FAccessGeneration.load(); }
  // A remembered right serves at most this many chunks of its file before it is looked up again, so a
  // right changed behind the warehouse (in its database directly) is noticed within that many chunks.
  static constexpr int kReadRecheckChunks = 64;
  // Scripted answers of the execution, upgrade, signing, GPU and AI operations, by operation name;
  // an operation without a script answers its default.
  void SetScript(const UnicodeString& op, const UnicodeString& answer);
  UnicodeString ScriptFor(const UnicodeString& op, const UnicodeString& fallback);
  // When set, AIComplete hands its model name and body here and answers what it returns (a raise
  // becomes the call's error), so that one chat script serves both transports.
  using TAICompleteHandler =
      std::function<UnicodeString(const UnicodeString& model, const UnicodeString& body)>;
  void SetAICompleteHandler(TAICompleteHandler handler);
  TAICompleteHandler AICompleteHandler();
  // What the execution requests asked for, one line each: operation, then the inputs joined by "|".
  std::vector<UnicodeString> Executions();
  void RecordExecution(const UnicodeString& line);
  Int64 NewCommandHandle();
  bool CommandKnown(Int64 handle, bool end = false);

  // ---- what happened ----
  std::vector<TFileServiceRequest> Requests();
  void ClearRequests();
  void WaitForRequests(size_t n);
  // "stand-in FileService (not the product's file service), store <folder>, warehouse in MariaDB
  // database <name> | no warehouse, <n> requests served".
  UnicodeString Status();

  // ---- for the service processors ----
  void Record(TFileServiceRequest r);
  // Runs one statement on an idle link of the warehouse (see TakeLink).
  TMariaDBResult Query(const std::string& sql);
  std::uint64_t Execute(const std::string& sql, std::uint64_t* insertId = nullptr);
  std::string Literal(const std::string& text);

  // An open remote file's stream, kept from its open to its close so that a transfer's blocks do not
  // open the file again each; reads and writes of one file take turns under its lock.
  struct TStoreFile {
    std::mutex Lock;
    std::FILE* Stream = nullptr;
    ~TStoreFile() {
      if (Stream) std::fclose(Stream);
    }
  };
  // Open remote files, shared by every connection.
  struct TOpenFile {
    std::string Path;
    bool Write = false;
    std::shared_ptr<TStoreFile> File;  // none when the file could not be opened (the path is used)
  };
  LongInt OpenHandle(const std::string& path, bool write);
  bool FindHandle(LongInt handle, TOpenFile& out);
  bool CloseHandle(LongInt handle);

 private:
  std::string FStore;
  std::string FDatabaseName;
  std::unique_ptr<TMariaDBLink> FDb;
  std::mutex FDbLock;
  // ---- the warehouse's links for statements served at once ----
  // Each statement takes an idle link (a new one while fewer than kWarehouseLinks exist, else it waits
  // for one), so that requests of different connections do not wait on each other's statements, as on a
  // server with a database connection per serving thread. FDb stays for the tables and the literals.
  static constexpr size_t kWarehouseLinks = 16;
  TWarehouseDatabase FDatabase;
  std::vector<std::unique_ptr<TMariaDBLink>> FIdleLinks;
  size_t FLinks = 0;
  std::mutex FLinksLock;
  std::condition_variable FLinkFree;
  std::unique_ptr<TMariaDBLink> TakeLink();
  void GiveBack(std::unique_ptr<TMariaDBLink> link);
  std::mutex FLock;
  std::condition_variable FRecorded;
  std::vector<TFileServiceRequest> FRequests;
  Int64 FServed = 0;
  std::map<LongInt, TOpenFile> FHandles;
  Int64 FFailFunction = -1;
  UnicodeString FFailMessage;
  LongInt FNextHandle = 1;
  std::map<UnicodeString, UnicodeString> FScripts;
  TAICompleteHandler FAIComplete;
  std::vector<UnicodeString> FExecutions;
  std::map<Int64, bool> FCommands;
  Int64 FNextCommand = 1000;
  int FPauseAfter = -1;
  bool FEnding = false;
  std::condition_variable FGate;
  void MakeTables();
  // ---- warehouse on a song-book database ----
  // True when the warehouse database is a song-book database (its schema, wh_* tables included, is the
  // song book's own: nothing is made there); file ids are then given by the stand-in, as that schema's
  // wh_file.fileid has no auto-increment.
  bool FSongBook = false;
  std::mutex FIdLock;

 public:
  bool SongBookDatabase() const { return FSongBook; }
  // A new wh_file row of a pending upload; its file id (0 on failure).
  Int64 InsertPendingFile(const std::string& columns, const std::string& values);

  // ---- uploads checksummed as their chunks arrive ----
  // The MD5 of a pending upload's stored bytes, carried along while its chunks are written in order
  // from its first byte, so that WHPutFileEnd compares without reading the whole file back. A chunk
  // written anywhere else (a chunk sent again, an upload this stand-in did not start) spoils it, and
  // WHPutFileEnd then reads the stored file as before. The newest kUploadHashes uploads are followed.
  struct TUploadHash;
  static constexpr size_t kUploadHashes = 64;
  // Follows a new upload (its file has no bytes yet).
  void StartUploadHash(Int64 fileid);
  // The upload's hash while it is followed (none otherwise).
  std::shared_ptr<TUploadHash> UploadHash(Int64 fileid);
  // Writes count bytes at offset into the upload's stored file, carrying its hash along. False when the
  // chunk would leave a gap (it starts past the bytes stored) or cannot be written. With owned (data's
  // malloc'd block), the hash may take the block instead of a copy; it is then set to null.
  bool WriteUploadChunk(Int64 fileid, const std::string& path, Int64 offset, const void* data, Int64 count,
                        void** owned = nullptr);
  // The MD5 (lower-case hex) of the upload's size stored bytes: from the carried hash when it covers
  // exactly them, else read from the file (empty when it cannot be read). The upload is no longer
  // followed afterwards.
  std::string FinishUploadHash(Int64 fileid, const std::string& path, Int64 size);
  void ForgetUploadHash(Int64 fileid);

 private:
  std::mutex FHashLock;
  std::map<Int64, std::shared_ptr<TUploadHash>> FHashes;
  std::atomic<Int64> FAccessGeneration{0};
};

// ---- upload chunks written behind the connection ----
// One connection's writer of warehouse upload chunks: a chunk is written into its upload's stored file
// (its checksum carried along, as WriteUploadChunk does) on a pooled queue thread of the connection's
// own, while the connection goes on receiving the next chunk. The outcomes are taken in the order the
// chunks were queued, and the connection answers each chunk only once it is written, so an answer
// still means the bytes are stored and the answers keep the order of the requests. Used by the
// connection's thread only.
class TUploadWriter {
 public:
  // Chunks queued at most (each holds its 1 MiB block until written).
  static constexpr size_t kMostQueued = 4;
  TUploadWriter();
  // Waits for every queued chunk to be written (outcomes not taken are dropped) and gives the thread
  // back.
  ~TUploadWriter();
  TUploadWriter(const TUploadWriter&) = delete;
  TUploadWriter& operator=(const TUploadWriter&) = delete;

  // Queues count bytes of block (malloc'd; taken, and block set to null) for offset of the upload.
  // False when no queue thread can be had or the writer is full: nothing is taken then, and the caller
  // writes the chunk itself. The stand-in is held (TServing) until the chunk is written.
  bool Queue(TFileServiceStandIn& service, Int64 fileid, const std::string& path, Int64 offset, void*& block,
             Int64 count);
  // Outcomes not taken yet.
  size_t Queued() const { return FWrites.size(); }
  // The oldest queued chunk's outcome (true: written), waiting for it when wait is set; false when
  // nothing is queued, or it is not written yet and wait is clear.
  bool TakeOldest(bool wait, bool& written);

 private:
  struct TWrite;
  // The lock and signal of the outcomes, shared with the queued chunks (a queue item may outlive the
  // writer's wait for it).
  struct TState;
  std::shared_ptr<TState> FState;
  std::deque<std::shared_ptr<TWrite>> FWrites;
  TSimpleQueue* FQueue = nullptr;
  bool FNoThread = false;
};

// Registers the stand-in "FileService" processor in the process's service registry (once).
void RegisterFileServiceStandIn();

}  // namespace zp::standin
