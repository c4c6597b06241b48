// The stand-in FileService's request processor, shared by the files that implement it: the helpers of
// the store folder and the warehouse, the processor base that decodes both call forms and applies the
// fault knobs, and the processor class whose handlers live in file_service_standin_files.cpp (remote
// files, buckets, mail, scripted remote operations) and file_service_standin_warehouse.cpp (the library
// warehouse in MariaDB). Only the stand-in's own sources include it.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>

#include "file_service_standin.h"
#include "foundation/base/log.h"
#include "foundation/base/utf.h"
#include "foundation/files/directory.h"
#include "foundation/platform/stream.h"
#include "foundation/strings/validation.h"
#include "net/server/kvnx_processor.h"
#include "net/server/kvnx_services.h"
#include "services/file_service_ops.h"

namespace zp::standin::file_service_detail {

namespace fs = std::filesystem;

constexpr Int64 ChunkLimit = 1048576;
constexpr Int64 LargestFileId = 2147483647;

[[noreturn]] inline void Refuse(const std::string& what) {
  throw Exception(u"stand-in FileService: " + UTF8ToString(what));
}

inline std::string U8(const UnicodeString& s) {
  return StringToUTF8(s);
}

// True when p is root or lies below it (both without links or "." and ".." parts).
inline bool Beneath(const fs::path& root, const fs::path& p) {
  auto r = root.begin(), q = p.begin();
  for (; r != root.end(); ++r, ++q)
    if (q == p.end() || *q != *r) return false;
  return true;
}

// The real path of p, a path below root that may run through symbolic links: every link on the way is
// resolved, and the path is refused when a link leads out of root or to nothing (a dangling link would
// otherwise be followed when the file is made). The parts that do not exist yet hold no link.
inline fs::path Confine(const fs::path& root, const fs::path& p) {
  fs::path out = root;
  auto it = p.begin();
  for (auto r = root.begin(); r != root.end() && it != p.end(); ++r) ++it;
  for (; it != p.end(); ++it) {
    out /= *it;
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(out, ec);
    if (ec || st.type() == fs::file_type::not_found) {
      for (++it; it != p.end(); ++it) out /= *it;
      break;
    }
    if (st.type() != fs::file_type::symlink) continue;
    fs::path real = fs::canonical(out, ec);
    if (ec) Refuse("symbolic link that leads nowhere refused: " + out.string());
    if (!Beneath(root, real)) Refuse("symbolic link leaving the store refused: " + out.string());
    out = real;
  }
  return out;
}

// A path below root from a name of the service's namespace, or a refusal: no empty path, no absolute
// path, no drive letter, no ".." part, no NUL, no symbolic link leading out of root. Backslashes and
// slashes both separate folders.
inline fs::path MapBelow(const std::string& root, const UnicodeString& remote) {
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
  out = Confine(root, out);
  if (out == fs::path(root)) Refuse("path naming the store itself refused");
  return out;
}

// The folders of the store that only the stand-in itself uses: the warehouse's contents (reached only
// through a bound session) and the buckets' versions (reached only through the bucket operations).
constexpr const char* WarehouseFolder = ".warehouse";
constexpr const char* BucketsFolder = ".buckets";

// A path of the file operations' namespace: MapBelow in the store, and nothing in the stand-in's own
// folders, whatever link leads there.
inline fs::path MapPath(const std::string& store, const UnicodeString& remote) {
  const fs::path out = MapBelow(store, remote), root = store;
  auto it = out.begin();
  for (auto r = root.begin(); r != root.end(); ++r) ++it;
  if (*it == WarehouseFolder || *it == BucketsFolder)
    Refuse("path in the service's own storage refused: " + U8(remote));
  return out;
}

// True when the entry of a listing leads out of the store or into its own folders through a link: the
// listings leave such entries out, so they tell nothing about what lies there.
inline bool LeavesTheArea(const std::string& store, const fs::path& entry) {
  std::error_code ec;
  if (!fs::is_symlink(entry, ec)) return false;
  try {
    const fs::path rel = fs::relative(entry, store, ec);
    if (ec) return true;
    MapPath(store, UTF8ToString(rel.string()));
    return false;
  } catch (const Exception&) {
    return true;
  }
}

inline Int64 FileSizeOf(const fs::path& p) {
  std::error_code ec;
  if (!fs::is_regular_file(p, ec)) return -1;
  const auto n = fs::file_size(p, ec);
  return ec ? -1 : static_cast<Int64>(n);
}

inline std::string ReadRange(const fs::path& p, Int64 offset, Int64 count) {
  std::ifstream in(p, std::ios::binary);
  if (!in || offset < 0 || count <= 0) return {};
  in.seekg(offset);
  std::string out(static_cast<size_t>(count), '\0');
  in.read(out.data(), count);
  out.resize(static_cast<size_t>(std::max<std::streamsize>(0, in.gcount())));
  return out;
}

// A range of the file read straight into an answer's stream (no copy in between): what the range holds,
// nothing past the file's end, empty for a missing file.
inline TMemoryStream* StreamOfRange(const fs::path& p, Int64 offset, Int64 count) {
  auto* m = New<TMemoryStream>();
  std::FILE* f = std::fopen(p.c_str(), "rb");
  if (f && offset >= 0 && count > 0 && fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0) {
    m->SetSize(count);
    const size_t got = std::fread(m->GetMemory(), 1, static_cast<size_t>(count), f);
    m->SetSize(static_cast<Int64>(got));
  }
  if (f) std::fclose(f);
  m->SetPosition(0);
  return m;
}

inline bool WriteRange(const fs::path& p, Int64 offset, const void* data, Int64 count) {
  std::fstream f(p, std::ios::binary | std::ios::in | std::ios::out);
  if (!f) return false;
  f.seekp(offset);
  if (count > 0) f.write(static_cast<const char*>(data), count);
  return static_cast<bool>(f);
}

inline TStream* StreamOfBytes(const std::string& bytes) {
  auto* m = New<TMemoryStream>();
  if (!bytes.empty()) m->Write(bytes.data(), static_cast<Int64>(bytes.size()));
  m->SetPosition(0);
  return m;
}

inline IFileTransferReference NewReference() {
  return MakeHolder<TFileTransferReferenceObj>(New<TFileTransferReferenceObj>());
}

inline TDateTime ToDateTime(fs::file_time_type t) {
  const auto sys = fs::file_time_type::clock::to_sys(t);
  const double secs = std::chrono::duration<double>(sys.time_since_epoch()).count();
  return secs / 86400.0 + 25569.0;
}

// A client's file date as a file time, or a refusal: not a number, an infinity and a date that either
// clock cannot hold (both count nanoseconds in 64 bits, from different epochs) are refused, a day short
// of the edges so that no conversion overflows.
inline fs::file_time_type FromDateTime(TDateTime d) {
  using namespace std::chrono;
  const double secs = (d - 25569.0) * 86400.0;
  const double sysLow = duration<double>(system_clock::duration::min()).count();
  const double sysHigh = duration<double>(system_clock::duration::max()).count();
  const double fileEpoch =
      duration<double>(fs::file_time_type::clock::to_sys(fs::file_time_type()).time_since_epoch()).count();
  const double fileLow = duration<double>(fs::file_time_type::duration::min()).count() + fileEpoch;
  const double fileHigh = duration<double>(fs::file_time_type::duration::max()).count() + fileEpoch;
  const double low = std::max(sysLow, fileLow) + 86400.0, high = std::min(sysHigh, fileHigh) - 86400.0;
  if (!std::isfinite(secs) || secs < low || secs > high) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", d);
    Refuse(std::string("file date out of range refused: ") + text);
  }
  const auto sys = system_clock::time_point(duration_cast<system_clock::duration>(duration<double>(secs)));
  return fs::file_time_type::clock::from_sys(sys);
}

