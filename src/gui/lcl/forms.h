// The form: one host window (TZDHostForm) with one toolkit host filling it. Show, modal show as a
// nested loop that disables the other forms, close with its queries, release, activation, posted and
// numbered messages, pixels per inch, enabled state and cursor.
#pragma once
#include <map>
#include <memory>

#include "gui/host/host_control.h"
#include "gui/lcl/application.h"

namespace zp::lcl {

enum TModalResult : LongInt { mrNone = 0, mrOk, mrCancel, mrAbort, mrRetry, mrIgnore, mrYes, mrNo };
enum TCloseAction : Byte { caNone, caHide, caFree, caMinimize };

using TCloseEvent = std::function<void(TObject* sender, TCloseAction& action)>;
using TCloseQueryEvent = std::function<void(TObject* sender, bool& canClose)>;

// A numbered message sent or posted to a form.
struct TLMessage {
  LongWord Msg = 0;
  NativeInt WParam = 0;
  NativeInt LParam = 0;
  NativeInt Result = 0;
};
using TMessageHandler = std::function<void(TLMessage& message)>;

// The first number free for the program's own messages.
constexpr LongWord LM_USER = 1024;

class TForm : public TZDHostForm {
  ZP_CLASS(TForm, TZDHostForm)
 public:
  void Init() override;
  void BeginDetach() override;
  // A form whose creation raised is torn down as a freed form is (it leaves the application's forms,
  // its host control and window go), without its destruction step.
  void DestroyAfterFailedInit() override;
  bool HandleEvent(const void* sdlEvent) override;

  // The toolkit host that fills the form; controls go under Host()->GetSurface()->Root.
  TZDHostControl* Host() const { return FHost; }
  TZDControl* Root() const;

  void Show();
  // Shows the form modally: the other forms are disabled and a nested loop runs (timers, queued
  // calls and other windows' painting go on) until ModalResult is set or the form closes.
  TModalResult ShowModal();
  bool Modal() const { return FModal; }
  TModalResult ModalResult = mrNone;
  // Asks CloseQuery and OnClose; hides, frees (Release) or ends the program (main form) as they say.
  void Close();
  // Frees the form in a later pass of the loop, after the messages already queued.
  void Release();
  // Becomes the active form: OnActivate (Activate) runs.
  virtual void Activate();
  virtual bool CloseQuery();

  // Numbered messages: Perform runs the handler now; PostMessage (any thread) runs it in a later pass
  // of the loop and does nothing once the form is gone.
  NativeInt Perform(LongWord msg, NativeInt wParam, NativeInt lParam);
  void PostMessage(LongWord msg, NativeInt wParam, NativeInt lParam);
  void SetMessageHandler(LongWord msg, TMessageHandler handler) { FHandlers[msg] = std::move(handler); }
  virtual void WndProc(TLMessage& message);

  LongInt PixelsPerInch() const;
  void SetCaption(const UnicodeString& caption);
  const UnicodeString& Caption() const { return FCaptionText; }
  // Right and bottom edge (inclusive) and the form's position on the screen.
  LongInt GetRight() const { return Left() + Width() - 1; }
  LongInt GetBottom() const { return Top() + Height() - 1; }
  void SetRight(LongInt value);
  void SetBottom(LongInt value);
  void SetLeftTop(LongInt left, LongInt top);

  TNotifyEvent OnCreate, OnDestroy, OnShow, OnHide, OnActivate;
  TCloseEvent OnClose;
  TCloseQueryEvent OnCloseQuery;

 protected:
  // The creation step (fires OnCreate); descendants run theirs and then the inherited one.
  virtual void DoCreate();
  // The destruction step (fires OnDestroy), before the controls go.
  virtual void DoDestroy();
  virtual void DoShow();
  // A shared flag that turns false when the form is destroyed (posted calls check it).
  std::shared_ptr<std::atomic<bool>> AliveFlag() const { return FAlive; }

 private:
  TZDHostControl* FHost = nullptr;
  UnicodeString FCaptionText;
  bool FModal = false;
  bool FActivatedOnce = false;
  std::map<LongWord, TMessageHandler> FHandlers;
  std::shared_ptr<std::atomic<bool>> FAlive = std::make_shared<std::atomic<bool>>(true);
  bool FCreateFailed = false;
};

// Creates a form of class T with no owner; the caller (or Release) frees it.
template <class T>
T* CreateForm() {
  return New<T>();
}

}  // namespace zp::lcl
