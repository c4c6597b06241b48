// TKVNXSQLConnectionClient: the client of the SQL middleware service "KVNXSQLConnection". Every query,
// write, transaction bracket and id request of the data layer leaves the process through it. Each
// operation has the call forms of kvnx_call_template.h; procedures are one-way in both transports.
//
// A returned row set or stream belongs to the caller. In streaming mode a row set comes back as soon as
// its header is in and its rows arrive in the background; the next call on the client waits for them.
#pragma once

#include "net/rpc/kvnx_call_template.h"

namespace zp {

// The operation table: name, function id, result, parameters, arguments. Id 0x1119 has no operation.
#define ZP_KVNXSQL_OPERATIONS(F, P)                                                                      \
  F(Test, 0x1110, LongInt, (), ())                                                                       \
  F(WriteQuery, 0x1111, bool, (const UnicodeString& query), (query))                                     \
  F(ReadyToWriteBehind, 0x1112, bool, (), ())                                                            \
  P(WriteBehind, 0x1113, (const UnicodeString& query), (query))                                          \
  F(ReadQuery, 0x1114, TSERowSet*, (const UnicodeString& query), (query))                                \
  F(BackProc, 0x1115, TStream*,                                                                          \
    (const UnicodeString& s1, const UnicodeString& s2, const UnicodeString& s3, const UnicodeString& s4, \
     const UnicodeString& s5),                                                                           \
    (s1, s2, s3, s4, s5))                                                                                \
  P(BeginTransaction, 0x1116, (), ())                                                                    \
  F(Commit, 0x1117, bool, (), ())                                                                        \
  F(Rollback, 0x1118, bool, (), ())                                                                      \
  P(BeginTransactionOn, 0x111A, (LongInt channel), (channel))                                            \
  P(CommitOn, 0x111B, (LongInt channel), (channel))                                                      \
  P(RollbackOn, 0x111C, (LongInt channel), (channel))                                                    \
  F(ReadOn, 0x111D, TSERowSet*, (LongInt channel, const UnicodeString& query), (channel, query))         \
  F(WriteOn, 0x111E, bool, (LongInt channel, const UnicodeString& query), (channel, query))              \
  P(WriteBehindOn, 0x111F, (LongInt channel, const UnicodeString& query), (channel, query))              \
  F(GetNextID, 0x1120, Int64, (const UnicodeString& name), (name))                                       \
  P(SetNextID, 0x1121, (const UnicodeString& name, Int64 value), (name, value))                          \
  F(GetNextIDEx, 0x1122, Int64,                                                                          \
    (const UnicodeString& name, const UnicodeString& s2, const UnicodeString& s3, Int64 count),          \
    (name, s2, s3, count))

class TKVNXSQLConnectionClient : public TGeneratedKVNXClient {
  ZP_CLASS(TKVNXSQLConnectionClient, TGeneratedKVNXClient)
 public:
  static constexpr const char16_t* Service = u"KVNXSQLConnection";
  void Init() override;
  // Callback 0 is accepted and ignored; the service defines no other callback.
  void DispatchCallback(TKVNXCallback* callback) override;

  ZP_KVNXSQL_OPERATIONS(ZP_KVNX_TRANSPORT_FUNCTION, ZP_KVNX_TRANSPORT_PROCEDURE)
  ZP_KVNXSQL_OPERATIONS(ZP_KVNX_DISPATCH_FUNCTION, ZP_KVNX_DISPATCH_PROCEDURE)
};

// Writes message through Log with no sender and the filter word.
void LocalDebug(const UnicodeString& message, const UnicodeString& filter);

// The context string with the value of every "pass=" item (any letter case) replaced by "***", for
// log lines and status texts.
UnicodeString RedactContext(const UnicodeString& context);

}  // namespace zp
