// The folder picker the start-up windows use when the program installs none: a small modal window with
// the question, the folder's path to edit, and OK and Cancel. OK takes only an existing folder.
#pragma once
#include "gui/controls/buttons.h"
#include "gui/controls/edit.h"
#include "gui/controls/panel_label.h"
#include "gui/lcl/forms.h"

namespace zp {

class TfrmPickFolder : public lcl::TForm {
  ZP_CLASS(TfrmPickFolder, lcl::TForm)
 public:
  void OkClick();
  TZDLabel *lblTitle = nullptr, *lblError = nullptr;
  TZDEdit* edPath = nullptr;
  TZDButton *btnOK = nullptr, *btnCancel = nullptr;

 protected:
  void DoCreate() override;
};

// Shows the picker modally; true with the chosen folder (trimmed), false when cancelled.
bool PickFolderDialog(const UnicodeString& title, const UnicodeString& start, UnicodeString& chosen);

}  // namespace zp
