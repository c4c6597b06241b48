#include "data/middleware/kvnx_sql_client.h"

#include "foundation/base/log.h"

namespace zp {

void TKVNXSQLConnectionClient::Init() {
  inherited::Init();
  ServiceName = Service;
}

void TKVNXSQLConnectionClient::DispatchCallback(TKVNXCallback* callback) {
  TKVNXPacket* request = callback->GetRequest();
  const Int64 id = request && request->GetDataCount() > 0 ? request->GetData(0).AsInt64() : -1;
  if (request) request->SeqSeek(3);
  if (id == 0) return;
  inherited::DispatchCallback(callback);
}

void LocalDebug(const UnicodeString& message, const UnicodeString& filter) {
  Log(message, filter);
}

UnicodeString RedactContext(const UnicodeString& context) {
  UnicodeString out;
  size_t i = 0;
  while (i < context.size()) {
    // Items are separated by ';' (a value may not contain one).
    size_t end = context.find(u';', i);
    if (end == UnicodeString::npos) end = context.size();
    UnicodeString item = context.substr(i, end - i);
    size_t k = 0;
    while (k < item.size() && item[k] == u' ') ++k;
    UnicodeString head = item.substr(k, 5);
    for (auto& c : head)
      if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (head == u"pass=") item = item.substr(0, k + 5) + u"***";
    out += item;
    if (end < context.size()) out += u';';
    i = end + 1;
  }
  return out;
}

}  // namespace zp
