#include "foundation/files/dir_commands.h"

#include "foundation/files/log_cleanup.h"
#include "foundation/system/debug_log.h"

#include "foundation/objects/orderly_init.h"
#include "foundation/threads/thread_manager.h"

namespace zp {

std::atomic<TCommandProcessor*> DirCommands{nullptr};

TDirCommand::TDirCommand(TDirectory* dir) : Directory(dir) {
  if (Directory) Directory->SetRefreshing(true);
}

void TDirCommand::Init() {
  inherited::Init();
  SetIcon(&CMD_ICON_FOLDER);
}

void TDirCommand::Release(int from) {
  if (!FClaim.compare_exchange_strong(from, clReleased)) return;
  // The last touch of the listing: once the count drops, the listing may be freed.
  if (Directory) Directory->SetRefreshing(false);
}

void TDirCommand::OnCancel() {
  // Cancelled before it ran: it will never run, so it stops counting now.
  Release(clWaiting);
}

void TDirCommand::Detach() {
  if (Detached) return;
  inherited::Detach();
  // Freed without having run (taken off its processor while queued).
  Release(clWaiting);
}

void TDirCommand::DoExecute() {
  if (!Directory) return;
  int waiting = clWaiting;
  if (!FClaim.compare_exchange_strong(waiting, clRunning)) return;
  struct TEnd {
    TDirCommand* C;
    ~TEnd() { C->Release(clRunning); }
  } end{this};
  Directory->RunBackgroundRefresh(this, FGeneration);
}

namespace {

void DirInit() {
  DirCommands = New<TCommandProcessor>(BackgroundThreadMan(), u"DirCommands");
  SetLogCleanupProc(&DeleteOldLogFiles);
}

void DirFinalize() {
  SetLogCleanupProc(nullptr);
  if (TCommandProcessor* p = DirCommands.exchange(nullptr)) p->Free();
}

}  // namespace

void RegisterUnit_Dir() {
  Init().RegisterProcs(u"Dir", &DirInit, &DirFinalize, u"managedthread");
}

}  // namespace zp
