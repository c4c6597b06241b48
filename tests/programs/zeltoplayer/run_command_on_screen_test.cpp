// The run command on a private X server (xvfb-run): with the first account's answers piped in, it starts
// the stand-in back end with its MariaDB and shows the player's first window; after the window's close
// nothing of the player, the stand-in or MariaDB is left. A session saved against that stand-in is
// restored by the next start with --library, and --offline starts no back end and reaches the main
// window. The same suite in the plain run skips.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "data/backend/session_hash.h"
#include "data/backend/tarn_login.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "programs/zeltoplayer/player_process.h"
#include "support/x_screen.h"

// Xlib's status macro would rename the sign-in result's field.
#undef Success

namespace zp::test {
namespace {

constexpr const char* kPassword = "Stage-Lights-42";

// The top-level windows of the X server that are shown.
std::vector<Window> ShownWindows(Display* d) {
  std::vector<Window> out;
  Window root = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) return out;
  for (unsigned i = 0; i < n; ++i) {
    XWindowAttributes a{};
    if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable) out.push_back(children[i]);
  }
  if (children) XFree(children);
  return out;
}

bool WindowShownOfSize(TXScreen& x, int w, int h) {
  XSync(x.Get(), False);
  for (Window win : ShownWindows(x.Get())) {
    XWindowAttributes a{};
    XGetWindowAttributes(x.Get(), win, &a);
    if (a.width == w && a.height == h) return true;
  }
  return false;
}

// How many pixels of the screen are bright (a red channel above 0x80: the gold button, the art, text).
int BrightPixels(TXScreen& x) {
  Display* d = x.Get();
  XWindowAttributes root{};
  XGetWindowAttributes(d, DefaultRootWindow(d), &root);
  XImage* image = XGetImage(d, DefaultRootWindow(d), 0, 0, unsigned(root.width), unsigned(root.height),
                            AllPlanes, ZPixmap);
  if (!image) return 0;
  int n = 0;
  for (int py = 0; py < root.height; py += 2)
    for (int px = 0; px < root.width; px += 2)
      if ((XGetPixel(image, px, py) >> 16 & 0xFF) > 0x80) ++n;
  XDestroyImage(image);
  return n;
}

// Keeps the screen as a PNG when ZELTO_SCREENSHOT names a file (suffix before its extension).
void SaveScreenshot(TXScreen& x, const std::string& suffix) {
  const char* shot = ScreenshotFile();
  if (!shot) return;
  std::filesystem::path file(shot);
  file.replace_filename(file.stem().string() + suffix + file.extension().string());
  XWindowAttributes root{};
  XGetWindowAttributes(x.Get(), DefaultRootWindow(x.Get()), &root);
  XImage* image = XGetImage(x.Get(), DefaultRootWindow(x.Get()), 0, 0, unsigned(root.width),
                            unsigned(root.height), AllPlanes, ZPixmap);
  if (!image) return;
  SaveScreenPixels(image, root.width, root.height, file.c_str());
  XDestroyImage(image);
}

// Asks every shown window to close, as a window manager's close box does.
void CloseShownWindows(TXScreen& x) {
  Display* d = x.Get();
  const Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False),
             del = XInternAtom(d, "WM_DELETE_WINDOW", False);
  for (Window win : ShownWindows(d)) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = win;
    e.xclient.message_type = protocols;
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(del);
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, win, False, NoEventMask, &e);
  }
  XFlush(d);
}

// Processes whose command line names the folder (the stand-in's MariaDB runs on a data folder in it).
std::vector<std::string> ProcessesNaming(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    const std::string pid = e.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string cmd = ReadFileBytes(e.path() / "cmdline");
    for (char& c : cmd)
      if (c == 0) c = ' ';
    if (cmd.find(folder) != std::string::npos) out.push_back(pid + ": " + cmd);
  }
  return out;
}

bool GroupGone(pid_t group) {
  return kill(-group, 0) != 0 && errno == ESRCH;
}

class RunCommandOnScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!OnScreenRun()) GTEST_SKIP() << "runs on a private X server (CTest label xvfb)";
    // The server may turn a connection away while the previous test's clients are still leaving.
    ASSERT_TRUE(WaitUntil(
        [&] {
          Screen = std::make_unique<TXScreen>();
          return Screen->Open();
        },
        30000));
    // The program's windows come and go (the splash): a window gone between the listing and the
    // question about it is no failure.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  // run.sh with the programs of this build, in the home.
  std::vector<std::string> Env() const {
    std::vector<std::string> env = Home.Env();
    env.push_back("ZELTO_RUN_BIN=" +
                  std::filesystem::path(ProgramPath("ZeltoPlayer")).parent_path().string());
    env.push_back("-u");
    env.push_back("SDL_VIDEODRIVER");
    env.push_back("-u");
    env.push_back("ZELTO_BACKEND_INI");
    return env;
  }
  bool LogSays(const std::string& text, Int64 ms = 180000) {
    return WaitUntil([&] { return Home.LogText().find(text) != std::string::npos; }, ms);
  }
  TPlayerHome Home;
  std::unique_ptr<TXScreen> Screen;
};

TEST_F(RunCommandOnScreen, StartsTheStandInShowsTheFirstWindowAndLeavesNothingBehind) {
  // The first account, answers piped in.
  const TPlayerRun added = RunProgram("sh", Env(),
                                      {"-c", std::string("printf 'ann@example.org\\nAnn\\n") + kPassword +
                                                 "\\n' | " + ZELTO_RUN_SCRIPT + " --add-account"});
  ASSERT_EQ(added.Code, 0) << added.Out << added.Err;
  EXPECT_NE(added.Err.find("account 1 added for ann@example.org"), std::string::npos) << added.Err;
  const std::string standinData = (Home.Root / ".local/share/ZeltoPlayer/standin").string();

  // The run command: the stand-in, its MariaDB, then the player's start-up screen.
  {
    TRunningProgram run(ZELTO_RUN_SCRIPT, Env(), {});
    ASSERT_TRUE(WaitUntil(
        [&] {
          run.Pump();
          return WindowShownOfSize(*Screen, 1080, 680);
        },
        180000))
        << run.Out << run.Err;
    EXPECT_FALSE(ProcessesNaming(standinData + "/mariadb").empty());
    // Every line the run command printed about the back end says it is a stand-in.
    run.Pump();
    std::istringstream lines(run.Out + run.Err);
    for (std::string line; std::getline(lines, line);)
      if (line.find("back end") != std::string::npos || line.find("MariaDB") != std::string::npos) {
        EXPECT_NE(line.find("stand-in (not the product's back end)"), std::string::npos) << line;
      }
    // The first start made the song book's database with its upgrade program.
    EXPECT_NE(run.Out.find("the song book's database: Database schema is up to date"), std::string::npos)
        << run.Out;
    EXPECT_TRUE(LogSays("Startup art: 4 pictures"));
    // The window has drawn: its gold button, its pictures and its text are on the screen.
    EXPECT_TRUE(WaitUntil([&] { return BrightPixels(*Screen) > 2000; }, 120000));
    SaveScreenshot(*Screen, "");
    CloseShownWindows(*Screen);
    EXPECT_EQ(run.Wait(), 0) << run.Out << run.Err;
    EXPECT_TRUE(LogSays("LPR: the start-up screen closed with its X -- quitting before the decks", 1000));
    EXPECT_NE(run.Out.find("stopping it and its MariaDB"), std::string::npos) << run.Out;
    EXPECT_TRUE(GroupGone(run.Pid()));
  }
  EXPECT_TRUE(WaitUntil([&] { return ProcessesNaming(standinData).empty(); }, 30000))
      << ProcessesNaming(standinData).front();

  // A session saved against that stand-in (signed in here, stored as the player stores it).
  {
    const std::string ini = (Home.Root / "signin-backend.ini").string();
    TRunningProgram standin(ProgramPath("zelto-standin"), Home.Env(), {"--write-backend-ini", ini});
    ASSERT_TRUE(WaitUntil([&] { return standin.Pump() && std::filesystem::exists(ini); }, 180000))
        << standin.Out << standin.Err;
    const std::string text = ReadFileBytes(ini);
    const size_t at = text.find("MiddlewarePort=");
    ASSERT_NE(at, std::string::npos);
    TOwned<TzpTarnLogin> login(New<TzpTarnLogin>());
    login->Settings.Endpoint = UTF8ToString(text.substr(at + 15, text.find('\n', at) - at - 15));
    const TLoginResult r = login->Login(u"ann@example.org", UTF8ToString(kPassword));
    ASSERT_TRUE(r.Success) << StringToUTF8(r.ErrorMessage);
    std::ofstream(Home.Root / "ZeltoPlayer.app.params", std::ios::app)
        << "KJSession_SessionID=" << StringToUTF8(Int64ToHash({0, 0}, r.SessionID)) << "\n"
        << "KJSession_UserID=" << r.UserID << "\nKJSession_Email=ann@example.org\nKJSession_Nick=Ann\n";
    standin.Signal(SIGTERM);
    EXPECT_EQ(standin.Wait(), 0) << standin.Out;
    TRunningProgram run(ZELTO_RUN_SCRIPT, Env(), {"--library"});
    EXPECT_TRUE(WaitUntil(
        [&] {
          run.Pump();
          return Home.LogText().find("LPR: post Show") != std::string::npos;
        },
        180000))
        << run.Out << run.Err;
    EXPECT_NE(Home.LogText().find("LPR: STARTUP-LOGIN: session restored, UserID=" + std::to_string(r.UserID)),
              std::string::npos);
    CloseShownWindows(*Screen);
    EXPECT_EQ(run.Wait(), 0) << run.Out << run.Err;
  }
  EXPECT_TRUE(WaitUntil([&] { return ProcessesNaming(standinData).empty(); }, 30000));
}

