#include "library/sources/drive_watcher.h"

#include <utility>
#include <vector>

#include "foundation/base/exceptions.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"
#include "foundation/platform/paths.h"
#include "foundation/platform/volumes.h"
#include "foundation/threads/managed_thread.h"
#include "library/sources/song_folders.h"
#include "library/sources/song_sources.h"
#include "library/sources/watcher_state.h"

namespace zp {

namespace {

constexpr Int64 kPollMs = 3000;
constexpr LongInt kDriveBits = 26;
constexpr LongInt kRemovableKind = 2;
constexpr LongInt kFixedKind = 3;
constexpr char16_t kUsbTitle[] = u"New songs on your USB drive";

// Touched by the GUI thread only.
struct TGuiDriveState {
  bool Polled = false;
  Int64 LastPoll = 0;
  LongWord Drives = 0;
  LongWord Declined = 0;
  bool Asking = false;
};

// Guarded by the watcher lock.
struct TPendingDrives {
  LongWord Arrived = 0;
  LongWord Left = 0;
  bool FirstPass = false;
  bool Working = false;
  std::vector<TDriveQuestion> Questions;
};

TGuiDriveState GGui;
TPendingDrives GPending;
LongInt GWorkersFinished = 0;   // GUI thread
LongInt GWorkersStarted = 0;    // GUI thread
std::function<Int64()> GTicks;  // GUI thread

bool ShuttingDown() {
  return ApplicationShutdown.load();
}

UnicodeString Quoted(const UnicodeString& s) {
  return u"\"" + s + u"\"";
}

bool SameAscii(const UnicodeString& a, const UnicodeString& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'a' && x <= u'z') x = static_cast<char16_t>(x - u'a' + u'A');
    if (y >= u'a' && y <= u'z') y = static_cast<char16_t>(y - u'a' + u'A');
    if (x != y) return false;
  }
  return true;
}

void AddUnique(std::vector<LongInt>& ids, LongInt id) {
  for (LongInt x : ids)
    if (x == id) return;
  ids.push_back(id);
}

// The folder on the drive at root that a source registered on the same volume under another drive
// letter had: root + its stored path after the drive part.
UnicodeString FolderOnDrive(const UnicodeString& root, const UnicodeString& stored) {
  size_t skip = DriveMask(stored) != 0 ? 3 : DriveRoot(stored).size();
  if (skip > stored.size()) skip = stored.size();
  return root + stored.substr(skip);
}

void Answered(const TDriveQuestion& q, TWhoseAnswer answer) {
  GGui.Asking = false;
  if (answer == waNotNow) {
    GGui.Declined |= DriveMask(q.root);
  } else {
    MakeSongSource(q.root, BookPlace(q.root, q.label), SourceName(q.root, q.label), answer == waMine, true,
                   [](bool ok, const UnicodeString& message) {
                     if (ok || message.empty() || ShuttingDown()) return;
                     if (const auto warn = SongFolderWindows().Warn) warn(kUsbTitle, message);
                   });
  }
  AskQuestions();
}

}  // namespace

void SongSourcesTick() {
  if (ShuttingDown() || !WatcherLockExists()) return;
  const Int64 now = GTicks ? GTicks() : GetTicker();
  const bool first = !GGui.Polled;
  if (!first && now - GGui.LastPoll < kPollMs) return;
  GGui.Polled = true;
  GGui.LastPoll = now;
  const LongWord present = CurrentDrives();
  // A drive pulled out and plugged in again is asked about again.
  GGui.Declined &= present;
  const LongWord arrived = first ? present : present & ~GGui.Drives;
  const LongWord left = first ? 0 : GGui.Drives & ~present;
  GGui.Drives = present;
  if (!first && arrived == 0 && left == 0) return;
  bool start = false;
  WithWatcherLock([&] {
    GPending.Arrived = (GPending.Arrived & ~left) | arrived;
    GPending.Left |= left;
    if (first) GPending.FirstPass = true;
    if (!GPending.Working) {
      GPending.Working = true;
      start = true;
    }
  });
  if (!start) return;
  ++GWorkersStarted;
  try {
    InBackground(&DriveWorker, [] {
      ++GWorkersFinished;
      AskQuestions();
    });
  } catch (const std::exception& e) {
    Log(u"SongSourceWatch: no worker for the drives: " + ExceptionMessage(e));
    WithWatcherLock([] { GPending.Working = false; });
  }
}

void DriveWorker() {
  QuietDriveErrors();
  while (!ShuttingDown()) {
    LongWord arrived = 0, left = 0;
    bool first = false, idle = false;
    const bool locked = WithWatcherLock([&] {
      arrived = std::exchange(GPending.Arrived, 0);
      left = std::exchange(GPending.Left, 0);
      first = std::exchange(GPending.FirstPass, false);
      // Found idle and marked so in one step: a change queued after this starts a new worker.
      if (arrived == 0 && left == 0 && !first) {
        GPending.Working = false;
        idle = true;
      }
    });
    if (!locked || idle) return;
    try {
      if (first) FirstPass();
      if (left != 0) DrivesLeft(left);
      if (arrived != 0) DrivesArrived(arrived, first);
    } catch (const std::exception& e) {
      Log(u"SongSourceWatch: " + ExceptionMessage(e));
    }
  }
}

