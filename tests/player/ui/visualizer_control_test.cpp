// The main window's visualizer: its settings controls, the status line, the thumbnail panel fed by the
// watcher, and the real ZeltoVis program started, refused a second start, stopped by its button and by
// the window's destruction. The program runs as a packaged visualizer: the built ZeltoVis linked into a
// folder "ZeltoVisUi<pid>.zvis" of its own, because display programs are found by their name and another
// test run on the machine must never be found or stopped by this one.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "foundation/config/name_value_list.h"
#include "foundation/files/file_information.h"
#include "foundation/platform/paths.h"
#include "gui/controls/surface.h"
#include "main_window_fixture.h"
#include "video/visualizer_control.h"
#include "video/visualizer_watch.h"

namespace zp::test {
namespace {

UnicodeString WithoutSlash(UnicodeString p) {
  while (p.size() > 1 && p.back() == u'/') p.pop_back();
  return p;
}

class VisualizerControlTest : public MainWindowTest {
 protected:
  void SetUp() override {
    for (const char16_t* key : {u"visualizer_path", u"visualizer_args"}) APPut(key, u"");
    APPut(u"visualizer_monitor", u"0");
    APPut(u"visualizer_gpu", u"-1");
    APPut(u"visualizer_autostart", u"False");
    MainWindowTest::SetUp();
  }
  void TearDown() override {
    TfrmZUZIzidaVuvid::VisualizerWatchPIDs = nullptr;
    TfrmZUZIzidaVuvid::VisualizerWatchCapture = nullptr;
    SetVisualizerMonitorsHook(nullptr);
    MainWindowTest::TearDown();
    for (const char16_t* key : {u"visualizer_path", u"visualizer_args"}) APPut(key, u"");
  }
  static std::vector<UnicodeString> Items(TZDComboBox* c) {
    std::vector<UnicodeString> out;
    for (LongInt i = 0; i < c->GetItems()->GetCount(); ++i) out.push_back(c->GetItems()->GetItem(i));
    return out;
  }
  // Runs heartbeat steps of the visualizer until done holds (every step refreshes the status).
  bool SyncUntil(TfrmZUZIzidaVuvid* w, const std::function<bool()>& done, Int64 ms = 30000) {
    return lcl::test::PumpUntil(
        [&] {
          w->VisStatusTime = 0;
          w->SyncVisualizer();
          return done();
        },
        ms);
  }
};

TEST_F(VisualizerControlTest, TheMonitorAndGPUListsFollowTheStoredSettings) {
  APPut(u"visualizer_monitor", u"2");
  auto* w = Make();
  EXPECT_EQ(Items(w->cbVisMonitor),
            (std::vector<UnicodeString>{u"Highest-numbered", u"1: (not connected)", u"2: (not connected)"}));
  EXPECT_EQ(w->cbVisMonitor->GetItemIndex(), 2);
  // This platform lists no GPUs: one item, disabled, saved as automatic (-1) on the next change.
  EXPECT_EQ(Items(w->cbVisGPU),
            std::vector<UnicodeString>{u"This computer's GPU (Unreal on a Mac has no choice)"});
  EXPECT_FALSE(w->cbVisGPU->Enabled);
  APPut(u"visualizer_gpu", u"3");
  w->edVisArgs->SetText(u"--windowed");
  EXPECT_EQ(APGet(u"visualizer_gpu", Int64(0)), -1);
  EXPECT_EQ(APGet(u"visualizer_args", u""), u"--windowed");
  EXPECT_EQ(APGet(u"visualizer_monitor", Int64(0)), 2);
  w->Free();

  // Listed screens: the first item names the last one; a stored index inside the list is kept.
  SetVisualizerMonitorsHook([] {
    return std::vector<UnicodeString>{u"1: A 1920x1080 (main)", u"2: B 1280x720"};
  });
  APPut(u"visualizer_monitor", u"1");
  w = Make();
  EXPECT_EQ(Items(w->cbVisMonitor), (std::vector<UnicodeString>{u"Highest-numbered (2: B 1280x720)",
                                                                u"1: A 1920x1080 (main)", u"2: B 1280x720"}));
  EXPECT_EQ(w->cbVisMonitor->GetItemIndex(), 1);
  // Filling the controls saved nothing: the stored arguments are still the ones typed above.
  EXPECT_EQ(APGet(u"visualizer_args", u""), u"--windowed");
}

TEST_F(VisualizerControlTest, TheStatusLineNamesTheBuiltInProgramAndAPathThatCannotStart) {
  auto* w = Make();
  ASSERT_NE(w->VisualizerWatch, nullptr);
  ASSERT_NE(w->BuiltinVisButton, nullptr);
  EXPECT_EQ(w->BuiltinVisButton->GetCaption(), u"Built-in");
  w->VisStatusTime = 0;
  w->SyncVisualizer();
  EXPECT_EQ(w->lblVisStatus->GetCaption().substr(0, 10), u"Built-in: ");

  w->edVisPath->SetText(u"/nowhere/Glow.zvis");
  EXPECT_EQ(APGet(u"visualizer_path", u""), u"/nowhere/Glow.zvis");
  EXPECT_EQ(w->VisualizerWatch->WantedPath(), u"/nowhere/Glow.zvis");
  w->VisStatusTime = 0;
  w->SyncVisualizer();
  EXPECT_EQ(w->lblVisStatus->GetCaption(), u"Not found: /nowhere/Glow.zvis");
  EXPECT_FALSE(w->panVisLaunch->Visible) << "nothing to launch";
  w->btnVisLaunch->PerformClick();
  EXPECT_TRUE(Logged(u"Visualizer: Launch clicked (running=False, stopping=False)"));
  EXPECT_TRUE(Logged(u"Visualizer: not starting: Not found: /nowhere/Glow.zvis"));
  EXPECT_FALSE(w->VisLaunched);
  // Built-in empties the path (the program does not run), which saves it.
  w->BuiltinVisButton->PerformClick();
  EXPECT_EQ(w->edVisPath->GetText(), u"");
  EXPECT_EQ(APGet(u"visualizer_path", u"x"), u"");
}

TEST_F(VisualizerControlTest, BrowsingPicksTheProgramOfAPackagedVisualizerAndSavesItsFolder) {
  const auto dir = MakeTempDir("browse");
  std::filesystem::create_directories(dir / "Glow.zvis");
  WriteFileBytes(dir / "Glow.zvis" / "Glow", "#!/bin/sh\n");
  auto* w = Make();
  std::vector<lcl::TFileDialogInfo> asked;
  lcl::SetFileDialogResponder([&](const lcl::TFileDialogInfo& info) {
    asked.push_back(info);
    return lcl::TFileDialogAnswer{u"OK", PathText(dir / "Glow.zvis" / "Glow")};
  });
  w->btnVisBrowse->PerformClick();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].Title, u"Choose the visualizer");
  EXPECT_EQ(asked[0].FilterName, u"Applications (*.zvis)");
  EXPECT_EQ(w->edVisPath->GetText(), PathText(dir / "Glow.zvis"));
  EXPECT_EQ(APGet(u"visualizer_path", u""), PathText(dir / "Glow.zvis"));
  EXPECT_EQ(VisualizerPathProblem(w->VisMarketPath()), u"");
  // The next browse starts in the folder that holds the chosen one.
  w->btnVisBrowse->PerformClick();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(WithoutSlash(asked[1].Folder), WithoutSlash(PathText(dir)));
  // Cancel changes nothing.
  lcl::SetFileDialogResponder([](const lcl::TFileDialogInfo&) {
    return lcl::TFileDialogAnswer{u"Cancel", u""};
  });
  w->btnVisBrowse->PerformClick();
  EXPECT_EQ(w->edVisPath->GetText(), PathText(dir / "Glow.zvis"));
}

