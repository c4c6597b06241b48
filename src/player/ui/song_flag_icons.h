// The song flag pictures: the flag button's four 48 x 48 icons and the menu's two 16 x 16 group marks, as
// hexadecimal PNG text, and the routines that turn such a text into bytes or a picture.
#pragma once

#include "foundation/base/types.h"

namespace zp {

class TZDPicture;

// Icon of a mask: 0 no flag on, 1 only good flags, 2 only problem flags, 3 both.
const char16_t* SongFlagIconHex(LongInt mask);
// The mark of the good group (false) or of the problem group (true).
const char16_t* SongFlagMenuMarkHex(bool problem);
// The bytes of a hexadecimal text (two digits a byte); a text of odd length or with a character that is
// no hexadecimal digit gives no bytes.
std::vector<Byte> FlagPNG(const char16_t* hex);
// A picture holding the PNG of a hexadecimal text; the caller owns it.
TZDPicture* FlagMenuBitmap(const char16_t* hex);

}  // namespace zp
