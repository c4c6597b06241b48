// Column-store tools: the DDL of a replicated table and the distributed table over it, the version
// stamps of a row set, and PushRowsetToTable, which writes a whole row set into a table as batched
// inserts (250 rows to a statement), optionally after deleting the rows with the same keys.
//
// Every column-store table exists twice on a cluster: a local table <name>_n on each node (a replacing
// merge tree whose version column is dtf) and a distributed table <name> over them, sharded by the
// column shard. Such tables begin with the columns chdate (Date), dtf (Float64) and shard (UInt64).
#pragma once

#include <array>
#include <initializer_list>
#include <vector>

#include "data/middleware/kvnx_db.h"

namespace zp {

enum TPushOption { poDeleteFirst, poIgnoreDups, poFakeTransact, poClickhouse };

// A set of TPushOption: bit 1 << option.
class TPushOptions {
 public:
  TPushOptions() = default;
  TPushOptions(std::initializer_list<TPushOption> options) {
    for (TPushOption o : options) FBits = static_cast<Byte>(FBits | (1u << o));
  }
  bool Has(TPushOption o) const { return (FBits >> o) & 1u; }
  Byte Bits() const { return FBits; }

 private:
  Byte FBits = 0;
};

using TStatementPair = std::array<UnicodeString, 2>;

// The rows that a statement of PushRowsetToTable and of the live row sets carries at most.
constexpr Int64 kColumnStoreBatch = 250;

// "create table if not exists <base>_n on cluster <cluster><fields> ENGINE = ReplicatedReplacingMergeTree(
// '/clickhouse/<cluster>/tables/{shard}/<base>_<ticker>_n','{replica}',dtf) <orderbyEtc>": fields follows
// the cluster name directly (the caller passes its parentheses); the millisecond ticker gives each
// statement a replication path of its own.
UnicodeString GetReplicatedCreateQuery(const UnicodeString& basetablename, const UnicodeString& cluster,
                                       const UnicodeString& fields, const UnicodeString& orderbyEtc);
// The replicated local table and the distributed table over it (database roke).
TStatementPair GetDistributedAndReplicatedCreateQueries(const UnicodeString& basetablename,
                                                        const UnicodeString& cluster, const UnicodeString& fields,
                                                        const UnicodeString& orderbyEtc,
                                                        const UnicodeString& distributedSuffix);
// The local and distributed tables with the engine clauses the caller gives.
TStatementPair GetDistributedCreateQueries(const UnicodeString& basetablename, const UnicodeString& cluster,
                                           const UnicodeString& fields, const UnicodeString& localEngine,
                                           const UnicodeString& distributedEngine);

// Column 0 := now as a date-time, column 1 := now as a day number, in every row (on the global
// multi-queue's workers; the set must not be used by others meanwhile). Both count as changed cells.
void TouchRowsetTimestamps(TSERowSet* rs);

// Writes the row set into table; see the options. Statement failures pass to the caller; inside a real
// transaction it is rolled back first.
// - poClickhouse: inserts only ("insert " [" ignore "] "into T values ..."), no transaction, NULL kept.
// - otherwise, in a transaction (none with poFakeTransact): with poDeleteFirst first the deletes by the
//   key fields (raises ECritical "if using poDeleteFirst must have keys[]" without keys, before any
//   statement), then the inserts, NULL and empty text written as 0.
void PushRowsetToTable(Tkvnxdb* db, const UnicodeString& table, TSERowSet* rs,
                       const std::vector<UnicodeString>& keys, TPushOptions options);
void PushRowsetToTable(const IPtr<IHolder<Tkvnxdb>>& db, const UnicodeString& table, TSERowSet* rs,
                       const std::vector<UnicodeString>& keys, TPushOptions options);

}  // namespace zp
