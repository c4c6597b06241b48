// TAbstractdb: the database connection interface through which the program reads and writes the back-end
// databases. An implementation supplies the queries, scalar queries, id sequences and writes; this class
// adds reads handed out in holders, keyset-paged reads, reads into a name=value list and scalar queries
// answered from a persistent cache.
//
// The query cache is one list per process, guarded by the console lock, which is held across the remote
// query of a miss. It lives in the user's cache folder ($XDG_CACHE_HOME/ZeltoPlayer/, else
// ~/.cache/ZeltoPlayer/, made with mode 0700) as "<executable name>.querycache": one "query=answer" line
// per cached query, the query without line breaks and with every "=" replaced by U+0002. Queries that
// differ only in letter case or surrounding blanks share one entry. Nothing expires an entry; the cache
// is saved at the unit's end and, on a miss, at random once in about a hundred misses.
#pragma once

#include <functional>

#include "data/rowset/row_set.h"
#include "foundation/commands/command.h"
#include "foundation/config/name_value_list.h"
#include "foundation/objects/holders.h"

namespace zp {

class TAbstractdb;
class TStringList;

extern const TCommandIcon CMD_ICON_DATABASE;

// A forward cursor over a query result. The caller of TAbstractdb::ReadQueryDBC owns it.
class TAbstractDBCursor : public TBetterObject {
  ZP_CLASS(TAbstractDBCursor, TBetterObject)
 public:
  virtual Variant GetFieldByIndex(NativeInt index) = 0;
  virtual Variant GetField(UnicodeStringView name) = 0;
  virtual NativeInt GetFieldCount() = 0;
  virtual void Open(TAbstractdb* db, const UnicodeString& query);
  virtual void Close();
  virtual void First() = 0;
  // End of the rows ("EOF" is a macro of the C library).
  virtual bool Eof() = 0;
  virtual void Next() = 0;
  virtual NativeInt CountRecords() = 0;

  // Batched walk from the current row: lineProc appends the lines of a row to the list; whenever the list
  // holds batchSize lines or more, batchProc gets it and the list is emptied. Lines left after the last
  // row go to batchProc once more. An exception of either closure ends the walk and passes on.
  void IterateAC(const std::function<void(TStringList*)>& lineProc,
                 const std::function<void(TStringList*)>& batchProc, NativeInt batchSize);
};

// The cursor over a row set, which it owns.
class TSERowSetCursor : public TAbstractDBCursor {
  ZP_CLASS(TSERowSetCursor, TAbstractDBCursor)
 public:
  TSERowSetCursor() = default;
  explicit TSERowSetCursor(TSERowSet* rows) : FRowSet(rows) {}
  ~TSERowSetCursor() override;

  Variant GetFieldByIndex(NativeInt index) override;
  Variant GetField(UnicodeStringView name) override;
  NativeInt GetFieldCount() override;
  void First() override { FRow = 0; }
  bool Eof() override;
  void Next() override { ++FRow; }
  NativeInt CountRecords() override;

  TSERowSet* GetRowSet() const { return FRowSet; }

 private:
  TSERowSet* FRowSet = nullptr;
  NativeInt FRow = 0;
};

// The cursor's current record as SQL literals (gvs), comma-separated and without parentheses: field 0 to
// the last, by index. Copies between databases build their value lists from it.
UnicodeString RowToValues_DBC_NoParens(TAbstractDBCursor* cursor);

class TAbstractdb : public TObjectWithContext {
  ZP_CLASS(TAbstractdb, TObjectWithContext)
 public:
  void Init() override;

