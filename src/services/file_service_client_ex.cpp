/*
 * Moves whole files, buckets, folders and mail between the local disk and the file service, on top
 * of the client's single operations. Download and Upload carry the blocks; the verifying calls
 * wrap them in checksum comparisons and repeat a transfer whose checksums differ, while the folder
 * and mail walks skip files that already match and report each step to the log and a callback.
 * Many steps send a request with an _Async call and read its answer later with _Response. Answers
 * come in the order of the requests, so a path that fails must still read the answers it is owed,
 * or the next call would take one of them for its own.
 */
#include "services/file_service_client_ex.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/files/directory.h"
#include "foundation/files/file_information.h"
#include "foundation/platform/paths.h"
#include "foundation/platform/stream.h"
#include "foundation/streams/multi_buffer_stream.h"
#include "foundation/strings/date_calc.h"
#include "foundation/system/debug_log.h"

namespace zp {

namespace {

namespace stdfs = std::filesystem;

UnicodeString TrueFalse(bool b) {
  return b ? u"True" : u"False";
}

// The remote folder with a trailing separator, every separator a backslash.
UnicodeString RemoteSlash(const UnicodeString& folder) {
  return WinSlash(Slash(folder));
}

// The local folder with a trailing separator.
UnicodeString LocalSlash(const UnicodeString& folder) {
  return Slash(FixSlashes(folder));
}

stdfs::path NativePath(const UnicodeString& p) {
  // On POSIX systems a path keeps these UTF-8 bytes as they are.
  return stdfs::path(StringToUTF8(p));
}

// True when path is root or lies below it once links are resolved.
bool StaysInside(const stdfs::path& root, const UnicodeString& path) {
  std::error_code ec;
  // weakly_canonical resolves links in the part of the path that exists and accepts a missing
  // rest. A path that cannot be resolved, such as a loop of links, counts as outside.
  const stdfs::path r = stdfs::weakly_canonical(root, ec);
  if (ec) return false;
  const stdfs::path p = stdfs::weakly_canonical(NativePath(path), ec);
  if (ec) return false;
  auto ri = r.begin();
  auto pi = p.begin();
  // Compared component by component, not as text: with root /a/b the path /a/bc differs in its
  // second name and is refused, although the string /a/b is a prefix of it.
  for (; ri != r.end(); ++ri, ++pi) {
    if (pi == p.end() || *ri != *pi) return false;
  }
  return true;
}

// Looks at the entry itself, not at what it points to. A trailing separator would make the system
// follow the link, so callers pass the path without one. A path that cannot be examined gives
// false.
bool IsLink(const UnicodeString& path) {
  std::error_code ec;
  return stdfs::is_symlink(NativePath(path), ec);
}

// The local file's modification time in UTC.
TDateTime LocalFileDateUTC(const UnicodeString& local) {
  TOwned<TFileInformation> fi(New<TFileInformation>());
  fi->FullName = local;
  return fi->GetDateUTC();
}

// callbackFirst sets which of the two sees the line first: the folder downloads pass true, the
// sync and mail code false. An empty callback is allowed; the line is then just logged.
void Report(const TFolderLogCallback& callback, const UnicodeString& line, bool callbackFirst) {
  if (callbackFirst && callback) callback(line);
  Log(line);
  if (!callbackFirst && callback) callback(line);
}

}  // namespace

// A missing file gives a default checksum instead of an exception, so callers that must tell a
// missing file from a matching one also test that the file exists.
TAdvancedFileChecksum fileservice::GetFileChecksum(const UnicodeString& path) {
  TAdvancedFileChecksum c;
  if (!FileExistsEx(path)) return c;
  c.Calculate(path);
  return c;
}

// Guards names that come from the service before they are joined to a local folder. Both
// separators are refused on any platform, so "..\x" and "a/b" fail, while "a..b" passes because
// just the whole names "." and ".." are special.
bool fileservice::IsPlainEntryName(const UnicodeString& name) {
  if (name.empty() || name == u"." || name == u"..") return false;
  for (char16_t ch : name)
    if (ch == u'/' || ch == u'\\' || ch == 0) return false;
  return true;
}

// ---- downloads ----

void TFileServiceClientEx::Download(TOpenKind kind, const UnicodeString& remote, const UnicodeString& local,
                                    const UnicodeString& version, TProgress* progress) {
  // The open and size requests go out together and are answered in that order. The blocks then
  // fill a temporary file that replaces the target, and the close request is sent last, its answer
  // being read by the cleanup object on the way out. The step-by-step log lines are written for
  // plain files, not for buckets.
  const bool logging = kind == okFile;
  if (logging) {
    Log(u"GetFileEx START remote=" + remote + u" local=" + local + u" streaming=" +
        TrueFalse(GetStreamingNegotiated()) + u" host=" + Host + u":" + EndPoint);
    Log(u"GetFileEx: calling OpenFile_Async...");
  }
  IFileTransferReference ftr;
  if (kind == okFile) {
    OpenFile_Async(remote, ModeRead);
    Log(u"GetFileEx: OpenFile_Async returned OK, calling GetFileSize_Async...");
  } else {
    OpenBucket_Async(remote, version);
  }
  // Sent before the open has been answered, which saves a round trip. From here on two answers are
  // due, so each exit before the size is read has to fetch it first.
  GetFileSize_Async(remote);
  if (logging) Log(u"GetFileEx: GetFileSize_Async returned OK, calling OpenFile_Response...");
  bool opened = false;
  try {
    opened = kind == okFile ? OpenFile_Response(ftr) : OpenBucket_Response(ftr);
  } catch (const Exception&) {
    // The size answer still waits behind the failed one; reading it keeps the next call in step (a
    // connection that was dropped has nothing left to read).
    try {
      GetFileSize_Response();
    } catch (const Exception&) {
    }
    throw;
  }
  // An open that was answered but refused, or that brought no reference, also leaves the size
  // answer waiting. It is read and dropped before the exception is raised.
  if (!opened || !ftr || !ftr->o()) {
    try {
      GetFileSize_Response();
    } catch (const Exception&) {
    }
    if (!opened) {
      if (logging) Log(u"GetFileEx: OpenFile_Response returned FALSE! Failed to open remote file " + remote);
      throw ECritical(u"Failed to open remote file " + remote);
    }
    throw ECritical(u"OpenFile_Response true but ftr nil: " + remote);
  }

  // Stays false until the close request has been sent; the cleanup below waits for a close answer
  // just in that case.
  bool needClose = false;
  // Declared after ftr and needClose, so it is destroyed before them and its references are still
  // valid. The destructor may throw: on a normal return a failed close reaches the caller. While
  // another exception is unwinding, a second one would end the program, so the close failure is
  // swallowed then.
  struct TCleanup {
    TFileServiceClientEx* C;
    IFileTransferReference& F;
    bool& NeedClose;
    bool Logging;
    ~TCleanup() noexcept(false) {
      if (F && F->o()) F->o()->ContainsData = false;
      if (Logging) Log(u"GetFileEx: cleanup, needclose=" + TrueFalse(NeedClose));
      if (NeedClose) {
        if (Logging) Log(u"GetFileEx: calling CloseFile_Response...");
        if (std::uncaught_exceptions() > 0) {
          try {
            C->CloseFile_Response();
          } catch (const Exception&) {
          }
        } else {
          C->CloseFile_Response();
        }
        if (Logging) Log(u"GetFileEx: CloseFile_Response done");
      }
    }
  } cleanup{this, ftr, needClose, logging};

  if (logging) Log(u"GetFileEx: OpenFile_Response returned TRUE, calling GetFileSize_Response...");
  const Int64 total = GetFileSize_Response();
  if (logging) Log(u"GetFileEx: GetFileSize_Response returned iTotal=" + IntToStr(total));
  if (progress) {
    progress->StepCount = total;
    progress->Step = 0;
    Changed();
  }

  // The blocks go to a temporary file next to the target, renamed over it once all have arrived.
  const UnicodeString target = FixSlashes(local);
  const UnicodeString temporary = target + u".tmp";
  try {
    ForceDirectories(ExtractFilePath(target));
    TOwned<TFileStream> out(New<TFileStream>(temporary, fmCreate));
    Int64 position = 0;
    // A block of zero or negative length writes nothing. A length without a buffer, or a write
    // that takes fewer bytes than given, ends the download, so no gap can form in the temporary
    // file.
    auto append = [&](TFileTransferReferenceObj* o) {
      if (o->Length > 0) {
        if (!o->Buffer) throw ECritical(u"block without data");
        if (out->Write(o->Buffer, o->Length) != o->Length) throw ECritical(u"short write");
      }
    };
    // Without a usable size there is no telling whether a further block exists, so blocks are
    // fetched one at a time, with no request ahead, until the service flags the end.
    if (total <= 0) {
      if (logging) Log(u"GetFileEx: unknown-size path (GetFileSize returned 0, downloading until EOF)");
      for (;;) {
        TFileTransferReferenceObj* o = ftr->o();
        // The reference is both input and answer: the last block's data is released and the range
        // set again before each call, because the previous answer has overwritten these fields.
        o->FreeBuffer();
        o->StartBlock = position;
        o->Length = BlockSize;
        o->ContainsData = false;
        if (logging)
          Log(u"GetFileEx: sync chunk start=" + IntToStr(position) + u" requesting=" + IntToStr(BlockSize));
        GetFile(ftr);
        // Fetched again because the answer may have put another object behind the reference, or
        // none.
        o = ftr ? ftr->o() : nullptr;
        if (!o) throw ECritical(u"GetFile answered no block");
        if (logging)
          Log(u"GetFileEx: GetFile returned, ftr.length=" + IntToStr(o->Length) + u" eof=" +
              TrueFalse(o->EOF_));
        if (o->Length > BlockSize) throw ECritical(u"block longer than requested");
        append(o);
        const Int64 got = o->Length > 0 ? o->Length : 0;
        if (progress) {
          progress->Step += got;
          Changed();
        }
        position += got;
        // An empty block ends the loop even without the end flag; otherwise the same position
        // would be requested for ever.
        if (o->EOF_ || o->Length <= 0) break;
      }
      if (logging) Log(u"GetFileEx: EOF-based download complete, total bytes=" + IntToStr(position));
    } else {
      if (logging)
        Log(u"GetFileEx: beginning chunked download, chunksize=" + IntToStr(BlockSize) + u" total=" +
            IntToStr(total));
      Int64 received = 0;
      // The request of the next block goes out before the answer of this one is read (two requests
      // may wait for their answers, which come in order), so the service has it at hand once it has
      // sent this block and the stream never waits for a round trip. It asks for the block that follows
      // when this one comes whole; when this one comes short, its answer is read and dropped.
      bool ahead = false;
      // Each request gets a reference object of its own with the open file's name and handle and
      // the wanted range, so two requests can be under way without sharing fields.
      auto request = [&](Int64 start, Int64 length) {
        IFileTransferReference rq = MakeHolder<TFileTransferReferenceObj>(New<TFileTransferReferenceObj>());
        rq->o()->FileName = ftr->o()->FileName;
        rq->o()->Handle = ftr->o()->Handle;
        rq->o()->StartBlock = start;
        rq->o()->Length = length;
        rq->o()->ContainsData = false;
        GetFile_Async(rq);
      };
      auto dropAhead = [&] {
        if (!ahead) return;
        // Cleared before the read, so when that read itself fails, the handler below does not try
        // to fetch the same answer a second time.
        ahead = false;
        IFileTransferReference dropped;
        GetFile_Response(dropped);
      };
      try {
        while (received < total) {
          TFileTransferReferenceObj* o = ftr->o();
          // With a BlockSize of 100 and a total of 250, the first pass requests 0 to 100 and 100
          // to 200 and reads the first. The second pass finds its block already requested, asks
          // for the last 50 bytes and reads its own block. The third has nothing left to request
          // and reads those 50.
          const Int64 wanted = std::min<Int64>(BlockSize, total - received);
          o->FreeBuffer();
          o->StartBlock = position;
          o->Length = wanted;
          o->ContainsData = false;
          if (logging) {
            Log(u"GetFileEx: chunk start=" + IntToStr(position) + u" toWrite=" + IntToStr(wanted) + u" pos=" +
                IntToStr(received) + u"/" + IntToStr(total));
            Log(u"GetFileEx: calling GetFile (sync)...");
          }
          // A block that was requested during the previous pass is not requested again. ahead is
          // then cleared, since that answer is now this pass's own, and set again when a further
          // request goes out.
          if (!ahead) request(position, wanted);
          ahead = false;
          const Int64 next = std::min<Int64>(BlockSize, total - received - wanted);
          if (next > 0) {
            request(position + wanted, next);
            ahead = true;
          }
          GetFile_Response(ftr);
          o = ftr ? ftr->o() : nullptr;
          if (!o) throw ECritical(u"GetFile answered no block");
          if (logging)
            Log(u"GetFileEx: GetFile returned, ftr.length=" + IntToStr(o->Length) + u" eof=" +
                TrueFalse(o->EOF_));
          if (o->Length < 0) throw ECritical(u"ftr length < 0");
          // A block that brings nothing would never reach the total, one that brings more than asked
          // would pass it: both end the download.
          if (o->Length == 0) throw ECritical(u"empty block before the end of the file");
          // A longer block would also overlap the range already requested ahead.
          if (o->Length > wanted) throw ECritical(u"block longer than requested");
          append(o);
          if (progress) {
            progress->Step = received;
            Changed();
          }
          position += o->Length;
          received += o->Length;
          // A bucket version may be shorter than the size reported for the bucket's name.
          if (kind == okBucket && o->EOF_) break;
          // The request ahead started at position + wanted, which no longer follows the data. If
          // 60 of 100 bytes arrive, the next block has to start at 60, so the answer for the range
          // from 100 is thrown away and the loop asks anew.
          if (o->Length < wanted) dropAhead();
        }
        // Just the early end of a bucket gets here with a request still open: after the last block
        // of a full-length download nothing was requested ahead, and a short block has already
        // dropped its follower.
        dropAhead();
      } catch (const Exception&) {
        // The answer still due is read, so the next call gets its own (a dropped connection has none).
        try {
          dropAhead();
        } catch (const Exception&) {
        }
        throw;
      }
      if (logging) Log(u"GetFileEx: all chunks downloaded, calling CloseFile_Async...");
    }
    // Closes the temporary file before it is renamed, so the target never appears while this
    // stream still holds it open.
    out.reset();
    if (!RenameFile_Verify(temporary, target, 1)) throw ECritical(u"could not replace " + target);
  } catch (const Exception& e) {
    // Up to this point an existing target has not been written to; a failed download takes away
    // its temporary file. A failure of the service in this part also ends as ECritical with the
    // cause's text at the end, so callers cannot tell causes apart by exception type.
    try {
      if (FileExistsEx(temporary)) zp::DeleteFile(temporary);
    } catch (const Exception&) {
    }
    throw ECritical(u"Failed to open LOCAL file " + local + u" " + e.Message());
  }
  TFileTransferReferenceObj* o = ftr->o();
  o->ContainsData = false;
  o->FreeBuffer();
  CloseFile_Async(ftr);
  // Set after the send has succeeded: a close request that never went out has no answer to wait
  // for.
  needClose = true;
  if (logging && total > 0) Log(u"GetFileEx: positive-size download complete");
}

void TFileServiceClientEx::GetFileEx(const UnicodeString& remote, const UnicodeString& local,
                                     TProgress* progress) {
  Download(okFile, remote, local, u"", progress);
}

void TFileServiceClientEx::GetBucketEx(const UnicodeString& sFile, const UnicodeString& local,
                                       const UnicodeString& sVersion, TProgress* progress) {
  Download(okBucket, sFile, local, sVersion, progress);
}

// ---- uploads ----

bool TFileServiceClientEx::Upload(TOpenKind kind, const UnicodeString& local, const UnicodeString& remote,
                                  TProgress* progress, const TTransferCallback* callback) {
  // With a callback the source is opened without denying other programs write access; without one,
  // writers are kept out during the upload. In the first case the file may change size while it is
  // read, which the block loop allows for.
  const Word share = callback ? fmShareDenyNone : fmShareDenyWrite;
  TOwned<TMultiBufferMemoryFileStream> in(
      New<TMultiBufferMemoryFileStream>(local, static_cast<Word>(fmOpenRead | share)));
  const Int64 size = in->GetSize();
  if (progress) {
    progress->StepCount = size;
    progress->Step = 0;
    Changed();
  }
  IFileTransferReference ftr;
  const bool opened = kind == okFile ? OpenFile(remote, ftr, ModeWrite) : CreateBucket(remote, ftr);
  // A refused open ends the upload quietly, with nothing sent: callers (the colour-track build) rely on
  // it and see the outcome in the remote file. The log line says why nothing arrived.
  if (!opened) {
    Log(UnicodeString(kind == okFile ? u"PutFileEx" : u"PutFileBucketEx") +
        u": the service refused to open " + remote + u" for writing; nothing was sent");
    return false;
  }
  if (!ftr || !ftr->o()) throw ECritical(u"OpenFile true but ftr nil: " + remote);
  // Read once, before the first block, and sent along with each block, so the remote file gets one
  // consistent date.
  const TDateTime date = LocalFileDateUTC(local);
  // One buffer serves every block; it is hung on the reference for each PutFile and taken off again, so
  // the reference never frees it.
  const Int64 bufferSize = std::max<Int64>(1, std::min<Int64>(BlockSize, size));
  std::unique_ptr<char[]> buffer(new char[static_cast<size_t>(bufferSize)]);
  // Strips the reference before closing, so the close request carries no data and the reference
  // does not hold on to the local buffer. It serves both the normal end and the failure path.
  auto close = [&] {
    TFileTransferReferenceObj* o = ftr->o();
    o->Buffer = nullptr;
    o->ContainsData = false;
    o->Length = 0;
    CloseFile(ftr);
  };
  try {
    Int64 position = 0;
    // The end is tested after sending, so an empty file still sends one block of length 0 with the
    // end flag set. A file of 250 bytes with a BlockSize of 100 goes out as 100, 100 and 50, and
    // the third block reaches the size and carries the flag.
    for (;;) {
      TFileTransferReferenceObj* o = ftr->o();
      const Int64 block = std::min<Int64>(BlockSize, size - position);
      o->StartBlock = position;
      // The stream may hand a block over in several pieces; it ends early only at its end.
      Int64 got = 0;
      while (got < block) {
        const Int64 n = in->Read(buffer.get() + got, block - got);
        if (n <= 0) break;
        got += n;
      }
      o->Buffer = buffer.get();
      o->Length = got;
      position += got;
      if (progress) {
        progress->Step += got;
        Changed();
      }
      // A file that shrank while it was read ends where its data ended.
      o->EOF_ = position >= size || got < block;
      o->SetFileDate(date);
      o->ContainsData = true;
      const bool accepted = PutFile(ftr);
      // PutFile may have exchanged the object behind the reference. The buffer is taken off before
      // the result is tested, so a refused block does not leave it attached.
      o = ftr->o();
      o->Buffer = nullptr;
      if (!accepted) throw ECritical(u"The service refused a block of " + remote);
      // Called after the service has accepted the block, with the bytes sent so far and the size
      // measured at the start. An exception from the callback ends the upload and closes the
      // remote file.
      if (callback) (*callback)(position, size);
      if (o->EOF_) break;
    }
  } catch (const Exception&) {
    // The remote file is closed after a failure too. An error from that close is dropped, so the
    // caller sees the failure that came first.
    try {
      close();
    } catch (const Exception&) {
    }
    throw;
  }
  // Not guarded: if the service fails the close, the upload counts as failed.
  close();
  return true;
}

void TFileServiceClientEx::PutFileOrRaise(const UnicodeString& local, const UnicodeString& remote) {
  // For callers that count a returning upload as done, such as the folder sync and SetIdentity:
  // here a refused open becomes an exception instead of a quiet false.
  if (!Upload(okFile, local, remote, nullptr, nullptr))
    throw ECritical(u"Failed to open remote file for writing " + remote);
}

void TFileServiceClientEx::PutFileEx(const UnicodeString& local, const UnicodeString& remote,
                                     TProgress* progress) {
  // The result is dropped, so a refused open shows in the log but not to the caller.
  Upload(okFile, local, remote, progress, nullptr);
}

void TFileServiceClientEx::PutFileEx(const UnicodeString& local, const UnicodeString& remote,
                                     const TTransferCallback& callback) {
  // Refused at the start, because calling an empty std::function would throw in the middle of the
  // transfer, after the first block had been sent.
  if (!callback) throw ECritical(u"PutFileEx needs a transfer callback");
  Upload(okFile, local, remote, nullptr, &callback);
}

void TFileServiceClientEx::PutFileBucketEx(const UnicodeString& local, const UnicodeString& bucket,
                                           TProgress* progress) {
  Upload(okBucket, local, bucket, progress, nullptr);
}

void TFileServiceClientEx::PutFileBucketEx(const UnicodeString& local, const UnicodeString& bucket,
                                           const TTransferCallback& callback) {
  if (!callback) throw ECritical(u"PutFileBucketEx needs a transfer callback");
  Upload(okBucket, local, bucket, nullptr, &callback);
}

// ---- verified transfers ----

namespace {

// The local checksum computed while a remote checksum request is in flight; the remote answer is read
// on every path, so a failing local computation leaves no answer behind.
template <class Read>
TAdvancedFileChecksum LocalWhileWaiting(const UnicodeString& local, Read&& readRemote,
                                        TAdvancedFileChecksum& remote) {
  TAdvancedFileChecksum mine;
  try {
    mine = fileservice::GetFileChecksum(local);
  } catch (const Exception&) {
    // The answer is read just to keep the connection in step; whatever it brings or raises, the
    // local failure is what the caller gets.
    try {
      readRemote();
    } catch (const Exception&) {
    }
    throw;
  }
  // remote is assigned here at the earliest, so it holds nothing new when either side fails.
  remote = readRemote();
  return mine;
}

}  // namespace

void TFileServiceClientEx::GetFileVerifyEx(const UnicodeString& remote, const UnicodeString& local,
                                           TProgress* progress) {
  // A local file that already matches ends the call without a transfer. Otherwise the file is
  // downloaded and compared, up to VerifyAttempts times. A further attempt follows a mismatch; an
  // exception from a transfer or a checksum request ends the call at once.
  if (FileExistsEx(local)) {
    Log(u"getfilechecksum " + remote);
    GetFileChecksum_Async(remote);
    TAdvancedFileChecksum theirs;
    const TAdvancedFileChecksum mine = LocalWhileWaiting(
        local, [&] { return GetFileChecksum_Response(); }, theirs);
    if (mine == theirs) return;
  }
  for (int attempt = 1; attempt <= VerifyAttempts; ++attempt) {
    if (progress)
      Log(u"GetFileEx " + remote + u" -> " + local + u" Progress: " + IntToStr(progress->Step) + u" of " +
          IntToStr(progress->StepCount));
    GetFileEx(remote, local, progress);
    // Asked for after each download, not kept from the first comparison, so a remote file that
    // changed in between is checked against its present content.
    const TAdvancedFileChecksum theirs = GetFileChecksum(remote);
    if (FileExistsEx(local) && fileservice::GetFileChecksum(local) == theirs) return;
  }
  throw ECritical(u"failed to download or verify download of " + remote);
}

void TFileServiceClientEx::GetBucketVerifyEx(const UnicodeString& sFile, const UnicodeString& local,
                                             const UnicodeString& sVersion, TProgress* progress) {
  // Checks the bucket version's checksum first, while the local one is computed if there is a
  // local file. That first answer also decides between the bucket and the plain file path below.
  TAdvancedFileChecksum theirs;
  if (FileExistsEx(local)) {
    Log(u"getfilechecksum " + sFile);
    GetBucketChecksum_Async(sFile, sVersion);
    const TAdvancedFileChecksum mine = LocalWhileWaiting(
        local, [&] { return GetBucketChecksum_Response(); }, theirs);
    // The byte count is tested first, so an answer with a negative count never passes as a match.
    if (theirs.ByteCount >= 0 && mine == theirs) return;
  } else {
    theirs = GetBucketChecksum(sFile, sVersion);
  }
  // A negative byte count is taken to mean that no checksum is to be had for this bucket. The name
  // is then fetched as a plain file, with that call's own verification; sVersion plays no part
  // there.
  if (theirs.ByteCount < 0) {
    GetFileVerifyEx(sFile, local, progress);
    return;
  }
  for (int attempt = 1; attempt <= VerifyAttempts; ++attempt) {
    if (progress)
      Log(u"GetFileEx " + sFile + u" -> " + local + u" Progress: " + IntToStr(progress->Step) + u" of " +
          IntToStr(progress->StepCount));
    GetBucketEx(sFile, local, sVersion, progress);
    GetBucketChecksum_Async(sFile, sVersion);
    theirs = GetBucketChecksum_Response();
    if (FileExistsEx(local) && fileservice::GetFileChecksum(local) == theirs) return;
  }
  throw ECritical(u"failed to download or verify download of " + sFile);
}

void TFileServiceClientEx::PutFileVerifyEx(const UnicodeString& local, const UnicodeString& remote,
                                           TProgress* progress) {
  // Differs from the download in its first comparison: failing to learn the remote checksum is no
  // obstacle, since the upload replaces the remote file anyway. A missing local file skips the
  // comparison, and opening it for the upload decides what happens.
  if (FileExistsEx(local)) {
    try {
      GetFileChecksum_Async(remote);
      TAdvancedFileChecksum theirs;
      const TAdvancedFileChecksum mine = LocalWhileWaiting(
          local, [&] { return GetFileChecksum_Response(); }, theirs);
      if (mine == theirs) return;
    } catch (const Exception&) {
      // Unknown remote state: upload.
    }
  }
  for (int attempt = 1; attempt <= VerifyAttempts; ++attempt) {
    // A refused open does not raise here. The comparison that follows finds the remote file
    // different, and the attempt counts as failed.
    PutFileEx(local, remote, progress);
    GetFileChecksum_Async(remote);
    const TAdvancedFileChecksum theirs = GetFileChecksum_Response();
    if (FileExistsEx(local) && fileservice::GetFileChecksum(local) == theirs) return;
    // The last failure is not logged here, as the exception below reports it.
    if (attempt < VerifyAttempts) Log(u"push failed for " + local + u"->" + remote);
  }
  throw ECritical(u"failed to push or verify upload of " + remote);
}

void TFileServiceClientEx::PutBucketVerifyEx(const UnicodeString& local, const UnicodeString& bucket,
                                             TProgress* progress) {
  if (FileExistsEx(local)) {
    // Outside any try block, unlike in PutFileVerifyEx: when the service cannot give the bucket's
    // checksum, the call fails before anything is uploaded.
    GetBucketChecksum_Async(bucket, u"");
    TAdvancedFileChecksum theirs;
    const TAdvancedFileChecksum mine = LocalWhileWaiting(
        local, [&] { return GetBucketChecksum_Response(); }, theirs);
    if (mine == theirs) return;
  }
  for (int attempt = 1; attempt <= VerifyAttempts; ++attempt) {
    PutFileBucketEx(local, bucket, progress);
    GetBucketChecksum_Async(bucket, u"");
    const TAdvancedFileChecksum theirs = GetBucketChecksum_Response();
    if (FileExistsEx(local) && fileservice::GetFileChecksum(local) == theirs) return;
    if (attempt < VerifyAttempts) Log(u"push failed for " + local + u"->" + bucket);
  }
  throw ECritical(u"failed to push or verify upload of " + bucket);
}

// ---- folders ----

bool TFileServiceClientEx::CompareWithRemote(const UnicodeString& remote, const UnicodeString& local,
                                             bool& equal) {
  // equal tells whether the copy can be skipped; the return value tells whether the service gave a
  // checksum at all, which the walks in this file ignore. An unanswered checksum leaves equal
  // false, so the file is transferred. A failure to read the local file still raises.
  GetFileChecksum_Async(remote);
  TAdvancedFileChecksum theirs;
  bool answered = true;
  const TAdvancedFileChecksum mine = LocalWhileWaiting(
      local,
      [&] {
        try {
          return GetFileChecksum_Response();
        } catch (const Exception&) {
          // Caught inside the reader, so a remote failure becomes an unknown checksum with count
          // -1, which the test below never accepts as equal.
          answered = false;
          TAdvancedFileChecksum unknown;
          unknown.ByteCount = -1;
          return unknown;
        }
      },
      theirs);
  // A missing file never equals anything, so empty files are copied too.
  equal = FileExistsEx(local) && theirs.ByteCount >= 0 && mine == theirs;
  return answered;
}

void TFileServiceClientEx::GetFolder(const UnicodeString& remote, const UnicodeString& local,
                                     TProgress* progress, const TFolderLogCallback& callback) {
  Report(callback, u"Get Remote folder " + remote + u" to " + local, true);
  const UnicodeString folder = FixSlashes(local);
  // Writing through a link would put the files somewhere else. The trailing separator is removed
  // first, because with it the test would look at the link's target. The check is made again for
  // each subfolder, as the walk enters it through this same function.
  if (IsLink(UnSlash(folder))) throw ECritical(u"local folder is a link: " + folder);
  ForceDirectories(folder);
  TOwned<TDirectory> listing(Dir(remote));
  // Without a listing nothing is copied, but the local folder has been made by then.
  if (!listing) return;
  listing->ResetIndex();
  TFileInfoPtr f;
  while (listing->GetNextFile(f)) {
    const UnicodeString name = f->GetName();
    const UnicodeString full = f->GetFullName();
    // The name is the service's and becomes part of a local path, so a bad one is reported and
    // skipped before target is built.
    if (!fileservice::IsPlainEntryName(name)) {
      Report(callback, u"Failed individual file: " + full + u" unsafe name refused", true);
      continue;
    }
    const UnicodeString target = LocalSlash(folder) + name;
    Log(local);
    Log(FixSlashes(local));
    Log(LocalSlash(local));
    Log(target);
    bool equal = false;
    // Stands outside the try block below: a failed checksum request ends the whole walk, whereas a
    // failed download is reported and the walk goes on with the next file.
    GetFileChecksum_Async(full);
    TAdvancedFileChecksum theirs;
    const TAdvancedFileChecksum mine = LocalWhileWaiting(
        target, [&] { return GetFileChecksum_Response(); }, theirs);
    equal = FileExistsEx(target) && theirs.ByteCount >= 0 && mine == theirs;
    if (equal) {
      if (callback) callback(u"Skipping " + full);
      continue;
    }
    if (callback) callback(u"Get Remote file " + full + u" to " + target);
    try {
      GetFileEx(full, target, progress);
    } catch (const Exception& e) {
      Report(callback, u"Failed individual file: " + full + u" " + e.Message(), true);
    }
  }
  // Files and folders are read in two passes over one listing, so the index is set back before the
  // second.
  listing->ResetIndex();
  while (listing->GetNextFolder(f)) {
    const UnicodeString name = f->GetName();
    if (!fileservice::IsPlainEntryName(name)) {
      Report(callback, u"Failed individual file: " + f->GetFullName() + u" unsafe name refused", true);
      continue;
    }
    GetFolder(f->GetFullName(), LocalSlash(folder) + name, progress, callback);
  }
}

void TFileServiceClientEx::GetFolder(const UnicodeString& remote, const UnicodeString& local,
                                     const TFolderLogCallback& callback) {
  // Each message here goes to both the callback and the log, and the whole handling of a file,
  // name check and checksum included, lies inside one try block, so a failing file does not stop
  // the ones after it.
  Report(callback, u"Get Remote folder " + remote + u" to " + local, true);
  const UnicodeString folder = FixSlashes(local);
  if (IsLink(UnSlash(folder))) throw ECritical(u"local folder is a link: " + folder);
  ForceDirectories(folder);
  TOwned<TDirectory> listing(Dir(remote));
  if (!listing) return;
  listing->ResetIndex();
  TFileInfoPtr f;
  while (listing->GetNextFile(f)) {
    const UnicodeString name = f->GetName();
    const UnicodeString full = f->GetFullName();
    const UnicodeString target = LocalSlash(folder) + name;
    try {
      if (!fileservice::IsPlainEntryName(name)) throw ECritical(u"unsafe name refused: " + full);
      Report(callback, local, true);
      Report(callback, FixSlashes(local), true);
      Report(callback, LocalSlash(local), true);
      Report(callback, target, true);
      bool equal = false;
      CompareWithRemote(full, target, equal);
      if (equal) {
        Report(callback, u"Skipping " + full, true);
      } else {
        Report(callback, u"Get Remote file " + full + u" to " + target, true);
        GetFileEx(full, target, nullptr);
      }
    } catch (const Exception& e) {
      Report(callback, u"Failed Individual file: " + remote + u"->" + local + u" with error " + e.Message(),
             true);
    }
    // Reported for failed and skipped files as well, so it marks progress, not success.
    Report(callback, u"Finished with file " + full + u" to " + target, true);
  }
  listing->ResetIndex();
  while (listing->GetNextFolder(f)) {
    const UnicodeString name = f->GetName();
    if (!fileservice::IsPlainEntryName(name)) {
      Report(callback, u"Failed Individual file: " + f->GetFullName() + u" with error unsafe name refused",
             true);
      continue;
    }
    Report(callback, u"Will get Folder: " + f->GetFullName(), true);
    // The progress argument selects the other overload, so below the top folder its reporting and
    // its handling of errors apply.
    GetFolder(f->GetFullName(), LocalSlash(folder) + name, nullptr, callback);
  }
}

void TFileServiceClientEx::PutFolder(const UnicodeString& local, const UnicodeString& remote) {
  Log(u"Put local folder " + local + u" to " + remote);
  const UnicodeString folder = FixSlashes(local);
  // A missing local folder is created and then found empty, so the call uploads nothing instead of
  // failing.
  ForceDirectories(folder);
  const stdfs::path root = NativePath(folder);
  TOwned<TDirectory> listing(New<TDirectory>(folder, u"*"));
  listing->ResetIndex();
  TFileInfoPtr f;
  while (listing->GetNextFile(f)) {
    const UnicodeString name = f->GetName();
    // Folder settings that macOS writes by itself; they are no content of the user's.
    if (name == u".DS_Store") continue;
    const UnicodeString path = LocalSlash(folder) + name;
    // A link to a file within the folder is uploaded like a file; one that leads elsewhere is
    // passed over, so nothing from outside the chosen folder is sent.
    if (!StaysInside(root, path)) {
      Log(u"Skipping link leading out of the folder " + path);
      continue;
    }
    const UnicodeString target = RemoteSlash(remote) + name;
    bool equal = false;
    CompareWithRemote(target, path, equal);
    if (equal) {
      Log(u"Skipping " + path);
      continue;
    }
    Log(u"Put file " + path + u" to " + target);
    PutFileEx(path, target, static_cast<TProgress*>(nullptr));
  }
  listing->ResetIndex();
  while (listing->GetNextFolder(f)) {
    const UnicodeString name = f->GetName();
    const UnicodeString path = LocalSlash(folder) + name;
    // Linked folders are not entered, even when they point inside the tree: a link to a parent
    // folder would make the recursion endless.
    if (IsLink(path)) {
      Log(u"Skipping linked folder " + path);
      continue;
    }
    PutFolder(path, RemoteSlash(remote) + name);
  }
}

TSyncStats TFileServiceClientEx::SyncFolderToServer(const UnicodeString& local, const UnicodeString& remote,
                                                    const TFolderLogCallback& callback, bool recursive) {
  TSyncStats stats;
  const UnicodeString folder = FixSlashes(local);
  const UnicodeString remoteFolder = WinSlash(remote);
  Report(callback, u"[SYNC] Starting sync: " + folder + u" -> " + remoteFolder, false);
  // Unlike PutFolder, this does not create a missing folder: it is counted as one error and the
  // counts come back at once.
  if (!DirectoryExists(folder)) {
    Report(callback, u"[SYNC] ERROR: Local folder does not exist: " + folder, false);
    stats.Errors += 1;
    return stats;
  }
  const stdfs::path root = NativePath(folder);
  TOwned<TDirectory> listing(New<TDirectory>(folder, u"*"));
  listing->ResetIndex();
  TFileInfoPtr f;
  while (listing->GetNextFile(f)) {
    const UnicodeString name = f->GetName();
    if (name == u".DS_Store") continue;
    // Counted before the checks, so refused and failed files are part of the total.
    stats.TotalFiles += 1;
    const UnicodeString path = LocalSlash(folder) + name;
    const UnicodeString target = RemoteSlash(remoteFolder) + name;
    const Int64 size = f->GetSize();
    try {
      if (!StaysInside(root, path)) throw ECritical(u"link leads out of the folder");
      bool equal = false;
      CompareWithRemote(target, path, equal);
      if (equal) {
        stats.Skipped += 1;
        stats.SkippedBytes += size;
        Report(callback, u"[SYNC] SKIP (already synced): " + name, false);
        continue;
      }
      Report(callback, u"[SYNC] UPLOAD: " + path + u" -> " + target, false);
      // The raising form is needed here: with PutFileEx a refused open would return quietly and be
      // counted as transferred.
      PutFileOrRaise(path, target);
      stats.Transferred += 1;
      stats.TransferredBytes += size;
      Report(callback, u"[SYNC] UPLOADED: " + name + u" (" + IntToStr(size) + u" bytes)", false);
    } catch (const Exception& e) {
      stats.Errors += 1;
      Report(callback, u"[SYNC] ERROR uploading " + name + u": " + e.Message(), false);
    }
  }
  if (recursive) {
    listing->ResetIndex();
    while (listing->GetNextFolder(f)) {
      const UnicodeString name = f->GetName();
      const UnicodeString path = LocalSlash(folder) + name;
      // Counted as an error so that the result shows the folder was left out. TotalFiles is not
      // raised, as it counts files.
      if (IsLink(path)) {
        stats.Errors += 1;
        Report(callback, u"[SYNC] ERROR uploading " + name + u": linked folder not followed", false);
        continue;
      }
      // The subfolder's counts are added to this folder's, so each "Complete" line covers its
      // folder and all below it that were synced, and the outermost call returns the sum.
      stats.Add(SyncFolderToServer(path, RemoteSlash(remoteFolder) + name, callback, true));
    }
  }
  listing.reset();
  Report(callback,
         u"[SYNC] Complete: " + folder + u" - Uploaded: " + IntToStr(stats.Transferred) + u", Skipped: " +
             IntToStr(stats.Skipped) + u", Errors: " + IntToStr(stats.Errors),
         false);
  return stats;
}

// ---- mail ----

TSyncStats TFileServiceClientEx::ReadNewMessages(const UnicodeString& identity, const UnicodeString& local,
                                                 const TFolderLogCallback& callback) {
  // Each message is fetched first and moved from Unread to Inbox on the server afterwards. A
  // message whose download fails therefore stays in Unread, and the next call tries it again.
  TSyncStats stats;
  const UnicodeString unread = u"Mail\\" + identity + u"\\Inbox\\Unread";
  const UnicodeString inbox = u"Mail\\" + identity + u"\\Inbox";
  Report(callback, u"[MAIL] ReadNewMessages for " + identity + u": " + unread + u" -> " + local, false);
  const UnicodeString folder = FixSlashes(local);
  ForceDirectories(folder);
  TOwned<TDirectory> listing(Dir(unread));
  // No listing is treated as no new mail: the counts stay zero and the closing line is still
  // reported.
  if (listing) {
    listing->ResetIndex();
    TFileInfoPtr f;
    while (listing->GetNextFile(f)) {
      stats.TotalFiles += 1;
      const UnicodeString name = f->GetName();
      const UnicodeString full = f->GetFullName();
      const UnicodeString path = LocalSlash(folder) + name;
      const Int64 size = f->GetSize();
      try {
        if (!fileservice::IsPlainEntryName(name)) throw ECritical(u"unsafe name refused: " + full);
        bool equal = false;
        CompareWithRemote(full, path, equal);
        if (equal) {
          stats.Skipped += 1;
          stats.SkippedBytes += size;
          Report(callback, u"[MAIL] SKIP (already have): " + name, false);
          try {
            // A local copy that matches may come from an earlier run whose move failed, so the
            // move is tried again here; otherwise the message would stay in Unread.
            MoveFile(full, RemoteSlash(inbox) + name);
          } catch (const Exception& e) {
            Report(callback, u"[MAIL] Move failed for " + name + u": " + e.Message(), false);
          }
          continue;
        }
        Report(callback, u"[MAIL] DOWNLOAD: " + full + u" -> " + path, false);
        GetFileEx(full, path, nullptr);
        stats.Transferred += 1;
        stats.TransferredBytes += size;
        Report(callback, u"[MAIL] DOWNLOADED: " + name, false);
        // The move has its own try block: the message has already arrived and been counted as
        // transferred, so a failed move is reported but does not raise Errors.
        try {
          MoveFile(full, RemoteSlash(inbox) + name);
          Report(callback, u"[MAIL] MOVED on server: " + name + u" -> Inbox", false);
        } catch (const Exception& e) {
          Report(callback, u"[MAIL] Move failed for " + name + u": " + e.Message(), false);
        }
      } catch (const Exception& e) {
        stats.Errors += 1;
        Report(callback, u"[MAIL] ERROR processing " + name + u": " + e.Message(), false);
      }
    }
  }
  Report(callback,
         u"[MAIL] ReadNewMessages complete: Downloaded=" + IntToStr(stats.Transferred) + u", Skipped=" +
             IntToStr(stats.Skipped) + u", Errors=" + IntToStr(stats.Errors),
         false);
  return stats;
}

void TFileServiceClientEx::SyncMailFolder(const UnicodeString& remote, const UnicodeString& local,
                                          TSyncStats& stats, const TFolderLogCallback& callback) {
  // Adds to the caller's counts, so two folders can share one total. It reads files and leaves
  // subfolders alone, so syncing Inbox does not bring in Inbox\Unread. Nothing is moved on the
  // server. The local folder must exist already, which ReadAllMessages sees to.
  TOwned<TDirectory> listing(Dir(remote));
  if (!listing) return;
  listing->ResetIndex();
  TFileInfoPtr f;
  while (listing->GetNextFile(f)) {
    stats.TotalFiles += 1;
    const UnicodeString name = f->GetName();
    const UnicodeString full = f->GetFullName();
    const UnicodeString path = LocalSlash(local) + name;
    const Int64 size = f->GetSize();
    try {
      if (!fileservice::IsPlainEntryName(name)) throw ECritical(u"unsafe name refused: " + full);
      bool equal = false;
      CompareWithRemote(full, path, equal);
      if (equal) {
        stats.Skipped += 1;
        stats.SkippedBytes += size;
        Report(callback, u"[MAIL] SKIP: " + name, false);
        continue;
      }
      Report(callback, u"[MAIL] DOWNLOAD: " + full + u" -> " + path, false);
      GetFileEx(full, path, nullptr);
      stats.Transferred += 1;
      stats.TransferredBytes += size;
      Report(callback, u"[MAIL] DOWNLOADED: " + name, false);
    } catch (const Exception& e) {
      stats.Errors += 1;
      Report(callback, u"[MAIL] ERROR: " + name + u": " + e.Message(), false);
    }
  }
}

TSyncStats TFileServiceClientEx::ReadAllMessages(const UnicodeString& identity, const UnicodeString& local,
                                                 const TFolderLogCallback& callback, bool peekOnly) {
  TSyncStats stats;
  const UnicodeString unread = u"Mail\\" + identity + u"\\Inbox\\Unread";
  const UnicodeString inbox = u"Mail\\" + identity + u"\\Inbox";
  Report(callback,
         peekOnly ? u"[MAIL] ReadAllMessages (peekOnly) for " + identity
                  : u"[MAIL] ReadAllMessages for " + identity,
         false);
  // Without peekOnly, Unread is emptied into Inbox first, and one sync of Inbox then covers both.
  // If that move fails, a warning is reported and Inbox is synced as it stands.
  if (!peekOnly) {
    Report(callback, u"[MAIL] Moving Unread contents to Inbox...", false);
    try {
      MoveFolderContents(unread, inbox, true);
      Report(callback, u"[MAIL] Unread merge complete", false);
    } catch (const Exception& e) {
      Report(callback, u"[MAIL] WARNING: MoveFolderContents failed: " + e.Message(), false);
    }
  }
  const UnicodeString folder = FixSlashes(local);
  ForceDirectories(folder);
  Report(callback, u"[MAIL] Syncing " + inbox + u" -> " + folder, false);
  SyncMailFolder(inbox, folder, stats, callback);
  // With peekOnly the server's folders stay as they are, so the unread messages have to be fetched
  // from their own folder, into the same local one.
  if (peekOnly) {
    Report(callback, u"[MAIL] Syncing Unread folder (peekOnly) " + unread + u" -> " + folder, false);
    SyncMailFolder(unread, folder, stats, callback);
  }
  Report(callback,
         u"[MAIL] ReadAllMessages complete: Downloaded=" + IntToStr(stats.Transferred) + u", Skipped=" +
             IntToStr(stats.Skipped) + u", Errors=" + IntToStr(stats.Errors),
         false);
  return stats;
}

void TFileServiceClientEx::SetIdentity(const UnicodeString& identity, const UnicodeString& text) {
  const UnicodeString remote = u"Mail\\" + identity + u"\\identity.txt";
  UnicodeString temp;
  // The first variable that is set and not empty wins; /tmp is the last resort.
  for (const char* var : {"TEMP", "TMP", "TMPDIR"}) {
    const char* v = std::getenv(var);
    if (v && *v) {
      temp = UTF8ToString(v);
      break;
    }
  }
  if (temp.empty()) temp = u"/tmp";
  UnicodeString safeIdentity = identity;
  // The identity becomes part of a file name here, so its separators are replaced: "a/b" gives
  // "a_b". The remote path above keeps the identity as given.
  for (char16_t& ch : safeIdentity)
    if (ch == u'\\' || ch == u'/') ch = u'_';
  const UnicodeString file = Slash(temp) + u"fileservice_identity_" + safeIdentity + u"_" +
                             datecalc::FormatDateTimePattern(u"yyyymmddhhnnsszzz", LogNow()) + u".txt";
  // Made anew (never an existing file or link of the same name).
  std::FILE* out = std::fopen(StringToUTF8(file).c_str(), "wx");
  if (!out) throw ECritical(u"Cannot create temporary file " + file);
  std::string bytes;
  size_t start = 0;
  const std::string all = StringToUTF8(text);
  // Brings the text to lines that each end in a single line feed: "a\r\nb" becomes "a\nb\n". A
  // final line feed in the text adds no empty line, and an empty text gives an empty file.
  while (start < all.size()) {
    size_t end = all.find('\n', start);
    if (end == std::string::npos) end = all.size();
    std::string line = all.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    bytes += line + "\n";
    start = end + 1;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  // Closed whether or not the write succeeded, and the result matters: buffered bytes may reach
  // the disk only now, so a full disk can show up here.
  const bool closed = std::fclose(out) == 0;
  try {
    // Raised inside the try block, so that the handler below also removes a half-written temporary
    // file.
    if (!written || !closed) throw ECritical(u"Cannot write temporary file " + file);
    PutFileOrRaise(file, remote);
  } catch (const Exception&) {
    try {
      zp::DeleteFile(file);
    } catch (const Exception&) {
    }
    throw;
  }
  zp::DeleteFile(file);
}

// ---- warehouse chunks into the caller's memory ----

Int64 TFileServiceClientEx::WHGetFileChunk_ResponseInto(Byte* dest, Int64 capacity) {
  // Returns the length of the answer, which may be greater than capacity; the caller has to
  // compare the two before using dest. A chunk that is too long leaves dest untouched in the
  // legacy form, while the streaming form may have filled part of it.
  if (!GetStreamingNegotiated()) {
    // The legacy answer comes as one packet: its bytes are copied out of the stream it is read into.
    TOwned<TStream> chunk(WHGetFileChunk_Response());
    const Int64 len = chunk ? chunk->GetSize() : 0;
    if (len > 0 && len <= capacity) {
      chunk->SetPosition(0);
      if (chunk->Read(dest, len) != len) throw ECritical(u"WHGetFileChunk: the answer could not be read");
    }
    return len;
  }
  try {
    const ISenderReceiverHolder h = GetSenderReceiverH();
    if (!h) throw wyx::ETransportError(u"no sender/receiver");
    TKVNXSenderReceiver* sr = h->o();
    sr->BeginReadNewVar();
    // The answer is one streamed byte array: byte elements up to a closing null (or an error the
    // service reports, raised by reading it). Each element is copied where it lies in its packet, and
    // used-up packets go back to the receiver for the next ones.
    Int64 len = 0;
    for (;;) {
      TKVNXPacket* p = sr->NeedInPacket(true, -2);
      if (!p) throw wyx::ETransportError(u"TKVNXSenderReceiver: no packet arrived");
      const Byte t = p->GetNextType();
      if (t != PDT_BYTES) {
        // The closing null is read so that the next answer starts at its own first element. An
        // element of another type ends the array as well, but stays unread.
        if (t == PDT_NULL || t == PDT_ERROR) p->SeqRead();
        return len;
      }
      const Int64 n = p->SeqPeekBytesLength();
      // Elements that do not fit are skipped but still counted, so the whole answer is consumed.
      // With a capacity of 100 and elements of 60, 60 and 30 bytes, the first is copied and the
      // second exceeds the 40 left. The free space is then -20, so the third is skipped too, and
      // 150 is returned.
      if (n <= capacity - len)
        p->SeqReadBytesTo(dest + len);
      else
        p->SeqSkip();
      len += n;
    }
  } catch (const Exception& e) {
    // The same rule as in the client's other streaming calls: after an error the service reported,
    // the connection stays usable; after any other, the rest of this answer might still be on it,
    // so it is dropped.
    DropUnlessServerError(e);
    throw;
  }
}

// ---- commands ----

void Tcmd_FileEx::RunWithProgress(const std::function<void(TProgress*)>& transfer) {
  if (!Client) throw ECritical(u"file transfer command without a client");
  // The client has a single progress handler. It is borrowed for the duration of the transfer and
  // put back on both ways out, because the one installed here points to this command and must not
  // be called after the command is gone.
  auto previous = Client->OnProgress;
  Client->OnProgress = [this] {
    SetStepCount(FProgress.StepCount);
    SetStep(FProgress.Step);
  };
  try {
    transfer(&FProgress);
  } catch (...) {
    // Catches everything, not just Exception, so the former handler returns whatever kind of error
    // ends the transfer.
    Client->OnProgress = previous;
    throw;
  }
  Client->OnProgress = previous;
}

void Tcmd_GetFileEx::DoExecute() {
  RunWithProgress([this](TProgress* p) { Client->GetFileEx(RemotePath, LocalPath, p); });
}

void Tcmd_PutFileEx::DoExecute() {
  RunWithProgress([this](TProgress* p) { Client->PutFileEx(LocalPath, RemotePath, p); });
}

}  // namespace zp
