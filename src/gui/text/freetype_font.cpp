/*
 * Finds fonts with fontconfig and turns their glyphs into 8-bit coverage bitmaps with FreeType.
 * LoadMetrics picks and opens one face for the font's family, styles and pixel size;
 * RasterizeCodepoint then draws from that face, or from a fallback face opened for the one glyph.
 * The FreeType library and the fontconfig configuration are shared by all fonts and made on first
 * use. The last functions register the start and stop procedures that make this class the font
 * cache's default.
 */
#include "gui/text/freetype_font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <fontconfig/fontconfig.h>

#include <cmath>
#include <memory>

#include "foundation/base/exceptions.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/objects/orderly_init.h"
#include "foundation/platform/paths.h"

namespace zp {

namespace {

FT_Library GFreeType = nullptr;
FcConfig* GConfig = nullptr;

// Returns null when the library cannot be started; the handle then stays null, so the next call
// tries again.
FT_Library FreeType() {
  if (!GFreeType && FT_Init_FreeType(&GFreeType) != 0) GFreeType = nullptr;
  return GFreeType;
}

struct TPatternFree {
  void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using TPattern = std::unique_ptr<FcPattern, TPatternFree>;

struct TFontSetFree {
  void operator()(FcFontSet* s) const { FcFontSetDestroy(s); }
};

struct TCharSetFree {
  void operator()(FcCharSet* c) const { FcCharSetDestroy(c); }
};

// The family fontconfig is asked for: the empty family and "Segoe UI" (exactly, ignoring case)
// become "Arial".
UnicodeString MappedFamily(const UnicodeString& family) {
  if (family.empty()) return u"Arial";
  if (family.size() == 8 && SameText(family, u"Segoe UI")) return u"Arial";
  return family;
}

// Matches the pattern; the file and face index of the best font, with its weight and slant.
bool Match(FcPattern* pattern, std::string& file, int& index, int& weight, int& slant) {
  FcConfig* config = static_cast<FcConfig*>(ZDFontConfig());
  if (!config) return false;
  // Both substitutions must come before the match: they add the configured aliases and fill in
  // what the pattern leaves open.
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  TPattern match(FcFontMatch(config, pattern, &result));
  if (!match) return false;
  FcChar8* path = nullptr;
  if (FcPatternGetString(match.get(), FC_FILE, 0, &path) != FcResultMatch || !path) return false;
  file = reinterpret_cast<const char*>(path);
  index = 0;
  FcPatternGetInteger(match.get(), FC_INDEX, 0, &index);
  // A font that states no weight or slant counts as regular and upright.
  weight = FC_WEIGHT_REGULAR;
  FcPatternGetInteger(match.get(), FC_WEIGHT, 0, &weight);
  slant = FC_SLANT_ROMAN;
  FcPatternGetInteger(match.get(), FC_SLANT, 0, &slant);
  return true;
}

TPattern MakePattern(const std::string& family, LongInt pixelSize, bool bold, bool italic) {
  TPattern p(FcPatternCreate());
  FcPatternAddString(p.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddDouble(p.get(), FC_PIXEL_SIZE, double(pixelSize));
  if (bold) FcPatternAddInteger(p.get(), FC_WEIGHT, FC_WEIGHT_BOLD);
  if (italic) FcPatternAddInteger(p.get(), FC_SLANT, FC_SLANT_ITALIC);
  return p;
}

// The caller owns the returned face and must close it with FT_Done_Face. A width of 0 in the size
// call means the same as the height.
FT_Face OpenFace(const std::string& file, int index, LongInt pixelSize) {
  FT_Library lib = FreeType();
  FT_Face face = nullptr;
  if (!lib || FT_New_Face(lib, file.c_str(), index, &face) != 0) return nullptr;
  if (FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixelSize)) != 0) {
    // A bitmap-only face without that size: take its first strike.
    if (face->num_fixed_sizes <= 0 || FT_Select_Size(face, 0) != 0) {
      FT_Done_Face(face);
      return nullptr;
    }
  }
  return face;
}

// The first outline font, best match first, that has the code point; nullptr when none does.
FT_Face OpenFallbackFace(LongWord cp, LongInt pixelSize, FT_UInt& glyph) {
  FcConfig* config = static_cast<FcConfig*>(ZDFontConfig());
  if (!config) return nullptr;
  std::unique_ptr<FcCharSet, TCharSetFree> chars(FcCharSetCreate());
  FcCharSetAddChar(chars.get(), cp);
  TPattern p(FcPatternCreate());
  FcPatternAddCharSet(p.get(), FC_CHARSET, chars.get());
  // Outline fonts only: colour-bitmap emoji fonts cannot be drawn as coverage.
  FcPatternAddBool(p.get(), FC_OUTLINE, FcTrue);
  FcPatternAddDouble(p.get(), FC_PIXEL_SIZE, double(pixelSize));
  FcConfigSubstitute(config, p.get(), FcMatchPattern);
  FcDefaultSubstitute(p.get());
  FcResult result = FcResultNoMatch;
  // FcFalse keeps fonts that add no new characters to the list, since an earlier one may still
  // fail to open.
  std::unique_ptr<FcFontSet, TFontSetFree> set(FcFontSort(config, p.get(), FcFalse, nullptr, &result));
  if (!set) return nullptr;
  for (int i = 0; i < set->nfont; ++i) {
    FcPattern* font = set->fonts[i];
    FcCharSet* fontChars = nullptr;
    FcBool outline = FcFalse;
    // Sorting only ranks the fonts, so each one's character set has to be checked here.
    if (FcPatternGetCharSet(font, FC_CHARSET, 0, &fontChars) != FcResultMatch ||
        !FcCharSetHasChar(fontChars, cp))
      continue;
    if (FcPatternGetBool(font, FC_OUTLINE, 0, &outline) == FcResultMatch && !outline) continue;
    FcChar8* path = nullptr;
    if (FcPatternGetString(font, FC_FILE, 0, &path) != FcResultMatch || !path) continue;
    int index = 0;
    FcPatternGetInteger(font, FC_INDEX, 0, &index);
    FT_Face face = OpenFace(reinterpret_cast<const char*>(path), index, pixelSize);
    if (!face) continue;
    // The face's own character map has the last word: a font listed as having the character may
    // still give glyph 0, and then the next one is tried.
    glyph = FT_Get_Char_Index(face, cp);
    if (glyph != 0) return face;
    FT_Done_Face(face);
  }
  return nullptr;
}

}  // namespace

// The first call loads the system configuration and then adds the file found in DLLPath(); FcFalse
// means that a missing file is no error.
void* ZDFontConfig() {
  if (!GConfig) {
    GConfig = FcInitLoadConfigAndFonts();
    if (GConfig) {
      const std::string beside = StringToUTF8(DLLPath() + ZDFontConfigFileName);
      FcConfigParseAndLoad(GConfig, reinterpret_cast<const FcChar8*>(beside.c_str()), FcFalse);
    }
  }
  return GConfig;
}

// Replaces the configuration with one that holds just these files. An empty list drops it, so the
// next ZDFontConfig call loads the system's again. Faces already open are not affected.
void ZDFontConfigUseOnly(const std::vector<std::string>& files) {
  if (GConfig) FcConfigDestroy(GConfig);
  GConfig = nullptr;
  if (files.empty()) return;
  GConfig = FcConfigCreate();
  for (const std::string& f : files)
    FcConfigAppFontAddFile(GConfig, reinterpret_cast<const FcChar8*>(f.c_str()));
}

// Unlike the optional file in ZDFontConfig, a missing file here gives false.
bool ZDFontConfigLoadFile(const std::string& path) {
  FcConfig* config = static_cast<FcConfig*>(ZDFontConfig());
  return config && FcConfigParseAndLoad(config, reinterpret_cast<const FcChar8*>(path.c_str()), FcTrue);
}

TZDCoreTextFont::~TZDCoreTextFont() {
  CloseFace();
}

void TZDCoreTextFont::CloseFace() {
  if (FFace) FT_Done_Face(static_cast<FT_Face>(FFace));
  FFace = nullptr;
}

// Must succeed before anything can be drawn. The old face is closed first, so if this throws,
// FFace is null and RasterizeCodepoint returns false.
void TZDCoreTextFont::LoadMetrics() {
  CloseFace();
  FRequested = MappedFamily(Family);
  const std::string family = StringToUTF8(FRequested);
  const bool bold = Styles.Contains(zfsBold);
  const bool italic = Styles.Contains(zfsItalic);
  std::string file;
  int index = 0, weight = 0, slant = 0;
  TPattern p = MakePattern(family, PixelSize, bold, italic);
  bool found = Match(p.get(), file, index, weight, slant);
  // A style the family lacks is dropped silently: match the family again without it, so that a face of
  // another family is never taken for the style's sake.
  const bool boldMissing = bold && weight < FC_WEIGHT_DEMIBOLD;
  const bool italicMissing = italic && slant == FC_SLANT_ROMAN;
  if (found && (boldMissing || italicMissing)) {
    // Only the missing style is left out: bold italic from a family with no italic is matched
    // again as bold.
    TPattern q = MakePattern(family, PixelSize, bold && !boldMissing, italic && !italicMissing);
    found = Match(q.get(), file, index, weight, slant);
  }
  FT_Face face = found ? OpenFace(file, index, PixelSize) : nullptr;
  if (!face) throw Exception(u"Unable to create Core Text font");
  FFace = face;
  FFile = file;
  const FT_Size_Metrics& m = face->size->metrics;
  // FreeType gives these in 1/64 pixel, with the descender negative below the baseline: 960
  // becomes an Ascent of 15, and -256 a Descent of 4.
  Ascent = Single(m.ascender) / 64.0f;
  Descent = Single(-m.descender) / 64.0f;
  LineHeight = Single(m.height) / 64.0f;
}

// The family of the face really opened, which can differ from FRequested when fontconfig
// substituted another.
UnicodeString TZDCoreTextFont::FaceFamily() const {
  const FT_Face face = static_cast<FT_Face>(FFace);
  return face && face->family_name ? UTF8ToString(face->family_name) : UnicodeString();
}

// Read from the opened face's own flags, not from the Styles asked for, so it shows whether a
// style was dropped.
bool TZDCoreTextFont::FaceIsBold() const {
  return FFace && (static_cast<FT_Face>(FFace)->style_flags & FT_STYLE_FLAG_BOLD);
}

bool TZDCoreTextFont::FaceIsItalic() const {
  return FFace && (static_cast<FT_Face>(FFace)->style_flags & FT_STYLE_FLAG_ITALIC);
}

namespace {

// Empties the bitmap but keeps its buffer for the next glyph.
void ClearBitmap(TZDGlyphBitmap& bmp) {
  bmp.Width = bmp.Height = bmp.Left = bmp.Top = 0;
  bmp.Advance = 0;
  bmp.Pixels.clear();
}

}  // namespace

// True with empty Pixels means a glyph with an advance but nothing to draw, such as a space.
bool TZDCoreTextFont::RasterizeCodepoint(LongWord cp, TZDGlyphBitmap& bmp) {
  ClearBitmap(bmp);
  // Surrogates and values above the last Unicode code point are not characters, so no fallback
  // search is spent on them.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || !FFace) return false;
  FT_Face face = static_cast<FT_Face>(FFace);
  FT_UInt glyph = FT_Get_Char_Index(face, cp);
  FT_Face fallback = nullptr;
  if (glyph == 0) {
    fallback = OpenFallbackFace(cp, PixelSize, glyph);
    if (!fallback) return false;
    face = fallback;
  }
  // Closes the fallback face on every return below. The glyph slot belongs to the face, so the
  // face must stay open until the outline is drawn.
  struct TFallbackClose {
    FT_Face Face;
    ~TFallbackClose() {
      if (Face) FT_Done_Face(Face);
    }
  } closeFallback{fallback};
  // Unhinted outlines: close to the original look and the same on every FreeType version.
  if (glyph == 0 || FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return false;
  FT_GlyphSlot slot = face->glyph;
  // The unhinted advance is in 1/65536 pixel: 589824 gives 9.0.
  bmp.Advance = Single(slot->linearHoriAdvance) / 65536.0f;
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return false;
  FT_BBox box;
  // The control box also encloses the curves' control points, so it may be larger than the ink but
  // never cuts it off.
  FT_Outline_Get_CBox(&slot->outline, &box);
  const double x = double(box.xMin) / 64.0, y = double(box.yMin) / 64.0;
  const double w = double(box.xMax - box.xMin) / 64.0, h = double(box.yMax - box.yMin) / 64.0;
  if (w <= 0 || h <= 0 || slot->outline.n_points == 0) return true;  // an invisible glyph: measured only
  // The box with one pixel of margin on each side.
  const LongInt x0 = LongInt(std::floor(x)) - 1, y0 = LongInt(std::floor(y)) - 1;
  const LongInt x1 = LongInt(std::ceil(x + w)) + 1, y1 = LongInt(std::ceil(y + h)) + 1;
  const LongInt bw = x1 - x0, bh = y1 - y0;
  // Tested before the buffer is sized, which keeps a bitmap within 4096 by 4096 bytes.
  if (bw > 4096 || bh > 4096) {
    bmp.Advance = 0;
    return false;
  }
  bmp.Width = bw;
  bmp.Height = bh;
  bmp.Left = x0;
  // Outline y points up, so the top row's upper edge is y1, counted from the baseline.
  bmp.Top = y1;
  // The zeros matter: FreeType draws into the buffer without clearing it first.
  bmp.Pixels.assign(size_t(bw) * size_t(bh), 0);
  // Moves the box's lower left corner to the origin, in 1/64 pixel: x0 = -1 shifts by +64.
  // Whole-pixel shifts leave the antialiasing unchanged.
  FT_Outline_Translate(&slot->outline, -FT_Pos(x0) * 64, -FT_Pos(y0) * 64);
  FT_Bitmap target{};
  target.rows = unsigned(bh);
  target.width = unsigned(bw);
  target.pitch = int(bw);  // positive: the first row is the top one
  target.buffer = bmp.Pixels.data();
  target.num_grays = 256;
  target.pixel_mode = FT_PIXEL_MODE_GRAY;
  if (FT_Outline_Get_Bitmap(FreeType(), &slot->outline, &target) != 0) {
    ClearBitmap(bmp);
    return false;
  }
  return true;
}

namespace {

void CoreTextFontStart() {
  TZDFontCache::DefaultFontClass = &TZDCoreTextFont::StaticClass();
}

void CoreTextFontStop() {
  // Cleared only while it is still this class, so a default set by other code survives.
  if (TZDFontCache::DefaultFontClass == &TZDCoreTextFont::StaticClass())
    TZDFontCache::DefaultFontClass = nullptr;
}

}  // namespace

void RegisterUnit_ZDCoreTextFont() {
  Init().RegisterProcs(u"ZDCoreTextFont", &CoreTextFontStart, &CoreTextFontStop, u"");
}

}  // namespace zp
