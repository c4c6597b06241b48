/*
 * Exercises the parts of the renderer and texture base classes that need no real drawing, through
 * a stub renderer whose frame calls do nothing and a stub texture that records its last upload.
 * The stub's CreateTexture sizes the texture and links it back to the renderer, so an upload can
 * be followed from the base class into the recorded rectangle. The other tests look at defaults,
 * interface access, serial numbers and frame counters.
 */
#include "gui/core/renderer.h"

#include <gtest/gtest.h>

namespace zp {
namespace {

struct RecordedUpload {
  // The -1 defaults keep a missing upload apart from one that starts at 0, 0.
  LongInt x = -1, y = -1, w = -1, h = -1, stride = -1;
  const void* data = nullptr;
};

class TMinimalTexture : public TZDTexture {
  ZP_CLASS(TMinimalTexture, TZDTexture)
 public:
  void UploadRect(LongInt x, LongInt y, LongInt w, LongInt h, const void* data, LongInt stride) override {
    Last = {x, y, w, h, stride, data};
  }
  void Reallocate(LongInt w, LongInt h) override {
    Width = w;
    Height = h;
  }
  bool IsValid() override { return true; }
  RecordedUpload Last;
};

// Overrides only what the base leaves abstract.
class TMinimalRenderer : public TZDRenderer {
  ZP_CLASS(TMinimalRenderer, TZDRenderer)
 public:
  UnicodeString GetProviderName() override { return u"Minimal"; }
  TZDTexture* CreateTexture(LongInt w, LongInt h) override {
    auto* t = New<TMinimalTexture>();
    t->Reallocate(w, h);
    t->Renderer = this;
    return t;
  }
  void Resize(LongInt w, LongInt h) override {
    // Sizes below 1 are raised to 1, so Resize(0, -5) gives 1 x 1.
    Width = w < 1 ? 1 : w;
    Height = h < 1 ? 1 : h;
  }
  void BeginFrame(TZDColor) override {}
  void DrawList(TZDDrawList*) override {}
  void EndFrame() override {}
  bool IsReady() override { return true; }
};

TEST(Renderer, BaseDefaultsAndInterface) {
  auto r = NewOwned<TMinimalRenderer>();
  EXPECT_FALSE(r->SupportsMeshes());
  EXPECT_EQ(r->GetMaxTextureSize(), 2048);

  void* raw = nullptr;
  // A result of 0 means success; the reference obtained here is given back by _Release at the end.
  ASSERT_EQ(r->QueryInterface(IZDRenderer::IID, &raw), 0);
  auto* intf = static_cast<IZDRenderer*>(raw);
  intf->Resize(0, -5);
  EXPECT_EQ(intf->GetWidth(), 1);
  EXPECT_EQ(intf->GetHeight(), 1);
  EXPECT_EQ(intf->GetProviderName(), u"Minimal");
  intf->_Release();
}

TEST(Renderer, SerialsAreUniqueAndNeverReused) {
  LongInt first;
  LongInt second;
  {
    auto a = NewOwned<TMinimalRenderer>();
    auto b = NewOwned<TMinimalRenderer>();
    first = a->Serial;
    second = b->Serial;
  }
  // The first two renderers are destroyed by now, so first + 2 shows that their numbers are not
  // handed out again.
  auto c = NewOwned<TMinimalRenderer>();
  EXPECT_GT(first, 0);
  EXPECT_EQ(second, first + 1);
  EXPECT_EQ(c->Serial, first + 2);
}

TEST(Renderer, FrameStatistics) {
  auto r = NewOwned<TMinimalRenderer>();
  r->StatsBegin();
  // Seven vertices make two whole triangles, the seventh being left over; the flag adds a texture
  // switch.
  r->StatsCountBatch(7, true);
  EXPECT_EQ(r->Stats.Batches, 1);
  EXPECT_EQ(r->Stats.DrawCalls, 1);
  EXPECT_EQ(r->Stats.Triangles, 2);
  EXPECT_EQ(r->Stats.Vertices, 7);
  EXPECT_EQ(r->Stats.TextureSwitches, 1);
  r->StatsCountBatch(3, false);
  EXPECT_EQ(r->Stats.TextureSwitches, 1);
  r->StatsEnd();
  EXPECT_EQ(r->LastStats.Batches, 2);
  // An empty frame must replace the last totals with zeros, which shows that the counters restart
  // with each frame.
  r->StatsBegin();
  r->StatsEnd();
  EXPECT_EQ(r->LastStats.Batches, 0);
  EXPECT_EQ(r->LastStats.Vertices, 0);
}

TEST(Texture, UploadSendsTheWholeTexture) {
  auto r = NewOwned<TMinimalRenderer>();
  TOwned<TZDTexture> t(r->CreateTexture(4, 2));
  int pixels[8] = {};
  // The stride is in bytes: four pixels of four bytes make 16 per row.
  t->Upload(pixels, 16);
  auto* mt = static_cast<TMinimalTexture*>(t.get());
  EXPECT_EQ(mt->Last.x, 0);
  EXPECT_EQ(mt->Last.y, 0);
  EXPECT_EQ(mt->Last.w, 4);
  EXPECT_EQ(mt->Last.h, 2);
  EXPECT_EQ(mt->Last.stride, 16);
  EXPECT_EQ(mt->Last.data, pixels);
}

}  // namespace
}  // namespace zp
