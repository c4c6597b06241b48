/*
 * Holds the client's parts that need no template: its service name, the callback filter, and the
 * connection checks the asynchronous calls make before they send.
 */
#include "services/file_service_client.h"

namespace zp {

void fileservice::LocalDebug(const UnicodeString& text, const UnicodeString& filter) {
  Log(text, filter);
}

void TFileServiceClient::Init() {
  inherited::Init();
  ServiceName = Service;
}

void TFileServiceClient::DispatchCallback(TKVNXCallback* callback) {
  TKVNXPacket* request = callback->GetRequest();
  // A callback without a request or without data gets id -1, so it takes the inherited path like
  // any other nonzero id.
  const Int64 id = request && request->GetDataCount() > 0 ? request->GetData(0).AsInt64() : -1;
  if (request) request->SeqSeek(3);
  if (id == 0) return;
  inherited::DispatchCallback(callback);
}

void TFileServiceClient::FsAsyncConnect(LongInt id) {
  const bool connected = Connect();
  if (id == FileServiceOpenFileId && !connected) {
    Broken();
    throw wyx::ETransportError(u"OpenFile_Async: failed to connect to " + Host + u":" + EndPoint);
  }
}

void TFileServiceClient::CheckStreamingLink() {
  TKVNXSenderReceiver* sr = GetSenderReceiver();
  if (!sr || !sr->GetConnection() || !GetConnection()) {
    Broken();
    throw wyx::ETransportError(u"OpenFile_Async_2024: streaming connection not established");
  }
}

}  // namespace zp
