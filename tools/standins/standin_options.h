// The command line of zelto-standin, the stand-in back end (not the product's back end).
#pragma once

#include <string>

namespace zp::standin {

struct TStandInOptions {
  // The one-machine back end: a data folder of its own (its MariaDB, store, lock file), unless the
  // classic switches (--engine, --store without --data) ask for the test program of old.
  bool OneMachine = false;
  std::string DataDir;
  int Port = 0;
  std::string Listen = "127.0.0.1";
  std::string Store;
  bool MariaDBEngine = false;
  // A MariaDB server someone else runs: a socket, or a host and port (TLS with a CA file).
  std::string MariaDBSocket;
  std::string MariaDBHost;
  unsigned MariaDBPort = 3306;
  std::string MariaDBTlsCA;
  std::string MariaDBUser = "root";
  std::string MariaDBPassword;
  std::string MariaDBDatabase = "zelto_standin";
  bool AddAccount = false;
  std::string Email;
  std::string Nickname;
  bool ListAccounts = false;
  // Where the product sends a DJ to its web site: a venue, a song book (of a venue, of a DJ), the list.
  bool AddVenue = false;
  bool AddBook = false;
  bool ListVenues = false;
  std::string Name;
  double Latitude = 0;
  double Longitude = 0;
  long long VenueID = 0;
  std::string Owner;
  // Empty: none is written; "-": the default path.
  std::string BackendIni;
  bool Help = false;
  // The song-book fresh-install path of the classic MariaDB engine (fresh_install.h).
  bool FreshInstall = false;
};

// The --help text; every line says what the program is.
const char* StandInUsage();

}  // namespace zp::standin
