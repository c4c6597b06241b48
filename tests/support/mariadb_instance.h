// A private MariaDB server for one test program: made and started on first use in a folder of its own
// below the test root, stopped at the end of the program before the test root is removed. It is started
// the one way the stand-in back end starts its own (standin::TMariaDBServer: unix socket, no networking,
// utf8mb4, lower_case_table_names=1, the stand-in's SQL mode), with laxer flushing for speed. Its
// watchdog stops the server when this program dies without cleaning up, so a crashed suite leaves no
// server behind.
//
// The server runs as the current user with an empty root password; every test makes its own database
// with CreateDatabase so that tests never see each other's tables.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "mariadb_link.h"

namespace zp::test {

class TMariaDBInstance {
 public:
  // The program's instance, started on the first call (a few seconds). Raises std::runtime_error with
  // the server's log when it cannot start, or when mariadbd is not installed.
  static TMariaDBInstance& Shared();

  const std::string& Socket() const { return FSocket; }
  const std::string& User() const { return FUser; }
  const std::string& Password() const { return FPassword; }

  // A new, empty database "<prefix>_<n>" (utf8mb4), unique in this program.
  std::string CreateDatabase(const std::string& prefix = "t");
  // A connection as root, to the given database or to none.
  void Connect(standin::TMariaDBLink& link, const std::string& database = {}) const;

  ~TMariaDBInstance();

 private:
  TMariaDBInstance();
  static void StopShared();
  void Start();
  void Stop();
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
  std::string FSocket;
  std::string FUser = "root";
  std::string FPassword;
  std::atomic<int> FNextDatabase{0};
};

}  // namespace zp::test
