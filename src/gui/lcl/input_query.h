// The one-line input dialog: a modal form drawn with the toolkit (a caption, a prompt, an edit line
// holding the current value, OK and Cancel). A test (or a scripted run) installs a responder that
// answers while the dialog is shown.
#pragma once
#include <functional>
#include <string>

#include "gui/controls/buttons.h"
#include "gui/controls/edit.h"
#include "gui/controls/panel_label.h"
#include "gui/lcl/forms.h"

namespace zp::lcl {

struct TInputQueryInfo {
  UnicodeString Caption;
  UnicodeString Prompt;
  UnicodeString Value;
};
// The button to press ("OK" or "Cancel"; anything else is Cancel) after the line is set to Value.
struct TInputQueryAnswer {
  UnicodeString Button;
  UnicodeString Value;
};
using TInputQueryResponder = std::function<TInputQueryAnswer(const TInputQueryInfo& info)>;
void SetInputQueryResponder(TInputQueryResponder responder);

// Shows the dialog modally with the caption, the prompt and value in the line. On OK stores the line
// in value and returns true; otherwise leaves value and returns false.
bool InputQuery(const UnicodeString& caption, const UnicodeString& prompt, std::string& value);
// The same for program text: the value goes through the dialog's UTF-8 line and back.
bool InputQueryU(const UnicodeString& caption, const UnicodeString& prompt, UnicodeString& value);

class TInputQueryForm : public TForm {
  ZP_CLASS(TInputQueryForm, TForm)
 public:
  void Init() override;
  void Setup(const UnicodeString& caption, const UnicodeString& prompt, const UnicodeString& value);
  TInputQueryInfo Info() const;
  std::shared_ptr<std::atomic<bool>> Alive() const { return AliveFlag(); }

  TZDLabel* lblPrompt = nullptr;
  TZDEdit* edtValue = nullptr;
  TZDButton* btnOK = nullptr;
  TZDButton* btnCancel = nullptr;

 private:
  UnicodeString FCaption, FPrompt;
};

}  // namespace zp::lcl
