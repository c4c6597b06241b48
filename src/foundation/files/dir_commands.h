// Background refreshes of directory listings: TDirCommand, the "DirCommands" processor they run on, and
// the "Dir" unit that makes and frees it.
#pragma once

#include <atomic>

#include "foundation/commands/command_processor.h"
#include "foundation/files/directory.h"

namespace zp {

// Runs both passes of one listing's refresh. It counts in the listing's Refreshing from its creation
// until its run has ended, or until it was cancelled before it ran; after that it never touches the
// listing again, so a listing that waited for Refreshing to drop to 0 may be freed.
class TDirCommand : public TCommand {
  ZP_CLASS(TDirCommand, TCommand)
 public:
  TDirCommand() = default;
  explicit TDirCommand(TDirectory* dir);
  void Init() override;
  void InitExpense() override { SetCPUExpense(0); }
  void OnCancel() override;
  void Detach() override;

  // The listing it refreshes (not owned).
  TDirectory* Directory = nullptr;

 protected:
  void DoExecute() override;

 private:
  friend class TDirectory;
  enum : int { clWaiting = 0, clRunning = 1, clReleased = 2 };
  // Leaves the listing's count once, coming from the given claim state.
  void Release(int from);
  Int64 FGeneration = 0;
  std::atomic<int> FClaim{clWaiting};
};

// The processor of background listings, made by the "Dir" unit (nullptr before it starts).
extern std::atomic<TCommandProcessor*> DirCommands;
void RegisterUnit_Dir();

}  // namespace zp
