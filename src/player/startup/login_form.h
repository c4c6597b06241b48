// The sign-in dialog: an e-mail address or nickname and a password, signed in against the back end in
// the background; the dialog stays open with the server's message until the sign-in succeeds, then
// saves the session and closes with OK. Cancel, Escape and the close box close it with Cancel.
#pragma once
#include "data/backend/tarn_login.h"
#include "gui/controls/buttons.h"
#include "gui/controls/edit.h"
#include "gui/controls/panel_label.h"
#include "gui/lcl/form_app_base.h"

namespace zp {

constexpr LongWord WM_LOGIN_SUCCESS = lcl::LM_USER + 100;

class TfrmLogin : public lcl::TfrmVUR2Oduz {
  ZP_CLASS(TfrmLogin, lcl::TfrmVUR2Oduz)
 public:
  bool HandleEvent(const void* sdlEvent) override;
  void DoLogin();
  bool ValidateInput();
  void ShowError(const UnicodeString& text);
  void ClearError();
  // Set when the window's close box closed the dialog.
  bool FClosedWithX = false;
  // A sign-in is under way (its controls are disabled).
  bool Busy() const { return FBusy; }

  TZDPanel* pnlMain = nullptr;
  TZDLabel *lblTitle = nullptr, *lblUsername = nullptr, *lblPassword = nullptr, *lblError = nullptr;
  TZDEdit *edUsername = nullptr, *edPassword = nullptr;
  TZDButton *btnLogin = nullptr, *btnCancel = nullptr;

 protected:
  void DoCreate() override;
  void FirstActivation() override;

 private:
  void FormKeyDown(Word& key);
  void SetControlsEnabled(bool enabled);
  TLoginResult FLoginResult;
  bool FErrorOccurred = false;
  UnicodeString FErrorMessage;
  bool FBusy = false;
};

}  // namespace zp
