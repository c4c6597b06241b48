/*
 * Shows a small modal window in which the user types a folder path, and returns that path once it
 * names an existing folder. DoCreate builds the controls and wires their events, OkClick checks
 * the text and closes the window only when it is valid, and PickFolderDialog creates the form,
 * fills it, runs it and reads the result. The controls must exist before PickFolderDialog can set
 * the title and the starting path.
 */
#include "player/startup/folder_picker.h"

#include <SDL2/SDL.h>

#include "foundation/base/sysutils.h"
#include "foundation/platform/paths.h"

namespace zp {

// The inherited part runs first, because the window and root control used below are expected from
// it.
void TfrmPickFolder::DoCreate() {
  inherited::DoCreate();
  SetCaption(u"ZeltoPlayer");
  SetBounds(Left(), Top(), 560, 220);
  // The layout is made for one fixed size, so resizing is switched off when there is an SDL
  // window.
  if (Window()) SDL_SetWindowResizable(static_cast<SDL_Window*>(Window()), SDL_FALSE);
  TZDControl* root = Root();
  if (!root) return;
  auto* body = NewControl<TZDPanel>(root);
  body->BorderVisible = false;
  body->SetAlign(zalClient);
  body->MarginLeft = body->MarginRight = body->MarginTop = 24;
  lblTitle = NewControl<TZDLabel>(body);
  lblTitle->SetAlign(zalTop);
  lblTitle->SetHeight(30);
  lblTitle->FontSize = 17;
  lblTitle->FontStyle.Include(zfsBold);
  edPath = NewControl<TZDEdit>(body);
  edPath->SetAlign(zalTop);
  edPath->SetHeight(30);
  edPath->MarginTop = 8;
  edPath->Placeholder = u"/path/to/the/folder";
  lblError = NewControl<TZDLabel>(body);
  lblError->SetAlign(zalTop);
  lblError->SetHeight(22);
  lblError->MarginTop = 6;
  lblError->TextColor = ZDRGB(255, 112, 96);
  // Hidden until OkClick has something to report.
  lblError->SetVisible(false);
  auto* buttons = NewControl<TZDPanel>(body);
  buttons->BorderVisible = false;
  buttons->SetAlign(zalBottom);
  buttons->SetHeight(56);
  btnCancel = NewControl<TZDButton>(buttons);
  btnCancel->SetAlign(zalRight);
  btnCancel->SetWidth(120);
  btnCancel->MarginTop = btnCancel->MarginBottom = 8;
  btnCancel->SetCaption(u"Cancel");
  btnOK = NewControl<TZDButton>(buttons);
  btnOK->SetAlign(zalRight);
  btnOK->SetWidth(120);
  btnOK->MarginTop = btnOK->MarginBottom = 8;
  btnOK->MarginRight = 12;
  btnOK->SetCaption(u"OK");
  // The handlers capture the form itself, so they must not be called after it is freed.
  btnOK->OnClick = [this](TZDControl*) { OkClick(); };
  btnCancel->OnClick = [this](TZDControl*) { ModalResult = lcl::mrCancel; };
  // Enter takes the same route as the OK button, so the folder check cannot be skipped.
  edPath->OnEnterKey = [this](TZDControl*) { OkClick(); };
  // The message concerns the text last checked, so it goes away as soon as the text changes.
  edPath->OnChange = [this](TZDControl*) { lblError->SetVisible(false); };
}

// On a bad path ModalResult stays unset, which keeps the window open for another try.
void TfrmPickFolder::OkClick() {
  const UnicodeString path = Trim(edPath->GetText());
  if (path.empty() || !DirectoryExists(path)) {
    lblError->SetCaption(u"That folder does not exist.");
    lblError->SetVisible(true);
    return;
  }
  ModalResult = lcl::mrOk;
}

// Returns false on Cancel and leaves chosen untouched. The start text is only a suggestion and is
// not checked until OK.
bool PickFolderDialog(const UnicodeString& title, const UnicodeString& start, UnicodeString& chosen) {
  TOwned<TfrmPickFolder> f(lcl::CreateForm<TfrmPickFolder>());
  f->lblTitle->SetCaption(title);
  f->edPath->SetText(start);
  f->edPath->SetFocus();
  // Centres the form in the work area around its current position: 1920 wide with a 560 wide form
  // gives an offset of 680. If the area is smaller than the form, the offset is 0, so the top left
  // corner stays visible.
  const TRect wa = f->WorkAreaAt({f->Left(), f->Top()});
  f->SetLeftTop(wa.Left + std::max<LongInt>(0, (wa.Width() - f->Width()) / 2),
                wa.Top + std::max<LongInt>(0, (wa.Height() - f->Height()) / 2));
  if (f->ShowModal() != lcl::mrOk) return false;
  // OkClick trimmed only its own copy, so the edit's text is trimmed again here to return the path
  // that was checked.
  chosen = Trim(f->edPath->GetText());
  return true;
}

}  // namespace zp