TEST_F(VisualizerControlTest, AWatchedFrameBecomesTheThumbnailAndThePanelFollowsItsShape) {
  std::atomic<bool> running{true};
  TfrmZUZIzidaVuvid::VisualizerWatchPIDs = [&](const UnicodeString&) {
    return running ? std::vector<LongInt>{424242} : std::vector<LongInt>{};
  };
  TfrmZUZIzidaVuvid::VisualizerWatchCapture = [](const std::vector<LongInt>&, TVisualizerFrame& f,
                                                 UnicodeString&) {
    f.Width = 160;
    f.Height = 90;
    f.Pixels.assign(size_t(160 * 90), 0xFF2040C0);
    return true;
  };
  auto* w = Make();
  w->Show();
  // The display program starts (an instrumented build, drawing in software) and its window is captured:
  // on a busy machine that alone can take longer than the fixture's usual wait.
  ASSERT_TRUE(SyncUntil(
      w, [&] { return w->imgVisualizer->GetTexture() != nullptr; }, 120000))
      << LogTail();
  TZDTexture* t = w->imgVisualizer->GetTexture();
  EXPECT_EQ(t->Width, 160);
  EXPECT_EQ(t->Height, 90);
  EXPECT_EQ(t->RendererSerial, w->imgVisualizer->Surface->Renderer->Serial);
  EXPECT_TRUE(w->panVisualizer->Visible);
  EXPECT_FALSE(w->panVisLaunch->Visible);
  EXPECT_EQ(w->btnVisLaunch->GetCaption(), u"Stop");
  EXPECT_EQ(w->lblVisualizerThumb->GetCaption(), u"Visualizer");
  const Single wanted = Single(std::round(w->imgVisualizer->Width * 90.0 / 160.0)) +
                        w->lblVisualizerThumb->Height + w->panVisualizer->PaddingTop +
                        w->panVisualizer->PaddingBottom;
  ASSERT_TRUE(Pump([&] {
    w->SyncVisualizer();
    return std::fabs(w->panVisualizer->Height - wanted) < 1;
  }));
  // Later frames reuse the same texture.
  ASSERT_TRUE(SyncUntil(w, [&] { return w->VisFrameCursor > 2; }));
  EXPECT_EQ(w->imgVisualizer->GetTexture(), t);

  // The program ends: the panel goes and the texture with it.
  running = false;
  ASSERT_TRUE(SyncUntil(w, [&] { return !w->panVisualizer->Visible; }));
  EXPECT_EQ(w->imgVisualizer->GetTexture(), nullptr);
  EXPECT_EQ(w->btnVisLaunch->GetCaption(), u"Launch");
}

