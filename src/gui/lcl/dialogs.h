// Modal message dialogs drawn with the toolkit: a text and one button per answer. A test (or a
// scripted run) installs a responder that is asked, while the dialog is shown modally, which button
// to press.
#pragma once
#include <functional>
#include <vector>

#include "gui/lcl/forms.h"

namespace zp::lcl {

enum TMsgDlgType : Byte { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn : Byte { mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore };
using TMsgDlgButtons = std::vector<TMsgDlgBtn>;

// What the responder sees of a shown dialog.
struct TMessageDlgInfo {
  UnicodeString Caption;
  UnicodeString Message;
  TMsgDlgType DlgType = mtInformation;
  std::vector<UnicodeString> Buttons;  // captions, in order
};
// Answers with the caption of the button to press (an unknown caption closes the dialog as Cancel).
using TMessageDlgResponder = std::function<UnicodeString(const TMessageDlgInfo& info)>;
void SetMessageDlgResponder(TMessageDlgResponder responder);

// The caption of a button ("Yes", "No", "OK", "Cancel", "Abort", "Retry", "Ignore").
UnicodeString ButtonCaption(TMsgDlgBtn b);
TModalResult ButtonResult(TMsgDlgBtn b);

// Shows the dialog modally and returns the pressed button's result (mrCancel when closed).
TModalResult MessageDlg(const UnicodeString& message, TMsgDlgType dlgType, const TMsgDlgButtons& buttons);
TModalResult MessageDlg(const UnicodeString& caption, const UnicodeString& message, TMsgDlgType dlgType,
                        const TMsgDlgButtons& buttons);
void ShowMessage(const UnicodeString& message);

// The box for a fatal error, shown by SDL without the form layer (it works before the loop runs and
// after it ended). The text is logged first; a box that cannot be shown (no display) is ignored.
// True when the box was shown and closed.
bool ShowFatalMessageBox(const UnicodeString& title, const UnicodeString& message);
// Replaces the box (a test records the texts instead); nullptr restores SDL's box.
using TFatalMessageBoxHook = std::function<bool(const UnicodeString& title, const UnicodeString& message)>;
void SetFatalMessageBoxHook(TFatalMessageBoxHook hook);

}  // namespace zp::lcl
