/*
 * Tests the colour button, the graphic button with its generated state pictures, and the creation
 * of the extra controls by class name. One-pixel pictures keep the arithmetic visible: a source
 * pixel is flattened over the parent's colour, and the down, over and down-over pictures follow
 * from it by the pixel transforms that the first test checks alone. Later tests therefore use
 * those transforms to state their expected values. Click tests count handler calls to tell
 * reported clicks from silent state changes.
 */
#include "gui/extra_controls/picture_buttons.h"

#include <gtest/gtest.h>

#include "graphics/png_object.h"
#include "foundation/base/utf.h"
#include "gui/controls/form_io.h"
#include "gui/controls/theme.h"
#include "gui/extra_controls/extra_classes.h"
#include "gui/controls/panel_label.h"

namespace zp {
namespace {

// A one-pixel PNG picture of the given colour and alpha.
TOwned<TZDPicture> OnePixel(Byte r, Byte g, Byte b, Byte a) {
  TOwned<TPngObject> png(TPngObject::CreateBlank(6, 8, 1, 1));
  png->SetPixel(0, 0, RGBToColor(r, g, b));
  // The alpha plane holds one byte per pixel, so a single entry covers the picture.
  png->AlphaPlane.assign(1, a);
  const std::string bytes = png->SaveToBytes();
  TOwned<TZDPicture> p(New<TZDPicture>());
  // The picture is filled from encoded PNG bytes rather than raw pixels, so the tests also pass
  // through decoding with alpha.
  p->SetBytes(TBytes(bytes.begin(), bytes.end()));
  return p;
}

// Gives 0 for a null or empty picture, so a missing state picture shows up as a wrong colour
// instead of a crash.
TZDColor PixelOf(TZDPicture* p) {
  return p && !p->Pixels().empty() ? p->Pixels()[0] : 0;
}

// Alpha passes through unchanged in each case. Inverting turns 10 20 30 into EF DF CF. Inverting
// and then blending takes black to FF, where it stays, and white to 00 and on to 7F.
TEST(PictureButtons, PixelTransforms) {
  struct {
    TBGRAPixelXForm Transform;
    TBGRAPixel In, Out;
  } cases[] = {
      {PixelBlendWhite50, 0x80000000u, 0x807F7F7Fu},  // 0 -> 127, alpha kept
      {PixelBlendWhite50, 0xFFFFFFFFu, 0xFFFFFFFFu},
      {PixelInvert, 0x40102030u, 0x40EFDFCFu},
      {PixelInvertBlendWhite50, 0xFF000000u, 0xFFFFFFFFu},
      {PixelInvertBlendWhite50, 0xFFFFFFFFu, 0xFF7F7F7Fu},
      {PixelIdentity, 0x12345678u, 0x12345678u},
  };
  for (const auto& c : cases) EXPECT_EQ(c.Transform(c.In), c.Out) << std::hex << c.In;
}

TEST(PictureButtons, ColorButtonColours) {
  TOwned<TColorButton> b(New<TColorButton>());
  EXPECT_EQ(b->BackColor(), clBtnFace);
  EXPECT_EQ(b->ForeColor(), clBtnText);
  EXPECT_EQ(b->HoverColor(), clBtnFace) << "the last step of creation sets the plain face colour";
  // Each byte moves half way to 255; 191.5 and 127.5 round to the even 192 and 128.
  b->SetBackColor(RGBToColor(128, 0, 0));
  // This blend rounds, whereas the pixel transforms cut off: 0 becomes 128 here but 127 there.
  EXPECT_EQ(b->HoverColor(), RGBToColor(192, 128, 128));
  EXPECT_EQ(b->Color, 0xFF800000u) << "the face is drawn in the back colour";
  b->SetHoverColor(RGBToColor(1, 2, 3));
  b->SetBackColor(RGBToColor(128, 0, 0));
  EXPECT_EQ(b->HoverColor(), RGBToColor(1, 2, 3)) << "the same back colour again changes nothing";
  b->SetForeColor(RGBToColor(9, 9, 9));
  EXPECT_EQ(b->FontColor, RGBToColor(9, 9, 9));
  EXPECT_EQ(b->GetStyle()->GetColor(ztcText), 0xFF090909u) << "the caption is drawn in the fore colour";
  b->SetForeColor(clBtnText);
  // A theme colour of 0 means that the button sets none of its own.
  EXPECT_EQ(b->GetStyle()->GetColor(ztcText), 0u) << "a system colour leaves the text to the theme";
}

TEST(PictureButtons, GraphicButtonClicks) {
  struct {
    const char* Name;
    bool StickDown;
    int Clicks;
    int ExpectedReports;
    bool ExpectedDown;
  } cases[] = {
      {"plain button reports every click", false, 2, 2, false},
      {"latching button reports the latching click", true, 1, 1, true},
      {"latching button does not report the release", true, 2, 1, false},
  };
  // Reports and the final state are checked together: after two clicks a latching button is up
  // again, but only the first click was reported.
  for (const auto& c : cases) {
    TOwned<TGraphicButton> b(New<TGraphicButton>());
    b->StickDown = c.StickDown;
    int reports = 0;
    b->OnClick = [&](TZDControl*) { ++reports; };
    for (int i = 0; i < c.Clicks; ++i) b->PerformClick();
    EXPECT_EQ(reports, c.ExpectedReports) << c.Name;
    EXPECT_EQ(b->Down(), c.ExpectedDown) << c.Name;
  }
  TOwned<TGraphicButton> b(New<TGraphicButton>());
  b->StickDown = true;
  int reports = 0;
  b->OnClick = [&](TZDControl*) { ++reports; };
  b->SetDown(true);
  EXPECT_EQ(reports, 0) << "Down set from code never reports a click";
  // A handler that releases the button again does not report a second click.
  TOwned<TGraphicButton> r(New<TGraphicButton>());
  r->StickDown = true;
  int n = 0;
  // The handler runs while the button is going down and changes Down twice from inside. If SetDown
  // raised a click, the handler would call itself again and again.
  r->OnClick = [&](TZDControl* s) {
    ++n;
    static_cast<TGraphicButton*>(s)->SetDown(false);
    static_cast<TGraphicButton*>(s)->SetDown(true);
  };
  r->PerformClick();
  EXPECT_EQ(n, 1);
  // The button is still down from SetDown(true) above, so a state that took effect would show as
  // regular.
  b->SetState(gbsRegular);
  EXPECT_EQ(b->GetState(), gbsDown) << "writing the state has no effect";
}

TEST(PictureButtons, StatesAreFlattenedOverTheParentColour) {
  TOwned<TZDPanel> parent(New<TZDPanel>());
  parent->Color = 0xFFFFFFFFu;  // white
  TGraphicButton* b = NewControl<TGraphicButton>(parent.get());
  // A half-transparent pixel: (200, 100, 0) at alpha 128.
  b->SetPicture(OnePixel(200, 100, 0, 128).get());
  // Loading alone makes no state pictures; they are generated at first need, here when the mouse
  // enters.
  b->Loaded();
  EXPECT_FALSE(b->Generated());
  b->Surface_MouseEnter();
  ASSERT_TRUE(b->Generated());
  // (c * 128 + 255 * 127) div 255 per channel; the down picture is that inverted.
  EXPECT_EQ(PixelOf(b->PictureUp()), 0xFFE3B17Fu);
  // Each channel is 255 less the up picture's: E3 becomes 1C, B1 becomes 4E and 7F becomes 80.
  EXPECT_EQ(PixelOf(b->PictureDown()), 0xFF1C4E80u);
  EXPECT_EQ(PixelOf(b->PictureOver()), PixelBlendWhite50(0xFFE3B17Fu));
  EXPECT_EQ(PixelOf(b->PictureDownOver()), PixelInvertBlendWhite50(0xFFE3B17Fu));
  EXPECT_TRUE(b->Over());
  EXPECT_EQ(b->Shown(), b->PictureOver());
  EXPECT_EQ(PixelOf(b->GetPicture()), PixelOf(b->PictureOver())) << "the shown state is what is drawn";
  b->Surface_MouseLeave();
  EXPECT_EQ(b->Shown(), b->PictureUp());
  b->SetEnabled(false);
  EXPECT_EQ(b->Shown(), b->PictureDown()) << "a disabled button shows its down picture";
  EXPECT_EQ(b->ResolveBGColor(), 0xFFFFFFFFu);
  // A colour of 0 counts as none, so the search goes past this parent and ends without a result.
  parent->Color = 0;
  EXPECT_EQ(b->ResolveBGColor(), 0xFF000000u) << "black when no parent has a colour";
}

TEST(PictureButtons, SuppliedStatePicturesAreKept) {
  TOwned<TGraphicButton> b(New<TGraphicButton>());
  b->SetPicture(OnePixel(10, 20, 30, 255).get());
  b->SetPictureDown(OnePixel(0, 0, 200, 255).get());
  b->Loaded();
  b->GenerateMissingImages();
  EXPECT_EQ(PixelOf(b->PictureDown()), 0xFF0000C8u) << "the down picture given on the form stays";
  // A fully opaque pixel is not altered by flattening, so 10, 20, 30 comes out as 0A 14 1E.
  EXPECT_EQ(PixelOf(b->PictureUp()), 0xFF0A141Eu);
  // The down-over picture made from the given down picture is that picture lightened.
  b->PictureDownOver()->Clear();
  b->GenerateDownOverImage();
  // Deriving it from the up picture would give a lightened inverse of 0A 14 1E instead.
  EXPECT_EQ(PixelOf(b->PictureDownOver()), PixelBlendWhite50(0xFF0000C8u));
  // A button without a picture only marks its states as generated.
  TOwned<TGraphicButton> empty(New<TGraphicButton>());
  empty->GenerateMissingImages();
  EXPECT_TRUE(empty->Generated());
  EXPECT_FALSE(HasPicture(empty->PictureUp()));
}

TEST(PictureButtons, ClassesAreMadeByNameForStoredForms) {
  // The classes must be registered before the lookup by name can create them.
  ZDRegisterExtraControlClasses();
  for (const char16_t* name : {u"TTouchButton", u"TColorButton", u"TGraphicButton", u"TButtonGridButton",
                               u"TFrameHostPanel", u"TGlassImage", u"TGlassLabel"}) {
    TOwned<TComponent> c(ZDComponentClasses().CreateClass(name));
    ASSERT_NE(c, nullptr) << StringToUTF8(name);
    // The class name is compared as well, so a name registered for the wrong class does not pass.
    EXPECT_EQ(c->ClassName(), name);
  }
  TOwned<TComponent> g(ZDComponentClasses().CreateClass(u"TGraphicButton"));
  EXPECT_NE(static_cast<TGraphicButton*>(g.get())->PictureUp(), nullptr) << "made through its Init";
}

}  // namespace
}  // namespace zp
