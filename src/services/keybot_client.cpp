#include "services/keybot_client.h"

namespace zp {

void TKeyBotClient::Init() {
  inherited::Init();
  ServiceName = Service;
}

void TKeyBotClient::DispatchCallback(TKVNXCallback* callback) {
  TKVNXPacket* request = callback->GetRequest();
  const Int64 id = request && request->GetDataCount() > 0 ? request->GetData(0).AsInt64() : -1;
  if (request) request->SeqSeek(3);
  if (id == 0) return;
  inherited::DispatchCallback(callback);
}

}  // namespace zp
