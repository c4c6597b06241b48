#include "player/tools/named_command_list.h"

#include "foundation/base/tick_count.h"
#include "foundation/objects/orderly_init.h"

namespace zp {

TNamedCommandList* GNC = nullptr;

TNamedCommandList::~TNamedCommandList() {
  ClearCommands();
}

void TNamedCommandList::Init() {
  inherited::Init();
}

void TNamedCommandList::ProvideCommand(const IPtr<IHolder<TCommand>>& holder) {
  TObjectLockGuard g(this);
  FEntries.push_back(holder);
  CombStaleCommands();
}

NativeInt TNamedCommandList::IndexOf(UnicodeStringView name) {
  TObjectLockGuard g(this);
  for (size_t i = 0; i < FEntries.size(); ++i) {
    TCommand* c = FEntries[i] ? FEntries[i]->o() : nullptr;
    if (c && c->GetName() == name) return static_cast<NativeInt>(i);
  }
  return -1;
}

TCommand* TNamedCommandList::FindCommand(UnicodeStringView name) {
  TObjectLockGuard g(this);
  const NativeInt i = IndexOf(name);
  return i < 0 ? nullptr : FEntries[static_cast<size_t>(i)]->o();
}

void TNamedCommandList::NoNeedCommand(UnicodeStringView name) {
  TObjectLockGuard g(this);
  if (TCommand* c = FindCommand(name)) {
    c->ReleaseRef();
    CombStaleCommands();
  }
}

void TNamedCommandList::CombStaleCommands() {
  TObjectLockGuard g(this);
  for (size_t i = FEntries.size(); i-- > 0;) {
    TCommand* c = FEntries[i] ? FEntries[i]->o() : nullptr;
    if (c && c->IsComplete() && GetTimeSince(c->GetFinishTick()) > static_cast<Int64>(FStaleLimit))
      FEntries.erase(FEntries.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

void TNamedCommandList::ClearCommands() {
  TObjectLockGuard g(this);
  // Released first to last; a holder frees its command when no other reference remains.
  for (auto& e : FEntries) e = nullptr;
  FEntries.clear();
}

NativeInt TNamedCommandList::Count() {
  TObjectLockGuard g(this);
  return static_cast<NativeInt>(FEntries.size());
}

namespace {
void NamedCommandListStart() {
  GNC = zp::New<TNamedCommandList>();
}
void NamedCommandListStop() {
  if (GNC) GNC->Free();
  GNC = nullptr;
}
}  // namespace

void RegisterUnit_NamedCommandList() {
  Init().RegisterProcs(u"NamedCommandList", &NamedCommandListStart, &NamedCommandListStop,
                       u"CommandProcessor,ManagedThread");
}

}  // namespace zp
