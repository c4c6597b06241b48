/*
 * Moves data through zlib streams between memory blocks and files, and lists or extracts zip
 * archives through TUnZipper64. DeflateRAM is the common core of ZipRAM and the background
 * command; they differ only in where its report callback sends the progress. BeginZipRAM and
 * EndZipRAM form a pair: the first returns a started command, the second waits for it, takes the
 * result and frees it. The file routines run the same kind of zlib loop over fixed chunks. The
 * archive functions each create their own reader, so no state is shared between calls.
 */
#include "foundation/formats/zip_routines.h"

#include <zlib.h>

#include <cstring>
#include <memory>

#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/platform/file_system.h"
#include "foundation/platform/stream.h"

namespace zp {

namespace {

constexpr Int64 kChunk = 65536;

int ZLevel(TZipLevel level) {
  switch (level) {
    case zlNone:
      return 0;
    case zlFastest:
      return 1;
    case zlMaximum:
      return 9;
    default:
      return Z_DEFAULT_COMPRESSION;
  }
}

[[noreturn]] void RaiseZlib(const char* what, int code, const z_stream& zs) {
  // zlib sets msg only for some errors; zError supplies a general text for the code otherwise.
  std::string text = std::string(what) + " failed: " + (zs.msg ? zs.msg : zError(code));
  throw EZipError(UTF8ToString(text));
}

}  // namespace

// ---- zlib streams between memory blocks -----------------------------------------------------------

namespace {

// Compresses in slices of the source so that report(bytesTaken, sourceLength) follows the work.
template <class TReport>
Int64 DeflateRAM(const void* source, void* dest, Int64 sourceLength, Int64 destCapacity, TZipLevel level,
                 TReport&& report) {
  // Input is fed 1 MiB at a time so that progress moves: a 2.5 MiB source goes in as 1, 1 and 0.5
  // MiB.
  constexpr Int64 kSlice = Int64(1) << 20;
  report(0, sourceLength);
  z_stream zs{};
  int rc = deflateInit(&zs, ZLevel(level));
  if (rc != Z_OK) RaiseZlib("deflateInit", rc, zs);
  zs.next_in = static_cast<Bytef*>(const_cast<void*>(source));
  zs.next_out = static_cast<Bytef*>(dest);
  Int64 inLeft = sourceLength, outLeft = destCapacity;
  for (;;) {
    if (zs.avail_in == 0 && inLeft > 0) {
      zs.avail_in = static_cast<uInt>(std::min<Int64>(inLeft, kSlice));
      inLeft -= zs.avail_in;
    }
    if (zs.avail_out == 0) {
      // Full output with no capacity left means the stream does not fit. An exact fit never gets
      // here, because Z_STREAM_END leaves the loop first.
      if (outLeft == 0) {
        deflateEnd(&zs);
        return -1;
      }
      // avail_out is a 32-bit count, so a large block is offered in windows of at most 1 GiB.
      // deflate advances next_out itself.
      zs.avail_out = static_cast<uInt>(std::min<Int64>(outLeft, 1 << 30));
      outLeft -= zs.avail_out;
    }
    // Z_FINISH starts with the last slice and stays in force, as zlib requires once it has been
    // given. An empty source begins with it and still yields a valid stream.
    rc = deflate(&zs, inLeft == 0 ? Z_FINISH : Z_NO_FLUSH);
    report(static_cast<Int64>(zs.total_in), sourceLength);
    if (rc == Z_STREAM_END) break;
    if (rc == Z_BUF_ERROR && zs.avail_out == 0 && outLeft == 0) {
      deflateEnd(&zs);
      return -1;
    }
    // Z_BUF_ERROR only says that this call could make no progress, so the loop goes round and
    // refills the buffers.
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      deflateEnd(&zs);
      RaiseZlib("deflate", rc, zs);
    }
  }
  const Int64 result = static_cast<Int64>(zs.total_out);
  deflateEnd(&zs);
  return result;
}

}  // namespace

Int64 ZipRAM(const void* source, void* dest, Int64 sourceLength, Int64 destCapacity, TProgress* progress,
             TZipLevel level) {
  return DeflateRAM(source, dest, sourceLength, destCapacity, level, [progress](Int64 step, Int64 count) {
    if (!progress) return;
    progress->Step = step;
    progress->StepCount = count;
  });
}

void Tcmd_ZipRAM::DoExecute() {
  Result = DeflateRAM(Source, Dest, SourceLength, DestCapacity, zlDefault, [this](Int64 step, Int64 count) {
    SetStepCount(count);
    SetStep(step);
  });
}

