/*
 * Works out which setup steps are still due without letting a slow drive or back end hold the
 * caller for long, and stores the folders chosen. OnboardingStepsNeeded puts the settings in a
 * shared TOnboardCheck, hands it to a background command and polls its flags while serving the
 * main thread's queue. RunCheck looks at the folders first and the show status second, and sets
 * each flag only after the results it announces.
 */
#include "show/station/station_onboard.h"

#include <atomic>
#include <memory>

#include "audio/decks/deck_controller.h"
#include "foundation/base/exceptions.h"
#include "foundation/base/tick_count.h"
#include "foundation/commands/anon_command.h"
#include "foundation/config/app_params.h"
#include "foundation/threads/gui_queue.h"
#include "library/catalogue/dj_catalogue.h"
#include "show/station/station_shows.h"

namespace zp {

namespace {

constexpr Int64 kPauseMs = 20;
std::atomic<LongInt> GChecksRunning{0};

// What the background check and its caller share; both keep it alive.
struct TOnboardCheck {
  // The plain members are filled in before the command starts and only read after that; those the
  // check itself writes are atomic.
  std::atomic<bool> KaraokeFine{true};
  bool NoKaraokeFiles = false;
  std::atomic<bool> VideoFine{true};
  bool NoFillerVideos = false;
  std::atomic<bool> FoldersDone{false};
  bool SignedIn = false;
  std::atomic<bool> ShowOpen{false};
  std::atomic<bool> ShowMine{false};
  std::atomic<bool> Done{false};
};

Int64 Ticks(const TStationHooks& h) {
  return h.Ticks ? h.Ticks() : GetTicker();
}

void WaitAWhile(const TStationHooks& h) {
  if (h.WaitAWhile) {
    h.WaitAWhile(kPauseMs);
    return;
  }
  // Runs what other threads have queued for the main thread; a bare Sleep would leave those calls
  // waiting as long as the check lasts.
  CheckSynchronize();
  Sleep(kPauseMs);
}

// Waits, keeping the windows alive, until done or for at most limitMs; true when done.
bool WaitFor(const TStationHooks& h, const std::atomic<bool>& done, Int64 limitMs) {
  const Int64 start = Ticks(h);
  while (!done.load()) {
    // Reads the flag once more at the limit, so a check that ended during the last pause still
    // counts.
    if (Ticks(h) - start >= limitMs) return done.load();
    WaitAWhile(h);
  }
  return true;
}

void RunCheck(const std::shared_ptr<TOnboardCheck>& c) {
  const TStationHooks h = StationHooks();
  try {
    // When this look raises, the video folder is not looked at either, and both values keep their
    // starting true, so neither folder step is asked for.
    c->KaraokeFine = c->NoKaraokeFiles || !h.KaraokeFolderSetup || h.KaraokeFolderSetup();
    c->VideoFine = c->NoFillerVideos || !h.VideoFolderSetup || h.VideoFolderSetup();
  } catch (const std::exception& e) {
    StationLog(u"the library folders could not be looked at: " + ExceptionMessage(e));
  }
  // Set after a failed look too; otherwise the caller would sit out its whole folder wait.
  c->FoldersDone = true;
  if (c->SignedIn) {
    try {
      const TStationShow show = StationShowStatus();
      c->ShowMine = show.Mine;
      c->ShowOpen = show.Open;
    } catch (const std::exception&) {
      // The show counts as not open.
    }
  }
  c->Done = true;
  --GChecksRunning;
}

}  // namespace

TOnboardSteps OnboardingStepsNeeded() {
  auto c = std::make_shared<TOnboardCheck>();
  c->NoKaraokeFiles = APGet(u"no_karaoke_files", false);
  c->NoFillerVideos = APGet(u"no_filler_videos", false);
  c->SignedIn = StationSignedIn();
  // Counted before the start, because RunCheck takes the count down at its end and may get there
  // before Start returns.
  ++GChecksRunning;
  try {
    TAnonymousFunctionCommand* cmd = InlineProc(TProc([c] { RunCheck(c); }), false);
    cmd->SetFireForget(true);
    cmd->Start();
  } catch (const std::exception& e) {
    // Without a command the check runs here; it may then block the caller.
    StationLog(u"the onboarding check runs on the calling thread: " + ExceptionMessage(e));
    RunCheck(c);
  }
  const TStationHooks h = StationHooks();
  // A folder on a hung mount must not keep the program from its window: the look is given up after its
  // wait and counts as fine.
  bool karaokeFine = true, videoFine = true;
  if (WaitFor(h, c->FoldersDone, OnboardFolderWaitMs)) {
    karaokeFine = c->KaraokeFine;
    videoFine = c->VideoFine;
  } else {
    StationLog(u"the library folders were still being looked at after " + IntToStr(OnboardFolderWaitMs) +
               u" ms: taken as fine");
  }
  // This limit starts anew, so the two waits together can hold the caller for about 8 s (4000 ms +
  // 4000 ms).
  const bool done = WaitFor(h, c->Done, OnboardShowWaitMs);
  TOnboardSteps steps;
  if (!karaokeFine) steps.Include(obKaraokeFolder);
  if (!videoFine) steps.Include(obVideoFolder);
  if (c->SignedIn && (!done || !c->ShowOpen || !c->ShowMine)) steps.Include(obPickShow);
  return steps;
}

LongInt OnboardingChecksRunning() {
  return GChecksRunning.load();
}

void StationSetLibraryFolders(const UnicodeString& karaokePath, const UnicodeString& mediaPath,
                              bool noKaraokeFiles, bool noFillerVideos) {
  // An empty path leaves the stored folder as it is.
  if (!karaokePath.empty()) {
    if (TzpDJCatalogue* cat = DJCatalogue())
      cat->SetKaraokePath(karaokePath);
    else
      APPut(u"karaoke_path", karaokePath);
  }
  if (!mediaPath.empty()) {
    if (TzpDecks* decks = Decks.load())
      decks->SetMediaPathBase(mediaPath);
    else
      APPut(u"media_path", mediaPath);
  }
  // The flag wins over a path given with it: the path is stored above, yet the flag becomes "True"
  // and RunCheck then skips the look at that folder.
  if (noKaraokeFiles)
    APPut(u"no_karaoke_files", u"True");
  else if (!karaokePath.empty())
    APPut(u"no_karaoke_files", u"False");
  if (noFillerVideos)
    APPut(u"no_filler_videos", u"True");
  else if (!mediaPath.empty())
    APPut(u"no_filler_videos", u"False");
}

}  // namespace zp
