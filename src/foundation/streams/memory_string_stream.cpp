/*
 * Gives line access to large text through a vector of byte offsets: the start of each line plus a
 * closing entry, so line k spans FIndex[k] up to FIndex[k + 1] and the line count is one less than
 * the entry count. In TMemoryStringStream the first GetLineCount or GetLine scans the file to fill
 * it, Iterate fills it while handing lines out, and Add extends it. TMBMemoryStringStream keeps
 * the same vector in a second file. Scans and line reads move the shared stream position, so
 * callers cannot rely on it across these calls.
 */
#include "foundation/streams/memory_string_stream.h"

#include <cstring>

#include "foundation/threads/work_reporter.h"
#include "foundation/streams/stream_routines.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/base/log.h"
#include "foundation/base/tick_count.h"
#include "foundation/platform/file_system.h"

namespace zp {

namespace {

// Over the stream's 32 default segments this gives 50000000 / 32 = 1562500 bytes each, above its
// default prefetch threshold of 250000, so scans can read ahead in the background.
constexpr LongInt kScanBufferSize = 50000000;

// Removes CR and LF anywhere in the text, not just at its end. GetLine depends on this, because it
// passes the line ending along.
UnicodeString DecodeLine(const std::string& bytes) {
  UnicodeString s = UTF8ToString(bytes);
  s.erase(std::remove_if(s.begin(), s.end(), [](char16_t c) { return c == u'\r' || c == u'\n'; }), s.end());
  return s;
}

// Restores the buffer size when a scan ends, also by an exception.
class TScanBuffer {
 public:
  explicit TScanBuffer(TMultiBufferMemoryFileStream* s) : FStream(s), FSaved(s->GetBufferSize()) {
    s->SetBufferSize(kScanBufferSize);
  }
  // SetBufferSize writes cached segments back and may throw. An exception leaving a destructor
  // would end the program, so it is logged instead.
  ~TScanBuffer() {
    try {
      FStream->SetBufferSize(FSaved);
    } catch (const std::exception& e) {
      Log(FStream, u"Could not restore the buffer size: " + ExceptionText(e));
    }
  }

