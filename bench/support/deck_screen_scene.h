// The toolkit's deck screen under its three lanes, as the widget benchmarks and the main window's
// benchmarks draw it (one scene, so the window is measured against the very screen the toolkit's
// benchmark draws): six faders with meters, sixteen touch and glow buttons and a song list of 100 rows.
#pragma once

#include <vector>

#include "foundation/base/sysutils.h"
#include "gui/audio_widgets/accel_buttons.h"
#include "gui/audio_widgets/fader.h"
#include "gui/audio_widgets/frame_list_view.h"

namespace zp::bench {

// Adds the controls to root; returns the faders, whose levels the benchmarks move every frame.
inline std::vector<TZDFader*> AddDeckScreenControls(TZDControl* root) {
  std::vector<TZDFader*> faders;
  for (LongInt i = 0; i < 6; ++i) {
    auto* f = NewControl<TZDFader>(root);
    f->SetBounds(20 + Single(i) * 90, 420, 70, 400);
    f->SetCaption(u"CH " + IntToStr(i + 1));
    f->SetValue(0.5f + 0.05f * Single(i));
    faders.push_back(f);
  }
  for (LongInt i = 0; i < 16; ++i) {
    const Single x = 580 + Single(i % 4) * 150, y = 420 + Single(i / 4) * 100;
    if (i % 2 == 0) {
      auto* b = NewControl<TZDTouchButton>(root);
      b->SetBounds(x, y, 140, 90);
      b->SetCaption(u"Cue " + IntToStr(i + 1));
    } else {
      auto* b = NewControl<TZDGlowButton>(root);
      b->SetBounds(x, y, 140, 90);
      b->SetCaption(u"Loop " + IntToStr(i + 1));
    }
  }
  auto* list = NewControl<TZDFrameListView>(root);
  list->SetBounds(1200, 420, 700, 640);
  list->SmoothScrollMs = 0;
  list->SetOnBindRow([](TZDListRow* row, LongInt index) {
    row->Text = u"Song title number " + IntToStr(index) + u" - Artist " + IntToStr(index % 97);
  });
  list->SetRowCount(100);
  return faders;
}

}  // namespace zp::bench