TEST_F(RunCommandOnScreen, OfflineStartsNoBackEndAndReachesTheMainWindow) {
  TRunningProgram run(ZELTO_RUN_SCRIPT, Env(), {"--offline"});
  EXPECT_TRUE(WaitUntil(
      [&] {
        run.Pump();
        return Home.LogText().find("LPR: post Show") != std::string::npos;
      },
      180000))
      << run.Out << run.Err;
  const std::string log = Home.LogText();
  EXPECT_NE(log.find("LPR: offline: no online search"), std::string::npos);
  EXPECT_EQ(log.find("STARTUP-LOGIN"), std::string::npos);
  EXPECT_EQ(log.find("back-end settings from"), std::string::npos);
  // The main window on the screen: its drawn frame reaches the X server.
  EXPECT_TRUE(WaitUntil([&] { return BrightPixels(*Screen) > 500; }, 120000));
  SaveScreenshot(*Screen, "-main");
  CloseShownWindows(*Screen);
  EXPECT_EQ(run.Wait(), 0) << run.Out << run.Err;
  EXPECT_EQ(run.Out.find("stand-in"), std::string::npos) << run.Out;
  EXPECT_FALSE(std::filesystem::exists(Home.Root / ".local/share/ZeltoPlayer/standin"));
}

TEST_F(RunCommandOnScreen, OnboardingAsksForTheFoldersAndItsCloseBoxQuitsBeforeTheDecks) {
  // No folder set up and none declined: onboarding runs, also offline.
  WriteFileBytes(Home.AppParams(), "MultiplexerPort=0\nLightShowPort=0\n");
  std::vector<std::string> env = Home.Env();
  env.insert(env.end(), {"-u", "SDL_VIDEODRIVER"});
  TRunningProgram player(ProgramPath("ZeltoPlayer"), env, {"--offline"});
  ASSERT_TRUE(WaitUntil(
      [&] {
        player.Pump();
        return WindowShownOfSize(*Screen, 640, 540);
      },
      180000))
      << player.Out << player.Err;
  CloseShownWindows(*Screen);
  EXPECT_EQ(player.Wait(), 0) << player.Err;
  const std::string log = Home.LogText();
  EXPECT_NE(log.find("LPR: \"Where are your files?\" closed with its X -- quitting before the decks"),
            std::string::npos);
  EXPECT_EQ(log.find("LPR: pre Application.CreateForm(TfrmZUZIzidaVuvid)"), std::string::npos);
}

