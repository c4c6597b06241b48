// Small helpers of the KVNX tests: bytes from hex text, a packet's wire bytes, a received packet from
// bytes, and the outcome of a call as "Class: message" with the two transport-error families told apart.
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/base/utf.h"
#include "foundation/objects/remote_exceptions.h"
#include "net/kvnx/kvnx_packet.h"
#include "net/kvnx/simple_connection.h"

namespace zp::test {

inline std::string Hex(std::string_view text) {
  std::string out;
  int nibbles = 0, v = 0;
  for (char c : text) {
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else
      continue;
    v = v * 16 + d;
    if (++nibbles == 2) {
      out.push_back(static_cast<char>(v));
      nibbles = 0;
      v = 0;
    }
  }
  return out;
}

inline std::string ToHex(std::string_view bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string s;
  for (char c : bytes) {
    if (!s.empty()) s.push_back(' ');
    s.push_back(digits[(static_cast<unsigned char>(c) >> 4) & 15]);
    s.push_back(digits[static_cast<unsigned char>(c) & 15]);
  }
  return s;
}

// The packet's plain bytes (header and elements) without changing its form.
inline std::string PlainBytes(TKVNXPacket& p) {
  TNetworkBuffer* b = p.GetDecryptedBuffer();
  return std::string(reinterpret_cast<const char*>(b->GetData()), static_cast<size_t>(p.GetUnpackedLength()));
}

inline std::string WireBytes(TKVNXPacket& p) {
  TNetworkBuffer* b = p.GetEncryptedBuffer();
  return std::string(reinterpret_cast<const char*>(b->GetData()), static_cast<size_t>(p.GetPackedLength()));
}

// A packet that received these bytes, as every reader makes it.
inline TOwned<TKVNXPacket> Received(std::string_view bytes) {
  TOwned<TKVNXPacket> p(New<TKVNXPacket>());
  auto* block = static_cast<Byte*>(std::malloc(bytes.size() + 1));
  std::memcpy(block, bytes.data(), bytes.size());
  p->AssignBuffer(block, static_cast<Int64>(bytes.size()));
  p->SetIsResponse(true);
  return p;
}

// A verbatim wire packet around an element area.
inline std::string VerbatimPacket(std::string_view elements, Byte type = 1) {
  const LongWord n = static_cast<LongWord>(18 + elements.size());
  std::string s(18, '\0');
  const LongWord marker = KVNX_PACKET_MARKER;
  std::memcpy(s.data(), &marker, 4);
  std::memcpy(s.data() + 4, &n, 4);
  std::memcpy(s.data() + 8, &n, 4);
  s[13] = static_cast<char>(type);
  return s + std::string(elements);
}

template <typename F>
std::string Outcome(F&& f) {
  try {
    f();
  } catch (const wyx::ETransportError& e) {
    return "wyx.ETransportError: " + StringToUTF8(e.Message());
  } catch (const conn::ETransportError& e) {
    return "conn.ETransportError: " + StringToUTF8(e.Message());
  } catch (const wyx::EServerError& e) {
    return "wyx.EServerError: " + StringToUTF8(e.Message());
  } catch (const Exception& e) {
    return StringToUTF8(e.ClassName()) + ": " + StringToUTF8(e.Message());
  }
  return "<no exception>";
}

}  // namespace zp::test