// A UDP port on loopback that nothing uses now (the system picks it).
int FreeUDPPort() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  if (fd >= 0) ::close(fd);
  return port;
}

// The real display program as a packaged visualizer of its own name, linked (or copied) from the build.
// It listens for its player on a port of its own (ZELTO_VSYNC_PORT, which it inherits), so that it
// never meets another test run's programs.
struct TRealZeltoVis {
  std::filesystem::path Dir, Bundle;
  UnicodeString Path;
  std::string OldPort;
  bool HadPort = false;
  TRealZeltoVis() {
    if (const char* old = std::getenv("ZELTO_VSYNC_PORT")) {
      HadPort = true;
      OldPort = old;
    }
    const int port = FreeUDPPort();
    if (port > 0) ::setenv("ZELTO_VSYNC_PORT", std::to_string(port).c_str(), 1);
    Dir = MakeTempDir("zeltovis");
    const std::string name = "ZeltoVisUi" + std::to_string(::getpid());
    Bundle = Dir / (name + ".zvis");
    std::filesystem::create_directories(Bundle);
    const std::filesystem::path built = StringToUTF8(BuiltinVisualizerPath());
    std::error_code ec;
    std::filesystem::create_hard_link(built, Bundle / name, ec);
    if (ec) std::filesystem::copy_file(built, Bundle / name);
    Path = PathText(Bundle);
  }
  ~TRealZeltoVis() {
    // Whatever a failed test left running is stopped: only this program's own name is ever matched.
    if (!VisualizerPIDs(Path).empty()) VisualizerStop(Path, 5000);
    if (HadPort)
      ::setenv("ZELTO_VSYNC_PORT", OldPort.c_str(), 1);
    else
      ::unsetenv("ZELTO_VSYNC_PORT");
  }
};

