// The zip archive reader: TUnZipper reads an archive's directory and extracts every entry below an
// output folder, handing each entry's bytes to a decompressor chosen by compression method
// (CreateDecompressor). libzip reads the container and decodes stored and Deflate entries itself;
// TUnZipper64 adds Deflate64 (method 9), which libzip cannot decode, through our own decoder.
#pragma once

#include <memory>
#include <vector>

#include "foundation/formats/deflate64.h"

namespace zp {

// One entry of the archive's directory.
struct TZipEntryInfo {
  Int64 Index = 0;
  // The stored name, decoded from UTF-8.
  UnicodeString Name;
  Word Method = 0;
  // The entry's CRC-32 and uncompressed size; checked only when the directory gives them.
  bool HasCRC = false;
  LongWord CRC32 = 0;
  bool HasSize = false;
  Int64 Size = 0;
};

// Moves one entry's bytes from the archive to the output, keeping the CRC-32 of the output and the count
// of bytes written. The base copies: the archive reader hands it bytes it has decoded already.
class TDeCompressor : public TObject {
  ZP_CLASS(TDeCompressor, TObject)
 public:
  TDeCompressor() = default;
  TDeCompressor(TStream* inStream, TStream* outStream, Int64 bufferSize)
      : FInStream(inStream), FOutStream(outStream), FBufferSize(bufferSize > 0 ? bufferSize : 65536) {}

  virtual void Decompress();

  TStream* GetInStream() const { return FInStream; }
  TStream* GetOutStream() const { return FOutStream; }
  Int64 GetBufferSize() const { return FBufferSize; }
  LongWord GetCrc32() const { return FCrc32; }
  Int64 GetBytesOut() const { return FBytesOut; }

 protected:
  TStream* FInStream = nullptr;
  TStream* FOutStream = nullptr;
  Int64 FBufferSize = 65536;
  LongWord FCrc32 = 0;
  Int64 FBytesOut = 0;
};

// Decodes a Deflate64 entry from its raw (still compressed) bytes.
class TDeflate64Decompressor : public TDeCompressor {
  ZP_CLASS(TDeflate64Decompressor, TDeCompressor)
 public:
  using TDeCompressor::TDeCompressor;
  // Runs InflateRaw in Deflate64 mode; the CRC-32 and byte count are those of the decoded bytes.
  void Decompress() override;
  // The zip compression method this decompressor serves.
  static Word ZipID() { return 9; }
};

class TUnZipper : public TObject {
  ZP_CLASS(TUnZipper, TObject)
 public:
  TUnZipper();
  ~TUnZipper() override;

  void SetFileName(const UnicodeString& fileName);
  UnicodeString GetFileName() const { return FFileName; }
  // The folder the entries are extracted below (a trailing separator is allowed).
  void SetOutputPath(const UnicodeString& path);
  UnicodeString GetOutputPath() const { return FOutputPath; }
  Int64 GetBufferSize() const { return FBufferSize; }
  void SetBufferSize(Int64 n) { FBufferSize = n; }

  // Opens the archive and reads its directory (EZipError when it cannot).
  void Examine();
  // The directory in archive order (reads it first when needed).
  const std::vector<TZipEntryInfo>& GetEntries();

  // Extracts every entry below the output path. Every name is checked before anything is written: an
  // entry that would land outside the folder raises EStreamError "ZIP entry escapes extraction
  // directory: <name>". Links are never created (an entry stored as a link is written as a plain file)
  // and writes never pass through a link inside the folder. A CRC or size that does not match the
  // directory raises EZipError.
  void UnZipAllFiles();
  // Decodes only the entry named entryName (exactly as the directory names it) into output; nothing
  // else of the archive is read. False when the archive has no such entry. A CRC or size that does not
  // match the directory raises EZipError.
  bool UnZipEntry(const UnicodeString& entryName, TStream* output);

  // The decompressor for one entry. zipStream gives the entry's bytes: decoded for the methods libzip
  // decodes, raw otherwise. The base serves libzip's methods and raises EZipError for any other.
  // The caller owns the result.
  virtual TDeCompressor* CreateDecompressor(const TZipEntryInfo& entry, Word method, TStream* zipStream,
                                            TStream* outStream);

 protected:
  // True for the methods libzip decodes itself.
  static bool ReaderDecodes(Word method);

 private:
  // Decodes one entry of the open archive into output, checking its CRC and size.
  void DecodeEntry(const TZipEntryInfo& e, TStream* output);

  struct TArchive;
  std::unique_ptr<TArchive> FArchive;
  UnicodeString FFileName;
  UnicodeString FOutputPath;
  Int64 FBufferSize = 65536;
  std::vector<TZipEntryInfo> FEntries;
  bool FExamined = false;
};

// The reader used for every archive of the system: Deflate64 entries decode through our own decoder.
class TUnZipper64 : public TUnZipper {
  ZP_CLASS(TUnZipper64, TUnZipper)
 public:
  TDeCompressor* CreateDecompressor(const TZipEntryInfo& entry, Word method, TStream* zipStream,
                                    TStream* outStream) override;
};

}  // namespace zp
