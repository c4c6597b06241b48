// The marketplace's command-line mode: one operation (publish, install, add screenshots, set a channel,
// list) run without a window, its progress printed and kept in "visualizer_market.log", its outcome the
// exit code. The program body first relaunches the program with its own log prefix, then calls
// MktRunCommandLine in the relaunched copy.
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "data/backend/kj_session.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"
#include "foundation/base/utf.h"
#include "foundation/platform/process.h"
#include "foundation/platform/file_system.h"
#include "player/app/machine_config.h"
#include "video/market/market_internal.h"

namespace zp {

using namespace mkt;

namespace {

// Guards the five variables below. Holders only copy or assign under it and release it before
// calling GTicker or GOutput, so a callback that itself calls Say or one of the setters cannot
// deadlock on this non-recursive mutex.
std::mutex GCmdLock;
std::vector<UnicodeString> GArgs;
// A flag of its own rather than a test for an empty GArgs, so that an empty list set through
// MktSetArguments still replaces the process's real arguments.
bool GArgsSet = false;
// Empty until MktRunCommandLine sets it; until then Say leaves out the command log.
UnicodeString GCmdLog;
std::function<Int64()> GTicker;
std::function<void(const UnicodeString&)> GOutput;

std::vector<UnicodeString> Args() {
  std::lock_guard g(GCmdLock);
  if (GArgsSet) return GArgs;
  // The program's own arguments, from the kernel's record of this process.
  std::vector<UnicodeString> out;
  // The kernel ends each argument with a NUL, so splitting there keeps spaces and empty arguments
  // whole: "prog\0--slug\0bars\0" gives three entries, with no empty one after the last NUL.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string a;
  while (std::getline(in, a, '\0')) out.push_back(UTF8ToString(a));
  return out;
}

Int64 Tick() {
  std::function<Int64()> t;
  {
    std::lock_guard g(GCmdLock);
    t = GTicker;
  }
  return t ? t() : GetTicker();
}

// MktRunCommandLine tests the same five names by itself. A name added only here would make
// MktIsCommandLine true while the run still returns -1.
const char16_t* const kOperations[] = {u"--publish-visualizer", u"--install-visualizer",
                                       u"--add-visualizer-screenshot", u"--set-visualizer-channel",
                                       u"--list-visualizers"};

}  // namespace

void MktSetArguments(std::vector<UnicodeString> args) {
  std::lock_guard g(GCmdLock);
  GArgs = std::move(args);
  GArgsSet = true;
}

// An empty function brings GetTicker back, since Tick tests the copy it took before calling it.
void MktSetTicker(std::function<Int64()> ticker) {
  std::lock_guard g(GCmdLock);
  GTicker = std::move(ticker);
}

void MktSetOutput(std::function<void(const UnicodeString&)> output) {
  std::lock_guard g(GCmdLock);
  GOutput = std::move(output);
}

bool HasArg(const UnicodeString& name) {
  const auto a = Args();
  // Starts at 1 because entry 0 is the program, not an option.
  for (size_t i = 1; i < a.size(); ++i)
    if (SameText(a[i], name)) return true;
  return false;
}

UnicodeString ArgValue(const UnicodeString& name) {
  const auto a = Args();
  // The bound i + 1 keeps a[i + 1] inside the list: an option standing last has no value and gives
  // the empty text, just like an absent one. The first occurrence wins.
  for (size_t i = 1; i + 1 < a.size(); ++i)
    if (SameText(a[i], name)) return a[i + 1];
  return u"";
}

bool MktIsCommandLine() {
  for (const char16_t* op : kOperations)
    if (HasArg(op)) return true;
  return false;
}

bool MktHasOwnLog() {
  const auto a = Args();
  // 17 and 4 are the lengths of the two spellings, so only the start of an argument is compared
  // and "--log-file-prefix=market-" matches with its value attached.
  for (size_t i = 1; i < a.size(); ++i)
    if (SameText(a[i].substr(0, 17), u"--log-file-prefix") || SameText(a[i].substr(0, 4), u"-lfp"))
      return true;
  return false;
}

int MktRelaunchWithOwnLog() {
  const auto a = Args();
  TProcess p;
  // The running executable itself, whatever argument 0 says.
  std::error_code ec;
  std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  if (ec || self.empty()) self = a.empty() ? std::string() : StringToUTF8(a[0]);
  p.Executable = self;
  // The copy stays in this process's group: Ctrl+C or a signal to the group ends it too.
  p.OwnProcessGroup = false;
  // This argument makes MktHasOwnLog true in the copy. The user's arguments follow it unchanged,
  // and since options are looked up by name, their shift by one place does not matter.
  p.Arguments.push_back("--log-file-prefix=market-");
  for (size_t i = 1; i < a.size(); ++i) p.Arguments.push_back(StringToUTF8(a[i]));
  try {
    p.Start();
  } catch (const std::exception& e) {
    Log(u"Market: could not relaunch " + UTF8ToString(self) + u": " + ExceptionMessage(e));
    return 1;
  }
  // The status is a raw wait word: exit code 3 arrives as 0x0300, whose low seven bits are zero,
  // and gives 3; a child killed by signal 9 has 9 in those bits and gives 1.
  const int status = p.WaitForExit();
  // The child's exit code; a child ended by a signal counts as a failure.
  return (status & 0x7f) == 0 ? (status >> 8) & 0xff : 1;
}

void Say(const UnicodeString& text) {
  Log(u"Market: " + text);
  UnicodeString logPath;
  std::function<void(const UnicodeString&)> output;
  {
    std::lock_guard g(GCmdLock);
    logPath = GCmdLog;
    output = GOutput;
  }
  if (!logPath.empty()) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    fsys::LocalCalendarTime(static_cast<Int64>(now), local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    // Opened for appending and closed again for each line, so earlier runs are kept and a line is
    // handed over before the next step starts. A file that cannot be opened is passed over: the
    // log and the output still get the line.
    std::ofstream out(StringToUTF8(logPath), std::ios::app | std::ios::binary);
    if (out) out << stamp << "  " << StringToUTF8(text) << "\n";
  }
  if (output) {
    output(text);
  } else {
    std::fputs((StringToUTF8(text) + "\n").c_str(), stdout);
    std::fflush(stdout);
  }
}

TMktProgressProc CmdProgress() {
  struct TState {
    UnicodeString Last;
    Int64 At = 0;
    bool Printed = false;
  };
  // Shared, because std::function copies its target: every copy of the returned callback then
  // works on the same throttle state.
  auto state = std::make_shared<TState>();
  return [state](const UnicodeString& text, Int64 done, Int64 total) {
    const Int64 now = Tick();
    // A new text is printed at once, a repeated one only after 10 s: the same text at 0, 4000 and
    // 10000 ms prints at 0 and 10000. Printed lets the very first call through whatever its text
    // and tick. The last call for a text can be dropped, so the printed size may stop short of the
    // total.
    if (state->Printed && text == state->Last && now - state->At < 10000) return;
    state->Printed = true;
    state->Last = text;
    state->At = now;
    Say(total <= 0 ? text : text + u"  " + MktSizeText(done) + u" of " + MktSizeText(total));
  };
}

// Returns -1 when no operation is named, 0 on success and 1 on failure. If several are named, the
// first in the order publish, install, screenshots, channel, list runs alone.
int MktRunCommandLine() {
  const bool publish = HasArg(u"--publish-visualizer"), install = HasArg(u"--install-visualizer"),
             shots = HasArg(u"--add-visualizer-screenshot"), channel = HasArg(u"--set-visualizer-channel"),
             list = HasArg(u"--list-visualizers");
  if (!publish && !install && !shots && !channel && !list) return -1;
  {
    // Set before the try block, so that a failed sign-in check is written to the command log too.
    std::lock_guard g(GCmdLock);
    GCmdLog = MachineSettingsDir() + u"visualizer_market.log";
  }
  // Stays 1 unless a branch runs to its end; a throw anywhere skips the assignment of 0.
  int code = 1;
  try {
    if (KJSess.UserID() < 1 || KJSess.SessionID() < 1)
      throw EMarket(u"Not signed in: start ZeltoPlayer once and sign in (the saved session is used).");
    Say(u"Signed in as " + KJSess.UserNick() + u" (user " + Num(KJSess.UserID()) + u")");
    const TMktProgressProc progress = CmdProgress();
    if (publish) {
      TMktPublishRequest r;
      r.folder = ArgValue(u"--publish-visualizer");
      r.slug = ArgValue(u"--slug");
      r.name = ArgValue(u"--name");
      r.description = ArgValue(u"--description");
      r.version = ArgValue(u"--version");
      r.channel = ArgValue(u"--channel");
      if (r.channel.empty()) r.channel = u"stable";
      r.notes = ArgValue(u"--notes");
      Say(u"Publishing " + r.folder + u" as " + r.slug + u" " + r.version + u" (" + r.channel + u")");
      const TMktRelease rel = MktPublish(r, progress);
      Say(u"Published " + rel.visname + u" " + rel.version + u" for " + MktPlatformName(rel.platform) +
          u" on " + rel.channel + u": release " + Num(rel.releaseid) + u", " + Num(rel.file_count) +
          u" files, " + MktSizeText(rel.total_bytes));
    } else if (install) {
      UnicodeString platform = ArgValue(u"--platform");
      if (platform.empty()) platform = MktThisPlatform();
      // A version outranks a channel: with both given, the channel is not looked at.
      UnicodeString pick = ArgValue(u"--version");
      if (pick.empty()) pick = ArgValue(u"--channel");
      const UnicodeString slug = ArgValue(u"--install-visualizer");
      TMktRelease rel;
      if (!MktFindRelease(slug, platform, pick, rel))
        throw EMarket(u"No such release: " + slug + u" " + pick);
      Say(u"Installing " + rel.visname + u" " + rel.version + u" (" + rel.channel + u", " +
          MktSizeText(rel.total_bytes) + u")");
      const TMktInstalled i = MktInstall(rel, progress);
      Say(u"Installed: " + i.LaunchFile());
    } else if (shots) {
      const UnicodeString slug = ArgValue(u"--add-visualizer-screenshot");
      TMktVisualizer v;
      if (!MktVisualizerBySlug(slug, v)) throw EMarket(u"No such visualizer: " + slug);
      const auto a = Args();
      size_t last = 0;
      for (size_t i = 1; i < a.size(); ++i)
        if (SameText(a[i], u"--add-visualizer-screenshot")) last = i;
      int added = 0;
      // Skips the option and the slug after it, then takes files up to the next argument starting
      // with "-". With the option at 1 and the slug at 2, files begin at 3. Each is added before
      // the next is tried, so a failure midway leaves the earlier ones in place.
      for (size_t i = last + 2; i < a.size() && !a[i].starts_with(u"-"); ++i) {
        const Int64 id = MktAddScreenshot(v.visid, a[i]);
        Say(u"Screenshot " + Num(id) + u" added to " + v.name + u": " + a[i]);
        ++added;
      }
      if (added == 0) throw EMarket(u"No screenshot files given");
    } else if (channel) {
      UnicodeString platform = ArgValue(u"--platform");
      if (platform.empty()) platform = MktThisPlatform();
      TMktRelease rel;
      if (!MktFindRelease(ArgValue(u"--set-visualizer-channel"), platform, ArgValue(u"--version"), rel))
        throw EMarket(u"No such release");
      MktSetChannel(rel.releaseid, ArgValue(u"--channel"));
      Say(rel.visname + u" " + rel.version + u" (" + MktPlatformName(platform) + u") is now " +
          LowerCase(ArgValue(u"--channel")));
    } else {
      for (const TMktVisualizer& v : MktVisualizers()) {
        Say(v.slug + u"  \"" + v.name + u"\"  by " + v.publisher);
        for (const TMktRelease& r : MktReleases(v.visid, u""))
          Say(u"    " + r.platform + u"  " + r.version + u"  " + r.channel + u"  " +
              MktSizeText(r.total_bytes) + u"  " + r.published_text + u"  release " + Num(r.releaseid));
      }
    }
    code = 0;
  } catch (const std::exception& e) {
    Say(u"FAILED: " + ExceptionMessage(e));
  }
  return code;
}

}  // namespace zp
