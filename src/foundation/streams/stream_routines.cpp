#include "foundation/streams/stream_routines.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/platform/paths.h"
#include "foundation/base/tick_count.h"
#include "foundation/system/systemx.h"

namespace zp {

namespace {

bool IsClassLibraryFileStream(TStream* s) {
  return dynamic_cast<TFileStream*>(s) != nullptr;
}

UnicodeString FileNameOf(TStream* s) {
  auto* f = dynamic_cast<TFileStream*>(s);
  return f ? f->GetFileName() : UnicodeString();
}

UnicodeString Num(Int64 v) {
  return IntToStr(v);
}

// Position and size are read when the text is built; a stream that cannot tell gives -1.
Int64 SafePosition(TStream* s) {
  try {
    return s->GetPosition();
  } catch (...) {
    return -1;
  }
}
Int64 SafeSize(TStream* s) {
  try {
    return s->GetSize();
  } catch (...) {
    return -1;
  }
}

constexpr Int64 kMaxPass = 0x7FFFFFFF;  // one stream call moves at most 2^31 - 1 bytes

}  // namespace

Int64 Stream_GuaranteeWrite(TStream* stream, const void* buffer, Int64 count) {
  return Stream_GuaranteeWrite(stream, buffer, count, nullptr);
}

Int64 Stream_GuaranteeWrite(TStream* stream, const void* buffer, Int64 count, TProgress* progress) {
  if (count == 1) {
    if (stream->Write(buffer, 1) < 1)
      throw EStreamGuarantee(u"Unable to guarantee WRITE of SINGLE BYTE in " + stream->ClassName() +
                             u" at position " + Num(SafePosition(stream)) + u".  where size=" +
                             Num(SafeSize(stream)));
    return 1;
  }
  if (count <= 0) return 0;
  if (progress) {
    progress->Step = 0;
    progress->StepCount = count;
  }
  const Byte* p = static_cast<const Byte*>(buffer);
  Int64 written = 0;
  while (written < count) {
    const Int64 n = stream->Write(p + written, std::min(count - written, kMaxPass));
    if (n < 1) {
      const Int64 err = GetLastError();
      if (IsClassLibraryFileStream(stream))
        throw EStreamGuarantee(u"Unable to guarantee write to: " + FileNameOf(stream) + u" Err=" + Num(err) +
                               u" Pos=" + Num(SafePosition(stream)) + u" Size=" + Num(SafeSize(stream)) +
                               u" Len=" + Num(count) + u" After Written=" + Num(written));
      throw EStreamGuarantee(u"Unable to guarantee write Err=" + Num(err) + u" Pos=" +
                             Num(SafePosition(stream)) + u" Size=" + Num(SafeSize(stream)) + u" Len=" +
                             Num(count) + u" After Written=" + Num(written));
    }
    written += n;
    if (progress) progress->Step += n;
  }
  return written;
}

Int64 Stream_GuaranteeWriteWithPreAlign(TStream* stream, const void* buffer, Int64 count, TProgress* progress,
                                        Int64, Int64) {
  return Stream_GuaranteeWrite(stream, buffer, count, progress);
}

Int64 Stream_GuaranteeRead(TStream* stream, void* buffer, Int64 count, bool raise) {
  return Stream_GuaranteeRead(stream, buffer, count, nullptr, raise);
}

Int64 Stream_GuaranteeRead(TStream* stream, void* buffer, Int64 count, TProgress* progress, bool raise) {
  if (count == 1) {
    Byte scratch;
    const Int64 n = stream->Read(buffer ? buffer : &scratch, 1);
    if (n < 1) {
      if (raise)
        throw EStreamGuarantee(u"Unable to guarantee read of SINGLE BYTE in " + stream->ClassName() +
                               u" at position " + Num(SafePosition(stream)) + u".  where size=" +
                               Num(SafeSize(stream)));
      return 0;
    }
    return 1;
  }
  if (count <= 0) return 0;
  std::unique_ptr<Byte[]> scratch;
  Byte* p = static_cast<Byte*>(buffer);
  if (!p) {
    scratch.reset(new Byte[static_cast<size_t>(std::min<Int64>(count, 1 << 20))]);
    p = scratch.get();
  }
  if (progress) progress->StepCount = count;
  Int64 done = 0;
  while (done < count) {
    if (progress) progress->Step = done;
    Int64 ask = std::min(count - done, kMaxPass);
    if (scratch) ask = std::min<Int64>(ask, 1 << 20);
    const Int64 n = stream->Read(scratch ? p : p + done, ask);
    if (n < 1) {
      if (!raise) return 0;
      const UnicodeString tail = u" at position " + Num(SafePosition(stream)) + u" after " + Num(done) +
                                 u" bytes.  (justread=" + Num(n) + u") where size=" + Num(SafeSize(stream));
      if (IsClassLibraryFileStream(stream))
        throw EStreamGuarantee(u"Unable to guarantee read of " + stream->ClassName() + u" " +
                               FileNameOf(stream) + tail);
      throw EStreamGuarantee(u"Unable to guarantee read of " + stream->ClassName() + tail);
    }
    done += n;
  }
  return count;
}

Int64 Stream_GuaranteeRead_NoExceptions(TStream* stream, void* buffer, Int64 count) {
  if (count == 1) return std::max<Int64>(0, stream->Read(buffer, 1));
  if (count <= 0) return 0;
  Byte* p = static_cast<Byte*>(buffer);
  Int64 done = 0;
  while (done < count) {
    const Int64 n = stream->Read(p + done, std::min(count - done, kMaxPass));
    if (n < 1) break;
    done += n;
  }
  return done;
}

Int64 Stream_GuaranteeCopy(TStream* source, TStream* target, Int64 count) {
  return Stream_GuaranteeCopy(source, target, nullptr, count);
}

Int64 Stream_GuaranteeCopy(TStream* source, TStream* target, TProgress* progress, Int64 count) {
  constexpr Int64 kBlock = 65536;
  std::unique_ptr<Byte[]> block(new Byte[kBlock]);
  if (count < 0) {
    if (progress) {
      progress->Step = 1;
      progress->StepCount = 1;
    }
    for (;;) {
      const Int64 n = source->Read(block.get(), kBlock);
      if (n <= 0) break;
      Stream_GuaranteeWrite(target, block.get(), n);
    }
    return count;
  }
  Int64 done = 0;
  while (done < count) {
    if (progress) {
      progress->Step = done;
      progress->StepCount = count;
    }
    const Int64 n = std::min(count - done, kBlock);
    Stream_GuaranteeRead(source, block.get(), n, true);
    Stream_GuaranteeWrite(target, block.get(), n);
    done += n;
  }
  return count;
}

void Stream_WriteZeros(TStream* stream, Int64 count) {
  constexpr Int64 kBlock = 2097152;
  if (count <= 0) return;
  std::unique_ptr<Byte[]> zeros(new Byte[static_cast<size_t>(std::min(count, kBlock))]());
  Int64 done = 0;
  while (done < count) {
    const Int64 n = std::min(count - done, kBlock);
    Stream_GuaranteeWrite(stream, zeros.get(), n);
    done += n;
  }
}

void Stream_Grow(TStream* stream, Int64 size) {
  const Int64 end = stream->Seek(0, soEnd);
  if (end < size) Stream_WriteZeros(stream, size - end);
}

std::string Stream_ReadString(TStream* stream, Byte terminator, bool noBacktrack) {
  std::string out;
  if (noBacktrack) {
    Byte b;
    while (stream->Read(&b, 1) == 1) {
      if (b == terminator) break;
      if (b == 13 || b == 10) continue;
      out.push_back(static_cast<char>(b));
    }
    return out;
  }
  Byte block[64];
  for (;;) {
    const Int64 n = stream->Read(block, sizeof block);
    if (n <= 0) break;
    const void* hit = std::memchr(block, terminator, static_cast<size_t>(n));
    if (hit) {
      const Int64 at = static_cast<const Byte*>(hit) - block;
      out.append(reinterpret_cast<const char*>(block), static_cast<size_t>(at));
      stream->Seek(-(n - at - 1), soCurrent);
      break;
    }
    out.append(reinterpret_cast<const char*>(block), static_cast<size_t>(n));
  }
  return out;
}

Int64 Stream_CalculateChecksum(TStream* stream) {
  constexpr Int64 kBlock = 524288;
  stream->Seek(0, soBeginning);
  const Int64 size = stream->GetSize();
  std::unique_ptr<Byte[]> block(new Byte[kBlock]);
  UInt64 sum = 0;  // wrapping addition: equal to the checked sum wherever that did not overflow
  Int64 pos = 0;
  while (pos < size) {
    std::memset(block.get(), 0, kBlock);
    const Int64 n = std::min(size - pos, kBlock);
    Stream_GuaranteeRead(stream, block.get(), n, true);
    const Int64 words = (n + 7) / 8;  // the zero padding past n adds nothing
    for (Int64 i = 0; i < words; ++i) {
      UInt64 w = 0;
      for (int k = 7; k >= 0; --k) w = (w << 8) | block[static_cast<size_t>(i * 8 + k)];
      sum += w;
    }
    pos += n;
  }
  return static_cast<Int64>(sum);
}

Int64 Stream_CalculateChecksum(TStream* stream, Int64 start, Int64 count) {
  const Int64 size = stream->GetSize();
  if (start >= size) return 0;
  stream->Seek(start, soBeginning);
  const Int64 length = std::min(size - start, count);
  Byte block[65536];
  Int64 sum = 0, done = 0;
  while (done < length) {
    const Int64 n = std::min<Int64>(length - done, sizeof block);
    Stream_GuaranteeRead(stream, block, n, true);
    for (Int64 i = 0; i < n; ++i) sum += block[i];
    done += n;
  }
  return sum;
}

LongInt Stream_Compare(TStream* a, TStream* b) {
  Int64 ignored = 0;
  return Stream_Compare(a, b, ignored);
}

LongInt Stream_Compare(TStream* a, TStream* b, Int64& mismatchOffset) {
  a->Seek(0, soBeginning);
  b->Seek(0, soBeginning);
  const Int64 sa = a->GetSize(), sb = b->GetSize();
  if (sa < sb) return -1;
  if (sb < sa) return 1;
  Byte ba[256], bb[256];
  Int64 pos = 0;
  while (pos < sa) {
    const Int64 n = std::min<Int64>(sa - pos, 256);
    Stream_GuaranteeRead(a, ba, n, true);
    Stream_GuaranteeRead(b, bb, n, true);
    for (Int64 i = 0; i < n; ++i) {
      if (ba[i] != bb[i]) {
        mismatchOffset = pos + i;
        return ba[i] < bb[i] ? -1 : 1;
      }
    }
    pos += n;
  }
  return 0;
}

TBytes LoadFileAsByteArray(const UnicodeString& fileName) {
  TFileStream fs(fileName, fmOpenRead | fmShareDenyNone);
  TBytes out(static_cast<size_t>(fs.GetSize()));
  if (!out.empty()) Stream_GuaranteeRead(&fs, out.data(), static_cast<Int64>(out.size()), true);
  return out;
}

TBytes Stream_ToByteArray(TStream* stream) {
  const Int64 n = stream->GetSize() - stream->GetPosition();
  TBytes out(static_cast<size_t>(std::max<Int64>(n, 0)));
  if (!out.empty()) Stream_GuaranteeRead(stream, out.data(), static_cast<Int64>(out.size()), true);
  return out;
}

IPtr<IHolder<TStream>> SaveBytesToStream(const TBytes& bytes) {
  auto* ms = new TMemoryStream();
  IPtr<IHolder<TStream>> h = MakeHolder<TStream>(ms);
  if (!bytes.empty()) Stream_GuaranteeWrite(ms, bytes.data(), static_cast<Int64>(bytes.size()));
  return h;
}

void SaveStreamToFile(const UnicodeString& fileName, TStream* stream) {
  TFileStream fs(fileName, fmCreate);
  stream->Seek(0, soBeginning);
  Stream_GuaranteeCopy(stream, &fs, stream->GetSize());
}

UnicodeString StreamToStringUTF8(TStream* stream) {
  const TBytes b = Stream_ToByteArray(stream);
  return UTF8ToString(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
}

UnicodeString StreamToStringAnsi(TStream* stream) {
  const TBytes b = Stream_ToByteArray(stream);
  return UnicodeString(b.begin(), b.end());
}

TMemoryStream* OleVariantToMemoryStream(const TBytes& bytes) {
  auto* ms = new TMemoryStream();
  try {
    ms->SetSize(static_cast<Int64>(bytes.size()));
    ms->SetPosition(0);
    if (!bytes.empty()) ms->WriteBuffer(bytes.data(), static_cast<Int64>(bytes.size()));
    ms->SetPosition(0);
  } catch (...) {
    delete ms;
    throw;
  }
  return ms;
}

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Base64Value(Byte c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// MIME decoding: characters outside the alphabet are skipped; "=" ends the data.
void DecodeBase64Into(const Byte* p, size_t n, TStream* target) {
  Byte out[16384];
  size_t used = 0;
  UInt64 acc = 0;
  int bits = 0;
  for (size_t i = 0; i < n; ++i) {
    if (p[i] == '=') break;
    const int v = Base64Value(p[i]);
    if (v < 0) continue;
    acc = (acc << 6) | static_cast<UInt64>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out[used++] = static_cast<Byte>(acc >> bits);
      if (used == sizeof out) {
        Stream_GuaranteeWrite(target, out, static_cast<Int64>(used));
        used = 0;
      }
    }
  }
  if (used) Stream_GuaranteeWrite(target, out, static_cast<Int64>(used));
}

}  // namespace

UnicodeString EncodeBase64Stream(TStream* stream) {
  stream->Seek(0, soBeginning);
  const TBytes b = Stream_ToByteArray(stream);
  UnicodeString out;
  out.reserve((b.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= b.size(); i += 3) {
    const LongWord v = (LongWord(b[i]) << 16) | (LongWord(b[i + 1]) << 8) | b[i + 2];
    for (int k = 18; k >= 0; k -= 6) out.push_back(static_cast<char16_t>(kAlphabet[(v >> k) & 63]));
  }
  const size_t rest = b.size() - i;
  if (rest) {
    LongWord v = LongWord(b[i]) << 16;
    if (rest == 2) v |= LongWord(b[i + 1]) << 8;
    out.push_back(static_cast<char16_t>(kAlphabet[(v >> 18) & 63]));
    out.push_back(static_cast<char16_t>(kAlphabet[(v >> 12) & 63]));
    out.push_back(rest == 2 ? static_cast<char16_t>(kAlphabet[(v >> 6) & 63]) : u'=');
    out.push_back(u'=');
  }
  return out;
}

IPtr<IHolder<TStream>> DecodeBase64Stream(const UnicodeString& text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (char16_t c : text) bytes.push_back(static_cast<char>(c <= 0xFF ? c : '?'));
  auto* ms = new TMemoryStream();
  IPtr<IHolder<TStream>> h = MakeHolder<TStream>(ms);
  DecodeBase64Into(reinterpret_cast<const Byte*>(bytes.data()), bytes.size(), ms);
  ms->SetPosition(0);
  return h;
}

void DecodeBase64ToStream(const TBytes& base64, TStream* target) {
  DecodeBase64Into(base64.data(), base64.size(), target);
}

TBytes DecodeBase64Bytes(const TBytes& base64) {
  TMemoryStream ms;
  DecodeBase64ToStream(base64, &ms);
  ms.SetPosition(0);
  return ms.ReadAllBytes();
}

TFileStream* FileStream_GuaranteeOpen(const UnicodeString& fileName, Word mode, bool createIfMissing) {
  const Int64 start = GetTicker();
  for (;;) {
    try {
      if (FileExistsEx(fileName)) return new TFileStream(fileName, mode);
      if (!createIfMissing) throw ECritical(u"file does not exist " + fileName);
      const std::filesystem::path p(StringToUTF8(fileName));
      std::error_code ec;
      if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path(), ec);
      return new TFileStream(fileName, fmCreate);
    } catch (...) {
      if (GetTimeSince(start) > 6000) throw;
      Sleep(100);
    }
  }
}

void ScrambleFile(const UnicodeString& fileName) {
  TFileStream fs(fileName, fmCreate);
}

}  // namespace zp
