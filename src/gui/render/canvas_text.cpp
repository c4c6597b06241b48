// Text on the canvas: single lines snapped to the device pixel grid, quarter-turned lines, and the
// rectangle form with wrapping, ellipsis, alignment and accelerator underlines. Every visible glyph
// is one clipped quad in the glyph atlas, so text batches with the shapes around it.
#include <algorithm>

#include "gui/render/canvas.h"

namespace zp {

namespace {

constexpr WideChar kEllipsis = 0x2026;

// A null font measures as zero, so WrapText can run without one and then breaks only where the
// text itself does, unless the width is negative, which turns wrapping off anyway.
Single WidthOf(TZDFont* font, UnicodeStringView s) {
  return font ? font->TextWidth(s) : 0.0f;
}

// The glyph of a code point, copied: the font's own storage may move when it grows.
TZDGlyph GlyphOf(TZDFont* font, LongWord cp) {
  return *font->GetCodepointGlyph(cp);
}

// These are the same three characters WrapText splits on. DrawText's accelerator search relies on
// the two sets matching: a separator added in one place only would put the underline under the
// wrong letter.
bool IsBreakSpace(WideChar c) {
  return c == u' ' || c == u'\r' || c == u'\n';
}

}  // namespace

// Here x and y are the top left of the line, and the baseline lies Ascent below. OriginX and
// OriginY are added first because ClipRect is compared in those shifted coordinates. Line breaks
// get no special treatment.
void TZDCanvas::DrawText(TZDFont* font, UnicodeStringView s, Single x, Single y, TZDColor color) {
  if (!font || s.empty() || ZDColorA(color) == 0 || !Atlas) return;
  Single penX = Snap(x + OriginX);
  const Single baseY = Snap(y + OriginY + font->Ascent);
  if (baseY - font->Ascent > ClipRect.Bottom || baseY + font->Descent < ClipRect.Top) return;
  // Glyph offsets and sizes are divided by Scale, while Advance is used as it is: at Scale 2 a
  // glyph of Width 18 covers 9 units.
  const Single fs = font->Scale;
  TZDTexture* tex = AtlasTexture();
  // String positions count from 1, and NextTextCodepoint moves i past the code point it reads,
  // which may take two code units.
  LongInt i = 1;
  while (size_t(i) <= s.size()) {
    const TZDGlyph g = GlyphOf(font, NextTextCodepoint(s, i));
    if (g.InAtlas) {
      const Single gx = penX + Single(g.Left) / fs, gy = baseY - Single(g.Top) / fs;
      const Single gw = Single(g.Width) / fs, gh = Single(g.Height) / fs;
      // The pen moves rightwards, so the first glyph beyond the right clip edge ends the line. One
      // left of the clip is only skipped, since later glyphs may still show.
      if (gx > ClipRect.Right) break;
      if (gx + gw >= ClipRect.Left) {
        const TZDAtlasRect& a = g.AtlasRect;
        EmitClippedQuad(tex, color, color, color, color, gx, gy, gx + gw, gy + gh, Atlas->U(Single(a.X)),
                        Atlas->V(Single(a.Y)), Atlas->U(Single(a.X + a.W)), Atlas->V(Single(a.Y + a.H)));
      }
    }
    // Outside the InAtlas test, so a glyph without an image still takes up its space.
    penX += g.Advance;
  }
}

// x and y are the top left of the turned line. Clockwise text runs down with its glyph tops to the
// right, the other way runs up from y plus the text width with the tops to the left. With Ascent
// 12 and LineHeight 16 the baseline is at x + 4 clockwise and x + 12 otherwise.
void TZDCanvas::DrawTextRotated(TZDFont* font, UnicodeStringView s, Single x, Single y, TZDColor color,
                                bool clockwise) {
  if (!font || s.empty() || ZDColorA(color) == 0 || !Atlas) return;
  Single bx, py;
  if (clockwise) {
    bx = Snap(x + OriginX + font->LineHeight - font->Ascent);
    py = Snap(y + OriginY);
  } else {
    bx = Snap(x + OriginX + font->Ascent);
    py = Snap(y + OriginY + font->TextWidth(s));
  }
  const Single fs = font->Scale;
  TZDTexture* tex = AtlasTexture();
  LongInt i = 1;
  while (size_t(i) <= s.size()) {
    const TZDGlyph g = GlyphOf(font, NextTextCodepoint(s, i));
    if (g.InAtlas) {
      const Single l = Single(g.Left) / fs, t = Single(g.Top) / fs;
      const Single w = Single(g.Width) / fs, h = Single(g.Height) / fs;
      const TZDAtlasRect& a = g.AtlasRect;
      const Single uL = Atlas->U(Single(a.X)), vT = Atlas->V(Single(a.Y));
      const Single uR = Atlas->U(Single(a.X + a.W)), vB = Atlas->V(Single(a.Y + a.H));
      // Corners go top left, top right, bottom right, bottom left on screen. The turn is made by
      // the texture coordinates alone: u follows y and v follows x, one of them reversed in each
      // direction.
      TZDVertex c[4];
      if (clockwise) {
        const Single x0 = bx + t - h, x1 = bx + t, y0 = py + l, y1 = py + l + w;
        c[0] = MakeVertex(x0, y0, uL, vB, color);
        c[1] = MakeVertex(x1, y0, uL, vT, color);
        c[2] = MakeVertex(x1, y1, uR, vT, color);
        c[3] = MakeVertex(x0, y1, uR, vB, color);
      } else {
        const Single x0 = bx - t, x1 = bx - t + h, y0 = py - l - w, y1 = py - l;
        c[0] = MakeVertex(x0, y0, uR, vT, color);
        c[1] = MakeVertex(x1, y0, uR, vB, color);
        c[2] = MakeVertex(x1, y1, uL, vB, color);
        c[3] = MakeVertex(x0, y1, uL, vT, color);
      }
      EmitClippedTriangle(tex, c[0], c[1], c[2]);
      EmitClippedTriangle(tex, c[0], c[2], c[3]);
    }
    py += clockwise ? g.Advance : -g.Advance;
  }
}

// Greedy wrapping: a line grows until the next word no longer fits. Words are rejoined with one
// space, so runs of spaces collapse even when a negative maxWidth turns wrapping off. The result
// has at least one line, and a final break adds none: "a\n" gives one line, "a\n\nb" three.
std::vector<UnicodeString> TZDCanvas::WrapText(TZDFont* font, UnicodeStringView s, Single maxWidth) {
  std::vector<UnicodeString> lines;
  UnicodeString cur;
  auto flushLine = [&] {
    lines.push_back(cur);
    cur.clear();
  };
  auto addWord = [&](UnicodeStringView word) {
    UnicodeString candidate = cur.empty() ? UnicodeString(word) : cur + u" " + UnicodeString(word);
    if (maxWidth < 0 || WidthOf(font, candidate) <= maxWidth) {
      cur = std::move(candidate);
      return;
    }
    if (!cur.empty()) flushLine();
    if (WidthOf(font, word) <= maxWidth) {
      cur = UnicodeString(word);
      return;
    }
    // Too wide on its own: broken between code points.
    UnicodeString piece;
    LongInt i = 1;
    while (size_t(i) <= word.size()) {
      const LongInt start = i;
      NextTextCodepoint(word, i);
      const UnicodeStringView cp = word.substr(size_t(start - 1), size_t(i - start));
      // The test for an empty piece puts at least one code point on each line, however narrow
      // maxWidth is.
      if (!piece.empty() && WidthOf(font, piece) + WidthOf(font, cp) > maxWidth) {
        lines.push_back(piece);
        piece.clear();
      }
      piece += cp;
    }
    // The remainder stays open, so the next word can follow it on the same line.
    cur = std::move(piece);
  };
  size_t wordStart = 0;
  for (size_t k = 0; k < s.size(); ++k) {
    const WideChar c = s[k];
    if (c != u'\r' && c != u'\n' && c != u' ') continue;
    if (k > wordStart) addWord(s.substr(wordStart, k - wordStart));
    if (c != u' ') {
      flushLine();
      // A carriage return with its line feed counts as one break, not two.
      if (c == u'\r' && k + 1 < s.size() && s[k + 1] == u'\n') ++k;
    }
    wordStart = k + 1;
  }
  if (s.size() > wordStart) addWord(s.substr(wordStart));
  if (!cur.empty() || lines.empty()) flushLine();
  return lines;
}

// Drops characters from the end until the rest and the ellipsis fit. For a width of 100, an
// ellipsis of 10, a limit of 80 and characters of 8, four go: 68 + 10 = 78. If nothing fits, the
// ellipsis alone is returned, even if wider than maxWidth.
UnicodeString TZDCanvas::FitEllipsis(TZDFont* font, UnicodeStringView s, Single maxWidth) {
  Single w = WidthOf(font, s);
  if (!font || w <= maxWidth) return UnicodeString(s);
  const UnicodeString ellipsis = GlyphOf(font, kEllipsis).InAtlas ? UnicodeString(1, kEllipsis) : u"...";
  const Single ew = font->TextWidth(ellipsis);
  size_t n = s.size();
  while (n > 0 && w + ew > maxWidth) {
    size_t k = 1;
    // A surrogate pair is removed whole, so no half of it is left before the ellipsis.
    if (n >= 2 && s[n - 1] >= 0xDC00 && s[n - 1] <= 0xDFFF && s[n - 2] >= 0xD800 && s[n - 2] <= 0xDBFF) k = 2;
    w -= font->TextWidth(s.substr(n - k, k));
    n -= k;
  }
  return UnicodeString(s.substr(0, n)) + ellipsis;
}

TZDPoint TZDCanvas::MeasureText(TZDFont* font, UnicodeStringView s, Single maxWidth, TZDTextFlags flags) {
  if (!font) return {0, 0};
  if (flags.Contains(ztfPrefix) || flags.Contains(ztfHidePrefix)) {
    flags.Exclude(ztfPrefix);
    flags.Exclude(ztfHidePrefix);
    // Both prefix flags are cleared by now, so this recursion goes one level deep.
    return MeasureText(font, ZDStripAccel(s), maxWidth, flags);
  }
  const bool wrap = flags.Contains(ztfWordWrap) && maxWidth > 0;
  const std::vector<UnicodeString> lines = WrapText(font, s, wrap ? maxWidth : -1.0f);
  Single width = 0;
  for (const UnicodeString& line : lines) width = std::max(width, font->TextWidth(line));
  return {width, Single(lines.size()) * font->LineHeight};
}

void TZDCanvas::DrawText(TZDFont* font, UnicodeStringView s, const TZDRect& rect, TZDColor color,
                         TZDHAlign hAlign, TZDVAlign vAlign, TZDTextFlags flags) {
  if (!font || s.empty()) return;
  UnicodeString text;
  // Counted from 1 in the stripped text; 0 means no underline. With ztfHidePrefix alone the marker
  // is stripped but nothing is underlined.
  LongInt accelPos = 0;
  if (flags.Contains(ztfPrefix) || flags.Contains(ztfHidePrefix)) {
    text = ZDStripAccel(s, accelPos);
    if (!flags.Contains(ztfPrefix)) accelPos = 0;
  } else {
    text = UnicodeString(s);
  }
  const Single rw = rect.Right - rect.Left;
  std::vector<UnicodeString> lines;
  if (flags.Contains(ztfWordWrap))
    lines = WrapText(font, text, rw);
  else if (flags.Contains(ztfSingleLine))
    lines.push_back(text);
  else
    lines = WrapText(font, text, -1.0f);

  // Where the accelerator landed: wrapping removed spaces and breaks, so the text and the lines are
  // walked in step, skipping the removed characters.
  size_t accelLine = SIZE_MAX;
  LongInt accelCol = 0;
  if (accelPos > 0) {
    // For "Save  as" with two spaces, wrapped into "Save" and "as", and the accelerator at 7: pos
    // is 5 after the first line, skips both spaces to 7 and matches column 1 of the second line.
    size_t pos = 1;
    for (size_t li = 0; li < lines.size() && accelLine == SIZE_MAX; ++li) {
      const UnicodeString& line = lines[li];
      for (size_t j = 1; j <= line.size(); ++j) {
        while (pos <= text.size() && IsBreakSpace(text[pos - 1]) && text[pos - 1] != line[j - 1]) ++pos;
        if (LongInt(pos) == accelPos) {
          accelLine = li;
          accelCol = LongInt(j);
          break;
        }
        ++pos;
      }
    }
  }

  const Single lh = font->LineHeight;
  const Single height = Single(lines.size()) * lh;
  Single top = rect.Top;
  if (vAlign == zvaCenter)
    top = rect.Top + ((rect.Bottom - rect.Top) - height) * 0.5f;
  else if (vAlign == zvaBottom)
    top = rect.Bottom - height;
  const bool clip = !flags.Contains(ztfNoClip);
  // Paired with the PopClip after the loop, so a return added in between would leave the clip
  // pushed.
  if (clip) PushClip(rect);
  for (size_t li = 0; li < lines.size(); ++li) {
    UnicodeString line = lines[li];
    LongInt visible = LongInt(line.size());
    if (flags.Contains(ztfEllipsis)) {
      UnicodeString fitted = FitEllipsis(font, line, rw);
      if (fitted != line) {
        const LongInt marks = !fitted.empty() && fitted.back() == kEllipsis ? 1 : 3;
        // Counts only the text before the ellipsis, so an accelerator that was cut off gets no
        // underline beneath the dots.
        visible = LongInt(fitted.size()) - marks;
      }
      line = std::move(fitted);
    }
    const Single lw = font->TextWidth(line);
    Single left = rect.Left;
    if (hAlign == zhaCenter)
      left = rect.Left + ((rect.Right - rect.Left) - lw) * 0.5f;
    else if (hAlign == zhaRight)
      left = rect.Right - lw;
    DrawText(font, line, left, top, color);
    if (li == accelLine && accelCol <= visible) {
      const UnicodeStringView lv = line;
      const Single ux = left + font->TextWidth(lv.substr(0, size_t(accelCol - 1)));
      // At least one unit below the baseline, then rounded: top 20, Ascent 12 and Descent 4 give
      // 33.4, so 33.
      const Single uy = Single(ZDRound(top + font->Ascent + std::max(1.0f, font->Descent * 0.35f)));
      const Single uw = font->TextWidth(lv.substr(size_t(accelCol - 1), 1));
      const Single thick = Single(std::max(1, ZDRound(lh * 0.0625f)));
      FillRect(ux, uy, ux + uw, uy + thick, color);
    }
    top += lh;
  }
  if (clip) PopClip();
}

}  // namespace zp
