// The glass image's bitmap canvas: made for an empty picture, refused for a PNG picture, painted as
// it is drawn on, and dropped when the picture takes another picture.
#include <gtest/gtest.h>

#include "gui/extra_controls/glass_controls.h"
#include "gui/extra_controls/picture_buttons.h"
#include "support/gui_test_surface.h"
#include "support/test_env.h"

namespace zp {
namespace {

TEST(GlassCanvas, AnEmptyPictureTakesABitmapWhoseDrawingIsPainted) {
  TGuiSurfaceFixture f(40, 30);
  auto* img = NewControl<TGlassImage>(f.Root());
  img->SetBounds(0, 0, 4, 3);
  TCanvas* c = img->GetCanvas();
  ASSERT_NE(img->Bitmap(), nullptr);
  EXPECT_EQ(c, img->Bitmap()->Canvas());
  EXPECT_EQ(img->GetCanvas(), c) << "the same bitmap the next time";
  EXPECT_EQ(img->Bitmap()->GetWidth(), 4);
  EXPECT_EQ(img->Bitmap()->GetHeight(), 3);
  EXPECT_EQ(img->Bitmap()->GetPixelFormat(), pf24bit);
  EXPECT_TRUE(img->Opaque()) << "an opaque bitmap over the whole control";

  c->Brush.Color = RGBToColor(255, 0, 0);
  c->FillRect(0, 0, 2, 3);
  f.Tick(0);
  EXPECT_EQ(f.PixelAt(0, 0), 0xFFFF0000u);
  EXPECT_EQ(f.PixelAt(1, 2), 0xFFFF0000u);
  EXPECT_EQ(f.PixelAt(3, 0), 0xFF000000u) << "a new bitmap is black";

  // A later drawing call asks for a frame and reaches the screen.
  EXPECT_FALSE(f.Surface->NeedsRender());
  c->SetPixel(3, 0, RGBToColor(0, 255, 0));
  EXPECT_TRUE(f.Surface->NeedsRender());
  f.Tick(0);
  EXPECT_EQ(f.PixelAt(3, 0), 0xFF00FF00u);
  EXPECT_EQ(f.PixelAt(0, 0), 0xFFFF0000u);
}

TEST(GlassCanvas, TheBitmapSizesThePictureUntilAnotherPictureComes) {
  TOwned<TGlassImage> img(New<TGlassImage>());
  img->SetBounds(0, 0, 4, 3);
  img->GetCanvas();
  img->SetBounds(0, 0, 8, 6);
  TZDRect r = img->DestRect();
  EXPECT_EQ(r.Right, 4);
  EXPECT_EQ(r.Bottom, 3);
  img->SetStretch(true);
  EXPECT_TRUE(img->Opaque());
  img->SetStretch(false);
  EXPECT_FALSE(img->Opaque()) << "a 4 x 3 bitmap leaves most of the 8 x 6 control";

  TOwned<TZDPicture> png(New<TZDPicture>());
  AssignImage(png.get(), TBGRAImage{2, 5, std::vector<TBGRAPixel>(10, 0xFF000000u)});
  img->SetPicture(png.get());
  EXPECT_EQ(img->Bitmap(), nullptr) << "the picture holds the PNG picture now";
  r = img->DestRect();
  EXPECT_EQ(r.Right, 2);
  EXPECT_EQ(r.Bottom, 5);
  EXPECT_EQ(test::MessageOf([&] { img->GetCanvas(); }),
            u"EInvalidOperation: A bitmap must be assigned to the picture before the canvas can be used");
  EXPECT_EQ(img->Bitmap(), nullptr);

  // Cleared, the picture is empty again and takes a new bitmap of the control's size.
  img->Picture()->Clear();
  img->GetCanvas();
  ASSERT_NE(img->Bitmap(), nullptr);
  EXPECT_EQ(img->Bitmap()->GetWidth(), 8);
  EXPECT_EQ(img->Bitmap()->GetHeight(), 6);
}

}  // namespace
}  // namespace zp
