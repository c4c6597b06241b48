#include "gui/controls/edit.h"

#include <gtest/gtest.h>

#include "foundation/base/utf.h"
#include "gui/controls/form_io.h"
#include "gui/controls/value_controls.h"
#include "support/gui_test_surface.h"

namespace zp {
namespace {

// An edit on a surface with a clipboard of its own, counting OnChange and OnEnterKey.
struct TEditRig {
  explicit TEditRig(Single width = 160) {
    E = NewControl<TZDEdit>(F.Root());
    E->SetBounds(10, 10, width, 26);
    E->OnChange = [this](TZDControl*) { ++Changes; };
    E->OnEnterKey = [this](TZDControl*) { ++Enters; };
    F.Surface->OnClipboardGet = [this](TZDSurface*) { return Clip; };
    F.Surface->OnClipboardSet = [this](TZDSurface*, const UnicodeString& s) {
      Clip = s;
      ++ClipSets;
    };
  }
  bool Key(Word key, TZDShiftState shift = {}) {
    E->SetFocus();
    return F.Key(key, shift);
  }
  void Type(UnicodeStringView s) {
    E->SetFocus();
    for (WideChar ch : s) F.Char(ch);
  }
  // The number of pixels of colour c in the columns [x0, x1) of the edit's rows.
  LongInt CountColour(TZDColor c, LongInt x0, LongInt x1) {
    LongInt n = 0;
    for (LongInt y = 10; y < 36; ++y)
      for (LongInt x = x0; x < x1; ++x) n += F.PixelAt(x, y) == c;
    return n;
  }

