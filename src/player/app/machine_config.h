// Per-computer application settings. The application settings file is pointed at "machine.params" in
// $HOME/.zeltoplayer/; on the first run on a computer it is filled in from the shared ".params" file
// beside the executable, taking only what makes sense here, and a file made on another computer is
// moved aside. Also answers whether the karaoke and video folders are set up and counts media files
// for onboarding.
#pragma once

#include <vector>

#include "foundation/objects/holders.h"
#include "foundation/strings/string_list.h"

namespace zp {

// Keys the first-run fill-in handles, in this order.
extern const std::vector<UnicodeString> SHARED_PREFERENCE_KEYS;
extern const std::vector<UnicodeString> FOLDER_KEYS;
extern const std::vector<UnicodeString> SOUND_KEYS;
// Media extensions, lower case with the dot.
extern const std::vector<UnicodeString> KARAOKE_MEDIA_EXT;
extern const std::vector<UnicodeString> VIDEO_MEDIA_EXT;

// COMPUTERNAME, else HOSTNAME, else the host name the system reports, else "this-computer"; upper-cased.
UnicodeString MachineName();
// Empty on this platform.
UnicodeString MachineGuid();
// $HOME + "/.zeltoplayer/" (or the per-user fallback folder), created on first use, slashed.
UnicodeString MachineSettingsDir();
UnicodeString MachineParamsFile();
// The executable's file name with ".params" as its extension.
UnicodeString SharedParamsFile();
// True once this start has filled the machine settings in.
bool FirstRunHere();

// A new case-insensitive name=value list, read from fileName as UTF-8 when it exists; a read failure
// is logged and gives an empty list.
IPtr<IHolder<TStringList>> LoadKV(const UnicodeString& fileName);

// The trimmed path names an existing folder (links followed) that is not the executable's folder.
bool FolderIsSetup(const UnicodeString& path);
bool KaraokeFolderSetup();
bool VideoFolderSetup();
// The trimmed value names an existing file ("TechDifficultiesFile") or folder (every other key).
bool PathOnThisComputer(const UnicodeString& key, const UnicodeString& value);

// The matching media files under folder: karaoke files, or filler songs (music and video). The walk
// stops (stopped = true) once limit files matched or more than timeLimitMs passed; the clock is read at
// every entry, so a huge tree without matches ends in time too. Symbolic links to folders are not
// followed (a link loop cannot trap the walk); a failure ends the walk with the count so far.
Int64 CountMediaFiles(const UnicodeString& folder, bool karaoke, Int64 limit, Int64 timeLimitMs,
                      bool& stopped);
// The file's extension, lower-cased with its dot, is one of extensions.
bool HasExt(UnicodeStringView fileName, const std::vector<UnicodeString>& extensions);
// The folder (created when missing) takes a new file: a test file is created and deleted.
bool DirIsWritable(const UnicodeString& folder);

// The unit's start-up: picks (and on a first run fills in) the settings file and points the
// application settings at it.
void SelectMachineParams();
// The first-run fill-in of fileName from the shared file; saved atomically.
void FillInThisComputer(const UnicodeString& fileName);
// Nothing is started again on this platform: the user is asked (in the log) to restart by hand.
void RelaunchZeltoPlayerAfterExit();

// Unit "MachineConfig" (start-up: SelectMachineParams).
void RegisterUnit_MachineConfig();

// Test seams: forget the chosen settings folder and the first-run flag; read the shared file from
// another path (empty = beside the executable).
void ResetMachineConfigState();
void SetSharedParamsFileOverride(const UnicodeString& fileName);

}  // namespace zp
