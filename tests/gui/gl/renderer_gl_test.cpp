/*
 * Tests the OpenGL renderer against a real driver, reading pixels back from an off-screen context.
 * Where the number of driver calls matters, Instrument swaps counting wrappers into the renderer's
 * entry point table; they note the call in shared globals and pass it on. Other tests cover failed
 * start-up, partial frames, texture lifetime and splitting of batches. The last ones play the same
 * drawing into the software renderer and compare the two results channel by channel.
 */
#include "gui/gl/renderer_gl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "gui/render/canvas.h"
#include "gui/render/renderer_soft.h"
#include "support/egl_context.h"
#include "support/test_env.h"

namespace zp {

namespace {

// The context, the renderers and the read-back loops share this size; a pixel is found at y * kW +
// x.
constexpr LongInt kW = 128, kH = 96;

// Counts the state calls the renderer makes, forwarding them to the driver.
struct TCounts {
  LongInt Binds = 0, BlendFuncs = 0, Enables = 0, Disables = 0;
  // Holds the vertex count of each draw call in order, so a test can check how a batch was split
  // as well as how many calls were made.
  std::vector<GLsizei> Draws;
  std::vector<GLuint> Deleted;
};
// The counters are global because the entry points are plain function pointers and cannot carry an
// object with them.
TCounts GCounts;
// The driver's own functions, saved before the wrappers take their place.
TZDGLEntryPoints GReal;

void CountBind(GLenum target, GLuint name) {
  ++GCounts.Binds;
  GReal.glBindTexture(target, name);
}
void CountBlendFunc(GLenum s, GLenum d) {
  ++GCounts.BlendFuncs;
  GReal.glBlendFunc(s, d);
}
void CountEnable(GLenum cap) {
  ++GCounts.Enables;
  GReal.glEnable(cap);
}
void CountDisable(GLenum cap) {
  ++GCounts.Disables;
  GReal.glDisable(cap);
}
void CountDraw(GLenum mode, GLint first, GLsizei count) {
  GCounts.Draws.push_back(count);
  GReal.glDrawArrays(mode, first, count);
}
void CountDelete(GLsizei n, const GLuint* names) {
  GCounts.Deleted.insert(GCounts.Deleted.end(), names, names + n);
  GReal.glDeleteTextures(n, names);
}

// Call this once per renderer. The real table must be saved before it is overwritten: on a second
// call GReal would receive the wrappers, and each of them would then call itself without end. The
// wrappers stay in place until the renderer is gone, so the deletions of its destructor are
// recorded too.
void Instrument(TZDRendererGL* r) {
  GReal = r->GL;
  GCounts = TCounts{};
  r->GL.glBindTexture = &CountBind;
  r->GL.glBlendFunc = &CountBlendFunc;
  r->GL.glEnable = &CountEnable;
  r->GL.glDisable = &CountDisable;
  r->GL.glDrawArrays = &CountDraw;
  r->GL.glDeleteTextures = &CountDelete;
}

class RendererGL : public ::testing::Test {
 protected:
  // One context for the process (also when the suite runs again): it stays up until the process ends,
  // as Mesa keeps memory of its own behind it.
  static void SetUpTestSuite() {
    // A failed attempt is not repeated either: Context is set even when Open fails, and Why keeps
    // the reason for the later tests.
    if (Context) return;
    Context = new test::TEglContext();
    if (!Context->Open(kW, kH)) Why = Context->Error();
  }
  void SetUp() override {
    // A machine without OpenGL skips the tests instead of failing them. R stays empty then, and
    // resetting it in TearDown does nothing.
    if (!Why.empty()) GTEST_SKIP() << "no OpenGL context on this machine: " << Why;
    R.reset(New<TZDRendererGL>(kW, kH));
    ASSERT_TRUE(R->IsReady()) << Context->RendererName();
  }
  void TearDown() override { R.reset(); }

