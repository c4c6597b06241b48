// The stand-in FileService's library warehouse: sessions checked against the session table, libraries,
// shares, uploads in chunks that are ready only when their checksum matches, stores and file metadata,
// every value written into SQL as a literal of the MariaDB link.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "file_service_standin_processor.h"
#include "foundation/base/tick_count.h"

namespace zp::standin::file_service_detail {

// ---- the warehouse ----
// The bound session's user, or 0 when no session is bound (or the warehouse is missing).
Int64 TFileServiceStandInProcessor::User() const {
  return FUser;
}

// Turns text to UTF-8 and then to an SQL literal. The statements here put no quotes around the
// result, so the literal must bring its own; text from a request joins a statement only this way.
std::string TFileServiceStandInProcessor::L(const UnicodeString& s) {
  return Service().Literal(U8(s));
}

// Digits with at most a leading minus, so a number can join a statement without quoting.
std::string TFileServiceStandInProcessor::N(Int64 v) {
  return std::to_string(v);
}

// An unknown session, an expired one and a userid below zero all come out as 0, which the callers
// read as nobody. An expired column that is NULL counts as still live.
Int64 TFileServiceStandInProcessor::SessionUser(Int64 sessionid) {
  if (sessionid < 1 || !Service().HasWarehouse()) return 0;
  const TMariaDBResult r = Service().Query("SELECT userid FROM session WHERE sessionid = " + N(sessionid) +
                                           " AND (expired IS NULL OR expired = 0)");
  return r.Rows.empty() ? 0 : std::max<Int64>(CellInt(r.Rows[0], 0), 0);
}

// The left join keeps the library's row even when the user has no permission row, so an owner
// passes without one. In that case p.canread is NULL, and NULL = 1 is not true, so a stranger gets
// no row.
bool TFileServiceStandInProcessor::CanRead(Int64 whid) {
  // LibraryOf answers 0 for an unknown file, and that 0 is refused here without a query.
  if (!FUser || whid < 1) return false;
  return !Service()
              .Query(
                  "SELECT 1 FROM wh_library l LEFT JOIN wh_permission p ON p.whid = l.whid AND p.userid "
                  "= " +
                  N(FUser) + " WHERE l.whid = " + N(whid) + " AND (l.ownerid = " + N(FUser) +
                  " OR p.canread = 1)")
              .Rows.empty();
}

// Works as CanRead does but looks at canwrite alone: a share with canwrite 1 and canread 0 lets
// its user upload and delete, yet not read.
bool TFileServiceStandInProcessor::CanWrite(Int64 whid) {
  if (!FUser || whid < 1) return false;
  return !Service()
              .Query(
                  "SELECT 1 FROM wh_library l LEFT JOIN wh_permission p ON p.whid = l.whid AND p.userid "
                  "= " +
                  N(FUser) + " WHERE l.whid = " + N(whid) + " AND (l.ownerid = " + N(FUser) +
                  " OR p.canwrite = 1)")
              .Rows.empty();
}

// A share is not enough here, whatever its rights. Renaming, deleting, sharing and revoking a
// library all rest on this test.
bool TFileServiceStandInProcessor::Owns(Int64 whid) {
  return FUser && whid > 0 &&
         !Service()
              .Query("SELECT 1 FROM wh_library WHERE whid = " + N(whid) + " AND ownerid = " + N(FUser))
              .Rows.empty();
}

// Whether the bound user may read the file: its library is theirs or shared with them to read (one
// look-up). A download asks it for every chunk, so a right found is remembered for the same file on this
// connection while no right has changed (see FReadFile).
bool TFileServiceStandInProcessor::CanReadFile(Int64 fileid) {
  if (!FUser || fileid < 1) return false;
  // Taken before the query on purpose: if a right changes while the query runs, the generation
  // kept below is already old, and the next chunk asks again.
  const Int64 generation = Service().AccessGeneration();
  // The count is raised last, so only chunks that match file and generation use it up. With a
  // limit of 4, the three chunks after a look-up are answered from memory and the fourth asks the
  // tables again, which bounds how long a right changed without AccessChanged can linger.
  if (fileid == FReadFile && generation == FReadGeneration &&
      ++FReadChunks < TFileServiceStandIn::kReadRecheckChunks)
    return true;
  // Forgotten before the query, so a refusal or an exception leaves nothing remembered. File ids
  // below 1 are turned away above, so 0 matches no request.
  FReadFile = 0;
  const bool may =
      !Service()
           .Query(
               "SELECT 1 FROM wh_file f JOIN wh_library l ON l.whid = f.whid LEFT JOIN wh_permission p ON "
               "p.whid = l.whid AND p.userid = " +
               N(FUser) + " WHERE f.fileid = " + N(fileid) + " AND (l.ownerid = " + N(FUser) +
               " OR p.canread = 1)")
           .Rows.empty();
  // Only a yes is kept; a refused file is looked up anew each time.
  if (may) {
    FReadFile = fileid;
    FReadGeneration = generation;
    FReadChunks = 0;
  }
  return may;
}

// The library of a file, or 0.
Int64 TFileServiceStandInProcessor::LibraryOf(Int64 fileid) {
  // The 0 for a missing file needs no test by the callers, as CanRead and CanWrite refuse a
  // library below 1.
  if (fileid < 1) return 0;
  const TMariaDBResult r = Service().Query("SELECT whid FROM wh_file WHERE fileid = " + N(fileid));
  return r.Rows.empty() ? 0 : CellInt(r.Rows[0], 0);
}

bool TFileServiceStandInProcessor::Handle_WHSetSession(WHSetSession_In& in, WHSetSession_Out&) {
  // FUser is overwritten either way, so a failed call also unbinds the user of an earlier session.
  // When the fault is taken, the session table is not asked.
  FUser = Service().TakeWarehouseFault(Service().RefuseSessions) ? 0 : SessionUser(std::get<0>(in));
  // The remembered read right and the started upload were gained under the earlier binding and
  // must not pass to the next user. The upload's row stays pending, so its chunks can still go on
  // by way of PendingUpload.
  FReadFile = 0;
  FStartedFile = 0;
  FStartedHash.reset();
  return FUser != 0;
}

UnicodeString TFileServiceStandInProcessor::Handle_WHListLibraries(WHListLibraries_In&,
                                                                   WHListLibraries_Out&) {
  if (!FUser) return u"";
  const TMariaDBResult r = Service().Query(
      "SELECT l.whid, l.name, l.ownerid FROM wh_library l LEFT JOIN wh_permission p ON p.whid = l.whid "
      "AND p.userid = " +
      N(FUser) + " WHERE l.ownerid = " + N(FUser) + " OR p.canread = 1 ORDER BY l.whid");
  // Positions 0 and 2 are whid and ownerid, the integer columns of the select; change them
  // together with the column list.
  return UTF8ToString(JsonRows(r, {0, 2}));
}

Int64 TFileServiceStandInProcessor::Handle_WHCreateLibrary(WHCreateLibrary_In& in, WHCreateLibrary_Out&) {
  const UnicodeString& name = std::get<0>(in);
  if (!FUser || name.empty() || name.size() > 255) return 0;
  // Starts at 0 so that an insert that sets no id gives the same answer as a refusal.
  std::uint64_t id = 0;
  Service().Execute("INSERT INTO wh_library (ownerid, name, attributes) VALUES (" + N(FUser) + ", " +
                        L(name) + ", " + L(std::get<1>(in)) + ")",
                    &id);
  return static_cast<Int64>(id);
}

// Checks no right itself: the callers must have done so. It also serves uploads that are still
// pending.
void TFileServiceStandInProcessor::DropFile(Int64 fileid) {
  // Without this, a later chunk on this connection could still pass as part of the started upload,
  // which skips the database.
  if (fileid == FStartedFile) {
    FStartedFile = 0;
    FStartedHash.reset();
  }
  // Other connections notice too: a chunk takes the short way only while the service still holds
  // the very hash object its start received.
  Service().ForgetUploadHash(fileid);
  Service().Execute("DELETE FROM wh_file WHERE fileid = " + N(fileid));
  // Makes downloads on other connections drop their remembered right to this file at the next
  // chunk.
  Service().AccessChanged();
  std::error_code ec;
  // Comes after the row, so a removal that fails leaves a stray data file and not a listed file
  // without data. The error code keeps a missing file from throwing.
  fs::remove(DataFileOf(fileid), ec);
}

bool TFileServiceStandInProcessor::Handle_WHDeleteLibrary(WHDeleteLibrary_In& in, WHDeleteLibrary_Out&) {
  const Int64 whid = std::get<0>(in);
  if (!Owns(whid)) return false;
  // The library's own row goes last, since Owns needs it: if a step before it throws, the owner
  // can call again and finish the rest.
  for (const auto& row : Service().Query("SELECT fileid FROM wh_file WHERE whid = " + N(whid)).Rows)
    DropFile(CellInt(row, 0));
  Service().Execute("DELETE FROM wh_permission WHERE whid = " + N(whid));
  const bool deleted = Service().Execute("DELETE FROM wh_library WHERE whid = " + N(whid)) > 0;
  Service().AccessChanged();
  return deleted;
}

UnicodeString TFileServiceStandInProcessor::Handle_WHListFiles(WHListFiles_In& in, WHListFiles_Out&) {
  const Int64 whid = std::get<0>(in);
  if (!CanRead(whid)) return u"";
  std::string sql =
      "SELECT fileid, filename, extension, filesize, checksum, status FROM wh_file WHERE whid = " + N(whid);
  // INSTR looks for the plain text, so % and _ in the filter are ordinary characters, unlike with
  // LIKE. An empty filter lists the whole library, pending files included.
  if (!std::get<1>(in).empty()) sql += " AND INSTR(filename, " + L(std::get<1>(in)) + ") > 0";
  return UTF8ToString(JsonRows(Service().Query(sql + " ORDER BY fileid"), {0, 3}));
}

bool TFileServiceStandInProcessor::Handle_WHPutFileStart(WHPutFileStart_In& in, WHPutFileStart_Out& out) {
  const Int64 sessionid = std::get<0>(in), whid = std::get<1>(in), size = std::get<3>(in);
  const UnicodeString& name = std::get<2>(in);
  // Made before any check, so a refused start also answers with a reference that carries the file
  // name.
  std::get<0>(out) = NewReference();
  Obj(std::get<0>(out))->FileName = name;
  // The session is looked up again and must belong to the bound user, so one that has expired
  // since it was bound starts no new upload.
  if (!FUser || SessionUser(sessionid) != FUser || !CanWrite(whid)) return false;
  if (name.empty() || name.size() > 512 || name.find(u'\0') != UnicodeString::npos || size < 0) return false;
  UnicodeString ext;
  const size_t slash = name.find_last_of(u"/\\");
  const size_t dot = name.rfind(u'.');
  // The dot must come after the last slash: "a.b/readme" has no extension, "x/song.tar.gz" gives
  // "gz", and "name." gives an empty one.
  if (dot != UnicodeString::npos && (slash == UnicodeString::npos || dot > slash)) ext = name.substr(dot + 1);
  // An overlong extension is dropped whole, not cut, as a cut one would name another type.
  if (ext.size() > 32) ext.clear();
  // The row comes first because its id names the data file. It stays 'pending', and so out of
  // checksum searches, until WHPutFileEnd.
  const std::uint64_t id = static_cast<std::uint64_t>(
      Service().InsertPendingFile("whid, filename, extension, filesize, status",
                                  N(whid) + ", " + L(name) + ", " + L(ext) + ", " + N(size) + ", 'pending'"));
  // The reference carries the id in a LongInt, so an id past the limit could not be handed back;
  // its row is removed again.
  if (id == 0 || id > static_cast<std::uint64_t>(LargestFileId)) {
    if (id) Service().Execute("DELETE FROM wh_file WHERE fileid = " + N(static_cast<Int64>(id)));
    Log(u"stand-in FileService: file ids are exhausted below 2^31", u"error");
    return false;
  }
  std::error_code ec;
  // One id is as good as another for finding the folder, as long as all data files share it.
  fs::create_directories(fs::path(DataFileOf(1)).parent_path(), ec);
  // Truncation empties any leftover file under this id. It also means an upload of size 0 has its
  // data file already and can be ended without a chunk.
  std::ofstream create(DataFileOf(static_cast<Int64>(id)), std::ios::binary | std::ios::trunc);
  if (!create) return false;
  // Must come before UploadHash below, which fetches the object that later chunks are compared
  // with.
  Service().StartUploadHash(static_cast<Int64>(id));
  // These four fields let this connection's chunks skip the database query of PendingUpload.
  FStartedFile = static_cast<Int64>(id);
  FStartedSize = size;
  FStartedUser = FUser;
  FStartedHash = Service().UploadHash(static_cast<Int64>(id));
  Obj(std::get<0>(out))->Handle = static_cast<LongInt>(id);
  return true;
}

// The pending upload that a start's reference names, writable by the bound user: its size, or -1.
Int64 TFileServiceStandInProcessor::PendingUpload(const IFileTransferReference& ftr, Int64& fileid) {
  // The id is handed out even when the answer is -1, since WHPutFileEnd uses it to clear its
  // started upload.
  fileid = Obj(ftr) ? Obj(ftr)->Handle : 0;
  if (!FUser || fileid < 1) return -1;
  // One look-up for the file and the user's right to write its library, as every chunk asks it.
  const TMariaDBResult r = Service().Query(
      "SELECT f.filesize FROM wh_file f JOIN wh_library l ON l.whid = f.whid LEFT JOIN wh_permission p ON "
      "p.whid = l.whid AND p.userid = " +
      N(FUser) + " WHERE f.fileid = " + N(fileid) + " AND f.status = 'pending' AND (l.ownerid = " + N(FUser) +
      " OR p.canwrite = 1)");
  // Size 0 is a valid upload, so a refusal needs a value of its own, -1.
  if (r.Rows.empty()) return -1;
  return CellInt(r.Rows[0], 0);
}

bool TFileServiceStandInProcessor::Handle_WHPutFileChunk(WHPutFileChunk_In& in, WHPutFileChunk_Out&) {
  Int64 fileid = Obj(std::get<0>(in)) ? Obj(std::get<0>(in))->Handle : 0;
  // The short way holds only for the same file, the same user and the same hash object as at the
  // start. If the file was dropped or its hash replaced meanwhile, the chunk falls back to
  // PendingUpload, which asks the tables.
  const bool started = FUser && fileid > 0 && fileid == FStartedFile && FUser == FStartedUser &&
                       FStartedHash && Service().UploadHash(fileid) == FStartedHash;
  const Int64 size = started ? FStartedSize : PendingUpload(std::get<0>(in), fileid);
  const Int64 offset = std::get<1>(in);
  TFileTransferReferenceObj* c = Obj(std::get<2>(in));
  // The offset comes twice, in the call and in the chunk, and both must agree. With a size of 10,
  // offset 8 and length 2 just fit, while length 3 would reach 11 and is refused. An empty chunk
  // may come without a buffer.
  if (size < 0 || !c || offset < 0 || c->StartBlock != offset || c->Length < 0 || c->Length > ChunkLimit ||
      offset + c->Length > size || (c->Length > 0 && !c->Buffer))
    return false;
  // A chunk of the connection's own upload on the streaming transport is written behind: the
  // connection receives the next one meanwhile, and answers this one once it is written.
  const bool behind = FStreamCall && started && c->Length >= kBehindFrom && Service().WriteBehind.load();
  // The pause of PauseBlocksAfter holds warehouse upload chunks too (a publish stopped half way); the
  // chunks before a held one are answered first.
  if (!behind || Service().BlocksPaused()) FlushWrites();
  Service().BlockGate();
  // On success the writer owns the block and c->Buffer is null. When it declines, because its
  // queue is full or it has no thread, the buffer is untouched and the chunk is written below
  // instead.
  if (behind && Writer().Queue(Service(), fileid, DataFileOf(fileid), offset, c->Buffer, c->Length)) {
    // The true returned next is not yet the outcome; this flag marks the answer as waiting for the
    // write.
    FDeferred = true;
    return true;
  }
  // Chunks go in order (none starts past the bytes already stored), their checksum carried along.
  // The chunk's block may go to the hash as it is: nothing reads it after this.
  FlushWrites();
  // Chunks queued earlier are flushed by now, so this one does not overtake them and start past
  // the stored bytes.
  return Service().WriteUploadChunk(fileid, DataFileOf(fileid), offset, c->Buffer, c->Length, &c->Buffer);
}

bool TFileServiceStandInProcessor::Handle_WHPutFileEnd(WHPutFileEnd_In& in, WHPutFileEnd_Out&) {
  Int64 fileid = 0;
  const Int64 size = PendingUpload(std::get<0>(in), fileid);
  // Done whatever the outcome, so chunks sent after an end go through PendingUpload again, which
  // turns them away once the file is ready.
  if (fileid == FStartedFile) {
    FStartedFile = 0;
    FStartedHash.reset();
  }
  if (size < 0) return false;
  if (Service().TakePutFileEndRefusal()) {
    Log(u"stand-in FileService: WHPutFileEnd of file " + IntToStr(fileid) + u" refused by its fault knob");
    return false;
  }
  const std::string path = DataFileOf(fileid);
  // An upload of 1000 bytes with 600 stored is refused here and stays pending, so the rest can
  // still be sent and the end called again.
  if (FileSizeOf(path) != size) return false;
  const std::string got = Service().FinishUploadHash(fileid, path, size);
  if (got.empty()) return false;
  std::string want = U8(std::get<1>(in));
  // Lower-cases only the caller's checksum, so "AB12" matches "ab12". The unsigned char matters:
  // tolower is undefined for negative values.
  std::transform(want.begin(), want.end(), want.begin(), [](unsigned char ch) { return std::tolower(ch); });
  // The fault is asked for second, so a real mismatch does not use one up.
  if (got != want || Service().TakeWarehouseFault(Service().PutEndMismatches)) {
    Log(u"stand-in FileService: checksum of file " + IntToStr(fileid) + u" does not match; it stays pending");
    return false;
  }
  // Status and checksum change in one statement, so no reader sees a ready file without its
  // checksum.
  return Service().Execute("UPDATE wh_file SET status = 'ready', checksum = " + Service().Literal(got) +
                           ", modified = NOW() WHERE fileid = " + N(fileid)) > 0;
}

UnicodeString TFileServiceStandInProcessor::Handle_WHGetFileInfo(WHGetFileInfo_In& in, WHGetFileInfo_Out&) {
  const Int64 fileid = std::get<0>(in);
  if (!CanRead(LibraryOf(fileid))) return u"";
  const TMariaDBResult r = Service().Query(
      "SELECT fileid, whid, filename, extension, filesize, checksum, status, created, modified FROM "
      "wh_file "
      "WHERE fileid = " +
      N(fileid));
  const std::string a = JsonRows(r, {0, 1, 4});
  // Cuts off the array's brackets to leave the single object: "[{...}]" becomes "{...}", and "[]",
  // with no row, becomes empty text.
  return UTF8ToString(a.size() > 2 ? a.substr(1, a.size() - 2) : std::string());
}

TStream* TFileServiceStandInProcessor::Handle_WHGetFileChunk(WHGetFileChunk_In& in, WHGetFileChunk_Out&) {
  const Int64 fileid = std::get<0>(in), offset = std::get<1>(in), count = std::get<2>(in);
  // A refusal answers with an empty stream, not with null.
  if (!CanReadFile(fileid)) return StreamOfBytes({});
  // Read straight into the answer's memory (it is sent from there).
  TOwned<TMemoryStream> m(StreamOfRange(DataFileOf(fileid), offset, std::min(count, ChunkLimit)));
  const int delay = Service().ChunkDelayMs.load();
  if (delay > 0) Sleep(delay);
  // Each fault alters only the answer in memory; the stored file stays as it is.
  switch (Service().TakeChunkFault()) {
    case TFileServiceStandIn::cfEmpty:
      m->SetSize(0);
      break;
    case TFileServiceStandIn::cfFlipByte:
      // XOR with a non-zero value always changes the byte (0x41 becomes 0x1b) while the length
      // stays right, so only a look at the content shows it.
      if (m->GetSize() > 0) m->GetMemory()[0] ^= 0x5a;
      break;
    case TFileServiceStandIn::cfShort:
      m->SetSize(m->GetSize() / 2);
      break;
    case TFileServiceStandIn::cfOversized: {
      // One byte more than was asked for: with count 100 and 40 bytes read, the answer has 101
      // bytes, the last 61 of them '+'.
      const Int64 had = m->GetSize(), size = std::max<Int64>(count, 0) + 1;
      m->SetSize(size);
      if (size > had) std::memset(m->GetMemory() + had, '+', static_cast<size_t>(size - had));
      break;
    }
    case TFileServiceStandIn::cfPastEnd: {
      const TMariaDBResult r = Service().Query("SELECT filesize FROM wh_file WHERE fileid = " + N(fileid));
      const Int64 listed = r.Rows.empty() ? 0 : CellInt(r.Rows[0], 0);
      // Shows only at or past the listed size: for a file of 100 bytes, offset 100 gets one
      // made-up byte and offset 99 is left alone.
      if (offset >= listed && count > 0) {
        m->SetSize(1);
        m->GetMemory()[0] = '+';
      }
      break;
    }
    default:
      break;
  }
  m->SetPosition(0);
  // Ownership passes to the caller here; until then an exception, say from the query above, frees
  // the stream.
  return m.release();
}

bool TFileServiceStandInProcessor::Handle_WHDeleteFile(WHDeleteFile_In& in, WHDeleteFile_Out&) {
  const Int64 fileid = std::get<0>(in);
  // The right to write the library is enough; the user need not own it.
  if (!CanWrite(LibraryOf(fileid))) return false;
  DropFile(fileid);
  return true;
}

bool TFileServiceStandInProcessor::Handle_WHShareLibrary(WHShareLibrary_In& in, WHShareLibrary_Out&) {
  const Int64 whid = std::get<0>(in), userid = std::get<1>(in);
  if (!Owns(whid) || userid < 1) return false;
  const std::string r = std::get<2>(in) ? "1" : "0", w = std::get<3>(in) ? "1" : "0";
  // Sharing again replaces both rights and does not add to them: read and write followed by read
  // alone takes the write right away. This rests on a unique key over library and user.
  Service().Execute("INSERT INTO wh_permission (whid, userid, canread, canwrite, grantedby) VALUES (" +
                    N(whid) + ", " + N(userid) + ", " + r + ", " + w + ", " + N(FUser) +
                    ") ON DUPLICATE KEY UPDATE canread = " + r + ", canwrite = " + w +
                    ", granted = NOW(), grantedby = " + N(FUser));
  // Called for a new share as well as a changed one, since a share can also lower a right that a
  // running download remembers.
  Service().AccessChanged();
  return true;
}

bool TFileServiceStandInProcessor::Handle_WHRevokeShare(WHRevokeShare_In& in, WHRevokeShare_Out&) {
  const Int64 whid = std::get<0>(in);
  // The delete runs only for the owner, and a user who had no share gives false.
  const bool revoked = Owns(whid) && Service().Execute("DELETE FROM wh_permission WHERE whid = " + N(whid) +
                                                       " AND userid = " + N(std::get<1>(in))) > 0;
  if (revoked) Service().AccessChanged();
  return revoked;
}

UnicodeString TFileServiceStandInProcessor::Handle_WHGetFileStatus(WHGetFileStatus_In& in,
                                                                   WHGetFileStatus_Out&) {
  const Int64 fileid = std::get<0>(in);
  if (!CanRead(LibraryOf(fileid))) return u"";
  const TMariaDBResult r = Service().Query("SELECT status FROM wh_file WHERE fileid = " + N(fileid));
  return r.Rows.empty() ? u"" : UTF8ToString(Cell(r.Rows[0], 0));
}

bool TFileServiceStandInProcessor::Handle_WHSetFileStatus(WHSetFileStatus_In& in, WHSetFileStatus_Out&) {
  const Int64 fileid = std::get<0>(in);
  const UnicodeString& status = std::get<1>(in);
  if (status.empty() || status.size() > 32 || !CanWrite(LibraryOf(fileid))) return false;
  Service().Execute("UPDATE wh_file SET status = " + L(status) +
                    ", modified = NOW() WHERE fileid = " + N(fileid));
  return true;
}

bool TFileServiceStandInProcessor::Handle_WHTriggerKaraokeProcess(WHTriggerKaraokeProcess_In&,
                                                                  WHTriggerKaraokeProcess_Out&) {
  Log(u"stand-in FileService: no karaoke processing here; WHTriggerKaraokeProcess answered false");
  return false;
}

bool TFileServiceStandInProcessor::Handle_WHMarkKaraokeReady(WHMarkKaraokeReady_In&,
                                                             WHMarkKaraokeReady_Out&) {
  Log(u"stand-in FileService: no karaoke processing here; WHMarkKaraokeReady answered false");
  return false;
}

Int64 TFileServiceStandInProcessor::Handle_WHAddStore(WHAddStore_In& in, WHAddStore_Out&) {
  if (!FUser) return 0;
  const UnicodeString& base = std::get<0>(in);
  const UnicodeString& name = std::get<1>(in);
  if (base.size() > 512 || name.size() > 255) return 0;
  // The mapped path is not used: the call is there for its check, so it must stay ahead of the
  // insert, and a refusal can stop the insert only by throwing.
  MapBelow(Service().StoreFolder(), base);  // a store lies inside the store folder
  std::uint64_t id = 0;
  Service().Execute("INSERT INTO wh_store (basepath, name, priority) VALUES (" + L(base) + ", " + L(name) +
                        ", " + N(std::get<2>(in)) + ")",
                    &id);
  return static_cast<Int64>(id);
}

UnicodeString TFileServiceStandInProcessor::Handle_WHListStores(WHListStores_In&, WHListStores_Out&) {
  if (!FUser) return u"";
  return UTF8ToString(JsonRows(
      Service().Query("SELECT storeid, name, basepath, active, priority FROM wh_store ORDER BY storeid"),
      {0, 3, 4}));
}

UnicodeString TFileServiceStandInProcessor::Handle_WHGetLibraryInfo(WHGetLibraryInfo_In& in,
                                                                    WHGetLibraryInfo_Out&) {
  const Int64 whid = std::get<0>(in);
  if (!CanRead(whid)) return u"";
  const std::string a =
      JsonRows(Service().Query(
                   "SELECT whid, name, ownerid, attributes, created, parentid FROM wh_library WHERE whid = " +
                   N(whid)),
               {0, 2, 5});
  return UTF8ToString(a.size() > 2 ? a.substr(1, a.size() - 2) : std::string());
}

bool TFileServiceStandInProcessor::Handle_WHUpdateLibrary(WHUpdateLibrary_In& in, WHUpdateLibrary_Out&) {
  const Int64 whid = std::get<0>(in);
  const UnicodeString& name = std::get<1>(in);
  if (!Owns(whid) || name.empty() || name.size() > 255) return false;
  Service().Execute("UPDATE wh_library SET name = " + L(name) + ", attributes = " + L(std::get<2>(in)) +
                    " WHERE whid = " + N(whid));
  // Does not depend on the row count, so saving unchanged values also answers true.
  return true;
}

TWHFileSearchResult TFileServiceStandInProcessor::Handle_WHFindByChecksum(WHFindByChecksum_In& in,
                                                                          WHFindByChecksum_Out&) {
  TWHFileSearchResult r;
  if (!FUser || std::get<0>(in).empty()) return r;
  // When several readable files share the checksum, the lowest file id wins. Pending files are
  // left out, as their content is not yet confirmed.
  const TMariaDBResult q = Service().Query(
      "SELECT f.fileid, f.whid, f.filename, f.extension, f.filesize, f.checksum FROM wh_file f "
      "JOIN wh_library l ON l.whid = f.whid LEFT JOIN wh_permission p ON p.whid = l.whid AND p.userid = " +
      N(FUser) + " WHERE f.checksum = " + L(std::get<0>(in)) + " AND f.status = 'ready' AND (l.ownerid = " +
      N(FUser) + " OR p.canread = 1) ORDER BY f.fileid LIMIT 1");
  if (q.Rows.empty()) return r;
  const TMariaDBRow& row = q.Rows[0];
  r.Found = true;
  r.FileID = CellInt(row, 0);
  // SecondID carries the library's id; Text1, Text2 and Text3 carry file name, extension and
  // checksum, in the order of the select.
  r.SecondID = CellInt(row, 1);
  r.Text1 = UTF8ToString(Cell(row, 2));
  r.Text2 = UTF8ToString(Cell(row, 3));
  r.Size = CellInt(row, 4);
  r.Text3 = UTF8ToString(Cell(row, 5));
  return r;
}

// The params text goes to the bound user's writable files of that name.
bool TFileServiceStandInProcessor::Handle_WHPutParamsText(WHPutParamsText_In& in, WHPutParamsText_Out&) {
  if (!FUser || std::get<0>(in).empty()) return false;
  // Names are not unique, so one call may change several files across libraries; true means at
  // least one row was affected.
  return Service().Execute(
             "UPDATE wh_file f JOIN wh_library l ON l.whid = f.whid LEFT JOIN wh_permission p ON p.whid = "
             "l.whid AND p.userid = " +
             N(FUser) + " SET f.params_text = " + L(std::get<1>(in)) +
             ", f.modified = NOW() WHERE f.filename = " + L(std::get<0>(in)) +
             " AND (l.ownerid = " + N(FUser) + " OR p.canwrite = 1)") > 0;
}

}  // namespace zp::standin::file_service_detail