Tcmd_ZipRAM* Tcmd_ZipRAM::BeginZipRAM(const void* source, void* dest, Int64 sourceLength,
                                      Int64 destCapacity) {
  auto* cmd = New<Tcmd_ZipRAM>();
  // The fields are filled before Start because DoExecute reads them on the background thread.
  cmd->Source = source;
  cmd->Dest = dest;
  cmd->SourceLength = sourceLength;
  cmd->DestCapacity = destCapacity;
  try {
    cmd->Start();
  } catch (...) {
    // When Start raises, the caller never receives the pointer, so it is freed here.
    cmd->Free();
    throw;
  }
  return cmd;
}

NativeInt Tcmd_ZipRAM::EndZipRAM(Tcmd_ZipRAM* cmd) {
  const TOwned<Tcmd_ZipRAM> owned(cmd);  // freed on every way out, also when the wait raises
  cmd->WaitFor(-1);
  // The result is copied out before owned frees the command.
  return cmd->Result;
}

Int64 UnzipRAM(const void* source, void* dest, Int64 sourceLength, Int64 destCapacity, TProgress* progress) {
  if (progress) {
    // Progress counts compressed bytes taken. Bytes after the end of the zlib stream are not
    // decoded, so Step can end below StepCount.
    progress->Step = 0;
    progress->StepCount = sourceLength;
  }
  z_stream zs{};
  int rc = inflateInit(&zs);
  if (rc != Z_OK) RaiseZlib("inflateInit", rc, zs);
  // Past the caller's block the output goes to a scratch block that is only counted.
  std::unique_ptr<Byte[]> scratch;
  zs.next_in = static_cast<Bytef*>(const_cast<void*>(source));
  Int64 inLeft = sourceLength, outLeft = destCapacity, total = 0;
  Byte* out = static_cast<Byte*>(dest);
  for (;;) {
    if (zs.avail_in == 0 && inLeft > 0) {
      zs.avail_in = static_cast<uInt>(std::min<Int64>(inLeft, 1 << 30));
      inLeft -= zs.avail_in;
    }
    uInt given;
    // Once dest is full, decoding goes on into the scratch block, which is overwritten on each
    // pass, so measuring the full length costs time but little memory.
    if (outLeft > 0) {
      given = static_cast<uInt>(std::min<Int64>(outLeft, 1 << 30));
      zs.next_out = out;
    } else {
      if (!scratch) scratch = std::make_unique<Byte[]>(kChunk);
      given = kChunk;
      zs.next_out = scratch.get();
    }
    zs.avail_out = given;
    rc = inflate(&zs, Z_NO_FLUSH);
    if (progress) progress->Step = static_cast<Int64>(zs.total_in);
    const uInt produced = given - zs.avail_out;
    total += produced;
    if (outLeft > 0) {
      out += produced;
      outLeft -= produced;
    }
    if (rc == Z_STREAM_END) break;
    // No output, no input left and no end mark: the source stopped early. Any other Z_BUF_ERROR
    // just leads to another pass.
    if (rc == Z_BUF_ERROR && produced == 0 && zs.avail_in == 0 && inLeft == 0) {
      inflateEnd(&zs);
      throw EZipError(u"UnzipRAM: compressed data is truncated");
    }
    // This also refuses Z_NEED_DICT, so streams that need a preset dictionary raise.
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      inflateEnd(&zs);
      RaiseZlib("inflate", rc, zs);
    }
    if (total > destCapacity + UnzipRAMHardCap) {
      inflateEnd(&zs);
      throw EZipError(u"UnzipRAM: decompressed data exceeds the size limit");
    }
  }
  inflateEnd(&zs);
  // For example, 250 bytes decoded with a capacity of 100 give -250, and a second call with 250
  // bytes of room gives 250.
  return total > destCapacity ? -total : total;
}

// ---- zlib streams between files ------------------------------------------------------------------

void ZZip(const UnicodeString& sourceFile, const UnicodeString& destFile) {
  // The source is opened first: if that raises, destFile has not been touched.
  auto src = NewOwned<TFileStream>(sourceFile, static_cast<Word>(fmOpenRead | fmShareDenyWrite));
  auto dst = NewOwned<TFileStream>(destFile, fmCreate);
  z_stream zs{};
  int rc = deflateInit(&zs, Z_DEFAULT_COMPRESSION);
  if (rc != Z_OK) RaiseZlib("deflateInit", rc, zs);
  auto in = std::make_unique<Byte[]>(kChunk);
  auto out = std::make_unique<Byte[]>(kChunk);
  try {
    int flush = Z_NO_FLUSH;
    do {
      const Int64 n = src->Read(in.get(), kChunk);
      // The end of the file shows as a read of 0, which leads to one last round with no input and
      // Z_FINISH. An empty file therefore still becomes a complete zlib stream.
      flush = n == 0 ? Z_FINISH : Z_NO_FLUSH;
      zs.next_in = in.get();
      zs.avail_in = static_cast<uInt>(n);
      // A completely filled buffer may mean more output is waiting, so deflate runs again until it
      // leaves room.
      do {
        zs.next_out = out.get();
        zs.avail_out = kChunk;
        rc = deflate(&zs, flush);
        if (rc == Z_STREAM_ERROR) RaiseZlib("deflate", rc, zs);
        dst->WriteBuffer(out.get(), kChunk - zs.avail_out);
      } while (zs.avail_out == 0);
    } while (flush != Z_FINISH);
  } catch (...) {
    // zs has no destructor, so its memory is released here before the error goes on.
    deflateEnd(&zs);
    throw;
  }
  deflateEnd(&zs);
}