 private:
  TMultiBufferMemoryFileStream* FStream;
  LongInt FSaved;
};

// Calls visit(offset) for every line feed of the stream, reading from position 0 in blocks.
template <class Visit>
void ForEachLineFeed(TStream* s, Visit visit) {
  s->Seek(0, soBeginning);
  Byte buf[65536];
  Int64 base = 0;
  // visit must not move the stream, since each Read goes on from the shared position. In UTF-8 the
  // byte 10 occurs only as a line feed, so raw bytes can be searched.
  for (;;) {
    const Int64 n = s->Read(buf, sizeof buf);
    if (n <= 0) break;
    for (Int64 i = 0; i < n; ++i)
      if (buf[i] == 10) visit(base + i);
    base += n;
  }
}

void AppendLine(TMultiBufferMemoryFileStream* s, std::vector<Int64>& index, const UnicodeString& line,
                const char* ending) {
  const Int64 end = s->Seek(0, soEnd);
  // The old closing entry becomes the start of the new line: [0] plus "ab\n" gives [0, 3]. If the
  // index is not built yet, the entry pushed below does not matter, as BuildIndex replaces the
  // whole vector.
  if (!index.empty()) index.back() = end;
  const std::string bytes = StringToUTF8(line) + ending;
  Stream_GuaranteeWrite(s, bytes.data(), static_cast<Int64>(bytes.size()));
  index.push_back(s->GetPosition());
}

}  // namespace

TMemoryStringStream::TMemoryStringStream(const UnicodeString& fileName, Word mode, LongWord rights,
                                         LongWord flags)
    : TMultiBufferMemoryFileStream(fileName, mode, rights, flags) {
  // In this mode the stream starts as indexed with the single entry 0, meaning no lines, so Add
  // can extend the index without a scan.
  if (mode == 0xFF00) {
    FIndexBuilt = true;
    FIndex.assign(1, 0);
  }
}

void TMemoryStringStream::Add(const UnicodeString& line) {
  AppendLine(this, FIndex, line, "\n");
}

// Scans twice: SlowLineCount sizes the vector, then the offsets are collected. They go into a
// local vector, so a failed read leaves FIndex as it was.
void TMemoryStringStream::BuildIndex() {
  TScanBuffer scan(this);
  std::vector<Int64> index;
  index.reserve(static_cast<size_t>(SlowLineCount() + 2));
  index.push_back(0);
  ForEachLineFeed(this, [&](Int64 i) { index.push_back(i + 1); });
  const Int64 size = GetSize();
  // A last line without a line feed is closed here: "ab\ncd" gives [0, 3, 5], two lines, while
  // "ab\n" stays at [0, 3].
  if (index.back() < size) index.push_back(size);
  FIndex = std::move(index);
  FIndexBuilt = true;
}

Int64 TMemoryStringStream::GetLineCount() {
  if (!FIndexBuilt) BuildIndex();
  return static_cast<Int64>(FIndex.size()) - 1;
}

UnicodeString TMemoryStringStream::GetLine(Int64 index) {
  if (!FIndexBuilt) BuildIndex();
  if (index < 0 || index + 1 >= static_cast<Int64>(FIndex.size()))
    throw EListError(u"Line index out of bounds (" + IntToStr(index) + u")");
  const Int64 start = FIndex[static_cast<size_t>(index)];
  const Int64 len = FIndex[static_cast<size_t>(index + 1)] - start;
  std::string bytes(static_cast<size_t>(len), '\0');
  Seek(start, soBeginning);
  if (len > 0) Stream_GuaranteeRead(this, bytes.data(), len, true);
  return DecodeLine(bytes);
}

void TMemoryStringStream::Iterate(const TLineProc& proc) {
  TScanBuffer scan(this);
  // Whatever runs this thread (a command) shows the scan; the end is reported when the scan ends, also
  // by an exception.
  IWorkReporter* const reporter = ThreadWorkReporter();
  // Declared after the scan object and so destroyed before it: the end is reported before the
  // buffer size is restored.
  struct TEndReport {
    IWorkReporter* r;
    ~TEndReport() {
      if (r) r->ReportEnd();
    }
  } endReport{reporter};
  FIndex.assign(1, 0);
  const Int64 started = GetTicker();
  if (reporter) reporter->ReportStatus(u"Loading...");
  const Int64 size = GetSize();
  Int64 lineNo = 0;
  // Line feeds are collected per block, then each line is read and handed out.
  std::vector<Int64> feeds;
  // The offsets are gathered before the first line is read, because reading a line moves the
  // position that ForEachLineFeed goes on from.
  ForEachLineFeed(this, [&](Int64 i) { feeds.push_back(i); });
  for (Int64 i : feeds) {
    if (i % 16384 == 0) {
      if (reporter) reporter->ReportProgress(i, size);
      // At offset 0 nothing has been read yet: no rate to estimate from.
      if (i > 0) {
        // Elapsed time divided by this projects the whole duration, not the rest: 2000 elapsed at
        // one quarter gives 8000, logged as 8.
        const double fraction = static_cast<double>(i) / static_cast<double>(size);
        Log(this,
            u"reading reactive " + IntToStr(lineNo) + u" " + IntToStr(Round(fraction * 100)) + u"% etc:" +
                IntToStr(Round(static_cast<double>(GetTimeSince(started)) / fraction / 1000.0)) + u" secs");
      }
    }
    const Int64 start = FIndex.back();
    FIndex.push_back(i + 1);
    std::string bytes(static_cast<size_t>(i - start), '\0');
    Seek(start, soBeginning);
    if (!bytes.empty()) Stream_GuaranteeRead(this, bytes.data(), static_cast<Int64>(bytes.size()), true);
    if (proc) proc(lineNo, DecodeLine(bytes), i, size);
    if (reporter) reporter->ReportStepDone();
    ++lineNo;
  }
  // An unterminated last line enters the index here without having been handed to proc.
  if (FIndex.back() < size) FIndex.push_back(size);
  FIndexBuilt = true;
}

// Counts line feeds, so "ab\ncd" gives 1 where GetLineCount gives 2.
Int64 TMemoryStringStream::SlowLineCount() {
  Int64 n = 0;
  ForEachLineFeed(this, [&](Int64) { ++n; });
  return n;
}

TStringList* TMemoryStringStream::ToStringList() {
  auto* sl = New<TStringList>();
  try {
    const Int64 n = GetLineCount();
    for (Int64 i = 0; i < n; ++i) sl->Add(GetLine(i));
  } catch (...) {
    sl->Free();
    throw;
  }
  return sl;
}

IPtr<IHolder<TStringList>> TMemoryStringStream::ToStringListH() {
  return MakeHolder(ToStringList());
}

void TMemoryStringStream::SetLine(Int64, const UnicodeString&) {
  throw Exception(u"unimplemented");
}

TMBMemoryStringStream::TMBMemoryStringStream(const UnicodeString& fileName, Word mode, LongWord rights,
                                             LongWord flags)
    : TMultiBufferMemoryFileStream(fileName, mode, rights, flags) {
  if (mode == 0xFF00) {
    FIndexBuilt = true;
    FIndex.assign(1, 0);
  }
}

void TMBMemoryStringStream::Add(const UnicodeString& line) {
  AppendLine(this, FIndex, line, "\r\n");
}

// Needs an index from LoadIndex or the constructor; otherwise BuildIndex throws.
LongInt TMBMemoryStringStream::GetLineCount() {
  if (!FIndexBuilt) BuildIndex();
  return static_cast<LongInt>(FIndex.size()) - 1;
}

void TMBMemoryStringStream::BuildIndex() {
  throw ECritical(u"not supported on this platform");
}
UnicodeString TMBMemoryStringStream::GetLine(LongInt) {
  throw ECritical(u"not supported on this platform");
}
Int64 TMBMemoryStringStream::SlowLineCount() {
  throw ECritical(u"not supported on this platform");
}
void TMBMemoryStringStream::SetLine(LongInt, const UnicodeString&) {
  throw Exception(u"unimplemented");
}

bool TMBMemoryStringStream::LoadIndex() {
  const UnicodeString indexName = FFileName + u".index";
  fsys::TFileStatus text, idx;
  if (!fsys::Stat(StringToUTF8(indexName), idx)) return false;
  if (!fsys::Stat(StringToUTF8(FFileName), text)) return false;
  const auto older = [](const fsys::TFileStatus& a, const fsys::TFileStatus& b) {
    return a.Modified.Seconds < b.Modified.Seconds ||
           (a.Modified.Seconds == b.Modified.Seconds && a.Modified.Nanoseconds < b.Modified.Nanoseconds);
  };
  // Equal time stamps are accepted as fresh.
  if (older(idx, text)) return false;  // stale
  TOwned<TMultiBufferMemoryFileStream> s(
      New<TMultiBufferMemoryFileStream>(indexName, static_cast<Word>(fmOpenRead | fmShareDenyNone)));
  // A tail shorter than 8 bytes is ignored: 20 bytes give 2 entries.
  std::vector<Int64> index(static_cast<size_t>(s->GetSize() / 8));
  std::vector<Byte> raw(index.size() * 8);
  if (!raw.empty()) Stream_GuaranteeRead(s.get(), raw.data(), static_cast<Int64>(raw.size()), true);
  for (size_t k = 0; k < index.size(); ++k) {
    UInt64 v = 0;
    for (int b = 7; b >= 0; --b) v = (v << 8) | raw[k * 8 + static_cast<size_t>(b)];
    index[k] = static_cast<Int64>(v);
  }
  s->Close();
  // Replaced after the read and Close have succeeded, so an exception leaves the previous index in
  // place.
  FIndex = std::move(index);
  FIndexBuilt = true;
  return true;
}

void TMBMemoryStringStream::SaveIndex() {
  // The text's own bytes go first, so that the index is never older than the text it describes.
  Flush();
  TOwned<TMultiBufferMemoryFileStream> s(New<TMultiBufferMemoryFileStream>(FFileName + u".index", fmCreate));
  std::vector<Byte> raw(FIndex.size() * 8);
  for (size_t k = 0; k < FIndex.size(); ++k)
    for (int b = 0; b < 8; ++b)
      raw[k * 8 + static_cast<size_t>(b)] = static_cast<Byte>(static_cast<UInt64>(FIndex[k]) >> (8 * b));
  if (!raw.empty()) Stream_GuaranteeWrite(s.get(), raw.data(), static_cast<Int64>(raw.size()));
  // Closed explicitly because Close throws when the write-back fails, whereas the destructor just
  // logs it.
  s->Close();
}

// With force, or when LoadIndex finds nothing usable, an index must already be in memory:
// GetLineCount throws without one, and SaveIndex is not reached.
bool TMBMemoryStringStream::BuildAndSaveIndex(bool force) {
  if (!force && LoadIndex()) return true;
  GetLineCount();
  SaveIndex();
  return true;
}

void TBinarySearchOptimizedMemoryStringStream::Init() {
  // Goes first because it creates the segment records and sets the default segment count and
  // prefetch threshold.
  inherited::Init();
  OptimizeForBinarySearch();
}

// Does not scan the file; the first GetLineCount or GetLine does.
TMemoryStringStream* LoadLargeTextFile(const UnicodeString& fileName) {
  return static_cast<TMemoryStringStream*>(
      TFileStreamClass::Of<TMemoryStringStream>().Create(fileName, fmOpenRead | fmShareDenyWrite));
}

IPtr<IHolder<TMemoryStringStream>> LoadLargeTextFileH(const UnicodeString& fileName) {
  return MakeHolder(LoadLargeTextFile(fileName));
}

}  // namespace zp
