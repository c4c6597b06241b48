/*
 * Checks how a picture is cut into tiles, in which orders the grid can be walked, and how a tile
 * procedure runs over a source and a destination bitmap. The grid tests compare plain numbers; the
 * iteration tests that have pixels take their source from TileBitmap. IterateExternalSource does a
 * whole run in one call, while the Begin form returns a command that has to be handed to the End
 * form, which waits for the tiles, raises a tile's error and frees the command.
 */
#include "graphics/tiled_iteration.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>

#include "foundation/base/exceptions.h"
#include "foundation/threads/gui_queue.h"
#include "support/test_env.h"

namespace zp {
namespace {

// Tile counts round up and edge tiles are clipped to the picture: 200 pixels in tiles of 128 need
// 2 tiles, the last one 200 - 128 = 72 wide.
TEST(GridWalker, ConfigureAndTiles) {
  TGridWalker g;
  g.Configure(256, 100, 128, 128);
  EXPECT_EQ(g.TilesAcross, 2);
  EXPECT_EQ(g.TilesDown, 1);
  EXPECT_EQ(g.Steps(), 2);
  const TPixelRect r = g.ToTile(TPoint{1, 0});
  EXPECT_EQ(r.Left, 128);
  EXPECT_EQ(r.Top, 0);
  EXPECT_EQ(r.Width, 128);
  EXPECT_EQ(r.Height, 100);
  g.Configure(200, 200, 128, 128);
  const TPixelRect last = g.ToTile(TPoint{1, 1});
  EXPECT_EQ(last.Left, 128);
  EXPECT_EQ(last.Width, 72);
  EXPECT_EQ(last.Height, 72);
  EXPECT_THROW(g.Configure(10, 10, 0, 4), ECritical);
}

TEST(GridWalker, WalkingOrders) {
  TGridWalker g;
  g.Configure(3 * 10, 2 * 10, 10, 10);  // 3 across, 2 down
  struct Case {
    const char* order;
    // The walks are const and keep no position: each maps a step from 0 to Steps() - 1 straight to
    // a grid cell.
    TPoint (TGridWalker::*walk)(Int64) const;
    std::vector<TPoint> expect;
  } cases[] = {
      {"LeftToRight", &TGridWalker::LeftToRight, {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}}},
      {"RightToLeft", &TGridWalker::RightToLeft, {{2, 0}, {1, 0}, {0, 0}, {2, 1}, {1, 1}, {0, 1}}},
      {"TopToBottom", &TGridWalker::TopToBottom, {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}}},
      {"BottomToTop", &TGridWalker::BottomToTop, {{0, 1}, {0, 0}, {1, 1}, {1, 0}, {2, 1}, {2, 0}}},
      {"VerticalSnake", &TGridWalker::VerticalSnake, {{0, 0}, {0, 1}, {1, 1}, {1, 0}, {2, 0}, {2, 1}}},
  };
  for (const Case& c : cases) {
    std::vector<TPoint> got;
    for (Int64 i = 0; i < g.Steps(); ++i) got.push_back((g.*c.walk)(i));
    EXPECT_EQ(got, c.expect) << c.order;
  }
}

TOwned<TFastBitmap> TileBitmap(LongInt w, LongInt h) {
  TOwned<TFastBitmap> b(zp::New<TFastBitmap>());
  b->Allocate(w, h);
  for (LongInt y = 0; y < h; ++y)
    for (LongInt x = 0; x < w; ++x) b->Canvas->SetPixels(x, y, RGBToColor(Byte(x), Byte(y), Byte(x ^ y)));
  return b;
}

// The tile procedure of the tests: dest = inverted source within the tile.
void InvertTile(TFastBitmap* src, TFastBitmap* dest, const TPixelRect& r, TProgress&) {
  // Writes stay inside r, so tiles that run at the same time never share a destination pixel. The
  // mask clears the top byte: 0xFF010203 becomes 0x00FEFDFC.
  for (NativeInt y = r.Top; y < r.Top + r.Height; ++y)
    for (NativeInt x = r.Left; x < r.Left + r.Width; ++x)
      dest->Canvas->SetPixels(LongInt(x), LongInt(y),
                              TColor(~LongWord(src->Canvas->GetPixels(LongInt(x), LongInt(y))) & 0xFFFFFF));
}

