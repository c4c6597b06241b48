/*
 * Puts a list of static class objects into the class registry in one call. The second function
 * does not make that call itself: it hands the first to Init() as the procedure of
 * "ExtraControls", along with the unit name "ZDControls".
 */
#include "gui/extra_controls/extra_classes.h"

#include "foundation/objects/orderly_init.h"
#include "gui/controls/form_io.h"
#include "gui/extra_controls/button_grid.h"
#include "gui/extra_controls/glass_controls.h"
#include "gui/extra_controls/picture_buttons.h"

namespace zp {

void ZDRegisterExtraControlClasses() {
  RegisterClasses({
      &TTouchButton::StaticClass(),
      &TColorButton::StaticClass(),
      &TGraphicButton::StaticClass(),
      &TButtonGridButton::StaticClass(),
      &TFrameHostPanel::StaticClass(),
      &TGlassImage::StaticClass(),
      &TGlassLabel::StaticClass(),
  });
}

void RegisterUnit_ExtraControls() {
  Init().RegisterProcs(u"ExtraControls", &ZDRegisterExtraControlClasses, nullptr, u"ZDControls");
}

}  // namespace zp
