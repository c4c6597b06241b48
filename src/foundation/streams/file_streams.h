// The file streams that every buffered stream of the system builds on: TBetterFileStream (open or create
// by name with clear failure texts), TFileStreamWithVirtualConstructors (opened through a class
// reference), TSharedFileStream (a lock for callers that share one open stream), TScalableFileStream and
// TExternalMemoryStream.
#pragma once

#include "foundation/platform/stream.h"
#include "foundation/platform/critical_section.h"

namespace zp {

// Default permission bits of a created file: octal 664.
constexpr LongWord DefaultFileRights = 436;

class TBetterFileStream : public THandleStream {
  ZP_CLASS(TBetterFileStream, THandleStream)
 public:
  // Create mode (high byte 0xFF) creates or truncates the file with the given rights; any other mode opens
  // it with the access in bits 0-1. Failures raise EFCreateError "Cannot create file "<abs>". <reason>" or
  // EFOpenError "Cannot open file "<abs>". <reason>".
  TBetterFileStream(const UnicodeString& fileName, Word mode, LongWord rights = DefaultFileRights,
                    LongWord flags = 0);
  ~TBetterFileStream() override;

  const UnicodeString& GetFileName() const { return FFileName; }
  bool EOF_() { return GetPosition() >= GetSize(); }
  // Closes the handle; nothing is opened again.
  void ReOpen();

 protected:
  TBetterFileStream() = default;
  void OpenHandle(const UnicodeString& fileName, Word mode, LongWord rights);
  UnicodeString FFileName;
};

class TFileStreamWithVirtualConstructors : public TBetterFileStream {
  ZP_CLASS(TFileStreamWithVirtualConstructors, TBetterFileStream)
 public:
  TFileStreamWithVirtualConstructors(const UnicodeString& fileName, Word mode,
                                     LongWord rights = DefaultFileRights, LongWord flags = 0)
      : TBetterFileStream(fileName, mode, rights, flags), FMode(mode) {}
  LongWord GetMode() const { return FMode; }

 protected:
  TFileStreamWithVirtualConstructors() = default;
  LongWord FMode = 0;
};

// A class reference to a file stream class: Create(fileName, mode) makes an object of the referenced
// class (its Init runs before it is handed out).
struct TFileStreamClass {
  using TMaker = TFileStreamWithVirtualConstructors* (*)(const UnicodeString&, Word, LongWord, LongWord);
  TMaker Maker = nullptr;
  const TClass* Class = nullptr;

  TFileStreamWithVirtualConstructors* Create(const UnicodeString& fileName, Word mode,
                                             LongWord rights = DefaultFileRights, LongWord flags = 0) const {
    return Maker(fileName, mode, rights, flags);
  }
  template <class T>
  static TFileStreamClass Of() {
    return TFileStreamClass{
        [](const UnicodeString& n, Word m, LongWord r, LongWord f) -> TFileStreamWithVirtualConstructors* {
          return New<T>(n, m, r, f);
        },
        &T::StaticClass()};
  }
};

class TMoreBetterFileStream : public TFileStreamWithVirtualConstructors {
  ZP_CLASS(TMoreBetterFileStream, TFileStreamWithVirtualConstructors)
 public:
  using TFileStreamWithVirtualConstructors::TFileStreamWithVirtualConstructors;
};

class TScalableFileStream : public TFileStreamWithVirtualConstructors {
  ZP_CLASS(TScalableFileStream, TFileStreamWithVirtualConstructors)
 public:
  using TFileStreamWithVirtualConstructors::TFileStreamWithVirtualConstructors;
  Int64 GroupSize = 0;
  Int64 GetGroupMask() const { return GroupSize - 1; }
  void NotifySizeChangedExternally(Int64) {}
  void NotifySizeChangingExternally(Int64) {}
};

// A file stream with one re-entrant lock for callers that share it between threads. The stream's own
// Read, Write and Seek do not take the lock.
class TSharedFileStream : public TFileStreamWithVirtualConstructors {
  ZP_CLASS(TSharedFileStream, TFileStreamWithVirtualConstructors)
 public:
  using TFileStreamWithVirtualConstructors::TFileStreamWithVirtualConstructors;
  ~TSharedFileStream() override;
  void Init() override;
  void Lock() { ECS(FLock); }
  void Unlock() { LCS(FLock); }

 protected:
  TSharedFileStream() = default;
  TCLXCriticalSection FLock;
};

// A memory stream over memory that the caller owns and frees.
class TExternalMemoryStream : public TMemoryStream {
  ZP_CLASS(TExternalMemoryStream, TMemoryStream)
 public:
  ~TExternalMemoryStream() override;
  void SetExternalPointer(void* p, Int64 size);
  // The memory is fixed: writes stop at its end and the size cannot change.
  Int64 Write(const void* buffer, Int64 count) override;
  void SetSize(Int64 newSize) override;
};

// The absolute form of a file name (for failure texts).
UnicodeString ExpandFileNameForMessage(const UnicodeString& fileName);

}  // namespace zp
