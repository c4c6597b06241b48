// The test responder of the toolkit-drawn dialogs (folder picker, open/save dialog, one-line query):
// once the dialog's modal loop runs, the responder is shown the dialog's state, its answer is put into
// the dialog and OK or Cancel is pressed for it; an OK the dialog refuses (it stays open) asks again.
#pragma once

#include <atomic>
#include <memory>

#include "gui/lcl/forms.h"

namespace zp::lcl {

// form: the dialog (its Info(), btnOK, btnCancel and ModalResult); alive: the dialog's alive flag, so a
// call queued for a dialog already gone does nothing; fill(form, answer) puts the answer's text in.
template <class TForm, class TResponder, class TFill>
void AskDialogResponder(TForm* form, const std::shared_ptr<std::atomic<bool>>& alive,
                        const TResponder& responder, const TFill& fill) {
  if (!responder) return;
  Application().QueueAsyncCall([form, alive, responder, fill] {
    if (!alive->load() || form->ModalResult != mrNone) return;
    const auto answer = responder(form->Info());
    fill(form, answer);
    if (answer.Button == u"OK") {
      form->btnOK->PerformClick();
      if (form->ModalResult == mrNone) AskDialogResponder(form, alive, responder, fill);
    } else {
      form->btnCancel->PerformClick();
    }
  });
}

}  // namespace zp::lcl
