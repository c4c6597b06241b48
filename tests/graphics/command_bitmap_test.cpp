/*
 * Draws lists of commands into bitmaps and checks cell sizes and chosen pixels, first through the
 * painter and then through two pooled threads. The bitmap is divided into square cells that are
 * coloured by the state of their command, with shading, random grain and an icon. Replacing the
 * random source and the icon art makes single pixels predictable. The thread tests keep a fixed
 * order: clear the work flag, start, wait for idle, set the inputs, fire, wait again, stop and
 * hand back.
 */
#include "graphics/command_bitmap.h"

#include <gtest/gtest.h>

#include "foundation/threads/thread_pool.h"
#include "graphics/color_blending.h"
#include "support/test_env.h"

namespace zp {
namespace {

const TCommandIconArt& BlankArt(const TCommandIcon*) {
  static const TCommandIconArt blank;
  return blank;
}

const TCommandIconArt& WhiteArt(const TCommandIcon*) {
  static const TCommandIconArt white = [] {
    TCommandIconArt a;
    for (auto& row : a.Pixels)
      for (auto& p : row) p = 0xFFFFFFFFu;
    return a;
  }();
  return white;
}

TOwned<TFastBitmap> CbBitmap(LongInt w, LongInt h) {
  TOwned<TFastBitmap> b(zp::New<TFastBitmap>());
  b->SetWidth(w);
  b->SetHeight(h);
  return b;
}

// StepCount is 1 before set runs, so a case can express progress with Step alone: 0 is none and 1
// is all.
TProgressEx CbCommand(std::function<void(TProgressEx&)> set) {
  TProgressEx p;
  p.StepCount = 1;
  set(p);
  return p;
}

TEST(CommandBitmap, IdealSquareSize) {
  struct Case {
    LongInt w, h;
    size_t count;
    LongInt expect;
  } cases[] = {
      // A bitmap narrower than its height gets no cells: the search ends at the first size that
      // leaves no column.
      {100, 40, 7, 20}, {100, 40, 0, 40}, {100, 0, 3, 0}, {10, 40, 5, 0}, {3, 3, 50, 1}, {0, 10, 1, 0}};
  // The size is the largest whose whole columns times whole rows exceed the count. For 100x40 and
  // 7 commands, 21 gives 4 * 1 = 4 cells and 20 gives 5 * 2 = 10. When even single pixels are too
  // few, as for 50 commands on 3x3, the answer is 1.
  for (const Case& c : cases)
    EXPECT_EQ(TCommandBitmapPainter::GetIdealSquareSize(c.w, c.h, c.count), c.expect)
        << c.w << "x" << c.h << " " << c.count;
  LongInt x = 0, y = 0;
  // With five cells to a row, index 6 is column 1 of row 1, counted in cells and not pixels. Index
  // 10 is past the last of the ten cells.
  EXPECT_TRUE(TCommandBitmapPainter::GetXY(100, 40, 20, 6, x, y));
  EXPECT_EQ(x, 1);
  EXPECT_EQ(y, 1);
  EXPECT_FALSE(TCommandBitmapPainter::GetXY(100, 40, 20, 10, x, y));
}

TEST(CommandBitmap, ColourRules) {
  struct Case {
    const char* name;
    std::function<void(TProgressEx&)> set;
    TColor watcher, provider;
  } cases[] = {
      {"complete wins",
       [](TProgressEx& p) { p.Complete = p.AssignedToThread = p.Blocked = p.ProcessLater = true; },
       TColor(0x00FF00), TColor(0x00FF00)},
      {"active", [](TProgressEx& p) { p.AssignedToThread = p.ExecutingNow = true; }, TColor(0x00FFFF),
       TColor(0x00FFFF)},
      {"run again", [](TProgressEx& p) { p.ProcessLater = true; }, TColor(0x800080), TColor(0x0000FF)},
      {"nothing", [](TProgressEx&) {}, TColor(0x007F7F), TColor(0x0000FF)},
  };
  for (bool provider : {false, true})
    for (const Case& c : cases) {
      TCommandBitmapPainter painter;
      painter.ProviderRules = provider;
      painter.Random = [](LongInt) { return 0; };
      painter.IconArt = BlankArt;
      auto b = CbBitmap(40, 20);
      painter.Draw(b.get(), {CbCommand(c.set)}, 0);
      // Shading grows with the distance from the cell's corner, so pixel (0, 0) shows the bare
      // state colour and can be compared exactly.
      EXPECT_EQ(b->Canvas->GetPixels(0, 0), provider ? c.provider : c.watcher)
          << c.name << (provider ? " (provider)" : "");
    }
  // An active, executing command gets red grain on even rows (green drops, red stays) and black
  // grain on odd rows.
  TCommandBitmapPainter painter;
  painter.Random = [](LongInt n) { return n - 1; };
  painter.IconArt = BlankArt;
  auto b = CbBitmap(80, 40);
  painter.Draw(b.get(), {CbCommand([](TProgressEx& p) { p.AssignedToThread = p.ExecutingNow = true; })}, 0);
  const TColor even = b->Canvas->GetPixels(0, 0), odd = b->Canvas->GetPixels(0, 1);
  EXPECT_EQ(Red(even), 255);
  EXPECT_LT(Green(even), 255);
  EXPECT_LT(Red(odd), 255);
}

TEST(CommandBitmap, ProgressLightensFromTheBottom) {
  TCommandBitmapPainter painter;
  painter.Random = [](LongInt) { return 0; };
  painter.IconArt = BlankArt;
  auto none = CbBitmap(40, 20), full = CbBitmap(40, 20);
  painter.Draw(none.get(), {CbCommand([](TProgressEx& p) { p.Step = 0; })}, 0);
  painter.Draw(full.get(), {CbCommand([](TProgressEx& p) { p.Step = 1; })}, 0);
  EXPECT_EQ(full->Canvas->GetPixels(3, 0), none->Canvas->GetPixels(3, 0)) << "row 0 is never lightened";
  // Blue is checked because the state colour 0x007F7F has none, so a rise there can only come from
  // the lightening.
  for (LongInt j = 1; j < 20; ++j)
    EXPECT_GT(Blue(full->Canvas->GetPixels(3, j)), Blue(none->Canvas->GetPixels(3, j))) << j;
  // Progress 0 draws exactly the shading: the far corner is at half brightness.
  EXPECT_EQ(none->Canvas->GetPixels(19, 19),
            ColorBlend(TColor(0x007F7F), ColorBlend(TColor(0x007F7F), TColor(0), 0.5f),
                       static_cast<Single>(std::sqrt(2.0 * 19 * 19) / std::sqrt(2.0 * 20 * 20))));
}

TEST(CommandBitmap, IconFullHalfOrNone) {
  struct Case {
    LongInt cell;
    LongInt inside, outside;  // the last drawn and the first undrawn pixel on the diagonal (-1: none)
  } cases[] = {{40, 31, 32}, {20, 15, 16}, {15, -1, 0}};
  for (const Case& c : cases) {
    TCommandBitmapPainter painter;
    painter.Random = [](LongInt) { return 0; };
    // Twice as wide as high gives two cells for the one command. A square bitmap would offer one,
    // which does not exceed the count, and the cell would come out smaller than c.cell.
    auto blank = CbBitmap(2 * c.cell, c.cell), icon = CbBitmap(2 * c.cell, c.cell);
    const TProgressEx cmd = CbCommand([](TProgressEx& p) { p.Complete = true; });
    painter.IconArt = BlankArt;
    painter.Draw(blank.get(), {cmd}, 0);
    painter.IconArt = WhiteArt;
    painter.Draw(icon.get(), {cmd}, 0);
    if (c.inside >= 0) {
      EXPECT_NE(icon->Canvas->GetPixels(c.inside, c.inside), blank->Canvas->GetPixels(c.inside, c.inside))
          << c.cell;
    }
    // At a cell size of 15 the icon is left out, so even pixel (0, 0) is the same with white art.
    EXPECT_EQ(icon->Canvas->GetPixels(c.outside, c.outside), blank->Canvas->GetPixels(c.outside, c.outside))
        << c.cell;
  }
}

TEST(CommandBitmap, NoCommandsOrNoRoomIsBlack) {
  TCommandBitmapPainter painter;
  painter.Random = [](LongInt) { return 0; };
  for (auto [w, h, n] : {std::tuple<LongInt, LongInt, size_t>{30, 10, 0}, {1, 10, 3}}) {
    auto b = CbBitmap(w, h);
    b->Allocate(w, h);
    // Filled with another colour first, so that the black found later must come from Draw.
    b->Canvas->Clear(TColor(0x123456));
    painter.Draw(b.get(), std::vector<TProgressEx>(n, CbCommand([](TProgressEx& p) { p.Complete = true; })),
                 0);
    for (LongInt y = 0; y < h; ++y)
      for (LongInt x = 0; x < w; ++x) ASSERT_EQ(b->Canvas->GetPixels(x, y), 0u) << w << "x" << h;
  }
}

TEST(CommandBitmap, ThreadDrawsTheDebugStateOncePerFire) {
  auto state = MakeHolder(zp::New<TCommandProcessorDebugState>());
  for (int i = 0; i < 7; ++i)
    state->o()->Progress.push_back(CbCommand([i](TProgressEx& p) { p.Complete = i == 0; }));
  // Taken as its owners take it: has-work cleared and started, so that each Fire runs one cycle.
  auto* t = TPM()->NeedThread<TCommandBitmapThread>(nullptr);
  t->SetHasWork(false);
  t->Start();
  ASSERT_TRUE(test::WaitUntil([&] { return t->Started() && t->IsIdle(); }));
  std::atomic<int> done{0};
  t->DebugState = state;
  t->SetWidth(100);
  t->SetHeight(40);
  // A constant tick count keeps the clock out of the drawing, which the same-seed comparison below
  // relies on.
  t->Ticker = [] { return LongWord(1234); };
  t->OnComplete = [&](TCommandBitmapThread* sender) {
    EXPECT_EQ(sender, t);
    ++done;
  };
  auto draw = [&](LongWord seed) {
    t->SetRandomSeed(seed);
    // Read before Fire: a quick cycle could otherwise already be counted, and the wait for a
    // higher number would not end.
    const int before = done;
    t->Fire();
    EXPECT_TRUE(test::WaitUntil([&] { return done > before && t->IsIdle(); }));
    EXPECT_EQ(t->GetStatus(), u"Done");
    EXPECT_EQ(t->GetIdealSquareSize(), 20);
    // Copied, because the next draw reuses the thread and the three results are compared
    // afterwards.
    return TOwned<TFastBitmap>(TFastBitmap::CopyCreate(t->GetBitmap()));
  };
  auto a = draw(7), b = draw(7), c = draw(8);
  EXPECT_EQ(a->Width, 100);
  EXPECT_EQ(a->Height, 40);
  EXPECT_TRUE(a->IsEqualTo(b.get())) << "the same seed draws the same grain";
  EXPECT_FALSE(a->IsEqualTo(c.get()));
  EXPECT_GT(Green(a->Canvas->GetPixels(19, 1)), Red(a->Canvas->GetPixels(19, 1)))
      << "the first cell is green";
  EXPECT_EQ(done.load(), 3) << "one cycle per fire";
  // The callback refers to local variables, so it is removed before the thread goes back to the
  // pool and outlives them.
  t->OnComplete = nullptr;
  t->Stop(false);
  t->WaitFor(0);
  TPM()->NoNeedThread(t);
}

TEST(CommandBitmap, ProviderThreadAsksItsFunction) {
  auto* t = TPM()->NeedThread<TCommandBitmapProviderThread>(nullptr);
  t->SetHasWork(false);
  t->Start();
  ASSERT_TRUE(test::WaitUntil([&] { return t->Started() && t->IsIdle(); }));
  std::atomic<int> done{0};
  t->Provider = [] { return std::vector<TProgressEx>(3, TProgressEx{}); };
  t->SetWidth(60);
  t->SetHeight(20);
  t->OnComplete = [&](TCommandBitmapProviderThread*) { ++done; };
  t->Fire();
  ASSERT_TRUE(test::WaitUntil([&] { return done == 1 && t->IsIdle(); }));
  EXPECT_EQ(t->GetCommands().size(), 3u);
  // Cells of 20 pixels would number 60 / 20 = 3, no more than the 3 commands; 15 gives 4.
  EXPECT_EQ(t->GetIdealSquareSize(), 15);
  // x = 31 lies in the third cell, which starts at 30, and cells of 15 pixels carry no icon that
  // could cover the colour.
  EXPECT_EQ(Blue(t->GetBitmap()->Canvas->GetPixels(31, 1)), 0) << "the provider's fallback colour is red";
  t->OnComplete = nullptr;
  t->Stop(false);
  t->WaitFor(0);
  TPM()->NoNeedThread(t);
}

}  // namespace
}  // namespace zp
