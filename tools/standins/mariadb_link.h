// A thin connection to a MariaDB server over the MariaDB client library, for the stand-in back end and
// the test fixtures that prepare its tables. It is not part of the player: the player reaches its
// databases through the SQL middleware. Texts are UTF-8 (the connection is utf8mb4); a NULL cell is
// std::nullopt. Every failure raises EMariaDBError with the server's number and message.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct st_mysql;
struct st_mysql_stmt;

namespace zp::standin {

class EMariaDBError : public std::runtime_error {
 public:
  EMariaDBError(unsigned code, const std::string& message) : std::runtime_error(message), Code(code) {}
  // The server's error number (ER_DUP_ENTRY 1062 ...); 0 for errors of this class itself.
  unsigned Code;
};

// One column of a result as the server describes it.
struct TMariaDBField {
  std::string Name;
  // The client library's enum_field_types value (MYSQL_TYPE_LONGLONG ...).
  int Type = 0;
  // The client library's field flags (UNSIGNED_FLAG, BINARY_FLAG, NOT_NULL_FLAG ...).
  unsigned Flags = 0;
  unsigned Decimals = 0;
  unsigned long Length = 0;
  // The character set number: 63 is binary (blobs), any other is text.
  unsigned CharSet = 0;
};

// True for the error numbers of a connection that is gone (refused, lost, killed, server shutting down,
// a cluster node out of its cluster).
bool IsConnectionLoss(unsigned code);
// The error number of a statement that was not sent because the connection was found gone before (a
// connection loss, too): the server never saw it, so it may run again on another connection.
constexpr unsigned kNotSent = 2006;
bool IsNotSent(unsigned code);

using TMariaDBCell = std::optional<std::string>;
using TMariaDBRow = std::vector<TMariaDBCell>;

struct TMariaDBResult {
  std::vector<TMariaDBField> Fields;
  std::vector<TMariaDBRow> Rows;
  std::uint64_t AffectedRows = 0;
  std::uint64_t InsertId = 0;
};

// Where a server is reached: a unix socket, or a host and port over TCP, then with TLS when TlsCA names
// the certificate authority's file (the server's certificate is then verified against it and its name).
struct TMariaDBAddress {
  std::string Socket;
  std::string Host;
  unsigned Port = 3306;
  std::string TlsCA;
  // "unix socket <path>" or "<host>:<port>" with " over TLS" when it is.
  std::string Describe() const;
};

// A value for a placeholder of a prepared statement: a 64-bit integer or a text (UTF-8).
using TMariaDBValue = std::variant<std::int64_t, std::string_view>;

class TMariaDBLink {
 public:
  TMariaDBLink();
  ~TMariaDBLink();
  TMariaDBLink(const TMariaDBLink&) = delete;
  TMariaDBLink& operator=(const TMariaDBLink&) = delete;

  // Connects over a unix socket; an empty database selects none. The session runs utf8mb4.
  void Connect(const std::string& socket, const std::string& user, const std::string& password,
               const std::string& database = {});
  void Connect(const TMariaDBAddress& address, const std::string& user, const std::string& password,
               const std::string& database = {});
  bool Connected() const { return FHandle != nullptr; }
  void Close();

  // Runs one statement and reads its whole result (none for statements without one).
  TMariaDBResult Query(std::string_view sql);
  // Runs one statement and hands its rows one by one as they arrive from the server (unbuffered):
  // onFields once, then onRow for each row until it returns false. Cells point into the client
  // library's buffer and are valid during the call only.
  void QueryEach(std::string_view sql, const std::function<void(const std::vector<TMariaDBField>&)>& onFields,
                 const std::function<bool(const std::vector<std::optional<std::string_view>>&)>& onRow);
  // Runs a statement without a result set; the affected row count.
  std::uint64_t Execute(std::string_view sql);
  std::uint64_t LastInsertId() const;
  // Runs a statement without a result set whose "?" placeholders take the values, in the binary
  // protocol: the statement is prepared on this link the first time its text comes and kept, so each
  // later run is one round trip the server need not parse. A failure drops the kept statement (the next
  // run prepares it again: a table removed and made anew meanwhile is found). The affected row count
  // and the insert id (LAST_INSERT_ID(expr) included) of the run.
  TMariaDBResult ExecutePrepared(const std::string& sql, std::initializer_list<TMariaDBValue> values);
  // The text escaped for use inside a quoted literal of this connection's character set.
  std::string Escape(std::string_view text) const;
  // 'text' with the quotes: a whole literal.
  std::string Literal(std::string_view text) const { return "'" + Escape(text) + "'"; }
  // True once a call failed because the connection to the server was lost (server gone, killed or
  // restarted): the link is of no further use and a new one must be made. A connection the server
  // closed while idle is found before the next statement is sent (that statement fails with kNotSent).
  bool Lost() const { return FLost; }

 private:
  st_mysql* FHandle = nullptr;
  mutable bool FLost = false;
  // The statements prepared on this connection, by their text; closed with it.
  std::map<std::string, st_mysql_stmt*, std::less<>> FPrepared;
  [[noreturn]] void Fail(const char* what) const;
  // Fails with the statement's error and closes it (it is no longer kept).
  [[noreturn]] void FailPrepared(const std::string& sql, st_mysql_stmt* stmt, const char* what);
  void Require() const;
};

}  // namespace zp::standin
