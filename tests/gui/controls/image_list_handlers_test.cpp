// An image list's change handler in a stored form: kept by the root's method name and bound again
// through the reading root.
#include <gtest/gtest.h>

#include "foundation/base/utf.h"
#include "gui/controls/form_io.h"
#include "gui/controls/image_list.h"
#include "gui/controls/panel_label.h"

namespace zp {
namespace image_list_handlers_test {

// A form publishing the list's handler by name; each form counts the calls that reach it.
class TIconsForm : public TComponent, public IZDMethodRoot {
  ZP_CLASS(TIconsForm, TComponent)
 public:
  void Init() override {
    inherited::Init();
    // The lambda captures this, so a call is counted on the form instance that published the
    // method. That is how the tests tell the writing form from the reading one.
    Methods.Add<TNotifyEvent>(u"IconsChange", [this](TObject*) { ++Changes; });
    // Takes a TZDControl*, not a TObject*, so it is a published method of the wrong kind for
    // OnChange.
    Methods.Add<TZDNotifyEvent>(u"PanelClick", [](TZDControl*) {});
  }
  TZDMethodTable& ZDMethods() override { return Methods; }
  TZDMethodTable Methods;
  int Changes = 0;
};

struct TIconsScene {
  TIconsScene() {
    RegisterClasses({&TZDPanel::StaticClass(), &TZDImageList::StaticClass()});
    Panel = NewComponent<TZDPanel>(Form.get());
    Panel->SetName(u"Deck");
    Icons = NewComponent<TZDImageList>(Form.get());
    Icons->SetName(u"Icons");
    // Gives the list one image before any handler is bound, so this change is not counted.
    Icons->AddPixels(&Pixel, 1, 1, 0);
  }
  TBytes Write() {
    TBinaryObjectWriter w;
    // Only the panel is passed, yet the list is stored as well, because it is a named component of
    // the same form.
    WriteControl(w, Panel, Form.get());
    return w.Bytes;
  }
  TOwned<TIconsForm> Form{New<TIconsForm>()};
  TZDPanel* Panel;
  TZDImageList* Icons;
  TZDColor Pixel = 0xFF112233u;
};

// Returns null when the form holds no list of that name; the pointer stays valid only as long as
// the form.
TZDImageList* ReadIcons(const TBytes& bytes, TIconsForm* into) {
  TBinaryObjectReader r(bytes);
  ReadControl(r, into, nullptr);  // owned by the form
  return dynamic_cast<TZDImageList*>(into->FindComponent(u"Icons"));
}

TEST(ImageListHandlers, OnChangeRoundTripsByMethodName) {
  TIconsScene s;
  ZDBindHandler(s.Icons, s.Form.get(), u"OnChange", u"IconsChange");
  s.Icons->AddPixels(&s.Pixel, 1, 1, 0);
  EXPECT_EQ(s.Form->Changes, 1);
  const TBytes bytes = s.Write();

  TOwned<TIconsForm> other(New<TIconsForm>());
  TZDImageList* icons = ReadIcons(bytes, other.get());
  ASSERT_NE(icons, nullptr);
  EXPECT_EQ(icons->GetCount(), 2);
  EXPECT_EQ(other->Changes, 0) << "bound once the form is read, so reading tells nothing";
  icons->Delete(0);
  EXPECT_EQ(other->Changes, 1);
  EXPECT_EQ(s.Form->Changes, 1) << "the handler is the reading form's";

  // Written again (after one more image, as the first had two) the form names the same method.
  icons->AddPixels(&s.Pixel, 1, 1, 0);
  TBinaryObjectWriter again;
  WriteControl(again, dynamic_cast<TZDControl*>(other->FindComponent(u"Deck")), other.get());
  EXPECT_EQ(again.Bytes, bytes);
}

TEST(ImageListHandlers, CodeHandlersAndListsWithoutOneRoundTrip) {
  TIconsScene s;
  const TBytes plain = s.Write();
  EXPECT_EQ(std::string(plain.begin(), plain.end()).find("OnChange"), std::string::npos)
      << "a list without a handler stores none";
  int calls = 0;
  // The lambda belongs to no form, so the copy's Clear has to reach this very counter. One call in
  // total also shows that reading did not fire it.
  s.Icons->OnChange = [&](TObject*) { ++calls; };
  const TBytes bytes = s.Write();
  TOwned<TIconsForm> other(New<TIconsForm>());
  TZDImageList* icons = ReadIcons(bytes, other.get());
  ASSERT_NE(icons, nullptr);
  icons->Clear();
  EXPECT_EQ(calls, 1) << "a handler set in code keeps a process-local name";
  EXPECT_EQ(other->Changes, 0);
}

TEST(ImageListHandlers, UnknownOrWrongMethodsAreClearErrorsAndLeaveNothingBehind) {
  TIconsScene s;
  ZDBindHandler(s.Icons, s.Form.get(), u"OnChange", u"IconsChange");
  const TBytes bytes = s.Write();
  struct TCase {
    const char16_t* Method;  // what the reading form publishes as "IconsChange": "" nothing,
                             // "wrong" a handler of a control's kind
    const char16_t* Message;
  };
  const TCase cases[] = {
      {u"", u"Icons.OnChange: method \"IconsChange\" not found in TIconsForm"},
      {u"wrong", u"Icons.OnChange: method \"IconsChange\" has the wrong kind for this event"},
  };
  for (const TCase& c : cases) {
    TOwned<TIconsForm> other(New<TIconsForm>());
    // Drops what Init published, so the reading form knows either no IconsChange or one of the
    // wrong kind.
    other->Methods = TZDMethodTable();
    if (*c.Method) other->Methods.Add<TZDNotifyEvent>(u"IconsChange", [](TZDControl*) {});
    // Taken before the read, so that the check below finds components left over from the failed
    // attempt.
    const LongInt before = other->GetComponentCount();
    TBinaryObjectReader r(bytes);
    try {
      ReadControl(r, other.get(), nullptr);
      ADD_FAILURE() << "read an unusable handler";
    } catch (const EReadError& e) {
      EXPECT_NE(e.Message().find(c.Message), UnicodeString::npos) << StringToUTF8(e.Message());
    }
    EXPECT_EQ(other->GetComponentCount(), before) << "neither the panel nor the list is left";
  }
  // IconsChange is a valid method, so here it is the event name OnClick that is refused. The next
  // line refuses a known event because the method has another kind.
  EXPECT_THROW(ZDBindHandler(s.Icons, s.Form.get(), u"OnClick", u"IconsChange"), EReadError);
  EXPECT_THROW(ZDBindHandler(s.Icons, s.Form.get(), u"OnChange", u"PanelClick"), EReadError);
}

}  // namespace image_list_handlers_test
}  // namespace zp
