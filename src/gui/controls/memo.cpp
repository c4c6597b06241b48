/*
 * Edits text held as a list of lines and shows it as rows, where a row is a whole line or a
 * wrapped piece of one. Caret and anchor are stored as line and column, so they outlive a rewrap;
 * rows are a cache that EnsureRows rebuilds when it is marked dirty. Keys, mouse and clipboard end
 * in SetCaret, InsertText, DeleteSelection or a direct line edit. A change to the lines comes back
 * through LinesChanged, which dirties the rows, clamps the caret and refits the scroll bar. The
 * bar's position, counted in rows, is the top row that Paint and the mouse code start from.
 */
#include "gui/controls/memo.h"

#include <algorithm>

#include "gui/controls/form_stream.h"
#include "gui/controls/surface.h"

namespace zp {

void TZDMemo::Init() {
  inherited::Init();
  TabStop = true;
  Cursor = zcIBeam;
  FInset = 6;
  Width = 240;
  Height = 120;
  FLines = New<TZDStrings>();
  // The first empty line goes in before OnChange is attached, so LinesChanged does not run for it
  // while the scroll bar is still missing.
  FLines->Add(UnicodeString());
  FLines->OnChange = [this](TObject* sender) { LinesChanged(sender); };
  FBar = NewControl<TZDScrollBar>(this);
  FBar->OnChange = [this](TZDControl* sender) { BarChanged(sender); };
  FBar->SetVisible(false);
  FRowsDirty = true;
}

TZDMemo::~TZDMemo() {
  FreeAndNil(FLines);
}

// Marks the rows dirty outright, because EnsureRows compares just the font pointer and the wrap
// width, and without word wrap neither of them.
void TZDMemo::SurfaceChanged() {
  inherited::SurfaceChanged();
  FRowsDirty = true;
  UpdateScrollBar();
}

void TZDMemo::LinesChanged(TObject*) {
  if (FAddingLine) return;
  FRowsDirty = true;
  // The list must hold at least one line: SetCaret and ClampCaret clamp to 0..count-1, and
  // std::clamp is undefined for an upper limit of -1. FAddingLine makes the nested report from Add
  // return at once, so the steps below run a single time.
  if (FLines->GetCount() == 0) {
    FAddingLine = true;
    FLines->Add(UnicodeString());
    FAddingLine = false;
  }
  ClampCaret();
  UpdateScrollBar();
  Invalidate();
}

// Kept apart from LinesChanged: editing through the memo's own methods ends here and fires
// OnChange, while a change made directly on the list from GetLines refreshes the display without
// that event. Callers run it last, when text and caret already agree.
void TZDMemo::Changed() {
  Invalidate();
  if (OnChange && !IsLoading()) OnChange(this);
}

void TZDMemo::SetText(UnicodeStringView value) {
  FLines->SetText(value);
  FCaretLine = FCaretCol = FAnchorLine = FAnchorCol = 0;
  Changed();
}

// Only the rows depend on wrapping. Caret and anchor are line and column positions, so they need
// no conversion.
void TZDMemo::SetWordWrap(bool value) {
  if (value == FWordWrap) return;
  FWordWrap = value;
  FRowsDirty = true;
  UpdateScrollBar();
  Invalidate();
}

Single TZDMemo::LineH() {
  TZDFont* font = GetFont();
  return font ? font->LineHeight : 18.0f;
}

// Counts whole rows only, and at least one. With the initial height of 120, an inset of 6 and a
// line height of 18, (120 - 12) / 18 gives 6.
LongInt TZDMemo::VisibleLines() {
  const Single lh = LineH();
  const LongInt n = lh > 0 ? LongInt((Height - 2 * FInset) / lh) : 1;
  return std::max(n, 1);
}

// The scroll bar's width is taken off even while the bar is hidden. Otherwise showing the bar
// would narrow the text, change the row count and so affect whether the bar is needed.
Single TZDMemo::WrapWidth() {
  TZDTheme* t = GetTheme();
  return Width - 2 * FInset - 2 - (t ? t->ScrollBarSize : 0.0f);
}

// Caches the advance per ASCII character for one row build; a negative entry means not looked up
// yet. EnsureRows has to fill the table with -1 first, since its initial zeros would pass for real
// widths.
Single TZDMemo::Advance(TZDFont* font, LongWord cp) {
  if (cp < 128) {
    Single& a = FAsciiAdvance[cp];
    if (a < 0) a = font->GetCodepointGlyph(cp)->Advance;
    return a;
  }
  return font->GetCodepointGlyph(cp)->Advance;
}

// Splits one line into rows greedily. With characters 10 wide and w = 50, "ab cdef" overflows at
// the e, goes back to just after the space and gives the rows (start 0, length 3) and (start 3,
// length 4). The loop tests at its end so that an empty line still gets one row.
void TZDMemo::WrapLine(LongInt line, TZDFont* font, Single w) {
  const UnicodeString& s = LineAt(line);
  const LongInt n = LongInt(s.size());
  auto add = [this, line](LongInt start, LongInt length) {
    if (FRowCount == LongInt(FRows.size())) FRows.resize(size_t(2 * FRowCount + 16));
    FRows[size_t(FRowCount++)] = {line, start, length};
  };
  LongInt p = 0;
  do {
    Single x = 0;
    LongInt lastSpace = -1;
    LongInt j = p;
    bool stopped = false;
    while (j < n) {
      LongInt next = j + 1;
      // The index handed to NextTextCodepoint runs one ahead of j, going in and coming out, hence
      // the minus one when j moves on. A surrogate pair is therefore measured and stepped over as
      // one character.
      const LongWord cp = NextTextCodepoint(s, next);
      x += Advance(font, cp);
      // A space never starts a new row: spaces past the edge stay at the end of the row, so the
      // next row begins with a visible character.
      if (x > w && s[size_t(j)] != u' ') {
        stopped = true;
        break;
      }
      if (s[size_t(j)] == u' ') lastSpace = j;
      j = next - 1;
    }
    if (!stopped) {
      add(p, n - p);
      return;
    }
    // Break after the last space of the row; a row without one ends before the overflowing character
    // but holds at least one character.
    const LongInt end = lastSpace >= p ? lastSpace + 1 : std::max(j, ZDNextCharPos(s, p));
    add(p, end - p);
    p = end;
  } while (p < n);
}

// Nearly every row access passes through here, so the cost is a few comparisons unless something
// changed. In wrap mode a new font or width is noticed here too, even if nobody set FRowsDirty.
// Code that indexes FRows directly must have called this, or a method that does, beforehand.
void TZDMemo::EnsureRows() {
  TZDFont* font = GetFont();
  if (FWordWrap && (font != FWrapFont || WrapWidth() != FWrapWidth)) FRowsDirty = true;
  if (!FRowsDirty) return;
  FRowsDirty = false;
  FWrapFont = font;
  FWrapWidth = WrapWidth();
  const Single w = FWrapWidth;
  FRowCount = 0;
  std::fill(std::begin(FAsciiAdvance), std::end(FAsciiAdvance), -1.0f);
  const LongInt count = FLines->GetCount();
  for (LongInt i = 0; i < count; ++i) {
    // Without a font, or with less than 20 units of width, wrapping is skipped and each line
    // becomes one row.
    if (!FWordWrap || !font || w < 20) {
      if (FRowCount == LongInt(FRows.size())) FRows.resize(size_t(2 * FRowCount + 16));
      FRows[size_t(FRowCount++)] = {i, 0, LineLen(i)};
    } else {
      WrapLine(i, font, w);
    }
  }
  // Cuts off the spare entries left by the growth steps (16, then 48 and so on), because RowOf
  // searches the whole vector and would otherwise meet unused rows.
  FRows.resize(size_t(FRowCount));
}

LongInt TZDMemo::RowCount() {
  EnsureRows();
  return FRowCount;
}

UnicodeString TZDMemo::RowText(LongInt row) {
  EnsureRows();
  if (row < 0 || row >= FRowCount) return {};
  const TZDMemoRow& r = FRows[size_t(row)];
  return LineAt(r.Line).substr(size_t(r.Start), size_t(r.Length));
}

// Finds the line's first row by binary search, which works because rows are built in line order,
// then walks on while the next row starts at or before the column. A column on a wrap boundary
// belongs to the later row: with rows starting at 0 and 3, column 3 is in the second.
LongInt TZDMemo::RowOf(LongInt line, LongInt column) {
  EnsureRows();
  if (FRowCount == 0) return 0;
  const auto it = std::lower_bound(FRows.begin(), FRows.end(), line,
                                   [](const TZDMemoRow& r, LongInt l) { return r.Line < l; });
  LongInt r = it == FRows.end() ? FRowCount - 1 : LongInt(it - FRows.begin());
  while (r + 1 < FRowCount && FRows[size_t(r + 1)].Line == FRows[size_t(r)].Line &&
         FRows[size_t(r + 1)].Start <= column)
    ++r;
  return r;
}

// Takes x in the memo's coordinates, not relative to the text; FInset is passed as the place where
// the text begins. TextX is the opposite direction and includes the inset as well.
LongInt TZDMemo::ColAt(UnicodeStringView rowText, Single x) {
  return ZDIndexAtX(GetFont(), rowText, FInset, x);
}

Single TZDMemo::TextX(UnicodeStringView rowText, LongInt column) {
  TZDFont* font = GetFont();
  if (!font) return FInset;
  column = std::clamp(column, 0, LongInt(rowText.size()));
  return FInset + font->TextWidth(rowText.substr(0, size_t(column)));
}

void TZDMemo::RestartBlink() {
  FCaretShown = true;
  FBlinkTime = 0;
}

// The common end of caret movement. With extend the anchor stays put and the selection stretches
// to the new caret; without it the anchor follows and the selection collapses. The caret is also
// shown at once and scrolled into view.
void TZDMemo::SetCaret(LongInt line, LongInt column, bool extend) {
  FCaretLine = std::clamp(line, 0, FLines->GetCount() - 1);
  FCaretCol = ZDSnapCharPos(LineAt(FCaretLine), column);
  if (!extend) {
    FAnchorLine = FCaretLine;
    FAnchorCol = FCaretCol;
  }
  RestartBlink();
  EnsureCaretVisible();
  Invalidate();
}

// Accepts rows outside the text and clamps them, which lets paging and mouse drags pass targets
// beyond either end. The column found within the row is added to the row's start to get a column
// of the line.
void TZDMemo::CaretToRow(LongInt row, Single x, bool extend) {
  const LongInt n = RowCount();
  if (n == 0) return;
  row = std::clamp(row, 0, n - 1);
  const TZDMemoRow r = FRows[size_t(row)];
  SetCaret(r.Line, r.Start + ColAt(RowText(row), x), extend);
}

// Pulls both ends of the selection back into the text after the lines changed, possibly from
// outside the memo, so that later substr and GetItem calls get positions that exist.
void TZDMemo::ClampCaret() {
  const LongInt last = FLines->GetCount() - 1;
  FCaretLine = std::clamp(FCaretLine, 0, last);
  FCaretCol = ZDSnapCharPos(LineAt(FCaretLine), FCaretCol);
  FAnchorLine = std::clamp(FAnchorLine, 0, last);
  FAnchorCol = ZDSnapCharPos(LineAt(FAnchorLine), FAnchorCol);
}

// Does nothing without a theme or before Init has made the bar. The range is in rows: the maximum
// is the row count and the page is the number of whole rows that fit.
void TZDMemo::UpdateScrollBar() {
  TZDTheme* t = GetTheme();
  if (!t || !FBar || !FLines) return;
  const Single sw = t->ScrollBarSize;
  FBar->SetBounds(Width - sw - 1, 1, sw, Height - 2);
  FBar->Min = 0;
  // Both limits change before the position is clamped once against them.
  const Single pos = FBar->GetPosition();
  FBar->SetPageSize(0);
  FBar->SetMax(Single(RowCount()));
  FBar->SetPageSize(Single(VisibleLines()));
  FBar->SetPosition(pos);
  FBar->SetVisible(VisibleLines() < RowCount());
}

// The bar's limits are refreshed first, or the new position would be held to the old row count.
// Scrolling goes just far enough: with 6 visible rows, top row 2 and the caret in row 10, the top
// becomes 10 - 6 + 1 = 5.
void TZDMemo::EnsureCaretVisible() {
  UpdateScrollBar();
  const LongInt r = RowOf(FCaretLine, FCaretCol);
  const LongInt top = TopLine(), vis = VisibleLines();
  if (r < top)
    FBar->SetPosition(Single(r));
  else if (r >= top + vis)
    FBar->SetPosition(Single(r - vis + 1));
}

// Puts anchor and caret in text order, whichever way the selection was made. The outputs are
// filled even when the range is empty and the result is false.
bool TZDMemo::GetSelRange(LongInt& sl, LongInt& sc, LongInt& el, LongInt& ec) const {
  if (FAnchorLine < FCaretLine || (FAnchorLine == FCaretLine && FAnchorCol <= FCaretCol)) {
    sl = FAnchorLine;
    sc = FAnchorCol;
    el = FCaretLine;
    ec = FCaretCol;
  } else {
    sl = FCaretLine;
    sc = FCaretCol;
    el = FAnchorLine;
    ec = FAnchorCol;
  }
  return sl != el || sc != ec;
}

bool TZDMemo::HasSelection() const {
  LongInt a, b, c, d;
  return GetSelRange(a, b, c, d);
}

// Lines are joined with CR LF here, while InsertText folds CR LF and a lone CR to LF, so copied
// text pastes back with the same line breaks.
UnicodeString TZDMemo::GetSelText() const {
  LongInt sl, sc, el, ec;
  if (!GetSelRange(sl, sc, el, ec)) return {};
  if (sl == el) return LineAt(sl).substr(size_t(sc), size_t(ec - sc));
  UnicodeString r = LineAt(sl).substr(size_t(sc));
  for (LongInt i = sl + 1; i < el; ++i) r += u"\r\n" + LineAt(i);
  r += u"\r\n" + LineAt(el).substr(0, size_t(ec));
  return r;
}

void TZDMemo::SelectAll() {
  FAnchorLine = FAnchorCol = 0;
  const LongInt last = FLines->GetCount() - 1;
  SetCaret(last, LineLen(last), true);
}

// The anchor is set first, since SetCaret with extend leaves it alone and then does the scrolling
// and repainting.
void TZDMemo::SetSelection(LongInt anchorLine, LongInt anchorCol, LongInt caretLine, LongInt caretCol) {
  FAnchorLine = std::clamp(anchorLine, 0, FLines->GetCount() - 1);
  FAnchorCol = ZDSnapCharPos(LineAt(FAnchorLine), anchorCol);
  SetCaret(caretLine, caretCol, true);
}

void TZDMemo::DeleteSelection() {
  LongInt sl, sc, el, ec;
  if (ReadOnly || !GetSelRange(sl, sc, el, ec)) return;
  FLines->BeginUpdate();
  FLines->SetItem(sl, LineAt(sl).substr(0, size_t(sc)) + LineAt(el).substr(size_t(ec)));
  for (LongInt i = el; i > sl; --i) FLines->Delete(i);
  // The caret is moved before EndUpdate, so that a change report sent there clamps a position that
  // already fits the shortened text.
  FCaretLine = FAnchorLine = sl;
  FCaretCol = FAnchorCol = sc;
  FLines->EndUpdate();
  RestartBlink();
  EnsureCaretVisible();
  Changed();
}

// Replaces the selection, if there is one, and leaves the caret after the new text. Inserting "X",
// a line break and "Y" at column 2 of "abcd" gives "abX" and "Ycd" with the caret at (1,1).
void TZDMemo::InsertText(UnicodeStringView s) {
  if (ReadOnly) return;
  DeleteSelection();
  UnicodeString text;
  text.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == u'\r') {
      text += u'\n';
      if (i + 1 < s.size() && s[i + 1] == u'\n') ++i;
    } else {
      text += s[i];
    }
  }
  // The text right of the caret is set aside first, because the loop overwrites the line it comes
  // from; it is put back behind the last inserted piece.
  const UnicodeString tail = LineAt(FCaretLine).substr(size_t(FCaretCol));
  FLines->BeginUpdate();
  UnicodeString cur = LineAt(FCaretLine).substr(0, size_t(FCaretCol));
  size_t from = 0;
  for (size_t lf = text.find(u'\n'); lf != UnicodeString::npos; lf = text.find(u'\n', from)) {
    FLines->SetItem(FCaretLine, cur + text.substr(from, lf - from));
    from = lf + 1;
    ++FCaretLine;
    FLines->Insert(FCaretLine, UnicodeString());
    cur.clear();
  }
  cur += text.substr(from);
  FCaretCol = LongInt(cur.size());
  FLines->SetItem(FCaretLine, cur + tail);
  FAnchorLine = FCaretLine;
  FAnchorCol = FCaretCol;
  FLines->EndUpdate();
  RestartBlink();
  EnsureCaretVisible();
  Changed();
}

