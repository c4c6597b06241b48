#include "programs/zeltoplayer/program_body.h"

#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"

namespace zp {

namespace {

UnicodeString ClassOf(const std::exception& e) {
  if (const auto* x = dynamic_cast<const Exception*>(&e)) return x->ClassName();
  return u"std::exception";
}

UnicodeString ExceptionLine(const std::exception& e) {
  return ClassOf(e) + u": " + ExceptionMessage(e);
}

}  // namespace

TProgramBody::TProgramBody(std::vector<UnicodeString> args, TProgramServices services)
    : FArgs(std::move(args)), S(std::move(services)) {}

bool TProgramBody::HasSwitch(const UnicodeString& word) const {
  for (const UnicodeString& a : FArgs)
    if (a == u"-" + word || a == u"--" + word) return true;
  return false;
}

UnicodeString TProgramBody::SwitchValue(const UnicodeString& word) const {
  for (const UnicodeString& a : FArgs)
    for (const UnicodeString& prefix : {u"-" + word + u"=", u"--" + word + u"="})
      if (a.starts_with(prefix)) return a.substr(prefix.size());
  return {};
}

void TProgramBody::SetExitCode(int code) {
  FExitCode = code;
  if (S.SetExitCode) S.SetExitCode(code);
}

int TProgramBody::Run() {
  try {
    return Body();
  } catch (const EQuitBeforeDecks&) {
    return EndBeforeDecks(0);
  }
}

int TProgramBody::EndBeforeDecks(int code) {
  SetExitCode(code);
  S.InitShutdown();
  return FExitCode;
}

void TProgramBody::QuitBeforeDecks(const UnicodeString& windowName) {
  Log(u"LPR: " + windowName + u" closed with its X -- quitting before the decks");
  S.SplashHide();
  S.StartWatchdog();
  throw EQuitBeforeDecks(windowName);
}

int TProgramBody::Body() {
  FSmokeMode = Arg(0) == u"--smoke-test";
  if (S.MktIsCommandLine() && !S.MktHasOwnLog()) {
    const int code = S.MktRelaunchWithOwnLog();
    // The relaunched program has ended: what is left here is bounded like every other exit.
    S.StartWatchdog();
    return EndBeforeDecks(code);
  }
  try {
    S.PrepareStorage();
  } catch (const std::exception& e) {
    Log(u"[STORAGE] Migration deferred; existing data preserved: " + ExceptionMessage(e));
  }
  S.InstallExceptionHandler();
  S.RegisterSkipList();
  Log(u"LPR: exception handler installed; VCL-only properties registered to skip");
  try {
    S.CheckUnits();
  } catch (const std::exception& e) {
    Log(u"FATAL: init.CheckAllMetFatal raised: " + ExceptionMessage(e));
    S.StartWatchdog();
    return EndBeforeDecks(1);
  }
  S.SetPoolHighPerformance();
  Log(u"LPR: master thread pool in high-performance mode");
  Log(u"*** ZeltoPlayer scaffold startup ***");
  S.InitApplication();
  if (S.ChooseRenderer) S.ChooseRenderer(SwitchValue(u"renderer"));
  S.SplashShow();
  Log(u"LPR: the main form owns the task-bar button");
  if (Arg(0) == u"--offline") S.StationSetOffline(true);
  if (S.MktIsCommandLine()) {
    S.SplashHide();
    if (S.MktPointStation) S.MktPointStation();
    const TSessionRestoreOutcome outcome = S.RestoreSession(15000);
    Log(u"LPR: visualizer marketplace command line, session restore " + IntToStr(Int64(outcome)) +
        u" (0 = restored)");
    const int code = S.MktRunCommandLine();
    S.StartWatchdog();
    return EndBeforeDecks(code);
  }
  StartUp();
  try {
    BuildAndShow();
  } catch (const EQuitBeforeDecks&) {
    throw;
  } catch (const std::exception& e) {
    // The main window could not be made: no window, the units shut down under the watchdog, exit 1.
    Log(u"CREATEFORM EXCEPTION " + ExceptionLine(e));
    Log(u"  at (no code address for a C++ exception)");
    S.StartWatchdog();
    return EndBeforeDecks(1);
  }
  S.RunLoop();
  return Shutdown();
}

void TProgramBody::StartUp() {
  FSoak = HasSwitch(u"soak");
  FResumeShow = !FSmokeMode && !S.StationOffline() && !FSoak && S.StationShowOnHere() && S.HasSavedSession();
  FStartup = scClosed;
  FLibraryArg = !FSmokeMode && !FResumeShow && HasSwitch(u"library");
  if (FLibraryArg) {
    FStartup = scLibrary;
    Log(u"LPR: STARTUP: --library -- the Library tab, no questions");
  }
  if (FResumeShow) {
    FStartup = scShow;
    Log(u"LPR: STARTUP: this station has a show on or waiting -- resuming it, no questions");
  }
  if (!FSmokeMode && !S.StationOffline() && (FSoak || FResumeShow || FLibraryArg)) SignInStep();
  if (!FSmokeMode && !S.StationOffline() && !FSoak && !FResumeShow && !FLibraryArg) StartupScreenStep();
  if (!FSmokeMode && !FSoak) OnboardingStep();
  if (FSmokeMode || S.StationOffline()) {
    Log(u"LPR: offline: no online search");
  } else {
    S.ReleaseSearch(S.BookID());
    Log(u"LPR: online search updater released" +
        (S.BookID() > 0 ? u", book " + IntToStr(S.BookID()) : UnicodeString()));
  }
}

void TProgramBody::SignInStep() {
  bool quit = false;
  try {
    S.SplashStep(u"Signing in", 0.1f);
    Log(u"LPR: STARTUP-LOGIN: attempting session restore...");
    switch (S.RestoreSession(5000)) {
      case ssrRestored:
        Log(u"LPR: STARTUP-LOGIN: session restored, UserID=" + IntToStr(S.UserID()));
        break;
      case ssrNoSession: {
        Log(u"LPR: STARTUP-LOGIN: no saved session -- showing login dialog");
        bool closedWithX = false;
        S.SplashHide();
        S.ShowSignIn(closedWithX);
        S.SplashShow();
        if (closedWithX && !S.LoggedIn()) {
          quit = true;
          break;
        }
        if (S.LoggedIn())
          Log(u"LPR: STARTUP-LOGIN: logged in, UserID=" + IntToStr(S.UserID()));
        else
          Log(u"LPR: STARTUP-LOGIN: NOT logged in -- continuing unauthenticated (cloud push and per-user "
              u"rotation/catalogue run on defaults)");
        break;
      }
      case ssrUnreachable:
      case ssrPending:
        Log(u"LPR: STARTUP-LOGIN: server unreachable or slow -- starting without login, saved session kept");
        break;
    }
  } catch (const std::exception& e) {
    Log(u"LPR: STARTUP-LOGIN: EXCEPTION " + ExceptionLine(e) + u" -- continuing unauthenticated");
  }
  if (quit) QuitBeforeDecks(u"the sign-in window");
}

void TProgramBody::StartupScreenStep() {
  S.SplashHide();
  bool closed = false;
  try {
    FStartup = S.RunStartup();
    closed = FStartup == scClosed;
  } catch (const std::exception& e) {
    Log(u"LPR: STARTUP SCREEN: EXCEPTION " + ExceptionLine(e));
  }
  if (closed) QuitBeforeDecks(u"the start-up screen");
  S.SplashShow();
}

void TProgramBody::OnboardingStep() {
  bool quit = false;
  try {
    TOnboardSteps steps = S.OnboardingStepsNeeded();
    steps.Exclude(obPickShow);
    if (!steps.IsEmpty()) {
      S.SplashHide();
      bool closed = false;
      if (S.RunOnboarding(steps, closed)) {
        Log(u"LPR: ONBOARDING done");
      } else if (closed) {
        quit = true;
      } else {
        Log(u"LPR: ONBOARDING: \"just open ZeltoPlayer\"");
      }
      if (!quit) S.SplashShow();
    }
  } catch (const std::exception& e) {
    Log(u"LPR: ONBOARDING: EXCEPTION " + ExceptionLine(e));
  }
  if (quit) QuitBeforeDecks(u"\"Where are your files?\"");
}

void TProgramBody::BuildAndShow() {
  S.SplashStep(u"Building the decks", 0.55f);
  Log(u"LPR: pre Application.CreateForm(TfrmZUZIzidaVuvid)");
  S.CreateMainWindow();
  Log(u"LPR: post Application.CreateForm");
  S.SplashStep(u"Starting network services", 0.9f);
  Log(u"LPR: pre Application.CreateForm(TdmKVNXMultiServer)");
  try {
    const TMultiplexerOutcome m = S.CreateMultiplexer();
    if (!m.Exists)
      Log(u"LPR: KVNX MULTIPLEXER: instance is NIL after CreateForm");
    else if (!m.HasServer)
      Log(u"LPR: KVNX MULTIPLEXER: STREAMING FAILED: the module has no TCP server (its creation handler "
          u"never "
          u"ran; a missing form resource is the likely cause)");
    else
      Log(u"LPR: KVNX MULTIPLEXER: STARTED, listening on port " + IntToStr(Int64(m.Port)));
  } catch (const std::exception& e) {
    Log(u"LPR: KVNX MULTIPLEXER: EXCEPTION " + ExceptionLine(e) + u" -- continuing without the multiplexer");
  }
  S.SetDarkMode();
  Log(u"LPR: dark mode set on the main form");
  S.SplashStep(u"Opening", 0.97f);
  Log(u"LPR: showing main form");
  S.ShowMainWindow();
  S.SplashStep(u"Ready", 1.0f);
  S.SplashHide();
  if (FStartup == scLibrary) S.ShowLibraryTab();
  Log(u"LPR: post Show");
  if (FSmokeMode) S.StartSmoke(Arg(1));
}

int TProgramBody::Shutdown() {
  if (S.RelaunchRequested()) S.Relaunch();
  S.StopSmoke();
  if (S.SmokeFailed()) SetExitCode(1);
  S.StopSynchronizing();
  Log(u"LPR: worker-to-GUI synchronisation off: the message loop has ended");
  Log(u"LPR: post Application.Run");
  S.StartWatchdog();
  Int64 t = S.Ticks();
  S.FreeMainWindow();
  Log(u"LPR: main form freed in " + IntToStr(S.Ticks() - t) + u" ms");
  t = S.Ticks();
  S.FreeMultiplexer();
  Log(u"LPR: KVNX server freed in " + IntToStr(S.Ticks() - t) + u" ms");
  // The last line goes before the units shut down: the log is one of them and takes no lines after.
  Log(u"*** ZeltoPlayer shutdown ***");
  S.InitShutdown();
  if (S.SmokeFailed()) SetExitCode(1);
  return FExitCode;
}

}  // namespace zp
