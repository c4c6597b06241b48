/*
 * Builds the input dialog in code and runs it as one blocking call. InputQueryU creates the form,
 * fills it, hands it to the responder helper, shows it modally, reads the line and frees the form.
 * The buttons and the Enter key only set ModalResult, which ends the loop in ShowModal.
 */
#include "gui/lcl/input_query.h"

#include "foundation/base/utf.h"
#include "gui/lcl/dialog_responder.h"

namespace zp::lcl {

namespace {
TInputQueryResponder gResponder;

void AskResponder(TInputQueryForm* form, const std::shared_ptr<std::atomic<bool>>& alive) {
  AskDialogResponder(form, alive, gResponder, [](TInputQueryForm* f, const TInputQueryAnswer& answer) {
    f->edtValue->SetText(answer.Value);
  });
}
}  // namespace

void SetInputQueryResponder(TInputQueryResponder responder) {
  gResponder = std::move(responder);
}

void TInputQueryForm::Init() {
  inherited::Init();
  SetBounds(0, 0, 420, 150);
  TZDControl* root = Root();
  // Without a root the control pointers stay null, which is why Setup, Info and InputQueryU test
  // them.
  if (!root) return;
  lblPrompt = NewControl<TZDLabel>(root);
  lblPrompt->SetBounds(16, 12, 388, 24);
  edtValue = NewControl<TZDEdit>(root);
  // The form is 420 wide with margins of 16, so the line spans 16 to 404. Cancel ends at 308 + 96
  // = 404 too, and OK ends at 300, 8 before Cancel.
  edtValue->SetBounds(16, 44, 388, 28);
  edtValue->Anchors = TZDAnchors{zaLeft, zaTop, zaRight};
  edtValue->OnEnterKey = [this](TZDControl*) { ModalResult = mrOk; };
  btnOK = NewControl<TZDButton>(root);
  btnOK->SetCaption(u"OK");
  btnOK->Default = true;
  btnOK->SetBounds(204, 104, 96, 30);
  btnOK->OnClick = [this](TZDControl*) { ModalResult = mrOk; };
  btnCancel = NewControl<TZDButton>(root);
  btnCancel->SetCaption(u"Cancel");
  btnCancel->SetBounds(308, 104, 96, 30);
  btnCancel->OnClick = [this](TZDControl*) { ModalResult = mrCancel; };
}

void TInputQueryForm::Setup(const UnicodeString& caption, const UnicodeString& prompt,
                            const UnicodeString& value) {
  FCaption = caption;
  FPrompt = prompt;
  SetCaption(caption);
  if (lblPrompt) lblPrompt->SetCaption(prompt);
  if (edtValue) edtValue->SetText(value);
}

TInputQueryInfo TInputQueryForm::Info() const {
  return {FCaption, FPrompt, edtValue ? edtValue->GetText() : UnicodeString()};
}

bool InputQueryU(const UnicodeString& caption, const UnicodeString& prompt, UnicodeString& value) {
  auto* form = CreateForm<TInputQueryForm>();
  TModalResult r = mrCancel;
  UnicodeString answer;
  try {
    form->Setup(caption, prompt, value);
    // Has to come before ShowModal, which does not return until the dialog is over.
    AskResponder(form, form->Alive());
    r = form->ShowModal();
    // The text is copied out before the form and its edit line are freed. The caller's value is
    // written only after mrOk, so a cancelled or failed dialog leaves it as it was.
    if (form->edtValue) answer = form->edtValue->GetText();
  } catch (...) {
    form->Free();
    throw;
  }
  form->Free();
  if (r != mrOk) return false;
  value = answer;
  return true;
}

bool InputQuery(const UnicodeString& caption, const UnicodeString& prompt, std::string& value) {
  // The dialog works on UnicodeString, so the text is converted on the way in and converted back
  // only after OK.
  UnicodeString v = U(value);
  if (!InputQueryU(caption, prompt, v)) return false;
  value = U8(v);
  return true;
}

}  // namespace zp::lcl
