// Shared pieces of the packet-helper tests: a writer and a reader sender/receiver joined through memory
// connections, and the element runs of packets as the layout writes them.
#pragma once

#include <string>
#include <vector>

#include "net/kvnx/kvnx_test_util.h"
#include "net/kvnx/memory_connection.h"
#include "net/rpc/packet_helpers.h"
#include "support/kvnx_script_peer.h"

namespace zp::test {

// Packets written by Writer reach Reader when Flush hands them over; the reader really waits for bytes.
struct TStreamPair {
  TMemoryConnection* Out = New<TMemoryConnection>();
  TMemoryConnection* In = New<TMemoryConnection>();
  ISenderReceiverHolder Writer =
      MakeHolder<TKVNXSenderReceiver>(New<TKVNXSenderReceiver>(MakeHolder<TSimpleAbstractConnection>(Out)));
  ISenderReceiverHolder Reader =
      MakeHolder<TKVNXSenderReceiver>(New<TKVNXSenderReceiver>(MakeHolder<TSimpleAbstractConnection>(In)));
  TStreamPair() { In->VirtualTime = false; }
  // Sends the writer's open packet; returns every byte sent since the last call, without handing it on.
  std::string Sent() {
    Writer->o()->SendOutPacket();
    return Out->TakeSent();
  }
  std::string Flush() {
    std::string bytes = Sent();
    In->Feed(bytes);
    return bytes;
  }
};

inline std::vector<std::string> SplitWire(const std::string& wire) {
  std::vector<std::string> packets;
  for (size_t at = 0; at + 18 <= wire.size();) {
    LongWord n = 0;
    std::memcpy(&n, wire.data() + at + 4, 4);
    packets.push_back(wire.substr(at, n));
    at += n;
  }
  return packets;
}

// The plain element bytes of every packet in the wire run, joined.
inline std::string ElementRun(const std::string& wire) {
  std::string run;
  for (const auto& p : SplitWire(wire)) {
    TOwned<TKVNXPacket> packet = Received(p);
    run += PlainBytes(*packet).substr(18);
  }
  return run;
}

// A packet's plain element bytes.
inline std::string ElementRun(TKVNXPacket& p) {
  return PlainBytes(p).substr(18);
}

// A received packet holding these elements, read from its first element on.
inline TOwned<TKVNXPacket> PacketOf(const std::string& elements) {
  return Received(kvnxwire::Packet(elements));
}

}  // namespace zp::test
