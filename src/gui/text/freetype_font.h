// The toolkit's system font: fonts found through fontconfig and rasterised with FreeType. The class
// keeps the name TZDCoreTextFont that the rest of the toolkit knows it by (the font class of the
// original platform); here it opens the installed face that fontconfig matches for the family, pixel
// size and bold/italic styles, reads its metrics, and rasterises one code point at a time into an
// 8-bit coverage bitmap, falling back to another installed outline font that has the character.
// GUI thread only.
#pragma once

#include <string>
#include <vector>

#include "gui/render/fonts.h"

namespace zp {

// The file fontconfig reads beside the program: aliases for the families themes name.
inline constexpr const char16_t* ZDFontConfigFileName = u"zelto-fonts.conf";

class TZDCoreTextFont : public TZDFont {
  ZP_CLASS(TZDCoreTextFont, TZDFont)
 public:
  ~TZDCoreTextFont() override;
  bool RasterizeGlyph(WideChar ch, TZDGlyphBitmap& bmp) override { return RasterizeCodepoint(ch, bmp); }
  bool RasterizeCodepoint(LongWord cp, TZDGlyphBitmap& bmp) override;
  // Opens the face for Family, PixelSize and Styles; raises "Unable to create Core Text font" when
  // no face opens.
  void LoadMetrics() override;

  // The family asked of fontconfig (after "Segoe UI" and the empty family became "Arial"), the file
  // opened and the face's own family name.
  const UnicodeString& RequestedFamily() const { return FRequested; }
  const std::string& FaceFile() const { return FFile; }
  UnicodeString FaceFamily() const;
  bool FaceIsBold() const;
  bool FaceIsItalic() const;
  // The FreeType face (FT_Face), nullptr before LoadMetrics.
  void* Face() const { return FFace; }

 private:
  void CloseFace();
  UnicodeString FRequested;
  std::string FFile;
  void* FFace = nullptr;
};

// The fontconfig configuration fonts are matched in: the system's, plus the aliases file beside the
// program when there is one. Made on first use.
void* ZDFontConfig();
// Replaces the configuration by one holding only the given font files (tests); an empty list goes
// back to the system configuration. Fonts made before keep their faces.
void ZDFontConfigUseOnly(const std::vector<std::string>& files);
// Loads a fontconfig file into the configuration in use; false when it cannot be read.
bool ZDFontConfigLoadFile(const std::string& path);

// Makes TZDCoreTextFont the font cache's default font class.
void RegisterUnit_ZDCoreTextFont();

}  // namespace zp
