// TZDEdit, the one-line text field: a rounded input box with a blinking caret, keyboard and mouse
// selection, clipboard commands through the surface, a placeholder, a read-only mode, a length limit
// and horizontal scrolling. Positions count UTF-16 code units; a surrogate pair is never split by a
// caret move, a deletion, a selection end, the length limit or typing (a high surrogate typed on its
// own waits for its low half). Also the text helpers the memo shares: the word range under a double
// click, character steps over pairs and the cleaning of pasted text.
#pragma once

#include "gui/controls/control.h"

namespace zp {

// Key codes the text controls handle beside those of value_controls.h.
enum : Word {
  ZDKeyBackspace = 8,
  ZDKeyReturn = 13,
  ZDKeySpace = 32,
  ZDKeyInsert = 45,
  ZDKeyDelete = 46,
  ZDKeyA = 65,
  ZDKeyC = 67,
  ZDKeyV = 86,
  ZDKeyX = 88
};

// The editing shortcuts' modifier: the Command key, which is Ctrl on Linux.
inline bool ZDCommandDown(TZDShiftState shift) {
  return shift.Contains(zssCommand) || shift.Contains(zssCtrl);
}

inline bool ZDIsHighSurrogate(WideChar c) {
  return c >= 0xD800 && c <= 0xDBFF;
}
inline bool ZDIsLowSurrogate(WideChar c) {
  return c >= 0xDC00 && c <= 0xDFFF;
}
// The position one character before / after p (two units over a surrogate pair), clamped to the text.
LongInt ZDPrevCharPos(UnicodeStringView s, LongInt p);
LongInt ZDNextCharPos(UnicodeStringView s, LongInt p);
// p clamped to 0..length, moved to the start of the pair when it lies between its two halves.
LongInt ZDSnapCharPos(UnicodeStringView s, LongInt p);
// The length of the longest prefix of s of at most n units that does not end inside a pair.
LongInt ZDFitUnits(UnicodeStringView s, LongInt n);
// Pasted text made safe to store: CR, LF and tab become a space each when lineBreaks is false (CR and
// LF are kept when it is true, tab still becomes a space); NUL and every other control character
// (C0, DEL, C1) are dropped; a surrogate without its other half becomes U+FFFD.
UnicodeString ZDCleanPastedText(UnicodeStringView s, bool lineBreaks);
// The run of like characters (blanks, word characters, punctuation) at a caret position: start and
// end (exclusive) in units; both 0 for an empty text.
void ZDWordRangeAt(UnicodeStringView s, LongInt index, LongInt& start, LongInt& end);
// Word jumps: only the space separates words.
LongInt ZDWordLeft(UnicodeStringView s, LongInt p);
LongInt ZDWordRight(UnicodeStringView s, LongInt p);
// The caret position nearest to x in s drawn from originX (half-advance rule per character).
LongInt ZDIndexAtX(TZDFont* font, UnicodeStringView s, Single originX, Single x);

// Holds back a high surrogate typed on its own until its low half follows; answers the text to
// insert for one typed unit (empty while waiting, or for a lone half, which is dropped).
class TZDSurrogateJoiner {
 public:
  UnicodeString Feed(WideChar ch);
  void Reset() { FPending = 0; }

 private:
  WideChar FPending = 0;
};

class TZDEdit : public TZDControl {
  ZP_CLASS(TZDEdit, TZDControl)
 public:
  void Paint(TZDCanvas* canvas) override;
  void MouseDown(TZDMouseButton button, Single x, Single y, TZDShiftState shift) override;
  void MouseMove(Single x, Single y, TZDShiftState shift) override;
  void DblClick() override;
  void KeyDown(Word& key, TZDShiftState shift) override;
  void KeyPress(WideChar& ch) override;
  void FocusChanged() override;
  void Resized() override;
  void Animate(Double elapsed) override;
  void Init() override;
  bool WantsChars() override { return true; }
  void WriteOwnProperties(TBinaryObjectWriter& w) override;
  bool ReadOwnProperty(TBinaryObjectReader& r, UnicodeStringView name) override;
  void EventNames(std::vector<const char16_t*>& names) override;
  bool EventSlot(UnicodeStringView name, TZDEventSlot& slot) override;

  void SetText(const UnicodeString& value);
  const UnicodeString& GetText() const { return FText; }
  void Changed();
  UnicodeString DisplayText() const;
  Single TextOriginX();
  Single TextX(LongInt index);
  LongInt IndexAt(Single x);
  void EnsureCaretVisible();
  LongInt SelStart() const { return std::min(FCaret, FAnchor); }
  LongInt SelLength() const { return FCaret > FAnchor ? FCaret - FAnchor : FAnchor - FCaret; }
  void SetSelection(LongInt start, LongInt length);
  void SelectAll() { SetSelection(0, LongInt(FText.size())); }
  void DeleteSelection();
  void InsertText(const UnicodeString& s);
  void MoveCaret(LongInt position, bool extend);
  LongInt WordLeft(LongInt p) const { return ZDWordLeft(FText, p); }
  LongInt WordRight(LongInt p) const { return ZDWordRight(FText, p); }
  void CopyToClipboard();
  void CutToClipboard();
  void PasteFromClipboard();

  LongInt Caret() const { return FCaret; }
  LongInt Anchor() const { return FAnchor; }
  Single Scroll() const { return FScroll; }
  bool CaretShown() const { return FCaretShown; }

  WideChar PasswordChar = 0;
  bool ReadOnly = false;
  LongInt MaxLength = 0;
  UnicodeString Placeholder;
  TZDHAlign HAlign = zhaLeft;
  TZDNotifyEvent OnChange;
  TZDNotifyEvent OnEnterKey;

 private:
  void DeleteRange(LongInt from, LongInt to);
  UnicodeString FText;
  LongInt FCaret = 0, FAnchor = 0;
  Single FScroll = 0;
  bool FCaretShown = true;
  Double FBlinkTime = 0;
  Single FInset = 6;
  TZDSurrogateJoiner FJoiner;
};

}  // namespace zp
