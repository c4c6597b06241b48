// TFileServiceClient: the client of the back end's file service "FileService": remote files and block
// transfer, buckets, the library warehouse, remote execution, processing, moves and mail inboxes. The
// 73 operations come from the table in file_service_ops.h; each has nine members:
//
//   Op(all)                 connects (a refused connection: ETransportError "Failed to connect", broken),
//                           then Op_2024 or Op_Legacy by the negotiated transport
//   Op_Legacy / Op_2024     one call in that form; the result, then the in-out and output values
//   Op_Async(sent)          connects (its result ignored), then Op_Async_2024 or Op_Async_Legacy
//   Op_Async_Legacy / _2024 send only; the legacy form keeps the client lock until the answer is read
//   Op_Response(answered)   reads the answer of the oldest Op_Async; also _Legacy and _2024
//
// Several Op_Async calls may be sent before their Op_Response calls, which then come in the same order
// on the same thread. Failures: legacy blocking and send forms prefix "KVNX Call Failed:" and mark the
// client broken; Op_2024 prefixes "KVNX Error in Op: " and marks it broken unless the service reported
// the error (EServerError); Op_Response_Legacy raises "Transaction Failure" or "server error: ..." and
// marks it broken. A file-transfer reference that is only an output is cleared before the call is sent
// and before an answer is read, so a failed call leaves no stale reference. OpenFile_Async raises at
// once when it cannot connect, and OpenFile_Async_2024 checks the streaming link first. A failure that
// leaves unread answer data behind (any failure of Op_Response_Legacy; any but a reported service error
// in the streaming forms) also drops the connection, so no later call reads a stale answer.
//
// Results that are objects (TDirectory*, TStream*) belong to the caller. A stream given as an input is
// freed once it has been written.
#pragma once

#include "net/rpc/kvnx_call_template.h"
#include "services/file_service_ops.h"

namespace zp {

namespace fileservice {
// Writes text to the log under the filter word filter, with no sender object.
void LocalDebug(const UnicodeString& text, const UnicodeString& filter);
}  // namespace fileservice

class TFileServiceClient : public TGeneratedKVNXClient {
  ZP_CLASS(TFileServiceClient, TGeneratedKVNXClient)
 public:
  static constexpr const char16_t* Service = u"FileService";
  void Init() override;
  // Callback 0 is accepted and ignored; any other raises "callbacks are disabled/deprecated".
  void DispatchCallback(TKVNXCallback* callback) override;

#define ZP_FS_TRANSPORT_X(Op, Id, R, P, A, S, SA, O, OA)                                              \
  virtual R Op##_Legacy P {                                                                           \
    return this->template FsCallLegacy<R, TFsParams<void S>::HasReference>(Id, std::tie OA,           \
                                                                           std::forward_as_tuple SA); \
  }                                                                                                   \
  virtual R Op##_2024 P {                                                                             \
    return this->template FsCall2024<R, TFsParams<void S>::HasReference>(u"" #Op, Id, std::tie OA,    \
                                                                         std::forward_as_tuple SA);   \
  }                                                                                                   \
  virtual void Op##_Async_Legacy S {                                                                  \
    this->FsAsyncLegacy(Id, std::forward_as_tuple SA);                                                \
  }                                                                                                   \
  virtual void Op##_Async_2024 S {                                                                    \
    this->FsAsync2024(Id, std::forward_as_tuple SA);                                                  \
  }
#define ZP_FS_TRANSPORT_F(Op, Id, R, P, A) ZP_FS_TRANSPORT_X(Op, Id, R, P, A, P, A, (), ())

  ZP_FILESERVICE_OPERATIONS(ZP_FS_TRANSPORT_F, ZP_FS_TRANSPORT_X)

#define ZP_FS_DISPATCH_X(Op, Id, R, P, A, S, SA, O, OA)                                          \
  virtual R Op P {                                                                               \
    this->ConnectOrFail();                                                                       \
    return this->GetStreamingNegotiated() ? Op##_2024 A : Op##_Legacy A;                         \
  }                                                                                              \
  virtual void Op##_Async S {                                                                    \
    this->FsAsyncConnect(Id);                                                                    \
    if (this->GetStreamingNegotiated())                                                          \
      Op##_Async_2024 SA;                                                                        \
    else                                                                                         \
      Op##_Async_Legacy SA;                                                                      \
  }                                                                                              \
  R Op##_Response O {                                                                            \
    return this->GetStreamingNegotiated() ? Op##_Response_2024 OA : Op##_Response_Legacy OA;     \
  }                                                                                              \
  R Op##_Response_Legacy O {                                                                     \
    return this->template FsResponseLegacy<R, TFsParams<void S>::HasReference>(Id, std::tie OA); \
  }                                                                                              \
  R Op##_Response_2024 O {                                                                       \
    return this->template FsResponse2024<R, TFsParams<void S>::HasReference>(std::tie OA);       \
  }
#define ZP_FS_DISPATCH_F(Op, Id, R, P, A) ZP_FS_DISPATCH_X(Op, Id, R, P, A, P, A, (), ())

  ZP_FILESERVICE_OPERATIONS(ZP_FS_DISPATCH_F, ZP_FS_DISPATCH_X)

