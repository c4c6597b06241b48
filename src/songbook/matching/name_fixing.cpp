/*
 * Applies one text correction to a name and turns names written surname first around. FixName and
 * ShouldFix choose between whole-name, prefix, suffix and anywhere matching by the same two flags
 * in the same order, so a change to one has to be made in the other. Comparison folds A-Z only,
 * and text outside the matched part keeps its original case.
 */
#include "songbook/matching/name_fixing.h"

#include "foundation/base/sysutils.h"
#include "foundation/strings/conversions.h"
#include "foundation/strings/string_split.h"

namespace zp {

namespace {

char16_t FoldAZ(char16_t c) {
  return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
}

// Same length, equal with A-Z folded.
bool EqualAZ(UnicodeStringView a, UnicodeStringView b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldAZ(a[i]) != FoldAZ(b[i])) return false;
  return true;
}

// The first occurrence of what in s at or after from, A-Z folded; npos when none.
size_t FindAZ(UnicodeStringView s, UnicodeStringView what, size_t from) {
  if (what.empty() || s.size() < what.size()) return UnicodeStringView::npos;
  for (size_t i = from; i + what.size() <= s.size(); ++i)
    if (EqualAZ(s.substr(i, what.size()), what)) return i;
  return UnicodeStringView::npos;
}

}  // namespace

UnicodeString FixName(UnicodeStringView sOrig, UnicodeStringView sFixIn, UnicodeStringView sFixOut,
                      bool bLeftWild, bool bRightWild) {
  const size_t n = sFixIn.size();
  // Besides ruling out corrections that cannot match, this keeps sOrig.size() - n below from
  // wrapping around, as the sizes are unsigned.
  if (n == 0 || sOrig.size() < n) return UnicodeString(sOrig);
  if (bLeftWild && bRightWild) {
    UnicodeString out;
    size_t at = 0;
    // The search goes on behind the matched text in sOrig, never in the replacement: "aaa" with
    // "aa" replaced by "b" gives "ba", and a replacement containing sFixIn cannot loop.
    for (size_t p = FindAZ(sOrig, sFixIn, 0); p != UnicodeStringView::npos; p = FindAZ(sOrig, sFixIn, at)) {
      out.append(sOrig.substr(at, p - at));
      out.append(sFixOut);
      at = p + n;
    }
    out.append(sOrig.substr(at));
    return out;
  }
  if (bLeftWild) {
    if (!EqualAZ(sOrig.substr(sOrig.size() - n), sFixIn)) return UnicodeString(sOrig);
    return UnicodeString(sOrig.substr(0, sOrig.size() - n)) + UnicodeString(sFixOut);
  }
  if (bRightWild) {
    if (!EqualAZ(sOrig.substr(0, n), sFixIn)) return UnicodeString(sOrig);
    return UnicodeString(sFixOut) + UnicodeString(sOrig.substr(n));
  }
  return EqualAZ(sOrig, sFixIn) ? UnicodeString(sFixOut) : UnicodeString(sOrig);
}

// The replacement text is not looked at, so the answer is true even when FixName would put back
// the text already there.
bool ShouldFix(UnicodeStringView sOrig, UnicodeStringView sFixIn, UnicodeStringView, bool bLeftWild,
               bool bRightWild) {
  const size_t n = sFixIn.size();
  if (n == 0 || sOrig.size() < n) return false;
  if (bLeftWild && bRightWild) return FindAZ(sOrig, sFixIn, 0) != UnicodeStringView::npos;
  if (bLeftWild) return EqualAZ(sOrig.substr(sOrig.size() - n), sFixIn);
  if (bRightWild) return EqualAZ(sOrig.substr(0, n), sFixIn);
  return EqualAZ(sOrig, sFixIn);
}

UnicodeString DetangleArtistName(UnicodeStringView art) {
  if (art.find(u',') == UnicodeStringView::npos) return UnicodeString(art);
  UnicodeString l, r;
  SplitString(art, u",", l, r);
  UnicodeString r1, r2;
  // The surname belongs to the first person only, so this split has to come before the plain swap,
  // which would put it behind the second one.
  if (SplitString(r, u" & ", r1, r2)) return Trim(r1 + u" " + l + u" & " + r2);
  // Without this test "10,000" would be swapped into "000 10".
  if (IsInteger(r) && IsInteger(l)) return Trim(l + u"," + r);
  return Trim(r + u" " + l);
}

}  // namespace zp
