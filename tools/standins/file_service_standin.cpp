#include "file_service_standin.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "foundation/base/log.h"
#include "foundation/base/utf.h"
#include "foundation/files/directory.h"
#include "foundation/platform/stream.h"
#include "foundation/strings/validation.h"
#include "net/server/kvnx_processor.h"
#include "net/server/kvnx_services.h"
#include "services/file_service_ops.h"

namespace zp::standin {

namespace fs = std::filesystem;

namespace {

std::atomic<TFileServiceStandIn*> gActive{nullptr};

constexpr Int64 ChunkLimit = 1048576;
constexpr Int64 LargestFileId = 2147483647;

[[noreturn]] void Refuse(const std::string& what) {
  throw Exception(u"stand-in FileService: " + UTF8ToString(what));
}

std::string U8(const UnicodeString& s) {
  return StringToUTF8(s);
}

// A path of the service's namespace below root, or a refusal: no empty path, no absolute path, no drive
// letter, no ".." part, no NUL. Backslashes and slashes both separate folders.
fs::path MapPath(const std::string& root, const UnicodeString& remote) {
  std::string s = U8(remote);
  if (s.empty()) Refuse("empty path refused");
  if (s.find('\0') != std::string::npos) Refuse("path with NUL refused");
  std::replace(s.begin(), s.end(), '\\', '/');
  if (s[0] == '/') Refuse("absolute path refused: " + s);
  if (s.size() >= 2 && s[1] == ':') Refuse("drive letter refused: " + s);
  fs::path out = root;
  size_t start = 0;
  while (start <= s.size()) {
    size_t end = s.find('/', start);
    if (end == std::string::npos) end = s.size();
    const std::string part = s.substr(start, end - start);
    if (part == "..") Refuse("path leaving the store refused: " + s);
    if (!part.empty() && part != ".") out /= part;
    start = end + 1;
  }
  if (out == fs::path(root)) Refuse("path naming the store itself refused");
  return out;
}

Int64 FileSizeOf(const fs::path& p) {
  std::error_code ec;
  if (!fs::is_regular_file(p, ec)) return -1;
  const auto n = fs::file_size(p, ec);
  return ec ? -1 : static_cast<Int64>(n);
}

std::string ReadRange(const fs::path& p, Int64 offset, Int64 count) {
  std::ifstream in(p, std::ios::binary);
  if (!in || offset < 0 || count <= 0) return {};
  in.seekg(offset);
  std::string out(static_cast<size_t>(count), '\0');
  in.read(out.data(), count);
  out.resize(static_cast<size_t>(std::max<std::streamsize>(0, in.gcount())));
  return out;
}

bool WriteRange(const fs::path& p, Int64 offset, const void* data, Int64 count) {
  std::fstream f(p, std::ios::binary | std::ios::in | std::ios::out);
  if (!f) return false;
  f.seekp(offset);
  if (count > 0) f.write(static_cast<const char*>(data), count);
  return static_cast<bool>(f);
}

TStream* StreamOfBytes(const std::string& bytes) {
  auto* m = New<TMemoryStream>();
  if (!bytes.empty()) m->Write(bytes.data(), static_cast<Int64>(bytes.size()));
  m->SetPosition(0);
  return m;
}

IFileTransferReference NewReference() {
  return MakeHolder<TFileTransferReferenceObj>(New<TFileTransferReferenceObj>());
}

TDateTime ToDateTime(fs::file_time_type t) {
  const auto sys = fs::file_time_type::clock::to_sys(t);
  const double secs = std::chrono::duration<double>(sys.time_since_epoch()).count();
  return secs / 86400.0 + 25569.0;
}

fs::file_time_type FromDateTime(TDateTime d) {
  const auto secs = std::chrono::duration<double>((d - 25569.0) * 86400.0);
  const auto sys = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(secs));
  return fs::file_time_type::clock::from_sys(sys);
}

std::string JsonText(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string Cell(const TMariaDBRow& row, size_t i) {
  return i < row.size() && row[i] ? *row[i] : std::string();
}

Int64 CellInt(const TMariaDBRow& row, size_t i) {
  const std::string s = Cell(row, i);
  return s.empty() ? 0 : std::strtoll(s.c_str(), nullptr, 10);
}

// Rows as a JSON array of objects: numeric columns (by index in numeric) as numbers, others as texts.
std::string JsonRows(const TMariaDBResult& r, const std::vector<size_t>& numeric) {
  std::string out = "[";
  for (size_t y = 0; y < r.Rows.size(); ++y) {
    if (y) out += ",";
    out += "{";
    for (size_t x = 0; x < r.Fields.size(); ++x) {
      if (x) out += ",";
      out += JsonText(r.Fields[x].Name) + ":";
      const bool number = std::find(numeric.begin(), numeric.end(), x) != numeric.end();
      out += number ? std::to_string(CellInt(r.Rows[y], x)) : JsonText(Cell(r.Rows[y], x));
    }
    out += "}";
  }
  return out + "]";
}

// Frees the streams among a call's decoded inputs once the handler is done.
template <class Tuple>
struct TFreeStreams {
  Tuple& T;
  ~TFreeStreams() {
    std::apply(
        [](auto&... v) {
          (
              [](auto& x) {
                if constexpr (std::is_same_v<std::decay_t<decltype(x)>, TStream*>) {
                  if (x) x->Free();
                  x = nullptr;
                }
              }(v),
              ...);
        },
        T);
  }
};

// Writes a result or output value; a missing reference goes as an empty one, a listing is freed after.
template <class W, class T>
void PutValue(const W& w, T& v) {
  if constexpr (std::is_same_v<T, IFileTransferReference>) {
    if (!v || !v->o()) v = NewReference();
    fs_wire::Put(w, v);
  } else if constexpr (std::is_same_v<T, TDirectory*>) {
    TOwned<TDirectory> own(v ? v : TDirectory::CreateFromRemote());
    fs_wire::Put(w, own.get());
    v = nullptr;
  } else if constexpr (std::is_same_v<T, TStream*>) {
    TStream* s = v ? v : New<TMemoryStream>();
    v = nullptr;
    fs_wire::Put(w, s);
  } else {
    fs_wire::Put(w, v);
  }
}

}  // namespace

// ---- the per-connection processor ----

class TFileServiceStandInBase : public TKVNXProcessor {
  ZP_CLASS(TFileServiceStandInBase, TKVNXProcessor)
 public:
  void SetPlatformOptions(LongWord options) override {
    TFileServiceStandIn* s = TFileServiceStandIn::Active();
    if (s && !s->Streaming.load()) options &= ~KVNX_OPT_STREAMING;
    TKVNXProcessor::SetPlatformOptions(options);
  }

