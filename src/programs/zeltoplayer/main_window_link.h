// The program's calls on the main window, kept apart from the start-up windows' headers: the window's
// header and the start-up records both declare a show record of their own, so no file includes both.
#pragma once
#include <functional>

#include "foundation/base/types.h"

namespace zp {

// The window's unit "MainWindow".
void RegisterMainWindowUnit();
// The window's hooks that the program sets (the rest wait for their subsystems; see the .cpp).
void InstallMainWindowHooks(std::function<bool()> offline,
                            std::function<void(std::function<void()>)> signInThen,
                            std::function<void()> signOut, std::function<bool()> runShowSetup);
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
