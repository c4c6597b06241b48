// Server data modules: the contract a database-backed KVNX service works through, and the pool that
// hands one module to each connection that asks for it. The base module connects to nothing: its
// database operations are abstract or raise "not implemented" until a concrete module supplies them.
// The machinery here is the pool with its limit, a module's expiry and configuration by context, the
// streaming form of a data set, statements run on a worker with progress keep-alives, and write-behind.
#pragma once

#include <atomic>
#include <memory>
#include <utility>
#include <vector>

#include "foundation/commands/command.h"
#include "foundation/objects/variant.h"
#include "net/server/kvnx_processor.h"

namespace zp {

enum TSQLChannel : Byte { sqlRead, sqlWrite, sqlSystem };

struct TSQLChannelStats {
  Int64 Statements = 0;
  Int64 Rows = 0;
  Int64 Milliseconds = 0;
  void Init() { *this = TSQLChannelStats{}; }
};

// What a module hands back from a query and streams to a client: a row set of the data layer seen
// through this small interface (this layer sits below the data layer).
class IKVNXDataSet {
 public:
  virtual ~IKVNXDataSet() = default;
  virtual Int64 FieldCount() = 0;
  virtual UnicodeString FieldName(Int64 index) = 0;
  // The data-type code of the concrete module's data-set component.
  virtual Int64 FieldTypeCode(Int64 index) = 0;
  virtual void First() = 0;
  virtual bool GetEOF() = 0;
  virtual void Next() = 0;
  virtual Variant FieldValue(Int64 index) = 0;
};
using TKVNXDataSetH = std::shared_ptr<IKVNXDataSet>;

class TAbstractKVNXDataModule;
class TKVNXExecutionTHread;

// The connection time after which a module counts as expired.
inline constexpr Int64 DB_CONNECTION_TIMEOUT = 300000;

class TAbstractKVNXDataModule : public TBetterObject {
  ZP_CLASS(TAbstractKVNXDataModule, TBetterObject)
 public:
  ~TAbstractKVNXDataModule() override;
  void Init() override;
  void Detach() override;

  virtual void SetProgress(TKVNXProgressEvent hook) { FProgress = std::move(hook); }
  virtual void Create2(const UnicodeString& context) { FContext = context; }
  virtual void ResetForPool() = 0;
  virtual void BeginTransactionOn(TSQLChannel channel) = 0;
  virtual void CommitOn(TSQLChannel channel) = 0;
  virtual void RollbackOn(TSQLChannel channel) = 0;
  virtual void WriteOn(TSQLChannel channel, const UnicodeString& sql) = 0;
  virtual TKVNXDataSetH ReadOn(TSQLChannel channel, const UnicodeString& sql) = 0;
  virtual Int64 GetNextID(const UnicodeString& name) = 0;
  virtual Int64 GetNextIDEx(const UnicodeString& name, Int64 count) = 0;
  virtual Int64 SetNextID(const UnicodeString& name, Int64 value) = 0;
  virtual void ExecuteSystem(const UnicodeString& sql, TKVNXDataSetH& rowSet);
  virtual Int64 ExecuteWrite(const UnicodeString& sql, Int64& second);
  virtual void ExecuteRead(const UnicodeString& sql, TKVNXDataSetH& rowSet);
  virtual void ExecuteReadToStream(const UnicodeString& sql, TKVNXSenderReceiver* target) = 0;
  virtual Int64 ExecuteSystem(const UnicodeString& sql);
  virtual Int64 ExecuteWrite(const UnicodeString& sql);
  virtual Int64 ExecuteWriteRaw(const UnicodeString& sql);
  virtual void ConnectRead() {}
  virtual void ConnectWrite() {}
  virtual void ConnectSystem() {}
  virtual void ConfigureFromContext() {}
  virtual TKVNXExecutionTHread* CreateExecutionThread();
  virtual UnicodeString GetConfigFile();

  void Execute(const UnicodeString& sql) { (void)sql, CheckContextSet(); }
  void ExecuteDirect(const UnicodeString& sql) { (void)sql, CheckContextSet(); }
  void ExecuteWriteBehind(const UnicodeString& sql) { ExecuteWrite(sql); }
  TKVNXDataSetH ReadQuery(const UnicodeString& sql);
  TKVNXDataSetH SystemReadQuery(const UnicodeString& sql);
  void BeginTransaction() { BeginTransactionOn(sqlWrite); }
  void Commit() { CommitOn(sqlWrite); }
  void Rollback() { RollbackOn(sqlWrite); }

