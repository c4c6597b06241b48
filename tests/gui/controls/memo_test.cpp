#include "gui/controls/memo.h"

#include <gtest/gtest.h>

#include "foundation/base/utf.h"
#include "gui/controls/form_io.h"
#include "support/gui_test_surface.h"

namespace zp {
namespace {

// A memo on a surface with a clipboard of its own, counting OnChange.
struct TMemoRig {
  explicit TMemoRig(Single w = 240, Single h = 120) {
    M = NewControl<TZDMemo>(F.Root());
    M->SetBounds(0, 0, w, h);
    M->OnChange = [this](TZDControl*) { ++Changes; };
    F.Surface->OnClipboardGet = [this](TZDSurface*) { return Clip; };
    F.Surface->OnClipboardSet = [this](TZDSurface*, const UnicodeString& s) { Clip = s; };
    M->SetFocus();
  }
  bool Key(Word key, TZDShiftState shift = {}) { return F.Key(key, shift); }
  // The rows as "line:start:length" for a compact comparison.
  std::vector<UnicodeString> Rows() {
    std::vector<UnicodeString> r;
    for (LongInt i = 0; i < M->RowCount(); ++i) r.push_back(M->RowText(i));
    return r;
  }
  void ExpectCaret(LongInt line, LongInt col) {
    EXPECT_EQ(M->CaretLine(), line);
    EXPECT_EQ(M->CaretCol(), col);
  }

  TGuiSurfaceFixture F{400, 300};
  TZDMemo* M = nullptr;
  UnicodeString Clip;
  int Changes = 0;
};

const TZDShiftState kMemoCtrl{zssCtrl};
const TZDShiftState kMemoShift{zssShift};

TEST(Memo, TextSplitsAtEveryLineBreakAndJoinsWithCrLf) {
  TMemoRig r;
  r.M->SetText(u"a\r\nb\rc\n");
  ASSERT_EQ(r.M->GetLines()->GetCount(), 3);
  EXPECT_EQ(r.M->GetText(), u"a\r\nb\r\nc");
  EXPECT_EQ(r.Changes, 1);
}

TEST(Memo, PasteOfMixedLineBreaksSplitsTheLineAndCopySpansLines) {
  TMemoRig r;
  r.M->SetText(u"headtail");
  r.M->SetCaret(0, 4, false);
  r.Clip = u"1\r\n2\r3\n4";
  r.Changes = 0;
  r.Key(ZDKeyV, kMemoCtrl);
  EXPECT_EQ(r.M->GetText(), u"head1\r\n2\r\n3\r\n4tail");
  r.ExpectCaret(3, 1);
  EXPECT_EQ(r.Changes, 1);
  // Control characters other than line breaks are cleaned from a paste; a tab becomes a space.
  r.Clip = UnicodeString(u"<\t") + char16_t(0) + u"\x07>";
  r.Key(ZDKeyInsert, kMemoShift);
  EXPECT_EQ(r.M->GetLines()->GetItem(3), u"4< >tail");
  // From the middle of line 1 to the middle of line 3.
  r.M->SetText(u"line zero\nline one\nline two\nline three");
  r.M->SetSelection(1, 5, 3, 4);
  r.Key(ZDKeyC, kMemoCtrl);
  EXPECT_EQ(r.Clip, u"one\r\nline two\r\nline");
  // Cut removes it and joins the ends.
  r.Key(ZDKeyX, kMemoCtrl);
  EXPECT_EQ(r.M->GetText(), u"line zero\r\nline  three");
  r.ExpectCaret(1, 5);
}

TEST(Memo, WrapsLongWordsByUnitsAndLinesAfterTheirLastSpace) {
  TMemoRig r(100);
  r.M->SetWordWrap(true);
  const Single cw = r.M->GetFont()->CharWidth(u'x');
  const LongInt fit = LongInt(r.M->WrapWidth() / cw);
  ASSERT_GE(fit, 3);
  // A word wider than the box is cut into rows of as many units as fit.
  const UnicodeString word(size_t(fit * 2 + 1), u'x');
  r.M->SetText(word);
  EXPECT_EQ(r.Rows(), (std::vector<UnicodeString>{word.substr(0, size_t(fit)),
                                                  word.substr(size_t(fit), size_t(fit)), u"x"}));
  // Words break after the last space before the first word that overflows; the space stays above.
  const UnicodeString a(size_t(fit - 2), u'a');
  r.M->SetText(a + u" bb cc");
  const std::vector<UnicodeString> rows = r.Rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], a + u" ");
  EXPECT_EQ(rows[1], u"bb cc");
  // The caret at the wrap boundary shows on the next row; End on the upper row stops before the space.
  EXPECT_EQ(r.M->RowOf(0, fit - 1), 1);
  r.M->SetCaret(0, 0, false);
  r.Key(ZDKeyEnd);
  r.ExpectCaret(0, fit - 2);
  r.Key(ZDKeyDown);
  EXPECT_EQ(r.M->RowOf(r.M->CaretLine(), r.M->CaretCol()), 1);
  // Below a wrap width of 20 every line is one row.
  r.M->SetWidth(2 * 6 + 2 + 12 + 19);
  EXPECT_LT(r.M->WrapWidth(), 20);
  EXPECT_EQ(r.M->RowCount(), 1);
}

