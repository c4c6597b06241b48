// TFileInformation, the record of one file or folder; the file checksum record; the transfer block
// record; and the single-file functions (date, size, hard delete, waiting for a file, relative names).
#pragma once

#include "foundation/objects/better_object.h"
#include "foundation/base/exceptions.h"

namespace zp {

enum TFileAttribute : Byte {
  faReadOnly,
  faHidden,
  faSystem,
  faDirectory,
  faArchive,
  faDevice,
  faNormal,
  faTemporary,
  faSparseFile,
  faReparsePoint,
  faCompressed,
  faOffline,
  faNotContentIndexed,
  faEncrypted,
  faSymLink
};

// A set of TFileAttribute in 16 bits.
struct TFileAttributes {
  Word Bits = 0;
  bool Contains(TFileAttribute a) const { return (Bits >> a) & 1; }
  void Include(TFileAttribute a) { Bits = static_cast<Word>(Bits | (1u << a)); }
  void Exclude(TFileAttribute a) { Bits = static_cast<Word>(Bits & ~(1u << a)); }
  void Clear() { Bits = 0; }
  bool operator==(const TFileAttributes& o) const { return Bits == o.Bits; }
  // The members mapped from an attribute word, and back.
  static TFileAttributes FromWord(LongInt word);
  LongInt ToWord() const;
};

class TFileInformation : public TObject {
  ZP_CLASS(TFileInformation, TObject)
 public:
  TFileInformation() = default;
  static TFileInformation* CopyCreate(const TFileInformation& source);

  bool IsFolder = false;
  LongInt ExtraValue = 0;
  Int64 Size = 0;
  UnicodeString FullName;
  TDateTime DateUTC = 0;
  TFileAttributes Attributes;
  bool AttributesValid = false;

  const UnicodeString& GetFullName() const { return FullName; }
  void SetFullName(const UnicodeString& name) { FullName = name; }
  UnicodeString GetName() const;
  void SetName(const UnicodeString& name);
  UnicodeString GetPath() const;
  void SetPath(const UnicodeString& path);
  UnicodeString GetExtension() const;
  void SetExtension(const UnicodeString& ext);
  UnicodeString GetNamePart() const;
  void SetNamePart(const UnicodeString& part);
  Int64 GetSize() const { return Size; }
  void SetSize(Int64 size) { Size = size; }
  // Modification time in local time (GetDateUTC in the machine's zone), and setting it from a local
  // time (stored as UTC).
  TDateTime GetDate() const;
  void SetDate(TDateTime local);
  // Modification time in UTC: the stored one, else read from the file; 0 for a missing file.
  TDateTime GetDateUTC() const;
  void SetDateUTC(TDateTime utc) { DateUTC = utc; }
  TFileAttributes GetAttributes();
  void SetAtributes(TFileAttributes set);
  void Invalidate() { AttributesValid = false; }
  void Refresh();
  void LoadFromFile(const UnicodeString& name);
  bool IsCompressed() const { return false; }
  UnicodeString GetTypeDescription() const { return u"Not implemented"; }
};

#pragma pack(push, 1)
struct TAdvancedFileChecksum {
  Byte ByteSum = 0;
  Byte ByteXor = 0;
  Int64 ByteCount = 0;
  void Init() { *this = TAdvancedFileChecksum(); }
  void Calculate(const UnicodeString& fileName);
  bool operator==(const TAdvancedFileChecksum& o) const {
    return ByteSum == o.ByteSum && ByteXor == o.ByteXor && ByteCount == o.ByteCount;
  }
  bool operator!=(const TAdvancedFileChecksum& o) const { return !(*this == o); }
};
#pragma pack(pop)
static_assert(sizeof(TAdvancedFileChecksum) == 10);

TAdvancedFileChecksum GetFileChecksum(const UnicodeString& fileName);

class TFileTransferReferenceObj : public TBetterObject {
  ZP_CLASS(TFileTransferReferenceObj, TBetterObject)
 public:
  ~TFileTransferReferenceObj() override { FreeBuffer(); }
  void* Buffer = nullptr;
  Int64 Length = 0;
  UnicodeString FileName;
  TDateTime FileDate = 0;
  Int64 StartBlock = 0;
  bool ContainsData = false;
  bool EOF_ = false;
  LongInt Handle = 0;
  void FreeBuffer();
  TDateTime GetFileDate() const { return FileDate; }
  void SetFileDate(TDateTime d) { FileDate = d; }
  TDateTime GetFileDateLocal() const { return FileDate; }
  void SetFileDateLocal(TDateTime d) { FileDate = d; }
};

namespace dirfile {
// 0 when the file does not exist or anything fails.
TDateTime GetFileDate(const UnicodeString& name);
// 0 when the file does not exist or anything fails.
Int64 GetFileSize(const UnicodeString& name);
}  // namespace dirfile

// Deletes a file, retrying every second until it is gone or timeoutMs (0: no limit) has passed.
bool DeleteFileTryHard(const UnicodeString& name, Int64 timeoutMs, bool raiseOnFailure);
// Tests up to tries times (0: until it appears), sleeping sleepMs between tests.
bool WaitForFileToExist(const UnicodeString& name, Int64 sleepMs, Int64 tries);
// The file name without the folder, which must be its prefix (letter case ignored); raises ECritical
// "<file> is not a relative file name to <folder>" otherwise.
UnicodeString FullFileNameToRelative(const UnicodeString& sRelativeFolder,
                                     const UnicodeString& sFullFileName);

}  // namespace zp
