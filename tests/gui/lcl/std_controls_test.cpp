// The classic controls over the toolkit's: the system-colour table, the align and anchor layout
// through the classic names, border spacing, showing, a button that ends a modal loop, the class
// registration and the properties stored forms carry that the reader skips.
#include "gui/lcl/std_controls.h"

#include "foundation/base/utf.h"
#include "gui/controls/form_io.h"
#include "gui/lcl/lcl_units.h"
#include "gui/lcl/web_browser.h"
#include "lcl_fixture.h"
#include "support/gui_test_surface.h"

namespace zp::lcl::test {
namespace {

TEST(SystemColors, ResolveThroughTheFixedTable) {
  struct Case {
    Int64 Color;
    TColor Expected;
  };
  // A word with the high bit set is an index into the table, also in its signed form: -2147483633
  // is 0x8000000F, so it lands on entry 15 as clBtnFace does. Index 30 resolves and 31 gives 0;
  // 0x80000105 has a bit above the index range and gives 0 too, not entry 5.
  const Case cases[] = {
      {clBtnFace, ZDSystemColorTable[15]},
      {-2147483633, ZDSystemColorTable[15]},  // clBtnFace as stored forms carry it
      {clWindow, ZDSystemColorTable[5]},
      {clHighlight, ZDSystemColorTable[13]},
      {clGrayText, ZDSystemColorTable[17]},
      {clMenuBar, ZDSystemColorTable[30]},
      {0x123456, TColor(0x123456)},          // a plain colour word passes through
      {Int64(0x80000000u | 31), TColor(0)},  // past the table
      {Int64(0x80000100u | 5), TColor(0)},   // not a system colour index
  };
  for (const Case& c : cases) EXPECT_EQ(ColorToRGB(c.Color), c.Expected) << std::hex << c.Color;
  // Text and face colours of the dark look differ, and the toolkit form keeps the alpha asked for.
  EXPECT_NE(ColorToRGB(clBtnFace), ColorToRGB(clBtnText));
  EXPECT_EQ(ColorToZD(clBtnFace, 0x80) >> 24, 0x80u);
  EXPECT_EQ(ColorToZD(0x0000FF), 0xFFFF0000u) << "red in the low byte of a colour word";
}

TEST(StdControls, AlignAnchorsAndBorderSpacingLayOutLikeTheClassicControls) {
  TGuiSurfaceFixture fx(400, 300);
  auto* top = NewControl<TPanel>(fx.Root());
  top->SetAlign(alTop);
  top->SetHeight(40);
  auto* bottom = NewControl<TPanel>(fx.Root());
  bottom->SetAlign(alBottom);
  bottom->SetHeight(30);
  auto* left = NewControl<TPanel>(fx.Root());
  left->SetAlign(alLeft);
  left->SetWidth(50);
  // The splitter shares alLeft with the panel created before it, so it docks against that panel's
  // right edge and takes it as the control to resize. Its width of 5 is not set here.
  auto* split = NewControl<TSplitter>(fx.Root());
  split->SetAlign(alLeft);
  auto* right = NewControl<TPanel>(fx.Root());
  right->SetAlign(alRight);
  right->SetWidth(60);
  auto* client = NewControl<TPanel>(fx.Root());
  client->SetAlign(alClient);
  client->SetBorderSpacing({0, 0, 0, 0, 4});
  auto* bar = NewControl<TProgressBar>(client);
  bar->SetBounds(7, 35, 100, 8);
  bar->SetAnchors(TAnchors{akLeft, akTop, akRight});
  fx.Tick(16);

  auto rectOf = [](TZDControl* c) { return std::vector<Single>{c->Left, c->Top, c->Width, c->Height}; };
  // Top and bottom take the full width, which leaves 300 - 40 - 30 = 230 for the height of the
  // others. The left panel and the splitter end at 50 + 5 = 55 and the right panel starts at 400 -
  // 60 = 340, so the client has 285 by 230; 4 off on all four sides makes it 277 by 222 at (59,
  // 44).
  EXPECT_EQ(rectOf(top), (std::vector<Single>{0, 0, 400, 40}));
  EXPECT_EQ(rectOf(bottom), (std::vector<Single>{0, 270, 400, 30}));
  EXPECT_EQ(rectOf(left), (std::vector<Single>{0, 40, 50, 230}));
  EXPECT_EQ(rectOf(split), (std::vector<Single>{50, 40, 5, 230}));
  EXPECT_EQ(rectOf(right), (std::vector<Single>{340, 40, 60, 230}));
  EXPECT_EQ(rectOf(client), (std::vector<Single>{59, 44, 277, 222})) << "4 around";
  EXPECT_EQ(split->ResizeControl(), left);
  EXPECT_EQ(client->GetAlign(), alClient);
  EXPECT_TRUE(bar->GetAnchors() == (TAnchors{akLeft, akTop, akRight}));

  // Wider: the anchored bar keeps both side distances, the docked panels keep their edges.
  const Single barRightGap = client->Width - (bar->Left + bar->Width);
  // The extra 100 pixels go to the client: 277 + 100 = 377, while the right panel moves from 340
  // to 440. The gap right of the bar is 277 - 107 = 170 before and 377 - 207 = 170 after, so the
  // width of 200 also shows that the first layout had left the bar at 100.
  fx.Surface->Resize(500, 300);
  fx.Tick(16);
  EXPECT_EQ(right->Left, 440);
  EXPECT_EQ(client->Width, 377);
  EXPECT_EQ(bar->Left, 7);
  EXPECT_EQ(client->Width - (bar->Left + bar->Width), barRightGap);
  EXPECT_EQ(bar->Width, 200);
}

TEST(StdControls, ProgressBarLabelPanelAndImageKeepTheClassicRules) {
  TGuiSurfaceFixture fx(200, 100);
  auto* pb = NewControl<TProgressBar>(fx.Root());
  pb->SetRange(0, 10);
  pb->SetPosition(14);
  EXPECT_EQ(pb->GetPosition(), 10) << "clamped to Max";
  pb->Step = 3;
  // From 10 a step of 3 reaches 13. The range 0 to 10 has eleven positions, so 11 becomes 0, 12
  // becomes 1 and 13 becomes 2: the overshoot is carried over, not dropped.
  pb->StepIt();
  EXPECT_EQ(pb->GetPosition(), 2) << "past Max it wraps to Min";
  pb->SetRange(5, 1);
  EXPECT_EQ(pb->Max, 5) << "a reversed range collapses to its minimum";

  // An opaque label fills its rectangle with the button face; a transparent one shows its parent.
  auto* lbl = NewControl<TLabel>(fx.Root());
  lbl->SetBounds(0, 50, 60, 20);
  fx.Tick(16);
  // (30, 60) is the centre of the label. The colour is taken while the label is still in its
  // initial transparent state, so this read must come before SetTransparent(false).
  const TZDColor behind = fx.PixelAt(30, 60);
  lbl->SetTransparent(false);
  fx.Tick(16);
  EXPECT_EQ(fx.PixelAt(30, 60) & 0xFFFFFFu, ColorToZD(clBtnFace) & 0xFFFFFFu);
  EXPECT_NE(fx.PixelAt(30, 60), behind);
  lbl->SetColor(0x0000FF);
  fx.Tick(16);
  EXPECT_EQ(fx.PixelAt(30, 60) & 0xFFFFFFu, 0xFF0000u) << "colour words are red in the low byte";

  auto* img = NewControl<TImage>(fx.Root());
  struct Case {
    bool Stretch, Proportional, Center;
    TZDImageMode Mode;
  };
  // Proportional wins over Stretch and works without it. Center alone gives the same mode as no
  // flags at all.
  for (const Case& c : {Case{false, false, false, zimCenter}, Case{true, false, false, zimStretch},
                        Case{true, true, false, zimFit}, Case{false, true, true, zimFit},
                        Case{false, false, true, zimCenter}}) {
    // One image runs through the cases, so the mode must follow the present flags: Stretch goes
    // from true back to false between the third and the fourth case.
    img->SetStretch(c.Stretch);
    img->SetProportional(c.Proportional);
    img->SetCenter(c.Center);
    EXPECT_EQ(img->Mode, c.Mode) << c.Stretch << c.Proportional << c.Center;
  }
}

TEST(StdControls, ControlIsShowing) {
  TGuiSurfaceFixture fx;
  TOwned<TComponent> owner(New<TComponent>());
  auto* loosePanel = NewComponent<TPanel>(owner.get());
  auto* looseLabel = NewComponent<TLabel>(owner.get());
  auto* panel = NewControl<TPanel>(fx.Root());
  auto* hidden = NewControl<TPanel>(fx.Root());
  hidden->SetVisible(false);
  auto* hiddenLabel = NewControl<TLabel>(fx.Root());
  hiddenLabel->SetVisible(false);
  EXPECT_FALSE(Control_IsShowing(nullptr));
  EXPECT_FALSE(Control_IsShowing(loosePanel)) << "a windowed control off any surface has no handle";
  EXPECT_TRUE(Control_IsShowing(looseLabel)) << "a label only needs to be visible";
  EXPECT_TRUE(Control_IsShowing(panel));
  EXPECT_FALSE(Control_IsShowing(hidden));
  EXPECT_FALSE(Control_IsShowing(hiddenLabel));
}

class StdControlsForm : public FormsTest {};

TEST_F(StdControlsForm, ButtonWithModalResultEndsTheModalLoop) {
  TForm* form = CreateForm<TForm>();
  auto* ok = NewControl<TButton>(form->Root());
  ok->ModalResult = mrOk;
  auto* plain = NewControl<TButton>(form->Root());
  bool clicked = false;
  plain->OnClick = [&](TZDControl*) { clicked = true; };
  // ShowModal does not return until the loop ends, so the clicks are queued beforehand and run
  // inside the loop. The plain button goes first, because after the click on ok the modal result
  // is no longer mrNone. The locals captured by reference live on until ShowModal has returned.
  Application().QueueAsyncCall([&] {
    plain->PerformClick();
    EXPECT_EQ(form->ModalResult, mrNone) << "a button without a modal result leaves the loop running";
    ok->PerformClick();
  });
  EXPECT_EQ(form->ShowModal(), mrOk);
  EXPECT_TRUE(clicked);
}

// A progress bar that stores the properties of another toolkit's forms beside its own.
class TForeignBar : public TProgressBar {
  ZP_CLASS(TForeignBar, TProgressBar)
 public:
  // The foreign properties go out ahead of the inherited ones, so the reader has to step over
  // their values exactly to find the position behind them.
  void WriteOwnProperties(TBinaryObjectWriter& w) override {
    for (const UnicodeString& name : Extra) {
      w.WritePropName(name);
      // StyleElements is written as a set and other names as an integer, so two kinds of value
      // have to be skipped.
      if (name == u"StyleElements")
        w.WriteSet({u"seFont", u"seClient"});
      else
        w.WriteInteger(0x00FF00);
    }
    inherited::WriteOwnProperties(w);
  }
  std::vector<UnicodeString> Extra;
};

// A web page control stored by the other toolkit, with its browser settings.
class TForeignBrowser : public TBetterWebBrowser {
  ZP_CLASS(TForeignBrowser, TBetterWebBrowser)
 public:
  void WriteOwnProperties(TBinaryObjectWriter& w) override {
    w.WritePropName(u"UseEdgeIfAvailable");
    w.WriteBoolean(true);
    inherited::WriteOwnProperties(w);
  }
};

TEST(StdControls, RegisteredClassesAndSkippedPropertiesReadBack) {
  for (const char16_t* name :
       {u"TLabel", u"TButton", u"TPanel", u"TFrame", u"TSplitter", u"TProgressBar", u"TImage", u"TListView",
        u"TTreeView", u"TListBox", u"TWebBrowser", u"TBetterWebBrowser"})
    EXPECT_GE(ZDComponentClasses().IndexOf(name), 0) << U8(name);
  // The form base's three, each for its own class.
  auto noteOf = [](const TClass& cls, UnicodeStringView name) {
    // The class is compared by address and ancestors are not searched, so a note is found just for
    // the class the entry was registered with. The reader is wider: entries of TZDControl and
    // TZDProgressBar let TForeignBar through in the cases below.
    for (const TPropertyToSkip& e : PropertiesToSkip())
      if (e.Class == &cls && e.PropertyName == name) return e.Note;
    return UnicodeString(u"(none)");
  };
  EXPECT_EQ(
      noteOf(TForm::StaticClass(), u"GlassFrame"),
      u"VCL compatibility property (Vcl.Forms TCustomForm.GlassFrame; LCL TForm has no Aero glass frame)");
  EXPECT_EQ(noteOf(TZDControl::StaticClass(), u"StyleElements"),
            u"VCL compatibility property (Vcl.Controls TControl.StyleElements; LCL has no VCL Styles)");
  EXPECT_EQ(
      noteOf(TZDProgressBar::StaticClass(), u"BarColor"),
      u"VCL compatibility property (Vcl.ComCtrls TProgressBar.BarColor; LCL TProgressBar has no bar colour)");
  RegisterClasses({&TForeignBar::StaticClass()});

  struct Case {
    std::vector<UnicodeString> Extra;
    bool Reads;
  };
  // Being on the list is not enough: GlassFrame is there, but for TForm. Names must match whole,
  // so BarColour does not pass for BarColor.
  const Case cases[] = {
      {{u"BarColor", u"StyleElements"}, true},
      {{u"StyleElements"}, true},
      {{u"GlassFrame"}, false},  // a form's property, not a control's
      {{u"BarColour"}, false},
  };
  for (const Case& c : cases) {
    TOwned<TComponent> form(New<TComponent>());
    auto* bar = NewComponent<TForeignBar>(form.get());
    bar->SetPosition(42);
    bar->Extra = c.Extra;
    TBinaryObjectWriter w;
    WriteControl(w, bar, form.get());
    TBinaryObjectReader r(w.Bytes);
    TOwned<TComponent> form2(New<TComponent>());
    if (!c.Reads) {
      EXPECT_THROW(ReadControl(r, form2.get(), nullptr), EReadError) << U8(c.Extra[0]);
      continue;
    }
    auto* back = dynamic_cast<TForeignBar*>(ReadControl(r, form2.get(), nullptr));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetPosition(), 42) << "the properties after a skipped one still arrive";
  }
}

TEST(StdControls, ProgramBodySkipListCoversEveryClassButNotRealProperties) {
  // The list is the process's own: only the first run in a process finds it without these entries.
  static int run = 0;
  // The counter goes up on each run, so a repeated run in the same process gets false here and
  // finds the 43 entries already in the list.
  const bool first = run++ == 0;
  if (first) {
    EXPECT_FALSE(IsPropertyToSkip(TLabel::StaticClass(), u"OldCreateOrder")) << "not before the program asks";
  }
  // The check is on growth, since the list already holds other entries: 43 more the first time,
  // none later.
  const size_t before = PropertiesToSkip().size();
  RegisterVCLOnlyPropertiesToSkip();
  RegisterVCLOnlyPropertiesToSkip();
  EXPECT_EQ(PropertiesToSkip().size(), before + (first ? 43 : 0)) << "registering twice keeps one entry each";
  EXPECT_TRUE(IsPropertyToSkip(TLabel::StaticClass(), u"Margins.Left"));
  EXPECT_FALSE(IsPropertyToSkip(TLabel::StaticClass(), u"Margins"));
  RegisterClasses({&TForeignBar::StaticClass()});
  TOwned<TComponent> form(New<TComponent>());
  auto* bar = NewComponent<TForeignBar>(form.get());
  bar->Extra = {u"OldCreateOrder", u"ExplicitHeight"};
  TBinaryObjectWriter w;
  WriteControl(w, bar, form.get());
  TBinaryObjectReader r(w.Bytes);
  TOwned<TComponent> form2(New<TComponent>());
  EXPECT_NE(ReadControl(r, form2.get(), nullptr), nullptr);
  RegisterClasses({&TForeignBrowser::StaticClass()});
  auto* web = NewComponent<TForeignBrowser>(form.get());
  TBinaryObjectWriter wb;
  WriteControl(wb, web, form.get());
  TBinaryObjectReader rb(wb.Bytes);
  EXPECT_NE(ReadControl(rb, form2.get(), nullptr), nullptr) << "the web page control skips them too";

  // A label reads its own WordWrap although the list names it for every class.
  auto* lbl = NewComponent<TLabel>(form.get());
  // The reader has to try the class's own properties before the list. In the other order the
  // stored true would be skipped and lost.
  lbl->WordWrap = true;
  TBinaryObjectWriter w2;
  WriteControl(w2, lbl, form.get());
  TBinaryObjectReader r2(w2.Bytes);
  auto* back = dynamic_cast<TLabel*>(ReadControl(r2, form2.get(), nullptr));
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(back->WordWrap);
}

}  // namespace
}  // namespace zp::lcl::test