  static test::TEglContext* Context;
  static std::string Why;
  // Each test gets a fresh renderer inside the shared context, so cached state and queued
  // deletions do not pass from one test to the next.
  TOwned<TZDRendererGL> R;
};

test::TEglContext* RendererGL::Context = nullptr;
std::string RendererGL::Why;

// A solid quad of one colour as two triangles.
void AddQuad(TZDDrawList* list, Single x0, Single y0, Single x1, Single y1, TZDColor c) {
  // Adds six vertices, which the tests rely on when they set batch ranges by hand.
  list->AddQuad(nullptr, zbAlpha, x0, y0, x1, y1, 0, 0, 1, 1, c, c, c, c);
}

TZDBatch Batch(TZDTexture* texture, TZDBlend blend, LongInt first, LongInt count) {
  TZDBatch b;
  b.Texture = texture;
  b.Blend = blend;
  b.First = first;
  b.Count = count;
  return b;
}

// Batches laid down by hand: the draw list would merge equal neighbours.
void SetBatches(TZDDrawList* list, std::initializer_list<TZDBatch> batches) {
  // The list keeps its batch count beside the vector, so both must be set. The batches refer to
  // vertices by position, so the vertices have to be added first.
  list->Batches.assign(batches.begin(), batches.end());
  list->BatchCount = LongInt(batches.size());
}

// Uses no fixture, as start-up fails before a context is needed. The first path cannot be loaded
// at all; the second names a real library that has no OpenGL functions in it.
TEST(RendererGLFailures, LogAndStayUnready) {
  // The path is global to the process and is put back at the end, as the renderers of later tests
  // load through it.
  const std::string oldPath = ZDOpenGLLibraryPath;
  struct TCase {
    const char* Path;
    const char16_t* Line;
  } cases[] = {
      {"/nonexistent/libGL.so.1", u"OpenGL library not found"},
      {"libm.so.6", u"OpenGL: missing 2.x entry points"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Path);
    test::TLogCapture log;
    ZDOpenGLLibraryPath = c.Path;
    // Even when start-up fails, the size is raised to at least 1 and the calls below must be
    // harmless.
    TOwned<TZDRendererGL> r(New<TZDRendererGL>(0, -4));
    EXPECT_TRUE(log.Contains(c.Line));
    EXPECT_FALSE(r->IsReady());
    EXPECT_EQ(r->GetMaxTextureSize(), 2048);
    EXPECT_EQ(r->Width, 1);
    TOwned<TZDTexture> t(r->CreateTexture(4, 4));
    EXPECT_FALSE(t->IsValid());
    const TZDColor px = 0xFFFFFFFFu;
    t->Upload(&px, 16);  // nothing happens
    TOwned<TZDDrawList> list(New<TZDDrawList>());
    AddQuad(list.get(), 0, 0, 4, 4, 0xFFFF0000u);
    r->BeginFrame(0);
    r->DrawList(list.get());
    r->EndFrame();
    EXPECT_EQ(r->Stats.Batches, 0);
  }
  ZDOpenGLLibraryPath = oldPath;
}

TEST_F(RendererGL, AShaderTheDriverRejectsIsLogged) {
  R.reset();
  test::TLogCapture log;
  // The override is read while a renderer is constructed. It is cleared straight afterwards, or
  // the renderers of later tests would fail to compile their shader as well.
  ZDGLFragmentShaderOverride = "void main() { this is not a shader }";
  TOwned<TZDRendererGL> r(New<TZDRendererGL>(kW, kH));
  ZDGLFragmentShaderOverride = nullptr;
  EXPECT_FALSE(r->IsReady());
  bool found = false;
  // Only the fixed prefix is searched for, since the text after it comes from the driver.
  for (const UnicodeString& line : log.Lines())
    found = found || line.find(u"shader compile failed: ") != line.npos;
  EXPECT_TRUE(found);
}

TEST_F(RendererGL, FramesClearAndSize) {
  EXPECT_EQ(R->GetProviderName(), u"OpenGL");
  EXPECT_GE(R->GetMaxTextureSize(), 2048);
  R->BeginFrame(0x00000000u);  // the clear colour's alpha passes unchanged
  R->EndFrame();
  EXPECT_EQ(Context->PixelAt(5, 5), 0x00000000u);
  R->BeginFrame(0xFF2040C0u);
  // Read before EndFrame: the clear has already reached the target when BeginFrame returns.
  EXPECT_EQ(Context->PixelAt(5, 5), 0xFF2040C0u);
  R->Resize(0, 0);
  EXPECT_EQ(R->Width, 1);
  EXPECT_EQ(R->Height, 1);
}

TEST_F(RendererGL, BatchesDrawWholeTrianglesOnly) {
  Instrument(R.get());
  TOwned<TZDDrawList> list(New<TZDDrawList>());
  AddQuad(list.get(), 0, 0, 10, 10, 0xFFFF0000u);
  list->AddTriangle(nullptr, zbAlpha, {}, {}, {});  // vertices 6..8
  // The first batch has 7 vertices, of which 6 are drawn. The second has 2, too few for a
  // triangle, so it causes no draw call and is not counted in the statistics.
  SetBatches(list.get(), {Batch(nullptr, zbAlpha, 0, 7), Batch(nullptr, zbAlpha, 7, 2)});
  R->StatsBegin();
  R->BeginFrame(0xFF000000u);
  R->DrawList(list.get());
  R->EndFrame();
  EXPECT_EQ(GCounts.Draws, std::vector<GLsizei>{6});
  EXPECT_EQ(R->Stats.Batches, 1);
  EXPECT_EQ(R->Stats.Vertices, 6);
  EXPECT_EQ(R->Stats.Triangles, 2);
  EXPECT_EQ(Context->PixelAt(5, 5), 0xFFFF0000u);
}

TEST_F(RendererGL, EqualBatchesChangeNoState) {
  Instrument(R.get());
  TOwned<TZDTexture> tex(R->CreateTexture(2, 2));
  TOwned<TZDDrawList> list(New<TZDDrawList>());
  for (int i = 0; i < 4; ++i) AddQuad(list.get(), Single(i * 10), 0, Single(i * 10 + 10), 10, 0xFF00FF00u);
  SetBatches(list.get(), {Batch(nullptr, zbAlpha, 0, 6), Batch(nullptr, zbAlpha, 6, 6),
                          Batch(nullptr, zbAdditive, 12, 6), Batch(tex.get(), zbAdditive, 18, 6)});
  // The second frame must cost the same as the first, so state remembered from one frame may
  // neither save nor add calls in the next.
  for (int frame = 0; frame < 2; ++frame) {
    SCOPED_TRACE(frame);
    GCounts = TCounts{};
    R->StatsBegin();
    R->BeginFrame(0xFF000000u);
    // BeginFrame may disable state itself, so the count is taken after it. No batch here uses
    // zbNone, so drawing has no reason to turn blending off.
    const LongInt disablesAtStart = GCounts.Disables;
    R->DrawList(list.get());
    R->EndFrame();
    // First batch: bind and blend; second: nothing; third: blend only; fourth: bind only.
    EXPECT_EQ(GCounts.Binds, 2);
    EXPECT_EQ(GCounts.BlendFuncs, 2);
    EXPECT_EQ(GCounts.Enables, 2);
    EXPECT_EQ(GCounts.Disables, disablesAtStart);
    // The statistics must agree with the binds that really reached the driver.
    EXPECT_EQ(R->Stats.TextureSwitches, 2);
  }
}

TEST_F(RendererGL, TexturesThatCannotBeDrawnGiveVertexColours) {
  TOwned<TZDTextureGL> unready(New<TZDTextureGL>());  // ours, but never given storage
  // With renderer and serial filled in, the texture passes as this renderer's own, so only its
  // missing storage can keep it from being used.
  unready->Renderer = R.get();
  unready->RendererSerial = R->Serial;
  TOwned<TZDRendererSoft> soft(New<TZDRendererSoft>(4, 4));
  TOwned<TZDTexture> foreign(soft->CreateTexture(2, 2));  // another renderer's: never cast
  TOwned<TZDDrawList> list(New<TZDDrawList>());
  TZDTexture* textures[] = {nullptr, unready.get(), foreign.get()};
  for (int i = 0; i < 3; ++i)
    list->AddQuad(textures[i], zbAlpha, Single(i * 20), 0, Single(i * 20 + 10), 10, 0, 0, 1, 1, 0xFF3366CCu,
                  0xFF3366CCu, 0xFF3366CCu, 0xFF3366CCu);
  R->BeginFrame(0xFF000000u);
  R->DrawList(list.get());
  // The quads start at x = 0, 20 and 40 and are 10 wide, so i * 20 + 5 is the middle of each. The
  // plain vertex colour shows that nothing was sampled from the textures.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Context->PixelAt(i * 20 + 5, 5), 0xFF3366CCu) << i;
}

TEST_F(RendererGL, WideStrideUploadEqualsPacked) {
  TZDColor packed[16], wide[4 * 7];
  for (int i = 0; i < 16; ++i) {
    // The largest factor, 15, gives E1 A5 69. No byte carries into the next, so alpha stays FF and
    // the sixteen texels all differ.
    packed[i] = 0xFF000000u | TZDColor(i * 0x0F0B07);
    // Rows are 7 pixels apart, 28 bytes, with 4 in use. Pixel 5 is row 1, column 1, and goes to
    // wide[8].
    wide[(i / 4) * 7 + i % 4] = packed[i];
  }
  TOwned<TZDTexture> a(R->CreateTexture(4, 4)), b(R->CreateTexture(4, 4));
  a->Upload(packed, 16);
  b->Upload(wide, 28);
  TOwned<TZDDrawList> list(New<TZDDrawList>());
  // Without blending, with a white tint and one texel per pixel, the texels arrive unchanged and
  // can be compared exactly.
  list->AddQuad(a.get(), zbNone, 0, 0, 4, 4, 0, 0, 1, 1, ~0u, ~0u, ~0u, ~0u);
  list->AddQuad(b.get(), zbNone, 10, 0, 14, 4, 0, 0, 1, 1, ~0u, ~0u, ~0u, ~0u);
  R->BeginFrame(0xFF000000u);
  R->DrawList(list.get());
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      EXPECT_EQ(Context->PixelAt(x, y), packed[y * 4 + x]);
      EXPECT_EQ(Context->PixelAt(10 + x, y), packed[y * 4 + x]);
    }
}

// A partial frame clears and draws only its rectangle (whole device pixels, grown outwards, kept on the
// target; the list's rows count from the top) and ends its scissor with the frame. It needs a whole
// frame since the last resize; without one it draws a whole frame.
TEST_F(RendererGL, PartialFramesTouchOnlyTheirRectangle) {
  EXPECT_FALSE(R->CanDrawPartialFrames()) << "nothing drawn yet";
  TOwned<TZDDrawList> red(New<TZDDrawList>()), green(New<TZDDrawList>());
  AddQuad(red.get(), 0, 0, kW, kH, 0xFFFF0000u);
  AddQuad(green.get(), 0, 0, kW / 2, kH, 0xFF00FF00u);  // the left half: the right half shows the clear
  struct TCase {
    const char* Name;
    TZDRect Rect;
    // The pixels expected to change, right and bottom excluded. Fractions go down on the near side
    // and up on the far side, so 10.5 to 99.5 becomes 10 to 100. The last case is cut from -5 to
    // 0, from 200 to 128 and from 120 to 96.
    LongInt X0, Y0, X1, Y1;
  } cases[] = {
      {"whole pixels", ZDRect(10, 20, 40, 50), 10, 20, 40, 50},
      {"fractions grow outwards", ZDRect(10.5f, 20.25f, 99.5f, 49.75f), 10, 20, 100, 50},
      {"kept on the target", ZDRect(-5, 80, 200, 120), 0, 80, kW, kH},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A whole red frame comes first in each case: it makes partial frames possible and leaves a
    // known colour outside the rectangle.
    R->BeginFrame(0xFF000000u);
    R->DrawList(red.get());
    R->EndFrame();
    ASSERT_TRUE(R->CanDrawPartialFrames());
    R->BeginPartialFrame(0xFF0000FFu, c.Rect);
    R->DrawList(green.get());
    R->EndFrame();
    const std::vector<LongWord> px = Context->ReadPixels();
    LongInt wrong = 0;
    for (LongInt y = 0; y < kH; ++y)
      for (LongInt x = 0; x < kW; ++x) {
        const bool inside = x >= c.X0 && x < c.X1 && y >= c.Y0 && y < c.Y1;
        // Outside, the red of the earlier frame remains. Inside, the left half shows the green
        // quad and the right half the blue clear, so both clearing and drawing are checked against
        // the rectangle.
        const LongWord want = !inside ? 0xFF0000u : x < kW / 2 ? 0x00FF00u : 0x0000FFu;
        wrong += (px[size_t(y * kW + x)] & 0xFFFFFFu) != want;
      }
    EXPECT_EQ(wrong, 0);
    // The scissor ended with the frame: a whole frame clears every pixel.
    R->BeginFrame(0xFFFFFFFFu);
    R->EndFrame();
    EXPECT_EQ(Context->PixelAt(kW - 1, 0) & 0xFFFFFFu, 0xFFFFFFu);
    EXPECT_EQ(Context->PixelAt(c.X0, c.Y0) & 0xFFFFFFu, 0xFFFFFFu);
  }
  // After a resize the target's old pixels are not the frame's: a partial frame is drawn whole.
  R->Resize(kW, kH);
  // The size passed is the same as before; the resize call alone is enough to rule out partial
  // frames.
  EXPECT_FALSE(R->CanDrawPartialFrames());
  R->BeginPartialFrame(0xFF0000FFu, ZDRect(10, 20, 40, 50));
  R->EndFrame();
  // This corner lies far outside the requested rectangle, so its blue shows that the whole target
  // was cleared. That frame then counts as the whole frame the next partial one needs.
  EXPECT_EQ(Context->PixelAt(kW - 1, kH - 1) & 0xFFFFFFu, 0x0000FFu);
  EXPECT_TRUE(R->CanDrawPartialFrames());
}

TEST_F(RendererGL, FreedTexturesAreDeletedOnTheGpu) {
  Instrument(R.get());
  TZDTexture* t = R->CreateTexture(8, 8);
  // The name has to be read before the texture is freed.
  const GLuint name = static_cast<TZDTextureGL*>(t)->Name;
  ASSERT_NE(name, 0u);
  FreeObject(t);
  EXPECT_TRUE(GCounts.Deleted.empty());  // not before the context is known to be current
  // The start of a frame is the point where queued names are deleted, as the context must be
  // current by then.
  R->BeginFrame(0xFF000000u);
  EXPECT_EQ(GCounts.Deleted, std::vector<GLuint>{name});
  // What is still queued, the white texture and the program go with the renderer.
  TZDTexture* late = R->CreateTexture(8, 8);
  const GLuint lateName = static_cast<TZDTextureGL*>(late)->Name;
  TZDTexture* orphan = R->CreateTexture(8, 8);
  FreeObject(late);
  // Fetched before the reset, because the renderer cannot be asked afterwards.
  const GLuint white = R->WhiteTexture();
  GCounts.Deleted.clear();
  R.reset();
  // Queued names go first, then the white texture. The orphan is still alive, so its name is not
  // among them. The counters are global and can be read after the renderer has gone.
  EXPECT_EQ(GCounts.Deleted, (std::vector<GLuint>{lateName, white}));
  FreeObject(orphan);  // its renderer is gone: nothing to tell, nothing touched
}

TEST_F(RendererGL, LargeSameTexelRunsGetADrawOfTheirOwnInOrder) {
  TOwned<TZDTexture> tex(R->CreateTexture(2, 2));
  // The first texel is opaque white and its centre lies at 0.25, 0.25 in a 2 x 2 texture. A shape
  // that samples only there keeps its vertex colours exactly, so it can be drawn without this
  // texture.
  const TZDColor texels[4] = {0xFFFFFFFFu, 0xFF00FF00u, 0xFF0000FFu, 0x80FF0000u};
  tex->Upload(texels, 8);
  TOwned<TZDRendererSoft> soft(New<TZDRendererSoft>(kW, kH));
  // A renderer draws only textures of its own, so the software side needs a copy with the same
  // texels.
  TOwned<TZDTexture> softTex(soft->CreateTexture(2, 2));
  softTex->Upload(texels, 8);
  const TZDColor w = 0xFFFFFFFFu;
  struct TCase {
    const char* Name;
    std::vector<GLsizei> Draws;
    std::function<void(TZDDrawList*, TZDTexture*)> Fill;
  } cases[] = {
      // Whole-frame shapes sampling texel (0, 0) around a textured quad: three draws, in list order,
      // so the last shape covers the textured one.
      {"split",
       {6, 6, 6},
       [&](TZDDrawList* l, TZDTexture* t) {
         l->AddQuad(t, zbAlpha, 0, 0, 128, 96, 0.25f, 0.25f, 0.25f, 0.25f, 0xFF2040C0u, 0xFF2040C0u,
                    0xFFC04020u, 0xFFC04020u);
         l->AddQuad(t, zbAlpha, 8, 8, 40, 40, 0, 0, 1, 1, w, w, w, w);
         l->AddQuad(t, zbAlpha, 0, 0, 128, 96, 0.25f, 0.25f, 0.25f, 0.25f, 0x80FFFFFFu, 0x80FFFFFFu,
                    0x80FFFFFFu, 0x80FFFFFFu);
       }},
      // Small shapes are not worth a draw of their own: one draw for the batch.
      {"small runs stay in one draw",
       {18},
       [&](TZDDrawList* l, TZDTexture* t) {
         l->AddQuad(t, zbAlpha, 0, 0, 20, 20, 0.25f, 0.25f, 0.25f, 0.25f, 0xFF2040C0u, 0xFF2040C0u,
                    0xFF2040C0u, 0xFF2040C0u);
         l->AddQuad(t, zbAlpha, 8, 8, 40, 40, 0, 0, 1, 1, w, w, w, w);
         l->AddQuad(t, zbAlpha, 30, 30, 50, 50, 0.25f, 0.25f, 0.25f, 0.25f, 0x80FFFFFFu, 0x80FFFFFFu,
                    0x80FFFFFFu, 0x80FFFFFFu);
       }},
  };
  // Done once, outside the loop; the counters alone are reset for each case.
  Instrument(R.get());
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    GCounts = TCounts{};
    TOwned<TZDDrawList> gpuList(New<TZDDrawList>()), softList(New<TZDDrawList>());
    c.Fill(gpuList.get(), tex.get());
    c.Fill(softList.get(), softTex.get());
    R->BeginFrame(0xFF000000u);
    R->DrawList(gpuList.get());
    R->EndFrame();
    // The three quads share texture and blend, so they form one batch in the list. The 6, 6, 6 of
    // the first case therefore comes from the renderer splitting that batch.
    EXPECT_EQ(GCounts.Draws, c.Draws);
    soft->BeginFrame(0xFF000000u);
    soft->DrawList(softList.get());
    soft->EndFrame();
    const std::vector<LongWord> gpu = Context->ReadPixels();
    LongInt worst = 0;
    for (LongInt y = 0; y < kH; ++y)
      for (LongInt x = 0; x < kW; ++x)
        for (int shift : {0, 8, 16})
          worst = std::max(worst, std::abs(LongInt((soft->PixelAt(x, y) >> shift) & 0xFF) -
                                           LongInt((gpu[size_t(y * kW + x)] >> shift) & 0xFF)));
    // Comparing the pictures shows that the split kept the drawing order. Up to two levels per
    // colour channel are allowed for rounding; alpha is not compared.
    EXPECT_LE(worst, 2);
  }
}

