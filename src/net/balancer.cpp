#include "net/balancer.h"

#include <algorithm>
#include <atomic>
#include <chrono>

#include "foundation/objects/orderly_init.h"
#include "foundation/strings/date_conversions.h"

namespace zp {

namespace {

std::atomic<TBalancer*> GBalancer{nullptr};

TDateTime LocalNow() {
  const double unixSeconds =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  return GMTToLocalTime(unixSeconds / 86400.0 + 25569.0);
}

}  // namespace

NativeInt TBalancer::FindNoLock(const UnicodeString& token) const {
  for (size_t i = 0; i < Recommendations.size(); ++i)
    if (Recommendations[i].Token == token) return static_cast<NativeInt>(i);
  return -1;
}

bool TBalancer::GetMatchingToken(const UnicodeString& token, bool add, TBalanceRecommendation& rec) {
  if (!add) {
    LockRead();
    const NativeInt i = FindNoLock(token);
    if (i >= 0) rec = Recommendations[static_cast<size_t>(i)];
    UnlockRead();
    return i >= 0;
  }
  LockWrite();
  NativeInt i = FindNoLock(token);
  if (i < 0) {
    Recommendations.push_back({token, static_cast<TDateTime>(Recommendations.size())});
    i = static_cast<NativeInt>(Recommendations.size()) - 1;
  }
  rec = Recommendations[static_cast<size_t>(i)];
  UnlockWrite();
  return true;
}

std::vector<TBalanceRecommendation> TBalancer::GetMatchingTokens(const std::vector<UnicodeString>& tokens) {
  std::vector<TBalanceRecommendation> out;
  out.reserve(tokens.size());
  for (const UnicodeString& t : tokens) {
    TBalanceRecommendation r;
    if (!GetMatchingToken(t, false, r)) GetMatchingToken(t, true, r);
    out.push_back(r);
  }
  return out;
}

std::vector<TBalanceRecommendation> TBalancer::GetBalancePriority(const std::vector<UnicodeString>& tokens) {
  std::vector<TBalanceRecommendation> out = GetMatchingTokens(tokens);
  std::sort(out.begin(), out.end(), [](const TBalanceRecommendation& a, const TBalanceRecommendation& b) {
    return a.LastFailure < b.LastFailure;
  });
  return out;
}

std::vector<TBalanceRecommendation> TBalancer::GetBalancePriority(
    const std::vector<TBalanceRecommendation>& recs) {
  std::vector<UnicodeString> tokens;
  tokens.reserve(recs.size());
  for (const auto& r : recs) tokens.push_back(r.Token);
  return GetBalancePriority(tokens);
}

void TBalancer::RecordFailure(const UnicodeString& token) {
  const TDateTime now = Clock ? Clock() : LocalNow();
  LockWrite();
  NativeInt i = FindNoLock(token);
  if (i < 0) {
    Recommendations.push_back({token, now});
  } else {
    Recommendations[static_cast<size_t>(i)].LastFailure = now;
  }
  UnlockWrite();
}

TBalancer* G_Balancer() {
  return GBalancer.load();
}

namespace {
void BalancerStart() {
  GBalancer = New<TBalancer>();
}
void BalancerStop() {
  TBalancer* b = GBalancer.exchange(nullptr);
  FreeObject(b);
}
}  // namespace

void RegisterUnit_Balancer() {
  Init().RegisterProcs(u"Balancer", &BalancerStart, &BalancerStop, u"");
}

}  // namespace zp