  // ---- what an implementation provides ----
  virtual void Connect() {}
  // A cursor on the first row of the result (the caller owns it); the base has none (nullptr).
  virtual TAbstractDBCursor* ReadQueryDBC(const UnicodeString& query);
  IPtr<IHolder<TAbstractDBCursor>> ReadQueryDBCH(const UnicodeString& query);
  // The result of a read; the caller owns it.
  virtual TSERowSet* ReadQuery(const UnicodeString& query) = 0;
  // The first value of the first row, or def.
  virtual Int64 FunctionQuery(const UnicodeString& query, Int64 def) = 0;
  virtual double FunctionQuery(const UnicodeString& query, double def) = 0;
  virtual UnicodeString FunctionQuery(const UnicodeString& query, const UnicodeString& def) = 0;
  // Reserves count consecutive ids of the named sequence and returns the first.
  virtual Int64 GetNextID(const UnicodeString& name, Int64 count) = 0;
  virtual bool SetNextID(const UnicodeString& name, Int64 value) = 0;
  virtual bool Connected() = 0;
  virtual void WriteQuery(const UnicodeString& query);
  // Hands a statement to the service to be written later, without waiting.
  virtual void WriteBehind(const UnicodeString& query, bool skipReadyCheck);
  // Copies host, port, middleware host and endpoint and database name, then the context.
  virtual void CopyTo(TAbstractdb* target);
  // The base raises ENotImplemented.
  virtual void BeginTransaction();
  virtual void CommitTransaction();
  virtual void RollbackTransaction();

  // ---- built on the above ----
  // Stores the five values (an empty port becomes "3306"), then Connect().
  void Connect(const UnicodeString& host, const UnicodeString& database, const UnicodeString& user,
               const UnicodeString& password, const UnicodeString& port);
  IPtr<IHolder<TSERowSet>> ReadQueryH(const UnicodeString& query);
  // A large result read in pages of pageSize rows ordered by keyField (an integer key); the query must
  // not have a where clause of its own. The append of a page overlaps the read of the next one.
  IPtr<IHolder<TSERowSet>> ReadQueryHAggregate(const UnicodeString& query, const UnicodeString& keyField,
                                               Int64 pageSize);
  // One pair per row: column 0 as text = column 1 as text. The caller owns the list.
  TNameValuePairList* ReadQueryNVPL(const UnicodeString& query);
  Int64 FunctionQuery_Cached(const UnicodeString& query, Int64 def);
  double FunctionQuery_Cached(const UnicodeString& query, double def);
  UnicodeString FunctionQuery_Cached(const UnicodeString& query, const UnicodeString& def);
  static void ClearQueryCache();

  Int64 GetAge() const;
  UnicodeString GetMWHost() const { return FMWHost; }
  void SetMWHost(const UnicodeString& s) { FMWHost = s; }
  UnicodeString GetMWEndpoint() const { return FMWEndpoint; }
  void SetMWEndpoint(const UnicodeString& s) { FMWEndpoint = s; }

  UnicodeString DatabaseName;
  UnicodeString Host;
  UnicodeString User;
  // Never logged and never written to a file.
  UnicodeString Password;
  UnicodeString Port;

 protected:
  UnicodeString FMWHost;
  UnicodeString FMWEndpoint;
  Int64 FCreated = 0;
  Int64 FLastUsed = 0;

 private:
  template <class T>
  T Cached(const UnicodeString& query, const T& def);
};

// Runs a long text of statements separated by "--execute--" through WriteBehind, in batches just over
// 10000 characters, each statement followed by the marker.
class Tcmd_RunQueries : public TCommand {
  ZP_CLASS(Tcmd_RunQueries, TCommand)
 public:
  Tcmd_RunQueries() = default;
  Tcmd_RunQueries(TAbstractdb* db, UnicodeString queries) : Db(db), Queries(std::move(queries)) {}
  TAbstractdb* Db = nullptr;
  UnicodeString Queries;

 protected:
  void DoExecute() override;
  void InitExpense() override;
};

// The query cache's key of a query: line breaks removed, "=" replaced by U+0002.
UnicodeString QueryCacheKey(UnicodeStringView query);
// The cache file's path (its folder is made when missing).
UnicodeString QueryCacheFileName();
// The process-wide cache list; use it under the console lock.
TNameValuePairList* QueryCacheList();
// Saves the cache when it was changed since the last save (under the console lock).
void SaveQueryCache();
// Empties the in-memory cache and reads it again from the file (under the console lock).
void ReloadQueryCache();

void RegisterUnit_AbstractDB();

}  // namespace zp
