// The program body with fake services: which questions each mode asks, the log lines in their order,
// the quits before the decks, the failures of the unit check and of the main window, the shutdown's
// order and the exit codes. The fakes record every call by name.
#include <gtest/gtest.h>

#include <algorithm>

#include "foundation/base/utf.h"
#include "programs/zeltoplayer/program_body.h"
#include "support/test_env.h"

namespace zp::test {
namespace {

// A test sets the fields first, then hands Services() to a TProgramBody. Steps that do something
// append their name to Calls, in the order they run; plain queries such as LoggedIn,
// StationOffline or SmokeFailed answer from the fields and leave no entry. The services capture
// this object's address, so it has to stay in place until the body is done with them.
struct TFakeProgram {
  std::vector<std::string> Calls;
  bool Offline = false, ShowOnHere = false, SavedSession = false, LoggedIn = false;
  TSessionRestoreOutcome Restore = ssrRestored;
  bool SignInClosedWithX = false, SignInSignsIn = false;
  TStartupChoice Startup = scPlaying;
  bool StartupRaises = false;
  // By default one onboarding step is due and gets answered, so a start that may ask about folders
  // records RunOnboarding without further set-up.
  TOnboardSteps Steps{obKaraokeFolder};
  bool OnboardDone = true, OnboardClosed = false;
  bool UnitsFail = false, MainWindowFails = false, SmokeFails = false;
  TMultiplexerOutcome Multiplexer{true, true, 4321};
  bool MultiplexerRaises = false;
  int ExitCode = 0;
  std::string SmokeFile;
  bool MktCommandLine = false, MktOwnLog = true;

  bool Called(const std::string& name) const {
    return std::find(Calls.begin(), Calls.end(), name) != Calls.end();
  }
  // The position of a call (the calls' count when it never came).
  size_t At(const std::string& name) const {
    // Gives the first position only. A name that never came gets the count, which is past every
    // real position: with three calls recorded it gives 3, so EXPECT_LT fails when the missing
    // call is on the left, while a recorded call at 2 still compares as less than a missing one on
    // the right. Where that matters, Called is asserted as well.
    return size_t(std::find(Calls.begin(), Calls.end(), name) - Calls.begin());
  }