inline std::string JsonText(const std::string& s) {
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

inline std::string Cell(const TMariaDBRow& row, size_t i) {
  return i < row.size() && row[i] ? *row[i] : std::string();
}

inline Int64 CellInt(const TMariaDBRow& row, size_t i) {
  const std::string s = Cell(row, i);
  return s.empty() ? 0 : std::strtoll(s.c_str(), nullptr, 10);
}

// Rows as a JSON array of objects: numeric columns (by index in numeric) as numbers, others as texts.
inline std::string JsonRows(const TMariaDBResult& r, const std::vector<size_t>& numeric) {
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
    const TFileServiceStandIn::TServing serving;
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
    const TFileServiceStandIn::TServing serving;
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
    FStreamCall = false;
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
    // Chunks written behind are answered before any other call is served (an upload chunk's handler
    // answers them itself before it writes).
    if (r.Function != kPutChunkFunction) FlushWrites();
    try {
      if (!Faults(r.Function, r)) return true;
      FDeferred = false;
      FStreamCall = true;
      typename O::Values out{};
      R result = handler(in, out);
      if (FDeferred) {
        AnswerWritten();
        return true;
      }
      FlushWrites();
      PutValue(h, result);
      std::apply([&](auto&... v) { (PutValue(h, v), ...); }, out);
      sr->SendOutPacket();
      return true;
    } catch (...) {
      // The chunks before this call are answered before its error.
      FlushWrites(false);
      throw;
    }
  }

 public:
  void Detach() override {
    FWriter.reset();  // waits for the chunks still being written
    TKVNXProcessor::Detach();
  }

 protected:
  // ---- upload chunks written behind the connection (streaming calls only) ----
  static constexpr Int64 kPutChunkFunction = 0x6406;
  // Chunks of this size or more may be written behind.
  static constexpr Int64 kBehindFrom = 65536;
  // Whether the call being served is a streaming one (only those are answered out of the handler).
  bool FStreamCall = false;
  // Set by an upload chunk's handler that queued the chunk on the writer: it is answered once written.
  bool FDeferred = false;
  std::unique_ptr<TUploadWriter> FWriter;
  TUploadWriter& Writer() {
    if (!FWriter) FWriter = std::make_unique<TUploadWriter>();
    return *FWriter;
  }
  void AnswerChunk(bool written) {
    PutValue(GetFSRH(), written);
    GetFSR()->SendOutPacket();
  }
  // Answers every queued chunk in order, each once it is written. With raise clear, answers that
  // cannot be sent are dropped (the chunks are still waited for).
  void FlushWrites(bool raise = true) {
    if (!FWriter) return;
    bool written = false, failed = false;
    while (FWriter->TakeOldest(true, written)) {
      if (failed) continue;
      try {
        AnswerChunk(written);
      } catch (...) {
        if (raise) {
          while (FWriter->TakeOldest(true, written)) {
          }
          throw;
        }
        failed = true;
      }
    }
  }
  // Answers the queued chunks that are written, and waits for the oldest of the others only while the
  // writer is full or no next call has begun to arrive: the connection never waits for a request while
  // its client may be waiting for an answer.
  void AnswerWritten() {
    bool written = false;
    for (;;) {
      while (FWriter->TakeOldest(false, written)) AnswerChunk(written);
      if (FWriter->Queued() == 0) return;
      TSimpleAbstractConnection* c = GetSocket();
      if (FWriter->Queued() < TUploadWriter::kMostQueued && c && c->WaitForData(0)) return;
      if (FWriter->TakeOldest(true, written)) AnswerChunk(written);
    }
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

inline TFileServiceStandIn& Service() {
  TFileServiceStandIn* s = TFileServiceStandIn::Active();
  if (!s) throw Exception(u"stand-in FileService is not running");
  return *s;
}

inline TFileTransferReferenceObj* Obj(const IFileTransferReference& r) {
  return r ? r->o() : nullptr;
}

// One of the stand-in's own folders in the store; refused when something planted a link in its place.
inline fs::path OwnFolder(const char* name) {
  const fs::path p = fs::path(Service().StoreFolder()) / name;
  std::error_code ec;
  if (fs::is_symlink(p, ec))
    Refuse(std::string("symbolic link in place of the store's ") + name + " refused");
  return p;
}

inline std::string DataFileOf(Int64 fileid) {
  return (OwnFolder(WarehouseFolder) / std::to_string(fileid)).string();
}

// The bucket's folder of numbered versions.
inline fs::path BucketFolder(const UnicodeString& name) {
  return MapBelow(OwnFolder(BucketsFolder).string(), name);
}

inline std::vector<Int64> BucketVersions(const fs::path& folder) {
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
inline fs::path BucketVersion(const UnicodeString& name, const UnicodeString& version) {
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
inline TAdvancedFileChecksum Skewed(TAdvancedFileChecksum c) {
  std::atomic<int>& skew = Service().ChecksumSkew;
  int left = skew.load();
  while (left != 0 && !skew.compare_exchange_weak(left, left > 0 ? left - 1 : left)) {
  }
  if (left != 0) c.ByteSum = static_cast<Byte>(c.ByteSum + 1);
  return c;
}

inline TAdvancedFileChecksum ChecksumOf(const fs::path& p) {
  TAdvancedFileChecksum c;
  if (p.empty()) {
    c.ByteCount = -1;
    return c;
  }
  c.Calculate(UTF8ToString(p.string()));
  return c;
}

class TFileServiceStandInProcessor : public TFileServiceStandInBase {
  ZP_CLASS(TFileServiceStandInProcessor, TFileServiceStandInBase)

 protected:
  // ---- remote files ----
  bool OpenAs(const fs::path& p, const UnicodeString& name, LongInt mode, IFileTransferReference& ftr);
  bool Handle_OpenFile(OpenFile_In& in, OpenFile_Out& out) override;
  bool ReadBlock(const IFileTransferReference& request, IFileTransferReference& answer);
  bool Handle_GetFile(GetFile_In& in, GetFile_Out& out) override;
  bool Handle_GetFileDEPRECATED(GetFileDEPRECATED_In& in, GetFileDEPRECATED_Out& out) override;
  bool WriteBlock(const IFileTransferReference& ref);
  bool Handle_PutFile(PutFile_In& in, PutFile_Out&) override;
  bool Handle_PutFileDEPRECATED(PutFileDEPRECATED_In& in, PutFileDEPRECATED_Out&) override;
  bool Handle_CloseFile(CloseFile_In& in, CloseFile_Out&) override;
  TDirectory* Handle_Dir(Dir_In& in, Dir_Out&) override;
  TAdvancedFileChecksum Handle_GetFileChecksum(GetFileChecksum_In& in, GetFileChecksum_Out&) override;
  Int64 Handle_GetFileSize(GetFileSize_In& in, GetFileSize_Out&) override;
  bool Handle_DeleteFile(DeleteFile_In& in, DeleteFile_Out&) override;
  bool Handle_FileExists(FileExists_In& in, FileExists_Out&) override;
  bool Handle_PathExists(PathExists_In& in, PathExists_Out&) override;
  bool Handle_AppendTextFile(AppendTextFile_In& in, AppendTextFile_Out&) override;
  TRemoteFileArray ListFiles(const UnicodeString& folder, const UnicodeString& spec);
  TRemoteFileArray Handle_GetFileList(GetFileList_In& in, GetFileList_Out&) override;
  TRemoteFileArray Handle_GetFileListDEPRECATED(GetFileListDEPRECATED_In& in,
                                                GetFileListDEPRECATED_Out&) override;
  TStream* Handle_EchoStream(EchoStream_In& in, EchoStream_Out&) override;
  // ---- buckets ----
  bool Handle_CreateBucket(CreateBucket_In& in, CreateBucket_Out& out) override;
  bool Handle_OpenBucket(OpenBucket_In& in, OpenBucket_Out& out) override;
  UnicodeString Handle_ListBucket(ListBucket_In& in, ListBucket_Out&) override;
  UnicodeString Handle_PruneBucket(PruneBucket_In& in, PruneBucket_Out&) override;
  UnicodeString Handle_ListBuckets(ListBuckets_In& in, ListBuckets_Out&) override;
  TAdvancedFileChecksum Handle_GetBucketChecksum(GetBucketChecksum_In& in, GetBucketChecksum_Out&) override;
  // ---- moves and the mail area ----
  bool Handle_MoveFile(MoveFile_In& in, MoveFile_Out&) override;
  bool Handle_MoveFolderContents(MoveFolderContents_In& in, MoveFolderContents_Out&) override;
  // The identities: the folders below "Mail".
  static std::vector<std::string> Identities();
  // sText1: the message's file name (a plain name), sText2: its text, sText3: the sender, written as
  // the message's first line.
  bool Handle_BroadcastTextToInboxes(BroadcastTextToInboxes_In& in, BroadcastTextToInboxes_Out&) override;
  UnicodeString Handle_GetAllIdentities(GetAllIdentities_In&, GetAllIdentities_Out&) override;
  // ---- scripted remote execution: nothing is ever run ----
  static UnicodeString Real(Double v);
  static UnicodeString Script(const UnicodeString& op, const UnicodeString& fallback);
  static bool ScriptFlag(const UnicodeString& op, bool fallback);
  static Int64 ScriptNumber(const UnicodeString& op, Int64 fallback);
  bool Handle_Execute(Execute_In& in, Execute_Out&) override;
  UnicodeString Handle_ExecuteAndCapture(ExecuteAndCapture_In& in, ExecuteAndCapture_Out&) override;
  Int64 Handle_StartExeCommand(StartExeCommand_In& in, StartExeCommand_Out&) override;
  Int64 Handle_StartExeCommandEx(StartExeCommandEx_In& in, StartExeCommandEx_Out&) override;
  Int64 Handle_StartExeCommandExFFMPEG(StartExeCommandExFFMPEG_In& in, StartExeCommandExFFMPEG_Out&) override;
  // A known handle: true with the scripted status; an unknown one: false, and the values still say so.
  bool Handle_GetCommandStatus(GetCommandStatus_In& in, GetCommandStatus_Out& out) override;
  bool Handle_EndCommand(EndCommand_In& in, EndCommand_Out&) override;
  UnicodeString Handle_EndExeCommand(EndExeCommand_In& in, EndExeCommand_Out&) override;
  bool Handle_GetEXECommandStatus(GetEXECommandStatus_In& in, GetEXECommandStatus_Out& out) override;
  Int64 Handle_GetCPUCount(GetCPUCount_In&, GetCPUCount_Out&) override;
  LongInt Handle_GetGPUCount(GetGPUCount_In&, GetGPUCount_Out&) override;
  UnicodeString Handle_GetGPUList(GetGPUList_In&, GetGPUList_Out&) override;
  bool Handle_GetCommandResourceConsumption(GetCommandResourceConsumption_In&,
                                            GetCommandResourceConsumption_Out& out) override;
  bool Handle_GetCommandResourceConsumptionEx(GetCommandResourceConsumptionEx_In&,
                                              GetCommandResourceConsumptionEx_Out& out) override;
  // ---- processing, upgrades and AI: scripted ----
  UnicodeString Handle_GetUpgradePath(GetUpgradePath_In&, GetUpgradePath_Out&) override;
  UnicodeString Handle_GetUpgradeScript(GetUpgradeScript_In&, GetUpgradeScript_Out&) override;
  LongInt Handle_GetUpgradeVersion(GetUpgradeVersion_In&, GetUpgradeVersion_Out&) override;
  static std::string HueText(const UnicodeString& media, Double length);
  bool Handle_BuildHueFile(BuildHueFile_In& in, BuildHueFile_Out&) override;
  TStream* Handle_BuildHueFileFromStream(BuildHueFileFromStream_In& in, BuildHueFileFromStream_Out&) override;
  bool Handle_Sign(Sign_In&, Sign_Out&) override;
  bool Handle_ReadyForEncoding(ReadyForEncoding_In&, ReadyForEncoding_Out&) override;
  TStream* Handle_RemasterAudio(RemasterAudio_In& in, RemasterAudio_Out&) override;
  UnicodeString Handle_GetAIModels(GetAIModels_In&, GetAIModels_Out&) override;
  UnicodeString Handle_AIComplete(AIComplete_In& in, AIComplete_Out&) override;
  // ---- the warehouse ----
  // The bound session's user, or 0 when no session is bound (or the warehouse is missing).
  Int64 User() const;
  static std::string L(const UnicodeString& s);
  static std::string N(Int64 v);
  static Int64 SessionUser(Int64 sessionid);
  bool CanRead(Int64 whid);
  bool CanWrite(Int64 whid);
  bool Owns(Int64 whid);
  // The library of a file, or 0.
  Int64 LibraryOf(Int64 fileid);
  // Whether the bound user may read the file: one look-up, remembered for the connection's later chunks
  // of the same file (see FReadFile).
  bool CanReadFile(Int64 fileid);
  bool Handle_WHSetSession(WHSetSession_In& in, WHSetSession_Out&) override;
  UnicodeString Handle_WHListLibraries(WHListLibraries_In&, WHListLibraries_Out&) override;
  Int64 Handle_WHCreateLibrary(WHCreateLibrary_In& in, WHCreateLibrary_Out&) override;
  void DropFile(Int64 fileid);
  bool Handle_WHDeleteLibrary(WHDeleteLibrary_In& in, WHDeleteLibrary_Out&) override;
  UnicodeString Handle_WHListFiles(WHListFiles_In& in, WHListFiles_Out&) override;
  bool Handle_WHPutFileStart(WHPutFileStart_In& in, WHPutFileStart_Out& out) override;
  // The pending upload that a start's reference names, writable by the bound user: its size, or -1.
  Int64 PendingUpload(const IFileTransferReference& ftr, Int64& fileid);
  bool Handle_WHPutFileChunk(WHPutFileChunk_In& in, WHPutFileChunk_Out&) override;
  bool Handle_WHPutFileEnd(WHPutFileEnd_In& in, WHPutFileEnd_Out&) override;
  UnicodeString Handle_WHGetFileInfo(WHGetFileInfo_In& in, WHGetFileInfo_Out&) override;
  TStream* Handle_WHGetFileChunk(WHGetFileChunk_In& in, WHGetFileChunk_Out&) override;
  bool Handle_WHDeleteFile(WHDeleteFile_In& in, WHDeleteFile_Out&) override;
  bool Handle_WHShareLibrary(WHShareLibrary_In& in, WHShareLibrary_Out&) override;
  bool Handle_WHRevokeShare(WHRevokeShare_In& in, WHRevokeShare_Out&) override;
  UnicodeString Handle_WHGetFileStatus(WHGetFileStatus_In& in, WHGetFileStatus_Out&) override;
  bool Handle_WHSetFileStatus(WHSetFileStatus_In& in, WHSetFileStatus_Out&) override;
  bool Handle_WHTriggerKaraokeProcess(WHTriggerKaraokeProcess_In&, WHTriggerKaraokeProcess_Out&) override;
  bool Handle_WHMarkKaraokeReady(WHMarkKaraokeReady_In&, WHMarkKaraokeReady_Out&) override;
  Int64 Handle_WHAddStore(WHAddStore_In& in, WHAddStore_Out&) override;
  UnicodeString Handle_WHListStores(WHListStores_In&, WHListStores_Out&) override;
  UnicodeString Handle_WHGetLibraryInfo(WHGetLibraryInfo_In& in, WHGetLibraryInfo_Out&) override;
  bool Handle_WHUpdateLibrary(WHUpdateLibrary_In& in, WHUpdateLibrary_Out&) override;
  TWHFileSearchResult Handle_WHFindByChecksum(WHFindByChecksum_In& in, WHFindByChecksum_Out&) override;
  // The params text goes to the bound user's writable files of that name.
  bool Handle_WHPutParamsText(WHPutParamsText_In& in, WHPutParamsText_Out&) override;

 private:
  Int64 FUser = 0;
  // The upload this connection started last (file id 0: none) for the bound user, with its size: its
  // chunks need no look-up of their own, as its start checked the session and the right to write and its
  // end checks both again (an upload whose right went meanwhile never becomes ready). Another session
  // bound forgets it. Its carried checksum names the upload itself: a file id given out again after a
  // deletion (a song-book database's ids are the largest plus one) has a new one, and is looked up.
  Int64 FStartedFile = 0, FStartedSize = 0, FStartedUser = 0;
  std::shared_ptr<TFileServiceStandIn::TUploadHash> FStartedHash;
  // The file this connection last found the bound user may read (0: none), the service's access
  // generation then, and the chunks answered on it since. A download's later chunks need no look-up of
  // their own until the warehouse changes a right (the generation moves), another session is bound, or
  // TFileServiceStandIn::kReadRecheckChunks chunks have gone, so that a right changed behind the warehouse
  // (in its database directly) is noticed within that many chunks too.
  Int64 FReadFile = 0, FReadGeneration = -1;
  int FReadChunks = 0;
};

}  // namespace zp::standin::file_service_detail
