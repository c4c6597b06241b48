// The fat message queue: named messages with text parameters, posted from any thread and drained on the
// GUI thread. A queue keeps a post only while it has a post listener (OnPosted); the consumer's
// ProcessNextMessage hands the next message to the queue's handler and, if the handler does not take
// it, to every sub-queue. Producers take only the incoming lock; the consumer takes it only by a try, so
// it never waits behind a producer. Messages travel in holders that are also the links of the lists.
#pragma once

#include <atomic>
#include <functional>
#include <vector>

#include "foundation/objects/better_object.h"
#include "foundation/objects/holders.h"
#include "foundation/objects/linked_lists.h"
#include "foundation/platform/critical_section.h"

namespace zp {

class TFatMessage : public TBetterObject {
  ZP_CLASS(TFatMessage, TBetterObject)
 public:
  UnicodeString Name;
  std::vector<UnicodeString> Params;
  IPtr<IHolder<TFatMessage>> Copy() const;
};

using IFatMessage = IPtr<IHolder<TFatMessage>>;

class TFatMessageQueue;
using IFatMessageQueue = IPtr<IHolder<TFatMessageQueue>>;
using TFatMessageHandler = std::function<bool(TFatMessageQueue* queue, const IFatMessage& message)>;
using TFatPostedProc = std::function<void()>;

class TFatMessageQueue : public TBetterObject {
  ZP_CLASS(TFatMessageQueue, TBetterObject)
 public:
  void Init() override;
  void Detach() override;

  static IFatMessage NewMessage();
  void Post(const IFatMessage& message);
  virtual void Posted();
  void QuickPost(UnicodeStringView name);
  void QuickPost(UnicodeStringView name, const std::vector<UnicodeString>& params);
  void Broadcast(const IFatMessage& message);
  // Broadcast on the main queue, whichever queue it is called on; nothing once the main queue is gone.
  static void QuickBroadcast(UnicodeStringView name);
  static void QuickBroadcast(UnicodeStringView name, const std::vector<UnicodeString>& params);
  bool Send(const IFatMessage& message);
  bool QuickSend(UnicodeStringView name, const std::vector<UnicodeString>& params = {});
  bool ProcessNextMessage();
  IFatMessage GetNextMessage();
  bool AssimilateIncoming();
  bool HasDupClass(UnicodeStringView name);
  void SetPause(bool value);
  bool GetPaused() const { return Paused.load(); }
  IFatMessageQueue NewSubQueue();
  void DeleteSubQueue(TFatMessageQueue* queue);
  NativeInt SubQueueCount();
  NativeInt PendingCount();

  // Set before producers post (the handler and listener are read without a lock).
  TFatMessageHandler OnMessage;
  TFatPostedProc OnPosted;
  TFatMessageQueue* Parent = nullptr;

 protected:
  TCLXCriticalSection sectSubQueues;
  TCLXCriticalSection sectIncoming;
  TCLXCriticalSection sectWorking;
  TOwned<TDirectlyLinkedLinkableList> Incoming;
  TOwned<TDirectlyLinkedLinkableList> Working;
  std::vector<TFatMessageQueue*> SubQueues;
  std::atomic<bool> Paused{false};

 private:
  void PostOwned(IFatMessage message);
  void BroadcastCopies(const IFatMessage& message);
  bool FTornDown = false;
};

class TMainMessageQueue : public TFatMessageQueue {
  ZP_CLASS(TMainMessageQueue, TFatMessageQueue)
};

// The one main queue, from the unit's start to its stop (empty outside that time).
IPtr<IHolder<TMainMessageQueue>> MainMessageQueue();
IFatMessageQueue MMQ();

void RegisterUnit_FatMessage();

}  // namespace zp
