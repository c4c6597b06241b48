// Line access to text files too large for a string list: a line index (the byte offset of every line
// start) over the multi-buffer file stream. Text is UTF-8; a line feed ends a line and carriage returns
// are dropped from lines.
#pragma once

#include <functional>
#include <vector>

#include "foundation/objects/holders.h"
#include "foundation/streams/multi_buffer_stream.h"
#include "foundation/strings/string_list.h"

namespace zp {

// proc(line number, line, offset of its line feed, stream size)
using TLineProc = std::function<void(Int64, const UnicodeString&, Int64, Int64)>;

class TMemoryStringStream : public TMultiBufferMemoryFileStream {
  ZP_CLASS(TMemoryStringStream, TMultiBufferMemoryFileStream)
 public:
  TMemoryStringStream(const UnicodeString& fileName, Word mode, LongWord rights = DefaultFileRights,
                      LongWord flags = 0);

  void Add(const UnicodeString& line);
  void BuildIndex();
  Int64 GetLineCount();
  UnicodeString GetLine(Int64 index);
  bool IndexBuilt() const { return FIndexBuilt; }
  // Builds the index while handing every line that ends with a line feed to proc. The command running on
  // the calling thread shows "Loading..." and the offset reached (at every line feed on a 16 KiB mark).
  void Iterate(const TLineProc& proc);
  Int64 SlowLineCount();
  TStringList* ToStringList();
  IPtr<IHolder<TStringList>> ToStringListH();
  [[noreturn]] void SetLine(Int64 index, const UnicodeString& line);
  void LoadFromFile(const UnicodeString&) {}
  void SaveToFile(const UnicodeString&) {}
  const std::vector<Int64>& LineIndex() const { return FIndex; }

 protected:
  bool FIndexBuilt = false;
  std::vector<Int64> FIndex;
};

// The same idea with the index saved beside the text file (name + ".index", bare little-endian 64-bit
// offsets). On this platform it only reads an index that already exists.
class TMBMemoryStringStream : public TMultiBufferMemoryFileStream {
  ZP_CLASS(TMBMemoryStringStream, TMultiBufferMemoryFileStream)
 public:
  TMBMemoryStringStream(const UnicodeString& fileName, Word mode, LongWord rights = DefaultFileRights,
                        LongWord flags = 0);

  void Add(const UnicodeString& line);
  LongInt GetLineCount();
  bool IndexBuilt() const { return FIndexBuilt; }
  bool LoadIndex();
  void SaveIndex();
  bool BuildAndSaveIndex(bool force);
  [[noreturn]] void BuildIndex();
  [[noreturn]] UnicodeString GetLine(LongInt index);
  [[noreturn]] Int64 SlowLineCount();
  [[noreturn]] void SetLine(LongInt index, const UnicodeString& line);
  void LoadFromFile(const UnicodeString&) {}
  void SaveToFile(const UnicodeString&) {}
  const std::vector<Int64>& LineIndex() const { return FIndex; }

 protected:
  bool FIndexBuilt = false;
  std::vector<Int64> FIndex;
};

class TBinarySearchOptimizedMemoryStringStream : public TMBMemoryStringStream {
  ZP_CLASS(TBinarySearchOptimizedMemoryStringStream, TMBMemoryStringStream)
 public:
  using TMBMemoryStringStream::TMBMemoryStringStream;
  void Init() override;
};

// Opens a text file for line access (read, deny write); the caller owns the stream.
TMemoryStringStream* LoadLargeTextFile(const UnicodeString& fileName);
IPtr<IHolder<TMemoryStringStream>> LoadLargeTextFileH(const UnicodeString& fileName);

}  // namespace zp
