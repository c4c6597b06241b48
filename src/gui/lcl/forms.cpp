/*
 * Runs a form's life on top of the host window: creation, showing, activation, closing, release
 * and tear-down. Init builds the host control and joins the application's list, and BeginDetach
 * undoes that after the destruction step. Close and ShowModal work through ModalResult: Close only
 * sets it on a modal form, and the nested loop in ShowModal sees it, enables the other forms again
 * and hides this one. Calls put off to a later pass (Release, PostMessage) and the modal loop hold
 * a copy of the shared FAlive flag, because the form may be freed before they look at it again.
 */
#include "gui/lcl/forms.h"

#include <SDL2/SDL.h>

#include <cmath>

#include "foundation/base/utf.h"

namespace zp::lcl {

void TForm::Init() {
  inherited::Init();
  FHost = NewComponent<TZDHostControl>(this);
  FHost->SetParent(this);
  FHost->SetAlign(alClient);
  Application().AddForm(this);
  // DoCreate is virtual, so a descendant's creation step runs here, before whatever that
  // descendant's Init does after its inherited call. Controls made there, as in
  // TInputQueryForm::Init, do not exist yet when OnCreate fires.
  DoCreate();
}

void TForm::DestroyAfterFailedInit() {
  // Left in the application's list, the form would be freed a second time with the others; the error
  // goes on to the creator's caller and is shown there.
  FCreateFailed = true;
  Free();
}

void TForm::BeginDetach() {
  // The destruction step is skipped after a failed creation, since it could touch controls that
  // were never made. An error in it is reported and the tear-down goes on, so the form still
  // leaves the application's list.
  if (!HasState(csDestroying) && !FCreateFailed) {
    try {
      DoDestroy();
    } catch (const std::exception& e) {
      Application().HandleException(this, e);
    }
  }
  FAlive->store(false);
  Application().RemoveForm(this);
  inherited::BeginDetach();
}

TZDControl* TForm::Root() const {
  // Null while there is no host or the host has no surface, so callers check the result before
  // adding controls.
  return FHost && FHost->GetSurface() ? FHost->GetSurface()->Root : nullptr;
}

void TForm::DoCreate() {
  if (OnCreate) OnCreate(this);
}

void TForm::DoDestroy() {
  if (OnDestroy) OnDestroy(this);
}

void TForm::DoShow() {
  if (OnShow) OnShow(this);
}

void TForm::SetCaption(const UnicodeString& caption) {
  FCaptionText = caption;
  if (Window()) SDL_SetWindowTitle(static_cast<SDL_Window*>(Window()), U8(caption).c_str());
}

namespace {

// Lays every control's children out again, from the root down. Code that builds a form sets margins
// and paddings as fields after a control was aligned (which laid it out at once), so a control whose
// parent never changes size again would keep a place without them.
void LayOutTree(TZDControl* c) {
  c->LayoutChildren();
  // Walks a copy of the child list, because laying out a child may run code that changes the list;
  // a child freed meanwhile is skipped.
  for (TZDControl* k : std::vector<TZDControl*>(c->Children))
    if (IsLiveObject(k)) LayOutTree(k);
}

}  // namespace

void TForm::Show() {
  // Read before the inherited Show changes it. Showing a form that is already visible therefore
  // fires neither OnShow nor OnActivate again.
  const bool wasShown = Shown() && Visible();
  if (!wasShown)
    if (TZDControl* root = Root()) LayOutTree(root);
  inherited::Show();
  if (!Application().MainForm()) Application().SetMainForm(this);
  if (!wasShown) {
    DoShow();
    Activate();
  }
}

void TForm::Activate() {
  FActivatedOnce = true;
  if (OnActivate) OnActivate(this);
}

bool TForm::HandleEvent(const void* sdlEvent) {
  const SDL_Event& e = *static_cast<const SDL_Event*>(sdlEvent);
  if (e.type == SDL_WINDOWEVENT && e.window.windowID == WindowID()) {
    if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
      Close();
      return true;
    }
    if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED && Shown()) {
      const bool r = inherited::HandleEvent(sdlEvent);
      Activate();
      return r;
    }
  }
  // Input to a disabled form (another form is modal, or the form is busy) is dropped.
  if (!Enabled() && (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP || e.type == SDL_KEYDOWN ||
                     e.type == SDL_KEYUP || e.type == SDL_TEXTINPUT || e.type == SDL_MOUSEWHEEL)) {
    // SDL keeps the window id in a different member for each kind of event, so it is read by type.
    // Input meant for another window falls through to the inherited handler.
    LongWord id = 0;
    if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) id = e.button.windowID;
    if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) id = e.key.windowID;
    if (e.type == SDL_TEXTINPUT) id = e.text.windowID;
    if (e.type == SDL_MOUSEWHEEL) id = e.wheel.windowID;
    if (id == WindowID()) return true;
  }
  return inherited::HandleEvent(sdlEvent);
}

