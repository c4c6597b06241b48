// Commands that free objects in the background or only sleep, and the garbage-collector processor GCP
// ("GarbageCollector") on which they run by default.
#pragma once

#include "foundation/commands/command.h"

namespace zp {

class Tcmd_Garbage : public TCommand {
  ZP_CLASS(Tcmd_Garbage, TCommand)
 public:
  void Init() override;
  void InitExpense() override { SetCPUExpense(0.1f); }
  // A garbage command cannot be cancelled: what was handed over is always freed.
  void Cancel(bool) override {}

  TCommand* CommandToFree = nullptr;
  TObject* ObjectToFree = nullptr;
  bool FreeOnGUI = false;

 protected:
  void DoExecute() override;
  void Go();
};

class Tcmd_SelfDestruct : public Tcmd_Garbage {
  ZP_CLASS(Tcmd_SelfDestruct, Tcmd_Garbage)
 public:
  void Init() override;
  void SetTime(Int64 ms);
  Int64 GetDelay() const { return FDelay; }
  Int64 GetCreationTick() const { return FCreationTick; }

 private:
  Int64 FDelay = 0;
  Int64 FCreationTick = 0;
};

class Tcmd_Free : public TCommand {
  ZP_CLASS(Tcmd_Free, TCommand)
 public:
  TObject* ObjectToFree = nullptr;

 protected:
  void DoExecute() override;
};

class TSleepCommand : public TCommand {
  ZP_CLASS(TSleepCommand, TCommand)
 public:
  LongWord SleepTime = 0;
  ~TSleepCommand() override;

 protected:
  void DoExecute() override;
};

// The garbage-collector processor, created on first use.
TCommandProcessor* GCP();
// The processor, or nullptr when none was created yet.
TCommandProcessor* PeekGCP();

void SelfDestruct(TObject* obj, Int64 ms, TCommandProcessor* processor);
void GarbageCollectEx(TObject* obj, bool sync, TCommandProcessor* processor);
void GarbageCollect(TObject* obj, TCommandProcessor* processor = nullptr);
Tcmd_Free* BeginFree(TObject* obj, TCommandProcessor* processor = nullptr);
void EndFree(Tcmd_Free* cmd);
TSleepCommand* AddSleepCommand(TCommandProcessor* processor, LongWord ms);
LongInt FloatCompare(double a, double b);

// The "commands_system" unit (needs "CommandProcessor").
void RegisterUnit_commands_system();
void commands_system_Finalize();

}  // namespace zp