TEST_F(VisualizerControlTest, ZeltoVisStartsOnceForTwoLaunchesStopsOnItsButtonAndClosesWithTheWindow) {
  ASSERT_TRUE(FileExistsEx(BuiltinVisualizerPath())) << "ZeltoVis is built beside the tests";
  TRealZeltoVis vis;
  APPut(u"visualizer_path", vis.Path);
  APPut(u"visualizer_args", u"--windowed --soft");
  auto* w = Make();
  w->Show();
  ASSERT_EQ(w->VisMarketPath(), vis.Path);
  EXPECT_EQ(w->VisualizerWatch->WantedPath(), vis.Path);
  // Two presses before the program is found running: one start.
  w->btnVisLaunch->PerformClick();
  w->btnVisLaunch->PerformClick();
  EXPECT_EQ(LinesWith(u"Visualizer: starting ").size(), 1u) << LogTail();
  EXPECT_TRUE(Logged(u"Visualizer: already running, not starting another") ||
              Logged(u"ms ago and not up yet; not starting another"))
      << LogTail();
  EXPECT_TRUE(w->VisLaunched);
  ASSERT_TRUE(SyncUntil(w, [&] { return w->VisMarketRunning(); })) << LogTail();
  EXPECT_EQ(VisualizerPIDs(vis.Path).size(), 1u);
  EXPECT_EQ(w->lblVisStatus->GetCaption().substr(0, 7), u"Running");
  EXPECT_EQ(w->btnVisLaunch->GetCaption(), u"Stop");
  // The fader column's button does nothing while it runs.
  w->btnVisLaunchDeck->PerformClick();
  EXPECT_EQ(LinesWith(u"Visualizer: starting ").size(), 1u);

  // Stop: in the background, then the flags clear.
  w->btnVisLaunch->PerformClick();
  EXPECT_TRUE(w->VisBusy);
  w->VisStatusTime = 0;
  w->SyncVisualizer();
  EXPECT_EQ(w->lblVisStatus->GetCaption(), u"Stopping...");
  ASSERT_TRUE(Pump([&] { return !w->VisBusy; })) << LogTail();
  EXPECT_TRUE(Logged(u"Visualizer: stop work started"));
  EXPECT_TRUE(Logged(u"Visualizer: stop work done"));
  EXPECT_FALSE(w->VisLaunched);
  EXPECT_TRUE(VisualizerPIDs(vis.Path).empty());

  // Started again from the fader column, it ends with the window.
  ASSERT_TRUE(SyncUntil(w, [&] { return !w->VisMarketRunning(); }));
  w->btnVisLaunchDeck->PerformClick();
  EXPECT_TRUE(Logged(u"Visualizer: launch clicked (faders column)"));
  ASSERT_TRUE(Pump([&] { return VisualizerPIDs(vis.Path).size() == 1; })) << LogTail();
  w->Free();
  EXPECT_TRUE(VisualizerPIDs(vis.Path).empty());
  EXPECT_TRUE(Logged(u"SHUTDOWN-FORMDESTROY: visualizer"));
}

TEST_F(VisualizerControlTest, ChoosingTheSameMarketplaceVisualizerOnlyStartsOneThatIsStopped) {
  TRealZeltoVis vis;
  APPut(u"visualizer_path", vis.Path);
  APPut(u"visualizer_args", u"--windowed --soft");
  auto* w = Make();
  w->VisMarketUse(vis.Path);
  EXPECT_EQ(LinesWith(u"Visualizer: starting ").size(), 1u);
  ASSERT_TRUE(SyncUntil(w, [&] { return w->VisMarketRunning(); })) << LogTail();
  w->VisMarketUse(vis.Path);
  EXPECT_EQ(LinesWith(u"Visualizer: starting ").size(), 1u) << "it runs: nothing more";
  w->Free();
  EXPECT_TRUE(VisualizerPIDs(vis.Path).empty());
}

