/*
 * Holds an index file's pairs in one vector between opening and closing. Open loads them from disk
 * and OpenNew starts with none; Add then changes memory only and sets the dirty flag. Close is the
 * single place that writes, so additions last only if it runs with commit before the object is
 * reopened or detached.
 */
#include "data/rowset/se_index_file.h"

#include <bit>
#include <string>
#include <string_view>

#include "foundation/base/sysutils.h"
#include "foundation/platform/atomic_file.h"
#include "foundation/platform/paths.h"
#include "foundation/platform/stream.h"

namespace zp {

namespace {

// Going from the highest byte down makes the result independent of the host's byte order: bytes 01
// 02 and six zeros give 2 * 256 + 1 = 513.
Int64 ReadLE64(const Byte* p) {
  UInt64 v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return static_cast<Int64>(v);
}

// Called only in the branch of Close that a little-endian build discards, hence maybe_unused.
[[maybe_unused]] void PutLE64(std::string& out, Int64 value) {
  auto v = static_cast<UInt64>(value);
  for (int i = 0; i < 8; ++i) {
    out.push_back(static_cast<char>(v & 0xFF));
    v >>= 8;
  }
}

}  // namespace

UnicodeString TSEIndexFile::NameFor(UnicodeStringView tableFile, UnicodeStringView fieldName) {
  return UnicodeString(tableFile) + u"." + LowerCase(fieldName) + u".idx";
}

void TSEIndexFile::Open(const UnicodeString& fileName, bool writable) {
  Close(false);
  if (!FileExistsEx(fileName)) TOwned<TFileStream>(New<TFileStream>(fileName, fmCreate));
  TBytes bytes;
  {
    TOwned<TFileStream> fs(New<TFileStream>(fileName, static_cast<Word>(fmOpenRead | fmShareDenyNone)));
    bytes = fs->ReadAllBytes();
  }
  // The division drops an incomplete pair at the end: 40 bytes give two pairs and the last 8 are
  // ignored.
  FPairs.resize(bytes.size() / sizeof(TIndexPair));
  for (size_t i = 0; i < FPairs.size(); ++i) {
    const Byte* p = bytes.data() + i * sizeof(TIndexPair);
    FPairs[i] = {ReadLE64(p), ReadLE64(p + 8)};
  }
  // Set only after the read has succeeded, so an exception above leaves the object closed.
  FFileName = fileName;
  FOpen = true;
  FWritable = writable;
  FDirty = false;
}

void TSEIndexFile::OpenNew(const UnicodeString& fileName) {
  Close(false);
  FFileName = fileName;
  FOpen = true;
  FWritable = true;
  // Dirty from the start, so that a commit without a single Add still replaces the old file with
  // an empty one.
  FDirty = true;
}

void TSEIndexFile::Close(bool commit) {
  if (FOpen && FWritable && FDirty && commit) {
    if constexpr (std::endian::native == std::endian::little) {
      // The pairs in memory are the file's bytes: written without a copy.
      WriteFileAtomic(FFileName, std::string_view(reinterpret_cast<const char*>(FPairs.data()),
                                                  FPairs.size() * sizeof(TIndexPair)));
    } else {
      std::string bytes;
      bytes.reserve(FPairs.size() * sizeof(TIndexPair));
      for (const auto& p : FPairs) {
        PutLE64(bytes, p.Key);
        PutLE64(bytes, p.Position);
      }
      WriteFileAtomic(FFileName, bytes);
    }
  }
  // Not reached when the write throws: the pairs and flags then stay as they were, and Close can
  // be called again.
  FPairs.clear();
  FOpen = false;
  FWritable = false;
  FDirty = false;
}

TIndexPair TSEIndexFile::GetItem(Int64 index) const {
  if (index < 0 || index >= GetCount())
    throw EListError(u"List index out of bounds (" + IntToStr(index) + u")");
  return FPairs[static_cast<size_t>(index)];
}

Int64 TSEIndexFile::AddrOf(Int64 key) const {
  for (const auto& p : FPairs)
    if (p.Key == key) return p.Position;
  return -1;
}

void TSEIndexFile::Add(const TIndexPair& pair) {
  if (!FOpen || !FWritable) throw ECritical(u"index file " + FFileName + u" is not open for writing");
  FPairs.push_back(pair);
  FDirty = true;
}

void TSEIndexFile::Reserve(Int64 count) {
  // A negative count must not reach the cast, which would turn it into a huge size.
  if (count > 0) FPairs.reserve(FPairs.size() + static_cast<size_t>(count));
}

void TSEIndexFile::Detach() {
  // Uncommitted pairs are dropped here, and an exception must not keep the base Detach from
  // running.
  try {
    Close(false);
  } catch (...) {
  }
  TBetterObject::Detach();
}

}  // namespace zp
