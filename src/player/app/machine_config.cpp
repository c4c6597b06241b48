/*
 * Chooses which machine.params file the application settings use and, on a first run, builds it
 * from the shared file beside the executable. SelectMachineParams drives this: it reads the file
 * found, decides whether it belongs here, lets FillInThisComputer complete it when needed, and
 * only then hands over the path. The chosen folder, the first-run flag and the shared-file
 * override sit in one state object behind one mutex, which is held for short scopes because the
 * path functions lock it themselves. The folder checks and the media count keep no state between
 * calls.
 */
#include "player/app/machine_config.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>

#include "audio/media/media_names.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"
#include "foundation/base/utf.h"
#include "foundation/config/app_params.h"
#include "foundation/objects/orderly_init.h"
#include "foundation/platform/atomic_file.h"
#include "foundation/platform/directory_reader.h"
#include "foundation/platform/file_system.h"
#include "foundation/platform/paths.h"
#include "foundation/platform/sockets.h"
#include "foundation/platform/stream.h"
#include "foundation/platform/system_info.h"
#include "foundation/strings/date_calc.h"
#include "foundation/system/debug_log.h"
#include "foundation/base/exceptions.h"

namespace zp {

// Copied one by one, and only where the machine file has no value of its own.
const std::vector<UnicodeString> SHARED_PREFERENCE_KEYS = {
    u"MultiplexerPort",    u"RemasterReference",    u"karaoke_alpha",          u"gui_update_ms",
    u"LogFileDays",        u"UDPBufferSize",        u"UDPCoarseAdjust",        u"UDPFineAdjust",
    u"UDPLockMargin",      u"UDPSMoothingUnlocked", u"UDPSmothingLocked",      u"UDPTargetLAg",
    u"UDPUnlockMArgin",    u"SST_BufferSize",       u"cloud_video_library_id", u"cloud_karaoke_library_id",
    u"cloud_cache_max_gb", u"cloud_cache_trim"};
// Each is copied only if the shared path exists here and the machine file's own path does not.
const std::vector<UnicodeString> FOLDER_KEYS = {u"karaoke_path", u"karaoke_params", u"media_path",
                                                u"TechDifficultiesFile"};
// Unlike the two lists above, these replace values the machine file already has.
const std::vector<UnicodeString> SOUND_KEYS = {u"remote_audio", u"local_audio_monitor", u"NetAudioLatencyMs",
                                               u"AudioSync",    u"VideoSync",           u"ZADSync"};
// Entries must stay lower case with the dot: HasExt and TMediaWalk lower-case only the file's side
// and then compare exactly, so ".CDG" in this list would never match.
const std::vector<UnicodeString> KARAOKE_MEDIA_EXT = {u".cdg",  u".zip", u".mp4", u".mkv",  u".avi",
                                                      u".mov",  u".wmv", u".mpg", u".mpeg", u".m4v",
                                                      u".webm", u".kfn", u".kar"};
const std::vector<UnicodeString> VIDEO_MEDIA_EXT = {u".mp4",  u".mkv",  u".avi",  u".mov", u".wmv", u".mpg",
                                                    u".mpeg", u".m4v",  u".webm", u".flv", u".mp3", u".m4a",
                                                    u".aac",  u".flac", u".wav",  u".ogg", u".oga", u".opus",
                                                    u".wma",  u".aif",  u".aiff", u".ac3", u".weba"};

namespace {

// Lock guards the other three fields. It is not recursive, so code that holds it must not call
// MachineSettingsDir, MachineParamsFile, SharedParamsFile or FirstRunHere.
struct TMachineState {
  std::mutex Lock;
  bool FirstRun = false;
  UnicodeString SettingsDir;
  UnicodeString SharedOverride;
};

// Built on the first call, so it is ready however early in start-up a caller needs it.
TMachineState& State() {
  static TMachineState s;
  return s;
}

// An unset variable and an empty one both give an empty string, which lets callers fall through to
// their next source with a single test.
UnicodeString EnvText(const char* name) {
  const char* v = std::getenv(name);
  return v ? UTF8ToString(v) : UnicodeString();
}

// In these patterns "nn" is minutes and "mm" is months: at 14:07:09, "hhnnss" gives 140709.
UnicodeString LocalStamp(UnicodeStringView pattern) {
  return datecalc::FormatDateTimePattern(pattern, LogNow());
}

// The per-user folder used when a foreign machine.params cannot be moved aside: LOCALAPPDATA when
// set, else the XDG data folder.
UnicodeString PerUserSettingsDir() {
  const UnicodeString local = EnvText("LOCALAPPDATA");
  if (!Trim(local).empty()) return Slash(local) + u"ZeltoPlayer/";
  UnicodeString data = EnvText("XDG_DATA_HOME");
  if (Trim(data).empty()) data = GetHomeRoot() + u".local/share";
  return Slash(data) + u"ZeltoPlayer/";
}

// A missing key and a key without a value both read as empty; the fill-in treats them alike.
UnicodeString ValueOf(TStringList* list, UnicodeStringView key) {
  return list->GetValues(key);
}

// Searches again after each deletion, so duplicate lines with the same name all go.
void DeleteName(TStringList* list, UnicodeStringView key) {
  for (NativeInt i = list->IndexOfName(key); i >= 0; i = list->IndexOfName(key)) list->Delete(i);
}

// On failure kind keeps the caller's value, so the result must be tested first.
bool StatKind(const UnicodeString& path, fsys::TFileKind& kind) {
  fsys::TFileStatus st;
  if (!fsys::Stat(FileNameToOS(path), st)) return false;
  kind = st.Kind;
  return true;
}

// The ASCII-lower-cased extension (from the last dot) of a UTF-8 entry name.
std::string LowerExt8(const char* name) {
  const char* dot = nullptr;
  for (const char* p = name; *p; ++p)
    if (*p == '.') dot = p;
  if (!dot) return {};
  std::string ext(dot);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

// One depth-first count. The stop flag, the clock and the count are shared by all levels of the
// recursion, so the limits apply to the whole tree and not to each folder.
class TMediaWalk {
 public:
  TMediaWalk(bool karaoke, Int64 limit, Int64 timeLimitMs, bool& stopped)
      : FKaraoke(karaoke), FLimit(limit), FTimeLimit(timeLimitMs), FStopped(stopped), FStart(GetTicker()) {
    // Converted to UTF-8 once here, so that entry names can be compared as they come from the
    // directory.
    for (const UnicodeString& e : karaoke ? KARAOKE_MEDIA_EXT : VIDEO_MEDIA_EXT) FExts.push_back(U8(e));
  }

  void Walk(const std::string& folder) {
    fsys::TDirectoryReader reader(folder);
    // A folder that cannot be opened adds nothing, and the walk goes on with its siblings.
    if (!reader.IsOpen()) return;
    fsys::TDirectoryEntry entry;
    // A nested call that sets FStopped also ends the loop of each caller above it.
    while (!FStopped && reader.Next(entry)) {
      const char* name = entry.Name;
      // Without this skip of "." and ".." the walk would recurse into the same folder or climb out
      // of the tree.
      if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
      if (GetTimeSince(FStart) > FTimeLimit) {
        FStopped = true;
        return;
      }
      fsys::TFileKind kind = entry.Kind;
      // The directory listing may not tell the kind. The entry itself is then examined without
      // following links, so a link to a folder still shows up as a link.
      if (kind == fsys::fkUnknown) {
        fsys::TFileStatus st;
        if (!fsys::StatAt(reader.Handle(), name, false, st)) continue;
        kind = st.Kind;
      }
      if (kind == fsys::fkDirectory) {
        Walk(folder + "/" + name);
        continue;
      }
      if (kind != fsys::fkRegular && kind != fsys::fkLink) continue;
      // The name test comes before the link lookup and the filler check, so files with other
      // extensions cost neither.
      if (!ExtMatches(name)) continue;
      if (kind == fsys::fkLink) {
        // A link counts when it leads to a file; a link to a folder is never walked.
        fsys::TFileStatus st;
        if (!fsys::StatAt(reader.Handle(), name, true, st) || st.Kind != fsys::fkRegular) continue;
      }
      if (!FKaraoke && !IsFillerSongFile(UTF8ToString(folder + "/" + name), true)) continue;
      // Counted first, then compared: with a limit of 3 the third match is included, the walk
      // stops and the result is 3.
      ++FCount;
      if (FCount >= FLimit) FStopped = true;
    }
  }

  Int64 Count() const { return FCount; }

 private:
  bool ExtMatches(const char* name) const {
    const std::string ext = LowerExt8(name);
    if (ext.empty()) return false;
    for (const std::string& e : FExts)
      if (e == ext) return true;
    return false;
  }

  bool FKaraoke;
  Int64 FLimit;
  Int64 FTimeLimit;
  // Refers to the caller's variable, which must outlive the walk.
  bool& FStopped;
  Int64 FStart;
  Int64 FCount = 0;
  std::vector<std::string> FExts;
};

}  // namespace

// An empty result at one step moves on to the next, so the name is never empty.
// SelectMachineParams compares this name with the one saved in the file to recognise settings from
// another computer.
UnicodeString MachineName() {
  UnicodeString name = EnvText("COMPUTERNAME");
  if (name.empty()) name = EnvText("HOSTNAME");
  // HOSTNAME is usually a shell variable that is not exported: ask the system.
  if (name.empty()) name = UTF8ToString(SockHostName());
  if (name.empty()) name = u"this-computer";
  return UpperCase(name);
}

UnicodeString MachineGuid() {
  return u"";
}

// The folder is chosen once and then kept, unless SelectMachineParams has put the per-user folder
// there first. ForceDirectories runs on each call, so a folder deleted meanwhile is made again.
UnicodeString MachineSettingsDir() {
  TMachineState& s = State();
  std::lock_guard<std::mutex> g(s.Lock);
  if (s.SettingsDir.empty()) s.SettingsDir = GetHomeRoot() + u".zeltoplayer/";
  ForceDirectories(s.SettingsDir);
  return s.SettingsDir;
}

UnicodeString MachineParamsFile() {
  return MachineSettingsDir() + u"machine.params";
}

// A set override wins; otherwise "/opt/zp/player" leads to "/opt/zp/player.params".
UnicodeString SharedParamsFile() {
  {
    TMachineState& s = State();
    std::lock_guard<std::mutex> g(s.Lock);
    if (!s.SharedOverride.empty()) return s.SharedOverride;
  }
  return ChangeFileExt(DLLName(), u".params");
}

bool FirstRunHere() {
  TMachineState& s = State();
  std::lock_guard<std::mutex> g(s.Lock);
  return s.FirstRun;
}

IPtr<IHolder<TStringList>> LoadKV(const UnicodeString& fileName) {
  auto* list = New<TStringList>();
  // The holder owns the list from here on. Callers borrow the raw pointer through o() and must
  // keep the holder in scope while they use it.
  auto holder = MakeHolder(list);
  list->SetNameValueSeparator(u'=');
  list->SetCaseSensitive(false);
  try {
    // Something at the name (even a folder) is read; what cannot be read is logged below.
    if (fsys::Exists(FileNameToOS(fileName))) list->LoadFromFile(fileName);
  } catch (const std::exception& e) {
    Log(u"MachineConfig: could not read " + fileName + u": " + ExceptionMessage(e));
    // Drops lines loaded before the failure, so a caller never works with half a file.
    list->Clear();
  }
  return holder;
}

bool FolderIsSetup(const UnicodeString& path) {
  const UnicodeString p = Trim(path);
  if (p.empty() || !DirectoryExists(p)) return false;
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute(std::filesystem::path(FileNameToOS(p)), ec);
  if (ec) return false;
  // Makes the path absolute and resolves "." and ".." as text, so "/opt/zp/../zp" is recognised as
  // "/opt/zp/". Links are not resolved here.
  const UnicodeString expanded = Slash(UTF8ToString(abs.lexically_normal().string()));
  return !SameText(expanded, Slash(DLLPath()));
}

bool KaraokeFolderSetup() {
  return FolderIsSetup(APGet(u"karaoke_path", u""));
}

bool VideoFolderSetup() {
  return FolderIsSetup(APGet(u"media_path", u""));
}

// Used on both the shared and the machine value during the fill-in. An empty value, or a path that
// cannot be examined, counts as not here.
bool PathOnThisComputer(const UnicodeString& key, const UnicodeString& value) {
  const UnicodeString v = Trim(value);
  if (v.empty()) return false;
  // StatKind overwrites this on success.
  fsys::TFileKind kind = fsys::fkUnknown;
  if (!StatKind(v, kind)) return false;
  if (SameText(key, u"TechDifficultiesFile")) return kind != fsys::fkDirectory;
  return kind == fsys::fkDirectory;
}

Int64 CountMediaFiles(const UnicodeString& folder, bool karaoke, Int64 limit, Int64 timeLimitMs,
                      bool& stopped) {
  // Cleared before the walk, because a flag left true by an earlier count would end the loop at
  // once.
  stopped = false;
  TMediaWalk walk(karaoke, limit, timeLimitMs, stopped);
  try {
    walk.Walk(FileNameToOS(UnSlash(folder)));
  } catch (...) {
    // A failure ends the walk quietly: the count so far stands.
  }
  return walk.Count();
}

// Only the last path part is searched, so a dot in a folder name such as "/music.v2/song" is not
// taken for an extension.
bool HasExt(UnicodeStringView fileName, const std::vector<UnicodeString>& extensions) {
  const UnicodeString name = ExtractFileName(fileName);
  const auto dot = name.rfind(u'.');
  if (dot == UnicodeString::npos) return false;
  const UnicodeString ext = LowerCase(UnicodeStringView(name).substr(dot));
  for (const UnicodeString& e : extensions)
    if (e == ext) return true;
  return false;
}

bool DirIsWritable(const UnicodeString& folder) {
  try {
    if (!ForceDirectories(folder)) return false;
    // The process id keeps two running copies from using, and deleting, each other's test file.
    const std::string probe = FileNameToOS(Slash(folder) + u".write-test-" + IntToStr(GetCurrentProcessID()));
    const int fd = fsys::Open(probe, fsys::ofWrite | fsys::ofCreate | fsys::ofTruncate);
    if (fd < 0) return false;
    // The close result counts too, since a file system may report a write problem only then. The
    // file is removed even if closing failed.
    const bool closed = fsys::Close(fd);
    const bool removed = fsys::Unlink(probe);
    return closed && removed;
  } catch (...) {
    return false;
  }
}

// Starts from the machine file's current lines, so keys not handled here survive the rewrite.
// SelectMachineParams catches what this throws.
void FillInThisComputer(const UnicodeString& fileName) {
  auto sharedH = LoadKV(SharedParamsFile());
  auto machineH = LoadKV(fileName);
  TStringList* shared = sharedH->o();
  TStringList* machine = machineH->o();

  for (const UnicodeString& key : SHARED_PREFERENCE_KEYS) {
    const UnicodeString v = ValueOf(shared, key);
    // With gui_update_ms=40 in the shared file, an empty machine value becomes 40, while a machine
    // value of 100 stays.
    if (!v.empty() && ValueOf(machine, key).empty()) machine->SetValues(key, v);
  }
  for (const UnicodeString& key : FOLDER_KEYS) {
    const UnicodeString v = ValueOf(shared, key);
    if (PathOnThisComputer(key, v) && !PathOnThisComputer(key, ValueOf(machine, key)))
      machine->SetValues(key, v);
  }
  // karaoke_path alone decides whether the shared sound settings fit this computer.
  const bool libraryHere = PathOnThisComputer(u"karaoke_path", ValueOf(shared, u"karaoke_path"));
  for (const UnicodeString& key : SOUND_KEYS) {
    // When the library is here the shared value is taken. Otherwise remote_audio becomes FALSE and
    // the others 0, except local_audio_monitor, which gets no value. An empty choice leaves the
    // machine file's line as it was.
    UnicodeString chosen;
    if (libraryHere)
      chosen = ValueOf(shared, key);
    else if (key == u"remote_audio")
      chosen = u"FALSE";
    else if (key != u"local_audio_monitor")
      chosen = u"0";
    if (!chosen.empty()) machine->SetValues(key, chosen);
  }
  // The whole list is written back below, so this key would be saved again if it were not removed
  // here.
  DeleteName(machine, u"tarn_secret");
  machine->SetValues(u"machine_name", MachineName());
  machine->SetValues(u"machine_guid", MachineGuid());  // an empty value removes the line
  // The next start looks for exactly "1" here. If anything throws before the file is written, the
  // mark is not saved and the fill-in is tried again.
  machine->SetValues(u"setup_completed", u"1");
  machine->SetValues(u"setup_completed_at", LocalStamp(u"yyyy-mm-dd hh:nn:ss"));
  // Later runs and the settings unit read this file: it is replaced atomically.
  WriteFileAtomic(fileName, U8(machine->GetText()));
  Log(u"MachineConfig: first run on " + MachineName() + u" -- settings filled in (" +
      (libraryHere ? u"library from the shared file is on this computer"
                   : u"new computer: library folders still to choose") +
      u")");
}

void SelectMachineParams() {
  UnicodeString file = MachineParamsFile();
  // Stays true unless a file from this computer carries the finished mark; a missing or foreign
  // file therefore leads to a fill-in.
  bool firstRun = true;
  if (FileExistsEx(file)) {
    auto kvH = LoadKV(file);
    const UnicodeString name = Trim(ValueOf(kvH->o(), u"machine_name"));
    const UnicodeString guid = LowerCase(Trim(ValueOf(kvH->o(), u"machine_guid")));
    const UnicodeString mine = MachineGuid();
    // A file without a name is not foreign. A file saved as STUDIO and opened on LAPTOP is. The
    // guid can decide only when both sides have one, and MachineGuid returns an empty string, so
    // here the name decides.
    const bool foreign =
        !name.empty() && (!SameText(name, MachineName()) || (!guid.empty() && !mine.empty() && guid != mine));
    if (foreign) {
      // The aside name carries the other computer's name and the time, so files from several
      // computers stay apart.
      const UnicodeString aside = file + u".from-" + name + u"-" + LocalStamp(u"yyyymmdd-hhnnss");
      if (fsys::Rename(FileNameToOS(file), FileNameToOS(aside))) {
        Log(u"MachineConfig: settings made on " + name + u" moved aside to " + aside);
      } else {
        Log(u"MachineConfig: could not move " + file + u" aside; using a per-user settings file");
        {
          // The inner scope releases the lock before MachineParamsFile is called; that function
          // takes the same lock and would otherwise block for good.
          TMachineState& s = State();
          std::lock_guard<std::mutex> g(s.Lock);
          s.SettingsDir = PerUserSettingsDir();
        }
        file = MachineParamsFile();
        // A file already in the per-user folder is renamed first, so that the fill-in does not
        // start from its old values.
        if (FileExistsEx(file))
          fsys::Rename(FileNameToOS(file), FileNameToOS(file + u".old-" + LocalStamp(u"yyyymmdd-hhnnss")));
      }
    } else {
      firstRun = ValueOf(kvH->o(), u"setup_completed") != u"1";
    }
  }
  if (firstRun) {
    {
      TMachineState& s = State();
      std::lock_guard<std::mutex> g(s.Lock);
      // Set before the fill-in, so FirstRunHere is true even if the fill-in then fails. The lock
      // is released first because FillInThisComputer needs it through SharedParamsFile.
      s.FirstRun = true;
    }
    try {
      FillInThisComputer(file);
    } catch (const std::exception& e) {
      Log(u"MachineConfig: could not fill in " + file + u": " + ExceptionMessage(e));
    }
  }
  // Reached after a failed fill-in too: the application settings are still pointed at this
  // computer's path.
  SetAlternateParamsFileName(file);
  Log(u"MachineConfig: " + MachineName() + u" settings file " + file);
}

void RelaunchZeltoPlayerAfterExit() {
  Log(u"Onboard: start ZeltoPlayer again by hand to use the new folders");
}

void RegisterUnit_MachineConfig() {
  Init().RegisterProcs(u"MachineConfig", &SelectMachineParams, nullptr, u"APDefaults");
}

// The shared-file override is kept; clear it by passing an empty name to
// SetSharedParamsFileOverride.
void ResetMachineConfigState() {
  TMachineState& s = State();
  std::lock_guard<std::mutex> g(s.Lock);
  s.FirstRun = false;
  s.SettingsDir.clear();
}

// Takes effect at the next SharedParamsFile call, so it must be set before SelectMachineParams to
// influence the fill-in. The path is not checked here; LoadKV reads a missing file as an empty
// list.
void SetSharedParamsFileOverride(const UnicodeString& fileName) {
  TMachineState& s = State();
  std::lock_guard<std::mutex> g(s.Lock);
  s.SharedOverride = fileName;
}

}  // namespace zp
