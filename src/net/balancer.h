// The balancer: in which order to try the endpoints of a service. It remembers, per endpoint text
// (token, compared exactly), the time of its latest failure; endpoints that never failed rank first in
// the order they were first seen, failed ones after them, the oldest failure first.
#pragma once

#include <functional>
#include <vector>

#include "foundation/objects/lock_queue.h"

namespace zp {

struct TBalanceRecommendation {
  UnicodeString Token;
  // Latest failure time; for a token that never failed, the number of tokens known when it was first
  // seen (0.0, 1.0, ...), which lies before any real date.
  TDateTime LastFailure = 0;
};

class TBalancer : public TLockQueuedObject {
  ZP_CLASS(TBalancer, TLockQueuedObject)
 public:
  bool GetMatchingToken(const UnicodeString& token, bool add, TBalanceRecommendation& rec);
  std::vector<TBalanceRecommendation> GetMatchingTokens(const std::vector<UnicodeString>& tokens);
  std::vector<TBalanceRecommendation> GetBalancePriority(const std::vector<UnicodeString>& tokens);
  std::vector<TBalanceRecommendation> GetBalancePriority(const std::vector<TBalanceRecommendation>& recs);
  void RecordFailure(const UnicodeString& token);

  // The current local date and time (a test may set another clock).
  std::function<TDateTime()> Clock;

 private:
  NativeInt FindNoLock(const UnicodeString& token) const;
  std::vector<TBalanceRecommendation> Recommendations;
};

// The process-wide balancer, from the unit's start to its stop.
TBalancer* G_Balancer();
void RegisterUnit_Balancer();

}  // namespace zp
