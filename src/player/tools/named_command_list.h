// TNamedCommandList: a program-wide registry that keeps commands alive under their names, so that
// code can hand a command over and later find it again by name or let it go. Completed commands older
// than the stale limit are combed out whenever a command is provided or let go. The single instance
// is GNC, made and freed by the "NamedCommandList" unit.
#pragma once

#include <vector>

#include "foundation/commands/command.h"
#include "foundation/objects/holders.h"
#include "foundation/objects/shared_object.h"

namespace zp {

class TNamedCommandList : public TSharedObject {
  ZP_CLASS(TNamedCommandList, TSharedObject)
 public:
  ~TNamedCommandList() override;
  void Init() override;

  // Appends the holder, then combs stale commands.
  void ProvideCommand(const IPtr<IHolder<TCommand>>& holder);
  // The first entry whose command's name equals name exactly (case-sensitive); -1 when none.
  NativeInt IndexOf(UnicodeStringView name);
  // The command of IndexOf(name), or nil.
  TCommand* FindCommand(UnicodeStringView name);
  // Drops one reference of the named command, then combs stale commands; nothing when no entry has
  // the name.
  void NoNeedCommand(UnicodeStringView name);
  // Removes the entries whose command completed longer ago than the stale limit, last to first.
  void CombStaleCommands();
  // Removes every entry, first to last.
  void ClearCommands();
  NativeInt Count();
  // Milliseconds after completion beyond which a command counts as stale; 0: every completed command
  // is stale as soon as any time has passed.
  LongWord GetStaleLimit() const { return FStaleLimit; }

 private:
  std::vector<IPtr<IHolder<TCommand>>> FEntries;
  LongWord FStaleLimit = 0;
};

extern TNamedCommandList* GNC;

// "NamedCommandList" (after "CommandProcessor,ManagedThread") makes GNC at start and frees it at the end.
void RegisterUnit_NamedCommandList();

}  // namespace zp
