// The form base's state and appearance: saved splitter sizes keyed by density, token and control,
// first activation, repairs of sizes that no longer fit, the dark-mode flag, the right and bottom
// edges, the form's monitor, re-centring and zooming of controls.
#include <gtest/gtest.h>

#include "foundation/base/sysutils.h"
#include "foundation/config/app_params.h"
#include "gui/controls/panel_label.h"
#include "gui/lcl/form_base.h"
#include "lcl_fixture.h"

namespace zp::lcl::test {
namespace {

class TStateForm : public TfrmBase {
  ZP_CLASS(TStateForm, TfrmBase)
 public:
  UnicodeString GetToken() override { return Token.empty() ? inherited::GetToken() : Token; }
  void RefreshRuntimeTheme() override { ++Refreshes; }
  void LoadState() override { ++Loads; }
  UnicodeString Token;
  int Refreshes = 0, Loads = 0;
  TZDPanel* Box = nullptr;
  TZDPanel* PanLeft = nullptr;
  // A 600 x 400 box holding a left panel (200 wide) and the splitter that resizes it.
  void Build() {
    Box = NewControl<TZDPanel>(Root());
    Box->SetBounds(0, 0, 600, 400);
    PanLeft = NewControl<TZDPanel>(Box);
    PanLeft->SetName(u"panLeft");
    PanLeft->SetAlign(zalLeft);
    PanLeft->SetWidth(200);
    auto* s = NewControl<TZDSplitter>(Box);
    s->SetAlign(zalLeft);
    s->SetWidth(4);
    Box->LayoutChildren();
  }
};

class FormStateTest : public FormsTest {
 protected:
  TStateForm* Make(const UnicodeString& name, double scale = 1.0) {
    auto* f = CreateForm<TStateForm>();
    f->SetName(name);
    f->BackingScaleOverride = scale;
    f->Build();
    return f;
  }
  // The saved-size key of the built form's splitter at a density.
  UnicodeString Key(const UnicodeString& name, LongInt ppi) {
    TStateForm* f = Make(u"probe");
    const LongInt index = f->Splitters().at(0).Index;
    f->Free();
    return IntToStr(ppi) + u"ppi_STATE_" + name + u"->panLeft[" + IntToStr(index) + u"].width";
  }
};

TEST_F(FormStateTest, SplitterKeysCarryDensityTokenControlAndIndex) {
  TStateForm* f = Make(u"frmKeys", 1.5);
  const std::vector<TSplitterRef> refs = f->Splitters();
  ASSERT_EQ(refs.size(), 1u);
  // The index counts the form's controls in tree order: the splitter follows the box and the panel.
  const UnicodeString idx = IntToStr(refs[0].Index);
  EXPECT_GE(refs[0].Index, 2);
  EXPECT_EQ(f->SplitterStateKey(refs[0]), u"144ppi_STATE_frmKeys->panLeft[" + idx + u"].width");
  f->Token = u"frmKeys#2";
  EXPECT_EQ(f->SplitterStateKey(refs[0]), u"144ppi_STATE_frmKeys#2->panLeft[" + idx + u"].width");
}

TEST_F(FormStateTest, SizesAreLoadedOnceAtFirstActivationAndSavedOnlyAfterIt) {
  // A name of its own for each run in this process: the sizes an earlier run saved stay saved.
  static int run = 0;
  const UnicodeString name = u"frmSaved" + IntToStr(++run);
  const UnicodeString key96 = Key(name, 96);
  const UnicodeString key144 = Key(name, 144);
  // Never activated: destruction saves nothing.
  Make(name)->Free();
  EXPECT_EQ(UPGet(key96, Int64(-1)), -1);
  UPPut(key96, Int64(150));
  TStateForm* f = Make(name);
  f->Show();
  EXPECT_EQ(f->Loads, 1);
  EXPECT_EQ(f->PanLeft->Width, 150);
  UPPut(key96, Int64(90));
  f->Activate();  // a second activation loads nothing
  EXPECT_EQ(f->Loads, 1);
  EXPECT_EQ(f->PanLeft->Width, 150);
  f->PanLeft->SetWidth(170);
  f->Free();
  EXPECT_EQ(UPGet(key96, Int64(-1)), 170);
  // The same form at another density keeps its own size.
  TStateForm* g = Make(name, 1.5);
  g->Show();
  EXPECT_EQ(g->PanLeft->Width, 200);
  g->PanLeft->SetWidth(260);
  g->Free();
  EXPECT_EQ(UPGet(key144, Int64(-1)), 260);
  EXPECT_EQ(UPGet(key96, Int64(-1)), 170);
}

TEST_F(FormStateTest, SizesThatNoLongerFitAreRepaired) {
  UPPut(Key(u"frmWide", 96), Int64(900));
  TStateForm* f = Make(u"frmWide");
  f->Show();
  EXPECT_EQ(f->PanLeft->Width, 300);  // half of the 600-wide parent
  UPPut(Key(u"frmZero", 96), Int64(0));
  TStateForm* g = Make(u"frmZero");
  g->Show();
  EXPECT_EQ(g->PanLeft->Width, 0);  // 0 is a size, not "missing"
}

TEST_F(FormStateTest, DarkModeRefreshesOnlyOnAChangeToDark) {
  TStateForm* f = Make(u"frmDark");
  f->SetDarkMode(true);
  f->SetDarkMode(true);
  EXPECT_EQ(f->Refreshes, 1);
  f->SetDarkMode(false);
  EXPECT_EQ(f->Refreshes, 1);
  f->Show();  // first activation refreshes the theme
  EXPECT_EQ(f->Refreshes, 2);
}

TEST_F(FormStateTest, RightBottomMonitorAndCentring) {
  TStateForm* f = Make(u"frmPlace");
  f->SetBounds(10, 20, 100, 50);
  EXPECT_EQ(f->GetRight(), 109);
  EXPECT_EQ(f->GetBottom(), 69);
  f->SetRight(f->GetRight());  // writing back what was read makes the form a pixel narrower
  EXPECT_EQ(f->Width(), 99);
  f->SetBottom(f->Top());  // a difference of 0 changes nothing
  EXPECT_EQ(f->Height(), 50);
  Screen().SetOverride({{{0, 0, 1000, 800}, {0, 0, 1000, 800}, true}, {{1000, 0, 2000, 800}, {}, false}});
  f->SetBounds(950, 0, 200, 100);  // 50 px on the first monitor, 150 on the second
  EXPECT_EQ(f->GetMyScreen(), 1);
  f->SetBounds(5000, 0, 200, 100);  // on none
  EXPECT_EQ(f->GetMyScreen(), 0);
  f->SetBounds(0, 0, 200, 100);
  f->RecenterWindow();
  EXPECT_EQ(f->Left(), 400);
  EXPECT_EQ(f->Top(), 350);
  Screen().ClearOverride();
  auto* lbl = NewControl<TLabel>(f->Root());
  f->FixLabelFlashing(nullptr);
  f->FixLabelFlashing(lbl);
  EXPECT_FALSE(lbl->GetTransparent());
}

TEST_F(FormStateTest, ZoomScalesChildrenRecursivelyRoundingHalfToEven) {
  TStateForm* f = Make(u"frmZoom");
  auto* box = NewControl<TZDPanel>(f->Root());
  box->SetBounds(5, 3, 10, 30);
  auto* inner = NewControl<TZDPanel>(box);
  inner->SetBounds(1, 7, 3, 5);
  TfrmBase::ZoomControls(1.5, box->Parent);
  EXPECT_EQ(box->Left, 8);  // 7.5 -> 8
  EXPECT_EQ(box->Top, 4);   // 4.5 -> 4
  EXPECT_EQ(box->Width, 15);
  EXPECT_EQ(inner->Left, 2);  // 1.5 -> 2
  EXPECT_EQ(inner->Top, 10);  // 10.5 -> 10
  EXPECT_EQ(inner->Width, 4);
  EXPECT_EQ(inner->Height, 8);  // 7.5 -> 8
}

}  // namespace
}  // namespace zp::lcl::test
