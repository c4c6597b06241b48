// The catalogue's shared state under several threads at once (also run under ThreadSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <set>

#include "catalogue_test_util.h"
#include "foundation/commands/parallel_loops.h"
#include "library/catalogue/dj_catalogue.h"

namespace zp {
namespace {

using CatalogueThreadsTest = test::CatalogueFixture;

// Six workers make 40 names of each kind, 240 in all. A set drops duplicates, so a name handed out
// twice would leave fewer than 240.
TEST_F(CatalogueThreadsTest, ParallelCreatorsNeverShareAnId) {
  TOwned<TzpDJCatalogue> cat(New<TzpDJCatalogue>());
  std::mutex lock;
  std::set<UnicodeString> params, parcs;
  std::vector<TProc> workers;
  for (int w = 0; w < 6; ++w)
    workers.push_back([&] {
      for (int i = 0; i < 40; ++i) {
        const UnicodeString p = cat->NewKaraokeParamsFile();
        const UnicodeString a = cat->NewKaraokePArcFile();
        // Taken after both names are made: it guards only the two sets, so the catalogue calls
        // themselves can overlap between threads.
        std::lock_guard g(lock);
        params.insert(p);
        parcs.insert(a);
      }
    });
  Concur(workers);
  EXPECT_EQ(params.size(), 240u);
  EXPECT_EQ(parcs.size(), 240u);
  // The set sorts by text, so these two checks also need the names of ids 1 and 240 to sort first
  // and last.
  EXPECT_EQ(*params.begin(), ParamsIDToFilename(1));
  EXPECT_EQ(*params.rbegin(), ParamsIDToFilename(240));
}

TEST_F(CatalogueThreadsTest, WorkersWriteWhileTheArrayIsReplaced) {
  TOwned<TzpDJCatalogue> cat(New<TzpDJCatalogue>());
  std::vector<TSongID3Deets> start(64);
  for (size_t i = 0; i < start.size(); ++i) start[i].paramfileid = static_cast<Int64>(i + 1);
  cat->SetKaraokeDeets(MakeDeetsArray(start, 1));
  std::atomic<bool> done{false};
  std::atomic<int> dropped{0};
  std::vector<TProc> procs;
  for (int w = 0; w < 3; ++w)
    procs.push_back([&, w] {
      for (int round = 0; round < 200; ++round) {
        const TDeetsArrayPtr given = cat->GetKaraokeDeets();
        // Steps of three keep the writers apart: worker 0 takes entries 0, 3 up to 63, worker 1
        // takes 1 to 61, worker 2 takes 2 to 62.
        for (size_t i = static_cast<size_t>(w); i < 64; i += 3) {
          TSongID3Deets d = given->Get(i);
          d.title = u"title of " + IntToStr(d.paramfileid);
          d.examinelevel = 20;
          if (!cat->StoreKaraokeDeet(given, i, d)) ++dropped;
        }
      }
    });
  procs.push_back([&] {
    for (int i = 0; i < 100; ++i) {
      TSongID3Deets extra;
      // These entries have no title, so the reader skips them. Their ids run from 1000 to 1099 and
      // end up behind the 64 first ones, at indexes 64 to 163.
      extra.paramfileid = 1000 + i;
      cat->AppendKaraokeDeet(extra);
    }
    // Ends the reader's loop, which has no other end while its checks hold.
    done = true;
  });
  procs.push_back([&] {
    while (!done) {
      // A reader's copy is always whole: every written entry carries its own id in its title.
      for (const TSongID3Deets& d : cat->GetKaraokeDeets()->Copy())
        if (!d.title.empty()) {
          // A failure here returns from this lambda only; the writers carry on.
          ASSERT_EQ(d.title, u"title of " + IntToStr(d.paramfileid));
        }
    }
  });
  Concur(procs);
  const TDeetsArrayPtr last = cat->GetKaraokeDeets();
  ASSERT_EQ(last->Size(), 164u);
  for (size_t i = 0; i < 64; ++i) EXPECT_EQ(last->Get(i).paramfileid, static_cast<Int64>(i + 1));
  EXPECT_EQ(last->Get(163).paramfileid, 1099);
}

TEST_F(CatalogueThreadsTest, TheRegistryServesManyThreads) {
  std::vector<TProc> procs;
  for (int w = 0; w < 4; ++w)
    procs.push_back([&, w] {
      for (int i = 0; i < 10; ++i) {
        // Each worker has its own range, such as 301 to 310 for worker 3, so a lookup that
        // returned another thread's source would show.
        const Int64 book = w * 100 + i + 1;
        const LongInt id = AddSongSource(Folder("s" + std::to_string(book)), book, 0, u"", u"s", false);
        TSongSource s;
        ASSERT_TRUE(FindSongSource(id, s));
        ASSERT_EQ(s.bookid, book);
        SetSongSourceOnline(id, i % 2 == 0);
        SongSourceForPath(s.root + u"x.cdg");
      }
    });
  Concur(procs);
  const auto list = SongSources();
  ASSERT_EQ(list.size(), 40u);
  std::set<LongInt> ids;
  for (const TSongSource& s : list) ids.insert(s.id);
  EXPECT_EQ(ids.size(), 40u);
  EXPECT_EQ(*ids.rbegin(), 40);
}

}  // namespace
}  // namespace zp
