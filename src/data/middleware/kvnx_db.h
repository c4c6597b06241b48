// Tkvnxdb: the database connection over the SQL middleware service "KVNXSQLConnection". It holds one
// client of the service and turns every read, write, scalar query, transaction and id request into calls
// of it; on the way it expands shorthand queries ("!..."), fills context placeholders ("$#$name$#$"),
// retries the middleware's transient errors ("TOO_MANY_PARTS", "THREAD"), backs off per context while
// the back end cannot be reached, drops a client whose connection went bad, and runs multi-table
// queries over every table whose name matches "prefix...suffix".
//
// Transient errors are retried a bounded number of times (TransientRetryLimit), then the last error
// reaches the caller. Written statements are logged with the contents of their quoted literals masked.
// The context string (it carries the database password) is never logged.
#pragma once

#include <functional>
#include <vector>

#include "data/middleware/abstract_db.h"
#include "data/middleware/kvnx_sql_client.h"
#include "data/sql/join_dictionary.h"

namespace zp {

// The generated client with a few typed reads.
class TKVNXSQLConnectionClientEx : public TKVNXSQLConnectionClient {
  ZP_CLASS(TKVNXSQLConnectionClientEx, TKVNXSQLConnectionClient)
 public:
  UnicodeString FunctionQuery(const UnicodeString& query, const UnicodeString& def);
  Int64 FunctionQuery(const UnicodeString& query, Int64 def);
  Double FunctionQuery(const UnicodeString& query, Double def);
  UnicodeString FunctionQueryOn(LongInt channel, const UnicodeString& query, const UnicodeString& def);
  Int64 FunctionQueryOn(LongInt channel, const UnicodeString& query, Int64 def);
  Double FunctionQueryOn(LongInt channel, const UnicodeString& query, Double def);
  IPtr<IHolder<TSERowSet>> ReadOnH(LongInt channel, const UnicodeString& query);
  IPtr<IHolder<TSERowSet>> ReadQueryH(const UnicodeString& query);
};

using TKVNXDBProc = std::function<void()>;

// A write that fails only because what it makes is there already (a table, view, column, key, foreign
// key or row of that key) or what it removes or renames is gone already. A schema step run again after
// it completed without its record fails that way; the statement is needed to tell a removal from a use.
bool IsAlreadyDoneFailure(const UnicodeString& statement, const UnicodeString& message);

// While one lives on a thread (and was made active), a write of that thread that fails as
// IsAlreadyDoneFailure says is logged and taken as done instead of raising: the scope of an upgrade step
// that may be running again. Scopes nest; the innermost decides.
class TRerunScope {
 public:
  explicit TRerunScope(bool active);
  ~TRerunScope();
  TRerunScope(const TRerunScope&) = delete;
  TRerunScope& operator=(const TRerunScope&) = delete;
  static bool Active();

 private:
  bool FOuter;
};

class Tkvnxdb : public TAbstractdb {
  ZP_CLASS(Tkvnxdb, TAbstractdb)
 public:
  // How many times in a row a transient error is retried before it reaches the caller.
  static constexpr int TransientRetryLimit = 50;

  ~Tkvnxdb() override;
  void Init() override;
  // A new connection with the source's middleware host and endpoint, connected with its context (or,
  // without one, with its host, database, user, password and port).
  static Tkvnxdb* CopyCreate(Tkvnxdb* source);

  using TAbstractdb::Connect;
  void Connect() override;
  bool Connected() override;
  void CheckConnectedOrConnect();
  void CleanupClient();
  TKVNXSQLConnectionClientEx* GetCli() const;

  TSERowSet* ReadQuery(const UnicodeString& query) override;
  TAbstractDBCursor* ReadQueryDBC(const UnicodeString& query) override;
  Int64 FunctionQuery(const UnicodeString& query, Int64 def) override;
  double FunctionQuery(const UnicodeString& query, double def) override;
  UnicodeString FunctionQuery(const UnicodeString& query, const UnicodeString& def) override;
  void WriteQuery(const UnicodeString& query) override;
  void WriteBehind(const UnicodeString& query, bool skipReadyCheck) override;
  void BeginTransaction() override;
  // Commit raises when the service answers that the commit failed (the writes are lost).
  void CommitTransaction() override;
  void RollbackTransaction() override;
  void Transact(const TKVNXDBProc& proc, bool noTransaction = false);
  Int64 GetNextID(const UnicodeString& name, Int64 count) override;
  bool SetNextID(const UnicodeString& name, Int64 value) override;

