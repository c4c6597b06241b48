// The call forms shared by the generated KVNX service clients. A service client is described by one
// table of operations (name, function id, parameters, result); the macros below turn each row into its
// transport forms and dispatchers, and TGeneratedKVNXClient holds the one implementation of every form:
//
//   Op(args)               connects, then calls Op_2024 or Op_Legacy by the negotiated transport
//   Op_Legacy(args)        one request packet [id, 0, service name, args...], one answer (results from
//                          element 5); procedures are sent one-way
//   Op_2024(args)          begin-function id, args, end-function on the sender/receiver; then the result
//   Op_Async(args) / Op_Async_Legacy / Op_Async_2024   send only; the answer is read by Op_Response
//   Op_Response() / Op_Response_Legacy() / Op_Response_2024()   (functions only)
//
// Failures: legacy forms prefix "KVNX Call Failed:" and mark the client broken; the streaming form
// prefixes "KVNX Error in <Op>: " and marks the client broken unless the service reported the error.
// The exception keeps its class; only its message changes.
#pragma once

#include <memory>

#include "foundation/base/log.h"
#include "net/rpc/kvnx_client.h"
#include "net/rpc/packet_helpers.h"
#include "net/rpc/rowset_helpers.h"

namespace zp {

namespace kvnx_call {

inline void WriteArg(TKVNXPacketAbstract* p, const UnicodeString& v) {
  WriteStringToPacket(p, v);
}
inline void WriteArg(TKVNXPacketAbstract* p, LongInt v) {
  WriteIntegerToPacket(p, v);
}
inline void WriteArg(TKVNXPacketAbstract* p, Int64 v) {
  WriteInt64ToPacket(p, v);
}
inline void WriteArg(TKVNXPacketAbstract* p, Double v) {
  WriteDoubleToPacket(p, v);
}
inline void WriteArg(TKVNXPacketAbstract* p, bool v) {
  WriteBooleanToPacket(p, v);
}
// A 32-bit float goes as a double element.
inline void WriteArg(TKVNXPacketAbstract* p, Single v) {
  WriteNativeFloatToPacket(p, v);
}
inline void WriteArg(const IPacketStream& h, const UnicodeString& v) {
  WriteStringToPacketStream(h, v);
}
inline void WriteArg(const IPacketStream& h, LongInt v) {
  WriteIntegerToPacketStream(h, v);
}
inline void WriteArg(const IPacketStream& h, Int64 v) {
  WriteInt64ToPacketStream(h, v);
}
inline void WriteArg(const IPacketStream& h, Double v) {
  WriteDoubleToPacketStream(h, v);
}
inline void WriteArg(const IPacketStream& h, bool v) {
  WriteBooleanToPacketStream(h, v);
}
inline void WriteArg(const IPacketStream& h, Single v) {
  WriteNativeFloatToPacketStream(h, v);
}

template <class R>
struct Reader;
#define ZP_KVNX_READER(Type, Name)                   \
  template <>                                        \
  struct Reader<Type> {                              \
    static Type FromPacket(TKVNXPacketAbstract* p) { \
      Type v{};                                      \
      Get##Name##FromPacket(p, v);                   \
      return v;                                      \
    }                                                \
    static Type FromStream(const IPacketStream& h) { \
      Type v{};                                      \
      Get##Name##FromPacketStream(h, v);             \
      return v;                                      \
    }                                                \
  };
ZP_KVNX_READER(LongInt, Integer)
ZP_KVNX_READER(bool, Boolean)
ZP_KVNX_READER(Int64, Int64)
ZP_KVNX_READER(Double, Double)
ZP_KVNX_READER(Single, NativeFloat)
ZP_KVNX_READER(UnicodeString, String)
ZP_KVNX_READER(TSERowSet*, TSERowSet)
ZP_KVNX_READER(TStream*, TStream)
#undef ZP_KVNX_READER

}  // namespace kvnx_call

class TGeneratedKVNXClient : public TGenericKVNXClient {
  ZP_CLASS(TGeneratedKVNXClient, TGenericKVNXClient)
 public:
  // Reads one value of a streaming answer, after its own BeginReadNewVar.
  template <class T>
  static void NextFromStreamPublic(const IPacketStream& h, T& v) {
    h->o()->BeginReadNewVar();
    v = kvnx_call::Reader<T>::FromStream(h);
  }
  // The message of the non-retryable error raised by the first call after a failed row-set download.
  static constexpr const char16_t* UnusableAfterFailedDownload =
      u"connection unusable after a failed row-set download";

 protected:
  // Connects; a refused connection marks the client broken. An exception of Connect passes unchanged.
  void ConnectOrFail() {
    if (!Connect()) {
      Broken();
      throw wyx::ETransportError(u"Failed to connect");
    }
  }

  TKVNXPacket* NewRequest(LongInt id) {
    TKVNXPacket* p = NeedPacket();
    WriteIntegerToPacket(p, id);
    WriteIntegerToPacket(p, 0);
    p->AddString(ServiceName);
    return p;
  }

