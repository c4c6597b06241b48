/*
 * Tests the glass image's placement of its picture and the glass label's sizing, text shortening
 * and accelerator handling. The image cases run from a table, with a new control for each row so
 * that settings do not carry over. The label tests share a fixture with one cached font, and
 * expected widths are measured with that same font, so the results do not depend on the metrics of
 * the font found on the machine.
 */
#include "gui/extra_controls/glass_controls.h"

#include <gtest/gtest.h>

#include "gui/extra_controls/picture_buttons.h"
#include "gui/render/fonts.h"

namespace zp {
namespace {

// Gives an opaque black picture; the full alpha matters to the Opaque checks. The pixel count is
// multiplied as size_t to avoid overflow in LongInt.
TOwned<TZDPicture> PictureOfSize(LongInt w, LongInt h) {
  TOwned<TZDPicture> p(New<TZDPicture>());
  AssignImage(p.get(), TBGRAImage{w, h, std::vector<TBGRAPixel>(size_t(w) * size_t(h), 0xFF000000u)});
  return p;
}

// The control is 100 x 100 in each row. A 200 x 100 picture scaled in proportion becomes 100 x 50,
// and centring splits the 50 free rows into 25 above and 25 below. A 50 x 40 picture grows only
// with Stretch: to 100 x 100 alone, or to 100 x 80 when the proportions are kept.
TEST(GlassControls, ImageDestRect) {
  struct {
    const char* Name;
    LongInt W, H;
    bool Stretch, Proportional, Center;
    TZDRect Expected;
  } cases[] = {
      {"wide, proportional", 200, 100, false, true, false, ZDRect(0, 0, 100, 50)},
      {"wide, proportional, centred", 200, 100, false, true, true, ZDRect(0, 25, 100, 75)},
      {"tall, proportional, centred", 100, 200, false, true, true, ZDRect(25, 0, 75, 100)},
      {"small, proportional: not enlarged", 50, 40, false, true, false, ZDRect(0, 0, 50, 40)},
      {"small, stretch", 50, 40, true, false, false, ZDRect(0, 0, 100, 100)},
      {"small, stretch and proportional", 50, 40, true, true, false, ZDRect(0, 0, 100, 80)},
      {"small, centred", 50, 40, false, false, true, ZDRect(25, 30, 75, 70)},
  };
  for (const auto& c : cases) {
    TOwned<TGlassImage> img(New<TGlassImage>());
    EXPECT_EQ(img->Width, 105);
    img->SetBounds(0, 0, 100, 100);
    // The temporary picture is freed at the end of this statement, so the later DestRect call
    // relies on what the image took from it.
    img->SetPicture(PictureOfSize(c.W, c.H).get());
    img->SetStretch(c.Stretch);
    img->SetProportional(c.Proportional);
    img->SetCenter(c.Center);
    const TZDRect r = img->DestRect();
    EXPECT_TRUE(r.Left == c.Expected.Left && r.Top == c.Expected.Top && r.Right == c.Expected.Right &&
                r.Bottom == c.Expected.Bottom)
        << c.Name << ": " << r.Left << "," << r.Top << "," << r.Right << "," << r.Bottom;
  }
  // Only a picture over the whole control without transparency makes the control opaque.
  TOwned<TGlassImage> img(New<TGlassImage>());
  img->SetBounds(0, 0, 100, 100);
  img->SetPicture(PictureOfSize(50, 40).get());
  img->SetStretch(true);
  EXPECT_TRUE(img->Opaque());
  img->SetTransparent(true);
  EXPECT_FALSE(img->Opaque());
  // Auto size acts when the next picture is assigned: the control shrinks from 100 x 100 to 30 x
  // 20.
  img->AutoSize = true;
  img->SetPicture(PictureOfSize(30, 20).get());
  EXPECT_EQ(img->Width, 30);
  EXPECT_EQ(img->Height, 20);
}

class GlassLabelTest : public ::testing::Test {
 protected:
  // Cache must stay declared before Font, because members are initialised in order and Font is
  // fetched from it.
  TOwned<TZDFontCache> Cache = NewOwned<TZDFontCache>();
  TZDFont* Font = Cache->Get(u"x", 8, {});
  TOwned<TGlassLabel> MakeLabel() {
    TOwned<TGlassLabel> l(New<TGlassLabel>());
    l->LabelFont = Font;
    return l;
  }
};

TEST_F(GlassLabelTest, AutoSizeAndEllipsisSettings) {
  auto l = MakeLabel();
  EXPECT_TRUE(l->AutoSize());
  l->SetCaption(u"Hello");
  EXPECT_EQ(l->Width, Font->TextWidth(u"Hello"));
  EXPECT_EQ(l->Height, Font->LineHeight);
  l->SetCaption(u"");
  EXPECT_EQ(l->Height, Font->LineHeight) << "an empty caption measures as one blank";
  l->SetEllipsisPosition(epEndEllipsis);
  EXPECT_FALSE(l->AutoSize()) << "an ellipsis turns auto size off";
  l->SetAutoSize(true);
  EXPECT_EQ(l->EllipsisPosition(), epNone) << "auto size resets the ellipsis";
  // Auto size of a right-aligned label keeps its right edge.
  auto r = MakeLabel();
  r->SetBounds(100, 0, 80, 20);
  r->SetAlignment(taRightJustify);
  r->SetCaption(u"abc");
  // The bounds start at 100 with width 80, so the right edge stays at 180 and Left has to move
  // when the caption changes the width.
  EXPECT_EQ(r->Left + r->Width, 180);
}

TEST_F(GlassLabelTest, WrappedEndEllipsisCutsByWords) {
  const Single dots = Font->TextWidth(u"...");
  struct {
    const char* Name;
    UnicodeString Caption, Fits, Expected;
  } cases[] = {
      {"ascii", u"alpha beta gamma delta", u"alpha beta...", u"alpha beta..."},
      {"non-ascii", u"\u00e4rger \u00fcber \u00f6l w\u00e4nde", u"\u00e4rger \u00fcber...",
       u"\u00e4rger \u00fcber..."},
      {"no blank: whole characters dropped", u"ab\U0001F600\ncd\U0001F600", u"ab\U0001F600...",
       u"ab\U0001F600..."},
  };
  for (const auto& c : cases) {
    auto l = MakeLabel();
    l->SetWordWrap(true);
    l->SetEllipsisPosition(epEndEllipsis);
    // The box is one line high. Fits already ends in its dots, so there is room for one more
    // ellipsis and one unit, yet the next word must still not fit.
    l->SetBounds(0, 0, Font->TextWidth(c.Fits) + dots + 1, Font->LineHeight);
    l->SetCaption(c.Caption);
    TZDRect r = l->LocalRect();
    // No canvas is passed: the call still works out the shortened text and leaves it in LastText.
    l->DoDrawText(nullptr, r, DT_WORDBREAK);
    EXPECT_TRUE(l->LastText == c.Expected) << c.Name;
    // Never half of a two-unit character.
    const UnicodeString& t = l->LastText;
    // Characters above U+FFFF take a high unit followed by a low one, as U+1F600 is D83D DE00. A
    // cut between the two would leave a high unit with no partner.
    for (size_t i = 0; i < t.size(); ++i) {
      const bool high = t[i] >= 0xD800 && t[i] <= 0xDBFF;
      if (high) {
        EXPECT_TRUE(i + 1 < t.size() && t[i + 1] >= 0xDC00 && t[i + 1] <= 0xDFFF) << c.Name;
      }
    }
    EXPECT_EQ(t.substr(t.size() - 3), u"...") << c.Name;
  }
}

TEST_F(GlassLabelTest, FocusControlAndAccelerator) {
  auto l = MakeLabel();
  l->SetCaption(u"&Name");
  TZDControl* target = New<TZDControl>();
  l->SetFocusControl(target);
  EXPECT_TRUE(l->DialogChar(u'n')) << "the accelerator is handled";
  EXPECT_FALSE(l->DialogChar(u'x'));
  // The label still points at the target here, so it has to learn of the removal or it would keep
  // a dangling pointer.
  target->Free();
  EXPECT_EQ(l->FocusControl(), nullptr) << "a removed focus control is cleared";
  EXPECT_FALSE(l->DialogChar(u'n')) << "then accelerators do nothing";
}

}  // namespace
}  // namespace zp