void TZDMemo::CopyToClipboard() {
  if (HasSelection() && Surface) Surface->ClipboardSet(GetSelText());
}

void TZDMemo::CutToClipboard() {
  if (ReadOnly || !HasSelection()) return;
  CopyToClipboard();
  DeleteSelection();
}

void TZDMemo::PasteFromClipboard() {
  if (!Surface || ReadOnly) return;
  const UnicodeString s = ZDCleanPastedText(Surface->ClipboardGet(), true);
  if (!s.empty()) InsertText(s);
}

void TZDMemo::KeyDown(Word& key, TZDShiftState shift) {
  const bool cmd = ZDCommandDown(shift);
  const bool ext = shift.Contains(zssShift);
  // Copies are taken up front because editing the lines can run LinesChanged, which may clamp the
  // caret fields before the code below has finished with the old position.
  const LongInt line = FCaretLine, col = FCaretCol;
  const LongInt lastLine = FLines->GetCount() - 1;
  switch (key) {
    case ZDKeyBackspace:
      if (ReadOnly) break;
      if (HasSelection()) {
        DeleteSelection();
      } else if (cmd && col > 0) {
        // Selects from the word start to the caret and lets DeleteSelection do the removal, caret
        // placement and change report.
        FAnchorLine = line;
        FAnchorCol = ZDWordLeft(LineAt(line), col);
        DeleteSelection();
      } else if (col > 0) {
        const LongInt prev = ZDPrevCharPos(LineAt(line), col);
        UnicodeString s = LineAt(line);
        s.erase(size_t(prev), size_t(col - prev));
        FLines->SetItem(line, s);
        SetCaret(line, prev, false);
        Changed();
      } else if (line > 0) {
        // The length is read before the merge, as it marks the seam: joining "ab" and "cd" leaves
        // the caret at column 2 of "abcd".
        const LongInt join = LineLen(line - 1);
        FLines->BeginUpdate();
        FLines->SetItem(line - 1, LineAt(line - 1) + LineAt(line));
        FLines->Delete(line);
        FLines->EndUpdate();
        SetCaret(line - 1, join, false);
        Changed();
      }
      break;
    case ZDKeyReturn:
      if (!ReadOnly) InsertText(u"\n");
      break;
    case ZDKeyPageUp:
    case ZDKeyPageDown:
    case ZDKeyUp:
    case ZDKeyDown: {
      const LongInt vis = VisibleLines();
      const LongInt delta = key == ZDKeyPageUp ? -vis : key == ZDKeyPageDown ? vis : key == ZDKeyUp ? -1 : 1;
      // Wrapped text moves by displayed row and keeps the horizontal position in units; unwrapped
      // text moves by line and keeps the column number.
      if (FWordWrap) {
        const LongInt r = RowOf(line, col);
        const UnicodeString text = RowText(r);
        const Single x = TextX(text, col - FRows[size_t(r)].Start);
        CaretToRow(r + delta, x, ext);
      } else {
        SetCaret(line + delta, col, ext);
      }
      break;
    }
    case ZDKeyEnd:
      if (cmd) {
        SetCaret(lastLine, LineLen(lastLine), ext);
      } else if (FWordWrap) {
        const LongInt r = RowOf(line, col);
        const TZDMemoRow row = FRows[size_t(r)];
        const bool lastOfLine = r + 1 >= FRowCount || FRows[size_t(r + 1)].Line != row.Line;
        // The end column of a wrapped row counts as the start of the next one in RowOf, so the
        // caret stops one character earlier to remain on this row. Only the last row of a line can
        // use the real line end.
        SetCaret(line, lastOfLine ? LineLen(line) : ZDPrevCharPos(LineAt(line), row.Start + row.Length), ext);
      } else {
        SetCaret(line, LineLen(line), ext);
      }
      break;
    case ZDKeyHome:
      if (cmd)
        SetCaret(0, 0, ext);
      else
        SetCaret(line, FWordWrap ? FRows[size_t(RowOf(line, col))].Start : 0, ext);
      break;
    case ZDKeyLeft: {
      LongInt sl, sc, el, ec;
      if (cmd)
        SetCaret(line, ZDWordLeft(LineAt(line), col), ext);
      else if (!ext && GetSelRange(sl, sc, el, ec))
        SetCaret(sl, sc, false);
      else if (col > 0)
        SetCaret(line, ZDPrevCharPos(LineAt(line), col), ext);
      else if (line > 0)
        SetCaret(line - 1, LineLen(line - 1), ext);
      else
        SetCaret(0, 0, ext);
      break;
    }
    case ZDKeyRight: {
      LongInt sl, sc, el, ec;
      if (cmd)
        SetCaret(line, ZDWordRight(LineAt(line), col), ext);
      else if (!ext && GetSelRange(sl, sc, el, ec))
        SetCaret(el, ec, false);
      else if (col < LineLen(line))
        SetCaret(line, ZDNextCharPos(LineAt(line), col), ext);
      else if (line < lastLine)
        SetCaret(line + 1, 0, ext);
      else
        SetCaret(line, col, ext);
      break;
    }
    case ZDKeyInsert:
      if (cmd)
        CopyToClipboard();
      else if (ext)
        PasteFromClipboard();
      break;
    case ZDKeyDelete:
      if (ReadOnly) break;
      if (ext) {
        CutToClipboard();
      } else if (HasSelection()) {
        DeleteSelection();
      } else {
        if (col < LineLen(line)) {
          UnicodeString s = LineAt(line);
          s.erase(size_t(col), size_t(ZDNextCharPos(s, col) - col));
          FLines->SetItem(line, s);
        } else if (line < lastLine) {
          FLines->BeginUpdate();
          FLines->SetItem(line, LineAt(line) + LineAt(line + 1));
          FLines->Delete(line + 1);
          FLines->EndUpdate();
        }
        SetCaret(line, col, false);
        Changed();
      }
      break;
    case ZDKeyA:
    case ZDKeyC:
    case ZDKeyV:
    case ZDKeyX:
      // Without the command modifier these letters are ordinary typing, so the key goes to the
      // inherited handler and is not zeroed here.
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
  // Zero marks the key as used. Editing keys that a read-only memo ignores also get here, so they
  // are consumed without effect.
  key = 0;
}

void TZDMemo::KeyPress(WideChar& ch) {
  if (ch < 0x20 || ch == 0x7F || ReadOnly) {
    FJoiner.Reset();
    inherited::KeyPress(ch);
    return;
  }
  // A character outside the basic plane arrives as two surrogate units. The joiner returns nothing
  // until it has text to insert, so a lone half does not enter the lines, yet each unit is
  // consumed.
  const UnicodeString s = FJoiner.Feed(ch);
  ch = 0;
  if (!s.empty()) InsertText(s);
}

void TZDMemo::MouseDown(TZDMouseButton button, Single x, Single y, TZDShiftState shift) {
  inherited::MouseDown(button, x, y, shift);
  if (button == zmbLeft) CaretToRow(TopLine() + LongInt((y - FInset) / LineH()), x, shift.Contains(zssShift));
}

void TZDMemo::MouseMove(Single x, Single y, TZDShiftState shift) {
  inherited::MouseMove(x, y, shift);
  // A drag below the view yields a row past the visible ones, and SetCaret then scrolls to it, so
  // the selection can grow beyond what is on screen.
  if (Pressed) CaretToRow(TopLine() + LongInt((y - FInset) / LineH()), x, true);
}

void TZDMemo::DblClick() {
  inherited::DblClick();
  const UnicodeString& s = LineAt(FCaretLine);
  if (s.empty()) return;
  LongInt start = 0, end = 0;
  ZDWordRangeAt(s, FCaretCol, start, end);
  SetSelection(FCaretLine, start, FCaretLine, end);
}

// Three units are three rows, as the bar counts in rows. False reports that the wheel was not used
// because there is nothing to scroll.
bool TZDMemo::MouseWheel(LongInt delta, Single, Single, TZDShiftState) {
  if (!FBar->CanScroll()) return false;
  FBar->Scroll(delta <= 0 ? 3.0f : -3.0f);
  return true;
}

// A half-entered surrogate pair is dropped on any focus change, and the blink animation runs only
// while the memo has the focus.
void TZDMemo::FocusChanged() {
  inherited::FocusChanged();
  FJoiner.Reset();
  if (GetFocused()) {
    RestartBlink();
    StartAnimation();
  } else {
    StopAnimation();
  }
}

void TZDMemo::Resized() {
  inherited::Resized();
  if (FWordWrap) FRowsDirty = true;
  UpdateScrollBar();
}

// Toggles the caret once the summed time reaches 500. RestartBlink zeroes the sum, so the caret
// stays solid while it is being moved or text is typed.
void TZDMemo::Animate(Double elapsed) {
  FBlinkTime += elapsed;
  if (FBlinkTime >= 500) {
    FBlinkTime = 0;
    FCaretShown = !FCaretShown;
    Invalidate();
  }
}

// Draws only the rows in view, each as selection background, then text, then caret, so the fill
// never covers the letters. The selection and the caret appear only with focus.
void TZDMemo::Paint(TZDCanvas* canvas) {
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
  const TZDColor textColor = enabled ? t->Colors[ztcText] : t->Colors[ztcTextDisabled];
  LongInt sl = 0, sc = 0, el = 0, ec = 0;
  const bool sel = focused && GetSelRange(sl, sc, el, ec);
  EnsureRows();
  const LongInt caretRow = RowOf(FCaretLine, FCaretCol);
  canvas->PushClip(ZDRect(2, 1, W - 2, H - 1));
  const Single lh = LineH();
  Single y = FInset;
  const LongInt top = TopLine();
  // Goes one row past the whole rows that fit, to fill a partly visible one at the bottom; the
  // clip cuts off the excess.
  const LongInt last = std::min(top + VisibleLines(), FRowCount - 1);
  for (LongInt i = top; i <= last; ++i) {
    const TZDMemoRow row = FRows[size_t(i)];
    const LongInt s = row.Start, e = row.Start + row.Length;
    const UnicodeString text = LineAt(row.Line).substr(size_t(s), size_t(row.Length));
    if (sel && row.Line >= sl && row.Line <= el) {
      // Limits the selection to this row. For a row covering columns 3 to 7 and a selection from 2
      // to 5 on that line, a = 3 and b = 5, so the fill spans the row's first two characters.
      const LongInt a = std::max(row.Line == sl ? sc : s, s);
      const LongInt b = std::min(row.Line == el ? ec : e, e);
      if (b - a >= 0) {
        const Single x1 = TextX(text, a - s);
        Single x2 = TextX(text, b - s);
        const bool lastRowOfLine = i + 1 >= FRowCount || FRows[size_t(i + 1)].Line != row.Line;
        // A selected line break is shown as one extra space width after the line's last row. It
        // also makes an empty line inside a selection visible, which is why a zero-length range
        // passes the test above.
        if (row.Line < el && lastRowOfLine && font) x2 += font->CharWidth(u' ');
        const bool beforeStart = row.Line == sl && e < sc;
        if (x2 > x1 && !beforeStart) canvas->FillRect(x1, y, x2, y + lh, t->Colors[ztcSelection]);
      }
    }
    if (font) canvas->DrawText(font, text, FInset, y, textColor);
    if (focused && FCaretShown && !ReadOnly && i == caretRow) {
      const Single cx = TextX(text, FCaretCol - s);
      canvas->FillRect(cx, y + 1, cx + 1, y + lh - 1, t->Colors[ztcText]);
    }
    y += lh;
  }
  canvas->PopClip();
}

// Writes the two flags only when they are true, their default being false. The "Lines." prefix
// must stay in step with the full name "Lines.ItemsText" that ReadOwnProperty compares.
void TZDMemo::WriteOwnProperties(TBinaryObjectWriter& w) {
  FLines->WriteProperties(w, u"Lines.");
  if (ReadOnly) {
    w.WritePropName(u"ReadOnly");
    w.WriteBoolean(true);
  }
  if (FWordWrap) {
    w.WritePropName(u"WordWrap");
    w.WriteBoolean(true);
  }
}

// Goes through SetWordWrap rather than the field so that the rows are rebuilt. False tells the
// caller that the name is not one of the memo's own properties.
bool TZDMemo::ReadOwnProperty(TBinaryObjectReader& r, UnicodeStringView name) {
  if (name == u"Lines.ItemsText")
    FLines->ReadProperty(r, u"ItemsText");
  else if (name == u"ReadOnly")
    ReadOnly = r.ReadBoolean();
  else if (name == u"WordWrap")
    SetWordWrap(r.ReadBoolean());
  else
    return false;
  return true;
}

void TZDMemo::EventNames(std::vector<const char16_t*>& names) {
  inherited::EventNames(names);
  names.push_back(u"OnChange");
}

bool TZDMemo::EventSlot(UnicodeStringView name, TZDEventSlot& slot) {
  if (name != u"OnChange") return inherited::EventSlot(name, slot);
  slot = ZDEventSlot(OnChange);
  return true;
}

}  // namespace zp
