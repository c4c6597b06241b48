#include "data/middleware/backend_environment.h"

#include <cmath>
#include <mutex>

#include "data/middleware/abstract_db.h"
#include "data/rowset/sql_literals.h"
#include "foundation/base/sysutils.h"
#include "foundation/config/ini_file.h"
#include "foundation/platform/paths.h"
#include "foundation/strings/memory_text.h"
#include "foundation/strings/string_parse.h"

namespace zp {

namespace {
constexpr char16_t kLocalHost[] = u"127.0.0.1";

// Written at start-up and by tests, read by every new client on any thread.
std::mutex GMiddlewareLock;
TMiddlewareAddress GMiddleware;
}  // namespace

UnicodeString GEnvName = u"prod";
UnicodeString MW_HOST = u"@127.0.0.1";
UnicodeString MW_HOST_CH = u"@127.0.0.1";
UnicodeString GEnvMySQLPre = kLocalHost;
UnicodeString GEnvMySQLLive = kLocalHost;
std::array<UnicodeString, 4> GEnvCHHosts = {kLocalHost, kLocalHost, kLocalHost, kLocalHost};
UnicodeString GEnvCHLogHost = kLocalHost;
bool GEnvCHFromINI = false;
UnicodeString GEnvSMTPHost = kLocalHost;

void ResetEnvironment() {
  GEnvName = u"prod";
  MW_HOST = UnicodeString(u"@") + kLocalHost;
  MW_HOST_CH = MW_HOST;
  GEnvMySQLPre = kLocalHost;
  GEnvMySQLLive = kLocalHost;
  for (auto& h : GEnvCHHosts) h = kLocalHost;
  GEnvCHLogHost = GEnvCHHosts[0];
  GEnvCHFromINI = false;
  GEnvSMTPHost = kLocalHost;
  SetMiddlewareDefaults({});
}

void SetMiddlewareDefaults(const TMiddlewareAddress& address) {
  std::lock_guard<std::mutex> l(GMiddlewareLock);
  GMiddleware = {Trim(address.Host), Trim(address.Port)};
}

TMiddlewareAddress MiddlewareDefaults() {
  std::lock_guard<std::mutex> l(GMiddlewareLock);
  return GMiddleware;
}

TStringList* EnvHostList(UnicodeStringView text) {
  TOwned<TStringList> list(New<TStringList>());
  size_t at = 0;
  while (at <= text.size()) {
    size_t end = text.find(u',', at);
    if (end == UnicodeStringView::npos) end = text.size();
    const UnicodeString item = Trim(text.substr(at, end - at));
    if (!item.empty()) list->Add(item);
    at = end + 1;
  }
  return list.release();
}

void LoadEnvironmentFromINI(const UnicodeString& path) {
  if (!FileExistsEx(path)) return;
  TOwned<THivecoreIniFile> ini(New<THivecoreIniFile>());
  ini->LoadFromFile(path);
  const auto value = [&](const char16_t* key) { return Trim(ini->ReadString(u"Environment", key, u"")); };
  const UnicodeString name = value(u"Name");
  if (name.empty() || SameText(name, u"prod")) return;
  GEnvName = name;
  TOwned<TStringList> mw(EnvHostList(value(u"Middleware")));
  if (mw->GetCount() > 0) {
    UnicodeString joined;
    for (NativeInt i = 0; i < mw->GetCount(); ++i) joined += (i ? u"," : u"") + mw->GetStrings(i);
    if (!joined.starts_with(u"@")) joined = u"@" + joined;
    MW_HOST = joined;
    MW_HOST_CH = joined;
  }
  if (const UnicodeString v = value(u"MySQLPre"); !v.empty()) GEnvMySQLPre = v;
  if (const UnicodeString v = value(u"MySQLLive"); !v.empty()) GEnvMySQLLive = v;
  if (const UnicodeString v = value(u"SMTPHost"); !v.empty()) GEnvSMTPHost = v;
  TOwned<TStringList> ch(EnvHostList(value(u"ClickHouse")));
  if (ch->GetCount() > 0) {
    for (NativeInt i = 0; i < 4; ++i)
      GEnvCHHosts[static_cast<size_t>(i)] = ch->GetStrings(i % ch->GetCount());
    GEnvCHLogHost = ch->GetStrings(0);
    GEnvCHFromINI = true;
  }
}

TMiddlewareAddress MiddlewareAddressFromINI(const UnicodeString& path) {
  TMiddlewareAddress a;
  if (!FileExistsEx(path)) return a;
  TOwned<THivecoreIniFile> ini(New<THivecoreIniFile>());
  ini->LoadFromFile(path);
  a.Host = Trim(ini->ReadString(u"Environment", u"Middleware", u""));
  if (const size_t comma = a.Host.find(u','); comma != UnicodeString::npos)
    a.Host = Trim(a.Host.substr(0, comma));
  if (a.Host.starts_with(u"@")) a.Host = a.Host.substr(1);
  a.Port = Trim(ini->ReadString(u"Environment", u"MiddlewarePort", u""));
  return a;
}

UnicodeString EnvironmentSummary() {
  return u"Environment=" + GEnvName + u" Middleware=" + MW_HOST + u" MySQLPre(tier 20,10)=" + GEnvMySQLPre +
         u" MySQLLive(tier 0)=" + GEnvMySQLLive + u" ClickHouse(nodes 0..3)=" + GEnvCHHosts[0] + u"," +
         GEnvCHHosts[1] + u"," + GEnvCHHosts[2] + u"," + GEnvCHHosts[3] + u" ClickHouse(logdb)=" +
         GEnvCHLogHost + u" SMTP=" + GEnvSMTPHost;
}

TLatLon TLatLon::Abs() const {
  TLatLon r;
  r.Lat = std::fabs(Lat);
  r.Lon = std::fabs(Lon);
  return r;
}

TLatLon GetIPLocation(TAbstractdb* db, UnicodeStringView address) {
  const Variant n(static_cast<Int64>(IPToInt32(address)));
  IPtr<IHolder<TSERowSet>> h =
      db->ReadQueryH(u"select * from geoip where startip<=" + gvs(n) + u" and endip>=" + gvs(n));
  TLatLon r;
  TSERowSet* rs = h->o();
  if (rs->GetRowCount() > 0) {
    r.Lat = rs->GetValuesByFieldName(u"lat", 0).AsDouble();
    r.Lon = rs->GetValuesByFieldName(u"lon", 0).AsDouble();
  }
  return r;
}

}  // namespace zp