  TProgramServices Services() {
    TProgramServices s;
    // Builds a service that does nothing but record its name. The inner lambda keeps the bare
    // pointer, which is enough because string literals are passed.
    const auto note = [this](const char* name) { return [this, name] { Calls.push_back(name); }; };
    s.PrepareStorage = note("PrepareStorage");
    s.InstallExceptionHandler = note("InstallExceptionHandler");
    s.RegisterSkipList = note("RegisterSkipList");
    s.CheckUnits = [this] {
      // The call is recorded before the throw, here and in the other fakes that can raise, so a
      // test can tell a step that failed from one never reached.
      Calls.push_back("CheckUnits");
      if (UnitsFail) throw ECritical(u"unit Splash did not start");
    };
    s.SetPoolHighPerformance = note("SetPoolHighPerformance");
    s.InitApplication = note("InitApplication");
    s.SplashShow = note("SplashShow");
    s.SplashHide = note("SplashHide");
    s.SplashStep = [this](const UnicodeString&, Single) { Calls.push_back("SplashStep"); };
    s.MktIsCommandLine = [this] { return MktCommandLine; };
    s.MktHasOwnLog = [this] { return MktOwnLog; };
    s.MktRelaunchWithOwnLog = [this] {
      Calls.push_back("MktRelaunchWithOwnLog");
      // The relaunch answers 5 and the command line below answers 4, so the run's exit code tells
      // which of the two paths was taken.
      return 5;
    };
    s.MktRunCommandLine = [this] {
      Calls.push_back("MktRunCommandLine");
      return 4;
    };
    s.MktPointStation = note("MktPointStation");
    s.StationSetOffline = [this](bool v) {
      Calls.push_back("StationSetOffline");
      // Stored so that StationOffline answers what the body itself set. The offline rows leave the
      // field false and depend on the --offline argument reaching this call.
      Offline = v;
    };
    s.StationOffline = [this] { return Offline; };
    s.StationShowOnHere = [this] { return ShowOnHere; };
    s.HasSavedSession = [this] { return SavedSession; };
    s.RestoreSession = [this](Int64 limit) {
      // The time limit becomes part of the recorded name, so looking for "RestoreSession 5000"
      // checks the limit along with the call; a restore with 15000 does not match it.
      Calls.push_back("RestoreSession " + std::to_string(limit));
      // Only a restored session signs the user in. After the other outcomes LoggedIn keeps its
      // value and UserID stays -1 until the sign-in window changes it.
      if (Restore == ssrRestored) LoggedIn = true;
      return Restore;
    };
    s.LoggedIn = [this] { return LoggedIn; };
    s.UserID = [this] { return LoggedIn ? Int64(77) : Int64(-1); };
    s.BookID = [] { return Int64(0); };
    s.ShowSignIn = [this](bool& x) {
      Calls.push_back("ShowSignIn");
      // The two results are independent: the window can report its X and a completed sign-in
      // together, which one of the cases below uses.
      x = SignInClosedWithX;
      LoggedIn = SignInSignsIn;
    };
    s.RunStartup = [this] {
      Calls.push_back("RunStartup");
      if (StartupRaises) throw ECritical(u"no screen");
      return Startup;
    };
    s.OnboardingStepsNeeded = [this] { return Steps; };
    s.RunOnboarding = [this](TOnboardSteps steps, bool& closed) {
      Calls.push_back("RunOnboarding");
      // Checked inside the fake, so every test that reaches onboarding also proves that the show
      // step was taken out of the steps before the call.
      EXPECT_FALSE(steps.Contains(obPickShow));
      closed = OnboardClosed;
      return OnboardDone;
    };
    s.ReleaseSearch = [this](Int64) { Calls.push_back("ReleaseSearch"); };
    s.CreateMainWindow = [this] {
      Calls.push_back("CreateMainWindow");
      if (MainWindowFails) throw EOutOfMemory(u"no window");
    };
    s.CreateMultiplexer = [this] {
      Calls.push_back("CreateMultiplexer");
      if (MultiplexerRaises) throw ENetworkError(u"port taken");
      return Multiplexer;
    };
    s.SetDarkMode = note("SetDarkMode");
    s.ShowMainWindow = note("ShowMainWindow");
    s.ShowLibraryTab = note("ShowLibraryTab");
    s.StartSmoke = [this](const UnicodeString& f) {
      Calls.push_back("StartSmoke");
      // Kept as UTF-8 so that the test can compare it with a plain string literal.
      SmokeFile = StringToUTF8(f);
    };
    s.StopSmoke = note("StopSmoke");
    s.SmokeFailed = [this] { return SmokeFails; };
    s.RunLoop = note("RunLoop");
    // No test here asks for a relaunch, so the body takes its ordinary way out after the loop.
    s.RelaunchRequested = [] { return false; };
    s.Relaunch = note("Relaunch");
    s.StopSynchronizing = note("StopSynchronizing");
    s.FreeMainWindow = note("FreeMainWindow");
    s.FreeMultiplexer = note("FreeMultiplexer");
    s.InitShutdown = note("InitShutdown");
    s.StartWatchdog = note("StartWatchdog");
    // Not entered in Calls. The code is kept apart from Run's return value, because the failure
    // tests compare both.
    s.SetExitCode = [this](int c) { ExitCode = c; };
    // The clock stands still, so every measured duration is 0 and the "freed in 0 ms" lines can be
    // compared word for word.
    s.Ticks = [] { return Int64(1000); };
    return s;
  }

