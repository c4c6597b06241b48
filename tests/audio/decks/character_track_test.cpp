// The character track: loading and saving, ordered stamping, the lookups and the nearest-entry delete,
// writes of the params file coalesced to one a second (fake clock), and stamping from other threads
// while lookups run.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "audio/decks/character_track.h"
#include "audio/decks/playback_track.h"
#include "foundation/base/exceptions.h"
#include "foundation/base/tick_count.h"
#include "foundation/config/name_value_list.h"
#include "support/test_env.h"

namespace zp {
namespace {

namespace fs = std::filesystem;

// Exercises TCharacterTrack on a deck track whose params file lies in a temporary directory.
// Changes pass through three places that the tests compare: the entries in memory (Entries), the
// track's params, and the file on disk (InFile). The ticker hook reads gNow, so time for the save
// interval moves only when a test adds to it. The value carries over from test to test, while the
// fixture's tracks and directory are new for each.
std::atomic<Int64> gNow{100000};
Int64 FakeTicker() {
  return gNow.load();
}

struct Characters : ::testing::Test {
  fs::path root = test::MakeTempDir("chars");
  fs::path paramsFile = root / "vmq_metadata" / "song.mp4.params";
  TPlaybackTrack track{0};
  TCharacterTrack chars;

  void SetUp() override {
    SetTickerHook(&FakeTicker);
    track.MediaPathBase = test::PathText(root);
    track.ParamsFileName = u"song.mp4.params";
  }
  // Removes the hook so that the fake clock does not outlive this fixture's tests.
  void TearDown() override { SetTickerHook(nullptr); }
  // Fills the file and the track's params, but not chars: a test that wants the stored entries
  // must call LoadCharacter itself.
  void Stored(const std::string& text) {
    test::WriteFileBytes(paramsFile, text);
    track.Params->LoadFromFile(test::PathText(paramsFile));
  }
  // Parses the file anew on each call, so it sees what was really saved and not changes still
  // waiting in the params.
  UnicodeString InFile(UnicodeStringView key) {
    return NVPFil(test::PathText(paramsFile))->o()->GetItemEx(key, u"<none>");
  }
  std::vector<std::pair<double, NativeInt>> Entries() {
    std::vector<std::pair<double, NativeInt>> out;
    for (const auto& c : chars.GetCharacter()) out.emplace_back(c.Time, c.Code);
    return out;
  }
  using Pairs = std::vector<std::pair<double, NativeInt>>;
};

TEST_F(Characters, LoadSortsAndStartsAtZero) {
  Stored(
      "CharCount=3\nChar0Time=20\nChar0Char=66\nChar1Time=12.5\nChar1Char=65\nChar2Time=30\nChar2Char=67\n"
      "Char3Time=99\nChar3Char=1\n");
  chars.LoadCharacter(track);
  // The times 20, 12.5, 30 are sorted and the earliest is then moved to 0; the others keep their
  // times.
  EXPECT_EQ(Entries(), (Pairs{{0, 65}, {20, 66}, {30, 67}})) << "entries above the count are not read";
  // Saving numbers the entries by their sorted place, so code 65 moves from Char1 to Char0.
  chars.SaveCharacter(track);
  EXPECT_EQ(InFile(u"Char0Time"), u"0");
  EXPECT_EQ(InFile(u"Char0Char"), u"65");
  EXPECT_EQ(InFile(u"Char1Time"), u"20");

  // A damaged count is bounded; a code that is not a number stops the load.
  Stored("CharCount=1000000000\n");
  chars.LoadCharacter(track);
  EXPECT_EQ(chars.Count(), TCharacterTrack::MaxCharacters);
  test::TLogCapture log;
  // At the limit a new stamp is dropped and logged; no older entry gives way.
  chars.SetCharacterAtTime(track, 5, 65, false, 0);
  EXPECT_EQ(chars.Count(), TCharacterTrack::MaxCharacters);
  EXPECT_TRUE(log.Contains(u"character track full"));

  Stored("CharCount=2\nChar0Time=1\nChar0Char=A\n");
  EXPECT_THROW(chars.LoadCharacter(track), EConvertError);
  // The load had read time 1 of entry 0 when "A" failed to convert, so its code is still 0 and
  // entry 1 is untouched. The list is left unsorted, and the previous entries are gone.
  EXPECT_EQ(Entries(), (Pairs{{1, 0}, {0, 0}})) << "the entries read so far and empty ones";
}

TEST_F(Characters, StampingKeepsTimeOrderAndAddsSync) {
  Stored("");
  chars.SetCharacterAtTime(track, 10, 66, false, 0);
  chars.SetCharacterAtTime(track, 2, 65, false, 0);
  // An equal time goes behind the entry already there, so 67 follows 66.
  chars.SetCharacterAtTime(track, 10, 67, false, 0);
  // With the flag set the sync is added: 4 + 0.5 is stored as 4.5.
  chars.SetCharacterAtTime(track, 4, 68, true, 0.5);
  // Here the code comes before the time. The entry is stored at 7 + 0.25, but the call returns 7,
  // without the sync.
  EXPECT_EQ(chars.SetCharacterAtNowTime(track, 69, 7, 0.25), 7);
  EXPECT_EQ(Entries(), (Pairs{{2, 65}, {4.5, 68}, {7.25, 69}, {10, 66}, {10, 67}}));
}

TEST_F(Characters, LookupsByTime) {
  Stored("");
  chars.SetCharacterAtTime(track, 0, 65, false, 0);
  chars.SetCharacterAtTime(track, 10, 66, false, 0);
  chars.SetCharacterAtTime(track, 20, 66, false, 0);
  struct {
    Single time;
    // A result packs the entry's index and code as index * 65536 + code, which tells the two
    // entries with code 66 apart. An entry holds until the next one starts: 19.9 still gives entry
    // 1, 20 gives entry 2. Before the first entry the result is 0.
    NativeInt expected;
  } const steps[] = {
      {5, 65}, {10, 65536 + 66}, {25, 2 * 65536 + 66},   {20, 2 * 65536 + 66}, {19.9f, 65536 + 66},
      {0, 65}, {-1, 0},          {1e9f, 2 * 65536 + 66},
  };
  // In this order the cursor walks forward and back from wherever the previous lookup left it.
  for (const auto& s : steps) EXPECT_EQ(chars.CharacterAtTime(s.time), s.expected) << s.time;
  TCharacterTrack empty;
  EXPECT_EQ(empty.CharacterAtTime(3), 0);
}

TEST_F(Characters, DeleteNearest) {
  Stored("");
  // Time 6 is 4 away from the entry at 10 and 6 away from the one at 0, so the later one goes.
  // Time 5 is a tie, which removes the earlier entry.
  struct {
    double time;
    Pairs left;
  } const cases[] = {{6, {{0, 65}}}, {5, {{10, 66}}}, {-3, {{10, 66}}}};
  for (const auto& c : cases) {
    chars.LoadCharacter(track);  // empty: CharCount not stored yet or 0
    chars.SetCharacterAtTime(track, 0, 65, false, 0);
    chars.SetCharacterAtTime(track, 10, 66, false, 0);
    chars.DeleteNearestCharacterToTime(track, c.time);
    EXPECT_EQ(Entries(), c.left) << c.time;
    chars.DeleteNearestCharacterToTime(track, 0);
    EXPECT_EQ(chars.Count(), 0);
    chars.DeleteNearestCharacterToTime(track, 0);  // nothing left: nothing happens
  }

  // The count drops by one; the former last entry's keys stay in the file, unread.
  chars.SetCharacterAtTime(track, 0, 65, false, 0);
  chars.SetCharacterAtTime(track, 10, 66, false, 0);
  // The flush is forced because the fake clock stands still and an ordinary save might not be due.
  chars.FlushCharacterSave(track, true);
  chars.DeleteNearestCharacterToTime(track, 9);
  chars.FlushCharacterSave(track, true);
  EXPECT_EQ(InFile(u"CharCount"), u"1");
  EXPECT_EQ(InFile(u"Char1Char"), u"66");
  chars.LoadCharacter(track);
  EXPECT_EQ(Entries(), (Pairs{{0, 65}}));
}

TEST_F(Characters, FileWritesAreCoalescedToOneASecond) {
  Stored("");
  chars.SetCharacterAtTime(track, 1, 65, false, 0);
  EXPECT_EQ(InFile(u"CharCount"), u"1") << "the first change is written at once";
  EXPECT_FALSE(chars.SavePending());

  // A step well inside the save interval, so the next two stamps have to wait for the file.
  gNow += 10;
  chars.SetCharacterAtTime(track, 2, 66, false, 0);
  chars.SetCharacterAtTime(track, 3, 67, false, 0);
  EXPECT_EQ(track.GetParamStr(u"CharCount", u""), u"3") << "the params hold every change";
  EXPECT_EQ(InFile(u"CharCount"), u"1") << "the file waits";
  EXPECT_TRUE(chars.SavePending());
  // An unforced flush respects the interval and keeps the save pending.
  chars.FlushCharacterSave(track, false);
  EXPECT_EQ(InFile(u"CharCount"), u"1") << "not due yet";

  gNow += TCharacterTrack::SaveIntervalMs;
  chars.FlushCharacterSave(track, false);
  EXPECT_EQ(InFile(u"CharCount"), u"3");
  EXPECT_EQ(InFile(u"Char2Char"), u"67");
  EXPECT_FALSE(chars.SavePending());

  // A forced flush writes at once; with nothing pending it writes nothing.
  chars.SetCharacterAtTime(track, 4, 68, false, 0);
  chars.FlushCharacterSave(track, true);
  EXPECT_EQ(InFile(u"CharCount"), u"4");
  // With the file removed, a needless write would show itself by creating it again.
  fs::remove(paramsFile);
  chars.FlushCharacterSave(track, true);
  EXPECT_FALSE(fs::exists(paramsFile));
}

TEST_F(Characters, StampingFromOtherThreadsWhileLookingUp) {
  Stored("");
  constexpr int kPerThread = 300;
  std::atomic<int> stampersDone{0};
  auto stamp = [&](NativeInt code, double offset) {
    // The two threads' times are shifted by 0.005, so their entries interleave and many inserts
    // land between existing ones instead of at the end.
    for (int i = 0; i < kPerThread; ++i) chars.SetCharacterAtTime(track, offset + i * 0.01, code, false, 0);
    ++stampersDone;
  };
  std::thread a(stamp, 65, 0.0);
  std::thread b(stamp, 66, 0.005);
  Int64 lookups = 0;
  while (stampersDone.load() < 2) {
    // Sweeps 0 to 3.99 s, past the last stamp at about 3 s, and jumps back to 0, so the cursor
    // moves both ways while the list grows.
    const NativeInt r = chars.CharacterAtTime(static_cast<Single>(lookups % 400) * 0.01f);
    // The remainder strips the index and leaves the code; 0 means no entry had started yet. The
    // check is non-fatal on purpose: returning here with unjoined threads would end the process.
    EXPECT_TRUE(r == 0 || r % 65536 == 65 || r % 65536 == 66);
    // The order is checked on a copy, which the stamping threads cannot change during the walk.
    const auto copy = chars.GetCharacter();
    EXPECT_TRUE(
        std::is_sorted(copy.begin(), copy.end(),
                       [](const TTrackCharacter& x, const TTrackCharacter& y) { return x.Time < y.Time; }));
    ++lookups;
  }
  a.join();
  b.join();
  // Both threads' 300 stamps must be present; a lost insert would show as a lower count.
  EXPECT_EQ(chars.Count(), 2 * kPerThread);
  // The clock never moved during the stamping, so the file may lag behind until this forced flush.
  chars.FlushCharacterSave(track, true);
  EXPECT_EQ(InFile(u"CharCount"), UnicodeString(u"600"));
  TCharacterTrack reloaded;
  reloaded.LoadCharacter(track);
  EXPECT_EQ(reloaded.Count(), 2 * kPerThread);
}

}  // namespace
}  // namespace zp
