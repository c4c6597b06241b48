// Colour words and hexadecimal text, image lists of another toolkit, and textures from pictures.
#include "gui/host/lcl_conversions.h"

#include <gtest/gtest.h>

#include "gui/host/host_control.h"

namespace zp {
namespace {

// A leading # or $ is optional, surrounding blanks are ignored, and clRed and clred name the same
// colour. Six digits give an opaque colour, so #102030 becomes 0xFF102030, while eight digits
// carry their own alpha first; five or seven are refused.
TEST(HostConversions, HexTextAndColourWords) {
  struct TCase {
    const char16_t* Text;
    bool Ok;
    TZDColor Want;
  } cases[] = {
      {u"#102030", true, 0xFF102030u},
      {u"$80102030", true, 0x80102030u},
      {u"  ff8000 ", true, 0xFFFF8000u},
      {u"clRed", true, 0xFFFF0000u},
      {u"clred", true, 0xFFFF0000u},
      {u"clBlue", true, 0xFF0000FFu},
      {u"", false, 0},
      {u"   ", false, 0},
      {u"#12345", false, 0},
      {u"$1234567", false, 0},
      {u"#GG0000", false, 0},
      {u"clNoSuchColour", false, 0},
  };
  for (const TCase& c : cases) {
    // The refused rows want 0, so this filler proves that a failed call overwrites its output too.
    TZDColor got = 0xDEADBEEFu;
    EXPECT_EQ(ZDColorFromHex(c.Text, got), c.Ok)
        << std::string(c.Text, c.Text + std::char_traits<char16_t>::length(c.Text));
    EXPECT_EQ(got, c.Want);
  }
  EXPECT_EQ(ZDColorToHex(0xFF0A0B0Cu), u"$FF0A0B0C");
  EXPECT_EQ(ZDColorToHex(0x00ABCDEFu), u"$00ABCDEF");
  // TColor holds red in its low byte: red 11, green 22 and blue 33 turn into 0x332211, and the
  // alpha 80 is dropped. The way back therefore takes the alpha as an argument.
  EXPECT_EQ(ZDColorToTColor(0x80112233u), TColor(0x332211));
  EXPECT_EQ(ZDColorFromTColor(0x332211, 0x40), 0x40112233u);
  EXPECT_EQ(ZDColorFromTColor(clBtnFace, 255) >> 24, 0xFFu) << "system colours resolve to RGB";
  EXPECT_EQ(ZDColorFromTColor(clBtnFace, 255) & 0xFFFFFFu,
            ZDColorFromTColor(ZDResolveColor(clBtnFace)) & 0xFFFFFFu);
}

class TListSource : public IZDImageListSource {
 public:
  LongInt Count() const override { return LongInt(Images.size()); }
  bool HasAlpha() const override { return Alpha; }
  // A non-empty image is reported as 2 by 2, so it must hold four pixels. An empty one reports 0
  // by 0 and still returns true, so it has to be skipped by its size.
  bool Image(LongInt i, std::vector<TZDColor>& px, LongInt& w, LongInt& h) const override {
    px = Images[size_t(i)];
    w = h = Images[size_t(i)].empty() ? 0 : 2;
    return true;
  }
  // With no masks at all the answer is empty; otherwise Masks needs an entry for every image.
  std::vector<bool> Mask(LongInt i) const override {
    return Masks.empty() ? std::vector<bool>{} : Masks[size_t(i)];
  }
  std::vector<std::vector<TZDColor>> Images;
  std::vector<std::vector<bool>> Masks;
  bool Alpha = false;
};

TEST(HostConversions, ImageListsOfAnotherToolkit) {
  TOwned<TZDImageList> list = NewOwned<TZDImageList>();
  list->SetWidth(2);
  list->SetHeight(2);
  TListSource empty;
  EXPECT_EQ(ZDImageListAddLCL(list.get(), &empty), -1);
  EXPECT_EQ(list->GetCount(), 0);
  EXPECT_EQ(ZDImageListAddLCL(nullptr, &empty), -1);

  TListSource src;
  src.Images = {{0x00102030u, 0x00102030u, 0x00102030u, 0x00102030u}, {}, {0x00405060u, 0, 0, 0}};
  // The result is the index of the first image added. Two of the three are taken here, so the next
  // successful call returns 2.
  EXPECT_EQ(ZDImageListAddLCL(list.get(), &src), 0);
  EXPECT_EQ(list->GetCount(), 2) << "the empty image is skipped";
  EXPECT_EQ(list->ImagePixels(0)[0], 0xFF102030u) << "without an alpha channel every pixel is opaque";

  TListSource masked;
  masked.Alpha = true;
  masked.Images = {{0xFF111111u, 0xFF222222u, 0xFF333333u, 0xFF444444u}};
  masked.Masks = {{false, true, false, false}};
  EXPECT_EQ(ZDImageListAddLCL(list.get(), &masked), 2);
  // A true mask entry makes its pixel transparent: entry 1 is true, so pixel 1 loses its alpha of
  // FF.
  EXPECT_EQ(list->ImagePixels(2)[0] >> 24, 0xFFu);
  EXPECT_EQ(list->ImagePixels(2)[1] >> 24, 0u);
}

TEST(HostConversions, TexturesNeedARenderer) {
  TOwned<TZDHostForm> form = NewOwned<TZDHostForm>();
  auto* host = NewComponent<TZDHostControl>(form.get());
  TOwned<TBitmap> b(New<TBitmap>());
  b->SetSize(4, 2);
  EXPECT_EQ(host->TextureFromBitmap(b.get()), nullptr) << "no renderer before the window";
  EXPECT_EQ(host->TextureFromBitmap(nullptr), nullptr);
  EXPECT_EQ(host->LoadTexture(u"/no/such/picture.png"), nullptr);
  // Without a window the test ends here, with just the null results checked.
  if (!form->Window()) return;
  host->SetRendererKind(zrkSoftware);
  host->SetParent(form.get());
  TOwned<TZDTexture> t(host->TextureFromBitmap(b.get()));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->Width, 4);
  EXPECT_EQ(t->Height, 2);
}

}  // namespace
}  // namespace zp