// The same scene through both renderers: the software renderer is the reference.
struct TSide {
  // Holds what one renderer needs to play a scene: fonts with their atlas, a draw list and a
  // canvas. The renderer is only borrowed and must outlive this object, since the destructor still
  // works on the atlas bound to it.
  TSide(TZDRenderer* r, Single scale) : Renderer(r) {
    Fonts->SetPixelScale(scale);
    Fonts->Atlas->Bind(r);
    List->Scale = scale;
  }
  // The atlas is unbound while both the renderer and the font cache still exist.
  ~TSide() { Fonts->Atlas->Bind(nullptr); }
  void Record(const std::function<void(TZDCanvas*, TZDFont*)>& paint, Single scale) {
    Fonts->Atlas->Flush();
    List->Clear();
    // The canvas works in logical units: at scale 1.5 the 128 x 96 target is about 85.3 x 64
    // units.
    Canvas->Begin(List.get(), Fonts->Atlas, Renderer, ZDRect(0, 0, Single(kW) / scale, Single(kH) / scale));
    paint(Canvas.get(), Fonts->Get(u"", 12, {}));
    // Painting text can add glyphs to the atlas. They must be uploaded before the list is drawn,
    // or the text would sample texels that are not there yet.
    Fonts->Atlas->Flush();
    Renderer->BeginFrame(0xFF202020u);
    Renderer->DrawList(List.get());
    Renderer->EndFrame();
  }
  TZDRenderer* Renderer;
  TOwned<TZDFontCache> Fonts{New<TZDFontCache>()};
  TOwned<TZDDrawList> List{New<TZDDrawList>()};
  TOwned<TZDCanvas> Canvas{New<TZDCanvas>()};
};

