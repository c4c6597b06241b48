/*
 * Carries out the operations of a database connection by passing them to one middleware client,
 * which is connected on demand and replaced after a connection failure. A query is first expanded
 * and filled from the context, then sent; reads, scalar queries and writes loop over transient
 * errors, while the other calls make a single attempt through Guarded. Failures go through Failed,
 * which marks the connection and decides whether the client is kept, and unreachable back ends
 * also slow the caller down through a failure count per context that all connections share. An
 * answer requested by a Begin call must be fetched by an End call on the same client.
 */
#include "data/middleware/kvnx_db.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <random>
#include <type_traits>

#include "data/middleware/backend_environment.h"
#include "data/sql/sql_text.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"
#include "foundation/objects/orderly_init.h"
#include "foundation/strings/string_list_routines.h"
#include "foundation/threads/thread_variants.h"

namespace zp {

namespace {

// ---- backoff ----

std::mutex GBackoffLock;
// Consecutive failures by context, guarded by GBackoffLock. A context has an entry only while it
// is failing: BackendFailed adds it and BackendOK erases it.
std::map<UnicodeString, Int64> GBackoffCtx;
// The number of entries in GBackoffCtx. It changes only with GBackoffLock held, but BackendOK
// reads it without the lock, so successful calls cost no locking while nothing is failing.
std::atomic<LongInt> GBackoffAny{0};
std::mutex GSleeperLock;
TBackoffSleeper GSleeper;

void BackoffSleep(Int64 ms) {
  TBackoffSleeper s;
  {
    // The sleeper is copied under the lock and called after it is released; otherwise one long
    // pause would block every other sleeping thread and SetBackoffSleeper.
    std::lock_guard<std::mutex> g(GSleeperLock);
    s = GSleeper;
  }
  if (s)
    s(ms);
  else
    Sleep(ms);
}

Int64 RandomPauseMs() {
  // One generator per thread needs no lock, and its own seed gives each thread a different series
  // of pauses. Both ends of the range, 0 and 3999, can occur.
  thread_local std::minstd_rand rng{std::random_device{}()};
  return std::uniform_int_distribution<Int64>(0, 3999)(rng);
}

bool Contains(const UnicodeString& s, const char16_t* part) {
  return s.find(part) != UnicodeString::npos;
}

// The value of a name=value item of a ";"-separated context (names without regard to case).
UnicodeString ContextValue(const UnicodeString& context, UnicodeStringView name) {
  // Items without "=" are skipped, the first match wins, and the value runs from the first "="
  // untrimmed. In "simple;db=roke;pass=a=b" the name "db" gives "roke" and "pass" gives "a=b". A
  // missing name and an empty value both give an empty string.
  size_t at = 0;
  while (at <= context.size()) {
    size_t end = context.find(u';', at);
    if (end == UnicodeString::npos) end = context.size();
    const UnicodeStringView item(context.data() + at, end - at);
    const size_t eq = item.find(u'=');
    if (eq != UnicodeStringView::npos && SameText(Trim(item.substr(0, eq)), name))
      return UnicodeString(item.substr(eq + 1));
    at = end + 1;
  }
  return u"";
}

// Folds only the letters A to Z; other characters, accented letters included, stay as they are and
// must match exactly in comparisons.
UnicodeString Lower(UnicodeStringView s) {
  UnicodeString out(s);
  for (auto& c : out)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return out;
}

// The unnamed second parameter only selects the type, so FirstValueOr can pass its default and get
// a conversion to the default's type.
template <class T>
T ConvertCell(const Variant& v, const T&);
template <>
Int64 ConvertCell(const Variant& v, const Int64&) {
  return v.AsInt64();
}
template <>
double ConvertCell(const Variant& v, const double&) {
  return v.AsDouble();
}
template <>
UnicodeString ConvertCell(const Variant& v, const UnicodeString&) {
  return VarToStr(v);
}

// The first value of the first row, or def for no row, no field or a Null value.
template <class T>
T FirstValueOr(TSERowSet* rs, const T& def) {
  // The counts are tested before the cell is touched, so a missing or empty row set never reaches
  // GetValues.
  if (!rs || rs->GetRowCount() == 0 || rs->GetFieldCount() == 0) return def;
  const Variant v = rs->GetValues(0, 0);
  if (v.IsNull() || v.IsEmpty()) return def;
  return ConvertCell(v, def);
}

}  // namespace

// Matching is by case-sensitive text. "failed kvnxdb.connect" is the prefix that Tkvnxdb::Connect
// itself puts before a connect error, so each of its connect failures counts as unreachable,
// whatever the client's message says.
bool IsBackendUnreachable(const UnicodeString& message) {
  return Contains(message, u"Server connect failed") || Contains(message, u"failed kvnxdb.connect") ||
         Contains(message, u"Failed to connect");
}

// This test serves two decisions that must agree: the query loops retry on it, and DropDeadClient
// keeps the client on it, so that the retry finds a client to use.
bool CanRetryOnError(const UnicodeString& message) {
  return Contains(message, u"TOO_MANY_PARTS") || Contains(message, u"THREAD");
}

void BackendFailed(const UnicodeString& context, const UnicodeString& message) {
  if (!IsBackendUnreachable(message)) return;
  Int64 n = 0;
  {
    std::lock_guard<std::mutex> g(GBackoffLock);
    // try_emplace leaves an existing count alone, so GBackoffAny rises only for a context that was
    // not failing before and stays equal to the map's size.
    auto [it, added] = GBackoffCtx.try_emplace(context, 0);
    if (added) ++GBackoffAny;
    n = ++it->second;
  }
  // n = 1 gives 250 ms, n = 2 gives 500 and n = 6 gives 8000; n = 7 would give 16000 and is capped
  // at 10000. Testing n >= 7 first also keeps the shift small however long the outage lasts.
  const Int64 delay = n >= 7 ? 10000 : std::min<Int64>(10000, Int64(250) << (n - 1));
  if (n == 1 || n % 10 == 0)
    Log(u"kvnxdb: backend unreachable (" + IntToStr(n) + u" in a row), backing off " + IntToStr(delay) +
        u"ms: " + message);
  // Sleeps after the lock is released, so other contexts can count their failures or clear them
  // meanwhile.
  BackoffSleep(delay);
}

void BackendOK(const UnicodeString& context) {
  if (GBackoffAny.load() == 0) return;
  std::lock_guard<std::mutex> g(GBackoffLock);
  // Several threads may report success for one context; only the one whose erase removed the entry
  // lowers the counter.
  if (GBackoffCtx.erase(context) > 0) --GBackoffAny;
}

void SetBackoffSleeper(TBackoffSleeper sleeper) {
  std::lock_guard<std::mutex> g(GSleeperLock);
  GSleeper = std::move(sleeper);
}

namespace {

// Appends the statement to out with every quoted literal's content replaced by "?". The text between
// literals goes over in runs, not character by character.
void AppendMaskedLiterals(UnicodeString& out, UnicodeStringView statement) {
  // For example, name = 'it''s' and x = "a" becomes name = '?' and x = "?". The quote characters
  // are kept, so the shape of the statement stays readable in the log.
  size_t i = 0;
  while (i < statement.size()) {
    const size_t quote = statement.find_first_of(u"'\"", i);
    if (quote == UnicodeStringView::npos) {
      out.append(statement.substr(i));
      return;
    }
    out.append(statement.substr(i, quote - i));
    const char16_t c = statement[quote];
    // A literal: up to its closing quote, past doubled quotes and backslash escapes.
    size_t k = quote + 1;
    while (k < statement.size()) {
      // A backslash skips the character after it, so an escaped quote does not end the literal. At
      // the very end of the text this moves k past the size, which the bounds tests below allow
      // for.
      if (statement[k] == u'\\') {
        k += 2;
        continue;
      }
      if (statement[k] == c) {
        if (k + 1 < statement.size() && statement[k + 1] == c) {
          k += 2;
          continue;
        }
        break;
      }
      ++k;
    }
    out += c;
    out += u'?';
    // An unterminated literal has no closing quote to copy; everything after its opening quote is
    // masked and the outer loop ends.
    if (k < statement.size()) out += c;
    i = k + 1;
  }
}

}  // namespace

UnicodeString MaskLiterals(UnicodeStringView statement) {
  UnicodeString out;
  out.reserve(statement.size());
  AppendMaskedLiterals(out, statement);
  return out;
}

// ---- the client with typed reads ----

IPtr<IHolder<TSERowSet>> TKVNXSQLConnectionClientEx::ReadOnH(LongInt channel, const UnicodeString& query) {
  return MakeHolder(ReadOn(channel, query));
}

IPtr<IHolder<TSERowSet>> TKVNXSQLConnectionClientEx::ReadQueryH(const UnicodeString& query) {
  return MakeHolder(ReadQuery(query));
}

UnicodeString TKVNXSQLConnectionClientEx::FunctionQueryOn(LongInt channel, const UnicodeString& query,
                                                          const UnicodeString& def) {
  // The temporary holder lives until the end of the full expression, so the row set is still there
  // while FirstValueOr copies the value out of it.
  return FirstValueOr(ReadOnH(channel, query)->o(), def);
}
Int64 TKVNXSQLConnectionClientEx::FunctionQueryOn(LongInt channel, const UnicodeString& query, Int64 def) {
  return FirstValueOr(ReadOnH(channel, query)->o(), def);
}
Double TKVNXSQLConnectionClientEx::FunctionQueryOn(LongInt channel, const UnicodeString& query, Double def) {
  return FirstValueOr(ReadOnH(channel, query)->o(), def);
}
UnicodeString TKVNXSQLConnectionClientEx::FunctionQuery(const UnicodeString& query,
                                                        const UnicodeString& def) {
  return FunctionQueryOn(0, query, def);
}
Int64 TKVNXSQLConnectionClientEx::FunctionQuery(const UnicodeString& query, Int64 def) {
  return FunctionQueryOn(0, query, def);
}
Double TKVNXSQLConnectionClientEx::FunctionQuery(const UnicodeString& query, Double def) {
  return FunctionQueryOn(0, query, def);
}

// ---- the connection ----

Tkvnxdb::~Tkvnxdb() {
  CleanupClient();
}

void Tkvnxdb::Init() {
  inherited::Init();
  FHealthy = true;
  // The middleware the back-end settings name, else the built-in one.
  const TMiddlewareAddress mw = MiddlewareDefaults();
  FMWHost = mw.Host.empty() ? UnicodeString(u"localhost") : mw.Host;
  FMWEndpoint = mw.Port.empty() ? UnicodeString(u"235") : mw.Port;
  FCreated = GetTicker();
}

Tkvnxdb* Tkvnxdb::CopyCreate(Tkvnxdb* source) {
  // The new connection is held by TOwned until it is connected, so a failing Connect frees it;
  // release then hands it to the caller. The dictionary is not carried over: a caller that wants
  // "!" queries on the copy must call SetDictionary on it.
  TOwned<Tkvnxdb> db(New<Tkvnxdb>());
  db->FMWHost = source->FMWHost;
  db->FMWEndpoint = source->FMWEndpoint;
  if (!source->GetContext().empty()) {
    db->SetContext(source->GetContext());
    db->Connect();
  } else {
    db->Connect(source->Host, source->DatabaseName, source->User, source->Password, source->Port);
  }
  return db.release();
}

UnicodeString Tkvnxdb::ConnectionContext() const {
  return u"simple;db=" + DatabaseName + u";host=" + Host + u";user=" + User + u";pass=" + Password +
         u";port=" + Port + u";encoding=utf8mb4;";
}

void Tkvnxdb::SetContext(const UnicodeString& context) {
  inherited::SetContext(context);
  if (Contains(Lower(context), u"provider=mysql")) FIsMySQL = true;
  // CheckAndExpand passes DatabaseName to the dictionary, so it has to follow the context. A
  // context without a db item leaves it empty.
  DatabaseName = ContextValue(context, u"db");
}

// The pointer is borrowed and null while there is no client. It must not be kept across a failure
// or a reconnect, since both can drop the client behind it.
TKVNXSQLConnectionClientEx* Tkvnxdb::GetCli() const {
  return FClient ? FClient->o() : nullptr;
}

bool Tkvnxdb::Connected() {
  TKVNXSQLConnectionClientEx* c = GetCli();
  return c && c->Connected();
}

void Tkvnxdb::CleanupClient() {
  FClient = nullptr;
}

// Only an operation that worked counts as a use (FLastUsed): a connection whose calls keep failing is
// retired by the idle rule of ShouldGive as well as by its failure.
void Tkvnxdb::CheckConnectedOrConnect() {
  if (!Connected()) Connect();
}

template <class F>
auto Tkvnxdb::Guarded(F&& call) -> decltype(call()) {
  try {
    // Connecting inside the try means that a connect failure marks this connection as failed too.
    CheckConnectedOrConnect();
    // A void result cannot be stored in a variable, yet FLastUsed must be set after the call and
    // before the return, hence the two branches.
    if constexpr (std::is_void_v<decltype(call())>) {
      call();
      FLastUsed = GetTicker();
    } else {
      auto r = call();
      FLastUsed = GetTicker();
      return r;
    }
  } catch (const Exception& e) {
    Failed(e);
    throw;
  }
}

void Tkvnxdb::Connect() {
  if (Connected()) return;
  // A client that exists but is no longer connected is discarded here, so the settings below go to
  // a fresh one.
  CleanupClient();
  FClient = MakeHolder(New<TKVNXSQLConnectionClientEx>());
  TKVNXSQLConnectionClientEx* c = GetCli();
  c->SetHost(FMWHost);
  c->EndPoint = FMWEndpoint;
  c->SetContext(GetContext().empty() ? ConnectionContext() : GetContext());
  c->TransactionTimeout = 300000;
  try {
    // A false result is turned into an exception, so both ways of failing pass through the same
    // handler and its backoff.
    if (!c->Connect())
      throw wyx::ETransportError(u"failed kvnxdb.connect to " + c->Host + u":" + c->EndPoint);
  } catch (const Exception& e) {
    // The caller is held here for the backoff before the error reaches it. Connections whose
    // context is empty share one failure count.
    BackendFailed(GetContext(), u"failed kvnxdb.connect: " + e.Message());
    throw;
  }
  try {
    // These two statements are optional: an exception from either is swallowed and the connection
    // still counts as usable. If the first fails, the second is not sent.
    c->WriteQuery(u"set names utf8mb4");
    c->WriteQuery(u"set character_set_results=utf8mb4");
  } catch (const Exception&) {
  }
  FLastUsed = GetTicker();
}

UnicodeString Tkvnxdb::CheckAndExpand(const UnicodeString& query) {
  if (query.empty()) throw ECritical(u"no query provided");
  // The empty query has been refused above, so the first character exists. Only queries that start
  // with "!" need a dictionary.
  if (query[0] != u'!') return query;
  if (!FDictionary) throw ECritical(u"dictionary not set");
  return FDictionary->o()->ShortMYSQL(DatabaseName, query);
}

UnicodeString Tkvnxdb::Prepare(const UnicodeString& query, bool connect) {
  // Expansion comes before filling, so placeholders that the dictionary's text brings in are
  // filled as well.
  const UnicodeString q = CheckAndExpand(query);
  if (connect) CheckConnectedOrConnect();
  return ApplyContextVariablesToQuery(GetContext(), q);
}

void Tkvnxdb::DropDeadClient(const Exception& e) {
  // A server error shows that the link works, and a transient error is about to be retried on it;
  // in both cases the client is kept. Other errors drop it, and the next operation connects
  // afresh.
  if (dynamic_cast<const wyx::EServerError*>(&e) || CanRetryOnError(e.Message())) return;
  if (!FClient) return;
  Log(this, u"dropping KVNX client to " + FMWHost + u":" + FMWEndpoint + u" after: " + e.Message());
  CleanupClient();
}

void Tkvnxdb::Failed(const Exception& e) {
  Busted();
  DropDeadClient(e);
  // Only Init sets this back to true, so ShouldGive refuses the connection from now on, even when
  // a retry succeeds.
  FHealthy = false;
}

// The caller owns the returned row set. The query is prepared once, before the loop, so an empty
// query or a missing dictionary raises at once without marking the connection as failed.
TSERowSet* Tkvnxdb::ReadQuery(const UnicodeString& query) {
  const UnicodeString q = Prepare(query, false);
  for (int attempt = 0;; ++attempt) {
    // A transient error keeps the client, so a retry reuses it; a connect failure has had its backoff.
    CheckConnectedOrConnect();
    try {
      TSERowSet* rs = GetCli()->ReadQuery(q);
      FLastUsed = GetTicker();
      BackendOK(GetContext());
      return rs;
    } catch (const Exception& e) {
      Failed(e);
      // With the limit at 50, attempts 0 to 49 may continue, so the query is sent at most 51
      // times. There is no pause between the attempts, unlike in WriteQuery.
      if (CanRetryOnError(e.Message()) && attempt < TransientRetryLimit) continue;
      BackendFailed(GetContext(), e.Message());
      throw;
    }
  }
}

TAbstractDBCursor* Tkvnxdb::ReadQueryDBC(const UnicodeString& query) {
  TSERowSet* rs = ReadQuery(query);
  rs->First();
  return New<TSERowSetCursor>(rs);
}

void Tkvnxdb::ReadQuery_Begin(const UnicodeString& query, LongInt timeoutMs) {
  const UnicodeString q = CheckAndExpand(query);
  const UnicodeString filled = ApplyContextVariablesToQuery(GetContext(), q);
  // The client is looked up inside the call because Guarded may only just have created it; a
  // pointer taken before could be null or stale.
  Guarded([&] {
    // A timeout of 0 or less keeps the client's current one, which Connect sets to 300000.
    if (timeoutMs > 0) GetCli()->TransactionTimeout = timeoutMs;
    GetCli()->ReadQuery_Async(filled);
  });
}

TSERowSet* Tkvnxdb::ReadQuery_End() {
  TKVNXSQLConnectionClientEx* c = GetCli();
  // No reconnect here: the pending answer belongs to the client that sent the request, and a new
  // client would have nothing to return.
  if (!c) throw wyx::ETransportError(u"no answer to read: the connection has no client");
  try {
    TSERowSet* rs = c->ReadQuery_Response();
    FLastUsed = GetTicker();
    return rs;
  } catch (const Exception& e) {
    Failed(e);
    throw;
  }
}

IPtr<IHolder<TSERowSet>> Tkvnxdb::ReadQueryH_End() {
  return MakeHolder(ReadQuery_End());
}

// The result type plays no part in the request; the FunctionQuery_End overload that is called
// later picks the conversion.
void Tkvnxdb::FunctionQueryInt_Begin(const UnicodeString& query) {
  ReadQuery_Begin(ApplyContextVariablesToQuery(GetContext(), query), 0);
}

template <class T>
T Tkvnxdb::ScalarEnd(const T& def) {
  try {
    TOwned<TSERowSet> rs(ReadQuery_End());
    // This stands inside the try so that a value that cannot be converted also counts as a
    // failure, which the handler in ReadQuery_End cannot see.
    return FirstValueOr(rs.get(), def);
  } catch (const Exception& e) {
    Failed(e);
    throw;
  }
}

Int64 Tkvnxdb::FunctionQuery_End(Int64 def) {
  return ScalarEnd(def);
}
double Tkvnxdb::FunctionQuery_End(double def) {
  return ScalarEnd(def);
}
UnicodeString Tkvnxdb::FunctionQuery_End(const UnicodeString& def) {
  return ScalarEnd(def);
}

template <class T>
T Tkvnxdb::ScalarQuery(const UnicodeString& query, const T& def) {
  const UnicodeString q = ApplyContextVariablesToQuery(GetContext(), CheckAndExpand(query));
  for (int attempt = 0;; ++attempt) {
    // Outside the try on purpose: Connect has already counted its failure and slept for it, and
    // the handler below would do both a second time.
    CheckConnectedOrConnect();
    try {
      ReadQuery_Begin(q, 0);
      T v = ScalarEnd(def);
      FLastUsed = GetTicker();
      BackendOK(GetContext());
      return v;
    } catch (const Exception& e) {
      Failed(e);
      if (CanRetryOnError(e.Message()) && attempt < TransientRetryLimit) continue;
      BackendFailed(GetContext(), e.Message());
      throw;
    }
  }
}

Int64 Tkvnxdb::FunctionQuery(const UnicodeString& query, Int64 def) {
  return ScalarQuery(query, def);
}
double Tkvnxdb::FunctionQuery(const UnicodeString& query, double def) {
  return ScalarQuery(query, def);
}
UnicodeString Tkvnxdb::FunctionQuery(const UnicodeString& query, const UnicodeString& def) {
  return ScalarQuery(query, def);
}

namespace {

// Per thread, so an upgrade step on one thread does not change how writes on other threads fail.
thread_local bool GRerun = false;

// The statement's first word, lower-cased.
UnicodeString FirstWord(const UnicodeString& statement) {
  // Leading blanks and opening brackets are skipped, then only letters are taken: "(SELECT 1)"
  // gives "select". A statement that begins with anything else, such as a comment, gives an empty
  // word.
  size_t b = 0;
  while (b < statement.size() && (statement[b] == u' ' || statement[b] == u'\t' || statement[b] == u'\r' ||
                                  statement[b] == u'\n' || statement[b] == u'('))
    ++b;
  size_t e = b;
  while (e < statement.size() &&
         ((statement[e] >= u'a' && statement[e] <= u'z') || (statement[e] >= u'A' && statement[e] <= u'Z')))
    ++e;
  return LowerCase(UnicodeStringView(statement).substr(b, e - b));
}

}  // namespace

TRerunScope::TRerunScope(bool active) : FOuter(GRerun) {
  // Takes the new value even when it is false, so an inactive scope inside an active one restores
  // normal failures until it ends.
  GRerun = active;
}
TRerunScope::~TRerunScope() {
  GRerun = FOuter;
}
bool TRerunScope::Active() {
  return GRerun;
}

// The same message can mean different things by statement: "doesn't exist" after "drop table t" is
// a removal already done, but after "select" or "insert" it is a real failure. Likewise "Duplicate
// entry" counts for an insert but not for an alter, where existing rows prevent the new key and
// nothing was made.
bool IsAlreadyDoneFailure(const UnicodeString& statement, const UnicodeString& message) {
  const UnicodeString word = FirstWord(statement);
  // What a step makes (MySQL/MariaDB 1050, 1060, 1061, 1826 and errno 121; the column store's codes 57,
  // 15 and 44).
  for (const char16_t* made : {u"already exists", u"Duplicate column name", u"Duplicate key name",
                               u"Duplicate foreign key constraint", u"Duplicate FOREIGN KEY constraint",
                               u"Duplicate CHECK constraint", u"errno: 121", u"DUPLICATE_COLUMN",
                               u"ILLEGAL_COLUMN", u"TABLE_ALREADY_EXISTS", u"INDEX_ALREADY_EXISTS"})
    if (Contains(message, made) && word != u"select") return true;
  // The column store's own words for a column or table that is there already.
  if ((word == u"alter" || word == u"create") && Contains(message, u"already")) return true;
  // A row of that key (1062): only an insert's, whose rows went in when the step ran before.
  if (Contains(message, u"Duplicate entry") && (word == u"insert" || word == u"replace")) return true;
  // What a step removes or renames (1091, 1051, 1146, 1054; the column store's 60 and 16).
  if (word == u"alter" || word == u"drop" || word == u"rename")
    for (const char16_t* gone : {u"check that", u"Unknown table", u"doesn't exist", u"Unknown column",
                                 u"UNKNOWN_TABLE", u"NO_SUCH_COLUMN_IN_TABLE", u"Unknown key"})
      if (Contains(message, gone)) return true;
  return false;
}

void Tkvnxdb::WriteQuery(const UnicodeString& query) {
  // Only a short form is expanded; any other statement is used as it stands, not copied.
  const bool shortForm = query.empty() || query[0] == u'!';
  // longForm must live as long as expanded, which refers either to it or to the caller's query.
  // Both operands are const strings, so the choice makes no copy.
  const UnicodeString longForm = shortForm ? CheckAndExpand(query) : UnicodeString();
  const UnicodeString& expanded = shortForm ? longForm : query;
  // The values are masked: a statement may carry a password hash or other private data.
  {
    UnicodeString line;
    line.reserve(expanded.size() + 7);
    line.append(u"Write: ");
    AppendMaskedLiterals(line, expanded);
    Log(line);
  }
  // Filled only after the log line is written, so the context's values do not get into the log.
  const UnicodeString q = ApplyContextVariablesToQuery(GetContext(), expanded);
  for (int attempt = 0;; ++attempt) {
    CheckConnectedOrConnect();
    try {
      GetCli()->WriteQuery(q);
      FLastUsed = GetTicker();
      BackendOK(GetContext());
      return;
    } catch (const Exception& e) {
      // Tested before Failed, which would mark the connection as broken and could drop its client.
      if (TRerunScope::Active() && IsAlreadyDoneFailure(expanded, e.Message())) {
        // The connection is sound: the server answered, and what the statement does is done.
        FLastUsed = GetTicker();
        Log(u"Write taken as done (its step runs again): " + e.Message());
        return;
      }
      Failed(e);
      if (CanRetryOnError(e.Message()) && attempt < TransientRetryLimit) {
        // A refused write waits up to 3999 ms before it is sent again, so writers refused together
        // do not all return at the same instant.
        BackoffSleep(RandomPauseMs());
        continue;
      }
      BackendFailed(GetContext(), e.Message());
      throw;
    }
  }
}

void Tkvnxdb::WriteBehind(const UnicodeString& query, bool skipReadyCheck) {
  const UnicodeString q = Prepare(query, false);
  Guarded([&] {
    // The service is asked at most about once in 30 seconds per connection. The time is stored
    // only after the question succeeded, so a failed check is repeated by the next call.
    if (!skipReadyCheck && GetTicker() - FLastReadyCheck > 30000) {
      GetCli()->ReadyToWriteBehind();
      FLastReadyCheck = GetTicker();
    }
    GetCli()->WriteBehind(q);
  });
}

void Tkvnxdb::BeginTransaction() {
  Guarded([&] { GetCli()->BeginTransaction(); });
}

void Tkvnxdb::CommitTransaction() {
  // Guarded would connect a new client here, and that one knows nothing of the transaction; a lost
  // connection therefore has to raise instead. RollbackTransaction follows the same rule.
  if (!GetCli()) throw wyx::ETransportError(u"commit without a connection");
  // A commit the service refuses leaves the connection sound; a failed call does not.
  if (!Guarded([&] { return GetCli()->Commit(); })) throw ECritical(u"the transaction was not committed");
}

void Tkvnxdb::RollbackTransaction() {
  if (!GetCli()) throw wyx::ETransportError(u"rollback without a connection");
  Guarded([&] { GetCli()->Rollback(); });
}

void Tkvnxdb::Transact(const TKVNXDBProc& proc, bool noTransaction) {
  if (noTransaction) {
    proc();
    return;
  }
  BeginTransaction();
  try {
    proc();
    // The commit stands inside the try, so a refused commit is rolled back like a failure of proc.
    CommitTransaction();
  } catch (...) {
    try {
      RollbackTransaction();
    } catch (const Exception& e) {
      // A failed rollback, for example because the client was dropped, is only logged, so the
      // caller gets the error that caused it.
      Log(this, u"Rollback failed: " + e.Message());
    }
    throw;
  }
}

Int64 Tkvnxdb::GetNextID(const UnicodeString& name, Int64 count) {
  return Guarded([&] { return GetCli()->GetNextIDEx(name, u"", u"", count); });
}

bool Tkvnxdb::SetNextID(const UnicodeString& name, Int64 value) {
  // Connects first when the connection has no client (never connected, or dropped after a failure).
  Guarded([&] { GetCli()->SetNextID(name, value); });
  return true;
}

IPtr<IHolder<TStringList>> Tkvnxdb::ReadQuerySLH(const UnicodeString& query) {
  IPtr<IHolder<TSERowSet>> h = ReadQueryH(query);
  TStringList* list = nullptr;
  // NewStringListH sets list to the string list that out holds; list is only a shortcut for
  // filling it.
  auto out = NewStringListH(list);
  TSERowSet* rs = h->o();
  for (Int64 y = 0; y < rs->GetRowCount(); ++y) list->Add(VarToStr(rs->GetValues(0, y)));
  return out;
}

std::vector<UnicodeString> Tkvnxdb::ArrayQuery(const UnicodeString& query) {
  TOwned<TSERowSet> rs(ReadQuery(ApplyContextVariablesToQuery(GetContext(), query)));
  std::vector<UnicodeString> out;
  for (Int64 y = 0; y < rs->GetRowCount(); ++y) out.push_back(VarToStr(rs->GetValues(0, y)));
  return out;
}

std::vector<UnicodeString> Tkvnxdb::MatchingTables(const UnicodeString& query, bool needSuffixBlank,
                                                   UnicodeString& head, UnicodeString& tail) {
  const UnicodeString q = ApplyContextVariablesToQuery(GetContext(), query);
  const size_t dots = q.find(u"...");
  if (dots == UnicodeString::npos) throw ECritical(u"no ... found");
  const UnicodeString left = q.substr(0, dots);
  const UnicodeString right = q.substr(dots + 3);
  // For "select * from log_..._n where x=1" the last blank before the dots splits off the prefix
  // "log_" and leaves the head "select * from"; the first blank after them ends the suffix "_n"
  // and leaves the tail "where x=1".
  const size_t blank = left.rfind(u' ');
  if (blank == UnicodeString::npos) throw ECritical(u"could not find table prefix in " + q);
  head = left.substr(0, blank);
  const UnicodeString prefix = left.substr(blank + 1);
  UnicodeString suffix;
  const size_t rb = right.find(u' ');
  if (rb == UnicodeString::npos) {
    if (needSuffixBlank) throw ECritical(u"could not find table suffix in " + q);
    suffix = right;
    tail.clear();
  } else {
    suffix = right.substr(0, rb);
    tail = right.substr(rb + 1);
  }
  const UnicodeString lp = Lower(prefix);
  const UnicodeString ls = Lower(suffix);
  std::vector<UnicodeString> tables;
  TOwned<TSERowSet> all(ReadQuery(u"show tables"));
  for (Int64 y = 0; y < all->GetRowCount(); ++y) {
    const UnicodeString t = VarToStr(all->GetValues(0, y));
    const UnicodeString lt = Lower(t);
    // The length test stops prefix and suffix from sharing characters: "ab...bc" must not match
    // the table "abc". Case is ignored in the comparison, but the name is returned as the server
    // spells it.
    if (lt.size() >= lp.size() + ls.size() && lt.starts_with(lp) && lt.ends_with(ls)) tables.push_back(t);
  }
  return tables;
}

IPtr<IHolder<TSERowSet>> Tkvnxdb::ReadQueryMultiTable(const UnicodeString& query,
                                                      const UnicodeString& indexFields) {
  UnicodeString head, tail;
  const std::vector<UnicodeString> tables = MatchingTables(query, false, head, tail);
  // Every query goes out before the first answer is read; the answers come back in the same order.
  for (const UnicodeString& t : tables) ReadQuery_Begin(head + u" " + t + u" " + tail, 0);
  TOwned<TSERowSet> gathered(New<TSERowSet>());
  // Exactly one answer is fetched for each query sent, which leaves none pending on the client for
  // a later End call.
  for (size_t i = 0; i < tables.size(); ++i) {
    IPtr<IHolder<TSERowSet>> part = ReadQueryH_End();
    gathered->Append(part->o());
  }
  TOwned<TSERowSet> result(New<TSERowSet>());
  // Without a matching table there are no fields either, so the index cannot be built; the caller
  // gets an empty row set.
  if (tables.empty()) return MakeHolder(result.release());
  gathered->BuildIndex(u"idxRes", indexFields);
  gathered->CopyFieldDefsTo(result.get());
  for (Int64 y = 0; y < gathered->GetRowCount(); ++y) result->AppendRowFrom(gathered.get(), y);
  return MakeHolder(result.release());
}

void Tkvnxdb::WriteQueryMultiTable(const UnicodeString& query) {
  UnicodeString head, tail;
  // The tables are written one after another; an exception stops the loop, with the earlier tables
  // already sent.
  for (const UnicodeString& t : MatchingTables(query, true, head, tail))
    WriteBehind(head + u" " + t + u" " + tail, false);
}

bool Tkvnxdb::DeleteVerify(const UnicodeString& table, const UnicodeString& cluster,
                           const UnicodeString& condition, Int64 limitMs) {
  WriteQuery(u"alter table " + table + u"_n on cluster " + cluster + u" delete where " + condition);
  // The limit is measured from here, so time spent on retries of the delete statement does not
  // count.
  const Int64 start = GetTicker();
  for (;;) {
    const Int64 waited = GetTicker() - start;
    // Tested before the count, so no further query is made once the time is up. False means only
    // that rows may still match; the delete is not withdrawn.
    if (limitMs > 0 && waited >= limitMs) return false;
    if (FunctionQuery(u"select count(*) from " + table + u" where " + condition, Int64(0)) == 0) return true;
    // The pause never exceeds the limit: with limitMs = 300 it is 300 ms, not 1000.
    BackoffSleep(limitMs > 0 ? std::min<Int64>(1000, limitMs) : 1000);
  }
}

bool Tkvnxdb::ShouldGive() {
  // A connection idle for exactly IdleGiveLimitMs is still given out; one millisecond more and it
  // is not.
  return !IsBusted && FHealthy && Connected() && GetTicker() - FLastUsed <= IdleGiveLimitMs;
}

void RegisterUnit_kvnxdb() {
  Init().RegisterProcs(u"kvnxdb", TUnitClosure([] {}), TUnitClosure([] {
                         // Map and counter are reset under one lock, because BackendOK relies on
                         // the counter being zero only when the map is empty.
                         std::lock_guard<std::mutex> g(GBackoffLock);
                         GBackoffCtx.clear();
                         GBackoffAny = 0;
                       }),
                       u"");
}

}  // namespace zp
