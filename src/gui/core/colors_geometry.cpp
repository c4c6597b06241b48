/*
 * Combines rectangles and turns captions and shift states into text. The accelerator path strips a
 * caption's marks, upper-cases the marked character and compares it with an upper-cased key. No
 * state is kept between calls.
 */
#include "gui/core/colors_geometry.h"

#include <algorithm>

namespace zp {

TZDRect TZDRect::Intersect(const TZDRect& r) const {
  TZDRect o{std::max(Left, r.Left), std::max(Top, r.Top), std::min(Right, r.Right),
            std::min(Bottom, r.Bottom)};
  // Disjoint inputs collapse to zero size: 0..10 with 20..30 gives Left 20 and Right 10, which is
  // raised to 20.
  if (o.Right < o.Left) o.Right = o.Left;
  if (o.Bottom < o.Top) o.Bottom = o.Top;
  return o;
}

TZDRect TZDRect::Union(const TZDRect& r) const {
  if (IsEmpty()) return r;
  if (r.IsEmpty()) return *this;
  return {std::min(Left, r.Left), std::min(Top, r.Top), std::max(Right, r.Right), std::max(Bottom, r.Bottom)};
}

UnicodeString ZDShiftToString(TZDShiftState ss) {
  UnicodeString s;
  if (ss.Contains(zssCommand)) s += u"Cmd+";
  if (ss.Contains(zssShift)) s += u"Shift+";
  if (ss.Contains(zssCtrl)) s += u"Ctrl+";
  if (ss.Contains(zssAlt)) s += u"Alt+";
  return s;
}

UnicodeString ZDStripAccel(UnicodeStringView s, LongInt& accelPos) {
  accelPos = 0;
  if (s.find(u'&') == UnicodeStringView::npos) return UnicodeString(s);
  UnicodeString result;
  result.reserve(s.size());
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    // A doubled & yields one literal &, and a lone & at the end stays. The first real mark sets
    // the position, so "Save &As" gives 6; later marks are only removed.
    if (s[i] == u'&' && i + 1 < n) {
      ++i;
      if (s[i] != u'&' && accelPos == 0) accelPos = LongInt(result.size()) + 1;
    }
    result += s[i];
    ++i;
  }
  return result;
}

UnicodeString ZDStripAccel(UnicodeStringView s) {
  LongInt pos = 0;
  return ZDStripAccel(s, pos);
}

WideChar ZDUpCaseChar(WideChar ch) {
  const unsigned c = ch;
  // The gaps skip characters with no capital 32 below them: the division sign 0xF7 and the final
  // sigma 0x3C2.
  if ((c >= 0x61 && c <= 0x7A) || (c >= 0xE0 && c <= 0xF6) || (c >= 0xF8 && c <= 0xFE) ||
      (c >= 0x3B1 && c <= 0x3C1) || (c >= 0x3C3 && c <= 0x3C9) || (c >= 0x430 && c <= 0x44F))
    return WideChar(c - 32);
  if (c >= 0x450 && c <= 0x45F) return WideChar(c - 80);
  return ch;
}

WideChar ZDAccelChar(UnicodeStringView s) {
  LongInt pos = 0;
  UnicodeString stripped = ZDStripAccel(s, pos);
  if (pos == 0) return 0;
  return ZDUpCaseChar(stripped[size_t(pos - 1)]);
}

bool ZDIsAccel(WideChar ch, UnicodeStringView s) {
  if (ch == 0) return false;
  WideChar a = ZDAccelChar(s);
  return a != 0 && a == ZDUpCaseChar(ch);
}

}  // namespace zp
