// The stand-in's MariaDB engine: the "KVNXSQLConnection" statements of one KVNX session run on a MariaDB
// server. It is a stand-in for local runs and tests, not the SQL middleware.
//
// - One connection per SQL channel of the session (channel 0 serves the operations without a channel),
//   plus one for the id sequences, so that a reservation never rolls back with a caller's transaction.
// - The database comes from the session's context string ("db=<name>"); every connection pins utf8mb4
//   and sql_mode STRICT_TRANS_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_ENGINE_SUBSTITUTION (never
//   ANSI_QUOTES or NO_BACKSLASH_ESCAPES: the program writes double-quoted strings and backslash escapes).
// - Reads come back as row sets with the program's field types: integers up to 32 bits as ftSmallint /
//   ftInteger, 64-bit as ftLargeint, real and decimal numbers as ftFloat, DATETIME/TIMESTAMP, DATE and
//   TIME as date-times, text as ftString, binary blobs as ftBlob byte arrays, NULL as Null.
// - Write-behind statements (and batches separated by "--execute--", split outside quoted literals) run
//   in order before the session's next request; a failure among them is kept and reported by the
//   session's next synchronous request.
// - Sequences live in the database's table kvnx_sequence(name, next).
// - A context with a "cluster=" item speaks the column-store dialect: every statement passes through the
//   column-store rewriter (colstore_rewriter.h) first, reads on either transport. The tables it looks up
//   are kept per session until any session of the process changes the shape of that table (or of the
//   table a view shows) by name, or runs another statement other than a read or a row change (the
//   schema may have changed then); schema changes made past the stand-in are not noticed.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "colstore_rewriter.h"
#include "data/rowset/row_set.h"
#include "mariadb_link.h"

namespace zp::standin {

// The nodes of a MariaDB Galera cluster (or the one server) that a stand-in's connections reach, shared by
// every copy of its target: a new connection goes to the node the others use while it answers and is
// Synced, else to the next of the list that is (a node that is up but not Synced is passed over); each
// change of node is logged.
struct TMariaDBNodes {
  std::vector<TMariaDBAddress> List;
  std::function<void(const std::string&)> Log;
  std::mutex Lock;
  size_t Current = 0;
  bool Announced = false;
};

// "HOST[:PORT],HOST[:PORT],..." (a host in brackets for an IPv6 address: "[::1]:3306"); a node without
// a port has defaultPort, and every node the TLS authority's file. Raises std::invalid_argument on an
// empty list, an empty host or a port that is not 1..65535.
std::vector<TMariaDBAddress> ParseNodeList(const std::string& text, unsigned defaultPort,
                                           const std::string& tlsCA);

// A transaction that failed certification on a cluster (ER_LOCK_DEADLOCK: a node committed a change of
// the same rows first, or a local deadlock): the server rolled it back, so it may run again whole.
bool IsConflict(unsigned code);
// How often a transaction that failed certification is run again before the caller gets the error.
constexpr int kConflictRetries = 30;
// The pause before the attempt-th run again (at random up to 1 ms, doubled each time up to 32 ms), so
// that the callers that collided do not collide again in step.
void ConflictBackoff(int attempt);
// Runs work (a whole transaction, or one statement of its own) and again while it fails certification,
// at most kConflictRetries times; counts each run again in ConflictRetries().
template <typename F>
auto RetryConflicts(F&& work) -> decltype(work()) {
  for (int attempt = 0;; ++attempt) {
    try {
      return work();
    } catch (const EMariaDBError& e) {
      if (!IsConflict(e.Code) || attempt >= kConflictRetries) throw;
    }
    ConflictBackoff(attempt);
  }
}
// Runs of a transaction again after a certification failure in this process, for the measurements.
std::uint64_t ConflictRetries();

struct TMariaDBTarget {
  TMariaDBTarget(std::string socket = {}, std::string user = {}, std::string password = {},
                 std::map<std::string, std::string> hostMap = {})
      : Socket(std::move(socket)),
        User(std::move(user)),
        Password(std::move(password)),
        HostMap(std::move(hostMap)) {}
  // Out of line: every program gets them from the library, whatever inlining its objects chose.
  TMariaDBTarget(const TMariaDBTarget&);
  TMariaDBTarget(TMariaDBTarget&&) noexcept;
  TMariaDBTarget& operator=(const TMariaDBTarget&);
  TMariaDBTarget& operator=(TMariaDBTarget&&) noexcept;
  ~TMariaDBTarget();
  // A unix socket, or (Socket empty) Host and Port over TCP, with TLS when TlsCA names a CA file.
  std::string Socket;
  std::string User;
  std::string Password;
  // "host/db" of a context -> the database that serves it (tiers on different hosts with one database
  // name); a context not listed uses its own db.
  std::map<std::string, std::string> HostMap;
  std::string Host;
  unsigned Port = 3306;
  std::string TlsCA;
  // The database of the stand-in's own tables (the id service's counters).
  std::string StandInDatabase = "zelto_standin";
  // Set by a stand-in that runs the server itself: blocks while the server is being restarted and
  // returns once it serves again; raises when it will not. Called when a connection cannot be made, so
  // that a call during a restart waits for the server instead of failing.
  std::function<void()> AwaitServer;
  // A server or a cluster's nodes over TCP (--mariadb-host): when set, Host and Port are not used.
  std::shared_ptr<TMariaDBNodes> Nodes;

