// The stand-in FileService's handlers of remote files, buckets, moves and the mail area, and the scripted
// remote execution, processing, upgrade and AI operations (nothing is ever run).
#include "file_service_standin_processor.h"

namespace zp::standin::file_service_detail {

// ---- remote files ----
bool TFileServiceStandInProcessor::OpenAs(const fs::path& p, const UnicodeString& name, LongInt mode,
                                          IFileTransferReference& ftr) {
  // p is where the file lies on disk, name is what the client called it. Only name goes into the
  // answered reference; p stays behind the handle, and later blocks find the file through the
  // handle alone. The callers confine p beforehand, as nothing here checks it.
  std::error_code ec;
  if (mode == 0x40) {
    // With ec passed, a missing path does not throw but answers false, the same as a folder.
    if (!fs::is_regular_file(p, ec)) return false;
  } else if (mode == 0xFF00) {
    // The outcome is not looked at: when the parent folder could not be made, creating the file in
    // it fails just below and answers false.
    fs::create_directories(p.parent_path(), ec);
    // Creates the file, or empties one that exists, and closes again at the end of this branch,
    // before OpenHandle gets the path. WriteBlock then meets a file of 0 bytes, so the first block
    // has to start at 0.
    std::ofstream create(p, std::ios::binary | std::ios::trunc);
    if (!create) return false;
  } else {
    // Any other mode leaves ftr untouched and makes no handle, so there is nothing to close.
    return false;
  }
  ftr = NewReference();
  Obj(ftr)->FileName = name;
  Obj(ftr)->Handle = Service().OpenHandle(p.string(), mode == 0xFF00);
  return true;
}

bool TFileServiceStandInProcessor::Handle_OpenFile(OpenFile_In& in, OpenFile_Out& out) {
  // MapPath runs before the mode is looked at, so a path outside the store is refused whatever the
  // mode.
  return OpenAs(MapPath(Service().StoreFolder(), std::get<0>(in)), std::get<0>(in), std::get<1>(in),
                std::get<0>(out));
}

// Serves one block of an open file. The answer's Length is the count of bytes really delivered,
// not the count asked for, so a client goes on at StartBlock + Length until EOF_ is set. Asking
// for more than ChunkLimit is no error; the block just comes back shorter.
bool TFileServiceStandInProcessor::ReadBlock(const IFileTransferReference& request,
                                             IFileTransferReference& answer) {
  TFileTransferReferenceObj* q = Obj(request);
  TFileServiceStandIn::TOpenFile f;
  // These refusals come before BlockGate, so a request with no reference, an unknown handle or a
  // negative range never waits at a pause.
  if (!q || !Service().FindHandle(q->Handle, f) || q->Length < 0 || q->StartBlock < 0) return false;
  Service().BlockGate();
  // Read once and only after the gate: a fault set while the block was held at a pause still
  // applies to it, and the checks below agree with each other even when a test changes the knob
  // meanwhile.
  const int fault = Service().BlockFault.load();
  // The block is read from the stream kept open since OpenFile straight into the answer's buffer.
  const Int64 want = std::min<Int64>(q->Length, ChunkLimit);
  // The spare byte is room for the one that bfOversized appends. It also keeps the size above 0
  // when want is 0, so a null result can only mean that memory ran out.
  auto* block = static_cast<char*>(std::malloc(static_cast<size_t>(want + 1)));
  if (!block) throw std::bad_alloc();
  Int64 n = 0;
  if (f.File) {
    // The stream has one position, shared by every request that uses this handle. Seek and read
    // must stay under one lock, or another block's seek could slip between them and this answer
    // would carry the wrong bytes.
    std::lock_guard<std::mutex> g(f.File->Lock);
    if (want > 0 && fseeko(f.File->Stream, static_cast<off_t>(q->StartBlock), SEEK_SET) == 0)
      n = static_cast<Int64>(std::fread(block, 1, static_cast<size_t>(want), f.File->Stream));
    // A read that came up short leaves the end or error flag set on the stream, and the stream
    // outlives this block, so the flags are cleared for the next one.
    std::clearerr(f.File->Stream);
  } else {
    // Taken when the open file has no stream: the path is read afresh for this block. The copy
    // below counts on ReadRange giving at most want bytes, as the block has room for want + 1.
    const std::string bytes = ReadRange(f.Path, q->StartBlock, want);
    n = static_cast<Int64>(bytes.size());
    std::memcpy(block, bytes.data(), bytes.size());
  }
  // The bytes were read but are dropped: the answer has Length 0 and no Buffer, and its block is
  // freed below.
  if (fault == TFileServiceStandIn::bfEmpty) n = 0;
  // n is at most want here, so the extra byte lands in the spare one. With 4 bytes asked for and
  // read, it goes to block[4] and the answer's Length becomes 5.
  if (fault == TFileServiceStandIn::bfOversized) block[n++] = '+';
  answer = NewReference();
  TFileTransferReferenceObj* a = Obj(answer);
  a->FileName = q->FileName;
  a->Handle = q->Handle;
  a->StartBlock = q->StartBlock;
  a->Length = n;
  // Set for an empty block too, so a reader has to go by Length and not by this flag to know
  // whether there is a Buffer.
  a->ContainsData = true;
  // A block with bytes is handed to the answer and must not be freed here; one without bytes has
  // no taker and is freed at once.
  if (n > 0)
    a->Buffer = block;
  else
    std::free(block);
  // The size is looked up anew for each block, so a file that grows during a download moves its
  // end. In a file of 10 bytes, a block of 4 asked at 8 delivers 2, and 8 + 2 >= 10 sets the flag;
  // a start at 12 delivers nothing and sets it too. Every fault keeps the flag off, not only
  // bfNeverEnd.
  a->EOF_ = fault == TFileServiceStandIn::bfNone && q->StartBlock + a->Length >= FileSizeOf(f.Path);
  return true;
}

bool TFileServiceStandInProcessor::Handle_GetFile(GetFile_In& in, GetFile_Out& out) {
  return ReadBlock(std::get<0>(in), std::get<0>(out));
}

// Shares ReadBlock with Handle_GetFile, so the gate, the faults and the end-of-file rule are the
// same for both.
bool TFileServiceStandInProcessor::Handle_GetFileDEPRECATED(GetFileDEPRECATED_In& in,
                                                            GetFileDEPRECATED_Out& out) {
  return ReadBlock(std::get<0>(in), std::get<0>(out));
}

// Stores one block of an upload. Every check, the date's included, comes before the first byte is
// written, so a refused block changes nothing; a write that fails midway may leave part of its
// bytes behind.
bool TFileServiceStandInProcessor::WriteBlock(const IFileTransferReference& ref) {
  TFileTransferReferenceObj* q = Obj(ref);
  TFileServiceStandIn::TOpenFile f;
  // A handle opened with mode 0x40 has Write clear and is turned away here, so a file opened for
  // reading cannot be changed through it.
  if (!q || !Service().FindHandle(q->Handle, f) || !f.Write || q->StartBlock < 0 || q->Length < 0)
    return false;
  // An empty block needs no buffer. It can still be the last one, bringing only EOF_ and the file
  // date.
  if (q->Length > 0 && (!q->ContainsData || !q->Buffer)) return false;
  // Blocks go in order: one starts at most where the file ends, so a far start never makes a huge
  // sparse file that a later checksum would read for hours.
  const Int64 size = FileSizeOf(f.Path);
  // With 10 bytes stored, a start at 10 appends, a start at 4 writes over what is there, and a
  // start at 11 is refused. A negative size means the file is no longer there. The code below
  // counts on Refuse leaving the method.
  if (size < 0 || q->StartBlock > size)
    Refuse("block at " + std::to_string(q->StartBlock) + " refused: the file ends at " +
           std::to_string(size));
  // The date is checked before anything is written, so a refused date leaves the file as it was.
  const bool dated = q->EOF_ && q->FileDate != 0;
  const fs::file_time_type date = dated ? FromDateTime(q->FileDate) : fs::file_time_type();
  if (f.File) {
    // The stream kept open since OpenFile; flushed, so sizes and checksums see the block at once.
    std::lock_guard<std::mutex> g(f.File->Lock);
    std::FILE* out = f.File->Stream;
    // The order matters: seek, write, then flush. For an empty block the write is skipped, so a
    // null Buffer is never passed to fwrite.
    if (fseeko(out, static_cast<off_t>(q->StartBlock), SEEK_SET) != 0 ||
        (q->Length > 0 &&
         std::fwrite(q->Buffer, 1, static_cast<size_t>(q->Length), out) != static_cast<size_t>(q->Length)) ||
        std::fflush(out) != 0) {
      // The stream stays open under its handle after a failure, so its error flag is cleared for a
      // block that is sent again.
      std::clearerr(out);
      return false;
    }
  } else if (!WriteRange(f.Path, q->StartBlock, q->Buffer, q->Length)) {
    return false;
  }
  // This has to follow the write and its flush, since writing sets the file's modification time to
  // now and would undo the date. A date that cannot be applied does not fail the block, whose
  // bytes are stored by then.
  if (dated) {
    std::error_code ec;
    fs::last_write_time(f.Path, date, ec);
  }
  return true;
}

bool TFileServiceStandInProcessor::Handle_PutFile(PutFile_In& in, PutFile_Out&) {
  return WriteBlock(std::get<0>(in));
}

bool TFileServiceStandInProcessor::Handle_PutFileDEPRECATED(PutFileDEPRECATED_In& in,
                                                            PutFileDEPRECATED_Out&) {
  return WriteBlock(std::get<0>(in));
}

// Only the handle in the reference counts; its file name is not compared with the one that was
// opened.
bool TFileServiceStandInProcessor::Handle_CloseFile(CloseFile_In& in, CloseFile_Out&) {
  TFileTransferReferenceObj* q = Obj(std::get<0>(in));
  return q && Service().CloseHandle(q->Handle);
}

TDirectory* TFileServiceStandInProcessor::Handle_Dir(Dir_In& in, Dir_Out&) {
  const fs::path p = MapPath(Service().StoreFolder(), std::get<0>(in));
  // Held by TOwned until release, so a listing that throws halfway does not leak the directory. A
  // missing folder answers an empty listing, not an error.
  TOwned<TDirectory> d(TDirectory::CreateFromRemote());
  std::error_code ec;
  if (!fs::is_directory(p, ec)) return d.release();
  // Full names repeat the folder as the client wrote it: "Songs" with the file a.mp3 gives
  // "Songs\a.mp3", and an empty folder name gives just "a.mp3".
  UnicodeString prefix = std::get<0>(in);
  if (!prefix.empty() && prefix.back() != u'\\') prefix += u"\\";
  // Folders are kept aside while files go straight into the listing, so they are added after all
  // files, whatever order the disk gives them in.
  std::vector<TFileInfoPtr> folders;
  for (const auto& e : fs::directory_iterator(p, ec)) {
    // Has to come first: the folder test, size and date below follow a link and would tell about
    // its target.
    if (LeavesTheArea(Service().StoreFolder(), e.path())) continue;
    auto info = std::make_shared<TFileInformation>();
    info->FullName = prefix + UTF8ToString(e.path().filename().string());
    info->IsFolder = e.is_directory(ec);
    info->Size = info->IsFolder ? 0 : FileSizeOf(e.path());
    info->DateUTC = ToDateTime(fs::last_write_time(e.path(), ec));
    if (info->IsFolder)
      folders.push_back(info);
    else
      d->AddFileInfo(info);
  }
  for (auto& f : folders) d->AddFolderInfo(f);
  return d.release();
}

TAdvancedFileChecksum TFileServiceStandInProcessor::Handle_GetFileChecksum(GetFileChecksum_In& in,
                                                                           GetFileChecksum_Out&) {
  const fs::path p = MapPath(Service().StoreFolder(), std::get<0>(in));
  // A missing file is passed on as an empty path, the same form in which a missing bucket version
  // reaches ChecksumOf.
  return Skewed(ChecksumOf(FileSizeOf(p) < 0 ? fs::path() : p));
}

Int64 TFileServiceStandInProcessor::Handle_GetFileSize(GetFileSize_In& in, GetFileSize_Out&) {
  return FileSizeOf(MapPath(Service().StoreFolder(), std::get<0>(in)));
}

bool TFileServiceStandInProcessor::Handle_DeleteFile(DeleteFile_In& in, DeleteFile_Out&) {
  const fs::path p = MapPath(Service().StoreFolder(), std::get<0>(in));
  std::error_code ec;
  // The regular-file test is needed because remove would also delete an empty folder.
  return fs::is_regular_file(p, ec) && fs::remove(p, ec);
}

bool TFileServiceStandInProcessor::Handle_FileExists(FileExists_In& in, FileExists_Out&) {
  return FileSizeOf(MapPath(Service().StoreFolder(), std::get<0>(in))) >= 0;
}

bool TFileServiceStandInProcessor::Handle_PathExists(PathExists_In& in, PathExists_Out&) {
  std::error_code ec;
  // True for folders only; a path that names a file answers false.
  return fs::is_directory(MapPath(Service().StoreFolder(), std::get<0>(in)), ec);
}

bool TFileServiceStandInProcessor::Handle_AppendTextFile(AppendTextFile_In& in, AppendTextFile_Out&) {
  const fs::path p = MapPath(Service().StoreFolder(), std::get<0>(in));
  std::error_code ec;
  fs::create_directories(p.parent_path(), ec);
  std::ofstream f(p, std::ios::binary | std::ios::app);
  // Nothing is added between calls: appending "a" and then "b" leaves "ab", so a caller who wants
  // lines sends the line breaks.
  f << U8(std::get<1>(in));
  return static_cast<bool>(f);
}

TRemoteFileArray TFileServiceStandInProcessor::ListFiles(const UnicodeString& folder,
                                                         const UnicodeString& spec) {
  const fs::path p = MapPath(Service().StoreFolder(), folder);
  TRemoteFileArray out;
  std::error_code ec;
  if (!fs::is_directory(p, ec)) return out;
  // spec is plain text looked for anywhere in the name, with case counting; only an empty one, "*"
  // and "*.*" stand for every file. So ".mp3" finds "a.mp3" and also "a.mp3.bak".
  const std::string want = U8(spec);
  for (const auto& e : fs::directory_iterator(p, ec)) {
    // The regular-file test follows links, so a link to a file passes it; the second test then
    // drops the link when its target is outside the store.
    if (!e.is_regular_file(ec) || LeavesTheArea(Service().StoreFolder(), e.path())) continue;
    const std::string name = e.path().filename().string();
    if (!want.empty() && want != "*" && want != "*.*" && name.find(want) == std::string::npos) continue;
    TRemoteFileRec r;
    r.Text1 = UTF8ToString(name);
    r.Value64 = FileSizeOf(e.path());
    r.DateUTC = ToDateTime(fs::last_write_time(e.path(), ec));
    out.push_back(r);
  }
  return out;
}

TRemoteFileArray TFileServiceStandInProcessor::Handle_GetFileList(GetFileList_In& in, GetFileList_Out&) {
  return ListFiles(std::get<0>(in), std::get<1>(in));
}

TRemoteFileArray TFileServiceStandInProcessor::Handle_GetFileListDEPRECATED(GetFileListDEPRECATED_In& in,
                                                                            GetFileListDEPRECATED_Out&) {
  return ListFiles(std::get<0>(in), std::get<1>(in));
}

TStream* TFileServiceStandInProcessor::Handle_EchoStream(EchoStream_In& in, EchoStream_Out&) {
  TStream* s = std::get<0>(in);
  // The stream changes hands: clearing the argument leaves the returned pointer as the only one,
  // so it is not freed twice. It is rewound because the receiver reads from the current position.
  // A null stream is answered as null.
  std::get<0>(in) = nullptr;
  if (s) s->SetPosition(0);
  return s;
}

// ---- buckets ----
bool TFileServiceStandInProcessor::Handle_CreateBucket(CreateBucket_In& in, CreateBucket_Out& out) {
  const fs::path folder = BucketFolder(std::get<0>(in));
  const std::vector<Int64> versions = BucketVersions(folder);
  // Relies on BucketVersions being in ascending order. Versions 1, 2 and 5 give 6, so a gap is
  // never filled; a bucket without versions starts at 1, also after all of them were pruned.
  // OpenAs creates the file at once, so the next call already counts it.
  const Int64 next = versions.empty() ? 1 : versions.back() + 1;
  return OpenAs(folder / std::to_string(next), std::get<0>(in), 0xFF00, std::get<0>(out));
}

bool TFileServiceStandInProcessor::Handle_OpenBucket(OpenBucket_In& in, OpenBucket_Out& out) {
  const fs::path p = BucketVersion(std::get<0>(in), std::get<1>(in));
  // An empty path means that there is no such bucket or version, and is stopped here before
  // OpenAs.
  return !p.empty() && OpenAs(p, std::get<0>(in), 0x40, std::get<0>(out));
}

UnicodeString TFileServiceStandInProcessor::Handle_ListBucket(ListBucket_In& in, ListBucket_Out&) {
  const fs::path folder = BucketFolder(std::get<0>(in));
  std::string text;
  // One line per version, oldest first: its number, a space and its size, such as "3 1024".
  for (Int64 v : BucketVersions(folder))
    text += std::to_string(v) + " " + std::to_string(FileSizeOf(folder / std::to_string(v))) + "\n";
  return UTF8ToString(text);
}

UnicodeString TFileServiceStandInProcessor::Handle_PruneBucket(PruneBucket_In& in, PruneBucket_Out&) {
  const fs::path folder = BucketFolder(std::get<0>(in));
  std::vector<Int64> versions = BucketVersions(folder);
  // A negative count is taken as 0, which drops every version.
  const size_t keep = static_cast<size_t>(std::max<LongInt>(0, std::get<1>(in)));
  size_t dropped = 0;
  std::error_code ec;
  // Drops from the oldest end. With versions 1 to 5 and keep 2, it removes 1, 2 and 3 and answers
  // "dropped 3, kept 2". The entry leaves the list whatever remove reports, so the loop always
  // ends.
  while (versions.size() > keep) {
    fs::remove(folder / std::to_string(versions.front()), ec);
    versions.erase(versions.begin());
    ++dropped;
  }
  return u"dropped " + IntToStr(static_cast<Int64>(dropped)) + u", kept " +
         IntToStr(static_cast<Int64>(versions.size()));
}

UnicodeString TFileServiceStandInProcessor::Handle_ListBuckets(ListBuckets_In& in, ListBuckets_Out&) {
  const fs::path root = OwnFolder(BucketsFolder);
  const std::string want = U8(std::get<0>(in));
  std::string text;
  std::error_code ec;
  if (!fs::is_directory(root, ec)) return u"";
  std::vector<std::string> names;
  // Walks all levels, since a bucket's name may itself contain separators and so lie several
  // folders deep. increment(ec) is used because the plain ++ throws on a folder that cannot be
  // read.
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // The link test precedes the folder test, which would follow the link. A folder counts as a
    // bucket only when it holds a version, so folders that merely lead to deeper buckets are left
    // out.
    if (it->is_symlink(ec) || !it->is_directory(ec) || BucketVersions(it->path()).empty()) continue;
    std::string name = fs::relative(it->path(), root, ec).string();
    // Turns the path back into the form clients use: a version stored at a/b/1 below the root is
    // listed as bucket "a\b".
    std::replace(name.begin(), name.end(), '/', '\\');
    if (want.empty() || want == "*" || name.find(want) != std::string::npos) names.push_back(name);
  }
  // The disk gives folders in no fixed order; sorting makes the answer repeatable.
  std::sort(names.begin(), names.end());
  for (const auto& n : names) text += n + "\n";
  return UTF8ToString(text);
}

