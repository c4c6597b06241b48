/*
 * Hands out database modules to connections and gives each module its shared machinery: context,
 * expiry, pending writes and statements on a background worker. NeedData builds a new module of
 * the class registered for the requester, configures it from the context and counts it; NoNeedData
 * lowers the count and frees the module, so nothing is reused between requesters. A module creates
 * its execution thread on first demand, and that object runs one statement at a time as a
 * background command, which a waiting caller polls. The pool exists only between PoolStart and
 * PoolStop, and DataPool returns null outside that span.
 */
#include "net/server/kvnx_data_module.h"

#include <random>

#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"
#include "foundation/base/utf.h"
#include "foundation/commands/command_processor.h"
#include "foundation/objects/orderly_init.h"
#include "foundation/platform/paths.h"
#include "foundation/streams/text_files.h"

namespace zp {

namespace {

TDataPool* gPool = nullptr;

// Keeps the low 32 bits of the tick count, which wrap. Differences taken in LongWord stay right
// across the wrap: 5 - 0xFFFFFFFB gives 10.
LongWord Ticker32() {
  return static_cast<LongWord>(GetTicker() & 0xFFFFFFFF);
}

}  // namespace

// ---- TAbstractKVNXDataModule --------------------------------------------------------------------------

TAbstractKVNXDataModule::~TAbstractKVNXDataModule() = default;

void TAbstractKVNXDataModule::Init() {
  inherited::Init();
  Creation = Ticker32();
  for (TSQLChannelStats& s : FStats) s.Init();
}

void TAbstractKVNXDataModule::Detach() {
  if (Detached) return;
  try {
    // The pending write is finished first because its command may still work on this module. A
    // failure is only logged, so the teardown goes on.
    WaitForCommands();
  } catch (const std::exception& e) {
    Log(this, u"Write-behind failed: " + UTF8ToString(e.what()));
  }
  // Freed before inherited::Detach, since a statement still running there calls into this module.
  if (FExecutionThread) {
    FExecutionThread->Free();
    FExecutionThread = nullptr;
  }
  inherited::Detach();
}

void TAbstractKVNXDataModule::ExecuteSystem(const UnicodeString&, TKVNXDataSetH&) {
  throw ECritical(u"not implemented");
}

Int64 TAbstractKVNXDataModule::ExecuteSystem(const UnicodeString&) {
  throw ECritical(u"not implemented");
}

void TAbstractKVNXDataModule::ExecuteRead(const UnicodeString&, TKVNXDataSetH&) {
  throw ECritical(u"not implemented. implement ExecuteRead in " + ClassName());
}

Int64 TAbstractKVNXDataModule::ExecuteWrite(const UnicodeString& sql) {
  // Keeps writes in order. If the pending write failed, its exception leaves here and the new
  // statement is not run.
  WaitForCommands();
  return ExecuteWriteRaw(sql);
}

Int64 TAbstractKVNXDataModule::ExecuteWrite(const UnicodeString&, Int64& second) {
  WaitForCommands();
  second = 0;
  return 0;
}

Int64 TAbstractKVNXDataModule::ExecuteWriteRaw(const UnicodeString&) {
  throw Exception(u"unimplemented");
}

TKVNXDataSetH TAbstractKVNXDataModule::ReadQuery(const UnicodeString& sql) {
  TKVNXDataSetH rs;
  ExecuteRead(sql, rs);
  return rs;
}

TKVNXDataSetH TAbstractKVNXDataModule::SystemReadQuery(const UnicodeString& sql) {
  TKVNXDataSetH rs;
  ExecuteSystem(sql, rs);
  return rs;
}

void TAbstractKVNXDataModule::SetContext(const UnicodeString& context) {
  // A context starting with "[" is the configuration text itself and never becomes a file name, so
  // it skips the path check. An empty one passes too and is caught later by CheckContextSet.
  if (!context.empty() && context[0] != u'[') {
    // The context names the file "MWContext_<context>.ini" beside the program: nothing that reaches
    // another folder.
    if (context.find(u'/') != UnicodeString::npos || context.find(u'\\') != UnicodeString::npos ||
        context.find(u"..") != UnicodeString::npos || context.find(u'\0') != UnicodeString::npos)
      throw ECritical(u"Refused data-module context \"" + context + u"\": it may not name a path");
  }
  FContext = context;
  ConfigureFromContext();
}

void TAbstractKVNXDataModule::CheckContextSet() {
  if (FContext.empty()) throw EClassException(u"Server context not set in " + ClassName());
}

// Returns configuration text, not a file name. A context "[db]..." comes back unchanged, while
// "main" yields the content of MWContext_main.ini.
UnicodeString TAbstractKVNXDataModule::GetConfigFile() {
  if (!FContext.empty() && FContext[0] == u'[') return FContext;
  return LoadStringFromFile(DLLPath() + u"MWContext_" + FContext + u".ini");
}

void TAbstractKVNXDataModule::SetPendingWrite(TCommand* c) {
  // At most one write is pending. If the earlier one failed, its exception leaves here and c stays
  // with the caller; otherwise the module owns c and frees it after the wait.
  WaitForCommands();
  FPendingWrite = c;
}

void TAbstractKVNXDataModule::WaitForCommands() {
  TCommand* c = FPendingWrite;
  if (!c) return;
  // Cleared before the wait, so a failure is raised once and a later call cannot free the command
  // again.
  FPendingWrite = nullptr;
  try {
    c->WaitFor(-1);
  } catch (...) {
    c->Free();
    throw;
  }
  c->Free();
}

bool TAbstractKVNXDataModule::IsExpired() {
  const LongWord now = Ticker32();
  // Age counts as well as idleness: a module used 5 s ago but created 301 s ago has expired.
  // Exactly 300000 ms has not.
  return static_cast<LongWord>(now - LastUse.load()) > DB_CONNECTION_TIMEOUT ||
         static_cast<LongWord>(now - Creation) > DB_CONNECTION_TIMEOUT;
}

TKVNXExecutionTHread* TAbstractKVNXDataModule::CreateExecutionThread() {
  return New<TKVNXExecutionTHread>();
}

TKVNXExecutionTHread* TAbstractKVNXDataModule::GetExecutionThread() {
  if (!FExecutionThread) {
    FExecutionThread = CreateExecutionThread();
    // The worker reaches the module through this pointer, so it is set before the first statement
    // can start.
    FExecutionThread->SetMod(this);
  }
  return FExecutionThread;
}

void TAbstractKVNXDataModule::PushDataSetToStream(IKVNXDataSet* dataSet, TKVNXSenderReceiver* sr) {
  // The row count is not sent ahead; a boolean before each row tells the reader whether to go on.
  // Two fields and one row give: "", 2, name, type, name, type, false, value, value, true.
  sr->AddString(u"");
  const Int64 fields = dataSet->FieldCount();
  sr->AddVariant(Variant(static_cast<Integer>(fields)));
  for (Int64 i = 0; i < fields; ++i) {
    sr->AddString(dataSet->FieldName(i));
    sr->AddVariant(Variant(static_cast<Integer>(dataSet->FieldTypeCode(i))));
  }
  for (dataSet->First(); !dataSet->GetEOF(); dataSet->Next()) {
    sr->AddBoolean(false);
    for (Int64 i = 0; i < fields; ++i) sr->AddVariant(dataSet->FieldValue(i));
  }
  sr->AddBoolean(true);
}

// ---- TKVNXExecutionTHread ------------------------------------------------------------------------------

// The statement of an execution thread, run on a background worker.
class Tcmd_KVNXStatement : public TCommand {
  ZP_CLASS(Tcmd_KVNXStatement, TCommand)
 public:
  TKVNXExecutionTHread* Owner = nullptr;
  void InitExpense() override { SetCPUExpense(0); }

