// Every unit of the server layer, registered with the start-up orderer in order: the socket classes'
// servers (better_tcp_server.h), the TCP server (tcp_server.h) and the socket threader's three
// (socket_threader.h).
#pragma once

namespace zp {

void RegisterUnits_Server();

}  // namespace zp
