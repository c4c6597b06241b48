#include "net/fat_messages.h"

#include <algorithm>
#include <mutex>

#include "foundation/base/sysutils.h"
#include "foundation/objects/orderly_init.h"

namespace zp {

namespace {

std::mutex GMainLock;
IPtr<IHolder<TMainMessageQueue>> GMainMessageQueue;
IFatMessageQueue GMMQ;

IFatMessage AsMessage(const IPtr<ILinkable>& l) {
  return l.As<IHolder<TFatMessage>>();
}

bool ListHasName(TDirectlyLinkedLinkableList& list, UnicodeStringView name) {
  for (IPtr<ILinkable> l = list.GetFirst(); l; l = l->GetNextLink()) {
    const IFatMessage m = AsMessage(l);
    if (m && m->o() && SameText(m->o()->Name, name)) return true;
  }
  return false;
}

IFatMessage MakeMessage(UnicodeStringView name, const std::vector<UnicodeString>& params) {
  IFatMessage m = TFatMessageQueue::NewMessage();
  m->o()->Name = UnicodeString(name);
  m->o()->Params = params;
  return m;
}

}  // namespace

IFatMessage TFatMessage::Copy() const {
  IFatMessage m = TFatMessageQueue::NewMessage();
  m->o()->Name = Name;
  m->o()->Params = Params;
  return m;
}

// ---------------------------------------------------------------------------------------------------
void TFatMessageQueue::Init() {
  TBetterObject::Init();
  ICS(sectSubQueues, ClassName() + u"-sectSubQueues");
  ICS(sectIncoming, ClassName() + u"-sectIncoming");
  ICS(sectWorking, ClassName() + u"-sectWorking");
  Incoming = NewOwned<TDirectlyLinkedLinkableList>();
  Working = NewOwned<TDirectlyLinkedLinkableList>();
}

void TFatMessageQueue::Detach() {
  if (!FTornDown) {
    FTornDown = true;
    if (Parent) Parent->DeleteSubQueue(this);
    Parent = nullptr;
    {
      TCSGuard g(sectIncoming);
      Incoming->Clear();
    }
    {
      TCSGuard g(sectWorking);
      Working->Clear();
    }
    {
      TCSGuard g(sectSubQueues);
      // The sub-queues stay alive (their holders own them); they just lose their parent.
      for (TFatMessageQueue* q : SubQueues) q->Parent = nullptr;
      SubQueues.clear();
    }
    Incoming.reset();
    Working.reset();
    DCS(sectSubQueues);
    DCS(sectIncoming);
    DCS(sectWorking);
  }
  TBetterObject::Detach();
}

IFatMessage TFatMessageQueue::NewMessage() {
  return MakeHolder(New<TFatMessage>());
}

void TFatMessageQueue::Post(const IFatMessage& message) {
  TCSGuard g(sectIncoming);
  if (!OnPosted) return;  // no listener: nobody would drain it, the message is dropped
  Incoming->Add(message);
  Posted();
}

// Posts a message this queue built itself and lets go of it while the incoming lock is still held, so
// the consumer (which needs that lock to take the message) always holds the last reference.
void TFatMessageQueue::PostOwned(IFatMessage message) {
  TCSGuard g(sectIncoming);
  if (OnPosted) {
    Incoming->Add(message);
    Posted();
  }
  message = nullptr;
}

void TFatMessageQueue::Posted() {
  if (OnPosted) OnPosted();
}

void TFatMessageQueue::QuickPost(UnicodeStringView name) {
  PostOwned(MakeMessage(name, {}));
}

void TFatMessageQueue::QuickPost(UnicodeStringView name, const std::vector<UnicodeString>& params) {
  PostOwned(MakeMessage(name, params));
}

void TFatMessageQueue::Broadcast(const IFatMessage& message) {
  BroadcastCopies(message);
  Post(message);
}

void TFatMessageQueue::BroadcastCopies(const IFatMessage& message) {
  TCSGuard g(sectSubQueues);
  for (TFatMessageQueue* q : SubQueues) {
    IFatMessage copy = message->o()->Copy();
    q->BroadcastCopies(copy);
    q->PostOwned(std::move(copy));
  }
}

void TFatMessageQueue::QuickBroadcast(UnicodeStringView name) {
  QuickBroadcast(name, {});
}

void TFatMessageQueue::QuickBroadcast(UnicodeStringView name, const std::vector<UnicodeString>& params) {
  const IFatMessageQueue main = MMQ();
  if (!main || !main->o()) return;
  IFatMessage m = MakeMessage(name, params);
  main->o()->BroadcastCopies(m);
  main->o()->PostOwned(std::move(m));
}

bool TFatMessageQueue::Send(const IFatMessage& message) {
  bool result = false;
  if (OnMessage) result = OnMessage(this, message);
  if (!result) {
    // Sub-queues are created and destroyed on the draining thread, so the list is stable here; walk a
    // copy anyway, so that a handler that releases a sub-queue does not break the walk.
    const std::vector<TFatMessageQueue*> subs = SubQueues;
    for (TFatMessageQueue* q : subs) result = q->Send(message) || result;
  }
  return result;
}

bool TFatMessageQueue::QuickSend(UnicodeStringView name, const std::vector<UnicodeString>& params) {
  return Send(MakeMessage(name, params));
}

bool TFatMessageQueue::ProcessNextMessage() {
  if (Paused.load()) return false;
  const IFatMessage m = GetNextMessage();
  if (!m) return false;
  Send(m);
  return true;
}

IFatMessage TFatMessageQueue::GetNextMessage() {
  AssimilateIncoming();
  TCSGuard g(sectWorking);
  const IPtr<ILinkable> first = Working->GetFirst();
  if (!first) return nullptr;
  Working->Remove(first);
  return AsMessage(first);
}

bool TFatMessageQueue::AssimilateIncoming() {
  TCSGuard g(sectWorking);
  if (!_TECS_(sectIncoming)) return false;
  Working->AddList(Incoming.get());
  LeaveCriticalSection(sectIncoming);
  return true;
}

bool TFatMessageQueue::HasDupClass(UnicodeStringView name) {
  {
    TCSGuard g(sectIncoming);
    if (ListHasName(*Incoming, name)) return true;
  }
  TCSGuard g(sectWorking);
  return ListHasName(*Working, name);
}

void TFatMessageQueue::SetPause(bool value) {
  Paused = value;
  if (!value && OnPosted) OnPosted();
}

IFatMessageQueue TFatMessageQueue::NewSubQueue() {
  TCSGuard g(sectSubQueues);
  TFatMessageQueue* q = New<TFatMessageQueue>();
  IFatMessageQueue h = MakeHolder(q);
  q->Parent = this;
  SubQueues.push_back(q);
  return h;
}

void TFatMessageQueue::DeleteSubQueue(TFatMessageQueue* queue) {
  TCSGuard g(sectSubQueues);
  SubQueues.erase(std::remove(SubQueues.begin(), SubQueues.end(), queue), SubQueues.end());
}

NativeInt TFatMessageQueue::SubQueueCount() {
  TCSGuard g(sectSubQueues);
  return static_cast<NativeInt>(SubQueues.size());
}

NativeInt TFatMessageQueue::PendingCount() {
  NativeInt n = 0;
  {
    TCSGuard g(sectIncoming);
    n += Incoming->GetCount();
  }
  TCSGuard g(sectWorking);
  return n + Working->GetCount();
}

// ---------------------------------------------------------------------------------------------------
IPtr<IHolder<TMainMessageQueue>> MainMessageQueue() {
  std::lock_guard g(GMainLock);
  return GMainMessageQueue;
}

IFatMessageQueue MMQ() {
  std::lock_guard g(GMainLock);
  return GMMQ;
}

namespace {

// MMQ's holder owns the main queue; MainMessageQueue's holder names the same object without owning it
// (it is abandoned before it is released, so only MMQ's last reference frees the queue).
void FatMessageStart() {
  TMainMessageQueue* q = New<TMainMessageQueue>();
  IFatMessageQueue owner = MakeHolder<TFatMessageQueue>(q);
  IPtr<IHolder<TMainMessageQueue>> view(New<THolder<TMainMessageQueue>>());
  view->SetHolding(q);
  std::lock_guard g(GMainLock);
  GMainMessageQueue = view;
  GMMQ = owner;
}

void FatMessageStop() {
  IPtr<IHolder<TMainMessageQueue>> view;
  IFatMessageQueue owner;
  {
    std::lock_guard g(GMainLock);
    view = std::move(GMainMessageQueue);
    GMainMessageQueue = nullptr;
    owner = std::move(GMMQ);
    GMMQ = nullptr;
  }
  if (view) view->Abandon();
  view = nullptr;
  owner = nullptr;  // the last reference, unless a caller still holds one
}

}  // namespace

void RegisterUnit_FatMessage() {
  Init().RegisterProcs(u"FatMessage", &FatMessageStart, &FatMessageStop, u"betterobject");
}

}  // namespace zp
