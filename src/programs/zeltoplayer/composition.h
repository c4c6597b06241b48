// ZeltoPlayer's composition root: the one place that registers every unit of the program and sets every
// hook that lower layers leave to the program (the start-up windows' station, onboarding's station, the
// main window's hooks, the decks' hooks, the display link's monitors), and the program body's services
// over the real calls. The station (offline flag, sign-in, the relaunch request) is a small state of
// its own here until the station subsystem replaces it.
#pragma once
#include <vector>

#include "programs/zeltoplayer/program_body.h"

namespace zp {

// Registers every unit the program runs (before the orderer starts).
void RegisterProgramUnits();
// Sets the hooks of the lower layers (after the units have started).
void InstallProgramHooks();
// The back-end settings file: $ZELTO_BACKEND_INI, else $XDG_CONFIG_HOME/ZeltoPlayer/backend.ini
// ($HOME/.config/... without XDG_CONFIG_HOME).
UnicodeString BackendSettingsPath();
// Reads the back-end settings file when it exists: the servers' addresses, and the middleware's host and
// port for the session's sign-ins. False (and nothing changed) when there is none.
bool LoadBackendSettings(const UnicodeString& path);
// The program body's services over the real calls; smokeMode as the body decides it.
TProgramServices MakeProgramServices(bool smokeMode);

// What the program keeps of the station's state itself.
struct TProgramStation {
  // Set by whoever wants the program started again (onboarding's new folders); read at shutdown.
  bool RelaunchRequested = false;
};
TProgramStation& ProgramStation();

}  // namespace zp
