/*
 * Serves the light-show calls in two forms: Dispatch reads a complete request packet and fills a
 * response packet, while DispatchStream reads arguments and sends answers through the connection's
 * sender/receiver. Both choose by function number, end in the same RQ_ handlers and pass unknown
 * numbers to the base processor. The list handlers copy from one shared object under its lock, so
 * answers are written after the lock is released. That object is made and freed by the registered
 * start and stop procedures; outside that span LSD() returns null.
 */
#include "net/lightshow/lightshow_server.h"

#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"
#include "foundation/config/app_params.h"
#include "foundation/objects/orderly_init.h"

namespace zp {

namespace {

TLightshowServerSharedData* gLSD = nullptr;

// Being noreturn lets RQ_GetRemoteData, which has a result type, end in this call without a return
// statement.
[[noreturn]] void RaiseNotImplemented() {
  throw ENotImplemented(u"not implemented");
}

// The count goes first so that the reader knows how many strings follow: a list of "a" and "b"
// gives 2, "a", "b", and an empty list just 0.
void WriteList(TKVNXPacket* p, TStringList* list) {
  p->AddLong(static_cast<LongInt>(list->GetCount()));
  for (NativeInt i = 0; i < list->GetCount(); ++i) p->AddString(list->GetStrings(i));
}

void WriteListStream(TKVNXSenderReceiver* sr, TStringList* list) {
  sr->AddLong(static_cast<LongInt>(list->GetCount()));
  for (NativeInt i = 0; i < list->GetCount(); ++i) sr->AddString(list->GetStrings(i));
}

// The caller owns the result and must hold the lock that guards the source while this runs.
TStringList* Copy(TStringList* source) {
  auto* l = New<TStringList>();
  l->Assign(source);
  return l;
}

LongInt ToInteger(const Variant& v) {
  return static_cast<LongInt>(v.AsInt64());
}

}  // namespace

Word LightShowPortSetting() {
  // Kept as Int64 until the range is checked: cast to Word first, 70000 would pass as port 4464,
  // whereas here it gives the default, as 0 does.
  const Int64 p = APGet(u"LightShowPort", static_cast<Int64>(LIGHTSHOW_PORT));
  return p >= 1 && p <= 65535 ? static_cast<Word>(p) : LIGHTSHOW_PORT;
}

// ---- service stub -------------------------------------------------------------------------------------

void TLightShowServerBase::Init() {
  inherited::Init();
  SetServiceName(u"LightShow");
}

bool TLightShowServerBase::Dispatch() {
  TKVNXPacket* rq = GetRequest();
  TKVNXPacket* rs = GetResponse();
  const Int64 fn = rq->GetData(0).AsInt64();
  // Item 0 held the function number; the SeqRead calls below take their argument from item 3.
  rq->SeqSeek(3);
  switch (fn) {
    case 0:
      return true;
    case LS_GetFiles:
    case LS_GetQueue: {
      TOwned<TStringList> l(fn == LS_GetFiles ? RQ_GetFiles() : RQ_GetQueue());
      WriteList(rs, l.get());
      return true;
    }
    case LS_QueueItem:
      RQ_QueueItem(rq->SeqRead().AsString());
      SetNoResponse(true);
      return true;
    case LS_NextItem:
      RQ_NextItem();
      SetNoResponse(true);
      return true;
    case LS_Pause:
      RQ_Pause();
      SetNoResponse(true);
      return true;
    case LS_Rewind:
      RQ_Rewind();
      SetNoResponse(true);
      return true;
    case LS_GetRemoteData:
      RQ_GetRemoteData();
      return true;
    case LS_UnqueueItem:
      RQ_UnqueueItem(ToInteger(rq->SeqRead()));
      SetNoResponse(true);
      return true;
    case LS_QueueMoveUp:
      RQ_QueueMoveUp(ToInteger(rq->SeqRead()));
      SetNoResponse(true);
      return true;
    case LS_QueueMoveDown:
      RQ_QueueMoveDown(ToInteger(rq->SeqRead()));
      SetNoResponse(true);
      return true;
    default:
      return TKVNXProcessor::Dispatch();
  }
}

bool TLightShowServerBase::DispatchStream(Int64 id) {
  TKVNXSenderReceiver* sr = GetFSR();
  switch (id) {
    case 0:
      // Nothing is read and nothing is sent; the stream loop reads the end-function.
      return true;
    case LS_GetFiles:
    case LS_GetQueue: {
      // The request is read to its end before the handler runs, here and in the cases below, so a
      // handler that throws has already taken its whole call off the stream.
      ReadEndFunction();
      TOwned<TStringList> l(id == LS_GetFiles ? RQ_GetFiles() : RQ_GetQueue());
      WriteListStream(sr, l.get());
      sr->SendOutPacket();
      return true;
    }
    case LS_GetRemoteData:
      ReadEndFunction();
      RQ_GetRemoteData();
      sr->SendOutPacket();
      return true;
    case LS_QueueItem: {
      sr->BeginReadNewVar();
      const UnicodeString text = sr->SeqReadString();
      ReadEndFunction();
      RQ_QueueItem(text);
      // A packet goes out even though no result was added, unlike the packet form, which sets
      // NoResponse for this function.
      sr->SendOutPacket();
      return true;
    }
    case LS_UnqueueItem:
    case LS_QueueMoveUp:
    case LS_QueueMoveDown: {
      sr->BeginReadNewVar();
      const auto index = static_cast<LongInt>(sr->SeqReadInteger());
      ReadEndFunction();
      if (id == LS_UnqueueItem)
        RQ_UnqueueItem(index);
      else if (id == LS_QueueMoveUp)
        RQ_QueueMoveUp(index);
      else
        RQ_QueueMoveDown(index);
      sr->SendOutPacket();
      return true;
    }
    case LS_NextItem:
    case LS_Pause:
    case LS_Rewind:
      ReadEndFunction();
      if (id == LS_NextItem)
        RQ_NextItem();
      else if (id == LS_Pause)
        RQ_Pause();
      else
        RQ_Rewind();
      sr->SendOutPacket();
      return true;
    default:
      return TKVNXProcessor::DispatchStream(id);
  }
}

// ---- operations ---------------------------------------------------------------------------------------

TStringList* TLightShowServer::RQ_GetFiles() {
  // SetFiles clears and refills this same list object, so without the lock the copy could catch it
  // half filled.
  TObjectLockGuard g(LSD());
  return Copy(LSD()->Files);
}

TStringList* TLightShowServer::RQ_GetQueue() {
  TObjectLockGuard g(LSD());
  return Copy(LSD()->Queue);
}

void TLightShowServer::RQ_QueueItem(const UnicodeString& text) {
  TObjectLockGuard g(LSD());
  LSD()->Message = text;
  LSD()->Pending = true;
  LSD()->Unqueue = false;
  RaiseNotImplemented();
}

void TLightShowServer::RQ_UnqueueItem(LongInt index) {
  TObjectLockGuard g(LSD());
  // The index travels as decimal text, 3 as "3", in the field that otherwise carries an entry's
  // text; Unqueue tells which of the two it is.
  LSD()->Message = IntToStr(index);
  LSD()->Unqueue = true;
  LSD()->Pending = true;
  RaiseNotImplemented();
}

void TLightShowServer::RQ_NextItem() {
  RaiseNotImplemented();
}
lightshow::TRemoteData TLightShowServer::RQ_GetRemoteData() {
  RaiseNotImplemented();
}
void TLightShowServer::RQ_QueueMoveUp(LongInt) {
  RaiseNotImplemented();
}
void TLightShowServer::RQ_QueueMoveDown(LongInt) {
  RaiseNotImplemented();
}

// ---- shared data ----------------------------------------------------------------------------------------

void TLightshowServerSharedData::Init() {
  inherited::Init();
  Files = New<TStringList>();
  Queue = New<TStringList>();
}

void TLightshowServerSharedData::Detach() {
  if (Detached) return;
  if (Files) Files->Free();
  if (Queue) Queue->Free();
  Files = Queue = nullptr;
  inherited::Detach();
}

void TLightshowServerSharedData::SetFiles(const std::vector<UnicodeString>& captions) {
  TObjectLockGuard g(this);
  Files->Clear();
  for (const UnicodeString& c : captions) Files->Add(c);
}

void TLightshowServerSharedData::SetQueue(const std::vector<UnicodeString>& captions) {
  TObjectLockGuard g(this);
  Queue->Clear();
  for (const UnicodeString& c : captions) Queue->Add(c);
}

bool TLightshowServerSharedData::WaitForMessage(Int64 limitMs) {
  const Int64 start = GetTicker();
  while (Pending.load()) {
    // A negative limit waits as long as the request is pending, and 0 looks once. The time is
    // checked only between sleeps, so a limit of 100 gives up at about 120 ms.
    if (limitMs >= 0 && GetTicker() - start >= limitMs) return false;
    Sleep(30);
  }
  return true;
}

TLightshowServerSharedData* LSD() {
  return gLSD;
}

namespace {
void LSDStart() {
  if (!gLSD) gLSD = New<TLightshowServerSharedData>();
}
void LSDStop() {
  if (gLSD) gLSD->Free();
  // Cleared so that a later start makes a new object.
  gLSD = nullptr;
}
}  // namespace

void RegisterUnit_LightShowServer() {
  Init().RegisterProcs(u"LightShowServer", &LSDStart, &LSDStop, u"");
}

}  // namespace zp