  IPtr<IHolder<TStringList>> ReadQuerySLH(const UnicodeString& query);
  std::vector<UnicodeString> ArrayQuery(const UnicodeString& query);
  IPtr<IHolder<TSERowSet>> ReadQueryMultiTable(const UnicodeString& query, const UnicodeString& indexFields);
  void WriteQueryMultiTable(const UnicodeString& query);
  // Deletes by a mutation of the table's local part and polls until no row matches; false when limitMs
  // (0: none) ran out first.
  bool DeleteVerify(const UnicodeString& table, const UnicodeString& cluster, const UnicodeString& condition,
                    Int64 limitMs);

  void ReadQuery_Begin(const UnicodeString& query, LongInt timeoutMs);
  TSERowSet* ReadQuery_End();
  IPtr<IHolder<TSERowSet>> ReadQueryH_End();
  void FunctionQueryInt_Begin(const UnicodeString& query);
  void FunctionQueryDouble_Begin(const UnicodeString& query) { FunctionQueryInt_Begin(query); }
  void FunctionQueryString_Begin(const UnicodeString& query) { FunctionQueryInt_Begin(query); }
  Int64 FunctionQuery_End(Int64 def);
  double FunctionQuery_End(double def);
  UnicodeString FunctionQuery_End(const UnicodeString& def);

  UnicodeString GetContext() const override { return FContext; }
  void SetContext(const UnicodeString& context) override;
  void SetDictionary(IPtr<IHolder<TDBJoinDictionary>> dictionary) { FDictionary = std::move(dictionary); }
  bool IsMySQL() const { return FIsMySQL; }
  bool IsHealthy() const { return FHealthy; }
  bool ShouldGive() override;
  // A pooled connection unused for longer than this is not handed out again.
  Int64 IdleGiveLimitMs = 300000;
  // The context the client sends when the connection has none of its own.
  UnicodeString ConnectionContext() const;

 private:
  UnicodeString Prepare(const UnicodeString& query, bool connect);
  UnicodeString CheckAndExpand(const UnicodeString& query);
  // After a failed operation: broken, not healthy, and the client dropped unless the error keeps it.
  void Failed(const Exception& e);
  // One call of the client, connected first: a failure goes through Failed (so the next call connects
  // afresh and the pool gives the connection out no more); only a call that worked counts as a use.
  template <class F>
  auto Guarded(F&& call) -> decltype(call());
  void DropDeadClient(const Exception& e);
  template <class T>
  T ScalarQuery(const UnicodeString& query, const T& def);
  template <class T>
  T ScalarEnd(const T& def);
  // The query split around "...": head, prefix, suffix and tail; the matching tables of "show tables".
  std::vector<UnicodeString> MatchingTables(const UnicodeString& query, bool needSuffixBlank,
                                            UnicodeString& head, UnicodeString& tail);

  bool FIsMySQL = false;
  bool FHealthy = true;
  IPtr<IHolder<TDBJoinDictionary>> FDictionary;
  IPtr<IHolder<TKVNXSQLConnectionClientEx>> FClient;
  Int64 FLastReadyCheck = 0;
};

// ---- the process-wide backoff of all middleware connections ----
// True when the message shows that the back end could not be reached.
bool IsBackendUnreachable(const UnicodeString& message);
// True for the middleware's transient errors ("TOO_MANY_PARTS", "THREAD").
bool CanRetryOnError(const UnicodeString& message);
// Counts a failure of the context that shows an unreachable back end and sleeps its backoff: 250 ms
// doubling per consecutive failure up to 10000 ms. Other failures do nothing.
void BackendFailed(const UnicodeString& context, const UnicodeString& message);
// Forgets the context's failures.
void BackendOK(const UnicodeString& context);
// The sleeper of the backoff and of the write retries (tests put one in that records the delays);
// nullptr restores the real sleep.
using TBackoffSleeper = std::function<void(Int64 ms)>;
void SetBackoffSleeper(TBackoffSleeper sleeper);
// The statement with the contents of its quoted literals replaced by "?", for log lines.
UnicodeString MaskLiterals(UnicodeStringView statement);

void RegisterUnit_kvnxdb();

}  // namespace zp
