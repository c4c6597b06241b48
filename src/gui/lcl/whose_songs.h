// The whose-songs question: a small window that asks, without blocking the rest of the program,
// whether newly found karaoke songs belong to the signed-in DJ or to everyone who uses this computer,
// and hands the answer to a callback once. Several questions may be open at once.
#pragma once
#include <functional>

#include "gui/controls/buttons.h"
#include "gui/controls/panel_label.h"
#include "gui/lcl/form_app_base.h"

namespace zp::lcl {

enum TWhoseSongs : Byte { wsNotNow = 0, wsMine = 1, wsEveryone = 2 };
extern const char16_t* const WhoseSongsLogWords[3];
using TWhoseSongsAnswer = std::function<void(TWhoseSongs answer)>;

// The signed-in session as the question sees it; the program installs it at start-up (the session
// lives in a layer above this one). Without it nobody counts as signed in and signing in does nothing.
struct TWhoseSongsSession {
  std::function<bool()> SignedIn;
  std::function<UnicodeString()> Nickname;
  // Starts a sign-in and calls then on the GUI thread when it has ended (successfully or not).
  std::function<void(std::function<void()> then)> SignInThen;
};
void SetWhoseSongsSession(TWhoseSongsSession session);

// Keeps the start and the end of a path and puts an ellipsis between them so that the result has
// n characters (the text unchanged when it already fits).
UnicodeString ShortDisplayFileName(const UnicodeString& s, LongInt n);

class TfrmWhoseSongs : public TfrmVUR2Oduz {
  ZP_CLASS(TfrmWhoseSongs, TfrmVUR2Oduz)
 public:
  static TfrmWhoseSongs* CreateFor(const UnicodeString& title, const UnicodeString& place,
                                   const UnicodeString& cancelText, TWhoseSongsAnswer then);
  void AnswerClick(TZDControl* sender);
  void Answer(TWhoseSongs answer);
  void FitPlace();
  bool Answered() const { return FAnswered; }
  TZDLabel *lblTitle = nullptr, *lblPlace = nullptr, *lblText = nullptr, *lblMine = nullptr,
           *lblEveryone = nullptr;
  TZDButton *btnMine = nullptr, *btnEveryone = nullptr, *btnCancel = nullptr;
  TZDPanel *pnlStack = nullptr, *pnlCancel = nullptr;

 protected:
  void DoCreate() override;
  void DoShow() override;

 private:
  TWhoseSongsAnswer FThen;
  bool FAnswered = false;
  UnicodeString FPlace;
};

// Creates the question, shows it above the other windows and returns at once; the answer arrives later
// through then, on the GUI thread.
TfrmWhoseSongs* AskWhoseSongsThen(const UnicodeString& title, const UnicodeString& place,
                                  const UnicodeString& cancelText, TWhoseSongsAnswer then);

}  // namespace zp::lcl
