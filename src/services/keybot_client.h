// TKeyBotClient: the client of the id service "KeyBot", which hands out the next value of a counter and
// sets a counter, each addressed by a 32-bit number or by a name. All four operations are functions with
// the call forms of kvnx_call_template.h.
#pragma once

#include "net/rpc/kvnx_call_template.h"

namespace zp {

#define ZP_KEYBOT_OPERATIONS(F, P)                                                    \
  F(GetNextID, 80, Int64, (LongInt counter), (counter))                               \
  F(GetNextID_str, 81, Int64, (const UnicodeString& name), (name))                    \
  F(SetNextID_str, 82, bool, (const UnicodeString& name, Int64 value), (name, value)) \
  F(SetNextID, 83, bool, (LongInt counter, Int64 value), (counter, value))

class TKeyBotClient : public TGeneratedKVNXClient {
  ZP_CLASS(TKeyBotClient, TGeneratedKVNXClient)
 public:
  static constexpr const char16_t* Service = u"KeyBot";
  void Init() override;
  // Callback 0 is accepted and ignored; the service defines no other callback.
  void DispatchCallback(TKVNXCallback* callback) override;

  ZP_KEYBOT_OPERATIONS(ZP_KVNX_TRANSPORT_FUNCTION, ZP_KVNX_TRANSPORT_PROCEDURE)
  ZP_KEYBOT_OPERATIONS(ZP_KVNX_DISPATCH_FUNCTION, ZP_KVNX_DISPATCH_PROCEDURE)
};

}  // namespace zp
