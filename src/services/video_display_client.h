// TVideoDisplayClient: the client of the video display service "VideoDisplay": prepare, play, pause,
// rewind, position and unload a video; volume, boost, fade, sync, zoom, centering, equaliser and video
// state; position, length and playback information. Call forms as in kvnx_call_template.h; floats go
// as double elements.
#pragma once

#include <cstring>

#include "net/rpc/kvnx_call_template.h"

namespace zp {

// The playback information record: 26 bytes, packed, little-endian; it travels as its memory image.
#pragma pack(push, 1)
struct TPlaybackInfo {
  Double Position = 0;
  Double Length = 0;
  bool Playing = false;
  bool Loaded = false;
  LongInt Width = 0;
  LongInt Height = 0;
};
#pragma pack(pop)
static_assert(sizeof(TPlaybackInfo) == 26);

// Read a bytes value of exactly 26 bytes into info; any other length raises "TPlaybackinfo size does
// not match size in packet" and leaves info unfilled.
void GetTPlaybackInfoFromPacket(TKVNXPacketAbstract* p, TPlaybackInfo& info);
void GetTPlaybackInfoFromPacketStream(const IPacketStream& h, TPlaybackInfo& info);

// Every operation but the two with out values.
#define ZP_VIDEODISPLAY_OPERATIONS(F, P)                                                                 \
  P(PrepareVideo, 0x6000, (const UnicodeString& s1, const UnicodeString& s2), (s1, s2))                  \
  P(PlayVideo, 0x6001, (Single v), (v))                                                                  \
  F(GetPosition, 0x6002, Single, (), ())                                                                 \
  P(Pause, 0x6003, (), ())                                                                               \
  P(Rewind, 0x6004, (), ())                                                                              \
  P(SetVolume, 0x6005, (Single volume), (volume))                                                        \
  P(Fade, 0x6006, (Single f1, Single f2, Single f3, bool b), (f1, f2, f3, b))                            \
  F(GetLength, 0x6007, Single, (), ())                                                                   \
  P(SetPosition, 0x6009, (Single position), (position))                                                  \
  P(Unload, 0x6010, (), ())                                                                              \
  P(SetBoost, 0x6011, (Single boost), (boost))                                                           \
  F(SetVideoSync, 0x6013, bool, (Single v), (v))                                                         \
  F(SetVideoZoom, 0x6014, bool, (Single zoom), (zoom))                                                   \
  F(SetVideoCentering, 0x6015, bool, (LongInt x, LongInt y), (x, y))                                     \
  F(SetEQ, 0x6016, bool,                                                                                 \
    (Single e1, Single e2, Single e3, Single e4, Single e5, Single e6, Single e7, Single e8, Single e9), \
    (e1, e2, e3, e4, e5, e6, e7, e8, e9))                                                                \
  F(SetVideoState, 0x6017, bool, (bool state), (state))

class TVideoDisplayClient : public TGeneratedKVNXClient {
  ZP_CLASS(TVideoDisplayClient, TGeneratedKVNXClient)
 public:
  static constexpr const char16_t* Service = u"VideoDisplay";
  static constexpr LongInt IdGetPlaybackInfo = 0x6008;
  static constexpr LongInt IdGetPlaybackInfoEx = 0x6012;
  void Init() override;
  void DispatchCallback(TKVNXCallback* callback) override;

  ZP_VIDEODISPLAY_OPERATIONS(ZP_KVNX_TRANSPORT_FUNCTION, ZP_KVNX_TRANSPORT_PROCEDURE)

  // The answer: the result, then the position, the length and the playing flag.
  virtual bool GetPlaybackInfo_Legacy(Single& position, Single& length, bool& playing);
  virtual bool GetPlaybackInfo_2024(Single& position, Single& length, bool& playing);
  virtual void GetPlaybackInfo_Async_Legacy() { AsyncLegacy(IdGetPlaybackInfo); }
  virtual void GetPlaybackInfo_Async_2024() { Send2024(IdGetPlaybackInfo); }
  virtual bool GetPlaybackInfoEx_Legacy(TPlaybackInfo& info);
  virtual bool GetPlaybackInfoEx_2024(TPlaybackInfo& info);
  virtual void GetPlaybackInfoEx_Async_Legacy() { AsyncLegacy(IdGetPlaybackInfoEx); }
  virtual void GetPlaybackInfoEx_Async_2024() { Send2024(IdGetPlaybackInfoEx); }

  ZP_VIDEODISPLAY_OPERATIONS(ZP_KVNX_DISPATCH_FUNCTION, ZP_KVNX_DISPATCH_PROCEDURE)

  virtual bool GetPlaybackInfo(Single& position, Single& length, bool& playing);
  virtual void GetPlaybackInfo_Async();
  bool GetPlaybackInfo_Response(Single& position, Single& length, bool& playing);
  bool GetPlaybackInfo_Response_Legacy(Single& position, Single& length, bool& playing);
  bool GetPlaybackInfo_Response_2024(Single& position, Single& length, bool& playing);
  virtual bool GetPlaybackInfoEx(TPlaybackInfo& info);
  virtual void GetPlaybackInfoEx_Async();
  bool GetPlaybackInfoEx_Response(TPlaybackInfo& info);
  bool GetPlaybackInfoEx_Response_Legacy(TPlaybackInfo& info);
  bool GetPlaybackInfoEx_Response_2024(TPlaybackInfo& info);
};

}  // namespace zp
