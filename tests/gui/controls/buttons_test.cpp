/*
 * Drives push buttons, check boxes and radio buttons on a test surface and checks their state,
 * events, icon geometry and paint colours. Tests share no controls, since fixtures are created
 * inside each test. Input comes as fixture clicks or as direct key and accelerator calls; a key
 * found to be 0 afterwards was consumed. Paint checks call Tick first, then read the vertex
 * colours, a pixel or the icon rectangle which that paint left behind.
 */
#include "gui/controls/buttons.h"

#include <gtest/gtest.h>

#include <set>

#include "gui/controls/panel_label.h"
#include "graphics/png_object.h"
#include "support/gui_test_surface.h"

namespace zp {
namespace {

constexpr Word kReturn = 13, kSpace = 32;

// The bitmap gets its size and alpha channel before any pixel is written, and is then encoded to
// bytes that a picture loads with SetBytes. The string is only a byte carrier; copying it by
// iterators keeps zero bytes inside it.
TBytes SolidPNG(LongInt w, LongInt h) {
  TPngObject png;
  png.SetSize(w, h);
  png.CreateAlpha();
  for (LongInt y = 0; y < h; ++y)
    for (LongInt x = 0; x < w; ++x) png.SetPixel(x, y, TColor(0xFFFFFF));
  const std::string s = png.SaveToBytes();
  return TBytes(s.begin(), s.end());
}

// Keeps the order and the duplicates of the list, so an index in the result tells which colour was
// emitted first. The count comes from VertexCount, not from the size of Vertices.
std::vector<TZDColor> VertexColors(const TZDDrawList* list) {
  std::vector<TZDColor> out;
  for (LongInt i = 0; i < list->VertexCount; ++i) out.push_back(list->Vertices[size_t(i)].Color);
  return out;
}

TEST(Button, ToggleKeysAndAccelerator) {
  TGuiSurfaceFixture f;
  TZDButton* b = NewControl<TZDButton>(f.Root());
  EXPECT_TRUE(b->TabStop);
  EXPECT_EQ(b->Cursor, zcHand);
  b->SetBounds(10, 10, 100, 26);
  b->Toggle = true;
  b->SetCaption(u"&Play");
  int changes = 0, clicks = 0;
  b->OnChange = [&](TZDControl*) { ++changes; };
  b->OnClick = [&](TZDControl*) { ++clicks; };
  f.Click(20, 20);
  EXPECT_TRUE(b->GetDown());
  f.Click(20, 20);
  EXPECT_FALSE(b->GetDown());
  EXPECT_EQ(changes, 2);
  // The second click already left the button up, so this sets the same value and raises no change
  // event.
  b->SetDown(false);
  EXPECT_EQ(changes, 2);

  b->SetFocus();
  for (Word k : {kSpace, kReturn}) {
    Word key = k;
    b->KeyDown(key, {});
    EXPECT_EQ(key, 0);
  }
  // Two mouse clicks and two keys make 4. The accelerator below adds the fifth, its lower-case p
  // matching the P of the caption.
  EXPECT_EQ(clicks, 4);
  EXPECT_TRUE(b->DialogChar(u'p'));
  EXPECT_EQ(clicks, 5);

  b->SetEnabled(false);
  for (Word k : {kSpace, kReturn}) {
    Word key = k;
    // A disabled button may neither raise a click nor flip Down, whichever way the key arrives.
    b->Surface_KeyDown(key, {});
  }
  EXPECT_FALSE(b->DialogChar(u'p'));
  f.Click(20, 20);
  EXPECT_EQ(clicks, 5);
  EXPECT_EQ(changes, 5);  // two clicks, two keys and the accelerator each flipped Down
}

// Busy without a glyph gives 20 at height 26 but 40 at height 60, so the mark grows with the
// button, though not in step with it. With a glyph of 16 a busy button takes the glyph's size
// instead. A glyph of 48 shrinks to 22 in a button 26 high, while one of 16 is not enlarged.
TEST(Button, IconSizesForVortexAndGlyph) {
  struct TCase {
    Single Height;
    LongInt GlyphSize;  // 0: none
    bool Busy;
    Single Icon;
  };
  const TCase cases[] = {
      {26, 0, true, 20}, {60, 0, true, 40}, {26, 16, true, 16}, {26, 48, false, 22}, {26, 16, false, 16}};
  for (const TCase& c : cases) {
    TGuiSurfaceFixture f;
    TZDButton* b = NewControl<TZDButton>(f.Root());
    b->SetBounds(0, 0, 120, c.Height);
    b->SetCaption(u"Go");
    if (c.GlyphSize) {
      // pic leaves scope at the end of this block, before the Tick that paints the icon.
      TOwned<TZDPicture> pic(New<TZDPicture>());
      pic->SetBytes(SolidPNG(c.GlyphSize, c.GlyphSize));
      b->SetGlyph(pic.get());
    }
    b->SetBusy(c.Busy);
    f.Tick(16);
    EXPECT_FLOAT_EQ(b->LastIconRect().Width(), c.Icon) << c.Height << " " << c.GlyphSize;
    EXPECT_FLOAT_EQ(b->LastIconRect().Height(), c.Icon);
    EXPECT_FLOAT_EQ(b->LastIconRect().Left, 6);
  }
  // Without a caption the glyph is centred.
  TGuiSurfaceFixture f;
  TZDButton* b = NewControl<TZDButton>(f.Root());
  b->SetBounds(0, 0, 100, 26);
  TOwned<TZDPicture> pic(New<TZDPicture>());
  pic->SetBytes(SolidPNG(16, 16));
  b->SetGlyph(pic.get());
  f.Tick(0);
  // (100 - 16) / 2 = 42, against the fixed 6 when there is a caption.
  EXPECT_FLOAT_EQ(b->LastIconRect().Left, 42);
}

TEST(Button, DisabledGlyphAndHazardLayering) {
  TGuiSurfaceFixture f;
  TZDButton* b = NewControl<TZDButton>(f.Root());
  b->SetBounds(0, 0, 100, 26);
  b->SetCaption(u"Stop");
  TOwned<TZDPicture> pic(New<TZDPicture>());
  pic->SetBytes(SolidPNG(16, 16));
  b->SetGlyph(pic.get());
  b->SetEnabled(false);
  f.Tick(0);
  const TZDTheme* t = f.Surface->Theme;
  std::set<TZDColor> colors;
  // The set reduces the vertices to distinct colours, so count gives 1 for a colour used at all
  // and 0 for an absent one.
  for (TZDColor c : VertexColors(f.Surface->BaseList)) colors.insert(c);
  // The disabled glyph is drawn white at alpha 0x66, and no vertex may keep the opaque white of an
  // enabled one.
  EXPECT_EQ(colors.count(0x66FFFFFFu), 1u);
  EXPECT_EQ(colors.count(0xFFFFFFFFu), 0u);
  EXPECT_EQ(colors.count(t->Colors[ztcTextDisabled]), 1u);
  EXPECT_EQ(colors.count(t->Colors[ztcFaceDisabled]), 1u);

  b->SetEnabled(true);
  b->SetHazard(true);
  b->SetFocus();
  f.Tick(0);
  // The plate first, then the outline, the ring, the glyph and the caption over it.
  const std::vector<TZDColor> seq = VertexColors(f.Surface->BaseList);
  // Index of the first vertex with colour c, or seq.size() if there is none.
  auto first = [&](TZDColor c) { return std::find(seq.begin(), seq.end(), c) - seq.begin(); };
  const auto plate = first(ZDColor(255, 0xF2, 0xC2, 0x00));
  ASSERT_LT(plate, std::ptrdiff_t(seq.size()));
  for (TZDColor later : {t->Colors[ztcBorder], TZDColor(0xFFFFFFFF), t->Colors[ztcText]}) {
    // A missing colour would get index seq.size(), which is also greater than plate, so its
    // presence has to be checked separately.
    EXPECT_LT(first(later), std::ptrdiff_t(seq.size()));
    EXPECT_GT(first(later), plate);
  }
  // The top byte is alpha: near the left edge, at half the height of 26, the button must be fully
  // opaque.
  EXPECT_EQ(f.PixelAt(2, 13) >> 24, 0xFFu);
}

// The settings pile up from step to step, which shows the rule that wins. While down, DownColor
// beats the darkened accent of a default button, which in turn beats the blend of a plain one.
// Once up, DownColor has no say and Default gives the accent. With Default off, Color applies,
// until disabling overrides it.
TEST(Button, FaceColourRules) {
  TGuiSurfaceFixture f;
  TZDButton* b = NewControl<TZDButton>(f.Root());
  const TZDTheme* t = f.Surface->Theme;
  EXPECT_EQ(b->FaceColor(), t->Colors[ztcFace]);
  b->SetDown(true);
  EXPECT_EQ(b->FaceColor(), ZDColorLerp(t->Colors[ztcFaceDown], t->Colors[ztcAccent], 0.35f));
  b->Default = true;
  EXPECT_EQ(b->FaceColor(), ZDColorDarken(t->Colors[ztcAccent], 0.15f));
  b->DownColor = 0xFF112233;
  EXPECT_EQ(b->FaceColor(), 0xFF112233u);
  b->SetDown(false);
  EXPECT_EQ(b->FaceColor(), t->Colors[ztcAccent]);
  b->Default = false;
  b->Color = 0xFF445566;
  EXPECT_EQ(b->FaceColor(), 0xFF445566u);
  b->SetEnabled(false);
  EXPECT_EQ(b->FaceColor(), t->Colors[ztcFaceDisabled]);
}

TEST(CheckBox, SpaceTogglesReturnPassesOn) {
  TGuiSurfaceFixture f;
  TZDCheckBox* c = NewControl<TZDCheckBox>(f.Root());
  c->Caption = u"&Loop";
  int changes = 0;
  c->OnChange = [&](TZDControl*) { ++changes; };
  c->SetFocus();
  Word key = kReturn;
  c->KeyDown(key, {});
  // Return keeps its value 13, so whoever passed the key in can tell that the box did not use it.
  EXPECT_EQ(key, kReturn);
  EXPECT_FALSE(c->GetChecked());
  key = kSpace;
  c->KeyDown(key, {});
  EXPECT_EQ(key, 0);
  EXPECT_TRUE(c->GetChecked());
  f.Click(5, 5);
  EXPECT_FALSE(c->GetChecked());
  EXPECT_TRUE(c->DialogChar(u'L'));
  EXPECT_TRUE(c->GetChecked());
  // Space, the click and the accelerator made one change each: on, off, on.
  EXPECT_EQ(changes, 3);
  c->SetEnabled(false);
  EXPECT_FALSE(c->DialogChar(u'l'));
  EXPECT_TRUE(c->GetChecked());
}

TEST(RadioButton, GroupsExcludeWithinOneParent) {
  TGuiSurfaceFixture f;
  TZDPanel* panel = NewControl<TZDPanel>(f.Root());
  TZDPanel* other = NewControl<TZDPanel>(f.Root());
  std::vector<TZDRadioButton*> r;
  std::vector<UnicodeString> log;
  for (int i = 0; i < 4; ++i) {
    TZDRadioButton* b = NewControl<TZDRadioButton>(panel);
    b->SetName(u"r" + UnicodeString(1, char16_t(u'0' + i)));
    b->OnChange = [&log](TZDControl* s) { log.push_back(s->GetName()); };
    r.push_back(b);
  }
  r[3]->GroupIndex = 1;
  r[3]->SetChecked(true);
  TZDRadioButton* elsewhere = NewControl<TZDRadioButton>(other);
  elsewhere->SetChecked(true);
  r[1]->SetChecked(true);
  // Setting up the checks raised events as well; only those of the next call are compared.
  log.clear();
  r[2]->SetChecked(true);
  // The button losing the check reports first, then the one gaining it. r3 has another group index
  // and elsewhere another parent, so neither takes part.
  EXPECT_EQ(log, (std::vector<UnicodeString>{u"r1", u"r2"}));
  EXPECT_FALSE(r[0]->GetChecked());
  EXPECT_FALSE(r[1]->GetChecked());
  EXPECT_TRUE(r[3]->GetChecked());
  EXPECT_TRUE(elsewhere->GetChecked());
  // Clicking a checked radio button changes nothing.
  log.clear();
  r[2]->PerformClick();
  EXPECT_TRUE(r[2]->GetChecked());
  EXPECT_TRUE(log.empty());
  Word key = kReturn;
  r[0]->KeyDown(key, {});
  EXPECT_EQ(key, kReturn);
  key = kSpace;
  r[0]->KeyDown(key, {});
  // Space checks r0, and the group rule clears r2 in the same step.
  EXPECT_TRUE(r[0]->GetChecked());
  EXPECT_FALSE(r[2]->GetChecked());
}

}  // namespace
}  // namespace zp