bool TForm::CloseQuery() {
  bool can = true;
  if (OnCloseQuery) OnCloseQuery(this, can);
  return can;
}

void TForm::Close() {
  if (!CloseQuery()) return;
  // The default action that OnClose may change: a modal or secondary form hides, the main form
  // frees. For the main form caHide and caFree end alike, in Hide and Terminate.
  TCloseAction action = FModal ? caHide : (Application().MainForm() == this ? caFree : caHide);
  if (OnClose) OnClose(this, action);
  if (action == caNone) return;
  if (FModal) {
    // A result already chosen is kept; closing by the window's button gives mrCancel. The hiding
    // is left to ShowModal once its loop ends.
    if (ModalResult == mrNone) ModalResult = mrCancel;
    if (action == caFree) Release();
    return;
  }
  if (Application().MainForm() == this) {
    Hide();
    Application().Terminate();
    return;
  }
  if (action == caFree) {
    Hide();
    Release();
  } else {
    Hide();
  }
  if (OnHide) OnHide(this);
}

void TForm::Release() {
  auto alive = FAlive;
  TForm* self = this;
  Application().QueueAsyncCall([alive, self] {
    // The flag is tested before self is used. If Release is called twice, the first queued call
    // frees the form and the second finds false and does nothing.
    if (alive->load()) self->Free();
  });
}

TModalResult TForm::ShowModal() {
  if (FModal) throw Exception(u"The form is already shown modally");
  // Only forms enabled at this moment are recorded and later enabled again. If dialog B has
  // disabled form A and then opens dialog C, C disables and restores B alone, and A stays disabled
  // until B ends.
  std::vector<TForm*> disabled;
  for (TForm* f : Application().Forms())
    if (f != this && f->Enabled()) {
      f->SetEnabled(false);
      disabled.push_back(f);
    }
  std::vector<std::shared_ptr<std::atomic<bool>>> alive;
  for (TForm* f : disabled) alive.push_back(f->FAlive);
  auto self = FAlive;
  FModal = true;
  ModalResult = mrNone;
  Show();
  ++Application().FModalLevel;
  // The local flag is tested first, since a handler run by HandleMessage may free this form; after
  // that no member may be read. An error in a handler is reported and the loop continues.
  while (self->load() && ModalResult == mrNone && !Application().Terminated() && Shown()) {
    try {
      Application().HandleMessage(10);
    } catch (const std::exception& e) {
      Application().HandleException(this, e);
    }
  }
  --Application().FModalLevel;
  for (size_t i = 0; i < disabled.size(); ++i)
    if (alive[i]->load()) disabled[i]->SetEnabled(true);
  if (!self->load()) return mrCancel;
  FModal = false;
  const TModalResult r = ModalResult == mrNone ? mrCancel : ModalResult;
  Hide();
  return r;
}

void TForm::WndProc(TLMessage& message) {
  // A message without a handler is ignored and its Result stays 0, which is what Perform then
  // returns.
  auto it = FHandlers.find(message.Msg);
  if (it != FHandlers.end()) it->second(message);
}

NativeInt TForm::Perform(LongWord msg, NativeInt wParam, NativeInt lParam) {
  TLMessage m{msg, wParam, lParam, 0};
  WndProc(m);
  return m.Result;
}

void TForm::PostMessage(LongWord msg, NativeInt wParam, NativeInt lParam) {
  auto alive = FAlive;
  TForm* self = this;
  Application().QueueAsyncCall([alive, self, msg, wParam, lParam] {
    if (alive->load()) self->Perform(msg, wParam, lParam);
  });
}

LongInt TForm::PixelsPerInch() const {
  // A scale of 1.5 gives 144 and 1.25 gives 120.
  return LongInt(std::nearbyint(96.0 * BackingScale()));
}

void TForm::SetRight(LongInt value) {
  if (value - Left() > 0) SetBounds(Left(), Top(), value - Left(), Height());
}

void TForm::SetBottom(LongInt value) {
  if (value - Top() > 0) SetBounds(Left(), Top(), Width(), value - Top());
}

void TForm::SetLeftTop(LongInt left, LongInt top) {
  SetBounds(left, top, Width(), Height());
  if (Window()) MoveTo(left, top);
}

}  // namespace zp::lcl