TEST(TiledIteration, EveryTileOnceAndTheSameAsOneThread) {
  auto src = TileBitmap(300, 260);  // 3 x 3 tiles, the last ones partial
  src->HasAlpha = true;
  TOwned<TFastBitmap> dest(zp::New<TFastBitmap>());
  dest->Allocate(300, 260);
  std::mutex m;
  // A multiset keeps duplicates, so 9 entries that are also 9 distinct corners prove that no tile
  // was run twice or left out.
  std::multiset<std::pair<NativeInt, NativeInt>> seen;
  IterateExternalSource(dest.get(), src.get(), u"invert",
                        [&](TFastBitmap* s, TFastBitmap* d, const TPixelRect& r, TProgress& p) {
                          {
                            // Tiles may run on several threads, so the record needs the lock; the
                            // pixel work stays outside it.
                            std::lock_guard<std::mutex> g(m);
                            seen.insert({r.Left, r.Top});
                          }
                          InvertTile(s, d, r, p);
                        });
  EXPECT_TRUE(dest->HasAlpha);
  EXPECT_EQ(seen.size(), 9u);
  const std::set<std::pair<NativeInt, NativeInt>> distinct(seen.begin(), seen.end());
  EXPECT_EQ(distinct.size(), 9u);
  TOwned<TFastBitmap> expect(zp::New<TFastBitmap>());
  expect->Allocate(300, 260);
  TProgress p;
  // One call over the whole picture as a single rectangle gives the reference result.
  InvertTile(src.get(), expect.get(), TPixelRect{0, 0, 300, 260}, p);
  EXPECT_TRUE(dest->IsEqualTo(expect.get()));
}

TEST(TiledIteration, ATileErrorIsRaisedAtTheEndAndTheTilesAreFreed) {
  auto src = TileBitmap(400, 200);
  TOwned<TFastBitmap> dest(zp::New<TFastBitmap>());
  dest->Allocate(400, 200);
  std::atomic<int> ran{0};
  auto* cmd = IterateExternalSource_Begin(dest.get(), src.get(), u"failing",
                                          [&](TFastBitmap*, TFastBitmap*, const TPixelRect& r, TProgress&) {
                                            // Counted before the throw, so the failing tile is
                                            // among the 8 (4 across, 2 down).
                                            ++ran;
                                            if (r.Left == 128 && r.Top == 128) throw ECritical(u"tile broke");
                                          });
  try {
    IterateExternalSource_End(cmd);
    FAIL() << "the tile error was swallowed";
  } catch (const Exception& e) {
    EXPECT_NE(std::string(e.what()).find("tile broke"), std::string::npos) << e.what();
  }
  EXPECT_EQ(ran.load(), 8) << "the other tiles still ran";
  // End frees the command even when it raises, so cmd must not be used after that call.
  EXPECT_FALSE(IsLiveObject(cmd));
}

TEST(TiledIteration, OnTileWhileTheGUIThreadWaitsDoesNotDeadlock) {
  // The waiting thread is also the one that has to run the notifications, so End must serve them
  // while it blocks, or neither side could go on.
  ASSERT_TRUE(IsGUIThread());
  auto src = TileBitmap(256, 256);
  TOwned<TFastBitmap> dest(zp::New<TFastBitmap>());
  dest->Allocate(256, 256);
  int started = 0, finished = 0;
  bool offGUI = false;
  auto* cmd =
      IterateExternalSource_Begin(dest.get(), src.get(), u"notified", InvertTile,
                                  [&](TFastBitmap* s, TFastBitmap* d, const TPixelRect&, TTileState st) {
                                    // Once set, the flag stays set. The plain int counters below
                                    // rely on these calls all coming on the GUI thread.
                                    offGUI = offGUI || !IsGUIThread();
                                    EXPECT_EQ(s, src.get());
                                    EXPECT_EQ(d, dest.get());
                                    (st == tsStarted ? started : finished)++;
                                  });
  IterateExternalSource_End(cmd);
  EXPECT_FALSE(offGUI) << "OnTile runs on the GUI thread";
  EXPECT_EQ(started, 4);
  EXPECT_EQ(finished, 4);
}

TEST(TiledIteration, AnEmptyPictureRunsNoTile) {
  // Neither bitmap is allocated, so there are no pixels to divide into tiles.
  TOwned<TFastBitmap> src(zp::New<TFastBitmap>()), dest(zp::New<TFastBitmap>());
  int calls = 0;
  IterateExternalSource(dest.get(), src.get(), u"empty",
                        [&](TFastBitmap*, TFastBitmap*, const TPixelRect&, TProgress&) { ++calls; });
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace zp
