/*
 * Runs SQL on one MariaDB connection through the C client library and turns its failures into
 * EMariaDBError. Connect must come first: the calls that need the server pass through Require,
 * which throws when there is no handle or the server has already hung up. Query buffers a whole
 * result, QueryEach hands rows over one at a time, and ExecutePrepared keeps its statements in
 * FPrepared, keyed by SQL text, until they fail or Close ends them. A lost connection raises
 * FLost, which Close clears.
 */
#include "mariadb_link.h"

#include <mysql.h>

#include <poll.h>

#include <mutex>
#include <vector>

namespace zp::standin {

namespace {

void InitLibraryOnce() {
  // The client library's global set-up is not thread-safe; it runs once before the first handle.
  static std::once_flag once;
  std::call_once(once, [] { mysql_library_init(0, nullptr, nullptr); });
}

// Copies the column descriptions out of the result. The array from mysql_fetch_fields belongs to
// res, so the copies stay valid after the result is freed.
std::vector<TMariaDBField> FieldsOf(MYSQL_RES* res) {
  std::vector<TMariaDBField> fields;
  const unsigned count = mysql_num_fields(res);
  MYSQL_FIELD* f = mysql_fetch_fields(res);
  fields.reserve(count);
  for (unsigned i = 0; i < count; ++i) {
    TMariaDBField d;
    d.Name.assign(f[i].name, f[i].name_length);
    d.Type = static_cast<int>(f[i].type);
    d.Flags = f[i].flags;
    d.Decimals = f[i].decimals;
    d.Length = f[i].length;
    d.CharSet = f[i].charsetnr;
    fields.push_back(std::move(d));
  }
  return fields;
}

}  // namespace

// Makes no connection; the library set-up has to be done before Connect calls mysql_init.
TMariaDBLink::TMariaDBLink() {
  InitLibraryOnce();
}

TMariaDBLink::~TMariaDBLink() {
  Close();
}

// A socket path wins over a host, the same choice Connect makes: with both set, the text names the
// socket.
std::string TMariaDBAddress::Describe() const {
  if (!Socket.empty() || Host.empty()) return "unix socket " + Socket;
  return Host + ":" + std::to_string(Port) + (TlsCA.empty() ? "" : " over TLS");
}

// Separates a dead connection from a failed statement: 2013 gives true, while 1062 (a duplicate
// key) gives false and the connection remains usable.
bool IsConnectionLoss(unsigned code) {
  // CR_CONNECTION_ERROR, CR_CONN_HOST_ERROR, CR_SERVER_GONE_ERROR, CR_SERVER_LOST, CR_SERVER_LOST_EXTENDED;
  // the server's ER_CONNECTION_KILLED and ER_SERVER_SHUTDOWN; and a cluster node that left the cluster's
  // primary component ("WSREP has not yet prepared node for application use", ER_UNKNOWN_COM_ERROR): it
  // serves nothing until it is back, so the connection is as good as gone.
  return code == 2002 || code == 2003 || code == 2006 || code == 2013 || code == 2055 || code == 1927 ||
         code == 1053 || code == 1047;
}

// After a loss in the middle of a statement nobody knows whether the server ran it. This code
// means it was never sent, so sending it again cannot run it twice.
bool IsNotSent(unsigned code) {
  return code == kNotSent;
}

// Always throws. The error number and text are read from the handle, so call it right after the
// failing library call, before another one replaces them.
void TMariaDBLink::Fail(const char* what) const {
  if (FHandle == nullptr) throw EMariaDBError(0, std::string(what) + ": not connected");
  if (IsConnectionLoss(mysql_errno(FHandle))) FLost = true;
  throw EMariaDBError(mysql_errno(FHandle), std::string(what) + ": " + mysql_error(FHandle));
}

void TMariaDBLink::Require() const {
  if (FHandle == nullptr) throw EMariaDBError(0, "MariaDB: not connected");
  // A server that went away between statements has closed its end of the connection (its process
  // ended, or it ended the connection): that is found here before a statement is sent. Bytes waiting
  // alone say nothing (over TLS they may be the protocol's own).
  pollfd p{static_cast<int>(mysql_get_socket(FHandle)), POLLRDHUP, 0};
  // The zero timeout makes poll a glance, not a wait. A connection that breaks after this check is
  // reported by the statement itself, through Fail.
  if (p.fd >= 0 && poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) {
    FLost = true;
    throw EMariaDBError(kNotSent, "MariaDB: the server closed the connection (the statement was not sent)");
  }
}

void TMariaDBLink::Connect(const std::string& socket, const std::string& user, const std::string& password,
                           const std::string& database) {
  TMariaDBAddress a;
  a.Socket = socket;
  Connect(a, user, password, database);
}

void TMariaDBLink::Connect(const TMariaDBAddress& address, const std::string& user,
                           const std::string& password, const std::string& database) {
  // A reconnect drops the old handle and its prepared statements, which belong to that connection.
  // If the new attempt fails, the link stays unconnected.
  Close();
  MYSQL* h = mysql_init(nullptr);
  if (h == nullptr) throw EMariaDBError(0, "MariaDB: out of memory");
  mysql_optionsv(h, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  const bool tcp = address.Socket.empty() && !address.Host.empty();
  if (tcp) {
    unsigned protocol = MYSQL_PROTOCOL_TCP;
    mysql_optionsv(h, MYSQL_OPT_PROTOCOL, &protocol);
    if (!address.TlsCA.empty()) {
      // The server must prove itself with a certificate of that authority and its own host name.
      const my_bool verify = 1;
      mysql_optionsv(h, MYSQL_OPT_SSL_CA, address.TlsCA.c_str());
      mysql_optionsv(h, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &verify);
      mysql_optionsv(h, MYSQL_OPT_SSL_ENFORCE, &verify);
    }
  }
  if (mysql_real_connect(h, tcp ? address.Host.c_str() : nullptr, user.c_str(), password.c_str(),
                         database.empty() ? nullptr : database.c_str(), tcp ? address.Port : 0,
                         tcp ? nullptr : address.Socket.c_str(), 0) == nullptr) {
    // The exception copies the message before mysql_close frees the handle that holds it.
    EMariaDBError e(mysql_errno(h), std::string("MariaDB connect: ") + mysql_error(h));
    mysql_close(h);
    throw e;
  }
  FHandle = h;
}

void TMariaDBLink::Close() {
  // Statements are closed while their connection still exists; the handle goes last. Calling Close
  // again does nothing more.
  for (auto& [sql, stmt] : FPrepared) mysql_stmt_close(stmt);
  FPrepared.clear();
  if (FHandle != nullptr) mysql_close(FHandle);
  FHandle = nullptr;
  FLost = false;
}

TMariaDBResult TMariaDBLink::Query(std::string_view sql) {
  Require();
  if (mysql_real_query(FHandle, sql.data(), sql.size()) != 0) Fail("MariaDB query");
  TMariaDBResult result;
  MYSQL_RES* res = mysql_store_result(FHandle);
  if (res == nullptr) {
    // No result is normal for a statement such as an UPDATE, whose field count is 0. A nonzero
    // count means rows were due but could not be fetched.
    if (mysql_field_count(FHandle) != 0) Fail("MariaDB result");
    result.AffectedRows = mysql_affected_rows(FHandle);
    result.InsertId = mysql_insert_id(FHandle);
    return result;
  }
  result.Fields = FieldsOf(res);
  const size_t width = result.Fields.size();
  result.Rows.reserve(mysql_num_rows(res));
  while (MYSQL_ROW row = mysql_fetch_row(res)) {
    unsigned long* lengths = mysql_fetch_lengths(res);
    // Cells start out as no value, so a NULL stays distinct from an empty string. The explicit
    // lengths keep zero bytes inside a value.
    TMariaDBRow r(width);
    for (size_t i = 0; i < width; ++i)
      if (row[i] != nullptr) r[i].emplace(row[i], lengths[i]);
    result.Rows.push_back(std::move(r));
  }
  mysql_free_result(res);
  return result;
}

// Streams the result without buffering it. The connection is busy until this returns, so the
// callbacks must not run another statement on this link. onFields may be empty, onRow may not.
void TMariaDBLink::QueryEach(
    std::string_view sql, const std::function<void(const std::vector<TMariaDBField>&)>& onFields,
    const std::function<bool(const std::vector<std::optional<std::string_view>>&)>& onRow) {
  Require();
  if (mysql_real_query(FHandle, sql.data(), sql.size()) != 0) Fail("MariaDB query");
  MYSQL_RES* res = mysql_use_result(FHandle);
  if (res == nullptr) {
    if (mysql_field_count(FHandle) != 0) Fail("MariaDB result");
    if (onFields) onFields({});
    return;
  }
  struct TFree {
    MYSQL_RES* R;
    ~TFree() {
      // The rest of an abandoned unbuffered result is read and dropped here, so the connection stays
      // usable for the next statement.
      mysql_free_result(R);
    }
  } guard{res};
  const std::vector<TMariaDBField> fields = FieldsOf(res);
  if (onFields) onFields(fields);
  // The views point into the client's row buffer and hold only until the next fetch; onRow must
  // copy what it keeps.
  std::vector<std::optional<std::string_view>> cells(fields.size());
  while (MYSQL_ROW row = mysql_fetch_row(res)) {
    unsigned long* lengths = mysql_fetch_lengths(res);
    for (size_t i = 0; i < cells.size(); ++i)
      cells[i] = row[i] == nullptr ? std::nullopt
                                   : std::optional<std::string_view>(std::string_view(row[i], lengths[i]));
    if (!onRow(cells)) return;
  }
  // A null row means either the end or a failure part way; only the error number tells them apart.
  // Rows already given to onRow are not taken back.
  if (mysql_errno(FHandle) != 0) Fail("MariaDB fetch");
}

std::uint64_t TMariaDBLink::Execute(std::string_view sql) {
  TMariaDBResult r = Query(sql);
  return r.AffectedRows;
}

// Code and message are taken first, because closing the statement frees them. Dropping the cache
// entry makes the next call with this SQL prepare it afresh.
void TMariaDBLink::FailPrepared(const std::string& sql, MYSQL_STMT* stmt, const char* what) {
  const unsigned code = mysql_stmt_errno(stmt);
  const std::string message = std::string(what) + ": " + mysql_stmt_error(stmt);
  FPrepared.erase(sql);
  mysql_stmt_close(stmt);
  if (IsConnectionLoss(code)) FLost = true;
  throw EMariaDBError(code, message);
}

TMariaDBResult TMariaDBLink::ExecutePrepared(const std::string& sql,
                                             std::initializer_list<TMariaDBValue> values) {
  Require();
  MYSQL_STMT* stmt = nullptr;
  if (const auto it = FPrepared.find(sql); it != FPrepared.end()) {
    stmt = it->second;
  } else {
    stmt = mysql_stmt_init(FHandle);
    if (stmt == nullptr) throw EMariaDBError(0, "MariaDB prepare: out of memory");
    FPrepared.emplace(sql, stmt);
    if (mysql_stmt_prepare(stmt, sql.data(), sql.size()) != 0) FailPrepared(sql, stmt, "MariaDB prepare");
  }
  // Two placeholders and three values end here, before anything is executed.
  if (mysql_stmt_param_count(stmt) != values.size()) {
    FPrepared.erase(sql);
    mysql_stmt_close(stmt);
    throw EMariaDBError(0, "MariaDB prepared statement: " + std::to_string(values.size()) +
                               " values for its placeholders in " + sql);
  }
  // These arrays get their full size up front because the binds hold pointers into them. They live
  // for one call only, so a cached statement is bound again each time.
  std::vector<MYSQL_BIND> binds(values.size());
  std::vector<long long> numbers(values.size());
  std::vector<unsigned long> lengths(values.size());
  size_t i = 0;
  for (const TMariaDBValue& v : values) {
    MYSQL_BIND& b = binds[i];
    if (const auto* n = std::get_if<std::int64_t>(&v)) {
      numbers[i] = *n;
      b.buffer_type = MYSQL_TYPE_LONGLONG;
      b.buffer = &numbers[i];
    } else {
      const std::string_view text = std::get<std::string_view>(v);
      lengths[i] = static_cast<unsigned long>(text.size());
      b.buffer_type = MYSQL_TYPE_STRING;
      // Text is not copied: the caller's bytes must stay alive until the execute returns.
      b.buffer = const_cast<char*>(text.data());
      b.buffer_length = lengths[i];
      b.length = &lengths[i];
    }
    ++i;
  }
  if (!binds.empty() && mysql_stmt_bind_param(stmt, binds.data()) != 0)
    FailPrepared(sql, stmt, "MariaDB bind");
  if (mysql_stmt_execute(stmt) != 0) FailPrepared(sql, stmt, "MariaDB execute");
  TMariaDBResult result;
  result.AffectedRows = mysql_stmt_affected_rows(stmt);
  result.InsertId = mysql_stmt_insert_id(stmt);
  // A statement that does return rows (not what this is for) leaves none behind on the connection.
  if (mysql_stmt_field_count(stmt) != 0) {
    mysql_stmt_store_result(stmt);
    mysql_stmt_free_result(stmt);
  }
  return result;
}

std::uint64_t TMariaDBLink::LastInsertId() const {
  Require();
  return mysql_insert_id(FHandle);
}

std::string TMariaDBLink::Escape(std::string_view text) const {
  Require();
  // At worst every byte becomes two, plus a terminator: 3 bytes need 7. O'B comes back as 4 bytes,
  // without surrounding quotes.
  std::string out(text.size() * 2 + 1, '\0');
  const unsigned long n = mysql_real_escape_string(FHandle, out.data(), text.data(), text.size());
  out.resize(n);
  return out;
}

}  // namespace zp::standin