  // Stores the context and configures the module from it. Contexts that could name a file elsewhere
  // (folder separators, "..", NUL) are refused: a context comes from a peer.
  void SetContext(const UnicodeString& context);
  UnicodeString GetContext() const { return FContext; }
  void CheckContextSet();
  void SetConfigFromLocalFile(bool b) { FConfigFromLocalFile = b; }
  bool GetConfigFromLocalFile() const { return FConfigFromLocalFile; }
  TKVNXProgressEvent GetProgress() const { return FProgress; }
  void WaitForCommands();
  TSQLChannelStats& GetChannelStats(TSQLChannel channel) { return FStats[channel]; }
  bool IsExpired();
  TKVNXExecutionTHread* GetExecutionThread();
  void PushDataSetToStream(IKVNXDataSet* dataSet, TKVNXSenderReceiver* sr);
  void SetPendingWrite(TCommand* c);

  std::atomic<LongWord> LastUse{0};
  LongWord Creation = 0;

 protected:
  TSQLChannelStats FStats[3];
  TCommand* FPendingWrite = nullptr;
  TKVNXExecutionTHread* FExecutionThread = nullptr;
  TKVNXProgressEvent FProgress;
  UnicodeString FContext;
  bool FConfigFromLocalFile = false;
};

using TKVNXDataModuleClass = const TClass*;

// Runs one system statement at a time for its module on a pooled worker (a background command), while
// the connection's thread polls and keeps the client waiting with progress packets.
class TKVNXExecutionTHread : public TSharedObject {
  ZP_CLASS(TKVNXExecutionTHread, TSharedObject)
 public:
  // Polls between the keep-alive progress packets (each poll 10 ms: about every 4 s).
  std::atomic<Int64> KeepAlivePolls{400};

  void Detach() override;
  // Runs the statement; with wait set, waits for it and raises its error in the caller.
  void ExecuteSystem(const UnicodeString& sql, bool wait);
  bool IsReady();
  TKVNXDataSetH GetDSResult();
  TAbstractKVNXDataModule* GetMod();
  void SetMod(TAbstractKVNXDataModule* module);
  UnicodeString GetError();

 private:
  friend class Tcmd_KVNXStatement;
  TKVNXDataSetH FResult;
  TBetterObject* FPrevious = nullptr;
  UnicodeString FStatement;
  UnicodeString FError;
  TAbstractKVNXDataModule* FModule = nullptr;
  TCommand* FRunning = nullptr;
};

class Tcmd_DBWriteBehind : public TCommand {
  ZP_CLASS(Tcmd_DBWriteBehind, TCommand)
 public:
  TAbstractKVNXDataModule* Module = nullptr;
  UnicodeString SQL;
  void InitExpense() override { SetCPUExpense(0); }

 protected:
  void DoExecute() override { Module->ExecuteWriteRaw(SQL); }
};

class TDataPool : public TSharedObject {
  ZP_CLASS(TDataPool, TSharedObject)
 public:
  static constexpr LongInt MaxActive = 2048;

  void Detach() override;
  // A module for the requester's class, made by the class registered for it. Waits (20-49 ms steps)
  // while MaxActive modules are out; raises after SlotWaitMs.
  TAbstractKVNXDataModule* NeedData(const TClass& requester, const UnicodeString& context);
  void NoNeedData(TAbstractKVNXDataModule* module);
  // Which module class serves a processor class.
  void RegisterDataModule(const TClass& requester, const TClass& moduleClass);
  LongInt GetActiveCount();
  LongInt GetCount();
  TAbstractKVNXDataModule* GetData(LongInt index);
  void SetClassToCreate(TKVNXDataModuleClass c);
  TKVNXDataModuleClass GetClassToCreate();

  // The wait for a free slot (60 s); tests shorten it.
  std::atomic<Int64> SlotWaitMs{60000};
  // The number of modules that may be out at once; tests lower it.
  std::atomic<LongInt> Limit{MaxActive};

 private:
  TKVNXDataModuleClass FClassToCreate = &TAbstractKVNXDataModule::StaticClass();
  std::vector<TAbstractKVNXDataModule*> FIdle;
  LongInt FActive = 0;
  // Requester class -> module class. (The foundation's class factory keeps one requester per module
  // class; here one module class may serve several processor classes.)
  std::vector<std::pair<const TClass*, const TClass*>> FModuleClasses;
};

// The one pool, made by the unit "AbstractKVNXDataModule".
TDataPool* DataPool();
void RegisterUnit_AbstractKVNXDataModule();

}  // namespace zp