  TGuiSurfaceFixture F{300, 60};
  TZDEdit* E = nullptr;
  UnicodeString Clip;
  int Changes = 0, Enters = 0, ClipSets = 0;
};

const TZDShiftState kCtrl{zssCtrl};
const TZDShiftState kShift{zssShift};

TEST(Edit, PlaceholderSitsAtTheInsetWhateverTheAlignmentAndFocusShowsTheCaret) {
  TEditRig r(200);
  r.E->Placeholder = u"find";
  r.E->HAlign = zhaRight;
  r.F.Tick(16);
  const TZDTheme* t = r.F.Surface->Theme;
  // The placeholder starts at x = 6 inside the edit (surface x 16), not at its right end.
  EXPECT_GT(r.CountColour(t->Colors[ztcTextDim], 16, 60), 0);
  EXPECT_EQ(r.CountColour(t->Colors[ztcTextDim], 60, 210), 0);
  r.E->SetFocus();
  r.F.Tick(16);
  EXPECT_EQ(r.CountColour(t->Colors[ztcTextDim], 10, 210), 0);
  // The caret of an empty right-aligned edit stands at its right inset and blinks every 500 ms.
  const LongInt cx = LongInt(10 + r.E->TextX(0));
  EXPECT_EQ(cx, 10 + 200 - 6);
  EXPECT_EQ(r.F.PixelAt(cx, 23), t->Colors[ztcText]);
  r.F.Tick(483);  // 499 ms since focus
  EXPECT_TRUE(r.E->CaretShown());
  r.F.Tick(1);
  EXPECT_FALSE(r.E->CaretShown());
  EXPECT_NE(r.F.PixelAt(cx, 23), t->Colors[ztcText]);
  r.Key(ZDKeyHome);  // a caret move restarts the on-phase
  EXPECT_TRUE(r.E->CaretShown());
}

TEST(Edit, MaxLengthCutsPastesAndSetTextButChangeStillFires) {
  TEditRig r;
  r.E->MaxLength = 5;
  r.E->SetText(u"abcd");
  r.Changes = 0;
  r.Clip = u"xyz";
  r.Key(ZDKeyV, kCtrl);
  EXPECT_EQ(r.E->GetText(), u"abcdx");
  r.Type(u"q");
  EXPECT_EQ(r.E->GetText(), u"abcdx");
  EXPECT_EQ(r.Changes, 2);
  // SetText cuts, leaves the caret at the end and fires once; the same text fires nothing.
  r.E->MaxLength = 3;
  r.E->SetText(u"123456");
  EXPECT_EQ(r.E->GetText(), u"123");
  EXPECT_EQ(r.E->Caret(), 3);
  EXPECT_EQ(r.Changes, 3);
  r.E->SetText(u"123");
  EXPECT_EQ(r.Changes, 3);
}

TEST(Edit, SetTextWiderThanTheBoxShowsItsEnd) {
  TEditRig r(60);
  r.E->SetText(u"a text far wider than the box");
  const Single cx = r.E->TextX(r.E->Caret());
  EXPECT_GT(r.E->Scroll(), 0);
  EXPECT_FLOAT_EQ(cx, 60 - 6);
  // A shorter text starts from scroll 0 again.
  r.E->SetText(u"ab");
  EXPECT_EQ(r.E->Scroll(), 0);
}

TEST(Edit, WordRangeAtFindsTheRunUnderTheCaret) {
  struct TCase {
    const char16_t* Text;
    LongInt Index, Start, End;
  };
  for (const TCase c :
       {TCase{u"foo.bar baz", 4, 4, 7}, TCase{u"foo.bar baz", 5, 4, 7}, TCase{u"foo.bar baz", 3, 3, 4},
        TCase{u"foo.bar baz", 7, 4, 7}, TCase{u"foo.bar baz", 11, 8, 11}, TCase{u"foo.bar baz", 0, 0, 3},
        TCase{u"a   b", 2, 1, 4}, TCase{u"", 0, 0, 0}, TCase{u"x", 99, 0, 1}}) {
    LongInt s = -1, e = -1;
    ZDWordRangeAt(c.Text, c.Index, s, e);
    EXPECT_EQ(s, c.Start) << U8(c.Text) << " at " << c.Index;
    EXPECT_EQ(e, c.End) << U8(c.Text) << " at " << c.Index;
  }
  // A double click selects that run.
  TEditRig r;
  r.E->SetText(u"foo.bar baz");
  r.E->MoveCaret(5, false);
  r.E->DblClick();
  EXPECT_EQ(r.E->SelStart(), 4);
  EXPECT_EQ(r.E->SelLength(), 3);
}

TEST(Edit, KeysMoveSelectAndEditAsTheTableSays) {
  TEditRig r;
  r.E->SetText(u"alpha beta");
  r.E->MoveCaret(8, false);  // inside "beta"
  EXPECT_TRUE(r.Key(ZDKeyLeft, kCtrl));
  EXPECT_EQ(r.E->Caret(), 6);
  r.E->SetText(u"alpha beta ");
  r.Changes = 0;
  r.Key(ZDKeyBackspace, kCtrl);
  EXPECT_EQ(r.E->GetText(), u"alpha ");
  EXPECT_EQ(r.Changes, 1);
  // Shift+Right extends by one unit; Right without Shift collapses to the end and stops there.
  r.E->SetText(u"abcdef");
  r.E->MoveCaret(1, false);
  r.Key(ZDKeyRight, kShift);
  r.Key(ZDKeyRight, kShift);
  EXPECT_EQ(r.E->SelStart(), 1);
  EXPECT_EQ(r.E->SelLength(), 2);
  r.Key(ZDKeyRight);
  EXPECT_EQ(r.E->Caret(), 3);
  EXPECT_EQ(r.E->SelLength(), 0);
  r.Key(ZDKeyHome, kShift);
  r.Key(ZDKeyLeft);
  EXPECT_EQ(r.E->Caret(), 0);
  EXPECT_EQ(r.E->SelLength(), 0);
  // Return fires OnEnterKey, is consumed and inserts nothing; Backspace at 0 changes nothing but fires.
  r.Changes = 0;
  EXPECT_TRUE(r.Key(ZDKeyReturn));
  EXPECT_EQ(r.Enters, 1);
  EXPECT_EQ(r.E->GetText(), u"abcdef");
  EXPECT_TRUE(r.Key(ZDKeyBackspace));
  EXPECT_EQ(r.E->GetText(), u"abcdef");
  EXPECT_EQ(r.Changes, 1);
  // Letters without the modifier travel on; with it they are consumed. The Command member works too.
  EXPECT_FALSE(r.Key(ZDKeyA));
  EXPECT_TRUE(r.Key(ZDKeyA, TZDShiftState{zssCommand}));
  EXPECT_EQ(r.E->SelLength(), 6);
  r.Key(ZDKeyDelete);
  EXPECT_EQ(r.E->GetText(), u"");
}

TEST(Edit, ClipboardCleansPasteAndKeepsPasswordsOffIt) {
  TEditRig r;
  r.Clip = u"a\r\nb";
  r.Key(ZDKeyV, kCtrl);
  EXPECT_EQ(r.E->GetText(), u"a  b");
  // NUL, other control characters and a lone surrogate never reach the text.
  r.E->SetText(u"");
  r.Clip = UnicodeString(u"x\ty") + char16_t(0) + u"\x1b[2J\x7f\x85z" + char16_t(0xD800);
  r.Key(ZDKeyInsert, kShift);
  EXPECT_EQ(r.E->GetText(), u"x y[2Jz\uFFFD");
  // Copy and cut.
  r.E->SetText(u"secret");
  r.E->SelectAll();
  r.Key(ZDKeyC, kCtrl);
  EXPECT_EQ(r.Clip, u"secret");
  r.E->SetSelection(0, 3);
  r.Key(ZDKeyX, kCtrl);
  EXPECT_EQ(r.Clip, u"sec");
  EXPECT_EQ(r.E->GetText(), u"ret");
  // A password edit never gives its text away: copy leaves the clipboard alone, cut only deletes.
  r.E->PasswordChar = u'*';
  r.E->SetText(u"hunter2");
  EXPECT_EQ(r.E->DisplayText(), u"*******");
  r.ClipSets = 0;
  r.E->SetSelection(0, 3);
  r.Key(ZDKeyC, kCtrl);
  r.Key(ZDKeyInsert, kCtrl);
  r.Key(ZDKeyX, kCtrl);
  EXPECT_EQ(r.ClipSets, 0);
  EXPECT_EQ(r.E->GetText(), u"ter2");
  r.E->MoveCaret(1, false);
  r.E->DblClick();
  EXPECT_EQ(r.E->SelLength(), 4);
}

TEST(Edit, ReadOnlyShowsNoCaretButSelectsAndCopies) {
  TEditRig r;
  r.E->SetText(u"fixed");
  r.E->ReadOnly = true;
  r.Changes = 0;
  r.Type(u"x");
  r.Key(ZDKeyBackspace);
  r.Key(ZDKeyDelete);
  r.Clip = u"pasted";
  r.Key(ZDKeyV, kCtrl);
  EXPECT_EQ(r.E->GetText(), u"fixed");
  EXPECT_EQ(r.Changes, 0);
  r.Key(ZDKeyHome);
  r.Key(ZDKeyRight, kShift);
  r.Key(ZDKeyRight, kShift);
  r.Key(ZDKeyC, kCtrl);
  EXPECT_EQ(r.Clip, u"fi");
  r.E->MoveCaret(0, false);
  r.F.Tick(16);
  EXPECT_NE(r.F.PixelAt(LongInt(10 + r.E->TextX(0)), 23), r.F.Surface->Theme->Colors[ztcText]);
}

TEST(Edit, MouseSelectsByHalfCharacterAndShiftClickExtends) {
  TEditRig r;
  r.E->SetText(u"abcdef");
  const Single w = r.E->GetFont()->CharWidth(u'a');
  r.F.Click(10 + 6 + 1.4f * w, 20);
  EXPECT_EQ(r.E->Caret(), 1);
  r.F.Click(10 + 6 + 1.6f * w, 20);
  EXPECT_EQ(r.E->Caret(), 2);
  r.F.Click(10 + 6 + 4 * w, 20, kShift);
  EXPECT_EQ(r.E->SelStart(), 2);
  EXPECT_EQ(r.E->SelLength(), 2);
  // Dragging past the end goes to the end.
  r.F.Surface->MouseDown(zmbLeft, 17, 20, TZDShiftState{zssLeft});
  r.F.Surface->MouseMove(400, 20, TZDShiftState{zssLeft});
  r.F.Surface->MouseUp(zmbLeft, 400, 20, {});
  EXPECT_EQ(r.E->SelStart(), 0);
  EXPECT_EQ(r.E->SelLength(), 6);
}

// Emoji (U+1F600) and CJK extension B (U+20000) are surrogate pairs: two units, one character.
TEST(Edit, SurrogatePairsAreNeverSplit) {
  const UnicodeString emoji = u"\U0001F600", cjk = u"\U00020000";
  for (const UnicodeString& pair : {emoji, cjk}) {
    SCOPED_TRACE(U8(pair));
    TEditRig r;
    const UnicodeString text = u"a" + pair + u"b";  // units: a, high, low, b
    r.E->SetText(text);
    struct TStep {
      Word Key;
      TZDShiftState Shift;
      LongInt Caret, SelLength;
    };
    r.E->MoveCaret(1, false);
    for (const TStep s :
         {TStep{ZDKeyRight, {}, 3, 0}, TStep{ZDKeyLeft, {}, 1, 0}, TStep{ZDKeyRight, kShift, 3, 2},
          TStep{ZDKeyLeft, kShift, 1, 0}, TStep{ZDKeyEnd, {}, 4, 0}, TStep{ZDKeyLeft, {}, 3, 0},
          TStep{ZDKeyLeft, {}, 1, 0}}) {
      r.Key(s.Key, s.Shift);
      EXPECT_EQ(r.E->Caret(), s.Caret);
      EXPECT_EQ(r.E->SelLength(), s.SelLength);
    }
    // Positions inside a pair snap to its start.
    r.E->SetSelection(2, 0);
    EXPECT_EQ(r.E->Caret(), 1);
    r.E->MoveCaret(2, false);
    EXPECT_EQ(r.E->Caret(), 1);
    r.E->SetSelection(0, 2);
    EXPECT_EQ(r.E->SelLength(), 1);
    // The mouse never lands inside a pair.
    TZDFont* font = r.E->GetFont();
    for (Single x = 0; x < 80; x += 0.5f) {
      const LongInt i = r.E->IndexAt(x);
      EXPECT_NE(i, 2) << x;
    }
    EXPECT_EQ(r.E->IndexAt(r.E->TextX(1) + font->TextWidth(pair) * 0.6f), 3);
    // Delete and Backspace remove the whole pair.
    r.E->MoveCaret(1, false);
    r.Key(ZDKeyDelete);
    EXPECT_EQ(r.E->GetText(), u"ab");
    r.E->SetText(text);
    r.E->MoveCaret(3, false);
    r.Key(ZDKeyBackspace);
    EXPECT_EQ(r.E->GetText(), u"ab");
    // MaxLength never keeps half a pair, from SetText, paste or typing.
    r.E->SetText(u"");
    r.E->MaxLength = 2;
    r.E->SetText(u"a" + pair);
    EXPECT_EQ(r.E->GetText(), u"a");
    r.Clip = pair + pair;
    r.Key(ZDKeyV, kCtrl);
    EXPECT_EQ(r.E->GetText(), u"a");
    r.E->SetText(u"");
    r.Clip = pair + u"z";
    r.Key(ZDKeyV, kCtrl);
    EXPECT_EQ(r.E->GetText(), pair);
    // A pair typed unit by unit arrives whole; a lone half is dropped.
    r.E->MaxLength = 0;
    r.E->SetText(u"");
    r.Type(pair);
    EXPECT_EQ(r.E->GetText(), pair);
    EXPECT_EQ(r.E->Caret(), 2);
    r.Type(UnicodeString(1, pair[1]) + u"x" + UnicodeString(1, pair[0]) + u"y");
    EXPECT_EQ(r.E->GetText(), pair + u"xy");
    // The word under a double click takes the pair whole.
    r.E->SetText(u"x " + pair + pair + u" y");
    r.E->MoveCaret(3, false);
    r.E->DblClick();
    EXPECT_EQ(r.E->SelStart(), 2);
    EXPECT_EQ(r.E->SelLength(), 4);
  }
}

TEST(Edit, StoresItsPropertiesAndHandlers) {
  RegisterClasses({&TZDEdit::StaticClass()});
  TOwned<TComponent> form(New<TComponent>());
  auto* e = NewComponent<TZDEdit>(form.get());
  e->SetText(u"hello");
  e->Placeholder = u"name";
  e->ReadOnly = true;
  e->MaxLength = 9;
  e->HAlign = zhaCenter;
  TBinaryObjectWriter w;
  WriteControl(w, e, form.get());
  TBinaryObjectReader rd(w.Bytes);
  TOwned<TComponent> form2(New<TComponent>());
  auto* b = dynamic_cast<TZDEdit*>(ReadControl(rd, form2.get(), nullptr));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->GetText(), u"hello");
  EXPECT_EQ(b->Placeholder, u"name");
  EXPECT_TRUE(b->ReadOnly);
  EXPECT_EQ(b->MaxLength, 9);
  EXPECT_EQ(b->HAlign, zhaCenter);
  EXPECT_TRUE(b->TabStop);
  EXPECT_EQ(b->Cursor, zcIBeam);
  // Taking away the focus and the text cursor an edit has by default survives a stored form.
  e->TabStop = false;
  e->Cursor = zcDefault;
  TBinaryObjectWriter w2;
  WriteControl(w2, e, form.get());
  TBinaryObjectReader rd2(w2.Bytes);
  auto* b2 = dynamic_cast<TZDEdit*>(ReadControl(rd2, form2.get(), nullptr));
  ASSERT_NE(b2, nullptr);
  EXPECT_FALSE(b2->TabStop);
  EXPECT_EQ(b2->Cursor, zcDefault);
}

}  // namespace
}  // namespace zp
