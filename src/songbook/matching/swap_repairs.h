// The name form of the artist-name reversal of the swap repairs (TzpVospaBase::QuickReverseByID). It is
// not the data layer's QuickReverse (data/backend/tarn_base.h), which moves the last word to the front.
#pragma once

#include "foundation/base/types.h"

namespace zp::quandrel {

// The name unchanged; multijump has no effect.
UnicodeString QuickReverse(const UnicodeString& aname, bool multijump = false);

}  // namespace zp::quandrel
