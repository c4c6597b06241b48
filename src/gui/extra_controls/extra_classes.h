// The start-up of the "ExtraControls" unit: registers the touch, colour and picture buttons, the
// button grid button and the frame host panel with the form reader's class registry, so that stored
// forms can hold them.
#pragma once

namespace zp {

void ZDRegisterExtraControlClasses();
void RegisterUnit_ExtraControls();

}  // namespace zp