  bool Configured() const { return !Socket.empty() || !Host.empty() || (Nodes && !Nodes->List.empty()); }
  // The address connections use now (with Nodes, the node they use).
  TMariaDBAddress Address() const;
};

// A new connection to the target (utf8mb4, the stand-in's SQL mode) on the database (none when empty).
// A server that cannot be reached while AwaitServer says it is coming back is waited for; with Nodes,
// the nodes are tried in turn from the current one, and only a Synced node is used. Raises EMariaDBError
// otherwise (a connection loss's number when no node serves).
std::unique_ptr<TMariaDBLink> ConnectTarget(const TMariaDBTarget& target, const std::string& database);

class TMariaDBSession {
 public:
  TMariaDBSession(TMariaDBTarget target, const UnicodeString& context);

  // Raises Exception with MariaDB's text on a failed statement. Each synchronous call first reports a
  // failure of an earlier write-behind statement (once).
  TSERowSet* Read(Int64 channel, const UnicodeString& sql);
  // The same read handed on as the server sends it (nothing held): onFields once with the names and
  // field types, then onRow with each row's cells as MariaDB's text (std::nullopt for NULL; valid during
  // the call only), for the Cell... routines below. Raises like Read, also after rows were handed on.
  void ReadEach(Int64 channel, const UnicodeString& sql,
                const std::function<void(const std::vector<std::pair<UnicodeString, TFieldType>>&)>& onFields,
                const std::function<void(const std::vector<std::optional<std::string_view>>&)>& onRow);
  bool Write(Int64 channel, UnicodeStringView sql);
  // Never raises: a failure is kept for the next synchronous call (and returned, for the log).
  UnicodeString WriteBehind(Int64 channel, const UnicodeString& sql);
  // False when no transaction is open on the channel.
  bool Begin(Int64 channel);
  bool Commit(Int64 channel);
  bool Rollback(Int64 channel);
  // The first of count consecutive ids of the named sequence.
  Int64 NextIDs(const UnicodeString& name, Int64 count);
  void SetNextID(const UnicodeString& name, Int64 value);
  // Checks for a kept write-behind failure without running anything.
  void ReportPending();

  const std::string& Database() const { return FDatabase; }
  bool ColumnStore() const { return FRewriter != nullptr; }