// Under xvfb-run (CTest label "xvfb"): ZeltoVis opens its window on the X server and the capture library
// beside the tests brings its picture into the fader column's thumbnail.
// The library popup's "Use High Res &Hue File": its mark follows the selected library file's params; a
// click turns it over, stores "-1" or "0" in that file's params (on disk, where a deck loading the track
// reads it) and deletes the file's hue; with no library row selected a click stores and deletes nothing.
TEST_F(VisualizerControlTest, TheHighResHueEntryStoresItsMarkInTheSelectedFileAndDropsItsHue) {
  const std::filesystem::path dir = MakeTempDir("hue_entry");
  Decks_->Ctl->SetMediaPathBase(PathText(dir));
  const UnicodeString meta = Decks_->Ctl->MetaPathBase();
  const UnicodeString params = meta + u"song.mp4.params", hue = meta + u"song.mp4.hue";
  WriteFileBytes(StringToUTF8(params), "Set=3\n");
  WriteFileBytes(StringToUTF8(hue), "old hue");
  auto* w = Make();
  ASSERT_TRUE(w->UseHighResHueFile1 && w->popfilesView && w->vlvFiles);
  auto entry = [&]() -> TZDPopupMenuItem* {
    w->popfilesView->OnPopup(nullptr);
    for (TZDPopupMenuItem& i : w->popfilesView->Items)
      if (i.Caption == u"Use High Res Hue File") return &i;
    return nullptr;
  };
  auto stored = [&] {
    TOwned<TNameValuePairList> nv(New<TNameValuePairList>());
    nv->LoadFromFile(params);
    return nv->GetItemEx(u"UseHighResHueFile", u"(none)");
  };
  w->MenuUseHighResHueFileClick(nullptr);
  EXPECT_EQ(stored(), u"(none)");
  EXPECT_TRUE(FileExistsEx(hue));
  w->UseHighResHueFile1->Checked = false;

  auto info = std::make_shared<TFileInformation>();
  info->SetFullName(params);
  w->LibraryFiles->push_back(info);
  w->vlvFiles->Items->Add()->SetCaption(u"song.mp4");
  w->vlvFiles->SelectIndex(0);
  TZDPopupMenuItem* item = entry();
  ASSERT_NE(item, nullptr);
  EXPECT_FALSE(item->Checked);
  item->OnClick(nullptr);
  EXPECT_EQ(stored(), u"-1");
  EXPECT_FALSE(FileExistsEx(hue));
  item = entry();
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(item->Checked);
  WriteFileBytes(StringToUTF8(hue), "high-res hue");
  item->OnClick(nullptr);
  EXPECT_EQ(stored(), u"0");
  EXPECT_FALSE(FileExistsEx(hue));
  EXPECT_FALSE(entry()->Checked);
  w->Free();
}

class VisualizerOnScreen : public VisualizerControlTest {};

TEST_F(VisualizerOnScreen, TheThumbnailShowsZeltoVisWindow) {
  if (!std::getenv("ZELTO_ON_SCREEN")) GTEST_SKIP() << "runs under xvfb-run (CTest label xvfb)";
  ASSERT_TRUE(FileExistsEx(DLLPath() + u"libZeltoWinCap.so"));
  TRealZeltoVis vis;
  APPut(u"visualizer_path", vis.Path);
  APPut(u"visualizer_args", u"--windowed --soft");
  auto* w = Make();
  w->Show();
  w->btnVisLaunchDeck->PerformClick();
  // The display program starts (an instrumented build, drawing in software) and its window is captured:
  // on a busy machine that alone can take longer than the fixture's usual wait.
  ASSERT_TRUE(SyncUntil(
      w, [&] { return w->imgVisualizer->GetTexture() != nullptr; }, 120000))
      << LogTail();
  EXPECT_TRUE(w->panVisualizer->Visible);
  EXPECT_EQ(w->lblVisualizerThumb->GetCaption(), u"Visualizer");
  EXPECT_EQ(w->imgVisualizer->GetTexture()->Width, VisualizerThumbWidth);
  EXPECT_EQ(w->imgVisualizer->GetTexture()->Height, VisualizerThumbHeight);
  w->Free();
  EXPECT_TRUE(VisualizerPIDs(vis.Path).empty());
}

}  // namespace
}  // namespace zp::test
