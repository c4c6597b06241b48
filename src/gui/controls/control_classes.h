// The control classes of the toolkit registered by name, so that stored forms can create them.
#pragma once

namespace zp {

// Registers every control class of the toolkit (and the image list) with the form reader's class
// registry; registering twice changes nothing.
void ZDRegisterControlClasses();
// The unit start-up: registers ZDRegisterControlClasses as the start of the unit "ZDControls" (its
// finalisation does nothing).
void RegisterUnit_ZDControls();

}  // namespace zp
