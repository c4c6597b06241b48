// A stand-in KVNX back end for tests and local runs. It is not the SQL middleware: it answers the
// "KVNXSQLConnection" operations from a script of rules ("pattern on the statement -> rows / error /
// delay") or runs them on MariaDB, serves the "KeyBot" id service (its counters in MariaDB when the
// stand-in has a server) and a scripted "VideoDisplay". It is built on the project's own
// KVNX server (a multiplexer port on ListenAddress, 127.0.0.1 unless set) and says what it is in its log
// lines and status.
//
// Procedures (WriteBehind, BeginTransaction, SetNextID ...) are never answered, also when they fail: a
// failure is logged and kept in the session's error list, so the client's next call reads its own answer.
// Every request is recorded (service, function id, transport, the element kinds and values of its
// arguments) for tests to assert on.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/objects/variant.h"
#include "data/rowset/field_types.h"
#include "sql_mariadb_engine.h"

namespace zp {
template <class T>
class TKVNXSocketServer;
class TKVNXMultiplexerProcessor;
}  // namespace zp

namespace zp::standin {

// One scripted answer, chosen by the first rule whose pattern (an ECMAScript regular expression,
// letter case ignored) is found in the statement.
struct TScriptRule {
  std::string Pattern;
  // Rows: field names and types, then rows of values. GeneratedRows > 0 adds that many rows whose cell
  // (x, y) is the 64-bit integer y * 100 + x (benchmarks).
  std::vector<std::pair<UnicodeString, TFieldType>> Fields;
  std::vector<std::vector<Variant>> Rows;
  Int64 GeneratedRows = 0;
  // A failed statement: the service reports this message (class EServerError in streaming mode).
  UnicodeString Error;
  // Runs before the answer is sent (a test blocks it on an event of its own).
  std::function<void()> Delay;
  // Streaming row sets only: after this many rows the rows sent so far are flushed, then
  // StallAfterRows: OnStall runs (the stream stalls until it returns) and the rest follows;
  // BreakAfterRows: the connection is closed; ErrorAfterRows: an error element follows.
  Int64 StallAfterRows = -1;
  std::function<void()> OnStall;
  Int64 BreakAfterRows = -1;
  Int64 ErrorAfterRows = -1;
};

struct TRecordedRequest {
  UnicodeString Service;
  Int64 Function = 0;
  bool Streaming = false;
  // Legacy: every element of the request packet from element 0. Streaming: the arguments only.
  std::vector<Byte> Kinds;
  std::vector<Variant> Values;
};

// A waitable event for tests and rules: Set releases every Wait.
class TStandInGate {
 public:
  void Set();
  void Wait();
  bool IsSet();

 private:
  std::mutex FLock;
  std::condition_variable FChanged;
  bool FSet = false;
};

class TKVNXStandIn {
 public:
  TKVNXStandIn();
  ~TKVNXStandIn();
  // Listens on ListenAddress (port 0: a free port) and serves on the server's own workers.
  void Start(Word port = 0);
  // Set before Start. KVNX carries no encryption of its own: anything but the loopback address lets
  // every host that reaches it read and send the statements.
  std::string ListenAddress = "127.0.0.1";
  void Stop();
  Word Port() const { return FPort; }

  // ---- the script ----
  void AddRule(TScriptRule rule);
  void ClearRules();
  // The first rule matching the statement, or none.
  std::shared_ptr<const TScriptRule> Match(const UnicodeString& statement);

  // ---- fault knobs ----
  // Off: sessions negotiate the legacy transport only.
  std::atomic<bool> Streaming{true};
  // The length of VideoDisplay's playback record (a real one has 26 bytes).
  std::atomic<int> PlaybackInfoBytes{26};
  // The answer of Test.
  std::atomic<LongInt> TestAnswer{1};
  // The next this-many requests close their connection instead of being answered.
  std::atomic<int> DropNextRequests{0};
  // Set before Start: "KVNXSQLConnection" runs its statements on this MariaDB server (the database
  // named by each session's context) instead of the script.
  TMariaDBTarget MariaDB;
  // The song-book fresh-install path of the MariaDB engine (fresh_install.h); off unless asked for.
  std::atomic<bool> FreshInstall{false};
  // ---- scripted statements beside MariaDB ----
  // On: with a MariaDB server set, a statement that a rule matches is still answered by the rule (the
  // column-store search statements, which no MariaDB runs, or a scripted failure); the rest go to
  // MariaDB. Off by default.
  std::atomic<bool> RulesBeforeMariaDB{false};
  // ---- end of the scripted statements beside MariaDB ----

  // ---- what happened ----
  // Off: requests are counted but not kept (Requests stays empty). The log keeps a copy of every
  // request, statements and all; a long run (a benchmark's pushes of tens of megabytes) turns it off.
  std::atomic<bool> RecordRequests{true};
  std::vector<TRecordedRequest> Requests();
  void ClearRequests();
  // Failures of procedures (never answered), in order.
  std::vector<UnicodeString> ProcedureFailures();
  // Waits until at least n requests have been recorded (with RecordRequests on).
  void WaitForRequests(size_t n);
  // "stand-in KVNX back end (not the SQL middleware) on <address>:<port>, <n> requests served, SQL from
  // a MariaDB server | a script of rules".
  UnicodeString Status();

  // For the service processors.
  // Keeps the request with RecordRequests on, and counts it either way.
  void Record(const TRecordedRequest& r);
  // Counts a request that is not kept.
  void CountServed();
  void RecordProcedureFailure(const UnicodeString& message);
  static TKVNXStandIn* Active();

 private:
  std::mutex FLock;
  std::condition_variable FRecorded;
  std::vector<std::shared_ptr<const TScriptRule>> FRules;
  std::vector<TRecordedRequest> FRequests;
  std::vector<UnicodeString> FProcedureFailures;
  std::atomic<Int64> FServed{0};
  Word FPort = 0;
  TKVNXSocketServer<TKVNXMultiplexerProcessor>* FServer = nullptr;
};

// Registers the stand-in services in the process's service registry (once).
void RegisterStandInServices();

}  // namespace zp::standin
