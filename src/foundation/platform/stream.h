// The class-library stream family that the system's own streams build on: TStream, THandleStream,
// TFileStream, TCustomMemoryStream, TMemoryStream and TBytesStream.
#pragma once

#include "foundation/base/exceptions.h"
#include "foundation/base/object.h"

namespace zp {

enum TSeekOrigin : Byte { soBeginning = 0, soCurrent = 1, soEnd = 2 };

// File open modes (access in the low bits, sharing in bits 4-6; fmCreate creates or truncates).
constexpr Word fmCreate = 0xFF00;
constexpr Word fmOpenRead = 0x0000;
constexpr Word fmOpenWrite = 0x0001;
constexpr Word fmOpenReadWrite = 0x0002;
constexpr Word fmShareCompat = 0x0000;
constexpr Word fmShareExclusive = 0x0010;
constexpr Word fmShareDenyWrite = 0x0020;
constexpr Word fmShareDenyRead = 0x0030;
constexpr Word fmShareDenyNone = 0x0040;

class TStream : public TObject {
  ZP_CLASS(TStream, TObject)
 public:
  // Reads up to count bytes; returns the number read (0 at the end).
  virtual Int64 Read(void* buffer, Int64 count) = 0;
  // Writes up to count bytes; returns the number written.
  virtual Int64 Write(const void* buffer, Int64 count) = 0;
  virtual Int64 Seek(Int64 offset, TSeekOrigin origin) = 0;
  virtual Int64 GetSize();
  virtual void SetSize(Int64 newSize);

  Int64 GetPosition() { return Seek(0, soCurrent); }
  void SetPosition(Int64 pos) { Seek(pos, soBeginning); }
  // Exactly count bytes or EReadError "Stream read error" / EWriteError "Stream write error".
  void ReadBuffer(void* buffer, Int64 count);
  void WriteBuffer(const void* buffer, Int64 count);
  // Copies count bytes from source's position (count 0: the whole source from its start).
  Int64 CopyFrom(TStream* source, Int64 count);
  TBytes ReadAllBytes();
};

class THandleStream : public TStream {
  ZP_CLASS(THandleStream, TStream)
 public:
  explicit THandleStream(int handle) : FHandle(handle) {}
  int GetHandle() const { return FHandle; }
  Int64 Read(void* buffer, Int64 count) override;
  Int64 Write(const void* buffer, Int64 count) override;
  Int64 Seek(Int64 offset, TSeekOrigin origin) override;
  void SetSize(Int64 newSize) override;

 protected:
  THandleStream() = default;
  int FHandle = -1;
};

class TFileStream : public THandleStream {
  ZP_CLASS(TFileStream, THandleStream)
 public:
  // Raises EFCreateError "Cannot create file "<name>". <reason>" or EFOpenError "Cannot open file
  // "<name>". <reason>".
  TFileStream(const UnicodeString& fileName, Word mode, LongWord rights = 0644);
  ~TFileStream() override;
  const UnicodeString& GetFileName() const { return FFileName; }

 protected:
  TFileStream() = default;
  UnicodeString FFileName;
};

class TCustomMemoryStream : public TStream {
  ZP_CLASS(TCustomMemoryStream, TStream)
 public:
  Int64 Read(void* buffer, Int64 count) override;
  Int64 Seek(Int64 offset, TSeekOrigin origin) override;
  Int64 GetSize() override { return FSize; }
  Byte* GetMemory() const { return FMemory; }
  void SaveToStream(TStream* stream);
  void SaveToFile(const UnicodeString& fileName);

 protected:
  void SetPointer(Byte* p, Int64 size) {
    FMemory = p;
    FSize = size;
  }
  Byte* FMemory = nullptr;
  Int64 FSize = 0;
  Int64 FPosition = 0;
};

class TMemoryStream : public TCustomMemoryStream {
  ZP_CLASS(TMemoryStream, TCustomMemoryStream)
 public:
  ~TMemoryStream() override;
  Int64 Write(const void* buffer, Int64 count) override;
  void SetSize(Int64 newSize) override;
  void Clear();
  void LoadFromStream(TStream* stream);
  void LoadFromFile(const UnicodeString& fileName);
  Int64 GetCapacity() const { return FCapacity; }
  void SetCapacity(Int64 capacity);

 private:
  Int64 FCapacity = 0;
};

class TBytesStream : public TMemoryStream {
  ZP_CLASS(TBytesStream, TMemoryStream)
 public:
  TBytesStream() = default;
  explicit TBytesStream(const TBytes& bytes);
  TBytes GetBytes() const;
};

// The file name as the OS takes it (UTF-8).
std::string FileNameToOS(UnicodeStringView fileName);

}  // namespace zp
