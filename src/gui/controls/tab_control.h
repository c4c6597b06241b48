// TZDTabControl: a strip of tabs along the top edge and, below it, exactly one of its TZDTabPage
// children, the page of the active tab. Tabs that do not fit run past the right edge.
#pragma once

#include "gui/controls/panel_label.h"

namespace zp {

class TZDTabControl;

// A panel whose caption is drawn by the parent's strip. It can exist without a tab control;
// TabControl then returns null and PageIndex -1.
class TZDTabPage : public TZDPanel {
  ZP_CLASS(TZDTabPage, TZDPanel)
 public:
  void SetParentComponent(TComponent* value) override;
  void VisibleChanged() override;
  void Init() override;
  void WriteOwnProperties(TBinaryObjectWriter& w) override;
  bool ReadOwnProperty(TBinaryObjectReader& r, UnicodeStringView name) override;
  void EventNames(std::vector<const char16_t*>& names) override;
  bool EventSlot(UnicodeStringView name, TZDEventSlot& slot) override;

  TZDTabControl* TabControl() const;
  LongInt PageIndex() const;
  const UnicodeString& GetCaption() const { return FCaption; }
  void SetCaption(const UnicodeString& value);
  bool GetTabVisible() const { return !FTabHidden; }
  void SetTabVisible(bool value);

  // Runs when the page becomes visible, but not during loading or in the designer.
  TZDNotifyEvent OnShow;

 private:
  UnicodeString FCaption;
  // Concerns the tab in the strip, not the page's own Visible, which UpdatePages controls. Stored
  // inverted, so false means the tab is shown.
  bool FTabHidden = false;
};

class TZDTabControl : public TZDControl {
  ZP_CLASS(TZDTabControl, TZDControl)
 public:
  void BeginDetach() override;
  void GetChildren(const TGetChildProc& proc, TComponent* root) override;
  void Loaded() override;
  void Paint(TZDCanvas* canvas) override;
  void MouseDown(TZDMouseButton button, Single x, Single y, TZDShiftState shift) override;
  void MouseMove(Single x, Single y, TZDShiftState shift) override;
  void MouseLeave() override;
  void KeyDown(Word& key, TZDShiftState shift) override;
  void Resized() override;
  void ChildAdded(TZDControl* child) override;
  void ChildRemoved(TZDControl* child) override;
  void Init() override;
  // Returns the active page, or the control itself when there is none.
  TZDControl* StreamingChildParent() override;
  bool AcceptsDesignChildren() override { return true; }
  bool DesignMouseDown(Single x, Single y) override;
  void DesignRevealChild(TZDControl* child) override;
  bool DialogChar(WideChar ch) override;
  void WriteOwnProperties(TBinaryObjectWriter& w) override;
  bool ReadOwnProperty(TBinaryObjectReader& r, UnicodeStringView name) override;
  void EventNames(std::vector<const char16_t*>& names) override;
  bool EventSlot(UnicodeStringView name, TZDEventSlot& slot) override;

  TZDTabPage* GetPage(LongInt index) const;
  LongInt GetPageCount() const { return LongInt(FPages.size()); }
  // Throws EListError on an index out of range, through GetPage.
  UnicodeString GetTab(LongInt index) const { return GetPage(index)->GetCaption(); }
  LongInt IndexOfPage(const TZDTabPage* page) const;
  TZDTabPage* AddTab(const UnicodeString& caption);
  void RemoveTab(LongInt index);
  TZDTabPage* GetActivePage() const;
  void SetActivePage(TZDTabPage* page);
  LongInt GetTabIndex() const { return FTabIndex; }
  // Ignores an index that is out of range or already current, except during loading, when any
  // value is stored.
  void SetTabIndex(LongInt index);
  void UpdatePages();
  TZDRect TabRect(LongInt index);
  LongInt TabAt(Single x, Single y);
  LongInt HotTab() const { return FHotTab; }

  // A plain field: assigning it neither lays out the pages nor repaints. UpdatePages applies the
  // new height.
  Single TabHeight = 30;
  // Called by SetTabIndex after the pages are switched, not when the index is adjusted because
  // pages were added or removed.
  TZDNotifyEvent OnChange;

 private:
  void Step(LongInt direction);
  // Pages in tab order, not owned through this list: they are children of the control, and the
  // child hooks keep the two in step.
  std::vector<TZDTabPage*> FPages;
  // True from the end of Init until BeginDetach; outside that span the child hooks ignore pages.
  bool FPagesAlive = false;
  // Index into FPages counting hidden tabs too, or -1 for none.
  LongInt FTabIndex = -1;
  LongInt FHotTab = -1;
};

}  // namespace zp
