/*
 * Hands out pooled middleware connections to the back-end databases. A request passes through
 * NeedDBH, NeedCHH, NeedCH_DBH or NeedMock, which builds a context string from the tier or node
 * and the settings, takes a connection from the matching pool under that context and configures it
 * if it is new. Init must run first, because it creates the pools and the periodic prune event.
 * FPoolLock guards the MySQL and column-store pool pointers, which DrainConnectionPools replaces
 * while the object lives. The edit-mode flag is shared by the whole process and redirects
 * column-store requests made through NeedCHH to MySQL.
 */
#include "data/backend/tarn_base.h"

#include <random>

#include "data/middleware/backend_environment.h"
#include "foundation/base/log.h"
#include "foundation/commands/command.h"
#include "foundation/commands/periodic_events.h"
#include "foundation/objects/orderly_init.h"
#include "foundation/system/debug_log.h"
#include "foundation/system/systemx.h"

namespace zp {

std::atomic<bool> LiveMode{false};
// Read when a column-store connection is configured, so a change does not touch connections that
// already have their context.
std::atomic<bool> GUseLocalSimpleDB{false};
std::function<void()> OnBookDataChanged;

namespace {

// One flag for all objects and threads: switching it changes where the next NeedCHH of every
// object goes.
std::atomic<bool> GEditMode{false};
// 0 means that this thread has not drawn a colour yet.
thread_local Byte GThreadColor = 0;

// Gives 0 to n - 1, so n must be at least 1. Each thread seeds and keeps its own generator, which
// is why no lock is needed.
int RandomBelow(int n) {
  thread_local std::minstd_rand rng{std::random_device{}()};
  return std::uniform_int_distribution<int>(0, n - 1)(rng);
}

}  // namespace

UnicodeString KaraokeConfigTypeToString(TKaraokeConfigType t) {
  switch (t) {
    case ctProduction:
      return u"ctProduction";
    case ctStaging:
      return u"ctStaging";
    case ctDev:
      return u"ctDev";
  }
  return u"";
}

// Compares with the names KaraokeConfigTypeToString gives, ignoring case, so "CTDEV" yields ctDev.
// Any other text, the empty one included, raises EConvertError.
TKaraokeConfigType StringToKaraokeConfigType(UnicodeStringView s) {
  for (TKaraokeConfigType t : {ctProduction, ctStaging, ctDev})
    if (SameText(s, KaraokeConfigTypeToString(t))) return t;
  throw EConvertError(u"not a configuration kind: " + UnicodeString(s));
}

// The caller owns the pool and must Free it; keep becomes its MaxPoolSize.
TGiverOf<Tkvnxdb>* TzpTarnBase::NewPool(NativeInt keep) {
  auto* p = New<TGiverOf<Tkvnxdb>>();
  p->MaxPoolSize = keep;
  return p;
}

void TzpTarnBase::Init() {
  inherited::Init();
  ConfigType = ctStaging;
  // Every data object (the station's, the catalogue's, the rotation's, the search's, sign-in's) reaches
  // the middleware the back-end settings name unless its owner points it elsewhere.
  const TMiddlewareAddress mw = MiddlewareDefaults();
  // An empty host or port in the environment leaves the built-in value of TBackendSettings
  // standing.
  if (!mw.Host.empty()) Settings.MySQLMiddlewareHost = mw.Host;
  if (!mw.Port.empty()) Settings.Endpoint = mw.Port;
  FMySQLPool = NewPool(PoolKeep);
  FCHPool = NewPool(PoolKeep);
  FMockPool = NewPool(1);
  if (TPeriodicEventAggregator* pea = PEA()) {
    FPruneEvent = New<TExternalPeriodicEvent>();
    FPruneEvent->Interval = PruneIntervalMs;
    FPruneEvent->OnExecute = [this](TExternalPeriodicEvent* e) { PrunePoolsPeriodic(e); };
    pea->Add(FPruneEvent);
  } else {
    zp::Log(u"TzpTarnBase: PEA is nil -- idle pooled connections will not be pruned", u"debug");
  }
}

TzpTarnBase::~TzpTarnBase() {
  // The event goes before the pools, because its handler captures this object and reads them.
  // FPruneEvent is null when Init found no aggregator.
  if (FPruneEvent) {
    if (TPeriodicEventAggregator* pea = PEA()) pea->Remove(FPruneEvent);
    FPruneEvent->Free();
    FPruneEvent = nullptr;
  }
  for (TGiverOf<Tkvnxdb>*& p : {std::ref(FMySQLPool), std::ref(FCHPool), std::ref(FMockPool)}) {
    if (p) p->Free();
    p = nullptr;
  }
}

// Changes tier in place. With strict off, nrLiveShow with tier 20 comes back as tier 0; with
// strict on, the same call raises. nrSocial has no tier of its own and leaves the caller's value
// alone in both modes.
void TzpTarnBase::ValidateNeedReason(TDBNeedReason reason, Int64& tier, bool skip, bool strict) {
  if (skip) return;
  Int64 required = tier;
  const char16_t* message = u"";
  switch (reason) {
    case nrBookBuilding:
      required = 20;
      message = u"nrBookBuilding requires tier 20 (SQLPRE)";
      break;
    case nrLiveShow:
      required = 0;
      message = u"nrLiveShow requires tier 0 (SQL)";
      break;
    case nrSearch:
      required = 0;
      message = u"nrSearch requires tier 0 (SQL)";
      break;
    case nrSocial:
      return;
  }
  if (strict) {
    if (tier != required) throw ECritical(message);
    return;
  }
  tier = required;
}

// Tiers 10 and 20 share a host and the admin login and differ in the database; tier 0 uses the
// live host and the middleware login. Any other tier, the default -1 included, gives an empty
// context.
UnicodeString TzpTarnBase::GetMYDBContext(Int64 tier) const {
  const auto ctx = [](const UnicodeString& db, const UnicodeString& host, const UnicodeString& user,
                      const UnicodeString& pass) {
    return u"simple;db=" + db + u";host=" + host + u";port=3306;user=" + user + u";pass=" + pass;
  };
  switch (tier) {
    case 0:
      return ctx(MySQLDatabaseName(), GEnvMySQLLive, Settings.MiddlewareUser, Settings.MiddlewarePassword);
    case 10:
      return ctx(Settings.SecondDatabase, GEnvMySQLPre, Settings.AdminUser, Settings.AdminPassword);
    case 20:
      return ctx(MySQLDatabaseName(), GEnvMySQLPre, Settings.AdminUser, Settings.AdminPassword);
    default:
      return u"";
  }
}

// Node -2 picks one of nodes 0 to 3 at random and -1 means node 0. Because -2 is drawn anew on
// each call, two calls can name different hosts; a caller that needs one node must resolve it
// beforehand.
UnicodeString TzpTarnBase::GetCHDBContext(Int64 node) const {
  if (node == -2) node = RandomBelow(4);
  if (node == -1) node = 0;
  const UnicodeString tail = u";port=" + Settings.CHPort + u";user=" + Settings.CHUser + u";pass=" +
                             Settings.CHPassword + u";cluster=" + Settings.CHCluster + u";";
  // The range check comes before the cast, as node indexes the host table directly.
  if (node >= 0 && node <= 3)
    return u"simple;db=" + Settings.CHDatabase + u";host=" + GEnvCHHosts[static_cast<size_t>(node)] + tail;
  // Node 20 is the log host, with the fixed database logdb in place of CHDatabase.
  if (node == 20) return u"simple;db=logdb;host=" + GEnvCHLogHost + tail;
  return u"";
}

UnicodeString TzpTarnBase::GetMockContext() const {
  return u"simple;db=" + Settings.MockDatabase + u";Provider=SQL Server;host=" + Settings.MockHost +
         u";user=" + Settings.MockUser + u";pass=" + Settings.MockPassword + u";port=" + Settings.MockPort;
}

namespace {

// A data object made before the back-end settings file was read (the rotation's, made when its unit
// starts) still holds the built-in middleware: its connections go where the settings say.
UnicodeString MiddlewareHostOf(const TBackendSettings& s) {
  const UnicodeString named = MiddlewareDefaults().Host;
  return !named.empty() && s.MySQLMiddlewareHost == TBackendSettings().MySQLMiddlewareHost
             ? named
             : s.MySQLMiddlewareHost;
}

// Same rule as for the host; the MySQL, column-store and mock connections all take their endpoint
// from here.
UnicodeString MiddlewarePortOf(const TBackendSettings& s) {
  const UnicodeString named = MiddlewareDefaults().Port;
  return !named.empty() && s.Endpoint == TBackendSettings().Endpoint ? named : s.Endpoint;
}

}  // namespace

void TzpTarnBase::ConfigureMYDBConnection(Tkvnxdb* db, Int64 tier) {
  // Every MySQL connection expands shorthand queries through a dictionary of its own.
  db->SetDictionary(NeedDictionaryH());
  db->SetMWHost(MiddlewareHostOf(Settings));
  db->SetMWEndpoint(MiddlewarePortOf(Settings));
  db->SetContext(GetMYDBContext(tier));
}

void TzpTarnBase::ConfigureCHDBConnection(Tkvnxdb* db, Int64 node) {
  switch (ConfigType) {
    case ctProduction:
    case ctStaging:
    case ctDev:
      db->SetContext(GetCHDBContext(node));
      db->SetMWHost(Settings.CHMiddlewareHost);
      // Replaces the host set just above, so it has to come second. The context still names the
      // node's own host; only the middleware in between changes.
      if (ConfigType != ctDev && GUseLocalSimpleDB.load()) db->SetMWHost(u"127.0.0.1");
      break;
    default:
      return;
  }
  db->SetMWEndpoint(MiddlewarePortOf(Settings));
  db->User = Settings.CHUser;
  db->Password = Settings.CHPassword;
  db->DatabaseName = Settings.CHDatabase;
}

void TzpTarnBase::ConfigureMockConnection(Tkvnxdb* db) {
  db->SetMWHost(Settings.MockMiddlewareHost);
  db->SetMWEndpoint(MiddlewarePortOf(Settings));
  db->SetContext(GetMockContext());
}

// An empty context marks a connection that was never configured, so configure must set one or the
// work is repeated at the next use. Middleware host and endpoint are not part of the context: a
// pooled connection found with a context keeps those it was given, even if the settings have
// changed since.
TDBHolder TzpTarnBase::NeedFrom(TGiverOf<Tkvnxdb>* pool, const UnicodeString& context,
                                const std::function<void(Tkvnxdb*)>& configure) {
  TDBHolder h = pool->Need(context);
  if (h->o()->GetContext().empty()) configure(h->o());
  return h;
}

TDBHolder TzpTarnBase::NeedDBH(TDBNeedReason reason, Int64 tier) {
  // Must precede the context: it may rewrite tier, and both the context and the configuration
  // below use the rewritten value.
  ValidateNeedReason(reason, tier, false, false);
  TGiverOf<Tkvnxdb>* pool;
  {
    std::lock_guard<std::mutex> g(FPoolLock);
    pool = FMySQLPool;
  }
  return NeedFrom(pool, GetMYDBContext(tier), [&](Tkvnxdb* db) { ConfigureMYDBConnection(db, tier); });
}

TDBHolder TzpTarnBase::NeedCHH(TDBNeedReason reason, Int64 node) {
  // In edit mode node and reason are ignored and the caller gets a tier 20 MySQL connection.
  // NeedCH_DBH skips this check and reaches the column store in either mode.
  if (IsTarnEditMode()) {
    TGiverOf<Tkvnxdb>* pool;
    {
      std::lock_guard<std::mutex> g(FPoolLock);
      pool = FMySQLPool;
    }
    return NeedFrom(pool, GetMYDBContext(20), [&](Tkvnxdb* db) { ConfigureMYDBConnection(db, 20); });
  }
  return NeedCH_DBH(reason, node);
}

TDBHolder TzpTarnBase::NeedCH_DBH(TDBNeedReason, Int64 node) {
  // A random node is drawn once, so the context and the configuration name the same node.
  if (node == -2) node = RandomBelow(4);
  TGiverOf<Tkvnxdb>* pool;
  {
    std::lock_guard<std::mutex> g(FPoolLock);
    pool = FCHPool;
  }
  return NeedFrom(pool, GetCHDBContext(node), [&](Tkvnxdb* db) { ConfigureCHDBConnection(db, node); });
}

// Reads the pointer without FPoolLock, since draining replaces only the other two pools.
TDBHolder TzpTarnBase::NeedMock() {
  return NeedFrom(FMockPool, GetMockContext(), [&](Tkvnxdb* db) { ConfigureMockConnection(db); });
}

LongInt TzpTarnBase::MySQLPoolCount() {
  std::lock_guard<std::mutex> g(FPoolLock);
  return FMySQLPool->PoolCount();
}

LongInt TzpTarnBase::CHPoolCount() {
  std::lock_guard<std::mutex> g(FPoolLock);
  return FCHPool->PoolCount();
}

// Covers the MySQL and column-store pools; the mock pool, which keeps one connection, is left out.
// An Exception is logged here and does not reach the aggregator that fired the event.
void TzpTarnBase::PrunePoolsPeriodic(TExternalPeriodicEvent*) {
  try {
    LongInt n = 0;
    {
      std::lock_guard<std::mutex> g(FPoolLock);
      n = FMySQLPool->Prune() + FCHPool->Prune();
    }
    if (n > 0)
      zp::Log(u"TzpTarnBase: closed " + IntToStr(n) + u" pooled connection(s) idle over 5 minutes", u"debug");
  } catch (const Exception& e) {
    zp::Log(u"TzpTarnBase.PrunePoolsPeriodic: " + e.ClassName() + u": " + e.Message(), u"debug");
  }
}

void TzpTarnBase::DrainConnectionPools() {
  TGiverOf<Tkvnxdb>* oldMy;
  TGiverOf<Tkvnxdb>* oldCH;
  {
    // Both pools are swapped under one lock, so a request that reads its pointer afterwards gets a
    // new pool. The old ones are freed after the lock is released, so closing their connections
    // does not hold up other requests.
    std::lock_guard<std::mutex> g(FPoolLock);
    zp::Log(u"DrainConnectionPools: mysql=" + IntToStr(FMySQLPool->PoolCount()) + u" ch=" +
                IntToStr(FCHPool->PoolCount()),
            u"debug");
    oldMy = FMySQLPool;
    oldCH = FCHPool;
    FMySQLPool = NewPool(PoolKeep);
    FCHPool = NewPool(PoolKeep);
  }
  // The idle connections of the old pools close now; connections handed out from them are freed when
  // they come back.
  oldMy->Free();
  oldCH->Free();
}

TDateTime TzpTarnBase::LocalNow() const {
  return Clock ? Clock() : LogNow();
}

void TzpTarnBase::Pause(Int64 ms) const {
  if (Sleeper)
    Sleeper(ms);
  else
    zp::Sleep(ms);
}

// The command's status is set in addition to that of the thread's own command. OnLog runs on the
// calling thread, before the text goes to the log.
void TzpTarnBase::Log(const UnicodeString& text, TCommand* command) {
  if (TCommand* c = ThreadCommand()) c->SetStatus(text);
  if (command) command->SetStatus(text);
  if (OnLog) OnLog(text);
  zp::Log(this, text);
}

Byte TzpTarnBase::PickThreadColor() {
  if (GThreadColor >= 1 && GThreadColor <= 15) return GThreadColor;
  // RandomBelow(14) gives 0 to 13, so the colour is 1 to 14 and never the 0 that stands for
  // undrawn.
  GThreadColor = static_cast<Byte>(1 + RandomBelow(14));
  return GThreadColor;
}

void TzpTarnBase::NotifyBookDataChanged() {
  if (OnBookDataChanged) OnBookDataChanged();
}

void TzpTarnBase::AssertTarnEditMode() {
  if (!GEditMode.load()) throw ECritical(u"edit mode required");
}

bool TzpTarnBase::IsTarnEditMode() {
  return GEditMode.load();
}

void TzpTarnBase::EnableTarnEditMode(bool on) {
  GEditMode = on;
}

void RegisterUnit_zpTarnBase() {
  // The first procedure does nothing; the second empties the hook, after which
  // NotifyBookDataChanged has no effect.
  Init().RegisterProcs(u"zpTarnBase", TUnitClosure([] {}), TUnitClosure([] { OnBookDataChanged = nullptr; }),
                       u"");
}

}  // namespace zp
