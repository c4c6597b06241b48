// The main window's Visualizers tab page: the marketplace panel made on it at start-up, loaded when the
// page is first shown, given the palette when it changes and its textures dropped before the window's
// renderer goes.
#include "foundation/base/log.h"
#include "foundation/base/exceptions.h"
#include "gui/controls/tab_control.h"
#include "player/ui/main_window.h"
#include "player/ui/vis_market_panel.h"

namespace zp {

void TfrmZUZIzidaVuvid::CreateVisMarketTab() {
  if (!tabControlMain || VisualizersPage) return;
  try {
    VisualizersPage = tabControlMain->AddTab(u"Visualizers");
    VisualizersPage->SetName(u"tabVisualizers");
    VisMarketPanel = NewControl<TVisualizerMarketPanel>(VisualizersPage);
    VisMarketPanel->SetAlign(zalClient);
    VisMarketPanel->Setup(
        this, [this] { return VisMarketPath(); }, [this] { return VisMarketRunning(); },
        [this](const UnicodeString& path) { VisMarketUse(path); });
  } catch (const std::exception& e) {
    Log(u"Visualizers tab: the panel was not made: " + ExceptionMessage(e));
  }
}

void TfrmZUZIzidaVuvid::VisMarketTabShown() {
  if (VisMarketPanel) VisMarketPanel->Shown();
}

void TfrmZUZIzidaVuvid::VisMarketPaletteChanged() {
  if (VisMarketPanel) VisMarketPanel->PaletteChanged();
}

void TfrmZUZIzidaVuvid::FreeVisMarketTab() {
  if (VisMarketPanel) VisMarketPanel->DropTextures();
}

}  // namespace zp