TEST(Memo, BackspaceAndDeleteJoinLinesAndFireAsTheTableSays) {
  TMemoRig r;
  r.M->SetText(u"one\ntwo");
  struct TCase {
    LongInt Line, Col;
    Word Key;
    const char16_t* Text;
    LongInt CaretLine, CaretCol;
    int Changes;
  };
  for (const TCase c :
       {TCase{1, 0, ZDKeyBackspace, u"onetwo", 0, 3, 1}, TCase{0, 0, ZDKeyBackspace, u"onetwo", 0, 0, 0},
        TCase{0, 6, ZDKeyDelete, u"onetwo", 0, 6, 1}, TCase{0, 3, ZDKeyReturn, u"one\r\ntwo", 1, 0, 1},
        TCase{0, 3, ZDKeyDelete, u"onetwo", 0, 3, 1}, TCase{0, 6, ZDKeyBackspace, u"onetw", 0, 5, 1}}) {
    r.M->SetCaret(c.Line, c.Col, false);
    r.Changes = 0;
    EXPECT_TRUE(r.Key(c.Key));
    EXPECT_EQ(r.M->GetText(), c.Text);
    r.ExpectCaret(c.CaretLine, c.CaretCol);
    EXPECT_EQ(r.Changes, c.Changes);
  }
  // Ctrl+Backspace removes the word before the caret within its line.
  r.M->SetText(u"alpha beta\nx");
  r.M->SetCaret(0, 10, false);
  r.Key(ZDKeyBackspace, kMemoCtrl);
  EXPECT_EQ(r.M->GetText(), u"alpha \r\nx");
  // Read-only refuses every change silently but still moves.
  r.M->ReadOnly = true;
  r.Changes = 0;
  for (Word k : {ZDKeyBackspace, ZDKeyDelete, ZDKeyReturn}) EXPECT_TRUE(r.Key(k));
  r.F.Char(u'z');
  EXPECT_EQ(r.M->GetText(), u"alpha \r\nx");
  EXPECT_EQ(r.Changes, 0);
  r.Key(ZDKeyDown);
  r.ExpectCaret(1, 1);
}

TEST(Memo, UpAndDownClampTheColumnWithoutRememberingIt) {
  TMemoRig r;
  r.M->SetText(u"a long line\nab\nanother long line");
  r.M->SetCaret(2, 9, false);
  r.Key(ZDKeyUp);
  r.ExpectCaret(1, 2);
  r.Key(ZDKeyUp);
  r.ExpectCaret(0, 2);
  r.Key(ZDKeyDown, kMemoShift);
  r.Key(ZDKeyDown, kMemoShift);
  r.ExpectCaret(2, 2);
  EXPECT_EQ(r.M->AnchorLine(), 0);
  // Left and Right cross line ends; Ctrl+End and Ctrl+Home go to the ends of the text.
  r.M->SetCaret(1, 0, false);
  r.Key(ZDKeyLeft);
  r.ExpectCaret(0, 11);
  r.Key(ZDKeyRight);
  r.ExpectCaret(1, 0);
  r.Key(ZDKeyEnd, kMemoCtrl);
  r.ExpectCaret(2, 17);
  r.Key(ZDKeyHome, kMemoCtrl);
  r.ExpectCaret(0, 0);
}

TEST(Memo, WheelScrollsThreeRowsOnlyWhenTheTextDoesNotFit) {
  TMemoRig r;
  r.M->SetText(u"one\ntwo");
  EXPECT_FALSE(r.F.Surface->MouseWheel(-120, 20, 20, {}));
  UnicodeString many;
  for (int i = 0; i < 40; ++i) many += u"row\n";
  r.M->SetText(many);
  EXPECT_TRUE(r.M->Bar()->Visible);
  EXPECT_TRUE(r.F.Surface->MouseWheel(-120, 20, 20, {}));
  EXPECT_EQ(r.M->TopLine(), 3);
  EXPECT_TRUE(r.F.Surface->MouseWheel(120, 20, 20, {}));
  EXPECT_EQ(r.M->TopLine(), 0);
  // SetText keeps the view as far as the new text allows; the caret goes to (0, 0) out of view.
  r.F.Surface->MouseWheel(-120, 20, 20, {});
  r.F.Surface->MouseWheel(-120, 20, 20, {});
  r.M->SetText(many + u"more");
  EXPECT_EQ(r.M->TopLine(), 6);
  r.ExpectCaret(0, 0);
  r.M->SetText(u"short");
  EXPECT_EQ(r.M->TopLine(), 0);
  // Clicking a row places the caret there.
  r.M->SetText(many);
  r.F.Surface->MouseWheel(-120, 20, 20, {});
  const Single lh = r.M->LineH();
  r.F.Click(6 + 2 * r.M->GetFont()->CharWidth(u'r') + 1, 6 + lh * 1.5f);
  r.ExpectCaret(4, 2);
}