  bool Dispatch() override {
    TKVNXPacket* rq = GetRequest();
    const Int64 fn = rq->GetData(0).AsInt64();
    if (fn == KVNX_FN_NEGOTIATE || fn == KVNX_FN_STREAMING || fn == KVNX_FN_HEARTBEAT)
      return TKVNXProcessor::Dispatch();
    TFileServiceRequest r;
    r.Function = fn;
    for (Int64 i = 0; i < rq->GetDataCount(); ++i) r.Kinds.push_back(rq->GetDataType(i));
    if (!Faults(fn, r)) return true;
    rq->SeqSeek(3);
    switch (fn) {
#define ZP_FS_CASE_X(Op, Id, R, P, A, S, SA, O, OA)                             \
  case Id:                                                                      \
    ServeLegacy<R, TFsParams<void S>, TFsParams<void O>>(                       \
        rq, [this](auto& in, auto& out) -> R { return Handle_##Op(in, out); }); \
    return true;
#define ZP_FS_CASE_F(Op, Id, R, P, A) ZP_FS_CASE_X(Op, Id, R, P, A, P, A, (), ())
      ZP_FILESERVICE_OPERATIONS(ZP_FS_CASE_F, ZP_FS_CASE_X)
#undef ZP_FS_CASE_X
#undef ZP_FS_CASE_F
      default:
        return TKVNXProcessor::Dispatch();
    }
  }

  bool DispatchStream(Int64 id) override {
    TFileServiceRequest r;
    r.Function = id;
    r.Streaming = true;
    switch (id) {
#define ZP_FS_CASE_X(Op, Id, R, P, A, S, SA, O, OA)              \
  case Id:                                                       \
    return ServeStream<R, TFsParams<void S>, TFsParams<void O>>( \
        r, [this](auto& in, auto& out) -> R { return Handle_##Op(in, out); });
#define ZP_FS_CASE_F(Op, Id, R, P, A) ZP_FS_CASE_X(Op, Id, R, P, A, P, A, (), ())
      ZP_FILESERVICE_OPERATIONS(ZP_FS_CASE_F, ZP_FS_CASE_X)
#undef ZP_FS_CASE_X
#undef ZP_FS_CASE_F
      default:
        return false;
    }
  }

 private:
  // Records the request; false when a knob drops it. A knob's error is raised.
  bool Faults(Int64 fn, TFileServiceRequest& r) {
    TFileServiceStandIn* s = TFileServiceStandIn::Active();
    if (!s) throw Exception(u"stand-in FileService is not running");
    s->Record(r);
    if (s->DropFunction.load() == fn) {
      if (TSimpleAbstractConnection* c = GetSocket()) c->Disconnect();
      SetNoResponse(true);
      return false;
    }
    UnicodeString failure;
    if (s->FailureFor(fn, failure)) throw Exception(failure);
    if (!r.Streaming)
      for (int i = 0, n = s->ProgressPackets.load(); i < n; ++i)
        SendProgress(u"stand-in progress", i, n, u"");
    return true;
  }

  template <class R, class S, class O, class H>
  void ServeLegacy(TKVNXPacket* rq, const H& handler) {
    typename S::Values in{};
    TFreeStreams<typename S::Values> freeIn{in};
    std::apply([&](auto&... v) { (fs_wire::Get(rq, v), ...); }, in);
    typename O::Values out{};
    R result = handler(in, out);
    TKVNXPacket* res = GetResponse();
    PutValue(res, result);
    std::apply([&](auto&... v) { (PutValue(res, v), ...); }, out);
  }

  template <class R, class S, class O, class H>
  bool ServeStream(TFileServiceRequest& r, const H& handler) {
    TKVNXSenderReceiver* sr = GetFSR();
    IPacketStream h = GetFSRH();
    typename S::Values in{};
    TFreeStreams<typename S::Values> freeIn{in};
    std::apply(
        [&](auto&... v) {
          (
              [&](auto& x) {
                r.Kinds.push_back(sr->GetNextType());
                fs_wire::Get(h, x);
              }(v),
              ...);
        },
        in);
    ReadEndFunction();
    if (!Faults(r.Function, r)) return true;
    typename O::Values out{};
    R result = handler(in, out);
    PutValue(h, result);
    std::apply([&](auto&... v) { (PutValue(h, v), ...); }, out);
    sr->SendOutPacket();
    return true;
  }

 protected:
  // ---- handlers: one per operation; those the stand-in does not offer are "not implemented" ----
#define ZP_FS_HANDLER_X(Op, Id, R, P, A, S, SA, O, OA) \
  using Op##_In = TFsParams<void S>::Values;           \
  using Op##_Out = TFsParams<void O>::Values;          \
  virtual R Handle_##Op(Op##_In&, Op##_Out&) {         \
    throw ENotImplemented(u"not implemented");         \
  }
#define ZP_FS_HANDLER_F(Op, Id, R, P, A) ZP_FS_HANDLER_X(Op, Id, R, P, A, P, A, (), ())
  ZP_FILESERVICE_OPERATIONS(ZP_FS_HANDLER_F, ZP_FS_HANDLER_X)
#undef ZP_FS_HANDLER_X
#undef ZP_FS_HANDLER_F
};

namespace {

TFileServiceStandIn& Service() {
  TFileServiceStandIn* s = TFileServiceStandIn::Active();
  if (!s) throw Exception(u"stand-in FileService is not running");
  return *s;
}

TFileTransferReferenceObj* Obj(const IFileTransferReference& r) {
  return r ? r->o() : nullptr;
}

std::string DataFileOf(Int64 fileid) {
  return (fs::path(Service().StoreFolder()) / ".warehouse" / std::to_string(fileid)).string();
}

// The bucket's folder of numbered versions.
fs::path BucketFolder(const UnicodeString& name) {
  return MapPath((fs::path(Service().StoreFolder()) / ".buckets").string(), name);
}

std::vector<Int64> BucketVersions(const fs::path& folder) {
  std::vector<Int64> out;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return out;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    const std::string n = e.path().filename().string();
    if (!n.empty() && std::all_of(n.begin(), n.end(), [](char c) { return c >= '0' && c <= '9'; }))
      out.push_back(std::strtoll(n.c_str(), nullptr, 10));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The version file that sVersion names ("" = newest), or an empty path.
fs::path BucketVersion(const UnicodeString& name, const UnicodeString& version) {
  const fs::path folder = BucketFolder(name);
  const std::vector<Int64> versions = BucketVersions(folder);
  if (versions.empty()) return {};
  if (version.empty()) return folder / std::to_string(versions.back());
  const std::string v = U8(version);
  if (v.empty() || !std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; })) return {};
  const Int64 n = std::strtoll(v.c_str(), nullptr, 10);
  if (std::find(versions.begin(), versions.end(), n) == versions.end()) return {};
  return folder / std::to_string(n);
}

// The checksum, spoiled while the stand-in's checksum knob asks for it.
TAdvancedFileChecksum Skewed(TAdvancedFileChecksum c) {
  std::atomic<int>& skew = Service().ChecksumSkew;
  int left = skew.load();
  while (left != 0 && !skew.compare_exchange_weak(left, left > 0 ? left - 1 : left)) {
  }
  if (left != 0) c.ByteSum = static_cast<Byte>(c.ByteSum + 1);
  return c;
}

TAdvancedFileChecksum ChecksumOf(const fs::path& p) {
  TAdvancedFileChecksum c;
  if (p.empty()) {
    c.ByteCount = -1;
    return c;
  }
  c.Calculate(UTF8ToString(p.string()));
  return c;
}

}  // namespace

class TFileServiceStandInProcessor : public TFileServiceStandInBase {
  ZP_CLASS(TFileServiceStandInProcessor, TFileServiceStandInBase)

 protected:
  // ---- remote files ----
  bool OpenAs(const fs::path& p, const UnicodeString& name, LongInt mode, IFileTransferReference& ftr) {
    std::error_code ec;
    if (mode == 0x40) {
      if (!fs::is_regular_file(p, ec)) return false;
    } else if (mode == 0xFF00) {
      fs::create_directories(p.parent_path(), ec);
      std::ofstream create(p, std::ios::binary | std::ios::trunc);
      if (!create) return false;
    } else {
      return false;
    }
    ftr = NewReference();
    Obj(ftr)->FileName = name;
    Obj(ftr)->Handle = Service().OpenHandle(p.string(), mode == 0xFF00);
    return true;
  }

  bool Handle_OpenFile(OpenFile_In& in, OpenFile_Out& out) override {
    return OpenAs(MapPath(Service().StoreFolder(), std::get<0>(in)), std::get<0>(in), std::get<1>(in),
                  std::get<0>(out));
  }

  bool ReadBlock(const IFileTransferReference& request, IFileTransferReference& answer) {
    TFileTransferReferenceObj* q = Obj(request);
    TFileServiceStandIn::TOpenFile f;
    if (!q || !Service().FindHandle(q->Handle, f) || q->Length < 0 || q->StartBlock < 0) return false;
    Service().BlockGate();
    const int fault = Service().BlockFault.load();
    std::string bytes = ReadRange(f.Path, q->StartBlock, std::min<Int64>(q->Length, ChunkLimit));
    if (fault == TFileServiceStandIn::bfEmpty) bytes.clear();
    if (fault == TFileServiceStandIn::bfOversized) bytes.push_back('+');
    answer = NewReference();
    TFileTransferReferenceObj* a = Obj(answer);
    a->FileName = q->FileName;
    a->Handle = q->Handle;
    a->StartBlock = q->StartBlock;
    a->Length = static_cast<Int64>(bytes.size());
    a->ContainsData = true;
    if (!bytes.empty()) {
      a->Buffer = std::malloc(bytes.size());
      std::memcpy(a->Buffer, bytes.data(), bytes.size());
    }
    a->EOF_ = fault == TFileServiceStandIn::bfNone && q->StartBlock + a->Length >= FileSizeOf(f.Path);
    return true;
  }
  bool Handle_GetFile(GetFile_In& in, GetFile_Out& out) override {
    return ReadBlock(std::get<0>(in), std::get<0>(out));
  }
  bool Handle_GetFileDEPRECATED(GetFileDEPRECATED_In& in, GetFileDEPRECATED_Out& out) override {
    return ReadBlock(std::get<0>(in), std::get<0>(out));
  }

  bool WriteBlock(const IFileTransferReference& ref) {
    TFileTransferReferenceObj* q = Obj(ref);
    TFileServiceStandIn::TOpenFile f;
    if (!q || !Service().FindHandle(q->Handle, f) || !f.Write || q->StartBlock < 0 || q->Length < 0)
      return false;
    if (q->Length > 0 && (!q->ContainsData || !q->Buffer)) return false;
    if (!WriteRange(f.Path, q->StartBlock, q->Buffer, q->Length)) return false;
    if (q->EOF_ && q->FileDate != 0) {
      std::error_code ec;
      fs::last_write_time(f.Path, FromDateTime(q->FileDate), ec);
    }
    return true;
  }
  bool Handle_PutFile(PutFile_In& in, PutFile_Out&) override { return WriteBlock(std::get<0>(in)); }
  bool Handle_PutFileDEPRECATED(PutFileDEPRECATED_In& in, PutFileDEPRECATED_Out&) override {
    return WriteBlock(std::get<0>(in));
  }
  bool Handle_CloseFile(CloseFile_In& in, CloseFile_Out&) override {
    TFileTransferReferenceObj* q = Obj(std::get<0>(in));
    return q && Service().CloseHandle(q->Handle);
  }

  TDirectory* Handle_Dir(Dir_In& in, Dir_Out&) override {
    const fs::path p = MapPath(Service().StoreFolder(), std::get<0>(in));
    TOwned<TDirectory> d(TDirectory::CreateFromRemote());
    std::error_code ec;
    if (!fs::is_directory(p, ec)) return d.release();
    UnicodeString prefix = std::get<0>(in);
    if (!prefix.empty() && prefix.back() != u'\\') prefix += u"\\";
    std::vector<TFileInfoPtr> folders;
    for (const auto& e : fs::directory_iterator(p, ec)) {
      auto info = std::make_shared<TFileInformation>();
      info->FullName = prefix + UTF8ToString(e.path().filename().string());
      info->IsFolder = e.is_directory(ec);
      info->Size = info->IsFolder ? 0 : FileSizeOf(e.path());
      info->DateUTC = ToDateTime(fs::last_write_time(e.path(), ec));
      if (info->IsFolder)
        folders.push_back(info);
      else
        d->AddFileInfo(info);
    }
    for (auto& f : folders) d->AddFolderInfo(f);
    return d.release();
  }

  TAdvancedFileChecksum Handle_GetFileChecksum(GetFileChecksum_In& in, GetFileChecksum_Out&) override {
    const fs::path p = MapPath(Service().StoreFolder(), std::get<0>(in));
    return Skewed(ChecksumOf(FileSizeOf(p) < 0 ? fs::path() : p));
  }
  Int64 Handle_GetFileSize(GetFileSize_In& in, GetFileSize_Out&) override {
    return FileSizeOf(MapPath(Service().StoreFolder(), std::get<0>(in)));
  }
  bool Handle_DeleteFile(DeleteFile_In& in, DeleteFile_Out&) override {
    const fs::path p = MapPath(Service().StoreFolder(), std::get<0>(in));
    std::error_code ec;
    return fs::is_regular_file(p, ec) && fs::remove(p, ec);
  }
  bool Handle_FileExists(FileExists_In& in, FileExists_Out&) override {
    return FileSizeOf(MapPath(Service().StoreFolder(), std::get<0>(in))) >= 0;
  }
  bool Handle_PathExists(PathExists_In& in, PathExists_Out&) override {
    std::error_code ec;
    return fs::is_directory(MapPath(Service().StoreFolder(), std::get<0>(in)), ec);
  }
  bool Handle_AppendTextFile(AppendTextFile_In& in, AppendTextFile_Out&) override {
    const fs::path p = MapPath(Service().StoreFolder(), std::get<0>(in));
    std::error_code ec;
    fs::create_directories(p.parent_path(), ec);
    std::ofstream f(p, std::ios::binary | std::ios::app);
    f << U8(std::get<1>(in));
    return static_cast<bool>(f);
  }
  TRemoteFileArray ListFiles(const UnicodeString& folder, const UnicodeString& spec) {
    const fs::path p = MapPath(Service().StoreFolder(), folder);
    TRemoteFileArray out;
    std::error_code ec;
    if (!fs::is_directory(p, ec)) return out;
    const std::string want = U8(spec);
    for (const auto& e : fs::directory_iterator(p, ec)) {
      if (!e.is_regular_file(ec)) continue;
      const std::string name = e.path().filename().string();
      if (!want.empty() && want != "*" && want != "*.*" && name.find(want) == std::string::npos) continue;
      TRemoteFileRec r;
      r.Text1 = UTF8ToString(name);
      r.Value64 = FileSizeOf(e.path());
      r.DateUTC = ToDateTime(fs::last_write_time(e.path(), ec));
      out.push_back(r);
    }
    return out;
  }
  TRemoteFileArray Handle_GetFileList(GetFileList_In& in, GetFileList_Out&) override {
    return ListFiles(std::get<0>(in), std::get<1>(in));
  }
  TRemoteFileArray Handle_GetFileListDEPRECATED(GetFileListDEPRECATED_In& in,
                                                GetFileListDEPRECATED_Out&) override {
    return ListFiles(std::get<0>(in), std::get<1>(in));
  }
  TStream* Handle_EchoStream(EchoStream_In& in, EchoStream_Out&) override {
    TStream* s = std::get<0>(in);
    std::get<0>(in) = nullptr;
    if (s) s->SetPosition(0);
    return s;
  }

  // ---- buckets ----
  bool Handle_CreateBucket(CreateBucket_In& in, CreateBucket_Out& out) override {
    const fs::path folder = BucketFolder(std::get<0>(in));
    const std::vector<Int64> versions = BucketVersions(folder);
    const Int64 next = versions.empty() ? 1 : versions.back() + 1;
    return OpenAs(folder / std::to_string(next), std::get<0>(in), 0xFF00, std::get<0>(out));
  }
  bool Handle_OpenBucket(OpenBucket_In& in, OpenBucket_Out& out) override {
    const fs::path p = BucketVersion(std::get<0>(in), std::get<1>(in));
    return !p.empty() && OpenAs(p, std::get<0>(in), 0x40, std::get<0>(out));
  }
  UnicodeString Handle_ListBucket(ListBucket_In& in, ListBucket_Out&) override {
    const fs::path folder = BucketFolder(std::get<0>(in));
    std::string text;
    for (Int64 v : BucketVersions(folder))
      text += std::to_string(v) + " " + std::to_string(FileSizeOf(folder / std::to_string(v))) + "\n";
    return UTF8ToString(text);
  }
  UnicodeString Handle_PruneBucket(PruneBucket_In& in, PruneBucket_Out&) override {
    const fs::path folder = BucketFolder(std::get<0>(in));
    std::vector<Int64> versions = BucketVersions(folder);
    const size_t keep = static_cast<size_t>(std::max<LongInt>(0, std::get<1>(in)));
    size_t dropped = 0;
    std::error_code ec;
    while (versions.size() > keep) {
      fs::remove(folder / std::to_string(versions.front()), ec);
      versions.erase(versions.begin());
      ++dropped;
    }
    return u"dropped " + IntToStr(static_cast<Int64>(dropped)) + u", kept " +
           IntToStr(static_cast<Int64>(versions.size()));
  }
  UnicodeString Handle_ListBuckets(ListBuckets_In& in, ListBuckets_Out&) override {
    const fs::path root = fs::path(Service().StoreFolder()) / ".buckets";
    const std::string want = U8(std::get<0>(in));
    std::string text;
    std::error_code ec;
    if (!fs::is_directory(root, ec)) return u"";
    std::vector<std::string> names;
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      if (!it->is_directory(ec) || BucketVersions(it->path()).empty()) continue;
      std::string name = fs::relative(it->path(), root, ec).string();
      std::replace(name.begin(), name.end(), '/', '\\');
      if (want.empty() || want == "*" || name.find(want) != std::string::npos) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    for (const auto& n : names) text += n + "\n";
    return UTF8ToString(text);
  }
  TAdvancedFileChecksum Handle_GetBucketChecksum(GetBucketChecksum_In& in, GetBucketChecksum_Out&) override {
    return Skewed(ChecksumOf(BucketVersion(std::get<0>(in), std::get<1>(in))));
  }

  // ---- moves and the mail area ----
  bool Handle_MoveFile(MoveFile_In& in, MoveFile_Out&) override {
    const fs::path from = MapPath(Service().StoreFolder(), std::get<0>(in));
    const fs::path to = MapPath(Service().StoreFolder(), std::get<1>(in));
    std::error_code ec;
    if (!fs::is_regular_file(from, ec)) return false;
    fs::create_directories(to.parent_path(), ec);
    fs::rename(from, to, ec);
    return !ec;
  }
  bool Handle_MoveFolderContents(MoveFolderContents_In& in, MoveFolderContents_Out&) override {
    const fs::path from = MapPath(Service().StoreFolder(), std::get<0>(in));
    const fs::path to = MapPath(Service().StoreFolder(), std::get<1>(in));
    std::error_code ec;
    if (!fs::is_directory(from, ec)) return false;
    fs::create_directories(to, ec);
    bool ok = true;
    for (const auto& e : fs::directory_iterator(from, ec)) {
      if (!e.is_regular_file(ec) || e.is_symlink(ec)) continue;
      fs::rename(e.path(), to / e.path().filename(), ec);
      ok = ok && !ec;
    }
    return ok;
  }
  // The identities: the folders below "Mail".
  static std::vector<std::string> Identities() {
    std::vector<std::string> out;
    std::error_code ec;
    const fs::path mail = fs::path(Service().StoreFolder()) / "Mail";
    if (!fs::is_directory(mail, ec)) return out;
    for (const auto& e : fs::directory_iterator(mail, ec))
      if (e.is_directory(ec) && !e.is_symlink(ec)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  // sText1: the message's file name (a plain name), sText2: its text, sText3: the sender, written as
  // the message's first line.
  bool Handle_BroadcastTextToInboxes(BroadcastTextToInboxes_In& in, BroadcastTextToInboxes_Out&) override {
    const std::string name = U8(std::get<0>(in));
    if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos ||
        name.find('\0') != std::string::npos)
      Refuse("message name refused: " + name);
    bool any = false;
    for (const std::string& id : Identities()) {
      const fs::path folder = fs::path(Service().StoreFolder()) / "Mail" / id / "Inbox" / "Unread";
      std::error_code ec;
      fs::create_directories(folder, ec);
      std::ofstream f(folder / name, std::ios::binary | std::ios::trunc);
      f << "From: " << U8(std::get<2>(in)) << "\n" << U8(std::get<1>(in));
      any = any || static_cast<bool>(f);
    }
    return any;
  }
  UnicodeString Handle_GetAllIdentities(GetAllIdentities_In&, GetAllIdentities_Out&) override {
    std::string out;
    for (const std::string& id : Identities()) out += id + "\n";
    return UTF8ToString(out);
  }

  // ---- scripted remote execution: nothing is ever run ----
  static UnicodeString Real(Double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return UTF8ToString(buf);
  }
  static UnicodeString Script(const UnicodeString& op, const UnicodeString& fallback) {
    return Service().ScriptFor(op, fallback);
  }
  static bool ScriptFlag(const UnicodeString& op, bool fallback) {
    return Script(op, fallback ? u"true" : u"false") == u"true";
  }
  static Int64 ScriptNumber(const UnicodeString& op, Int64 fallback) {
    const std::string v = U8(Script(op, IntToStr(fallback)));
    return std::strtoll(v.c_str(), nullptr, 10);
  }
  bool Handle_Execute(Execute_In& in, Execute_Out&) override {
    Service().RecordExecution(u"Execute|" + std::get<0>(in) + u"|" + std::get<1>(in) + u"|" +
                              std::get<2>(in));
    return ScriptFlag(u"Execute", true);
  }
  UnicodeString Handle_ExecuteAndCapture(ExecuteAndCapture_In& in, ExecuteAndCapture_Out&) override {
    Service().RecordExecution(u"ExecuteAndCapture|" + std::get<0>(in) + u"|" + std::get<1>(in) + u"|" +
                              std::get<2>(in));
    return Script(u"ExecuteAndCapture", u"stand-in capture (nothing was run)");
  }
  Int64 Handle_StartExeCommand(StartExeCommand_In& in, StartExeCommand_Out&) override {
    Service().RecordExecution(u"StartExeCommand|" + std::get<0>(in) + u"|" + std::get<1>(in) + u"|" +
                              std::get<2>(in) + u"|" + Real(std::get<3>(in)) + u"|" + Real(std::get<4>(in)));
    return Service().NewCommandHandle();
  }
  Int64 Handle_StartExeCommandEx(StartExeCommandEx_In& in, StartExeCommandEx_Out&) override {
    Service().RecordExecution(u"StartExeCommandEx|" + std::get<0>(in) + u"|" + std::get<1>(in) + u"|" +
                              std::get<2>(in) + u"|" + Real(std::get<3>(in)) + u"|" + Real(std::get<4>(in)) +
                              u"|" + std::get<5>(in));
    return Service().NewCommandHandle();
  }
  Int64 Handle_StartExeCommandExFFMPEG(StartExeCommandExFFMPEG_In& in,
                                       StartExeCommandExFFMPEG_Out&) override {
    Service().RecordExecution(u"StartExeCommandExFFMPEG|" + std::get<0>(in) + u"|" + std::get<1>(in) + u"|" +
                              std::get<2>(in) + u"|" + std::get<3>(in) + u"|" + Real(std::get<4>(in)) + u"|" +
                              Real(std::get<5>(in)) + u"|" + Real(std::get<6>(in)));
    return Service().NewCommandHandle();
  }
  // A known handle: true with the scripted status; an unknown one: false, and the values still say so.
  bool Handle_GetCommandStatus(GetCommandStatus_In& in, GetCommandStatus_Out& out) override {
    const Int64 h = std::get<0>(in);
    const bool known = Service().CommandKnown(h);
    std::get<0>(out) =
        known ? Script(u"GetCommandStatus", u"stand-in: finished") : u"stand-in: unknown handle";
    std::get<1>(out) = h;
    std::get<2>(out) = known ? 100 : -1;
    std::get<3>(out) = known;
    return known;
  }
  bool Handle_EndCommand(EndCommand_In& in, EndCommand_Out&) override {
    return Service().CommandKnown(std::get<0>(in), true);
  }
  UnicodeString Handle_EndExeCommand(EndExeCommand_In& in, EndExeCommand_Out&) override {
    if (!Service().CommandKnown(std::get<0>(in), true)) return u"";
    return Script(u"EndExeCommand", u"stand-in output (nothing was run)");
  }
  bool Handle_GetEXECommandStatus(GetEXECommandStatus_In& in, GetEXECommandStatus_Out& out) override {
    const bool known = Service().CommandKnown(std::get<0>(in));
    std::get<0>(out) =
        known ? Script(u"GetEXECommandStatus", u"stand-in: finished") : u"stand-in: unknown handle";
    std::get<1>(out) = known;
    std::get<2>(out) = known ? Script(u"GetEXECommandStatus.Text", u"") : u"";
    return known;
  }
  Int64 Handle_GetCPUCount(GetCPUCount_In&, GetCPUCount_Out&) override {
    return ScriptNumber(u"GetCPUCount", 1);
  }
  LongInt Handle_GetGPUCount(GetGPUCount_In&, GetGPUCount_Out&) override {
    return static_cast<LongInt>(ScriptNumber(u"GetGPUCount", 0));
  }
  UnicodeString Handle_GetGPUList(GetGPUList_In&, GetGPUList_Out&) override {
    return Script(u"GetGPUList", u"");
  }
  bool Handle_GetCommandResourceConsumption(GetCommandResourceConsumption_In&,
                                            GetCommandResourceConsumption_Out& out) override {
    std::get<0>(out) = 0.1f;
    std::get<1>(out) = 0.2f;
    std::get<2>(out) = 0.3f;
    std::get<3>(out) = 0.4f;
    return true;
  }
  bool Handle_GetCommandResourceConsumptionEx(GetCommandResourceConsumptionEx_In&,
                                              GetCommandResourceConsumptionEx_Out& out) override {
    std::get<0>(out) = 0.1f;
    std::get<1>(out) = 0.2f;
    std::get<2>(out) = 0.3f;
    std::get<3>(out) = 0.4f;
    std::get<4>(out) = 0.5f;
    std::get<5>(out) = 0.6f;
    std::get<6>(out) = Script(u"GetCommandResourceConsumptionEx", u"stand-in consumption");
    return true;
  }

  // ---- processing, upgrades and AI: scripted ----
  UnicodeString Handle_GetUpgradePath(GetUpgradePath_In&, GetUpgradePath_Out&) override {
    return Script(u"GetUpgradePath", u"");
  }
  UnicodeString Handle_GetUpgradeScript(GetUpgradeScript_In&, GetUpgradeScript_Out&) override {
    return Script(u"GetUpgradeScript", u"");
  }
  LongInt Handle_GetUpgradeVersion(GetUpgradeVersion_In&, GetUpgradeVersion_Out&) override {
    return static_cast<LongInt>(ScriptNumber(u"GetUpgradeVersion", 0));
  }
  static std::string HueText(const UnicodeString& media, Double length) {
    return "stand-in colour track (not the product's) for " + U8(media) + ", length " + U8(Real(length)) +
           "\n";
  }
  bool Handle_BuildHueFile(BuildHueFile_In& in, BuildHueFile_Out&) override {
    const fs::path media = MapPath(Service().StoreFolder(), std::get<0>(in));
    std::error_code ec;
    if (!fs::is_regular_file(media, ec)) return false;
    fs::path hue = media;
    hue.replace_extension(".hue");
    std::ofstream f(hue, std::ios::binary | std::ios::trunc);
    f << HueText(std::get<0>(in), std::get<1>(in));
    return static_cast<bool>(f);
  }
  TStream* Handle_BuildHueFileFromStream(BuildHueFileFromStream_In& in,
                                         BuildHueFileFromStream_Out&) override {
    return StreamOfBytes(HueText(std::get<1>(in), std::get<2>(in)));
  }
  bool Handle_Sign(Sign_In&, Sign_Out&) override { return ScriptFlag(u"Sign", true); }
  bool Handle_ReadyForEncoding(ReadyForEncoding_In&, ReadyForEncoding_Out&) override {
    return ScriptFlag(u"ReadyForEncoding", true);
  }
  TStream* Handle_RemasterAudio(RemasterAudio_In& in, RemasterAudio_Out&) override {
    TStream* s = std::get<1>(in);
    std::get<1>(in) = nullptr;
    if (s) s->SetPosition(0);
    return s;
  }
  UnicodeString Handle_GetAIModels(GetAIModels_In&, GetAIModels_Out&) override {
    return Script(u"GetAIModels", u"stand-in-model");
  }
  UnicodeString Handle_AIComplete(AIComplete_In& in, AIComplete_Out&) override {
    return Script(u"AIComplete", u"stand-in answer (no model was asked) to: " + std::get<1>(in));
  }

  // ---- the warehouse ----
  // The bound session's user, or 0 when no session is bound (or the warehouse is missing).
  Int64 User() const { return FUser; }
  static std::string L(const UnicodeString& s) { return Service().Literal(U8(s)); }
  static std::string N(Int64 v) { return std::to_string(v); }

  static Int64 SessionUser(Int64 sessionid) {
    if (sessionid < 1 || !Service().HasWarehouse()) return 0;
    const TMariaDBResult r = Service().Query("SELECT userid FROM session WHERE sessionid = " + N(sessionid) +
                                             " AND (expired IS NULL OR expired = 0)");
    return r.Rows.empty() ? 0 : std::max<Int64>(CellInt(r.Rows[0], 0), 0);
  }

  bool CanRead(Int64 whid) {
    if (!FUser || whid < 1) return false;
    return !Service()
                .Query(
                    "SELECT 1 FROM wh_library l LEFT JOIN wh_permission p ON p.whid = l.whid AND p.userid "
                    "= " +
                    N(FUser) + " WHERE l.whid = " + N(whid) + " AND (l.ownerid = " + N(FUser) +
                    " OR p.canread = 1)")
                .Rows.empty();
  }
  bool CanWrite(Int64 whid) {
    if (!FUser || whid < 1) return false;
    return !Service()
                .Query(
                    "SELECT 1 FROM wh_library l LEFT JOIN wh_permission p ON p.whid = l.whid AND p.userid "
                    "= " +
                    N(FUser) + " WHERE l.whid = " + N(whid) + " AND (l.ownerid = " + N(FUser) +
                    " OR p.canwrite = 1)")
                .Rows.empty();
  }
  bool Owns(Int64 whid) {
    return FUser && whid > 0 &&
           !Service()
                .Query("SELECT 1 FROM wh_library WHERE whid = " + N(whid) + " AND ownerid = " + N(FUser))
                .Rows.empty();
  }
  // The library of a file, or 0.
  Int64 LibraryOf(Int64 fileid) {
    if (fileid < 1) return 0;
    const TMariaDBResult r = Service().Query("SELECT whid FROM wh_file WHERE fileid = " + N(fileid));
    return r.Rows.empty() ? 0 : CellInt(r.Rows[0], 0);
  }

  bool Handle_WHSetSession(WHSetSession_In& in, WHSetSession_Out&) override {
    FUser = SessionUser(std::get<0>(in));
    return FUser != 0;
  }
  UnicodeString Handle_WHListLibraries(WHListLibraries_In&, WHListLibraries_Out&) override {
    if (!FUser) return u"";
    const TMariaDBResult r = Service().Query(
        "SELECT l.whid, l.name, l.ownerid FROM wh_library l LEFT JOIN wh_permission p ON p.whid = l.whid "
        "AND p.userid = " +
        N(FUser) + " WHERE l.ownerid = " + N(FUser) + " OR p.canread = 1 ORDER BY l.whid");
    return UTF8ToString(JsonRows(r, {0, 2}));
  }
  Int64 Handle_WHCreateLibrary(WHCreateLibrary_In& in, WHCreateLibrary_Out&) override {
    const UnicodeString& name = std::get<0>(in);
    if (!FUser || name.empty() || name.size() > 255) return 0;
    std::uint64_t id = 0;
    Service().Execute("INSERT INTO wh_library (ownerid, name, attributes) VALUES (" + N(FUser) + ", " +
                          L(name) + ", " + L(std::get<1>(in)) + ")",
                      &id);
    return static_cast<Int64>(id);
  }
  void DropFile(Int64 fileid) {
    Service().Execute("DELETE FROM wh_file WHERE fileid = " + N(fileid));
    std::error_code ec;
    fs::remove(DataFileOf(fileid), ec);
  }
  bool Handle_WHDeleteLibrary(WHDeleteLibrary_In& in, WHDeleteLibrary_Out&) override {
    const Int64 whid = std::get<0>(in);
    if (!Owns(whid)) return false;
    for (const auto& row : Service().Query("SELECT fileid FROM wh_file WHERE whid = " + N(whid)).Rows)
      DropFile(CellInt(row, 0));
    Service().Execute("DELETE FROM wh_permission WHERE whid = " + N(whid));
    return Service().Execute("DELETE FROM wh_library WHERE whid = " + N(whid)) > 0;
  }
  UnicodeString Handle_WHListFiles(WHListFiles_In& in, WHListFiles_Out&) override {
    const Int64 whid = std::get<0>(in);
    if (!CanRead(whid)) return u"";
    std::string sql =
        "SELECT fileid, filename, extension, filesize, checksum, status FROM wh_file WHERE whid = " + N(whid);
    if (!std::get<1>(in).empty()) sql += " AND INSTR(filename, " + L(std::get<1>(in)) + ") > 0";
    return UTF8ToString(JsonRows(Service().Query(sql + " ORDER BY fileid"), {0, 3}));
  }
  bool Handle_WHPutFileStart(WHPutFileStart_In& in, WHPutFileStart_Out& out) override {
    const Int64 sessionid = std::get<0>(in), whid = std::get<1>(in), size = std::get<3>(in);
    const UnicodeString& name = std::get<2>(in);
    std::get<0>(out) = NewReference();
    Obj(std::get<0>(out))->FileName = name;
    if (!FUser || SessionUser(sessionid) != FUser || !CanWrite(whid)) return false;
    if (name.empty() || name.size() > 512 || name.find(u'\0') != UnicodeString::npos || size < 0)
      return false;
    UnicodeString ext;
    const size_t slash = name.find_last_of(u"/\\");
    const size_t dot = name.rfind(u'.');
    if (dot != UnicodeString::npos && (slash == UnicodeString::npos || dot > slash))
      ext = name.substr(dot + 1);
    if (ext.size() > 32) ext.clear();
    std::uint64_t id = 0;
    Service().Execute("INSERT INTO wh_file (whid, filename, extension, filesize, status) VALUES (" + N(whid) +
                          ", " + L(name) + ", " + L(ext) + ", " + N(size) + ", 'pending')",
                      &id);
    if (id == 0 || id > static_cast<std::uint64_t>(LargestFileId)) {
      if (id) Service().Execute("DELETE FROM wh_file WHERE fileid = " + N(static_cast<Int64>(id)));
      Log(u"stand-in FileService: file ids are exhausted below 2^31", u"error");
      return false;
    }
    std::error_code ec;
    fs::create_directories(fs::path(DataFileOf(1)).parent_path(), ec);
    std::ofstream create(DataFileOf(static_cast<Int64>(id)), std::ios::binary | std::ios::trunc);
    if (!create) return false;
    Obj(std::get<0>(out))->Handle = static_cast<LongInt>(id);
    return true;
  }
  // The pending upload that a start's reference names, writable by the bound user: its size, or -1.
  Int64 PendingUpload(const IFileTransferReference& ftr, Int64& fileid) {
    fileid = Obj(ftr) ? Obj(ftr)->Handle : 0;
    if (!FUser || fileid < 1) return -1;
    const TMariaDBResult r = Service().Query(
        "SELECT whid, filesize FROM wh_file WHERE fileid = " + N(fileid) + " AND status = 'pending'");
    if (r.Rows.empty() || !CanWrite(CellInt(r.Rows[0], 0))) return -1;
    return CellInt(r.Rows[0], 1);
  }
  bool Handle_WHPutFileChunk(WHPutFileChunk_In& in, WHPutFileChunk_Out&) override {
    Int64 fileid = 0;
    const Int64 size = PendingUpload(std::get<0>(in), fileid);
    const Int64 offset = std::get<1>(in);
    TFileTransferReferenceObj* c = Obj(std::get<2>(in));
    if (size < 0 || !c || offset < 0 || c->StartBlock != offset || c->Length < 0 || c->Length > ChunkLimit ||
        offset + c->Length > size || (c->Length > 0 && !c->Buffer))
      return false;
    return WriteRange(DataFileOf(fileid), offset, c->Buffer, c->Length);
  }
  bool Handle_WHPutFileEnd(WHPutFileEnd_In& in, WHPutFileEnd_Out&) override {
    Int64 fileid = 0;
    const Int64 size = PendingUpload(std::get<0>(in), fileid);
    if (size < 0) return false;
    const std::string path = DataFileOf(fileid);
    if (FileSizeOf(path) != size) return false;
    const std::string got = U8(MD5File(UTF8ToString(path)));
    std::string want = U8(std::get<1>(in));
    std::transform(want.begin(), want.end(), want.begin(), [](unsigned char ch) { return std::tolower(ch); });
    if (got != want) {
      Log(u"stand-in FileService: checksum of file " + IntToStr(fileid) +
          u" does not match; it stays pending");
      return false;
    }
    return Service().Execute("UPDATE wh_file SET status = 'ready', checksum = " + Service().Literal(got) +
                             ", modified = NOW() WHERE fileid = " + N(fileid)) > 0;
  }
  UnicodeString Handle_WHGetFileInfo(WHGetFileInfo_In& in, WHGetFileInfo_Out&) override {
    const Int64 fileid = std::get<0>(in);
    if (!CanRead(LibraryOf(fileid))) return u"";
    const TMariaDBResult r = Service().Query(
        "SELECT fileid, whid, filename, extension, filesize, checksum, status, created, modified FROM "
        "wh_file "
        "WHERE fileid = " +
        N(fileid));
    const std::string a = JsonRows(r, {0, 1, 4});
    return UTF8ToString(a.size() > 2 ? a.substr(1, a.size() - 2) : std::string());
  }
  TStream* Handle_WHGetFileChunk(WHGetFileChunk_In& in, WHGetFileChunk_Out&) override {
    const Int64 fileid = std::get<0>(in), offset = std::get<1>(in), count = std::get<2>(in);
    if (!CanRead(LibraryOf(fileid))) return StreamOfBytes({});
    return StreamOfBytes(ReadRange(DataFileOf(fileid), offset, std::min(count, ChunkLimit)));
  }
  bool Handle_WHDeleteFile(WHDeleteFile_In& in, WHDeleteFile_Out&) override {
    const Int64 fileid = std::get<0>(in);
    if (!CanWrite(LibraryOf(fileid))) return false;
    DropFile(fileid);
    return true;
  }
  bool Handle_WHShareLibrary(WHShareLibrary_In& in, WHShareLibrary_Out&) override {
    const Int64 whid = std::get<0>(in), userid = std::get<1>(in);
    if (!Owns(whid) || userid < 1) return false;
    const std::string r = std::get<2>(in) ? "1" : "0", w = std::get<3>(in) ? "1" : "0";
    Service().Execute("INSERT INTO wh_permission (whid, userid, canread, canwrite, grantedby) VALUES (" +
                      N(whid) + ", " + N(userid) + ", " + r + ", " + w + ", " + N(FUser) +
                      ") ON DUPLICATE KEY UPDATE canread = " + r + ", canwrite = " + w +
                      ", granted = NOW(), grantedby = " + N(FUser));
    return true;
  }
  bool Handle_WHRevokeShare(WHRevokeShare_In& in, WHRevokeShare_Out&) override {
    const Int64 whid = std::get<0>(in);
    return Owns(whid) && Service().Execute("DELETE FROM wh_permission WHERE whid = " + N(whid) +
                                           " AND userid = " + N(std::get<1>(in))) > 0;
  }
  UnicodeString Handle_WHGetFileStatus(WHGetFileStatus_In& in, WHGetFileStatus_Out&) override {
    const Int64 fileid = std::get<0>(in);
    if (!CanRead(LibraryOf(fileid))) return u"";
    const TMariaDBResult r = Service().Query("SELECT status FROM wh_file WHERE fileid = " + N(fileid));
    return r.Rows.empty() ? u"" : UTF8ToString(Cell(r.Rows[0], 0));
  }
  bool Handle_WHSetFileStatus(WHSetFileStatus_In& in, WHSetFileStatus_Out&) override {
    const Int64 fileid = std::get<0>(in);
    const UnicodeString& status = std::get<1>(in);
    if (status.empty() || status.size() > 32 || !CanWrite(LibraryOf(fileid))) return false;
    Service().Execute("UPDATE wh_file SET status = " + L(status) +
                      ", modified = NOW() WHERE fileid = " + N(fileid));
    return true;
  }
  bool Handle_WHTriggerKaraokeProcess(WHTriggerKaraokeProcess_In&, WHTriggerKaraokeProcess_Out&) override {
    Log(u"stand-in FileService: no karaoke processing here; WHTriggerKaraokeProcess answered false");
    return false;
  }
  bool Handle_WHMarkKaraokeReady(WHMarkKaraokeReady_In&, WHMarkKaraokeReady_Out&) override {
    Log(u"stand-in FileService: no karaoke processing here; WHMarkKaraokeReady answered false");
    return false;
  }
  Int64 Handle_WHAddStore(WHAddStore_In& in, WHAddStore_Out&) override {
    if (!FUser) return 0;
    const UnicodeString& base = std::get<0>(in);
    const UnicodeString& name = std::get<1>(in);
    if (base.size() > 512 || name.size() > 255) return 0;
    MapPath(Service().StoreFolder(), base);  // a store lies inside the store folder
    std::uint64_t id = 0;
    Service().Execute("INSERT INTO wh_store (basepath, name, priority) VALUES (" + L(base) + ", " + L(name) +
                          ", " + N(std::get<2>(in)) + ")",
                      &id);
    return static_cast<Int64>(id);
  }
  UnicodeString Handle_WHListStores(WHListStores_In&, WHListStores_Out&) override {
    if (!FUser) return u"";
    return UTF8ToString(JsonRows(
        Service().Query("SELECT storeid, name, basepath, active, priority FROM wh_store ORDER BY storeid"),
        {0, 3, 4}));
  }
  UnicodeString Handle_WHGetLibraryInfo(WHGetLibraryInfo_In& in, WHGetLibraryInfo_Out&) override {
    const Int64 whid = std::get<0>(in);
    if (!CanRead(whid)) return u"";
    const std::string a = JsonRows(
        Service().Query(
            "SELECT whid, name, ownerid, attributes, created, parentid FROM wh_library WHERE whid = " +
            N(whid)),
        {0, 2, 5});
    return UTF8ToString(a.size() > 2 ? a.substr(1, a.size() - 2) : std::string());
  }
  bool Handle_WHUpdateLibrary(WHUpdateLibrary_In& in, WHUpdateLibrary_Out&) override {
    const Int64 whid = std::get<0>(in);
    const UnicodeString& name = std::get<1>(in);
    if (!Owns(whid) || name.empty() || name.size() > 255) return false;
    Service().Execute("UPDATE wh_library SET name = " + L(name) + ", attributes = " + L(std::get<2>(in)) +
                      " WHERE whid = " + N(whid));
    return true;
  }
  TWHFileSearchResult Handle_WHFindByChecksum(WHFindByChecksum_In& in, WHFindByChecksum_Out&) override {
    TWHFileSearchResult r;
    if (!FUser || std::get<0>(in).empty()) return r;
    const TMariaDBResult q = Service().Query(
        "SELECT f.fileid, f.whid, f.filename, f.extension, f.filesize, f.checksum FROM wh_file f "
        "JOIN wh_library l ON l.whid = f.whid LEFT JOIN wh_permission p ON p.whid = l.whid AND p.userid = " +
        N(FUser) + " WHERE f.checksum = " + L(std::get<0>(in)) + " AND f.status = 'ready' AND (l.ownerid = " +
        N(FUser) + " OR p.canread = 1) ORDER BY f.fileid LIMIT 1");
    if (q.Rows.empty()) return r;
    const TMariaDBRow& row = q.Rows[0];
    r.Found = true;
    r.FileID = CellInt(row, 0);
    r.SecondID = CellInt(row, 1);
    r.Text1 = UTF8ToString(Cell(row, 2));
    r.Text2 = UTF8ToString(Cell(row, 3));
    r.Size = CellInt(row, 4);
    r.Text3 = UTF8ToString(Cell(row, 5));
    return r;
  }
  // The params text goes to the bound user's writable files of that name.
  bool Handle_WHPutParamsText(WHPutParamsText_In& in, WHPutParamsText_Out&) override {
    if (!FUser || std::get<0>(in).empty()) return false;
    return Service().Execute(
               "UPDATE wh_file f JOIN wh_library l ON l.whid = f.whid LEFT JOIN wh_permission p ON p.whid = "
               "l.whid AND p.userid = " +
               N(FUser) + " SET f.params_text = " + L(std::get<1>(in)) +
               ", f.modified = NOW() WHERE f.filename = " + L(std::get<0>(in)) +
               " AND (l.ownerid = " + N(FUser) + " OR p.canwrite = 1)") > 0;
  }

 private:
  Int64 FUser = 0;
};

// ---- the service object ----

TFileServiceStandIn::TFileServiceStandIn(const UnicodeString& storeFolder, const TWarehouseDatabase& database)
    : FStore(U8(storeFolder)) {
  std::error_code ec;
  fs::create_directories(FStore, ec);
  if (ec) throw ECritical(u"stand-in FileService: cannot make the store folder " + storeFolder);
  FStore = fs::canonical(FStore).string();
  if (!database.Socket.empty()) {
    FDb = std::make_unique<TMariaDBLink>();
    FDb->Connect(database.Socket, database.User, database.Password, database.Database);
    FDatabaseName = database.Database;
    MakeTables();
  }
  RegisterFileServiceStandIn();
  gActive = this;
  Log(Status());
}

TFileServiceStandIn::~TFileServiceStandIn() {
  {
    std::lock_guard<std::mutex> g(FLock);
    FEnding = true;
    FGate.notify_all();
  }
  TFileServiceStandIn* self = this;
  gActive.compare_exchange_strong(self, nullptr);
}

TFileServiceStandIn* TFileServiceStandIn::Active() {
  return gActive.load();
}

void TFileServiceStandIn::MakeTables() {
  const char* statements[] = {
      "CREATE TABLE IF NOT EXISTS session (sessionid BIGINT PRIMARY KEY, userid BIGINT, lastseen DATETIME, "
      "expired BOOL DEFAULT 0)",
      "CREATE TABLE IF NOT EXISTS wh_library (whid BIGINT AUTO_INCREMENT PRIMARY KEY, ownerid BIGINT NOT "
      "NULL, "
      "name VARCHAR(255) NOT NULL, attributes TEXT, created DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP, "
      "parentid BIGINT DEFAULT 0)",
      "CREATE TABLE IF NOT EXISTS wh_file (fileid BIGINT AUTO_INCREMENT PRIMARY KEY, whid BIGINT NOT NULL, "
      "filename VARCHAR(512) NOT NULL, extension VARCHAR(32), filesize BIGINT DEFAULT 0, checksum "
      "VARCHAR(64), "
      "created DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP, modified DATETIME, status VARCHAR(32) DEFAULT "
      "'pending', params_text TEXT DEFAULT '', INDEX wh_file_checksum (checksum))",
      "CREATE TABLE IF NOT EXISTS wh_permission (permid BIGINT AUTO_INCREMENT PRIMARY KEY, whid BIGINT, "
      "userid "
      "BIGINT, canread BOOL DEFAULT 1, canwrite BOOL DEFAULT 0, granted DATETIME DEFAULT CURRENT_TIMESTAMP, "
      "grantedby BIGINT, UNIQUE KEY wh_permission_user (whid, userid))",
      "CREATE TABLE IF NOT EXISTS wh_store (storeid BIGINT AUTO_INCREMENT PRIMARY KEY, basepath VARCHAR(512) "
      "NOT "
      "NULL, name VARCHAR(255), active BOOL DEFAULT 1, priority INT DEFAULT 100, created DATETIME DEFAULT "
      "CURRENT_TIMESTAMP)",
  };
  for (const char* s : statements) Execute(s);
  Execute(
      "INSERT IGNORE INTO wh_store (storeid, basepath, name, active, priority) VALUES (1, '.warehouse', "
      "'Primary Store', 1, 100)");
}

TMariaDBResult TFileServiceStandIn::Query(const std::string& sql) {
  std::lock_guard<std::mutex> g(FDbLock);
  if (!FDb) throw Exception(u"stand-in FileService: no warehouse database (start it with --mariadb-socket)");
  try {
    return FDb->Query(sql);
  } catch (const EMariaDBError& e) {
    throw Exception(u"stand-in FileService: warehouse query failed: " + UTF8ToString(e.what()));
  }
}

std::uint64_t TFileServiceStandIn::Execute(const std::string& sql, std::uint64_t* insertId) {
  std::lock_guard<std::mutex> g(FDbLock);
  if (!FDb) throw Exception(u"stand-in FileService: no warehouse database (start it with --mariadb-socket)");
  try {
    const std::uint64_t n = FDb->Execute(sql);
    if (insertId) *insertId = FDb->LastInsertId();
    return n;
  } catch (const EMariaDBError& e) {
    throw Exception(u"stand-in FileService: warehouse statement failed: " + UTF8ToString(e.what()));
  }
}

std::string TFileServiceStandIn::Literal(const std::string& text) {
  std::lock_guard<std::mutex> g(FDbLock);
  if (!FDb) throw Exception(u"stand-in FileService: no warehouse database (start it with --mariadb-socket)");
  return FDb->Literal(text);
}

LongInt TFileServiceStandIn::OpenHandle(const std::string& path, bool write) {
  std::lock_guard<std::mutex> g(FLock);
  const LongInt h = FNextHandle++;
  FHandles[h] = TOpenFile{path, write};
  return h;
}

bool TFileServiceStandIn::FindHandle(LongInt handle, TOpenFile& out) {
  std::lock_guard<std::mutex> g(FLock);
  auto it = FHandles.find(handle);
  if (it == FHandles.end()) return false;
  out = it->second;
  return true;
}

void TFileServiceStandIn::SetFailure(Int64 function, const UnicodeString& message) {
  std::lock_guard<std::mutex> g(FLock);
  FFailFunction = function;
  FFailMessage = message;
}

bool TFileServiceStandIn::FailureFor(Int64 function, UnicodeString& message) {
  std::lock_guard<std::mutex> g(FLock);
  if (function != FFailFunction) return false;
  const int left = FailureCount.load();
  if (left == 0) return false;
  if (left > 0) FailureCount = left - 1;
  message = FFailMessage;
  return true;
}

void TFileServiceStandIn::SetScript(const UnicodeString& op, const UnicodeString& answer) {
  std::lock_guard<std::mutex> g(FLock);
  FScripts[op] = answer;
}

UnicodeString TFileServiceStandIn::ScriptFor(const UnicodeString& op, const UnicodeString& fallback) {
  std::lock_guard<std::mutex> g(FLock);
  auto it = FScripts.find(op);
  return it == FScripts.end() ? fallback : it->second;
}

std::vector<UnicodeString> TFileServiceStandIn::Executions() {
  std::lock_guard<std::mutex> g(FLock);
  return FExecutions;
}

void TFileServiceStandIn::RecordExecution(const UnicodeString& line) {
  std::lock_guard<std::mutex> g(FLock);
  FExecutions.push_back(line);
}

void TFileServiceStandIn::PauseBlocksAfter(int blocks) {
  std::lock_guard<std::mutex> g(FLock);
  FPauseAfter = blocks;
  BlocksServed = 0;
  FGate.notify_all();
}

void TFileServiceStandIn::ResumeBlocks() {
  std::lock_guard<std::mutex> g(FLock);
  FPauseAfter = -1;
  FGate.notify_all();
}

void TFileServiceStandIn::BlockGate() {
  std::unique_lock<std::mutex> g(FLock);
  const int n = ++BlocksServed;
  FGate.wait(g, [&] { return FEnding || FPauseAfter < 0 || n <= FPauseAfter; });
}

Int64 TFileServiceStandIn::NewCommandHandle() {
  std::lock_guard<std::mutex> g(FLock);
  const Int64 h = FNextCommand++;
  FCommands[h] = true;
  return h;
}

bool TFileServiceStandIn::CommandKnown(Int64 handle, bool end) {
  std::lock_guard<std::mutex> g(FLock);
  auto it = FCommands.find(handle);
  if (it == FCommands.end()) return false;
  if (end) FCommands.erase(it);
  return true;
}

bool TFileServiceStandIn::CloseHandle(LongInt handle) {
  std::lock_guard<std::mutex> g(FLock);
  return FHandles.erase(handle) > 0;
}

std::vector<TFileServiceRequest> TFileServiceStandIn::Requests() {
  std::lock_guard<std::mutex> g(FLock);
  return FRequests;
}

void TFileServiceStandIn::ClearRequests() {
  std::lock_guard<std::mutex> g(FLock);
  FRequests.clear();
}

void TFileServiceStandIn::WaitForRequests(size_t n) {
  std::unique_lock<std::mutex> g(FLock);
  FRecorded.wait(g, [&] { return FRequests.size() >= n; });
}

void TFileServiceStandIn::Record(TFileServiceRequest r) {
  std::lock_guard<std::mutex> g(FLock);
  FRequests.push_back(std::move(r));
  ++FServed;
  FRecorded.notify_all();
}

UnicodeString TFileServiceStandIn::Status() {
  std::lock_guard<std::mutex> g(FLock);
  return u"stand-in FileService (not the product's file service), store " + UTF8ToString(FStore) + u", " +
         (FDb ? u"warehouse in MariaDB database " + UTF8ToString(FDatabaseName)
              : UnicodeString(u"no warehouse")) +
         u", " + IntToStr(FServed) + u" requests served";
}

void RegisterFileServiceStandIn() {
  static std::once_flag once;
  std::call_once(once, [] {
    KVNXServers()->RegisterKVNXProcessor(u"FileService", &TFileServiceStandInProcessor::StaticClass());
  });
}

}  // namespace zp::standin