 protected:
  void DoExecute() override {
    TAbstractKVNXDataModule* m;
    UnicodeString sql;
    {
      // Module and statement are copied under the lock and the statement runs outside it, so
      // IsReady and GetError do not block behind a long statement.
      TObjectLockGuard g(Owner);
      if (Owner->FPrevious) Owner->FPrevious->Free();
      Owner->FPrevious = nullptr;
      m = Owner->FModule;
      sql = Owner->FStatement;
    }
    try {
      m->ExecuteSystem(sql);
    } catch (const std::exception& e) {
      TObjectLockGuard g(Owner);
      // The error is stored rather than raised on the worker; a waiting ExecuteSystem raises it in
      // its caller, and others read it with GetError.
      Owner->FError = UTF8ToString(e.what());
      if (const auto* z = dynamic_cast<const Exception*>(&e)) Owner->FError = z->Message();
    }
  }
};

void TKVNXExecutionTHread::Detach() {
  if (Detached) return;
  // The command holds a bare pointer to this object, so it must end before the object goes.
  if (FRunning) {
    FRunning->WaitFor(-1);
    FRunning->Free();
    FRunning = nullptr;
  }
  if (FPrevious) FPrevious->Free();
  FPrevious = nullptr;
  inherited::Detach();
}

bool TKVNXExecutionTHread::IsReady() {
  TObjectLockGuard g(this);
  // A finished command stays in FRunning until the next ExecuteSystem or Detach frees it.
  return !FRunning || FRunning->IsComplete();
}

void TKVNXExecutionTHread::ExecuteSystem(const UnicodeString& sql, bool wait) {
  while (!IsReady()) Sleep(1);
  TAbstractKVNXDataModule* module;
  {
    TObjectLockGuard g(this);
    if (FRunning) FRunning->Free();
    FRunning = nullptr;
    FStatement = sql;
    // Cleared before the start, so the text read after the wait belongs to this statement.
    FError.clear();
    module = FModule;
  }
  auto* cmd = New<Tcmd_KVNXStatement>();
  cmd->Owner = this;
  {
    TObjectLockGuard g(this);
    FRunning = cmd;
  }
  cmd->Start(BGCmd());
  // Without wait, the caller follows the statement through IsReady and GetError.
  if (!wait) return;
  // Counting from 1 puts the first keep-alive at poll 400, not at the start; the next follows at
  // 800.
  for (Int64 polls = 1; !cmd->WaitFor(10); ++polls) {
    if (polls % KeepAlivePolls.load() != 0 || !module) continue;
    // Keeps the client waiting: a progress packet with no text and -99 / -99.
    if (TKVNXProgressEvent hook = module->GetProgress()) try {
        // A progress packet that cannot be sent must not end the wait: the statement is still
        // running.
        hook(u"", u"", -99, -99);
      } catch (const std::exception&) {
      }
  }
  // The statement's failure reaches the caller that waited for it.
  const UnicodeString error = GetError();
  if (!error.empty()) throw ECritical(error);
}

TKVNXDataSetH TKVNXExecutionTHread::GetDSResult() {
  TObjectLockGuard g(this);
  TKVNXDataSetH r = std::move(FResult);
  FResult.reset();
  return r;
}

TAbstractKVNXDataModule* TKVNXExecutionTHread::GetMod() {
  TObjectLockGuard g(this);
  return FModule;
}

void TKVNXExecutionTHread::SetMod(TAbstractKVNXDataModule* module) {
  TObjectLockGuard g(this);
  FModule = module;
}

UnicodeString TKVNXExecutionTHread::GetError() {
  TObjectLockGuard g(this);
  return FError;
}

// ---- TDataPool -------------------------------------------------------------------------------------

void TDataPool::Detach() {
  if (Detached) return;
  for (TAbstractKVNXDataModule* m : FIdle) m->Free();
  FIdle.clear();
  inherited::Detach();
}

void TDataPool::RegisterDataModule(const TClass& requester, const TClass& moduleClass) {
  TObjectLockGuard g(this);
  // Classes are compared by address and must match exactly, so a subclass of a registered
  // requester needs its own entry. Registering a requester again replaces its module class.
  for (auto& e : FModuleClasses)
    if (e.first == &requester) {
      e.second = &moduleClass;
      return;
    }
  FModuleClasses.emplace_back(&requester, &moduleClass);
}

TAbstractKVNXDataModule* TDataPool::NeedData(const TClass& requester, const UnicodeString& context) {
  const Int64 start = GetTicker();
  thread_local std::minstd_rand random(static_cast<unsigned>(GetTicker()));
  for (;;) {
    {
      TObjectLockGuard g(this);
      // The test and the increment share one lock, so two requesters cannot both take the last
      // slot.
      if (FActive < Limit.load()) {
        const TClass* moduleClass = nullptr;
        for (const auto& e : FModuleClasses)
          if (e.first == &requester) moduleClass = e.second;
        if (!moduleClass) throw ECritical(u"No data module is registered for " + requester.ClassName());
        TObject* o = moduleClass->Create();
        auto* m = dynamic_cast<TAbstractKVNXDataModule*>(o);
        if (!m) {
          if (auto* b = dynamic_cast<TBetterObject*>(o))
            b->Free();
          else
            delete o;
          throw ECritical(u"The data module registered for " + requester.ClassName() + u" cannot be made");
        }
        try {
          m->SetContext(context);
        } catch (...) {
          m->Free();
          throw;
        }
        m->LastUse = Ticker32();
        // Counted only once the module is configured; the failure paths above therefore have no
        // count to undo.
        ++FActive;
        return m;
      }
    }
    // The lock is released before this sleep, so NoNeedData can free a slot. The random part keeps
    // waiting threads from retrying in step.
    Sleep(20 + static_cast<Int64>(random() % 30));
    // Checked after the sleep, so even a tiny SlotWaitMs allows one attempt.
    if (GetTicker() - start > SlotWaitMs.load())
      throw Exception(u"TDataPool: Timeout waiting for connection slot (active=" +
                      IntToStr(GetActiveCount()) + u")");
  }
}

void TDataPool::NoNeedData(TAbstractKVNXDataModule* module) {
  if (!module) return;
  {
    TObjectLockGuard g(this);
    // The module must come from NeedData, as the count drops without a check.
    --FActive;
    Log(this, u"TDataPool.NoNeedData: FREED dm (no pooling) active=" + IntToStr(FActive));
  }
  // Freed outside the lock, because its Detach may wait for a pending write and would hold up the
  // whole pool.
  module->Free();
}

LongInt TDataPool::GetActiveCount() {
  TObjectLockGuard g(this);
  return FActive;
}

LongInt TDataPool::GetCount() {
  TObjectLockGuard g(this);
  return static_cast<LongInt>(FIdle.size());
}

TAbstractKVNXDataModule* TDataPool::GetData(LongInt index) {
  TObjectLockGuard g(this);
  // An index out of range raises std::out_of_range; a negative one becomes a huge size_t and does
  // the same.
  return FIdle.at(static_cast<size_t>(index));
}

void TDataPool::SetClassToCreate(TKVNXDataModuleClass c) {
  TObjectLockGuard g(this);
  FClassToCreate = c;
}

TKVNXDataModuleClass TDataPool::GetClassToCreate() {
  TObjectLockGuard g(this);
  return FClassToCreate;
}

TDataPool* DataPool() {
  return gPool;
}

namespace {
void PoolStart() {
  // A repeated start keeps the existing pool and its registrations.
  if (!gPool) gPool = New<TDataPool>();
}
void PoolStop() {
  if (gPool) gPool->Free();
  gPool = nullptr;
}
}  // namespace

void RegisterUnit_AbstractKVNXDataModule() {
  Init().RegisterProcs(u"AbstractKVNXDataModule", &PoolStart, &PoolStop, u"");
}

}  // namespace zp
