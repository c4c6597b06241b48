/*
 * Checks how a computer's own settings file is chosen, filled in from a shared file and protected
 * from another computer's settings. Most tests write one or both files in a throwaway home, call
 * SelectMachineParams and read back the files, the log and FirstRunHere. The choice is remembered
 * for the whole process, so ResetMachineConfigState has to come before a call that should act like
 * a fresh program start. Environment variables, overrides and hooks are process-wide too, which is
 * why the fixture sets up and undoes them around each test.
 */
#include "player/app/machine_config.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"
#include "foundation/base/utf.h"
#include "foundation/config/app_params.h"
#include "foundation/config/config_units.h"
#include "foundation/platform/atomic_file.h"
#include "foundation/platform/paths.h"
#include "foundation/strings/date_calc.h"
#include "foundation/system/debug_log.h"
#include "support/test_env.h"

namespace zp {
namespace test {
// It stands outside the unnamed namespace, so it has external linkage and can be called from other
// source files.
void RegisterSuiteUnits() {
  RegisterFoundationCoreUnits();
  RegisterUnits_Config();
}
}  // namespace test

namespace {

namespace fs = std::filesystem;
using test::PathText;
using test::ReadFileBytes;
using test::WriteFileBytes;

// The name=value lines of a file as a map (upper-case names, as the settings compare them).
std::map<std::string, std::string> Lines(const fs::path& p) {
  std::map<std::string, std::string> out;
  const std::string text = ReadFileBytes(p);
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    // A last line without a newline still counts: end becomes the text size, and at then moves
    // past it and ends the loop.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t eq = line.find('=');
    // Only the first '=' splits, so a value may contain more of them. Names keep the file's
    // spelling, so look them up that way, and a repeated name keeps its last value.
    if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
    at = end + 1;
  }
  return out;
}

// Every test gets its own home, computer name and shared file, and the settings go back afterwards.
class MachineConfigTest : public testing::Test {
 protected:
  void SetUp() override {
    oldHome_ = std::getenv("HOME");
    home_ = test::MakeTempDir("home");
    setenv("HOME", home_.c_str(), 1);
    // The name is lower case on purpose for the checks: the settings must show it as STUDIO-A.
    setenv("COMPUTERNAME", "studio-a", 1);
    shared_ = home_ / "app" / "ZeltoPlayer.params";
    SetSharedParamsFileOverride(PathText(shared_));
    // Comes last, so a choice remembered from an earlier test is dropped and the next one is made
    // with this home and shared file.
    ResetMachineConfigState();
  }
  void TearDown() override {
    // Hooks are cleared for every test, so one that makes writes fail or fixes the clock cannot
    // reach the next test.
    SetAtomicWriteHook(nullptr);
    SetTickerHook(nullptr);
    SetLogClock(nullptr);
    ExpireCachedGap(true);
    SetAlternateParamsFileName(u"");
    SetSharedParamsFileOverride(u"");
    ResetMachineConfigState();
    unsetenv("COMPUTERNAME");
    setenv("HOME", oldHome_.c_str(), 1);
  }
  fs::path MachineFile() const { return home_ / ".zeltoplayer" / "machine.params"; }
  std::string Folder(const std::string& name) {
    fs::create_directories(home_ / name);
    return (home_ / name).string();
  }

