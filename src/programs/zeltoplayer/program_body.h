// The body of ZeltoPlayer: the order of everything before the main window exists and after it has gone.
// Early set-up (the unit check, storage, the exception handler, the splash), the modes of the command
// line (smoke test, offline, soak, library), the questions (the session restore or the sign-in dialog,
// the start-up screen, onboarding), the main window and the multiplexer, the message loop, and the
// shutdown under the exit watchdog.
//
// Everything the body does to the rest of the program goes through TProgramServices, so that the order
// and the log lines can be checked with fakes; the program's composition root fills them with the real
// calls. A quit before the decks unwinds to Run as EQuitBeforeDecks; Run always returns the exit code
// (it never ends the process itself).
#pragma once
#include <functional>
#include <vector>

#include "foundation/base/exceptions.h"
#include "player/startup/onboard.h"
#include "player/startup/session.h"
#include "player/startup/startup_screen.h"

namespace zp {

ZP_EXCEPTION(EQuitBeforeDecks, Exception);

// What the multiplexer's creation gave.
struct TMultiplexerOutcome {
  bool Exists = false;     // the global is set
  bool HasServer = false;  // its TCP server exists
  LongInt Port = 0;
};

struct TProgramServices {
  // Early set-up.
  std::function<void()> PrepareStorage;  // may raise
  std::function<void()> InstallExceptionHandler;
  std::function<void()> RegisterSkipList;
  std::function<void()> CheckUnits;  // raises when a unit failed to start
  std::function<void()> SetPoolHighPerformance;
  std::function<void()> InitApplication;
  // The renderer: the command line's choice ("software" or "opengl"; empty: the saved setting's).
  std::function<void(const UnicodeString& commandLine)> ChooseRenderer;
  std::function<void()> SplashShow, SplashHide;
  std::function<void(const UnicodeString& text, Single fraction)> SplashStep;
  // The visualizer marketplace (no marketplace option in this program: IsCommandLine answers false).
  std::function<bool()> MktIsCommandLine, MktHasOwnLog;
  std::function<int()> MktRelaunchWithOwnLog, MktRunCommandLine;
  // Points the station's data object at the back end before the session restore, whose thread reads
  // it (may be empty).
  std::function<void()> MktPointStation;
  // The station and the session.
  std::function<void(bool)> StationSetOffline;
  std::function<bool()> StationOffline;
  std::function<bool()> StationShowOnHere;
  std::function<bool()> HasSavedSession;
  std::function<TSessionRestoreOutcome(Int64 limitMs)> RestoreSession;
  std::function<bool()> LoggedIn;
  std::function<Int64()> UserID;
  std::function<Int64()> BookID;
  // Shows the sign-in dialog modally; closedWithX tells whether its close box closed it.
  std::function<void(bool& closedWithX)> ShowSignIn;
  std::function<TStartupChoice()> RunStartup;
  std::function<TOnboardSteps()> OnboardingStepsNeeded;
  std::function<bool(TOnboardSteps steps, bool& closed)> RunOnboarding;
  // The online search's updater (a no-op until the search lands).
  std::function<void(Int64 bookID)> ReleaseSearch;
  // Building and showing.
  std::function<void()> CreateMainWindow;                  // raises on failure
  std::function<TMultiplexerOutcome()> CreateMultiplexer;  // may raise
  std::function<void()> SetDarkMode;
  std::function<void()> ShowMainWindow;
  std::function<void()> ShowLibraryTab;
  // Smoke set-up (file empty: no load phase) and clean-up; whether the smoke test failed.
  std::function<void(const UnicodeString& file)> StartSmoke;
  std::function<void()> StopSmoke;
  std::function<bool()> SmokeFailed;
  std::function<void()> RunLoop;
  // Shutdown.
  std::function<bool()> RelaunchRequested;
  std::function<void()> Relaunch;
  std::function<void()> StopSynchronizing;
  std::function<void()> FreeMainWindow;
  std::function<void()> FreeMultiplexer;
  std::function<void()> InitShutdown;
  // Arms the exit watchdog (the process ends with the exit code then set, after 6500 ms).
  std::function<void()> StartWatchdog;
  std::function<void(int code)> SetExitCode;
  std::function<Int64()> Ticks;
};

class TProgramBody {
 public:
  // args: the arguments after the program's name.
  TProgramBody(std::vector<UnicodeString> args, TProgramServices services);
  // Runs the body and returns the exit code.
  int Run();

  bool SmokeMode() const { return FSmokeMode; }
  TStartupChoice Startup() const { return FStartup; }

  // The switch that may stand anywhere: "-word" or "--word", case-sensitive.
  bool HasSwitch(const UnicodeString& word) const;
  // The value of "-word=value" or "--word=value" (empty without one).
  UnicodeString SwitchValue(const UnicodeString& word) const;

 private:
  int Body();
  void StartUp();
  void SignInStep();
  void StartupScreenStep();
  void OnboardingStep();
  void BuildAndShow();
  int Shutdown();
  int EndBeforeDecks(int code);
  [[noreturn]] void QuitBeforeDecks(const UnicodeString& windowName);
  UnicodeString Arg(size_t i) const { return i < FArgs.size() ? FArgs[i] : UnicodeString(); }
  void SetExitCode(int code);

  std::vector<UnicodeString> FArgs;
  TProgramServices S;
  int FExitCode = 0;
  bool FSmokeMode = false, FSoak = false, FResumeShow = false, FLibraryArg = false;
  TStartupChoice FStartup = scClosed;
};

}  // namespace zp
