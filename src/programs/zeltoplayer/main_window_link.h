// The program's calls on the main window.
#pragma once
#include <functional>

#include "foundation/base/types.h"

namespace zp {

// The window's unit "MainWindow".
void RegisterMainWindowUnit();
// The window's hooks that the program sets: the station's routines and the show set-up (the rest wait for
// their subsystems; see the .cpp).
void InstallMainWindowHooks(std::function<bool()> runShowSetup);
// Creates the window as the application's main form (raises on failure).
void CreateMainWindow();
void FreeMainWindow();
bool MainWindowExists();
bool MainWindowVisible();
void ShowMainWindow();
void CloseMainWindow();
void SetMainWindowDarkMode();
void ShowMainWindowLibraryTab();

}  // namespace zp
