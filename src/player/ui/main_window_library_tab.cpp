// The main window's Library tab page: the book panel made on it at start-up, handed the library side's
// restart, sync, push and scan, told when the page shows and when the palette changes, and fed the
// cloud-sync status every second.
#include "foundation/base/exceptions.h"
#include "foundation/base/log.h"
#include "gui/controls/tab_control.h"
#include "player/ui/library_panel.h"
#include "player/ui/main_window.h"

namespace zp {

void TfrmZUZIzidaVuvid::CreateLibraryTab() {
  if (!tabControlMain || LibraryPage) return;
  try {
    LibraryPage = tabControlMain->AddTab(u"Library");
    LibraryPage->SetName(u"tabLibrary");
    LibraryPanel = NewControl<TLibraryPanel>(LibraryPage);
    LibraryPanel->SetAlign(zalClient);
    LibraryPanel->Setup(
        this, [this] { LibraryRestart(); }, [this] { LibrarySyncNow(); }, [this] { LibraryPushNow(); },
        [this](LongInt sourceID) { LibraryScan(sourceID); });
    LibraryPage->OnShow = [this](TZDControl*) { TabLibraryShow(this); };
    TLibraryPanel* panel = LibraryPanel;
    LibraryPanelShown = [panel] { panel->Shown(); };
    LibraryPanelSetCloudStatus = [panel](const UnicodeString& sync, const UnicodeString& read,
                                         const UnicodeString& availability, double readPct,
                                         double availabilityPct) {
      panel->SetCloudStatus(sync, read, availability, readPct, availabilityPct);
    };
    // Asked for before the page existed (a saved session or the start-up screen).
    if (LibraryTabAsked) ShowLibraryTab();
  } catch (const std::exception& e) {
    Log(u"Library tab: the panel was not made: " + ExceptionMessage(e));
  }
}

void TfrmZUZIzidaVuvid::LibraryPaletteChanged() {
  if (LibraryPanel) LibraryPanel->PaletteChanged();
}

void TfrmZUZIzidaVuvid::FreeLibraryTab() {
  // The window's hooks stop reaching the panel before it goes with the page.
  LibraryPanelShown = nullptr;
  LibraryPanelSetCloudStatus = nullptr;
}

}  // namespace zp
