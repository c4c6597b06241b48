// The light-show service "LightShow": a lighting program elsewhere on the network reads the player's file
// list and jukebox queue and asks it to queue or unqueue an entry. TLightShowServerBase maps the
// service's function numbers to handlers in both call forms; TLightShowServer implements the operations
// on the shared data LSD, where connection workers meet the main window (which refills the lists and
// carries out a recorded request, then clears it). TKVNXLightShowSocketServer serves each accepted
// connection with its own TLightShowServer.
#pragma once

#include <atomic>

#include "foundation/strings/string_list.h"
#include "net/server/kvnx_processor.h"
#include "net/server/kvnx_socket_server.h"

namespace zp {

namespace lightshow {
// The now-playing record of the service's GetRemoteData, which no answer carries yet.
struct TRemoteData {};
}  // namespace lightshow

// Function numbers of the service.
enum : Int64 {
  LS_GetFiles = 0x4442,
  LS_GetQueue = 0x4443,
  LS_QueueItem = 0x4444,
  LS_NextItem = 0x4445,
  LS_Pause = 0x4446,
  LS_Rewind = 0x4447,
  LS_GetRemoteData = 0x4448,
  LS_UnqueueItem = 0x4450,
  LS_QueueMoveUp = 0x4451,
  LS_QueueMoveDown = 0x4452,
};

// The service's default port; the setting "LightShowPort" replaces it.
inline constexpr Word LIGHTSHOW_PORT = 435;
Word LightShowPortSetting();

class TLightShowServerBase : public TKVNXProcessor {
  ZP_CLASS(TLightShowServerBase, TKVNXProcessor)
 public:
  void Init() override;
  bool Dispatch() override;
  bool DispatchStream(Int64 id) override;

  // New lists the caller owns.
  virtual TStringList* RQ_GetFiles() = 0;
  virtual TStringList* RQ_GetQueue() = 0;
  virtual void RQ_QueueItem(const UnicodeString& text) = 0;
  virtual void RQ_NextItem() = 0;
  virtual void RQ_Pause() = 0;
  virtual void RQ_Rewind() = 0;
  virtual lightshow::TRemoteData RQ_GetRemoteData() = 0;
  virtual void RQ_UnqueueItem(LongInt index) = 0;
  virtual void RQ_QueueMoveUp(LongInt index) = 0;
  virtual void RQ_QueueMoveDown(LongInt index) = 0;
};

class TLightShowServer : public TLightShowServerBase {
  ZP_CLASS(TLightShowServer, TLightShowServerBase)
 public:
  TStringList* RQ_GetFiles() override;
  TStringList* RQ_GetQueue() override;
  void RQ_QueueItem(const UnicodeString& text) override;
  void RQ_NextItem() override;
  void RQ_Pause() override {}
  void RQ_Rewind() override {}
  lightshow::TRemoteData RQ_GetRemoteData() override;
  void RQ_UnqueueItem(LongInt index) override;
  void RQ_QueueMoveUp(LongInt index) override;
  void RQ_QueueMoveDown(LongInt index) override;
};

// The state the service shares with the main window. Fields are read and written under the object's
// lock; the pending flag alone is also cleared and polled without it.
class TLightshowServerSharedData : public TSharedObject {
  ZP_CLASS(TLightshowServerSharedData, TSharedObject)
 public:
  void Init() override;
  void Detach() override;

  TStringList* Files = nullptr;
  TStringList* Queue = nullptr;
  UnicodeString Message;
  bool Unqueue = false;
  std::atomic<bool> Pending{false};

  // Replaces a list whole under the lock (the main window's refill).
  void SetFiles(const std::vector<UnicodeString>& captions);
  void SetQueue(const std::vector<UnicodeString>& captions);
  void ClearMessage() { Pending = false; }
  // True once no request is pending, false when limitMs passed first (every 30 ms a look).
  bool WaitForMessage(Int64 limitMs = 5000);
};

// The one shared data, made by the unit "LightShowServer".
TLightshowServerSharedData* LSD();
void RegisterUnit_LightShowServer();

using TKVNXLightShowSocketServer = TKVNXSocketServer<TLightShowServer>;

}  // namespace zp