TAdvancedFileChecksum TFileServiceStandInProcessor::Handle_GetBucketChecksum(GetBucketChecksum_In& in,
                                                                             GetBucketChecksum_Out&) {
  return Skewed(ChecksumOf(BucketVersion(std::get<0>(in), std::get<1>(in))));
}

// ---- moves and the mail area ----
bool TFileServiceStandInProcessor::Handle_MoveFile(MoveFile_In& in, MoveFile_Out&) {
  const fs::path from = MapPath(Service().StoreFolder(), std::get<0>(in));
  const fs::path to = MapPath(Service().StoreFolder(), std::get<1>(in));
  std::error_code ec;
  // Both paths have been confined by now, so a refused target leaves the source where it was.
  // Folders are not moved by this operation.
  if (!fs::is_regular_file(from, ec)) return false;
  fs::create_directories(to.parent_path(), ec);
  // An existing file at the target is replaced. rename does not copy, so a target on another file
  // system fails and answers false.
  fs::rename(from, to, ec);
  return !ec;
}

bool TFileServiceStandInProcessor::Handle_MoveFolderContents(MoveFolderContents_In& in,
                                                             MoveFolderContents_Out&) {
  const fs::path from = MapPath(Service().StoreFolder(), std::get<0>(in));
  const fs::path to = MapPath(Service().StoreFolder(), std::get<1>(in));
  std::error_code ec;
  if (!fs::is_directory(from, ec)) return false;
  fs::create_directories(to, ec);
  // One file that cannot be moved does not stop the rest, and those already moved stay moved.
  // False therefore means "not all", and an empty folder answers true.
  bool ok = true;
  for (const auto& e : fs::directory_iterator(from, ec)) {
    // Only the folder's own files move; subfolders and links stay behind.
    if (!e.is_regular_file(ec) || e.is_symlink(ec)) continue;
    fs::rename(e.path(), to / e.path().filename(), ec);
    // ec has to be read right after the rename, because the next entry's tests overwrite it.
    ok = ok && !ec;
  }
  return ok;
}

