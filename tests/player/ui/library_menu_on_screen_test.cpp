// The library list's "Choose Video" submenu on a real X server (CTest runs it under xvfb-run with the
// label "xvfb"): for a track that plays its ".safe.mpeg" file and has a ".safe.mpeg", a ".mov" and an
// ".mp3" variant beside its params file, those three rows are drawn in the text colour, every other row
// dimmed, and the ".mpeg" row carries its tick. Pixels are read back from the X server. Elsewhere the
// suite skips.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>

#include "audio/decks/deck_test_util.h"
#include "foundation/config/app_params.h"
#include "gui/controls/theme.h"
#include "gui/host/host_control.h"
#include "gui/host/popup_menu.h"
#include "gui/lcl/lcl_fixture.h"
#include "gui/render/fonts.h"
#include "player/ui/library_side_hooks.h"
#include "player/ui/main_window.h"

// Xlib's macros (None, Bool, Status) come after every other header.
#include "on_screen_window.h"

namespace zp::test {
namespace fs = std::filesystem;
namespace {

void WriteText(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

bool Near(unsigned long p, unsigned long want, long d) {
  for (int s : {0, 8, 16}) {
    const long a = long(p >> s & 0xFF), b = long(want >> s & 0xFF);
    if (a - b > d || b - a > d) return false;
  }
  return true;
}

using LibraryMenuOnScreen = TOnScreenTest;

TEST_F(LibraryMenuOnScreen, ChooseVideoDrawsTheVariantsThatExistInTheTextColourAndTicksThePlayedOne) {
  for (auto [key, value] :
       std::initializer_list<std::pair<const char16_t*, const char16_t*>>{{u"ui_zoom_pct", u"100"},
                                                                          {u"ui_theme", u"zelto"},
                                                                          {u"LightShowPort", u"0"},
                                                                          {u"filler_audio", u"-1"}})
    APPut(key, value);
  MainWindowHooks() = {};
  LibrarySideHooks() = {};
  TControllerFixture decks;
  const fs::path media = MakeTempDir("library-menu");
  decks.Ctl->SetMediaPathBase(PathText(media));
  const fs::path meta(U8(decks.Ctl->MetaPathBase()));
  WriteText(media / "clip.mp4", "media");
  WriteText(meta / "clip.mp4.params", "FileName=Clip.Safe.MPEG\n");
  for (const char* v : {"clip.mp4.safe.mpeg", "clip.mp4.mov", "clip.mp4.mp3"}) WriteText(meta / v, "variant");
  // The pointer away from the menu: a row under it would be highlighted.
  XWarpPointer(XDisplay, 0, DefaultRootWindow(XDisplay), 0, 0, 0, 0, 1, 1);

  auto* w = lcl::CreateForm<TfrmZUZIzidaVuvid>();
  w->tmCombqueue->SetEnabled(false);
  w->tmSecond->SetEnabled(false);
  w->SetBounds(0, 0, 1200, 900);
  w->Show();
  w->SetLeftTop(0, 0);
  ASSERT_TRUE(lcl::test::PumpUntil([w] {
    w->FatMessageTimer();
    return !w->HasLazyWork() && w->vlvFiles->GetItemCount() == 1;
  }));
  w->vlvFiles->SelectIndex(0);
  TZDPopupMenu* menu = w->popfilesView;
  TZDHostControl* host = ZDHostOf(w->flvFiles);
  ASSERT_NE(host, nullptr);
  menu->SetPopupComponent(host);
  const TPoint origin = host->ClientToScreen({0, 0});
  menu->Popup(origin.X + 200, origin.Y + 120);
  ASSERT_TRUE(menu->Showing());
  LongInt choose = -1;
  for (size_t i = 0; i < menu->Items.size(); ++i)
    if (menu->Items[i].Caption == u"Choose Video") choose = LongInt(i);
  ASSERT_GE(choose, 0);
  menu->OpenSubmenu(choose);
  TZDPopupMenu* sub = menu->Submenu();
  ASSERT_NE(sub, nullptr);
  ASSERT_EQ(sub->Count(), 8);
  ASSERT_EQ(sub->Items[7].Caption, u".mpeg");
  ASSERT_TRUE(sub->Items[7].Checked);
  TZDPopupMenuView* view = sub->View();
  TZDTheme* theme = view->GetTheme();
  ASSERT_NE(theme, nullptr);
  TZDFont* font = view->GetFont();
  ASSERT_NE(font, nullptr);
  const unsigned long text = theme->Colors[ztcText] & 0xFFFFFF, dim = theme->Colors[ztcTextDim] & 0xFFFFFF;
  const std::array<bool, 8> offered{false, true, true, true, false, false, false, false};

  // Per row: pixels in the text colour, pixels in the dimmed colour, and the dimmed ink's extent.
  struct TRow {
    LongInt Text = 0, Dim = 0;
    int Left = 1 << 30, Right = -1;
  };
  std::array<TRow, 8> rows;
  GrabUntil(w, 1200, 900, [&](XImage* shot) {
    const TZDRect at = view->AbsoluteRect();
    bool all = true;
    for (int i = 0; i < 8; ++i) {
      const TZDRect r = view->ItemRect(i).Offset(at.Left, at.Top);
      TRow row;
      for (int y = int(r.Top); y < int(r.Bottom); ++y)
        for (int x = int(r.Left); x < int(r.Right); ++x) {
          if (x < 0 || y < 0 || x >= shot->width || y >= shot->height) continue;
          const unsigned long p = XGetPixel(shot, x, y) & 0xFFFFFF;
          if (Near(p, text, 8)) ++row.Text;
          if (Near(p, dim, 8)) {
            ++row.Dim;
            row.Left = std::min(row.Left, x);
            row.Right = std::max(row.Right, x);
          }
        }
      rows[size_t(i)] = row;
      all = all && (offered[size_t(i)] ? row.Text > 15 : row.Text == 0 && row.Dim > 15);
    }
    return all;
  });
  for (int i = 0; i < 8; ++i) {
    const TRow& row = rows[size_t(i)];
    if (offered[size_t(i)]) {
      EXPECT_GT(row.Text, 15) << "row " << i << " in the text colour";
    } else {
      EXPECT_EQ(row.Text, 0) << "row " << i << " has no ink in the text colour";
      EXPECT_GT(row.Dim, 15) << "row " << i << " dimmed";
    }
  }
  // The ticked row's ink reaches from its check mark (in the column before the captions) to the end
  // of ".mpeg", well wider than the caption alone.
  const TRow& ticked = rows[7];
  const Single inked = Single(ticked.Right - ticked.Left + 1);
  EXPECT_NEAR(inked, font->TextWidth(u".mpeg") + 19, 6);
  EXPECT_GT(inked, font->TextWidth(u".mpeg") + 12);
  menu->Close();
  w->Free();
  MainWindowHooks() = {};
  LibrarySideHooks() = {};
}

}  // namespace
}  // namespace zp::test
