// The built-in 8×8 character sheet, generated once by tools/gen_builtin_font.py.
#include "gui/render/fonts.h"

namespace zp {

const Byte ZDBuiltinFont8x8[2048] = {
#include "gui/render/builtin_font_8x8.inc"
};

}  // namespace zp
