// The review of similar song names: the catalogue scan (against a plain scan of every pair), and the pass
// on the upgraded schema with a scripted model: a merge that joins both books' filings, the bound of
// 0.85 that is not reached, "no" at the confirmation, an outage that leaves the song pending, and the
// updater's hook.
#include <gtest/gtest.h>

#include <random>

#include "ai/review/similar_names.h"
#include "ai/review/song_ai_tests.h"
#include "review_chat_fixture.h"
#include "songbook/search_updater.h"

namespace zp {
namespace {

std::vector<TLightWeightStructure> Catalogue(const std::vector<std::pair<std::string, std::string>>& rows) {
  std::vector<TLightWeightStructure> out(rows.size());
  for (size_t i = 0; i < rows.size(); ++i)
    out[i].Fill(static_cast<Int64>(i + 1), UTF8ToString(rows[i].second), UTF8ToString(rows[i].first), false);
  return out;
}

TEST(SimilarNamesScan, PicksTheFirstStrictlyBestCandidateAndSkipsItselfAndDoneSongs) {
  auto cat = Catalogue({{"Ann Bee", "Night Fall"},     // 1: the pending song itself
                        {"Ann Bee", "Night Fal"},      // 2: best, first of two equal ones
                        {"ANN BEE", "NIGHT FAL"},      // 3: same key as 2, later
                        {"Zed", "Other Thing"},        // 4
                        {"Ann Bee", "Night Fall!"}});  // 5: identical key, done
  cat[4].Done = true;
  TLightWeightStructure pending;
  pending.Fill(1, u"Night Fall", u"Ann Bee", true);
  std::vector<Int64> betters;
  const TSimilarBest best = FindMostSimilarSong(
      cat, pending, [&](const TLightWeightStructure& c, double) { betters.push_back(c.SongID); });
  EXPECT_EQ(best.Index, 1);
  EXPECT_EQ(best.Similarity, NamesSimilarity(pending.Key, cat[1].Key));
  EXPECT_EQ(betters.back(), 2);
  cat[1].Done = true;
  EXPECT_EQ(FindMostSimilarSong(cat, pending, nullptr).Index, 2);
}

// The skipped pairs never change the result: the scan agrees with comparing every pair, on names of many
// lengths and shapes.
TEST(SimilarNamesScan, AgreesWithTheFullComparisonOfEveryPair) {
  std::mt19937 r(7);
  const char* words[] = {"night", "fall",   "the",  "love", "dr",   "doctor",
                         "a",     "mister", "song", "x",    "blue", "(live)"};
  auto name = [&](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += (i ? " " : "") + std::string(words[r() % 12]);
    return s;
  };
  std::vector<std::pair<std::string, std::string>> rows;
  for (int i = 0; i < 400; ++i)
    rows.push_back({name(1 + static_cast<int>(r() % 3)), name(1 + static_cast<int>(r() % 4))});
  const auto cat = Catalogue(rows);
  for (int p = 0; p < 60; ++p) {
    TLightWeightStructure pending;
    pending.Fill(static_cast<Int64>(p + 1), cat[static_cast<size_t>(p)].SongName,
                 cat[static_cast<size_t>(p)].ArtistName, true);
    TSimilarBest full;
    for (size_t i = 0; i < cat.size(); ++i) {
      if (cat[i].SongID == pending.SongID) continue;
      const double s = NamesSimilarity(pending.Key, cat[i].Key);
      if (s > full.Similarity) full = {static_cast<Int64>(i), s};
    }
    Int64 compared = 0;
    const TSimilarBest best = FindMostSimilarSong(cat, pending, nullptr, &compared);
    EXPECT_EQ(best.Index, full.Index) << p;
    EXPECT_EQ(best.Similarity, full.Similarity) << p;
    EXPECT_LT(compared, static_cast<Int64>(cat.size()));
  }
}

class SimilarNamesPass : public test::ReviewChatFixture {
 protected:
  void SetUp() override {
    ReviewChatFixture::SetUp();
    // Only this test's songs are pending.
    SetAITestBit(*Q, 2, 0);
  }
  Int64 Pending(Int64 artist, const std::string& name) {
    const Int64 s = SongOf(artist, name);
    ClearAITestBit(*Q, 2, s);
    return s;
  }
  Int64 Examined(Int64 artist, const std::string& name) {
    const Int64 s = SongOf(artist, name);
    SetAITestBit(*Q, 2, s);
    return s;
  }
  Int64 Songs(Int64 song) { return std::stoll(Cells("SELECT count(*) FROM song WHERE songid=" + N(song))); }
};

TEST_F(SimilarNamesPass, NothingPendingLoadsNoCatalogueAndAsksNothing) {
  EXPECT_FALSE(AIAssistSimilarSongNames(*Q, nullptr));
  EXPECT_EQ(Chat.ChatCount(), 0u);
}

TEST_F(SimilarNamesPass, AConfirmedMisfilingMergesTheSongsWithBothBooksFilings) {
  const Int64 artist = Artist("Doctor Quillby");
  const Int64 b1 = NewBook(), b2 = NewBook();
  const Int64 kept = Pending(artist, "Night Fall Serenade");
  const Int64 gone = Examined(artist, "Night Fall Serenad");
  const Int64 f1 = Filing(b1, kept), f2 = Filing(b2, gone);
  // Exactly 0.85 (17 of 20 characters, a prefix): never offered, but examined.
  const Int64 qa = Artist("Qzvx");
  const Int64 low = Pending(qa, "Jklmnopqrstu");
  const Int64 lowSibling = Examined(qa, "Jklmnopqrstuwyz");
  On("Enter your choice", "3");
  On("Are you sure\\?", "Y");

  EXPECT_TRUE(AIAssistSimilarSongNames(*Q, nullptr));
  EXPECT_EQ(Songs(gone), 0);
  EXPECT_EQ(Cells("SELECT impid FROM filings WHERE songid=" + N(kept) + " ORDER BY impid"),
            N(std::min(f1, f2)) + ";" + N(std::max(f1, f2)));
  EXPECT_EQ(Bits(kept) & 4, 4);
  EXPECT_EQ(Bits(low) & 4, 4);
  EXPECT_EQ(Songs(lowSibling), 1);
  EXPECT_EQ(Asked("Jklmnopqrstu"), 0u);
  EXPECT_EQ(
      Asked("Are you sure? this cannot be undone and will result in Night Fall Serenad [by] Doctor Quillby "
            "being deleted!"),
      1u);
}

TEST_F(SimilarNamesPass, DecliningTheMergeMarksTheNamedSongAndFeaturedArtistsShowInTheEntry) {
  const Int64 artist = Artist("Velma Orrin");
  const Int64 guest = Artist("Guestly Person");
  const Int64 pending = Pending(artist, "Crimson Harbour Lights");
  const Int64 other = Examined(artist, "Crimson Harbour Light");
  Credit(pending, guest, 1, "ft");
  On("Enter your choice", "4");
  On("Are you sure\\?", "N");

  EXPECT_TRUE(AIAssistSimilarSongNames(*Q, nullptr));
  EXPECT_EQ(Songs(pending), 1);
  EXPECT_EQ(Songs(other), 1);
  EXPECT_EQ(Bits(pending) & 4, 4);  // declining option 4 names entry 1, and the pass marks it too
  EXPECT_EQ(Asked("Crimson Harbour Lights [by] Velma Orrin [featuring] Guestly Person"), 2u);
}

TEST_F(SimilarNamesPass, AChatOutageLeavesTheSongPending) {
  const Int64 artist = Artist("Outage Olsen");
  const Int64 pending = Pending(artist, "Blue Tramline Waltz");
  Examined(artist, "Blue Tramline Waltzes");
  Chat.SetFallback({503, "{\"error\":\"stand-in outage\"}", 0});

  EXPECT_FALSE(AIAssistSimilarSongNames(*Q, nullptr));
  EXPECT_EQ(Bits(pending) & 4, 0);
}

TEST_F(SimilarNamesPass, TheUpdatersHookRunsThePass) {
  TKSearchUpdater* u = New<TKSearchUpdater>();
  InstallSimilarNamesReviewHook(*u);
  ASSERT_TRUE(u->AIAssistSimilarSongNames);
  const Int64 artist = Artist("Hooked Harriet");
  const Int64 pending = Pending(artist, "Zzyzx Road Unique");
  EXPECT_TRUE(u->AIAssistSimilarSongNames(Q, nullptr));
  EXPECT_EQ(Bits(pending) & 4, 4);
  u->Free();
}

}  // namespace
}  // namespace zp
