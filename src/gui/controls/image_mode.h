// How a picture fills a control: stretched to the bounds, fitted inside them, filling them (and
// possibly running past their edges) or centred at its own size.
#pragma once

#include "foundation/base/types.h"

namespace zp {

enum TZDImageMode : Byte { zimStretch, zimFit, zimFill, zimCenter };

extern const char16_t* const ZDImageModeNames[4];

}  // namespace zp