void ZUnzip(const UnicodeString& sourceFile, const UnicodeString& destFile) {
  auto src = NewOwned<TFileStream>(sourceFile, static_cast<Word>(fmOpenRead | fmShareDenyWrite));
  auto dst = NewOwned<TFileStream>(destFile, fmCreate);
  z_stream zs{};
  int rc = inflateInit(&zs);
  if (rc != Z_OK) RaiseZlib("inflateInit", rc, zs);
  auto in = std::make_unique<Byte[]>(kChunk);
  auto out = std::make_unique<Byte[]>(kChunk);
  try {
    rc = Z_OK;
    while (rc != Z_STREAM_END) {
      const Int64 n = src->Read(in.get(), kChunk);
      // The loop ends only at the stream's own end mark, so running out of file before it means
      // truncation. Data after the mark is ignored.
      if (n == 0) throw EZipError(u"ZUnzip: compressed data is truncated");
      zs.next_in = in.get();
      zs.avail_in = static_cast<uInt>(n);
      // One input chunk can fill the output many times: if it expands to 200 KiB, three passes
      // write 64 KiB each and a fourth writes 8 KiB.
      do {
        zs.next_out = out.get();
        zs.avail_out = kChunk;
        rc = inflate(&zs, Z_NO_FLUSH);
        // Z_BUF_ERROR is normal when the previous pass ended exactly on a full buffer: nothing is
        // written, and the outer loop reads more input.
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) RaiseZlib("inflate", rc, zs);
        dst->WriteBuffer(out.get(), kChunk - zs.avail_out);
      } while (zs.avail_out == 0 && rc != Z_STREAM_END);
    }
  } catch (...) {
    inflateEnd(&zs);
    throw;
  }
  inflateEnd(&zs);
}

// ---- zip archives --------------------------------------------------------------------------------

std::vector<UnicodeString> ZipEntryNames(const UnicodeString& zipFile) {
  auto unzipper = NewOwned<TUnZipper64>();
  unzipper->SetFileName(zipFile);
  std::vector<UnicodeString> names;
  // Folder entries are included, with names as the directory gives them.
  for (const TZipEntryInfo& e : unzipper->GetEntries()) names.push_back(e.Name);
  return names;
}

IPtr<IHolder<TStringList>> ListFilesInZip(const UnicodeString& zipFile) {
  TOwned<TStringList> list = NewOwned<TStringList>();
  for (const UnicodeString& name : ZipEntryNames(zipFile)) list->Add(name);
  // list owns the object until release, so a raise while reading the archive frees it.
  return MakeHolder(list.release());
}

bool UnzipFile(const UnicodeString& zipFile, const UnicodeString& targetFolder) {
  auto unzipper = NewOwned<TUnZipper64>();
  unzipper->SetFileName(zipFile);
  UnicodeString out = targetFolder;
  if (out.empty() || out.back() != u'/') out += u'/';
  unzipper->SetOutputPath(out);
  // Opening the archive first means an unreadable one raises before the target folder is made.
  unzipper->Examine();
  // Every name is checked before the folder is made or anything is written.
  unzipper->UnZipAllFiles();
  // Failures arrive as exceptions; there is no false result.
  return true;
}

bool UnzipFileMember(const UnicodeString& zipFile, const UnicodeString& entryName,
                     const UnicodeString& targetFile) {
  auto unzipper = NewOwned<TUnZipper64>();
  unzipper->SetFileName(zipFile);
  unzipper->Examine();
  bool found = false;
  // The name is looked up before the file is created, so an unknown entry leaves an existing
  // targetFile as it was.
  for (const TZipEntryInfo& e : unzipper->GetEntries()) found = found || e.Name == entryName;
  if (!found) return false;
  try {
    // The stream lives inside the try block, so it is freed before the handler removes the file.
    auto out = NewOwned<TFileStream>(targetFile, fmCreate);
    unzipper->UnZipEntry(entryName, out.get());
  } catch (...) {
    fsys::Unlink(FileNameToOS(targetFile));
    throw;
  }
  return true;
}

}  // namespace zp
