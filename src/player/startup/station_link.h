// The station's link with the start-up windows: the station gets the sign-in dialog and the saved-session
// routines of these windows, and the windows' station hooks (the session's reactions, onboarding's
// venues and shows, the start-up screen's sign-in and venues, the song sources dialog's sign-in and
// change listeners) are filled with the station's routines. The program calls it once at start-up; the
// members that belong to parts of the station not built yet stay as they were.
#pragma once

#include <functional>

#include "show/station/station.h"

namespace zp {

// The sign-in dialog, modal (GUI thread); true when its close box closed it.
bool ShowSignInDialog();
// A station listener for a window's callback, under a handle of its own (for the windows' hooks that
// register a callback and later remove it by its handle).
Int64 AddStationCallback(std::function<void()> proc);
void RemoveStationCallback(Int64 handle);
void InstallStationLink();

}  // namespace zp
