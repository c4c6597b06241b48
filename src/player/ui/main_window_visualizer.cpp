// The visualizer as the main window sees it: its settings block on the Settings tab (program, monitor,
// GPU, extra arguments, start with the player), starting and stopping it, the status line, and the fader
// column's launch strip and live thumbnail. Starting, finding and stopping the program are the
// display-program control's (video/visualizer_control.h); the thumbnail comes from the watcher thread
// (video/visualizer_watch.h), which the window only polls on its heartbeat.
#include <cmath>

#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"
#include "foundation/platform/paths.h"
#include "gui/controls/surface.h"
#include "gui/core/renderer.h"
#include "player/ui/main_window.h"

namespace zp {

namespace {

constexpr Int64 StartGraceMs = 15000;
constexpr Int64 StopWaitMs = 5000;
const char16_t* const WaitingForWindow = u"Waiting for its window";

template <class T>
T* Named(TZDControl* parent, const UnicodeString& name) {
  T* c = NewControl<T>(parent);
  c->SetName(name);
  return c;
}

TZDLabel* BlockLabel(TZDControl* parent, const UnicodeString& text, Single left, Single top, Single width) {
  auto* l = NewControl<TZDLabel>(parent);
  l->SetCaption(text);
  l->SetBounds(left, top, width, 24);
  return l;
}

void SetCaptionIfChanged(TZDLabel* l, const UnicodeString& text) {
  if (l && l->GetCaption() != text) l->SetCaption(text);
}

void SetCaptionIfChanged(TZDButton* b, const UnicodeString& text) {
  if (b && b->GetCaption() != text) b->SetCaption(text);
}

void SetVisibleIfChanged(TZDControl* c, bool visible) {
  if (c && c->Visible != visible) c->SetVisible(visible);
}

UnicodeString WithoutTrailingDelimiter(UnicodeString path) {
  while (path.size() > 1 && path.back() == u'/') path.pop_back();
  return path;
}

}  // namespace

void TfrmZUZIzidaVuvid::BuildVisualizerDesign() {
  // The Settings tab's "Visualizer" block around the path edit of the design.
  if (tabSettings) {
    panSettingsVisualizer = Named<TZDPanel>(tabSettings, u"panSettingsVisualizer");
    panSettingsVisualizer->SetBounds(520, 16, 620, 330);
    BlockLabel(panSettingsVisualizer, u"Visualizer", 12, 4, 200);
    BlockLabel(panSettingsVisualizer, u"Program", 12, 34, 120);
    panVisPathRow = Named<TZDPanel>(panSettingsVisualizer, u"panVisPathRow");
    panVisPathRow->SetBounds(130, 30, 480, 30);
    panVisPathRow->BorderVisible = false;
    btnVisBrowse = Named<TZDButton>(panVisPathRow, u"btnVisBrowse");
    btnVisBrowse->SetCaption(u"Browse...");
    btnVisBrowse->SetWidth(96);
    btnVisBrowse->SetAlign(zalRight);
    btnVisBrowse->OnClick = [this](TZDControl*) { btnVisBrowseClick(this); };
    if (edVisPath) {
      edVisPath->SetParent(panVisPathRow);
      edVisPath->SetAlign(zalClient);
      edVisPath->OnChange = [this](TZDControl*) { VisualizerSettingChange(this); };
    }
    btnVisMarket = Named<TZDButton>(panSettingsVisualizer, u"btnVisMarket");
    btnVisMarket->SetCaption(u"Marketplace...");
    btnVisMarket->SetBounds(130, 64, 140, 28);
    btnVisMarket->OnClick = [this](TZDControl*) { btnVisMarketClick(this); };
    BlockLabel(panSettingsVisualizer, u"Monitor", 12, 100, 120);
    cbVisMonitor = Named<TZDComboBox>(panSettingsVisualizer, u"cbVisMonitor");
    cbVisMonitor->SetBounds(130, 98, 300, 26);
    cbVisMonitor->OnChange = [this](TZDControl*) { VisualizerSettingChange(this); };
    BlockLabel(panSettingsVisualizer, u"GPU", 12, 132, 120);
    cbVisGPU = Named<TZDComboBox>(panSettingsVisualizer, u"cbVisGPU");
    cbVisGPU->SetBounds(130, 130, 300, 26);
    cbVisGPU->OnChange = [this](TZDControl*) { VisualizerSettingChange(this); };
    BlockLabel(panSettingsVisualizer, u"Extra arguments", 12, 164, 120);
    edVisArgs = Named<TZDEdit>(panSettingsVisualizer, u"edVisArgs");
    edVisArgs->SetBounds(130, 162, 300, 26);
    edVisArgs->OnChange = [this](TZDControl*) { VisualizerSettingChange(this); };
    if (cbVisAutoStart) {
      cbVisAutoStart->SetParent(panSettingsVisualizer);
      cbVisAutoStart->Caption = u"Start it with ZeltoPlayer (with a second monitor)";
      cbVisAutoStart->SetBounds(12, 196, 400, 24);
      cbVisAutoStart->OnChange = [this](TZDControl*) { VisualizerSettingChange(this); };
    }
    btnVisLaunch = Named<TZDButton>(panSettingsVisualizer, u"btnVisLaunch");
    btnVisLaunch->SetCaption(u"Launch");
    btnVisLaunch->SetBounds(12, 228, 100, 28);
    btnVisLaunch->OnClick = [this](TZDControl*) { btnVisLaunchClick(this); };
    lblVisStatus = Named<TZDLabel>(panSettingsVisualizer, u"lblVisStatus");
    lblVisStatus->SetBounds(124, 230, 480, 24);
    lblSetNoteVisualizer = Named<TZDLabel>(panSettingsVisualizer, u"lblSetNoteVisualizer");
    lblSetNoteVisualizer->SetBounds(12, 264, 600, 56);
  }
  // The fader column: the launch strip while the visualizer can start, the thumbnail while it runs.
  if (Panel25) {
    panVisLaunch = Named<TZDPanel>(Panel25, u"panVisLaunch");
    panVisLaunch->SetHeight(40);
    panVisLaunch->SetAlign(zalTop);
    btnVisLaunchDeck = Named<TZDButton>(panVisLaunch, u"btnVisLaunchDeck");
    btnVisLaunchDeck->SetCaption(u"Launch visualizer");
    btnVisLaunchDeck->SetAlign(zalClient);
    btnVisLaunchDeck->OnClick = [this](TZDControl*) { btnVisLaunchDeckClick(this); };
    panVisualizer = Named<TZDPanel>(Panel25, u"panVisualizer");
    panVisualizer->SetHeight(40);
    panVisualizer->SetAlign(zalTop);
    panVisualizer->SetPadding({4, 4, 4, 4});
    panVisualizer->SetVisible(false);
    lblVisualizerThumb = Named<TZDLabel>(panVisualizer, u"lblVisualizerThumb");
    lblVisualizerThumb->SetCaption(u"Visualizer");
    lblVisualizerThumb->SetHeight(20);
    lblVisualizerThumb->SetAlign(zalTop);
    imgVisualizer = Named<TZDImage>(panVisualizer, u"imgVisualizer");
    imgVisualizer->SetAlign(zalClient);
  }
}

void TfrmZUZIzidaVuvid::CreateVisualizerControls() {
  // 13: the Built-in button beside Browse, the path's hint and the block's note.
  try {
    if (btnVisBrowse && btnVisBrowse->Parent) {
      BuiltinVisButton = NewControl<TZDButton>(btnVisBrowse->Parent);
      BuiltinVisButton->SetName(u"BuiltinVisButton");
      BuiltinVisButton->SetWidth(100);
      BuiltinVisButton->SetAlign(zalRight);
      BuiltinVisButton->MarginLeft = 8;
      BuiltinVisButton->SetCaption(u"Built-in");
      BuiltinVisButton->Hint =
          u"ZeltoPlayer's own visualizer: plays the karaoke videos, CD+G and music videos in step with the "
          u"decks, and shows the rotation, the announcement and the Screens setting. Light enough for any "
          u"computer.";
      BuiltinVisButton->OnClick = [this](TZDControl*) { btnVisBuiltinClick(this); };
    }
    if (edVisPath) {
      edVisPath->Placeholder = u"Built-in visualizer (ZeltoPlayer's own)";
      edVisPath->Hint =
          u"Empty: the built-in visualizer. Or name a packaged visualizer program (a .zvis folder).";
    }
    if (lblSetNoteVisualizer)
      lblSetNoteVisualizer->SetCaption(
          u"No program chosen: the built-in visualizer. Monitor, GPU and arguments apply the next time it "
          u"starts. It closes with ZeltoPlayer when ZeltoPlayer started it.");
  } catch (const std::exception& e) {
    Log(u"Visualizer: the Built-in button was not made: " + ExceptionMessage(e));
  }
  // 14: the watcher on the chosen program, and the update check.
  VisualizerWatch =
      TVisualizerWatch::StartWatch(this, VisualizerWatchPIDs, VisualizerWatchCapture, VisMarketPath());
  CheckVisualizerUpdate();
  // The Visualizers tab page with the marketplace panel.
  CreateVisMarketTab();
}

void TfrmZUZIzidaVuvid::FreeVisualizer() {
  // The marketplace panel's textures go while the renderer is still there.
  FreeVisMarketTab();
  // 6: the watcher ends before the window's controls go.
  if (VisualizerWatch) {
    Log(u"SHUTDOWN-FORMDESTROY: visualizer");
    TVisualizerWatch::EndWatch(VisualizerWatch);
    VisualizerWatch = nullptr;
  }
  // 7: the thumbnail's texture.
  if (imgVisualizer) imgVisualizer->SetTexture(nullptr);
  // 8: a visualizer this window started closes with it.
  if (VisLaunched) {
    VisLaunched = false;
    VisualizerStop(VisMarketPath(), StopWaitMs);
  }
}

// ---- settings ----

void TfrmZUZIzidaVuvid::LoadVisualizerSettingsUI() {
  VisLoading = true;
  try {
    const TVisualizerSettings v = LoadVisualizerSettings();
    if (edVisPath) edVisPath->SetText(v.path);
    if (edVisArgs) edVisArgs->SetText(v.args);
    if (cbVisAutoStart) cbVisAutoStart->SetChecked(v.autostart);
    if (cbVisMonitor) {
      TZDStrings* items = cbVisMonitor->GetItems();
      items->Clear();
      const std::vector<UnicodeString> monitors = VisualizerMonitors();
      items->Add(monitors.empty() ? UnicodeString(u"Highest-numbered")
                                  : u"Highest-numbered (" + monitors.back() + u")");
      for (const UnicodeString& m : monitors) items->Add(m);
      while (items->GetCount() <= v.monitor) items->Add(IntToStr(items->GetCount()) + u": (not connected)");
      cbVisMonitor->SetItemIndex(v.monitor < 0 ? 0 : v.monitor);
    }
    if (cbVisGPU) {
      TZDStrings* items = cbVisGPU->GetItems();
      items->Clear();
      std::vector<UnicodeString> gpus;
      try {
        gpus = VisualizerGPUs();
      } catch (const std::exception& e) {
        Log(u"Visualizer: the GPUs could not be listed: " + ExceptionMessage(e));
      }
      cbVisGPU->SetEnabled(!gpus.empty());
      if (!gpus.empty()) {
        items->Add(u"Automatic");
        for (const UnicodeString& g : gpus) items->Add(g);
        while (items->GetCount() <= v.gpu + 1) items->Add(IntToStr(items->GetCount() - 1) + u": (not found)");
      } else {
        items->Add(u"This computer's GPU (Unreal on a Mac has no choice)");
      }
      cbVisGPU->SetItemIndex(std::max<LongInt>(0, std::min<LongInt>(v.gpu + 1, items->GetCount() - 1)));
    }
  } catch (...) {
    VisLoading = false;
    throw;
  }
  VisLoading = false;
}

TVisualizerSettings TfrmZUZIzidaVuvid::VisualizerSettingsFromUI() {
  TVisualizerSettings v;
  v.path = VisMarketPath();
  v.monitor = cbVisMonitor ? std::max<LongInt>(0, cbVisMonitor->GetItemIndex()) : 0;
  v.gpu = !cbVisGPU || !cbVisGPU->Enabled ? -1 : std::max<LongInt>(0, cbVisGPU->GetItemIndex()) - 1;
  v.args = edVisArgs ? edVisArgs->GetText() : UnicodeString();
  v.autostart = cbVisAutoStart && cbVisAutoStart->GetChecked();
  return v;
}

void TfrmZUZIzidaVuvid::VisualizerSettingChange(TObject*) {
  if (VisLoading) return;
  const TVisualizerSettings v = VisualizerSettingsFromUI();
  SaveVisualizerSettings(v);
  if (VisualizerWatch) VisualizerWatch->Watch(v.path);
}

UnicodeString TfrmZUZIzidaVuvid::VisMarketPath() {
  return edVisPath ? Trim(edVisPath->GetText()) : UnicodeString();
}

bool TfrmZUZIzidaVuvid::VisMarketRunning() {
  return VisualizerWatch && VisualizerWatch->Running();
}

bool TfrmZUZIzidaVuvid::VisStartedRecently() const {
  return VisLaunched && VisLaunchTime != 0 && GetTicker() - VisLaunchTime < StartGraceMs;
}

// ---- starting and stopping ----

void TfrmZUZIzidaVuvid::LaunchVisualizer() {
  const TVisualizerSettings v = VisualizerSettingsFromUI();
  const UnicodeString problem = VisualizerPathProblem(v.path);
  if (!problem.empty()) {
    Log(u"Visualizer: not starting: " + problem);
    if (lblVisStatus) lblVisStatus->SetCaption(problem);
    return;
  }
  if (!VisualizerPIDs(v.path).empty()) {
    Log(u"Visualizer: already running, not starting another");
    return;
  }
  if (VisStartedRecently()) {
    Log(u"Visualizer: started " + IntToStr(GetTicker() - VisLaunchTime) +
        u" ms ago and not up yet; not starting another");
    return;
  }
  try {
    VisualizerRequestCapture();
    VisualizerLaunch(v);
    VisLaunched = true;
    VisLaunchTime = GetTicker();
    if (VisLaunchTime == 0) VisLaunchTime = 1;
  } catch (const std::exception& e) {
    Log(u"Visualizer: " + ExceptionMessage(e));
    if (lblVisStatus) lblVisStatus->SetCaption(ExceptionMessage(e));
  }
}

void TfrmZUZIzidaVuvid::btnVisLaunchClick(TObject*) {
  const bool running = VisMarketRunning();
  Log(u"Visualizer: " + (btnVisLaunch ? btnVisLaunch->GetCaption() : UnicodeString()) +
      u" clicked (running=" + (running ? u"True" : u"False") + u", stopping=" +
      (VisBusy ? u"True" : u"False") + u")");
  if (VisBusy || !VisualizerWatch) return;
  if (running) {
    VisBusy = true;
    const UnicodeString path = VisMarketPath();
    LazyWork(
        [path] {
          Log(u"Visualizer: stop work started");
          VisualizerStop(path, StopWaitMs);
        },
        [this] {
          Log(u"Visualizer: stop work done");
          VisBusy = false;
          VisLaunched = false;
          VisStatusTime = 0;
        },
        lcl::TWorkOptions{lcl::woNeverCancel});
  } else {
    LaunchVisualizer();
  }
}

void TfrmZUZIzidaVuvid::btnVisLaunchDeckClick(TObject*) {
  Log(u"Visualizer: launch clicked (faders column)");
  if (VisBusy || !VisualizerWatch || VisualizerWatch->Running()) return;
  LaunchVisualizer();
}

void TfrmZUZIzidaVuvid::btnVisBrowseClick(TObject*) {
  auto* dlg = NewComponent<lcl::TOpenDialog>(this);
  dlg->Title = u"Choose the visualizer";
  // A packaged visualizer is a ".zvis" folder holding its program. The dialog picks files, so the
  // program inside the folder is picked and stands for its folder.
  dlg->Filter = u"Applications (*.zvis)|*";
  const UnicodeString current = VisMarketPath();
  if (!current.empty()) dlg->InitialDir = ExtractFilePath(WithoutTrailingDelimiter(current));
  if (dlg->Execute() && edVisPath) {
    UnicodeString chosen = WithoutTrailingDelimiter(dlg->FileName);
    const UnicodeString folder = WithoutTrailingDelimiter(ExtractFilePath(chosen));
    if (folder.size() > 5 && SameText(folder.substr(folder.size() - 5), u".zvis")) chosen = folder;
    edVisPath->SetText(chosen);
  }
  dlg->Free();
}

void TfrmZUZIzidaVuvid::btnVisMarketClick(TObject*) {
  if (VisualizersPage && tabControlMain) tabControlMain->SetActivePage(VisualizersPage);
}

void TfrmZUZIzidaVuvid::btnVisBuiltinClick(TObject*) {
  if (VisMarketPath().empty()) return;
  Log(u"Visualizer: Built-in clicked");
  if (VisMarketRunning())
    VisMarketUse(u"");
  else if (edVisPath)
    edVisPath->SetText(u"");
}

void TfrmZUZIzidaVuvid::VisMarketUse(const UnicodeString& path) {
  const UnicodeString old = VisMarketPath();
  if (SameText(old, path)) {
    if (!VisMarketRunning()) LaunchVisualizer();
    return;
  }
  const bool oldRan = !VisualizerPIDs(old).empty();
  if (edVisPath) edVisPath->SetText(path);
  CheckVisualizerUpdate();
  if (!oldRan) {
    LaunchVisualizer();
    return;
  }
  Log(u"Visualizer: switching from " + old + u" to " + path);
  VisBusy = true;
  LazyWork([old] { VisualizerStop(old, StopWaitMs); },
           [this] {
             VisBusy = false;
             VisLaunched = false;
             LaunchVisualizer();
           },
           lcl::TWorkOptions{lcl::woNeverCancel});
}

void TfrmZUZIzidaVuvid::CheckVisualizerUpdate() {
  TMainWindowHooks& h = MainWindowHooks();
  if (h.StationOffline && h.StationOffline()) return;
  // Without the marketplace there is no release to compare with.
  if (!h.MktUpdateFor) return;
  auto notice = std::make_shared<UnicodeString>();
  const UnicodeString path = VisMarketPath();
  auto update = h.MktUpdateFor;
  LazyWorkWhileOpen(
      [notice, path, update] {
        try {
          UnicodeString release;
          if (update(path, release)) *notice = u"Update out: " + release + u" -- Marketplace...";
        } catch (const std::exception& e) {
          Log(u"Visualizer: update check: " + ExceptionMessage(e));
          notice->clear();
        }
      },
      [this, notice] {
        VisUpdateNotice = *notice;
        VisStatusTime = 0;
      });
}

// Nothing of the window's own to stop: the display program is started as a process of its own, which
// the window's destruction stops when the window started it.
void TfrmZUZIzidaVuvid::StopSpawn() {}

// ---- the library's high-resolution hue entry ----

void TfrmZUZIzidaVuvid::MenuUseHighResHueFileClick(TObject*) {
  if (!UseHighResHueFile1) return;
  UseHighResHueFile1->Checked = !UseHighResHueFile1->Checked;
  const UnicodeString file = GetSelectedFileNameFromDJCatalogue();
  TzpDecks* d = Decks.load();
  if (file.empty() || !d) return;
  d->ParamsCache.QuickSetParam(file, u"UseHighResHueFile", UseHighResHueFile1->Checked ? u"-1" : u"0");
  // A deck that loads the track reads its params file, not the cache: the change is written now, so
  // the hue made anew for that load is made at the chosen resolution.
  d->ParamsCache.FlushQuickParams();
  const UnicodeString hue = ChangeFileExt(file, u".hue");
  if (FileExistsEx(hue)) DeleteFile(hue);
}

// ---- the heartbeat step ----

void TfrmZUZIzidaVuvid::SyncVisualizer() {
  if (!VisualizerWatch) return;
  const bool running = VisualizerWatch->Running();
  const UnicodeString problem = VisualizerWatch->Problem();
  const Int64 now = GetTicker();
  if (VisStatusTime == 0 || now - VisStatusTime >= 250) {
    VisStatusTime = now == 0 ? 1 : now;
    const UnicodeString path = VisMarketPath();
    const UnicodeString pathProblem = VisualizerPathProblem(path);
    const bool starting = VisStartedRecently();
    UnicodeString status;
    if (VisBusy)
      status = u"Stopping...";
    else if (running)
      status =
          problem.empty() || problem == WaitingForWindow ? UnicodeString(u"Running") : u"Running. " + problem;
    else if (starting)
      status = u"Starting...";
    else
      status = pathProblem.empty() ? UnicodeString(u"Not running") : pathProblem;
    if (!VisUpdateNotice.empty()) status += u". " + VisUpdateNotice;
    if (path.empty()) status = u"Built-in: " + status;
    SetCaptionIfChanged(lblVisStatus, status);
    SetCaptionIfChanged(btnVisLaunch, running ? u"Stop" : u"Launch");
    SetCaptionIfChanged(lblVisualizerThumb,
                        problem == WaitingForWindow ? UnicodeString(u"Visualizer: waiting for its window")
                        : !problem.empty() ? UnicodeString(u"Visualizer: no thumbnail (see Settings)")
                                           : UnicodeString(u"Visualizer"));
    SetVisibleIfChanged(panVisLaunch, !running && pathProblem.empty());
    SetCaptionIfChanged(btnVisLaunchDeck, VisBusy    ? u"Visualizer stopping..."
                                          : starting ? u"Visualizer starting..."
                                                     : u"Launch visualizer");
  }
  SetVisibleIfChanged(panVisualizer, running);
  if (!imgVisualizer) return;
  if (!running) {
    if (imgVisualizer->GetTexture()) imgVisualizer->SetTexture(nullptr);
    return;
  }
  TVisualizerFrame frame;
  if (!VisualizerWatch->TakeFrame(VisFrameCursor, frame) || frame.Width <= 0 || frame.Height <= 0) return;
  TZDRenderer* renderer = imgVisualizer->Surface ? imgVisualizer->Surface->Renderer : nullptr;
  if (!renderer) return;
  TZDTexture* texture = imgVisualizer->GetTexture();
  if (texture && texture->RendererSerial == VisRendererMark && texture->RendererSerial == renderer->Serial &&
      texture->IsValid()) {
    if (texture->Width != frame.Width || texture->Height != frame.Height)
      texture->Reallocate(frame.Width, frame.Height);
  } else {
    texture = renderer->CreateTexture(frame.Width, frame.Height);
    if (!texture) return;
    imgVisualizer->OwnsTexture = true;
    imgVisualizer->SetTexture(texture);
    VisRendererMark = renderer->Serial;
  }
  texture->Upload(frame.Pixels.data(), frame.Width * 4);
  imgVisualizer->Invalidate();
  if (panVisualizer && imgVisualizer->Width > 0) {
    const Single wanted = Single(std::round(double(imgVisualizer->Width) * frame.Height / frame.Width)) +
                          (lblVisualizerThumb ? lblVisualizerThumb->Height : 0) + panVisualizer->PaddingTop +
                          panVisualizer->PaddingBottom;
    if (std::fabs(panVisualizer->Height - wanted) >= 1) panVisualizer->SetHeight(wanted);
  }
}

}  // namespace zp