TEST(Memo, ClearingLinesLeavesOneEmptyLineWithoutChange) {
  TMemoRig r;
  r.M->SetText(u"a\nb\nc");
  r.M->SetCaret(2, 1, false);
  r.Changes = 0;
  r.M->GetLines()->Clear();
  EXPECT_EQ(r.M->GetLines()->GetCount(), 1);
  EXPECT_EQ(r.M->GetLines()->GetItem(0), u"");
  r.ExpectCaret(0, 0);
  EXPECT_EQ(r.Changes, 0);
}

TEST(Memo, SelectionPaintsAcrossLinesAndTheCaretBlinks) {
  TMemoRig r;
  r.M->SetText(u"ab\ncd");
  r.M->SetSelection(0, 1, 1, 1);
  r.F.Tick(16);
  const TZDTheme* t = r.F.Surface->Theme;
  const Single cw = r.M->GetFont()->CharWidth(u'a');
  const Single lh = r.M->LineH();
  // Line 0 is selected from column 1 to its end plus one space for the line break; line 1 only up to
  // the caret.
  const TZDColor input = t->Colors[ztcInput];
  EXPECT_NE(r.F.PixelAt(LongInt(6 + 2 * cw + cw / 2), LongInt(6 + 1)), input);
  EXPECT_EQ(r.F.PixelAt(LongInt(6 + 3 * cw + cw / 2), LongInt(6 + 1)), input);
  EXPECT_EQ(r.F.PixelAt(LongInt(6 + 2 * cw + cw / 2), LongInt(6 + lh + 1)), input);
  r.F.Tick(500);
  EXPECT_FALSE(r.M->CaretShown());
  r.M->GetLines()->Add(u"e");  // lines changed from code: no restart
  EXPECT_FALSE(r.M->CaretShown());
  r.Key(ZDKeyLeft);
  EXPECT_TRUE(r.M->CaretShown());
}

// Emoji (U+1F600) and CJK extension B (U+20000) are two units each and never split.
TEST(Memo, SurrogatePairsAreNeverSplit) {
  for (const UnicodeString& pair : {UnicodeString(u"\U0001F600"), UnicodeString(u"\U00020000")}) {
    SCOPED_TRACE(U8(pair));
    TMemoRig r(100);
    r.M->SetText(u"a" + pair + u"\n" + pair);
    r.M->SetCaret(0, 1, false);
    r.Key(ZDKeyRight);
    r.ExpectCaret(0, 3);
    r.Key(ZDKeyLeft, kMemoShift);
    r.ExpectCaret(0, 1);
    r.M->SetCaret(0, 2, false);  // inside the pair
    r.ExpectCaret(0, 1);
    r.M->SetCaret(1, 0, false);
    r.Key(ZDKeyDelete);
    EXPECT_EQ(r.M->GetLines()->GetItem(1), u"");
    r.M->SetCaret(0, 3, false);
    r.Key(ZDKeyBackspace);
    EXPECT_EQ(r.M->GetLines()->GetItem(0), u"a");
    // Up and Down keep the column out of a pair.
    r.M->SetText(pair + pair + u"\nabc");
    r.M->SetCaret(1, 3, false);
    r.Key(ZDKeyUp);
    r.ExpectCaret(0, 2);
    // A pair typed unit by unit arrives whole.
    r.M->SetText(u"");
    r.F.Char(pair[0]);
    EXPECT_EQ(r.M->GetText(), u"");
    r.F.Char(pair[1]);
    EXPECT_EQ(r.M->GetText(), pair);
    // Wrapping a run of pairs breaks only between pairs, whatever the width.
    r.M->SetWordWrap(true);
    UnicodeString run;
    for (int i = 0; i < 30; ++i) run += pair;
    r.M->SetText(run);
    for (Single w = 30; w < 120; w += 7) {
      r.M->SetWidth(w);
      LongInt total = 0;
      for (LongInt i = 0; i < r.M->RowCount(); ++i) {
        const TZDMemoRow& row = r.M->Row(i);
        EXPECT_EQ(row.Start % 2, 0) << w;
        EXPECT_EQ(row.Length % 2, 0) << w;
        EXPECT_GT(row.Length, 0) << w;
        total += row.Length;
      }
      EXPECT_EQ(total, 60) << w;
    }
  }
}

TEST(Memo, StoresLinesAndFlags) {
  RegisterClasses({&TZDMemo::StaticClass()});
  TOwned<TComponent> form(New<TComponent>());
  auto* m = NewComponent<TZDMemo>(form.get());
  m->SetText(u"first\nsecond");
  m->ReadOnly = true;
  m->SetWordWrap(true);
  TBinaryObjectWriter w;
  WriteControl(w, m, form.get());
  TBinaryObjectReader rd(w.Bytes);
  TOwned<TComponent> form2(New<TComponent>());
  auto* b = dynamic_cast<TZDMemo*>(ReadControl(rd, form2.get(), nullptr));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->GetText(), u"first\r\nsecond");
  EXPECT_TRUE(b->ReadOnly);
  EXPECT_TRUE(b->GetWordWrap());
  EXPECT_EQ(b->GetChildCount(), 1);  // its own scroll bar only
}

}  // namespace
}  // namespace zp
