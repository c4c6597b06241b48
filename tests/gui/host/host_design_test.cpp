// Design-time selection, grabbers, rubber band and moving, on a host in the designing state.
#include "gui/host/host_design.h"

#include <gtest/gtest.h>

#include "gui/controls/panel_label.h"
#include "gui/render/renderer_soft.h"

namespace zp {
namespace {

class HostDesign : public ::testing::Test {
 protected:
  void SetUp() override {
    Form = NewOwned<TComponent>();
    Host = NewComponent<TZDHostControl>(Form.get());
    Host->SetState(csDesigning, true);
    Host->SetBounds(0, 0, 400, 300);
    D = Host->Designer();
  }
  // The form owns the panel whatever its parent is; a null parent puts it directly under the
  // surface's root.
  TZDPanel* Element(TZDControl* parent, Single x, Single y, Single w, Single h) {
    auto* p = NewComponent<TZDPanel>(Form.get());
    p->SetParent(parent ? parent : Host->GetSurface()->Root);
    p->SetBounds(x, y, w, h);
    return p;
  }
  // Press and release carry the bare shift state, while the moves add ssLeft as a held button. The
  // stop halfway gives the designer two moves per gesture, so results must not depend on a single
  // jump.
  void Drag(TShiftState shift, LongInt x0, LongInt y0, LongInt x1, LongInt y1) {
    Host->MouseDown(mbLeft, shift, x0, y0);
    TShiftState held = shift;
    held.Include(ssLeft);
    Host->MouseMove(held, (x0 + x1) / 2, (y0 + y1) / 2);
    Host->MouseMove(held, x1, y1);
    Host->MouseUp(mbLeft, shift, x1, y1);
  }
  TOwned<TComponent> Form;
  TZDHostControl* Host = nullptr;
  TZDHostDesigner* D = nullptr;
};

TEST_F(HostDesign, GrabbersComeInOrderAndShortSidesHaveNoMiddleGrabber) {
  auto* a = Element(nullptr, 10, 10, 100, 50);
  D->SetDesignSelection(a);
  TRect r;
  ASSERT_TRUE(D->DesignControlRect(a, r));
  EXPECT_EQ(r, (TRect{10, 10, 110, 60}));
  TRect g;
  ASSERT_TRUE(D->DesignGrabberRect(r, {zdeRight, zdeBottom}, g));
  // A grabber is 7 pixels square and centred on the last pixel of its edge. The right edge is
  // exclusive at 110, so the centre is 109 and the square runs from 106 up to, but not including,
  // 113.
  EXPECT_EQ(g, (TRect{106, 56, 113, 63}));
  struct TCase {
    LongInt X, Y;
    TZDDesignEdges Want;
  } cases[] = {{10, 10, {zdeLeft, zdeTop}}, {109, 11, {zdeRight, zdeTop}}, {60, 10, {zdeTop}},
               {60, 59, {zdeBottom}},       {10, 35, {zdeLeft}},           {60, 35, {}}};
  for (const TCase& c : cases) EXPECT_EQ(D->DesignGrabberAt(c.X, c.Y), c.Want) << c.X << "," << c.Y;
  // A side of 20 pixels or less has no middle grabber.
  auto* narrow = Element(nullptr, 200, 100, 20, 60);
  D->SetDesignSelection(narrow);
  ASSERT_TRUE(D->DesignControlRect(narrow, r));
  // The element is 20 wide and 60 high, so the top loses its middle grabber and the left side
  // keeps one. The corner grabbers end at x 203 and start again at 216, which leaves (210, 100)
  // free.
  EXPECT_FALSE(D->DesignGrabberRect(r, {zdeTop}, g));
  EXPECT_TRUE(D->DesignGrabberRect(r, {zdeLeft}, g));
  EXPECT_TRUE(D->DesignGrabberAt(210, 100).IsEmpty());
  // Grabbers need exactly one selected element.
  D->SetDesignSelected({a, narrow});
  EXPECT_TRUE(D->DesignGrabberAt(10, 10).IsEmpty());
}

TEST_F(HostDesign, RubberBandsSelectReplaceToggleAndFallBackToTheCtrlContainer) {
  auto* a = Element(nullptr, 10, 10, 50, 50);
  auto* b = Element(nullptr, 100, 10, 50, 50);
  auto* c = Element(nullptr, 200, 10, 50, 50);
  int lists = 0;
  ZDDesignSelectListHook = [&](const TZDControlArray&, LongInt, bool) { ++lists; };
  // The drag runs upwards, so the band has to be normalised to x 5..160 and y 5..100. It holds a
  // and b; c starts at x 200.
  Drag({ssCtrl}, 5, 100, 160, 5);  // Ctrl on empty space: a band over a and b
  EXPECT_EQ(D->DesignSelectedCount(), 2);
  EXPECT_TRUE(D->DesignIsSelected(a));
  EXPECT_TRUE(D->DesignIsSelected(b));
  // This band spans x 90..260. Element a ends at x 60 and so keeps its selected state.
  Drag({ssShift}, 90, 5, 260, 70);  // Shift toggles b out and c in
  EXPECT_TRUE(D->DesignIsSelected(a));
  EXPECT_FALSE(D->DesignIsSelected(b));
  EXPECT_TRUE(D->DesignIsSelected(c));
  // Touching edges do not count.
  Drag({ssCtrl}, 60, 70, 100, 80);
  EXPECT_EQ(D->DesignSelectedCount(), 0) << "an empty band without Shift clears the selection";
  // Ctrl on a container that holds nothing under the band selects the container itself.
  auto* box = Element(nullptr, 10, 100, 200, 150);
  // The child starts at least 150 pixels to the right, well outside the band that ends at x 60.
  Element(box, 150, 100, 20, 20);
  Drag({ssCtrl}, 20, 110, 60, 150);
  ASSERT_EQ(D->DesignSelectedCount(), 1);
  EXPECT_EQ(D->DesignSelected(0), box);
  // A band that does not move past 2 pixels selects the pressed element.
  Drag({ssShift}, 120, 20, 121, 21);
  EXPECT_TRUE(D->DesignIsSelected(b));
  // Five drags have run by now; the one that cleared the selection is not counted.
  EXPECT_EQ(lists, 4) << "every gesture but the clearing one reached the designer";
  // The hook lives outside the fixture and captures a local by reference, so it must be emptied
  // before the test returns.
  ZDDesignSelectListHook = nullptr;
}

TEST_F(HostDesign, SeveralSelectedElementsMoveTogetherAndOneResizesWithAMinimum) {
  auto* a = Element(nullptr, 10, 10, 50, 50);
  auto* b = Element(nullptr, 100, 10, 50, 50);
  auto* client = Element(nullptr, 0, 0, 10, 10);
  client->SetAlign(zalClient);
  // The client-aligned element fills the host. Behind the others it leaves presses on a and b to
  // them.
  client->SendToBack();
  std::vector<TZDControl*> modified;
  ZDDesignModifiedHook = [&](TZDControl* e) { modified.push_back(e); };
  D->SetDesignSelected({a, b});
  // The move is 10 right and 5 down, applied to both elements: a goes from (10, 10) to (20, 15), b
  // from (100, 10) to (110, 15).
  Drag({}, 20, 20, 30, 25);
  EXPECT_EQ(a->Left, 20);
  EXPECT_EQ(a->Top, 15);
  EXPECT_EQ(b->Left, 110);
  EXPECT_EQ(b->Top, 15);
  // Each element is reported once per gesture, in selection order, although the drag made two
  // moves.
  EXPECT_EQ(modified, (std::vector<TZDControl*>{a, b}));
  // A click without a move on one of several selects it alone.
  Host->MouseDown(mbLeft, {}, 25, 25);
  Host->MouseUp(mbLeft, {}, 25, 25);
  EXPECT_EQ(D->DesignSelectedCount(), 1);
  EXPECT_EQ(D->DesignSelected(0), a);
  // The right grabber pulled far left keeps the element 4 pixels wide.
  modified.clear();
  // Element a now spans x 20..70 and y 15..65, so (69, 40) is the centre of its right middle
  // grabber. Pulling 69 pixels left would make the width 50 - 69 = -19; it stops at 4 and the left
  // edge stays.
  Drag({}, 69, 40, 0, 40);
  EXPECT_EQ(a->Width, 4);
  EXPECT_EQ(a->Left, 20);
  EXPECT_EQ(modified, (std::vector<TZDControl*>{a}));
  // The client-aligned element never moves.
  D->SetDesignSelection(client);
  Drag({}, 300, 200, 320, 220);
  EXPECT_EQ(client->Left, 0);
  ZDDesignModifiedHook = nullptr;
}

TEST_F(HostDesign, TheDesignViewMarksTheSelectionOnTheSoftwareFrame) {
  auto* a = Element(nullptr, 10, 10, 100, 50);
  auto* b = Element(nullptr, 200, 100, 60, 60);
  D->SetDesignSelection(a);
  Host->Paint();
  auto* soft = dynamic_cast<TZDRendererSoft*>(Host->GetSurface()->Renderer);
  ASSERT_NE(soft, nullptr) << "the designer always draws with the software renderer";
  const TZDColor accent = Host->GetSurface()->Theme->Colors[ztcAccent];
  const TZDColor dim = Host->GetSurface()->Theme->Colors[ztcTextDim];
  // Row 59 is the last one inside a, as 10 + 50 - 1 = 59.
  EXPECT_EQ(soft->PixelAt(30, 59), accent) << "the dashed outline";
  EXPECT_EQ(soft->PixelAt(58, 8), accent) << "the top middle grabber";
  // If b were selected, its top middle grabber would be centred on (230, 100) and cover this
  // pixel.
  EXPECT_NE(soft->PixelAt(230, 99), accent) << "b is not selected";
  D->SetDesignSelected({a, b});
  Host->Paint();
  EXPECT_EQ(soft->PixelAt(58, 8), dim) << "grabbers of several are dim";
  // x 213 lies between b's corner grabber, which ends at 203, and its middle one, which starts at
  // 227, so this pixel can come from the outline alone.
  EXPECT_EQ(soft->PixelAt(213, 100), accent) << "b's outline";
}

// A software renderer that answers as a GPU one: the design view takes it for a renderer it cannot
// show, while its pixels can still be read.
class TGpuNamedSoft : public TZDRendererSoft {
  ZP_CLASS(TGpuNamedSoft, TZDRendererSoft)
 public:
  UnicodeString GetProviderName() override { return u"OpenGL"; }
};

// Pixels of colour c inside r.
LongInt CountColour(TZDRendererSoft* soft, const TRect& r, TZDColor c) {
  LongInt n = 0;
  for (LongInt y = r.Top; y < r.Bottom; ++y)
    for (LongInt x = r.Left; x < r.Right; ++x) n += soft->PixelAt(x, y) == c ? 1 : 0;
  return n;
}

TEST_F(HostDesign, AnEmptyHostShowsTheHintTextUntilTheFormOwnsAnElement) {
  Host->SetName(u"DeckHost");
  Host->Paint();
  // Comparing the first 38 characters pins the name, class and renderer and leaves the rest of the
  // wording free.
  EXPECT_EQ(D->DesignHintText().substr(0, 38), u"DeckHost: TZDHostControl (Software pre");
  auto* soft = dynamic_cast<TZDRendererSoft*>(Host->GetSurface()->Renderer);
  ASSERT_NE(soft, nullptr);
  const TZDColor dim = Host->GetTheme()->GetColor(ztcTextDim) | 0xFF000000u;
  const LongInt lines = CountColour(soft, TRect{8, 8, 392, 292}, dim);
  EXPECT_GT(lines, 0) << "the hint is drawn in TextDim";
  EXPECT_EQ(CountColour(soft, TRect{0, 0, 400, 8}, dim), 0) << "8 pixels inside the edge";
  // Wrapped inside the client area: a narrow host keeps every line within its width.
  Host->SetBounds(0, 0, 120, 300);
  Host->Paint();
  // Starting at y 40 leaves out the first lines, so a hit here means the text went on further
  // down.
  EXPECT_GT(CountColour(soft, TRect{8, 40, 112, 292}, dim), 0) << "the text wraps to further lines";
  Element(nullptr, 200, 200, 10, 10);
  Host->SetBounds(0, 0, 400, 300);
  Host->Paint();
  // The new element sits at (200, 200), outside the counted area, so its own pixels cannot disturb
  // the count. The same renderer pointer is read after both resizes, so the surface has to keep
  // that object.
  EXPECT_EQ(CountColour(soft, TRect{8, 8, 190, 190}, dim), 0) << "no hint once an element is the form's";
  // Word wrap takes the place of the single-line flag, and the other flags pass through.
  const TZDTextFlags multi = ZDMultiLineStyle({ztfSingleLine, ztfEllipsis});
  EXPECT_TRUE(multi == (TZDTextFlags{ztfWordWrap, ztfEllipsis}));
}

TEST_F(HostDesign, AnotherRendererGetsThePlaceholderInsteadOfTheElements) {
  Host->SetName(u"Video");
  // Red over the whole host makes an element that is still drawn show up at the pixels read below.
  auto* red = Element(nullptr, 0, 0, 400, 300);
  red->Color = 0xFFFF0000u;
  Host->UpdatePixelScale();
  auto* gpu = New<TGpuNamedSoft>();
  gpu->Resize(Host->GetSurface()->DeviceWidth(), Host->GetSurface()->DeviceHeight());
  Host->GetSurface()->SetRenderer(gpu);
  // False means that the elements could not be shown; the placeholder is painted into the same
  // renderer all the same.
  EXPECT_FALSE(D->PaintDesign());
  const TZDThemeSettings* t = Host->GetTheme();
  EXPECT_EQ(gpu->PixelAt(200, 250), t->GetColor(ztcBackground) | 0xFF000000u) << "the elements are covered";
  EXPECT_EQ(gpu->PixelAt(1, 1), t->GetColor(ztcAccent) | 0xFF000000u) << "the dashed frame";
  EXPECT_NE(gpu->PixelAt(5, 1), t->GetColor(ztcAccent) | 0xFF000000u) << "a gap of the dashes";
  EXPECT_EQ(gpu->PixelAt(0, 0), t->GetColor(ztcBackground) | 0xFF000000u) << "1 pixel inside the edge";
  EXPECT_GT(CountColour(gpu, TRect{7, 7, 300, 80}, t->GetColor(ztcTextDim) | 0xFF000000u), 0);
  // The automatic and software kinds both give the auto line, with the provider name of the
  // current renderer in brackets. The other kinds have fixed text, whatever renderer is set.
  const struct {
    TZDRendererKind Kind;
    const char16_t* Line;
  } kinds[] = {{zrkAuto, u"renderer: auto (OpenGL)"},
               {zrkSoftware, u"renderer: auto (OpenGL)"},
               {zrkDX11, u"renderer: Direct3D 11"},
               {zrkDX9, u"renderer: Direct3D 9"},
               {zrkNone, u"renderer: no renderer"}};
  for (const auto& k : kinds) {
    Host->SetRendererKind(k.Kind);
    const UnicodeString text = D->DesignPlaceholderText();
    // A search instead of a full comparison leaves the theme name and the pixel size open.
    EXPECT_NE(text.find(UnicodeString(u"Video: TZDHostControl\n") + k.Line + u"\ntheme: "),
              UnicodeString::npos)
        << int(k.Kind);
    EXPECT_NE(text.find(u"px\nGPU surface renders at run time"), UnicodeString::npos);
  }
}

}  // namespace
}  // namespace zp
