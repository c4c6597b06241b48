#include "services/video_display_client.h"

namespace zp {

namespace {
void TakePlaybackInfo(const TBytes& b, TPlaybackInfo& info) {
  if (b.size() != sizeof(TPlaybackInfo)) throw Exception(u"TPlaybackinfo size does not match size in packet");
  std::memcpy(&info, b.data(), sizeof(TPlaybackInfo));
}

struct TInfoRead {
  Single& Position;
  Single& Length;
  bool& Playing;
  bool& Result;
  void operator()(TKVNXPacket* p) const {
    Result = kvnx_call::Reader<bool>::FromPacket(p);
    Position = kvnx_call::Reader<Single>::FromPacket(p);
    Length = kvnx_call::Reader<Single>::FromPacket(p);
    Playing = kvnx_call::Reader<bool>::FromPacket(p);
  }
  void operator()(const IPacketStream& h) const {
    TGeneratedKVNXClient::NextFromStreamPublic(h, Result);
    TGeneratedKVNXClient::NextFromStreamPublic(h, Position);
    TGeneratedKVNXClient::NextFromStreamPublic(h, Length);
    TGeneratedKVNXClient::NextFromStreamPublic(h, Playing);
  }
};

struct TInfoExRead {
  TPlaybackInfo& Info;
  bool& Result;
  void operator()(TKVNXPacket* p) const {
    Result = kvnx_call::Reader<bool>::FromPacket(p);
    GetTPlaybackInfoFromPacket(p, Info);
  }
  void operator()(const IPacketStream& h) const {
    TGeneratedKVNXClient::NextFromStreamPublic(h, Result);
    h->o()->BeginReadNewVar();
    GetTPlaybackInfoFromPacketStream(h, Info);
  }
};
}  // namespace

void GetTPlaybackInfoFromPacket(TKVNXPacketAbstract* p, TPlaybackInfo& info) {
  TBytes b;
  GetTDynByteArrayFromPacket(p, b);
  TakePlaybackInfo(b, info);
}

void GetTPlaybackInfoFromPacketStream(const IPacketStream& h, TPlaybackInfo& info) {
  TBytes b;
  GetTDynByteArrayFromPacketStream(h, b);
  TakePlaybackInfo(b, info);
}

void TVideoDisplayClient::Init() {
  inherited::Init();
  ServiceName = Service;
}

void TVideoDisplayClient::DispatchCallback(TKVNXCallback* callback) {
  TKVNXPacket* request = callback->GetRequest();
  const Int64 id = request && request->GetDataCount() > 0 ? request->GetData(0).AsInt64() : -1;
  if (request) request->SeqSeek(3);
  if (id == 0) return;
  inherited::DispatchCallback(callback);
}

bool TVideoDisplayClient::GetPlaybackInfo_Legacy(Single& position, Single& length, bool& playing) {
  bool r = false;
  CallLegacyWith(IdGetPlaybackInfo, TInfoRead{position, length, playing, r});
  return r;
}
bool TVideoDisplayClient::GetPlaybackInfo_2024(Single& position, Single& length, bool& playing) {
  bool r = false;
  Call2024With(u"GetPlaybackInfo", IdGetPlaybackInfo, TInfoRead{position, length, playing, r});
  return r;
}
bool TVideoDisplayClient::GetPlaybackInfoEx_Legacy(TPlaybackInfo& info) {
  bool r = false;
  CallLegacyWith(IdGetPlaybackInfoEx, TInfoExRead{info, r});
  return r;
}
bool TVideoDisplayClient::GetPlaybackInfoEx_2024(TPlaybackInfo& info) {
  bool r = false;
  Call2024With(u"GetPlaybackInfoEx", IdGetPlaybackInfoEx, TInfoExRead{info, r});
  return r;
}

bool TVideoDisplayClient::GetPlaybackInfo(Single& position, Single& length, bool& playing) {
  ConnectOrFail();
  return GetStreamingNegotiated() ? GetPlaybackInfo_2024(position, length, playing)
                                  : GetPlaybackInfo_Legacy(position, length, playing);
}
void TVideoDisplayClient::GetPlaybackInfo_Async() {
  Connect();
  if (GetStreamingNegotiated())
    GetPlaybackInfo_Async_2024();
  else
    GetPlaybackInfo_Async_Legacy();
}
bool TVideoDisplayClient::GetPlaybackInfo_Response(Single& position, Single& length, bool& playing) {
  return GetStreamingNegotiated() ? GetPlaybackInfo_Response_2024(position, length, playing)
                                  : GetPlaybackInfo_Response_Legacy(position, length, playing);
}
bool TVideoDisplayClient::GetPlaybackInfo_Response_Legacy(Single& position, Single& length, bool& playing) {
  bool r = false;
  ResponseLegacyWith(IdGetPlaybackInfo, TInfoRead{position, length, playing, r});
  return r;
}
bool TVideoDisplayClient::GetPlaybackInfo_Response_2024(Single& position, Single& length, bool& playing) {
  bool r = false;
  TInfoRead{position, length, playing, r}(GetSenderReceiverH());
  return r;
}

bool TVideoDisplayClient::GetPlaybackInfoEx(TPlaybackInfo& info) {
  ConnectOrFail();
  return GetStreamingNegotiated() ? GetPlaybackInfoEx_2024(info) : GetPlaybackInfoEx_Legacy(info);
}
void TVideoDisplayClient::GetPlaybackInfoEx_Async() {
  Connect();
  if (GetStreamingNegotiated())
    GetPlaybackInfoEx_Async_2024();
  else
    GetPlaybackInfoEx_Async_Legacy();
}
bool TVideoDisplayClient::GetPlaybackInfoEx_Response(TPlaybackInfo& info) {
  return GetStreamingNegotiated() ? GetPlaybackInfoEx_Response_2024(info)
                                  : GetPlaybackInfoEx_Response_Legacy(info);
}
bool TVideoDisplayClient::GetPlaybackInfoEx_Response_Legacy(TPlaybackInfo& info) {
  bool r = false;
  ResponseLegacyWith(IdGetPlaybackInfoEx, TInfoExRead{info, r});
  return r;
}
bool TVideoDisplayClient::GetPlaybackInfoEx_Response_2024(TPlaybackInfo& info) {
  bool r = false;
  TInfoExRead{info, r}(GetSenderReceiverH());
  return r;
}

}  // namespace zp