  // A legacy answer must be the answer to the function just sent: one that is not (a late answer of an
  // earlier call) is never read as this call's result.
  void CheckAnswer(TKVNXPacket* answer, LongInt id) {
    if (!answer->GetResult()) {
      Broken();
      throw ECritical(u"server error: " + answer->GetMessage());
    }
    if (answer->GetDataCount() > 0 && answer->GetDataType(0) != PDT_NULL) {
      const Int64 got = answer->GetData(0).AsInt64();
      if (got != id) {
        Log(this, u"Discarded an answer to function " + IntToStr(got) + u" while expecting " + IntToStr(id));
        Broken();
        throw wyx::ETransportError(u"answer to function " + IntToStr(got) + u" received for " + IntToStr(id));
      }
    }
  }

  static void Prefix(Exception& e, const UnicodeString& prefix) { e.SetMessage(prefix + e.Message()); }

  // A legacy request of id with args: send(packet) runs it, and the packet (or the answer Transact put in
  // its place) is freed whatever happens; a failure gets the legacy prefix and marks the client broken.
  template <class Send, class... A>
  void LegacyRequest(LongInt id, const Send& send, const A&... args) {
    ConnectOrFail();
    TKVNXPacket* packet = nullptr;
    struct TFreeAtEnd {
      TKVNXPacket*& P;
      ~TFreeAtEnd() {
        if (P) P->Free();
      }
    } freeAtEnd{packet};
    try {
      packet = NewRequest(id);
      (kvnx_call::WriteArg(packet, args), ...);
      send(packet);
    } catch (Exception& e) {
      Prefix(e, u"KVNX Call Failed:");
      Broken();
      throw;
    }
  }

  // The forms of an operation whose answer is more than one value: read gets the answer packet (at
  // element 5) or the sender/receiver holder and reads every value.
  template <class Read, class... A>
  void CallLegacyWith(LongInt id, const Read& read, const A&... args) {
    LegacyRequest(
        id,
        [&](TKVNXPacket*& packet) {
          if (!Transact(packet, -1, nullptr, false)) {
            Broken();
            throw ECritical(u"transaction failure");
          }
          CheckAnswer(packet, id);
          packet->SeqSeek(5);
          read(packet);
        },
        args...);
  }
  template <class Read>
  void ResponseLegacyWith(LongInt id, const Read& read) {
    TKVNXPacket* answer = nullptr;
    const bool ok = EndTransact2(answer, false);
    TOwned<TKVNXPacket> own(answer);
    if (!ok || !answer) {
      Broken();
      throw ECritical(u"Transaction Failure");
    }
    CheckAnswer(answer, id);
    answer->SeqSeek(5);
    read(answer);
  }
  template <class Read, class... A>
  void Call2024With(const char16_t* op, LongInt id, const Read& read, const A&... args) {
    try {
      Send2024(id, args...);
      read(GetSenderReceiverH());
    } catch (Exception& e) {
      Wrap2024(e, op);
      throw;
    }
  }

  template <class R, class... A>
  R CallLegacy(LongInt id, const A&... args) {
    R result{};
    CallLegacyWith(
        id, [&](TKVNXPacket* p) { result = kvnx_call::Reader<R>::FromPacket(p); }, args...);
    return result;
  }

  template <class... A>
  void ProcLegacy(LongInt id, const A&... args) {
    LegacyRequest(
        id,
        [&](TKVNXPacket*& packet) {
          if (!Transact(packet, true)) {
            Broken();
            throw ECritical(u"transaction failure");
          }
        },
        args...);
  }

  // The legacy send of an asynchronous function: the client lock stays held until ResponseLegacy.
  template <class... A>
  void AsyncLegacy(LongInt id, const A&... args) {
    ConnectOrFail();
    try {
      TOwned<TKVNXPacket> packet(NewRequest(id));
      (kvnx_call::WriteArg(packet.get(), args), ...);
      TKVNXPacket* unused = nullptr;
      BeginTransact2(packet.release(), unused);
    } catch (Exception& e) {
      Prefix(e, u"KVNX Call Failed:");
      Broken();
      throw;
    }
  }

  template <class R>
  R ResponseLegacy(LongInt id) {
    R result{};
    ResponseLegacyWith(id, [&](TKVNXPacket* p) { result = kvnx_call::Reader<R>::FromPacket(p); });
    return result;
  }

  // The sender/receiver for a streaming call. Waits for a running row-set download first; when that
  // download failed, the stream's position is unknown: the connection is dropped, the client marked
  // broken, and this call fails once with a transport error that is not worth retrying.
  IPacketStream StreamForCall() {
    IPacketStream h = GetSenderReceiverH();
    TKVNXSenderReceiver* sr = h ? h->o() : nullptr;
    if (!sr) throw wyx::ETransportError(u"no sender/receiver");
    sr->WaitForAsyncCommand(-1);
    if (sr->AsyncFailed.exchange(false)) {
      Log(this, UnicodeString(UnusableAfterFailedDownload) + u"; the connection is dropped", u"error");
      Disconnect();
      Broken();
      throw wyx::ETransportError(UnusableAfterFailedDownload);
    }
    return h;
  }

