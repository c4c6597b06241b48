/*
 * Checks that event handlers and component references are stored as names and bind to whichever
 * form reads them back. TTestForm publishes counting methods in a table, and TFormStreamScene
 * builds a panel tree bound to them. The tests write that tree to bytes, then read it into a
 * second form or expect a refusal. Since both forms count their own calls, the counters show which
 * form a handler reached.
 */
#include <gtest/gtest.h>

#include "foundation/base/utf.h"
#include "gui/controls/buttons.h"
#include "gui/controls/form_io.h"
#include "gui/controls/panel_label.h"
#include "gui/controls/value_controls.h"

namespace zp {
namespace {

// A form publishing its handlers by name; each form counts the calls that reach it.
class TTestForm : public TComponent, public IZDMethodRoot {
  ZP_CLASS(TTestForm, TComponent)
 public:
  void Init() override {
    inherited::Init();
    // The lambdas capture this, so a table entry counts on the form whose Init filled it.
    Methods.Add<TZDNotifyEvent>(u"PlayClick", [this](TZDControl*) { ++Plays; });
    Methods.Add<TZDNotifyEvent>(u"GainChange", [this](TZDControl*) { ++Gains; });
    Methods.Add<TZDMouseEvent>(
        u"PanelDown", [this](TZDControl*, TZDMouseButton, Single, Single, TZDShiftState) { ++Downs; });
    // The menu lies outside the panel tree, so the stream holds just its name. A reading form must
    // therefore own a component called DeckMenu before the read starts.
    Menu = NewComponent<TComponent>(this);
    Menu->SetName(u"DeckMenu");
  }
  TZDMethodTable& ZDMethods() override { return Methods; }
  TZDMethodTable Methods;
  TComponent* Menu = nullptr;
  int Plays = 0, Gains = 0, Downs = 0;
};

// Builds the tree to be stored: Deck holds Play, Gain and GainLabel, and the form owns all four.
// They are named because the tests look them up by name in the form that reads them.
struct TFormStreamScene {
  TFormStreamScene() {
    RegisterClasses({&TZDPanel::StaticClass(), &TZDButton::StaticClass(), &TZDSlider::StaticClass(),
                     &TZDLabel::StaticClass()});
    Panel = NewComponent<TZDPanel>(Form.get());
    Panel->SetName(u"Deck");
    Play = NewComponent<TZDButton>(Form.get());
    Play->SetName(u"Play");
    Play->SetParent(Panel);
    Gain = NewComponent<TZDSlider>(Form.get());
    Gain->SetName(u"Gain");
    Gain->SetParent(Panel);
    // Binding goes through the form's method table, so the entry's event type must fit the event:
    // OnClick and OnChange take a TZDNotifyEvent, OnMouseDown a TZDMouseEvent.
    ZDBindHandler(Play, Form.get(), u"OnClick", u"PlayClick");
    ZDBindHandler(Gain, Form.get(), u"OnChange", u"GainChange");
    ZDBindHandler(Panel, Form.get(), u"OnMouseDown", u"PanelDown");
    Play->SetPopupMenu(Form->Menu);
    Caption = NewComponent<TZDLabel>(Form.get());
    Caption->SetName(u"GainLabel");
    Caption->SetParent(Panel);
    Caption->SetCaption(u"&Gain");
    // This reference points to a control inside the stored tree, while the popup menu is one
    // outside it.
    Caption->SetFocusControl(Gain);
  }
  TBytes Write() {
    TBinaryObjectWriter w;
    WriteControl(w, Panel, Form.get());
    return w.Bytes;
  }
  // Initialised before the constructor body runs, which needs the form as owner and as binding
  // root. The raw pointers below refer to components owned by this form and are valid only while
  // it lives.
  TOwned<TTestForm> Form{New<TTestForm>()};
  TZDPanel* Panel;
  TZDButton* Play;
  TZDSlider* Gain;
  TZDLabel* Caption;
};

TEST(FormHandlers, RoundTripBindsNamesThroughTheNewRoot) {
  TFormStreamScene s;
  const TBytes bytes = s.Write();
  TOwned<TTestForm> other(New<TTestForm>());
  TBinaryObjectReader r(bytes);
  auto* panel = dynamic_cast<TZDPanel*>(ReadControl(r, other.get(), nullptr));
  ASSERT_NE(panel, nullptr);
  auto* play = dynamic_cast<TZDButton*>(other->FindComponent(u"Play"));
  auto* gain = dynamic_cast<TZDSlider*>(other->FindComponent(u"Gain"));
  ASSERT_NE(play, nullptr);
  ASSERT_NE(gain, nullptr);
  EXPECT_EQ(play->GetPopupMenu(), other->Menu);
  auto* label = dynamic_cast<TZDLabel*>(other->FindComponent(u"GainLabel"));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->GetFocusControl(), gain);
  // Written again, the form names the same methods.
  TBinaryObjectWriter again;
  WriteControl(again, panel, other.get());
  EXPECT_EQ(again.Bytes, bytes);
  play->PerformClick();
  gain->SetValue(40);
  panel->OnMouseDown(panel, zmbLeft, 1, 1, {});
  // The counts are exact: a handler that had also fired while the stream was being read would
  // bring its count to 2.
  EXPECT_EQ(other->Plays, 1);
  EXPECT_EQ(other->Gains, 1);
  EXPECT_EQ(other->Downs, 1);
  // Handlers carried over as callables instead of being looked up by name would count here, on the
  // form that was written.
  EXPECT_EQ(s.Form->Plays + s.Form->Gains + s.Form->Downs, 0);
}

TEST(FormHandlers, UnknownNamesAreClearErrorsAndLeaveNothingBehind) {
  TFormStreamScene s;
  const TBytes bytes = s.Write();
  struct TCase {
    const char16_t* Method;  // removed from the reading form ("" = the menu is missing)
    const char16_t* Message;
  };
  const TCase cases[] = {{u"GainChange", u"Gain.OnChange: method \"GainChange\" not found in TTestForm"},
                         {u"", u"Play.PopupMenu: component \"DeckMenu\" not found"}};
  for (const TCase& c : cases) {
    TOwned<TTestForm> other(New<TTestForm>());
    // The whole table is replaced, then PlayClick and PanelDown are added back, so GainChange is
    // the one name that cannot be bound and the error must be about it.
    if (*c.Method) {
      other->Methods = TZDMethodTable();
      other->Methods.Add<TZDNotifyEvent>(u"PlayClick", [](TZDControl*) {});
      other->Methods.Add<TZDMouseEvent>(u"PanelDown",
                                        [](TZDControl*, TZDMouseButton, Single, Single, TZDShiftState) {});
    } else {
      other->Menu->SetName(u"OtherMenu");
    }
    // Taken after Init has made the menu, so it is 1. It must be 1 again after the failed read,
    // which means the controls created up to the error were freed.
    const LongInt before = other->GetComponentCount();
    TBinaryObjectReader r(bytes);
    try {
      ReadControl(r, other.get(), nullptr);
      ADD_FAILURE() << "read an unknown name";
    } catch (const EReadError& e) {
      EXPECT_NE(e.Message().find(c.Message), UnicodeString::npos) << StringToUTF8(e.Message());
    }
    EXPECT_EQ(other->GetComponentCount(), before);
  }
  // A method of another kind is refused too.
  EXPECT_THROW(ZDBindHandler(s.Play, s.Form.get(), u"OnMouseDown", u"PlayClick"), EReadError);
  // The event name is checked as well: PlayClick exists, but the button has no event called
  // OnNothing.
  EXPECT_THROW(ZDBindHandler(s.Play, s.Form.get(), u"OnNothing", u"PlayClick"), EReadError);
}

// A lambda assigned directly has no entry in the form's method table, yet within one process it
// survives the stream. The copy on the other form calls the same lambda, which raises the local
// counter it captured by reference.
TEST(FormHandlers, CodeHandlersKeepAProcessLocalName) {
  TFormStreamScene s;
  int clicks = 0;
  TZDButton* extra = NewComponent<TZDButton>(s.Form.get());
  extra->SetName(u"Extra");
  extra->SetParent(s.Panel);
  extra->OnClick = [&](TZDControl*) { ++clicks; };
  const TBytes bytes = s.Write();
  TOwned<TTestForm> other(New<TTestForm>());
  TBinaryObjectReader r(bytes);
  ReadControl(r, other.get(), nullptr);
  auto* copy = dynamic_cast<TZDButton*>(other->FindComponent(u"Extra"));
  ASSERT_NE(copy, nullptr);
  copy->PerformClick();
  EXPECT_EQ(clicks, 1);

  // An unnamed popup menu cannot be named in the stream.
  TComponent* anonymous = NewComponent<TComponent>(s.Form.get());
  s.Play->SetPopupMenu(anonymous);
  EXPECT_THROW(s.Write(), EWriteError);
}

}  // namespace
}  // namespace zp
