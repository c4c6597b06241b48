// The rotation's lock: while another thread adds, drops, re-sorts and re-orders performers, readers on
// this thread always see whole rotations (run under ThreadSanitizer too).
#include <gtest/gtest.h>

#include <atomic>
#include <set>

#include "foundation/commands/anon_command.h"
#include "show/rotation/rotation.h"

namespace zp::test {
namespace {

TEST(RotationLock, ReadersSeeWholeRotationsWhileAnotherThreadChangesIt) {
  TOwned<TzpRotation> rot(New<TzpRotation>());
  std::atomic<Int64> clock{0};
  rot->Clock = [&] { return 46000.5 + static_cast<double>(clock.fetch_add(1)) / 86400; };
  for (Int64 i = 1; i <= 20; ++i) {
    TPerformer p;
    p.PerfID = i;
    p.Name = u"S" + IntToStr(i);
    TPerformerSong s;
    s.SlipID = 100 + i;
    p.AddSong(s);
    rot->AddPerformer(p);
  }
  std::atomic<bool> stop{false};
  std::atomic<Int64> rounds{0};
  TCommand* writer = InlineProc([&] {
    for (Int64 next = 21; !stop.load(); ++next) {
      TPerformer p;
      p.PerfID = next;
      p.Name = u"S" + IntToStr(next);
      rot->AddPerformer(p);
      rot->DropPerformer(0);
      rot->SetRotationPolicy(next % 2 ? gpEveryoneWaits : gpNone, next % 3 == 0, 5);
      rot->MovePerformer(next, rot->GetSelectedPerfID(3));
      rounds.fetch_add(1);
    }
  });
  // Read until the writer has gone round a good number of times (an event, not a time).
  for (int i = 0; i < 300 || rounds.load() < 30; ++i) {
    const std::vector<TPerformer> ps = rot->PerformersCopy();
    ASSERT_TRUE(ps.size() == 20 || ps.size() == 21) << ps.size();
    std::set<Int64> ids;
    for (const auto& p : ps) ids.insert(p.PerfID);
    ASSERT_EQ(ids.size(), ps.size());
    (void)rot->FindExistingPerformer(u"S5", 0);
    if (i % 20 == 0) (void)rot->GetStateDebug();
  }
  stop = true;
  writer->WaitFor(-1);
  writer->Free();
  EXPECT_GE(rounds.load(), 30);
}

}  // namespace
}  // namespace zp::test
