// The Visualizers tab on a real X server (CTest runs it under xvfb-run with the label "xvfb"): against a
// fake marketplace table, the visualizer in use, whose first screenshot is a solid 0x3366CC PNG, shows
// that picture edge to edge in its store row's 16:9 box and as the gallery's large picture, and its
// row carries the accent-coloured "IN USE" badge. Elsewhere the suite skips.
#include <gtest/gtest.h>

#include <filesystem>

#include "audio/media/media_process.h"
#include "foundation/base/tick_count.h"
#include "foundation/base/utf.h"
#include "gui/controls/list_box.h"
#include "gui/controls/theme.h"
#include "gui/lcl/application.h"
#include "gui/lcl/forms.h"
#include "player/ui/mkt_gallery.h"
#include "player/ui/vis_market_panel.h"
#include "support/test_env.h"

// Xlib's macros (None, Bool, Status) come after every other header.
#include "on_screen_window.h"

namespace zp::test {
namespace {

using VisMarketOnScreen = TOnScreenTest;

TEST_F(VisMarketOnScreen, TheCoverFillsItsRowBoxAndTheHeroAndTheRowSaysInUse) {
  const std::filesystem::path file = MakeTempDir("vistab") / "solid.png";
  ASSERT_TRUE(MakeSolidPng(file, u"0x3366CC", u"1280x720"));

  // The fake table: one visualizer, installed and in use, with one screenshot.
  const TVisMarketCalls saved = VisMarketCalls();
  TVisMarketCalls& c = VisMarketCalls();
  c = {};
  vistab::TMktVisualizer vis{1, u"aurora", u"Aurora", u"Light that follows the music.", 5, u"dj5"};
  vistab::TMktRelease rel;
  rel.releaseid = 10;
  rel.visid = 1;
  rel.slug = u"aurora";
  rel.visname = u"Aurora";
  rel.version = u"1.0";
  rel.channel = u"stable";
  rel.platform = u"linux";
  vistab::TMktInstalled inst;
  inst.releaseid = 10;
  inst.slug = u"aurora";
  inst.origin = u"download";
  inst.LaunchFile = u"/installs/aurora/Aurora.zvis";
  vistab::TMktMedia shot;
  shot.mediaid = 3;
  shot.visid = 1;
  c.Visualizers = [&] { return std::vector<vistab::TMktVisualizer>{vis}; };
  c.Installs = [&] { return std::vector<vistab::TMktInstalled>{inst}; };
  c.Releases = [&](Int64, const UnicodeString&) { return std::vector<vistab::TMktRelease>{rel}; };
  c.UnfinishedReleases = [](Int64, const UnicodeString&) { return LongInt(0); };
  c.Media = [&](Int64) { return std::vector<vistab::TMktMedia>{shot}; };
  c.MediaFile = [&](const vistab::TMktMedia&) { return UTF8ToString(file.string()); };
  c.ThisPlatform = [] { return UnicodeString(u"linux"); };

  auto* form = lcl::CreateForm<lcl::TForm>();
  form->SetBounds(0, 0, 1100, 700);
  auto* panel = NewControl<TVisualizerMarketPanel>(form->Root());
  panel->RunWork = [](std::function<void()> work, std::function<void()> finish) {
    work();
    finish();
  };
  panel->Setup(
      nullptr, [] { return UnicodeString(u"/installs/aurora/Aurora.zvis"); }, [] { return true; }, nullptr);
  panel->SetBounds(0, 0, 1100, 700);
  form->Show();
  form->SetLeftTop(40, 30);
  panel->Shown();
  ASSERT_NE(panel->Covers.size(), 0u);
  ASSERT_NE(panel->Covers[0], nullptr);
  ASSERT_NE(panel->Gallery->Textures[0], nullptr);

  // The row's 16:9 box: the row inset by 3 and 4, then 6; the hero inset by its 6-unit corners.
  const TZDRect row = panel->VisList->ItemRect(0);
  const TZDPoint o = panel->VisList->LocalToAbsolute(row.Left, row.Top);
  const int boxH = 92 - 8 - 12, boxW = boxH * 16 / 9;
  const int bx = int(o.X) + 9 + 1, by = int(o.Y) + 10 + 1, bw = boxW - 2, bh = boxH - 2;
  const TZDRect hero = panel->Gallery->HeroRect();
  const TZDPoint h = panel->Gallery->LocalToAbsolute(hero.Left, hero.Top);
  const int hx = int(h.X) + 6, hy = int(h.Y) + 6, hw = int(hero.Width()) - 12, hh = int(hero.Height()) - 12;
  // The badge line: from the text's left edge to the card's right, 26 to 8 above the card's bottom.
  const int tx = int(o.X) + 9 + boxW + 12, ty = int(o.Y + row.Height()) - 4 - 26, tw = 120, th = 18;
  const TZDColor accent = panel->VisList->GetTheme()->Colors[ztcAccent] & 0xFFFFFF;
  LongInt boxMatch = 0, heroMatch = 0, badge = 0;
  auto blue = [](unsigned long p) { return p == 0x3366CC; };
  auto rect = [](int x, int y, int w, int hgt) {
    return TZDRect{Single(x), Single(y), Single(x + w), Single(y + hgt)};
  };
  GrabUntil(form, 1100, 700, [&](XImage* grab) {
    boxMatch = CountWhere(grab, rect(bx, by, bw, bh), blue);
    heroMatch = CountWhere(grab, rect(hx, hy, hw, hh), blue);
    // Text is anti-aliased: pixels near the accent colour.
    badge = CountWhere(grab, rect(tx, ty, tw, th), [&](unsigned long p) {
      auto near = [](long a, long b) { return a - b < 40 && b - a < 40; };
      return near(long(p >> 16 & 0xFF), long(accent >> 16 & 0xFF)) &&
             near(long(p >> 8 & 0xFF), long(accent >> 8 & 0xFF)) && near(long(p & 0xFF), long(accent & 0xFF));
    });
    return boxMatch == LongInt(bw) * bh && heroMatch == LongInt(hw) * hh && badge > 0;
  });
  bool inUse = false;
  EXPECT_TRUE(panel->InstalledSlug(u"aurora", inUse));
  EXPECT_TRUE(inUse);  // the badge reads "IN USE", not "INSTALLED"
  EXPECT_EQ(boxMatch, LongInt(bw) * bh);
  EXPECT_EQ(heroMatch, LongInt(hw) * hh);
  EXPECT_GT(badge, 0);
  panel->DropTextures();
  form->Free();
  VisMarketCalls() = saved;
}

}  // namespace
}  // namespace zp::test