void FirstPass() {
  RefreshSongSourcesOnline();
  for (const TSongSource& s : SongSources()) {
    if (!s.online || !s.removable || s.serial == 0) continue;
    if (VolumeSerialOf(s.root) == s.serial) continue;
    SetSongSourceOnline(s.id, false);
    Log(u"SongSourceWatch: " + s.root + u" is another drive now, not " + Quoted(s.name));
  }
  for (const TSongSource& s : SongSources())
    if (s.online) QueueSongSourceScan(s.id);
}

void DrivesLeft(LongWord mask) {
  const auto left = SongSourceStationHooks().SourceLeft;
  for (const TSongSource& s : SongSources()) {
    if (!s.online || (DriveMask(s.root) & mask) == 0 || DirectoryExists(s.root)) continue;
    SetSongSourceOnline(s.id, false);
    Log(u"SongSourceWatch: " + Quoted(s.name) + u" (song source " + IntToStr(s.id) + u") was unplugged");
    if (left) left(s.id, 0);
  }
}

void DrivesArrived(LongWord mask, bool firstPass) {
  for (LongInt bit = 0; bit < kDriveBits; ++bit) {
    if ((mask & (LongWord(1) << bit)) == 0) continue;
    if (ShuttingDown()) return;
    const UnicodeString root = DriveRootOf(bit);
    try {
      const LongInt kind = DriveKind(root);
      // Fixed drives present at the start are not examined; fixed drives plugged in later are.
      if ((kind == kRemovableKind || (kind == kFixedKind && !firstPass)) && DirectoryExists(root))
        DriveArrived(root);
    } catch (const std::exception& e) {
      Log(u"SongSourceWatch: drive " + root + u": " + ExceptionMessage(e));
    }
  }
}

void DriveArrived(const UnicodeString& driveRoot) {
  std::vector<LongInt> arrived;
  const std::vector<TFoundMarker> markers = FindMarkers(driveRoot);
  for (const TFoundMarker& m : markers) {
    if (SongBookRemovedHere(m.bookid)) {
      Log(u"SongSourceWatch: " + m.folder + u" holds book " + IntToStr(m.bookid) +
          u", removed from this computer: left alone");
      continue;
    }
    AddUnique(arrived, AddMarkedSource(m, true));
  }
  if (markers.empty()) {
    const LongWord serial = VolumeSerialOf(driveRoot);
    if (serial != 0) {
      for (const TSongSource& s : SongSources()) {
        if (s.serial != serial) continue;
        const UnicodeString folder = FolderOnDrive(driveRoot, s.root);
        if (!DirectoryExists(folder)) continue;
        SetSongSourceOnline(s.id, true, folder);
        AddUnique(arrived, s.id);
      }
    }
  }
  if (arrived.empty()) {
    if (!markers.empty() || HoldsHouseFolders(driveRoot)) return;
    if (!HasKaraokeSongs(driveRoot, 2000, false)) return;
    const UnicodeString label = VolumeLabelOf(driveRoot);
    WithWatcherLock([&] {
      for (const TDriveQuestion& q : GPending.Questions)
        if (SameAscii(q.root, driveRoot)) return;
      GPending.Questions.push_back({driveRoot, label});
    });
    Log(u"SongSourceWatch: new karaoke songs on " + driveRoot + u" (" + label + u"): asking whose they are");
    return;
  }
  const auto station = SongSourceStationHooks();
  for (LongInt id : arrived) {
    Log(u"SongSourceWatch: song source " + IntToStr(id) + u" is here, on " + driveRoot);
    QueueSongSourceScan(id);
    if (station.SourceArrived) station.SourceArrived(id);
  }
}

bool PopQuestion(TDriveQuestion& question) {
  bool got = false;
  WithWatcherLock([&] {
    if (GPending.Questions.empty()) return;
    question = GPending.Questions.front();
    GPending.Questions.erase(GPending.Questions.begin());
    got = true;
  });
  return got;
}

bool AskAbout(const TDriveQuestion& question) {
  const LongWord bit = DriveMask(question.root);
  if ((CurrentDrives() & bit) == 0 || (GGui.Declined & bit) != 0) return false;
  const auto ask = SongFolderWindows().AskWhoseSongs;
  if (!ask) {
    Log(u"SongSourceWatch: no whose-songs window is installed: " + question.root + u" was not asked about");
    return false;
  }
  // Marked before the window opens: an answer given at once asks the next question itself.
  GGui.Asking = true;
  ask(kUsbTitle, PlaceText(question.root, question.label), u"Not now",
      [question](TWhoseAnswer answer) { Answered(question, answer); });
  return true;
}

void AskQuestions() {
  if (GGui.Asking || !WatcherLockExists()) return;
  while (!ShuttingDown()) {
    TDriveQuestion q;
    if (!PopQuestion(q)) return;
    if (AskAbout(q)) return;
  }
}

bool DriveWorkerBusy() {
  bool busy = false;
  WithWatcherLock([&] { busy = GPending.Working; });
  return busy;
}

void SetDriveWatcherTicks(std::function<Int64()> ticks) {
  GTicks = std::move(ticks);
}

LongInt DriveWorkersFinished() {
  return GWorkersFinished;
}

LongInt DriveWorkersStarted() {
  return GWorkersStarted;
}

void DropDriveWatcherState() {
  GPending = {};
}

void ResetDriveWatcherForTest() {
  if (!WithWatcherLock([] { GPending = {}; })) GPending = {};
  GGui = {};
  GWorkersFinished = 0;
  GWorkersStarted = 0;
}

}  // namespace zp
