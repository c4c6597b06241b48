// Where the stand-in back end (not the product's back end) keeps its data, and the player's back-end
// settings file that points at it.
#pragma once

#include <string>

namespace zp::standin {

// $XDG_DATA_HOME/ZeltoPlayer/standin, or ~/.local/share/ZeltoPlayer/standin.
std::string DefaultStandInDataFolder();
// The player's back-end settings: the file ZELTO_BACKEND_INI names, else
// $XDG_CONFIG_HOME/ZeltoPlayer/backend.ini (~/.config/ZeltoPlayer/backend.ini).
std::string DefaultBackendIniPath();
// Writes the settings for a back end on host:port: section "Environment" with the keys the back-end
// environment loader reads ("Name", "Middleware", "MySQLPre", "MySQLLive", "SMTPHost", "ClickHouse", all
// on that host), the middleware's port ("MiddlewarePort") and the file service's address
// ("FileService", host:port). The file is replaced whole (a temporary file renamed over it); its
// folder is made when missing. Raises std::runtime_error when it cannot be written.
void WriteBackendIni(const std::string& path, const std::string& host, unsigned port);

}  // namespace zp::standin
