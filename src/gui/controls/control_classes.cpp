/*
 * Collects the class objects of the toolkit's controls into one list and passes it to the class
 * registry in a single call. That work sits in a plain function, and the unit start-up hands over
 * the function's address instead of calling it. Each class is named by its type, so its header
 * must be included here too.
 */
#include "gui/controls/control_classes.h"

#include "foundation/objects/orderly_init.h"
#include "gui/controls/buttons.h"
#include "gui/controls/collapsible_panel.h"
#include "gui/controls/combo_box.h"
#include "gui/controls/edit.h"
#include "gui/controls/form_io.h"
#include "gui/controls/image_list.h"
#include "gui/controls/list_box.h"
#include "gui/controls/list_view.h"
#include "gui/controls/memo.h"
#include "gui/controls/panel_label.h"
#include "gui/controls/radio_group.h"
#include "gui/controls/scroll_group_box.h"
#include "gui/controls/spin_image.h"
#include "gui/controls/splitter_flow.h"
#include "gui/controls/tab_control.h"
#include "gui/controls/tree_view.h"
#include "gui/controls/value_controls.h"

namespace zp {

// The list holds the address of what each StaticClass() returns, so the registry is given pointers
// to the class objects themselves.
void ZDRegisterControlClasses() {
  // In the order stored forms have always listed them; a new control class is one more line here.
  RegisterClasses({
      &TZDPanel::StaticClass(),
      &TZDLabel::StaticClass(),
      &TZDButton::StaticClass(),
      &TZDCheckBox::StaticClass(),
      &TZDRadioButton::StaticClass(),
      &TZDSlider::StaticClass(),
      &TZDKnob::StaticClass(),
      &TZDProgressBar::StaticClass(),
      &TZDScrollBar::StaticClass(),
      &TZDScrollBox::StaticClass(),
      &TZDListBox::StaticClass(),
      &TZDTreeView::StaticClass(),
      &TZDComboBox::StaticClass(),
      &TZDEdit::StaticClass(),
      &TZDMemo::StaticClass(),
      &TZDSpinEdit::StaticClass(),
      &TZDImage::StaticClass(),
      &TZDGroupBox::StaticClass(),
      &TZDTabControl::StaticClass(),
      &TZDTabPage::StaticClass(),
      &TZDSplitter::StaticClass(),
      &TZDFlowPanel::StaticClass(),
      &TZDRadioGroup::StaticClass(),
      &TZDListView::StaticClass(),
      &TZDCollapsiblePanel::StaticClass(),
      &TZDImageList::StaticClass(),
  });
}

void RegisterUnit_ZDControls() {
  // Nothing is registered by this line itself; it passes on the function pointer, with nullptr in
  // the finalisation place.
  Init().RegisterProcs(u"ZDControls", &ZDRegisterControlClasses, nullptr, u"");
}

}  // namespace zp
