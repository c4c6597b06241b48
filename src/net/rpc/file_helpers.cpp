#include "net/rpc/file_helpers.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "foundation/base/exceptions.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/strings/date_conversions.h"
#include "net/rpc/wire_io.h"

namespace zp {

using namespace wire;

// ---- records ----

void TRemoteData::SetNowPlaying(UnicodeStringView text) {
  std::fill(std::begin(NowPlaying), std::end(NowPlaying), u'\0');
  const size_t n = std::min<size_t>(text.size(), NowPlayingUnits - 1);
  std::copy_n(text.data(), n, NowPlaying);
}

void TRemoteData::SetNowPlaying(const void* block, Int64 length) {
  std::fill(std::begin(NowPlaying), std::end(NowPlaying), u'\0');
  if (!block || length <= 0) return;
  const Int64 n = std::min<Int64>(length, NowPlayingBytes) & ~Int64(1);
  std::memcpy(NowPlaying, block, static_cast<size_t>(n));
}

UnicodeString TRemoteData::GetNowPlaying() const {
  const char16_t* end = std::find(std::begin(NowPlaying), std::end(NowPlaying), u'\0');
  return UnicodeString(NowPlaying, end);
}

TDateTime TRemoteFileRec::GetDate() const {
  return GMTToLocalTime(DateUTC);
}

void TRemoteFileRec::SetDate(TDateTime local) {
  DateUTC = LocalTimeToGMT(local);
}

namespace {

UnicodeString Hex16(const void* p) {
  return IntToHex(static_cast<Int64>(reinterpret_cast<uintptr_t>(p)), 16);
}

UnicodeString TrueFalse(bool b) {
  return b ? u"True" : u"False";
}

// ---- file information and listings ----

template <class W>
void WriteFileInfo(W* w, const TFileInformation* f) {
  w->AddString(f->GetFullName());
  w->AddDateTime(f->GetDate());
  w->AddInt(f->ExtraValue);
}

template <class In>
TFileInformation* ReadFileInfo(In& in) {
  auto* f = new TFileInformation();
  try {
    f->SetFullName(in.TypedText());
    const Variant date = in.Read();
    if (date.VarType() == varDate || date.VarType() == varDouble) f->SetDate(date.StoredReal());
    f->ExtraValue = Low32(in.TypedInt());
  } catch (...) {
    delete f;
    throw;
  }
  return f;
}

template <class W>
void WriteDirectory(W* w, TDirectory* d) {
  w->AddVariant(Variant(static_cast<Int64>(d->Files.size())));
  for (const auto& f : d->Files) WriteFileInfo(w, f.get());
  w->AddVariant(Variant(static_cast<Int64>(d->Folders.size())));
  for (const auto& f : d->Folders) WriteFileInfo(w, f.get());
}

template <class In>
TDirectory* ReadDirectory(In& in) {
  TDirectory* d = TDirectory::CreateFromRemote();
  try {
    for (Int64 i = 0, n = ReadItemCount(in, 3); i < n; ++i) d->AddFileInfo(TFileInfoPtr(ReadFileInfo(in)));
    for (Int64 i = 0, n = ReadItemCount(in, 3); i < n; ++i) d->AddFolderInfo(TFileInfoPtr(ReadFileInfo(in)));
  } catch (...) {
    d->Free();
    throw;
  }
  return d;
}

// ---- checksums ----

template <class W>
void WriteChecksum(W* w, const TAdvancedFileChecksum& c) {
  w->AddShort(static_cast<SmallInt>(c.ByteSum));
  w->AddShort(static_cast<SmallInt>(c.ByteXor));
  w->AddLongLong(c.ByteCount);
}

template <class In>
void ReadChecksum(In& in, TAdvancedFileChecksum& c) {
  c.ByteSum = static_cast<Byte>(Low32(in.ReadInt()));
  c.ByteXor = static_cast<Byte>(Low32(in.ReadInt()));
  c.ByteCount = in.ReadInt();
}

// ---- file-transfer blocks ----

template <class W>
void WriteTransfer(W* w, const IFileTransferReference& tr, const UnicodeString& name) {
  Log(name + u": ENTER tr=" + Hex16(tr.Get()));
  if (!tr) {
    Log(name + u": ERROR tr=nil!");
    throw ECritical(name + u": tr is nil");
  }
  TFileTransferReferenceObj* o = tr->o();
  if (!o) {
    Log(name + u": ERROR tr.o=nil!");
    throw ECritical(name + u": tr.o is nil");
  }
  Log(name + u": FileName=" + o->FileName + u" Handle=" + IntToStr(o->Handle) + u" ContainsData=" +
      TrueFalse(o->ContainsData) + u" StartBlock=" + IntToStr(o->StartBlock) + u" Length=" +
      IntToStr(o->Length));
  w->AddString(o->FileName);
  w->AddInt(o->Handle);
  w->AddBoolean(o->ContainsData);
  w->AddInt(o->StartBlock);
  w->AddInt(o->Length);
  if (o->ContainsData) {
    if (o->Length < 0 || (o->Length > 0 && !o->Buffer))
      throw ERangeError(name + u": the block announces " + IntToStr(o->Length) + u" bytes it does not hold");
    w->AddBoolean(o->EOF_);
    w->AddBytes(static_cast<const Byte*>(o->Buffer), o->Length);
    if (o->EOF_) w->AddDateTime(o->GetFileDate());
  }
  Log(name + u": EXIT");
}

template <class In>
IFileTransferReference ReadTransfer(In& in, const UnicodeString& name) {
  Log(name + u": ENTER");
  auto* o = New<TFileTransferReferenceObj>();
  IFileTransferReference holder = MakeHolder<TFileTransferReferenceObj>(o);
  o->FileName = in.TypedText();
  o->Handle = Low32(in.TypedInt());
  o->ContainsData = in.TypedBool();
  o->StartBlock = in.TypedInt();
  o->Length = in.TypedInt();
  Log(name + u": FileName=" + o->FileName + u" Handle=" + IntToStr(o->Handle) + u" ContainsData=" +
      TrueFalse(o->ContainsData) + u" StartBlock=" + IntToStr(o->StartBlock) + u" Length=" +
      IntToStr(o->Length));
  if (o->ContainsData) {
    o->EOF_ = in.TypedBool();
    Int64 got = 0;
    // Owned by the block from here on, so that a refused payload is freed with it.
    o->Buffer = in.BytesBlock(got);
    if (o->Length < 0 || o->Length != got)
      throw ERangeError(u"File-transfer byte length mismatch (metadata=" + IntToStr(o->Length) +
                        u", payload=" + IntToStr(got) + u").");
    Log(name + u": ContainsData=true, EOF=" + TrueFalse(o->EOF_) + u" BufferLen=" + IntToStr(got));
    if (o->EOF_) o->SetFileDate(in.TypedDate());
  }
  Log(name + u": EXIT fr=" + Hex16(holder.Get()) + u" fr.o=" + Hex16(o));
  return holder;
}

// ---- remote data and the file service's records ----

template <class W>
void WriteRemoteData(W* w, const TRemoteData& d) {
  for (Single v : d.Values) w->AddDouble(static_cast<Double>(v));
  w->AddBoolean(d.Flag);
  w->AddBytes(reinterpret_cast<const Byte*>(d.NowPlaying), TRemoteData::NowPlayingBytes);
}

template <class W>
void WriteFileRec(W* w, const TRemoteFileRec& r) {
  w->AddString(r.Text1);
  w->AddString(r.Text2);
  w->AddDateTime(r.GetDate());
  w->AddInt(r.Value32);
  w->AddInt(r.Value64);
}

template <class In>
void ReadFileRec(In& in, TRemoteFileRec& r) {
  r.Text1 = in.TypedText();
  r.Text2 = in.TypedText();
  r.SetDate(in.TypedDate());
  r.Value32 = Low32(in.TypedInt());
  r.Value64 = in.TypedInt();
}

template <class W>
void WriteFileArray(W* w, const TRemoteFileArray& a) {
  w->AddInt(static_cast<Int64>(a.size()));
  for (const auto& r : a) WriteFileRec(w, r);
}

template <class In>
void ReadFileArray(In& in, TRemoteFileArray& a) {
  const Int64 n = in.TypedInt();
  if (n < 0) throw ERangeError(u"Negative remote file count " + IntToStr(n) + u".");
  if (in.Left() > 0 ? n > in.Left() / 5 : (n > 0x7FFFFFFF))
    throw ERangeError(u"Remote file count " + IntToStr(n) + u" exceeds the elements that follow.");
  TRemoteFileArray out;
  if (in.Left() > 0) out.reserve(static_cast<size_t>(n));
  for (Int64 i = 0; i < n; ++i) {
    TRemoteFileRec r;
    ReadFileRec(in, r);
    out.push_back(std::move(r));
  }
  a = std::move(out);
}

template <class W>
void WriteSearchResult(W* w, const TWHFileSearchResult& r) {
  w->AddBoolean(r.Found);
  w->AddLongLong(r.FileID);
  w->AddLongLong(r.SecondID);
  w->AddString(r.Text1);
  w->AddString(r.Text2);
  w->AddLongLong(r.Size);
  w->AddString(r.Text3);
}

template <class In>
void ReadSearchResult(In& in, TWHFileSearchResult& r) {
  r.Found = in.ReadBool();
  r.FileID = in.ReadInt();
  r.SecondID = in.ReadInt();
  r.Text1 = in.ReadText();
  r.Text2 = in.ReadText();
  r.Size = in.ReadInt();
  r.Text3 = in.ReadText();
}

}  // namespace

ZP_WIRE_PACKET_FORMS(TFileInformation, const TFileInformation*, TFileInformation*&, WriteFileInfo,
                     v = ReadFileInfo(in))

ZP_WIRE_PACKET_FORMS(TDirectory, TDirectory*, TDirectory*&, WriteDirectory, v = ReadDirectory(in))

ZP_WIRE_PACKET_FORMS(TAdvancedFileChecksum, const TAdvancedFileChecksum&, TAdvancedFileChecksum&,
                     WriteChecksum, (ReadChecksum(in, v)))

void WriteTFileTransferReferenceToPacket(TKVNXPacketAbstract* p, const IFileTransferReference& v) {
  WriteTransfer(p, v, u"WriteTFileTransferReferenceToPacket");
}
void GetTFileTransferReferenceFromPacket(TKVNXPacketAbstract* p, IFileTransferReference& v) {
  TPacketIn in{p};
  v = ReadTransfer(in, u"GetTFileTransferReferenceFromPacket");
}
void WriteTFileTransferReferenceToPacketStream(const IPacketStream& h, const IFileTransferReference& v) {
  IPacketStream keep = h;
  WriteTransfer(StreamOf(keep), v, u"WriteTFileTransferReferenceToPacketStream");
}
void GetTFileTransferReferenceFromPacketStream(const IPacketStream& h, IFileTransferReference& v) {
  IPacketStream keep = h;
  TStreamIn in{StreamOf(keep)};
  v = ReadTransfer(in, u"GetTFileTransferReferenceFromPacketStream");
}

void WriteTRemoteDataToPacket(TKVNXPacketAbstract* p, const TRemoteData& v) {
  WriteRemoteData(p, v);
}
void GetTRemoteDataFromPacket(TKVNXPacketAbstract* p, TRemoteData& v) {
  TPacketIn in{p};
  for (Single& x : v.Values) x = static_cast<Single>(in.ReadReal());
  v.Flag = in.ReadBool();
  const TBytes block = in.Bytes();
  v.SetNowPlaying(block.data(), static_cast<Int64>(block.size()));
}
void WriteTRemoteDataToPacketStream(const IPacketStream& h, const TRemoteData& v) {
  IPacketStream keep = h;
  WriteRemoteData(StreamOf(keep), v);
}
void GetTRemoteDataFromPacketStream(const IPacketStream& h, TRemoteData& v) {
  IPacketStream keep = h;
  TKVNXSenderReceiver* sr = StreamOf(keep);
  sr->BeginReadNewVar();
  for (Single& x : v.Values) x = sr->ReadSingle();
  v.Flag = sr->ReadBoolean();
  Int64 n = 0;
  Byte* block = sr->ReadBytesLL(n);
  v.SetNowPlaying(block, n);
  std::free(block);
}

ZP_WIRE_PACKET_FORMS(TRemoteFileRec, const TRemoteFileRec&, TRemoteFileRec&, WriteFileRec,
                     (ReadFileRec(in, v)))

ZP_WIRE_PACKET_FORMS(TRemoteFileArray, const TRemoteFileArray&, TRemoteFileArray&, WriteFileArray,
                     (ReadFileArray(in, v)))

ZP_WIRE_PACKET_FORMS(TWHFileSearchResult, const TWHFileSearchResult&, TWHFileSearchResult&, WriteSearchResult,
                     (ReadSearchResult(in, v)))

}  // namespace zp
