/*
 * Works out default paths from the environment and writes the player's settings file. HomeBelow
 * supplies the base folder for both defaults unless ZELTO_BACKEND_INI names the file;
 * WriteBackendIni takes its path from the caller and finishes the new text beside the old file
 * before replacing it.
 */
#include "standin_settings.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace zp::standin {

namespace fs = std::filesystem;

namespace {

fs::path HomeBelow(const char* xdg, const char* fallback) {
  // A relative value is ignored as if unset. With HOME=/home/u and no XDG_DATA_HOME, the data
  // folder's base is /home/u/.local/share; without HOME it is /.local/share.
  if (const char* v = std::getenv(xdg); v && *v == '/') return v;
  const char* home = std::getenv("HOME");
  return fs::path(home && *home ? home : "/") / fallback;
}

}  // namespace

std::string DefaultStandInDataFolder() {
  return (HomeBelow("XDG_DATA_HOME", ".local/share") / "ZeltoPlayer" / "standin").string();
}

std::string DefaultBackendIniPath() {
  if (const char* v = std::getenv("ZELTO_BACKEND_INI"); v && *v) return v;
  return (HomeBelow("XDG_CONFIG_HOME", ".config") / "ZeltoPlayer" / "backend.ini").string();
}

void WriteBackendIni(const std::string& path, const std::string& host, unsigned port) {
  const fs::path target(path);
  std::error_code ec;
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
  // The same folder keeps the rename within one file system, and the process id keeps two writers'
  // temporary files apart.
  const fs::path temp = target.string() + ".new-" + std::to_string(getpid());
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    const std::string p = std::to_string(port);
    out << "; The back-end settings of ZeltoPlayer, written by zelto-standin: they point at a\n"
           "; stand-in (not the product's back end) on "
        << host << ":" << p
        << ".\n"
           "[Environment]\n"
           "Name=standin\n"
           "Middleware="
        << host << "\nMiddlewarePort=" << p << "\nMySQLPre=" << host << "\nMySQLLive=" << host
        << "\nSMTPHost=" << host << "\nClickHouse=" << host << "\nFileService=" << host << ":" << p << "\n";
    out.flush();
    if (!out) throw std::runtime_error("cannot write " + temp.string());
  }
  fs::rename(temp, target, ec);
  if (ec) {
    fs::remove(temp, ec);
    throw std::runtime_error("cannot write " + path);
  }
}

}  // namespace zp::standin
