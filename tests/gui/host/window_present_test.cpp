// The form's present on SDL's offscreen driver: after a partial frame only the rectangles the hosts'
// frames changed are cleared and copied into the window, and the window then shows the very pixels a
// whole present of the same moment shows; a control placed, shown, hidden or a window exposed or
// resized makes the next present whole.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <functional>

#include "gui/controls/panel_label.h"
#include "gui/host/host_control.h"

namespace zp {
namespace {

class WindowPresent : public ::testing::Test {
 protected:
  void SetUp() override {
    // The partial present is the OpenGL hosts' (on a CPU rasteriser too, where the automatic choice
    // would take the software renderer).
    ZDRendererChoice = zrcOpenGL;
    ZDSetVideoDriver("offscreen");
    if (!ZDVideoStart()) GTEST_SKIP() << "no SDL video driver";
    Form = NewOwned<TZDHostForm>();
    if (!Form->Window()) GTEST_SKIP() << "SDL made no window";
    if (!ZDWindowKeepsBackBuffer()) GTEST_SKIP() << "the offscreen windows do not keep their pixels";
    Form->SetBounds(0, 0, 320, 240);
  }
  void TearDown() override { ZDRendererChoice = zrcAuto; }
  TZDHostControl* NewHost(LongInt x, LongInt y, LongInt w, LongInt h, TZDColor color) {
    auto* host = NewComponent<TZDHostControl>(Form.get());
    host->SetBounds(x, y, w, h);
    host->SetParent(Form.get());
    auto* p = NewControl<TZDPanel>(host->GetSurface()->Root);
    p->SetAlign(zalClient);
    p->BorderVisible = false;
    p->Color = color;
    return host;
  }
  // Draws what changed in every host, as their frame timers would.
  void RenderChanged() {
    for (TZDNativeControl* c : Form->Children())
      if (auto* h = dynamic_cast<TZDHostControl*>(c))
        for (int i = 0; i < 3 && h->GetSurface()->NeedsRender(); ++i) h->RenderNow();
  }
  // The window's back buffer after a present (rows from the top), and its width.
  std::vector<LongWord> Present(bool whole, LongInt& width) {
    if (whole) Form->RequestWholePresent();
    Form->PresentNow();
    int dw = 0, dh = 0;
    SDL_GL_GetDrawableSize(static_cast<SDL_Window*>(Form->Window()), &dw, &dh);
    width = dw;
    if (!ZDMakeCurrent(Form->Window())) return {};
    ZDHostGL().BindFramebuffer(GL_FRAMEBUFFER, 0);
    return ZDReadWindowPixels(dw, dh);
  }
  // What the window showed is gone (a window system's buffer of another age, an expose).
  void Scribble() {
    ASSERT_TRUE(ZDMakeCurrent(Form->Window()));
    TZDHostGL& gl = ZDHostGL();
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    gl.Disable(GL_SCISSOR_TEST);
    gl.ClearColor(1, 0, 1, 1);
    gl.Clear(GL_COLOR_BUFFER_BIT);
  }
  TOwned<TZDHostForm> Form;
};

TEST_F(WindowPresent, APartialPresentShowsWhatAWholePresentShows) {
  struct TCase {
    const char* Name;
    bool Lost;      // the window's pixels are scribbled over before the change
    bool Partial;   // the present after the change copies only the damage
    TRect Changed;  // window pixels (zoom 1) where the change may show; empty: anywhere
    std::function<void(TZDHostControl* under, TZDHostControl* over, TZDLabel* label)> Change;
  };
  const TCase cases[] = {
      // The label lies partly under the second host: within the damage both are copied in order.
      {"a caption under the other host",
       false,
       true,
       {117, 60, 201, 104},
       [](TZDHostControl*, TZDHostControl*, TZDLabel* l) { l->SetCaption(u"A longer caption"); }},
      {"nothing changed", false, true, {0, 0, 0, 0}, [](TZDHostControl*, TZDHostControl*, TZDLabel*) {}},
      {"the other host hidden",
       false,
       false,
       {},
       [](TZDHostControl*, TZDHostControl* over, TZDLabel*) { over->SetVisible(false); }},
      {"the other host moved",
       false,
       false,
       {},
       [](TZDHostControl*, TZDHostControl* over, TZDLabel*) { over->SetBounds(40, 130, 100, 80); }},
      {"the other host brought under",
       false,
       false,
       {},
       [](TZDHostControl* under, TZDHostControl*, TZDLabel*) { under->BringToFront(); }},
      {"the window exposed after losing its pixels",
       true,
       false,
       {},
       [this](TZDHostControl*, TZDHostControl*, TZDLabel*) {
         SDL_Event e{};
         e.type = SDL_WINDOWEVENT;
         e.window.windowID = Form->WindowID();
         e.window.event = SDL_WINDOWEVENT_EXPOSED;
         Form->HandleEvent(&e);
       }},
      {"the window resized after losing its pixels",
       true,
       false,
       {},
       [this](TZDHostControl*, TZDHostControl*, TZDLabel*) { Form->SetBounds(0, 0, 300, 220); }},
  };
  for (const Double zoom : {1.0, 1.5}) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(testing::Message() << c.Name << " at zoom " << zoom);
      Form->SetBounds(0, 0, 320, 240);
      TZDHostControl* under = NewHost(0, 0, 200, 120, 0xFFFF0000u);
      TZDHostControl* over = NewHost(150, 60, 100, 80, 0xFF0000FFu);
      under->SetZoom(zoom);
      Form->Show();
      auto* label = NewControl<TZDLabel>(under->GetSurface()->Root);
      label->SetCaption(u"Caption");
      label->SetBounds(Single(117 / zoom), Single(60 / zoom), Single(84 / zoom), Single(44 / zoom));
      RenderChanged();
      LongInt w = 0;
      // A window of a new size is presented twice (OpenGL learns its size at the first swap).
      Present(true, w);
      const std::vector<LongWord> before = Present(true, w);
      ASSERT_FALSE(before.empty());
      if (c.Lost) Scribble();
      const LongInt partialFrames = under->GetSurface()->PartialFrames;
      const LongInt partial = Form->PartialPresents();
      c.Change(under, over, label);
      RenderChanged();
      const std::vector<LongWord> shown = Present(false, w);
      EXPECT_EQ(Form->PartialPresents(), partial + (c.Partial ? 1 : 0));
      if (c.Partial && c.Changed.Right > 0) {
        EXPECT_EQ(under->GetSurface()->PartialFrames, partialFrames + 1)
            << "the caption drew a partial frame";
      }
      const std::vector<LongWord> whole = Present(true, w);
      ASSERT_EQ(shown.size(), whole.size());
      LongInt unlike = 0, moved = 0, movedOutside = 0;
      for (size_t i = 0; i < whole.size(); ++i) {
        unlike += shown[i] != whole[i];
        if (!c.Partial || shown.size() != before.size() || shown[i] == before[i]) continue;
        ++moved;
        const LongInt x = LongInt(i) % w, y = LongInt(i) / w;
        movedOutside += x < c.Changed.Left - 2 || x >= c.Changed.Right + 2 || y < c.Changed.Top - 2 ||
                        y >= c.Changed.Bottom + 2;
      }
      EXPECT_EQ(unlike, 0) << "pixels that differ from a whole present";
      if (c.Partial) {
        EXPECT_EQ(movedOutside, 0);
      }
      if (c.Partial && c.Changed.Right > 0) {
        EXPECT_GT(moved, 20) << "the caption changed on screen";
      }
      FreeAndNil(over);
      FreeAndNil(under);
    }
  }
}

}  // namespace
}  // namespace zp
