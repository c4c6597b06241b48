#include "net/balancer.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/base/utf.h"

namespace zp {
namespace {

std::vector<UnicodeString> Tokens(const std::vector<TBalanceRecommendation>& recs) {
  std::vector<UnicodeString> t;
  for (const auto& r : recs) t.push_back(r.Token);
  return t;
}

// Each step records failures (at increasing clock times) and then ranks a token list.
struct Step {
  std::vector<UnicodeString> Failures;
  std::vector<UnicodeString> Rank;
  std::vector<UnicodeString> Want;
};

TEST(Balancer, RankingTable) {
  TOwned<TBalancer> b(New<TBalancer>());
  TDateTime now = 46000.0;
  b->Clock = [&] { return now += 1.0 / 86400; };
  const Step steps[] = {
      {{}, {}, {}},
      {{}, {u"a", u"b"}, {u"a", u"b"}},
      {{u"a"}, {u"a", u"b"}, {u"b", u"a"}},
      {{u"b"}, {u"b", u"a"}, {u"a", u"b"}},  // a failed before b
      {{}, {u"Host", u"host", u"c"}, {u"Host", u"host", u"c"}},
      {{}, {u"c", u"c"}, {u"c", u"c"}},
      {{u"new"}, {u"new", u"c"}, {u"c", u"new"}},  // a failure of an unseen token adds it
  };
  for (const Step& s : steps) {
    for (const auto& f : s.Failures) b->RecordFailure(f);
    EXPECT_EQ(Tokens(b->GetBalancePriority(s.Rank)), s.Want);
  }
  TBalanceRecommendation r;
  EXPECT_TRUE(b->GetMatchingToken(u"Host", false, r));
  EXPECT_EQ(r.LastFailure, 2.0);  // never failed: the count of tokens known when first seen
  EXPECT_TRUE(b->GetMatchingToken(u"host", false, r));
  EXPECT_EQ(r.LastFailure, 3.0);
  EXPECT_FALSE(b->GetMatchingToken(u"unknown", false, r));
  // Incoming values are ignored in favour of the balancer's own.
  EXPECT_EQ(Tokens(b->GetBalancePriority(std::vector<TBalanceRecommendation>{{u"a", 0.0}, {u"c", 99999.0}})),
            (std::vector<UnicodeString>{u"c", u"a"}));
}

TEST(Balancer, GlobalInstanceRanksWithTheRealClock) {
  TBalancer* g = G_Balancer();
  ASSERT_NE(g, nullptr);
  g->RecordFailure(u"x-failed");
  EXPECT_EQ(Tokens(g->GetBalancePriority(std::vector<UnicodeString>{u"x-failed", u"x-ok"})),
            (std::vector<UnicodeString>{u"x-ok", u"x-failed"}));
  TBalanceRecommendation r;
  ASSERT_TRUE(g->GetMatchingToken(u"x-failed", false, r));
  EXPECT_GT(r.LastFailure, 40000.0);  // a real date
}

}  // namespace
}  // namespace zp