  // The log is not read here; the parameter makes the caller have a capture in place before the
  // body starts logging.
  int Run(std::vector<UnicodeString> args, TLogCapture& log) {
    (void)log;
    // The body is gone when Run returns. A test that asks it for Startup() or SmokeMode()
    // afterwards has to build its own.
    TProgramBody body(std::move(args), Services());
    return body.Run();
  }
};

// Keeps the program body's own lines by their prefixes and drops the rest, so that other log
// output cannot upset a comparison of the whole list.
std::vector<UnicodeString> LprLines(TLogCapture& log) {
  std::vector<UnicodeString> out;
  for (const UnicodeString& l : log.Lines())
    if (l.starts_with(u"LPR: ") || l.starts_with(u"***") || l.starts_with(u"FATAL") ||
        l.starts_with(u"CREATEFORM"))
      out.push_back(l);
  return out;
}

bool Has(TLogCapture& log, UnicodeStringView text) {
  return log.Contains(text);
}

TEST(ProgramBody, EachModeAsksItsQuestionsOnly) {
  // ShowOnHere and SavedSession are fed to the fake. The remaining flags and Startup are what the
  // run is expected to do, not answers given to it.
  struct TCase {
    const char* Name;
    std::vector<UnicodeString> Args;
    bool ShowOnHere, SavedSession;
    bool Restores, StartupScreen, Onboards, Searches;
    // Where the start-up screen runs, this is the fake's own answer, scPlaying. Elsewhere the body
    // chose it, and scClosed then only means that no screen was shown: those runs still reach the
    // main loop.
    TStartupChoice Startup;
  };
  const std::vector<TCase> cases = {
      {"plain start", {}, false, false, false, true, true, true, scPlaying},
      {"smoke", {u"--smoke-test", u"tone.mp3"}, true, true, false, false, false, false, scClosed},
      {"offline", {u"--offline"}, false, true, false, false, true, false, scClosed},
      // Only the first argument switches offline mode on.
      {"offline second", {u"--soak", u"--offline"}, false, true, true, false, false, true, scClosed},
      {"soak", {u"-soak"}, false, true, true, false, false, true, scClosed},
      {"library", {u"--library"}, false, true, true, false, true, true, scLibrary},
      // A show on or waiting here with a saved sign-in wins over --library.
      {"library and a show", {u"--library"}, true, true, true, false, true, true, scShow},
      {"show without a saved sign-in", {}, true, false, false, true, true, true, scPlaying},
  };
  for (const TCase& c : cases) {
    TFakeProgram f;
    f.ShowOnHere = c.ShowOnHere;
    f.SavedSession = c.SavedSession;
    TLogCapture log;
    TProgramBody body(c.Args, f.Services());
    EXPECT_EQ(body.Run(), 0) << c.Name;
    EXPECT_EQ(f.Called("RestoreSession 5000"), c.Restores) << c.Name;
    EXPECT_EQ(f.Called("RunStartup"), c.StartupScreen) << c.Name;
    EXPECT_EQ(f.Called("RunOnboarding"), c.Onboards) << c.Name;
    EXPECT_EQ(f.Called("ReleaseSearch"), c.Searches) << c.Name;
    // The message has to appear exactly in the rows without a search, so the smoke test is
    // expected to log it too, although it was not started with --offline.
    EXPECT_EQ(Has(log, u"LPR: offline: no online search"), !c.Searches) << c.Name;
    EXPECT_EQ(body.Startup(), c.Startup) << c.Name;
    // Goes by the choice that won, not by the argument: the row with --library and a show ends as
    // scShow and must not open the tab.
    EXPECT_EQ(f.Called("ShowLibraryTab"), c.Startup == scLibrary) << c.Name;
    EXPECT_EQ(f.Called("StartSmoke"), body.SmokeMode()) << c.Name;
    EXPECT_TRUE(f.Called("RunLoop")) << c.Name;
  }
}

TEST(ProgramBody, TheStartLogsItsStepsInOrder) {
  TFakeProgram f;
  // A saved session together with --library skips the start-up screen but still restores the
  // session, so one run passes through the restore, onboarding, search, window and multiplexer
  // lines.
  f.SavedSession = true;
  TLogCapture log;
  EXPECT_EQ(f.Run({u"--library"}, log), 0);
  const std::vector<UnicodeString> expected = {
      u"LPR: exception handler installed; VCL-only properties registered to skip",
      u"LPR: master thread pool in high-performance mode",
      u"*** ZeltoPlayer scaffold startup ***",
      u"LPR: the main form owns the task-bar button",
      u"LPR: STARTUP: --library -- the Library tab, no questions",
      u"LPR: STARTUP-LOGIN: attempting session restore...",
      u"LPR: STARTUP-LOGIN: session restored, UserID=77",
      u"LPR: ONBOARDING done",
      u"LPR: online search updater released",
      u"LPR: pre Application.CreateForm(TfrmZUZIzidaVuvid)",
      u"LPR: post Application.CreateForm",
      u"LPR: pre Application.CreateForm(TdmKVNXMultiServer)",
      u"LPR: KVNX MULTIPLEXER: STARTED, listening on port 4321",
      u"LPR: dark mode set on the main form",
      u"LPR: showing main form",
      u"LPR: post Show",
      u"LPR: worker-to-GUI synchronisation off: the message loop has ended",
      u"LPR: post Application.Run",
      u"LPR: main form freed in 0 ms",
      u"LPR: KVNX server freed in 0 ms",
      u"*** ZeltoPlayer shutdown ***"};
  // The whole list is compared, so an added, missing or moved line with one of the LprLines
  // prefixes fails here. The 77, 4321 and 0 ms in it come from the fake.
  EXPECT_EQ(LprLines(log), expected);
  // The shutdown's steps: synchronisation off, the watchdog, the window, the multiplexer, the units.
  EXPECT_LT(f.At("RunLoop"), f.At("StopSmoke"));
  // Each step is compared with the next one, which together fixes the order from the end of the
  // loop to the unit shutdown.
  EXPECT_LT(f.At("StopSmoke"), f.At("StopSynchronizing"));
  EXPECT_LT(f.At("StopSynchronizing"), f.At("StartWatchdog"));
  EXPECT_LT(f.At("StartWatchdog"), f.At("FreeMainWindow"));
  EXPECT_LT(f.At("FreeMainWindow"), f.At("FreeMultiplexer"));
  EXPECT_LT(f.At("FreeMultiplexer"), f.At("InitShutdown"));
  // The sign-in runs after the splash was shown and before the main window.
  EXPECT_LT(f.At("SplashShow"), f.At("RestoreSession 5000"));
  EXPECT_LT(f.At("RestoreSession 5000"), f.At("CreateMainWindow"));
}

TEST(ProgramBody, ClosingAQuestionWithItsXQuitsBeforeTheDecksWithCodeZero) {
  struct TCase {
    const char* Name;
    std::vector<UnicodeString> Args;
    // Changes only what its question needs; everything else keeps the fake's defaults, under which
    // a run would go on to the main loop.
    std::function<void(TFakeProgram&)> Set;
    UnicodeString Line;
  };
  const std::vector<TCase> cases = {
      {"sign-in",
       {u"--soak"},
       [](TFakeProgram& f) {
         f.SavedSession = true;
         // Without a restored session the body falls back to the sign-in window, which is where
         // the X is pressed.
         f.Restore = ssrNoSession;
         f.SignInClosedWithX = true;
       },
       u"LPR: the sign-in window closed with its X -- quitting before the decks"},
      {"start-up screen",
       {},
       [](TFakeProgram& f) { f.Startup = scClosed; },
       u"LPR: the start-up screen closed with its X -- quitting before the decks"},
      {"onboarding",
       {u"--offline"},
       [](TFakeProgram& f) {
         // Both flags are needed. OnboardDone false alone is the "just open" answer, which goes on
         // to the main window; OnboardClosed turns it into a quit.
         f.OnboardDone = false;
         f.OnboardClosed = true;
       },
       u"LPR: \"Where are your files?\" closed with its X -- quitting before the decks"},
  };
  for (const TCase& c : cases) {
    TFakeProgram f;
    c.Set(f);
    TLogCapture log;
    EXPECT_EQ(f.Run(c.Args, log), 0) << c.Name;
    EXPECT_TRUE(Has(log, c.Line)) << c.Name;
    // The quit comes before the window is built, yet the shutdown checked below still has to run.
    EXPECT_FALSE(f.Called("CreateMainWindow")) << c.Name;
    EXPECT_FALSE(f.Called("RunLoop")) << c.Name;
    // The watchdog is armed before the units shut down.
    ASSERT_TRUE(f.Called("StartWatchdog")) << c.Name;
    EXPECT_LT(f.At("StartWatchdog"), f.At("InitShutdown")) << c.Name;
    EXPECT_LT(f.At("SplashHide"), f.At("StartWatchdog")) << c.Name;
  }
}

TEST(ProgramBody, AnsweredQuestionsGoOnToTheMainWindow) {
  struct TCase {
    const char* Name;
    std::vector<UnicodeString> Args;
    std::function<void(TFakeProgram&)> Set;
    UnicodeString Line;
  };
  const std::vector<TCase> cases = {
      {"sign-in cancelled",
       {u"--soak"},
       [](TFakeProgram& f) {
         // The window is closed neither by its X nor with a sign-in, so the run goes on with
         // nobody signed in.
         f.SavedSession = true;
         f.Restore = ssrNoSession;
       },
       u"LPR: STARTUP-LOGIN: NOT logged in -- continuing unauthenticated"},
      {"signed in",
       {u"--soak"},
       [](TFakeProgram& f) {
         f.Restore = ssrNoSession;
         f.SignInClosedWithX = true;  // the close box after a sign-in does not quit
         f.SignInSignsIn = true;
       },
       u"LPR: STARTUP-LOGIN: logged in, UserID=77"},
      {"server slow",
       {u"--soak"},
       [](TFakeProgram& f) { f.Restore = ssrPending; },
       u"LPR: STARTUP-LOGIN: server unreachable or slow -- starting without login, saved session kept"},
      {"start-up screen raises",
       {},
       [](TFakeProgram& f) { f.StartupRaises = true; },
       u"LPR: STARTUP SCREEN: EXCEPTION ECritical: no screen"},
      {"just open",
       {},
       [](TFakeProgram& f) { f.OnboardDone = false; },
       u"LPR: ONBOARDING: \"just open ZeltoPlayer\""},
      {"only the show step due", {}, [](TFakeProgram& f) { f.Steps = {obPickShow}; }, u"LPR: post Show"},
      {"multiplexer raises",
       {},
       [](TFakeProgram& f) { f.MultiplexerRaises = true; },
       u"LPR: KVNX MULTIPLEXER: EXCEPTION ENetworkError: port taken -- continuing without the multiplexer"},
      {"multiplexer missing",
       {},
       [](TFakeProgram& f) { f.Multiplexer = {}; },
       u"LPR: KVNX MULTIPLEXER: instance is NIL after CreateForm"},
      {"multiplexer without its server",
       {},
       [](TFakeProgram& f) {
         // The instance exists but its server does not, which gets another message than the empty
         // outcome above, where there is no instance at all. Neither stops the program.
         f.Multiplexer = {true, false, 0};
       },
       u"LPR: KVNX MULTIPLEXER: STREAMING FAILED"},
  };
  for (const TCase& c : cases) {
    TFakeProgram f;
    c.Set(f);
    TLogCapture log;
    EXPECT_EQ(f.Run(c.Args, log), 0) << c.Name;
    EXPECT_TRUE(Has(log, c.Line)) << c.Name;
    // Finding the expected line is not enough: every row must also get as far as showing the main
    // window.
    EXPECT_TRUE(f.Called("ShowMainWindow")) << c.Name;
    EXPECT_TRUE(Has(log, u"LPR: post Show")) << c.Name;
  }
  // The row in the table proves only that the program goes on. This run also checks that
  // onboarding is not opened when the show step is the only one due, since nothing is left to ask
  // once it is taken out.
  TFakeProgram pickShowOnly;
  pickShowOnly.Steps = {obPickShow};
  TLogCapture log;
  pickShowOnly.Run({}, log);
  EXPECT_FALSE(pickShowOnly.Called("RunOnboarding"));
}

TEST(ProgramBody, FailuresEndWithCodeOneUnderTheWatchdog) {
  struct TCase {
    const char* Name;
    std::function<void(TFakeProgram&)> Set;
    UnicodeString Line;
    // A failed unit check ends the run before the window is tried. A failing window was tried, and
    // the fake has recorded the call before it throws.
    bool MainWindowTried;
  };
  const std::vector<TCase> cases = {
      {"unit check", [](TFakeProgram& f) { f.UnitsFail = true; },
       u"FATAL: init.CheckAllMetFatal raised: unit Splash did not start", false},
      {"main window", [](TFakeProgram& f) { f.MainWindowFails = true; },
       u"CREATEFORM EXCEPTION EOutOfMemory: no window", true},
  };
  for (const TCase& c : cases) {
    TFakeProgram f;
    c.Set(f);
    TLogCapture log;
    EXPECT_EQ(f.Run({}, log), 1) << c.Name;
    EXPECT_EQ(f.ExitCode, 1) << c.Name;
    EXPECT_TRUE(Has(log, c.Line)) << c.Name;
    EXPECT_EQ(f.Called("CreateMainWindow"), c.MainWindowTried) << c.Name;
    EXPECT_FALSE(f.Called("RunLoop")) << c.Name;
    ASSERT_TRUE(f.Called("StartWatchdog")) << c.Name;
    EXPECT_LT(f.At("StartWatchdog"), f.At("InitShutdown")) << c.Name;
  }
  // A failed smoke test sets code 1 for the shutdown and the watchdog.
  TFakeProgram smoke;
  // A failed smoke test is no early exit: the file is started, the loop runs, and only the
  // resulting code differs from a good run.
  smoke.SmokeFails = true;
  TLogCapture log;
  EXPECT_EQ(smoke.Run({u"--smoke-test", u"a.mp3"}, log), 1);
  EXPECT_EQ(smoke.ExitCode, 1);
  EXPECT_EQ(smoke.SmokeFile, "a.mp3");
  EXPECT_LT(smoke.At("StartSmoke"), smoke.At("RunLoop"));
}

TEST(ProgramBody, TheMarketplacePathsEndWithTheirCodeUnderTheWatchdog) {
  // Without its own log the program runs again with one and ends with that run's code.
  TFakeProgram relaunch;
  relaunch.MktCommandLine = true;
  relaunch.MktOwnLog = false;
  TLogCapture log;
  EXPECT_EQ(relaunch.Run({}, log), 5);
  // The first process hands over before it touches storage; it only passes on the code of the run
  // it started and then shuts down.
  EXPECT_FALSE(relaunch.Called("PrepareStorage"));
  ASSERT_TRUE(relaunch.Called("StartWatchdog"));
  EXPECT_LT(relaunch.At("MktRelaunchWithOwnLog"), relaunch.At("StartWatchdog"));
  EXPECT_LT(relaunch.At("StartWatchdog"), relaunch.At("InitShutdown"));
  // With it: the session restore with its longer limit, the command's code, no window.
  TFakeProgram run;
  // MktOwnLog is true by default, so this run stays in the process and ends with the command's
  // code, 4.
  run.MktCommandLine = true;
  TLogCapture log2;
  EXPECT_EQ(run.Run({}, log2), 4);
  EXPECT_TRUE(run.Called("RestoreSession 15000"));
  // The station is pointed at the back end before the restore's thread reads it.
  EXPECT_LT(run.At("MktPointStation"), run.At("RestoreSession 15000"));
  // The fake restores the session by default, hence the 0 in the line.
  EXPECT_TRUE(Has(log2, u"LPR: visualizer marketplace command line, session restore 0 (0 = restored)"));
  EXPECT_FALSE(run.Called("CreateMainWindow"));
  ASSERT_TRUE(run.Called("StartWatchdog"));
  EXPECT_LT(run.At("MktRunCommandLine"), run.At("StartWatchdog"));
  EXPECT_LT(run.At("StartWatchdog"), run.At("InitShutdown"));
}

TEST(ProgramBody, SwitchesAnywhereTakeOneDashOrTwoAndTheirCase) {
  // The services are empty because the body is never run; HasSwitch needs only the arguments.
  // "-library" matches although it is not the first argument.
  TProgramBody body({u"x", u"-library", u"--soak", u"--Library", u"library"}, {});
  EXPECT_TRUE(body.HasSwitch(u"library"));
  EXPECT_TRUE(body.HasSwitch(u"soak"));
  // Each argument misses for its own reason: other case, no dash, and three dashes.
  TProgramBody none({u"--LIBRARY", u"library", u"---library"}, {});
  EXPECT_FALSE(none.HasSwitch(u"library"));
}

}  // namespace
}  // namespace zp::test
