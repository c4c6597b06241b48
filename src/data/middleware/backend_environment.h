// The addresses of the back end's servers (the SQL middleware, the MySQL hosts, the four column-store
// nodes and the log database, the mail relay) as process-wide values, a loader that replaces them from an
// INI file for a non-production environment, a one-line summary for logs, and the IP location lookup.
//
// The built-in values all point at this machine (the one-machine back end); a real deployment names its
// hosts in the INI file. The values are written only by the loader at start-up and read afterwards
// without locks.
#pragma once

#include <array>

#include "foundation/objects/holders.h"
#include "foundation/strings/string_list.h"

namespace zp {

class TAbstractdb;

extern UnicodeString GEnvName;
// Middleware host lists in the multi-host form "@" + hosts separated by ",".
extern UnicodeString MW_HOST;
extern UnicodeString MW_HOST_CH;
// MySQL hosts: pre-production (tiers 20 and 10) and live (tier 0).
extern UnicodeString GEnvMySQLPre;
extern UnicodeString GEnvMySQLLive;
// Column-store nodes 0 to 3 and the log database's host.
extern std::array<UnicodeString, 4> GEnvCHHosts;
extern UnicodeString GEnvCHLogHost;
extern bool GEnvCHFromINI;
extern UnicodeString GEnvSMTPHost;

// The text split at every "," (blanks do not split), each item trimmed, empty items dropped. The caller
// owns the list.
TStringList* EnvHostList(UnicodeStringView text);
// Reads section "Environment" of the INI file: "Name" (empty or "prod" in any letter case keeps the
// built-in values and reads nothing else), "Middleware", "MySQLPre", "MySQLLive", "SMTPHost" and
// "ClickHouse" (the first four hosts serve the nodes, repeated round when fewer). A missing file, or a
// missing or empty value, keeps the built-in value.
void LoadEnvironmentFromINI(const UnicodeString& path);
UnicodeString EnvironmentSummary();
// Where a program of this computer reaches the SQL middleware, from section "Environment" of the same
// file: the first host of "Middleware" (without its leading "@") and "MiddlewarePort"; each empty when
// missing, and both for a missing file.
struct TMiddlewareAddress {
  UnicodeString Host;
  UnicodeString Port;
};
TMiddlewareAddress MiddlewareAddressFromINI(const UnicodeString& path);
// The middleware every client made from now on reaches unless it is told otherwise: the SQL connections
// (Tkvnxdb), the back-end data objects (TzpTarnBase's settings) and the file service. Set from the
// back-end settings file at start-up; an empty host or port keeps that part's built-in value.
void SetMiddlewareDefaults(const TMiddlewareAddress& address);
TMiddlewareAddress MiddlewareDefaults();
// Puts every value back to its built-in value.
void ResetEnvironment();

struct TLatLon {
  Double Lat = 0;
  Double Lon = 0;
  void Init() { Lat = Lon = 0; }
  TLatLon Abs() const;
};

// The latitude and longitude of the geoip range that holds the dotted IPv4 address; 0, 0 when none does.
TLatLon GetIPLocation(TAbstractdb* db, UnicodeStringView address);

}  // namespace zp
