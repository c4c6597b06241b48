/*
 * Builds the login dialog and runs one sign-in at a time without blocking the window. DoLogin
 * checks the fields, disables the controls and queues a background step, which hands its outcome
 * to a GUI callback. The callback either shows an error for another try or applies the login and
 * posts WM_LOGIN_SUCCESS. The handler set up in DoCreate answers that message by saving the
 * session and ending the dialog with mrOk. FBusy stays set from the queueing to the callback and
 * turns away a second DoLogin.
 */
#include "player/startup/login_form.h"

#include <SDL2/SDL.h>

#include <memory>

#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "player/startup/session.h"
#include "foundation/commands/anon_command.h"

namespace zp {

namespace {

// The error line's red.
constexpr TZDColor kErrorRed = ZDRGB(0xFF, 0x00, 0x00);

UnicodeString TF(bool b) {
  return b ? u"True" : u"False";
}

// The edits and buttons use the theme's font; labels take the sizes of the layout.
template <class T>
T* Stacked(TZDControl* parent, const char16_t* name, Single height, LongInt fontSize) {
  auto* c = NewControl<T>(parent);
  c->SetName(name);
  c->SetAlign(zalTop);
  c->SetHeight(height);
  // Edits ignore fontSize, so the 18 passed for the two edits has no effect.
  if constexpr (std::is_same_v<T, TZDLabel>) c->FontSize = fontSize;
  return c;
}

}  // namespace

void TfrmLogin::DoCreate() {
  inherited::DoCreate();
  SetCaption(u"Login");
  SetBounds(Left(), Top(), 500, 500);
  if (Window()) SDL_SetWindowResizable(static_cast<SDL_Window*>(Window()), SDL_FALSE);
  TZDControl* root = Root();
  // Without a root no control is built and the pointers stay null, which is why ShowError and
  // ClearError test lblError first.
  if (!root) return;
  pnlMain = NewControl<TZDPanel>(root);
  pnlMain->SetName(u"pnlMain");
  pnlMain->BorderVisible = false;
  pnlMain->SetAlign(zalClient);
  pnlMain->MarginLeft = pnlMain->MarginTop = pnlMain->MarginRight = pnlMain->MarginBottom = 80;
  pnlMain->PaddingLeft = pnlMain->PaddingTop = pnlMain->PaddingRight = pnlMain->PaddingBottom = 0;
  lblTitle = Stacked<TZDLabel>(pnlMain, u"lblTitle", 40, 28);
  lblTitle->FontStyle.Include(zfsBold);
  lblTitle->HAlign = zhaCenter;
  lblTitle->SetCaption(u"zelto.player");
  lblUsername = Stacked<TZDLabel>(pnlMain, u"lblUsername", 26, 18);
  lblUsername->SetCaption(u"Username:");
  edUsername = Stacked<TZDEdit>(pnlMain, u"edUsername", 32, 18);
  lblPassword = Stacked<TZDLabel>(pnlMain, u"lblPassword", 26, 18);
  lblPassword->SetCaption(u"Password:");
  edPassword = Stacked<TZDEdit>(pnlMain, u"edPassword", 32, 18);
  edPassword->PasswordChar = u'*';
  lblError = Stacked<TZDLabel>(pnlMain, u"lblError", 40, 13);
  lblError->WordWrap = true;
  lblError->TextColor = kErrorRed;
  lblError->SetVisible(false);
  for (TZDControl* c : std::initializer_list<TZDControl*>{edUsername, edPassword, lblError})
    c->MarginLeft = c->MarginTop = c->MarginRight = c->MarginBottom = 4;
  auto* buttons = NewControl<TZDPanel>(pnlMain);
  buttons->BorderVisible = false;
  buttons->SetAlign(zalTop);
  buttons->SetHeight(44);
  btnCancel = NewControl<TZDButton>(buttons);
  btnCancel->SetName(u"btnCancel");
  btnCancel->SetAlign(zalRight);
  btnCancel->SetWidth(192);
  btnCancel->SetCaption(u"Cancel");
  btnLogin = NewControl<TZDButton>(buttons);
  btnLogin->SetName(u"btnLogin");
  btnLogin->SetAlign(zalClient);
  btnLogin->SetCaption(u"Login");
  for (TZDButton* b : {btnCancel, btnLogin}) {
    b->MarginLeft = b->MarginTop = b->MarginRight = b->MarginBottom = 4;
  }

  btnLogin->OnClick = [this](TZDControl*) { DoLogin(); };
  btnCancel->OnClick = [this](TZDControl*) { ModalResult = lcl::mrCancel; };
  edPassword->OnEnterKey = [this](TZDControl*) { DoLogin(); };
  // Typing in either field removes the message about the previous attempt.
  edUsername->OnChange = [this](TZDControl*) { ClearError(); };
  edPassword->OnChange = [this](TZDControl*) { ClearError(); };
  // Escape anywhere in the dialog: every control that takes keys hands them to the form first.
  for (TZDControl* c : std::initializer_list<TZDControl*>{edUsername, edPassword, btnLogin, btnCancel})
    c->OnKeyDown = [this](TZDControl*, Word& key, TZDShiftState) { FormKeyDown(key); };
  // Runs when the posted message is dispatched, after DoLogin's callback. The session is saved
  // before the result ends the dialog.
  SetMessageHandler(WM_LOGIN_SUCCESS, [this](lcl::TLMessage&) {
    SaveSession();
    ModalResult = lcl::mrOk;
  });
  const TRect wa = WorkAreaAt({Left(), Top()});
  // Centres the 500 by 500 window: a work area 1920 wide gives an offset of 710. One only 400 high
  // would give -50, which is raised to 0 so the top edge stays inside the work area.
  SetLeftTop(wa.Left + std::max<LongInt>(0, (wa.Width() - 500) / 2),
             wa.Top + std::max<LongInt>(0, (wa.Height() - 500) / 2));
  edUsername->SetFocus();
}

void TfrmLogin::FirstActivation() {
  inherited::FirstActivation();
  ClearError();
}

bool TfrmLogin::HandleEvent(const void* sdlEvent) {
  const auto& e = *static_cast<const SDL_Event*>(sdlEvent);
  if (e.type == SDL_WINDOWEVENT && e.window.windowID == WindowID() &&
      e.window.event == SDL_WINDOWEVENT_CLOSE) {
    // Cancel and Escape set the same mrCancel, so this flag is what tells the close box apart from
    // them. The window ID test leaves out close events of other windows.
    FClosedWithX = true;
    ModalResult = lcl::mrCancel;
  }
  return inherited::HandleEvent(sdlEvent);
}

void TfrmLogin::FormKeyDown(Word& key) {
  if (key == 27) {
    // Zeroing the key through the reference marks it as handled, so the control that passed it on
    // does not act on it too.
    key = 0;
    ModalResult = lcl::mrCancel;
  }
}

void TfrmLogin::ShowError(const UnicodeString& text) {
  if (!lblError) return;
  lblError->SetCaption(text);
  lblError->TextColor = kErrorRed;
  lblError->SetVisible(true);
}

void TfrmLogin::ClearError() {
  if (!lblError) return;
  lblError->SetCaption(u"");
  lblError->SetVisible(false);
}

// Stops at the first empty field, so one message shows and the focus goes where input is needed.
// Text of spaces alone counts as empty because it is trimmed first.
bool TfrmLogin::ValidateInput() {
  ClearError();
  if (Trim(edUsername->GetText()).empty()) {
    ShowError(u"Please enter a username.");
    edUsername->SetFocus();
    return false;
  }
  if (Trim(edPassword->GetText()).empty()) {
    ShowError(u"Please enter a password.");
    edPassword->SetFocus();
    return false;
  }
  return true;
}

// Cancel is disabled along with the rest while a sign-in runs; the close box still works, since
// HandleEvent does not look at FBusy.
void TfrmLogin::SetControlsEnabled(bool enabled) {
  for (TZDControl* c : std::initializer_list<TZDControl*>{btnLogin, btnCancel, edUsername, edPassword})
    c->SetEnabled(enabled);
}

void TfrmLogin::DoLogin() {
  // FBusy is tested first, so pressing Enter again during a sign-in leaves the fields and the
  // error line untouched.
  if (FBusy || !ValidateInput()) return;
  ClearError();
  const UnicodeString login = Trim(edUsername->GetText());
  const UnicodeString password = Trim(edPassword->GetText());
  SetControlsEnabled(false);
  FBusy = true;
  FLoginResult.Init();
  FErrorOccurred = false;
  FErrorMessage.clear();
  // The background step fills an outcome of its own: it may still run after the dialog is gone.
  struct TOutcome {
    TLoginResult Result;
    bool ErrorOccurred = false;
    UnicodeString ErrorMessage;
  };
  auto outcome = std::make_shared<TOutcome>();
  // The worker gets copies of the server settings and both texts, so it reads nothing from the
  // form.
  const TSessionServer server = GetSessionServer();
  LazyWork(
      [outcome, server, login, password](TCommand* c) {
        try {
          if (c) c->SetStatus(u"Logging in...");
          outcome->Result = server.Login(login, password);
          if (!outcome->Result.Success) {
            // A refusal without an exception becomes an error here, with the server's own message
            // preferred over the general one.
            outcome->ErrorOccurred = true;
            outcome->ErrorMessage = outcome->Result.ErrorMessage.empty()
                                        ? UnicodeString(u"Login failed. Please check your credentials.")
                                        : outcome->Result.ErrorMessage;
          }
        } catch (const std::exception& e) {
          outcome->ErrorOccurred = true;
          outcome->ErrorMessage = u"Error during login: " + AnonExceptionMessage(e);
          Log(u"Login exception: " + AnonExceptionMessage(e));
          outcome->Result.Init();
        }
      },
      [this, outcome] {
        FLoginResult = outcome->Result;
        FErrorOccurred = outcome->ErrorOccurred;
        FErrorMessage = outcome->ErrorMessage;
        FBusy = false;
        Log(u"LOGIN-GUI: LazyWork GUI callback. FErrorOccurred=" + TF(FErrorOccurred) +
            u", FLoginResult.Success=" + TF(FLoginResult.Success));
        SetControlsEnabled(true);
        if (FErrorOccurred) {
          Log(u"LOGIN-GUI: Error occurred: " + FErrorMessage);
          ShowError(FErrorMessage);
          edPassword->SetFocus();
          // With the whole password selected, the next key typed replaces it, and OnChange then
          // clears the message.
          edPassword->SelectAll();
        } else if (FLoginResult.Success) {
          Log(u"LOGIN-GUI: signed in as " + FLoginResult.Nickname + u" (UserID=" +
              IntToStr(FLoginResult.UserID) + u")");
          ApplyLoginResult(FLoginResult);
          if (SessionStation().LoadLibraryInBackground) SessionStation().LoadLibraryInBackground();
          Log(u"LOGIN-GUI: KJSess.LoggedIn=" + TF(KJSess.LoggedIn()) + u". Posting WM_LOGIN_SUCCESS.");
          // Posting leaves the closing to the message handler, so this callback finishes before
          // the session is saved and the result set.
          PostMessage(WM_LOGIN_SUCCESS, 0, 0);
        } else {
          const UnicodeString m = FLoginResult.ErrorMessage.empty()
                                      ? UnicodeString(u"Invalid email or password")
                                      : FLoginResult.ErrorMessage;
          Log(u"LOGIN-GUI: Login failed. ErrorMessage=" + m);
          ShowError(m);
          edPassword->SetFocus();
          edPassword->SelectAll();
        }
      },
      {lcl::woSerialize});
}

}  // namespace zp
