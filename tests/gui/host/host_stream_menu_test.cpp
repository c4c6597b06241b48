// A host stored in a form stream and read back, and the toolkit-drawn pop-up menu a right click on
// an element opens. No window is needed: the host's surface draws with the software renderer.
#include <gtest/gtest.h>

#include "gui/controls/panel_label.h"
#include "gui/host/host_stream.h"
#include "gui/host/native_slot.h"
#include "gui/host/popup_menu.h"
#include "gui/render/renderer_soft.h"

namespace zp {
namespace {

TEST(HostStreaming, AHostAndItsElementsComeBackWithTheirSettings) {
  RegisterHostClasses();
  RegisterClasses({&TZDPanel::StaticClass(), &TZDLabel::StaticClass()});
  auto form = NewOwned<TComponent>();
  auto* host = NewComponent<TZDHostControl>(form.get());
  host->SetName(u"Deck");
  host->SetBounds(10, 20, 300, 200);
  host->SetAutoRender(false);
  host->SetFrameInterval(33);
  host->SetHintsEnabled(false);
  host->SetRendererKind(zrkSoftware);
  host->SetZoom(1.5);
  host->ZoomShortcuts = false;
  host->GetTheme()->SetPreset(ztpLight);
  host->GetTheme()->SetFontFamily(u"Liberation Sans");  // any value written makes the preset custom
  auto* panel = NewComponent<TZDPanel>(form.get());
  panel->SetName(u"Panel1");
  panel->SetParent(host->GetSurface()->Root);
  panel->SetBounds(5, 6, 100, 50);
  auto* label = NewComponent<TZDLabel>(form.get());
  label->SetName(u"Label1");
  label->SetParent(panel);
  label->SetCaption(u"Now playing");
  NewControl<TZDPanel>(host->GetSurface()->Root);  // not the form's: not stored

  TBinaryObjectWriter w;
  WriteHost(w, host, form.get());
  auto form2 = NewOwned<TComponent>();
  TBinaryObjectReader r(w.Bytes);
  TZDHostControl* back = ReadHost(r, form2.get(), nullptr);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->GetOwner(), form2.get());
  EXPECT_EQ(back->GetName(), u"Deck");
  EXPECT_EQ(back->BoundsRect(), (TRect{10, 20, 310, 220}));
  EXPECT_FALSE(back->GetAutoRender());
  EXPECT_FALSE(back->FrameTimer().Enabled());
  EXPECT_EQ(back->GetFrameInterval(), 33);
  EXPECT_FALSE(back->GetHintsEnabled());
  EXPECT_EQ(back->GetRendererKind(), zrkSoftware);
  EXPECT_DOUBLE_EQ(back->GetZoom(), 1.5);
  EXPECT_FALSE(back->ZoomShortcuts);
  EXPECT_EQ(back->GetTheme()->GetPreset(), ztpCustom);
  EXPECT_EQ(back->GetTheme()->GetFontFamily(), u"Liberation Sans");
  for (LongInt i = 0; i < ZDThemeColorCount; ++i)
    EXPECT_EQ(back->GetTheme()->GetColor(i), host->GetTheme()->GetColor(i)) << i;
  const std::vector<TZDControl*>& top = back->GetSurface()->Root->Children;
  auto* panel2 = dynamic_cast<TZDPanel*>(form2->FindComponent(u"Panel1"));
  ASSERT_NE(panel2, nullptr);
  EXPECT_NE(std::find(top.begin(), top.end(), panel2), top.end()) << "under the read host's root";
  EXPECT_EQ(panel2->Left, 5);
  auto* label2 = dynamic_cast<TZDLabel*>(form2->FindComponent(u"Label1"));
  ASSERT_NE(label2, nullptr);
  EXPECT_EQ(label2->Parent, panel2);
  EXPECT_EQ(label2->GetCaption(), u"Now playing");
  EXPECT_EQ(form2->GetComponentCount(), 3) << "the host, the panel and the label";

