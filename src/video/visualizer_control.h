// Starting, finding and stopping the display program. It is an executable: the built-in one, "ZeltoVis"
// next to the player's own executable, or a packaged visualizer chosen by the user, a folder "Name.zvis"
// that holds the executable "Name". The program is started through the platform process layer with an
// argument vector in a process group of its own, found through the system's process list by the
// executable each process runs, and stopped with SIGTERM, then SIGKILL for whatever is left after the
// wait.
#pragma once

#include <functional>
#include <vector>

#include "foundation/base/exceptions.h"
#include "foundation/base/types.h"

namespace zp {

ZP_EXCEPTION(EVisualizerError, Exception);

struct TVisualizerSettings {
  UnicodeString path;   // empty: the built-in program
  LongInt monitor = 0;  // screen number from 1; 0 or less: automatic (the last screen)
  LongInt gpu = -1;     // no choices on this platform
  UnicodeString args;   // extra arguments, split by SplitArgs
  bool autostart = false;
};

// "visualizer_path", "visualizer_monitor", "visualizer_gpu", "visualizer_args", "visualizer_autostart".
TVisualizerSettings LoadVisualizerSettings();
void SaveVisualizerSettings(const TVisualizerSettings& settings);

UnicodeString BuiltinVisualizerPath();
UnicodeString EffectiveVisualizerPath(const UnicodeString& path);
// The path with exactly one trailing "/".
UnicodeString VisualizerRoot(const UnicodeString& path);
// The executable a path starts: the built-in file itself, or "Name.zvis/Name".
UnicodeString VisualizerExecutable(const UnicodeString& path);
// Whether an executable file belongs to the program at app (inside its folder, or named after it).
bool IsVisualizerExe(const UnicodeString& exe, const UnicodeString& app);
// Empty when the path is usable, else the problem in words.
UnicodeString VisualizerPathProblem(const UnicodeString& path);
std::vector<UnicodeString> SplitArgs(const UnicodeString& text);
std::vector<UnicodeString> VisualizerParams(const TVisualizerSettings& settings);
// One caption per screen ("1: name 1920x1080 (main)"); the screen list comes from the window layer,
// which installs it at start-up; without it no screen is known.
std::vector<UnicodeString> VisualizerMonitors();
void SetVisualizerMonitorsHook(std::function<std::vector<UnicodeString>()> hook);
std::vector<UnicodeString> VisualizerGPUs();
// Ids of the running processes of the display program (never the player itself).
std::vector<LongInt> VisualizerPIDs(const UnicodeString& path);
// Starts the display program unless it runs; raises EVisualizerError on a bad path or a failed start.
void VisualizerLaunch(const TVisualizerSettings& settings);
// SIGTERM to every process of the program, then SIGKILL to those left after waitMs.
void VisualizerStop(const UnicodeString& path, Int64 waitMs);

}  // namespace zp
