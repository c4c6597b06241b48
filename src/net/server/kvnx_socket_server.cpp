/*
 * Runs a TTcpServer that gives each accepted connection a processor of the stored class. Create
 * keeps the settings and calls Listen, which makes the server on first use; the server then calls
 * tcpAccept, which builds the processor, joins it to the connection and stays in ProcessMultiple
 * until serving ends.
 */
#include "net/server/kvnx_socket_server.h"

#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "net/server/private_server_socket.h"

namespace zp {

void TKVNXSocketServerBase::Detach() {
  if (Detached) return;
  StopListening();
  if (FServer) FServer->Free();
  FServer = nullptr;
  inherited::Detach();
}

bool TKVNXSocketServerBase::Create(Word port, const TClass& processorClass, UnicodeStringView bindHost) {
  FClass = &processorClass;
  FBindHost = UnicodeString(bindHost);
  FPort = port;
  return Listen();
}

bool TKVNXSocketServerBase::Listen() {
  if (FListening) return true;
  if (!FServer) {
    FServer = New<TTcpServer>();
    FServer->SetAcceptProc([this](TClientConnection* c) { tcpAccept(c); });
  }
  try {
    FServer->Start(FPort, Backlog, FBindHost);
  } catch (const std::exception& e) {
    // Start makes its driver threads and command processor before it binds, so after a failed bind
    // Stop has to take them down again.
    FServer->Stop();
    Log(this, u"KVNX server for " + (FClass ? FClass->ClassName() : UnicodeString(u"?")) +
                  u" could not listen on port " + IntToStr(FPort) + u"; going on without it: " +
                  UTF8ToString(e.what()));
    return false;
  }
  FPort = FServer->GetListenPort();
  FListening = true;
  return true;
}

void TKVNXSocketServerBase::StopListening() {
  if (!FListening) return;
  FListening = false;
  if (FServer) FServer->Stop();
}

void TKVNXSocketServerBase::tcpAccept(TClientConnection* connection) {
  TObject* o = FClass ? FClass->Create() : nullptr;
  auto* p = dynamic_cast<TKVNXProcessor*>(o);
  if (!p) {
    if (o) delete o;
    throw ECritical(u"The KVNX server's processor class cannot be made");
  }
  TOwned<TKVNXProcessor> processor(p);
  processor->Limits = Limits;
  auto* adapter = New<TSimpleTCPXPrivateServerSocket>();
  adapter->SetClientConnection(connection);
  // From here on the holder owns the adapter.
  processor->SetSocketH(MakeHolder<TSimpleAbstractConnection>(adapter));
  if (OnNewProcessor) OnNewProcessor(processor.get());
  ++FServing;
  // Declared after processor, so it is destroyed first: the count drops before the processor is
  // freed, and also when ProcessMultiple raises.
  struct TCountDown {
    std::atomic<Int64>& N;
    ~TCountDown() { --N; }
  } countDown{FServing};
  processor->ProcessMultiple();
}

}  // namespace zp
