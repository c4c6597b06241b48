// KVNX packets written byte by byte from the wire layout (18-byte little-endian header, typed elements),
// independent of the packet class, a parser of verbatim answers, and a blocking loopback client that
// speaks them to a real server.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/base/types.h"
#include "net/kvnx/kvnx_packet.h"
#include "net/raw_socket.h"

namespace zp::test::wire {

inline std::string LE(UInt64 v, int bytes) {
  std::string s;
  for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return s;
}
inline UInt64 ReadLE(const std::string& s, size_t at, int bytes) {
  UInt64 v = 0;
  for (int i = bytes - 1; i >= 0; --i)
    v = (v << 8) | static_cast<unsigned char>(s.at(at + static_cast<size_t>(i)));
  return v;
}

// Element kinds.
enum : Byte {
  kShort = 1,
  kLong = 2,
  kString = 3,
  kBytes = 4,
  kLongLong = 9,
  kBool = 10,
  kNull = 11,
  kBegin = 14,
  kEnd = 15,
  kError = 16
};

inline std::string Short(Int64 v) {
  return "\x01" + LE(static_cast<UInt64>(v), 2);
}
inline std::string Long(Int64 v) {
  return "\x02" + LE(static_cast<UInt64>(v), 4);
}
inline std::string LongLong(Int64 v) {
  return "\x09" + LE(static_cast<UInt64>(v), 8);
}
inline std::string Bool(bool b) {
  return std::string("\x0A") + (b ? '\x01' : '\x00');
}
inline std::string Begin() {
  return "\x0E";
}
inline std::string End() {
  return "\x0F";
}
inline std::string StrPayload(const std::u16string& s) {
  std::string out = LE(s.size(), 8);
  for (char16_t c : s) out += LE(c, 2);
  return out;
}
inline std::string Str(const std::u16string& s) {
  return "\x03" + StrPayload(s);
}

inline std::string ByteArray(const std::string& b) {
  return "\x04" + LE(b.size(), 8) + b;
}

// A verbatim packet: marker A8 92 9B 11, packed = unpacked = whole length, encryption 0, type, CRC 0.
inline std::string Packet(const std::string& elements, Byte type = 1) {
  const UInt64 n = 18 + elements.size();
  return std::string("\xA8\x92\x9B\x11", 4) + LE(n, 4) + LE(n, 4) + std::string(1, '\0') +
         std::string(1, static_cast<char>(type)) + LE(0, 4) + elements;
}
// A legacy request: function number, session 0, service name, arguments.
inline std::string Request(const std::string& function, const std::u16string& service,
                           const std::string& args = "") {
  return Packet(function + Short(0) + Str(service) + args);
}
// A streaming call in one packet of type 0x48.
inline std::string Call(Int64 function, const std::string& args = "") {
  return Packet(Begin() + LongLong(function) + args + End(), 0x48);
}

struct TElement {
  Byte Type = 0;
  Int64 Int = 0;
  std::u16string Text;
  std::u16string Text2;
};

struct TAnswer {
  Byte Encryption = 0;
  Byte PacketType = 0;
  std::vector<TElement> Elements;
};

inline std::u16string ReadStr(const std::string& p, size_t& at) {
  const UInt64 n = ReadLE(p, at, 8);
  at += 8;
  std::u16string s;
  for (UInt64 i = 0; i < n; ++i, at += 2) s.push_back(static_cast<char16_t>(ReadLE(p, at, 2)));
  return s;
}

// The plain form of a compressed packet, through the packet class (the verbatim form is parsed as it
// stands).
inline std::string Plain(const std::string& wirePacket) {
  TOwned<TKVNXPacket> k(New<TKVNXPacket>());
  auto* block = static_cast<Byte*>(std::malloc(wirePacket.size()));
  std::memcpy(block, wirePacket.data(), wirePacket.size());
  k->AssignBuffer(block, static_cast<Int64>(wirePacket.size()));
  TNetworkBuffer* b = k->GetDecryptedBuffer();
  return std::string(reinterpret_cast<const char*>(b->GetData()),
                     static_cast<size_t>(k->GetUnpackedLength()));
}

// The elements of a packet.
inline TAnswer Parse(const std::string& wire) {
  TAnswer a;
  EXPECT_GE(wire.size(), 18u);
  EXPECT_EQ(ReadLE(wire, 0, 4), 0x119B92A8u);
  a.Encryption = static_cast<Byte>(wire[12]);
  a.PacketType = static_cast<Byte>(wire[13]);
  const std::string p = a.Encryption == 0 ? wire : Plain(wire);
  size_t at = 18;
  while (at < p.size()) {
    TElement e;
    e.Type = static_cast<Byte>(p[at++]);
    switch (e.Type) {
      case kShort:
        e.Int = static_cast<int16_t>(ReadLE(p, at, 2));
        at += 2;
        break;
      case kLong:
        e.Int = static_cast<int32_t>(ReadLE(p, at, 4));
        at += 4;
        break;
      case kLongLong:
        e.Int = static_cast<Int64>(ReadLE(p, at, 8));
        at += 8;
        break;
      case kBool:
        e.Int = p[at++] != 0;
        break;
      case kString:
        e.Text = ReadStr(p, at);
        break;
      case kError:
        e.Text = ReadStr(p, at);
        e.Text2 = ReadStr(p, at);
        break;
      case kNull:
      case kBegin:
      case kEnd:
        break;
      default:
        ADD_FAILURE() << "unexpected element type " << int(e.Type);
        return a;
    }
    a.Elements.push_back(e);
  }
  return a;
}

// A blocking loopback client of a KVNX server.
class TWireClient {
 public:
  explicit TWireClient(Word port) {
    FSocket = TRawSocket::CreateSocket(IPv4, TCP, 0);
    Connected = FSocket.Connect(u"127.0.0.1", port);
  }
  ~TWireClient() { FSocket.Close(); }
  bool Send(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      const NativeInt r = FSocket.SendBuf(bytes.data() + done, static_cast<NativeInt>(bytes.size() - done));
      if (r <= 0) return false;
      done += static_cast<size_t>(r);
    }
    return true;
  }
  // Exactly n bytes; false on end of stream or when nothing came within the limit.
  bool ReadExactly(std::string& out, size_t n, LongWord limitMs = 60000) {
    out.resize(n);
    size_t got = 0;
    while (got < n) {
      if (!FSocket.WaitReadable(limitMs)) return false;
      const NativeInt r = FSocket.ReceiveBuf(out.data() + got, static_cast<NativeInt>(n - got));
      if (r <= 0) return false;
      got += static_cast<size_t>(r);
    }
    return true;
  }
  // One whole packet as it came off the wire.
  bool ReadPacket(std::string& packet) {
    std::string header;
    if (!ReadExactly(header, 18)) return false;
    const UInt64 n = ReadLE(header, 4, 4);
    std::string body;
    if (n < 18 || !ReadExactly(body, static_cast<size_t>(n - 18))) return false;
    packet = header + body;
    return true;
  }
  TAnswer Answer() {
    std::string p;
    EXPECT_TRUE(ReadPacket(p)) << "no answer";
    return p.empty() ? TAnswer{} : Parse(p);
  }
  // True once the server has closed the connection (every byte it sent before is read past).
  bool WaitClosed() {
    char c[4096];
    for (;;) {
      if (!FSocket.WaitReadable(60000)) return false;
      const NativeInt r = FSocket.ReceiveBuf(c, sizeof c);
      if (r <= 0) return true;
    }
  }
  TRawSocket& Socket() { return FSocket; }
  bool Connected = false;

 private:
  TRawSocket FSocket;
};

// The fixed answer fields and what follows them, for EXPECT_EQ on whole answers.
struct TLegacy {
  bool Result = false;
  Int64 Code = -1;
  std::u16string Message;
  std::vector<TElement> Results;
};
inline TLegacy Legacy(const TAnswer& a) {
  TLegacy l;
  if (a.Elements.size() < 5) {
    ADD_FAILURE() << "an answer has at least five elements, got " << a.Elements.size();
    return l;
  }
  EXPECT_EQ(a.Elements[0].Type, kShort);
  EXPECT_EQ(a.Elements[1].Type, kLong);
  EXPECT_EQ(a.Elements[2].Type, kBool);
  EXPECT_EQ(a.Elements[3].Type, kShort);
  EXPECT_EQ(a.Elements[4].Type, kString);
  l.Result = a.Elements[2].Int != 0;
  l.Code = a.Elements[3].Int;
  l.Message = a.Elements[4].Text;
  l.Results.assign(a.Elements.begin() + 5, a.Elements.end());
  return l;
}

}  // namespace zp::test::wire
