/*
 * Pins the results of the address helpers: broadcast addresses computed from dotted IPv4 text, the
 * exceptions raised for malformed input, and the fixed loopback and broadcast lists with the host
 * ID built on them.
 */
#include "net/server/address_helpers.h"

#include <gtest/gtest.h>

#include "support/test_env.h"

namespace zp {
namespace {

TEST(AddressHelpers, BroadcastAddressTable) {
  const struct {
    const char16_t* addr;
    const char16_t* mask;
    const char16_t* broadcast;
  } cases[] = {
      {u"192.168.1.10", u"255.255.255.0", u"192.168.1.255"}, {u"10.0.0.7", u"255.0.0.0", u"10.255.255.255"},
      {u"172.16.5.4", u"255.255.240.0", u"172.16.15.255"},   {u"1.2.3.4", u"255.255.255.255", u"1.2.3.4"},
      {u"1.2.3.4", u"0.0.0.0", u"255.255.255.255"},
  };
  for (const auto& c : cases) EXPECT_EQ(ip_to_broadcast_v4(c.addr, c.mask), c.broadcast);
}

// A wrong number of parts raises ECritical naming the offending text. With four parts, one that is
// not a number or exceeds 255 raises EConvertError.
TEST(AddressHelpers, BroadcastRefusals) {
  EXPECT_EQ(test::MessageOf([] { ip_to_broadcast_v4(u"10.0.7", u"255.0.0.0"); }),
            u"ECritical: 10.0.7 is not an ipv4 address");
  EXPECT_EQ(test::MessageOf([] { ip_to_broadcast_v4(u"10.0.0.7", u"255.0.0"); }),
            u"ECritical: 255.0.0 is not an ipv4 subnet");
  EXPECT_EQ(test::MessageOf([] { ip_to_broadcast_v4(u"1.2.3.4.5", u"255.0.0.0"); }),
            u"ECritical: 1.2.3.4.5 is not an ipv4 address");
  EXPECT_TRUE(
      test::MessageOf([] { ip_to_broadcast_v4(u"10.x.0.7", u"255.0.0.0"); }).starts_with(u"EConvertError"));
  EXPECT_TRUE(
      test::MessageOf([] { ip_to_broadcast_v4(u"10.256.0.7", u"255.0.0.0"); }).starts_with(u"EConvertError"));
}

TEST(AddressHelpers, FixedListsAndHostId) {
  EXPECT_EQ(GetInterfaceIPs()->GetHolding()->GetText(), u"127.0.0.1\n");
  EXPECT_EQ(GetBroadcastIPs()->GetHolding()->GetStrings(0), u"255.255.255.255");
  EXPECT_EQ(GetBroadcastIPs()->GetHolding()->GetCount(), 1);
  // The ID is a name, the loopback address and the number passed in, joined as
  // name@address/number.
  EXPECT_EQ(GetHostID(0), u"zelto_net_server_tests@127.0.0.1/0");
  EXPECT_TRUE(GetHostID(420).ends_with(u"@127.0.0.1/420"));
  EXPECT_TRUE(test::MessageOf([] { GetNICInfo(); }).starts_with(u"ENotImplemented"));
}

}  // namespace
}  // namespace zp
