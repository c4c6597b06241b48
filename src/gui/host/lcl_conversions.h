// Conversions between the toolkit's colours and pictures and the window system's: colour words
// (TColor, red in the low byte) and hexadecimal text, bitmaps, pictures and picture files to textures
// of a host's renderer (TZDHostControl::TextureFromBitmap, TextureFromGraphic, LoadTexture), and image
// lists of another toolkit to a TZDImageList.
#pragma once

#include <vector>

#include "graphics/lcl_picture.h"
#include "gui/controls/image_list.h"
#include "gui/core/colors_geometry.h"

namespace zp {

// System colours: 0x80000000 + index; they resolve to the fixed values of the dark look
// (ZDSystemColorTable). Stored forms carry them as negative colour words (-2147483633 = clBtnFace).
constexpr LongWord ZDSystemColorFlag = 0x80000000u;
enum : LongWord {
  clScrollBar = ZDSystemColorFlag | 0,
  clBackground = ZDSystemColorFlag | 1,
  clActiveCaption = ZDSystemColorFlag | 2,
  clInactiveCaption = ZDSystemColorFlag | 3,
  clMenu = ZDSystemColorFlag | 4,
  clWindow = ZDSystemColorFlag | 5,
  clWindowFrame = ZDSystemColorFlag | 6,
  clMenuText = ZDSystemColorFlag | 7,
  clWindowText = ZDSystemColorFlag | 8,
  clCaptionText = ZDSystemColorFlag | 9,
  clActiveBorder = ZDSystemColorFlag | 10,
  clInactiveBorder = ZDSystemColorFlag | 11,
  clAppWorkspace = ZDSystemColorFlag | 12,
  clHighlight = ZDSystemColorFlag | 13,
  clHighlightText = ZDSystemColorFlag | 14,
  clBtnFace = ZDSystemColorFlag | 15,
  clBtnShadow = ZDSystemColorFlag | 16,
  clGrayText = ZDSystemColorFlag | 17,
  clBtnText = ZDSystemColorFlag | 18,
  clInactiveCaptionText = ZDSystemColorFlag | 19,
  clBtnHighlight = ZDSystemColorFlag | 20,
  cl3DDkShadow = ZDSystemColorFlag | 21,
  cl3DLight = ZDSystemColorFlag | 22,
  clInfoText = ZDSystemColorFlag | 23,
  clInfoBk = ZDSystemColorFlag | 24,
  clHotLight = ZDSystemColorFlag | 26,
  clGradientActiveCaption = ZDSystemColorFlag | 27,
  clGradientInactiveCaption = ZDSystemColorFlag | 28,
  clMenuHighlight = ZDSystemColorFlag | 29,
  clMenuBar = ZDSystemColorFlag | 30,
};
// The number of entries of the system-colour table (indices 0 .. ZDSystemColorCount - 1).
constexpr LongInt ZDSystemColorCount = 31;
// The fixed dark-look value (colour word, red in the low byte) of each system colour index.
extern const TColor ZDSystemColorTable[ZDSystemColorCount];
// A system colour's RGB value from the table (an index past it gives black); other colours are
// returned as they are, without the fourth byte.
TColor ZDResolveColor(LongWord color);

// The red, green and blue bytes as a colour word; alpha is dropped.
TColor ZDColorToTColor(TZDColor c);
TZDColor ZDColorFromTColor(LongWord color, Byte alpha = 255);
// "$" and 8 upper-case hexadecimal digits, alpha first.
UnicodeString ZDColorToHex(TZDColor c);
// "#RRGGBB" or "$RRGGBB" (opaque), "AARRGGBB" with or without the prefix, or a colour name such as
// "clRed"; c is 0 and the result false for anything else.
bool ZDColorFromHex(UnicodeStringView s, TZDColor& c);

// An image list of another toolkit: its images as ARGB pixels, with an alpha flag and a mask.
class IZDImageListSource {
 public:
  virtual ~IZDImageListSource() = default;
  virtual LongInt Count() const = 0;
  virtual bool HasAlpha() const = 0;
  // Image i's pixels (0xAARRGGBB rows from the top) and size; false when it cannot be had.
  virtual bool Image(LongInt index, std::vector<TZDColor>& pixels, LongInt& w, LongInt& h) const = 0;
  // Image i's mask (true = transparent) when the list has masks; empty otherwise.
  virtual std::vector<bool> Mask(LongInt index) const = 0;
};

// Adds every image of source to list (opaque without an alpha channel, masked pixels transparent);
// the index of the first added image, or -1 when none was added.
LongInt ZDImageListAddLCL(TZDImageList* list, const IZDImageListSource* source);

// The pixels of a picture as toolkit colours, rows from the top.
std::vector<TZDColor> ZDPixelsOfGraphic(TGraphic* graphic);

}  // namespace zp
