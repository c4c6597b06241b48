/*
 * Keeps the text as UTF-16 units with a caret and an anchor; the selection is whatever lies
 * between the two. Keys, typed characters and the mouse are turned into calls that move the caret
 * or edit the text, and the stepping and snapping helpers keep positions off the middle of a
 * surrogate pair. Edits update text and caret first, then the scroll offset, and then call
 * Changed, which redraws and notifies. Drawing and hit testing both measure the displayed text
 * from the same scrolled origin, so they must stay in step.
 */
#include "gui/controls/edit.h"

#include <algorithm>

#include "gui/controls/form_stream.h"
#include "gui/controls/panel_label.h"
#include "gui/controls/surface.h"
#include "gui/controls/value_controls.h"

namespace zp {

namespace {

enum TCharClass { ccBlank, ccWord, ccPunct };

// Every unit from 0x80 up counts as a word character. Both halves of a surrogate pair therefore
// fall in the same class, and a word range cannot end between them.
TCharClass ClassOf(WideChar c) {
  if (c == u' ' || c == u'\t') return ccBlank;
  if (c >= 0x80 || c == u'_' || (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') ||
      (c >= u'A' && c <= u'Z'))
    return ccWord;
  return ccPunct;
}

bool IsControlChar(WideChar c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

LongInt Len(UnicodeStringView s) {
  return LongInt(s.size());
}

}  // namespace

// ---- text helpers ----

LongInt ZDPrevCharPos(UnicodeStringView s, LongInt p) {
  p = std::clamp(p, 0, Len(s));
  if (p == 0) return 0;
  // With the units A, high, low and p = 3, the last two form a pair and the answer is 1.
  if (p >= 2 && ZDIsLowSurrogate(s[size_t(p - 1)]) && ZDIsHighSurrogate(s[size_t(p - 2)])) return p - 2;
  return p - 1;
}

LongInt ZDNextCharPos(UnicodeStringView s, LongInt p) {
  const LongInt n = Len(s);
  p = std::clamp(p, 0, n);
  if (p == n) return n;
  if (p + 1 < n && ZDIsHighSurrogate(s[size_t(p)]) && ZDIsLowSurrogate(s[size_t(p + 1)])) return p + 2;
  return p + 1;
}

LongInt ZDSnapCharPos(UnicodeStringView s, LongInt p) {
  p = std::clamp(p, 0, Len(s));
  if (p > 0 && p < Len(s) && ZDIsHighSurrogate(s[size_t(p - 1)]) && ZDIsLowSurrogate(s[size_t(p)]))
    return p - 1;
  return p;
}

// A negative n gives 0, which InsertText relies on when the text is already longer than MaxLength.
// For A, high, low and n = 2 the answer is 1.
LongInt ZDFitUnits(UnicodeStringView s, LongInt n) {
  if (n <= 0) return 0;
  if (n >= Len(s)) return Len(s);
  return ZDSnapCharPos(s, n);
}

UnicodeString ZDCleanPastedText(UnicodeStringView s, bool lineBreaks) {
  UnicodeString r;
  r.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    const WideChar c = s[i];
    // Line breaks and tabs must be tested before IsControlChar, which would match them too and
    // drop them.
    if (c == u'\r' || c == u'\n') {
      r += lineBreaks ? c : u' ';
    } else if (c == u'\t') {
      r += u' ';
    } else if (IsControlChar(c)) {
      continue;
    } else if (ZDIsHighSurrogate(c)) {
      if (i + 1 < s.size() && ZDIsLowSurrogate(s[i + 1])) {
        r += c;
        // Steps over the low half as well; otherwise the next round would take it for a lone half
        // and add U+FFFD.
        r += s[++i];
      } else {
        r += u'\uFFFD';
      }
    } else if (ZDIsLowSurrogate(c)) {
      r += u'\uFFFD';
    } else {
      r += c;
    }
  }
  return r;
}

void ZDWordRangeAt(UnicodeStringView s, LongInt index, LongInt& start, LongInt& end) {
  start = 0;
  end = 0;
  const LongInt n = Len(s);
  if (n == 0) return;
  LongInt at = std::clamp(index, 0, n - 1);
  const bool rightBlank = ClassOf(s[size_t(at)]) == ccBlank;
  const LongInt leftAt = index >= n ? n - 1 : index - 1;
  // Between a word and a blank the word wins, and at the end of the text the last character is
  // used. In "foo bar", index 3 gives 0 to 3 and index 7 gives 4 to 7. The index > 0 test keeps
  // leftAt from being read as -1.
  if (index >= n || (index > 0 && rightBlank && ClassOf(s[size_t(leftAt)]) != ccBlank)) at = leftAt;
  const TCharClass cls = ClassOf(s[size_t(at)]);
  start = at;
  while (start > 0 && ClassOf(s[size_t(start - 1)]) == cls) --start;
  end = at + 1;
  while (end < n && ClassOf(s[size_t(end)]) == cls) ++end;
}

// Skips spaces first, then the word: in "foo  bar" with two spaces, 8 goes to 5, and 5 goes to 0.
LongInt ZDWordLeft(UnicodeStringView s, LongInt p) {
  p = std::clamp(p, 0, Len(s));
  while (p > 0 && s[size_t(p - 1)] == u' ') --p;
  while (p > 0 && s[size_t(p - 1)] != u' ') --p;
  return p;
}

// Skips the rest of the word, then the spaces, so it lands on the start of the next word: in the
// same text 0 goes to 5.
LongInt ZDWordRight(UnicodeStringView s, LongInt p) {
  const LongInt n = Len(s);
  p = std::clamp(p, 0, n);
  while (p < n && s[size_t(p)] != u' ') ++p;
  while (p < n && s[size_t(p)] == u' ') ++p;
  return p;
}

LongInt ZDIndexAtX(TZDFont* font, UnicodeStringView s, Single originX, Single x) {
  if (!font) return 0;
  Single run = originX;
  LongInt i = 0;
  const LongInt n = Len(s);
  while (i < n) {
    // NextTextCodepoint works with a one-based position that it moves past the character, hence i
    // + 1 going in and next - 1 coming out.
    LongInt next = i + 1;
    const LongWord cp = NextTextCodepoint(s, next);
    const Single adv = font->GetCodepointGlyph(cp)->Advance;
    // With originX 6 and two advances of 10, x = 10 is left of the first midpoint at 11 and gives
    // 0, x = 12 gives 1, and x = 30 runs off the end and gives 2.
    if (x < run + adv * 0.5f) return i;
    run += adv;
    i = next - 1;
  }
  return n;
}

// A second high surrogate replaces the one waiting, and an ordinary unit discards it, so halves
// that were not typed in succession are never joined.
UnicodeString TZDSurrogateJoiner::Feed(WideChar ch) {
  if (ZDIsHighSurrogate(ch)) {
    FPending = ch;
    return {};
  }
  if (ZDIsLowSurrogate(ch)) {
    const WideChar high = FPending;
    FPending = 0;
    if (!high) return {};
    return UnicodeString{high, ch};
  }
  FPending = 0;
  return UnicodeString(1, ch);
}

// ---- edit ----

void TZDEdit::Init() {
  inherited::Init();
  TabStop = true;
  Cursor = zcIBeam;
  FInset = 6;
  Width = 160;
  Height = 26;
}

void TZDEdit::Changed() {
  Invalidate();
  // Loading a form goes through SetText too, and the IsLoading test keeps that from firing
  // OnChange.
  if (OnChange && !IsLoading()) OnChange(this);
}

void TZDEdit::SetText(const UnicodeString& value) {
  if (value == FText) return;
  FText = value;
  if (MaxLength > 0) FText.resize(size_t(ZDFitUnits(FText, MaxLength)));
  FCaret = FAnchor = LongInt(FText.size());
  // The old offset belonged to the old text, so scrolling starts again from 0 before the caret is
  // brought into view.
  FScroll = 0;
  EnsureCaretVisible();
  Changed();
}

// One mask character per unit, not per visible character, keeps indexes into the shown text valid
// for FText.
UnicodeString TZDEdit::DisplayText() const {
  if (PasswordChar == 0) return FText;
  return UnicodeString(FText.size(), PasswordChar);
}

// With Width 160, inset 6, a text 100 wide and no scroll, the origin is 6 for left, 30 for centred
// and 54 for right.
Single TZDEdit::TextOriginX() {
  TZDFont* font = GetFont();
  const Single w = font ? font->TextWidth(DisplayText()) : 0;
  switch (HAlign) {
    case zhaCenter:
      return (Width - w) * 0.5f - FScroll;
    case zhaRight:
      return Width - FInset - w - FScroll;
    default:
      return FInset - FScroll;
  }
}

Single TZDEdit::TextX(LongInt index) {
  TZDFont* font = GetFont();
  const Single origin = TextOriginX();
  if (!font) return origin;
  const UnicodeString shown = DisplayText();
  index = std::clamp(index, 0, LongInt(shown.size()));
  return origin + font->TextWidth(UnicodeStringView(shown).substr(0, size_t(index)));
}

LongInt TZDEdit::IndexAt(Single x) {
  // The password text has one character per unit; the position is snapped so it never splits a pair.
  return ZDSnapCharPos(FText, ZDIndexAtX(GetFont(), DisplayText(), TextOriginX(), x));
}

// Scrolls just far enough to put the caret between the insets: with Width 160 and inset 6, a caret
// at 200 adds 46 to the scroll and ends at 154.
void TZDEdit::EnsureCaretVisible() {
  if (!GetFont()) return;
  const Single cx = TextX(FCaret);
  if (cx < FInset)
    FScroll -= FInset - cx;
  else if (cx > Width - FInset)
    FScroll += cx - (Width - FInset);
  if (FScroll < 0) FScroll = 0;
}

void TZDEdit::SetSelection(LongInt start, LongInt length) {
  FAnchor = ZDSnapCharPos(FText, start);
  // The sum is made in 64 bits so that a large start and length cannot overflow. A negative length
  // puts the caret before the anchor: start 4 and length -3 give anchor 4 and caret 1.
  FCaret = ZDSnapCharPos(FText, LongInt(std::clamp<Int64>(Int64(start) + length, 0, Int64(FText.size()))));
  EnsureCaretVisible();
  Invalidate();
}

// Expects from <= to, both inside the text and on character boundaries. It neither scrolls nor
// notifies; the callers do that afterwards.
void TZDEdit::DeleteRange(LongInt from, LongInt to) {
  FText.erase(size_t(from), size_t(to - from));
  FCaret = FAnchor = from;
}

void TZDEdit::DeleteSelection() {
  if (SelLength() > 0) DeleteRange(SelStart(), SelStart() + SelLength());
}

void TZDEdit::InsertText(const UnicodeString& s) {
  if (ReadOnly) return;
  // The selection goes first so that its room counts towards the limit. With MaxLength 5,
  // replacing "ell" in "hello" by "abcd" leaves room for 3 units and gives "habco".
  DeleteSelection();
  UnicodeString add = s;
  if (MaxLength > 0 && LongInt(FText.size() + add.size()) > MaxLength)
    add.resize(size_t(ZDFitUnits(add, MaxLength - LongInt(FText.size()))));
  if (!add.empty()) {
    FText.insert(size_t(FCaret), add);
    FCaret += LongInt(add.size());
    FAnchor = FCaret;
    FCaretShown = true;
    FBlinkTime = 0;
    EnsureCaretVisible();
  }
  // Runs even when the limit left nothing to insert, since the selection may have been removed.
  Changed();
}

void TZDEdit::MoveCaret(LongInt position, bool extend) {
  FCaret = ZDSnapCharPos(FText, position);
  if (!extend) FAnchor = FCaret;
  // Restarting the blink keeps the caret visible while it is being moved.
  FCaretShown = true;
  FBlinkTime = 0;
  EnsureCaretVisible();
  Invalidate();
}

void TZDEdit::CopyToClipboard() {
  // Masked text is not copied.
  if (SelLength() > 0 && PasswordChar == 0 && Surface)
    Surface->ClipboardSet(FText.substr(size_t(SelStart()), size_t(SelLength())));
}

void TZDEdit::CutToClipboard() {
  if (ReadOnly) return;
  // The copy has to come before the deletion, as it reads the selection.
  CopyToClipboard();
  if (SelLength() > 0) {
    DeleteSelection();
    EnsureCaretVisible();
    Changed();
  }
}

void TZDEdit::PasteFromClipboard() {
  if (!Surface || ReadOnly) return;
  // Going through InsertText makes a paste replace the selection and obey MaxLength.
  InsertText(ZDCleanPastedText(Surface->ClipboardGet(), false));
}

// Keys handled here end with key set to 0, even when ReadOnly blocks the edit. Other keys go to
// the inherited method with their value intact.
void TZDEdit::KeyDown(Word& key, TZDShiftState shift) {
  const bool cmd = ZDCommandDown(shift);
  const bool ext = shift.Contains(zssShift);
  switch (key) {
    case ZDKeyBackspace:
      if (!ReadOnly) {
        if (SelLength() > 0) {
          DeleteSelection();
        } else if (FCaret > 0) {
          DeleteRange(cmd ? WordLeft(FCaret) : ZDPrevCharPos(FText, FCaret), FCaret);
        }
        EnsureCaretVisible();
        Changed();
      }
      break;
    case ZDKeyReturn:
      // Cleared before the handler runs, because the handler may free the field; nothing of the
      // object is touched after the call.
      key = 0;
      if (OnEnterKey && !IsLoading()) {
        const TZDNotifyEvent handler = OnEnterKey;
        handler(this);
      }
      return;
    case ZDKeyEnd:
      MoveCaret(LongInt(FText.size()), ext);
      break;
    case ZDKeyHome:
      MoveCaret(0, ext);
      break;
    case ZDKeyLeft:
      // Without Shift, an arrow key first collapses a selection to its near end: with 2 to 5
      // selected, Left goes to 2 and Right to 5.
      if (cmd)
        MoveCaret(WordLeft(FCaret), ext);
      else if (SelLength() == 0 || ext)
        MoveCaret(ZDPrevCharPos(FText, FCaret), ext);
      else
        MoveCaret(SelStart(), false);
      break;
    case ZDKeyRight:
      if (cmd)
        MoveCaret(WordRight(FCaret), ext);
      else if (SelLength() == 0 || ext)
        MoveCaret(ZDNextCharPos(FText, FCaret), ext);
      else
        MoveCaret(SelStart() + SelLength(), false);
      break;
    case ZDKeyInsert:
      if (cmd)
        CopyToClipboard();
      else if (ext)
        PasteFromClipboard();
      break;
    case ZDKeyDelete:
      if (!ReadOnly) {
        if (ext) {
          CutToClipboard();
        } else {
          if (SelLength() > 0)
            DeleteSelection();
          else if (FCaret < LongInt(FText.size()))
            DeleteRange(FCaret, ZDNextCharPos(FText, FCaret));
          EnsureCaretVisible();
          Changed();
        }
      }
      break;
    case ZDKeyA:
    case ZDKeyC:
    case ZDKeyV:
    case ZDKeyX:
      // Without the command modifier these are plain letters, so they are passed on and not marked
      // as used.
      if (!cmd) {
        inherited::KeyDown(key, shift);
        return;
      }
      if (key == ZDKeyA)
        SelectAll();
      else if (key == ZDKeyC)
        CopyToClipboard();
      else if (key == ZDKeyV)
        PasteFromClipboard();
      else
        CutToClipboard();
      break;
    default:
      inherited::KeyDown(key, shift);
      return;
  }
  key = 0;
}

void TZDEdit::KeyPress(WideChar& ch) {
  if (ch < 0x20 || ch == 0x7F) {
    // A waiting high surrogate is dropped here, so it cannot pair with a low half typed after a
    // control character.
    FJoiner.Reset();
    inherited::KeyPress(ch);
    return;
  }
  const UnicodeString s = FJoiner.Feed(ch);
  // The unit counts as used even while the joiner is still waiting and nothing is inserted.
  ch = 0;
  if (!s.empty()) InsertText(s);
}

void TZDEdit::MouseDown(TZDMouseButton button, Single x, Single y, TZDShiftState shift) {
  inherited::MouseDown(button, x, y, shift);
  if (button == zmbLeft) MoveCaret(IndexAt(x), shift.Contains(zssShift));
}

void TZDEdit::MouseMove(Single x, Single y, TZDShiftState shift) {
  inherited::MouseMove(x, y, shift);
  // The press set the anchor, so extending on each move selects from there to the pointer.
  if (Pressed) MoveCaret(IndexAt(x), true);
}

void TZDEdit::DblClick() {
  inherited::DblClick();
  // A word range taken from the real text would show where the words in a masked one end, so
  // everything is selected.
  if (PasswordChar != 0) {
    SelectAll();
    return;
  }
  LongInt s = 0, e = 0;
  ZDWordRangeAt(FText, FCaret, s, e);
  SetSelection(s, e - s);
}

void TZDEdit::FocusChanged() {
  inherited::FocusChanged();
  FJoiner.Reset();
  if (GetFocused()) {
    FCaretShown = true;
    FBlinkTime = 0;
    StartAnimation();
  } else {
    StopAnimation();
  }
}

void TZDEdit::Resized() {
  inherited::Resized();
  EnsureCaretVisible();
}

void TZDEdit::Animate(Double elapsed) {
  FBlinkTime += elapsed;
  // Any excess is discarded: steps of 16 flip the caret on the 32nd call, at 512, and counting
  // restarts from 0.
  if (FBlinkTime >= 500) {
    FBlinkTime = 0;
    FCaretShown = !FCaretShown;
    Invalidate();
  }
}

void TZDEdit::Paint(TZDCanvas* canvas) {
  TZDTheme* t = GetTheme();
  if (!canvas || !t) return;
  const Single W = Width, H = Height;
  const bool enabled = IsEnabledEffective();
  const bool focused = GetFocused();
  canvas->FillRoundRect(ZDRect(0, 0, W, H), t->Radius,
                        enabled ? t->Colors[ztcInput] : t->Colors[ztcFaceDisabled]);
  canvas->FrameRoundRect(ZDRect(0, 0, W, H), t->Radius,
                         focused ? t->Colors[ztcBorderFocus] : t->Colors[ztcInputBorder], 1);
  TZDFont* font = GetFont();
  if (!font) return;
  // The return for a missing font comes before this push; any return added further down must pop
  // the clip first.
  canvas->PushClip(ZDRect(2, 1, W - 2, H - 1));
  const Single lh = font->LineHeight;
  const Single ty = (H - lh) * 0.5f;
  const UnicodeString shown = DisplayText();
  // The placeholder appears only while the text is empty and the field lacks focus. The selection
  // is filled before the text is drawn, so it lies behind the letters.
  if (!shown.empty() || Placeholder.empty() || focused) {
    if (focused && SelLength() > 0)
      canvas->FillRect(TextX(SelStart()), ty, TextX(SelStart() + SelLength()), ty + lh,
                       t->Colors[ztcSelection]);
    canvas->DrawText(font, shown, TextOriginX(), ty,
                     enabled ? t->Colors[ztcText] : t->Colors[ztcTextDisabled]);
  } else {
    canvas->DrawText(font, Placeholder, FInset, ty, t->Colors[ztcTextDim]);
  }
  if (focused && FCaretShown && !ReadOnly) {
    const Single cx = TextX(FCaret);
    canvas->FillRect(cx, ty + 1, cx + 1, ty + lh - 1, t->Colors[ztcText]);
  }
  canvas->PopClip();
}

// Only values that differ from their defaults are written, so a missing property means the
// default. The names must match those in ReadOwnProperty.
void TZDEdit::WriteOwnProperties(TBinaryObjectWriter& w) {
  if (!FText.empty()) {
    w.WritePropName(u"Text");
    w.WriteString(FText);
  }
  if (!Placeholder.empty()) {
    w.WritePropName(u"Placeholder");
    w.WriteString(Placeholder);
  }
  if (ReadOnly) {
    w.WritePropName(u"ReadOnly");
    w.WriteBoolean(true);
  }
  if (MaxLength != 0) {
    w.WritePropName(u"MaxLength");
    w.WriteInteger(MaxLength);
  }
  if (HAlign != zhaLeft) {
    w.WritePropName(u"HAlign");
    w.WriteIdent(ZDHAlignNames[HAlign]);
  }
}

bool TZDEdit::ReadOwnProperty(TBinaryObjectReader& r, UnicodeStringView name) {
  if (name == u"Text") {
    SetText(r.ReadString());
  } else if (name == u"Placeholder") {
    Placeholder = r.ReadString();
  } else if (name == u"ReadOnly") {
    ReadOnly = r.ReadBoolean();
  } else if (name == u"MaxLength") {
    MaxLength = LongInt(r.ReadInteger());
  } else if (name == u"HAlign") {
    const UnicodeString v = r.ReadIdent();
    LongInt i = 0;
    while (i < 3 && v != ZDHAlignNames[i]) ++i;
    // An unknown name raises an error instead of being cast to an invalid TZDHAlign. The position
    // found becomes the enum value, so the name table must keep the enum's order.
    if (i == 3) throw EReadError(u"Invalid property value: " + v);
    HAlign = TZDHAlign(i);
  } else {
    return false;
  }
  return true;
}

void TZDEdit::EventNames(std::vector<const char16_t*>& names) {
  inherited::EventNames(names);
  names.push_back(u"OnChange");
  names.push_back(u"OnEnterKey");
}

// Own names are tried first and the rest are left to the base class, whose false means that no
// class knows the name.
bool TZDEdit::EventSlot(UnicodeStringView name, TZDEventSlot& slot) {
  if (name == u"OnChange")
    slot = ZDEventSlot(OnChange);
  else if (name == u"OnEnterKey")
    slot = ZDEventSlot(OnEnterKey);
  else
    return inherited::EventSlot(name, slot);
  return true;
}

}  // namespace zp
