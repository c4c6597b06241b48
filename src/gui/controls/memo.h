// TZDMemo, the multi-line text editor: lines in a TZDStrings, optional word wrap into rows, its own
// vertical scroll bar, a caret moving by character, word, row and page, a selection across lines,
// clipboard commands through the surface and a read-only mode. A position is (line, column in UTF-16
// units); like the edit, the memo never splits a surrogate pair, and wrapping breaks only between
// characters.
#pragma once

#include <vector>

#include "gui/controls/edit.h"
#include "gui/controls/models.h"
#include "gui/controls/value_controls.h"

namespace zp {

// One displayed row: a whole line, or one piece of a wrapped line.
struct TZDMemoRow {
  LongInt Line = 0;
  LongInt Start = 0;
  LongInt Length = 0;
};

class TZDMemo : public TZDControl {
  ZP_CLASS(TZDMemo, TZDControl)
 public:
  ~TZDMemo() override;
  void Paint(TZDCanvas* canvas) override;
  void MouseDown(TZDMouseButton button, Single x, Single y, TZDShiftState shift) override;
  void MouseMove(Single x, Single y, TZDShiftState shift) override;
  bool MouseWheel(LongInt delta, Single x, Single y, TZDShiftState shift) override;
  void DblClick() override;
  void KeyDown(Word& key, TZDShiftState shift) override;
  void KeyPress(WideChar& ch) override;
  void FocusChanged() override;
  void Resized() override;
  void SurfaceChanged() override;
  void Animate(Double elapsed) override;
  void Init() override;
  bool WantsChars() override { return true; }
  void WriteOwnProperties(TBinaryObjectWriter& w) override;
  bool ReadOwnProperty(TBinaryObjectReader& r, UnicodeStringView name) override;
  void EventNames(std::vector<const char16_t*>& names) override;
  bool EventSlot(UnicodeStringView name, TZDEventSlot& slot) override;

  TZDStrings* GetLines() const { return FLines; }
  void SetLines(TZDStrings* value) { FLines->Assign(value); }
  void LinesChanged(TObject* sender);
  void BarChanged(TZDControl*) { Invalidate(); }
  void Changed();
  UnicodeString GetText() const { return FLines->GetText(); }
  void SetText(UnicodeStringView value);
  void SetWordWrap(bool value);
  bool GetWordWrap() const { return FWordWrap; }
  Single LineH();
  LongInt VisibleLines();
  LongInt TopLine() const { return LongInt(FBar->GetPosition()); }
  Single WrapWidth();
  void EnsureRows();
  LongInt RowCount();
  const TZDMemoRow& Row(LongInt row) { return FRows[size_t(row)]; }
  UnicodeString RowText(LongInt row);
  LongInt RowOf(LongInt line, LongInt column);
  LongInt ColAt(UnicodeStringView rowText, Single x);
  Single TextX(UnicodeStringView rowText, LongInt column);
  void SetCaret(LongInt line, LongInt column, bool extend);
  void CaretToRow(LongInt row, Single x, bool extend);
  void ClampCaret();
  void EnsureCaretVisible();
  bool GetSelRange(LongInt& sl, LongInt& sc, LongInt& el, LongInt& ec) const;
  bool HasSelection() const;
  UnicodeString GetSelText() const;
  void SelectAll();
  void SetSelection(LongInt anchorLine, LongInt anchorCol, LongInt caretLine, LongInt caretCol);
  void DeleteSelection();
  void InsertText(UnicodeStringView s);
  void CopyToClipboard();
  void CutToClipboard();
  void PasteFromClipboard();
  void UpdateScrollBar();

  LongInt CaretLine() const { return FCaretLine; }
  LongInt CaretCol() const { return FCaretCol; }
  LongInt AnchorLine() const { return FAnchorLine; }
  LongInt AnchorCol() const { return FAnchorCol; }
  TZDScrollBar* Bar() const { return FBar; }
  bool CaretShown() const { return FCaretShown; }

  bool ReadOnly = false;
  TZDNotifyEvent OnChange;

 private:
  const UnicodeString& LineAt(LongInt i) const { return FLines->GetItem(i); }
  LongInt LineLen(LongInt i) const { return LongInt(LineAt(i).size()); }
  void WrapLine(LongInt line, TZDFont* font, Single w);
  Single Advance(TZDFont* font, LongWord cp);
  void RestartBlink();

  TZDStrings* FLines = nullptr;
  LongInt FCaretLine = 0, FCaretCol = 0, FAnchorLine = 0, FAnchorCol = 0;
  TZDScrollBar* FBar = nullptr;
  bool FCaretShown = true;
  Double FBlinkTime = 0;
  Single FInset = 6;
  bool FWordWrap = false;
  std::vector<TZDMemoRow> FRows;
  LongInt FRowCount = 0;
  bool FRowsDirty = true;
  Single FWrapWidth = 0;
  TZDFont* FWrapFont = nullptr;
  bool FAddingLine = false;
  // Advances of the ASCII characters for the font of the current row build (negative: not looked up).
  Single FAsciiAdvance[128] = {};
  TZDSurrogateJoiner FJoiner;
};

}  // namespace zp