  template <class... A>
  void Send2024(LongInt id, const A&... args) {
    IPacketStream h = StreamForCall();
    TKVNXSenderReceiver* sr = h->o();
    sr->AddBeginFunction(id);
    (kvnx_call::WriteArg(h, args), ...);
    sr->AddEndFunction();
  }

  template <class R>
  R Response2024() {
    // Several requests may be sent before their answers are read: a row set of an earlier answer may
    // still be arriving on the same stream, and its rows come before this answer.
    IPacketStream h = StreamForCall();
    h->o()->BeginReadNewVar();
    return kvnx_call::Reader<R>::FromStream(h);
  }

  // A failure that the service did not report itself (a dead link, a stream out of step) leaves the
  // stream's position unknown: the link is dropped as well as the client marked broken, so the next
  // call connects afresh instead of failing on the dead link.
  void Wrap2024(Exception& e, const char16_t* op) {
    Prefix(e, u"KVNX Error in " + UnicodeString(op) + u": ");
    if (dynamic_cast<wyx::EServerError*>(&e)) return;
    try {
      Disconnect();
    } catch (const Exception&) {
    }
    Broken();
  }

  template <class R, class... A>
  R Call2024(const char16_t* op, LongInt id, const A&... args) {
    try {
      Send2024(id, args...);
      return Response2024<R>();
    } catch (Exception& e) {
      Wrap2024(e, op);
      throw;
    }
  }

  template <class... A>
  void Proc2024(const char16_t* op, LongInt id, const A&... args) {
    try {
      Send2024(id, args...);
    } catch (Exception& e) {
      Wrap2024(e, op);
      throw;
    }
  }
};

}  // namespace zp

#define ZP_KVNX_ARGS(...) __VA_OPT__(, ) __VA_ARGS__
#define ZP_KVNX_OPNAME(Op) u"" #Op

// The four transport forms of a function and of a procedure (in this order per operation).
#define ZP_KVNX_TRANSPORT_FUNCTION(Op, Id, R, Params, Args)                      \
  virtual R Op##_Legacy Params {                                                 \
    return this->template CallLegacy<R>(Id ZP_KVNX_ARGS Args);                   \
  }                                                                              \
  virtual R Op##_2024 Params {                                                   \
    return this->template Call2024<R>(ZP_KVNX_OPNAME(Op), Id ZP_KVNX_ARGS Args); \
  }                                                                              \
  virtual void Op##_Async_Legacy Params {                                        \
    this->AsyncLegacy(Id ZP_KVNX_ARGS Args);                                     \
  }                                                                              \
  virtual void Op##_Async_2024 Params {                                          \
    this->Send2024(Id ZP_KVNX_ARGS Args);                                        \
  }
#define ZP_KVNX_TRANSPORT_PROCEDURE(Op, Id, Params, Args)     \
  virtual void Op##_Legacy Params {                           \
    this->ProcLegacy(Id ZP_KVNX_ARGS Args);                   \
  }                                                           \
  virtual void Op##_2024 Params {                             \
    this->Proc2024(ZP_KVNX_OPNAME(Op), Id ZP_KVNX_ARGS Args); \
  }                                                           \
  virtual void Op##_Async_Legacy Params {                     \
    this->ProcLegacy(Id ZP_KVNX_ARGS Args);                   \
  }                                                           \
  virtual void Op##_Async_2024 Params {                       \
    this->Send2024(Id ZP_KVNX_ARGS Args);                     \
  }

// The dispatchers (after every operation's transport forms) and the response forms.
#define ZP_KVNX_DISPATCH_FUNCTION(Op, Id, R, Params, Args)                                 \
  virtual R Op Params {                                                                    \
    this->ConnectOrFail();                                                                 \
    return this->GetStreamingNegotiated() ? Op##_2024 Args : Op##_Legacy Args;             \
  }                                                                                        \
  virtual void Op##_Async Params {                                                         \
    this->Connect();                                                                       \
    if (this->GetStreamingNegotiated())                                                    \
      Op##_Async_2024 Args;                                                                \
    else                                                                                   \
      Op##_Async_Legacy Args;                                                              \
  }                                                                                        \
  R Op##_Response() {                                                                      \
    return this->GetStreamingNegotiated() ? Op##_Response_2024() : Op##_Response_Legacy(); \
  }                                                                                        \
  R Op##_Response_Legacy() {                                                               \
    return this->template ResponseLegacy<R>(Id);                                           \
  }                                                                                        \
  R Op##_Response_2024() {                                                                 \
    return this->template Response2024<R>();                                               \
  }
#define ZP_KVNX_DISPATCH_PROCEDURE(Op, Id, Params, Args) \
  virtual void Op Params {                               \
    this->ConnectOrFail();                               \
    if (this->GetStreamingNegotiated())                  \
      Op##_2024 Args;                                    \
    else                                                 \
      Op##_Legacy Args;                                  \
  }                                                      \
  virtual void Op##_Async Params {                       \
    this->Connect();                                     \
    if (this->GetStreamingNegotiated())                  \
      Op##_Async_2024 Args;                              \
    else                                                 \
      Op##_Async_Legacy Args;                            \
  }