TEST_F(RendererGL, AgreesWithTheSoftwareRenderer) {
  // A 16 x 12 picture of distinct texels, uploaded to whichever renderer draws; freed after each case.
  std::vector<TZDTexture*> pictures;
  auto picture = [&pictures](TZDCanvas* c) {
    std::vector<LongWord> px(16 * 12);
    // Because 37 is odd, i * 37 % 256 differs for all 192 values of i, so a misplaced texel is
    // noticed.
    for (LongInt i = 0; i < 16 * 12; ++i)
      px[size_t(i)] =
          0xFF000000u | LongWord(i * 37 % 256) << 16 | LongWord(i * 91 % 256) << 8 | LongWord(i % 16 * 16);
    // Created on the canvas's own renderer, so the two sides each get a texture they can draw.
    TZDTexture* t = c->Renderer->CreateTexture(16, 12);
    t->Upload(px.data(), 16 * 4);
    pictures.push_back(t);
    return t;
  };
  struct TCase {
    const char* Name;
    Single Scale;
    // Allowed difference per colour channel, in levels of 0 to 255.
    LongInt Tolerance;
    std::function<void(TZDCanvas*, TZDFont*)> Paint;
  } cases[] = {
      {"shapes", 1.0f, 1,
       [](TZDCanvas* c, TZDFont*) {
         c->FillRect(4, 4, 60, 40, 0xFFC03020u);
         c->FillRect(20, 20, 90, 70, 0x8020A0F0u);
         c->FillRectVGradient(ZDRect(64, 4, 124, 30), 0xFFFF0000u, 0x400000FFu);
         c->FillRectGradient(ZDRect(64, 32, 124, 38), 0xFF00FF00u, 0x80FF00FFu, 0xFF00FF00u, 0x80FF00FFu);
         c->FillRoundRect(ZDRect(8, 50, 60, 90), 8, 0xC0F0E020u);
         c->FillCircle(100, 65, 20, 0xA0FFFFFFu);
         c->FillTriangle(70, 90, 120, 40, 126, 92, 0x7000FF80u);
         c->Line(2, 94, 126, 2, 0xFFFFFF00u, 1.5f);
         c->Blend = zbAdditive;
         c->FillRect(40, 30, 110, 50, 0x60806040u);
         // Without blending the half-transparent colour replaces the pixels beneath it, so this
         // rectangle shows its full colour.
         c->Blend = zbNone;
         c->FillRect(0, 0, 6, 6, 0x80FF00FFu);
         c->Blend = zbAlpha;
       }},
      {"shapes at 1.5", 1.5f, 1,
       [](TZDCanvas* c, TZDFont*) {
         c->FillRoundRect(ZDRect(3.3f, 2.7f, 50, 40), 6, 0xE04080C0u);
         c->FrameRoundRect(ZDRect(10, 10, 80, 60), 5, 0xFFFFFFFFu, 1);
         c->Arc(40, 30, 20, 0, 4, 0xFF40FF40u, 2);
       }},
      {"text", 1.0f, 2,
       [](TZDCanvas* c, TZDFont* f) {
         c->FillRect(0, 40, 128, 96, 0xFF3060A0u);
         c->DrawText(f, u"Agree 123", 3, 5, 0xFFFFFFFFu);
         c->DrawText(f, u"wgj ÄÖ", 10.5f, 50.25f, 0xC0FFE080u);
       }},
      {"large untextured runs around text", 1.0f, 2,
       [](TZDCanvas* c, TZDFont* f) {
         c->FillRect(0, 0, 128, 96, 0xFF102030u);
         c->FillRectVGradient(ZDRect(0, 0, 128, 70), 0x80FF00FFu, 0xC00000FFu);
         c->DrawText(f, u"Over 42", 3, 5, 0xFFFFFFFFu);
         c->FillRect(2, 2, 126, 94, 0x80F0A040u);
         c->DrawText(f, u"Under", 40, 60, 0xFF000000u);
       }},
      {"text at 1.5", 1.5f, 2,
       [](TZDCanvas* c, TZDFont* f) { c->DrawText(f, u"Half-way 9", 2.3f, 4.6f, 0xFFFFFFFFu); }},
      // Drawn as they are (white corners), copied and blended, then tinted and faded: a tint is never lost.
      {"pictures, as they are and tinted", 1.0f, 2,
       [&picture](TZDCanvas* c, TZDFont*) {
         TZDTexture* t = picture(c);
         c->Blend = zbNone;
         c->DrawTexture(t, ZDRect(0, 0, 64, 48), 0xFFFFFFFFu);
         c->Blend = zbAlpha;
         c->DrawTexture(t, ZDRect(64, 0, 96, 24), 0xFFFFFFFFu);
         c->DrawTexture(t, ZDRect(64, 48, 128, 96), 0xFFFF8040u);
         c->DrawTexture(t, ZDRect(0, 48, 64, 96), 0x80FFFFFFu);
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The software renderer is declared before the block with its TSide, so it is still there when
    // that object unbinds its atlas, and its pixels can be read afterwards.
    TOwned<TZDRendererSoft> soft(New<TZDRendererSoft>(kW, kH));
    {
      TSide s(soft.get(), c.Scale);
      s.Record(c.Paint, c.Scale);
    }
    std::vector<LongWord> gpu;
    {
      TSide g(R.get(), c.Scale);
      g.Record(c.Paint, c.Scale);
      gpu = Context->ReadPixels();
    }
    LongInt worst = 0, wx = 0, wy = 0, drawn = 0, over = 0;
    for (LongInt y = 0; y < kH; ++y)
      for (LongInt x = 0; x < kW; ++x) {
        const TZDColor a = soft->PixelAt(x, y), b = gpu[size_t(y * kW + x)];
        // Counts the pixels that differ from the clear colour. Without this check, two renderers
        // that both drew nothing would agree perfectly.
        drawn += (a & 0xFFFFFFu) != 0x202020u;
        for (int shift : {0, 8, 16}) {
          const LongInt d = std::abs(LongInt((a >> shift) & 0xFF) - LongInt((b >> shift) & 0xFF));
          // The place of the worst difference is kept for the failure message.
          if (d > worst) worst = d, wx = x, wy = y;
          if (d > c.Tolerance) ++over;
        }
      }
    EXPECT_GT(drawn, 100);
    // Within the tolerance everywhere but on a few antialiased fringe pixels (at most one channel in
    // 2,000), where the driver's 8-bit blending rounds once more and lands one level further off.
    EXPECT_LE(worst, c.Tolerance + 1) << "worst at (" << wx << ", " << wy << "): software " << std::hex
                                      << soft->PixelAt(wx, wy) << ", OpenGL " << gpu[size_t(wy * kW + wx)];
    // The target has 128 * 96 * 3 = 36864 channels, so 18 of them may exceed the tolerance, and by
    // one level at most.
    EXPECT_LE(over, kW * kH * 3 / 2000) << over << " channels beyond the tolerance";
    // Both renderers are still alive here and neither draws from the list again, so the pictures
    // of this case can go.
    for (TZDTexture* t : pictures) t->Free();
    pictures.clear();
  }
}

}  // namespace
}  // namespace zp