TEST_F(RunCommandOnScreen, WithAutoStartOnOneMonitorTheVisualizerIsNotStarted) {
  // A packaged display program of this test's own (no process of another test or user is taken for it):
  // with one monitor it is never started.
  const auto vis = Home.Root / "Stage74.zvis";
  WriteFileBytes(vis / "Stage74", "#!/bin/sh\nexit 0\n");
  std::filesystem::permissions(vis / "Stage74", std::filesystem::perms::owner_all);
  Home.Setting("visualizer_autostart=1");
  Home.Setting("visualizer_path=" + vis.string());
  std::vector<std::string> env = Home.Env();
  env.insert(env.end(), {"-u", "SDL_VIDEODRIVER"});
  TRunningProgram player(ProgramPath("ZeltoPlayer"), env, {"--offline"});
  EXPECT_TRUE(WaitUntil(
      [&] {
        player.Pump();
        return Home.LogText().find("LPR: post Show") != std::string::npos;
      },
      180000))
      << player.Out << player.Err;
  EXPECT_TRUE(LogSays("Visualizer: not auto-starting: one monitor", 30000));
  EXPECT_EQ(Home.LogText().find("Visualizer: starting"), std::string::npos);
  CloseShownWindows(*Screen);
  EXPECT_EQ(player.Wait(), 0) << player.Err;
}

// ---- a user's first run, on a screen without a window manager ----------------------------------------

// A shown top-level window's place and size on the screen.
struct TShownWindow {
  Window Id = 0;
  int X = 0, Y = 0, W = 0, H = 0;
};

std::vector<TShownWindow> ShownGeometry(TXScreen& x) {
  XSync(x.Get(), False);
  std::vector<TShownWindow> out;
  for (Window win : ShownWindows(x.Get())) {
    XWindowAttributes a{};
    if (XGetWindowAttributes(x.Get(), win, &a)) out.push_back({win, a.x, a.y, a.width, a.height});
  }
  return out;
}

// The shown window of that size, if any.
bool FindShown(TXScreen& x, int w, int h, TShownWindow& found) {
  for (const TShownWindow& s : ShownGeometry(x))
    if (s.W == w && s.H == h) {
      found = s;
      return true;
    }
  return false;
}

bool WhollyOnScreen(TXScreen& x, const TShownWindow& s) {
  XWindowAttributes root{};
  XGetWindowAttributes(x.Get(), DefaultRootWindow(x.Get()), &root);
  return s.X >= 0 && s.Y >= 0 && s.X + s.W <= root.width && s.Y + s.H <= root.height;
}

// A hash of what the window shows.
UInt64 WindowHash(TXScreen& x, const TShownWindow& s) {
  XImage* image = XGetImage(x.Get(), DefaultRootWindow(x.Get()), s.X, s.Y, unsigned(s.W), unsigned(s.H),
                            AllPlanes, ZPixmap);
  if (!image) return 0;
  UInt64 h = 0xCBF29CE484222325ull;
  for (int py = 0; py < s.H; py += 2)
    for (int px = 0; px < s.W; px += 2) h = (h ^ XGetPixel(image, px, py)) * 0x100000001B3ull;
  XDestroyImage(image);
  return h;
}

// Whether the window shows its text (bright pixels: a red channel above 0x80), that is, it has drawn.
bool Drawn(TXScreen& x, const TShownWindow& s) {
  XImage* image = XGetImage(x.Get(), DefaultRootWindow(x.Get()), s.X, s.Y, unsigned(s.W), unsigned(s.H),
                            AllPlanes, ZPixmap);
  if (!image) return false;
  int n = 0;
  for (int py = 0; py < s.H; py += 2)
    for (int px = 0; px < s.W; px += 2) n += (XGetPixel(image, px, py) >> 16 & 0xFF) > 0x80;
  XDestroyImage(image);
  return n > 100;
}

// The onboarding window's link colour (its "I don't ..." lines).
constexpr unsigned long kLinkColour = 0x60B0F0;

// A pixel of the link's text: its colour within 24 levels in each channel (the glyphs' edges blend).
bool NearLinkColour(unsigned long p) {
  for (int shift : {0, 8, 16})
    if (std::abs(int(p >> shift & 0xFF) - int(kLinkColour >> shift & 0xFF)) > 24) return false;
  return true;
}

