// The turn order: simulated turns with tips, penalties and group policies, stage-time estimates, the
// manual order, group links and the name operations of groups.
#include <algorithm>

#include "foundation/base/sysutils.h"
#include "show/rotation/rotation.h"

namespace zp {

namespace {

// Turns minutes into TDateTime days: a wait of 36 minutes is 36 / 1440 = 0.025.
constexpr double MinutesPerDay = 1440.0;

// One slot times n, the product taken in single precision as the rotation always has.
TDateTime Slots(NativeInt n) {
  return static_cast<double>(static_cast<float>(n) * RotationSlotSingle);
}

}  // namespace

// Takes no lock, so the caller must hold it. The result 0 means nobody, but a performer whose
// PerfID is still 0 gives the same answer; the sorts therefore also compare OnStage itself.
Int64 TzpRotation::OnStageID() const {
  if (FPerformers.empty()) return 0;
  if (FPerformers[0].OnStage) return FPerformers[0].PerfID;
  for (const auto& p : FPerformers)
    for (const auto& s : p.Songs)
      if (s.Performing) return p.PerfID;
  return 0;
}

// Works in stages: OrderByTurns simulates the turns, each place is given a stage time, bans push
// performers back, and the list is sorted again by those times. A manual order, if on, is laid
// over the result. Pointers and indexes into FPerformers taken before the call no longer hold
// after it.
void TzpRotation::SortPerformers() {
  auto l = LockI();
  const Int64 onStageID = OnStageID();
  OrderByTurns(onStageID);

  const TDateTime now = Now();
  NativeInt delayedBefore = 0;
  for (size_t i = 0; i < FPerformers.size(); ++i) {
    TPerformer& p = FPerformers[i];
    // A delayed performer uses up no slot. With A, B, C where B is banned for hours, A is due now,
    // B when the ban ends, and C at index 2 - 1 = 1, one slot from now instead of two.
    const TDateTime projected =
        now + Slots(std::max<NativeInt>(0, static_cast<NativeInt>(i) - delayedBefore));
    // A ban that ends before the performer's turn would come anyway changes nothing.
    if (p.BannedUntil > projected) {
      p.EstStageTime = p.BannedUntil;
      p.Delayed = true;
      ++delayedBefore;
    } else {
      p.EstStageTime = projected;
      p.Delayed = false;
    }
  }

  std::sort(FPerformers.begin(), FPerformers.end(), [&](const TPerformer& a, const TPerformer& b) {
    if (onStageID != 0 && (a.PerfID == onStageID) != (b.PerfID == onStageID)) return a.PerfID == onStageID;
    if (a.OnStage != b.OnStage) return a.OnStage;
    const bool ka = KeptLast(a), kb = KeptLast(b);
    if (ka != kb) return kb;
    if (a.EstStageTime != b.EstStageTime) return a.EstStageTime < b.EstStageTime;
    // std::sort is not stable, so equal times are settled by id to give the same order each time.
    return a.PerfID < b.PerfID;
  });

  if (onStageID != 0 && !FPerformers.empty() && FPerformers[0].PerfID != onStageID) {
    NativeInt i = IndexOfPerfID(onStageID);
    // Lifts one performer to the front and keeps the others in order: A B C with C on stage
    // becomes C A B.
    if (i > 0) std::rotate(FPerformers.begin(), FPerformers.begin() + i, FPerformers.begin() + i + 1);
  }
  // Must be set before the manual order is applied: it records the fair place, which
  // ApplyManualOrder uses to fit in performers the host has not placed and FairnessDelta compares
  // with the actual place.
  for (size_t i = 0; i < FPerformers.size(); ++i) FPerformers[i].FairIndex = static_cast<Int64>(i);
  if (FManualOrder) ApplyManualOrder(onStageID);
}

// Plays the show ahead in n rounds. Each round places the waiting performer who comes first by
// before(), and if they have a song, moves their last-turn time, and under the group policies that
// of their members, so later rounds see the effect. The simulation changes only local copies; in
// the performers themselves it sets TurnKey, and at the end it reorders the list.
void TzpRotation::OrderByTurns(Int64 onStageID) {
  const size_t n = FPerformers.size();
  // The fields the rounds compare, kept side by side: the rounds read them n times each.
  struct THot {
    TDateTime Adjust;  // own key = last-turn time + Adjust (tips earlier, penalties later)
    Int64 PerfID;
    Int64 FirstSlip;
    bool StageMatch;
    bool OnStage;
    bool KeptLast;
    bool HasSong;
  };
  std::vector<THot> hot(n);
  std::vector<TDateTime> last(n), keys(n);
  std::vector<char> placed(n, 0), hasSung(n, 0);
  std::vector<std::vector<NativeInt>> members(n);
  // For each performer, the indexes of the groups it is a member of: their keys follow its own.
  std::vector<std::vector<size_t>> groupsOf(n);
  for (size_t i = 0; i < n; ++i) {
    const TPerformer& p = FPerformers[i];
    hot[i] = {-static_cast<double>(p.UnspentTips) * TipCredit + p.TimePenalties,
              p.PerfID,
              p.FirstSlipID(),
              onStageID != 0 && p.PerfID == onStageID,
              p.OnStage,
              KeptLast(p),
              p.HasSong()};
    last[i] = p.WaitStart;
    hasSung[i] = p.SungSongs.empty() ? 0 : 1;
    members[i].reserve(p.MemberIDs.size());
    for (Int64 id : p.MemberIDs) {
      const NativeInt j = IndexOfPerfID(id);
      // A member who is not in the list is kept as -1, because positions matter: m[0] is the first
      // singer, and the position sets the size of the penalty.
      members[i].push_back(j);
      if (j >= 0) groupsOf[static_cast<size_t>(j)].push_back(i);
    }
  }
  auto ownKey = [&](size_t i) { return last[i] + hot[i].Adjust; };
  // The smaller key goes first. A performer without members uses their own key; for a group the
  // policy decides how the members' keys count.
  auto key = [&](size_t i) -> TDateTime {
    const auto& m = members[i];
    if (m.empty()) return ownKey(i);
    switch (FGroupPolicy) {
      // The group waits for its latest member, and its own last turn counts only once it has sung.
      // With members at 20:00 and 20:10, no tips or penalties and a 5 minute wait, the key is
      // 20:15, even if the group joined at 20:30. After the group has sung at 20:30 it is 20:35.
      case gpEveryoneWaits: {
        TDateTime k = ownKey(i);
        bool any = false;
        TDateTime latest = 0;
        for (NativeInt j : m) {
          if (j < 0) continue;
          const TDateTime o = ownKey(static_cast<size_t>(j));
          if (!any || o > latest) latest = o;
          any = true;
        }
        if (any) {
          k = latest + hot[i].Adjust;
          if (hasSung[i]) k = std::max(k, ownKey(i));
        }
        return k + FGroupWaitMin / MinutesPerDay;
      }
      case gpFirstSingersTurn:
      case gpFirstWaitsOthersPenalized:
        // The group takes its turn in the first member's place, shifted by its own tips and
        // penalties. If that member is absent, it falls back on its own key.
        if (m[0] >= 0) return ownKey(static_cast<size_t>(m[0])) + hot[i].Adjust;
        return ownKey(i);
      default:
        return ownKey(i);
    }
  };
  // a before b: the first test that tells them apart decides.
  auto before = [&](size_t a, size_t b) {
    const THot& ha = hot[a];
    const THot& hb = hot[b];
    if (ha.StageMatch != hb.StageMatch) return ha.StageMatch;
    if (ha.OnStage != hb.OnStage) return ha.OnStage;
    if (ha.KeptLast != hb.KeptLast) return !ha.KeptLast;
    if (FNoSongSortedLast && ha.HasSong != hb.HasSong) return ha.HasSong;
    if (keys[a] != keys[b]) return keys[a] < keys[b];
    // Among equal keys the lower slip id goes first, but only when both have one; otherwise PerfID
    // decides.
    if (ha.FirstSlip != 0 && hb.FirstSlip != 0 && ha.FirstSlip != hb.FirstSlip)
      return ha.FirstSlip < hb.FirstSlip;
    return ha.PerfID < hb.PerfID;
  };
  // Needs the loop above to be complete, since a group's key reads members at any index.
  for (size_t i = 0; i < n; ++i) keys[i] = key(i);
  // After a simulated song the keys that can change are those of the performers whose last-turn time
  // moved and of the groups they belong to.
  std::vector<size_t> moved;
  auto refresh = [&]() {
    for (size_t j : moved) {
      keys[j] = key(j);
      // One level is enough: key() reads the members' own keys, not their group keys, so a change
      // does not travel through groups of groups.
      for (size_t g : groupsOf[j]) keys[g] = key(g);
    }
    moved.clear();
  };

  std::vector<size_t> order;
  order.reserve(n);
  TDateTime t = Now();
  for (size_t round = 0; round < n; ++round) {
    size_t best = n;
    for (size_t i = 0; i < n; ++i) {
      if (placed[i]) continue;
      if (best == n || before(i, best)) best = i;
    }
    placed[best] = 1;
    FPerformers[best].TurnKey = keys[best];
    order.push_back(best);
    // Without a song the performer takes a place but no time, so the clock and the keys stay as
    // they are.
    if (!hot[best].HasSong) continue;
    t = t + RotationSlot;
    last[best] = t;
    hasSung[best] = 1;
    moved.push_back(best);
    const auto& m = members[best];
    switch (m.empty() ? gpNone : FGroupPolicy) {
      case gpEveryoneWaits:
        for (NativeInt j : m)
          if (j >= 0) {
            // Singing with the group counts as a full turn for each member.
            last[static_cast<size_t>(j)] = t;
            moved.push_back(static_cast<size_t>(j));
          }
        break;
      case gpFirstSingersTurn:
        if (m[0] >= 0) {
          last[static_cast<size_t>(m[0])] = t;
          moved.push_back(static_cast<size_t>(m[0]));
        }
        break;
      case gpFirstWaitsOthersPenalized: {
        if (m[0] >= 0) {
          last[static_cast<size_t>(m[0])] = t;
          moved.push_back(static_cast<size_t>(m[0]));
        }
        // The first member has spent a turn; the others are only set back, by an amount that
        // halves with each position. A penalty of 8 minutes gives the second member 8, the third 4
        // and the fourth 2. An absent member still uses up a halving.
        TDateTime penalty = GroupPenaltyMin() / MinutesPerDay;
        for (size_t k = 1; k < m.size(); ++k) {
          if (m[k] >= 0) {
            last[static_cast<size_t>(m[k])] += penalty;
            moved.push_back(static_cast<size_t>(m[k]));
          }
          penalty /= 2;
        }
        break;
      }
      default:
        break;
    }
    // Has to run before the next round compares keys.
    refresh();
  }
  std::vector<TPerformer> ordered;
  ordered.reserve(n);
  // Performers are moved only now, because hot, members and groupsOf all refer to their old
  // positions.
  for (size_t i : order) ordered.push_back(std::move(FPerformers[i]));
  FPerformers = std::move(ordered);
}

// Builds a list of indexes in four steps: whoever is on stage, the host's order, the performers
// missing from it, and last those KeptLast holds back. FairIndex must be up to date.
void TzpRotation::ApplyManualOrder(Int64 onStageID) {
  if (FPerformers.empty()) return;
  const size_t n = FPerformers.size();
  std::vector<size_t> result;
  result.reserve(n);
  std::vector<char> used(n, 0);
  size_t pinned = 0;
  if (FPerformers[0].OnStage || (onStageID != 0 && FPerformers[0].PerfID == onStageID)) {
    result.push_back(0);
    used[0] = 1;
    pinned = 1;
  }
  // Ids no longer in the rotation are passed over, and a repeated id finds its performer already
  // used.
  for (Int64 id : FOrder) {
    for (size_t i = 0; i < n; ++i) {
      if (used[i] || FPerformers[i].PerfID != id) continue;
      if (!KeptLast(FPerformers[i])) {
        result.push_back(i);
        used[i] = 1;
      }
      break;
    }
  }
  for (size_t i = 0; i < n; ++i) {
    if (used[i] || KeptLast(FPerformers[i])) continue;
    size_t at = pinned;
    // Searches from the end for the last entry with a lower fair index and goes in behind it, or
    // right after the pinned one if there is none. With fair indexes 3, 0, 2 placed, a performer
    // with 1 lands after the 0, giving 3, 0, 1, 2.
    for (size_t r = result.size(); r > pinned; --r) {
      if (FPerformers[result[r - 1]].FairIndex < FPerformers[i].FairIndex) {
        at = r;
        break;
      }
    }
    result.insert(result.begin() + static_cast<std::ptrdiff_t>(at), i);
    used[i] = 1;
  }
  for (size_t i = 0; i < n; ++i)
    if (!used[i]) result.push_back(i);

  const TDateTime now = Now();
  std::vector<TPerformer> ordered;
  ordered.reserve(n);
  for (size_t k = 0; k < result.size(); ++k) {
    ordered.push_back(std::move(FPerformers[result[k]]));
    // The times follow the new places, and a delay set by the sort is dropped: the host's order
    // outranks it.
    ordered.back().EstStageTime = now + Slots(static_cast<NativeInt>(k));
    ordered.back().Delayed = false;
  }
  FPerformers = std::move(ordered);
}

// Rebuilds both sides from FLinks for the list passed in, which need not be FPerformers. Links to
// an absent performer or to itself are skipped. The order of FLinks becomes the order of
// MemberIDs, and so decides who counts as a group's first singer.
void TzpRotation::ApplyLinks(std::vector<TPerformer>& performers) const {
  for (auto& p : performers) {
    p.MemberIDs.clear();
    p.GroupIDs.clear();
  }
  auto find = [&](Int64 id) -> TPerformer* {
    for (auto& p : performers)
      if (p.PerfID == id) return &p;
    return nullptr;
  };
  for (const auto& link : FLinks) {
    TPerformer* g = find(link.GroupPerfID);
    TPerformer* m = find(link.MemberPerfID);
    if (!g || !m || g == m) continue;
    g->MemberIDs.push_back(link.MemberPerfID);
    m->GroupIDs.push_back(link.GroupPerfID);
  }
}

// Returns -1 if the id is absent. The index holds only until the next sort, so the caller must
// keep the lock while using it.
NativeInt TzpRotation::IndexOfPerfID(Int64 id) const {
  for (size_t i = 0; i < FPerformers.size(); ++i)
    if (FPerformers[i].PerfID == id) return static_cast<NativeInt>(i);
  return -1;
}

// Positive means later than fair: a performer at index 5 with fair index 2 gives 3.
NativeInt TzpRotation::FairnessDelta(NativeInt i) const {
  if (i < 0 || i >= static_cast<NativeInt>(FPerformers.size())) return 0;
  const Int64 fair = FPerformers[static_cast<size_t>(i)].FairIndex;
  if (fair < 0) return 0;
  return i - static_cast<NativeInt>(fair);
}

void TzpRotation::SetNoSongSortedLast(bool b) {
  auto l = LockI();
  FNoSongSortedLast = b;
  SortPerformers();
}

void TzpRotation::SetRotationPolicy(TGroupPolicy policy, bool manual, double penaltyMin) {
  auto l = LockI();
  // Switching the manual order on or off discards the old one; a change of policy alone keeps it.
  // The test needs the old value, so it comes before the assignment.
  if (FManualOrder != manual) {
    FOrder.clear();
    FOrderChangedAt = Now();
  }
  FGroupPolicy = policy;
  FManualOrder = manual;
  FGroupPenaltyMin = penaltyMin;
  FPolicyChangedAt = Now();
  SortPerformers();
}

void TzpRotation::SetGroupWaitMin(double minutes) {
  auto l = LockI();
  FGroupWaitMin = std::max(0.0, minutes);
  FPolicyChangedAt = Now();
  SortPerformers();
}

// Freezes the current order as the manual one, with the performer put before beforeID: in A B C D,
// moving D before B gives A D B C. If beforeID is not found, the performer goes to the end, ahead
// of those kept last.
void TzpRotation::MovePerformer(Int64 perfID, Int64 beforeID) {
  auto l = LockI();
  std::vector<Int64> order;
  order.reserve(FPerformers.size());
  for (const auto& p : FPerformers)
    if (p.PerfID != perfID && !KeptLast(p)) order.push_back(p.PerfID);
  auto at = std::find(order.begin(), order.end(), beforeID);
  order.insert(at, perfID);
  FOrder = std::move(order);
  FManualOrder = true;
  FOrderChangedAt = Now();
  FPolicyChangedAt = FOrderChangedAt;
  SortPerformers();
}

// Manual mode stays on, but with an empty order everyone is fitted in by fair index, which
// restores the fair order.
void TzpRotation::Rebalance() {
  auto l = LockI();
  FOrder.clear();
  FOrderChangedAt = Now();
  SortPerformers();
}

UnicodeString TzpRotation::MemberNames(const TPerformer& p) const {
  UnicodeString s;
  for (Int64 id : p.MemberIDs) {
    NativeInt i = IndexOfPerfID(id);
    if (i < 0) continue;
    if (!s.empty()) s += u" + ";
    s += FPerformers[static_cast<size_t>(i)].Name;
  }
  return s;
}

UnicodeString TzpRotation::GroupNames(const TPerformer& p) const {
  UnicodeString s;
  for (Int64 id : p.GroupIDs) {
    NativeInt i = IndexOfPerfID(id);
    if (i < 0) continue;
    const TPerformer& g = FPerformers[static_cast<size_t>(i)];
    UnicodeString name = g.BestShortName();
    if (name.empty()) name = g.Name;
    if (!s.empty()) s += u", ";
    s += name;
  }
  return s;
}

// Splits at "and", "&", "," and "+", and keeps the first spelling of a name repeated in another
// case: "Ann and Bob, Cid & ann" gives Ann, Bob, Cid.
std::vector<UnicodeString> TzpRotation::SplitPerformerNames(const UnicodeString& text) {
  // The added spaces let an "and" at either end match; one inside a name such as Sandy does not.
  UnicodeString s = u" " + text + u" ";
  for (;;) {
    const size_t at = LowerCase(s).find(u" and ");
    if (at == UnicodeString::npos) break;
    s.replace(at, 5, u" + ");
  }
  for (auto& c : s)
    if (c == u'&' || c == u',') c = u'+';
  // Closes the last name, since the loop stores a piece only when it meets a plus.
  s += u'+';
  std::vector<UnicodeString> names;
  size_t start = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != u'+') continue;
    UnicodeString piece = Trim(UnicodeStringView(s).substr(start, i - start));
    start = i + 1;
    if (piece.empty()) continue;
    bool seen = false;
    for (const auto& n : names)
      if (n.size() == piece.size() && SameText(n, piece)) seen = true;
    if (!seen) names.push_back(std::move(piece));
  }
  return names;
}

UnicodeString TzpRotation::JoinPerformerNames(const std::vector<UnicodeString>& names) {
  UnicodeString s;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) s += u" + ";
    s += names[i];
  }
  return s;
}

}  // namespace zp
