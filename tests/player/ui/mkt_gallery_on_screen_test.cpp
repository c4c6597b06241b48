// The marketplace gallery on a real X server (run by CTest under xvfb-run with the label "xvfb"): a solid
// 0x3366CC PNG made by ffmpeg, decoded by MktDecodePicture and shown as the gallery's large picture in a
// shown window, is found edge to edge in the large area on the screen with XGetImage. Elsewhere the
// suite skips.
#include <gtest/gtest.h>

#include <filesystem>

#include "audio/media/media_process.h"
#include "foundation/base/tick_count.h"
#include "foundation/base/utf.h"
#include "gui/lcl/application.h"
#include "gui/lcl/forms.h"
#include "player/ui/mkt_gallery.h"
#include "support/test_env.h"

// Xlib's macros (None, Bool, Status) come after every other header.
#include "on_screen_window.h"

namespace zp::test {
namespace {

using MktGalleryOnScreen = TOnScreenTest;

TEST_F(MktGalleryOnScreen, ASolidScreenshotFillsTheLargeAreaOnTheXScreen) {
  const std::filesystem::path file = MakeTempDir("mktshot") / "solid.png";
  ASSERT_TRUE(MakeSolidPng(file, u"0x3366CC", u"1280x720"));
  auto* form = lcl::CreateForm<lcl::TForm>();
  form->SetBounds(0, 0, 700, 500);
  auto* g = NewControl<TMktGallery>(form->Root());
  g->SetBounds(10, 10, 640, 446);  // the large area: 640 x 360, 16:9 like the picture
  g->SetCount(1, u"No screenshots yet");
  form->Show();
  form->SetLeftTop(50, 40);
  const TMktPixels pixels = MktDecodePicture(UTF8ToString(file.string()), 1920);
  ASSERT_EQ(pixels.W, 1280);
  ASSERT_EQ(pixels.Pixels[0], 0xFF3366CCu);
  g->SetPicture(0, pixels);
  ASSERT_NE(g->Textures[0], nullptr);
  const TZDRect hero = g->HeroRect();
  ASSERT_EQ(hero.Height(), 360);
  // The large area inset by the rounded corners' 6 units.
  const int x0 = int(g->AbsoluteRect().Left) + 6, y0 = int(g->AbsoluteRect().Top) + 6, w = 640 - 12,
            h = 360 - 12;
  LongInt match = 0;
  GrabUntil(form, 700, 500, [&](XImage* shot) {
    match = CountColour(shot, TZDRect{Single(x0), Single(y0), Single(x0 + w), Single(y0 + h)}, 0x3366CC);
    return match == LongInt(w) * h;
  });
  EXPECT_EQ(match, LongInt(w) * h) << "renderer " << StringToUTF8(form->Host()->GetRendererName());
  g->DropTextures();
  form->Free();
}

}  // namespace
}  // namespace zp::test