// The middle of the lowest run of rows in the window that show the link colour (the line under the
// question; the focused button's ring above it is near that blue), or false when the window shows none.
bool LinkAt(TXScreen& x, const TShownWindow& s, int& cx, int& cy) {
  XImage* image = XGetImage(x.Get(), DefaultRootWindow(x.Get()), s.X, s.Y, unsigned(s.W), unsigned(s.H),
                            AllPlanes, ZPixmap);
  if (!image) return false;
  int top = -1, bottom = -1, left = s.W, right = -1;
  bool inRun = false;
  for (int py = 0; py < s.H; ++py) {
    int l = s.W, r = -1;
    for (int px = 0; px < s.W; ++px)
      if (NearLinkColour(XGetPixel(image, px, py))) {
        l = std::min(l, px);
        r = std::max(r, px);
      }
    if (r >= 0 && !inRun) {
      top = py;
      left = l;
      right = r;
    }
    if (r >= 0) {
      bottom = py;
      left = std::min(left, l);
      right = std::max(right, r);
    }
    inRun = r >= 0;
  }
  XDestroyImage(image);
  if (top < 0) return false;
  cx = s.X + (left + right) / 2;
  cy = s.Y + (top + bottom) / 2;
  return true;
}

// Checks the main window of the run in progress: shown, wholly on the screen, drawn.
void ExpectMainWindowOnScreen(TXScreen& x, TPlayerHome& home, TRunningProgram& run, const std::string& shot) {
  ASSERT_TRUE(WaitUntil(
      [&] {
        run.Pump();
        return home.LogText().find("LPR: post Show") != std::string::npos;
      },
      180000))
      << run.Out << run.Err;
  // The largest shown window is the main window.
  TShownWindow main;
  ASSERT_TRUE(WaitUntil(
      [&] {
        main = {};
        for (const TShownWindow& s : ShownGeometry(x))
          if (s.W * s.H > main.W * main.H) main = s;
        return main.W > 1000;
      },
      60000));
  XWindowAttributes root{};
  XGetWindowAttributes(x.Get(), DefaultRootWindow(x.Get()), &root);
  EXPECT_TRUE(WhollyOnScreen(x, main)) << main.W << "x" << main.H << " at " << main.X << "," << main.Y
                                       << " on " << root.width << "x" << root.height;
  // The splash (836 × 470) has gone, and the main window has drawn.
  TShownWindow splash;
  EXPECT_TRUE(WaitUntil([&] { return !FindShown(x, 836, 470, splash) && Drawn(x, main); }, 120000));
  SaveScreenshot(x, shot);
}

// The value of a name=value line of a settings file ("" when there is none).
std::string SettingIn(const std::filesystem::path& file, const std::string& key) {
  std::istringstream in(ReadFileBytes(file));
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  return "";
}

TEST_F(RunCommandOnScreen, AFirstStartAsksForTheFillerFolderAlsoWhereTheBuiltInOneExists) {
  // No folder chosen and none declined, on a computer where the built-in filler folder and its
  // metadata folder exist (the decks make that metadata folder at their start): both questions are
  // asked; each is declined by its link.
  std::filesystem::create_directories(Home.Root / "MusicVideos/vmq_metadata");
  WriteFileBytes(Home.AppParams(), "MultiplexerPort=0\nLightShowPort=0\n");
  std::vector<std::string> env = Home.Env();
  env.insert(env.end(), {"-u", "SDL_VIDEODRIVER"});
  TRunningProgram player(ProgramPath("ZeltoPlayer"), env, {"--offline"});
  TXScreen& x = *Screen;
  for (const char* step : {"karaoke", "filler"}) {
    SCOPED_TRACE(step);
    TShownWindow onboard;
    int cx = 0, cy = 0;
    ASSERT_TRUE(WaitUntil(
        [&] {
          player.Pump();
          return FindShown(x, 640, 540, onboard) && LinkAt(x, onboard, cx, cy);
        },
        180000))
        << (SaveScreenshot(x, std::string("-no-question-") + step), Home.LogText());
    const UInt64 before = WindowHash(x, onboard);
    x.MovePointer(cx, cy);
    x.Button(1, true);
    x.Button(1, false);
    ASSERT_TRUE(WaitUntil(
        [&] {
          player.Pump();
          return !FindShown(x, 640, 540, onboard) || WindowHash(x, onboard) != before;
        },
        60000))
        << "the link did nothing" << (SaveScreenshot(x, std::string("-link-") + step), "");
  }
  ASSERT_TRUE(LogSays("LPR: post Show")) << player.Out << player.Err;
  // The filler question was asked and declined; no folder was stored for it.
  EXPECT_EQ(SettingIn(Home.AppParams(), "no_filler_videos"), "True") << ReadFileBytes(Home.AppParams());
  EXPECT_EQ(SettingIn(Home.AppParams(), "media_path"), "") << ReadFileBytes(Home.AppParams());
  CloseShownWindows(x);
  EXPECT_EQ(player.Wait(), 0) << player.Err;
}

