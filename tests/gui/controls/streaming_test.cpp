/*
 * Pins down which properties and children of a control are streamed, and where children land when
 * read back. A property is compared with a prototype of the control's own class, and a child
 * counts when the form owns it. Controls from NewComponent have an owner and get their parent
 * separately; those from NewControl get just a parent and stand for internal parts.
 */
#include <gtest/gtest.h>

#include "gui/controls/surface.h"

namespace zp {
namespace {

// A control whose own defaults differ from the base class's.
class TTallControl : public TZDControl {
  ZP_CLASS(TTallControl, TZDControl)
 public:
  void Init() override {
    inherited::Init();
    // Set after the inherited Init, so that these values replace the base class's and become this
    // class's defaults.
    Height = 30;
    MarginTop = 2;
  }
};

// A container whose children live in an inner content control, as a scroll box's do.
class TBoxControl : public TZDControl {
  ZP_CLASS(TBoxControl, TZDControl)
 public:
  void Init() override {
    inherited::Init();
    Content = NewControl<TZDControl>(this);
  }
  // Sends streamed children into Content, while they still name the box as their parent component.
  TZDControl* StreamingChildParent() override { return Content; }
  TZDControl* Content = nullptr;
};

// A host window's stand-in: its streamed children go under the surface's root.
class THostComponent : public TComponent, public IZDRootProvider {
  ZP_CLASS(THostComponent, TComponent)
 public:
  TZDControl* ZDStreamingRoot() override { return Root; }
  TZDControl* Root = nullptr;
};

TEST(Streaming, StoredRules) {
  TOwned<TZDControl> c(New<TZDControl>());
  EXPECT_TRUE(c->Prototype() != c.get());
  EXPECT_EQ(c->Prototype(), c->Prototype());
  EXPECT_FALSE(c->StoredLeft());
  c->SetLeft(0.5f);
  EXPECT_TRUE(c->StoredLeft());
  EXPECT_TRUE(c->StoredFloat(u"Left"));
  EXPECT_FALSE(c->StoredFloat(u"Width"));
  EXPECT_TRUE(c->Prototype()->StoredFloat(u"Width"));  // the prototype writes everything
  EXPECT_THROW(c->StoredFloat(u"Caption"), Exception);
  EXPECT_FALSE(c->StoredAlpha());

  // Alignment decides what is worth storing: at the top, just the height, and 24 is the default,
  // so nothing is stored until it becomes 40. Aligned left, the width of 50 is stored and the
  // height is not.
  c->SetAlign(zalTop);
  c->SetBounds(3, 4, 50, 24);
  EXPECT_FALSE(c->StoredLeft());
  EXPECT_FALSE(c->StoredTop());
  EXPECT_FALSE(c->StoredWidth());
  EXPECT_FALSE(c->StoredHeight());
  c->SetHeight(40);
  EXPECT_TRUE(c->StoredHeight());
  c->SetAlign(zalLeft);
  EXPECT_TRUE(c->StoredWidth());
  EXPECT_FALSE(c->StoredHeight());

  TOwned<TTallControl> t(New<TTallControl>());
  EXPECT_FALSE(t->StoredHeight());  // 30 is its class's own default
  EXPECT_FALSE(t->StoredMargin(1));
  EXPECT_FALSE(t->StoredWidth());
  // Edge 1 is the top. Here 0 counts as a change because this class's default is 2.
  t->SetMarginEdge(1, 0);
  EXPECT_TRUE(t->StoredMargin(1));
  EXPECT_FALSE(t->StoredPadding(9));
}

TEST(Streaming, RootChildrenAreWrittenUnderTheHost) {
  TOwned<TZDSurface> s(New<TZDSurface>());
  // Declared after the surface, so the host and the controls it owns are destroyed while the
  // surface still exists.
  TOwned<THostComponent> host(New<THostComponent>());
  host->Root = s->Root;
  s->Host = host.get();
  auto* child = NewComponent<TZDControl>(host.get());
  child->SetParent(s->Root);
  EXPECT_EQ(child->GetParentComponent(), host.get());
  EXPECT_TRUE(child->HasParent());

  auto* read = NewComponent<TZDControl>(host.get());
  read->SetParentComponent(host.get());
  EXPECT_EQ(read->Parent, s->Root);
  EXPECT_EQ(read->Surface, s.get());
  read->SetParentComponent(nullptr);
  EXPECT_EQ(read->Parent, nullptr);
  TOwned<TComponent> other(New<TComponent>());
  read->SetParentComponent(other.get());  // neither a control nor a root provider
  EXPECT_EQ(read->Parent, nullptr);
}

TEST(Streaming, ContainerChildrenRoundTripThroughTheContent) {
  TOwned<TComponent> form(New<TComponent>());
  auto* box = NewComponent<TBoxControl>(form.get());
  auto* inner = NewComponent<TZDControl>(form.get());
  inner->SetParentComponent(box);  // read back: into the content
  EXPECT_EQ(inner->Parent, box->Content);
  EXPECT_EQ(inner->GetParentComponent(), box);        // written as the box's child
  auto* part = NewControl<TZDControl>(box->Content);  // a part nobody owns is not written
  (void)part;
  std::vector<TComponent*> written;
  box->GetChildren([&](TComponent* c) { written.push_back(c); }, form.get());
  EXPECT_EQ(written, std::vector<TComponent*>{inner});
  // The list already holds inner, so a size still at 1 means that a null root reports no children.
  box->GetChildren([&](TComponent* c) { written.push_back(c); }, nullptr);
  EXPECT_EQ(written.size(), 1u);
  EXPECT_EQ(box->GetChildOwner(), form.get());
}

TEST(Streaming, DesignHitSkipsPartsTheFormDoesNotOwn) {
  TOwned<TComponent> form(New<TComponent>());
  auto* panel = NewComponent<TZDControl>(form.get());
  panel->SetBounds(0, 0, 200, 100);
  auto* button = NewComponent<TZDControl>(form.get());
  button->SetParent(panel);
  button->SetBounds(10, 10, 50, 20);
  auto* compound = NewComponent<TBoxControl>(form.get());
  compound->SetParent(panel);
  compound->SetBounds(100, 10, 50, 50);
  // Content covers the whole compound, so the hit at (120, 20) lands on it first. The form doesn't
  // own Content, and the compound is returned in its place.
  compound->Content->SetBounds(0, 0, 50, 50);

  EXPECT_EQ(panel->DesignControlAt(20, 20, form.get()), button);
  EXPECT_EQ(panel->DesignControlAt(120, 20, form.get()), compound);
  EXPECT_EQ(panel->DesignControlAt(5, 90, form.get()), panel);
  EXPECT_EQ(panel->DesignControlAt(20, 20, nullptr), nullptr);
  EXPECT_EQ(panel->DesignControlAt(250, 20, form.get()), nullptr);
  FreeObject(compound);
  FreeObject(button);
  FreeObject(panel);
}

}  // namespace
}  // namespace zp