  std::string oldHome_;
  fs::path home_;
  fs::path shared_;
};

TEST_F(MachineConfigTest, FirstStartOnNewComputerFillsInAndSecondStartKeepsIt) {
  WriteFileBytes(shared_,
                 "MultiplexerPort=4200\ngui_update_ms=32\nkaraoke_path=/nowhere/karaoke\nremote_audio=TRUE\n"
                 "AudioSync=120\nunrelated=1\n");
  // The capture must exist before SelectMachineParams runs, since the lines it checks are logged
  // during that call.
  test::TLogCapture log(u"MachineConfig: ");
  SelectMachineParams();
  EXPECT_TRUE(FirstRunHere());
  EXPECT_EQ(MachineParamsFile(), PathText(MachineFile()));
  EXPECT_EQ(GetApplicationParamsFileName(), PathText(MachineFile()));
  auto m = Lines(MachineFile());
  EXPECT_EQ(m["MultiplexerPort"], "4200");
  EXPECT_EQ(m["gui_update_ms"], "32");
  // Absence is tested with count, because m[...] would add an empty entry and could not tell a
  // missing line from an empty value.
  EXPECT_EQ(m.count("karaoke_path"), 0u);  // that folder is not on this computer
  EXPECT_EQ(m.count("unrelated"), 0u);
  EXPECT_EQ(m["machine_name"], "STUDIO-A");
  EXPECT_EQ(m.count("machine_guid"), 0u);
  EXPECT_EQ(m["setup_completed"], "1");
  // Only the length is checked, as the time itself is that of the run.
  EXPECT_EQ(m["setup_completed_at"].size(), 19u);
  EXPECT_TRUE(
      log.Contains(u"MachineConfig: first run on STUDIO-A -- settings filled in (new computer: library "
                   u"folders still to choose)"));
  EXPECT_TRUE(log.Contains(u"MachineConfig: STUDIO-A settings file " + PathText(MachineFile())));
  EXPECT_EQ(APGet(u"MultiplexerPort", Int64(0)), 4200);

  // The next start: set up and made here, so nothing is filled in again.
  ExpireCachedGap(true);
  const std::string before = ReadFileBytes(MachineFile());
  ResetMachineConfigState();
  SelectMachineParams();
  EXPECT_FALSE(FirstRunHere());
  // Comparing the whole file also covers setup_completed_at: a second filling-in with a later time
  // would change the bytes.
  EXPECT_EQ(ReadFileBytes(MachineFile()), before);
}

TEST_F(MachineConfigTest, SettingsOfAnotherComputerAreMovedAside) {
  // setup_completed=1 does not help here: a machine_name other than STUDIO-A makes the file
  // foreign, so its values must not carry over.
  WriteFileBytes(MachineFile(), "machine_name=Other-Box\nsetup_completed=1\nkaraoke_alpha=7\n");
  test::TLogCapture log(u"moved aside to ");
  SelectMachineParams();
  EXPECT_TRUE(FirstRunHere());
  EXPECT_EQ(Lines(MachineFile())["machine_name"], "STUDIO-A");
  EXPECT_EQ(Lines(MachineFile()).count("karaoke_alpha"), 0u);
  int aside = 0;
  for (const auto& e : fs::directory_iterator(MachineFile().parent_path())) {
    const std::string name = e.path().filename().string();
    // rfind with position 0 matches only at the start of the name, so other files in the folder
    // are skipped.
    if (name.rfind("machine.params.from-Other-Box-", 0) != 0) continue;
    ++aside;
    EXPECT_EQ(name.size(), std::string("machine.params.from-Other-Box-").size() + 15)
        << name;  // yyyymmdd-hhnnss
    EXPECT_EQ(Lines(e.path())["karaoke_alpha"], "7");
  }
  EXPECT_EQ(aside, 1);
  EXPECT_EQ(log.Lines().size(), 1u);
}

// A fixed time of 2026-03-04 05:06:07 makes the suffix of a moved file 20260304-050607, so the
// test can occupy that name beforehand.
TDateTime FixedClock() {
  TDateTime t = 0;
  datecalc::TryEncodeDateTime(2026, 3, 4, 5, 6, 7, 0, t);
  return t;
}

TEST_F(MachineConfigTest, ForeignFileThatCannotMoveUsesAPerUserFolder) {
  SetLogClock(&FixedClock);
  WriteFileBytes(MachineFile(), "machine_name=OTHER\nkaraoke_alpha=7\n");
  // Something already sits at the aside name, so the move fails.
  WriteFileBytes(home_ / ".zeltoplayer" / "machine.params.from-OTHER-20260304-050607" / "x", "x");
  const fs::path data = home_ / "data";
  const char* oldData = std::getenv("XDG_DATA_HOME");
  // The value is copied before setenv, which may invalidate the pointer that getenv returned.
  const std::string keepData = oldData ? oldData : "";
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  unsetenv("LOCALAPPDATA");
  const fs::path fallback = data / "ZeltoPlayer" / "machine.params";
  // The per-user place already holds a file as well. It has to be renamed with ".old-" and the
  // time, and its values must not leak into the new settings.
  WriteFileBytes(fallback, "older=1\n");
  test::TLogCapture log(u"MachineConfig: could not move " + PathText(MachineFile()) +
                        u" aside; using a per-user settings file");
  SelectMachineParams();
  SetLogClock(nullptr);
  setenv("XDG_DATA_HOME", keepData.c_str(), 1);
  EXPECT_EQ(log.Lines().size(), 1u);
  EXPECT_EQ(Lines(MachineFile())["karaoke_alpha"], "7");  // the foreign file is left alone
  EXPECT_EQ(MachineParamsFile(), PathText(fallback));
  EXPECT_EQ(GetApplicationParamsFileName(), PathText(fallback));
  EXPECT_TRUE(FirstRunHere());
  EXPECT_EQ(Lines(fallback)["machine_name"], "STUDIO-A");
  EXPECT_EQ(Lines(fallback).count("older"), 0u);
  EXPECT_EQ(ReadFileBytes(data / "ZeltoPlayer" / "machine.params.old-20260304-050607"), "older=1\n");
}

TEST_F(MachineConfigTest, FileWithoutMachineNameIsNeverForeign) {
  struct TCase {
    const char* setup;
    bool firstRun;
  };
  // Only "1" counts as set up. With "0" or an empty value the file is filled in, which adds
  // machine_name but keeps karaoke_alpha, as a file that names no computer is treated as this
  // one's.
  for (const TCase c : {TCase{"1", false}, TCase{"0", true}, TCase{"", true}}) {
    SCOPED_TRACE(c.setup);
    // Without the reset, the choice made for the previous case would still be in force.
    ResetMachineConfigState();
    WriteFileBytes(MachineFile(), std::string("karaoke_alpha=7\nsetup_completed=") + c.setup + "\n");
    SelectMachineParams();
    EXPECT_EQ(FirstRunHere(), c.firstRun);
    auto m = Lines(MachineFile());
    EXPECT_EQ(m["karaoke_alpha"], "7");  // never moved aside, its values kept
    EXPECT_EQ(m.count("machine_name"), c.firstRun ? 1u : 0u);
    ExpireCachedGap(true);
  }
}

TEST_F(MachineConfigTest, FillInTakesOnlyWhatFitsThisComputer) {
  const std::string lib = Folder("karaoke");
  const std::string media = Folder("media");
  const std::string mine = Folder("my-params");
  WriteFileBytes(home_ / "tech.mp4", "x");
  struct TCase {
    const char* name;
    std::string shared;
    std::string machine;
    std::map<std::string, std::string> want;  // "" = no line
  };
  // Whether the shared karaoke_path exists here decides the sound keys. In the first case it does,
  // so AudioSync goes from 7 to the shared 40. In the second it does not, so AudioSync becomes 0
  // and neither 7 nor 40 survives. Preferences work the other way round: LogFileDays stays 30
  // although the shared file says 9, and MultiplexerPort is taken over because the machine had
  // none.
  const TCase cases[] = {
      {"library here: sound keys follow the shared file",
       "karaoke_path=" + lib + "\nremote_audio=TRUE\nAudioSync=40\nlocal_audio_monitor=1\n",
       "remote_audio=FALSE\nAudioSync=7\nVideoSync=9\nZADSync=3\n",
       {{"karaoke_path", lib},
        {"remote_audio", "TRUE"},
        {"AudioSync", "40"},
        {"local_audio_monitor", "1"},
        {"VideoSync", "9"},  // no shared value: left alone
        {"ZADSync", "3"}}},
      {"new computer: sound keys reset, monitor left alone",
       "karaoke_path=/not/here\nremote_audio=TRUE\nAudioSync=40\nlocal_audio_monitor=1\n",
       "local_audio_monitor=5\nAudioSync=7\n",
       {{"karaoke_path", ""},
        {"remote_audio", "FALSE"},
        {"local_audio_monitor", "5"},
        {"NetAudioLatencyMs", "0"},
        {"AudioSync", "0"},
        {"VideoSync", "0"},
        {"ZADSync", "0"}}},
      {"folder keys: a machine folder that exists wins, a missing one is replaced",
       "media_path=" + media + "\nkaraoke_params=" + media +
           "\nTechDifficultiesFile=" + (home_ / "tech.mp4").string() + "\n",
       "media_path=" + mine + "\nkaraoke_params=/gone\nTechDifficultiesFile=" + mine + "\n",
       {{"media_path", mine},
        {"karaoke_params", media},
        {"TechDifficultiesFile", (home_ / "tech.mp4").string()}}},
      {"a folder where a file is wanted is not copied",
       "TechDifficultiesFile=" + media + "\n",
       "",
       {{"TechDifficultiesFile", ""}}},
      {"preferences copied only into empty values; the secret goes",
       "MultiplexerPort=4200\nLogFileDays=9\ncloud_cache_trim=\nmachine_guid=abc\n",
       "LogFileDays=30\ntarn_secret=hunter2\nmachine_guid=old\n",
       {{"MultiplexerPort", "4200"},
        {"LogFileDays", "30"},
        {"cloud_cache_trim", ""},
        {"tarn_secret", ""},
        {"machine_guid", ""},
        {"setup_completed", "1"}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case keeps the result of one from becoming the input of the next.
    const fs::path file = test::MakeTempDir("fill") / "machine.params";
    WriteFileBytes(shared_, c.shared);
    // With no machine text the file is not created at all, so that case also covers filling in
    // from nothing.
    if (!c.machine.empty()) WriteFileBytes(file, c.machine);
    // Called directly with a path, so the rules are tested apart from the choice of file in
    // SelectMachineParams.
    FillInThisComputer(PathText(file));
    auto m = Lines(file);
    for (const auto& [key, value] : c.want) {
      SCOPED_TRACE(key);
      if (value.empty())
        EXPECT_EQ(m.count(key), 0u);
      else
        EXPECT_EQ(m[key], value);
    }
  }
}

TEST_F(MachineConfigTest, FailedSaveKeepsTheOldFileAndIsLogged) {
  WriteFileBytes(MachineFile(), "karaoke_alpha=7\n");
  // Returning false makes the atomic write fail. The settings file must then keep its old bytes,
  // with neither a partial nor an empty file in its place.
  SetAtomicWriteHook([](std::string_view, size_t) { return false; });
  test::TLogCapture log(u"MachineConfig: could not fill in ");
  SelectMachineParams();
  EXPECT_EQ(ReadFileBytes(MachineFile()), "karaoke_alpha=7\n");
  EXPECT_EQ(log.Lines().size(), 1u);
  EXPECT_EQ(GetApplicationParamsFileName(), PathText(MachineFile()));  // the run goes on with what is there
}

TEST_F(MachineConfigTest, UnreadableSettingsFileIsLoggedAndEmpty) {
  const fs::path bad = home_ / "bad.params";
  fs::create_directories(bad);  // a folder where a file is expected
  test::TLogCapture log(u"MachineConfig: could not read " + PathText(bad) + u": ");
  auto kv = LoadKV(PathText(bad));
  EXPECT_EQ(kv->o()->GetCount(), 0);
  EXPECT_EQ(log.Lines().size(), 1u);
  WriteFileBytes(home_ / "good.params", "Name=Value\n");
  // The file says "Name" and the lookup "NAME": names are compared without regard to case.
  EXPECT_EQ(LoadKV(PathText(home_ / "good.params"))->o()->GetValues(u"NAME"), u"Value");
  // A missing file gives an empty set too, so callers need not check for it first.
  EXPECT_EQ(LoadKV(PathText(home_ / "missing.params"))->o()->GetCount(), 0);
}

TEST_F(MachineConfigTest, MachineNameSources) {
  // COMPUTERNAME is asked first, then HOSTNAME, then the system. Each step below removes the
  // source that answered before, and the result is upper case whichever source gave it.
  EXPECT_EQ(MachineName(), u"STUDIO-A");
  unsetenv("COMPUTERNAME");
  const char* oldHost = std::getenv("HOSTNAME");
  const std::string keep = oldHost ? oldHost : "";
  setenv("HOSTNAME", "Stage-Left", 1);
  EXPECT_EQ(MachineName(), u"STAGE-LEFT");
  unsetenv("HOSTNAME");
  const UnicodeString fromSystem = MachineName();  // the host name the system reports
  EXPECT_FALSE(fromSystem.empty());
  // The real host name is unknown to the test, so it checks only that the name is not empty and is
  // already upper case.
  EXPECT_EQ(fromSystem, UpperCase(fromSystem));
  // Restored only if it was set before; otherwise it stays unset, as it was.
  if (oldHost) setenv("HOSTNAME", keep.c_str(), 1);
  EXPECT_EQ(MachineGuid(), u"");
}

TEST_F(MachineConfigTest, FolderIsSetupAndPathOnThisComputer) {
  const std::string lib = Folder("lib");
  WriteFileBytes(home_ / "file.mp4", "x");
  fs::create_directory_symlink(lib, home_ / "lib-link");
  // The last three cases spell this one folder in different ways, and all must be refused, so
  // comparing the plain text of the paths would not be enough.
  const UnicodeString exeDir = DLLPath();
  struct TCase {
    UnicodeString path;
    bool setup;
  };
  // Blanks around a path and a slash at its end do not matter, and a link to a folder counts as a
  // folder. A path of blanks only counts as empty.
  const TCase cases[] = {
      {u"", false},
      {u"   ", false},
      {PathText(home_ / "missing"), false},
      {PathText(home_ / "file.mp4"), false},
      {UTF8ToString(lib), true},
      {u"  " + UTF8ToString(lib) + u"/ ", true},
      {PathText(home_ / "lib-link"), true},
      {exeDir, false},
      {UnSlash(exeDir), false},
      {exeDir + u"./", false},
  };
  for (const TCase& c : cases) EXPECT_EQ(FolderIsSetup(c.path), c.setup) << U8(c.path);

  EXPECT_TRUE(PathOnThisComputer(u"media_path", UTF8ToString(lib)));
  EXPECT_FALSE(PathOnThisComputer(u"media_path", PathText(home_ / "file.mp4")));
  // The key decides what must exist: a file for TechDifficultiesFile in any letter case, a folder
  // for media_path.
  EXPECT_TRUE(PathOnThisComputer(u"techdifficultiesfile", PathText(home_ / "file.mp4")));
  EXPECT_FALSE(PathOnThisComputer(u"TechDifficultiesFile", UTF8ToString(lib)));
  EXPECT_FALSE(PathOnThisComputer(u"media_path", u"  "));

  // The settings answer through the chosen file.
  SelectMachineParams();
  EXPECT_FALSE(KaraokeFolderSetup());
  APPut(u"karaoke_path", UTF8ToString(lib));
  // This folder exists but is the refused one from the cases above, so VideoFolderSetup stays
  // false while the karaoke folder counts.
  APPut(u"media_path", exeDir);
  EXPECT_TRUE(KaraokeFolderSetup());
  EXPECT_FALSE(VideoFolderSetup());
}

TEST_F(MachineConfigTest, DirIsWritableMakesTheFolderAndLeavesNothing) {
  const fs::path dir = home_ / "a" / "b";
  // Neither "a" nor "b" exists yet, so both levels have to be made. The folder must be empty
  // afterwards, so a file used to try writing may not stay behind.
  EXPECT_TRUE(DirIsWritable(PathText(dir)));
  EXPECT_TRUE(fs::is_directory(dir));
  EXPECT_TRUE(fs::is_empty(dir));
  WriteFileBytes(home_ / "plain", "x");
  // No folder can be made below a plain file, and that must come back as false, not as an
  // exception.
  EXPECT_FALSE(DirIsWritable(PathText(home_ / "plain" / "sub")));
  EXPECT_FALSE(DirIsWritable(PathText(home_ / "plain")));
}

TEST_F(MachineConfigTest, RelaunchOnlyAsksForARestart) {
  test::TLogCapture log;
  RelaunchZeltoPlayerAfterExit();
  EXPECT_TRUE(log.Contains(u"Onboard: start ZeltoPlayer again by hand to use the new folders"));
}

TEST(MachineConfigNames, HasExtAndTables) {
  // The sizes are fixed here, so a key or extension added to or taken from a table needs the same
  // change in this test.
  EXPECT_EQ(SHARED_PREFERENCE_KEYS.size(), 18u);
  EXPECT_EQ(FOLDER_KEYS.size(), 4u);
  EXPECT_EQ(SOUND_KEYS.size(), 6u);
  EXPECT_EQ(KARAOKE_MEDIA_EXT.size(), 13u);
  EXPECT_EQ(VIDEO_MEDIA_EXT.size(), 23u);
  EXPECT_TRUE(HasExt(u"/a/Song.CDG", KARAOKE_MEDIA_EXT));
  EXPECT_TRUE(HasExt(u"track.weba", VIDEO_MEDIA_EXT));
  // Only the last part of the path counts: the dot in the folder name "a.cdg" gives "readme" no
  // extension. Letter case is ignored, as "Song.CDG" shows.
  EXPECT_FALSE(HasExt(u"/a.cdg/readme", KARAOKE_MEDIA_EXT));
  EXPECT_FALSE(HasExt(u"song.mp3", KARAOKE_MEDIA_EXT));
  EXPECT_FALSE(HasExt(u"song", VIDEO_MEDIA_EXT));
}

}  // namespace
}  // namespace zp
