#include <gtest/gtest.h>

#include "foundation/config/app_params.h"
#include "net/http/gateway_settings.h"

namespace zp::test {
namespace {

TEST(GatewaySettings, HostsAndTheRulesOfKeysAndLocalPeers) {
  struct {
    const char16_t* URL;
    const char16_t* Host;
    bool Loopback, Local, KeyMayGo;
  } rows[] = {
      {u"https://Gateway.Example:8443/vantorel/api", u"gateway.example", false, false, true},
      {u"http://gateway.example/lm", u"gateway.example", false, false, false},
      {u"http://user:pw@127.0.0.1:80/x", u"127.0.0.1", true, true, true},
      {u"http://127.9.8.7", u"127.9.8.7", true, true, true},
      {u"http://localhost./x", u"localhost", true, true, true},
      {u"http://a.localhost:9/", u"a.localhost", true, true, true},
      {u"http://[::1]:8080/", u"::1", true, true, true},
      {u"http://[::ffff:127.0.0.1]/", u"::ffff:127.0.0.1", true, true, true},
      {u"http://169.254.169.254/latest/meta-data", u"169.254.169.254", false, true, false},
      {u"http://[fe80::1]/", u"fe80::1", false, true, false},
      {u"http://0.0.0.0:5000/", u"0.0.0.0", false, true, false},
      {u"http://1270.0.0.1/", u"1270.0.0.1", false, false, false},
      {u"http://128.0.0.1/", u"128.0.0.1", false, false, false},
      {u"no-scheme", u"", false, false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(&row - rows);
    const UnicodeString host = URLHostOf(row.URL);
    EXPECT_EQ(host, row.Host);
    EXPECT_EQ(IsLoopbackHost(host), row.Loopback);
    EXPECT_EQ(IsLoopbackOrLinkLocalHost(host), row.Local);
    EXPECT_EQ(KeyMayTravelTo(row.URL), row.KeyMayGo);
  }
  APPut(u"stem_gateway_root", u"  https://gw.example/vantorel/api ");
  EXPECT_EQ(StemGatewayRoot(), u"https://gw.example/vantorel/api");
  APPut(u"stem_gateway_root", u"");
  EXPECT_EQ(StemGatewayRoot(), u"");
  EXPECT_EQ(StemGatewayKey(), u"");
}

}  // namespace
}  // namespace zp::test
