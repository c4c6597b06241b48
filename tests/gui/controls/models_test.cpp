#include "gui/controls/models.h"

#include <gtest/gtest.h>

#include "foundation/base/log.h"
#include "foundation/platform/stream.h"
#include "graphics/jpeg_codec.h"
#include "graphics/png_object.h"
#include "gui/controls/form_stream.h"
#include "gui/render/renderer_soft.h"

namespace zp {
namespace {

// A software renderer counting the textures it made.
class TTextureCountingRenderer : public TZDRendererSoft {
  ZP_CLASS(TTextureCountingRenderer, TZDRendererSoft)
 public:
  using TZDRendererSoft::TZDRendererSoft;
  TZDTexture* CreateTexture(LongInt w, LongInt h) override {
    ++Made;
    return inherited::CreateTexture(w, h);
  }
  LongInt Made = 0;
};

// PNG bytes of a w x h picture whose pixel (x, y) is px(x, y) as 0xAARRGGBB.
template <class F>
TBytes MakePNG(LongInt w, LongInt h, F px) {
  TPngObject png;
  png.SetSize(w, h);
  png.CreateAlpha();
  for (LongInt y = 0; y < h; ++y)
    for (LongInt x = 0; x < w; ++x) {
      const LongWord c = px(x, y);
      png.SetPixel(x, y, TColor(((c >> 16) & 0xFF) | (c & 0xFF00) | ((c & 0xFF) << 16)));
      png.GetAlphaScanline(y)[x] = Byte(c >> 24);
    }
  const std::string s = png.SaveToBytes();
  return TBytes(s.begin(), s.end());
}

struct TStringsProbe {
  TStringsProbe() {
    List->OnChange = [this](TObject* sender) {
      EXPECT_EQ(sender, List.get());
      ++Changes;
    };
  }
  TOwned<TZDStrings> List{New<TZDStrings>()};
  int Changes = 0;
};

TEST(Strings, TextSplitsAtEveryKindOfBreak) {
  struct TCase {
    UnicodeString Text;
    std::vector<UnicodeString> Lines;
    UnicodeString Joined;
  };
  const TCase cases[] = {
      {u"a\r\nb", {u"a", u"b"}, u"a\r\nb"},
      {u"a\r\n", {u"a"}, u"a"},
      {u"", {u""}, u""},
      {u"a\rb\nc", {u"a", u"b", u"c"}, u"a\r\nb\r\nc"},
      {u"\n\r", {u"", u""}, u"\r\n"},
      {u"x\r\n\r\ny", {u"x", u"", u"y"}, u"x\r\n\r\ny"},
  };
  for (const TCase& c : cases) {
    TStringsProbe p;
    p.List->Add(u"old");
    p.Changes = 0;
    p.List->SetText(c.Text);
    ASSERT_EQ(p.List->GetCount(), LongInt(c.Lines.size()));
    for (size_t i = 0; i < c.Lines.size(); ++i) EXPECT_EQ(p.List->GetItem(LongInt(i)), c.Lines[i]);
    EXPECT_EQ(p.List->GetText(), c.Joined);
    EXPECT_EQ(p.Changes, 1);
  }
}

TEST(Strings, BatchesFoldNotificationsAndIndexErrorsChangeNothing) {
  TStringsProbe p;
  p.List->AddStrings({u"a", u"b", u"c"});
  EXPECT_EQ(p.Changes, 1);
  p.List->BeginUpdate();
  p.List->AddStrings({u"d", u"e"});
  p.List->Add(u"f");
  EXPECT_EQ(p.Changes, 1);
  p.List->EndUpdate();
  EXPECT_EQ(p.Changes, 2);
  EXPECT_EQ(p.List->IndexOf(u"e"), 4);
  EXPECT_EQ(p.List->IndexOf(u"E"), -1);

  TStringsProbe big;
  TStringsProbe src;
  for (int i = 0; i < 1000; ++i) src.List->Add(u"line");
  big.List->Assign(src.List.get());
  EXPECT_EQ(big.Changes, 1);
  EXPECT_EQ(big.List->GetCount(), 1000);

  p.Changes = 0;
  EXPECT_THROW(p.List->Delete(6), EListError);
  EXPECT_THROW(p.List->Insert(7, u"x"), EListError);
  EXPECT_THROW(p.List->SetItem(-1, u"x"), EListError);
  EXPECT_THROW(p.List->GetItem(6), EListError);
  EXPECT_EQ(p.List->GetCount(), 6);
  EXPECT_EQ(p.Changes, 0);
  p.List->Insert(6, u"end");  // Insert takes Count itself
  EXPECT_EQ(p.List->GetItem(6), u"end");
  p.List->EndUpdate();  // unmatched: stays at depth 0 and notifies
  EXPECT_EQ(p.Changes, 2);
  p.List->Add(u"after");
  EXPECT_EQ(p.Changes, 3);

  TOwned<TZDPicture> pic(New<TZDPicture>());
  EXPECT_THROW(p.List->Assign(pic.get()), EConvertError);
}

TEST(Strings, ItemsTextIsStoredOnlyWithDataAndPicksTheStringForm) {
  for (bool oneEmptyLine : {false, true}) {
    TStringsProbe p;
    if (oneEmptyLine) p.List->SetText(u"");
    TBinaryObjectWriter w;
    p.List->WriteProperties(w, u"Items.");
    EXPECT_TRUE(w.Bytes.empty());
  }

  TStringsProbe p;
  const UnicodeString l255(255, u'a'), l300(300, u'b');
  p.List->AddStrings({l255, l300, u"\u0436"});
  TBinaryObjectWriter w;
  p.List->WriteProperties(w, u"Items.");
  const std::string name = "Items.ItemsText";
  ASSERT_GT(w.Bytes.size(), name.size() + 3);
  EXPECT_EQ(w.Bytes[0], name.size());
  EXPECT_EQ(std::string(w.Bytes.begin() + 1, w.Bytes.begin() + 1 + LongInt(name.size())), name);
  size_t at = 1 + name.size();
  EXPECT_EQ(w.Bytes[at], vaList);
  EXPECT_EQ(w.Bytes[at + 1], vaString);
  EXPECT_EQ(w.Bytes[at + 2], 255);
  at += 3 + 255;
  EXPECT_EQ(w.Bytes[at], vaLString);
  EXPECT_EQ(w.Bytes[at + 1], 0x2C);  // 300 little-endian
  EXPECT_EQ(w.Bytes[at + 2], 0x01);
  EXPECT_EQ(w.Bytes.back(), vaNull);

  // Read back into a list with other lines: replaced, one notification.
  TStringsProbe q;
  q.List->Add(u"old");
  q.Changes = 0;
  TBinaryObjectReader r(w.Bytes);
  EXPECT_TRUE(q.List->ReadProperty(r, r.ReadPropName().substr(6)));
  EXPECT_EQ(q.List->GetText(), p.List->GetText());
  EXPECT_EQ(q.Changes, 1);

  // A truncated value raises but still closes the batch.
  TBytes cut(w.Bytes.begin(), w.Bytes.begin() + 40);
  TBinaryObjectReader bad(cut);
  bad.ReadPropName();
  EXPECT_THROW(q.List->ReadProperty(bad, u"ItemsText"), Exception);
  q.Changes = 0;
  q.List->Add(u"x");
  EXPECT_EQ(q.Changes, 1);
  EXPECT_FALSE(q.List->ReadProperty(bad, u"Lines"));
}

TEST(Picture, DecodesPNGAndLeavesOtherBytesEmptyLoggingOnce) {
  TOwned<TZDPicture> pic(New<TZDPicture>());
  int changes = 0;
  pic->OnChange = [&](TObject*) { ++changes; };
  pic->SetBytes(MakePNG(2, 1, [](LongInt x, LongInt) { return x == 0 ? 0xFFFF0000u : 0x8000FF00u; }));
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(pic->GetWidth(), 2);
  EXPECT_EQ(pic->GetHeight(), 1);
  EXPECT_EQ(pic->Pixels()[0], 0xFFFF0000u);
  EXPECT_EQ(pic->Pixels()[1], 0x8000FF00u);

  std::vector<Byte> rgba(8 * 8 * 4, 200);
  const std::string jpeg = EncodeRGBAToJPEG(rgba.data(), 8, 8, 90);
  int logged = 0;
  const Int64 id = AddLogListener([&](UnicodeStringView t) {
    if (t.find(u"not a PNG") != UnicodeStringView::npos) ++logged;
  });
  TOwned<TTextureCountingRenderer> renderer(New<TTextureCountingRenderer>(4, 4));
  pic->SetBytes(TBytes(jpeg.begin(), jpeg.end()));
  EXPECT_EQ(pic->GetWidth(), 0);
  EXPECT_EQ(pic->GetHeight(), 0);
  EXPECT_EQ(pic->Texture(renderer.get()), nullptr);
  EXPECT_EQ(pic->Texture(renderer.get()), nullptr);
  RemoveLogListener(id);
  EXPECT_EQ(logged, 1);
  EXPECT_EQ(renderer->Made, 0);
  EXPECT_FALSE(pic->Empty());
}

TEST(Picture, TextureFollowsTheRendererAndStreamsKeepTheBytes) {
  TOwned<TZDPicture> pic(New<TZDPicture>());
  int changes = 0;
  pic->OnChange = [&](TObject*) { ++changes; };
  TOwned<TTextureCountingRenderer> a(New<TTextureCountingRenderer>(4, 4)),
      b(New<TTextureCountingRenderer>(4, 4));
  EXPECT_EQ(pic->Texture(a.get()), nullptr);  // no bytes
  pic->SetBytes(MakePNG(3, 2, [](LongInt, LongInt) { return 0xFF102030u; }));
  TZDTexture* t = pic->Texture(a.get());
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->Width, 3);
  EXPECT_EQ(pic->Texture(a.get()), t);
  EXPECT_EQ(a->Made, 1);
  pic->Texture(b.get());
  pic->Texture(a.get());
  pic->Texture(b.get());
  EXPECT_EQ(a->Made, 2);
  EXPECT_EQ(b->Made, 2);
  EXPECT_EQ(pic->Texture(nullptr), nullptr);

