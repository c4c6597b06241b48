// The karaoke pitch panel and the search page on a real X server (run by CTest under xvfb-run with the
// label "xvfb"): after "+" three times the pitch readout shows "+3" in yellow, and "voc" with Enter paints
// the local results, the row of a vocal version in brown. Pixels are read back from the X server.
// Elsewhere the suite skips.
#include <gtest/gtest.h>

#include "foundation/base/tick_count.h"
#include "gui/controls/list_view.h"
#include "karaoke_fixture.h"
#include "player/ui/karaoke_search_hooks.h"

// Xlib's macros (None, Bool, Status) come after every other header.
#include "on_screen_window.h"

namespace zp::test {
namespace {

using KaraokeSearchOnScreen = TOnScreenTest;

TEST_F(KaraokeSearchOnScreen, ThePitchReadoutAndAVocalResultShowTheirColours) {
  APPut(u"LightShowPort", u"0");
  APPut(u"ui_zoom_pct", u"100");
  APPut(u"ui_theme", u"zelto");
  TControllerFixture decks;
  TOwned<TzpRotation> rot(New<TzpRotation>());
  rot->Clock = [] { return KaraokeNow; };
  MainWindowHooks().CatalogueKaraokeLoadState = [](TKaraokeLoadInfo& info) {
    info.State = klsReady;
    return true;
  };
  KaraokeSearchHooks().KaraokeFileSearch = [](const UnicodeString&) {
    return std::vector<TKaraokeSearchRow>{{101, u"Adele - Hello", u"hello.cdg", u"/k/hello.cdg"},
                                          {102, u"Adele - Hello (Vocal)", u"hello_v.cdg", u"/k/hello_v.cdg"},
                                          {103, u"Adele - Skyfall", u"sky.cdg", u"/k/sky.cdg"}};
  };
  auto* w = lcl::CreateForm<TfrmZUZIzidaVuvid>();
  w->RotationOverride = rot.get();
  w->SetBounds(0, 0, 2174, 1408);
  w->Show();
  w->SetLeftTop(0, 0);
  w->tabControlMain->SetActivePage(w->tabKaraoke);
  // The editing pages start hidden (no singer is being edited); the search paints into a shown list.
  w->tabPerformerEdit->SetVisible(true);
  w->tabPerformerEdit->SetActivePage(w->tabSearch);
  for (int i = 0; i < 3; ++i) w->btnPitchUp->PerformClick();
  w->edSong2->SetFocus();
  w->edSong2->SetText(u"voc");
  Word enter = 13;
  w->edSong2KeyUp(w, enter);

  const unsigned long yellow = 0xFFFF00, brown = 0xAA4400;
  LongInt pitchInk = 0, vocalInk = 0, plainInk = 0;
  GrabUntil(w, 2174, 1408, [&](XImage* shot) {
    pitchInk = CountColour(shot, w->lblPitchValue->AbsoluteRect(), yellow);
    if (w->lvSongSearch2->Items->GetCount() == 3) {
      const TZDRect list = w->lvSongSearch2->AbsoluteRect();
      vocalInk = CountColour(shot, w->lvSongSearch2->ItemRect(1).Offset(list.Left, list.Top), brown);
      plainInk = CountColour(shot, w->lvSongSearch2->ItemRect(0).Offset(list.Left, list.Top), brown);
    }
    return pitchInk > 40 && vocalInk > 40;
  });
  EXPECT_EQ(w->lblPitchValue->GetCaption(), u"+3");
  EXPECT_GT(pitchInk, 40) << "the pitch readout's yellow";
  EXPECT_EQ(w->lvSongSearch2->Items->GetCount(), 3);
  EXPECT_EQ(w->panLocalSearch->GetCaption(), u"3 library matches");
  EXPECT_GT(vocalInk, 40) << "the vocal row's brown text";
  EXPECT_EQ(plainInk, 0) << "the plain row is not brown";
  w->Free();
  MainWindowHooks() = {};
  KaraokeSearchHooks() = {};
}

}  // namespace
}  // namespace zp::test