TEST_F(RunCommandOnScreen, TheFillerFolderOnboardingStoredIsTheSongLibrarysAfterARestart) {
  // The settings of this computer as onboarding left them: a filler folder chosen (one song in it).
  const std::filesystem::path filler = Home.Root / "Filler";
  std::filesystem::create_directories(filler);
  ASSERT_EQ(RunProgram("ffmpeg", {},
                       {"-loglevel", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=3", "-c:a",
                        "libmp3lame", "-y", (filler / "tone.mp3").string()})
                .Code,
            0);
  Home.Setting("media_path=" + filler.string() + "/");
  std::vector<std::string> env = Home.Env();
  env.insert(env.end(), {"-u", "SDL_VIDEODRIVER"});
  TRunningProgram player(ProgramPath("ZeltoPlayer"), env, {"--offline"});
  ASSERT_TRUE(LogSays("LPR: post Show")) << player.Out << player.Err;
  // The song library reads that folder: its song gets its entry in the folder's metadata folder.
  EXPECT_TRUE(
      WaitUntil([&] { return std::filesystem::exists(filler / "vmq_metadata/tone.mp3.params"); }, 120000));
  CloseShownWindows(*Screen);
  EXPECT_EQ(player.Wait(), 0) << player.Err;
  // One settings file: nothing read or stored the built-in folder elsewhere.
  EXPECT_EQ(SettingIn(Home.AppParams(), "media_path"), filler.string() + "/");
  EXPECT_FALSE(std::filesystem::exists(Home.Root / ".local/share/ZeltoPlayer/app.params"))
      << ReadFileBytes(Home.Root / ".local/share/ZeltoPlayer/app.params");
}

class FirstRunOnScreen : public RunCommandOnScreen {};