// The identities: the folders below "Mail".
std::vector<std::string> TFileServiceStandInProcessor::Identities() {
  std::vector<std::string> out;
  std::error_code ec;
  const fs::path mail = fs::path(Service().StoreFolder()) / "Mail";
  if (!fs::is_directory(mail, ec)) return out;
  // Links are skipped so that a link below "Mail" cannot make a folder outside the store an
  // identity and have messages written there.
  for (const auto& e : fs::directory_iterator(mail, ec))
    if (e.is_directory(ec) && !e.is_symlink(ec)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// sText1: the message's file name (a plain name), sText2: its text, sText3: the sender, written as
// the message's first line.
bool TFileServiceStandInProcessor::Handle_BroadcastTextToInboxes(BroadcastTextToInboxes_In& in,
                                                                 BroadcastTextToInboxes_Out&) {
  const std::string name = U8(std::get<0>(in));
  // The name is joined to each inbox path without MapPath, so this test is what keeps the message
  // inside the Unread folder. A separator or ".." would lead elsewhere.
  if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos ||
      name.find('\0') != std::string::npos)
    Refuse("message name refused: " + name);
  // True once at least one inbox took the message; without identities the answer is false.
  bool any = false;
  for (const std::string& id : Identities()) {
    const fs::path folder = fs::path(Service().StoreFolder()) / "Mail" / id / "Inbox" / "Unread";
    std::error_code ec;
    // An identity that has no inbox yet gets one. A message of the same name that is still unread
    // is replaced.
    fs::create_directories(folder, ec);
    std::ofstream f(folder / name, std::ios::binary | std::ios::trunc);
    f << "From: " << U8(std::get<2>(in)) << "\n" << U8(std::get<1>(in));
    any = any || static_cast<bool>(f);
  }
  return any;
}

UnicodeString TFileServiceStandInProcessor::Handle_GetAllIdentities(GetAllIdentities_In&,
                                                                    GetAllIdentities_Out&) {
  std::string out;
  for (const std::string& id : Identities()) out += id + "\n";
  return UTF8ToString(out);
}

// ---- scripted remote execution: nothing is ever run ----
UnicodeString TFileServiceStandInProcessor::Real(Double v) {
  char buf[40];
  // 17 significant digits are enough to read the same double back: 1.5 stays "1.5", while 0.1
  // becomes "0.10000000000000001". The longest finite value takes 24 characters, well within the
  // buffer.
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return UTF8ToString(buf);
}

UnicodeString TFileServiceStandInProcessor::Script(const UnicodeString& op, const UnicodeString& fallback) {
  return Service().ScriptFor(op, fallback);
}

bool TFileServiceStandInProcessor::ScriptFlag(const UnicodeString& op, bool fallback) {
  // Only the exact text "true" counts as true; a script of "True" or "1" answers false.
  return Script(op, fallback ? u"true" : u"false") == u"true";
}

Int64 TFileServiceStandInProcessor::ScriptNumber(const UnicodeString& op, Int64 fallback) {
  const std::string v = U8(Script(op, IntToStr(fallback)));
  // Reads the leading number and ignores the rest: "4 cores" gives 4, and a script that does not
  // begin with a number gives 0, not the fallback.
  return std::strtoll(v.c_str(), nullptr, 10);
}

bool TFileServiceStandInProcessor::Handle_Execute(Execute_In& in, Execute_Out&) {
  // Recorded before the script is asked, so the request shows up in Executions even when the
  // scripted answer is false.
  Service().RecordExecution(u"Execute|" + std::get<0>(in) + u"|" + std::get<1>(in) + u"|" + std::get<2>(in));
  return ScriptFlag(u"Execute", true);
}

UnicodeString TFileServiceStandInProcessor::Handle_ExecuteAndCapture(ExecuteAndCapture_In& in,
                                                                     ExecuteAndCapture_Out&) {
  Service().RecordExecution(u"ExecuteAndCapture|" + std::get<0>(in) + u"|" + std::get<1>(in) + u"|" +
                            std::get<2>(in));
  return Script(u"ExecuteAndCapture", u"stand-in capture (nothing was run)");
}

Int64 TFileServiceStandInProcessor::Handle_StartExeCommand(StartExeCommand_In& in, StartExeCommand_Out&) {
  // The two numbers are recorded through Real, so a test can compare the whole line as text. The
  // handle answered is what the status and end requests are checked against.
  Service().RecordExecution(u"StartExeCommand|" + std::get<0>(in) + u"|" + std::get<1>(in) + u"|" +
                            std::get<2>(in) + u"|" + Real(std::get<3>(in)) + u"|" + Real(std::get<4>(in)));
  return Service().NewCommandHandle();
}

Int64 TFileServiceStandInProcessor::Handle_StartExeCommandEx(StartExeCommandEx_In& in,
                                                             StartExeCommandEx_Out&) {
  Service().RecordExecution(u"StartExeCommandEx|" + std::get<0>(in) + u"|" + std::get<1>(in) + u"|" +
                            std::get<2>(in) + u"|" + Real(std::get<3>(in)) + u"|" + Real(std::get<4>(in)) +
                            u"|" + std::get<5>(in));
  return Service().NewCommandHandle();
}

Int64 TFileServiceStandInProcessor::Handle_StartExeCommandExFFMPEG(StartExeCommandExFFMPEG_In& in,
                                                                   StartExeCommandExFFMPEG_Out&) {
  // Takes four texts and then three numbers, so the numbers sit one place later in the recorded
  // line than in the other start requests.
  Service().RecordExecution(u"StartExeCommandExFFMPEG|" + std::get<0>(in) + u"|" + std::get<1>(in) + u"|" +
                            std::get<2>(in) + u"|" + std::get<3>(in) + u"|" + Real(std::get<4>(in)) + u"|" +
                            Real(std::get<5>(in)) + u"|" + Real(std::get<6>(in)));
  return Service().NewCommandHandle();
}

// A known handle: true with the scripted status; an unknown one: false, and the values still say so.
bool TFileServiceStandInProcessor::Handle_GetCommandStatus(GetCommandStatus_In& in,
                                                           GetCommandStatus_Out& out) {
  const Int64 h = std::get<0>(in);
  // Asks without the end argument, so a status request can be repeated. As nothing runs, a known
  // handle reads as finished from the first request on.
  const bool known = Service().CommandKnown(h);
  std::get<0>(out) = known ? Script(u"GetCommandStatus", u"stand-in: finished") : u"stand-in: unknown handle";
  std::get<1>(out) = h;
  std::get<2>(out) = known ? 100 : -1;
  std::get<3>(out) = known;
  return known;
}

bool TFileServiceStandInProcessor::Handle_EndCommand(EndCommand_In& in, EndCommand_Out&) {
  // Passes end as true, which is all that sets this lookup apart from a status request's.
  return Service().CommandKnown(std::get<0>(in), true);
}

UnicodeString TFileServiceStandInProcessor::Handle_EndExeCommand(EndExeCommand_In& in, EndExeCommand_Out&) {
  // The handle is checked before the script, so an unknown one never gets the scripted output.
  if (!Service().CommandKnown(std::get<0>(in), true)) return u"";
  return Script(u"EndExeCommand", u"stand-in output (nothing was run)");
}

bool TFileServiceStandInProcessor::Handle_GetEXECommandStatus(GetEXECommandStatus_In& in,
                                                              GetEXECommandStatus_Out& out) {
  const bool known = Service().CommandKnown(std::get<0>(in));
  std::get<0>(out) =
      known ? Script(u"GetEXECommandStatus", u"stand-in: finished") : u"stand-in: unknown handle";
  std::get<1>(out) = known;
  // The text has a script name of its own, so a test can set it apart from the status.
  std::get<2>(out) = known ? Script(u"GetEXECommandStatus.Text", u"") : u"";
  return known;
}

Int64 TFileServiceStandInProcessor::Handle_GetCPUCount(GetCPUCount_In&, GetCPUCount_Out&) {
  return ScriptNumber(u"GetCPUCount", 1);
}

LongInt TFileServiceStandInProcessor::Handle_GetGPUCount(GetGPUCount_In&, GetGPUCount_Out&) {
  return static_cast<LongInt>(ScriptNumber(u"GetGPUCount", 0));
}

UnicodeString TFileServiceStandInProcessor::Handle_GetGPUList(GetGPUList_In&, GetGPUList_Out&) {
  return Script(u"GetGPUList", u"");
}

bool TFileServiceStandInProcessor::Handle_GetCommandResourceConsumption(
    GetCommandResourceConsumption_In&, GetCommandResourceConsumption_Out& out) {
  // The request's handle is not looked at. The values all differ, so outputs that arrive in the
  // wrong order show up in a test.
  std::get<0>(out) = 0.1f;
  std::get<1>(out) = 0.2f;
  std::get<2>(out) = 0.3f;
  std::get<3>(out) = 0.4f;
  return true;
}

bool TFileServiceStandInProcessor::Handle_GetCommandResourceConsumptionEx(
    GetCommandResourceConsumptionEx_In&, GetCommandResourceConsumptionEx_Out& out) {
  std::get<0>(out) = 0.1f;
  std::get<1>(out) = 0.2f;
  std::get<2>(out) = 0.3f;
  std::get<3>(out) = 0.4f;
  std::get<4>(out) = 0.5f;
  std::get<5>(out) = 0.6f;
  // Only this text can be scripted; the numbers before it are fixed.
  std::get<6>(out) = Script(u"GetCommandResourceConsumptionEx", u"stand-in consumption");
  return true;
}

// ---- processing, upgrades and AI: scripted ----
UnicodeString TFileServiceStandInProcessor::Handle_GetUpgradePath(GetUpgradePath_In&, GetUpgradePath_Out&) {
  return Script(u"GetUpgradePath", u"");
}

UnicodeString TFileServiceStandInProcessor::Handle_GetUpgradeScript(GetUpgradeScript_In&,
                                                                    GetUpgradeScript_Out&) {
  return Script(u"GetUpgradeScript", u"");
}

LongInt TFileServiceStandInProcessor::Handle_GetUpgradeVersion(GetUpgradeVersion_In&,
                                                               GetUpgradeVersion_Out&) {
  return static_cast<LongInt>(ScriptNumber(u"GetUpgradeVersion", 0));
}

std::string TFileServiceStandInProcessor::HueText(const UnicodeString& media, Double length) {
  // Both ways of building a colour track use this text, so the same media name and length give the
  // same bytes as a file and as a stream.
  return "stand-in colour track (not the product's) for " + U8(media) + ", length " + U8(Real(length)) + "\n";
}

bool TFileServiceStandInProcessor::Handle_BuildHueFile(BuildHueFile_In& in, BuildHueFile_Out&) {
  const fs::path media = MapPath(Service().StoreFolder(), std::get<0>(in));
  std::error_code ec;
  if (!fs::is_regular_file(media, ec)) return false;
  fs::path hue = media;
  // "b.mp3" becomes "b.hue", and a name without an extension gets ".hue" added.
  hue.replace_extension(".hue");
  // The colour track's name may itself be a link: it is confined like every path of the store.
  hue = MapPath(Service().StoreFolder(),
                UTF8ToString(hue.lexically_relative(Service().StoreFolder()).string()));
  std::ofstream f(hue, std::ios::binary | std::ios::trunc);
  f << HueText(std::get<0>(in), std::get<1>(in));
  return static_cast<bool>(f);
}

TStream* TFileServiceStandInProcessor::Handle_BuildHueFileFromStream(BuildHueFileFromStream_In& in,
                                                                     BuildHueFileFromStream_Out&) {
  // The media stream sent along is neither read nor taken over; only the name and the length shape
  // the answer.
  return StreamOfBytes(HueText(std::get<1>(in), std::get<2>(in)));
}

bool TFileServiceStandInProcessor::Handle_Sign(Sign_In&, Sign_Out&) {
  return ScriptFlag(u"Sign", true);
}

bool TFileServiceStandInProcessor::Handle_ReadyForEncoding(ReadyForEncoding_In&, ReadyForEncoding_Out&) {
  return ScriptFlag(u"ReadyForEncoding", true);
}

TStream* TFileServiceStandInProcessor::Handle_RemasterAudio(RemasterAudio_In& in, RemasterAudio_Out&) {
  TStream* s = std::get<1>(in);
  // Handed over as in Handle_EchoStream, except that the stream is the second argument here.
  std::get<1>(in) = nullptr;
  if (s) s->SetPosition(0);
  return s;
}

UnicodeString TFileServiceStandInProcessor::Handle_GetAIModels(GetAIModels_In&, GetAIModels_Out&) {
  return Script(u"GetAIModels", u"stand-in-model");
}

// The body of a chat-completions answer, as callers read it ("choices", the first one's
// "message.content"), saying in its model, its id and its content that no model was asked.
UnicodeString TFileServiceStandInProcessor::Handle_AIComplete(AIComplete_In& in, AIComplete_Out&) {
  // A handler goes before any script. What it throws is not caught here and passes to the caller.
  if (auto handler = Service().AICompleteHandler()) return handler(std::get<0>(in), std::get<1>(in));
  const std::string content = "stand-in answer (no model was asked) to: " + U8(std::get<1>(in));
  // JsonText has to supply the quotes around its values, as the literal pieces here leave them
  // out.
  const std::string body =
      "{\"id\":\"stand-in-completion\",\"object\":\"chat.completion\",\"model\":" +
      JsonText("stand-in, no model was asked (" + U8(std::get<0>(in)) + " requested)") +
      ",\"choices\":[{\"index\":0,\"message\":{\"role\":\"assistant\",\"content\":" + JsonText(content) +
      "},\"finish_reason\":\"stop\"}],\"usage\":{\"prompt_tokens\":0,\"completion_tokens\":0,"
      "\"total_tokens\":0}}";
  // A script replaces the whole body, not just the message text, so it must itself be a
  // chat-completions body for callers that parse one.
  return Script(u"AIComplete", UTF8ToString(body));
}

}  // namespace zp::standin::file_service_detail