#undef ZP_FS_TRANSPORT_X
#undef ZP_FS_TRANSPORT_F
#undef ZP_FS_DISPATCH_X
#undef ZP_FS_DISPATCH_F

 protected:
  // Output references are cleared unless the inputs carry a reference (then they are in-out values
  // that the answer replaces).
  template <bool InputsHaveReference, class Outs>
  static void ClearOutputs(Outs& outs) {
    if constexpr (!InputsHaveReference) {
      std::apply(
          [](auto&... o) {
            (
                [&](auto& v) {
                  if constexpr (std::is_same_v<std::decay_t<decltype(v)>, IFileTransferReference>)
                    v = IFileTransferReference();
                }(o),
                ...);
          },
          outs);
    }
  }

  template <class R, class Outs>
  static R ReadAnswer(TKVNXPacketAbstract* p, Outs& outs) {
    R r{};
    fs_wire::Get(p, r);
    std::apply([&](auto&... o) { (fs_wire::Get(p, o), ...); }, outs);
    return r;
  }

  template <class R, class Outs>
  static R ReadAnswerStream(const IPacketStream& h, Outs& outs) {
    if (!h) throw wyx::ETransportError(u"no sender/receiver");
    R r{};
    h->o()->BeginReadNewVar();
    fs_wire::Get(h, r);
    std::apply(
        [&](auto&... o) {
          (
              [&](auto& v) {
                h->o()->BeginReadNewVar();
                fs_wire::Get(h, v);
              }(o),
              ...);
        },
        outs);
    return r;
  }

  template <class Ins>
  TKVNXPacket* FsRequest(LongInt id, const Ins& ins) {
    TOwned<TKVNXPacket> packet(NewRequest(id));
    std::apply([&](const auto&... a) { (fs_wire::Put(packet.get(), a), ...); }, ins);
    return packet.release();
  }

  template <class R, bool InputsHaveReference, class Outs, class Ins>
  R FsCallLegacy(LongInt id, Outs outs, Ins ins) {
    ConnectOrFail();
    ClearOutputs<InputsHaveReference>(outs);
    TKVNXPacket* packet = nullptr;
    struct TFreeAtEnd {
      TKVNXPacket*& P;
      ~TFreeAtEnd() {
        if (P) P->Free();
      }
    } freeAtEnd{packet};
    try {
      packet = FsRequest(id, ins);
      if (!Transact(packet, -1, nullptr, false)) {
        Broken();
        throw ECritical(u"transaction failure");
      }
      CheckAnswer(packet, id);
      packet->SeqSeek(5);
      return ReadAnswer<R>(packet, outs);
    } catch (Exception& e) {
      Prefix(e, u"KVNX Call Failed:");
      Broken();
      throw;
    }
  }

  template <class Ins>
  void FsSend2024(LongInt id, const Ins& ins) {
    IPacketStream h = StreamForCall();
    TKVNXSenderReceiver* sr = h->o();
    sr->AddBeginFunction(id);
    std::apply([&](const auto&... a) { (fs_wire::Put(h, a), ...); }, ins);
    sr->AddEndFunction();
  }

  template <class R, bool InputsHaveReference, class Outs, class Ins>
  R FsCall2024(const char16_t* op, LongInt id, Outs outs, Ins ins) {
    try {
      ClearOutputs<InputsHaveReference>(outs);
      FsSend2024(id, ins);
      return ReadAnswerStream<R>(GetSenderReceiverH(), outs);
    } catch (Exception& e) {
      Wrap2024(e, op);
      DropUnlessServerError(e);
      throw;
    }
  }

  // After a failure that leaves the connection's position unknown (anything but an error the service
  // reported), the connection is dropped, so no later call reads what is left of this answer; the next
  // call connects again.
  void DropUnlessServerError(const Exception& e) {
    if (!dynamic_cast<const wyx::EServerError*>(&e)) DropConnection();
  }
  void DropConnection() {
    try {
      Disconnect();
    } catch (const Exception&) {
    }
  }

  // Op_Async's connect step: ignored, except for OpenFile, whose refused connection raises at once.
  void FsAsyncConnect(LongInt id);

  template <class Ins>
  void FsAsyncLegacy(LongInt id, Ins ins) {
    ConnectOrFail();
    try {
      TKVNXPacket* packet = FsRequest(id, ins);
      TKVNXPacket* unused = nullptr;
      BeginTransact2(packet, unused);
    } catch (Exception& e) {
      Prefix(e, u"KVNX Call Failed:");
      Broken();
      throw;
    }
  }

  template <class Ins>
  void FsAsync2024(LongInt id, Ins ins) {
    if (id == FileServiceOpenFileId) CheckStreamingLink();
    try {
      FsSend2024(id, ins);
    } catch (const Exception& e) {
      DropUnlessServerError(e);
      throw;
    }
  }

  // OpenFile_Async_2024's check: a missing sender/receiver or connection raises and marks the client
  // broken.
  void CheckStreamingLink();

  template <class R, bool InputsHaveReference, class Outs>
  R FsResponseLegacy(LongInt id, Outs outs) {
    ClearOutputs<InputsHaveReference>(outs);
    R r{};
    try {
      ResponseLegacyWith(id, [&](TKVNXPacket* p) { r = ReadAnswer<R>(p, outs); });
    } catch (const Exception&) {
      // Answers of later requests may still wait on the connection: they are never read as another
      // call's answer.
      DropConnection();
      throw;
    }
    return r;
  }

  template <class R, bool InputsHaveReference, class Outs>
  R FsResponse2024(Outs outs) {
    ClearOutputs<InputsHaveReference>(outs);
    try {
      return ReadAnswerStream<R>(GetSenderReceiverH(), outs);
    } catch (const Exception& e) {
      DropUnlessServerError(e);
      throw;
    }
  }
};

}  // namespace zp
