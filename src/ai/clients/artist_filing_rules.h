// The artist filing rules: the fixed text that the reviews of imports and artists and the neural filing
// put into their prompts (23 lines, each ended by "\r\n", then one more "\r\n").
#pragma once

#include "foundation/base/types.h"

namespace zp {

extern const UnicodeString ArtistFilingRulesText;

}  // namespace zp
