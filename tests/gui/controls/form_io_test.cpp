/*
 * Checks how WriteControl and ReadControl treat the structure of a control tree: which properties
 * are stored, which parent and owner a control gets back, and what input is refused. Three small
 * classes supply the special cases: a class default of its own, an inner content control, and an
 * owner that provides the root. The fixture registers the control classes before each test,
 * because ReadControl creates controls from the class names in the stream.
 */
#include "gui/controls/form_io.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "gui/controls/surface.h"

namespace zp {
namespace {

// The Height set in Init acts as the default of this class, so a panel still at 30 stores no
// Height.
class TTallPanel : public TZDControl {
  ZP_CLASS(TTallPanel, TZDControl)
 public:
  void Init() override {
    inherited::Init();
    Height = 30;
  }
};

// A control whose streamed children sit one level deeper, under Content. Init makes Content, so it
// is there in a new box before any child is read. The item still reports the box as its parent
// component.
class TScrollBoxLike : public TZDControl {
  ZP_CLASS(TScrollBoxLike, TZDControl)
 public:
  void Init() override {
    inherited::Init();
    Content = NewControl<TZDControl>(this);
  }
  TZDControl* StreamingChildParent() override { return Content; }
  TZDControl* Content = nullptr;
};

// An owner that names the control under which streamed children go. Root is a borrowed pointer and
// has to be set before a control is read with this host as parent.
class THost : public TComponent, public IZDRootProvider {
  ZP_CLASS(THost, TComponent)
 public:
  TZDControl* ZDStreamingRoot() override { return Root; }
  TZDControl* Root = nullptr;
};

// Searches the raw bytes without knowing the format, so it would also match text inside a string
// value or a longer name.
bool Contains(const TBytes& bytes, const std::string& s) {
  return std::search(bytes.begin(), bytes.end(), s.begin(), s.end()) != bytes.end();
}

struct FormIoTest : ::testing::Test {
  void SetUp() override {
    // THost is not in the list because the tests create it directly and never read it from a
    // stream.
    RegisterClasses({&TZDControl::StaticClass(), &TTallPanel::StaticClass(), &TScrollBoxLike::StaticClass()});
  }
};

TEST_F(FormIoTest, ClassDefaultsAreNotWritten) {
  TOwned<TComponent> form(New<TComponent>());
  auto* tall = NewComponent<TTallPanel>(form.get());
  tall->SetName(u"Tall");
  TBinaryObjectWriter w;
  WriteControl(w, tall, form.get());
  EXPECT_FALSE(Contains(w.Bytes, "Height"));
  // A panel docked to the top keeps its own height, but its position is not stored. Left is
  // changed to 0.5 to show that even a changed position is left out.
  tall->SetAlign(zalTop);
  tall->SetHeight(44);
  tall->SetLeft(0.5f);
  TBinaryObjectWriter w2;
  WriteControl(w2, tall, form.get());
  EXPECT_TRUE(Contains(w2.Bytes, "Height"));
  EXPECT_FALSE(Contains(w2.Bytes, "Left"));  // docked: no position
  EXPECT_FALSE(Contains(w2.Bytes, "Width"));
  // Exactly: class, name, Align = zalTop, Height = 44.0, end of properties, end of children.
  TBinaryObjectWriter expected;
  expected.WritePropName(u"TTallPanel");
  expected.WritePropName(u"Tall");
  expected.WritePropName(u"Align");
  expected.WriteIdent(u"zalTop");
  expected.WritePropName(u"Height");
  expected.WriteDouble(44);
  expected.WriteListEnd();
  expected.WriteListEnd();
  EXPECT_EQ(w2.Bytes, expected.Bytes);
}

TEST_F(FormIoTest, RootChildRoundTripsThroughTheHost) {
  TOwned<TZDSurface> s(New<TZDSurface>());
  TOwned<THost> host(New<THost>());
  host->Root = s->Root;
  s->Host = host.get();
  auto* child = NewComponent<TZDControl>(host.get());
  child->SetName(u"Deck");
  child->SetParent(s->Root);
  child->SetBounds(5, 6, 70, 24);
  child->GetStyle()->SetColor(ztcAccent, 0xFF102030u);
  child->Hint = u"Hint \u00E9";
  child->SetAnchors({zaRight, zaBottom});
  ASSERT_EQ(child->GetParentComponent(), host.get());
  TBinaryObjectWriter w;
  WriteControl(w, child, host.get());

  TOwned<TZDSurface> s2(New<TZDSurface>());
  TOwned<THost> host2(New<THost>());
  // Setting Root is enough for reading: the surface's Host stays unlinked here, and the control
  // must still land under s2->Root.
  host2->Root = s2->Root;
  TBinaryObjectReader r(w.Bytes);
  TZDControl* back = ReadControl(r, host2.get(), host2.get());
  // The reader must use up exactly what the writer produced, both closing markers included.
  EXPECT_TRUE(r.AtEnd());
  EXPECT_EQ(back->Parent, s2->Root);
  EXPECT_EQ(back->GetName(), u"Deck");
  EXPECT_EQ(back->GetOwner(), host2.get());
  EXPECT_EQ(back->BoundsRect().Left, 5.0f);
  EXPECT_EQ(back->Width, 70.0f);
  EXPECT_EQ(back->Hint, u"Hint \u00E9");
  EXPECT_EQ(back->Anchors, (TZDAnchors{zaRight, zaBottom}));
  EXPECT_EQ(back->GetStyle()->GetColor(ztcAccent), 0xFF102030u);
  EXPECT_FALSE(back->IsLoading());
  TBinaryObjectWriter again;
  WriteControl(again, back, host2.get());
  EXPECT_EQ(again.Bytes, w.Bytes);
}

TEST_F(FormIoTest, ScrollBoxChildRoundTrips) {
  TOwned<TComponent> form(New<TComponent>());
  auto* box = NewComponent<TScrollBoxLike>(form.get());
  box->SetName(u"Box");
  auto* item = NewComponent<TZDControl>(form.get());
  item->SetName(u"Item");
  item->SetParentComponent(box);
  item->SetTop(12);
  TBinaryObjectWriter w;
  WriteControl(w, box, form.get());

  TOwned<TComponent> form2(New<TComponent>());
  TBinaryObjectReader r(w.Bytes);
  auto* back = dynamic_cast<TScrollBoxLike*>(ReadControl(r, form2.get(), nullptr));
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->Content->GetChildCount(), 1);
  TZDControl* itemBack = back->Content->GetChild(0);
  EXPECT_EQ(itemBack->GetName(), u"Item");
  EXPECT_EQ(itemBack->Top, 12.0f);
  EXPECT_EQ(itemBack->GetParentComponent(), back);
  // These are Box and Item. A count of 3 would mean that Content had been stored, or given to the
  // form, as a component in its own right.
  EXPECT_EQ(form2->GetComponentCount(), 2);
}

TEST_F(FormIoTest, UnknownClassesAndPropertiesAreRefused) {
  // Builds a stream by hand: class, name X, one property with the integer 1, end of properties,
  // end of children. WriteControl could not produce the bad names.
  auto stream = [](const UnicodeString& cls, const UnicodeString& prop) {
    TBinaryObjectWriter w;
    w.WritePropName(cls);
    w.WritePropName(u"X");
    w.WritePropName(prop);
    w.WriteInteger(1);
    w.WriteListEnd();
    w.WriteListEnd();
    return w.Bytes;
  };
  TOwned<TComponent> form(New<TComponent>());
  struct Case {
    // The first two cases fail on the class, the third on an unknown property, and the last on its
    // value, as Visible does not accept an integer.
    UnicodeString Class, Prop;
  } cases[] = {{u"TNoSuchControl", u"Tag"},
               {u"TComponent", u"Tag"},
               {u"TZDControl", u"Bogus"},
               {u"TZDControl", u"Visible"}};
  for (const Case& c : cases) {
    TBinaryObjectReader r(stream(c.Class, c.Prop));
    EXPECT_THROW(ReadControl(r, form.get(), nullptr), EReadError);
    EXPECT_EQ(form->GetComponentCount(), 0);  // a half-read control is freed
  }
  // The same builder with a valid property is accepted, so the refusals above are not caused by
  // the shape of the stream.
  TBinaryObjectReader ok(stream(u"TZDControl", u"Tag"));
  EXPECT_EQ(ReadControl(ok, form.get(), nullptr)->GetTag(), 1);
}

}  // namespace
}  // namespace zp
