/*
 * Builds a message dialog as a form with a label and a row of buttons, shows it modally and frees
 * it again. Each button's click stores its result in the form's ModalResult, which ShowModal hands
 * back. With a responder installed, a call queued before ShowModal answers from inside the modal
 * loop by pressing a button. The fatal box goes through a hook or SDL and uses no form.
 */
#include "gui/lcl/dialogs.h"

#include <SDL2/SDL.h>

#include "foundation/base/log.h"
#include "foundation/base/utf.h"

#include "gui/controls/buttons.h"
#include "gui/controls/panel_label.h"

namespace zp::lcl {

namespace {
TMessageDlgResponder gResponder;
TFatalMessageBoxHook gFatalHook;

UnicodeString DefaultCaption(TMsgDlgType t) {
  switch (t) {
    case mtWarning:
      return u"Warning";
    case mtError:
      return u"Error";
    case mtConfirmation:
      return u"Confirm";
    case mtInformation:
      return u"Information";
    default:
      return u"Zelto.Player";
  }
}
}  // namespace

void SetMessageDlgResponder(TMessageDlgResponder responder) {
  gResponder = std::move(responder);
}

// The table is indexed by the enum value, so its order must follow TMsgDlgBtn, as must the one in
// ButtonResult.
UnicodeString ButtonCaption(TMsgDlgBtn b) {
  static const char16_t* const names[] = {u"Yes", u"No", u"OK", u"Cancel", u"Abort", u"Retry", u"Ignore"};
  return names[b];
}

TModalResult ButtonResult(TMsgDlgBtn b) {
  static const TModalResult results[] = {mrYes, mrNo, mrOk, mrCancel, mrAbort, mrRetry, mrIgnore};
  return results[b];
}

TModalResult MessageDlg(const UnicodeString& caption, const UnicodeString& message, TMsgDlgType dlgType,
                        const TMsgDlgButtons& buttons) {
  TMsgDlgButtons btns = buttons.empty() ? TMsgDlgButtons{mbOK} : buttons;
  TForm* dlg = CreateForm<TForm>();
  dlg->SetCaption(caption);
  const LongInt w = 420, bw = 96, bh = 30, gap = 8;
  dlg->SetBounds(0, 0, w, 150);
  TMessageDlgInfo info{caption, message, dlgType, {}};
  std::vector<TZDButton*> made;
  if (TZDControl* root = dlg->Root()) {
    auto* label = NewControl<TZDLabel>(root);
    label->WordWrap = true;
    label->SetCaption(message);
    label->SetBounds(16, 16, Single(w - 32), 70);
    // Starts the row so that its last button ends 16 short of the right edge; the final gap is
    // added back because nothing follows that button. Two buttons: 420 - 16 - 2 * 104 + 8 = 204,
    // so they span 204 to 300 and 308 to 404.
    LongInt x = w - 16 - LongInt(btns.size()) * (bw + gap) + gap;
    for (TMsgDlgBtn b : btns) {
      auto* btn = NewControl<TZDButton>(root);
      btn->SetCaption(ButtonCaption(b));
      btn->SetBounds(Single(x), 150 - 16 - bh, bw, bh);
      const TModalResult r = ButtonResult(b);
      btn->OnClick = [dlg, r](TZDControl*) { dlg->ModalResult = r; };
      made.push_back(btn);
      x += bw + gap;
    }
  }
  // Filled from btns and not from made, so captions and buttons share an index even when the form
  // has no root and made stays empty; the responder's answer then sets ModalResult directly.
  for (TMsgDlgBtn b : btns) info.Buttons.push_back(ButtonCaption(b));
  if (gResponder) {
    // The copy keeps this dialog's responder even if another is installed before the queued call
    // runs.
    TMessageDlgResponder responder = gResponder;
    Application().QueueAsyncCall([dlg, info, responder, made, btns] {
      const UnicodeString answer = responder(info);
      for (size_t i = 0; i < btns.size(); ++i)
        if (info.Buttons[i] == answer) {
          if (i < made.size())
            made[i]->PerformClick();
          else
            dlg->ModalResult = ButtonResult(btns[i]);
          return;
        }
      dlg->ModalResult = mrCancel;
    });
  }
  TModalResult r = mrCancel;
  // The form is freed on both ways out, so an exception from the modal loop does not leave it
  // behind.
  try {
    r = dlg->ShowModal();
  } catch (...) {
    dlg->Free();
    throw;
  }
  dlg->Free();
  return r;
}

TModalResult MessageDlg(const UnicodeString& message, TMsgDlgType dlgType, const TMsgDlgButtons& buttons) {
  return MessageDlg(DefaultCaption(dlgType), message, dlgType, buttons);
}

void ShowMessage(const UnicodeString& message) {
  MessageDlg(u"Zelto.Player", message, mtCustom, {mbOK});
}

void SetFatalMessageBoxHook(TFatalMessageBoxHook hook) {
  gFatalHook = std::move(hook);
}

bool ShowFatalMessageBox(const UnicodeString& title, const UnicodeString& message) {
  Log(u"Fatal: " + title + u": " + message);
  if (gFatalHook) return gFatalHook(title, message);
  return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, U8(title).c_str(), U8(message).c_str(), nullptr) == 0;
}

}  // namespace zp::lcl
