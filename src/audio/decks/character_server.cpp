#include "audio/decks/character_server.h"

#include <cstdlib>

#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "net/server/tcp_server.h"

namespace zp {

Word TCharacterServer::PortFromText(const char* text) {
  if (text == nullptr) return DefaultPort;
  Int64 port = 0;
  if (!TryStrToInt64(Trim(UTF8ToString(text)), port) || port < 1 || port > 65535) return DefaultPort;
  return static_cast<Word>(port);
}

Word TCharacterServer::CharacterPort() {
  return PortFromText(std::getenv(PortVariable));
}

TCharacterServer::TCharacterServer(TCharacterSink sink) : FSink(std::move(sink)) {}

TCharacterServer::~TCharacterServer() {
  Stop();
}

bool TCharacterServer::Start(Word port, UnicodeStringView bindHost) {
  Stop();
  TOwned<TTcpServer> server(New<TTcpServer>());
  server->SetAcceptProc([this](TClientConnection* c) { CharacterServerOnAccept(c); });
  try {
    server->Start(port, Backlog, bindHost);
  } catch (const Exception& e) {
    // Its peers reach it on the port of ZELTO_CHARACTER_PORT only, so no other port is taken: the log
    // says how to choose one (a second player on this computer needs its own).
    Log(u"DECK: character server not started: " + e.Message() + u"; set " + UTF8ToString(PortVariable) +
        u" to another port for this player and its marking programs");
    server->Stop();
    return false;
  }
  FServer = server.release();
  return true;
}

void TCharacterServer::Stop() {
  if (FServer == nullptr) return;
  TOwned<TTcpServer> server(FServer);
  FServer = nullptr;
  server->Stop();
}

Word TCharacterServer::GetListenPort() const {
  return FServer != nullptr ? FServer->GetListenPort() : 0;
}

void TCharacterServer::CharacterServerOnAccept(TClientConnection* connection) {
  // Nothing is ever sent back, so the connection is closed at once rather than left to linger.
  struct TCloseNow {
    TClientConnection* C;
    ~TCloseNow() { C->Disconnect(); }
  } closeNow{connection};
  if (!connection->WaitForData(FirstByteWaitMs + PickupAllowanceMs.load())) return;
  while (connection->HasPendingData()) {
    Byte code = 0;
    if (connection->ReceiveBuf(&code, 1) < 1) return;
    if (FSink) FSink(code);
  }
}

}  // namespace zp
