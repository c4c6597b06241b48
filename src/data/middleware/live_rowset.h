// Live row sets: a row set bound to one table and one filter, filled by a query, edited in memory
// through the row set's own marks (changed cells, added rows, rows flagged for deletion) and written back
// by Commit. TLiveRowset is the general class (its Commit is not implemented); TLiveRowset_Clickhouse
// writes the changes to a replicated column-store table as batched inserts, delete mutations and update
// mutations.
//
// A live row set is used by one thread at a time and takes no lock of its own (the row set locks itself
// for each cell access).
#pragma once

#include <functional>

#include "data/middleware/kvnx_db.h"
#include "foundation/objects/shared_object.h"

namespace zp {

// Hands out a connection for one query or statement.
using TLiveConnectionProvider = std::function<IPtr<IHolder<Tkvnxdb>>()>;

class TLiveRowset : public TSharedObject {
  ZP_CLASS(TLiveRowset, TSharedObject)
 public:
  // Set by the creator before the first Refresh.
  TLiveConnectionProvider ConnectionProvider;
  // The table read by Query and written by inserts.
  UnicodeString SourceTable;
  // The text after "alter table " in mutations (for the column store: the local table and its cluster).
  UnicodeString WriteTarget;
  // A where clause without the word where; may be empty.
  UnicodeString Filter;
  // The field that identifies a row.
  UnicodeString KeyField;

  // "select * from <source table>" [+ " where " + filter].
  virtual UnicodeString Query();
  // Raises ECritical "unimplemented".
  virtual void Commit();
  // Reads the set anew through a fresh connection (unsaved changes go with the old set), then Reset.
  virtual void Refresh();
  // The set's Reset(false): rows flagged for deletion leave it, the others lose their marks.
  void Reset();
  // The row set, owned by the live row set (nullptr before the first Refresh).
  TSERowSet* O() const { return FRowSet; }

 protected:
  IPtr<IHolder<TSERowSet>> FHolder;
  TSERowSet* FRowSet = nullptr;
};

class TLiveRowset_Clickhouse : public TLiveRowset {
  ZP_CLASS(TLiveRowset_Clickhouse, TLiveRowset)
 public:
  // Stops Commit from overwriting the first three columns (chdate, dtf, shard).
  bool KeepColumns = false;
  // The local time the stamps are made from (the clock when empty).
  std::function<TDateTime()> Clock;

  // In this order, every statement through its own connection of the provider: deletes by key of the
  // rows flagged for deletion ("alter table <target> delete where <key> in (...)", 250 keys a
  // statement), inserts of the added rows ("insert into <source> values ...", 250 rows a statement),
  // one update mutation per modified row naming its changed cells, then Reset. Added rows (and, unless
  // KeepColumns, modified rows) get chdate = today, dtf = now and shard = their key first. A row added
  // and flagged for deletion before the commit is deleted by key and not inserted. A failure stops the
  // commit at the failing statement; the earlier statements stay written and the marks stay.
  void Commit() override;
  void Refresh() override;

 private:
  void Stamp(Int64 y);
};

}  // namespace zp
