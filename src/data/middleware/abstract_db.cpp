#include "data/middleware/abstract_db.h"

#include <cstdlib>
#include <random>

#include "data/rowset/sql_literals.h"
#include "foundation/base/log.h"
#include "foundation/base/utf.h"
#include "foundation/base/tick_count.h"
#include "foundation/commands/anon_command.h"
#include "foundation/console/console.h"
#include "foundation/objects/orderly_init.h"
#include "foundation/platform/media_files.h"
#include "foundation/platform/paths.h"
#include "foundation/strings/conversions.h"
#include "foundation/strings/string_list_routines.h"
#include "foundation/system/systemx.h"

namespace zp {

const TCommandIcon CMD_ICON_DATABASE{u"database"};

namespace {

constexpr char16_t kExecuteMarker[] = u"--execute--";
constexpr size_t kRunQueriesBatch = 10000;

TNameValuePairList* GQueryCache = nullptr;

// Holds the console lock for a scope.
struct TConsoleLockGuard {
  TConsoleLockGuard() { LockConsole(); }
  ~TConsoleLockGuard() { UnlockConsole(); }
  TConsoleLockGuard(const TConsoleLockGuard&) = delete;
  TConsoleLockGuard& operator=(const TConsoleLockGuard&) = delete;
};

TNameValuePairList* CacheList() {
  if (!GQueryCache) GQueryCache = New<TNameValuePairList>();
  return GQueryCache;
}

void LoadCacheFile() {
  TNameValuePairList* list = CacheList();
  list->Clear();
  const UnicodeString name = QueryCacheFileName();
  if (FileExistsEx(name)) list->LoadFromFile(name);
  list->FileName = name;
  list->Modified = false;
}

// A miss saves the cache at once in about one case out of a hundred.
bool DrawSave() {
  thread_local std::minstd_rand rng{std::random_device{}()};
  return std::uniform_int_distribution<int>(0, 99)(rng) == 50;
}

Int64 FromCacheText(const UnicodeString& s, Int64) {
  return StrToInt64(s);
}
double FromCacheText(const UnicodeString& s, double) {
  return StrToFloat(s);
}
UnicodeString FromCacheText(const UnicodeString& s, const UnicodeString&) {
  return s;
}
UnicodeString ToCacheText(Int64 v) {
  return IntToStr(v);
}
UnicodeString ToCacheText(double v) {
  return FloatToStr(v);
}
UnicodeString ToCacheText(const UnicodeString& v) {
  return v;
}

}  // namespace

UnicodeString QueryCacheKey(UnicodeStringView query) {
  UnicodeString key;
  key.reserve(query.size());
  for (char16_t c : query) {
    if (c == u'\r' || c == u'\n') continue;
    key += c == u'=' ? u'\x0002' : c;
  }
  return key;
}

UnicodeString QueryCacheFileName() {
  const UnicodeString folder = UserCacheBase() + u"ZeltoPlayer/";
  if (!ForcePrivateDirectories(folder)) throw EInOutError(u"Cannot create the query cache folder " + folder);
  return folder + ExtractFileName(DLLName()) + u".querycache";
}

TNameValuePairList* QueryCacheList() {
  return CacheList();
}

void SaveQueryCache() {
  TConsoleLockGuard lock;
  TNameValuePairList* list = CacheList();
  if (list->FileName.empty()) list->FileName = QueryCacheFileName();
  list->SaveToFile();
}

void ReloadQueryCache() {
  TConsoleLockGuard lock;
  LoadCacheFile();
}

// ---- cursors ----

void TAbstractDBCursor::Open(TAbstractdb*, const UnicodeString&) {}
void TAbstractDBCursor::Close() {}

UnicodeString RowToValues_DBC_NoParens(TAbstractDBCursor* cursor) {
  UnicodeString out;
  const NativeInt n = cursor->GetFieldCount();
  for (NativeInt x = 0; x < n; ++x) {
    if (x > 0) out += u',';
    out += gvs(cursor->GetFieldByIndex(x));
  }
  return out;
}

void TAbstractDBCursor::IterateAC(const std::function<void(TStringList*)>& lineProc,
                                  const std::function<void(TStringList*)>& batchProc, NativeInt batchSize) {
  TStringList* list = nullptr;
  auto hold = NewStringListH(list);
  while (!Eof()) {
    lineProc(list);
    if (list->GetCount() >= batchSize) {
      batchProc(list);
      list->Clear();
    }
    Next();
  }
  if (list->GetCount() > 0) batchProc(list);
}

TSERowSetCursor::~TSERowSetCursor() {
  FreeAndNil(FRowSet);
}

Variant TSERowSetCursor::GetFieldByIndex(NativeInt index) {
  return FRowSet->GetValues(index, FRow);
}

Variant TSERowSetCursor::GetField(UnicodeStringView name) {
  return FRowSet->GetValuesByFieldName(name, FRow);
}

NativeInt TSERowSetCursor::GetFieldCount() {
  return FRowSet->GetFieldCount();
}

bool TSERowSetCursor::Eof() {
  return FRow >= FRowSet->GetRowCount();
}

NativeInt TSERowSetCursor::CountRecords() {
  return static_cast<NativeInt>(FRowSet->GetRowCount());
}

// ---- the connection interface ----

void TAbstractdb::Init() {
  inherited::Init();
  Port = u"3306";
}

TAbstractDBCursor* TAbstractdb::ReadQueryDBC(const UnicodeString&) {
  return nullptr;
}

IPtr<IHolder<TAbstractDBCursor>> TAbstractdb::ReadQueryDBCH(const UnicodeString& query) {
  return MakeHolder(ReadQueryDBC(query));
}

void TAbstractdb::WriteQuery(const UnicodeString&) {}
void TAbstractdb::WriteBehind(const UnicodeString&, bool) {}

void TAbstractdb::CopyTo(TAbstractdb* target) {
  target->Host = Host;
  target->Port = Port;
  target->FMWHost = FMWHost;
  target->FMWEndpoint = FMWEndpoint;
  target->DatabaseName = DatabaseName;
  target->SetContext(GetContext());
}

void TAbstractdb::BeginTransaction() {
  NotImplemented(u"");
}
void TAbstractdb::CommitTransaction() {
  NotImplemented(u"");
}
void TAbstractdb::RollbackTransaction() {
  NotImplemented(u"");
}

void TAbstractdb::Connect(const UnicodeString& host, const UnicodeString& database, const UnicodeString& user,
                          const UnicodeString& password, const UnicodeString& port) {
  Host = host;
  DatabaseName = database;
  User = user;
  Password = password;
  Port = port.empty() ? UnicodeString(u"3306") : port;
  Connect();
}

IPtr<IHolder<TSERowSet>> TAbstractdb::ReadQueryH(const UnicodeString& query) {
  Connect();
  return MakeHolder(ReadQuery(query));
}

IPtr<IHolder<TSERowSet>> TAbstractdb::ReadQueryHAggregate(const UnicodeString& query,
                                                          const UnicodeString& keyField, Int64 pageSize) {
  const UnicodeString n = IntToStr(pageSize);
  IPtr<IHolder<TSERowSet>> result = ReadQueryH(query + u" order by " + keyField + u" limit " + n);
  TSERowSet* rs = result->o();
  Int64 count = rs->GetRowCount();
  if (count == 0) return result;
  Int64 last = rs->GetValuesByFieldName(keyField, count - 1).AsInt64();
  IPtr<IHolder<TAnonymousCommand<bool>>> append;
  // Every started append is waited for before this returns or raises: it writes into the result.
  try {
    while (count >= pageSize) {
      IPtr<IHolder<TSERowSet>> page = ReadQueryH(query + u" where " + keyField + u" > " + IntToStr(last) +
                                                 u" order by " + keyField + u" limit " + n);
      const Int64 got = page->o()->GetRowCount();
      if (got == 0) break;
      last = page->o()->GetValuesByFieldName(keyField, got - 1).AsInt64();
      if (append) append->o()->WaitFor();
      append = InlineProcH(TProc([result, page] {
        result->o()->Append(page->o());
        Log(u"appended " + Commaize(result->o()->GetRowCount()) + u" rows.");
      }));
      count = got;
    }
  } catch (...) {
    if (append) {
      try {
        append->o()->WaitFor();
      } catch (...) {
      }
    }
    throw;
  }
  if (append) append->o()->WaitFor();
  return result;
}

TNameValuePairList* TAbstractdb::ReadQueryNVPL(const UnicodeString& query) {
  TOwned<TNameValuePairList> list(New<TNameValuePairList>());
  IPtr<IHolder<TAbstractDBCursor>> h = ReadQueryDBCH(query);
  TAbstractDBCursor* c = h->o();
  if (!c) return list.release();
  while (!c->Eof()) {
    list->Add(VarToStr(c->GetFieldByIndex(0)), VarToStr(c->GetFieldByIndex(1)));
    c->Next();
  }
  return list.release();
}

template <class T>
T TAbstractdb::Cached(const UnicodeString& query, const T& def) {
  const UnicodeString key = QueryCacheKey(query);
  TConsoleLockGuard lock;
  TNameValuePairList* list = CacheList();
  const LongInt i = list->IndexOf(key);
  if (i >= 0) return FromCacheText(list->GetItemByIndex(i)->Value, def);
  T answer = FunctionQuery(query, def);
  list->Add(key, ToCacheText(answer));
  list->Modified = true;
  if (DrawSave()) {
    if (list->FileName.empty()) list->FileName = QueryCacheFileName();
    list->SaveToFile();
  }
  return answer;
}

Int64 TAbstractdb::FunctionQuery_Cached(const UnicodeString& query, Int64 def) {
  return Cached<Int64>(query, def);
}

double TAbstractdb::FunctionQuery_Cached(const UnicodeString& query, double def) {
  return Cached<double>(query, def);
}

UnicodeString TAbstractdb::FunctionQuery_Cached(const UnicodeString& query, const UnicodeString& def) {
  return Cached<UnicodeString>(query, def);
}

void TAbstractdb::ClearQueryCache() {
  TConsoleLockGuard lock;
  TNameValuePairList* list = CacheList();
  if (list->GetItemCount() > 0) {
    list->Clear();
    list->Modified = true;
  }
}

Int64 TAbstractdb::GetAge() const {
  return GetTicker() - FCreated;
}

// ---- the statement list ----

void Tcmd_RunQueries::InitExpense() {
  inherited::InitExpense();
  SetCPUExpense(0.0f);
  SetIcon(&CMD_ICON_DATABASE);
}

void Tcmd_RunQueries::DoExecute() {
  SetStepCount(static_cast<Int64>(Queries.size()));
  const UnicodeString marker = kExecuteMarker;
  UnicodeString batch;
  size_t at = 0;
  // Every statement before a marker goes out followed by the marker; what follows the last marker goes
  // out as it stands.
  for (size_t m = Queries.find(marker, at); m != UnicodeString::npos; m = Queries.find(marker, at)) {
    batch.append(Queries, at, m - at);
    batch += marker;
    at = m + marker.size();
    SetStep(static_cast<Int64>(at));
    if (batch.size() > kRunQueriesBatch) {
      Db->WriteBehind(batch, false);
      batch.clear();
    }
  }
  batch.append(Queries, at, UnicodeString::npos);
  SetStep(static_cast<Int64>(Queries.size()));
  if (!batch.empty()) Db->WriteBehind(batch, false);
}

void RegisterUnit_AbstractDB() {
  Init().RegisterProcs(u"AbstractDB", TUnitClosure([] {
                         TConsoleLockGuard lock;
                         try {
                           LoadCacheFile();
                         } catch (const Exception& e) {
                           Log(u"The query cache could not be read: " + e.Message(), u"error");
                         }
                       }),
                       TUnitClosure([] {
                         TConsoleLockGuard lock;
                         if (!GQueryCache) return;
                         try {
                           if (GQueryCache->Modified) {
                             if (GQueryCache->FileName.empty()) GQueryCache->FileName = QueryCacheFileName();
                             GQueryCache->SaveToFile();
                           }
                         } catch (const Exception& e) {
                           Log(u"The query cache could not be saved: " + e.Message(), u"error");
                         }
                         FreeAndNil(GQueryCache);
                       }),
                       u"");
}

}  // namespace zp
