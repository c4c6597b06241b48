// Compression routines: zlib streams between memory blocks and files, and zip archives (listing and
// extraction, Deflate64 entries included).
#pragma once

#include <vector>

#include "foundation/commands/command.h"
#include "foundation/formats/unzipper.h"
#include "foundation/objects/holders.h"
#include "foundation/objects/small_types.h"
#include "foundation/strings/string_list.h"

namespace zp {

enum TZipLevel : Byte { zlNone = 0, zlFastest = 1, zlDefault = 2, zlMaximum = 3 };

// How far UnzipRAM goes past the caller's capacity while it counts the needed length; a body that
// expands further is refused as corrupt.
constexpr Int64 UnzipRAMHardCap = Int64(256) * 1024 * 1024;

// Compresses source into a zlib stream in dest. Returns the compressed length, or -1 when it does not
// fit into destCapacity (dest's content is then undefined).
// progress (may be nullptr) receives the bytes of the source taken so far.
Int64 ZipRAM(const void* source, void* dest, Int64 sourceLength, Int64 destCapacity,
             TProgress* progress = nullptr, TZipLevel level = zlDefault);

// Decompresses the zlib stream in source into dest. Returns the decompressed length, or minus the
// decompressed length when it does not fit into destCapacity (dest's content is then undefined).
// A stream that expands past destCapacity + UnzipRAMHardCap raises EZipError.
Int64 UnzipRAM(const void* source, void* dest, Int64 sourceLength, Int64 destCapacity,
               TProgress* progress = nullptr);

// ZipRAM on a background thread at the default level. The caller keeps both blocks alive until
// EndZipRAM has returned. While it runs, the command's step counters give the source bytes taken.
class Tcmd_ZipRAM : public TCommand {
  ZP_CLASS(Tcmd_ZipRAM, TCommand)
 public:
  const void* Source = nullptr;
  void* Dest = nullptr;
  Int64 SourceLength = 0;
  Int64 DestCapacity = 0;
  // ZipRAM's result, read once the command has completed.
  std::atomic<NativeInt> Result{0};

  // A started command on the global background processor.
  static Tcmd_ZipRAM* BeginZipRAM(const void* source, void* dest, Int64 sourceLength, Int64 destCapacity);
  // Waits for the command without a time limit, frees it and returns ZipRAM's result. The command is
  // freed also when the wait raises (a zlib failure, or the shutdown of the application); the error
  // then continues to the caller.
  static NativeInt EndZipRAM(Tcmd_ZipRAM* cmd);

 protected:
  void DoExecute() override;
};

// Whole files into and out of zlib streams.
void ZZip(const UnicodeString& sourceFile, const UnicodeString& destFile);
void ZUnzip(const UnicodeString& sourceFile, const UnicodeString& destFile);

// The names of the entries of a zip archive, in directory order, without decompressing anything.
std::vector<UnicodeString> ZipEntryNames(const UnicodeString& zipFile);
IPtr<IHolder<TStringList>> ListFilesInZip(const UnicodeString& zipFile);

// Extracts every entry of the archive below targetFolder. Every name is checked before anything is
// written: an entry that would land outside the folder raises EStreamError
// "ZIP entry escapes extraction directory: <name>". Links are never created (an entry stored as a
// link is written as a plain file) and writes never pass through a link inside the folder.
bool UnzipFile(const UnicodeString& zipFile, const UnicodeString& targetFolder);

// Extracts only the entry named entryName (exactly as the archive's directory names it) into the file
// targetFile (created or replaced; its folder must exist): the rest of the archive is not decoded.
// False, and no file made, when the archive has no such entry; a damaged entry raises EZipError and
// removes the partial file.
bool UnzipFileMember(const UnicodeString& zipFile, const UnicodeString& entryName,
                     const UnicodeString& targetFile);

}  // namespace zp
