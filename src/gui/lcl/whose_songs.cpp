/*
 * Builds a question window of fixed width and delivers one of three answers to the callback given
 * at creation. DoCreate builds the controls, CreateFor fills in the texts, and DoShow lays them
 * out, shortens the path and centres the window. Button clicks and closing the window both end in
 * Answer, which lets only the first answer through. All questions share the session hooks in
 * gSession, which are asked again at each click on the "mine" button.
 */
#include "gui/lcl/whose_songs.h"

#include <SDL2/SDL.h>

#include <algorithm>

#include "foundation/base/log.h"
#include "foundation/base/utf.h"
#include "gui/host/lcl_conversions.h"
#include "gui/render/fonts.h"

namespace zp::lcl {

// Indexed by the TWhoseSongs value, so the order must follow the enum: wsMine = 1 gives "mine".
const char16_t* const WhoseSongsLogWords[3] = {u"not now", u"mine", u"everyone"};

namespace {
TWhoseSongsSession gSession;

bool SignedIn() {
  // The hook is tested first because calling an empty std::function throws.
  return gSession.SignedIn && gSession.SignedIn();
}

// The grey of secondary text: the system colour of grey text.
TZDColor GreyText() {
  return ZDColorFromTColor(clGrayText);
}

TZDLabel* AddLabel(TZDControl* parent, const UnicodeString& text, LongInt fontSize, bool bold, Single left,
                   Single top, Single right, Single height) {
  auto* l = NewControl<TZDLabel>(parent);
  l->SetAlign(zalTop);
  l->MarginLeft = left;
  l->MarginTop = top;
  l->MarginRight = right;
  l->SetHeight(height);
  l->FontSize = fontSize;
  if (bold) l->FontStyle.Include(zfsBold);
  l->SetCaption(text);
  return l;
}

TZDButton* AddButton(TZDControl* parent, const UnicodeString& text) {
  auto* b = NewControl<TZDButton>(parent);
  b->SetAlign(zalTop);
  b->SetHeight(52);
  b->MarginLeft = 32;
  b->MarginRight = 92;
  b->MarginTop = 16;
  b->SetCaption(text);
  return b;
}
}  // namespace

void SetWhoseSongsSession(TWhoseSongsSession session) {
  gSession = std::move(session);
}

// One of the n characters goes to the ellipsis, and the start gets the odd one of the rest.
// "abcdefghij" with n = 6 keeps 5 characters, 3 in front and 2 behind: "abc…ij". A negative n
// means no limit, 1 gives the ellipsis alone and 0 an empty text.
UnicodeString ShortDisplayFileName(const UnicodeString& s, LongInt n) {
  if (n < 0 || LongInt(s.size()) <= n) return s;
  if (n <= 1) return UnicodeString(u"\u2026").substr(0, size_t(std::max<LongInt>(n, 0)));
  const size_t keep = size_t(n - 1);
  const size_t head = (keep + 1) / 2, tail = keep - head;
  return s.substr(0, head) + u"\u2026" + s.substr(s.size() - tail);
}

void TfrmWhoseSongs::DoCreate() {
  inherited::DoCreate();
  SetBounds(Left(), Top(), 600, 400);
  SetCaption(u"ZeltoPlayer");
  if (Window()) {
    SDL_SetWindowResizable(static_cast<SDL_Window*>(Window()), SDL_FALSE);
    SDL_SetWindowAlwaysOnTop(static_cast<SDL_Window*>(Window()), SDL_TRUE);
  }
  OnClose = [this](TObject*, TCloseAction& action) {
    // Closing only hides the window, since Answer itself releases the form; a close after an
    // answer changes nothing.
    action = caHide;
    Answer(wsNotNow);
  };
  TZDControl* root = Root();
  // Without a root the control pointers stay null, which is why CreateFor, DoShow and FitPlace
  // test them.
  if (!root) return;
  pnlStack = NewControl<TZDPanel>(root);
  pnlStack->SetName(u"pnlStack");
  pnlStack->SetAlign(zalTop);
  pnlStack->BorderVisible = false;
  lblTitle = AddLabel(pnlStack, u"New songs", 27, true, 32, 26, 0, 34);
  lblPlace = AddLabel(pnlStack, u"", 16, true, 32, 6, 32, 22);
  lblText = AddLabel(pnlStack, u"Whose songs are these?", 16, false, 32, 4, 0, 22);
  btnMine = AddButton(pnlStack, u"They're mine");
  lblMine = AddLabel(pnlStack, u"Only you can use them, when you are signed in. They go home with you.", 13,
                     false, 32, 4, 0, 18);
  lblMine->TextColor = GreyText();
  btnEveryone = AddButton(pnlStack, u"Everyone who uses this computer");
  lblEveryone =
      AddLabel(pnlStack, u"Anyone who signs in on this computer can use them.", 13, false, 32, 4, 0, 18);
  lblEveryone->TextColor = GreyText();
  pnlCancel = NewControl<TZDPanel>(pnlStack);
  pnlCancel->SetAlign(zalTop);
  pnlCancel->BorderVisible = false;
  pnlCancel->SetHeight(44);
  pnlCancel->MarginTop = 22;
  pnlCancel->MarginBottom = 18;
  btnCancel = NewControl<TZDButton>(pnlCancel);
  btnCancel->SetAlign(zalRight);
  btnCancel->SetWidth(170);
  btnCancel->MarginRight = 24;
  btnCancel->SetCaption(u"Not now");
  for (TZDButton* b : {btnMine, btnEveryone, btnCancel}) {
    b->SetName(b == btnMine ? u"btnMine" : b == btnEveryone ? u"btnEveryone" : u"btnCancel");
    b->OnClick = [this](TZDControl* sender) { AnswerClick(sender); };
  }
  // The stack's height from its content: the form sizes itself to it.
  Single h = 0;
  // With the heights and margins set above and no other bottom margins this comes to 378. A
  // control added to the stack is counted without further changes, but it must be created before
  // this loop.
  for (TZDControl* c : pnlStack->Children) h += c->MarginTop + c->Height + c->MarginBottom;
  pnlStack->SetBounds(0, 0, 600, h);
  SetBounds(Left(), Top(), 600, LongInt(h));
}

TfrmWhoseSongs* TfrmWhoseSongs::CreateFor(const UnicodeString& title, const UnicodeString& place,
                                          const UnicodeString& cancelText, TWhoseSongsAnswer then) {
  auto* f = CreateForm<TfrmWhoseSongs>();
  f->FThen = std::move(then);
  // FPlace keeps the full path for the log and for FitPlace, which shortens only the caption.
  f->FPlace = place;
  if (f->lblTitle) {
    f->lblTitle->SetCaption(title);
    f->lblPlace->SetCaption(place);
    if (!SignedIn()) {
      f->btnMine->SetCaption(u"Sign in - they're mine");
    } else {
      const UnicodeString nick = gSession.Nickname ? gSession.Nickname() : UnicodeString();
      if (!nick.empty()) f->btnMine->SetCaption(u"They're mine (" + nick + u")");
    }
    f->btnCancel->SetCaption(cancelText);
    f->btnCancel->SetFocus();
  }
  f->SetDarkMode(true);
  return f;
}

void TfrmWhoseSongs::DoShow() {
  inherited::DoShow();
  // The layout must come first: FitPlace compares the text with the label's width.
  if (pnlStack) pnlStack->LayoutChildren();
  FitPlace();
  const TRect wa = WorkAreaAt({Left(), Top()});
  // Centres the window in the work area: 1920 wide gives an offset of (1920 - 600) / 2 = 660. The
  // lower bound of 0 keeps the top left corner inside an area smaller than the window.
  SetLeftTop(wa.Left + std::max<LongInt>(0, (wa.Width() - Width()) / 2),
             wa.Top + std::max<LongInt>(0, (wa.Height() - Height()) / 2));
}

void TfrmWhoseSongs::FitPlace() {
  if (!lblPlace) return;
  TZDFont* font = lblPlace->GetFont();
  LongInt n = LongInt(FPlace.size());
  UnicodeString s = FPlace;
  const Single room = lblPlace->Width;
  // Each round shortens the full path again rather than the previous result, so there is only ever
  // one ellipsis. A path of 40 characters is tried at 38, 36 and so on; the loop ends once n is 16
  // or less, even if the text is still too wide.
  while (font && n > 16 && font->TextWidth(s) > room) {
    n -= 2;
    s = ShortDisplayFileName(FPlace, n);
  }
  lblPlace->SetCaption(s);
}

void TfrmWhoseSongs::AnswerClick(TZDControl* sender) {
  // Choosing "mine" while signed out starts a sign-in and leaves the question open. Without a
  // sign-in hook the click does nothing.
  if (sender == btnMine && !SignedIn()) {
    if (!gSession.SignInThen) return;
    IFormAlive token = AliveToken();
    TfrmWhoseSongs* self = this;
    gSession.SignInThen([token, self] {
      // The sign-in may end after the form is gone, so the token, which the callback holds, is
      // asked before self is touched. If another answer came meanwhile or the sign-in failed,
      // nothing is answered here; after a failure the user can choose again.
      if (!token->o()->Alive || self->FAnswered || !SignedIn()) return;
      self->Answer(wsMine);
    });
    return;
  }
  if (sender == btnMine)
    Answer(wsMine);
  else if (sender == btnEveryone)
    Answer(wsEveryone);
  else
    Answer(wsNotNow);
}

void TfrmWhoseSongs::Answer(TWhoseSongs answer) {
  if (FAnswered) return;
  // Set before Hide and the callback run, so that a close or click arriving through them cannot
  // answer twice.
  FAnswered = true;
  TWhoseSongsAnswer then = std::move(FThen);
  // A moved-from std::function has an unspecified state, so it is emptied explicitly.
  FThen = nullptr;
  Log(u"WhoseSongs: " + FPlace + u" -- " + WhoseSongsLogWords[answer]);
  Hide();
  if (then) {
    try {
      then(answer);
    } catch (const std::exception& e) {
      // A std::exception from the callback ends here, so the form is still released below. Release
      // stays last because this message reads FPlace.
      Log(u"WhoseSongs: the answer for " + FPlace + u" failed: " + UTF8ToString(e.what()));
    }
  }
  Release();
}

TfrmWhoseSongs* AskWhoseSongsThen(const UnicodeString& title, const UnicodeString& place,
                                  const UnicodeString& cancelText, TWhoseSongsAnswer then) {
  TfrmWhoseSongs* f = TfrmWhoseSongs::CreateFor(title, place, cancelText, std::move(then));
  f->Show();
  f->BringToFront();
  return f;
}

}  // namespace zp::lcl
