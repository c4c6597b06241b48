/*
 * Checks an image list from pixels to form stream. Images enter as raw pixels, strips, PNG data or
 * pictures, are scaled to the list's width and height, and are read back through ImagePixels. Most
 * tests fill the pixels from their own coordinates, so a wrong scale, cut or order shows up as a
 * wrong number. A probe counts OnChange, because each edit that has an effect must notify once and
 * a refused one not at all. The stream tests write a list or its form, read it into a fresh owner
 * and compare.
 */
#include "gui/controls/image_list.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "foundation/platform/stream.h"
#include "graphics/png_object.h"
#include "gui/controls/form_io.h"
#include "gui/controls/form_stream.h"
#include "gui/controls/panel_label.h"
#include "support/gui_test_surface.h"

namespace zp {
namespace {

// The handler captures this, so a probe must stay where it was built; the tests keep it as a local
// and do not copy it.
struct TListProbe {
  TListProbe() {
    List->OnChange = [this](TObject*) { ++Changes; };
  }
  TOwned<TZDImageList> List{New<TZDImageList>()};
  int Changes = 0;
};

// w x h pixels, each its column index in blue and its row in green, opaque.
std::vector<TZDColor> Gradient(LongInt w, LongInt h) {
  // Column and row each have one byte, so sizes must stay within 256 or the column would spill
  // into the green. Column 3 of row 2 is 0xFF000203.
  std::vector<TZDColor> px(size_t(w) * size_t(h));
  for (LongInt y = 0; y < h; ++y)
    for (LongInt x = 0; x < w; ++x) px[size_t(y * w + x)] = 0xFF000000u | LongWord(y) << 8 | LongWord(x);
  return px;
}

TEST(ImageList, ScalesByAlphaWeightedBoxes) {
  TListProbe p;
  // 32 -> 16: each pixel the mean of a 2 x 2 box (columns 2x, 2x+1: blue 2x + 0.5 truncated).
  std::vector<TZDColor> big = Gradient(32, 32);
  ASSERT_EQ(p.List->AddPixels(big.data(), 32, 32, 0), 0);
  // Row 3, column 5 averages source rows 6 and 7 and columns 10 and 11: 6.5 and 10.5, truncated to
  // 6 and 10.
  EXPECT_EQ(p.List->ImagePixels(0)[3 * 16 + 5], 0xFF000000u | 6u << 8 | 10u);
  // 8 -> 16: each source pixel repeated 2 x 2.
  std::vector<TZDColor> small = Gradient(8, 8);
  ASSERT_EQ(p.List->AddPixels(small.data(), 8, 8, 0), 1);
  // Target rows 0 and 1 both come from source row 0, and target columns 6 and 7 from source column
  // 3.
  for (LongInt y : {0, 1}) {
    EXPECT_EQ(p.List->ImagePixels(1)[y * 16 + 6], 0xFF000003u);
    EXPECT_EQ(p.List->ImagePixels(1)[y * 16 + 7], 0xFF000003u);
  }
  // One opaque red and three transparent pixels: pure red at rounded alpha 64, not darkened.
  const TZDColor block[4] = {0xFFFF0000u, 0x00000000u, 0x00123456u, 0x00000000u};
  TOwned<TZDImageList> one(New<TZDImageList>());
  one->SetWidth(1);
  one->SetHeight(1);
  ASSERT_EQ(one->AddPixels(block, 2, 2, 0), 0);
  // The alpha is 255 / 4 = 63.75, rounded to 64 = 0x40. The colours are weighted by alpha, so the
  // transparent 0x123456 adds nothing and the red stays 255.
  EXPECT_EQ(one->ImagePixels(0)[0], 0x40FF0000u);
  // All transparent: transparent black. Stride is honoured.
  const TZDColor clear[4] = {0x00FFFFFFu, 0x00FFFFFFu, 0x00FFFFFFu, 0x00FFFFFFu};
  // The stride is in bytes: 8 is two 4-byte pixels. The other calls pass 0 for rows that follow
  // each other without a gap.
  one->ReplacePixels(0, clear, 2, 2, 8);
  EXPECT_EQ(one->ImagePixels(0)[0], 0u);

  EXPECT_EQ(p.Changes, 2);
  // Null pixels or a zero size give -1 and must leave both the count and the number of
  // notifications as they were.
  EXPECT_EQ(p.List->AddPixels(nullptr, 4, 4, 0), -1);
  EXPECT_EQ(p.List->AddPixels(big.data(), 0, 4, 0), -1);
  EXPECT_EQ(p.List->GetCount(), 2);
  EXPECT_EQ(p.Changes, 2);
}

TEST(ImageList, StripsCutIntoFramesOfTheListsAspect) {
  struct TCase {
    LongInt W, H, Images;
    LongWord SecondFramePixel0;  // blue = the source column of image 1's first pixel
  };
  // A frame is as wide as the strip's height times the list's aspect, here 1:1. 70 x 16 gives 70 /
  // 16 = 4 frames and drops 6 columns. 10 x 16 is narrower than one frame and still gives one
  // image. 64 x 32 gives two frames of 32, halved on the way in, so image 1 starts with columns 32
  // and 33, mean 32.
  const TCase cases[] = {{64, 16, 4, 16}, {70, 16, 4, 16}, {10, 16, 1, 0}, {64, 32, 2, 32}};
  for (const TCase& c : cases) {
    TListProbe p;
    std::vector<TZDColor> px = Gradient(c.W, c.H);
    EXPECT_EQ(p.List->AddStrip(px.data(), c.W, c.H, 0), 0);
    EXPECT_EQ(p.List->GetCount(), c.Images) << c.W << "x" << c.H;
    // However many frames a strip holds, it counts as one change.
    EXPECT_EQ(p.Changes, 1);
    if (c.Images > 1) {
      EXPECT_EQ(p.List->ImagePixels(1)[0] & 0xFF, c.SecondFramePixel0);
    }
    // The 10-wide strip is stretched: column 15 of the image comes from source column 9.
    if (c.W == 10) {
      // 15 * 10 / 16 = 9.375, so the last target column reads source column 9.
      EXPECT_EQ(p.List->ImagePixels(0)[15] & 0xFF, 9u);
    }
  }
}

TEST(ImageList, EditingKeepsOrderAndNotifiesClients) {
  TGuiSurfaceFixture f;
  TZDControl* client = NewControl<TZDControl>(f.Root());
  f.Tick(0);
  TListProbe p;
  p.List->RegisterClient(client);
  // Registered twice on purpose: the single Free further down must leave no second entry that
  // points to the dead control.
  p.List->RegisterClient(client);
  // Changes between BeginUpdate and EndUpdate are gathered, so four added images give one
  // notification.
  p.List->BeginUpdate();
  for (LongWord i = 0; i < 4; ++i) {
    // Each image is one solid colour with its index in the blue byte, so any single pixel tells
    // which image it is.
    const TZDColor c = 0xFF000000u | i;
    std::vector<TZDColor> px(256, c);
    p.List->AddPixels(px.data(), 16, 16, 0);
  }
  EXPECT_EQ(p.Changes, 0);
  p.List->EndUpdate();
  EXPECT_EQ(p.Changes, 1);
  EXPECT_TRUE(f.Surface->NeedsRender());
  auto order = [&] {
    std::vector<LongWord> o;
    for (LongInt i = 0; i < p.List->GetCount(); ++i) o.push_back(p.List->ImagePixels(i)[255] & 0xFF);
    return o;
  };
  // The target is the index after removal: taking 0 out of {0, 1, 2, 3} leaves {1, 2, 3}, and
  // inserting it at 2 gives {1, 2, 0, 3}.
  p.List->Move(0, 2);
  EXPECT_EQ(order(), (std::vector<LongWord>{1, 2, 0, 3}));
  p.List->Move(3, 0);
  EXPECT_EQ(order(), (std::vector<LongWord>{3, 1, 2, 0}));
  p.List->Delete(1);
  EXPECT_EQ(order(), (std::vector<LongWord>{3, 2, 0}));
  const int before = p.Changes;
  // None of these five calls may notify: a move onto itself, a target and a deletion beyond the
  // last index 2, the width already set, and a width of 0.
  p.List->Move(1, 1);
  p.List->Move(0, 3);
  p.List->Delete(3);
  p.List->SetWidth(16);
  p.List->SetWidth(0);
  EXPECT_EQ(p.Changes, before);
  EXPECT_EQ(p.List->ImagePixels(3), nullptr);

  // Stored images have the old size, so a real change of width empties the list, with one
  // notification.
  p.List->SetWidth(24);
  EXPECT_EQ(p.List->GetCount(), 0);
  EXPECT_EQ(p.Changes, before + 1);

  // A freed client is forgotten: the next change touches nothing freed.
  client->Free();
  std::vector<TZDColor> px(24 * 16, 0xFFFFFFFFu);
  p.List->AddPixels(px.data(), 24, 16, 0);
  EXPECT_EQ(p.List->GetCount(), 1);
}

TEST(ImageList, AtlasPacksCellsWithAGutter) {
  TListProbe p;
  for (int i = 0; i < 5; ++i) {
    std::vector<TZDColor> px(256, 0xFF00FF00u);
    p.List->AddPixels(px.data(), 16, 16, 0);
  }
  // The atlas belongs to one renderer, so a second one is needed to see it rebuilt.
  TOwned<TZDRendererSoft> a(New<TZDRendererSoft>(4, 4)), b(New<TZDRendererSoft>(4, 4));
  TZDRect uv;
  TZDTexture* t = p.List->Texture(a.get(), 4, uv);
  ASSERT_NE(t, nullptr);
  // A cell is 16 plus 1 pixel of gutter. Five images take 3 columns and 2 rows: 51 x 34. Image 4
  // sits in column 1, row 1, so it starts at 17 and ends at 33 both ways.
  EXPECT_EQ(t->Width, 51);
  EXPECT_EQ(t->Height, 34);
  EXPECT_EQ(p.List->AtlasColumns(), 3);
  EXPECT_FLOAT_EQ(uv.Left, 17.0f / 51);
  EXPECT_FLOAT_EQ(uv.Top, 17.0f / 34);
  EXPECT_FLOAT_EQ(uv.Right, 33.0f / 51);
  EXPECT_FLOAT_EQ(uv.Bottom, 33.0f / 34);
  EXPECT_EQ(p.List->Texture(a.get(), 0, uv), t);
  EXPECT_NE(p.List->Texture(b.get(), 0, uv), nullptr);  // another renderer rebuilds
  EXPECT_EQ(p.List->Texture(b.get(), 5, uv), nullptr);
  // The last good call left 16 / 51 here, so 1 shows that a failed lookup also resets the
  // rectangle.
  EXPECT_FLOAT_EQ(uv.Right, 1.0f);
  EXPECT_EQ(p.List->Texture(nullptr, 0, uv), nullptr);
}

TEST(ImageList, BitmapRoundTripsThroughOnePNG) {
  TListProbe p;
  for (LongWord i = 0; i < 3; ++i) {
    std::vector<TZDColor> px = Gradient(16, 16);
    // The alphas 0x40, 0x70 and 0xA0 and the index in red make the images differ, so lost
    // transparency or a swapped order would be noticed.
    for (TZDColor& c : px) c = (c & 0x00FFFFFFu) | ((0x40u + i * 0x30u) << 24) | (i << 16);
    p.List->AddPixels(px.data(), 16, 16, 0);
  }
  TBinaryObjectWriter w;
  p.List->WriteProperties(w);
  TBinaryObjectReader r(w.Bytes);
  EXPECT_EQ(r.ReadPropName(), u"Bitmap");
  const TBytes png = r.ReadBinary();
  TPngObject check;
  check.LoadFromBytes(png.data(), png.size());
  // The images are stored side by side in one strip: 3 * 16 = 48 wide and 16 high.
  EXPECT_EQ(check.GetWidth(), 48);
  EXPECT_EQ(check.GetHeight(), 16);

  TListProbe back;
  TBinaryObjectReader r2(w.Bytes);
  // ReadProperty expects the reader to stand behind the name, which therefore has to be consumed
  // first.
  r2.ReadPropName();
  EXPECT_TRUE(back.List->ReadProperty(r2, u"Bitmap"));
  ASSERT_EQ(back.List->GetCount(), 3);
  EXPECT_EQ(back.Changes, 1);
  for (LongInt i = 0; i < 3; ++i)
    EXPECT_TRUE(std::equal(p.List->ImagePixels(i), p.List->ImagePixels(i) + 256, back.List->ImagePixels(i)));

  // Data that is not a PNG leaves the list empty and still notifies.
  TBinaryObjectWriter junk;
  junk.WriteBinary(TBytes{1, 2, 3});
  TBinaryObjectReader r3(junk.Bytes);
  // True means that the property was recognised and its value consumed, not that the picture was
  // usable.
  EXPECT_TRUE(back.List->ReadProperty(r3, u"Bitmap"));
  EXPECT_EQ(back.List->GetCount(), 0);
  EXPECT_EQ(back.Changes, 2);
  TBytesStream notPng(TBytes{1, 2, 3});
  EXPECT_EQ(back.List->AddPNGStream(&notPng, false), -1);
  TBytesStream strip(png);
  // With true the PNG is cut as a strip and the result is the index of its first image; the 48 x
  // 16 picture gives back three.
  EXPECT_EQ(back.List->AddPNGStream(&strip, true), 0);
  EXPECT_EQ(back.List->GetCount(), 3);
}

// A form holding a panel with a label and an image list of three 20 x 12 images.
struct TListForm {
  TListForm() {
    RegisterClasses({&TZDPanel::StaticClass(), &TZDLabel::StaticClass(), &TZDImageList::StaticClass()});
    Panel = NewComponent<TZDPanel>(Form.get());
    Panel->SetName(u"Deck");
    auto* label = NewComponent<TZDLabel>(Form.get());
    label->SetName(u"Title");
    label->SetParent(Panel);
    Icons = NewComponent<TZDImageList>(Form.get());
    Icons->SetName(u"Icons");
    // The size is set before any image goes in, since changing the width of a filled list empties
    // it. 20 x 12 also makes the stream carry a size other than the default.
    Icons->SetWidth(20);
    Icons->SetHeight(12);
    for (LongWord i = 0; i < 3; ++i) {
      std::vector<TZDColor> px = Gradient(20, 12);
      for (TZDColor& c : px) c = (c & 0x00FFFFFFu) | ((0x50u + i * 0x40u) << 24) | (i << 16);
      Icons->AddPixels(px.data(), 20, 12, 0);
    }
  }
  TBytes Write() {
    TBinaryObjectWriter w;
    WriteControl(w, Panel, Form.get());
    return w.Bytes;
  }
  TOwned<TComponent> Form{New<TComponent>()};
  TZDPanel* Panel;
  TZDImageList* Icons;
};

TEST(ImageList, StreamsWithTheForm) {
  TListForm form;
  const TBytes bytes = form.Write();
  TOwned<TComponent> other(New<TComponent>());
  TBinaryObjectReader r(bytes);
  auto* panel = dynamic_cast<TZDPanel*>(ReadControl(r, other.get(), nullptr));
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(r.AtEnd());
  EXPECT_EQ(panel->GetChildCount(), 1);  // the list is no control
  auto* icons = dynamic_cast<TZDImageList*>(other->FindComponent(u"Icons"));
  ASSERT_NE(icons, nullptr);
  EXPECT_EQ(icons->GetOwner(), other.get());
  EXPECT_EQ(icons->GetWidth(), 20);
  EXPECT_EQ(icons->GetHeight(), 12);
  ASSERT_EQ(icons->GetCount(), 3);
  // Each image has 20 * 12 = 240 pixels, compared including their alpha.
  for (LongInt i = 0; i < 3; ++i)
    EXPECT_TRUE(
        std::equal(form.Icons->ImagePixels(i), form.Icons->ImagePixels(i) + 240, icons->ImagePixels(i)))
        << i;
  // Written again from the copy: the same bytes.
  TBinaryObjectWriter again;
  WriteControl(again, panel, other.get());
  EXPECT_EQ(again.Bytes, bytes);

  // A second stream of the same form read into the same owner fills the list already there.
  TBinaryObjectReader r2(bytes);
  ReadControl(r2, other.get(), nullptr);
  // The second read adds another panel and label but finds the list by name and refills it. Its
  // count stays 3, so the images are replaced, not appended.
  EXPECT_EQ(other->GetComponentCount(), 5);  // two panels, two labels, one list
  EXPECT_EQ(icons->GetCount(), 3);
}

TEST(ImageList, BadStoredListsAreClearErrorsAndLeaveNothingBehind) {
  TListForm form;
  const TBytes good = form.Write();
  // Overwrites the first match in a copy of the good bytes and changes no length, so the only
  // damage is the name itself.
  auto patched = [&](const std::string& from, const std::string& to) {
    TBytes b = good;
    auto at = std::search(b.begin(), b.end(), from.begin(), from.end());
    EXPECT_NE(at, b.end()) << from;
    if (at != b.end()) std::copy(to.begin(), to.end(), at);
    return b;
  };
  // Same lengths as the names they replace, so the stream stays well formed.
  for (const TBytes& bytes : {patched("Bitmap", "Bitmop"), patched("TZDImageList", "TZDImageLost")}) {
    TOwned<TComponent> other(New<TComponent>());
    TBinaryObjectReader r(bytes);
    EXPECT_THROW(ReadControl(r, other.get(), nullptr), EReadError);
    EXPECT_EQ(other->GetComponentCount(), 0);
  }
  // A list without a name cannot be stored.
  form.Icons->SetName(u"");
  TBinaryObjectWriter w;
  EXPECT_THROW(WriteControl(w, form.Panel, form.Form.get()), EWriteError);
}

TEST(ImageList, CopiesAndSourcesOfImages) {
  TListProbe a;
  std::vector<TZDColor> px = Gradient(16, 16);
  a.List->AddPixels(px.data(), 16, 16, 0);
  a.List->SetHeight(16);
  TListProbe b;
  b.List->SetWidth(8);
  // Resets the count after the width change, so that the check below sees only the notification
  // from Assign.
  b.Changes = 0;
  b.List->Assign(a.List.get());
  EXPECT_EQ(b.List->GetWidth(), 16);
  EXPECT_EQ(b.List->GetCount(), 1);
  EXPECT_EQ(b.List->ImagePixels(0)[17], px[17]);
  EXPECT_EQ(b.Changes, 1);
  // Assigning null empties the list, while an object of an unrelated class throws.
  b.List->Assign(nullptr);
  EXPECT_EQ(b.List->GetCount(), 0);
  TOwned<TZDStrings> notAList(New<TZDStrings>());
  EXPECT_THROW(b.List->Assign(notAList.get()), EConvertError);

  // A picture goes in through its PNG bytes; an empty one adds nothing.
  TOwned<TZDPicture> pic(New<TZDPicture>());
  EXPECT_EQ(b.List->AddPicture(pic.get()), -1);
  EXPECT_EQ(b.List->AddPicture(nullptr), -1);
  TBinaryObjectWriter w;
  a.List->WriteProperties(w);
  TBinaryObjectReader r(w.Bytes);
  r.ReadPropName();
  pic->SetBytes(r.ReadBinary());
  EXPECT_EQ(b.List->AddPicture(pic.get()), 0);
  EXPECT_EQ(b.List->ImagePixels(0)[17], px[17]);
  // A file that cannot be opened throws, unlike unreadable PNG data, which gives -1; the list
  // keeps its one image.
  EXPECT_THROW(b.List->AddPNGFile(u"/nonexistent-dir/icons.png", false), Exception);
  EXPECT_EQ(b.List->GetCount(), 1);
}

TEST(ImageList, DisabledDrawTintsAtFortyPercent) {
  TGuiSurfaceFixture f(40, 20);
  TListProbe p;
  std::vector<TZDColor> white(256, 0xFFFFFFFFu);
  p.List->AddPixels(white.data(), 16, 16, 0);
  TZDControl* c = NewControl<TZDControl>(f.Root());
  c->SetBounds(0, 0, 40, 20);
  c->OnPaint = [&](TZDControl*, TZDCanvas* canvas) {
    p.List->Draw(canvas, 0.4f, 0, 0, true);
    p.List->Draw(canvas, 20, 0, 0, false);
  };
  f.Tick(0);
  // The images cover x 0 to 16 and 20 to 36, both down to y = 16, so (38, 18) shows plain
  // background.
  const TZDColor bg = f.PixelAt(38, 18);
  EXPECT_EQ(f.PixelAt(5, 5), 0xFFFFFFFFu);
  const TZDColor dis = f.PixelAt(25, 5);
  for (int shift : {0, 8, 16}) {
    const int b = int((bg >> shift) & 0xFF);
    // 0x66 is 102, which is 40 % of 255: over a background byte of 55 white gives 55 + 200 * 102 /
    // 255 = 135. The tolerance of 2 covers rounding in the blend.
    const int expect = b + (255 - b) * 0x66 / 255;
    EXPECT_NEAR(int((dis >> shift) & 0xFF), expect, 2);
  }
}

}  // namespace
}  // namespace zp