  // "Data" round trip: the PNG bytes unchanged.
  TBinaryObjectWriter w;
  pic->WriteProperties(w, u"Glyph.");
  TOwned<TZDPicture> back(New<TZDPicture>());
  TBinaryObjectReader r(w.Bytes);
  EXPECT_EQ(r.ReadPropName(), u"Glyph.Data");
  EXPECT_TRUE(back->ReadProperty(r, u"Data"));
  EXPECT_EQ(back->Bytes(), pic->Bytes());
  EXPECT_EQ(back->GetWidth(), 3);

  // A stream at its end empties the picture and still reports the change.
  TBytesStream s(pic->Bytes());
  s.Seek(0, soEnd);
  changes = 0;
  pic->LoadFromStream(&s);
  EXPECT_TRUE(pic->Empty());
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(pic->Texture(a.get()), nullptr);
  TBinaryObjectWriter none;
  pic->WriteProperties(none, u"");
  EXPECT_TRUE(none.Bytes.empty());

  // A missing file raises and keeps the old bytes; Assign copies; none clears.
  EXPECT_THROW(back->LoadFromFile(u"/nonexistent-dir/none.png"), Exception);
  EXPECT_EQ(back->GetWidth(), 3);
  pic->Assign(back.get());
  EXPECT_EQ(pic->Bytes(), back->Bytes());
  pic->Assign(nullptr);
  EXPECT_TRUE(pic->Empty());
}

}  // namespace
}  // namespace zp