 private:
  TMariaDBLink& Link(Int64 channel);
  // The MariaDB statements of one statement of the session's dialect.
  std::vector<std::string> Statements(Int64 channel, const std::string& sql);
  // Column-store sessions: a statement that may change a table's shape makes every session look its
  // tables up again (before it runs and once more after).
  void NoteSchemaChanges(const std::vector<std::string>& statements);
  std::unique_ptr<TColumnStoreRewriter> FRewriter;
  Int64 FRewriteChannel = 0;
  // Tables looked up for the rewriter, with the schema generation they were read in.
  std::map<std::string, std::pair<UInt64, TColumnStoreTable>> FTables;
  TMariaDBTarget FTarget;
  std::string FDatabase;
  std::map<Int64, std::unique_ptr<TMariaDBLink>> FLinks;
  // An open transaction of a channel and what is needed to run it again: its writes so far, while it
  // read nothing (a read's answer may have shaped the writes that followed, so such a transaction is not
  // run again) and they are not too large to keep.
  struct TTransaction {
    bool Open = false;
    bool Replayable = true;
    // Lost with its connection or rolled back by a conflict that could not be run again: every later
    // statement of it fails until it is ended.
    bool Broken = false;
    // Its writes are not on the channel's connection (that connection was lost, or a conflict rolled
    // them back): they run again before the transaction's next statement.
    bool Pending = false;
    std::string Why;
    size_t Bytes = 0;
    std::vector<std::string> Writes;
  };
  std::map<Int64, TTransaction> FTransactions;
  // Runs a write statement of the session on the channel: inside a transaction it is kept for running
  // the transaction again; a certification failure or the connection's loss before COMMIT runs the
  // transaction again (on another node when its node is gone) where it can be, else fails it whole.
  void RunWrite(Int64 channel, const std::string& statement);
  // A read inside a transaction makes it one that cannot be run again.
  void NoteRead(Int64 channel);
  // The channel's connection with its open transaction's writes on it (run again when they are not).
  TMariaDBLink& TransactionLink(Int64 channel);
  void EndTransaction(Int64 channel);
  [[noreturn]] void FailTransaction(Int64 channel, const EMariaDBError& cause);
  UnicodeString FPending;
  // Sequence names whose table and row this session has seen on its sequence link: their next block is
  // reserved with the one UPDATE alone (the table and row are set up again when it finds no row).
  std::set<std::string> FKnownSequences;
};

// A MariaDB text cell as the value Read stores for its field type: an integer (ftSmallint, ftInteger,
// ftLargeint), a real (ftFloat), a day number (ftDateTime, ftDate, ftTime); a text is AssignUTF8 of the
// cell into a reused string. Blobs are the cell's bytes as they stand.
Int64 CellInteger(std::string_view s);
Double CellReal(std::string_view s);
Double CellDayNumber(std::string_view s, TFieldType t);
// Which of those readings a cell of the field type takes (the one mapping the row sets and the streamed
// elements share).
enum TCellKind { ckInteger, ckReal, ckDayNumber, ckBytes, ckText };
TCellKind CellKindOf(TFieldType t);

// The statements of a batch: split at every "--execute--" outside quoted literals; empty pieces dropped.
std::vector<std::string> SplitBatch(const std::string& text);
// A MySQL statement as MariaDB 10.11 runs it: every any_value( outside quotes and comments, in any letter
// case and not the tail of a longer or qualified name, becomes min( (MariaDB has no any_value; min gives
// one of the values any_value may give, in the column's type).
std::string MySQLForMariaDB(const std::string& sql);
// The database named by a context string's "db=" item ("" when none), through the host map.
std::string DatabaseOfContext(const UnicodeString& context,
                              const std::map<std::string, std::string>& hostMap = {});
// A table of the link's database (or "db.table") as the column-store rewriter needs it.
TColumnStoreTable LookUpColumnStoreTable(TMariaDBLink& link, const std::string& name);
// The value of a context string's item name= ("" when none).
UnicodeString ContextItem(const UnicodeString& context, UnicodeStringView name);

}  // namespace zp::standin