TEST_F(FirstRunOnScreen, SignsInFinishesOnboardingByItsLinksAndTheMainWindowFitsTheScreenAlsoFromOffIt) {
  ASSERT_TRUE(Screen->HasXTest());
  TXScreen& x = *Screen;
  const TPlayerRun added = RunProgram("sh", Env(),
                                      {"-c", std::string("printf 'ann@example.org\\nAnn\\n") + kPassword +
                                                 "\\n' | " + ZELTO_RUN_SCRIPT + " --add-account"});
  ASSERT_EQ(added.Code, 0) << added.Out << added.Err;
  // No folder set up and none declined: onboarding asks for both.
  WriteFileBytes(Home.AppParams(), "MultiplexerPort=0\nLightShowPort=0\n");
  const std::string standinData = (Home.Root / ".local/share/ZeltoPlayer/standin").string();
  {
    TRunningProgram run(ZELTO_RUN_SCRIPT, Env(), {});
    // The start-up screen, wholly on the screen; Return picks "Online" (the window has the keyboard
    // without a click: nothing else would give it on a screen without a window manager).
    TShownWindow startup;
    ASSERT_TRUE(WaitUntil(
        [&] {
          run.Pump();
          return FindShown(x, 1080, 680, startup);
        },
        180000))
        << run.Out << run.Err;
    EXPECT_TRUE(WhollyOnScreen(x, startup));
    ASSERT_TRUE(WaitUntil([&] { return BrightPixels(x) > 2000; }, 120000));
    SaveScreenshot(x, "-startup");
    x.Tap(XK_Return);
    // The sign-in window: the address, the password, Return.
    TShownWindow login;
    ASSERT_TRUE(WaitUntil(
        [&] {
          run.Pump();
          return FindShown(x, 500, 500, login);
        },
        120000))
        << run.Out << run.Err << Home.LogText();
    EXPECT_TRUE(WhollyOnScreen(x, login));
    ASSERT_TRUE(WaitUntil([&] { return Drawn(x, login); }, 60000));
    SaveScreenshot(x, "-login");
    x.Type("ann@example.org");
    // The password field, clicked in its middle (inside the window's 80-pixel margin: the title 40
    // high, two labels 26 high and two fields 32 high with 4-pixel margins); the window draws its focus
    // there before the keys come.
    const UInt64 typed = WindowHash(x, login);
    x.MovePointer(login.X + login.W / 2, login.Y + 232);
    x.Button(1, true);
    x.Button(1, false);
    ASSERT_TRUE(WaitUntil([&] { return WindowHash(x, login) != typed; }, 60000));
    x.Type(kPassword);
    x.Tap(XK_Return);
    // Signed in, the window goes, and the start-up screen has the keyboard again (no window manager
    // gives it back); its next page: "Just playing around", the second choice.
    ASSERT_TRUE(WaitUntil(
        [&] {
          run.Pump();
          return !FindShown(x, 500, 500, login) && FindShown(x, 1080, 680, startup);
        },
        120000))
        << (SaveScreenshot(x, "-login-stayed"), Home.LogText());
    // The page follows the sign-in before the window went; the keys come after.
    ASSERT_TRUE(WaitUntil([&] { return Drawn(x, startup); }, 60000));
    SaveScreenshot(x, "-signed-in");
    x.Tap(XK_Down);
    x.Tap(XK_Return);
    // Onboarding: each question's link declines it, by a click (no window manager gives the window the
    // keyboard first).
    TShownWindow onboard;
    for (const char* step : {"karaoke", "filler"}) {
      SCOPED_TRACE(step);
      int cx = 0, cy = 0;
      ASSERT_TRUE(WaitUntil(
          [&] {
            run.Pump();
            return FindShown(x, 640, 540, onboard) && LinkAt(x, onboard, cx, cy);
          },
          120000))
          << (SaveScreenshot(x, std::string("-no-onboarding-") + step), Home.LogText());
      EXPECT_TRUE(WhollyOnScreen(x, onboard));
      SaveScreenshot(x, std::string("-onboarding-") + step);
      const UInt64 before = WindowHash(x, onboard);
      x.MovePointer(cx, cy);
      x.Button(1, true);
      x.Button(1, false);
      // The page changes (the next question) or the window goes.
      ASSERT_TRUE(WaitUntil(
          [&] {
            run.Pump();
            return !FindShown(x, 640, 540, onboard) || WindowHash(x, onboard) != before;
          },
          60000))
          << "the link " << step << " did nothing";
    }
    ExpectMainWindowOnScreen(x, Home, run, "-main");
    CloseShownWindows(x);
    EXPECT_EQ(run.Wait(), 0) << run.Out << run.Err;
  }
  EXPECT_TRUE(WaitUntil([&] { return ProcessesNaming(standinData).empty(); }, 30000));
  // The main window's place as saved, moved off the screen (a larger monitor's place, since unplugged):
  // the next start brings it inside.
  const std::filesystem::path user = Home.Root / "ZeltoPlayer.app.params";
  std::string saved = ReadFileBytes(user);
  ASSERT_NE(saved.find("STATE_frmZUZIzidaVuvid_WindowLeft="), std::string::npos) << saved;
  std::istringstream in(saved);
  std::string kept;
  for (std::string line; std::getline(in, line);)
    if (line.rfind("STATE_frmZUZIzidaVuvid_Window", 0) != 0) kept += line + "\n";
  kept +=
      "STATE_frmZUZIzidaVuvid_WindowLeft=4100\nSTATE_frmZUZIzidaVuvid_WindowTop=2900\n"
      "STATE_frmZUZIzidaVuvid_WindowWidth=2174\nSTATE_frmZUZIzidaVuvid_WindowHeight=1408\n";
  WriteFileBytes(user, kept);
  {
    TRunningProgram run(ZELTO_RUN_SCRIPT, Env(), {"--library"});
    ExpectMainWindowOnScreen(x, Home, run, "-main-from-off-the-screen");
    CloseShownWindows(x);
    EXPECT_EQ(run.Wait(), 0) << run.Out << run.Err;
  }
  EXPECT_TRUE(WaitUntil([&] { return ProcessesNaming(standinData).empty(); }, 30000));
}

}  // namespace
}  // namespace zp::test