  // Default settings store nothing but the bounds, and a host read with AutoRender runs its timer.
  auto* plain = NewComponent<TZDHostControl>(form.get());
  plain->SetName(u"Plain");
  TBinaryObjectWriter w2;
  WriteHost(w2, plain, form.get());
  TBinaryObjectReader r2(w2.Bytes);
  TZDHostControl* plain2 = ReadHost(r2, nullptr, nullptr);
  TOwned<TZDHostControl> own(plain2);
  EXPECT_TRUE(plain2->FrameTimer().Enabled());
  EXPECT_EQ(plain2->GetTheme()->GetPreset(), ztpDark);
  EXPECT_DOUBLE_EQ(plain2->GetZoom(), 1.0);
}

TEST(HostStreaming, ABadStreamIsRefusedAndLeavesNothingBehind) {
  RegisterHostClasses();
  RegisterClasses({&TZDPanel::StaticClass()});
  auto good = [](const UnicodeString& hostProp, const UnicodeString& child) {
    TBinaryObjectWriter w;
    w.WritePropName(u"TZDHostControl");
    w.WritePropName(u"H");
    if (!hostProp.empty()) {
      w.WritePropName(hostProp);
      w.WriteInteger(1);
    }
    w.WriteListEnd();
    w.WritePropName(u"TZDPanel");
    w.WritePropName(u"P1");
    w.WriteListEnd();
    w.WriteListEnd();
    if (!child.empty()) {
      w.WritePropName(child);
      w.WritePropName(u"P2");
      w.WriteListEnd();
      w.WriteListEnd();
    }
    w.WriteListEnd();
    return w.Bytes;
  };
  TBinaryObjectWriter notHost;
  notHost.WritePropName(u"TZDPanel");
  notHost.WritePropName(u"P");
  notHost.WriteListEnd();
  notHost.WriteListEnd();
  const TBytes whole = good(u"", u"");
  const struct {
    const char* Why;
    TBytes Bytes;
  } cases[] = {
      {"a property the host does not have", good(u"Colour", u"")},
      {"an element of an unknown class after a good one", good(u"", u"TZDNoSuchThing")},
      {"a class that is not a host", notHost.Bytes},
      {"a stream cut short", TBytes(whole.begin(), whole.begin() + 20)},
  };
  for (const auto& c : cases) {
    auto form = NewOwned<TComponent>();
    TBinaryObjectReader r(c.Bytes);
    EXPECT_THROW(ReadHost(r, form.get(), nullptr), EReadError) << c.Why;
    EXPECT_EQ(form->GetComponentCount(), 0) << c.Why;
  }
}

class PopupMenu : public ::testing::Test {
 protected:
  void SetUp() override {
    Form = NewOwned<TComponent>();
    Host = NewComponent<TZDHostControl>(Form.get());
    Host->SetBounds(0, 0, 400, 300);
    Surface = Host->GetSurface();
    Soft = New<TZDRendererSoft>(Surface->DeviceWidth(), Surface->DeviceHeight());
    Surface->SetRenderer(Soft);
    Menu = NewComponent<TZDPopupMenu>(Form.get());
    Menu->Add(u"Cue", [this](TObject*) { Ran.push_back(0); });
    Menu->Add(u"-");
    Menu->Add(u"Eject", [this](TObject*) { Ran.push_back(2); }).Enabled = false;
    Menu->Add(u"Load next song", [this](TObject*) { Ran.push_back(3); });
    Element = NewComponent<TZDPanel>(Form.get());
    Element->SetParent(Surface->Root);
    Element->SetAlign(zalClient);
    Element->SetPopupMenu(Menu);
  }
  void RightClick(LongInt x, LongInt y) {
    Host->MouseDown(mbRight, {}, x, y);
    Host->MouseUp(mbRight, {}, x, y);
  }
  void Click(TZDPoint p) {
    Host->MouseMove({}, LongInt(p.X), LongInt(p.Y));
    Host->MouseDown(mbLeft, {}, LongInt(p.X), LongInt(p.Y));
    Host->MouseUp(mbLeft, {}, LongInt(p.X), LongInt(p.Y));
  }
  // The centre of item i in host client coordinates (zoom 1).
  TZDPoint ItemCentre(LongInt i) {
    const TZDRect r = Menu->View()->ItemRect(i);
    return {Menu->View()->Left + r.CenterX(), Menu->View()->Top + r.CenterY()};
  }
  TOwned<TComponent> Form;
  TZDHostControl* Host = nullptr;
  TZDSurface* Surface = nullptr;
  TZDRendererSoft* Soft = nullptr;
  TZDPopupMenu* Menu = nullptr;
  TZDPanel* Element = nullptr;
  std::vector<LongInt> Ran;
};

TEST_F(PopupMenu, ARightClickOpensItAtThePointerDrawnAboveTheElements) {
  RightClick(50, 40);
  ASSERT_TRUE(Menu->Showing());
  EXPECT_EQ(Menu->PopupComponent(), Host);
  EXPECT_EQ(Menu->View()->Left, 50);
  EXPECT_EQ(Menu->View()->Top, 40);
  Surface->Render();
  const TZDTheme* t = Surface->Theme;
  EXPECT_EQ(Soft->PixelAt(50 + 60, 40 + 4 + 24 + 1), t->Colors[ztcPanel] | 0xFF000000u)
      << "the separator's gap";
  EXPECT_EQ(Soft->PixelAt(50 + 60, 40 + 4 + 24 + 4), t->Colors[ztcBorder] | 0xFF000000u) << "the separator";
  // The highlight follows the pointer, and not onto a disabled item.
  const TZDPoint cue = ItemCentre(0);
  Host->MouseMove({}, LongInt(cue.X), LongInt(cue.Y));
  EXPECT_EQ(Menu->View()->Hot(), 0);
  Surface->Render();
  EXPECT_EQ(Soft->PixelAt(LongInt(cue.X) + 40, LongInt(cue.Y) - 8), t->Colors[ztcAccent] | 0xFF000000u);
  // Near the bottom right corner the menu moves to stay inside the surface.
  Menu->Close();
  RightClick(390, 295);
  ASSERT_TRUE(Menu->Showing());
  EXPECT_LE(Menu->View()->Left + Menu->View()->Width, 400);
  EXPECT_LE(Menu->View()->Top + Menu->View()->Height, 300);
}

TEST_F(PopupMenu, OnlyAnEnabledItemRunsAndEveryWayOutClosesIt) {
  int closes = 0;
  Menu->OnClose = [&](TObject*) { ++closes; };
  RightClick(20, 20);
  Click(ItemCentre(2));  // disabled
  EXPECT_TRUE(Ran.empty());
  EXPECT_TRUE(Menu->Showing());
  Click(ItemCentre(3));
  EXPECT_EQ(Ran, (std::vector<LongInt>{3}));
  EXPECT_FALSE(Menu->Showing());
  EXPECT_EQ(closes, 1);
  // A click beside the menu closes it without running anything.
  RightClick(20, 20);
  Click({380, 280});
  EXPECT_FALSE(Menu->Showing());
  EXPECT_EQ(Ran.size(), 1u);
  // Escape closes it; Down skips the separator and the disabled item, Enter runs the highlighted one.
  RightClick(20, 20);
  Word esc = 27;
  Host->KeyDown(esc, {});
  EXPECT_FALSE(Menu->Showing());
  RightClick(20, 20);
  for (Word key : {Word(40), Word(40), Word(13)}) Host->KeyDown(key, {});
  EXPECT_EQ(Ran, (std::vector<LongInt>{3, 3}));
  EXPECT_EQ(closes, 4);
}

// A menu whose last item opens a submenu with a submenu of its own.
class PopupSubmenu : public PopupMenu {
 protected:
  void SetUp() override {
    PopupMenu::SetUp();
    TZDPopupMenuItem& set = Menu->Add(u"Set");
    set.Add(u"1 - Slow Jam", [this](TObject*) { Ran.push_back(41); });
    set.Add(u"2 - Deep Cuts", [this](TObject*) { Ran.push_back(42); }).Enabled = false;
    TZDPopupMenuItem& more = set.Add(u"More");
    more.Add(u"3 - Wind Up", [this](TObject*) { Ran.push_back(431); });
    Menu->OnClose = [this](TObject*) { ++Closes; };
  }
  void Hover(TZDPopupMenu* m, LongInt i) {
    const TZDRect r = m->View()->ItemRect(i);
    Host->MouseMove({}, LongInt(m->View()->Left + r.CenterX()), LongInt(m->View()->Top + r.CenterY()));
  }
  void ClickIn(TZDPopupMenu* m, LongInt i) {
    const TZDRect r = m->View()->ItemRect(i);
    Click({m->View()->Left + r.CenterX(), m->View()->Top + r.CenterY()});
  }
  void Key(Word key) { Host->KeyDown(key, {}); }
  int Closes = 0;
};

TEST_F(PopupSubmenu, ThePointerOpensASubmenuBesideItsItemAndAnItemOfItRunsAndClosesTheChain) {
  RightClick(20, 20);
  Hover(Menu, 4);
  TZDPopupMenu* sub = Menu->Submenu();
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(Menu->SubmenuIndex(), 4);
  EXPECT_EQ(sub->ParentMenu(), Menu);
  EXPECT_EQ(sub->View()->Left, Menu->View()->Left + Menu->View()->Width - 2);
  EXPECT_EQ(sub->View()->Top, Menu->View()->Top + Menu->View()->ItemRect(4).Top - 4);
  // The keys stay with the parent while only the pointer went there.
  EXPECT_EQ(Surface->Focused, Menu->View());
  // Another item of the parent closes it; a click on the item opens it again and runs nothing.
  Hover(Menu, 3);
  EXPECT_EQ(Menu->Submenu(), nullptr);
  ClickIn(Menu, 4);
  ASSERT_EQ(Menu->Submenu(), sub);
  EXPECT_TRUE(Menu->Showing());
  EXPECT_TRUE(Ran.empty());
  // Into the submenu, onto a disabled item (nothing), then into the nested one and its item.
  Hover(sub, 0);
  EXPECT_EQ(Menu->Submenu(), sub) << "the pointer in the submenu keeps it open";
  // The item whose submenu is open stays highlighted, and the submenu's hot item too.
  Surface->Render();
  const TZDColor accent = Surface->Theme->Colors[ztcAccent] | 0xFF000000u;
  const TZDRect setRow = Menu->View()->ItemRect(4), slowRow = sub->View()->ItemRect(0);
  EXPECT_EQ(Soft->PixelAt(LongInt(Menu->View()->Left + setRow.Left + 40),
                          LongInt(Menu->View()->Top + setRow.Top + 3)),
            accent);
  EXPECT_EQ(Soft->PixelAt(LongInt(sub->View()->Left + slowRow.Left + 40),
                          LongInt(sub->View()->Top + slowRow.Top + 3)),
            accent);
  ClickIn(sub, 1);
  EXPECT_TRUE(sub->Showing());
  Hover(sub, 2);
  TZDPopupMenu* nested = sub->Submenu();
  ASSERT_NE(nested, nullptr);
  ClickIn(nested, 0);
  EXPECT_EQ(Ran, (std::vector<LongInt>{431}));
  EXPECT_FALSE(nested->Showing());
  EXPECT_FALSE(sub->Showing());
  EXPECT_FALSE(Menu->Showing());
  EXPECT_EQ(Closes, 1);
}

TEST_F(PopupSubmenu, RightAndEnterMoveTheKeysInLeftBringsThemBackAndClosingTheParentClosesItAll) {
  TZDControl* before = Surface->Focused;
  RightClick(20, 20);
  Key(38);  // Up wraps to the last item, "Set"
  ASSERT_EQ(Menu->View()->Hot(), 4);
  Key(39);  // Right
  TZDPopupMenu* sub = Menu->Submenu();
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(Surface->Focused, sub->View());
  EXPECT_EQ(sub->View()->Hot(), 0);
  Key(40);  // Down skips the disabled item
  EXPECT_EQ(sub->View()->Hot(), 2);
  Key(13);  // Enter on "More" opens the nested submenu
  ASSERT_NE(sub->Submenu(), nullptr);
  EXPECT_EQ(Surface->Focused, sub->Submenu()->View());
  Key(37);  // Left: back into "Set"
  EXPECT_EQ(sub->Submenu(), nullptr);
  EXPECT_EQ(Surface->Focused, sub->View());
  Key(37);  // Left again: back into the menu, which keeps its highlight
  EXPECT_EQ(Menu->Submenu(), nullptr);
  EXPECT_EQ(Surface->Focused, Menu->View());
  Key(40);  // Down wraps to "Cue", Enter runs it
  Key(13);
  EXPECT_EQ(Ran, (std::vector<LongInt>{0}));

  // Three ways out with the chain open: Close on the parent, a click beside, Escape.
  for (int way = 0; way < 3; ++way) {
    RightClick(20, 20);
    Hover(Menu, 4);
    Menu->Submenu()->OpenSubmenu(2, true);
    TZDPopupMenu* open = Menu->Submenu();
    ASSERT_NE(open, nullptr) << way;
    TZDPopupMenu* nested = open->Submenu();
    ASSERT_NE(nested, nullptr) << way;
    if (way == 0) Menu->Close();
    if (way == 1) Click({390, 290});
    if (way == 2) Key(27);
    EXPECT_FALSE(Menu->Showing()) << way;
    EXPECT_FALSE(open->Showing()) << way;
    EXPECT_FALSE(nested->Showing()) << way;
    EXPECT_EQ(Surface->Focused, before) << way << ": the keys go back where they were";
  }
  EXPECT_EQ(Closes, 4);
  EXPECT_EQ(Ran.size(), 1u);
}

TEST_F(PopupSubmenu, WithoutRoomOnTheRightASubmenuOpensToTheLeft) {
  RightClick(399, 20);
  Hover(Menu, 4);
  TZDPopupMenu* sub = Menu->Submenu();
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->View()->Left + sub->View()->Width, Menu->View()->Left + 2);
  // A disabled item with children opens nothing.
  sub->Close();
  Menu->Items[4].Enabled = false;
  Menu->OpenSubmenu(4, true);
  EXPECT_EQ(Menu->Submenu(), nullptr);
}

}  // namespace
}  // namespace zp
