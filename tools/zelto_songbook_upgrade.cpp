// zelto-songbook-upgrade: brings the song-book service database that a back-end settings file names to
// the newest schema (the numbered versions, then the named upgrades), as the song-book service does when
// it starts. A database already up to date is left as it is.
//
//   zelto-songbook-upgrade [--backend-ini FILE] [--admin-email ADDRESS]
//
// FILE is the player's back-end settings file (its section "Environment": the middleware's host and
// port, the database hosts); by default $ZELTO_BACKEND_INI, else $XDG_CONFIG_HOME/ZeltoPlayer/backend.ini.
// A new database seeds its administrator: give the e-mail address with --admin-email and the password as
// the first line of standard input (never on the command line). Progress goes to standard output; the
// exit status is 0 when the schema is up to date, 1 when a step failed (its error on standard error),
// 2 for bad arguments.
//
// For the tests of an interrupted run: with ZELTO_SONGBOOK_UPGRADE_KILL_BEFORE_RECORD set to a version
// number or a named upgrade's name, the program kills itself (SIGKILL) once that step's statements are
// done and before its record is written, as a machine that loses power there would end it.
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "data/middleware/backend_environment.h"
#include "foundation/base/exceptions.h"
#include "foundation/base/log.h"
#include "foundation/base/utf.h"
#include "foundation/commands/commands_units.h"
#include "foundation/objects/objects_units.h"
#include "foundation/objects/orderly_init.h"
#include "foundation/platform/paths.h"
#include "foundation/system/system_units.h"
#include "foundation/threads/threads_units.h"
#include "net/balancer.h"
#include "net/rpc/kvnx_client.h"
#include "songbook/quandrel.h"

namespace {

using namespace zp;

// While the upgrade runs, every line but the debug ones on standard output, in place of the log file
// (the units' start and end stay out of it).
std::atomic<bool> gUpgrading{false};
void PrintLine(TLogTargets, UnicodeStringView text, UnicodeStringView filter) {
  if (!gUpgrading.load() || filter == u"debug") return;
  std::cout << U8(text) << '\n';
}

UnicodeString DefaultSettingsPath() {
  if (const char* p = std::getenv("ZELTO_BACKEND_INI"); p && *p) return UTF8ToString(p);
  UnicodeString config;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x)
    config = UTF8ToString(x);
  else if (const char* h = std::getenv("HOME"); h && *h)
    config = UTF8ToString(h) + u"/.config";
  return config + u"/ZeltoPlayer/backend.ini";
}

// The units the service object's connections need, started in their order.
void RegisterUnits() {
  RegisterUnits_Objects();
  RegisterUnits_System();
  RegisterUnits_Threads();
  RegisterUnits_Commands();
  RegisterUnit_BetterObjectRegistry();
  RegisterUnit_BetterObject();
  RegisterUnit_Balancer();
  RegisterUnit_KVNXClient();
  RegisterUnit_ZPQuandrel();
  Init().CheckAllMetFatal();
}

int Usage() {
  std::cerr << "usage: zelto-songbook-upgrade [--backend-ini FILE] [--admin-email ADDRESS]\n"
               "  (with --admin-email the administrator's password is the first line of standard input)\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  UnicodeString settings = DefaultSettingsPath();
  UnicodeString adminEmail;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if ((a == "--backend-ini" || a == "--admin-email") && i + 1 < argc) {
      (a == "--backend-ini" ? settings : adminEmail) = UTF8ToString(argv[++i]);
    } else {
      return Usage();
    }
  }
  if (!FileExistsEx(settings)) {
    std::cerr << "zelto-songbook-upgrade: no back-end settings file " << U8(settings) << "\n";
    return 2;
  }
  std::string password;
  if (!adminEmail.empty()) {
    std::getline(std::cin, password);
    if (password.empty()) {
      std::cerr << "zelto-songbook-upgrade: --admin-email needs the password on standard input\n";
      return 2;
    }
  }
  int status = 0;
  try {
    RegisterUnits();
    // After the units: the log file's unit sets its sink when it starts.
    SetLogTargetSink(&PrintLine);
    LoadEnvironmentFromINI(settings);
    const TMiddlewareAddress address = MiddlewareAddressFromINI(settings);
    TOwned<TzpQuandrel> z(New<TzpQuandrel>());
    if (!address.Host.empty()) z->Settings.MySQLMiddlewareHost = address.Host;
    if (!address.Port.empty()) z->Settings.Endpoint = address.Port;
    if (!adminEmail.empty()) {
      z->AdminEmail = adminEmail;
      z->AdminPasswordSetting = UTF8ToString(password);
    }
    if (const char* at = std::getenv("ZELTO_SONGBOOK_UPGRADE_KILL_BEFORE_RECORD"); at && *at) {
      const UnicodeString label = UTF8ToString(at);
      z->BeforeStepRecorded = [label](const UnicodeString& step) {
        if (step == label) raise(SIGKILL);
      };
    }
    gUpgrading = true;
    z->UpgradeDB();
    gUpgrading = false;
  } catch (const Exception& e) {
    gUpgrading = false;
    std::cerr << "zelto-songbook-upgrade: " << U8(e.ClassName()) << ": " << U8(e.Message()) << "\n";
    status = 1;
  } catch (const std::exception& e) {
    gUpgrading = false;
    std::cerr << "zelto-songbook-upgrade: " << e.what() << "\n";
    status = 1;
  }
  InitShutdown();
  return status;
}
