/*
 * Gives a file one block buffer that holds either bytes read ahead or bytes waiting to be written,
 * with the dirty flag telling which. The logical position and size are kept here, apart from the
 * file's own position, so each file access seeks first. Size already counts bytes still waiting in
 * the buffer. Reading flushes them before it touches the buffer, and changing the buffer or file
 * size flushes them too.
 */
#include "audio/sound_file_stream.h"

#include <algorithm>
#include <cstring>

#include "foundation/strings/sysutils.h"
#include "foundation/system/log.h"

namespace zp {

TSoundFileStreamBase::TSoundFileStreamBase(const UnicodeString& fileName, Word mode, LongWord rights,
                                           Int64 /*option*/)
    : FFileName(fileName),
      FFile(std::make_unique<TFileStream>(fileName, mode, rights ? rights : 0644)),
      FBuf(DEFAULT_BUFFER) {
  FSize = FFile->GetSize();
}

TSoundFileStreamBase::~TSoundFileStreamBase() {
  // An exception must not leave a destructor, so a failure here is only logged; a caller that has
  // to know calls Flush itself beforehand.
  try {
    Flush();
  } catch (const std::exception& e) {
    Log(this, u"final flush of " + FFileName + u" failed: " + ExceptionText(e));
  }
}

void TSoundFileStreamBase::SetBufferSize(Int64 bytes) {
  Flush();
  FBufLen = 0;
  FBuf.assign(static_cast<size_t>(std::max<Int64>(bytes, 4096)), 0);
  FBuf.shrink_to_fit();
}

// The buffer is marked clean and empty before the write, so if the write raises, a later flush,
// such as the destructor's, does not try these bytes again.
void TSoundFileStreamBase::Flush() {
  if (!FDirty) return;
  FDirty = false;
  const Int64 len = FBufLen;
  FBufLen = 0;
  FFile->Seek(FBufStart, soBeginning);
  FFile->WriteBuffer(FBuf.data(), len);
}

Int64 TSoundFileStreamBase::Read(void* buffer, Int64 count) {
  if (count <= 0) return 0;
  if (FDirty) Flush();
  Byte* out = static_cast<Byte*>(buffer);
  Int64 done = 0;
  while (done < count) {
    if (FPos >= FBufStart && FPos < FBufStart + FBufLen) {
      const Int64 n = std::min(count - done, FBufStart + FBufLen - FPos);
      std::memcpy(out + done, FBuf.data() + (FPos - FBufStart), static_cast<size_t>(n));
      done += n;
      FPos += n;
      continue;
    }
    if (FPos >= FSize) break;
    FFile->Seek(FPos, soBeginning);
    // A remainder at least as large as the buffer goes straight to the caller. With the default
    // 262144 bytes, a read of 4 fills the buffer and the next turn copies 4 from it, while a read
    // of 300000 outside the buffer bypasses it.
    if (count - done >= static_cast<Int64>(FBuf.size())) {
      const Int64 n = FFile->Read(out + done, count - done);
      if (n <= 0) break;
      done += n;
      FPos += n;
      continue;
    }
    const Int64 n = FFile->Read(FBuf.data(), static_cast<Int64>(FBuf.size()));
    FBufStart = FPos;
    FBufLen = std::max<Int64>(n, 0);
    if (n <= 0) break;
  }
  return done;
}

Int64 TSoundFileStreamBase::Write(const void* buffer, Int64 count) {
  if (count <= 0) return 0;
  // Bytes are appended only to a dirty run that ends at the current position and has room. With
  // 262000 bytes collected in a 262144-byte buffer, 200 more do not fit, so the run is flushed and
  // a new one starts. Read-ahead bytes are discarded here as well.
  if (!FDirty || FPos != FBufStart + FBufLen || FBufLen + count > static_cast<Int64>(FBuf.size())) {
    Flush();
    FBufLen = 0;
    FBufStart = FPos;
  }
  // The buffer is empty by now, since a count this large cannot fit behind collected bytes, so
  // writing directly keeps the order.
  if (count >= static_cast<Int64>(FBuf.size())) {
    FFile->Seek(FPos, soBeginning);
    const Int64 n = FFile->Write(buffer, count);
    if (n > 0) {
      FPos += n;
      FSize = std::max(FSize, FPos);
    }
    return n;
  }
  std::memcpy(FBuf.data() + FBufLen, buffer, static_cast<size_t>(count));
  FBufLen += count;
  FDirty = true;
  FPos += count;
  FSize = std::max(FSize, FPos);
  return count;
}

// Only the logical position moves; collected bytes stay until a later call flushes them. A
// position past the end is accepted: reading there returns 0, and writing there extends the size.
Int64 TSoundFileStreamBase::Seek(Int64 offset, TSeekOrigin origin) {
  Int64 p = offset;
  if (origin == soCurrent) p = FPos + offset;
  else if (origin == soEnd) p = FSize + offset;
  if (p < 0) throw EStreamError(u"Seek before the start of " + FFileName);
  FPos = p;
  return FPos;
}

void TSoundFileStreamBase::SetSize(Int64 newSize) {
  // Flushing after the resize could write old bytes past a shortened end and make the file grow
  // again.
  Flush();
  FBufLen = 0;
  FFile->SetSize(newSize);
  FSize = newSize;
  if (FPos > FSize) FPos = FSize;
}

namespace audio_detail {

void GuaranteeRead(TStream* s, void* buffer, Int64 count) {
  Byte* p = static_cast<Byte*>(buffer);
  Int64 done = 0;
  while (done < count) {
    // A stream may return fewer bytes than asked for, so the rest is requested until count is
    // reached; only a result below 1 is a failure.
    const Int64 n = s->Read(p + done, count - done);
    if (n < 1) {
      const Int64 pos = s->GetPosition();
      throw EStreamError(u"Unable to guarantee read of " + s->ClassName() + u" at position " + IntToStr(pos) +
                         u" after " + IntToStr(done) + u" bytes.  (justread=" + IntToStr(n) +
                         u") where size=" + IntToStr(s->GetSize()));
    }
    done += n;
  }
}

void GuaranteeWrite(TStream* s, const void* buffer, Int64 count) {
  const Byte* p = static_cast<const Byte*>(buffer);
  Int64 done = 0;
  while (done < count) {
    const Int64 n = s->Write(p + done, count - done);
    if (n < 1) {
      throw EStreamError(u"Unable to guarantee write Pos=" + IntToStr(s->GetPosition()) + u" Size=" +
                         IntToStr(s->GetSize()) + u" Len=" + IntToStr(count) + u" After Written=" +
                         IntToStr(done));
    }
    done += n;
  }
}

}  // namespace audio_detail
}  // namespace zp
